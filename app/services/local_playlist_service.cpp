/*
 * Tells playlist files from web addresses and reads the files away from the calling thread. A read
 * trims the path, turns a file URI into a local path and passes path, key and limit to a worker as
 * one job, which checks the size before it loads and opens the content.
 */
#include "services/local_playlist_service.h"

#include "platform/errors.h"
#include "platform/worker.h"
#include "services/protected_file.h"

#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

struct ReadJob {
    QString path;
    QByteArray key;
    qint64 maxBytes;
};

QByteArray readFile(ReadJob job)
{
    const QFileInfo info(job.path);
    // False for a directory as well as for a missing path, so both end in the same message.
    if (!info.isFile())
        throw FileError(u"Playlist file not found: "_s + job.path);
    // The envelope adds 33 bytes; the text inside is what the limit is about.
    if (info.size() > job.maxBytes + 33)
        throw FileError(u"The playlist file has "_s + QString::number(info.size()) + u" bytes, more than the limit of "_s
                        + QString::number(job.maxBytes) + u" bytes"_s);
    return ProtectedFile(job.path, job.key).read();
}

} // namespace

bool LocalPlaylistService::isLocalPath(const QString &text)
{
    const QString lower = text.trimmed().toLower();
    return !lower.isEmpty() && !lower.startsWith(u"http://") && !lower.startsWith(u"https://");
}

QCoro::Task<QByteArray> LocalPlaylistService::readLocalM3u(QString path, QByteArray fileKey, qint64 maxBytes)
{
    QString file = path.trimmed();
    if (file.startsWith(u"file://", Qt::CaseInsensitive))
        file = QUrl(file).toLocalFile();
    co_return co_await runInWorker(readFile, ReadJob{file, std::move(fileKey), maxBytes});
}
