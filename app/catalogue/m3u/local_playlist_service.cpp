/*
 * Copies user-picked playlist files into the playlist folder and reads them back. Both ways hand a
 * job struct to a worker, which does the file work. Reading first ties the path to the folder,
 * then checks the size, and only then lets protectLegacy touch the file, so a file in the wrong
 * place or over the limit is left as it was. The last function stands apart and turns stored
 * update stamps into text.
 */
#include "catalogue/m3u/local_playlist_service.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/relative_time.h"
#include "platform/async/worker.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "storage/box_store.h"
#include "storage/protected_file.h"
#include "storage/storage_schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

struct ReadJob {
    QString path;
    QByteArray key;
    qint64 maxBytes;
    QString folder;
};

using Reason = LocalPlaylistError::Reason;

// With a limit of 1000 bytes, a file of 1033 passes and one of 1034 throws.
void checkSize(qint64 size, qint64 maxBytes)
{
    // The envelope adds 33 bytes; the text inside is what the limit is about.
    if (size > maxBytes + 33)
        throw LocalPlaylistError(Reason::tooLarge,
                                 u"The playlist file has "_s + QString::number(size)
                                     + u" bytes, more than the limit of "_s + QString::number(maxBytes) + u" bytes"_s,
                                 size, maxBytes);
}

// The canonical path of `path` when it names a regular file, no link, inside the canonical
// `folder` (itself no link); the checks and the read then use this one spelling, so ".." or
// a link met on the way cannot lead the read somewhere else.
QString fileInside(const QString &path, const QString &folder)
{
    const QFileInfo file(path);
    // exists follows links, so a dangling link looks absent; asking isSymLink too makes it
    // outsideFolder rather than missing.
    if (!file.exists() && !file.isSymLink())
        throw LocalPlaylistError(Reason::missing, u"Playlist file not found: "_s + path);
    const QFileInfo folderInfo(folder);
    const QString root = folderInfo.isSymLink() ? QString() : folderInfo.canonicalFilePath();
    const QString canonical = file.isSymLink() || !file.isFile() ? QString() : file.canonicalFilePath();
    // The slash after the root keeps a sibling such as "playlists-old" from passing as
    // "playlists". An empty string stands for a failed check on either side.
    if (folder.isEmpty() || root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + u'/'))
        throw LocalPlaylistError(Reason::outsideFolder, u"Playlist file outside the playlist folder: "_s + path);
    return canonical;
}

// Runs in the worker, for openLocalM3u directly and for readLocalM3u through readFile. A file in a
// subfolder skips protectLegacy.
ProtectedFile openFile(ReadJob job)
{
    const QString path = fileInside(job.path, job.folder);
    checkSize(QFileInfo(path).size(), job.maxBytes);
    // An imported copy of an earlier version lies directly in the folder, unsealed.
    if (QFileInfo(path).absolutePath() == QFileInfo(job.folder).canonicalFilePath())
        ProtectedFile(path, job.key).protectLegacy();
    return ProtectedFile(path, job.key);
}

// A stored path (or a "file://" URI) as the job of reading it.
ReadJob readJob(const QString &path, QByteArray key, qint64 maxBytes, QString folder)
{
    QString file = path.trimmed();
    // toLocalFile also undoes percent-encoding, so a URI ending in "my%20list.m3u" becomes a path
    // ending in "my list.m3u".
    if (file.startsWith(u"file://", Qt::CaseInsensitive))
        file = QUrl(file).toLocalFile();
    return ReadJob{file, std::move(key), maxBytes, std::move(folder)};
}

QByteArray readFile(ReadJob job)
{
    // Opened in the buffer it was read into: a large playlist is held once, not as
    // ciphertext and plaintext side by side.
    return openFile(std::move(job)).readPadded(0);
}

struct ImportJob {
    QString source;
    QString destination;
    QByteArray key;
    qint64 maxBytes;
};

void importFile(ImportJob job)
{
    QFile source(job.source);
    if (!source.open(QIODevice::ReadOnly))
        throw FileError(u"Cannot open the playlist file: "_s + job.source);
    // One byte beyond the limit is enough to tell that the file is too large, however big it is:
    // with a limit of 1000, at most 1001 bytes are read. The throw comes before the write, so an
    // earlier copy stays untouched.
    const QByteArray bytes = source.read(job.maxBytes + 1);
    if (bytes.size() > job.maxBytes)
        throw FileError(u"The playlist file is larger than the limit of "_s + QString::number(job.maxBytes) + u" bytes"_s);
    ProtectedFile(job.destination, job.key).write(bytes);
}

// A value that is not an integer becomes 0, which playlistLastUpdateText treats as no update.
qint64 integerAt(const Box &settings, QLatin1StringView key)
{
    const QCborValue value = settings.get(QString(key));
    return value.isInteger() ? value.toInteger() : 0;
}

} // namespace

// Looks at the prefix alone: "list.m3u" counts as local, but so does text with another scheme,
// which is left to fileInside to judge.
bool LocalPlaylistService::isLocalPath(const QString &text)
{
    const QString lower = text.trimmed().toLower();
    return !lower.isEmpty() && !lower.startsWith(u"http://") && !lower.startsWith(u"https://");
}

QString LocalPlaylistService::playlistFolder(const QString &documentsFolder)
{
    return QDir(documentsFolder).filePath(QString(Storage::Folders::playlists));
}

// Taken by value, the arguments live in the coroutine and then in the job, so the worker does not
// depend on the caller's variables.
QCoro::Task<QByteArray> LocalPlaylistService::readLocalM3u(QString path, QByteArray fileKey, qint64 maxBytes,
                                                          QString playlistFolder)
{
    ReadJob job = readJob(path, std::move(fileKey), maxBytes, std::move(playlistFolder));
    co_return co_await runInWorker(readFile, std::move(job));
}

QCoro::Task<ProtectedFile> LocalPlaylistService::openLocalM3u(QString path, QByteArray fileKey, qint64 maxBytes,
                                                             QString playlistFolder)
{
    ReadJob job = readJob(path, std::move(fileKey), maxBytes, std::move(playlistFolder));
    QCoro::Task<ProtectedFile> open = runInWorker(openFile, std::move(job));
    co_return co_await std::move(open);
}

// picker is used by reference across a wait, so it must live until the dialog has answered.
QCoro::Task<std::optional<QString>> LocalPlaylistService::pickAndImportM3uFile(FilePicker &picker,
                                                                                QString documentsFolder,
                                                                                QByteArray fileKey, qint64 maxBytes)
{
    QStringList extensions;
    extensions << u"m3u"_s << u"m3u8"_s << u"txt"_s;
    const std::optional<QString> picked = co_await picker.pickFile(std::move(extensions));
    if (!picked || picked->isEmpty())
        co_return std::nullopt;
    const QString folder = playlistFolder(documentsFolder);
    // Checked without following links: a link here could send the copy anywhere.
    if (QFileInfo(folder).isSymLink())
        throw FileError(u"Unsafe playlist directory"_s);
    if (!Files::makePrivateFolder(folder))
        throw FileError(u"Cannot create the playlist folder: "_s + folder);
    // Just the last part of the picked path is kept, so the copy lands directly in the folder,
    // where openFile looks for imported ones.
    const QString fileName = QFileInfo(*picked).fileName();
    if (fileName.isEmpty())
        co_return std::nullopt;
    const QString destination = QDir(folder).filePath(fileName);
    ImportJob job{*picked, destination, std::move(fileKey), maxBytes};
    co_await runInWorker(importFile, std::move(job));
    co_return destination;
}

QString playlistLastUpdateText(const Box &settings, qint64 nowMs)
{
    // The newest stamp wins: 0, 500 and 300 give 500. If none is at least 1, the text is that of
    // never().
    const qint64 last = std::max({integerAt(settings, Storage::Settings::playlistLastRefreshTs.name),
                                  integerAt(settings, Storage::Settings::xtreamLastUpdate.name),
                                  integerAt(settings, Storage::Settings::m3uLastUpdate.name)});
    if (last < 1)
        return l10n().never();
    return RelativeTime::ageText(last, nowMs, RelativeTime::OlderForm::localeDate);
}
