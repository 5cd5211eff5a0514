/*
 * Tests the main dashboard model together with the rules in the Dashboard namespace: start-up, tab
 * choice, connectivity, curtain, window chrome, favourites and the empty view. The rules are
 * checked with tables of cases, and the model through a fixture that supplies real boxes in a
 * temporary directory, a manual clock and recorders for navigation, plays, refreshes and syncs. A
 * test first prepares the boxes, the catalogue and the connectivity answers it needs, then calls
 * make(), and then drives the model directly or by moving the clock. Coroutines are run to their
 * end with syncWait, or by processing queued events where the model started them itself.
 */
#include "screens/dashboard/main_dashboard_model.h"

#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/navigation.h"
#include "screens/dashboard/dashboard_rules.h"
#include "screens/dashboard/poster_row_model.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"
#include "system/connectivity_monitor.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The platform's report and the name lookup, as a test sets them.
class FakeConnectivity : public Connectivity::Monitor {
public:
    // The defaults describe a connected machine, so a test that leaves them alone starts online.
    QStringList kinds{u"wifi"_s};
    bool dns = true;
    bool source = false;
    // None of these coroutines awaits anything, so each answers with what the fields hold when it
    // is called. A test must set the fields before it triggers a check.
    QCoro::Task<QStringList> currentKinds() override { co_return kinds; }
    QCoro::Task<bool> hasRealInternet() override { co_return dns; }
    QCoro::Task<bool> sourceAnswers() override { co_return source; }
    void change(QStringList now, bool dnsNow)
    {
        kinds = now;
        dns = dnsNow;
        emit kindsChanged(now);
    }
};

// Stores full page addresses, since the tests compare directories too. Prepared pages go into a
// list of their own, so preparing a page cannot be mistaken for opening it.
class RecordingNavigation : public Navigation {
public:
    QStringList pages;
    QList<QVariantMap> properties;
    QStringList prepared;
    bool exists() const override { return true; }
    QObject *toastContext() const override { return nullptr; }
    bool push(const QString &page, const QVariantMap &props = {}) override
    {
        pages.append(page);
        properties.append(props);
        return true;
    }
    void resetToAuthGate() override {}
    void prepare(const QString &page) override { prepared.append(page); }
};

M3UChannel channel(const QString &name, StreamType type, const QString &group = u"News"_s)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1/"_s + name;
    f.group = group;
    f.type = type;
    return M3UChannel(f);
}

// Without an id the series can be matched only by its name, which the hero and record tests rely
// on.
TVSeries series(const QString &name, std::optional<QString> id = std::nullopt)
{
    TVSeries::Fields f;
    f.name = name;
    f.seriesId = id;
    return TVSeries(f);
}

struct Catalogue {
    ChannelList channels;
    SeriesList allSeries;
};

// Publishes `channels` and `allSeries` (and, through `more`, other fields) on `notifier`.
void publish(ChannelNotifier &notifier, std::vector<M3UChannel> channels, std::vector<TVSeries> seriesList = {},
             const std::function<void(ChannelState::Changes &, const ChannelList &, const SeriesList &)> &more = {})
{
    ChannelState::Changes changes;
    changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(std::move(channels));
    changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::move(seriesList));
    changes.isLoading = false;
    // Called once the shared vectors exist, so that rows built by the callback point into the very
    // vectors being published and not into the caller's arguments. An empty std::function tests
    // false, which makes the callback optional.
    if (more)
        more(changes, changes.allChannels, changes.allSeries);
    notifier.publish(changes);
}

// Whatever a test wants the model to find at construction, such as box contents, catalogue or
// tmdb, has to be set before make(), which copies the pointers and callbacks into the
// dependencies.
struct DashboardFixture {
    // Declared first and so destroyed last: the directory is removed only after the boxes that
    // live in it are gone.
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    BoxStore boxes;
    ChannelNotifier channels{ChannelNotifier::Dependencies{}};
    FakeConnectivity connectivity;
    RecordingNavigation navigation;
    std::shared_ptr<Box> settingsBox;
    std::shared_ptr<Box> playlists;
    std::shared_ptr<Box> history;
    int refreshes = 0;
    QList<qint64> refreshTimes;
    int syncs = 0;
    int downloadStarts = 0;
    std::vector<std::pair<std::vector<M3UChannel>, int>> plays;
    const TmdbService *tmdb = nullptr;
    // Declared last so that it is destroyed first, while the notifier, boxes and recorders it
    // points to still exist.
    std::unique_ptr<MainDashboardModel> model;

    DashboardFixture()
    {
        // The store needs its directory before the first box is opened. A constructor cannot be a
        // coroutine, so each opening is waited for with syncWait.
        boxes.setHome(dir.path());
        settingsBox = syncWait(boxes.openBox(u"settings"_s));
        playlists = syncWait(boxes.openBox(u"playlists"_s));
        history = syncWait(boxes.openBox(u"history_ts"_s));
    }

    // Builds a new model from the fixture's present state and drops any earlier one, so a
    // reference from a previous call is then invalid.
    MainDashboardModel &make(bool tv = false)
    {
        MainDashboardModel::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.channels = &channels;
        deps.connectivity = &connectivity;
        deps.settingsBox = settingsBox;
        deps.playlists = playlists;
        deps.historyTimes = history;
        deps.navigation = &navigation;
        deps.tvMode = tv;
        deps.tmdb = tmdb;
        deps.play = [this](std::vector<M3UChannel> list, int index) { plays.emplace_back(std::move(list), index); };
        deps.syncAutomatically = [this] { ++syncs; };
        // Counts the call and completes without suspending, so a caller that awaits it goes
        // straight on.
        deps.startDownloads = [this]() -> QCoro::Task<void> {
            ++downloadStarts;
            co_return;
        };
        // Keeps the manual clock's time as well as the count, which lets a test state the exact
        // millisecond of a refresh.
        deps.refreshCatalogue = [this] {
            ++refreshes;
            refreshTimes.append(clock.monotonicMs());
        };
        model = std::make_unique<MainDashboardModel>(deps);
        return *model;
    }
    // Runs queued events (finished coroutines) without moving time.
    void settle() { QCoreApplication::processEvents(); }
};

} // namespace

TEST(MainDashboard, ABurstOfRemoteOrderChangesRefreshesOnce)
{
    DashboardFixture f;
    MainDashboardModel &model = f.make();
    // The changes come at 0, 500 and 1000 ms, and the loop leaves the clock at 1500. Each one
    // restarts the 1.5 s wait, so the refresh is due at 2500 and not at 1500, where the first
    // change alone would have put it.
    for (int i = 0; i < 3; ++i) {
        model.remoteChange(u"favorites"_s);
        f.scheduler.advance(500);
    }
    EXPECT_EQ(f.refreshes, 0);
    f.scheduler.advance(999); // 1.5 s after the third event, less 1 ms
    EXPECT_EQ(f.refreshes, 0);
    f.scheduler.advance(1);
    ASSERT_EQ(f.refreshes, 1);
    EXPECT_EQ(f.refreshTimes.first(), 1000 + 1500);
    // Ten more seconds without a change show that the wait does not start again by itself.
    f.scheduler.advance(10'000);
    EXPECT_EQ(f.refreshes, 1);

    // "sort_orders" counts the same; any other box only rebuilds.
    model.remoteChange(u"sort_orders"_s);
    // Sent right after the order change, it must not add a refresh of its own: the pair raises the
    // count only from 1 to 2.
    model.remoteChange(u"history"_s);
    f.scheduler.advance(1500);
    EXPECT_EQ(f.refreshes, 2);
}

TEST(MainDashboard, HeroItemsInterleaveMoviesAndSeriesOnce)
{
    ChannelNotifier notifier{ChannelNotifier::Dependencies{}};
    // Makes every given movie and series a hero, in the given order, so the expected strings below
    // depend only on how heroItems merges the two lists.
    const auto withHeroes = [&](std::vector<M3UChannel> movies, std::vector<TVSeries> seriesList) {
        publish(notifier, std::move(movies), std::move(seriesList), [](ChannelState::Changes &c, const ChannelList &m, const SeriesList &s) {
            ChannelRefList heroM;
            for (const M3UChannel &x : *m)
                heroM.push_back(&x);
            SeriesRefList heroS;
            for (const TVSeries &x : *s)
                heroS.push_back(&x);
            c.heroMovies = shareWithOwners(std::move(heroM), {m});
            c.heroSeries = shareWithOwners(std::move(heroS), {s});
        });
    };
    // A CatalogItem holds a pointer to either a channel or a series, so the kind is asked first;
    // std::get on the wrong one would throw.
    const auto names = [](const std::vector<CatalogItem> &items) {
        QStringList out;
        for (const CatalogItem &item : items)
            out.append(std::holds_alternative<const M3UChannel *>(item) ? std::get<const M3UChannel *>(item)->name()
                                                                         : std::get<const TVSeries *>(item)->name());
        return out.join(u',');
    };

    withHeroes({channel(u"A"_s, StreamType::movie), channel(u"B"_s, StreamType::movie)}, {series(u"X"_s, u"7"_s)});
    // The merge begins with a movie and alternates. When the shorter list runs out, the rest of
    // the longer one follows: A, X, then B.
    EXPECT_EQ(names(Dashboard::heroItems(notifier.state(), Dashboard::kHome)), u"A,X,B"_s);
    EXPECT_EQ(names(Dashboard::heroItems(notifier.state(), Dashboard::kMovies)), u"A,B"_s);
    EXPECT_EQ(names(Dashboard::heroItems(notifier.state(), Dashboard::kSeries)), u"X"_s);

    // A series whose id is a movie URL already taken is skipped.
    withHeroes({channel(u"A"_s, StreamType::movie)}, {series(u"Y"_s, u"http://127.0.0.1/A"_s), series(u"Z"_s)});
    EXPECT_EQ(names(Dashboard::heroItems(notifier.state(), Dashboard::kLiveTv)), u"A,Z"_s);

    // At most 10 of each on the mixed tabs; all of them on the movies tab.
    std::vector<M3UChannel> many;
    std::vector<TVSeries> manySeries;
    // Fourteen of each lies above the limit of 10, so the mixed tab must give 10 + 10 = 20 while
    // the movies tab keeps all 14.
    for (int i = 0; i < 14; ++i) {
        many.push_back(channel(u"m%1"_s.arg(i), StreamType::movie));
        manySeries.push_back(series(u"s%1"_s.arg(i)));
    }
    withHeroes(many, manySeries);
    EXPECT_EQ(Dashboard::heroItems(notifier.state(), Dashboard::kHome).size(), 20u);
    EXPECT_EQ(Dashboard::heroItems(notifier.state(), Dashboard::kMovies).size(), 14u);
}

TEST(MainDashboard, FirstRunOpensTheSetupOnceAfterTheFirstFrame)
{
    struct Case {
        const char *name;
        QString m3u;
        QString xtream;
        bool channels;
        bool firstRun;
    };
    // It is a first run only if there is no M3U address, no Xtream server and no catalogue; any
    // one of the three is enough to rule it out.
    const Case cases[] = {
        {"nothing at all", {}, {}, false, true},
        {"an M3U address", u"http://h/list.m3u"_s, {}, false, false},
        {"an Xtream server", {}, u"http://h:8080"_s, false, false},
        {"a catalogue without a source", {}, {}, true, false},
    };
    for (const Case &c : cases) {
        DashboardFixture f;
        if (c.channels)
            publish(f.channels, {channel(u"One"_s, StreamType::live)});
        EXPECT_EQ(Dashboard::isFirstRun(c.m3u, c.xtream, f.channels.state()), c.firstRun) << c.name;
    }

    DashboardFixture f;
    MainDashboardModel &model = f.make();
    // The second call stands for a later frame and must not open the setup again.
    model.firstFrame();
    model.firstFrame();
    // The start work ends in queued events, so they have to run before the recorded pages are
    // read.
    f.settle();
    // Fatal on failure, because first() below must not be called on an empty list.
    ASSERT_EQ(f.navigation.pages.size(), 1);
    // The setup screen itself, or, while it is not built, the not-ready page naming it.
    const bool setup = f.navigation.pages.first().endsWith(u"/SetupScreen.qml"_s)
                       || f.navigation.properties.first().value(u"screenName"_s).toString() == u"SetupScreen"_s;
    EXPECT_TRUE(setup) << f.navigation.pages.first().toStdString();
}

TEST(MainDashboard, TheLastChannelPlaysOnlyForThisProfilesCatalogue)
{
    const M3UChannel news = channel(u"News1"_s, StreamType::live, u"News"_s);
    const M3UChannel adult = channel(u"Late"_s, StreamType::live, u"Adult"_s);
    // Gives the JSON text of a channel in the form the settings box keeps for the last live
    // channel.
    const auto stored = [](const M3UChannel &c) { return Json::writeText(QCborValue(c.toJson())); };
    struct Case {
        const char *name;
        QString value;
        bool watchedHere;
        std::optional<QString> plays;
    };
    // The channel plays only if the value parses, names a channel of the current catalogue, lies
    // outside the hidden groups and was watched in this profile. Each row below the good one
    // breaks one of the later conditions, and the rows above it are values that give no channel.
    const Case cases[] = {
        {"absent", {}, true, std::nullopt},
        {"not JSON", u"{oops"_s, true, std::nullopt},
        {"a list", u"[1,2]"_s, true, std::nullopt},
        {"a map that is no channel", u"{\"a\":1}"_s, true, std::nullopt},
        {"watched here", stored(news), true, news.url()},
        {"watched in another profile", stored(news), false, std::nullopt},
        {"hidden for this profile", stored(adult), true, std::nullopt},
        {"not in the catalogue", stored(channel(u"Gone"_s, StreamType::live)), true, std::nullopt},
    };
    for (const Case &c : cases) {
        DashboardFixture f;
        // Hides the group of the "Late" channel, although the channel itself remains in the
        // catalogue.
        publish(f.channels, {news, adult}, {}, [](ChannelState::Changes &changes, const ChannelList &, const SeriesList &) {
            changes.hiddenGroups = std::make_shared<const QSet<QString>>(QSet<QString>{u"Adult"_s});
        });
        syncWait(f.settingsBox->put(Storage::Settings::startOnLastChannel.name, true));
        // An empty value stands for the "absent" case: the key is not written at all.
        if (!c.value.isEmpty())
            syncWait(f.settingsBox->put(Storage::Settings::lastLiveChannel.name, c.value));
        // The hidden channel gets a history entry for its own URL, so that the hidden group, and
        // not a lack of history, is what keeps it from playing.
        const QString watchedUrl = c.value.contains(u"Late"_s) ? adult.url() : news.url();
        // History keys carry the profile. The model runs as "default" here, so an entry under
        // "kid" does not count as watched.
        syncWait(f.history->put(HistoryKey::of(c.watchedHere ? u"default"_s : u"kid"_s, watchedUrl), 1));
        // With an address stored this is no first run, so the start task gets as far as the last
        // channel instead of opening the setup.
        syncWait(f.settingsBox->put(Storage::Settings::m3uUrl.name, u"http://h/list.m3u"_s));
        MainDashboardModel &model = f.make();
        syncWait(model.runStartTask());
        if (c.plays) {
            ASSERT_EQ(f.plays.size(), 1u) << c.name;
            // The stored channel is played as a list of one, at index 0, and not with the rest of
            // the catalogue around it.
            EXPECT_EQ(f.plays[0].first.size(), 1u) << c.name;
            EXPECT_EQ(f.plays[0].first[0].url(), *c.plays) << c.name;
            EXPECT_EQ(f.plays[0].second, 0) << c.name;
        } else {
            EXPECT_TRUE(f.plays.empty()) << c.name;
            EXPECT_EQ(model.currentTab(), Dashboard::kHome) << c.name;
        }
    }
}

// The downloads list and the REC markers need the service's records whatever the start
// task goes on to do (open the set-up on a first run, play the last channel).
TEST(MainDashboard, StartTaskStartsTheDownloadServiceEveryTime)
{
    for (const bool firstRun : {true, false}) {
        DashboardFixture f;
        // Without an address the start task takes the first-run path, with one the ordinary path.
        // The service has to be started exactly once on both.
        if (!firstRun)
            syncWait(f.settingsBox->put(Storage::Settings::m3uUrl.name, u"http://h/list.m3u"_s));
        MainDashboardModel &model = f.make();
        syncWait(model.runStartTask());
        EXPECT_EQ(f.downloadStarts, 1) << (firstRun ? "first run" : "set up");
    }
}

TEST(MainDashboard, ConnectivityDecidesTheTab)
{
    struct Case {
        const char *name;
        QStringList kinds;
        bool dns;
        bool source;
        bool online;
    };
    // Any one sign is enough to be online: a real interface, an answer from DNS, or an answer from
    // the source. Only the first row has none of them. An interface counts even with DNS down, as
    // the wifi row shows.
    const Case start[] = {
        {"no interface, no DNS, no source", {u"none"_s}, false, false, false},
        {"no interface, DNS answers", {u"none"_s}, true, false, true},
        {"nothing reported, DNS answers", {}, true, false, true},
        {"wifi, DNS down", {u"wifi"_s}, false, false, true},
        // A panel on a network of its own, with no other route and no name lookup.
        {"no interface, no DNS, the source answers", {u"none"_s}, false, true, true},
        {"nothing reported, no DNS, the source answers", {}, false, true, true},
    };
    for (const Case &c : start) {
        DashboardFixture f;
        f.connectivity.kinds = c.kinds;
        f.connectivity.dns = c.dns;
        f.connectivity.source = c.source;
        MainDashboardModel &model = f.make();
        syncWait(model.checkConnectivity());
        EXPECT_EQ(model.isOnline(), c.online) << c.name;
        // Going offline moves to the downloads tab, marks that move as forced and shows the
        // banner. The mark later decides whether the return of the network may change the tab.
        EXPECT_EQ(model.currentTab(), c.online ? Dashboard::kHome : Dashboard::kDownloads) << c.name;
        EXPECT_EQ(model.offlineForcedDownloads(), !c.online) << c.name;
        EXPECT_EQ(model.bottomBar(), c.online ? u"none"_s : u"banner"_s) << c.name;
    }

    // Forced away and back: home again, and the cloud catches up.
    DashboardFixture f;
    MainDashboardModel &model = f.make();
    syncWait(model.checkConnectivity());
    model.selectTab(Dashboard::kMovies);
    // DNS still answers at this point, so the loss of the interface alone leaves the model online
    // and the tab unchanged. The same event takes it offline once dns is false.
    syncWait(model.connectivityChanged({u"none"_s}));
    f.connectivity.dns = false;
    syncWait(model.connectivityChanged({u"none"_s}));
    EXPECT_EQ(model.currentTab(), Dashboard::kDownloads);
    // The return leads to Home and not to the Movies tab that was open before. DNS is still down,
    // so the ethernet interface alone brings the model back online, and one sync runs.
    syncWait(model.connectivityChanged({u"ethernet"_s}));
    EXPECT_EQ(model.currentTab(), Dashboard::kHome);
    EXPECT_EQ(f.syncs, 1);
    // An event that changes nothing does nothing.
    syncWait(model.connectivityChanged({u"wifi"_s}));
    EXPECT_EQ(f.syncs, 1);

    // The network goes, but the source still answers: still online, the tab stays.
    model.selectTab(Dashboard::kLiveTv);
    f.connectivity.source = true;
    syncWait(model.connectivityChanged({u"none"_s}));
    EXPECT_TRUE(model.isOnline());
    EXPECT_EQ(model.currentTab(), Dashboard::kLiveTv);
    f.connectivity.source = false;
    // The model is online before and after this event, so it adds no sync. That is why the count
    // further down is 2 after just one more return.
    syncWait(model.connectivityChanged({u"wifi"_s}));

    // Offline while already on the downloads tab: it stays there when the network returns.
    model.selectTab(Dashboard::kDownloads);
    // Both dns and source are false by now, so this event really goes offline. The move is not a
    // forced one, because the downloads tab was already the user's choice.
    syncWait(model.connectivityChanged({u"none"_s}));
    EXPECT_FALSE(model.isOnline());
    syncWait(model.connectivityChanged({u"wifi"_s}));
    EXPECT_EQ(model.currentTab(), Dashboard::kDownloads);
    EXPECT_EQ(f.syncs, 2);

    // Moved there, then the user left the tab meanwhile: the tab is not touched.
    syncWait(model.connectivityChanged({u"none"_s}));
    // Choosing a tab by hand ends the forced stay, so the next return of the network has nothing
    // to undo.
    model.selectTab(Dashboard::kFavorites);
    syncWait(model.connectivityChanged({u"wifi"_s}));
    EXPECT_EQ(model.currentTab(), Dashboard::kFavorites);
}

// The curtain is up only while the catalogue has nothing of its own to show: rows already
// there (a profile switch, a cached catalogue) drop it at once, a load drops it when its
// rows or its error arrive, and trending rows (none without a title service) are never
// waited for. The tabs still warm up one after another behind the shown page.
TEST(MainDashboard, TheCurtainWaitsOnlyForTheCataloguesOwnRows)
{
    DashboardFixture shown;
    publish(shown.channels, {channel(u"M"_s, StreamType::movie)}, {series(u"S"_s)});
    MainDashboardModel &atOnce = shown.make();
    atOnce.start();
    // Hidden and removed are two separate states: the curtain first fades, and it counts as
    // removed only when curtainFaded() reports the end of the fade.
    EXPECT_FALSE(atOnce.curtainVisible());
    EXPECT_FALSE(atOnce.curtainRemoved());
    atOnce.curtainFaded();
    EXPECT_TRUE(atOnce.curtainRemoved());
    // By 1200 ms all three tabs have been warmed, in this order. Home is not among them.
    shown.scheduler.advance(1200);
    EXPECT_EQ(atOnce.warmTabs(), (QStringList{Dashboard::kLiveTv, Dashboard::kMovies, Dashboard::kSeries}));

    enum class Outcome { rows, error, empty };
    // The three ways a load can end: with rows, with an error, or with neither. Each must drop the
    // curtain, or the user would be left in front of it.
    for (const Outcome outcome : {Outcome::rows, Outcome::error, Outcome::empty}) {
        SCOPED_TRACE(int(outcome));
        DashboardFixture loading;
        MainDashboardModel &model = loading.make();
        model.start();
        // A full minute passes without a result, which shows that no timeout lifts the curtain
        // while the load is running.
        loading.scheduler.advance(60'000);
        loading.settle();
        EXPECT_TRUE(model.curtainVisible()); // still loading: nothing to show yet
        ChannelState::Changes done;
        done.isLoading = false;
        if (outcome == Outcome::rows)
            publish(loading.channels, {channel(u"Live"_s, StreamType::live)});
        else if (outcome == Outcome::error)
            done.errorMessage = std::optional<QString>(u"Playlist unreachable"_s);
        // In the rows case publish() has already cleared isLoading along with the new channels, so
        // only the other two outcomes still need this message.
        if (outcome != Outcome::rows)
            loading.channels.publish(done);
        EXPECT_FALSE(model.curtainVisible());
        // An error and an empty result both lead to the empty view; only its texts tell them
        // apart.
        EXPECT_EQ(model.body(), outcome == Outcome::rows ? u"content"_s : u"empty"_s);
    }
}

TEST(MainDashboard, ChromeFollowsWindowModeAndCatalogue)
{
    using D = Dashboard::Chrome;
    using B = Dashboard::Body;
    using T = Dashboard::TopBar;
    using Bo = Dashboard::BottomBar;
    struct Case {
        const char *name;
        Dashboard::ChromeInput in;
        D expected;
    };
    const auto input = [](double w, WindowClass cls, bool tv, bool online, bool loading, bool data, QString tab = Dashboard::kHome) {
        return Dashboard::ChromeInput{w, cls, tv, online, loading, data, tab};
    };
    // The desktop bar needs more than 700 in width: 701 gets it, 700 does not. Being offline
    // outranks an empty catalogue, so the content stays with the offline bar and the banner. A
    // reload keeps the content if there is data, but hides the bottom bar. On TV the content is
    // inset by 86 on the live and downloads tabs and by 0 on movies.
    const Case cases[] = {
        {"701 wide", input(701, WindowClass::wide, false, true, false, true), {B::content, T::desktop, Bo::none, 0}},
        {"700 wide", input(700, WindowClass::wide, false, true, false, true), {B::content, T::mobile, Bo::glass, 0}},
        {"700 cover", input(700, WindowClass::cover, false, true, false, true), {B::content, T::cover, Bo::glass, 0}},
        {"loading, no data", input(500, WindowClass::phone, false, true, true, false), {B::loading, T::none, Bo::none, 0}},
        {"reload with data", input(500, WindowClass::phone, false, true, true, true), {B::content, T::mobile, Bo::none, 0}},
        {"empty, narrow", input(500, WindowClass::phone, false, true, false, false), {B::empty, T::none, Bo::glass, 0}},
        {"offline, empty", input(1280, WindowClass::wide, false, false, false, false), {B::content, T::offline, Bo::banner, 0}},
        {"offline narrow", input(400, WindowClass::phone, false, false, false, true), {B::content, T::offline, Bo::banner, 0}},
        {"TV on live", input(1920, WindowClass::wide, true, true, false, true, Dashboard::kLiveTv), {B::content, T::tv, Bo::none, 86}},
        {"TV on movies", input(1920, WindowClass::wide, true, true, false, true, Dashboard::kMovies), {B::content, T::tv, Bo::none, 0}},
        {"TV offline", input(1920, WindowClass::wide, true, false, false, true, Dashboard::kDownloads), {B::content, T::tv, Bo::banner, 86}},
    };
    for (const Case &c : cases) {
        // The parts are compared one by one so that a failure tells which part of the chrome is
        // wrong.
        const D got = Dashboard::chromeFor(c.in);
        EXPECT_EQ(got.body, c.expected.body) << c.name;
        EXPECT_EQ(got.top, c.expected.top) << c.name;
        EXPECT_EQ(got.bottom, c.expected.bottom) << c.name;
        EXPECT_EQ(got.contentTopInset, c.expected.contentTopInset) << c.name;
    }

    // The model's view of it, and the bottom bar's highlight on other tabs.
    DashboardFixture f;
    publish(f.channels, {channel(u"One"_s, StreamType::live)});
    MainDashboardModel &model = f.make();
    // 700 and 701 are the two sides of the table's limit, now reached through the window setters
    // to show that the model updates its bar when the width changes.
    model.setWindowWidth(700);
    model.setWindowHeight(900);
    EXPECT_EQ(model.topBar(), u"mobile"_s);
    model.setWindowWidth(701);
    EXPECT_EQ(model.topBar(), u"desktop"_s);
    // Favourites is not highlighted in the bottom bar; the highlight falls back to Home.
    model.selectTab(Dashboard::kFavorites);
    EXPECT_EQ(model.bottomSelected(), Dashboard::kHome);
}

// The page compiled while the dashboard is idle is the one its settings button opens, in
// either mode: preparing the other mode's page would leave the opening to load its own.
TEST(MainDashboard, SettingsArePreparedAsTheyAreOpened)
{
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv ? "tv" : "desktop");
        DashboardFixture f;
        MainDashboardModel &model = f.make(tv);
        // Both calls must pick their page from the TV mode given at construction. The two recorded
        // addresses are compared first with each other and then with the page expected for that
        // mode.
        model.prepareSettings();
        model.openSettings();
        ASSERT_EQ(f.navigation.prepared.size(), 1);
        ASSERT_EQ(f.navigation.pages.size(), 1);
        EXPECT_EQ(f.navigation.prepared.first(), f.navigation.pages.first());
        EXPECT_TRUE(f.navigation.pages.first().endsWith(tv ? u"settings/TvSettingsScreen.qml"_s : u"settings/SettingsScreen.qml"_s))
            << f.navigation.pages.first().toStdString();
    }
}

// The detail pages compiled while the dashboard is idle are the pages its cards push: a
// name that found no page would compile the placeholder instead.
TEST(MainDashboard, DetailPagesArePreparedAsTheyAreOpened)
{
    DashboardFixture f;
    MainDashboardModel &model = f.make();
    model.prepareDetailPages();
    const QStringList opened{MainDashboardModel::pageUrl(u"MovieDetailScreen"_s),
                             MainDashboardModel::pageUrl(u"SeriesDetailScreen"_s)};
    EXPECT_EQ(f.navigation.prepared, opened);
    // Equality alone would also hold if both sides had resolved to the same placeholder, so the
    // endings are checked as well.
    EXPECT_TRUE(opened[0].endsWith(u"details/MovieDetailScreen.qml"_s)) << opened[0].toStdString();
    EXPECT_TRUE(opened[1].endsWith(u"details/SeriesDetailScreen.qml"_s)) << opened[1].toStdString();
}

TEST(MainDashboard, BackGoesHomeThenAsksToExit)
{
    DashboardFixture f;
    MainDashboardModel &model = f.make();
    int exits = 0;
    QObject::connect(&model, &MainDashboardModel::exitRequested, [&] { ++exits; });
    model.selectTab(Dashboard::kLiveTv);
    // Away from Home, the first back only changes the tab. From Home, the next one emits
    // exitRequested and leaves the tab alone, so quitting is up to whoever listens to the signal.
    model.back();
    EXPECT_EQ(model.currentTab(), Dashboard::kHome);
    EXPECT_EQ(exits, 0);
    model.back();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(model.currentTab(), Dashboard::kHome);
}

TEST(MainDashboard, TheEmptyViewEditsTheActivePlaylist)
{
    // Builds a playlist record as the box stores it. The fields that a type does not use are
    // passed as empty strings, not left out.
    const auto entry = [](const char *type, const QString &m3u, const QString &server, const QString &user) {
        QCborMap map;
        map.insert(u"type"_s, QString::fromLatin1(type));
        map.insert(QString(Storage::PlaylistEntry::m3uUrl), m3u);
        map.insert(QString(Storage::PlaylistEntry::xtreamServer), server);
        map.insert(QString(Storage::PlaylistEntry::xtreamUsername), user);
        return QCborValue(map);
    };
    // The second value is deliberately not a map: the search has to pass over it and still reach
    // p3 and p4.
    const QList<QPair<QString, QCborValue>> entries{
        {u"p1"_s, entry("m3u", u"http://a/1.m3u"_s, {}, {})},
        {u"p2"_s, QCborValue(u"not a map"_s)},
        {u"p3"_s, entry("xtream", {}, u"http://x:80"_s, u"ann"_s)},
        {u"p4"_s, entry("m3u", u"http://a/4.m3u"_s, {}, {})},
    };
    struct Case {
        const char *name;
        QList<QPair<QString, QCborValue>> entries;
        std::optional<QString> profile;
        Dashboard::PlaylistSource settings;
        std::optional<QString> expected;
    };
    // The profile's own id wins if the box has it. Otherwise the entry whose source equals the
    // settings is taken, and failing that the first key. For Xtream the user must match too: p3
    // belongs to "ann", so "bob" finds no match and gets p1. An empty box gives no id.
    const Case cases[] = {
        {"empty box", {}, u"p1"_s, {}, std::nullopt},
        {"the profile's own", entries, u"p4"_s, {u"m3u"_s, u"http://a/1.m3u"_s, {}, {}}, u"p4"_s},
        {"profile's missing, Xtream match", entries, u"gone"_s, {u"xtream"_s, {}, u"http://x:80"_s, u"ann"_s}, u"p3"_s},
        {"Xtream, other user", entries, std::nullopt, {u"xtream"_s, {}, u"http://x:80"_s, u"bob"_s}, u"p1"_s},
        {"M3U match", entries, std::nullopt, {u"m3u"_s, u"http://a/4.m3u"_s, {}, {}}, u"p4"_s},
        {"no match: first key", entries, std::nullopt, {u"m3u"_s, u"http://other"_s, {}, {}}, u"p1"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Dashboard::activePlaylistId(c.entries, c.profile, c.settings), c.expected) << c.name;

    // The empty view's texts follow the box; an error message becomes the title.
    DashboardFixture f;
    MainDashboardModel &model = f.make();
    EXPECT_EQ(model.emptyTitle(), l10n().addPlaylist());
    // Written after the model was built, so the new title shows that the model follows the box and
    // does not keep what it read at construction.
    syncWait(f.playlists->put(u"p1"_s, entries[0].second));
    EXPECT_EQ(model.emptyTitle(), l10n().contentNotFound());
    ChannelState::Changes failed;
    failed.isLoading = false;
    failed.errorMessage = std::optional<QString>(u"Playlist unreachable"_s);
    f.channels.publish(failed);
    EXPECT_EQ(model.body(), u"empty"_s);
    EXPECT_EQ(model.emptyTitle(), u"Playlist unreachable"_s);
    // The box holds only p1 and no source is stored in the settings, so the fallback to the first
    // key makes p1 the playlist to edit.
    model.openPlaylistEditor();
    ASSERT_EQ(f.navigation.properties.size(), 1);
    const QVariantMap opened = f.navigation.properties.first();
    // Which page opens depends on whether the setup screen is built. The edit properties are
    // checked only on the real page; the other one is known by the screen name it is given.
    if (f.navigation.pages.first().endsWith(u"/SetupScreen.qml"_s)) {
        EXPECT_EQ(opened.value(u"editId"_s).toString(), u"p1"_s); // the setup page's own property
        EXPECT_EQ(opened.value(u"isAdding"_s).toBool(), false);
    } else {
        EXPECT_EQ(opened.value(u"screenName"_s).toString(), u"SetupScreen"_s);
    }
}

TEST(MainDashboard, FavouriteRowsSplitByKindAndShowTwenty)
{
    DashboardFixture f;
    std::vector<M3UChannel> channels;
    // 25 movies exceed the 20 cards of a row, so count() and total() must differ: count() is what
    // the view shows, total() what the user has.
    for (int i = 0; i < 25; ++i)
        channels.push_back(channel(u"Movie%1"_s.arg(i), StreamType::movie));
    channels.push_back(channel(u"Episode"_s, StreamType::series));
    channels.push_back(channel(u"Live"_s, StreamType::live));
    publish(f.channels, channels, {series(u"Show"_s)}, [](ChannelState::Changes &c, const ChannelList &m, const SeriesList &s) {
        std::vector<CatalogItem> items;
        // Makes every channel a favourite, including the one of type series. Only the row counts
        // show where each kind ends up.
        for (const M3UChannel &x : *m)
            items.emplace_back(&x);
        items.emplace_back(&s->front());
        c.favoriteItems = shareWithOwners(std::move(items), {m, s});
    });
    MainDashboardModel &model = f.make();
    QAbstractItemModelTester tester(model.favoriteMovies(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(model.favoriteMovies()->count(), 20);
    EXPECT_EQ(model.favoriteMovies()->total(), 25);
    EXPECT_EQ(model.favoriteSeries()->total(), 1);
    EXPECT_EQ(model.favoriteSeries()->kind(), u"series"_s);
    EXPECT_EQ(model.favoriteLive()->total(), 1); // the episode is in no row
    EXPECT_EQ(model.favoriteLive()->kind(), u"live"_s);
    EXPECT_EQ(model.favoriteLive()->stripHeight(true), 200);
    EXPECT_EQ(model.favoriteLive()->cardWidth(false), 140);
    EXPECT_EQ(model.favoriteMovies()->stripHeight(false), 180);
    EXPECT_TRUE(model.hasFavorites());

    // A live card plays the whole row from its index.
    model.favoriteLive()->activate(0);
    ASSERT_EQ(f.plays.size(), 1u);
    EXPECT_EQ(f.plays[0].first.size(), 1u);
    EXPECT_EQ(f.plays[0].first[0].name(), u"Live"_s);
}

TEST(MainDashboard, GreetingFollowsTheLocalHour)
{
    struct Case {
        int hour;
        QString expected;
    };
    // The greeting changes at 6 and at 18, and the hours on both sides of each change are tested:
    // 5 is night and 6 morning, 17 afternoon and 18 evening. Night also covers 0, so it begins
    // after the evening's 23.
    const Case cases[] = {{5, l10n().goodNight()}, {6, l10n().goodMorning()}, {11, l10n().goodMorning()},
                          {17, l10n().goodAfternoon()}, {18, l10n().goodEvening()}, {23, l10n().goodEvening()}, {0, l10n().goodNight()}};
    for (const Case &c : cases)
        EXPECT_EQ(Dashboard::greetingFor(c.hour), c.expected) << c.hour;
}

TEST(MainDashboard, FavouriteCardsFindTheirRecordByKeyOrSeriesName)
{
    DashboardFixture f;
    TmdbService::Config config{u"key"_s, u"http://127.0.0.1:9/3"_s, u"http://img.test/t/p/"_s};
    config.maxPerSecond = 0;
    const TmdbService tmdb(config, f.scheduler, nullptr);
    // Has to be set before make(), which copies the pointer into the model's dependencies.
    f.tmdb = &tmdb;
    const M3UChannel film = channel(u"Film"_s, StreamType::movie);
    publish(f.channels, {film}, {series(u"Nameless"_s)},
            [&](ChannelState::Changes &c, const ChannelList &m, const SeriesList &s) {
                c.favoriteItems = shareWithOwners(std::vector<CatalogItem>{&m->front(), &s->front()}, {m, s});
                QHash<QString, TmdbContent> records;
                // Stored under the film's key, without a vote average, so the card must get a
                // poster but a rating of 0.
                records.insert(film.key(), *TmdbContent::fromJsonBytes(R"({"id":1,"poster_path":"/f.jpg"})"));
                // A series without an id is found by its name.
                records.insert(u"Nameless"_s,
                               *TmdbContent::fromJsonBytes(R"({"id":2,"poster_path":"/s.jpg","vote_average":8.25})"));
                c.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(records);
            });
    // Built after the records were published, so the rows must find them during construction and
    // not through a later change.
    MainDashboardModel &model = f.make();
    const auto role = [](PosterRowModel *row, int r) { return row->data(row->index(0), r); };
    EXPECT_EQ(role(model.favoriteMovies(), PosterRowModel::ImageRole).toString(),
              ImageCacheSource::forUrl(u"http://img.test/t/p/w342/f.jpg"_s));
    EXPECT_EQ(role(model.favoriteMovies(), PosterRowModel::RatingRole).toDouble(), 0.0);
    EXPECT_EQ(role(model.favoriteSeries(), PosterRowModel::ImageRole).toString(),
              ImageCacheSource::forUrl(u"http://img.test/t/p/w342/s.jpg"_s));
    // 8.25 comes from the record stored under "Nameless", so it proves that the series was found
    // by its name.
    EXPECT_DOUBLE_EQ(role(model.favoriteSeries(), PosterRowModel::RatingRole).toDouble(), 8.25);
}
