/*
 * Turns download records into CBOR maps and back, and derives the file names used for downloads
 * and recordings. Reading goes key by key through typed helpers and rejects the whole record at
 * the first value of a wrong kind, while absent keys keep the struct's defaults. Writing produces
 * local-time text without an offset, which the reader takes as local time again.
 */
#include "playback/downloads/download_item.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kRecordingNameMaxChars = 100;

// Reads one key; false when it holds a value of another kind than `kind`.
bool readText(const QCborMap &map, QLatin1StringView key, QString &out)
{
    const QCborValue value = map.value(key);
    // A missing or null key counts as success and leaves `out` untouched, which is how the
    // defaults of DownloadItem survive in fromJson().
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readInteger(const QCborMap &map, QLatin1StringView key, qint64 &out)
{
    const QCborValue value = map.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isInteger())
        return false;
    out = value.toInteger();
    return true;
}

bool readReal(const QCborMap &map, QLatin1StringView key, double &out)
{
    const QCborValue value = map.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (value.isInteger())
        out = double(value.toInteger()); // a stored 1 reads as 1.0
    else if (value.isDouble())
        out = value.toDouble();
    else
        return false;
    return true;
}

} // namespace

std::optional<DownloadItem> DownloadItem::fromJson(const QCborMap &map, const QDateTime &now)
{
    DownloadItem item;
    QString status;
    QString timestamp;
    if (!readText(map, "id"_L1, item.id) || !readText(map, "name"_L1, item.name) || !readText(map, "url"_L1, item.url)
        || !readText(map, "logo"_L1, item.logo) || !readText(map, "filePath"_L1, item.filePath)
        || !readInteger(map, "totalSize"_L1, item.totalSize)
        || !readInteger(map, "downloadedSize"_L1, item.downloadedSize)
        || !readReal(map, "progress"_L1, item.progress) || !readText(map, "status"_L1, status)
        || !readText(map, "timestamp"_L1, timestamp))
        return std::nullopt;
    // An empty stored status is treated like a missing one, so the item keeps "pending".
    if (!status.isEmpty())
        item.status = status;
    if (timestamp.isEmpty()) {
        item.timestamp = now;
    } else {
        item.timestamp = QDateTime::fromString(timestamp, Qt::ISODateWithMs);
        if (!item.timestamp.isValid())
            return std::nullopt;
        // Text that carries "Z" or an offset parses to another time spec; converting it keeps the
        // rule that timestamps are held in local time.
        item.timestamp = item.timestamp.toLocalTime();
    }
    return item;
}

QCborMap DownloadItem::toJson() const
{
    QCborMap map;
    map.insert("id"_L1, id);
    map.insert("name"_L1, name);
    map.insert("url"_L1, url);
    map.insert("logo"_L1, logo);
    map.insert("filePath"_L1, filePath);
    map.insert("totalSize"_L1, totalSize);
    map.insert("downloadedSize"_L1, downloadedSize);
    map.insert("progress"_L1, progress);
    map.insert("status"_L1, status);
    map.insert("timestamp"_L1, DownloadNames::timestampText(timestamp));
    return map;
}

namespace DownloadNames {

QString timestampText(const QDateTime &local)
{
    const QDateTime time = local.toLocalTime();
    QString text = time.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
    // QDateTime keeps milliseconds only, so a stored microsecond part is never produced here;
    // reading accepts one written by an earlier version.
    return text;
}

QString extensionFor(const QString &url)
{
    static const QRegularExpression kExtension(u"^[A-Za-z0-9]{1,4}$"_s);
    const QUrl parsed(url, QUrl::StrictMode);
    const QString path = parsed.isValid() ? parsed.path() : url;
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return u"mp4"_s;
    // With "/a/film.mkv" this is "mkv". With "/v1.2/stream" the last dot sits in a folder name,
    // the candidate "2/stream" fails the pattern, and the result is "mp4".
    const QString candidate = path.mid(dot + 1);
    return kExtension.match(candidate).hasMatch() ? candidate : u"mp4"_s;
}

QString downloadFileName(const QString &id, const QString &url)
{
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256);
    return u"tivalo_"_s + QString::fromLatin1(digest.left(8).toHex()) + u'.' + extensionFor(url);
}

QString recordingFileName(const QString &name, qint64 startEpochMs)
{
    static const QRegularExpression kUnsafeRun(u"[^A-Za-z0-9_-]+"_s);
    QString safe = name;
    safe.replace(kUnsafeRun, u"_"_s);
    // Cutting after the replacement means that only ASCII is left, so 100 characters are also 100
    // bytes in the file name. "News 24 / HD" becomes "News_24_HD", and an empty name yields just
    // "_", the start time and ".ts".
    safe.truncate(kRecordingNameMaxChars);
    return safe + u'_' + QString::number(startEpochMs) + u".ts"_s;
}

} // namespace DownloadNames
