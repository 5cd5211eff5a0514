#pragma once

#include "platform/net/http_client.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// Why a transfer stopped on its own without failing; kept with its task so the service can
// say it plainly.
enum class DownloadStopReason {
    none,
    notEnoughSpaceToStart, // free space under the remaining length plus the start reserve
    lowSpace,              // free space fell under the running reserve during the transfer
    writeFailed,           // the disk refused a write (full, or the file size limit)
    badPath,               // the file would lie outside the download folders
};

// One transfer as the manager's task table keeps it.
struct DownloadTask {
    enum class Status { enqueued, running, complete, notFound, failed, canceled, waitingToRetry, paused };

    QString id;
    QString url;
    QString filePath; // the finished file; bytes arrive in `filePath` + ".part" until then
    QString displayName;
    Status status = Status::enqueued;
    qint64 expectedSize = -1; // the whole body's length once an answer named it; -1 unknown
    qint64 receivedBytes = 0; // bytes of the body on disk
    QByteArray validator;     // the ETag, else the Last-Modified, of the body the .part holds
    DownloadStopReason reason = DownloadStopReason::none;
    qint64 freeBytes = -1; // the free space seen when `reason` is about space
    qint64 sequence = 0;   // enqueue order: the oldest waiting task runs first

    // Fraction done, 0 to 1; -1 while the length is unknown.
    double progress() const;
    bool operator==(const DownloadTask &) const = default;
};

// Our own background download manager: one transfer at a time on a worker thread, a task
// table in SQLite that is written before every state change is announced, bytes appended to
// "<file>.part" and resumed with Range and If-Range, so a body that changed on the server is
// never spliced onto an old one. A server that names no validator is asked again for the
// .part's last 64 KiB: the transfer goes on only when the answer repeats them and names the
// length it began with, and starts over otherwise. The finished file is flushed to disk and
// renamed into place in one step. A process killed at any moment resumes where its .part
// file ends.
class DownloadManager : public QObject {
    Q_OBJECT
public:
    using Status = DownloadTask::Status;
    Q_ENUM(Status)

    struct Options {
        QString databasePath;
        // When set, the URLs in the task table are sealed with it: an Xtream Codes URL carries
        // the account's user name and password.
        QByteArray urlKey;
        // Files are written only directly inside these folders (none of them a link).
        QStringList folders;
        // Free bytes of the file system holding `folder`; called on the worker thread.
        std::function<qint64(const QString &folder)> freeBytes;
        qint64 startReserveBytes = 512LL * 1024 * 1024;
        qint64 runningReserveBytes = 256LL * 1024 * 1024;
        qint64 spaceCheckEveryBytes = 64LL * 1024 * 1024;
        qint64 spaceCheckEveryMs = 5'000;
        qint64 progressEveryBytes = 1024 * 1024; // progress signals at most this often
        qint64 inactivityTimeoutMs = 15'000;
        // A transfer or recording has no deadline, whatever its size and line; one slower than
        // this fails as cut off (a download then resumes like after a lost connection).
        HttpMinRate minRate{.bytes = 64 * 1024, .windowMs = 60'000};
        int retriesAfterCutOff = 3; // a body cut off short resumes this many times in a row
    };

    explicit DownloadManager(Options options, QObject *parent = nullptr);
    // Stops the worker; a running transfer stays "running" in the table and resumes from its
    // .part file at the next start, as after a crash.
    ~DownloadManager() override;

    // Opens the task table, sets transfers that were running when the process ended back to
    // enqueued and starts the worker, which begins with the oldest waiting task.
    bool start();
    bool isStarted() const;

    QList<DownloadTask> allTasks() const;
    std::optional<DownloadTask> task(const QString &id) const;

    // Adds or replaces the task `task.id` and queues it. A task of the same id, URL and file
    // keeps its .part file and validator, so the transfer resumes; otherwise the .part starts
    // over. False when the file lies outside the folders or the table cannot be written.
    bool enqueue(const DownloadTask &task);
    // A waiting task is paused at once, a running one when its transfer has stopped (its
    // .part stays). False for a task that is not waiting, running or paused.
    bool pause(const QString &id);
    // Queues a paused task again; false for any other.
    bool resume(const QString &id, const QString &url = {});
    // Stops the task and deletes its .part; the record stays as "canceled".
    void cancel(const QString &id);
    // Stops the task, deletes its .part and forgets it.
    void deleteRecord(const QString &id);

    // Live recordings run on the same worker beside the one download: a streamed GET whose
    // bytes go unchanged into `filePath` (created or emptied, owner-only), each chunk written
    // before the next is read, until the body ends, `maxBytes` were written, the stream
    // stalls for the inactivity time, the disk runs short, or `stopRecording`. The first
    // byte must be the MPEG-TS sync byte. False when the key already records or the file
    // lies outside the folders.
    bool startRecording(const QString &key, const QString &url, const QString &filePath, qint64 maxBytes);
    void stopRecording(const QString &key);
    enum class RecordingEnd {
        completed, // the file holds every byte written
        failed,    // nothing usable arrived (no byte, or not an MPEG-TS stream): the file is gone
    };
    Q_ENUM(RecordingEnd)

    // Free bytes where `folder` lies, by the probe of the options.
    qint64 freeBytesFor(const QString &folder) const;
    const Options &options() const;

    // The folder check of `enqueue`: a path directly inside one of `folders`, none of them
    // a symbolic link, with a plain file name.
    static bool isInsideFolders(const QString &filePath, const QStringList &folders);

    struct Private; // shared with the worker thread

signals:
    void statusChanged(const QString &id, DownloadManager::Status status);
    // Bytes on disk and the whole length (-1 unknown); progress is -1 while unknown.
    void progressChanged(const QString &id, double progress, qint64 expectedSize);
    void recordingProgress(const QString &key, qint64 bytesWritten);
    // `reason` says why a recording with bytes ended early (space, a write refused), else none.
    void recordingEnded(const QString &key, qint64 bytesWritten, DownloadManager::RecordingEnd end,
                        DownloadStopReason reason, qint64 freeBytes);

private:
    std::shared_ptr<Private> d;
};
