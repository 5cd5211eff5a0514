#pragma once

#include <QCborMap>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <optional>

// A scheduled recording of one channel, kept in box `recording_plans` under its id and
// carried out by the download service. Statuses: "scheduled", "recording", "completed",
// "missed", "failed". Instants are microseconds since the Unix epoch: a stored start may
// carry microseconds, and the id is made from that exact text.
struct RecordingPlan {
    QString id;
    QString name;
    QString url;
    QString logo;
    QString status;
    qint64 start = 0; // µs since the epoch
    qint64 end = 0;   // µs since the epoch
    qint64 maxBytes = 0;

    static constexpr qint64 kMinBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxBytes = 8LL * 1024 * 1024 * 1024;
    static constexpr qint64 kMaxLengthUs = 12LL * 3600 * 1'000'000;
    static constexpr qint64 kStartGraceUs = 60'000'000; // how late a start may still begin
    static constexpr qint64 kGiB = 1024LL * 1024 * 1024;

    // None when a key is missing, a value is of the wrong kind or a date does not parse.
    static std::optional<RecordingPlan> fromJson(const QCborMap &map);
    // The stored form, `start` and `end` as UTC ISO-8601 text; `state` replaces the status.
    QCborMap toJson(const std::optional<QString> &state = std::nullopt) const;

    // An http(s) address with a host whose path ends in ".ts": the only streams a recording
    // writes unchanged.
    static bool supports(const QString &url);
    bool valid(qint64 nowUs) const;
    // "scheduled" plans read "scheduled", "due" or "missed" at `nowUs`; others their status.
    QString stateAt(qint64 nowUs) const;
    // Plans that only touch (one ends as the other starts) do not overlap.
    bool overlaps(const RecordingPlan &other) const;

    // SHA-256 (hex) of "<url>/<start as stored text>": one id per stream and programme start.
    static QString identity(const QString &url, qint64 startUs);

    // "2025-03-01T19:58:00.000Z", with three more digits when the microseconds are not zero.
    static QString utcText(qint64 us);
    // Reads "YYYY-MM-DD(T| )HH:MM[:SS[.fraction]]" followed by "Z" or an offset "±HH[:]MM";
    // a fraction beyond microseconds is cut. None for anything else.
    static std::optional<qint64> parseUtcText(QStringView text);
    // The local form the plan screens show: "2025-03-01 21:00:00.000" (three more digits
    // with microseconds), in `zone`.
    static QString localText(qint64 us, const QTimeZone &zone);

    static qint64 fromMs(qint64 ms) { return ms * 1000; }

    bool operator==(const RecordingPlan &) const = default;
};
