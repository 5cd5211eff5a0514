/*
 * Runs resumable downloads one at a time on a worker thread, with live recordings beside them.
 * Public calls change the task table and its in-memory mirror under one mutex, then post a kick or
 * a stop to the worker. The worker takes the waiting task with the lowest sequence, streams it
 * into a .part file and renames that once it is whole. A stop is noted in stopRequests before the
 * request is cancelled, so the end of the transfer can tell pause, cancel and delete apart.
 * start() must succeed before anything can be queued.
 */
#include "playback/downloads/download_manager.h"

#include "platform/async/async.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/net/cancel_token.h"
#include "platform/net/http_client.h"
#include "playback/downloads/http_ranges.h"
#include "storage/protected_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QStorageInfo>
#include <QThread>
#include <QUrl>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxRestarts = 2; // a server answering a wrong range is asked again from 0
// Larger pieces per write and per thread hop; the memory stays a few MiB whatever the body.
constexpr qint64 kReadAheadBytes = 4 * 1024 * 1024;
// Without a validator a resume asks again for this much of what the .part already holds; the
// answer must repeat it byte for byte before anything is appended.
constexpr qint64 kResumeOverlapBytes = 64 * 1024;

bool isWaiting(DownloadTask::Status status)
{
    // Both states can be picked by runNext(). A task left in waitingToRetry when the process ended
    // is therefore taken up again without special handling.
    return status == DownloadTask::Status::enqueued || status == DownloadTask::Status::waitingToRetry;
}

// The validator a resume may send in If-Range: a strong ETag, else Last-Modified. A weak
// ETag says nothing about the bytes, so it cannot guard a splice.
QByteArray validatorOf(const HttpHeaders &headers)
{
    QByteArray etag;
    QByteArray lastModified;
    for (const auto &[name, value] : headers) {
        if (name.compare("etag", Qt::CaseInsensitive) == 0)
            etag = value.trimmed();
        else if (name.compare("last-modified", Qt::CaseInsensitive) == 0)
            lastModified = value.trimmed();
    }
    // A weak tag such as W/"abc" falls through to Last-Modified. When that is missing too the
    // result is empty, and attempt() then has to prove the match by comparing bytes.
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return lastModified;
}

QByteArray headerOf(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The last `length` bytes before `end` of the file, or an empty array when they cannot be read.
QByteArray readBefore(int fd, qint64 end, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        // pread() leaves the descriptor's own position alone. For end 1000 and length 100 the
        // first read starts at 900; if it returns 40 bytes, the next starts at 940.
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(length - done), off_t(end - length + done));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or an error drops what was read so far: a partial tail would no longer line
        // up with the range that is asked for.
        if (n <= 0)
            return {};
        done += n;
    }
    return bytes;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        // write() may take fewer bytes than given, so the loop advances by what was accepted. A
        // size of 0 succeeds without touching the file, which happens when a whole chunk was
        // resume overlap.
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void syncFolderOf(const QString &path)
{
    // On POSIX systems a rename is durable only once the directory itself is synced. This is best
    // effort: the file is already in place, so a failure here is not reported.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

qint64 defaultFreeBytes(const QString &folder)
{
    // QStorageInfo gives -1 for a volume it cannot resolve. The space checks read a negative
    // number as unknown and let the transfer go on.
    return QStorageInfo(folder).bytesAvailable();
}

} // namespace

double DownloadTask::progress() const
{
    // Without a known length -1 stands for "cannot tell", except that a complete task is always
    // 1.0. With a length, 50 of 200 bytes gives 0.25, and the clamp keeps a body longer than
    // announced at 1.0.
    if (expectedSize <= 0)
        return status == Status::complete ? 1.0 : -1.0;
    return std::clamp(double(receivedBytes) / double(expectedSize), 0.0, 1.0);
}

// ---- the task table ----------------------------------------------------------------------

namespace {

// The SQLite side of the task list, one row per task id. It has no lock for its own members;
// DownloadManager calls it with Private::mutex held.
class TaskTable {
public:
    ~TaskTable()
    {
        // SQLite can hand back a handle even when opening failed, so closing depends on the handle
        // and not on whether open() succeeded.
        if (m_db)
            sqlite3_close_v2(m_db);
    }

    bool open(const QString &path, const QByteArray &urlKey)
    {
        m_urlKey = urlKey;
        const QByteArray encoded = QFile::encodeName(path);
        // The table holds stream URLs, which may carry a password. Made owner-only before
        // SQLite opens it, its write-ahead log and shared-memory index take the same modes.
        Files::preparePrivateFile(path);
        if (sqlite3_open_v2(encoded.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr)
            != SQLITE_OK)
            return false;
        // WAL: a write is one append, and a process killed mid-write loses at most that write.
        return exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL")
               && exec("CREATE TABLE IF NOT EXISTS tasks (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, url TEXT NOT NULL, "
                       "file_path TEXT NOT NULL, display_name TEXT NOT NULL, status INTEGER NOT NULL, "
                       "expected INTEGER NOT NULL, received INTEGER NOT NULL, validator BLOB, reason INTEGER NOT NULL, "
                       "free_bytes INTEGER NOT NULL)");
    }

    bool write(const DownloadTask &task)
    {
        sqlite3_stmt *statement = nullptr;
        // The whole row is replaced each time, keyed by id, so a caller must pass a complete task
        // and not just the fields that changed.
        if (sqlite3_prepare_v2(m_db,
                               "INSERT OR REPLACE INTO tasks (id, seq, url, file_path, display_name, status, expected, "
                               "received, validator, reason, free_bytes) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                               -1, &statement, nullptr)
            != SQLITE_OK)
            return false;
        const QByteArray id = task.id.toUtf8(), url = storedUrl(task.url), path = task.filePath.toUtf8(),
                         name = task.displayName.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bindings do not depend on how long
        // these local arrays live.
        sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, task.sequence);
        sqlite3_bind_text(statement, 3, url.constData(), int(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 4, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 5, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 6, int(task.status));
        sqlite3_bind_int64(statement, 7, task.expectedSize);
        sqlite3_bind_int64(statement, 8, task.receivedBytes);
        sqlite3_bind_blob(statement, 9, task.validator.constData(), int(task.validator.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 10, int(task.reason));
        sqlite3_bind_int64(statement, 11, task.freeBytes);
        const bool ok = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
        return ok;
    }

    bool remove(const QString &id)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, "DELETE FROM tasks WHERE id = ?", -1, &statement, nullptr) != SQLITE_OK)
            return false;
        const QByteArray key = id.toUtf8();
        sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
        return ok;
    }

    QList<DownloadTask> readAll()
    {
        QList<DownloadTask> tasks;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db,
                               "SELECT id, seq, url, file_path, display_name, status, expected, received, validator, "
                               "reason, free_bytes FROM tasks ORDER BY seq",
                               -1, &statement, nullptr)
            != SQLITE_OK)
            return tasks;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            DownloadTask task;
            const auto text = [&](int column) {
                return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                         sqlite3_column_bytes(statement, column));
            };
            task.id = text(0);
            task.sequence = sqlite3_column_int64(statement, 1);
            task.url = readUrl(text(2));
            task.filePath = text(3);
            task.displayName = text(4);
            const int status = sqlite3_column_int(statement, 5);
            // The status is stored as the enum's number, so reordering the enum would change the
            // meaning of existing rows. A number above `paused` is skipped here but its row stays
            // in the table; a status added after `paused` needs this bound moved.
            if (status < 0 || status > int(DownloadTask::Status::paused))
                continue; // a row of a later version: not ours to run
            task.status = DownloadTask::Status(status);
            task.expectedSize = sqlite3_column_int64(statement, 6);
            task.receivedBytes = sqlite3_column_int64(statement, 7);
            // SQLite returns a null pointer for a zero-length blob. QByteArray accepts that and
            // gives an empty validator, the same as none.
            task.validator = QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(statement, 8)),
                                        sqlite3_column_bytes(statement, 8));
            const int reason = sqlite3_column_int(statement, 9);
            // An unknown stop reason is only information, so it falls back to none instead of
            // costing the user the task as an unknown status does.
            task.reason = reason >= 0 && reason <= int(DownloadStopReason::badPath) ? DownloadStopReason(reason)
                                                                                     : DownloadStopReason::none;
            task.freeBytes = sqlite3_column_int64(statement, 10);
            tasks.append(task);
        }
        sqlite3_finalize(statement);
        return tasks;
    }

    // A URL as the table keeps it: sealed when there is a key, with a mark that tells it
    // from a plain one (a table written without a key, or before there was one).
    QByteArray storedUrl(const QString &url) const
    {
        if (m_urlKey.isEmpty())
            return url.toUtf8();
        // Base64 keeps the sealed bytes valid in a TEXT column. The mark goes in front of the
        // encoded text, and readUrl() strips exactly that prefix before decoding.
        return QByteArray(kSealedMark) + ProtectedFile::seal(url.toUtf8(), m_urlKey).toBase64();
    }
    // None when a sealed URL cannot be opened (another key): the service gives the task a
    // fresh URL when it resumes it.
    QString readUrl(const QString &stored) const
    {
        if (!stored.startsWith(QLatin1StringView(kSealedMark)))
            return stored;
        if (m_urlKey.isEmpty())
            return {};
        try {
            // An exception while opening becomes an empty URL for this one task, so a single
            // unreadable row does not stop readAll() from loading the rest.
            return QString::fromUtf8(ProtectedFile::open(
                QByteArray::fromBase64(stored.sliced(qsizetype(std::strlen(kSealedMark))).toLatin1()), m_urlKey));
        } catch (...) {
            return {};
        }
    }

private:
    bool exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    static constexpr const char *kSealedMark = "sealed:";
    QByteArray m_urlKey;
    sqlite3 *m_db = nullptr;
};

// What the user asked of the task that is running. Waiting tasks are changed directly by the
// manager; only the running one needs a request that the worker picks up when its transfer ends.
enum class StopRequest { none, pause, cancel, remove };

} // namespace

// ---- the worker ----------------------------------------------------------------------------

class TransferWorker;

// State shared by the manager and the worker. The manager owns it, and the worker holds only a
// weak reference that it locks for short stretches, so the two do not keep each other alive.
struct DownloadManager::Private {
    Options options;
    QPointer<DownloadManager> owner;

    mutable QMutex mutex; // guards everything below
    TaskTable table;
    // Mirror of the table that answers the queries without SQL. Entries go in after the table
    // accepted them, so a failed write leaves the old state visible.
    QHash<QString, DownloadTask> tasks;
    QHash<QString, StopRequest> stopRequests;
    // Id of the task the worker holds, empty when there is none. Status alone cannot tell this,
    // because a running task passes through waitingToRetry between two attempts.
    QString runningId;
    qint64 nextSequence = 1;
    bool started = false;

    std::unique_ptr<QThread> thread;
    TransferWorker *worker = nullptr;

    // Writes the task to the table, then to the mirror; the caller holds the mutex.
    bool storeLocked(const DownloadTask &task)
    {
        // Table first, mirror second: if the write fails, the mirror still agrees with what a
        // restart would load.
        if (!table.write(task)) {
            logLine(u"DownloadManager: görev yazılamadı: "_s + task.id);
            return false;
        }
        tasks.insert(task.id, task);
        return true;
    }

    void announceStatus(const QString &id, Status status)
    {
        // Called without the mutex held: a directly connected slot may call back into the manager,
        // and QMutex is not recursive.
        if (owner)
            emit owner->statusChanged(id, status);
    }
    void announceProgress(const DownloadTask &task)
    {
        if (owner)
            emit owner->progressChanged(task.id, task.progress(), task.expectedSize);
    }
    void kick();
};

// Lives on the worker thread and does all transfers there as coroutines. Its own members need no
// lock because the manager reaches it only through queued or blocking calls onto that thread.
class TransferWorker : public QObject {
public:
    explicit TransferWorker(std::weak_ptr<DownloadManager::Private> shared) : m_shared(std::move(shared)) {}

    void setUp()
    {
        HttpClientLimits limits{.timeoutMs = 0};
        if (const auto shared = m_shared.lock())
            limits.minRate = shared->options.minRate;
        m_client = std::make_unique<HttpClient>(limits);
    }

    void shutDown()
    {
        // Set before anything is cancelled, so that coroutines woken by the cancellation see it
        // and leave without storing an outcome or starting another task.
        m_shuttingDown = true;
        if (m_cancel)
            m_cancel->cancel();
        for (CancelToken *token : std::as_const(m_recordings))
            token->cancel();
        m_client.reset();
    }

    void stopRunning(const QString &id)
    {
        // The id is compared because the call was queued: by the time it runs, that transfer may
        // have ended and another task may own the token.
        if (m_cancel && m_runningId == id)
            m_cancel->cancel();
    }

    void kick()
    {
        // A kick during a transfer can be dropped, since finish() calls runNext() itself and finds
        // whatever was queued in the meantime.
        if (m_busy || m_shuttingDown)
            return;
        runNext();
    }

    void startRecording(const QString &key, const QString &url, const QString &filePath, qint64 maxBytes)
    {
        // A key that is already recording is ignored, so one key never has two coroutines and two
        // tokens.
        if (m_shuttingDown || m_recordings.contains(key))
            return;
        startDetached(record(key, url, filePath, maxBytes), u"DownloadManager kayıt: "_s);
    }

    void stopRecording(const QString &key)
    {
        if (CancelToken *token = m_recordings.value(key))
            token->cancel();
    }

private:
    // Progress of one run() call, reused by its successive attempts. attempt() resets the offsets
    // and the overlap each time, while the expected length and the validator carry over until an
    // answer replaces them.
    struct Attempt {
        int fd = -1;
        qint64 offset = 0;  // where this answer's body starts in the .part
        // Counts from the start of the file, not of this answer. A resume at 1000 that receives
        // 200 bytes stands at 1200, which is what gets compared with the expected total.
        qint64 written = 0; // bytes of the .part
        qint64 expected = -1;
        QByteArray validator;
        // Resuming without a validator: the .part's last bytes, which the answer must repeat
        // before its new bytes, and how many of them it has repeated so far.
        QByteArray overlap;
        qsizetype overlapMatched = 0;
        bool restart = false; // the answer cannot continue the .part: start over from 0
        DownloadStopReason reason = DownloadStopReason::none;
        qint64 freeBytes = -1;
        qint64 bytesAtLastCheck = 0;
        qint64 bytesAtLastProgress = 0;
        QElapsedTimer sinceCheck;
    };

    void runNext();
    QCoro::Task<void> record(QString key, QString url, QString filePath, qint64 maxBytes);
    QCoro::Task<void> run(DownloadTask task);
    QCoro::Task<HttpResponse> attempt(DownloadTask &task, Attempt &state);
    void finish(DownloadTask task, Attempt &state, const HttpResponse &response);
    bool roomFor(qint64 bytes, qint64 reserve, Attempt &state);

    std::weak_ptr<DownloadManager::Private> m_shared;
    std::unique_ptr<HttpClient> m_client;
    CancelToken *m_cancel = nullptr;
    QHash<QString, CancelToken *> m_recordings;
    QString m_runningId;
    bool m_busy = false;
    bool m_shuttingDown = false;
};

void DownloadManager::Private::kick()
{
    // There is no worker before start() has succeeded, and the call then does nothing. Queuing it
    // makes the choice of the next task happen on the worker thread only.
    if (worker)
        QMetaObject::invokeMethod(worker, [worker = worker] { worker->kick(); }, Qt::QueuedConnection);
}

void TransferWorker::runNext()
{
    auto shared = m_shared.lock();
    if (!shared)
        return;
    std::optional<DownloadTask> next;
    {
        QMutexLocker lock(&shared->mutex);
        // The hash has no order, so the whole table is scanned for the lowest sequence. With
        // waiting tasks 7, 4 and 9, task 4 runs first.
        for (const DownloadTask &task : std::as_const(shared->tasks))
            if (isWaiting(task.status) && (!next || task.sequence < next->sequence))
                next = task;
        if (!next)
            return;
        next->status = DownloadTask::Status::running;
        next->reason = DownloadStopReason::none;
        // If the row cannot be marked running, nothing is started and the task stays waiting; a
        // later kick tries it again.
        if (!shared->storeLocked(*next))
            return;
        shared->runningId = next->id;
        // Drops a request left from an earlier run of the same id. It happens under the same lock
        // that sets runningId, so a pause arriving afterwards is kept.
        shared->stopRequests.remove(next->id);
    }
    shared->announceStatus(next->id, DownloadTask::Status::running);
    m_busy = true;
    m_runningId = next->id;
    // The coroutine runs on this thread's loop; the worker outlives it (it is deleted only
    // after the thread's loop ended).
    startDetached(run(*next), u"DownloadManager: "_s);
}

bool TransferWorker::roomFor(qint64 bytes, qint64 reserve, Attempt &state)
{
    auto shared = m_shared.lock();
    if (!shared)
        return true;
    const QString folder = QFileInfo(shared->tasks.value(m_runningId).filePath).absolutePath();
    const auto probe = shared->options.freeBytes ? shared->options.freeBytes : defaultFreeBytes;
    const qint64 free = probe(folder);
    state.freeBytes = free;
    // Space must cover the bytes still to come plus the reserve: with 300 MB to fetch and a 200 MB
    // reserve, 500 MB free is just enough. The measured value is kept in the state so that
    // finish() can report it.
    return free < 0 || free >= bytes + reserve;
}

QCoro::Task<void> TransferWorker::run(DownloadTask task)
{
    Attempt state;
    HttpResponse response;
    const QString partPath = task.filePath + u".part"_s;
    int retries = 0;
    int restarts = 0;
    auto shared = m_shared.lock();
    const int maxRetries = shared ? shared->options.retriesAfterCutOff : 0;
    // Released before the first suspension: a strong reference held across a co_await would keep
    // the shared state alive for as long as the transfer lasts.
    shared.reset();

    // Read as well as written: a resume without a validator compares the .part's tail.
    state.fd = Files::openPrivate(partPath, O_RDWR);
    if (state.fd < 0) {
        logLine(u"DownloadManager: .part açılamadı: "_s + QString::fromLocal8Bit(std::strerror(errno)));
        state.reason = DownloadStopReason::writeFailed;
        // Goes through finish() even though nothing was transferred, because that is where
        // runningId and m_busy are released. The task ends up paused with writeFailed.
        finish(std::move(task), state, response);
        co_return;
    }

    for (;;) {
        response = co_await attempt(task, state);
        // Nothing is stored here on purpose. The row still says running, and the next start()
        // turns that into enqueued and resumes from the .part.
        if (m_shuttingDown) {
            ::close(state.fd);
            co_return;
        }
        if (state.restart && restarts < kMaxRestarts) {
            ++restarts;
            // The old validator belongs to a body that did not match. Without it and with an empty
            // .part, the next request carries neither Range nor If-Range.
            task.validator.clear();
            continue; // the attempt empties the .part and asks from byte 0
        }
        // Only a body shorter than its length, or a connection lost, continues where it
        // stopped; the next answer must again prove it is the same body.
        const bool cutOff = (response.error == HttpError::Network || response.error == HttpError::Timeout)
                            && state.reason == DownloadStopReason::none;
        auto shared = m_shared.lock();
        bool stopAsked = false;
        if (shared) {
            QMutexLocker lock(&shared->mutex);
            stopAsked = shared->stopRequests.value(task.id, StopRequest::none) != StopRequest::none;
        }
        // Another attempt needs new bytes from this one: an answer that began at 1000 and broke
        // off at 1000 is not repeated, so a dead server cannot use up the retries without
        // progress. A stop request also wins over a retry.
        if (cutOff && !stopAsked && retries < maxRetries && state.written > state.offset) {
            ++retries;
            if (shared) {
                QMutexLocker lock(&shared->mutex);
                task.status = DownloadTask::Status::waitingToRetry;
                // The results move from the attempt into the task because the next attempt() reads
                // the expected length and the validator from there to decide how it resumes.
                task.receivedBytes = state.written;
                task.expectedSize = state.expected;
                task.validator = state.validator;
                shared->storeLocked(task);
            }
            if (shared)
                shared->announceStatus(task.id, DownloadTask::Status::waitingToRetry);
            task.status = DownloadTask::Status::running;
            if (shared) {
                QMutexLocker lock(&shared->mutex);
                shared->storeLocked(task);
            }
            if (shared)
                shared->announceStatus(task.id, DownloadTask::Status::running);
            continue;
        }
        break;
    }
    finish(std::move(task), state, response);
}

QCoro::Task<HttpResponse> TransferWorker::attempt(DownloadTask &task, Attempt &state)
{
    struct stat info{};
    ::fstat(state.fd, &info);
    // The size of the file decides where to resume, not the stored receivedBytes. The table is
    // written only at certain points and may lag behind the .part.
    state.offset = info.st_size;
    state.overlap.clear();
    state.overlapMatched = 0;
    // Without a validator only the bytes can tell a changed body from the same one: the
    // resume asks again for the .part's tail, and splices when the answer repeats it and
    // names the length the transfer began with. Without a known length nothing is proven.
    if (state.offset > 0 && task.validator.isEmpty() && !state.restart) {
        // An unknown length is -1 and fails this test, as does a .part longer than the body should
        // be. The overlap then stays empty and the transfer starts from 0.
        if (task.expectedSize >= state.offset)
            state.overlap = readBefore(state.fd, state.offset, std::min(state.offset, kResumeOverlapBytes));
        if (state.overlap.isEmpty())
            state.offset = 0;
    }
    // Covers a fresh file, a requested restart and a .part that cannot be verified. The truncation
    // matters because leftovers beyond the new body would remain in the finished file.
    if (state.restart || state.offset == 0) {
        state.offset = 0;
        if (::ftruncate(state.fd, 0) != 0) {
            state.reason = DownloadStopReason::writeFailed;
            co_return HttpResponse{};
        }
    }
    ::lseek(state.fd, state.offset, SEEK_SET);
    state.written = state.offset;
    state.bytesAtLastCheck = state.offset;
    state.bytesAtLastProgress = state.offset;
    state.sinceCheck.start();
    state.restart = false;

    auto shared = m_shared.lock();
    if (!shared || !m_client)
        co_return HttpResponse{};
    // The options are copied so that the strong reference can be dropped before the request is
    // awaited.
    const DownloadManager::Options options = shared->options;
    shared.reset();

    HttpRequest request;
    request.url = QUrl(task.url);
    request.inactivityTimeoutMs = options.inactivityTimeoutMs;
    if (state.offset > 0) {
        // A .part of 1,000,000 bytes without a validator has an overlap of 65,536, so the request
        // is "bytes=934464-". With a validator there is no overlap and it is "bytes=1000000-".
        request.setHeader("Range", "bytes=" + QByteArray::number(state.offset - state.overlap.size()) + '-');
        // If-Range lets the server decide: an unchanged body comes back as 206 from the offset, a
        // changed one as a full 200 that is handled as a new body.
        if (!task.validator.isEmpty())
            request.setHeader("If-Range", task.validator);
    }
    // The body arrives as it is sent: a compressed answer would not match its byte ranges.
    request.setHeader("Accept-Encoding", "identity");
    request.readAheadBytes = kReadAheadBytes;

    const QString id = task.id;
    // Returning false ends the request, and `restart` or `reason` tells run() why. The captured
    // task and state live in the frame of run(), which is suspended until the request is over.
    request.onHead = [this, &state, &task, id](int status, const HttpHeaders &headers) {
        const std::optional<qint64> length = HttpRanges::contentLength(headers);
        if (status == 206) {
            const auto range = HttpRanges::parseContentRange(headerOf(headers, "Content-Range"));
            if (!range || range->first != state.offset - state.overlap.size()) {
                state.restart = true; // a part we did not ask for: never splice it
                return false;
            }
            // The total is optional, and a missing one also compares unequal. An answer that does
            // not name its full length therefore cannot be spliced on the strength of the overlap.
            if (!state.overlap.isEmpty() && range->total != task.expectedSize) {
                state.restart = true; // another length: another file behind the same URL
                return false;
            }
            // Without a total, the Content-Length of a part counts only the rest: offset 1000 and
            // length 500 make 1500. This fallback is reached only without an overlap, so the
            // offset is where the part begins.
            state.expected = range->total ? *range->total : (length ? state.offset + *length : -1);
        } else {
            // A whole body (the server ignored the range, or the file changed): from byte 0.
            state.overlap.clear();
            if (state.offset > 0) {
                if (::ftruncate(state.fd, 0) != 0 || ::lseek(state.fd, 0, SEEK_SET) != 0) {
                    state.reason = DownloadStopReason::writeFailed;
                    return false;
                }
                state.offset = 0;
                state.written = 0;
                state.bytesAtLastCheck = 0;
                state.bytesAtLastProgress = 0;
            }
            state.expected = length ? *length : -1;
        }
        // Taken from this answer even when it is empty: a later resume must refer to the body now
        // being written, not to the one the task started with.
        state.validator = validatorOf(headers);
        auto shared = m_shared.lock();
        if (!shared)
            return false;
        // With an unknown length only the reserve is checked at the start; the checks during the
        // body then have to catch a disk that fills up. On a resume only the missing part counts.
        const qint64 remaining = state.expected >= 0 ? state.expected - state.offset : 0;
        if (!roomFor(remaining, shared->options.startReserveBytes, state)) {
            state.reason = DownloadStopReason::notEnoughSpaceToStart;
            return false;
        }
        QMutexLocker lock(&shared->mutex);
        task.expectedSize = state.expected;
        task.receivedBytes = state.written;
        task.validator = state.validator;
        // Length and validator are stored before the first body byte, so a process killed during
        // the body leaves enough behind to resume.
        shared->storeLocked(task);
        // Unlocked by hand because the progress signal must not be emitted with the mutex held.
        lock.unlock();
        shared->announceProgress(task);
        return true;
    };
    request.onBodyChunk = [this, &state, &task](const QByteArray &chunk) {
        QByteArrayView bytes(chunk);
        if (state.overlapMatched < state.overlap.size()) {
            // The overlap can span several chunks, or end inside one. With 65,536 bytes to match
            // and a chunk of 100,000, the first 65,536 are compared and dropped and the other
            // 34,464 are written.
            const qsizetype n = std::min(bytes.size(), state.overlap.size() - state.overlapMatched);
            if (bytes.first(n) != QByteArrayView(state.overlap).sliced(state.overlapMatched, n)) {
                state.restart = true; // the bytes differ from the .part's: another file
                return false;
            }
            state.overlapMatched += n;
            bytes = bytes.sliced(n);
        }
        if (!writeAll(state.fd, bytes.data(), bytes.size())) {
            logLine(u"DownloadManager: yazılamadı: "_s + QString::fromLocal8Bit(std::strerror(errno)));
            state.reason = DownloadStopReason::writeFailed;
            return false;
        }
        state.written += bytes.size();
        auto shared = m_shared.lock();
        if (!shared)
            return false;
        const DownloadManager::Options &options = shared->options;
        // The byte limit covers fast transfers and the time limit slow ones, where other programs
        // may fill the disk meanwhile. Both are tested only when a chunk arrives.
        if (state.written - state.bytesAtLastCheck >= options.spaceCheckEveryBytes
            || state.sinceCheck.elapsed() >= options.spaceCheckEveryMs) {
            state.bytesAtLastCheck = state.written;
            state.sinceCheck.restart();
            // Asks for 0 more bytes, so only the running reserve counts: the room for the body was
            // checked when the answer began.
            if (!roomFor(0, options.runningReserveBytes, state)) {
                state.reason = DownloadStopReason::lowSpace;
                return false;
            }
        }
        // Progress is announced but not stored, which spares the table a write for each step.
        // Losing it costs nothing, as a resume goes by the size of the .part.
        if (state.written - state.bytesAtLastProgress >= options.progressEveryBytes) {
            state.bytesAtLastProgress = state.written;
            task.receivedBytes = state.written;
            shared->announceProgress(task);
        }
        return true;
    };

    CancelToken cancel;
    // The token lives in this coroutine's frame, so the pointer is valid only while the request is
    // awaited and is cleared directly afterwards. stopRunning() runs on the same thread and sees
    // either a live token or null.
    m_cancel = &cancel;
    HttpResponse response = co_await m_client->send(std::move(request), &cancel);
    m_cancel = nullptr;
    co_return response;
}

// Writes a live stream straight to its final file, without a .part, a table row or a retry.
// Several recordings may run at once and beside a download, each found by its key for stopping.
QCoro::Task<void> TransferWorker::record(QString key, QString url, QString filePath, qint64 maxBytes)
{
    CancelToken cancel;
    m_recordings.insert(key, &cancel);
    const int fd = Files::openPrivate(filePath, O_WRONLY | O_TRUNC);
    qint64 written = 0;
    bool notTransportStream = false;
    DownloadStopReason reason = DownloadStopReason::none;
    qint64 freeBytes = -1;
    HttpResponse response;
    auto shared = m_shared.lock();
    if (fd >= 0 && shared && m_client) {
        const DownloadManager::Options options = shared->options;
        const QString folder = QFileInfo(filePath).absolutePath();
        const auto probe = options.freeBytes ? options.freeBytes : defaultFreeBytes;
        shared.reset();
        qint64 lastCheck = 0;
        qint64 lastProgress = 0;
        QElapsedTimer sinceCheck;
        sinceCheck.start();

        HttpRequest request;
        request.url = QUrl(url);
        request.inactivityTimeoutMs = options.inactivityTimeoutMs;
        request.setHeader("Accept-Encoding", "identity");
        // Captures the locals by reference, which holds because they sit in the coroutine's frame
        // and the request is awaited before that frame goes on.
        request.onBodyChunk = [&](const QByteArray &chunk) {
            if (chunk.isEmpty())
                return true;
            // A live MPEG-TS stream starts with its sync byte; an HLS playlist or an HTML
            // page would make a file no player can use.
            if (written == 0 && chunk.front() != char(0x47)) {
                notTransportStream = true;
                return false;
            }
            // Cuts the last chunk to the limit: with maxBytes 1000 and 900 written, a chunk of 300
            // adds 100, and the next test ends the recording.
            const qint64 n = std::min<qint64>(chunk.size(), maxBytes - written);
            if (n > 0 && !writeAll(fd, chunk.constData(), n)) {
                reason = DownloadStopReason::writeFailed;
                return false;
            }
            written += n;
            if (written >= maxBytes)
                return false;
            // Free space is probed by bytes or by time, whichever comes first, so that the file
            // system is not asked for every chunk.
            if (written - lastCheck >= options.spaceCheckEveryBytes || sinceCheck.elapsed() >= options.spaceCheckEveryMs) {
                lastCheck = written;
                sinceCheck.restart();
                freeBytes = probe(folder);
                if (freeBytes >= 0 && freeBytes < options.runningReserveBytes) {
                    reason = DownloadStopReason::lowSpace;
                    return false;
                }
            }
            // Recordings report four times as often as downloads for the same option value.
            if (written - lastProgress >= options.progressEveryBytes / 4) {
                lastProgress = written;
                if (auto owner = m_shared.lock(); owner && owner->owner)
                    emit owner->owner->recordingProgress(key, written);
            }
            return true;
        };
        response = co_await m_client->send(std::move(request), &cancel);
    } else {
        reason = DownloadStopReason::writeFailed;
    }
    // Removed as soon as the request is over, since the stored pointer refers to the local token.
    // From here on the same key can be used for a new recording.
    m_recordings.remove(key);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
    // On shutdown the file stays as it is and no recordingEnded is sent.
    if (m_shuttingDown)
        co_return;
    if (response.error != HttpError::None && response.error != HttpError::Cancelled)
        logLine(u"DownloadManager: kayıt akışı hatası: "_s + response.errorMessage);
    // Whatever ended it (the body, a limit, a stop, a lost connection, the disk), bytes
    // already written are a recording worth keeping.
    const bool usable = written > 0 && !notTransportStream;
    if (!usable && fd >= 0)
        ::unlink(QFile::encodeName(filePath).constData());
    // The end kind depends on usable bytes alone. A recording stopped by low space is still
    // completed, with the reason and the measured free bytes passed along beside it.
    if (auto owner = m_shared.lock(); owner && owner->owner)
        emit owner->owner->recordingEnded(key, written,
                                          usable ? DownloadManager::RecordingEnd::completed
                                                 : DownloadManager::RecordingEnd::failed,
                                          reason, reason == DownloadStopReason::lowSpace ? freeBytes : -1);
}

// Settles the outcome of a transfer: it picks the final status, moves or removes the .part, stores
// and announces the result, and starts the next task. It must run once for each run() that is not
// cut short by shutdown, or the queue would stay busy.
void TransferWorker::finish(DownloadTask task, Attempt &state, const HttpResponse &response)
{
    const QString partPath = task.filePath + u".part"_s;
    auto shared = m_shared.lock();
    StopRequest stop = StopRequest::none;
    if (shared) {
        QMutexLocker lock(&shared->mutex);
        // take() reads and clears the request in one step, under the same lock that releases
        // runningId, so no request for this run is left behind.
        stop = shared->stopRequests.take(task.id);
        shared->runningId.clear();
    }

    task.receivedBytes = state.written;
    // An attempt that failed before any answer has no length or validator. Keeping the task's
    // earlier ones lets a later resume still use them.
    if (state.expected >= 0)
        task.expectedSize = state.expected;
    if (!state.validator.isEmpty())
        task.validator = state.validator;
    task.reason = state.reason;
    task.freeBytes = state.reason == DownloadStopReason::lowSpace || state.reason == DownloadStopReason::notEnoughSpaceToStart
                         ? state.freeBytes
                         : -1;

    bool removePart = false;
    bool forget = false;
    // A stop by the user is tested before the result of the transfer, because cancelling also
    // makes the request end with an error that would otherwise read as a failure.
    if (stop == StopRequest::remove) {
        removePart = true;
        forget = true;
    } else if (stop == StopRequest::cancel) {
        task.status = DownloadTask::Status::canceled;
        removePart = true;
    } else if (stop == StopRequest::pause) {
        task.status = DownloadTask::Status::paused;
    } else if (state.reason != DownloadStopReason::none) {
        task.status = DownloadTask::Status::paused; // kept: it goes on once there is room
    } else if (response.ok() && (state.expected < 0 || state.written == state.expected)) {
        // Durable before it is visible: the data reaches the disk, then one rename puts the
        // whole file in place, and the folder entry is flushed with it.
        if (::fsync(state.fd) != 0 || ::rename(QFile::encodeName(partPath).constData(),
                                               QFile::encodeName(task.filePath).constData())
                                          != 0) {
            // If the sync or the rename fails, the data stays in the .part and the task is paused,
            // so it can be resumed.
            task.status = DownloadTask::Status::paused;
            task.reason = DownloadStopReason::writeFailed;
        } else {
            syncFolderOf(task.filePath);
            task.status = DownloadTask::Status::complete;
            // When the server gave no length, the bytes received become the size, so a finished
            // task has a real total.
            task.expectedSize = state.written;
        }
    } else if (response.status == 404 || response.status == 410) {
        task.status = DownloadTask::Status::notFound;
    } else {
        task.status = DownloadTask::Status::failed; // the .part stays for a later resume
    }
    // The descriptor is -1 when the .part could not be opened.
    if (state.fd >= 0)
        ::close(state.fd);
    state.fd = -1;
    if (removePart)
        ::unlink(QFile::encodeName(partPath).constData());

    if (shared) {
        {
            QMutexLocker lock(&shared->mutex);
            // deleteRecord() takes the task out of the mirror while the transfer is still ending;
            // storing it now would bring the deleted record back.
            if (forget || !shared->tasks.contains(task.id)) {
                // deleted meanwhile: nothing is written back
            } else {
                task.sequence = shared->tasks.value(task.id).sequence;
                shared->storeLocked(task);
            }
        }
        if (!forget) {
            shared->announceProgress(task);
            shared->announceStatus(task.id, task.status);
        }
        if (response.error != HttpError::None && response.error != HttpError::Cancelled)
            logLine(u"DownloadManager: %1 durdu: %2"_s.arg(task.id, response.errorMessage));
    }
    // Cleared before runNext(), which sets both again when it finds another waiting task.
    m_busy = false;
    m_runningId.clear();
    if (!m_shuttingDown)
        runNext();
}

// ---- the manager -------------------------------------------------------------------------

DownloadManager::DownloadManager(Options options, QObject *parent) : QObject(parent), d(std::make_shared<Private>())
{
    d->options = std::move(options);
    d->owner = this;
}

DownloadManager::~DownloadManager()
{
    d->owner = nullptr;
    if (d->thread) {
        // Blocks until the worker has cancelled its requests, which have to be wound up on their
        // own thread. The manager must therefore not be destroyed on the worker thread, where this
        // call would wait for itself.
        QMetaObject::invokeMethod(d->worker, [worker = d->worker] { worker->shutDown(); }, Qt::BlockingQueuedConnection);
        d->thread->quit();
        d->thread->wait();
        // Deleted only after wait() returned: the thread no longer runs, so no queued call or
        // coroutine can still be using the worker.
        delete d->worker;
        d->worker = nullptr;
    }
}

bool DownloadManager::start()
{
    if (d->started)
        return true;
    // A file size limit must end a write with EFBIG, which we handle, not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    {
        QMutexLocker lock(&d->mutex);
        if (!d->table.open(d->options.databasePath, d->options.urlKey)) {
            logLine(u"DownloadManager: görev tablosu açılamadı: "_s + d->options.databasePath);
            return false;
        }
        for (DownloadTask task : d->table.readAll()) {
            if (task.status == Status::running) {
                task.status = Status::enqueued; // the process ended during it: resume from the .part
                d->table.write(task);
            }
            // Numbering goes on above the highest loaded sequence, so new tasks line up behind the
            // restored ones: after 3 and 8 the next is 9.
            d->nextSequence = std::max(d->nextSequence, task.sequence + 1);
            d->tasks.insert(task.id, task);
        }
        d->started = true;
    }
    d->thread = std::make_unique<QThread>();
    d->thread->setObjectName(u"download worker"_s);
    d->worker = new TransferWorker(d);
    // Moved before the thread starts; every queued call from now on runs over there.
    d->worker->moveToThread(d->thread.get());
    d->thread->start();
    // Posted ahead of the kick. Queued calls to one object run in order, so the HTTP client exists
    // before the first task is chosen.
    QMetaObject::invokeMethod(d->worker, [worker = d->worker] { worker->setUp(); }, Qt::QueuedConnection);
    d->kick();
    return true;
}

bool DownloadManager::isStarted() const
{
    QMutexLocker lock(&d->mutex);
    return d->started;
}

QList<DownloadTask> DownloadManager::allTasks() const
{
    QMutexLocker lock(&d->mutex);
    QList<DownloadTask> tasks = d->tasks.values();
    // The hash returns tasks in no useful order; sorting by sequence gives the order in which they
    // were queued.
    std::sort(tasks.begin(), tasks.end(), [](const auto &a, const auto &b) { return a.sequence < b.sequence; });
    return tasks;
}

std::optional<DownloadTask> DownloadManager::task(const QString &id) const
{
    QMutexLocker lock(&d->mutex);
    const auto found = d->tasks.constFind(id);
    if (found == d->tasks.constEnd())
        return std::nullopt;
    return *found;
}

bool DownloadManager::isInsideFolders(const QString &filePath, const QStringList &folders)
{
    const QFileInfo file(filePath);
    const QString name = file.fileName();
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || !file.isAbsolute())
        return false;
    // The file must sit directly in one of the folders. With "/data/dl" allowed, "/data/dl/a.mp4"
    // passes, while "/data/dl/sub/a.mp4" has another parent and fails, and "/data/dl/../a.mp4"
    // cleans to the parent "/data" and fails too.
    const QString parent = QDir::cleanPath(file.absolutePath());
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (QDir::cleanPath(info.absoluteFilePath()) != parent)
            continue;
        // A folder replaced by a link would send our writes wherever it points.
        struct stat st{};
        if (::lstat(QFile::encodeName(parent).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        return true;
    }
    return false;
}

bool DownloadManager::enqueue(const DownloadTask &task)
{
    if (!d->started || task.id.isEmpty() || !isInsideFolders(task.filePath, d->options.folders))
        return false;
    {
        QMutexLocker lock(&d->mutex);
        DownloadTask next = task;
        const auto old = d->tasks.constFind(task.id);
        // Only the same id with the same target path may continue an existing .part; another path
        // starts afresh.
        const bool same = old != d->tasks.constEnd() && old->filePath == task.filePath;
        if (same && old->status == Status::running)
            return true; // already transferring
        next.status = Status::enqueued;
        next.reason = DownloadStopReason::none;
        next.freeBytes = -1;
        // A fresh sequence puts the task at the back of the queue, also when it was already
        // waiting.
        next.sequence = d->nextSequence++;
        // The old validator and length are what allow attempt() to resume. For a new target they
        // are reset, since they would describe some other file.
        next.validator = same ? old->validator : QByteArray();
        next.receivedBytes = same ? old->receivedBytes : 0;
        next.expectedSize = same ? old->expectedSize : -1;
        if (!same)
            ::unlink(QFile::encodeName(task.filePath + u".part"_s).constData());
        if (!d->storeLocked(next))
            return false;
    }
    emit statusChanged(task.id, Status::enqueued);
    d->kick();
    return true;
}

bool DownloadManager::pause(const QString &id)
{
    {
        QMutexLocker lock(&d->mutex);
        auto found = d->tasks.find(id);
        if (found == d->tasks.end())
            return false;
        if (found->status == Status::paused)
            return true;
        // Tested before the waiting states, because a running task is briefly in waitingToRetry.
        // Writing paused directly at that moment would be overwritten by the worker.
        if (d->runningId == id) {
            d->stopRequests.insert(id, StopRequest::pause);
        } else if (isWaiting(found->status)) {
            DownloadTask task = *found;
            task.status = Status::paused;
            if (!d->storeLocked(task))
                return false;
            lock.unlock();
            emit statusChanged(id, Status::paused);
            return true;
        } else {
            return false;
        }
    }
    // The request was stored first, so when the cancelled transfer ends, finish() finds it. The
    // true returned here means the pause was accepted; statusChanged follows once the transfer has
    // really stopped.
    QMetaObject::invokeMethod(d->worker, [worker = d->worker, id] { worker->stopRunning(id); }, Qt::QueuedConnection);
    return true;
}

bool DownloadManager::resume(const QString &id, const QString &url)
{
    {
        QMutexLocker lock(&d->mutex);
        auto found = d->tasks.find(id);
        // Only a paused task can be resumed here; a failed or cancelled one has to be queued again
        // through enqueue().
        if (found == d->tasks.end() || found->status != Status::paused || d->runningId == id)
            return false;
        DownloadTask task = *found;
        task.status = Status::enqueued;
        task.reason = DownloadStopReason::none;
        task.sequence = d->nextSequence++;
        // An empty URL keeps the stored one. Passing a new one serves links that have expired or
        // could not be unsealed, and the validator stays, so the server can still confirm that the
        // body is the same.
        if (!url.isEmpty())
            task.url = url;
        if (!d->storeLocked(task))
            return false;
    }
    emit statusChanged(id, Status::enqueued);
    d->kick();
    return true;
}

void DownloadManager::cancel(const QString &id)
{
    QMutexLocker lock(&d->mutex);
    auto found = d->tasks.find(id);
    if (found == d->tasks.end())
        return;
    if (d->runningId == id) {
        // The status is left alone for now: finish() sets it to canceled and removes the .part
        // after the descriptor is no longer being written.
        d->stopRequests.insert(id, StopRequest::cancel);
        lock.unlock();
        QMetaObject::invokeMethod(d->worker, [worker = d->worker, id] { worker->stopRunning(id); }, Qt::QueuedConnection);
        return;
    }
    DownloadTask task = *found;
    task.status = Status::canceled;
    // Applies to any task that is not running. Only the .part is removed, so the file of a
    // finished download stays on disk.
    d->storeLocked(task);
    ::unlink(QFile::encodeName(task.filePath + u".part"_s).constData());
    lock.unlock();
    emit statusChanged(id, Status::canceled);
}

void DownloadManager::deleteRecord(const QString &id)
{
    QMutexLocker lock(&d->mutex);
    const auto found = d->tasks.constFind(id);
    if (found == d->tasks.constEnd())
        return;
    // Copied before the removal below, which invalidates the iterator.
    const QString partPath = found->filePath + u".part"_s;
    d->table.remove(id);
    d->tasks.remove(id);
    if (d->runningId == id) {
        // Tells finish() to delete the .part and to send no further signals for this task.
        d->stopRequests.insert(id, StopRequest::remove);
        lock.unlock();
        QMetaObject::invokeMethod(d->worker, [worker = d->worker, id] { worker->stopRunning(id); }, Qt::QueuedConnection);
        return;
    }
    ::unlink(QFile::encodeName(partPath).constData());
}

bool DownloadManager::startRecording(const QString &key, const QString &url, const QString &filePath, qint64 maxBytes)
{
    if (!d->started || key.isEmpty() || maxBytes <= 0 || !isInsideFolders(filePath, d->options.folders))
        return false;
    // True means that the request was queued. Whether the file could be opened or the stream was
    // usable is reported later through recordingEnded.
    QMetaObject::invokeMethod(
        d->worker, [worker = d->worker, key, url, filePath, maxBytes] { worker->startRecording(key, url, filePath, maxBytes); },
        Qt::QueuedConnection);
    return true;
}

void DownloadManager::stopRecording(const QString &key)
{
    if (d->worker)
        QMetaObject::invokeMethod(d->worker, [worker = d->worker, key] { worker->stopRecording(key); }, Qt::QueuedConnection);
}

qint64 DownloadManager::freeBytesFor(const QString &folder) const
{
    // Uses the same probe as the checks during a transfer, so a replaced probe applies to both.
    return d->options.freeBytes ? d->options.freeBytes(folder) : defaultFreeBytes(folder);
}

const DownloadManager::Options &DownloadManager::options() const
{
    return d->options;
}
