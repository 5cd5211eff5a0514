/*
 * Decides which box entries take part in synchronisation, hashes their values to detect changes,
 * and wraps and unwraps the rows exchanged. structuralHash() walks maps and lists and leaves other
 * values to scalarHash(); the result depends on content, not on map order or on whether a whole
 * number is stored as integer or double. liveEnvelope() and tombstone() build the two row forms,
 * and readEnvelope() takes them apart again, also accepting rows without an envelope. The
 * functions keep no state between calls.
 */
#include "account/sync_records.h"

#include "storage/storage_schema.h"

#include <QCborArray>
#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// Hashes stay within 29 bits, 0 to 536870911. Changing this or a constant below changes the stored
// hashes' meaning, and unchanged entries would look changed.
constexpr quint32 kMask = 0x1FFFFFFF;
constexpr quint32 kNullHash = 49660369;
constexpr quint32 kMapSeed = 60934101;
constexpr quint32 kListSeed = 461845907 & kMask;

quint32 combine(quint32 h, quint32 v)
{
    // Both operands are below 2^29, so the sum fits 32 bits. The inner masks, here and in
    // finish(), drop bits the shift would carry beyond 29: 19 bits moved by 10 make exactly 29.
    h = (h + v) & kMask;
    h = (h + ((h & 0x7FFFF) << 10)) & kMask;
    return h ^ (h >> 6);
}

quint32 finish(quint32 h)
{
    h = (h + ((h & 0x3FFFFFF) << 3)) & kMask;
    h = h ^ (h >> 11);
    return (h + ((h & 0x3FFF) << 15)) & kMask;
}

// FNV-1a over a kind tag and the value's canonical bytes: fixed by this file alone, so the
// hashes kept in `sync_meta` compare across runs, builds and machines.
quint32 fnv(char tag, QByteArrayView bytes)
{
    quint32 h = 2166136261u;
    const auto step = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    // The tag keeps kinds apart: the number 1, the text "1" and true share the byte "1" but start
    // from 'n', 's' and 'b'.
    step(static_cast<unsigned char>(tag));
    for (const char c : bytes)
        step(static_cast<unsigned char>(c));
    return h & kMask;
}

// The same as fnv('n', QByteArray::number(n)), without the temporary array.
quint32 integerHash(qint64 n)
{
    // The longest qint64 takes 20 characters with its sign, so to_chars cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return fnv('n', QByteArrayView(digits, end - digits));
}

// The same as fnv('s', text.toUtf8()): ASCII text is its own UTF-8 and is hashed in place;
// other text is converted as before.
quint32 textHash(QStringView text)
{
    quint32 h = 2166136261u;
    const auto step = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    step('s');
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return fnv('s', text.toUtf8());
        step(static_cast<unsigned char>(c.unicode()));
    }
    return h & kMask;
}

quint32 numberHash(double d)
{
    if (std::isnan(d))
        return fnv('n', "nan");
    if (std::isinf(d))
        return fnv('n', d > 0 ? "inf" : "-inf");
    // Whole numbers take the integer path, so a value stored once as 5 and once as 5.0 (JSON
    // has one number type, the boxes two) hashes alike; -0.0 is 0.
    if (d == std::trunc(d) && std::fabs(d) < 9.2e18)
        return integerHash(static_cast<qint64>(d));
    // 17 significant digits are enough to tell any two doubles apart.
    return fnv('n', QByteArray::number(d, 'g', 17));
}

// An integer key 5 and a text key "5" give the same text and so hash alike. Kinds without a plain
// text form use the hex of their CBOR encoding.
QString keyText(const QCborValue &key)
{
    if (key.isString())
        return key.toString();
    if (key.isInteger())
        return QString::number(key.toInteger());
    if (key.isDouble())
        return QString::number(key.toDouble(), 'g', 17);
    return QString::fromUtf8(key.toCbor().toHex());
}

// Settings keys held back from synchronisation in addition to those
// Storage::isDeviceLocalSettingsKey() names.
constexpr std::array<QLatin1StringView, 6> kSyncOnlyLocal = {
    Storage::Settings::m3uUrl.name,          Storage::Settings::loginType.name,
    Storage::Settings::xtreamServer.name,    Storage::Settings::xtreamUsername.name,
    Storage::Settings::xtreamPassword.name,  Storage::Settings::cachedXtreamSource.name,
};
} // namespace

namespace SyncRecords {

bool isSyncedBox(QStringView box)
{
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
        if (spec->name == box)
            return true;
    }
    return false;
}

bool hasEventTimes(QStringView box)
{
    return box == Storage::Boxes::history.name || box == Storage::Boxes::durations.name ||
           box == Storage::Boxes::historyTs.name;
}

bool isSyncOnlyDeviceLocalKey(QStringView key)
{
    for (const QLatin1StringView name : kSyncOnlyLocal) {
        if (key == name)
            return true;
    }
    return false;
}

// Only the settings box has keys that stay on the device. This does not ask whether the box itself
// is synchronised; isSyncedBox() does.
bool shouldSync(QStringView box, QStringView key)
{
    if (box != Storage::Boxes::settings.name)
        return true;
    return !Storage::isDeviceLocalSettingsKey(key) && !isSyncOnlyDeviceLocalKey(key);
}

QString entryId(QStringView box, QStringView key) { return box.toString() + u"::"_s + key.toString(); }

quint32 scalarHash(const QCborValue &value)
{
    // Null and undefined hash alike, which fits liveEnvelope() writing an undefined value as null.
    if (value.isNull() || value.isUndefined())
        return kNullHash;
    if (value.isBool())
        return fnv('b', value.toBool() ? "1" : "0");
    if (value.isInteger())
        return integerHash(value.toInteger());
    if (value.isDouble())
        return numberHash(value.toDouble());
    if (value.isString())
        return textHash(value.toString());
    if (value.isByteArray())
        return fnv('y', value.toByteArray());
    // Remaining kinds, such as tagged values, are hashed over their CBOR encoding.
    return fnv('x', value.toCbor());
}

quint32 structuralHash(const QCborValue &value)
{
    if (value.isNull() || value.isUndefined())
        return kNullHash;
    if (value.isMap()) {
        quint32 acc = kMapSeed;
        const QCborMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const quint32 k = textHash(keyText(it.key())); // the key's text hashed as a string
            // Each entry is mixed on its own, tying value to key, and then added. Addition ignores
            // order, so {a: 1, b: 2} and {b: 2, a: 1} get the same hash.
            acc = (acc + finish(combine(combine(0, k), structuralHash(it.value())))) & kMask;
        }
        return finish(acc);
    }
    if (value.isArray()) {
        quint32 h = kListSeed;
        // Chained rather than added, because order matters in a list: [1, 2] and [2, 1] are
        // different values.
        for (const QCborValue &element : value.toArray())
            h = combine(h, structuralHash(element));
        return finish(h);
    }
    return scalarHash(value);
}

QString hashOf(const QCborValue &value) { return QString::number(structuralHash(value)); }

// `historyTsValue` is called only for the history and durations boxes, so other boxes cost no
// lookup. Without the function, or when it yields no number, there is no event time.
std::optional<qint64> eventTimestampFor(QStringView box, const QCborValue &value,
                                        const std::function<QCborValue()> &historyTsValue)
{
    const auto wholeNumber = [](const QCborValue &v) -> std::optional<qint64> {
        if (v.isInteger())
            return v.toInteger();
        if (v.isDouble()) {
            const double d = v.toDouble();
            // The limit lies just under 2^63, about 9.22e18, so the cast below stays in range; NaN
            // and infinity have no integer form at all.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
                return std::nullopt;
            return static_cast<qint64>(std::trunc(d)); // a fraction is cut toward zero
        }
        return std::nullopt;
    };
    if (box == Storage::Boxes::historyTs.name)
        return wholeNumber(value);
    if (box == Storage::Boxes::history.name || box == Storage::Boxes::durations.name)
        return historyTsValue ? wholeNumber(historyTsValue()) : std::nullopt;
    return std::nullopt;
}

QCborMap liveEnvelope(const QCborValue &value, std::optional<qint64> eventTime)
{
    QCborMap map;
    // The key "v" is written even for an undefined value, since readEnvelope() knows a live row by
    // its presence.
    map.insert(u"v"_s, value.isUndefined() ? QCborValue(QCborValue::Null) : value);
    if (eventTime)
        map.insert(u"et"_s, *eventTime);
    return map;
}

QCborMap tombstone(QStringView box, qint64 stamp)
{
    QCborMap map;
    map.insert(u"deleted"_s, true);
    // Only boxes with event times get the stamp, which dates the deletion against other events.
    if (hasEventTimes(box))
        map.insert(u"et"_s, stamp);
    return map;
}

RemoteValue readEnvelope(const QCborValue &stored)
{
    RemoteValue out;
    if (!stored.isMap()) {
        out.value = stored; // a row written without the envelope
        return out;
    }
    const QCborMap map = stored.toMap();
    const bool deleted = map.value(u"deleted"_s).isTrue();
    const bool hasV = map.contains(u"v"_s);
    // A map with neither "v" nor a true "deleted" is itself the value: {"name": "x"} is returned
    // whole. A wrapped map that has its own "v", as in {"v": {"v": 1}}, loses only the outer
    // layer.
    if (!deleted && !hasV) {
        out.value = stored;
        return out;
    }
    if (map.contains(u"et"_s)) {
        const QCborValue et = map.value(u"et"_s);
        if (et.isInteger())
            out.eventTime = et.toInteger();
        else if (et.isDouble() && std::isfinite(et.toDouble()) && std::fabs(et.toDouble()) < 9.2e18)
            out.eventTime = static_cast<qint64>(std::trunc(et.toDouble()));
        else
            out.eventTime = 0; // present but not a number: the oldest possible event
    }
    out.deleted = deleted;
    // A deleted row leaves `value` unset, even if the map also holds "v".
    if (!deleted)
        out.value = map.value(u"v"_s);
    return out;
}

} // namespace SyncRecords
