/*
 * Runs the image file cache against a local HTTP server, with its folder and index file in a
 * temporary directory and time on a manual clock. A test asks for an address, then checks the
 * returned path, the files in the folder and the number of requests the server saw, which tells a
 * cache hit from a new download. Other tests destroy and reopen the cache to check what its index
 * carries over, or decode index text directly. Looking a picture up counts as a use of it, so the
 * order of lookups and clock steps decides which entries are dropped.
 */
#include "metadata/image_file_cache.h"

#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray bytes(int size, char fill = 'p')
{
    return QByteArray(size, fill);
}

// A cache over private folders, on a manual clock; its downloads go to the test server.
struct CacheFixture {
    // The order of these members matters: the scheduler is built on the clock, the client on the
    // scheduler and the cache on both. Destruction runs the other way, so the cache goes first,
    // while everything it refers to still exists.
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    HttpClient http{scheduler};
    ImageCacheConfig config;
    std::unique_ptr<ImageFileCache> cache;

    // The folder for the index file is made here because some tests write that file themselves.
    // The configuration must be complete before reopen(), which copies it into the new cache.
    explicit CacheFixture(int maxObjects = 6000)
    {
        config.folder = dir.filePath(u"tivalo_image_cache_v2"_s);
        config.indexFile = dir.filePath(u"support/tivalo_image_cache_v2.json"_s);
        QDir().mkpath(dir.filePath(u"support"_s));
        config.maxObjects = maxObjects;
        reopen();
    }
    void reopen()
    {
        // The old cache has to be gone before the new one is built. Its destructor writes the
        // index that the new cache then reads; a plain assignment would build the new cache first
        // and let it read an older index.
        cache.reset();
        const ImageCacheConfig c = config;
        cache = std::make_unique<ImageFileCache>(http, scheduler, c);
    }
    QStringList files() const { return QDir(config.folder).entryList(QDir::Files | QDir::NoDotAndDotDot); }
    // file() downloads when the picture is not in the cache, while cached() just looks it up. Both
    // block until the answer is there.
    std::optional<QString> file(const QUrl &url) { return syncWait(cache->file(url.toString())); }
    std::optional<QString> cached(const QUrl &url) { return syncWait(cache->cachedFile(url.toString())); }
};

int requestsFor(const HttpTestServer &server, const QString &path)
{
    int n = 0;
    for (const HttpTestRequest &request : server.requests())
        n += request.path == path;
    return n;
}

} // namespace

TEST(ImageFileCache, ShortBodyFailsWithTheMessageAndIsNotCached)
{
    HttpTestServer server;
    // The server announces 100,000 bytes and closes the connection after 60,000, the two numbers
    // the error message must name.
    HttpTestResponse cut{.body = bytes(100'000), .cutAfter = 60'000};
    server.route("GET", u"/short.jpg"_s, cut);
    CacheFixture f;
    const QUrl url = server.url(u"/short.jpg"_s);

    EXPECT_FALSE(f.file(url));
    EXPECT_EQ(f.cache->lastError(url.toString()), u"Eksik indirme: 60000/100000 bayt (bağlantı erken kapandı)"_s);
    // Neither the lookup nor the folder may show a trace of the 60,000 bytes that did arrive.
    EXPECT_FALSE(f.cached(url));
    EXPECT_TRUE(f.files().isEmpty()) << f.files().join(u',').toStdString();

    // The next use fetches it again, and a whole answer is cached then.
    server.route("GET", u"/short.jpg"_s, HttpTestResponse{.body = bytes(100'000)});
    const std::optional<QString> path = f.file(url);
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).size(), 100'000);
    EXPECT_EQ(requestsFor(server, u"/short.jpg"_s), 2);
}

TEST(ImageFileCache, AnswersWithoutAUsableLengthAreCachedAsReceived)
{
    struct Case {
        const char *name;
        HttpTestResponse answer;
        qint64 expectedSize;
    };
    // A length of 0 with an empty body is a complete answer: it gives a file of 0 bytes that is
    // served from the cache like the others.
    const Case cases[] = {
        {"chunked, no length", HttpTestResponse{.body = bytes(5000), .chunked = true}, 5000},
        {"declared length", HttpTestResponse{.body = bytes(3000)}, 3000},
        {"length 0", HttpTestResponse{.headers = {{"Content-Length", "0"}}, .body = {}}, 0},
    };
    for (const Case &c : cases) {
        HttpTestServer server;
        server.route("GET", u"/logo.png"_s, c.answer);
        CacheFixture f;
        const QUrl url = server.url(u"/logo.png"_s);
        const std::optional<QString> path = f.file(url);
        ASSERT_TRUE(path) << c.name << " " << f.cache->lastError(url.toString()).toStdString();
        EXPECT_EQ(QFileInfo(*path).size(), c.expectedSize) << c.name;
        // Served from the cache afterwards, without the network.
        EXPECT_EQ(f.cached(url), path) << c.name;
        EXPECT_EQ(f.file(url), path) << c.name;
        EXPECT_EQ(requestsFor(server, u"/logo.png"_s), 1) << c.name;
    }
}

TEST(ImageFileCache, RefusesEveryOtherSchemeAlsoAfterARedirect)
{
    HttpTestServer server;
    // These three addresses are plain HTTP themselves, so a check of the requested address alone
    // would let them through. The target of the redirect has to be checked as well.
    server.route("GET", u"/to-file"_s, HttpTestResponse::redirect("file:///etc/passwd"));
    server.route("GET", u"/to-data"_s, HttpTestResponse::redirect("data:image/png;base64,iVBORw0KGgo="));
    server.route("GET", u"/to-qrc"_s, HttpTestResponse::redirect("qrc:/assets/icon/foreground.png"));
    CacheFixture f;
    const QString cases[] = {
        u"file:///etc/passwd"_s,
        u"qrc:/assets/icon/foreground.png"_s,
        u"data:image/png;base64,iVBORw0KGgo="_s,
        u"ftp://127.0.0.1/x.png"_s,
        u"/etc/passwd"_s,
        server.url(u"/to-file"_s).toString(),
        server.url(u"/to-data"_s).toString(),
        server.url(u"/to-qrc"_s).toString(),
    };
    for (const QString &url : cases) {
        EXPECT_FALSE(syncWait(f.cache->file(url))) << url.toStdString();
        EXPECT_FALSE(syncWait(f.cache->download(url))) << url.toStdString();
        // The error is kept under the address that was asked for, also when a redirect target was
        // the reason for the refusal.
        EXPECT_FALSE(f.cache->lastError(url).isEmpty()) << url.toStdString();
    }
    EXPECT_TRUE(f.files().isEmpty());
    EXPECT_EQ(f.cache->cachedCount(), 0);
}

TEST(ImageFileCache, DropsTheLeastRecentlyUsedBeyondTheLimit)
{
    HttpTestServer server;
    for (const char *name : {"/a", "/b", "/c", "/d"})
        server.route("GET", QString::fromLatin1(name), HttpTestResponse{.body = bytes(100, name[1])});
    CacheFixture f(3);
    const auto url = [&](const char *name) { return server.url(QString::fromLatin1(name)); };
    for (const char *name : {"/a", "/b", "/c"}) {
        ASSERT_TRUE(f.file(url(name)));
        // Gives each picture its own time of last use. Counted from the start, a is used at 0, b
        // at 1000 and c at 2000 ms; the lookup below moves a to 3000. When d arrives at 4000 as
        // the fourth picture, b is the oldest and goes.
        f.clock.advance(1000);
    }
    ASSERT_TRUE(f.cached(url("/a"))); // a is now the most recently used
    f.clock.advance(1000);
    ASSERT_TRUE(f.file(url("/d")));

    // These lookups count as uses too and change the order, which does no harm here because
    // nothing is added after them.
    EXPECT_TRUE(f.cached(url("/a")));
    EXPECT_FALSE(f.cached(url("/b")));
    EXPECT_TRUE(f.cached(url("/c")));
    EXPECT_TRUE(f.cached(url("/d")));
    EXPECT_EQ(f.files().size(), 3);
}

TEST(ImageFileCache, PicturesUnusedForTheStalePeriodAreDropped)
{
    HttpTestServer server;
    server.route("GET", u"/old.png"_s, HttpTestResponse{.body = bytes(10)});
    server.route("GET", u"/used.png"_s, HttpTestResponse{.body = bytes(10)});
    CacheFixture f;
    const QUrl old = server.url(u"/old.png"_s);
    const QUrl used = server.url(u"/used.png"_s);
    ASSERT_TRUE(f.file(old));
    ASSERT_TRUE(f.file(used));
    const qint64 stale = f.config.stalePeriodMs;
    // The lookup in the middle restarts the period for one picture. At the end it has been unused
    // for half the period plus 1 ms, the other for the whole period plus 1 ms.
    f.clock.advance(stale / 2);
    ASSERT_TRUE(f.cached(used));
    f.clock.advance(stale / 2 + 1);

    EXPECT_FALSE(f.cached(old));  // 90 days and 1 ms since its last use
    EXPECT_TRUE(f.cached(used)); // used half-way
    EXPECT_EQ(f.files().size(), 1);
    ASSERT_TRUE(f.file(old)); // fetched anew
    EXPECT_EQ(requestsFor(server, u"/old.png"_s), 2);

    // A cache opened later drops stale entries of its index at once.
    syncWait(f.cache->flushIndex());
    // Both pictures were last used just before this step, one by the lookup and one by the new
    // download, so both are now past the period and the reopened cache must remove both files.
    f.clock.advance(stale + 1);
    f.reopen();
    EXPECT_FALSE(f.cached(used));
    EXPECT_TRUE(f.files().isEmpty());
}

TEST(ImageFileCache, TheIndexOutlivesTheProcessAndABrokenIndexStartsEmpty)
{
    HttpTestServer server;
    server.route("GET", u"/p.png"_s, HttpTestResponse{.body = bytes(42)});
    CacheFixture f;
    const QUrl url = server.url(u"/p.png"_s);
    const std::optional<QString> path = f.file(url);
    ASSERT_TRUE(path);
    f.reopen(); // the destructor writes the index
    // The same path comes back, so the picture is found through the index that was written and not
    // downloaded again.
    EXPECT_EQ(f.cached(url), path);

    // An index naming a file outside the folder is not believed.
    f.cache.reset(); // (it writes its index as it goes)
    QFile index(f.config.indexFile);
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The file name climbs out of the cache folder. Were the entry accepted, a lookup could hand
    // out a file the cache never wrote, and dropping the entry could delete it.
    index.write(R"({"version":1,"entries":[{"url":"http://x/y","file":"../../etc/passwd","touched":1,"bytes":1}]})");
    index.close();
    f.reopen();
    EXPECT_FALSE(f.cached(QUrl(u"http://x/y"_s)));
    EXPECT_FALSE(f.cached(url)); // no longer in the index

    // The cache must be closed before the index is overwritten by hand, or its destructor would
    // replace the broken text and the test would read a good index.
    f.cache.reset();
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("{not json");
    index.close();
    f.reopen();
    EXPECT_EQ(f.cache->cachedCount(), 0);
    // A broken index costs the stored entries but not the use of the cache: the picture can still
    // be fetched.
    EXPECT_TRUE(f.file(url));
}

TEST(ImageCacheIndex, AnEntryWithANumberNoWholeNumberHoldsIsSkipped)
{
    // Each index holds one entry whose time and size are written as below; a number read as
    // a double that no 64-bit integer holds is damage, and the entry goes like other damage.
    struct Case {
        const char *touched;
        const char *bytes;
        std::optional<std::pair<qint64, qint64>> kept;
    };
    // Fractions are cut off, not rounded: 1700000000000.9 becomes 1700000000000. The two 64-bit
    // limits must come through exactly, although a double cannot hold 9223372036854775807 and
    // would turn it into 2^63, the value that is refused further down.
    const Case cases[] = {
        {"1700000000000", "1234", std::pair<qint64, qint64>{1700000000000, 1234}},
        {"1700000000000.9", "1234.0", std::pair<qint64, qint64>{1700000000000, 1234}},
        {"-9223372036854775808", "9223372036854775807",
         std::pair<qint64, qint64>{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}},
        {"1e300", "1", std::nullopt},
        {"1", "-1e300", std::nullopt},
        {"9223372036854775808", "1", std::nullopt}, // 2^63: read as a double
        {"1", "1e400", std::nullopt},               // read as an infinity
    };
    for (const Case &c : cases) {
        const QByteArray text = R"({"version":1,"entries":[{"url":"http://x/y","file":"a.img","touched":)"_ba + c.touched
                                + R"(,"bytes":)" + c.bytes + "}]}";
        SCOPED_TRACE(text.toStdString());
        const std::vector<ImageCacheEntry> entries = ImageCacheIndex::decode(text);
        // One number out of range drops the whole entry, even when the other number is good.
        if (!c.kept) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].touchedMs, c.kept->first);
        EXPECT_EQ(entries[0].bytes, c.kept->second);
    }
}

TEST(ImageFileCache, AtMostTenDownloadsRunAndOneURLIsFetchedOnce)
{
    HttpTestServer server;
    // The delay keeps the downloads open long enough to overlap; with instant answers the limit
    // might never be reached.
    server.route("GET", u"/img/*"_s, HttpTestResponse{.body = bytes(500), .delayMs = 30});
    CacheFixture f;
    // The lambda is a coroutine that uses its captures after it has been suspended. They live in
    // the lambda object, so it is kept in a named variable that outlasts the run.
    auto all = [&]() -> QCoro::Task<int> {
        // A QCoro task starts running when it is created. All 26 requests are therefore under way
        // before the first one is awaited: 25 different pictures and one repeat.
        std::vector<QCoro::Task<std::optional<QString>>> running;
        for (int i = 0; i < 25; ++i)
            running.push_back(f.cache->file(server.url(u"/img/%1"_s.arg(i)).toString()));
        // The same picture asked for twice while it downloads.
        running.push_back(f.cache->file(server.url(u"/img/0"_s).toString()));
        int ok = 0;
        for (auto &task : running) {
            const std::optional<QString> path = co_await std::move(task);
            ok += path ? 1 : 0;
        }
        co_return ok;
    };
    EXPECT_EQ(syncWait(all()), 26);
    // Exactly 10 shows two things: the downloads do run side by side, and the other pictures wait
    // for a free place.
    EXPECT_EQ(f.cache->peakFetches(), 10);
    EXPECT_EQ(f.cache->runningFetches(), 0);
    // The repeated request shared the download in progress, so 26 answers came from 25 fetches.
    EXPECT_EQ(requestsFor(server, u"/img/0"_s), 1);
}

TEST(ImageFileCache, EmptyCacheRemovesFilesAndIndex)
{
    HttpTestServer server;
    server.route("GET", u"/p.png"_s, HttpTestResponse{.body = bytes(42)});
    CacheFixture f;
    ASSERT_TRUE(f.file(server.url(u"/p.png"_s)));
    // Puts the index on disk first; otherwise its absence after emptying would prove nothing.
    syncWait(f.cache->flushIndex());
    ASSERT_TRUE(QFile::exists(f.config.indexFile));
    syncWait(f.cache->emptyCache());
    EXPECT_TRUE(f.files().isEmpty());
    EXPECT_FALSE(QFile::exists(f.config.indexFile));
    EXPECT_FALSE(f.cached(server.url(u"/p.png"_s)));
}

TEST(ImageCacheSource, RoundTripsAnyAddress)
{
    // The first address mixes a bare space, an escaped one, a query and a letter outside ASCII. It
    // must come back character for character, with "%20" neither decoded nor escaped again.
    const QString urls[] = {u"https://img.example/t/p/w342/a b%20c.jpg?x=1&y=ü"_s, u"http://h/"_s};
    for (const QString &url : urls) {
        const QString source = ImageCacheSource::forUrl(url);
        ASSERT_TRUE(source.startsWith(u"image://cache/"_s));
        EXPECT_EQ(ImageCacheSource::urlOf(source.mid(14)), url);
    }
    EXPECT_TRUE(ImageCacheSource::forUrl({}).isEmpty());
    // Text that cannot be decoded gives an empty address, as an empty address gives an empty
    // source.
    EXPECT_TRUE(ImageCacheSource::urlOf(u"***"_s).isEmpty());
}

TEST(ImageFileCache, IndexWritesInTheBackgroundLoseNoChange)
{
    HttpTestServer server;
    server.route("GET", u"/a.png"_s, HttpTestResponse{.body = bytes(10)});
    server.route("GET", u"/b.png"_s, HttpTestResponse{.body = bytes(20)});
    CacheFixture f;
    const QUrl a = server.url(u"/a.png"_s);
    const QUrl b = server.url(u"/b.png"_s);
    ASSERT_TRUE(f.file(a));
    ASSERT_TRUE(f.file(b));
    // Reads the index file itself instead of asking the cache, since a lookup would change the
    // time being checked. The result is -1 when the file or the entry is missing.
    const auto touchedOf = [&](const QUrl &url) -> qint64 {
        QFile index(f.config.indexFile);
        if (!index.open(QIODevice::ReadOnly))
            return -1;
        for (const ImageCacheEntry &entry : ImageCacheIndex::decode(index.readAll()))
            if (entry.url == url.toString())
                return entry.touchedMs;
        return -1;
    };

    // The delayed write starts in a worker; a use while it runs is written by the next write.
    f.scheduler.advance(ImageFileCache::kIndexSaveDelayMs);
    f.clock.advance(5000);
    ASSERT_TRUE(f.cached(a));
    const qint64 used = f.clock.epochMs();
    // Waits until the latest state is on disk, including the use made after the delayed write had
    // begun.
    syncWait(f.cache->flushIndex());
    EXPECT_EQ(touchedOf(a), used);
    EXPECT_LT(touchedOf(b), used);
    // Tells an entry with an older time from a missing one, for which the helper returns -1 and
    // the comparison above would pass too.
    EXPECT_GT(touchedOf(b), 0);

    // Emptying the cache while a write runs: that write does not bring the index back.
    ASSERT_TRUE(f.cached(b));
    f.scheduler.advance(ImageFileCache::kIndexSaveDelayMs);
    syncWait(f.cache->emptyCache());
    EXPECT_FALSE(QFile::exists(f.config.indexFile));
    // Reopening runs the destructor of the old cache, which also writes the index. After emptying,
    // that must not leave a file behind either.
    f.reopen();
    EXPECT_FALSE(QFile::exists(f.config.indexFile));
    EXPECT_EQ(f.cache->cachedCount(), 0);
}
