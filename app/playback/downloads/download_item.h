#pragma once

#include <QCborMap>
#include <QDateTime>
#include <QString>
#include <optional>

// One download or one live recording as box `downloads` keeps it under its `id`.
// Statuses are plain texts: "queued", "downloading", "paused", "completed", "failed",
// "recording", and "pending" for a record that holds no status.
struct DownloadItem {
    QString id;
    QString name;
    QString url;
    QString logo;
    QString filePath;
    qint64 totalSize = 0;
    qint64 downloadedSize = 0;
    double progress = 0.0;
    QString status = QStringLiteral("pending");
    QDateTime timestamp; // local time

    // A stored map read with the defaults for missing keys (`now` for a missing timestamp);
    // none when a key holds a value of the wrong kind or the timestamp does not parse.
    static std::optional<DownloadItem> fromJson(const QCborMap &map, const QDateTime &now);
    // The ten keys in their fixed order, the timestamp as local ISO-8601 text.
    QCborMap toJson() const;

    bool operator==(const DownloadItem &) const = default;
};

namespace DownloadNames {

// Record keys of recordings: "rec_" + channel URL, "rec_schedule_" + plan id.
inline constexpr QLatin1StringView kRecordingPrefix{"rec_"};

// The local-time ISO-8601 text of a record's timestamp: milliseconds, and the microseconds
// after them only when they are not zero.
QString timestampText(const QDateTime &local);

// The extension of a download's file: the text after the last "." of the URL's path when it
// is 1 to 4 letters or digits, else "mp4". Never a path separator or a dot.
QString extensionFor(const QString &url);

// A download's file name: "tivalo_", 16 hex digits of the SHA-256 of the id, ".", the
// extension. The same id always gives the same name; two ids sharing one is as unlikely as
// a 64-bit collision, and the service checks stored paths besides.
QString downloadFileName(const QString &id, const QString &url);

// A recording's file name: the display name with each run of characters other than
// A-Z, a-z, 0-9, "_" and "-" replaced by one "_", cut to 100 characters, then "_", the
// start time in epoch milliseconds and ".ts". Never holds a separator or starts with a dot.
QString recordingFileName(const QString &name, qint64 startEpochMs);

} // namespace DownloadNames
