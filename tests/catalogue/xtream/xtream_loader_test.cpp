/*
 * Runs XtreamLoader the way the application does, through a ChannelNotifier that boots, shows the
 * stored snapshot and then decides whether to fetch from a fake panel. Settings, snapshot cache,
 * client state and manual clock belong to the fixture and outlive each notifier, so making a
 * second notifier plays a later start of the program. The tests look at what a load leaves behind:
 * the catalogue shown, the error message, the time stamp of the last good load, the snapshot and
 * the guide addresses handed on. A load returns before its snapshot is written, so settle() has to
 * come before anything that relies on that.
 */
#include "catalogue/xtream/xtream_loader.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/categories/category_names.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/xtream/xtream_client_state.h"
#include "guide/epg_hand_off.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/fake_xtream_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kKey(32, '\x3c');
const QString kUser = u"ada lovelace"_s;
// Stream addresses carry the password as a path segment. A raw '/' would split it in two, so this
// value checks the escaping as well as the blank does.
const QString kPass = u"pa ss/1"_s;
constexpr qint64 kHour = 3'600'000;

QCoro::Task<std::shared_ptr<Box>> openLazy(BoxStore *boxes, QString name)
{
    BoxOptions options;
    options.lazy = true;
    co_return co_await boxes->openBox(name, options);
}

// Runs the event loop while it waits, so replies and queued calls can get through. After ten
// seconds it gives up and returns false, which the callers assert on.
bool waitUntil(const std::function<bool()> &done) { return QTest::qWaitFor(done, 10000); }

// The pointer leads into the state's own list and is good only as long as that list is. It is null
// for an unknown id, so callers assert before they use it.
const M3UChannel *findChannel(const ChannelState &state, const QString &streamId)
{
    for (const M3UChannel &c : *state.allChannels) {
        if (c.streamId() == streamId)
            return &c;
    }
    return nullptr;
}

// A programme guide that downloads each source it is handed, as the guide service does.
class DownloadingGuide : public EpgLoader {
public:
    explicit DownloadingGuide(HttpClient &http) : m_http(http) {}
    // The sources are noted and `running` is raised before the first co_await, so a test sees the
    // hand-off as soon as the call returns. The answers follow later, one download after the
    // other.
    QCoro::Task<void> loadMultiple(QStringList sources, bool force) override
    {
        EXPECT_FALSE(force);
        handed.append(sources);
        ++running;
        for (const QString &source : sources) {
            HttpRequest request;
            request.url = QUrl(source);
            const HttpResponse response = co_await m_http.send(std::move(request));
            answers.append({response.status, response.body});
        }
        --running;
    }
    // One inner list for each call, so a test can tell several hand-offs from one with several
    // sources.
    QList<QStringList> handed;
    QList<std::pair<int, QByteArray>> answers;
    int running = 0; // downloads still on their way

private:
    HttpClient &m_http;
};

// Lets a newer categorisation overtake the next one the notifier starts. That one is caught
// as it builds its payload (a stored value of the wrong shape makes it log a line there,
// before its worker starts); every worker thread is then held until `overtake` has run on
// the event loop, so the caught one's result arrives after the newer one has started.
class Overtaker {
public:
    // A Qt message handler is a plain function and cannot carry an object, so the instance is
    // published in s_current before the handler goes in. For that reason only one Overtaker can be
    // active at a time.
    explicit Overtaker(std::function<void()> overtake) : m_overtake(std::move(overtake))
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&Overtaker::handle);
    }
    // The handler is taken out before s_current is cleared. Workers still held, because the queued
    // call did not get to run, are released here; otherwise the global pool would stay blocked for
    // the tests that follow.
    ~Overtaker()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
        m_gate->release(m_held);
    }
    bool fired() const { return m_fired; }

private:
    // Sees each log line of the program. It acts once, on the application's main thread, when the
    // line about hidden_categories appears, and lets the other lines pass.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        Overtaker *self = s_current;
        if (self && !self->m_fired && QThread::currentThread() == qApp->thread()
            && message.contains(u"hidden_categories beklenmeyen biçimde"_s)) {
            // Set before anything else, so that a later line with the same text cannot hold the
            // pool a second time.
            self->m_fired = true;
            QThreadPool *pool = QThreadPool::globalInstance();
            // As many blockers as the pool has threads: with eight threads, eight tasks wait for
            // one permit each, and work queued after them cannot start until they are released.
            self->m_held = pool->maxThreadCount();
            for (int i = 0; i < self->m_held; ++i)
                pool->start([gate = self->m_gate] { gate->acquire(); });
            // Queued instead of called directly: the handler runs in the middle of the caught
            // categorisation, and the newer one must not start before that has finished its
            // payload and returned to the event loop.
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    self->m_overtake();
                    // Released after the overtaking call, so the newer categorisation has begun
                    // before a held worker can deliver the older result. The exchange sets the
                    // count to 0, which keeps the destructor from releasing the same permits
                    // again.
                    self->m_gate->release(std::exchange(self->m_held, 0));
                },
                Qt::QueuedConnection);
        }
        // Passes the line on, so the handler that was there before still gets each message.
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }

    static inline Overtaker *s_current = nullptr;
    std::function<void()> m_overtake;
    QtMessageHandler m_previous = nullptr;
    // Shared with the blocking tasks, which hold their own reference; the semaphore stays valid
    // for a worker that wakes up after this object is gone.
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    int m_held = 0;
    bool m_fired = false;
};

// The notifiers are locals of the tests and so are destroyed before the fixture members they point
// to.
class XtreamLoaderTest : public ::testing::Test {
protected:
    XtreamLoaderTest() : panel(kUser, kPass)
    {
        clock.setEpochMs(1'765'000'000'000);
        // The home has to be set before the first box is opened, which happens on the next line.
        boxes.setHome(dir.path());
        settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
        settingsNotifier = std::make_unique<SettingsNotifier>(settings);
        // Saved with a trailing slash on purpose; the expected stream addresses are built from the
        // address without it.
        settingsNotifier->saveXtreamCodes(panel.address() + u"/"_s, kUser, kPass);
        // The interval is in hours. Tests that want a fetch advance the clock by 25 hours, just
        // past it.
        settingsNotifier->set(Storage::Settings::updateInterval, 24);
        XtreamClientState::Dependencies deps;
        deps.http = &http;
        deps.clock = &clock;
        deps.openArchiveBox = [this] { return openLazy(&boxes, Storage::Boxes::xtreamTvArchive.name); };
        client = std::make_unique<XtreamClientState>(std::move(deps));
    }

    // A download the guide started must not outlive it: it would write into a guide gone.
    ~XtreamLoaderTest() override
    {
        if (guide) {
            EXPECT_TRUE(waitUntil([&] { return guide->running == 0; }));
        }
    }

    // The notifier's own periodic refresh resets the stamps when its interval has passed;
    // these tests look at the loader's decision alone.
    std::unique_ptr<ChannelNotifier> make()
    {
        // Returns without waiting for the boot, so a test can look at the state between the
        // snapshot and the fetch; loaded() is for tests that need just the result.
        syncWait(settings->put(Storage::Settings::playlistLastRefreshTs.name, clock.epochMs()));
        ChannelNotifier::Dependencies deps;
        deps.settings = settings;
        deps.settingsNotifier = settingsNotifier.get();
        deps.boxes = &boxes;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        // Null unless the test has created a guide, which it must do before this point to have it
        // used.
        deps.guide = guide.get();
        deps.loadXtream = [this](ChannelNotifier &notifier, const SettingsState &state) {
            ++loads;
            // The client state is the fixture's, so the catch-up days learned in one load are
            // still known to the next notifier.
            return XtreamLoader::loadXtreamNative(notifier, state, *client, settings);
        };
        auto notifier = std::make_unique<ChannelNotifier>(std::move(deps));
        notifier->build();
        return notifier;
    }

    // Builds a notifier and waits for its first load to end.
    std::unique_ptr<ChannelNotifier> loaded()
    {
        auto notifier = make();
        // The boot is awaited first, since it puts a stored snapshot on display; the load asked
        // for next then meets a notifier that is ready.
        syncWait(notifier->bootDone());
        syncWait(notifier->initData());
        return notifier;
    }

    // A successful load writes the snapshot without waiting; let it land.
    void settle()
    {
        // Waits for the source mark to exist. Once a first load has written it this returns at
        // once, so it cannot be used to wait for a second snapshot.
        EXPECT_TRUE(waitUntil([&] { return settings->contains(Storage::Settings::cachedXtreamSource.name); }));
    }

    // Reads 0 as long as no load has succeeded, which is what the failure tests compare with.
    qint64 stamp() const { return settings->get(Storage::Settings::xtreamLastUpdate.name).toInteger(); }

    // Declared in order of need: the cache takes the directory and the boxes, the scheduler the
    // clock, the HTTP client the scheduler. The guide stands after the HTTP client it refers to
    // and is destroyed before it.
    QTemporaryDir dir;
    BoxStore boxes;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    HttpClient http{scheduler};
    CatalogCache cache{dir.path(), kKey, &boxes};
    FakeXtreamServer panel;
    std::shared_ptr<Box> settings;
    std::unique_ptr<SettingsNotifier> settingsNotifier;
    std::unique_ptr<XtreamClientState> client;
    std::unique_ptr<DownloadingGuide> guide;
    int loads = 0;
};

} // namespace

TEST_F(XtreamLoaderTest, AQuirkyPanelLoadsIntoTheCatalogue)
{
    // Capturing begins before the load, so the check at the end for the password covers everything
    // the load logged.
    LogCapture log;
    auto notifier = loaded();
    const ChannelState &state = notifier->state();
    ASSERT_FALSE(state.isLoading);
    EXPECT_FALSE(state.errorMessage);
    settle();

    // Live channels in list order, then movies; the elements without an id or object are gone.
    QStringList names;
    for (const M3UChannel &c : *state.allChannels)
        names.append(c.name());
    // Six live channels, then three movies. Entries with no usable name stay in the catalogue
    // under a fallback name, a different one for each kind.
    EXPECT_EQ(names, (QStringList{u"News One"_s, u"Sport Two"_s, u"12345"_s, u"Bilinmeyen"_s, u"Caf\uFFFD Latin"_s,
                                  u"Dup key wins"_s, u"Movie A"_s, u"Movie B"_s, u"Bilinmeyen Filmler"_s}));

    struct Case {
        QString id;
        QString url;
        QString group;
        std::optional<QString> tvgId;
        std::optional<qint64> added;
        std::optional<qint64> chno;
    };
    // One trailing "/" of the server goes; user and password are path segments.
    const QString base = panel.address();
    // The blank becomes %20 and the slash %2F, so "pa ss/1" stays a single segment.
    const QString account = u"/ada%20lovelace/pa%20ss%2F1/"_s;
    // The expected rows also fix what absence looks like: a missing guide id, date or channel
    // number is nullopt, not an empty text or 0, while a missing category gives the fallback group
    // of its kind.
    const Case cases[] = {
        {u"101"_s, base + u"/live"_s + account + u"101.ts"_s, u"News"_s, u"news.one"_s, 1700000000, 1},
        {u"102"_s, base + u"/live"_s + account + u"102.ts"_s, u"Sport HD"_s, std::nullopt, 1700000000, 2},
        {u"103"_s, base + u"/live"_s + account + u"103.ts"_s, u"Canlı TV"_s, std::nullopt, std::nullopt, std::nullopt},
        {u"104"_s, base + u"/live"_s + account + u"104.ts"_s, u"Canlı TV"_s, std::nullopt, std::nullopt, std::nullopt},
        {u"106"_s, base + u"/live"_s + account + u"106.ts"_s, u"Bilinmeyen"_s, std::nullopt, std::nullopt, std::nullopt},
        {u"201"_s, base + u"/movie"_s + account + u"201.mkv"_s, u"Action"_s, std::nullopt, 1690000000, std::nullopt},
        {u"202"_s, base + u"/movie"_s + account + u"202.mp4"_s, u"Drama"_s, std::nullopt, std::nullopt, std::nullopt},
        {u"203"_s, base + u"/movie"_s + account + u"203.mp4"_s, u"Filmler"_s, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const M3UChannel *item = findChannel(state, c.id);
        // Stops here on a missing id, as the checks below dereference the pointer.
        ASSERT_TRUE(item) << c.id.toStdString();
        EXPECT_EQ(item->url(), c.url);
        EXPECT_EQ(item->group(), c.group) << c.id.toStdString();
        EXPECT_EQ(item->tvgId(), c.tvgId) << c.id.toStdString();
        EXPECT_EQ(item->dateAdded(), c.added) << c.id.toStdString();
        EXPECT_EQ(item->chno(), c.chno) << c.id.toStdString();
    }
    EXPECT_EQ(findChannel(state, u"202"_s)->rating(), u"8"_s);
    EXPECT_EQ(findChannel(state, u"201"_s)->type(), StreamType::movie);

    // The stream addresses reach the panel's streams with the account as it is.
    HttpRequest request;
    request.url = QUrl(findChannel(state, u"101"_s)->url());
    // Requesting the address proves that the panel reads the same account out of the path, which
    // comparing texts cannot show.
    EXPECT_EQ(syncWait(http.send(request)).status, 200);

    ASSERT_EQ(state.allSeries->size(), 3u);
    const TVSeries &show = state.allSeries->at(0);
    EXPECT_EQ(show.seriesId(), u"301"_s);
    EXPECT_EQ(show.group(), u"Comedy"_s);
    EXPECT_EQ(show.cast(), u"Ada, Bob"_s);
    // The cast is text even when what the panel gives is just "42".
    EXPECT_EQ(state.allSeries->at(1).cast(), u"42"_s);
    EXPECT_EQ(state.allSeries->at(1).group(), u"Diziler"_s);
    EXPECT_EQ(state.allSeries->at(1).dateAdded(), 1690000001);
    EXPECT_EQ(state.allSeries->at(2).name(), u"Bilinmeyen Dizi"_s);
    EXPECT_EQ(notifier->seriesItems()->size(), 3u);
    EXPECT_EQ(notifier->movieItems()->size(), 3u);

    EXPECT_EQ(client->archiveDaysFor(u"101"_s), 7);
    EXPECT_EQ(client->archiveDaysFor(u"102"_s), 1);
    // The manual clock stands still during the load, so the stamp equals the current time exactly.
    EXPECT_EQ(stamp(), clock.epochMs());
    EXPECT_TRUE(log.contains(u"öğe atlandı"_s));
    // Both spellings are looked for, since the password could get into a log line raw or as part
    // of an escaped address.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(u"pa ss"_s) || line.contains(u"pa%20ss"_s)) << line.toStdString();
}

TEST_F(XtreamLoaderTest, AFailedStreamListKeepsTheCachedCatalogue)
{
    auto first = loaded();
    settle();
    // Stamp and source mark are remembered here; a failed load must leave both as they are, or the
    // next start would take old data for fresh.
    const qint64 firstStamp = stamp();
    const QString sourceMark = settings->get(Storage::Settings::cachedXtreamSource.name).toString();

    struct Case {
        const char *what;
        QString action;
        FakeXtreamServer::Answer answer;
        bool refused = false;
    };
    const QByteArray vod = panel.data().vodStreams;
    // Covers each way a stream list can be unusable: a bad status, JSON of the wrong shape, a body
    // that stops halfway, no answer and broken JSON. The three lists take turns, as any one of
    // them failing has to stop the whole load.
    const Case cases[] = {
        {"a 404 movie list", u"get_vod_streams"_s, {404, "[]"}},
        {"an error object for the live list", u"get_live_streams"_s, {200, R"({"user_info":{"auth":0}})"}},
        {"a series object", u"get_series"_s, {200, R"({"series":[]})"}},
        {"a movie list cut off by the connection", u"get_vod_streams"_s, {200, vod, vod.size() / 2}},
        {"a movie list cut off inside a clean transfer", u"get_vod_streams"_s, {200, vod, vod.size() / 2, true}},
        {"no answer at all", u"get_series"_s, {}, true},
        {"not JSON", u"get_live_streams"_s, {200, "<html>"}},
        {"a series list with a trailing comma", u"get_series"_s,
         {200, XtreamPanelData::fixture(u"series_trailing_comma.json"_s)}},
    };
    for (const Case &c : cases) {
        // Failures leave the stamp where it was, so the age grows with each case, 25 hours, then
        // 50, and each load fetches.
        clock.advance(25 * kHour); // past the interval: the load fetches
        if (c.refused)
            panel.refuse(c.action);
        else
            panel.answer(c.action, c.answer);
        // loaded() would not do here: the list on display has to be noted after the boot and
        // before the fetch that fails.
        auto notifier = make();
        syncWait(notifier->bootDone());
        const auto shown = notifier->state().allChannels;
        ASSERT_FALSE(shown->empty()) << "fast boot shows the snapshot";
        // Started after the boot, so the failure line must come from the load awaited next.
        LogCapture log;
        syncWait(notifier->initData());
        EXPECT_TRUE(log.contains(u"ChannelProvider: Xtream Fetch Başarısız: "_s)) << c.what;
        // The lists are held through a pointer, so this asks for the very same list to stay, not
        // for an equal one built anew.
        EXPECT_EQ(notifier->state().allChannels, shown) << c.what;
        EXPECT_FALSE(notifier->state().isBackgroundLoading) << c.what;
        EXPECT_FALSE(notifier->state().errorMessage) << c.what;
        EXPECT_EQ(stamp(), firstStamp) << c.what;
        EXPECT_EQ(settings->get(Storage::Settings::cachedXtreamSource.name).toString(), sourceMark);
        // A configured answer stays until it is cleared; the next case must fail for its own
        // reason alone.
        panel.clearAnswer(c.action);
    }
}

TEST_F(XtreamLoaderTest, CategoryFailuresOnlyCostTheGroupNames)
{
    // Three different failures, one for each category list: a server error, a body that is not
    // JSON and no answer. Categories supply just the group names, so none of them may stop the
    // load.
    panel.answer(u"get_live_categories"_s, {500, "down"});
    panel.answer(u"get_vod_categories"_s, {200, "not json"});
    panel.refuse(u"get_series_categories"_s);
    auto notifier = loaded();
    const ChannelState &state = notifier->state();
    EXPECT_FALSE(state.errorMessage);
    ASSERT_TRUE(findChannel(state, u"101"_s));
    // With the category list gone, channel 101 falls from "News", which it has in the first test,
    // to the live fallback group.
    EXPECT_EQ(findChannel(state, u"101"_s)->group(), u"Canlı TV"_s);
    EXPECT_EQ(findChannel(state, u"201"_s)->group(), u"Filmler"_s);
    EXPECT_EQ(state.allSeries->at(0).group(), u"Diziler"_s);
    // The snapshot is written after a successful load, so its arrival shows that this one counted
    // as a success.
    settle();
}

TEST_F(XtreamLoaderTest, WithoutACatalogueAFailureSaysWhatTheServerDid)
{
    // A server that answered, but not as a panel, is a wrong address; no answer (or a
    // server in trouble) is the connection's matter.
    struct Case {
        const char *what;
        // A function, because some cases set an answer and others refuse the connection.
        std::function<void()> answer;
        QString message;
        bool offline;
    };
    const Case cases[] = {
        {"busy", [&] { panel.answer(u"get_live_streams"_s, {503, "busy"}); }, l10n().connectionErrorCheckInternet(), true},
        {"no answer", [&] { panel.refuse(u"get_live_streams"_s); }, l10n().connectionErrorCheckInternet(), true},
        {"404", [&] { panel.answer(u"get_live_streams"_s, {404, "<h1>Not Found</h1>"}); }, l10n().xtreamNotAPanel(), false},
        {"a web page",
         [&] { panel.answer(u"get_vod_streams"_s, {200, "<!DOCTYPE html><html><body>Welcome</body></html>"}); },
         l10n().xtreamNotAPanel(), false},
        {"JSON, but no list", [&] { panel.answer(u"get_series"_s, {200, "{\"status\":\"ok\"}"}); },
         l10n().xtreamNotAPanel(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Faults set by earlier cases would otherwise still be in force and decide the message.
        for (const QString &action : {u"get_live_streams"_s, u"get_vod_streams"_s, u"get_series"_s})
            panel.clearAnswer(action);
        c.answer();
        auto notifier = loaded();
        const ChannelState &state = notifier->state();
        EXPECT_FALSE(state.isLoading);
        // A 503 is treated like silence and switches to offline mode. A 404, a web page or a JSON
        // object means that something answered which is no panel, so the mode stays off.
        EXPECT_EQ(state.isOfflineMode, c.offline);
        EXPECT_EQ(state.errorMessage, c.message);
        // With neither stamp nor snapshot left behind, the next case again starts without a
        // catalogue.
        EXPECT_EQ(stamp(), 0);
        EXPECT_FALSE(settings->contains(Storage::Settings::cachedXtreamSource.name));
    }
}

TEST_F(XtreamLoaderTest, ALoadANewerCategorisationOvertookMovesNeitherStampNorSnapshot)
{
    auto notifier = loaded();
    settle();
    const qint64 firstStamp = stamp();
    // Reads the file as it lies on disk, so even a rewrite with equal content in other bytes would
    // be noticed. An unreadable file gives an empty array.
    const auto snapshotBytes = [&] {
        QFile file(cache.pathOf(u"xtream_cache_channels"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray snapshot = snapshotBytes();
    // Without this, a file missing both now and at the end would compare as unchanged.
    ASSERT_FALSE(snapshot.isEmpty());
    const ChannelList shown = notifier->state().allChannels;
    const SeriesList shownSeries = notifier->state().allSeries;

    // Past the interval the load fetches again; while it categorises, the user's change of
    // hidden categories re-categorises the catalogue shown.
    clock.advance(25 * kHour);
    // This value of the wrong shape makes the categorisation log the line the Overtaker waits for.
    // It is stored after the first load, so the second one is caught.
    syncWait(settings->put(Storage::Settings::hiddenCategories.name, u"not a list"_s));
    // The task is created inside the callback but awaited out here. It is declared before the
    // Overtaker and so outlives it.
    std::optional<QCoro::Task<bool>> overtaking;
    Overtaker overtaker([&] { overtaking.emplace(notifier->applyData(shown, shownSeries)); });
    // The fetch runs to its end, but its categorisation is held back until the newer one has
    // started, so its result comes too late to be used.
    syncWait(notifier->initData());
    ASSERT_TRUE(overtaker.fired());
    ASSERT_TRUE(overtaking);
    // True for the newer categorisation: it is the one whose result was taken.
    EXPECT_TRUE(syncWait(std::move(*overtaking)));

    // Two requests show that the load did fetch, so the unchanged stamp and list are not simply
    // those of a load that was skipped.
    EXPECT_EQ(panel.requests(u"get_live_streams"_s), 2);
    EXPECT_EQ(notifier->state().allChannels, shown);
    EXPECT_EQ(stamp(), firstStamp);
    // Gives work that is still queued a turn before the file is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(snapshotBytes(), snapshot);
}

TEST_F(XtreamLoaderTest, TheStampDecidesWhetherToFetch)
{
    auto first = loaded();
    settle();
    const int afterFirst = panel.requests(u"get_live_streams"_s);
    EXPECT_EQ(afterFirst, 1);

    struct Case {
        const char *what;
        qint64 advanceMs;
        qint64 intervalHours;
        bool fetches;
    };
    // The advances add up: 23 h, then 24 h, then 24 h and 1 ms after the first load. Exactly 24 h
    // is still within the interval. The third case moves the stamp, and interval 0 fetches even
    // with no time passed. The request counts are 1, 1, 2 and 3.
    const Case cases[] = {
        {"within the interval", 23 * kHour, 24, false},
        {"exactly at the interval", kHour, 24, false},
        {"past the interval", 1, 24, true},
        {"interval 0", 0, 0, true},
    };
    int expected = afterFirst;
    for (const Case &c : cases) {
        clock.advance(c.advanceMs);
        settingsNotifier->set(Storage::Settings::updateInterval, c.intervalHours);
        // A new notifier for each case, as the decision is taken when a load begins.
        auto notifier = make();
        syncWait(notifier->bootDone());
        syncWait(notifier->initData());
        expected += c.fetches ? 1 : 0;
        EXPECT_EQ(panel.requests(u"get_live_streams"_s), expected) << c.what;
        if (c.fetches) {
            EXPECT_EQ(stamp(), clock.epochMs()) << c.what;
        }
    }
}

TEST_F(XtreamLoaderTest, AnotherAccountLoadsWithinTheInterval)
{
    auto first = loaded();
    settle();
    FakeXtreamServer other(u"bob"_s, u"pw"_s, XtreamPanelData::generated(3, 2, 1));
    // The clock is not moved, so the stamp alone would say "fresh"; the changed source has to be
    // what makes the load fetch.
    settingsNotifier->saveXtreamCodes(other.address(), u"bob"_s, u"pw"_s);
    LogCapture log;
    auto notifier = make();
    syncWait(notifier->bootDone());
    syncWait(notifier->initData());
    EXPECT_TRUE(log.contains(u"ChannelProvider: Xtream kaynağı değişti — katalog yeniden çekiliyor"_s));
    EXPECT_EQ(other.requests(u"get_live_streams"_s), 1);
    // Three live channels and two movies; series are kept in a list of their own.
    EXPECT_EQ(notifier->state().allChannels->size(), 5u);
    // settle() would return at once here, since the first account already left a source mark. The
    // wait is therefore for the mark to name the new source.
    EXPECT_TRUE(waitUntil([&] {
        return settings->get(Storage::Settings::cachedXtreamSource.name).toString() == notifier->activeSourceKey();
    }));
}

TEST_F(XtreamLoaderTest, TheAccountsGuideIsHandedOnAfterALoadAndWithACachedCatalogue)
{
    // Created before the first notifier, which receives the pointer when it is made.
    guide = std::make_unique<DownloadingGuide>(http);
    // In the query, too, the blank is %20 and the slash of the password %2F.
    const QString xmltv = panel.address() + u"/xmltv.php?username=ada%20lovelace&password=pa%20ss%2F1"_s;
    struct Case {
        const char *what;
        qint64 advanceMs;
        std::optional<FakeXtreamServer::Answer> liveAnswer;
        bool handsOn;
    };
    // The clock runs on from case to case: the second is 1 h after the first load and uses the
    // cached catalogue, the third is at 26 h, so it fetches and meets the 503.
    const Case cases[] = {
        {"a first load", 0, std::nullopt, true},
        {"the cached catalogue within the interval", kHour, std::nullopt, true},
        {"a failed load", 25 * kHour, FakeXtreamServer::Answer{503, "busy"}, false},
    };
    for (const Case &c : cases) {
        // The guide outlives the notifiers, so what the previous case left has to be cleared.
        guide->handed.clear();
        guide->answers.clear();
        clock.advance(c.advanceMs);
        if (c.liveAnswer)
            panel.answer(u"get_live_streams"_s, *c.liveAnswer);
        auto notifier = loaded();
        settle();
        // The hand-off reaches the guide before the load returns; the download follows.
        if (!c.handsOn) {
            // A load that failed hands nothing on, although the cached catalogue is still there.
            EXPECT_TRUE(guide->handed.isEmpty()) << c.what;
            continue;
        }
        // (The start-up load and the test's own may both run: each hands the guide on.)
        ASSERT_FALSE(guide->handed.isEmpty()) << c.what;
        for (const QStringList &sources : guide->handed)
            EXPECT_EQ(sources, QStringList{xmltv}) << c.what;
        // The load does not wait for the guide's download, so the answer needs a wait of its own;
        // the ASSERT also guards front() below.
        ASSERT_TRUE(waitUntil([&] { return !guide->answers.isEmpty(); })) << c.what;
        EXPECT_EQ(guide->answers.front().first, 200) << c.what;
        EXPECT_TRUE(guide->answers.front().second.contains("<channel id=\"news.one\">")) << c.what;
    }
    // One download at least for each of the two cases that hand the guide on.
    EXPECT_GE(panel.requests(u"xmltv.php"_s), 2);

    // A guide address of the user's own takes the account's place.
    panel.clearAnswer(u"get_live_streams"_s);
    guide->handed.clear();
    settingsNotifier->addEpgUrl(panel.address() + u"/mine.xml"_s);
    auto notifier = loaded();
    ASSERT_FALSE(guide->handed.isEmpty());
    // The last hand-off holds this one address: the user's own replaces the account's and is not
    // added to it.
    EXPECT_EQ(guide->handed.back(), QStringList{panel.address() + u"/mine.xml"_s});
}

TEST_F(XtreamLoaderTest, AListThatCannotBeReadIsNamedWithWhereReadingStopped)
{
    // Every request was answered: the message says which list the panel sent unreadable,
    // and where, instead of blaming the connection.
    const QByteArray series = XtreamPanelData::fixture(u"series_trailing_comma.json"_s);
    // The comma promises another element, so reading stops at the ']' that comes instead. That is
    // byte 46 of this text.
    const QByteArray streams = R"([{"name":"A","stream_id":1,"category_id":"1"},])";
    const QByteArray bom = "\xEF\xBB\xBF";
    struct Case {
        const char *what;
        QString action;
        QByteArray body;
        QString message;
    };
    const Case cases[] = {
        {"live", u"get_live_streams"_s, streams, l10n().xtreamLiveListUnreadable(streams.lastIndexOf(']'))},
        {"movies", u"get_vod_streams"_s, streams, l10n().xtreamMovieListUnreadable(streams.lastIndexOf(']'))},
        {"series", u"get_series"_s, series, l10n().xtreamSeriesListUnreadable(series.lastIndexOf(']'))},
        {"movies after a byte-order mark", u"get_vod_streams"_s, bom + streams,
         l10n().xtreamMovieListUnreadable(bom.size() + streams.lastIndexOf(']'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        panel.answer(c.action, {200, c.body});
        LogCapture log;
        auto notifier = loaded();
        const ChannelState &state = notifier->state();
        EXPECT_FALSE(state.isLoading);
        EXPECT_EQ(state.errorMessage, c.message);
        // The panel did answer, so this is not the offline case, even though the catalogue stays
        // empty.
        EXPECT_FALSE(state.isOfflineMode);
        EXPECT_TRUE(state.allChannels->empty());
        EXPECT_EQ(stamp(), 0);
        EXPECT_TRUE(log.contains(u"ChannelProvider: Xtream Fetch Başarısız: "_s + c.action)) << c.action.toStdString();
        // Returns the list to its normal answer, so the next case fails on its own list and the
        // message names the right one.
        panel.clearAnswer(c.action);
    }
}

TEST_F(XtreamLoaderTest, TitlesUnderUnlistedCategoriesAreFoundOnTheirTabs)
{
    // Replaces the panel's whole content, so it has to come before the first load.
    panel.data() = XtreamPanelData::unlistedCategories();
    auto notifier = loaded();
    const ChannelState &state = notifier->state();
    ASSERT_FALSE(state.errorMessage);

    // Each title is in its tab's category list, under the group its kind falls back to.
    struct Case {
        QString id;
        StreamType kind;
        QString group;
    };
    // 601 is the one title here with a listed category, as a contrast; the others must land in the
    // fallback group of their own kind.
    const Case cases[] = {
        {u"601"_s, StreamType::live, u"News"_s},
        {u"602"_s, StreamType::live, CategoryNames::kLiveFallback},
        {u"603"_s, StreamType::live, CategoryNames::kLiveFallback},
        {u"401"_s, StreamType::movie, CategoryNames::kMovieFallback},
        {u"402"_s, StreamType::movie, CategoryNames::kMovieFallback},
        {u"403"_s, StreamType::movie, CategoryNames::kMovieFallback},
        {u"404"_s, StreamType::movie, CategoryNames::kMovieFallback},
        {u"405"_s, StreamType::movie, CategoryNames::kMovieFallback},
        {u"501"_s, StreamType::series, CategoryNames::kSeriesFallback},
        {u"502"_s, StreamType::series, CategoryNames::kSeriesFallback},
        {u"503"_s, StreamType::series, CategoryNames::kSeriesFallback},
        {u"504"_s, StreamType::series, CategoryNames::kSeriesFallback},
        {u"505"_s, StreamType::series, CategoryNames::kSeriesFallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        bool found = false;
        if (c.kind == StreamType::series) {
            // The tabs are built from the category lists, so a title is looked up there and not in
            // the full list, where it could be present and still not be reachable.
            const SeriesCategory *category = findCategory(state.seriesByCategory, c.group);
            ASSERT_TRUE(category);
            for (const TVSeries *entry : category->items)
                found = found || entry->seriesId() == c.id;
        } else {
            const ChannelCategory *category =
                findCategory(c.kind == StreamType::live ? state.liveByCategory : state.moviesByCategory, c.group);
            ASSERT_TRUE(category);
            for (const M3UChannel *item : category->items)
                found = found || item->streamId() == c.id;
        }
        EXPECT_TRUE(found);
    }
    // "News" and the fallback for live, the fallback alone for movies and series. The counts rule
    // out an extra group without a name or a second copy of the fallback.
    EXPECT_EQ(state.liveByCategory->size(), 2u);
    EXPECT_EQ(state.moviesByCategory->size(), 1u);
    EXPECT_EQ(state.seriesByCategory->size(), 1u);

    // The groups keep their stored names; the interface shows its own language's text, and
    // category names without their stray blanks.
    struct Shown {
        QString language;
        QString live;
        QString movies;
        QString series;
    };
    const Shown shown[] = {
        {u"en"_s, u"Live TV"_s, u"Movies"_s, u"Series"_s},
        {u"de"_s, u"Live-TV"_s, u"Filme"_s, u"Serien"_s},
        {u"tr"_s, u"Canlı TV"_s, u"Filmler"_s, u"Diziler"_s},
    };
    for (const Shown &s : shown) {
        SCOPED_TRACE(s.language.toStdString());
        // Switches the language for the whole process, without loading the catalogue again: the
        // text is chosen when it is shown, not when it is stored.
        AppLocale::init(s.language);
        EXPECT_EQ(CategoryNames::shown(StreamType::live, CategoryNames::kLiveFallback), s.live);
        EXPECT_EQ(CategoryNames::shown(StreamType::movie, CategoryNames::kMovieFallback), s.movies);
        EXPECT_EQ(CategoryNames::shown(StreamType::series, CategoryNames::kSeriesFallback), s.series);
        // Only a kind's own fallback group: a movie category named like the live one is a
        // category of the panel's.
        EXPECT_EQ(CategoryNames::shown(StreamType::movie, CategoryNames::kLiveFallback), CategoryNames::kLiveFallback);
        // Blank, no-break space and tab are trimmed; what is left is the panel's own name and is
        // not translated.
        EXPECT_EQ(CategoryNames::shown(StreamType::live, u" \u00a0News\t"_s), u"News"_s);
    }
    // The last case left Turkish in force; the setting is process-wide and would reach the tests
    // that run after this one.
    AppLocale::init(QString());
}

TEST_F(XtreamLoaderTest, ThePanelThatJustAnsweredCountsAsAnswering)
{
    // The check for a living host is a HEAD request, so counting those leaves the load's own
    // requests out.
    const auto probes = [&] {
        int n = 0;
        for (const HttpTestRequest &request : panel.server().requests())
            n += request.method == "HEAD" ? 1 : 0;
        return n;
    };
    auto notifier = loaded();
    settle();
    // The load's answers are proof enough for a while: no request is needed.
    EXPECT_TRUE(syncWait(notifier->activeSourceAnswers()));
    EXPECT_EQ(probes(), 0);
    // Later the panel's host is asked, without the account; any answer will do (a 404 here).
    clock.advance(ChannelNotifier::kSourceAnswerFreshMs);
    EXPECT_TRUE(syncWait(notifier->activeSourceAnswers()));
    ASSERT_EQ(probes(), 1);
    for (const HttpTestRequest &request : panel.server().requests()) {
        // The path is the bare root, so the probe does not touch the player API.
        if (request.method == "HEAD") {
            EXPECT_EQ(request.path, u"/"_s);
        }
    }
    // The panel stops answering (the connection closes without an answer).
    panel.server().route("HEAD", u"/"_s, [](const HttpTestRequest &, HttpTestReply &reply) { reply.cutOff(); });
    // The clock has not moved since the probe above succeeded, so its answer is still recent and
    // the dead host is not noticed yet.
    EXPECT_TRUE(syncWait(notifier->activeSourceAnswers())) << "it answered just now";
    clock.advance(ChannelNotifier::kSourceAnswerFreshMs);
    EXPECT_FALSE(syncWait(notifier->activeSourceAnswers())) << "the source and the check may both fail";

    // A load that got no answer at all proves nothing.
    for (const QString &action : {u"get_live_categories"_s, u"get_vod_categories"_s, u"get_series_categories"_s,
                                  u"get_live_streams"_s, u"get_vod_streams"_s, u"get_series"_s})
        panel.refuse(action);
    // Past the 24-hour interval, so the new notifier's load has to ask the panel; within it, the
    // snapshot would do.
    clock.advance(25 * kHour);
    auto unanswered = loaded();
    // This notifier has no earlier answer to go by, and the HEAD route set above still cuts the
    // connection, so the probe fails too.
    EXPECT_FALSE(syncWait(unanswered->activeSourceAnswers()));
}
