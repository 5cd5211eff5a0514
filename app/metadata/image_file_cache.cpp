/*
 * Keeps downloaded pictures as files named after a hash of their URL, with an in-memory table of
 * entries mirrored to a JSON index. The operations await ensureOpen(), which loads the index once,
 * before they use the entries; a lookup that misses goes on to download(), which takes a fetch
 * slot, has the HTTP client write the body to the file and records the entry. Changes mark the
 * index dirty, and a delayed save writes a copy of the entries in a worker. The cache may be
 * destroyed while a coroutine is suspended, so after an await a QPointer is checked before `d` is
 * touched again.
 */
#include "metadata/image_file_cache.h"

#include "platform/async/one_shot.h"
#include "platform/async/worker.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/net/http_client.h"
#include "platform/plugins/app_dirs.h"

#include <QCryptographicHash>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

// Caps both the read of the index file in ensureOpen() and its parse in decode(), so a damaged,
// bloated index cannot fill the memory.
constexpr qint64 kMaxIndexBytes = 64LL * 1024 * 1024;

// The same URL gives the same name, 40 hex digits and ".img", so a repeated download replaces its
// own file and the name passes isPlainFileName() when the index is read back.
QString fileNameFor(const QString &url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex()) + u".img"_s;
}

// A plain file name of ours: no folder part, no way out of the cache folder.
bool isPlainFileName(const QString &name)
{
    // The backslash is refused too, because it separates folders on Windows.
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(u'\\');
}

// Declared length of a plain (not re-encoded) answer, when the server gave one above 0.
std::optional<qint64> declaredLength(const HttpResponse &response)
{
    const QByteArray encoding = response.header("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return std::nullopt; // Qt counts the decoded bytes, the header the encoded ones
    bool ok = false;
    const qint64 length = response.header("Content-Length").trimmed().toLongLong(&ok);
    // A missing header reads as empty text, which does not parse, so it ends here together with 0
    // and negative lengths.
    if (!ok || length < 1)
        return std::nullopt;
    return length;
}

// A stored time or size as a whole number: an integer as it is, a double cut to its whole
// part; nothing for a double no 64-bit integer holds (infinite, NaN, 2^63 or beyond), which
// only damage leaves in the index. Other kinds read as 0, as they always have.
std::optional<qint64> storedNumber(const QCborValue &value)
{
    // A JSON number may come back as an integer or as a double: 1700 is returned as it is, 1700.9
    // becomes 1700.
    if (!value.isDouble())
        return value.toInteger();
    const double number = value.toDouble();
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    // Converting a double outside this range to qint64 would be undefined behaviour; -2^63 itself
    // still fits, 2^63 does not.
    if (!(number >= -0x1p63 && number < 0x1p63))
        return std::nullopt;
    return qint64(number);
}

struct Loaded {
    std::vector<ImageCacheEntry> entries;
};

} // namespace

// Keeps the order of `entries`; writeIndex() sorts them before calling.
QByteArray ImageCacheIndex::encode(const std::vector<ImageCacheEntry> &entries)
{
    QCborArray list;
    for (const ImageCacheEntry &entry : entries) {
        QCborMap map;
        map.insert(u"url"_s, entry.url);
        map.insert(u"file"_s, entry.file);
        map.insert(u"touched"_s, entry.touchedMs);
        map.insert(u"bytes"_s, entry.bytes);
        list.append(map);
    }
    QCborMap root;
    root.insert(u"version"_s, 1);
    root.insert(u"entries"_s, list);
    return Json::write(root);
}

// Damage costs as little as possible: one bad entry is skipped and the rest kept, while text that
// does not parse or lacks the expected shape gives an empty list. The version number is not looked
// at.
std::vector<ImageCacheEntry> ImageCacheIndex::decode(QByteArrayView text)
{
    std::vector<ImageCacheEntry> entries;
    QCborValue root;
    try {
        // The parser reports bad text by throwing; the catch turns this into an empty cache rather
        // than a failed opening.
        root = Json::parse(text, Json::Limits{kMaxIndexBytes, 8});
    } catch (...) {
        return entries;
    }
    if (!root.isMap())
        return entries;
    const QCborValue list = root.toMap().value(u"entries"_s);
    if (!list.isArray())
        return entries;
    for (const QCborValue &value : list.toArray()) {
        if (!value.isMap())
            continue;
        const QCborMap map = value.toMap();
        ImageCacheEntry entry;
        entry.url = map.value(u"url"_s).toString();
        entry.file = map.value(u"file"_s).toString();
        const std::optional<qint64> touched = storedNumber(map.value(u"touched"_s));
        const std::optional<qint64> bytes = storedNumber(map.value(u"bytes"_s));
        if (entry.url.isEmpty() || !isPlainFileName(entry.file) || !touched || !bytes)
            continue;
        entry.touchedMs = *touched;
        entry.bytes = *bytes;
        entries.push_back(std::move(entry));
    }
    return entries;
}

struct ImageFileCache::Private {
    Private(HttpClient &h, Scheduler &s, Locate l) : http(h), scheduler(s), locate(std::move(l)) {}
    HttpClient &http;
    Scheduler &scheduler;
    Locate locate;
    // Set only by the constructor that takes a ready configuration; otherwise `locate` is asked
    // during the first opening.
    std::optional<ImageCacheConfig> known;
    // Holds the real folders and limits only once ensureOpen() has filled it, so the operations
    // open the cache before they read it.
    ImageCacheConfig config;
    bool opened = false;
    std::shared_ptr<OneShot> opening;

    QHash<QString, ImageCacheEntry> entries; // by URL
    // Downloads by URL, including those still queued for a slot; later requests for the URL wait
    // on the same OneShot.
    QHash<QString, std::shared_ptr<OneShot>> inFlight;
    QHash<QString, QString> errors;

    // Slots in use. A slot handed to a waiting download stays counted, so the number does not
    // change then.
    int running = 0;
    int peak = 0;
    std::deque<std::shared_ptr<OneShot>> waiting;

    // The entries differ from what was last handed to a write.
    bool dirty = false;
    Scheduler::TimerId saveTimer = 0;
    // The index is written in a worker, one write at a time; changes made meanwhile are
    // written by the next one, started when this one is done.
    QFuture<QString> writing;
    bool writeAgain = false;
    std::vector<std::shared_ptr<OneShot>> writeWaiters; // flushes waiting for the next write
    ImageFileCache *owner = nullptr;

    QString pathOf(const ImageCacheEntry &entry) const { return QDir(config.folder).filePath(entry.file); }
    // The limit itself still counts as fresh: with the default period, a picture is stale from
    // 7,776,000,001 ms after its last use. A last use in the future, after the clock was set back,
    // is not stale.
    bool isStale(const ImageCacheEntry &entry) const
    {
        return scheduler.clock().epochMs() - entry.touchedMs > config.stalePeriodMs;
    }

    // Deletes the file and the entry together. It marks the index dirty but arms no timer, so the
    // change goes out with the next save that runs or with the destructor.
    void remove(const QString &url)
    {
        const auto it = entries.find(url);
        if (it == entries.end())
            return;
        Files::removeNoFollow(pathOf(*it));
        entries.erase(it);
        dirty = true;
    }

    // Drops stale pictures, then the least recently used beyond the object limit.
    void cleanUp()
    {
        // URLs are collected first because remove() erases from the table this loop walks.
        QStringList stale;
        for (const ImageCacheEntry &entry : std::as_const(entries))
            if (isStale(entry))
                stale.append(entry.url);
        for (const QString &url : std::as_const(stale))
            remove(url);
        if (entries.size() <= config.maxObjects)
            return;
        std::vector<const ImageCacheEntry *> order;
        order.reserve(entries.size());
        for (const ImageCacheEntry &entry : std::as_const(entries))
            order.push_back(&entry);
        std::sort(order.begin(), order.end(), [](const ImageCacheEntry *a, const ImageCacheEntry *b) {
            return a->touchedMs < b->touchedMs;
        });
        // With 6003 entries and a limit of 6000, `excess` is 3 and the three entries with the
        // smallest touch times go.
        const qsizetype excess = entries.size() - config.maxObjects;
        QStringList oldest;
        // The URLs are copied out before anything is removed: `order` points into the table, and
        // erasing would leave those pointers dangling.
        for (qsizetype i = 0; i < excess; ++i)
            oldest.append(order[size_t(i)]->url);
        for (const QString &url : std::as_const(oldest))
            remove(url);
    }

    std::vector<ImageCacheEntry> snapshot() const
    {
        std::vector<ImageCacheEntry> list(entries.cbegin(), entries.cend());
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.touchedMs < b.touchedMs; });
        return list;
    }

    // False before the first write as well as after a finished one.
    bool isWriting() const { return writing.isStarted() && !writing.isFinished(); }

    // Starts writing the index in a worker when it changed; never waits for the disk.
    void startSave()
    {
        // A flush can come here before the timer fires; cancelling it avoids a second, needless
        // save.
        if (saveTimer)
            scheduler.cancel(saveTimer);
        saveTimer = 0;
        // Two writes must not overlap on one file. The request is only noted, and writeDone()
        // starts the next write; flushes stay in `writeWaiters` until then.
        if (isWriting()) {
            writeAgain = true;
            return;
        }
        // With nothing to write, waiting flushes are released at once, or they would never resume.
        if (!dirty || config.indexFile.isEmpty()) {
            finishWaiters();
            return;
        }
        // Cleared before the worker starts, so that a change made during the write sets it again
        // and is not lost.
        dirty = false;
        writeAgain = false;
        // The worker gets a copy of the entries (shared texts: cheap) and does the sorting,
        // the encoding and the write with its fsync.
        writing = QtConcurrent::run(
            [file = config.indexFile, list = std::vector<ImageCacheEntry>(entries.cbegin(), entries.cend())]() mutable {
                return writeIndex(file, std::move(list));
            });
        // Connected before setFuture(), so that even a write that finishes at once is reported.
        // The slot runs in the owner's thread, where the entries and flags may be touched.
        auto *watcher = new QFutureWatcher<QString>(owner);
        QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [this, watcher] {
            watcher->deleteLater();
            writeDone(writing.result());
        });
        watcher->setFuture(writing);
    }

    // Runs in the owner's thread when a worker write ends. A failed write leaves the index dirty;
    // it is repeated at once only if another save was asked for meanwhile. Otherwise the waiters
    // are released, after a failure too, so that no flush waits forever.
    void writeDone(const QString &failure)
    {
        if (!failure.isEmpty()) {
            logLine(u"ImageCache: index not written: "_s + failure);
            dirty = true; // tried again with the next change or flush
        }
        if (writeAgain && dirty) {
            startSave();
            return;
        }
        writeAgain = false;
        finishWaiters();
    }

    // The list is swapped for an empty one first, so a waiter added while these are being
    // completed is kept for a later write.
    void finishWaiters()
    {
        for (const auto &waiter : std::exchange(writeWaiters, {}))
            waiter->complete();
    }

    // The shutdown write: waits for a write in progress, then writes what changed since.
    void saveNowBlocking()
    {
        if (saveTimer)
            scheduler.cancel(saveTimer);
        saveTimer = 0;
        // The write in progress must end first, or its older copy could land on top of the newer
        // index written below.
        if (writing.isStarted())
            writing.waitForFinished();
        if (!dirty || config.indexFile.isEmpty())
            return;
        const QString failure = writeIndex(config.indexFile, std::vector<ImageCacheEntry>(entries.cbegin(), entries.cend()));
        if (!failure.isEmpty())
            logLine(u"ImageCache: index not written: "_s + failure);
        else
            dirty = false;
    }

    // The first change arms the timer and later ones do not push it back: changes at 0 ms and 1500
    // ms both go out at 2000 ms, so steady use cannot delay the save endlessly.
    void scheduleSave()
    {
        dirty = true;
        if (!saveTimer)
            saveTimer = scheduler.singleShot(kIndexSaveDelayMs, owner, [this] {
                saveTimer = 0;
                startSave();
            });
    }

    // Runs in a worker: the index oldest first, written atomically.
    static QString writeIndex(const QString &file, std::vector<ImageCacheEntry> list)
    {
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.touchedMs < b.touchedMs; });
        return Files::writeAtomic(file, ImageCacheIndex::encode(list));
    }
};

namespace {
// The pictures lie in a temporary folder and the index does not, so the index can outlive them;
// ensureOpen() drops the entries whose file has gone.
QCoro::Task<ImageCacheConfig> systemConfig(const PluginRegistry *plugins)
{
    ImageCacheConfig config;
    const QString key = QString::fromLatin1(ImageFileCache::kCacheKey);
    config.folder = QDir(co_await AppDirs::temporary(*plugins)).filePath(key);
    config.indexFile = QDir(co_await AppDirs::support(*plugins)).filePath(key + u".json"_s);
    co_return config;
}
} // namespace

// Only a pointer to the registry is kept, so it must still exist when the cache is first opened.
ImageFileCache::Locate ImageFileCache::systemLocations(const PluginRegistry &plugins)
{
    // A plain lambda around a free coroutine: g++ copies a coroutine lambda's captures badly.
    return [plugins = &plugins] { return systemConfig(plugins); };
}

ImageFileCache::ImageFileCache(HttpClient &http, Scheduler &scheduler, Locate locate, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(http, scheduler, std::move(locate)))
{
    // The context object for the timer and the write watcher; it must be set before the first save
    // is scheduled.
    d->owner = this;
}

// The empty Locate is never called, since `known` is filled here.
ImageFileCache::ImageFileCache(HttpClient &http, Scheduler &scheduler, ImageCacheConfig config, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(http, scheduler, Locate()))
{
    d->owner = this;
    d->known = std::move(config);
}

// May block the UI thread for a disk write: an asynchronous save could not report back to an
// object that is going away.
ImageFileCache::~ImageFileCache()
{
    d->saveNowBlocking();
}

namespace {

// Opens the cache once: the folder, then the index (read in a worker), keeping only entries
// whose file is still there.
QCoro::Task<void> ensureOpen(ImageFileCache *self, ImageFileCache::Private *d)
{
    if (d->opened)
        co_return;
    if (d->opening) {
        // A copy of its own, because the opener resets `d->opening` before it completes the
        // OneShot.
        const auto opening = d->opening;
        co_await opening->wait();
        co_return;
    }
    const auto opening = std::make_shared<OneShot>();
    d->opening = opening;
    QPointer<ImageFileCache> guard(self);
    ImageCacheConfig config;
    if (d->known) {
        config = *d->known;
    } else {
        config = co_await d->locate();
        if (!guard)
            co_return;
    }
    d->config = config;
    Files::makePrivateFolder(config.folder);
    // Named before the await: g++ destroys temporaries of an awaited full-expression twice.
    std::pair<QString, QString> where{config.folder, config.indexFile};
    // Captures nothing and takes its paths by value, because it runs outside the UI thread.
    auto readIndex = [](std::pair<QString, QString> input) {
        Loaded out;
        const std::optional<QByteArray> text = Files::readCapped(input.second, kMaxIndexBytes);
        if (!text)
            return out;
        const QDir folder(input.first);
        for (ImageCacheEntry &entry : ImageCacheIndex::decode(*text))
            if (QFileInfo(folder.filePath(entry.file)).isFile())
                out.entries.push_back(std::move(entry));
        return out;
    };
    const Loaded loaded = co_await runInWorker(readIndex, std::move(where));
    if (!guard)
        co_return;
    // If a URL appears twice, the later entry wins; the index is written oldest first, so that is
    // the more recently used one.
    for (const ImageCacheEntry &entry : loaded.entries)
        d->entries.insert(entry.url, entry);
    // Trimmed before `opened` is set, so nobody sees stale or surplus entries. `opened` in turn is
    // set before the waiters wake, so they find the cache ready.
    d->cleanUp();
    d->opened = true;
    d->opening.reset();
    opening->complete();
}

} // namespace

QCoro::Task<std::optional<QString>> ImageFileCache::cachedFile(QString url)
{
    QPointer<ImageFileCache> guard(this);
    co_await ensureOpen(this, d.get());
    if (!guard)
        co_return std::nullopt;
    const auto it = d->entries.find(url);
    if (it == d->entries.end())
        co_return std::nullopt;
    // Checked before the touch below, which would otherwise make a stale picture fresh again.
    if (d->isStale(*it)) {
        d->remove(url);
        co_return std::nullopt;
    }
    const QString path = d->pathOf(*it);
    // The file may have vanished since the opening; the entry is dropped so that file() downloads
    // the picture again.
    if (!QFileInfo(path).isFile()) {
        d->remove(url);
        co_return std::nullopt;
    }
    // The touch time feeds both the stale check and the choice of the least recently used, so a
    // mere lookup has to save the index too.
    it->touchedMs = d->scheduler.clock().epochMs();
    d->scheduleSave();
    co_return path;
}

QCoro::Task<std::optional<QString>> ImageFileCache::file(QString url)
{
    if (!HttpClient::isFetchable(QUrl(url))) {
        d->errors.insert(url, u"refused scheme"_s);
        co_return std::nullopt;
    }
    QPointer<ImageFileCache> guard(this);
    // (Awaited into locals: g++ mishandles co_await inside conditions.)
    std::optional<QString> cached = co_await cachedFile(url);
    if (cached || !guard)
        co_return cached;
    const bool downloaded = co_await download(url);
    if (!downloaded || !guard)
        co_return std::nullopt;
    // Looked up afresh rather than assumed: the entry may have been removed before this coroutine
    // resumed.
    const auto it = d->entries.constFind(url);
    if (it == d->entries.cend())
        co_return std::nullopt;
    co_return d->pathOf(*it);
}

QCoro::Task<bool> ImageFileCache::download(QString url)
{
    if (!HttpClient::isFetchable(QUrl(url))) {
        d->errors.insert(url, u"refused scheme"_s);
        co_return false;
    }
    QPointer<ImageFileCache> guard(this);
    co_await ensureOpen(this, d.get());
    if (!guard)
        co_return false;
    // Joins a download of the same URL. The result is read from the entries, because the OneShot
    // carries none: a failed download has removed the entry, so this gives false.
    if (const auto running = d->inFlight.value(url)) {
        co_await running->wait();
        const bool cached = guard && d->entries.contains(url);
        co_return cached;
    }
    const auto done = std::make_shared<OneShot>();
    // Registered before waiting for a slot, so that requests arriving while this one is queued
    // share it too.
    d->inFlight.insert(url, done);

    // A slot among the concurrent fetches; a finished fetch hands its slot to the next waiter.
    if (d->running >= d->config.maxConcurrentFetches) {
        const auto turn = std::make_shared<OneShot>();
        d->waiting.push_back(turn);
        co_await turn->wait();
        if (!guard)
            co_return false;
    } else {
        ++d->running;
    }
    d->peak = std::max(d->peak, d->running);

    HttpRequest request;
    request.url = QUrl(url);
    request.timeoutMs = d->config.fetchTimeoutMs;
    request.maxBodyBytes = d->config.maxBodyBytes;
    const QString name = fileNameFor(url);
    request.bodyFile = QDir(d->config.folder).filePath(name);
    const HttpResponse response = co_await d->http.send(std::move(request));
    if (!guard)
        co_return false;

    // The slot is given up as soon as the answer is in, whether it succeeded or not; otherwise
    // failures would use up the slots.
    if (!d->waiting.empty()) {
        const auto next = d->waiting.front();
        d->waiting.pop_front();
        next->complete();
    } else {
        --d->running;
    }

    QString failure;
    const std::optional<qint64> declared = declaredLength(response);
    // Tested before ok(), because a cut-off answer can still carry status 200: 700 bytes of a
    // declared 1000 is a failure. Outside 2xx the HTTP error is the more useful reason.
    if (declared && response.status >= 200 && response.status < 300 && response.bodyBytes < *declared) {
        failure = u"Eksik indirme: %1/%2 bayt (bağlantı erken kapandı)"_s.arg(response.bodyBytes).arg(*declared);
    } else if (!response.ok()) {
        failure = response.errorMessage.isEmpty() ? u"HTTP %1"_s.arg(response.status) : response.errorMessage;
    }
    if (!failure.isEmpty()) {
        // The old picture (if any) is kept on disk by the client, but the URL no longer
        // counts as cached: the next use fetches it again.
        d->remove(url);
        // remove() deletes a file only when the URL has an entry; this also covers a first
        // download that failed.
        Files::removeNoFollow(QDir(d->config.folder).filePath(name));
        d->errors.insert(url, failure);
        logLine(u"ImageCache: "_s + failure + u" "_s + url);
    } else {
        d->errors.remove(url);
        d->entries.insert(url, ImageCacheEntry{url, name, d->scheduler.clock().epochMs(), response.bodyBytes});
        // The new entry can push the count past the limit, so the oldest ones go now.
        d->cleanUp();
        d->scheduleSave();
    }
    // The entries are settled by now, so the waiters read the right result, and the URL is free
    // again before they wake, so a new request starts a new download.
    d->inFlight.remove(url);
    done->complete();
    co_return failure.isEmpty();
}

QCoro::Task<void> ImageFileCache::emptyCache()
{
    QPointer<ImageFileCache> guard(this);
    co_await ensureOpen(this, d.get());
    if (!guard)
        co_return;
    // A copy of the keys, since remove() changes the table.
    const QStringList urls = d->entries.keys();
    for (const QString &url : urls)
        d->remove(url);
    if (d->saveTimer)
        d->scheduler.cancel(d->saveTimer);
    d->saveTimer = 0;
    // The removals above set it. Cleared, it keeps writeDone() from writing the index once more
    // before the file is deleted below.
    d->dirty = false;
    // A write still running would bring the old index back after its removal.
    if (d->isWriting()) {
        const auto written = std::make_shared<OneShot>();
        d->writeWaiters.push_back(written);
        co_await written->wait();
        if (!guard)
            co_return;
    }
    Files::removeNoFollow(d->config.indexFile);
}

QCoro::Task<void> ImageFileCache::flushIndex()
{
    QPointer<ImageFileCache> guard(this);
    co_await ensureOpen(this, d.get());
    // Also waits when nothing is dirty but a write is running, because those changes are not on
    // disk yet.
    if (!guard || (!d->dirty && !d->isWriting()))
        co_return;
    // Done when the write that holds every change so far is on disk.
    const auto written = std::make_shared<OneShot>();
    // Added before startSave(), which may release the waiters straight away when there is nothing
    // to write.
    d->writeWaiters.push_back(written);
    d->startSave();
    co_await written->wait();
}

QCoro::Task<bool> ImageFileCache::open()
{
    QPointer<ImageFileCache> guard(this);
    co_await ensureOpen(this, d.get());
    // The guard comes first: once the cache is gone, `d` must not be read.
    co_return guard && d->opened;
}

bool ImageFileCache::isOpen() const
{
    return d->opened;
}

QString ImageFileCache::lastError(const QString &url) const
{
    return d->errors.value(url);
}

// Counts 0 until the cache has been opened.
int ImageFileCache::cachedCount() const
{
    return int(d->entries.size());
}

int ImageFileCache::runningFetches() const
{
    return d->running;
}

int ImageFileCache::peakFetches() const
{
    return d->peak;
}

namespace {
constexpr QStringView kWhitePrefix = u"white/";
} // namespace

// The URL is encoded as UTF-8 in base64url without padding, so its own slashes and question marks
// cannot be taken for parts of the image address.
QString ImageCacheSource::forUrl(const QString &url, Variant variant)
{
    if (url.isEmpty())
        return {};
    return u"image://cache/"_s + (variant == Variant::WhiteTint ? kWhitePrefix.toString() : QString())
        + QString::fromLatin1(url.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

ImageCacheSource::Variant ImageCacheSource::variantOf(const QString &id)
{
    return id.startsWith(kWhitePrefix) ? Variant::WhiteTint : Variant::Plain;
}

// The reverse of forUrl() for the part after the provider name: "YWJj" and "white/YWJj" both give
// "abc". Decoding stops at the first invalid character rather than skipping it, so a malformed id
// gives an empty URL and not a wrong one.
QString ImageCacheSource::urlOf(const QString &id)
{
    const QStringView encoded = variantOf(id) == Variant::WhiteTint ? QStringView(id).mid(kWhitePrefix.size()) : QStringView(id);
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? QString::fromUtf8(*decoded) : QString();
}
