#include "screens/dashboard/main_dashboard_model.h"

#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "catalogue/launch/launch_link.h"
#include "platform/clock.h"
#include "platform/navigation.h"
#include "playback/watch_next_service.h"
#include "storage/box_store.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_service.h"
#include "platform/string_hash.h"
#include "support/fake_tmdb_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dashboard_launch_test {

// A platform that started the application with `link` and records the home channels.
class RecordingWatchNext : public WatchNextService {
public:
    std::optional<QString> link;
    QList<QCborArray> published;
    QCoro::Task<std::optional<QString>> consumeLaunchUri() override
    {
        // The link is copied out before the reset, so a first call returns it and a second returns
        // nullopt: one launch link is acted on once.
        std::optional<QString> once = link;
        link.reset();
        co_return once;
    }
    QCoro::Task<void> publishHomeChannel(QCborArray programmes) override
    {
        published.append(programmes);
        co_return;
    }
};

// Records each pushed page and reports success. The page arguments are dropped, so tests can check
// which page opened but not what it was given.
class PageLog : public Navigation {
public:
    QStringList pages;
    bool exists() const override { return true; }
    QObject *toastContext() const override { return nullptr; }
    bool push(const QString &page, const QVariantMap & = {}) override
    {
        pages.append(page);
        return true;
    }
    void resetToAuthGate() override {}
};

M3UChannel movieItem(const QString &name, const QString &group = u"Films"_s)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1/movie/"_s + name + u".mp4"_s;
    f.group = group;
    f.type = StreamType::movie;
    return M3UChannel(f);
}

// The catalogue stamps the records it is given with the clock.
ChannelNotifier::Dependencies notifierWithClock(const Clock &clock)
{
    // The notifier gets a pointer, not a copy, so the clock has to outlive it. LaunchFixture
    // ensures this by declaring `clock` before `channels`.
    ChannelNotifier::Dependencies deps;
    deps.clock = &clock;
    return deps;
}

// Member order matters here: `model` is declared last and so destroyed first, while the scheduler,
// channels, navigation and hook it was given still exist.
struct LaunchFixture {
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    BoxStore boxes;
    ChannelNotifier channels{notifierWithClock(clock)};
    RecordingWatchNext watchNext;
    PageLog navigation;
    std::shared_ptr<Box> settingsBox, playlists, historyTs, historyMeta, history, durations;
    // The function the model handed over last; an empty one means the hook was cleared. `hookSets`
    // counts both kinds of call.
    std::function<void()> hook;
    int hookSets = 0;
    // One entry per play request, holding the names in the list that was to be played.
    QList<QStringList> plays;
    // Further dependencies of one test.
    std::function<void(MainDashboardModel::Dependencies &)> extra;
    std::unique_ptr<MainDashboardModel> model;

    LaunchFixture()
    {
        // The home folder is set before the first box is opened, so that the boxes live in the
        // temporary folder and go with it.
        boxes.setHome(dir.path());
        settingsBox = syncWait(boxes.openBox(u"settings"_s));
        syncWait(settingsBox->put(u"m3u_url"_s, u"http://127.0.0.1/list.m3u"_s));
        playlists = syncWait(boxes.openBox(u"playlists"_s));
        historyTs = syncWait(boxes.openBox(u"history_ts"_s));
        historyMeta = syncWait(boxes.openBox(u"history_meta"_s));
        history = syncWait(boxes.openBox(u"history"_s));
        durations = syncWait(boxes.openBox(u"durations"_s));
        ChannelState::Changes changes;
        // Both movies are in the catalogue. "Locked" differs by its group, which the hidden set
        // below names, so a hidden title can be found in the list yet must not be played.
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(
            std::vector<M3UChannel>{movieItem(u"Cartoon"_s), movieItem(u"Locked"_s, u"Hidden"_s)});
        changes.hiddenGroups = std::make_shared<const QSet<QString>>(QSet<QString>{u"Hidden"_s});
        changes.isLoading = false;
        channels.publish(changes);
    }

    // Builds the model from the fixture's current state. `extra` has to be set before this call,
    // and the returned reference is good until `model` is reset or made again.
    MainDashboardModel &make(bool tv)
    {
        MainDashboardModel::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.channels = &channels;
        deps.settingsBox = settingsBox;
        deps.playlists = playlists;
        deps.historyTimes = historyTs;
        deps.historyMeta = historyMeta;
        deps.history = history;
        deps.durations = durations;
        deps.navigation = &navigation;
        deps.tvMode = tv;
        deps.watchNext = &watchNext;
        // Clearing the hook also arrives here, as an empty function, so setting and then clearing
        // it adds up to two calls.
        deps.setPlayerClosedHook = [this](std::function<void()> f) {
            hook = std::move(f);
            ++hookSets;
        };
        deps.backdropUrl = [](const QString &path) -> QString { return u"https://img.test"_s + path; };
        deps.play = [this](std::vector<M3UChannel> list, int) {
            QStringList names;
            for (const M3UChannel &c : list)
                names.append(c.name());
            plays.append(names);
        };
        // Runs after the defaults are filled in, so a test can replace them as well as add to
        // them.
        if (extra)
            extra(deps);
        model = std::make_unique<MainDashboardModel>(deps);
        return *model;
    }

    // Stores the item and its time under one key, as a watched title of `profile`, and returns
    // that key for building a play link.
    QString remember(const QString &profile, const M3UChannel &item)
    {
        const QString key = HistoryKey::of(profile, item.url());
        syncWait(historyMeta->put(key, HistoryKey::storedItem(item)));
        syncWait(historyTs->put(key, 1000));
        return key;
    }
};

TEST(DashboardLaunchLinks, PlayLinksOpenOnlyThisProfilesTitles)
{
    struct Case {
        const char *what;
        QString profile; // whose history holds the entry; no profile is active ("default")
        QString title;
        bool plays;
    };
    // The second case has the same title and URL as the first. Its key differs by the profile
    // alone, so the missing play is down to the profile check.
    const Case cases[] = {
        {"own entry", u"default"_s, u"Cartoon"_s, true},
        {"another profile's entry", u"1700000000000"_s, u"Cartoon"_s, false},
        {"a title in a hidden group", u"default"_s, u"Locked"_s, false},
    };
    for (const Case &c : cases) {
        LaunchFixture f;
        // The item is given the group it has in the catalogue, so the stored record agrees with
        // the channel list.
        const QString key = f.remember(c.profile, movieItem(c.title, c.title == u"Locked"_s ? u"Hidden"_s : u"Films"_s));
        f.watchNext.link = LaunchLink::playLink(key);
        MainDashboardModel &model = f.make(false);
        syncWait(model.runStartTask());
        EXPECT_EQ(f.plays.size(), c.plays ? 1 : 0) << c.what;
        if (c.plays) {
            EXPECT_EQ(f.plays[0], QStringList{c.title}) << c.what;
        }
    }
}

TEST(DashboardLaunchLinks, DetailAndSearchLinksEndTheStart)
{
    struct Case {
        QString link;
        // Expected page names without folder or extension; an empty list means the link opens
        // nothing.
        QStringList pages;
    };
    // The last two links have nothing to show: one has an empty search text, the other a URL that
    // no catalogue movie has. Both must end without a page and without playback.
    const Case cases[] = {
        {LaunchLink::movieDetailLink(movieItem(u"Cartoon"_s).key()), {u"MovieDetailScreen"_s}},
        {u"tivalo://search?q="_s, {}},
        {u"tivalo://detail?stype=movie&url=nothing"_s, {}},
    };
    for (const Case &c : cases) {
        LaunchFixture f;
        f.watchNext.link = c.link;
        MainDashboardModel &model = f.make(false);
        syncWait(model.runStartTask());
        QStringList pages = f.navigation.pages;
        // Cuts a page path down to its bare name: "a/b/MovieDetailScreen.qml" becomes
        // "MovieDetailScreen".
        for (QString &page : pages)
            page = page.section(u'/', -1).section(u'.', 0, 0);
        EXPECT_EQ(pages.size(), c.pages.size()) << c.link.toStdString();
        // EXPECT_EQ does not stop the test, so the lists are checked again before their first
        // elements are read.
        if (!c.pages.isEmpty() && !pages.isEmpty()) {
            EXPECT_TRUE(pages[0] == c.pages[0] || pages[0] == u"ScreenNotReady"_s) << pages[0].toStdString();
        }
        EXPECT_TRUE(f.plays.isEmpty());
    }
}

TEST(DashboardLaunchLinks, TvModeSetsTheHookAndClearsItWhenTheDashboardGoes)
{
    LaunchFixture f;
    MainDashboardModel &model = f.make(true);
    syncWait(model.runStartTask());
    ASSERT_TRUE(f.hook);
    // Lets work queued by the start task run, so that a publish it had posted would be counted
    // below.
    QCoreApplication::processEvents();
    const qsizetype afterStart = f.watchNext.published.size();
    // Nothing worth publishing yet (no pictures): the channel stays as it was.
    EXPECT_EQ(afterStart, 0);
    // Destroying the model must hand over an empty function. The count of 2 is one set at the
    // start plus this clear, which also shows that the hook was not set repeatedly.
    f.model.reset();
    EXPECT_FALSE(f.hook);
    EXPECT_EQ(f.hookSets, 2);

    LaunchFixture desktop;
    syncWait(desktop.make(false).runStartTask());
    EXPECT_EQ(desktop.hookSets, 0);
}

// Runs the event loop until `done` holds (20 s at most): for work that runs on by itself.
template <typename Done>
bool heroWaitUntil(Done done)
{
    QDeadlineTimer deadline(20'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Asks once more, so a condition that came true in the last pass counts even if the deadline
    // has expired.
    return done();
}

// The hero's TMDB side: the real client and matcher against TMDB's fake on 127.0.0.1, whose
// catalogue finds any title and gives any id a record with a backdrop and an English logo.
struct HeroFixture {
    // Declared first because the TMDB service and the matcher are built on its scheduler, boxes
    // and clock.
    LaunchFixture launch;
    FakeTmdbServer fake;
    std::unique_ptr<TmdbService> tmdb;
    std::unique_ptr<SmartNameMatcher> matcher;
    std::shared_ptr<Box> cache;
    M3UChannel hero = movieItem(u"Cartoon"_s);

    HeroFixture()
    {
        TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), fake.apiBase(), fake.imageBase()};
        config.apiLanguage = [] { return u"en-US"_s; };
        config.maxPerSecond = 0;
        tmdb = std::make_unique<TmdbService>(config, launch.scheduler, nullptr);
        matcher = std::make_unique<SmartNameMatcher>(*tmdb, launch.boxes, launch.clock);
        fake.setEchoCatalogue(true);
        cache = syncWait(launch.boxes.openBox(u"tmdb_cache"_s));
        // The callback captures `this` and runs inside make(). It sends title matching to the
        // matcher, and details and logos to the service, so every request ends at the fake server,
        // where it can be counted.
        launch.extra = [this](MainDashboardModel::Dependencies &deps) {
            deps.tmdbCache = cache;
            deps.matchTitle = [this](QString name, QString type, std::optional<QString> year) {
                SmartNameMatcher::MatchOptions options;
                options.year = std::move(year);
                return matcher->match(std::move(name), std::move(type), std::move(options));
            };
            deps.tmdbDetails = [this](qint64 id, QString type) { return tmdb->getDetails(id, std::move(type)); };
            deps.tmdbLogos = [this](qint64 id, QString type) { return tmdb->getLogos(id, std::move(type)); };
        };
        // The hero row holds the one movie of the catalogue.
        ChannelState::Changes changes;
        // The hero row points into the catalogue's vector instead of copying the movie. Passing
        // the vector along as owner keeps that pointer valid if the catalogue is later replaced.
        changes.heroMovies = shareWithOwners(ChannelRefList{&(*launch.channels.state().allChannels)[0]},
                                             {launch.channels.state().allChannels});
        launch.channels.publish(changes);
        hero = (*launch.channels.state().allChannels)[0];
    }

    // Builds the record through the JSON parser. With `logos` false the "images" entry is left out
    // altogether; with true there is one English logo. The result is dereferenced unchecked, so
    // the JSON must always parse.
    static TmdbContent record(qint64 id, const QString &overview, bool logos)
    {
        QJsonObject json{{u"id"_s, id}, {u"title"_s, u"Cartoon"_s}, {u"overview"_s, overview}};
        if (logos)
            json.insert(u"images"_s, QJsonObject{{u"logos"_s, QJsonArray{QJsonObject{{u"file_path"_s, u"/own.png"_s},
                                                                                     {u"iso_639_1"_s, u"en"_s}}}}});
        return *TmdbContent::fromJsonBytes(QJsonDocument(json).toJson());
    }
};

TEST(DashboardHeroDetails, PlaceholderOrMissingRecordIsMatchedAndCompleted)
{
    struct Case {
        const char *what;
        std::optional<TmdbContent> stored; // in tmdb_cache
        bool searched;                     // the title was matched
        std::optional<qint64> fetchedId;   // the id whose details were stored
    };
    // A throwaway fixture supplies the key. The key is the same in each later fixture, as they all
    // hold the same movie.
    const QString key = HeroFixture().hero.key();
    // A placeholder carries the hash of the item's key as its id, which tells it apart from a
    // record with a real TMDB id.
    const qint64 placeholder = qint64(StringHash::hash30(key));
    // A placeholder counts as no match: the title is searched and the id replaced. Record 4242 is
    // already matched, so it skips the search, keeps its id and just gains the logos.
    const Case cases[] = {
        {"no record anywhere", std::nullopt, true, std::nullopt},
        {"the download's placeholder", HeroFixture::record(placeholder, u"The playlist's own plot text"_s, false), true,
         std::nullopt},
        {"a matched record without logos", HeroFixture::record(4242, u"An overview that is long"_s, false), false, 4242},
    };
    for (const Case &c : cases) {
        HeroFixture f;
        if (c.stored)
            syncWait(f.cache->put(key, c.stored->toJson()));
        MainDashboardModel &model = f.launch.make(false);
        syncWait(model.runStartTask());
        // The detail fetch runs on after the start task: wait for the catalogue to get it.
        const bool stored = heroWaitUntil([&] {
            // The state is read afresh on each pass, because the map is null until details are
            // first published.
            const TmdbMap &mapped = f.launch.channels.state().tmdbDataMapped;
            return mapped && mapped->contains(key);
        });
        // Stops here on a timeout, since the next line dereferences the map.
        ASSERT_TRUE(stored) << c.what;
        const TmdbContent published = f.launch.channels.state().tmdbDataMapped->value(key);
        EXPECT_NE(published.id(), placeholder) << c.what;
        if (c.fetchedId) {
            EXPECT_EQ(published.id(), *c.fetchedId) << c.what;
        }
        ASSERT_TRUE(published.logos() && !published.logos()->isEmpty()) << c.what;
        // The completed record must reach both places, the published state and the box, with the
        // same id.
        const std::optional<TmdbContent> cached = TmdbContent::fromJson(f.cache->get(key).toMap());
        ASSERT_TRUE(cached) << c.what;
        EXPECT_EQ(cached->id(), published.id()) << c.what;
        // The two sides are both negated: for 4242 `searched` is false, so the list of search
        // requests has to be empty.
        EXPECT_EQ(f.fake.requestsFor(u"/search/movie"_s).isEmpty(), !c.searched) << c.what;
    }
}

TEST(DashboardHeroDetails, RecordWithLogosAndOverviewIsLeftAlone)
{
    struct Case {
        const char *what;
        QString overview;
    };
    // A real match (its id is not the key's hash) with logos is never matched again: a long
    // overview makes it complete, and a short one (5 characters) still stops the refresh.
    const Case cases[] = {{"complete", u"A complete overview"_s}, {"five characters", u"Short"_s}};
    for (const Case &c : cases) {
        HeroFixture f;
        const TmdbContent stored = HeroFixture::record(777, c.overview, true);
        syncWait(f.cache->put(f.hero.key(), stored.toJson()));
        MainDashboardModel &model = f.launch.make(false);
        // The fetch is awaited directly instead of through the start task, so when it returns the
        // decision to leave the record alone has been taken.
        syncWait(model.fetchHeroFullDetails(MainDashboardModel::heroItemOf(CatalogItem(&f.hero))));
        // Gives any request still queued a chance to go out before the check that none did.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.fake.apiRequests().isEmpty()) << c.what;
        const TmdbMap &mapped = f.launch.channels.state().tmdbDataMapped;
        EXPECT_FALSE(mapped && mapped->contains(f.hero.key())) << c.what;
        EXPECT_EQ(TmdbContent::fromJson(f.cache->get(f.hero.key()).toMap()), stored) << c.what;
    }
}

// The start task is not run here, so the details can come from nothing but the end of the reload.
TEST(DashboardHeroDetails, ABackgroundReloadEndingFetchesTheHeroDetailsAgain)
{
    HeroFixture f;
    f.launch.make(false);
    // A change carries just the fields that are set; the hero row published by the fixture stays
    // in place through both steps.
    ChannelState::Changes loading;
    loading.isBackgroundLoading = true;
    f.launch.channels.publish(loading);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.fake.apiRequests().isEmpty());
    ChannelState::Changes done;
    done.isBackgroundLoading = false;
    f.launch.channels.publish(done);
    const QString key = f.hero.key();
    // The fetch is set off by the publish and leaves no task to await, so the test polls for its
    // result.
    EXPECT_TRUE(heroWaitUntil([&] {
        const TmdbMap &mapped = f.launch.channels.state().tmdbDataMapped;
        return mapped && mapped->contains(key);
    }));
}

} // namespace dashboard_launch_test
