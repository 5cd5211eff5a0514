#pragma once

#include <QCborMap>
#include <QDateTime>
#include <QString>
#include <optional>

// A scheduled recording of one channel, kept in box `recording_plans` under its id and
// carried out by the download service. Statuses: "scheduled", "recording", "completed",
// "missed", "failed".
struct RecordingPlan {
    QString id;
    QString name;
    QString url;
    QString logo;
    QString status;
    QDateTime start; // UTC
    QDateTime end;   // UTC
    qint64 maxBytes = 0;

    static constexpr qint64 kMinBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxBytes = 8LL * 1024 * 1024 * 1024;
    static constexpr qint64 kMaxLengthMs = 12LL * 3600 * 1000;
    static constexpr qint64 kStartGraceMs = 60'000; // how late a start may still begin

    // None when a value is missing or of the wrong kind.
    static std::optional<RecordingPlan> fromJson(const QCborMap &map);
    // The stored form, `start` and `end` as UTC ISO-8601 text; `state` replaces the status.
    QCborMap toJson(const std::optional<QString> &state = std::nullopt) const;

    // An http(s) address with a host whose path ends in ".ts": the only streams a recording
    // writes unchanged.
    static bool supports(const QString &url);
    bool valid(const QDateTime &now) const;
    // "scheduled" plans read "scheduled", "due" or "missed" at `now`; others their status.
    QString stateAt(const QDateTime &now) const;
    // Plans that only touch (one ends as the other starts) do not overlap.
    bool overlaps(const RecordingPlan &other) const;

    bool operator==(const RecordingPlan &) const = default;
};
