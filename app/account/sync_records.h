#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

// The rules that fix what a synchronised entry is: which boxes and keys travel, how a value
// is wrapped in its cloud row, which entries carry an event time, and the structural hash
// kept in `sync_meta` to tell whether an entry changed since it was last sent or applied.
// Pure functions over plain values; the service and its tests share them.
namespace SyncRecords {

// The prefixes of the bookkeeping keys in `sync_meta`, each followed by an entry id.
inline constexpr QLatin1StringView kHashPrefix{"h::"};
inline constexpr QLatin1StringView kStampPrefix{"ts::"};
inline constexpr QLatin1StringView kEventPrefix{"et::"};
inline constexpr QLatin1StringView kLocalMarkPrefix{"local::"};
inline constexpr QLatin1StringView kLastPullKey{"last_pull_ts"};

// True for the ten synchronised box names.
bool isSyncedBox(QStringView box);
// Whether a box carries event times (history and its twins), so that its tombstones do too.
bool hasEventTimes(QStringView box);
// False for settings keys that stay on this device. Beyond the keys that never leave it at
// all, each device chooses its active source from its own profile, so the active-source
// keys and the last speed test do not travel either.
bool shouldSync(QStringView box, QStringView key);
bool isSyncOnlyDeviceLocalKey(QStringView key);

// "box::key".
QString entryId(QStringView box, QStringView key);

// The 29-bit hash of a scalar: equal for equal values in every run, and a whole number
// hashes alike whether it is stored as an integer or a real (5 and 5.0).
quint32 scalarHash(const QCborValue &value);
// The 29-bit structural hash: maps ignore entry order, lists keep element order.
quint32 structuralHash(const QCborValue &value);
// Its decimal text, the form kept under "h::".
QString hashOf(const QCborValue &value);

// The event time of an entry: `history_ts` holds it, `history` and `durations` take their
// twin's from `history_ts` (looked up through `historyTsValue`).
std::optional<qint64> eventTimestampFor(QStringView box, const QCborValue &value,
                                        const std::function<QCborValue()> &historyTsValue);

// {"v": value} or {"v": value, "et": et}.
QCborMap liveEnvelope(const QCborValue &value, std::optional<qint64> eventTime);
// {"deleted": true}, with "et" = stamp for boxes with event times.
QCborMap tombstone(QStringView box, qint64 stamp);

// A cloud row's value field, read back.
struct RemoteValue {
    bool deleted = false;
    std::optional<qint64> eventTime;
    QCborValue value; // the entry's value (undefined for a tombstone)
};
RemoteValue readEnvelope(const QCborValue &stored);

} // namespace SyncRecords
