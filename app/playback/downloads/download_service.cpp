/*
 * Keeps one stored record per download and per recording and turns the manager's task table and
 * signals into changes to those records. A user action writes the record first and then instructs
 * the manager, whose signals come back through the on... handlers and update the same record.
 * After a write the in-memory list is refreshed and announced, so listeners see the records and
 * not the manager's tasks. Recordings share the store under prefixed keys, with their running
 * state in m_recordings until the manager reports the end. A periodic check starts due recording
 * plans and settles the plans of ended recordings. init must run first, because it repairs what
 * the last process left before it compares records with tasks.
 */
#include "playback/downloads/download_service.h"

#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/net/http_client.h"
#include "playback/downloads/http_ranges.h"
#include "storage/box_store.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Used for the manager's downloads and for the check in startRecording, so both kinds of transfer
// need the same room to begin.
constexpr qint64 kStartReserveBytes = 512LL * 1024 * 1024;

// Folds eight task states into the five words a download's record uses. A canceled task reads
// "paused" because pauseDownload falls back to cancel when the manager refuses to pause, and the
// record must look the same either way.
QString recordStatusFor(DownloadManager::Status status)
{
    using S = DownloadManager::Status;
    switch (status) {
    case S::enqueued:
    case S::waitingToRetry: return u"queued"_s;
    case S::running: return u"downloading"_s;
    case S::complete: return u"completed"_s;
    case S::notFound:
    case S::failed: return u"failed"_s;
    case S::canceled:
    case S::paused: return u"paused"_s;
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new state is not handled.
    return u"failed"_s;
}

// Downloads and recordings live in one store, and this prefix alone tells them apart. reconcile
// needs it because a recording has no row in the task table and would otherwise be taken for a
// lost download.
bool isRecordingKey(const QString &key) { return key.startsWith(DownloadNames::kRecordingPrefix); }

// A regular file (not a link) directly inside `folder`, which is itself no link.
bool isOwnFile(const QString &path, const QString &folder)
{
    // An unset folder must match nothing. The test below is about the path; callers look at the
    // file itself, settleLeftRecordings with QFileInfo and deleteOwnFile with lstat.
    if (path.isEmpty() || folder.isEmpty())
        return false;
    return DownloadManager::isInsideFolders(path, {folder});
}

} // namespace

DownloadService::DownloadService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // Lets a Notice travel through a queued signal connection, which needs the type registered at
    // run time.
    qRegisterMetaType<DownloadService::Notice>();
    DownloadManager::Options options;
    options.databasePath = m_deps.taskDatabasePath;
    options.urlKey = m_deps.taskUrlKey;
    options.folders = {m_deps.downloadsFolder, m_deps.recordingsFolder};
    options.freeBytes = m_deps.freeBytes;
    options.startReserveBytes = kStartReserveBytes;
    m_manager = std::make_unique<DownloadManager>(options);
    // Connected before init starts the worker, so no signal of a resumed transfer is missed.
    connect(m_manager.get(), &DownloadManager::statusChanged, this, &DownloadService::onStatus);
    connect(m_manager.get(), &DownloadManager::progressChanged, this, &DownloadService::onProgress);
    connect(m_manager.get(), &DownloadManager::recordingProgress, this, &DownloadService::onRecordingProgress);
    connect(m_manager.get(), &DownloadManager::recordingEnded, this, &DownloadService::onRecordingEnded);
}

DownloadService::~DownloadService() = default;

DownloadManager &DownloadService::manager() const
{
    return *m_manager;
}

// ---- records -------------------------------------------------------------------------------

void DownloadService::loadDownloads()
{
    QList<DownloadItem> items;
    // One time for the whole pass, so every record is read against the same moment.
    const QDateTime now = m_deps.scheduler->clock().nowLocal();
    for (const QString &key : m_deps.downloads->keys()) {
        const QCborValue value = m_deps.downloads->get(key);
        std::optional<DownloadItem> item = value.isMap() ? DownloadItem::fromJson(value.toMap(), now) : std::nullopt;
        if (!item) {
            // One damaged record must not hide every download.
            logLine(u"DownloadService: okunamayan kayıt atlandı: "_s + redactSecrets(key));
            continue;
        }
        // A record is filed under its id; one written key by key may lack the field.
        if (item->id.isEmpty())
            item->id = key;
        items.append(*item);
    }
    // The new list replaces the old one only when it is complete, so a reader never sees it half
    // filled.
    m_items = items;
    emit itemsChanged();
}

// Tells two cases apart: nullopt means there is no record, while an empty map means the key exists
// but holds something other than a map. Handlers use the first to avoid bringing a removed record
// back.
std::optional<QCborMap> DownloadService::storedMap(const QString &key) const
{
    if (!m_deps.downloads->contains(key))
        return std::nullopt;
    const QCborValue value = m_deps.downloads->get(key);
    return value.isMap() ? value.toMap() : QCborMap();
}

QCoro::Task<void> DownloadService::store(const QString &key, const QCborMap &map)
{
    return m_deps.downloads->put(key, map);
}

// Accepts an integer as well as a double, since a stored 0 or 1 may come back as either CBOR type.
// A missing record or a value of another type counts as 0.
double DownloadService::currentProgress(const QString &key) const
{
    const auto map = storedMap(key);
    if (!map)
        return 0.0;
    const QCborValue progress = map->value("progress"_L1);
    return progress.isDouble() ? progress.toDouble() : progress.isInteger() ? double(progress.toInteger()) : 0.0;
}

// Merges into the stored map, so fields it does not know survive, and an argument left out keeps
// its stored value: after a refused enqueue only status and progress are passed, and the name, URL
// and path written just before stay. A key without a record gets a new one, so a caller reacting
// to a late signal must check that the record still exists.
QCoro::Task<void> DownloadService::updateStatus(const QString &key, const QString &status, double progress,
                                                std::optional<QString> name, std::optional<QString> url,
                                                std::optional<QString> logo, std::optional<QString> path)
{
    QCborMap map;
    if (const auto stored = storedMap(key)) {
        map = *stored;
    } else {
        map.insert("id"_L1, key);
        map.insert("timestamp"_L1, DownloadNames::timestampText(m_deps.scheduler->clock().nowLocal()));
    }
    map.insert("status"_L1, status);
    map.insert("progress"_L1, progress);
    if (name)
        map.insert("name"_L1, *name);
    if (url)
        map.insert("url"_L1, *url);
    if (logo)
        map.insert("logo"_L1, *logo);
    if (path)
        map.insert("filePath"_L1, *path);
    // The write is started, the list rebuilt, and only then is the write awaited, so listeners
    // hear of the change without waiting for storage. This relies on the store returning the new
    // value as soon as put has been called.
    auto written = store(key, map);
    loadDownloads();
    co_await std::move(written);
}

// ---- start-up --------------------------------------------------------------------------------

QCoro::Task<void> DownloadService::init()
{
    if (m_initialised)
        co_return;
    // Set before the first co_await, so a second call made while this one is suspended returns at
    // once instead of repairing the records twice.
    m_initialised = true;
    Files::makePrivateFolder(m_deps.downloadsFolder);
    Files::makePrivateFolder(m_deps.recordingsFolder);
    loadDownloads();
    // Must finish before checkPlans, which judges a plan left at "recording" by its record: a
    // record not yet turned to "completed" would mark the plan as failed although its file was
    // kept.
    co_await settleLeftRecordings();
    loadPlans();
    if (m_deps.plans) {
        startPlanTimer();
        startDetached(checkPlans(), u"DownloadService: "_s);
    }
    if (!m_manager->start())
        logLine(u"DownloadService: indirme yöneticisi başlamadı"_s);
    // Runs after start, which opens the task table and puts interrupted transfers back to
    // enqueued; those are the states the records should take over.
    co_await reconcile();
}

// A recording cannot outlive its process, but what it wrote is a recording: a record still
// "recording" with bytes on disk becomes "completed" with the file's size.
QCoro::Task<void> DownloadService::settleLeftRecordings()
{
    bool changed = false;
    for (const QString &key : m_deps.downloads->keys()) {
        const QCborValue value = m_deps.downloads->get(key);
        if (!value.isMap() || value.toMap().value("status"_L1).toString() != u"recording"_s)
            continue;
        QCborMap map = value.toMap();
        const QString path = map.value("filePath"_L1).toString();
        const QFileInfo file(path);
        // The path comes from a stored record, so it must lie in the recordings folder and name a
        // real, non-empty file before its size is trusted as a result.
        const bool kept = isOwnFile(path, m_deps.recordingsFolder) && file.isFile() && !file.isSymLink() && file.size() > 0;
        if (kept) {
            map.insert("status"_L1, u"completed"_s);
            map.insert("progress"_L1, 1.0);
            map.insert("totalSize"_L1, file.size());
            map.insert("downloadedSize"_L1, file.size());
        } else {
            map.insert("status"_L1, u"failed"_s);
        }
        co_await store(key, map);
        changed = true;
    }
    if (changed)
        loadDownloads();
}

// Brings the download records in line with the task table. The manager writes its table before it
// announces a change, so after a sudden end the table can be ahead of the records. Recordings and
// completed downloads are left alone.
QCoro::Task<void> DownloadService::reconcile()
{
    QHash<QString, DownloadTask> tasks;
    for (const DownloadTask &task : m_manager->allTasks())
        tasks.insert(task.id, task);
    bool changed = false;
    for (const QString &key : m_deps.downloads->keys()) {
        const QCborValue value = m_deps.downloads->get(key);
        if (!value.isMap() || isRecordingKey(key))
            continue;
        QCborMap map = value.toMap();
        const QString status = map.value("status"_L1).toString();
        if (status == u"completed"_s)
            continue;
        const auto task = tasks.constFind(key);
        if (task == tasks.constEnd()) {
            // Without a task nothing will ever move this record on, so a waiting or running one
            // becomes failed. A paused one keeps its status, since startDownload can queue it
            // anew.
            if (status == u"downloading"_s || status == u"queued"_s) {
                map.insert("status"_L1, u"failed"_s);
                co_await store(key, map);
                changed = true;
            }
            continue;
        }
        map.insert("status"_L1, recordStatusFor(task->status));
        if (task->status == DownloadManager::Status::complete) {
            map.insert("progress"_L1, 1.0);
            map.insert("filePath"_L1, task->filePath);
            if (task->expectedSize > 0) {
                map.insert("totalSize"_L1, task->expectedSize);
                map.insert("downloadedSize"_L1, task->expectedSize);
            }
        } else if (task->progress() >= 0) {
            const double progress = std::clamp(task->progress(), 0.0, 1.0);
            map.insert("progress"_L1, progress);
            if (task->expectedSize > 0) {
                map.insert("totalSize"_L1, task->expectedSize);
                map.insert("downloadedSize"_L1, qRound64(progress * double(task->expectedSize)));
            }
        }
        co_await store(key, map);
        changed = true;
    }
    if (changed)
        loadDownloads();
}

// ---- manager updates -------------------------------------------------------------------------

void DownloadService::onStatus(const QString &id, DownloadManager::Status status)
{
    // The record may have been removed while the signal was on its way; updateStatus would create
    // it again.
    if (!m_deps.downloads->contains(id))
        return;
    const std::optional<DownloadTask> task = m_manager->task(id);
    if (status == DownloadManager::Status::complete) {
        QCborMap map = storedMap(id).value_or(QCborMap());
        map.insert("status"_L1, u"completed"_s);
        map.insert("progress"_L1, 1.0);
        if (task) {
            map.insert("filePath"_L1, task->filePath);
            if (task->expectedSize > 0)
                map.insert("totalSize"_L1, task->expectedSize);
        }
        // Falls back to a totalSize that onProgress stored earlier when the task names no length.
        // If no length was ever known, downloadedSize is left untouched.
        const qint64 total = map.value("totalSize"_L1).isInteger() ? map.value("totalSize"_L1).toInteger() : 0;
        if (total > 0)
            map.insert("downloadedSize"_L1, total);
        startDetached(store(id, map), u"DownloadService: "_s);
        loadDownloads();
        if (m_deps.notifyCompleted)
            m_deps.notifyCompleted(id, map.value("name"_L1).toString());
        return;
    }
    startDetached(updateStatus(id, recordStatusFor(status), currentProgress(id)), u"DownloadService: "_s);
    // The task is read after the signal was sent and may have moved on. Its reason is announced
    // only while it still has the announced status, so a notice does not describe another state.
    if (task && task->status == status && task->reason != DownloadStopReason::none)
        emit noticed(Notice{id, task->reason, task->freeBytes});
}

void DownloadService::onProgress(const QString &id, double progress, qint64 expectedSize)
{
    // Without a length there is no fraction to show, and writing -1 would destroy the last known
    // progress.
    if (progress < 0)
        return;
    // Limits writes for each id on the monotonic clock, which a change of the wall clock does not
    // disturb. The first report of an id passes at once; later ones are dropped, not postponed,
    // until kDownloadProgressEveryMs has gone by.
    const qint64 now = m_deps.scheduler->clock().monotonicMs();
    const auto last = m_lastProgressWriteMs.constFind(id);
    if (last != m_lastProgressWriteMs.constEnd() && now - *last < kDownloadProgressEveryMs)
        return;
    m_lastProgressWriteMs.insert(id, now);
    auto map = storedMap(id);
    if (!map)
        return;
    const double clamped = std::clamp(progress, 0.0, 1.0);
    map->insert("progress"_L1, clamped);
    if (expectedSize > 0) {
        map->insert("totalSize"_L1, expectedSize);
        map->insert("downloadedSize"_L1, qRound64(clamped * double(expectedSize)));
    }
    startDetached(store(id, *map), u"DownloadService: "_s);
    // Only the one item changes: a copy of the list with it replaced, not a rebuild.
    const auto item = DownloadItem::fromJson(*map, m_deps.scheduler->clock().nowLocal());
    const auto found = std::find_if(m_items.cbegin(), m_items.cend(), [&](const DownloadItem &i) { return i.id == id; });
    // The item is not in the list yet, or the map cannot be read as an item; the full rebuild
    // deals with both.
    if (found == m_items.cend() || !item) {
        loadDownloads();
        return;
    }
    const qsizetype index = found - m_items.cbegin();
    QList<DownloadItem> copy = m_items;
    copy[index] = *item;
    m_items = copy;
    emit itemsChanged();
}

// ---- downloads -------------------------------------------------------------------------------

QString DownloadService::fetchUrl(const QString &url) const
{
    // Applied when a URL is about to be requested. The records keep the URL as it was given, so
    // every new attempt freshens it again.
    return m_deps.freshenUrl ? m_deps.freshenUrl(url) : url;
}

// Returns an empty string when another record already claims the path; startDownload then records
// the download as failed and does not enqueue it. The id itself is skipped, so a repeated start
// gets its own path back and the manager can resume its .part.
QString DownloadService::downloadPathFor(const QString &id, const QString &url) const
{
    const QString path = m_deps.downloadsFolder + u'/' + DownloadNames::downloadFileName(id, url);
    // Another record holding the same path would share, and one day delete, our file.
    for (const QString &key : m_deps.downloads->keys()) {
        if (key == id)
            continue;
        const QCborValue value = m_deps.downloads->get(key);
        if (value.isMap() && value.toMap().value("filePath"_L1).toString() == path) {
            logLine(u"DownloadService: dosya adı başka bir kayıtta: "_s + redactSecrets(id));
            return {};
        }
    }
    return path;
}

// Does nothing for a download that is waiting, running or complete with its file still there; a
// completed record whose file is gone is fetched again. A paused task is resumed, and anything
// else is enqueued under the path for its id and URL.
QCoro::Task<void> DownloadService::startDownload(QString id, QString name, QString url, QString logo)
{
    if (const auto stored = storedMap(id)) {
        const QString status = stored->value("status"_L1).toString();
        const QString path = stored->value("filePath"_L1).toString();
        const bool fileThere = QFileInfo(path).isFile();
        if ((status == u"completed"_s && fileThere) || status == u"downloading"_s || status == u"queued"_s)
            co_return;
    }
    if (!HttpClient::isFetchable(QUrl(fetchUrl(url)))) {
        logLine(u"DownloadService enqueue failed: "_s + redactSecrets(id));
        co_await updateStatus(id, u"failed"_s, 0.0, name, url, logo);
        co_return;
    }

    if (const auto task = m_manager->task(id); task && task->status == DownloadManager::Status::paused) {
        // "queued" is written before resume, because a write made afterwards could cover a newer
        // "downloading" from onStatus. If resume refuses, the task has changed meanwhile and the
        // code goes on to a normal enqueue.
        co_await updateStatus(id, u"queued"_s, currentProgress(id), name, url, logo);
        if (m_manager->resume(id, fetchUrl(url)))
            co_return;
    }

    const QString path = downloadPathFor(id, url);
    if (path.isEmpty()) {
        co_await updateStatus(id, u"failed"_s, 0.0, name, url, logo);
        co_return;
    }
    // The record must exist before enqueue, since onStatus ignores ids without one. Storing the
    // path here also lets downloadPathFor see it as taken.
    co_await updateStatus(id, u"queued"_s, 0.0, name, url, logo, path);
    DownloadTask task;
    task.id = id;
    task.url = fetchUrl(url);
    task.filePath = path;
    task.displayName = name;
    if (!m_manager->enqueue(task)) {
        logLine(u"DownloadService enqueue failed: "_s + redactSecrets(id));
        co_await updateStatus(id, u"failed"_s, 0.0);
    }
}

// The manager pauses only a task that is waiting, running or paused; for one in another state
// cancel is used, which also drops its .part. An id without a task only has its record changed.
QCoro::Task<void> DownloadService::pauseDownload(QString id)
{
    if (m_manager->task(id) && !m_manager->pause(id))
        m_manager->cancel(id);
    co_await updateStatus(id, u"paused"_s, currentProgress(id));
}

// Takes a path from a record, so it deletes only directly inside the two folders. False for a path
// elsewhere, a missing file, a directory, or an unlink that failed.
bool DownloadService::deleteOwnFile(const QString &path) const
{
    if (!isOwnFile(path, m_deps.downloadsFolder) && !isOwnFile(path, m_deps.recordingsFolder))
        return false;
    struct stat info{};
    const QByteArray encoded = QFile::encodeName(path);
    // lstat: a link planted in our folder is removed itself, never what it points to.
    if (::lstat(encoded.constData(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
        return false;
    return ::unlink(encoded.constData()) == 0;
}

QCoro::Task<void> DownloadService::removeDownload(QString key)
{
    if (auto found = m_recordings.find(key); found != m_recordings.end()) {
        // Set before the stop is asked for, so onRecordingEnded knows that the file is to be
        // deleted and no record written.
        found->removed = true;
        m_manager->stopRecording(key);
    }
    // Comes before the check for a record, so a task whose record is already gone is forgotten
    // too.
    m_manager->deleteRecord(key);
    const auto stored = storedMap(key);
    if (!stored)
        co_return;
    if (!m_recordings.contains(key)) // a running recording's file goes when it has ended
        deleteOwnFile(stored->value("filePath"_L1).toString());
    auto removed = m_deps.downloads->deleteKey(key);
    loadDownloads();
    co_await std::move(removed);
}

// Asks with HEAD, so no body is transferred. A failed request gives nullopt; the log names the
// HTTP status when there is no error message.
QCoro::Task<std::optional<qint64>> DownloadService::getContentLength(QString url)
{
    HttpRequest request;
    request.method = "HEAD";
    request.url = QUrl(fetchUrl(url));
    request.inactivityTimeoutMs = 15'000;
    const HttpResponse response = co_await m_deps.http->send(request);
    if (!response.ok()) {
        logLine(u"DownloadService.getContentLength Error: "_s + redactSecrets(response.errorMessage.isEmpty()
                                                                                ? QString::number(response.status)
                                                                                : response.errorMessage));
        co_return std::nullopt;
    }
    co_return HttpRanges::contentLength(response.headers);
}

QCoro::Task<void> DownloadService::removeAllForSignOut()
{
    // Stops checkPlans, including one now suspended, from starting a recording after its next
    // await. It stays set until scheduleRecording accepts a new plan.
    m_signedOut = true;
    for (auto it = m_recordings.begin(); it != m_recordings.end(); ++it) {
        it->removed = true;
        m_manager->stopRecording(it.key());
    }
    if (m_planTimer) {
        m_deps.scheduler->cancel(m_planTimer);
        m_planTimer = 0;
    }
    if (m_deps.plans) {
        co_await m_deps.plans->clear();
        loadPlans();
    }
    for (const QString &key : m_deps.downloads->keys()) {
        // One record that cannot be removed must not keep the others from being removed.
        try {
            co_await removeDownload(key);
        } catch (const std::exception &error) {
            logLine(u"DownloadService.removeAllForSignOut (%1) hata: %2"_s.arg(redactSecrets(key),
                                                                              QString::fromUtf8(error.what())));
        }
    }
}

// ---- recordings ------------------------------------------------------------------------------

bool DownloadService::isRecording(const QString &id) const
{
    return m_recordings.contains(DownloadNames::kRecordingPrefix + id);
}

QCoro::Task<bool> DownloadService::startRecording(QString id, QString name, QString logo, QString url,
                                                  qint64 maxBytes, qint64 maxDurationMs)
{
    // One recording at a time, with a positive size and a duration from 1 ms up to
    // kRecordingMaxDurationMs.
    if (m_recordingStarting || !m_recordings.isEmpty() || maxDurationMs <= 0 || maxDurationMs > kRecordingMaxDurationMs
        || maxBytes <= 0)
        co_return false;
    const QString key = DownloadNames::kRecordingPrefix + id;
    const qint64 free = m_manager->freeBytesFor(m_deps.recordingsFolder);
    // A negative figure is not taken as a lack of space. With 511 MiB free the recording is
    // refused with a notice; with exactly 512 MiB it goes ahead.
    if (free >= 0 && free < kStartReserveBytes) {
        emit noticed(Notice{key, DownloadStopReason::notEnoughSpaceToStart, free});
        co_return false;
    }
    m_recordingStarting = true;
    const QDateTime start = m_deps.scheduler->clock().nowLocal();
    const QString path =
        m_deps.recordingsFolder + u'/' + DownloadNames::recordingFileName(name, m_deps.scheduler->clock().epochMs());
    if (!m_manager->startRecording(key, fetchUrl(url), path, maxBytes)) {
        logLine(u"DownloadService startRecording error: refused"_s);
        m_recordingStarting = false;
        co_return false;
    }
    ActiveRecording recording;
    recording.key = key;
    recording.filePath = path;
    recording.durationTimer = m_deps.scheduler->singleShot(maxDurationMs, this, [this, key] {
        if (auto found = m_recordings.find(key); found != m_recordings.end()) {
            // The timer has fired, so its handle is cleared and onRecordingEnded does not try to
            // cancel it. The entry stays until the manager reports the end.
            found->durationTimer = 0;
            m_manager->stopRecording(key);
        }
    });
    m_recordings.insert(key, recording);

    DownloadItem item;
    item.id = key;
    item.name = name;
    item.url = url;
    item.logo = logo;
    item.filePath = path;
    item.status = u"recording"_s;
    item.timestamp = start;
    auto written = store(key, item.toJson());
    loadDownloads();
    m_recordingStarting = false;
    co_await std::move(written);
    co_return true;
}

// Only asks the manager to stop: when this returns, the file may still be written to.
// onRecordingEnded settles the record.
QCoro::Task<void> DownloadService::stopRecording(QString id)
{
    const QString key = DownloadNames::kRecordingPrefix + id;
    if (m_recordings.contains(key))
        m_manager->stopRecording(key);
    co_return;
}

void DownloadService::onRecordingProgress(const QString &key, qint64 bytes)
{
    auto found = m_recordings.find(key);
    if (found == m_recordings.end() || found->removed)
        return;
    found->bytesWritten = bytes;
    const qint64 now = m_deps.scheduler->clock().monotonicMs();
    // A negative lastProgressMs means nothing was written yet, so the first report goes through.
    // bytesWritten above is updated even when the record is not.
    if (found->lastProgressMs >= 0 && now - found->lastProgressMs < kRecordingProgressEveryMs)
        return;
    found->lastProgressMs = now;
    auto map = storedMap(key);
    if (!map)
        return;
    map->insert("downloadedSize"_L1, bytes);
    startDetached(store(key, *map), u"DownloadService: "_s);
    loadDownloads();
}

void DownloadService::onRecordingEnded(const QString &key, qint64 bytes, DownloadManager::RecordingEnd end,
                                       DownloadStopReason reason, qint64 freeBytes)
{
    const auto found = m_recordings.constFind(key);
    if (found == m_recordings.constEnd())
        return;
    // A copy, because erase invalidates the iterator while the timer and the path are still
    // needed.
    const ActiveRecording recording = *found;
    m_recordings.erase(found);
    if (recording.durationTimer)
        m_deps.scheduler->cancel(recording.durationTimer);
    // Covers a removal during the recording; without it the file would remain with no record
    // pointing to it.
    if (recording.removed || !m_deps.downloads->contains(key)) {
        deleteOwnFile(recording.filePath); // its record went while it was still writing
        return;
    }
    QCborMap map = storedMap(key).value_or(QCborMap());
    if (end == DownloadManager::RecordingEnd::completed) {
        map.insert("status"_L1, u"completed"_s);
        map.insert("progress"_L1, 1.0);
        map.insert("totalSize"_L1, bytes);
        map.insert("downloadedSize"_L1, bytes);
    } else {
        map.insert("status"_L1, u"failed"_s);
    }
    startDetached(store(key, map), u"DownloadService: "_s);
    loadDownloads();
    // A recording can be completed and still carry a reason: the disk ran short, but the bytes
    // written before that are kept.
    if (reason != DownloadStopReason::none)
        emit noticed(Notice{key, reason, freeBytes});
}

// ---- recording plans -------------------------------------------------------------------------

void DownloadService::loadPlans()
{
    QList<RecordingPlan> plans;
    if (m_deps.plans) {
        for (const QString &key : m_deps.plans->keys()) {
            const QCborValue value = m_deps.plans->get(key);
            if (const auto plan = value.isMap() ? RecordingPlan::fromJson(value.toMap()) : std::nullopt)
                plans.append(*plan);
        }
    }
    // Plans with the same start keep the order the store gave them. An unreadable plan is left out
    // of the list, though its key stays in the store.
    std::stable_sort(plans.begin(), plans.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    m_plans = plans;
    emit plansChanged();
}

void DownloadService::startPlanTimer()
{
    if (m_planTimer)
        return;
    // A non-zero handle means the timer runs, so repeated calls add no second one; sign-out sets
    // it back to 0.
    m_planTimer = m_deps.scheduler->periodic(kPlanCheckEveryMs, this,
                                             [this] { startDetached(checkPlans(), u"DownloadService: "_s); });
}

// Writes the plan with a new status without changing the object passed in; m_plans shows it after
// the next loadPlans.
QCoro::Task<void> DownloadService::storePlan(const RecordingPlan &plan, const QString &status)
{
    co_await m_deps.plans->put(plan.id, plan.toJson(status));
}

// Refuses a plan that is invalid, reuses an id, or overlaps one that is scheduled or recording.
// Missed, failed and completed plans no longer block their time, only their id.
QCoro::Task<bool> DownloadService::scheduleRecording(RecordingPlan plan)
{
    if (!m_deps.plans)
        co_return false;
    loadPlans();
    if (!plan.valid(RecordingPlan::fromMs(m_deps.scheduler->clock().epochMs())))
        co_return false;
    for (const RecordingPlan &other : std::as_const(m_plans)) {
        const bool blocking = other.status == u"scheduled"_s || other.status == u"recording"_s;
        if (other.id == plan.id || (blocking && other.overlaps(plan)))
            co_return false;
    }
    if (m_deps.plans->contains(plan.id)) // stored but unreadable: the id is still taken
        co_return false;
    // Must come before checkPlans, which returns at once while this is set.
    m_signedOut = false;
    co_await m_deps.plans->put(plan.id, plan.toJson());
    co_await m_deps.plans->flush();
    loadPlans();
    startPlanTimer();
    // Starts a plan that is already due now instead of at the next tick.
    co_await checkPlans();
    co_return true;
}

// The recording id is built as in checkPlans: plan "p1" records as "schedule_p1", and
// stopRecording adds the recording prefix. What was recorded so far stays as a recording; only the
// plan is deleted.
QCoro::Task<void> DownloadService::cancelPlan(QString id)
{
    co_await stopRecording(u"schedule_"_s + id);
    if (m_deps.plans)
        co_await m_deps.plans->deleteKey(id);
    loadPlans();
}

QCoro::Task<void> DownloadService::checkPlans()
{
    // A check can be suspended for longer than the timer's period; without the flag a second one
    // could start the same plan.
    if (m_planCheckRunning || m_signedOut || !m_deps.plans)
        co_return;
    m_planCheckRunning = true;
    try {
        loadPlans();
        // A copy, because scheduleRecording or cancelPlan can replace m_plans while this loop is
        // suspended. For the same reason each plan is looked up in the store again before use.
        const QList<RecordingPlan> plans = m_plans;
        for (const RecordingPlan &plan : plans) {
            if (m_signedOut || !m_deps.plans->contains(plan.id))
                continue;
            const qint64 now = RecordingPlan::fromMs(m_deps.scheduler->clock().epochMs());
            const QString state = plan.stateAt(now);
            const QString recordingId = u"schedule_"_s + plan.id;
            if (state == u"missed"_s) {
                co_await storePlan(plan, u"missed"_s);
            } else if (state == u"due"_s) {
                // Stored and flushed before the stream is requested, so a process that ends just
                // after leaves a plan marked as recording, not one that looks untouched. Both
                // awaits give time for a cancel or sign-out, hence the check that follows.
                co_await storePlan(plan, u"recording"_s);
                co_await m_deps.plans->flush();
                if (m_signedOut || !m_deps.plans->contains(plan.id))
                    continue;
                bool started = false;
                if (plan.valid(now))
                    started = co_await startRecording(recordingId, plan.name, plan.logo, plan.url, plan.maxBytes,
                                                      (plan.end - now) / 1000);
                if (!m_signedOut && m_deps.plans->contains(plan.id)) {
                    if (!started)
                        co_await storePlan(plan, u"failed"_s);
                } else {
                    co_await stopRecording(recordingId); // cancelled or signed out while starting
                }
            } else if (state == u"recording"_s) {
                const QString key = DownloadNames::kRecordingPrefix + recordingId;
                // Still being written by this process, so there is nothing to settle yet. Once it
                // has ended, or after a restart, the recording's own record decides between
                // completed and failed.
                if (m_recordings.contains(key))
                    continue;
                const QCborValue record = m_deps.downloads->get(key);
                const bool completed =
                    record.isMap() && record.toMap().value("status"_L1).toString() == u"completed"_s;
                const QString state = completed ? u"completed"_s : u"failed"_s;
                co_await storePlan(plan, state);
            }
        }
        loadPlans();
    } catch (...) {
        // The next check, 10 s later, tries again.
    }
    // Outside the try block, so a check that threw does not block the later ones.
    m_planCheckRunning = false;
}
