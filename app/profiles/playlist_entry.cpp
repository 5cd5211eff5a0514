/*
 * Builds, checks and activates the maps that hold playlist sources. build cleans the input and
 * fixes the set of keys that isValid later demands; checkSource judges whether the address can be
 * used, and activate passes the values on to the settings. Both of these rely on locate to tell
 * web addresses from files inside the playlists folder. No state is kept here: the time, the
 * folder and the test for existing ids all come in as arguments.
 */
#include "profiles/playlist_entry.h"

#include "platform/unicode_text.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

#include <QCborValue>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <openssl/rand.h>

using namespace Qt::StringLiterals;

namespace PlaylistRecord {
namespace {
QString trimmed(const QString &text) { return UnicodeText::trimmed(text); }

bool isWebAddress(const QString &text)
{
    const QString lower = trimmed(text).toLower();
    return lower.startsWith("http://"_L1) || lower.startsWith("https://"_L1);
}

// The keys of a kind's source values, in stored order.
QList<QLatin1StringView> sourceKeys(Kind kind)
{
    // isValid takes both the expected entry size and its non-empty checks from this list. A key
    // added here must also be written by build, and entries stored without it stop being valid.
    if (kind == Kind::xtream)
        return {Storage::PlaylistEntry::xtreamServer, Storage::PlaylistEntry::xtreamUsername,
                Storage::PlaylistEntry::xtreamPassword};
    return {Storage::PlaylistEntry::m3uUrl};
}
} // namespace

std::optional<QCborMap> build(const Input &input, Writer writer, const QString &unnamedName)
{
    if (input.id.isEmpty())
        return std::nullopt;
    QString name = trimmed(input.name);
    if (name.isEmpty())
        name = writer == Writer::remote ? QString::fromLatin1(kRemoteFallbackName) : unnamedName;

    QCborMap entry;
    // QCborMap keeps insertion order, so the order of these calls is the stored order.
    entry.insert(QLatin1StringView(kId), input.id);
    entry.insert(QLatin1StringView(kName), name);
    if (input.kind == Kind::m3u) {
        const QString url = trimmed(input.m3uUrl);
        if (url.isEmpty())
            return std::nullopt;
        entry.insert(QLatin1StringView(kType), QLatin1StringView(kTypeM3u));
        entry.insert(Storage::PlaylistEntry::m3uUrl, url);
        return entry;
    }
    const QString server = trimmed(input.xtreamServer);
    const QString username = trimmed(input.xtreamUsername);
    // A password may begin or end with a blank; only the setup form's typing is cleaned.
    const QString password = writer == Writer::setup ? trimmed(input.xtreamPassword) : input.xtreamPassword;
    // A password of blanks alone fails here for the setup form but passes for the remote writer,
    // whose password is not trimmed.
    if (server.isEmpty() || username.isEmpty() || password.isEmpty())
        return std::nullopt;
    entry.insert(QLatin1StringView(kType), QLatin1StringView(kTypeXtream));
    entry.insert(Storage::PlaylistEntry::xtreamServer, server);
    entry.insert(Storage::PlaylistEntry::xtreamUsername, username);
    entry.insert(Storage::PlaylistEntry::xtreamPassword, password);
    return entry;
}

bool isValid(const QCborValue &value)
{
    if (!value.isMap())
        return false;
    const QCborMap entry = value.toMap();
    const QCborValue type = entry.value(QLatin1StringView(kType));
    Kind kind;
    // Unlike kindOf, this has no default: a missing type, or "M3U" in capitals, makes the entry
    // invalid.
    if (type == QCborValue(QLatin1StringView(kTypeM3u)))
        kind = Kind::m3u;
    else if (type == QCborValue(QLatin1StringView(kTypeXtream)))
        kind = Kind::xtream;
    else
        return false;
    const QList<QLatin1StringView> keys = sourceKeys(kind);
    // The 3 stands for id, name and type, so an M3U entry has 4 keys and an Xtream entry 6. With
    // the size fixed and each expected key found below, there is no room for an extra one.
    if (entry.size() != 3 + keys.size())
        return false;
    if (!entry.value(QLatin1StringView(kId)).isString() || !entry.value(QLatin1StringView(kName)).isString())
        return false;
    for (const QLatin1StringView key : keys) {
        const QCborValue v = entry.value(key);
        if (!v.isString() || v.toString().isEmpty())
            return false;
    }
    return true;
}

QString newId(qint64 nowMs) { return QString::number(nowMs); }

// The salt is added, not appended as digits: 1700000000000 with salt 42 gives "1700000000042".
QString remoteId(qint64 nowMs, int remoteSalt) { return QString::number(nowMs + remoteSalt); }

int secureRemoteSalt()
{
    // Rejection sampling over 10 bits keeps every number equally likely.
    for (;;) {
        unsigned char bytes[2] = {0, 0};
        // RAND_bytes returns 1 only on success. Going on after a failure could yield a predictable
        // number, so callers get an exception instead.
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            throw std::runtime_error("no secure random source");
        // The mask leaves 0 to 1023. Bytes 0x05 0x2A give 1322, masked to 298 and returned; 0x07
        // 0xE9 give 2025, masked to 1001 and drawn again. A remainder by 1000 would instead make 0
        // to 23 twice as likely as the rest.
        const int value = ((bytes[0] << 8) | bytes[1]) & 0x3FF;
        if (value < 1000)
            return value;
    }
}

QString idForSave(const std::optional<QString> &editedId, const std::function<bool(const QString &)> &exists,
                  qint64 nowMs)
{
    // If the edited entry has been deleted meanwhile, the save gets a new id and does not bring
    // the old one back. exists is called only with a non-empty id.
    if (editedId && !editedId->isEmpty() && exists(*editedId))
        return *editedId;
    return newId(nowMs);
}

QString displayName(const QCborMap &entry, const QString &fallback)
{
    const QCborValue name = entry.value(QLatin1StringView(kName));
    return name.isString() ? name.toString() : fallback;
}

QString uniqueName(const QString &base, const QStringList &taken)
{
    const auto isTaken = [&](const QString &name) {
        const QString wanted = trimmed(name);
        for (const QString &other : taken) {
            if (trimmed(other).compare(wanted, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    if (!isTaken(base))
        return base;
    // The number always goes after the whole base: with "my list " and "My List 2" taken, "My
    // List" becomes "My List 3". The loop ends because taken is finite and each candidate differs.
    for (int n = 2;; ++n) {
        const QString candidate = base + u' ' + QString::number(n);
        if (!isTaken(candidate))
            return candidate;
    }
}

Kind kindOf(const QCborMap &entry)
{
    return entry.value(QLatin1StringView(kType)) == QCborValue(QLatin1StringView(kTypeXtream)) ? Kind::xtream
                                                                                                : Kind::m3u;
}

Location locate(const QString &m3uUrl, const QString &playlistsFolder)
{
    if (isWebAddress(m3uUrl))
        return Location::web;
    const QString path = trimmed(m3uUrl);
    // A relative path would depend on the process's working directory, so it is refused before the
    // file system is asked.
    if (path.isEmpty() || playlistsFolder.isEmpty() || !QDir::isAbsolutePath(path))
        return Location::notOnDevice;
    const QFileInfo folder(playlistsFolder);
    const QFileInfo file(path);
    // isDir and isFile follow links, so links need their own test. It sees only the last part of
    // each path; links in parent folders are resolved by the canonical paths below.
    if (folder.isSymLink() || !folder.isDir() || file.isSymLink() || !file.isFile())
        return Location::notOnDevice;
    const QString root = folder.canonicalFilePath();
    const QString canonical = file.canonicalFilePath();
    // The added slash keeps "/data/lists2/a.m3u" from matching the root "/data/lists".
    // canonicalFilePath is empty for a path that no longer exists, and an empty root would reduce
    // the prefix to "/".
    if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + u'/'))
        return Location::notOnDevice;
    return Location::localFile;
}

namespace {
// One address, as typed: no blank inside (two pasted links, a link and a note), an http or
// https scheme, a host, and nothing a strict reading refuses.
bool hasAddressShape(const QString &address)
{
    const QString text = trimmed(address);
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // QUrl also calls a bare word valid, as a relative address, so scheme and host are required
    // separately.
    return url.isValid() && (scheme == "http"_L1 || scheme == "https"_L1) && !url.host().isEmpty();
}
} // namespace

SourceProblem checkSource(const QCborMap &entry, const QString &playlistsFolder)
{
    const auto text = [&](QLatin1StringView key) {
        const QCborValue value = entry.value(key);
        return value.isString() ? trimmed(value.toString()) : QString();
    };
    if (kindOf(entry) == Kind::xtream) {
        const QString server = text(Storage::PlaylistEntry::xtreamServer);
        const bool schemeGiven = server.contains("://"_L1);
        return hasAddressShape(schemeGiven ? server : u"http://"_s + server) ? SourceProblem::none
                                                                              : SourceProblem::malformedAddress;
    }
    const QString url = text(Storage::PlaylistEntry::m3uUrl);
    switch (locate(url, playlistsFolder)) {
    case Location::web:
        return hasAddressShape(url) ? SourceProblem::none : SourceProblem::malformedAddress;
    case Location::localFile:
        return SourceProblem::none;
    case Location::notOnDevice:
        break;
    }
    // A path of this or another device is told apart from typing that is no address at all.
    const bool path = QDir::isAbsolutePath(url) || url.startsWith("file://"_L1, Qt::CaseInsensitive)
        || (url.size() > 2 && url[1] == u':' && (url[2] == u'\\' || url[2] == u'/'));
    // "C:\lists\a.m3u" counts as a path on every platform, while "my list" or an empty value is a
    // malformed address.
    return path ? SourceProblem::notOnDevice : SourceProblem::malformedAddress;
}

bool activate(SettingsNotifier &settings, const QCborMap &entry, const QString &playlistsFolder)
{
    // Values are passed on untrimmed, since trimming here would alter a remote password that
    // begins or ends with a blank.
    const auto text = [&](QLatin1StringView key) {
        const QCborValue value = entry.value(key);
        return value.isString() ? value.toString() : QString();
    };
    // The type is compared directly, as kindOf would let an unknown type through as M3U.
    const QCborValue type = entry.value(QLatin1StringView(kType));
    if (type == QCborValue(QLatin1StringView(kTypeM3u))) {
        const QString url = text(Storage::PlaylistEntry::m3uUrl);
        if (url.isEmpty() || locate(url, playlistsFolder) == Location::notOnDevice)
            return false;
        settings.saveM3uUrl(url);
        return true;
    }
    if (type == QCborValue(QLatin1StringView(kTypeXtream))) {
        const QString server = text(Storage::PlaylistEntry::xtreamServer);
        const QString username = text(Storage::PlaylistEntry::xtreamUsername);
        const QString password = text(Storage::PlaylistEntry::xtreamPassword);
        if (server.isEmpty() || username.isEmpty() || password.isEmpty())
            return false;
        settings.saveXtreamCodes(server, username, password);
        return true;
    }
    return false;
}

} // namespace PlaylistRecord
