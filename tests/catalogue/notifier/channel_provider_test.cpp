/*
 * The tests run ChannelNotifier against a loopback HTTP server, a box store in a temporary folder
 * and a clock that moves only when a test advances it. A test stores an address and interval,
 * builds a notifier, then either awaits initData() for one load or calls build() and awaits
 * bootDone() for the start from a stored snapshot. What happened is read from the published state,
 * the server's request list, the settings box, the files on disk and the log. Snapshot and text
 * copies may still be on their way to disk when a load returns, so tests wait for them before
 * starting a second notifier or clearing the store. Playlist A's names begin with "A " and
 * playlist B's with "B ", which shows whose data was published.
 */
#include "catalogue/notifier/channel_provider.h"

#include "catalogue/background_sync_service.h"
#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/categories/catalog_categorizer.h"
#include "catalogue/snapshot/catalog_snapshot.h"
#include "catalogue/m3u/local_playlist_service.h"
#include "guide/epg_hand_off.h"
#include "guide/epg_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/protected_file.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/http_test_server.h"
#include "support/profile_fixture.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The cache, the local playlist reader and the deliberately damaged snapshot files share this key.
// A file written with it therefore gets past decryption and fails on its content, while the case
// with another key fails earlier.
const QByteArray kKey(32, '\x5c');
constexpr qint64 kHour = 3'600'000;

// Two playlists told apart by their channel names.
const QByteArray kPlaylistA = "#EXTM3U url-tvg=\"http://guide.example/a.xml\"\n"
                              "#EXTINF:-1 tvg-logo=\"http://l/1.png\" group-title=\"Haber\",A Haber\n"
                              "http://a.example/live/1.ts\n"
                              "#EXTINF:-1 tvg-logo=\"http://l/2.png\" group-title=\"Filmler\",A Film\n"
                              "http://a.example/movie/2.mp4\n"
                              "#EXTINF:-1 group-title=\"Diziler\",A Dizi S01E01\n"
                              "http://a.example/series/3.mkv\n";
// This text is 72 bytes long, a figure the size-limit cases (20 bytes) and the cut-off answer (500
// announced) depend on. Its header names no guide.
const QByteArray kPlaylistB = "#EXTM3U\n"
                              "#EXTINF:-1 group-title=\"Spor\",B Spor\n"
                              "http://b.example/live/1.ts\n";

QStringList channelNames(const ChannelState &state)
{
    QStringList names;
    for (const M3UChannel &item : *state.allChannels)
        names.append(item.name());
    return names;
}

// Spins the event loop for up to ten seconds of real time and returns false if the condition never
// holds. The manual clock does not move meanwhile, so a wait on a timer needs scheduler.advance()
// first.
bool waitUntil(const std::function<bool()> &done) { return QTest::qWaitFor(done, 10000); }

// The name of every item a screen could show: the lists, the categories, the numbered live
// list and every row.
QStringList shownNames(const ChannelState &state)
{
    // Names are gathered from every row separately and may repeat. A leftover in one row, such as
    // a hero movie that outlived its channel list, still turns up even when allChannels is already
    // empty.
    QStringList names;
    for (const M3UChannel &item : *state.allChannels)
        names.append(item.name());
    for (const TVSeries &series : *state.allSeries)
        names.append(series.name());
    for (const ChannelCategories &categories : {state.liveByCategory, state.orderedLiveByCategory, state.moviesByCategory}) {
        for (const ChannelCategory &category : *categories) {
            for (const M3UChannel *item : category.items)
                names.append(item->name());
        }
    }
    for (const SeriesCategory &category : *state.seriesByCategory) {
        for (const TVSeries *series : category.items)
            names.append(series->name());
    }
    for (const ChannelRefs &row : {state.orderedLiveChannels, state.heroMovies, state.trendingMovies}) {
        for (const M3UChannel *item : *row)
            names.append(item->name());
    }
    for (const SeriesRefs &row : {state.heroSeries, state.trendingSeries}) {
        for (const TVSeries *series : *row)
            names.append(series->name());
    }
    for (const CatalogItems &row : {state.historyItems, state.favoriteItems, state.recentlyAddedItems}) {
        // A CatalogItem is a variant of pointers, so one generic visitor reads the name whether
        // the entry is a channel or a series.
        for (const CatalogItem &item : *row)
            names.append(std::visit([](const auto *entry) { return entry->name(); }, item));
    }
    return names;
}

// Each test gets its own temporary folder, store and server. Notifiers from make() hold plain
// pointers to these members, so they live as locals of the test body and are gone before the
// fixture is torn down.
class ChannelNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the store needs its home folder before a box can be opened, and the
        // settings notifier is built on the opened box.
        boxes.setHome(dir.path());
        settings = syncWait(boxes.openBox(u"settings"_s));
        settingsNotifier = std::make_unique<SettingsNotifier>(settings);
        server.route("GET", u"/a.m3u"_s, HttpTestResponse{200, {}, kPlaylistA});
        server.route("GET", u"/b.m3u"_s, HttpTestResponse{200, {}, kPlaylistB});
    }

    QString urlOf(const QString &path) const { return server.url(path).toString(); }
    QString folder() const { return LocalPlaylistService::playlistFolder(dir.path()); }

    // Builds a notifier on the fixture's current members. Calling it again in the same test acts
    // as a new start of the program: memory is fresh, while the settings box and cache files carry
    // over. The byte limit goes to the notifier and to the local file reader alike, so both kinds
    // of playlist obey it.
    std::unique_ptr<ChannelNotifier> make(qint64 maxBytes = ChannelNotifier::kDefaultMaxPlaylistBytes,
                                          BackgroundSyncService *backgroundSync = nullptr)
    {
        ChannelNotifier::Dependencies deps;
        deps.backgroundSync = backgroundSync;
        deps.settings = settings;
        deps.settingsNotifier = settingsNotifier.get();
        deps.boxes = &boxes;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.maxPlaylistBytes = maxBytes;
        // The pointer is taken at this moment, so startGuide() has to run before make(). Without
        // it the pointer is null and loads hand no guide on.
        deps.guide = guide.get();
        deps.openLocalPlaylist = [this, maxBytes](QString path) {
            return LocalPlaylistService::openLocalM3u(std::move(path), kKey, maxBytes, folder());
        };
        // Stands in for the Xtream Codes loader. It notes the server it was asked for and returns
        // without adding channels, so a switch to such an account leaves the catalogue empty.
        deps.loadXtream = [this](ChannelNotifier &, const SettingsState &state) -> QCoro::Task<void> {
            xtreamLoads.append(state.xtreamServer);
            co_return;
        };
        return std::make_unique<ChannelNotifier>(std::move(deps));
    }

    QString guideSupport() const { return QDir(dir.path()).filePath(u"support"_s); }
    bool guideFileExists(const QString &url) const
    {
        return QFile::exists(QDir(guideSupport()).filePath(EpgService::diskFileName(url)));
    }

    // The programme guide of a fresh process: nothing in memory, the disk files of earlier
    // runs in the support folder.
    void startGuide()
    {
        // Replaces the guide service but keeps the folder, so files saved by the previous one are
        // found again. A notifier made earlier still points at the old service and must be
        // destroyed before this is called.
        const QString support = guideSupport();
        QDir().mkpath(support);
        EpgService::Dependencies deps;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.supportDir = [support]() -> QCoro::Task<QString> { co_return support; };
        deps.settingsBox = [this] { return settings; };
        guide = std::make_unique<EpgService>(std::move(deps));
    }

    // A guide at /guide.xml with one programme running now, and a playlist whose header names
    // it.
    QByteArray serveGuideAndItsPlaylist()
    {
        // Formats a time relative to the manual clock as a guide timestamp in UTC. With offsets of
        // minus and plus one hour the programme spans two hours around the clock's time at the
        // call, so a later advance of the clock does not shift it.
        auto stamp = [this](qint64 offsetMs) -> QByteArray {
            return QDateTime::fromMSecsSinceEpoch(clock.epochMs() + offsetMs, QTimeZone::utc())
                       .toString(u"yyyyMMddHHmmss"_s)
                       .toLatin1()
                + " +0000";
        };
        server.route("GET", u"/guide.xml"_s,
                     HttpTestResponse{200, {}, "<tv><channel id=\"haber\"><display-name>A Haber</display-name></channel>"
                                               "<programme channel=\"haber\" start=\"" + stamp(-kHour) + "\" stop=\""
                                               + stamp(kHour) + "\"><title>Gündem</title></programme></tv>"});
        // Swaps the header only: everything after playlist A's first line break is kept, so the
        // three entries stay the same while the guide address points at this test's server.
        return "#EXTM3U x-tvg-url=\"" + urlOf(u"/guide.xml"_s).toUtf8() + "\"\n"
            + kPlaylistA.sliced(kPlaylistA.indexOf('\n') + 1);
    }

    // Takes a path on the test server, not a full address. The interval is in hours; 0 makes each
    // load fetch, and the default of 72 keeps a cache that is an hour old in use.
    void usePlaylist(const QString &path, qint64 intervalHours = 72)
    {
        settingsNotifier->saveM3uUrl(urlOf(path));
        settingsNotifier->set(Storage::Settings::updateInterval, intervalHours);
    }

    // A cache as an earlier run left it: playlist A's text for `cachedUrl`, `ageMs` old.
    void seedCache(std::optional<QString> cachedUrl, qint64 ageMs)
    {
        syncWait(cache.putUtf8(u"cached_m3u_data_v2"_s, kPlaylistA));
        // Without an address the key is left absent instead of being stored empty, which is the
        // state where the cached text cannot be tied to a playlist.
        if (cachedUrl)
            syncWait(settings->put(Storage::Settings::cachedM3uUrl.name, *cachedUrl));
        syncWait(settings->put(Storage::Settings::m3uLastUpdate.name, clock.epochMs() - ageMs));
    }

    // Waits for the snapshot writes a successful load starts without waiting, so the next
    // case starts from a quiet cache.
    void settle(const ChannelNotifier &notifier)
    {
        // The stored source key is the sign that the snapshot has been written. A load that ended
        // with no channels is not waited for. If the key is already there from an earlier load the
        // wait ends at once, so a test that switches sources has to compare the key's value
        // instead.
        if (!notifier.state().allChannels->empty()) {
            EXPECT_TRUE(waitUntil([&] { return settings->contains(Storage::Settings::cachedXtreamSource.name); }));
        }
    }

    // Counts over the whole life of the server, not since the last call. Tests that loop over
    // cases take the difference between two readings.
    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const HttpTestRequest &request : server.requests())
            count += request.path == path;
        return count;
    }

    // Declaration order is construction order: the scheduler takes the clock, the HTTP client
    // takes the scheduler, and the cache takes the folder path and the store. Destruction runs
    // backwards, so the guide goes first, while the clock, scheduler and settings it uses still
    // exist.
    QTemporaryDir dir;
    BoxStore boxes;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    HttpClient http{scheduler};
    CatalogCache cache{dir.path(), kKey, &boxes};
    HttpTestServer server;
    std::shared_ptr<Box> settings;
    std::unique_ptr<SettingsNotifier> settingsNotifier;
    QStringList xtreamLoads;
    std::unique_ptr<EpgService> guide; // none: loads hand no guide on
};

} // namespace

TEST(ChannelStateTest, FirstStateAndCopyWith)
{
    const ChannelState first(u"Loading content…"_s);
    EXPECT_TRUE(first.isLoading);
    EXPECT_EQ(first.loadingMessage, u"Loading content…"_s);
    EXPECT_TRUE(first.allChannels->empty() && first.allSeries->empty() && first.liveByCategory->empty()
                && first.heroMovies->empty() && first.historyItems->empty() && first.tmdbDataMapped->isEmpty());
    EXPECT_EQ(first.tmdbRevision, 0);
    EXPECT_EQ(first.uiRevision, 0);
    EXPECT_FALSE(first.errorMessage || first.discoveredEpgUrl);

    EXPECT_EQ(first.copyWith({}), first);
    // The two fields treat an empty value differently. For errorMessage an empty optional is
    // itself a change and clears the text, while an untouched field keeps it. For discoveredEpgUrl
    // std::nullopt means no change, so the guide address survives the second copy.
    ChannelState::Changes set;
    set.errorMessage = std::optional<QString>(u"bad"_s);
    set.discoveredEpgUrl = u"http://guide"_s;
    const ChannelState withError = first.copyWith(set);
    EXPECT_EQ(withError.errorMessage, u"bad"_s);
    ChannelState::Changes clear;
    clear.errorMessage = std::optional<QString>();
    clear.discoveredEpgUrl = std::nullopt;
    const ChannelState cleared = withError.copyWith(clear);
    EXPECT_FALSE(cleared.errorMessage);
    EXPECT_EQ(cleared.discoveredEpgUrl, u"http://guide"_s);
    EXPECT_EQ(withError.copyWith({}).errorMessage, u"bad"_s);
}

// The wanted address is /b.m3u in each case while any seeded text is playlist A's. The names shown
// therefore tell the two outcomes apart: "B Spor" means a request was made, the three "A" entries
// mean the cached text was used.
TEST_F(ChannelNotifierTest, FetchDecision)
{
    struct Case {
        const char *what;
        bool cached;
        std::optional<QString> cachedPath; // cached_m3u_url_v2, relative to the server
        qint64 ageMs;
        qint64 intervalHours;
        bool fetches;
    };
    // The cache is used only when text exists, its recorded address equals the wanted one, and its
    // age is inside a nonzero interval. One hour against 72 passes; 73 hours against 72 does not,
    // and an interval of 0 fetches even after one hour.
    const Case cases[] = {
        {"no cached text", false, u"/b.m3u"_s, 0, 72, true},
        {"fresh cache of the same address", true, u"/b.m3u"_s, kHour, 72, false},
        {"refresh on every launch", true, u"/b.m3u"_s, kHour, 0, true},
        {"cache of another address", true, u"/a.m3u"_s, kHour, 72, true},
        {"no cached address: the text's playlist is unknown", true, std::nullopt, kHour, 72, true},
        {"interval passed", true, u"/b.m3u"_s, 73 * kHour, 72, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        syncWait(cache.clear());
        syncWait(settings->clear());
        // The box was emptied directly and not through the settings notifier, so the notifier is
        // told before new values are saved through it.
        settingsNotifier->invalidate();
        if (c.cached)
            seedCache(c.cachedPath ? std::optional(urlOf(*c.cachedPath)) : std::nullopt, c.ageMs);
        usePlaylist(u"/b.m3u"_s, c.intervalHours);
        const int before = requestsTo(u"/b.m3u"_s);
        auto notifier = make();
        syncWait(notifier->initData());
        EXPECT_EQ(requestsTo(u"/b.m3u"_s) - before, c.fetches ? 1 : 0);
        const QStringList expected = c.fetches ? QStringList{u"B Spor"_s}
                                               : QStringList{u"A Haber"_s, u"A Film"_s, u"A Dizi S01E01"_s};
        EXPECT_EQ(channelNames(notifier->state()), expected);
        EXPECT_FALSE(notifier->state().isLoading);
        EXPECT_FALSE(notifier->state().isOfflineMode);
        // Snapshot writes of this case that are still running could otherwise land after the next
        // case has cleared the cache and settings.
        settle(*notifier);
    }
}

TEST_F(ChannelNotifierTest, AnswersOfThePlaylistHost)
{
    // Listening and closing again yields a port number on which nothing listens, so a connection
    // to it is refused at once instead of timing out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refusedUrl = u"http://127.0.0.1:"_s + QString::number(closed.serverPort()) + u"/p.m3u"_s;
    closed.close();

    HttpTestResponse slow{200, {}, kPlaylistB};
    // Ten minutes, far longer than the test waits. This case ends because the manual scheduler is
    // moved past the inactivity limit, not because the answer arrives.
    slow.delayMs = 600'000;
    // The header promises 500 bytes but the body is cut at 40, so the transfer itself is
    // incomplete. This differs from the half playlist below, which arrives whole over HTTP.
    HttpTestResponse cut{200, {{"Content-Length", "500"}}, kPlaylistB};
    cut.cutAfter = 40;
    server.route("GET", u"/404.m3u"_s, HttpTestResponse{404, {}, "not here"});
    server.route("GET", u"/500.m3u"_s, HttpTestResponse{500, {}, kPlaylistB});
    server.route("GET", u"/slow.m3u"_s, slow);
    server.route("GET", u"/cut.m3u"_s, cut);
    // Six letters of "A Film" plus the line break make 7, so the text stops right after the second
    // entry's #EXTINF line and its address is missing. The answer is a complete 200, and only
    // reading the playlist can reveal that it ends too early.
    server.route("GET", u"/half.m3u"_s, HttpTestResponse{200, {}, kPlaylistA.first(kPlaylistA.indexOf("A Film") + 7)});

    const QByteArray page = "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body></body></html>\n";
    server.route("GET", u"/portal"_s, HttpTestResponse{200, {{"Content-Type", "text/html"}}, page});
    // The byte DE is "Ş" in Latin-5 but is not valid UTF-8 before an "a", so the text has to be
    // recognised as the older encoding. The literal is split after the escape because the
    // following "a" would otherwise be read as another hex digit. There is no #EXTM3U line, and
    // the entry must load all the same.
    const QByteArray latin5 = "#EXTINF:-1 group-title=\"Spor\",\xDE" "ampiyon TV\nhttp://c.example/1.ts\n";
    server.route("GET", u"/latin5.m3u"_s, HttpTestResponse{200, {}, latin5});
    server.route("GET", u"/rtp.m3u"_s,
                 HttpTestResponse{200, {}, "#EXTM3U\n#EXTINF:-1,Kanal 1\nrtp://239.0.0.1:5000\n#EXTINF:-1,Kanal 2\nudp://@239.0.0.2:1234\n"});

    struct Case {
        const char *what;
        QString url;
        bool cached;
        qint64 maxBytes;
        QStringList expectedNames;
        bool offline;
        // Tells whether the time of the last update changes. Only a playlist that was downloaded
        // and read whole may move it; otherwise a failed attempt would make old text count as
        // fresh.
        bool stampMoves;
        QString error; // none: no error shown
        QString logged;
        QByteArray copy = {}; // the offline copy after a fresh load (else the seeded one stays)
    };
    const QStringList a{u"A Haber"_s, u"A Film"_s, u"A Dizi S01E01"_s};
    const QStringList b{u"B Spor"_s};
    const qint64 big = ChannelNotifier::kDefaultMaxPlaylistBytes;
    // A refused size is named even while the cache stands in; otherwise the cache hides the
    // failure, and without it the error says what happened.
    const QString tooLarge = l10n().playlistTooLarge(1, 0);
    const QString noNetwork = l10n().connectionErrorCheckInternet();
    const Case cases[] = {
        {"200", urlOf(u"/b.m3u"_s), true, big, b, false, true, {}, {}, kPlaylistB},
        {"200 in Latin-5", urlOf(u"/latin5.m3u"_s), true, big, {u"Şampiyon TV"_s}, false, true, {}, {},
         QString::fromLatin1(latin5).replace(u'\xDE', u'Ş').toUtf8()},
        {"404 with cache", urlOf(u"/404.m3u"_s), true, big, a, true, false, {}, u"M3U HTTP 404"_s},
        {"500 with cache", urlOf(u"/500.m3u"_s), true, big, a, true, false, {}, u"M3U HTTP 500"_s},
        {"404 without cache", urlOf(u"/404.m3u"_s), false, big, {}, false, false, l10n().playlistHttpError(404), u"M3U HTTP 404"_s},
        {"slow", urlOf(u"/slow.m3u"_s), true, big, a, true, false, {}, u"M3U Fetch Başarısız"_s},
        {"refused", refusedUrl, true, big, a, true, false, {}, u"M3U Fetch Başarısız"_s},
        {"refused without cache", refusedUrl, false, big, {}, false, false, noNetwork, u"M3U Fetch Başarısız"_s},
        {"cut off", urlOf(u"/cut.m3u"_s), true, big, a, true, false, {}, u"M3U Fetch Başarısız"_s},
        {"ends inside an entry", urlOf(u"/half.m3u"_s), true, big, a, true, false, {}, u"ends inside an entry"_s},
        {"cut off without cache", urlOf(u"/cut.m3u"_s), false, big, {}, false, false, noNetwork, u"M3U Fetch Başarısız"_s},
        {"over the size limit", urlOf(u"/b.m3u"_s), true, 20, a, true, false, tooLarge, u"larger than the limit of 20 bytes"_s},
        {"over the size limit without cache", urlOf(u"/b.m3u"_s), false, 20, {}, false, false, tooLarge, u"larger than the limit"_s},
        {"a web page with cache", urlOf(u"/portal"_s), true, big, a, true, false, {}, u"a web page, not a playlist"_s},
        {"a web page without cache", urlOf(u"/portal"_s), false, big, {}, false, false, l10n().playlistIsWebPage(),
         u"a web page, not a playlist"_s},
        {"only multicast streams", urlOf(u"/rtp.m3u"_s), false, big, {}, false, false, l10n().playlistHasNoHttpStreams(),
         u"holds no entries"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        syncWait(cache.clear());
        syncWait(settings->clear());
        settingsNotifier->invalidate();
        // The seed is stored under the very address about to fail, since text recorded for another
        // address would belong to a different playlist. Its age of one hour also keeps the old
        // stamp distinct from one taken now, because the manual clock stands still during the
        // load.
        if (c.cached)
            seedCache(c.url, kHour);
        settingsNotifier->saveM3uUrl(c.url);
        settingsNotifier->set(Storage::Settings::updateInterval, 0);
        // A missing stamp reads as -1 before and after, so a failed load without a cache counts as
        // not moved.
        const qint64 stampBefore = settings->get(Storage::Settings::m3uLastUpdate.name).toInteger(-1);
        auto notifier = make(c.maxBytes);
        LogCapture log;
        const int requestsBefore = int(server.requests().size());
        // The load is started here but awaited only further down, which leaves room to move the
        // scheduler while the request is open.
        QCoro::Task<void> load = notifier->initData();
        if (QString(c.what) == u"slow") {
            // The request must have reached the server before time is advanced. Moving the clock
            // earlier could pass the limit before the inactivity timer was running, and the load
            // would then hang.
            ASSERT_TRUE(waitUntil([&] { return server.requests().size() > requestsBefore; }));
            scheduler.advance(ChannelNotifier::kPlaylistInactivityTimeoutMs + 1);
        }
        syncWait(std::move(load));
        const ChannelState &state = notifier->state();
        EXPECT_EQ(channelNames(state), c.expectedNames);
        EXPECT_EQ(state.isOfflineMode, c.offline);
        EXPECT_FALSE(state.isLoading);
        EXPECT_EQ(state.errorMessage.value_or(QString()), c.error);
        EXPECT_EQ(settings->get(Storage::Settings::m3uLastUpdate.name).toInteger(-1) != stampBefore, c.stampMoves);
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logged)) << log.lines().join(u'\n').toStdString();
        }
        // A download becomes the offline copy (in UTF-8) only when it was read whole; a
        // failed one leaves the old copy, and nothing staged, behind.
        const std::optional<QByteArray> copy = c.stampMoves ? std::optional(c.copy)
                                               : c.cached   ? std::optional(kPlaylistA)
                                                            : std::nullopt;
        const QDir folder = QFileInfo(cache.pathOf(u"cached_m3u_data_v2"_s)).dir();
        // Polled because the copy may be finished after the load returns. Both sides are optional,
        // so a failure without a cache expects no copy at all, while a failure with one expects
        // playlist A's text unchanged.
        EXPECT_TRUE(waitUntil([&] {
            return syncWait(cache.getUtf8(u"cached_m3u_data_v2"_s)) == copy
                && folder.entryList({u"*.download"_s}, QDir::Files).isEmpty();
        }));
        settle(*notifier);
        // Checked after settle(), when the snapshot writes are through; before that a temporary
        // file could belong to a write still in progress.
        EXPECT_EQ(QDir(QFileInfo(cache.pathOf(u"cached_m3u_data_v2"_s)).path()).entryList({u"*.tmp"_s}), QStringList());
    }
}

// Four calls must end in two requests. The plain second call joins the running load, the first
// forced call queues behind it, and the second forced call joins the queued one.
TEST_F(ChannelNotifierTest, LoadsRunOneAtATime)
{
    QList<QPointer<HttpTestReply>> held;
    // The server keeps each reply unanswered until the test sends it, so the test decides how long
    // a load stays open and can count the loads that have really started.
    server.route("GET", u"/held.m3u"_s, [&](const HttpTestRequest &, HttpTestReply &reply) { held.append(&reply); });
    settingsNotifier->saveM3uUrl(urlOf(u"/held.m3u"_s));
    settingsNotifier->set(Storage::Settings::updateInterval, 0);
    auto notifier = make();

    QCoro::Task<void> first = notifier->initData();
    QCoro::Task<void> joined = notifier->initData();
    QCoro::Task<void> forced = notifier->initData(true);
    QCoro::Task<void> forcedToo = notifier->initData(true);
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    held[0]->send(200, kPlaylistA);
    syncWait(std::move(first));
    syncWait(std::move(joined));
    // The forced load starts only after the first has finished.
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    // The two loads get different playlists, so the final state proves that the forced load's
    // result replaced the first one's.
    held[1]->send(200, kPlaylistB);
    syncWait(std::move(forced));
    syncWait(std::move(forcedToo));
    EXPECT_EQ(requestsTo(u"/held.m3u"_s), 2);
    EXPECT_EQ(channelNames(notifier->state()), QStringList{u"B Spor"_s});

    // Once both have finished, a plain call starts a new load.
    QCoro::Task<void> later = notifier->initData();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 3; }));
    held[2]->send(200, kPlaylistA);
    syncWait(std::move(later));
    EXPECT_EQ(requestsTo(u"/held.m3u"_s), 3);
}

TEST_F(ChannelNotifierTest, LoadPublishesGuideAndPersistsTheSnapshot)
{
    usePlaylist(u"/a.m3u"_s);
    auto notifier = make();
    syncWait(notifier->initData());
    const ChannelState &state = notifier->state();
    EXPECT_EQ(state.discoveredEpgUrl, u"http://guide.example/a.xml"_s);
    // Playlist A's three entries are sorted by kind: "A Dizi S01E01" gives one series and "A Film"
    // one movie. The snapshot file read at the end still holds all three as channels.
    EXPECT_EQ(state.allSeries->size(), 1u);
    EXPECT_EQ(notifier->movieItems()->size(), 1u);
    ASSERT_EQ(state.heroMovies->size(), 1u);
    EXPECT_EQ(state.heroMovies->at(0)->name(), u"A Film"_s);
    ASSERT_TRUE(waitUntil([&] { return settings->contains(Storage::Settings::cachedXtreamSource.name); }));
    // The stored key must equal the active one, because the next start compares them to decide
    // whether the snapshot belongs to the current source. The key also must not show the
    // playlist's address.
    EXPECT_EQ(settings->get(Storage::Settings::cachedXtreamSource.name).toString(), notifier->activeSourceKey());
    EXPECT_FALSE(notifier->activeSourceKey().contains(u"a.m3u"_s));
    const auto file = syncWait(cache.filePath(u"xtream_cache_channels"_s));
    ASSERT_TRUE(file);
    EXPECT_EQ(CatalogSnapshot::decodeChannelsFromFile(*file).size(), 3u);
}

TEST_F(ChannelNotifierTest, FastBootPublishesTheSnapshotBeforeAnyRequest)
{
    usePlaylist(u"/a.m3u"_s, 72);
    {
        // The first notifier only leaves a snapshot behind. It is destroyed at the end of the
        // block, so the next one has nothing but the stored files and settings to start from.
        auto first = make();
        syncWait(first->initData());
        ASSERT_TRUE(waitUntil([&] { return settings->contains(Storage::Settings::cachedXtreamSource.name); }));
    }
    // Trending rows stored by an earlier run become the hero rows.
    M3UChannel::Fields trend;
    trend.name = u"Trend"_s;
    trend.url = u"http://t/1"_s;
    trend.group = u"T"_s;
    trend.type = StreamType::movie;
    syncWait(cache.putUtf8(u"trend_m"_s, CatalogSnapshot::encodeChannels({M3UChannel(trend)})));
    // The interval has passed: the next start refetches, but only after the snapshot is up.
    clock.advance(100 * kHour);
    const int before = int(server.requests().size());
    auto notifier = make();
    // -1 means no filled state has been seen yet. The slot records the request count once, at the
    // first state that has channels, so 0 proves the snapshot was shown before the network was
    // touched.
    int requestsAtSnapshot = -1;
    QObject::connect(notifier.get(), &ChannelNotifier::stateChanged, [&] {
        if (requestsAtSnapshot < 0 && !notifier->state().allChannels->empty())
            requestsAtSnapshot = int(server.requests().size()) - before;
    });
    notifier->build();
    EXPECT_TRUE(notifier->state().isLoading); // the first state, before the event loop runs
    syncWait(notifier->bootDone());
    EXPECT_EQ(requestsAtSnapshot, 0);
    EXPECT_FALSE(notifier->state().isLoading);
    ASSERT_EQ(notifier->state().heroMovies->size(), 1u);
    EXPECT_EQ(notifier->state().heroMovies->at(0)->name(), u"Trend"_s);
    syncWait(notifier->initData());
    // One request came from the first notifier and one from the refetch due after 100 hours
    // against an interval of 72.
    EXPECT_EQ(requestsTo(u"/a.m3u"_s), 2);
    EXPECT_GT(settings->get(Storage::Settings::playlistLastRefreshTs.name).toInteger(), 0);
}

// A start inside the update interval shows the snapshot and reads no playlist: the guide its
// header named must still load, from the address kept with the snapshot, and stay the one the
// guide screen refreshes.
TEST_F(ChannelNotifierTest, ThePlaylistsOwnGuideLoadsAgainAfterARestart)
{
    server.route("GET", u"/g.m3u"_s, HttpTestResponse{200, {}, serveGuideAndItsPlaylist()});
    usePlaylist(u"/g.m3u"_s, 72);
    const QString guideUrl = urlOf(u"/guide.xml"_s);
    startGuide();
    {
        auto first = make();
        first->build();
        syncWait(first->bootDone());
        syncWait(first->initData());
        ASSERT_TRUE(waitUntil([&] { return guide->hasData(); }));
        // The second start is meant to read the guide from disk, so the file must exist before the
        // first service is replaced.
        ASSERT_TRUE(waitUntil([&] { return guideFileExists(guideUrl); }));
        settle(*first);
    }
    ASSERT_EQ(requestsTo(u"/guide.xml"_s), 1);

    // One hour is well inside the 72-hour interval, so the next start has no reason to read the
    // playlist and depends on the stored guide address.
    clock.advance(kHour);
    startGuide();
    auto notifier = make();
    notifier->build();
    syncWait(notifier->bootDone());
    syncWait(notifier->initData());
    EXPECT_EQ(requestsTo(u"/g.m3u"_s), 1); // the snapshot stood in for the playlist
    EXPECT_EQ(notifier->state().discoveredEpgUrl, guideUrl);
    EXPECT_TRUE(waitUntil([&] { return guide->hasData(); }));
    EXPECT_EQ(guide->loadedKey(), guideUrl);
    EXPECT_EQ(guide->programsForChannel(u"A Haber"_s, std::nullopt).value(0).title, u"Gündem"_s);

    // The guide screen's refresh: the sources it finds in the state, fetched afresh.
    const QStringList sources = EpgHandOff::sourcesFor(settingsNotifier->state(), notifier->state().discoveredEpgUrl);
    EXPECT_EQ(sources, QStringList{guideUrl});
    syncWait(guide->load(sources, true));
    // One request from the first run and one from this forced refresh. The restart in between
    // added none, so its programmes came from the disk file.
    EXPECT_EQ(requestsTo(u"/guide.xml"_s), 2);
}

// A snapshot written before the guide address was kept beside it still shows; the guide then
// waits for the next read of the playlist.
TEST_F(ChannelNotifierTest, ASnapshotWithoutAKeptGuideAddressStillShows)
{
    usePlaylist(u"/a.m3u"_s, 72);
    {
        auto first = make();
        first->build();
        syncWait(first->bootDone());
        syncWait(first->initData());
        settle(*first);
    }
    // Confirms that the address was stored at all; without this check, deleting the key could be a
    // no-op and the rest would prove nothing.
    ASSERT_EQ(settings->get(Storage::Settings::cachedEpgUrl.name).toString(), u"http://guide.example/a.xml"_s);
    syncWait(settings->deleteKey(Storage::Settings::cachedEpgUrl.name));
    auto notifier = make();
    notifier->build();
    syncWait(notifier->bootDone());
    EXPECT_EQ(channelNames(notifier->state()), (QStringList{u"A Haber"_s, u"A Film"_s, u"A Dizi S01E01"_s}));
    EXPECT_FALSE(notifier->state().discoveredEpgUrl);
    syncWait(notifier->initData());
    EXPECT_EQ(requestsTo(u"/a.m3u"_s), 1);
}

TEST_F(ChannelNotifierTest, ALocalPlaylistLoadsTheGuideItsHeaderNames)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString path = QDir(folder()).filePath(u"own_guide.m3u"_s);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(serveGuideAndItsPlaylist());
    }
    settingsNotifier->saveM3uUrl(path);
    const QString guideUrl = urlOf(u"/guide.xml"_s);
    // The first pass reads the file and the second starts from the snapshot, with the same
    // expectations for both. The notifier is local to the loop body, so it is gone before
    // startGuide() replaces the service it points to.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start == 1 ? "the file read" : "a restart from the snapshot");
        startGuide();
        auto notifier = make();
        notifier->build();
        syncWait(notifier->bootDone());
        syncWait(notifier->initData());
        EXPECT_EQ(channelNames(notifier->state()), (QStringList{u"A Haber"_s, u"A Film"_s, u"A Dizi S01E01"_s}));
        EXPECT_EQ(notifier->state().discoveredEpgUrl, guideUrl);
        EXPECT_TRUE(waitUntil([&] { return guide->hasData(); }));
        EXPECT_EQ(guide->loadedKey(), guideUrl);
        EXPECT_TRUE(waitUntil([&] { return guideFileExists(guideUrl); }));
        settle(*notifier);
        clock.advance(kHour);
    }
    EXPECT_EQ(requestsTo(u"/guide.xml"_s), 1); // the second start read the guide's disk file
}

TEST_F(ChannelNotifierTest, TheEndOfTheFastBootStartsTheBackgroundSync)
{
    usePlaylist(u"/a.m3u"_s, 72);
    BackgroundSyncService::Dependencies syncDeps;
    syncDeps.openBox = [this](QString name) { return boxes.openBox(name); };
    syncDeps.scheduler = &scheduler;
    // Declared before the notifier, which keeps a plain pointer to it, so it is destroyed after
    // it.
    BackgroundSyncService sync(syncDeps);
    auto notifier = make(ChannelNotifier::kDefaultMaxPlaylistBytes, &sync);
    EXPECT_FALSE(sync.isRunning());
    notifier->build();
    syncWait(notifier->bootDone());
    EXPECT_TRUE(sync.isRunning()); // started, not awaited
    // Moves no time but lets work that is already due run. The pass finishes only after this,
    // which shows that bootDone() had not waited for it.
    scheduler.advance(0);
    ASSERT_TRUE(waitUntil([&] { return sync.passCount() == 1; }));
    EXPECT_FALSE(sync.isRunning());
}

TEST_F(ChannelNotifierTest, FastBootSkipsASnapshotOfAnotherSource)
{
    usePlaylist(u"/a.m3u"_s);
    {
        auto first = make();
        syncWait(first->initData());
        ASSERT_TRUE(waitUntil([&] { return settings->contains(Storage::Settings::cachedXtreamSource.name); }));
    }
    usePlaylist(u"/b.m3u"_s);
    auto notifier = make();
    // Collects each filled state, not just the last one. A snapshot of playlist A shown for a
    // moment and then replaced by B would pass a check of the final state alone.
    QStringList published;
    QObject::connect(notifier.get(), &ChannelNotifier::stateChanged, [&] {
        if (!notifier->state().allChannels->empty())
            published.append(channelNames(notifier->state()).join(u','));
    });
    notifier->build();
    syncWait(notifier->bootDone());
    syncWait(notifier->initData());
    EXPECT_FALSE(published.contains(u"A Haber,A Film,A Dizi S01E01"_s));
    EXPECT_EQ(channelNames(notifier->state()), QStringList{u"B Spor"_s});
}

TEST_F(ChannelNotifierTest, DamagedSnapshotTakesTheCorruptRoad)
{
    struct Case {
        const char *what;
        std::function<void(const QString &path)> damage;
    };
    // Each case breaks the file at a different stage: sealed with the right key but cut-off JSON,
    // sealed with another key, shortened to 20 bytes, and valid JSON of the wrong type. They must
    // all end in the same cleanup.
    const Case cases[] = {
        {"bad JSON", [](const QString &path) { ProtectedFile(path, kKey).write("[{\"name\":"); }},
        {"foreign key", [](const QString &path) { ProtectedFile(path, QByteArray(32, '\x01')).write("[]"); }},
        {"truncated envelope",
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.resize(20);
         }},
        {"an object, not an array", [](const QString &path) { ProtectedFile(path, kKey).write("{}"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        syncWait(cache.clear());
        syncWait(settings->clear());
        settingsNotifier->invalidate();
        usePlaylist(u"/a.m3u"_s);
        {
            auto first = make();
            syncWait(first->initData());
            ASSERT_TRUE(waitUntil([&] { return settings->contains(Storage::Settings::cachedXtreamSource.name); }));
        }
        c.damage(cache.pathOf(u"xtream_cache_channels"_s));
        // With no source key stored the start still opens the snapshot, as the logged decoding
        // failure shows. A key of another source would have made it skip the file.
        syncWait(settings->deleteKey(Storage::Settings::cachedXtreamSource.name));
        // A nonzero value is planted so that the later reading of 0 proves the cleanup reset it.
        syncWait(settings->put(Storage::Settings::xtreamLastUpdate.name, 123));
        LogCapture log;
        auto notifier = make();
        notifier->build();
        syncWait(notifier->bootDone());
        EXPECT_TRUE(log.contains(u"ChannelProvider: önbellek çözülemedi, temizleniyor: "_s));
        EXPECT_FALSE(QFile::exists(cache.pathOf(u"xtream_cache_channels"_s)));
        // Only the channels file was damaged, yet the series file has to go too, since the two
        // describe one catalogue.
        EXPECT_FALSE(QFile::exists(cache.pathOf(u"xtream_cache_series"_s)));
        EXPECT_EQ(settings->get(Storage::Settings::xtreamLastUpdate.name).toInteger(), 0);
        syncWait(notifier->initData());
        EXPECT_EQ(channelNames(notifier->state()).size(), 3);
        settle(*notifier);
    }
}

TEST_F(ChannelNotifierTest, SourceSwitchDiscardsTheCatalogue)
{
    usePlaylist(u"/a.m3u"_s);
    auto notifier = make();
    notifier->build();
    syncWait(notifier->bootDone());
    syncWait(notifier->initData());
    ASSERT_TRUE(waitUntil([&] { return settings->contains(Storage::Settings::cachedXtreamSource.name); }));
    ASSERT_FALSE(notifier->state().heroMovies->empty());

    // Another M3U playlist.
    usePlaylist(u"/b.m3u"_s);
    // The discard is a passing state, so the handler remembers whether any change showed loading
    // together with empty rows. The channel list alone would not do, because hero movies could
    // linger from the old source.
    bool sawDiscard = false;
    auto connection = QObject::connect(notifier.get(), &ChannelNotifier::stateChanged, [&] {
        const ChannelState &s = notifier->state();
        sawDiscard |= s.isLoading && s.allChannels->empty() && s.heroMovies->empty();
    });
    syncWait(notifier->refresh(true));
    EXPECT_TRUE(sawDiscard);
    EXPECT_EQ(channelNames(notifier->state()), QStringList{u"B Spor"_s});
    QObject::disconnect(connection);
    // The key from the first playlist is already stored, so waiting for its mere presence would
    // end at once. Comparing the value waits for the new snapshot.
    ASSERT_TRUE(waitUntil([&] { return settings->get(Storage::Settings::cachedXtreamSource.name).toString() == notifier->activeSourceKey(); }));

    // An Xtream Codes account: discarded, and its loader runs.
    settingsNotifier->saveXtreamCodes(u" Panel.Example "_s, u"user"_s, u"pw"_s);
    syncWait(notifier->refresh());
    EXPECT_TRUE(notifier->state().allChannels->empty());
    EXPECT_TRUE(notifier->state().heroMovies->empty());
    // The typed " Panel.Example " reaches the loader trimmed but with its capitals, while the
    // source key is in lower case and joined with the user name. Different spellings of a host
    // thus name one source.
    EXPECT_EQ(xtreamLoads, QStringList{u"Panel.Example"_s});
    EXPECT_EQ(notifier->activeSourceKey(), u"panel.example|user"_s);
}

TEST_F(ChannelNotifierTest, RefreshLoadsAnEmptyCatalogueAndSkipsAnUnchangedProfile)
{
    // The first load finds no playlist address.
    auto notifier = make();
    notifier->build();
    syncWait(notifier->bootDone());
    syncWait(notifier->initData());
    EXPECT_EQ(notifier->state().errorMessage, l10n().urlNotFound());

    usePlaylist(u"/a.m3u"_s);
    // The same forced call behaves differently depending on what is loaded: here the catalogue is
    // empty, so it fetches. The repeat below finds categories already calculated for this profile
    // and makes no request.
    syncWait(notifier->refresh(true));
    EXPECT_EQ(channelNames(notifier->state()).size(), 3);
    EXPECT_FALSE(notifier->state().errorMessage);

    LogCapture log;
    syncWait(notifier->refresh(true));
    EXPECT_TRUE(log.contains(u"ChannelProvider: refresh atlandı (kategoriler zaten \"default\" profili için hesaplı)"_s));
    EXPECT_EQ(requestsTo(u"/a.m3u"_s), 1);
}

TEST_F(ChannelNotifierTest, OnlyTheNewestCategorisationIsApplied)
{
    usePlaylist(u"/a.m3u"_s);
    auto notifier = make();
    syncWait(notifier->initData());
    const ChannelList channels = notifier->state().allChannels;
    const SeriesList series = notifier->state().allSeries;

    syncWait(settings->put(Storage::Settings::hiddenCategories.name, QCborArray{u"Haber"_s}));
    // Each calculation takes the hidden categories as stored at that moment. The results are then
    // applied in reverse order, newer first, and the late arrival of the older one must be
    // ignored, or "Haber" would be hidden again.
    CategorizedCatalog older = syncWait(notifier->calculateCategories(channels, series));
    syncWait(settings->put(Storage::Settings::hiddenCategories.name, QCborArray{u"Filmler"_s}));
    CategorizedCatalog newer = syncWait(notifier->calculateCategories(channels, series));
    syncWait(notifier->applyData(channels, series, std::move(newer)));
    syncWait(notifier->applyData(channels, series, std::move(older)));
    EXPECT_EQ(*notifier->state().hiddenGroups, QSet<QString>{u"Filmler"_s});
}

TEST_F(ChannelNotifierTest, WrongShapedStoredValuesReadAsAbsent)
{
    usePlaylist(u"/a.m3u"_s);
    // One value has the wrong type altogether, text instead of a list; the other is a list with
    // numbers in place of addresses. Both are logged and ignored, and the playlist still loads in
    // full.
    syncWait(settings->put(Storage::Settings::hiddenCategories.name, u"Haber"_s));
    syncWait(settings->put(Storage::Settings::brokenStreams.name, QCborArray{1, 2}));
    LogCapture log;
    auto notifier = make();
    syncWait(notifier->initData());
    EXPECT_TRUE(notifier->state().hiddenGroups->isEmpty());
    EXPECT_EQ(channelNames(notifier->state()).size(), 3);
    EXPECT_TRUE(log.contains(u"hidden_categories beklenmeyen biçimde"_s));
    EXPECT_TRUE(log.contains(u"broken_streams beklenmeyen biçimde"_s));
}

TEST_F(ChannelNotifierTest, FavouritesRowFollowsTheBoxAfterAQuietPeriod)
{
    std::shared_ptr<Box> favorites = syncWait(boxes.openBox(Storage::Boxes::favorites.name));
    usePlaylist(u"/a.m3u"_s);
    auto notifier = make();
    notifier->build();
    syncWait(notifier->bootDone());
    syncWait(notifier->initData());
    ASSERT_TRUE(notifier->state().favoriteItems->empty());
    const qint64 revision = notifier->state().uiRevision;

    // Keys are the profile's name, an underscore and the stream address. Only the "default" entry
    // belongs to the profile in use, so two writes must give a row of one item.
    syncWait(favorites->put(u"default_http://a.example/live/1.ts"_s, QCborMap{}));
    syncWait(favorites->put(u"other_http://a.example/movie/2.mp4"_s, QCborMap{}));
    // One millisecond short of the quiet period nothing may change, and the next millisecond
    // completes it. Both writes fall into the same period, so uiRevision rises by one and not by
    // two.
    scheduler.advance(ChannelNotifier::kFavoritesDebounceMs - 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(notifier->state().favoriteItems->empty());
    scheduler.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !notifier->state().favoriteItems->empty(); }));
    ASSERT_EQ(notifier->state().favoriteItems->size(), 1u);
    EXPECT_EQ(std::get<const M3UChannel *>(notifier->state().favoriteItems->at(0))->name(), u"A Haber"_s);
    EXPECT_EQ(notifier->state().uiRevision, revision + 1);
    settle(*notifier);
}

TEST_F(ChannelNotifierTest, ALocalPlaylistThatCannotBeReadSaysWhy)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QString inside = QDir(folder()).filePath(u"home.m3u"_s);
    write(inside, kPlaylistB);
    QTemporaryDir elsewhere;
    const QString outside = QDir(elsewhere.path()).filePath(u"elsewhere.m3u"_s);
    write(outside, kPlaylistB);

    struct Case {
        const char *what;
        QString path;
        qint64 maxBytes;
        QString error;
    };
    const qint64 big = ChannelNotifier::kDefaultMaxPlaylistBytes;
    // The file outside the folder exists and holds a valid playlist, yet gets the same message as
    // a missing one: its location decides, not its content. The 72-byte file breaks the limit of
    // 20 and loads under the default limit.
    const Case cases[] = {
        {"over the size limit", inside, 20, l10n().playlistTooLarge(1, 0)},
        {"a file outside the playlists folder", outside, big, l10n().playlistNotOnThisDevice()},
        {"a missing file", QDir(folder()).filePath(u"gone.m3u"_s), big, l10n().playlistNotOnThisDevice()},
        {"a readable one", inside, big, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        syncWait(cache.clear());
        syncWait(settings->clear());
        settingsNotifier->invalidate();
        settingsNotifier->saveM3uUrl(c.path);
        auto notifier = make(c.maxBytes);
        syncWait(notifier->initData());
        const ChannelState &state = notifier->state();
        EXPECT_FALSE(state.isLoading);
        EXPECT_EQ(state.errorMessage.value_or(QString()), c.error);
        EXPECT_EQ(channelNames(state), c.error.isEmpty() ? QStringList{u"B Spor"_s} : QStringList{});
        settle(*notifier);
    }
}

TEST(ChannelNotifierProfiles, AFailingPlaylistNeverShowsAnotherProfilesItems)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refusedUrl = u"http://127.0.0.1:"_s + QString::number(closed.serverPort()) + u"/p.m3u"_s;
    closed.close();
    QTemporaryDir elsewhere;

    struct Case {
        const char *what;
        // Called anew for each case because the address can depend on that case's server port or
        // playlists folder. It also sets up what the address leads to, such as a route or a file.
        std::function<QString(ProfileFixture &f, HttpTestServer &server)> address;
        QString error;
    };
    const Case cases[] = {
        {"404",
         [](ProfileFixture &, HttpTestServer &server) {
             server.route("GET", u"/gone.m3u"_s, HttpTestResponse{404, {}, "not here"});
             return server.url(u"/gone.m3u"_s).toString();
         },
         l10n().playlistHttpError(404)},
        {"a closed port", [&](ProfileFixture &, HttpTestServer &) { return refusedUrl; },
         l10n().connectionErrorCheckInternet()},
        {"an empty file",
         [](ProfileFixture &f, HttpTestServer &) {
             const QString path = f.playlistsFolder + u"/empty.m3u"_s;
             QFile file(path);
             // Opening for writing creates the file with no content, which is all this case needs.
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return path;
         },
         l10n().playlistEmptyOrInvalid()},
        {"a web page",
         [](ProfileFixture &, HttpTestServer &server) {
             server.route("GET", u"/portal"_s, HttpTestResponse{200, {}, "<html><body>Sign in</body></html>"});
             return server.url(u"/portal"_s).toString();
         },
         l10n().playlistIsWebPage()},
        {"a file outside the playlists folder",
         [&](ProfileFixture &, HttpTestServer &) {
             const QString path = elsewhere.filePath(u"other.m3u"_s);
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(kPlaylistA);
             return path;
         },
         l10n().playlistNotOnThisDevice()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Everything is created afresh for each case, with the notifier last because it points to
        // all the others and must be destroyed before them.
        ProfileFixture f;
        HttpTestServer server;
        server.route("GET", u"/a.m3u"_s, HttpTestResponse{200, {}, kPlaylistA});
        HttpClient http{f.scheduler};
        CatalogCache cache{f.dir.path(), kKey, &f.store};
        syncWait(f.playlists->put(u"p1"_s, ProfileFixture::m3uEntry(u"p1"_s, server.url(u"/a.m3u"_s).toString())));
        syncWait(f.playlists->put(u"p2"_s, ProfileFixture::m3uEntry(u"p2"_s, c.address(f, server))));

        ChannelNotifier::Dependencies deps;
        deps.settings = f.settingsBox;
        deps.settingsNotifier = f.settings.get();
        deps.profile = f.profile.get();
        deps.boxes = &f.store;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &f.clock;
        deps.scheduler = &f.scheduler;
        deps.openLocalPlaylist = [folder = f.playlistsFolder](QString path) {
            return LocalPlaylistService::openLocalM3u(std::move(path), kKey, ChannelNotifier::kDefaultMaxPlaylistBytes,
                                                      folder);
        };
        ChannelNotifier notifier(std::move(deps));

        // The first profile's playlist loads, and its text is cached.
        syncWait(f.profile->selectProfile(ProfileFixture::makeProfile(u"1"_s, u"p1"_s)));
        notifier.build();
        syncWait(notifier.bootDone());
        syncWait(notifier.initData());
        ASSERT_TRUE(shownNames(notifier.state()).contains(u"A Haber"_s));
        // Both the cached text and the snapshot of the first profile must be on disk before the
        // switch. Otherwise there would be nothing that could leak, and the check would pass
        // without proving anything.
        ASSERT_TRUE(waitUntil([&] {
            return QFile::exists(cache.pathOf(u"cached_m3u_data_v2"_s))
                && f.settingsBox->contains(Storage::Settings::cachedXtreamSource.name);
        }));

        // The second profile is picked as the profile screen does it.
        QStringList leaked;
        // Connected only now, so the first profile's own states are not counted. From here on each
        // published state is searched, because an item shown briefly during the failing load would
        // be missed by a look at the end.
        QObject::connect(&notifier, &ChannelNotifier::stateChanged, [&] {
            for (const QString &name : shownNames(notifier.state())) {
                if (name.startsWith(u"A "_s))
                    leaked.append(name);
            }
        });
        syncWait(f.profile->selectProfile(ProfileFixture::makeProfile(u"2"_s, u"p2"_s)));
        // The failing load may neither keep the old catalogue nor fall back on the cached text,
        // which was stored for the first profile's address. What remains is an empty state with
        // the reason for the failure.
        syncWait(notifier.refresh(true));
        EXPECT_TRUE(leaked.isEmpty()) << leaked.join(u", "_s).toStdString();
        EXPECT_TRUE(shownNames(notifier.state()).isEmpty());
        EXPECT_FALSE(notifier.state().isLoading);
        EXPECT_EQ(notifier.state().errorMessage.value_or(QString()), c.error);
    }
}
