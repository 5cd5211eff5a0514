/*
 * Keeps each catalogue text in a sealed file of its own and returns it as bytes, a string or a
 * file handle. Putting, getting and handing out a file first wait for the one-time migration, then
 * build the key's handle and pass it to a free function that runs in a worker. Exceptions on those
 * paths end in a log line and an empty result. Staging files sit beside the target under a shared
 * name pattern, which putFile uses to choose between moving and copying.
 */
#include "catalogue/snapshot/catalog_cache.h"

#include "catalogue/m3u/m3u_service.h"
#include "platform/async/worker.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/log.h"
#include "storage/box_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Rethrows to get at the exception's type. The pointer must not be null, since rethrowing a null
// one is undefined.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

struct CopyJob {
    ProtectedFile source;
    ProtectedFile target;
    bool utf8;
    bool move;
};

void copyText(CopyJob job)
{
    Files::makePrivateFolder(QFileInfo(job.target.path()).absolutePath());
    // A rename leaves the sealed bytes as they are, so it suits only text that needs no conversion
    // and a source sealed with the target's key, as stagingFile provides.
    if (job.move && job.utf8) {
        // The POSIX call replaces an existing target, where QFile::rename would refuse.
        if (::rename(QFile::encodeName(job.source.path()).constData(), QFile::encodeName(job.target.path()).constData()) != 0)
            throw FileError(u"cannot move "_s + job.source.path() + u" into place"_s);
        return;
    }
    ProtectedFile::Reader reader(job.source);
    ProtectedFile::Writer writer(job.target);
    constexpr qsizetype kPiece = 4 << 20; // a multiple of the reader's alignment
    QByteArray piece;
    // A source of 10 MiB goes through as 4, 4 and 2 MiB; an empty one skips the loop and commits
    // an empty target.
    for (qint64 offset = 0; offset < reader.size(); offset += kPiece) {
        const qsizetype length = qsizetype(std::min<qint64>(kPiece, reader.size() - offset));
        piece.resize(length);
        reader.readAuthenticated(offset, piece.data(), length);
        // Latin-5 has one byte per character, so a piece can be cut anywhere and still convert on
        // its own. UTF-8 bytes pass unchanged, so a character split between pieces is whole again
        // in the target.
        writer.append(job.utf8 ? QByteArrayView(piece) : QByteArrayView(M3UService::latin5ToUtf8(piece)));
    }
    // A source that was tampered with never becomes the snapshot.
    reader.verify();
    writer.commit();
    // The staged source goes only after the commit has returned; an earlier throw leaves it on
    // disk for removeStaged.
    if (job.move)
        QFile::remove(job.source.path());
}

void writeBytes(std::pair<ProtectedFile, QByteArray> job)
{
    Files::makePrivateFolder(QFileInfo(job.first.path()).absolutePath());
    job.first.write(job.second);
}

// Seals a legacy plain file in place, then reads the text as UTF-8 bytes.
QByteArray readUtf8(ProtectedFile file)
{
    file.protectLegacy();
    QByteArray bytes = file.read();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    if (decoder.hasError())
        throw std::runtime_error("Invalid UTF-8 in " + file.path().toStdString());
    return bytes;
}

void protectLegacy(ProtectedFile file) { file.protectLegacy(); }

} // namespace

// A key missing from this list can still be stored and read, but migration and clear pass it by.
const QStringList &CatalogCache::keys()
{
    static const QStringList list{kM3uData, kChannels, kSeries, kTrendingMovies, kTrendingSeries};
    return list;
}

// The box store is borrowed and must live until the migration ends. The coroutines use members
// after suspending, so this object must outlive their tasks.
CatalogCache::CatalogCache(QString directory, QByteArray fileKey, BoxStore *legacyBoxes)
    : m_directory(std::move(directory)), m_fileKey(std::move(fileKey)), m_legacyBoxes(legacyBoxes)
{
}

QString CatalogCache::pathOf(const QString &key) const
{
    return QDir(m_directory).filePath(u"catalog_cache_"_s + key + u".bin"_s);
}

// Throws without a file key. The coroutines here catch and log that, while stagingFile lets it
// reach its caller.
ProtectedFile CatalogCache::fileOf(const QString &key) const
{
    if (m_fileKey.isEmpty())
        throw StateError(u"Device storage is not ready"_s);
    return ProtectedFile(pathOf(key), m_fileKey);
}

QCoro::Task<void> CatalogCache::migrateLegacyBoxIfNeeded()
{
    // Nothing suspends between this test and setting the flag, so of several callers on one thread
    // only the first migrates. The others wait, or they could miss an entry still in the box.
    if (m_migrationStarted) {
        co_await m_migrationDone.wait();
        co_return;
    }
    // Set first: a failed migration is not retried before the next start.
    m_migrationStarted = true;
    try {
        if (m_legacyBoxes && m_legacyBoxes->boxFileExists(Storage::Boxes::catalogCache.name)) {
            BoxOptions options;
            options.lazy = true;
            std::shared_ptr<Box> box = co_await m_legacyBoxes->openBox(Storage::Boxes::catalogCache.name, options);
            bool moved = false;
            for (const QString &key : keys()) {
                if (!box->contains(key))
                    continue;
                const QCborValue value = co_await box->read(key);
                // An existing file wins over the box, so older text never replaces it. Empty and
                // non-string values are dropped by the deletion below.
                if (value.isString() && !value.toString().isEmpty() && !QFile::exists(pathOf(key)))
                    co_await runInWorker(writeBytes, std::pair(fileOf(key), value.toString().toUtf8()));
                // Deleted only after the write has finished: if that throws, the entry stays in
                // the box.
                co_await box->deleteKey(key);
                moved = true;
            }
            co_await box->close();
            if (moved) {
                logLine(u"CatalogCache: eski önbellek dosyalara taşındı"_s);
                m_legacyBoxes->deleteBoxFile(Storage::Boxes::catalogCache.name);
            }
        }
    } catch (...) {
        logLine(u"CatalogCache göç hatası: "_s + errorText(std::current_exception()));
    }
    // Reached after success and failure alike; otherwise the callers waiting above would stay
    // suspended.
    m_migrationDone.complete();
}

QCoro::Task<void> CatalogCache::putString(QString key, QString text)
{
    co_await putUtf8(std::move(key), text.toUtf8());
}

QCoro::Task<void> CatalogCache::putUtf8(QString key, QByteArray utf8)
{
    try {
        // Without this wait, a migration already past its file check could write the old text over
        // the new one.
        co_await migrateLegacyBoxIfNeeded();
        co_await runInWorker(writeBytes, std::pair(fileOf(key), std::move(utf8)));
    } catch (...) {
        logLine(u"CatalogCache put("_s + key + u") hatası: "_s + errorText(std::current_exception()));
    }
}

QCoro::Task<std::optional<QByteArray>> CatalogCache::getUtf8(QString key)
{
    try {
        co_await migrateLegacyBoxIfNeeded();
        if (!QFile::exists(pathOf(key)))
            co_return std::nullopt;
        // Awaited inside the try, so that the worker's exceptions reach the catch below.
        co_return co_await runInWorker(readUtf8, fileOf(key));
    } catch (...) {
        logLine(u"CatalogCache get("_s + key + u") hatası: "_s + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CatalogCache::getString(QString key)
{
    std::optional<QByteArray> bytes = co_await getUtf8(std::move(key));
    if (!bytes)
        co_return std::nullopt;
    // Strict, and a leading byte-order mark stays part of the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    co_return decoder.decode(*bytes);
}

QCoro::Task<std::optional<ProtectedFile>> CatalogCache::filePath(QString key)
{
    try {
        co_await migrateLegacyBoxIfNeeded();
        if (!QFile::exists(pathOf(key)))
            co_return std::nullopt;
        co_await runInWorker(protectLegacy, fileOf(key));
        co_return fileOf(key);
    } catch (...) {
        logLine(u"CatalogCache filePath("_s + key + u") hatası: "_s + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

ProtectedFile CatalogCache::stagingFile(const QString &key) const
{
    // A name of its own for every download: a copy still being made from an earlier one
    // never meets a later one under its name.
    static std::atomic<quint64> serial{0};
    const ProtectedFile file = fileOf(key);
    // Key "a" at millisecond 5000 gives "catalog_cache_a.bin.5000-1.download" for the first call.
    // The serial restarts with the process, and the time tells runs apart. No file is created yet.
    return ProtectedFile(file.path() + u'.' + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-'
                             + QString::number(++serial) + u".download"_s,
                         file.key());
}

bool CatalogCache::isStagingOf(const QString &key, const QString &path) const
{
    // Must match the names stagingFile builds and the wildcard in removeStaged. Paths are compared
    // as plain text, so another spelling of the same path counts as a foreign file and is copied.
    return path.startsWith(pathOf(key) + u'.') && path.endsWith(u".download"_s);
}

// Matches by name alone, so a download still being written is removed as well.
void CatalogCache::removeStaged(const QString &key) const
{
    const QFileInfo target(pathOf(key));
    const QDir folder = target.dir();
    for (const QString &name : folder.entryList({target.fileName() + u".*.download"_s}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
}

QCoro::Task<void> CatalogCache::putFile(QString key, ProtectedFile source, bool utf8)
{
    try {
        co_await migrateLegacyBoxIfNeeded();
        const ProtectedFile target = fileOf(key);
        // Decided before the source is moved into the job below.
        const bool move = isStagingOf(key, source.path());
        // The task is made outside the co_await expression: GCC 12 mishandles temporaries
        // inside it.
        QCoro::Task<void> copy = runInWorker(copyText, CopyJob{std::move(source), target, utf8, move});
        co_await std::move(copy);
    } catch (...) {
        logLine(u"CatalogCache put("_s + key + u") hatası: "_s + errorText(std::current_exception()));
    }
}

QCoro::Task<void> CatalogCache::remove(QString key)
{
    // Runs on the calling thread; a file that does not exist is simply ignored.
    QFile::remove(pathOf(key));
    removeStaged(key);
    co_return;
}

QCoro::Task<void> CatalogCache::clear()
{
    for (const QString &key : keys())
        co_await remove(key);
}
