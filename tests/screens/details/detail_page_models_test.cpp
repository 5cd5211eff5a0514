/*
 * Runs the movie and series page models without a user interface. A test publishes a catalogue,
 * builds a page from deps(), calls the page's actions, then reads its properties, its signals and
 * what the recording hooks caught. The settings, boxes and channel notifier come from the fixture
 * and are shared with the page, so a value a test puts into a box is what the page reads. Player,
 * cloud push and downloads are replaced by lambdas. Time moves when a test advances the scheduler,
 * and publishing comes before building the page that reads the catalogue.
 */
#include "screens/details/movie_detail_model.h"
#include "screens/details/series_detail_model.h"

#include "screens/details/episode_list_model.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/home/episode_still_service.h"
#include "metadata/tmdb_service.h"
#include "platform/json.h"
#include "support/fake_tmdb_server.h"
#include "support/generated_body_server.h"
#include "playback/downloads/download_service.h"
#include "platform/async/async.h"
#include "screens/downloads/downloads_model.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "catalogue/notifier/title_index.h"
#include "platform/async/one_shot.h"
#include "platform/net/http_client.h"
#include "playback/player_history.h"
#include "storage/storage_schema.h"
#include "support/fake_tmdb.h"
#include "catalogue/search/similar_titles.h"
#include "metadata/smart_name_matcher.h"
#include "support/profile_fixture.h"
#include "support/sync_wait.h"
#include "ui/player_launcher.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Quality is not a field here: it has to be read from the name, so "Arrival 4K" and "Arrival HD"
// are two sources of one title that differ in that tag.
M3UChannel pageMovie(const QString &name, const QString &url, const QString &group = u"Movies"_s)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = url;
    f.group = group;
    f.type = StreamType::movie;
    return M3UChannel(f);
}

// The number counts from 1 while the lists count from 0, so seasons[1][2] is the episode named
// S1E3. Series, season and number all go into the URL, which keeps the history keys of the
// episodes apart.
M3UChannel pageEpisode(const QString &series, int season, int number)
{
    M3UChannel::Fields f;
    f.name = series + u" S%1E%2"_s.arg(season).arg(number);
    // The three values are filled in by one call, so a percent sign in the series name could not
    // be taken for a later placeholder.
    f.url = u"http://cdn.test/%1/%2/%3.mp4"_s.arg(series, QString::number(season), QString::number(number));
    f.group = series;
    f.type = StreamType::series;
    return M3UChannel(f);
}

// Without a series id the series can be identified by its name alone; with one, the tests file its
// TMDB record under that id.
TVSeries pageSeries(const QString &name, std::optional<QString> seriesId, QMap<int, QList<M3UChannel>> seasons = {},
                    std::optional<QString> releaseDate = std::nullopt, const QString &group = u"Series"_s)
{
    TVSeries::Fields f;
    f.name = name;
    f.group = group;
    f.seriesId = std::move(seriesId);
    f.releaseDate = std::move(releaseDate);
    TVSeries series(f);
    // Seasons are not part of the fields and have to be set on the finished object.
    series.seasons = std::move(seasons);
    return series;
}

// Title and name are both set so one helper serves movies, which TMDB gives a title, and series,
// which it gives a name. Entries of extra are inserted last and win over the three defaults.
TmdbContent pageRecord(qint64 id, QCborMap extra)
{
    QCborMap json{{u"id"_s, id}, {u"title"_s, u"T"_s}, {u"name"_s, u"T"_s}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        json.insert(it.key(), it.value());
    return tmdbEntry(json);
}

// Reduces a channel list handed to the player to its URLs, so that one comparison checks both the
// members and their order.
QStringList urlsOf(const QVariant &list)
{
    QStringList out;
    for (const M3UChannel &channel : PlayerLauncher::channelsOf(list.toList()))
        out.append(channel.url());
    return out;
}

// Holds one profile, one catalogue and one set of history boxes per test. Pages get raw pointers
// into it through deps(), so a page must be gone before the fixture is; the tests ensure that by
// keeping pages as locals.
class DetailPageModelsTest : public ::testing::Test {
protected:
    DetailPageModelsTest() : http(user.scheduler)
    {
        ChannelNotifier::Dependencies deps;
        deps.settings = user.settingsBox;
        deps.settingsNotifier = user.settings.get();
        deps.boxes = &user.store;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &user.clock;
        deps.scheduler = &user.scheduler;
        // Opens through the same store as the boxes below, so the notifier and the tests work on
        // one set of data and not on two copies.
        deps.openBox = [this](QString name) { return user.store.openBox(std::move(name)); };
        channels = std::make_unique<ChannelNotifier>(std::move(deps));
        favorites = syncWait(user.store.openBox(QString(Storage::Boxes::favorites.name)));
        history = syncWait(user.store.openBox(QString(Storage::Boxes::history.name)));
        durations = syncWait(user.store.openBox(QString(Storage::Boxes::durations.name)));
        historyTs = syncWait(user.store.openBox(QString(Storage::Boxes::historyTs.name)));
        historyMeta = syncWait(user.store.openBox(QString(Storage::Boxes::historyMeta.name)));
        user.settings->set(Storage::Settings::loginType, u"m3u"_s);
    }

    // Replaces the movies, series, TMDB records and hidden groups together. Arguments left out
    // become empty lists, so a loop that publishes per case does not inherit the titles or records
    // of the case before.
    void publish(std::vector<M3UChannel> movies, std::vector<TVSeries> series = {},
                 QHash<QString, TmdbContent> records = {})
    {
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(std::move(movies));
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::move(series));
        changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(std::move(records));
        changes.hiddenGroups = std::make_shared<const QSet<QString>>();
        channels->publish(changes);
        // The title index is rebuilt after a publish. Waiting here keeps a page built next from
        // looking up its other sources in an index that is not ready.
        syncWait(channels->titleIndex().ready());
    }

    // Builds a fresh set for each page, so a test can swap single hooks before handing it over
    // without touching another page's set. The boxes inside are shared pointers to the fixture's
    // own.
    DetailPageModel::Dependencies deps()
    {
        DetailPageModel::Dependencies d;
        d.engine.catalogue = channels.get();
        d.engine.settings = user.settings.get();
        d.engine.profile = user.profile.get();
        d.engine.boxes = &user.store;
        d.engine.clock = &user.clock;
        d.favorites = favorites;
        d.history = history;
        d.durations = durations;
        d.historyMeta = historyMeta;
        d.historyTs = historyTs;
        d.scheduler = &user.scheduler;
        d.pushToCloud = [this]() -> QCoro::Task<void> {
            // Counted before the wait, so a push that hangs on its gate is already in the count.
            // The time limit test needs that: its push never finishes by itself, yet one is
            // expected.
            ++pushes;
            if (pushGate)
                co_await pushGate->wait();
        };
        // Answers true, as a player that opened, and keeps the properties so the tests can check
        // the playlist and start index.
        d.openPlayer = [this](const QVariantMap &properties) {
            opened.append(properties);
            return true;
        };
        return d;
    }

    // Leaves the traces of a playback: when, how far and how long. The episode with the newest
    // time counts as the last one watched, so tests that call this repeatedly raise atMs each
    // time.
    void watched(const M3UChannel &item, qint64 atMs, qint64 positionMs, qint64 durationMs)
    {
        syncWait(historyTs->put(u"default_"_s + HistoryKey::forUrl(item.url()), atMs));
        syncWait(history->put(HistoryKey::of(u"default"_s, item.url()), positionMs));
        syncWait(durations->put(HistoryKey::of(u"default"_s, item.url()), durationMs));
    }

    // Declared first because the HTTP client takes its scheduler and the cache takes its folder
    // and store. Members are destroyed in reverse, so it also outlives the notifier, which holds
    // pointers to its parts.
    ProfileFixture user;
    HttpClient http;
    CatalogCache cache{user.dir.path(), QByteArray(32, '\x3a'), &user.store};
    std::unique_ptr<ChannelNotifier> channels;
    std::shared_ptr<Box> favorites;
    std::shared_ptr<Box> history;
    std::shared_ptr<Box> durations;
    std::shared_ptr<Box> historyTs;
    std::shared_ptr<Box> historyMeta;
    int pushes = 0;
    // Not owned. Null lets a push finish at once; otherwise the push waits for this gate, which is
    // a local of the test and must still exist while a push can read it.
    OneShot *pushGate = nullptr;
    QList<QVariantMap> opened;
};

} // namespace

TEST_F(DetailPageModelsTest, MoviePlaysTheChosenSourceWithTheOthersAsFallbacks)
{
    const M3UChannel a = pageMovie(u"Arrival 4K"_s, u"http://cdn.test/a.mkv"_s);
    const M3UChannel b = pageMovie(u"Arrival FHD"_s, u"http://cdn.test/b.mkv"_s);
    const M3UChannel c = pageMovie(u"Arrival HD"_s, u"http://cdn.test/c.mkv"_s);
    // The fourth movie has another title and must not be counted as a source of the first.
    publish({a, b, c, pageMovie(u"Blade Runner"_s, u"http://cdn.test/d.mkv"_s)});
    // The page is opened on the first source, which is therefore the selected one until another is
    // chosen.
    MovieDetailModel page(deps(), a);
    syncWait(page.engine()->start());
    ASSERT_EQ(page.sourceCount(), 3);
    EXPECT_EQ(page.sourcesLabel(), u"Sources (3)"_s);
    EXPECT_EQ(page.sourceQuality(), u"4K"_s);

    // For a movie the choice stays on the page and changes what is shown and played. A series
    // opens another page instead, as the test on replaced pages shows.
    page.chooseSource(1);
    EXPECT_EQ(page.sourceName(), u"Arrival FHD"_s);
    const QVariantList options = page.sourceOptions();
    ASSERT_EQ(options.size(), 3);
    EXPECT_TRUE(options[1].toMap().value(u"selected"_s).toBool());
    EXPECT_FALSE(options[0].toMap().value(u"selected"_s).toBool());

    page.play();
    ASSERT_EQ(opened.size(), 1);
    // The playlist holds the chosen source alone, so its index is 0. The two others travel
    // separately as fallbacks in their listed order, with the originally opened source first.
    EXPECT_EQ(urlsOf(opened[0].value(u"channels"_s)), QStringList{b.url()});
    EXPECT_EQ(opened[0].value(u"initialIndex"_s).toInt(), 0);
    EXPECT_EQ(urlsOf(opened[0].value(u"fallbackSources"_s)), (QStringList{a.url(), c.url()}));
}

TEST_F(DetailPageModelsTest, FavouritesUseTheProfileKeyAndTheStoredForms)
{
    // An Xtream movie is stored credential-free under "default_" and its item key.
    const M3UChannel movie = pageMovie(u"Heat"_s, u"http://panel.test:8080/movie/ada/secret/77.mkv"_s);
    // This series has no id, so its favourite is stored under its name: "default_Dark".
    const TVSeries series = pageSeries(u"Dark"_s, std::nullopt);
    publish({movie}, {series});
    MovieDetailModel moviePage(deps(), movie);
    SeriesDetailModel seriesPage(deps(), series);
    QSignalSpy movieMark(&moviePage, &DetailPageModel::favoriteChanged);

    moviePage.toggleFavorite();
    // Built by hand in the test rather than asked of the page, so a change of the key's form shows
    // up here. Such a change would leave favourites already stored out of reach.
    const QString movieKey = u"default_"_s + HistoryKey::forUrl(movie.url());
    ASSERT_TRUE(favorites->contains(movieKey));
    EXPECT_EQ(favorites->get(movieKey).toMap(), HistoryKey::storedItem(movie));
    // The stored form must not carry the password segment of the stream's path, as the box is
    // written to disk.
    EXPECT_FALSE(favorites->get(movieKey).toMap().value(u"url"_s).toString().contains(u"secret"_s));
    EXPECT_TRUE(moviePage.favorite());
    EXPECT_FALSE(movieMark.isEmpty()) << "the box's change redraws the button";

    seriesPage.toggleFavorite();
    ASSERT_TRUE(favorites->contains(u"default_Dark"_s));
    EXPECT_EQ(favorites->get(u"default_Dark"_s).toMap(), series.toJson());

    // The second toggle has to remove the entry and not store a "false", because the presence of
    // the key is what marks a favourite.
    moviePage.toggleFavorite();
    seriesPage.toggleFavorite();
    EXPECT_FALSE(favorites->contains(movieKey));
    EXPECT_FALSE(favorites->contains(u"default_Dark"_s));
    EXPECT_FALSE(moviePage.favorite());
}

TEST_F(DetailPageModelsTest, LeavingPushesOnceAndPopsWithinTwoSeconds)
{
    const M3UChannel movie = pageMovie(u"Heat"_s, u"http://cdn.test/heat.mkv"_s);
    publish({movie});
    {
        // Back twice quickly: one push, one pop.
        OneShot gate;
        pushGate = &gate;
        MovieDetailModel page(deps(), movie);
        QSignalSpy pops(&page, &DetailPageModel::popRequested);
        page.back();
        page.back();
        // The gate still holds the push, so the page must report that it is leaving and has not
        // yet popped. The second back fell into this state and was ignored.
        EXPECT_TRUE(page.isLeaving());
        gate.complete();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pops.isEmpty(); }, 20000));
        // Gives a wrongly queued second pop the chance to arrive, without which the count of one
        // below would prove little.
        QCoreApplication::processEvents();
        EXPECT_EQ(pushes, 1);
        EXPECT_EQ(pops.size(), 1);
        // The flag falls again once the pop was requested, so a page that stays alive is not stuck
        // in the leaving state.
        EXPECT_FALSE(page.isLeaving());
    }
    {
        // A push that never completes: the page leaves after 2 s.
        OneShot never;
        pushGate = &never;
        pushes = 0;
        MovieDetailModel page(deps(), movie);
        QSignalSpy pops(&page, &DetailPageModel::popRequested);
        page.back();
        // Stops one millisecond short of the limit. Together with the single step below it fixes
        // the limit to the exact millisecond without real waiting.
        user.scheduler.advance(DetailPageModel::kLeavePushLimitMs - 1);
        QCoreApplication::processEvents();
        EXPECT_TRUE(pops.isEmpty());
        user.scheduler.advance(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pops.isEmpty(); }, 20000));
        EXPECT_EQ(pushes, 1);
        // Releases the waiting push while its gate still exists, so no coroutine is left hanging
        // on a local that is about to go.
        never.complete();
    }
    {
        // A page closed while the push runs is not popped again.
        OneShot gate;
        pushGate = &gate;
        MovieDetailModel page(deps(), movie);
        QSignalSpy pops(&page, &DetailPageModel::popRequested);
        page.back();
        page.close();
        gate.complete();
        // Both routes to a pop are tried after closing: the push has finished and the time limit
        // has passed. Neither may ask for one.
        user.scheduler.advance(DetailPageModel::kLeavePushLimitMs);
        QCoreApplication::processEvents();
        EXPECT_TRUE(pops.isEmpty());
    }
    // The gates above were locals of their blocks. Leaving the pointer set would make a later push
    // wait on a destroyed object.
    pushGate = nullptr;
}

TEST_F(DetailPageModelsTest, MovieProgressLayoutAndSummary)
{
    const M3UChannel movie = pageMovie(u"Parasite"_s, u"http://cdn.test/parasite.mkv"_s);
    // The empty release date makes TMDB's record give no year, which forces the pages to take it
    // from the provider's own date.
    QCborMap extra{{u"genres"_s, QCborArray{QCborMap{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}}}},
                   {u"runtime"_s, 136},
                   {u"release_date"_s, u""_s},
                   {u"vote_average"_s, 8.5},
                   {u"vote_count"_s, 1234}};
    M3UChannel::Fields f = movie.fields();
    // The provider's year field holds a full date here; the page has to cut 2019 out of it.
    f.year = u"2019-05-20"_s;
    // Blank but not empty: it must be trimmed before the test for a value, or an empty director
    // entry would appear among the facts.
    f.director = u"  "_s;
    const M3UChannel dated(f);
    publish({dated}, {}, {{dated.url(), pageRecord(496243, extra)}});
    MovieDetailModel page(deps(), dated);

    struct Progress {
        qint64 position;
        double shown;
    };
    // Same limits as for the formatted share: 1'900 of 100'000 is 1.9 % and shows nothing, 95'100
    // is 95.1 % and counts as finished. Outside the limits the page reports 0.
    const Progress cases[] = {{0, 0}, {1'900, 0}, {2'000, 0.02}, {95'000, 0.95}, {95'100, 0}};
    const QString key = HistoryKey::of(u"default"_s, dated.url());
    syncWait(durations->put(key, 100'000));
    for (const Progress &c : cases) {
        SCOPED_TRACE(c.position);
        // The page was built before these writes. It has to read the box when asked, not keep a
        // value from its construction.
        syncWait(history->put(key, c.position));
        EXPECT_DOUBLE_EQ(page.progress(), c.shown);
        // Bar and remaining time appear and vanish together, so there is no label beside a missing
        // bar.
        EXPECT_EQ(page.remainingText().isEmpty(), c.shown == 0);
    }
    // The position has to be at least 2 % for a label to appear: 100'000 of 4'030'000 ms is about
    // 2.5 %. What is left is 3'930'000 ms, 65.5 minutes, cut to 1h 5m.
    syncWait(durations->put(key, 3'930'000 + 100'000));
    syncWait(history->put(key, 100'000));
    EXPECT_EQ(page.remainingText(), u"1h 5m left"_s);

    struct Layout {
        bool tv;
        double width;
        bool leanBack;
        bool heroWide;
    };
    // The wide hero depends on the width alone: a TV of 640 is lean-back without it, and a plain
    // window of 899 has it without being lean-back. The action buttons follow the lean-back state
    // in all four cases.
    for (const Layout &l : {Layout{false, 899, false, true}, Layout{false, 900, true, true},
                            Layout{true, 640, true, false}, Layout{false, 700, false, false}}) {
        SCOPED_TRACE(l.width);
        page.setTvMode(l.tv);
        page.setWindowWidth(l.width);
        EXPECT_EQ(page.leanBack(), l.leanBack);
        EXPECT_EQ(page.wideActions(), l.leanBack);
        EXPECT_EQ(page.heroWide(), l.heroWide);
    }

    // The summary starts with the genre, while the facts checked at the end start with the year.
    // The two are separate lists with their own order.
    EXPECT_EQ(page.summaryLine(), u"Drama   •   2019   •   2h 16m"_s);
    EXPECT_EQ(page.badgeValue(), u"8.5"_s);
    EXPECT_EQ(page.badgeLabel(), u"TMDB • 1.2K votes"_s);
    EXPECT_EQ(page.rating(), 8.5);
    // No TMDB date: the year of the release date; no director fact for blanks; one source.
    const QVariantList facts = page.facts();
    QStringList texts;
    for (const QVariant &fact : facts)
        texts.append(fact.toMap().value(u"text"_s).toString());
    // Comparing the whole list also proves what is absent: no entry for the blank director and
    // none for sources, as there is one source.
    EXPECT_EQ(texts, (QStringList{u"2019"_s, u"2h 16m"_s, u"Drama"_s}));
}

TEST_F(DetailPageModelsTest, SeriesSummaryYearAndFacts)
{
    QMap<int, QList<M3UChannel>> seasons;
    // Three seasons of ten, so the season count and the episode count cannot be mistaken for each
    // other.
    for (int s = 1; s <= 3; ++s)
        for (int e = 1; e <= 10; ++e)
            seasons[s].append(pageEpisode(u"Narcos"_s, s, e));
    QCborMap extra{{u"genres"_s, QCborArray{QCborMap{{u"id"_s, 80}, {u"name"_s, u"Crime"_s}},
                                            QCborMap{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}}}}};
    struct Case {
        const char *releaseDate;
        QString summary;
    };
    const Case cases[] = {
        {"2008-01-20", u"Crime   •   2008   •   3 Seasons"_s},
        {"20-01-2008", u"Crime   •   3 Seasons"_s}, // a day-first date gives no year
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.releaseDate);
        const TVSeries series = pageSeries(u"Narcos"_s, u"9"_s, seasons, QString::fromLatin1(c.releaseDate));
        // The record has genres but no date, so the year in the summary can come from the series'
        // own release date alone.
        publish({}, {series}, {{u"9"_s, pageRecord(63351, extra)}});
        SeriesDetailModel page(deps(), series);
        // A missing year takes its separator with it; the day-first date leaves genre and season
        // count joined by a single dot.
        EXPECT_EQ(page.summaryLine(), c.summary);
        EXPECT_EQ(page.genresLine(), u"Crime, Drama"_s);
    }
    // Counts read in the singular for one season and one episode.
    struct CountCase {
        int seasonCount;
        int episodesPerSeason;
        QString summary;
        QString countFact;
    };
    // No record is published for these, so the genre is missing from the summary. Season and
    // episode take their plural separately: one season can have two episodes.
    const CountCase counts[] = {
        {3, 10, u"2008   •   3 Seasons"_s, u"3 Seasons · 30 episodes"_s},
        {1, 1, u"2008   •   1 Season"_s, u"1 Season · 1 episode"_s},
        {1, 2, u"2008   •   1 Season"_s, u"1 Season · 2 episodes"_s},
    };
    for (const CountCase &c : counts) {
        SCOPED_TRACE(c.countFact.toStdString());
        QMap<int, QList<M3UChannel>> counted;
        for (int s = 1; s <= c.seasonCount; ++s)
            for (int e = 1; e <= c.episodesPerSeason; ++e)
                counted[s].append(pageEpisode(u"Narcos"_s, s, e));
        const TVSeries series = pageSeries(u"Narcos"_s, u"9"_s, counted, u"2008"_s);
        publish({}, {series});
        SeriesDetailModel page(deps(), series);
        EXPECT_EQ(page.summaryLine(), c.summary);
        QStringList texts;
        for (const QVariant &fact : page.facts())
            texts.append(fact.toMap().value(u"text"_s).toString());
        EXPECT_EQ(texts, (QStringList{u"2008"_s, c.countFact}));
    }
}

TEST_F(DetailPageModelsTest, SeriesPlayButtonContinuesWhereTheLabelSays)
{
    // Season 1 with four episodes, season 2 with two; 45-minute episodes.
    QMap<int, QList<M3UChannel>> seasons;
    for (int e = 1; e <= 4; ++e)
        seasons[1].append(pageEpisode(u"Dark"_s, 1, e));
    for (int e = 1; e <= 2; ++e)
        seasons[2].append(pageEpisode(u"Dark"_s, 2, e));
    const qint64 episodeMs = 45 * 60'000;
    struct Case {
        const char *what;
        std::optional<std::pair<int, int>> watched; // season, position
        qint64 leftMs;
        int selectSeason;
        QString label;
        int startIndex;
    };
    // The start index runs through the whole series: season 2 begins after the four episodes of
    // season 1, so its first is 4 and its second is 5. Watched positions count from 0 while labels
    // count from 1, so {1, 2} is S1 E3.
    const Case cases[] = {
        {"nothing watched, season 2 selected", std::nullopt, 0, 2, u"Start (Season 2 Episode 1)"_s, 4},
        {"10 minutes left", std::pair{1, 2}, 10 * 60'000, 1, u"Continue (S1 E3)"_s, 2},
        {"2 minutes left", std::pair{1, 2}, 2 * 60'000, 1, u"Continue (S1 E3)"_s, 2},
        {"30 seconds left", std::pair{1, 2}, 30'000, 1, u"Continue (S1 E4)"_s, 3},
        {"last of season 1, 30 s left", std::pair{1, 3}, 30'000, 1, u"Continue (S2 E1)"_s, 4},
        {"last of all, 30 s left", std::pair{2, 1}, 30'000, 2, u"Continue (S2 E2)"_s, 5},
    };
    // Raised before each watched episode, so the later case also carries the later time.
    qint64 at = 1'000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the times are cleared. Positions written for earlier cases stay in their box, and
        // without a time they must not make an episode the last one watched.
        syncWait(historyTs->clear());
        const TVSeries series = pageSeries(u"Dark"_s, u"5"_s, seasons);
        publish({}, {series});
        // The position is computed from the time left, because that is what decides between this
        // episode and the next. 30 seconds moves on, two minutes does not.
        if (c.watched)
            watched(seasons[c.watched->first][c.watched->second], ++at, episodeMs - c.leftMs, episodeMs);
        SeriesDetailModel page(deps(), series);
        page.selectSeason(c.selectSeason);
        EXPECT_EQ(page.selectedSeason(), c.selectSeason);
        EXPECT_EQ(page.playLabel(), c.label);
        opened.clear();
        page.play();
        // Label and action are checked on the same page: the episode the label names has to be the
        // one the player starts with.
        ASSERT_EQ(opened.size(), 1);
        const QStringList channels = urlsOf(opened[0].value(u"channels"_s));
        EXPECT_EQ(channels.size(), 6) << "the whole series";
        EXPECT_EQ(opened[0].value(u"initialIndex"_s).toInt(), c.startIndex);
    }

    // Nothing watched and an empty selected season: the button names season 1 and does nothing.
    syncWait(historyTs->clear());
    // This series has no seasons at all, so there is no episode to name; the label falls back to
    // season 1, episode 1, and play must not hand an empty list to the player.
    const TVSeries empty = pageSeries(u"Empty"_s, u"6"_s);
    publish({}, {empty});
    SeriesDetailModel page(deps(), empty);
    EXPECT_EQ(page.playLabel(), u"Start (Season 1 Episode 1)"_s);
    opened.clear();
    page.play();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(DetailPageModelsTest, AnotherSeriesSourceReplacesThePage)
{
    // The same name in two groups with different ids: one title with two sources, but two separate
    // series with their own episodes.
    const TVSeries a = pageSeries(u"Severance"_s, u"1"_s, {}, std::nullopt, u"A"_s);
    const TVSeries b = pageSeries(u"Severance"_s, u"2"_s, {}, std::nullopt, u"B"_s);
    publish({}, {a, b});
    SeriesDetailModel page(deps(), a);
    syncWait(page.engine()->start());
    ASSERT_EQ(page.sourceCount(), 2);
    QSignalSpy replaced(&page, &DetailPageModel::replaceRequested);
    // Choosing the series already shown must not rebuild its page, which would lose the selected
    // season and the scroll position.
    page.chooseSource(0);
    EXPECT_TRUE(replaced.isEmpty()) << "the opened series itself";
    page.chooseSource(1);
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_TRUE(replaced[0][0].toString().endsWith(u"SeriesDetailScreen.qml"_s));
    // The new page receives a reference to the catalogue entry, not the series itself. It has to
    // name one entry, of the series kind.
    const CatalogRef ref = replaced[0][1].toMap().value(u"item"_s).value<CatalogRef>();
    ASSERT_EQ(ref.count(), 1);
    EXPECT_TRUE(ref.isSeries());
    // Compared as a whole series, because the name alone is the same for both sources and would
    // not show which was taken.
    EXPECT_EQ(*std::get<const TVSeries *>(*ref.first()), b);
}

namespace {

// A season of `count` episodes of "Harbour" whose names carry their provider numbers from
// `first` on, with a duration text.
QList<M3UChannel> harbourSeason(int season, int count, int first = 1, const QString &duration = u"45"_s)
{
    QList<M3UChannel> episodes;
    // The number starts at first and has nothing to do with the position in the list: first 5 with
    // count 3 gives numbers 5, 6 and 7 at positions 0, 1 and 2.
    for (int n = first; n < first + count; ++n) {
        M3UChannel::Fields f;
        f.name = u"Harbour S%1E%2"_s.arg(season).arg(n);
        f.url = u"http://cdn.test/harbour/%1/%2.mp4"_s.arg(season).arg(n);
        f.group = u"Harbour"_s;
        f.type = StreamType::series;
        f.duration = duration;
        // The number in the plot lets a test see which episode a shown text was taken from.
        f.plot = u"Plot %1"_s.arg(n);
        episodes.append(M3UChannel(f));
    }
    return episodes;
}

// Reads through the list model as a view would. A row past the end has an invalid index and yields
// an empty variant, which the season switch check uses to show that a row is gone.
QVariant episodeRow(SeriesDetailModel &page, int row, EpisodeListModel::Role role)
{
    return page.episodeList()->data(page.episodeList()->index(row), role);
}

// Joins each entry's key and label, so one list comparison covers the actions offered, their
// wording and their order.
QStringList menuKeys(const QVariantList &rows)
{
    QStringList keys;
    for (const QVariant &row : rows)
        keys.append(row.toMap().value(u"key"_s).toString() + u':' + row.toMap().value(u"label"_s).toString());
    return keys;
}

} // namespace

TEST_F(DetailPageModelsTest, EpisodesPlayWithinTheWholeSeriesAndFromTheStartOnRequest)
{
    QMap<int, QList<M3UChannel>> seasons{{1, harbourSeason(1, 10)}, {2, harbourSeason(2, 4)}};
    const TVSeries series = pageSeries(u"Harbour"_s, u"31"_s, seasons);
    publish({}, {series});
    // Position 2 of season 2, so the third episode; its name ends in S2E3.
    const M3UChannel third = seasons[2][2];
    const QString key = HistoryKey::of(u"default"_s, third.url());
    syncWait(history->put(key, qint64(1'200'000)));
    // What the player would read when it opens.
    QList<qint64> storedAtOpen;
    DetailPageModel::Dependencies d = deps();
    d.openPlayer = [this, key, &storedAtOpen](const QVariantMap &properties) {
        // Read inside the hook, at the moment the player opens. Reading the box after the call
        // could not tell whether the 0 was written before or after the opening; -1 would mean that
        // nothing is stored.
        storedAtOpen.append(history->get(key).toInteger(-1));
        opened.append(properties);
        return true;
    };
    SeriesDetailModel page(std::move(d), series);
    page.selectSeason(2);
    ASSERT_EQ(page.episodeList()->count(), 4);

    // Episode 3 of season 2 after a season 1 of ten: index 12 of all fourteen.
    page.playEpisode(2);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(urlsOf(opened[0].value(u"channels"_s)).size(), 14);
    EXPECT_EQ(opened[0].value(u"initialIndex"_s).toInt(), 12);
    EXPECT_EQ(urlsOf(opened[0].value(u"channels"_s)).at(12), third.url());
    EXPECT_EQ(storedAtOpen.last(), 1'200'000) << "Play resumes";

    // The menu of a started episode offers both; "restart" writes 0 before the player opens.
    EXPECT_EQ(menuKeys(page.episodeMenu(2)),
              (QStringList{u"play:Resume"_s, u"restart:Play from start"_s, u"download:Download"_s,
                           u"watched:Mark as watched"_s}));
    EXPECT_TRUE(page.episodeMenu(2).first().toMap().value(u"autofocus"_s).toBool());
    // The stored 1'200'000 has to be overwritten before the player is opened, as the player
    // resumes from what it finds there.
    page.chooseEpisodeMenu(2, u"restart"_s);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(storedAtOpen.last(), 0);
    EXPECT_EQ(opened[1].value(u"initialIndex"_s).toInt(), 12);
    // The restart wrote a 0. A stored 0 counts as not started, so the menu goes back from Resume
    // to plain Play.
    EXPECT_EQ(menuKeys(page.episodeMenu(2)).first(), u"play:Play"_s) << "position 0: not started";

    // Out of the season, or a page closed while its menu was open: nothing.
    page.playEpisode(4);
    page.playEpisode(-1);
    EXPECT_TRUE(page.episodeMenu(9).isEmpty());
    QSignalSpy downloads(&page, &SeriesDetailModel::episodeDownloadRequested);
    // Run once on the open page first, so the silence after closing is known to come from the
    // closing and not from a signal that never works.
    page.chooseEpisodeMenu(1, u"download"_s);
    EXPECT_EQ(downloads.size(), 1);
    page.close();
    page.chooseEpisodeMenu(1, u"play"_s);
    page.chooseEpisodeMenu(1, u"download"_s);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(downloads.size(), 1);
    // The restart wrote to the history without the test waiting for it. The flush finishes that
    // write before the fixture takes down its store.
    syncWait(history->flush());
}

TEST_F(DetailPageModelsTest, WatchedMarksStoreADurationAndUnmarkKeepsIt)
{
    // The Xtream-style URL's password must not reach the stored record.
    auto episodeWith = [](int n, const QString &duration) {
        M3UChannel::Fields f;
        f.name = u"Harbour S1E%1"_s.arg(n);
        // The user name and password are path segments here, as in Xtream stream addresses.
        f.url = u"http://panel.test:8080/series/ada/secret/%1.mkv"_s.arg(700 + n);
        f.group = u"Harbour"_s;
        f.type = StreamType::series;
        f.duration = duration;
        return M3UChannel(f);
    };
    // A clock text, a bare number and a clock text again; the third one gets a stored duration as
    // well.
    QMap<int, QList<M3UChannel>> seasons{{1, {episodeWith(1, u"0:42:10"_s), episodeWith(2, u"42"_s),
                                              episodeWith(3, u"0:42:10"_s)}}};
    const TVSeries series = pageSeries(u"Harbour"_s, u"32"_s, seasons);
    publish({}, {series});
    const auto keyOf = [&](int position) { return HistoryKey::of(u"default"_s, seasons[1][position].url()); };
    // The third one has a stored duration, which wins over its text.
    syncWait(durations->put(keyOf(2), qint64(2'000'000)));
    // Built before the clock is set, so the time stored with a mark has to be the time of the
    // choice and not that of the page's construction.
    SeriesDetailModel page(deps(), series);
    user.clock.setEpochMs(1'700'000'000'000);

    struct Case {
        int position;
        qint64 stored;
    };
    // "0:42:10" is 42 * 60 + 10 = 2'530 seconds. The bare "42" is not read as a clock time and
    // gives a full hour. The third episode has the same text as the first but keeps its stored
    // 2'000'000.
    for (const Case c : {Case{0, 2'530'000}, Case{1, 3'600'000}, Case{2, 2'000'000}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(menuKeys(page.episodeMenu(c.position)).last(), u"watched:Mark as watched"_s);
        page.chooseEpisodeMenu(c.position, u"watched"_s);
        EXPECT_EQ(durations->get(keyOf(c.position)).toInteger(), c.stored);
        // Position and duration are stored equal, so the share is 1 and the episode reads as
        // watched by the ordinary rule, without a separate flag.
        EXPECT_EQ(history->get(keyOf(c.position)).toInteger(), c.stored);
        EXPECT_EQ(historyTs->get(keyOf(c.position)).toInteger(), 1'700'000'000'000);
        // A marked episode leaves the same record as a played one, without the address's
        // credentials. A history list can then show it although it was never opened.
        EXPECT_EQ(historyMeta->get(keyOf(c.position)).toMap(), HistoryKey::storedItem(seasons[1][c.position]));
        EXPECT_FALSE(historyMeta->get(keyOf(c.position)).toMap().value(u"url"_s).toString().contains(u"secret"_s));
        EXPECT_TRUE(episodeRow(page, c.position, EpisodeListModel::WatchedRole).toBool());
        EXPECT_EQ(menuKeys(page.episodeMenu(c.position)).last(), u"watched:Mark as unwatched"_s);
    }

    // The menu has one key for both directions. As the episode now reads as watched, the same
    // choice takes the mark away again.
    page.chooseEpisodeMenu(1, u"watched"_s);
    // Position, time and record go together. A time left behind would still make this the last
    // episode watched and move the play button.
    EXPECT_FALSE(history->contains(keyOf(1)));
    EXPECT_FALSE(historyTs->contains(keyOf(1)));
    EXPECT_FALSE(historyMeta->contains(keyOf(1)));
    EXPECT_EQ(durations->get(keyOf(1)).toInteger(), 3'600'000) << "the duration stays";
    EXPECT_FALSE(episodeRow(page, 1, EpisodeListModel::WatchedRole).toBool());
    for (const auto &box : {history, historyTs, historyMeta, durations})
        syncWait(box->flush());
}

TEST_F(DetailPageModelsTest, EpisodeRowsProgressAndTheRailsFirstCard)
{
    // 45-minute episodes: 94 % and 95 % of them, and the resume target's card.
    QMap<int, QList<M3UChannel>> seasons{{1, harbourSeason(1, 4)}, {2, harbourSeason(2, 3)}};
    const qint64 episodeMs = 45 * 60'000;
    struct Case {
        const char *what;
        int season, position;
        qint64 positionMs;
        int railOfSeason1, railOfSeason2;
    };
    // The rail starts at the episode the play button would continue with, if the shown season
    // holds it, and at 0 otherwise. With 30 seconds left in the last episode of season 1 the
    // target is the first of season 2, which is index 0 there and absent from season 1.
    const Case cases[] = {
        {"2 min left: the episode itself", 1, 1, episodeMs - 120'000, 1, 0},
        {"30 s left: the next one", 1, 1, episodeMs - 30'000, 2, 0},
        {"last of season 1 nearly done: season 2's first card", 1, 3, episodeMs - 30'000, 0, 0},
        {"last of all nearly done stays", 2, 2, episodeMs - 30'000, 0, 2},
    };
    qint64 at = 5'000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the times of earlier cases would remain, and each case is meant to have a
        // single watched episode.
        syncWait(historyTs->clear());
        const TVSeries series = pageSeries(u"Harbour"_s, u"33"_s, seasons);
        publish({}, {series});
        watched(seasons[c.season][c.position], ++at, c.positionMs, episodeMs);
        SeriesDetailModel page(deps(), series);
        page.selectSeason(1);
        EXPECT_EQ(page.railInitialIndex(), c.railOfSeason1);
        page.selectSeason(2);
        EXPECT_EQ(page.railInitialIndex(), c.railOfSeason2);
    }

    // Here positions and durations go too: the rows below read each episode's own values, and
    // those left by the cases above would show up as bars and marks.
    for (const auto &box : {historyTs, history, durations})
        syncWait(box->clear());
    const TVSeries series = pageSeries(u"Harbour"_s, u"33"_s, seasons);
    publish({}, {series});
    // 94 % of 2'700'000 is exactly 2'538'000, so the integer division loses nothing and the share
    // can be compared with 0.94. At 95 % the episode counts as watched; at 94 % it does not.
    watched(seasons[1][0], ++at, episodeMs * 94 / 100, episodeMs);
    watched(seasons[1][1], ++at, episodeMs * 95 / 100, episodeMs);
    SeriesDetailModel page(deps(), series);
    page.selectSeason(1);
    EXPECT_FALSE(episodeRow(page, 0, EpisodeListModel::WatchedRole).toBool());
    EXPECT_TRUE(episodeRow(page, 1, EpisodeListModel::WatchedRole).toBool());
    EXPECT_EQ(menuKeys(page.episodeMenu(0)).last(), u"watched:Mark as watched"_s);
    EXPECT_EQ(menuKeys(page.episodeMenu(1)).last(), u"watched:Mark as unwatched"_s);
    EXPECT_TRUE(episodeRow(page, 0, EpisodeListModel::ShowsBarRole).toBool());
    EXPECT_FALSE(episodeRow(page, 2, EpisodeListModel::ShowsBarRole).toBool());
    EXPECT_DOUBLE_EQ(episodeRow(page, 0, EpisodeListModel::ProgressRole).toDouble(), 0.94);
    // The map has an entry for each of the season's four episodes, also for those without history,
    // which hold a default progress. A caller need not tell a missing entry from an unplayed one.
    EXPECT_EQ(page.progressMap().size(), 4);
    EXPECT_EQ(page.progressMap().value(seasons[1][1].url()),
              (EpisodeRules::Progress{episodeMs * 95 / 100, episodeMs}));
    EXPECT_EQ(page.progressMap().value(seasons[1][3].url()), EpisodeRules::Progress{});
    // A season switch builds a new list for the rail (which starts again at its initial
    // card); the scrolling layout's tiles keep their rows: the one past the shorter season
    // goes, the others take the new season's contents, and back again. The player's write
    // redraws the rows in place.
    struct Layout {
        const char *what;
        bool tv;
        int resetsPerSwitch;
    };
    for (const Layout &layout : {Layout{"lean-back", true, 1}, Layout{"scrolling", false, 0}}) {
        SCOPED_TRACE(layout.what);
        SeriesDetailModel switching(deps(), series);
        switching.setTvMode(layout.tv);
        switching.setWindowWidth(layout.tv ? 1920 : 800);
        ASSERT_EQ(switching.leanBack(), layout.tv);
        switching.selectSeason(1);
        // Checks at each change that the model's signals match its rows, and aborts the test if,
        // for example, a row vanished without being announced.
        QAbstractItemModelTester tester(switching.episodeList(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The spies are set up after the first selection, so they count the two switches below and
        // nothing from before.
        QSignalSpy resets(switching.episodeList(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(switching.episodeList(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(switching.episodeList(), &QAbstractItemModel::rowsInserted);
        QSignalSpy counts(switching.episodeList(), &EpisodeListModel::countChanged);
        switching.selectSeason(2);
        EXPECT_EQ(resets.size(), layout.resetsPerSwitch);
        // One row goes when four episodes become three. Lean-back covers that by its one reset and
        // removes 0 rows; the scrolling layout resets 0 times and removes 1.
        EXPECT_EQ(removed.size(), 1 - layout.resetsPerSwitch);
        EXPECT_EQ(counts.size(), 1);
        ASSERT_EQ(switching.episodeList()->count(), 3);
        EXPECT_EQ(episodeRow(switching, 2, EpisodeListModel::NameRole).toString(), seasons[2][2].name());
        // The fourth row of the longer season must not linger with its old content.
        EXPECT_EQ(episodeRow(switching, 3, EpisodeListModel::NameRole), QVariant());
        switching.selectSeason(1);
        // The spies keep counting over both switches, hence twice the resets but still one
        // insertion.
        EXPECT_EQ(resets.size(), 2 * layout.resetsPerSwitch);
        EXPECT_EQ(inserted.size(), 1 - layout.resetsPerSwitch);
        ASSERT_EQ(switching.episodeList()->count(), 4);
        EXPECT_EQ(episodeRow(switching, 0, EpisodeListModel::NameRole).toString(), seasons[1][0].name());
        EXPECT_EQ(episodeRow(switching, 3, EpisodeListModel::NameRole).toString(), seasons[1][3].name());
    }
    QSignalSpy resets(page.episodeList(), &QAbstractItemModel::modelReset);
    QSignalSpy redraws(page.episodeList(), &QAbstractItemModel::dataChanged);
    page.selectSeason(2);
    EXPECT_EQ(page.episodeList()->count(), 3);
    // The switch itself may reset the list. Its count is noted so that the check after the write
    // sees the write's effect alone.
    const qsizetype resetsAfterSwitch = resets.size();
    // This episode has a position but no duration, as the durations were cleared. That is enough
    // to count as started, though no share can be computed.
    syncWait(history->put(HistoryKey::of(u"default"_s, seasons[2][0].url()), qint64(60'000)));
    EXPECT_EQ(resets.size(), resetsAfterSwitch);
    EXPECT_FALSE(redraws.isEmpty());
    EXPECT_TRUE(episodeRow(page, 0, EpisodeListModel::StartedRole).toBool());
}

TEST_F(DetailPageModelsTest, EpisodesLabelByPositionAndLookUpTmdbByTheirNumber)
{
    // The provider numbers season 1 from 5; TMDB knows episodes 5 to 7.
    FakeTmdbServer fake;
    TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), fake.apiBase(), fake.imageBase()};
    // The same language is given to the TMDB service and to the still service.
    config.apiLanguage = [] { return u"en-US"_s; };
    config.maxPerSecond = 0;
    TmdbService tmdb(config, user.scheduler, nullptr);
    EpisodeStillService stills({&tmdb, &user.scheduler, [] { return u"en-US"_s; }});
    QCborArray answer;
    // The answer holds episodes 5 and 6, so the row with provider number 7 finds no match and has
    // to use the provider's own texts.
    for (int n = 5; n <= 6; ++n) {
        TmdbEpisode e;
        e.id = 900 + n;
        e.episodeNumber = n;
        e.seasonNumber = 1;
        e.name = u"Tide %1"_s.arg(n);
        e.overview = u"TMDB overview %1"_s.arg(n);
        e.stillPath = u"/still%1.jpg"_s.arg(n);
        e.airDate = u"2023-04-0%1"_s.arg(n);
        e.runtime = 50;
        answer.append(e.toJson());
    }
    fake.setAnswer(u"/tv/4242/season/1"_s, 200, Json::write(QCborMap{{u"episodes"_s, answer}}));
    const TmdbContent record = pageRecord(4242, {{u"backdrop_path"_s, u"/back.jpg"_s}});
    // The season is loaded before the page exists, so the rows can be checked at once without
    // waiting for a later redraw.
    syncWait(stills.ensure(record, 1));
    ASSERT_TRUE(stills.isLoaded(record, 1));

    // Three episodes numbered 5 to 7, at positions 0 to 2. Position and number differ in each row,
    // so a lookup by position would find nothing or the wrong episode.
    QMap<int, QList<M3UChannel>> seasons{{1, harbourSeason(1, 3, 5)}};
    const TVSeries series = pageSeries(u"Harbour"_s, u"34"_s, seasons);
    publish({}, {series}, {{u"34"_s, record}});
    DetailPageModel::Dependencies d = deps();
    d.engine.stills = &stills;
    // The prefix shows in the subtitle that the date went through this hook and was not formatted
    // elsewhere.
    d.shortDate = [](const QString &date) -> QString { return u"day "_s + date; };
    SeriesDetailModel page(std::move(d), series);
    ASSERT_EQ(page.episodeList()->count(), 3);

    struct Case {
        int row;
        QString label, titleLine, subtitle, overview;
        bool tmdbStill;
    };
    // The first row reads Episode 1 because it is first in the list, yet takes title, date and
    // text from TMDB's episode 5. The third has no match, so its title line is the bare label and
    // its subtitle the provider's 45 minutes.
    const Case cases[] = {
        {0, u"Episode 1"_s, u"Episode 1 · Tide 5"_s, u"day 2023-04-05 · 50 min"_s, u"TMDB overview 5"_s, true},
        {1, u"Episode 2"_s, u"Episode 2 · Tide 6"_s, u"day 2023-04-06 · 50 min"_s, u"TMDB overview 6"_s, true},
        {2, u"Episode 3"_s, u"Episode 3"_s, u"45 min"_s, u"Plot 7"_s, false}, // TMDB lacks episode 7
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(episodeRow(page, c.row, EpisodeListModel::NumberRole).toInt(), c.row + 1);
        EXPECT_EQ(episodeRow(page, c.row, EpisodeListModel::LabelRole).toString(), c.label);
        EXPECT_EQ(episodeRow(page, c.row, EpisodeListModel::TitleLineRole).toString(), c.titleLine);
        EXPECT_EQ(episodeRow(page, c.row, EpisodeListModel::SubtitleRole).toString(), c.subtitle);
        EXPECT_EQ(episodeRow(page, c.row, EpisodeListModel::OverviewRole).toString(), c.overview);
        // The provider's length stays available by its own role even where the subtitle shows
        // TMDB's 50 minutes.
        EXPECT_EQ(episodeRow(page, c.row, EpisodeListModel::DurationRole).toString(), u"45 min"_s);
        const QString image = episodeRow(page, c.row, EpisodeListModel::ImageRole).toString();
        if (c.tmdbStill)
            EXPECT_TRUE(image.endsWith(u"/w300/still%1.jpg"_s.arg(c.row + 5))) << image.toStdString();
        else
            EXPECT_TRUE(image.endsWith(u"/back.jpg"_s)) << "the series backdrop: " << image.toStdString();
    }
}

namespace {

TVSeries withLogo(const TVSeries &series)
{
    // The copy is built from the fields, which do not include the seasons; those have to be
    // carried over separately or the result would have no episodes.
    TVSeries::Fields f = series.fields();
    f.logo = u"http://img.test/harbour.png"_s;
    TVSeries out(f);
    out.seasons = series.seasons;
    return out;
}

// A download service as the page sees it: the starts it was asked for, and sizes by URL.
struct ScriptedDownloads {
    struct Start {
        QString id, name, url, logo;
    };
    QList<Start> starts;
    QHash<QString, qint64> sizes; // a missing URL: no size known
    QStringList toasts;

    // The hooks point back at this object, so it has to outlive the page that gets them. The tests
    // declare it before the page for that reason.
    void into(DetailPageModel::Dependencies &d)
    {
        d.startDownload = [this](const QString &id, const QString &name, const QString &url, const QString &logo) {
            starts.append({id, name, url, logo});
        };
        // Finishes without waiting, so the page goes on to its question without a real request.
        // The URL is taken by value and lives as long as the coroutine.
        d.contentLength = [this](QString url) -> QCoro::Task<std::optional<qint64>> {
            co_return sizes.contains(url) ? std::optional<qint64>(sizes.value(url)) : std::nullopt;
        };
        d.showSuccess = [this](const QString &title, const QString &message) { toasts.append(title + u'|' + message); };
    }
};

} // namespace

TEST_F(DetailPageModelsTest, EpisodeDownloadAsksTheSourceAndTheSizeThenStarts)
{
    // "Harbour" in two playlists: the same episode has one other source.
    QMap<int, QList<M3UChannel>> seasons{{1, harbourSeason(1, 2)}, {2, harbourSeason(2, 5)}};
    const TVSeries own = withLogo(pageSeries(u"Harbour"_s, u"41"_s, seasons, std::nullopt, u"A"_s));
    QMap<int, QList<M3UChannel>> otherSeasons{{2, harbourSeason(2, 5)}};
    // Changes the host and nothing else, so names and numbers still match and the two versions of
    // an episode can be told apart by URL.
    for (M3UChannel &episode : otherSeasons[2]) {
        M3UChannel::Fields f = episode.fields();
        f.url.replace(u"cdn.test"_s, u"mirror.test"_s);
        episode = M3UChannel(f);
    }
    const TVSeries other = pageSeries(u"Harbour"_s, u"42"_s, otherSeasons, std::nullopt, u"B"_s);

    struct Case {
        const char *what;
        bool twoSources;
        int pick; // -1: cancel the source dialog
        std::optional<qint64> size;
        QString message; // "" when no confirmation is shown
        std::optional<bool> confirm;
        bool started;
    };
    // 1'572'864 bytes are 1.5 * 1024 * 1024, so 1.50 MB. A size of 0 is treated like an unknown
    // one. Answering no and dismissing the confirmation both end without a start.
    const Case cases[] = {
        {"one source, 1.5 MB, yes", false, 0, 1'572'864,
         u"This episode is approximately 1.50 MB. Do you want to start the download?"_s, true, true},
        {"one source, 512 B, no", false, 0, 512,
         u"This episode is approximately 512.00 B. Do you want to start the download?"_s, false, false},
        {"no size: the question", false, 0, std::nullopt,
         u"The size of this episode could not be calculated. Download anyway?"_s, true, true},
        {"two sources, the other chosen", true, 1, 0,
         u"The size of this episode could not be calculated. Download anyway?"_s, true, true},
        {"two sources, cancelled", true, -1, 10, u""_s, std::nullopt, false},
        {"confirmation dismissed", false, 0, 10, u"This episode is approximately 10.00 B. Do you want to start the download?"_s,
         std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        publish({}, c.twoSources ? std::vector<TVSeries>{own, other} : std::vector<TVSeries>{own});
        ScriptedDownloads service;
        DetailPageModel::Dependencies d = deps();
        service.into(d);
        SeriesDetailModel page(std::move(d), own);
        syncWait(page.engine()->start());
        page.selectSeason(2);
        // The expected episode is at position 3 in either version of season 2. The other version
        // is expected only when there are two sources and the second is picked.
        const M3UChannel chosen = c.twoSources && c.pick == 1 ? otherSeasons[2][3] : seasons[2][3];
        if (c.size)
            service.sizes.insert(chosen.url(), *c.size);
        DownloadDialogModel *dialog = page.downloadDialog();

        page.startEpisodeDownload(3);
        if (c.twoSources) {
            ASSERT_EQ(dialog->kind(), u"choose"_s);
            EXPECT_EQ(dialog->title(), u"Sources (2)"_s);
            ASSERT_EQ(dialog->options().size(), 2);
            // The episode of the opened series comes first and is marked as current; the other
            // version follows unmarked.
            EXPECT_TRUE(dialog->options()[0].toMap().value(u"current"_s).toBool());
            EXPECT_FALSE(dialog->options()[1].toMap().value(u"current"_s).toBool());
            if (c.pick < 0)
                dialog->dismiss();
            else
                dialog->pick(c.pick);
        }
        QCoreApplication::processEvents();
        if (!c.message.isEmpty()) {
            ASSERT_EQ(dialog->kind(), u"confirm"_s);
            EXPECT_EQ(dialog->title(), u"Download Confirmation"_s);
            EXPECT_EQ(dialog->message(), c.message);
            if (c.confirm)
                dialog->answer(*c.confirm);
            else
                dialog->dismiss();
        }
        // An empty kind means that no dialog is open. It has to be reached by each way through the
        // flow, also by cancelling, or a dead dialog would stay on screen.
        EXPECT_EQ(dialog->kind(), u""_s);
        ASSERT_EQ(service.starts.size(), c.started ? 1 : 0);
        if (c.started) {
            // An episode is filed under the URL of the chosen version, unlike a movie, which keeps
            // its own URL as the id whichever source is fetched.
            EXPECT_EQ(service.starts[0].id, chosen.url());
            EXPECT_EQ(service.starts[0].url, chosen.url());
            // The name is made from series, season and place in the list, and the logo is that of
            // the opened series even when the file comes from the other one, which has no logo.
            EXPECT_EQ(service.starts[0].name, u"Harbour - S2E4"_s);
            EXPECT_EQ(service.starts[0].logo, own.logo());
            EXPECT_EQ(service.toasts, QStringList{u"Download Started|Episode 4 download started in the background."_s});
        } else {
            EXPECT_TRUE(service.toasts.isEmpty());
        }
    }
}

TEST_F(DetailPageModelsTest, APageClosedBetweenStepsStartsNothing)
{
    QMap<int, QList<M3UChannel>> seasons{{1, harbourSeason(1, 3)}};
    const TVSeries series = pageSeries(u"Harbour"_s, u"43"_s, seasons);
    publish({}, {series});
    // The flow waits at two places where a user can leave: while the size is asked and while the
    // confirmation is open.
    for (const bool atConfirmation : {false, true}) {
        SCOPED_TRACE(atConfirmation ? "closed at the confirmation" : "closed while the size was asked");
        ScriptedDownloads service;
        // Declared before the page, so it still exists when the waiting size request is released
        // or given up.
        OneShot sizeGate;
        DetailPageModel::Dependencies d = deps();
        service.into(d);
        // Replaces the immediate answer installed just above by one that waits, which keeps the
        // flow in its busy state for as long as the test wants.
        d.contentLength = [&sizeGate](QString) -> QCoro::Task<std::optional<qint64>> {
            co_await sizeGate.wait();
            co_return 2048;
        };
        auto page = std::make_unique<SeriesDetailModel>(std::move(d), series);
        page->startEpisodeDownload(0);
        EXPECT_EQ(page->downloadDialog()->kind(), u"busy"_s);
        if (atConfirmation) {
            sizeGate.complete();
            ASSERT_EQ(page->downloadDialog()->kind(), u"confirm"_s);
            page->close();
            // The yes comes from a dialog that was still open when its page closed. It must not
            // start a download any more.
            page->downloadDialog()->answer(true);
        } else {
            page->close();
            // The size arrives after the page is closed. The flow has to notice that when it
            // continues, and not go on to its question.
            sizeGate.complete();
        }
        EXPECT_TRUE(service.starts.isEmpty());
        EXPECT_TRUE(service.toasts.isEmpty());
        // A page destroyed while its dialog waits lets the flow end.
        page->startSeasonDownload();
        page.reset();
        EXPECT_TRUE(service.starts.isEmpty());
    }
}

TEST_F(DetailPageModelsTest, SeasonDownloadStartsEveryEpisodeAndKeepsRecords)
{
    // Season 1 is there so that a download of the whole series, thirteen episodes, would differ
    // from the twelve of the selected season.
    QMap<int, QList<M3UChannel>> seasons{{1, harbourSeason(1, 1)}, {2, harbourSeason(2, 12)}};
    const TVSeries series = withLogo(pageSeries(u"Harbour"_s, u"44"_s, seasons));
    const TmdbContent record = pageRecord(4444, {{u"overview"_s, u"A port town."_s}});
    publish({}, {series}, {{u"44"_s, record}});
    ScriptedDownloads service;
    DetailPageModel::Dependencies d = deps();
    service.into(d);
    SeriesDetailModel page(std::move(d), series);
    page.selectSeason(2);
    page.startSeasonDownload();
    ASSERT_EQ(page.downloadDialog()->kind(), u"confirm"_s);
    EXPECT_EQ(page.downloadDialog()->title(), u"Download Whole Season"_s);
    EXPECT_EQ(page.downloadDialog()->message(),
              u"All 12 episodes of season 2 will be downloaded one by one. This may take a while and use storage. Start now?"_s);
    page.downloadDialog()->answer(true);
    // Every episode is asked for (the service itself skips the completed one); the toast
    // names all twelve.
    ASSERT_EQ(service.starts.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(service.starts[i].id, seasons[2][i].url());
        // Twelve episodes take the number past 9, and it is written without padding: S2E9, then
        // S2E10.
        EXPECT_EQ(service.starts[i].name, u"Harbour - S2E%1"_s.arg(i + 1));
        EXPECT_EQ(service.starts[i].logo, series.logo());
    }
    EXPECT_EQ(service.toasts, QStringList{u"Queued|12 episodes will download one by one."_s});
    // The records are looked at after a second of scheduler time, which leaves room for an update
    // that is not published at once.
    user.scheduler.advance(1'000);
    const auto &records = *channels->state().tmdbDataMapped;
    // The series' record is stored once more under the episode's own key, so a downloaded episode
    // can find its details without knowing the series.
    ASSERT_TRUE(records.contains(HistoryKey::forUrl(seasons[2][5].url())));
    EXPECT_EQ(records.value(HistoryKey::forUrl(seasons[2][5].url())).id(), 4444);

    // An empty season asks nothing.
    TVSeries emptySeason = pageSeries(u"Harbour"_s, u"45"_s, {{1, {}}, {2, harbourSeason(2, 1)}});
    publish({}, {emptySeason});
    ScriptedDownloads none;
    DetailPageModel::Dependencies e = deps();
    none.into(e);
    SeriesDetailModel emptyPage(std::move(e), emptySeason);
    emptyPage.selectSeason(1);
    emptyPage.startSeasonDownload();
    EXPECT_EQ(emptyPage.downloadDialog()->kind(), u""_s);
    EXPECT_TRUE(none.starts.isEmpty());
}

TEST_F(DetailPageModelsTest, AStandInRecordOnlyWithAPlotAndNeverMergedByItsId)
{
    for (const bool withPlot : {true, false}) {
        SCOPED_TRACE(withPlot ? "with a plot" : "without a plot");
        QMap<int, QList<M3UChannel>> seasons{{1, harbourSeason(1, 1)}};
        TVSeries::Fields f;
        f.name = u"Harbour"_s;
        f.group = u"Series"_s;
        f.seriesId = withPlot ? u"46"_s : u"47"_s;
        if (withPlot)
            f.plot = u"A port town."_s;
        TVSeries series(f);
        series.seasons = seasons;
        publish({}, {series});
        ScriptedDownloads service;
        DetailPageModel::Dependencies d = deps();
        service.into(d);
        SeriesDetailModel page(std::move(d), series);
        // With one source and no known size the flow goes straight to the confirmation, which the
        // next line accepts.
        page.startEpisodeDownload(0);
        page.downloadDialog()->answer(true);
        ASSERT_EQ(service.starts.size(), 1);
        user.scheduler.advance(1'000);
        const QString key = HistoryKey::forUrl(seasons[1][0].url());
        const auto &records = *channels->state().tmdbDataMapped;
        ASSERT_EQ(records.contains(key), withPlot);
        if (withPlot) {
            // TMDB's ids are positive, so a negative one marks a record made from the provider's
            // texts and cannot clash with a real title.
            EXPECT_LT(records.value(key).id(), 0);
            EXPECT_EQ(records.value(key).overview(), u"A port town."_s);
        }
    }
    // Two stand-ins that happened to share an id keep their own texts.
    const TmdbContent first = pageRecord(-7, {{u"overview"_s, u"First."_s}, {u"tagline"_s, u"Kept?"_s}});
    const TmdbContent second = pageRecord(-7, {{u"overview"_s, u"Second."_s}});
    channels->updateTmdbData(u"http://cdn.test/x.mp4"_s, first);
    channels->updateTmdbData(u"http://cdn.test/x.mp4"_s, second);
    user.scheduler.advance(1'000);
    // The later record replaces the earlier one as a whole: its overview is kept and no tagline is
    // left.
    const TmdbContent kept = channels->state().tmdbDataMapped->value(HistoryKey::forUrl(u"http://cdn.test/x.mp4"_s));
    EXPECT_EQ(kept.overview(), u"Second."_s);
    EXPECT_FALSE(kept.tagline() && !kept.tagline()->isEmpty()) << "no field of the other stand-in";
}

TEST_F(DetailPageModelsTest, DownloadSeasonThroughTheServiceCompletesAndListsUnderTheSeries)
{
    // The real service and transfers from a loopback server; the page's season of two.
    GeneratedBodyServer server(256 * 1024 + 3);
    // Declared before the service, so the folder is removed after the service has let go of its
    // files and its task database.
    QTemporaryDir folder;
    std::shared_ptr<Box> downloadsBox = syncWait(user.store.openBox(QString(Storage::Boxes::downloads.name)));
    DownloadService::Dependencies serviceDeps;
    serviceDeps.downloads = downloadsBox;
    serviceDeps.scheduler = &user.scheduler;
    serviceDeps.http = &http;
    serviceDeps.downloadsFolder = folder.filePath(u"downloads"_s);
    serviceDeps.recordingsFolder = folder.filePath(u"recordings"_s);
    serviceDeps.taskDatabasePath = folder.filePath(u"tasks.sqlite"_s);
    // Reports 2^50 bytes free whatever the disk holds, so the result does not depend on the
    // machine's free space.
    serviceDeps.freeBytes = [](const QString &) { return qint64(1) << 50; };
    DownloadService service(serviceDeps);
    syncWait(service.init());

    QList<M3UChannel> episodes;
    for (int n = 1; n <= 2; ++n) {
        M3UChannel::Fields f;
        f.name = u"Harbour S1E%1"_s.arg(n);
        // Both episodes come from one address and differ in the query alone. As the URL is also
        // the download's id, this is what keeps them two items.
        f.url = server.url().toString() + u"?episode=%1&ext=.mp4"_s.arg(n);
        f.group = u"Harbour"_s;
        f.type = StreamType::series;
        episodes.append(M3UChannel(f));
    }
    const TVSeries series = pageSeries(u"Harbour"_s, u"48"_s, {{1, episodes}});
    publish({}, {series});
    DetailPageModel::Dependencies d = deps();
    d.startDownload = [&service](const QString &id, const QString &name, const QString &url, const QString &logo) {
        // The service's call is a coroutine while the page's hook returns nothing, so it is
        // started detached and its end is seen through the item list.
        startDetached(service.startDownload(id, name, url, logo), u"test download: "_s);
    };
    SeriesDetailModel page(std::move(d), series);
    page.startSeasonDownload();
    ASSERT_EQ(page.downloadDialog()->kind(), u"confirm"_s);
    page.downloadDialog()->answer(true);

    const auto completed = [&] {
        int done = 0;
        for (const DownloadItem &item : service.items())
            done += item.status == u"completed" ? 1 : 0;
        return done;
    };
    QEventLoop loop;
    // The loop is the connection's context object, so the connection ends with the loop, before
    // the service and the lambda's other references go.
    QObject::connect(&service, &DownloadService::itemsChanged, &loop, [&] {
        if (completed() == 2)
            loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit); // only a hung transfer trips it
    // Both transfers may already be done. Entering the loop then would miss the signal that ends
    // it and wait for the 60-second limit.
    if (completed() < 2)
        loop.exec();
    ASSERT_EQ(completed(), 2);

    DownloadsModel::Dependencies listDeps;
    listDeps.service = &service;
    listDeps.scheduler = &user.scheduler;
    DownloadsModel list(listDeps);
    // The two files appear as one row because they belong to one series. Activating that row opens
    // it and lists both episodes.
    ASSERT_EQ(list.rows().size(), 1);
    EXPECT_EQ(list.rows().at(0).toMap().value(u"kind"_s).toString(), u"series"_s);
    list.activate(0);
    EXPECT_EQ(list.selectedSeries(), u"Harbour"_s);
    EXPECT_EQ(list.rows().size(), 2);
    syncWait(downloadsBox->flush());
}

TEST_F(DetailPageModelsTest, TrailersOfAnyYouTubeSpellingWithSafeKeysOpenOutside)
{
    const auto video = [](const QString &site, const QString &key, const QString &name) {
        return QCborMap{{u"id"_s, key}, {u"key"_s, key}, {u"name"_s, name}, {u"site"_s, site}, {u"type"_s, u"Trailer"_s}};
    };
    // One good entry, one whose key contains path characters, one with the site in capitals, and
    // one from another site. The first and third remain: the site is compared without regard to
    // case, and a key that could change the address is dropped.
    QCborMap extra{{u"videos"_s, QCborMap{{u"results"_s, QCborArray{video(u"YouTube"_s, u"abc123"_s, u"One"_s),
                                                                      video(u"youtube"_s, u"x/../y"_s, u"Bad key"_s),
                                                                      video(u"YOUTUBE"_s, u"Zz_9-"_s, u"Two"_s),
                                                                      video(u"Vimeo"_s, u"v1"_s, u"Other site"_s)}}}}};
    const TVSeries series = pageSeries(u"Harbour"_s, u"49"_s, {{1, harbourSeason(1, 1)}});
    publish({}, {series}, {{u"49"_s, pageRecord(4949, extra)}});
    QList<QUrl> openedUrls;
    DetailPageModel::Dependencies d = deps();
    d.openUrl = [&openedUrls](const QUrl &url) {
        openedUrls.append(url);
        return true;
    };
    SeriesDetailModel page(std::move(d), series);
    const QVariantList trailers = page.trailers();
    ASSERT_EQ(trailers.size(), 2);
    EXPECT_EQ(trailers[0].toMap().value(u"name"_s).toString(), u"One"_s);
    EXPECT_EQ(trailers[1].toMap().value(u"thumb"_s).toString(), u"https://i.ytimg.com/vi/Zz_9-/mqdefault.jpg"_s);
    // The index counts the trailers that remained, so 1 is "Two", third in TMDB's list. There is
    // no index 2 any more, although the record has four videos.
    EXPECT_TRUE(page.openTrailer(1));
    EXPECT_FALSE(page.openTrailer(2));
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls[0].toString(), u"https://www.youtube.com/watch?v=Zz_9-"_s);
}

TEST_F(DetailPageModelsTest, MovieDownloadAsksTheSourceAndTheSizeThenStartsUnderTheMoviesUrl)
{
    // The opened movie has a plot and a logo, the second source a logo of its own, the third
    // neither. The checks on the started download can thus tell whose values were used.
    M3UChannel::Fields withPlot = pageMovie(u"Arrival 4K"_s, u"http://cdn.test/a.mkv"_s).fields();
    withPlot.plot = u"Linguists meet visitors."_s;
    withPlot.logo = u"http://img.test/a.png"_s;
    const M3UChannel a(withPlot);
    M3UChannel::Fields second = pageMovie(u"Arrival FHD"_s, u"http://cdn.test/b.mkv"_s).fields();
    second.logo = u"http://img.test/b.png"_s;
    const M3UChannel b(second);
    const M3UChannel c = pageMovie(u"Arrival HD"_s, u"http://cdn.test/c.mkv"_s);

    struct Case {
        const char *what;
        bool threeSources;
        int pick; // -1: the source dialog is cancelled
        std::optional<qint64> size;
        QString message; // "" when no confirmation is shown
        bool started;
        M3UChannel downloaded;
    };
    // The sizes follow the rules of the episode flow: 1'572'864 reads 1.50 MB, and 0 as well as no
    // answer lead to the question without a size. The wording speaks of content instead of an
    // episode.
    const Case cases[] = {
        {"one source: no source question", false, 0, 1'572'864,
         u"This content is approximately 1.50 MB. Do you want to start the download?"_s, true, a},
        {"three sources, the second chosen", true, 1, std::nullopt,
         u"The size of this content could not be calculated. Download anyway?"_s, true, b},
        {"a size of 0 is no size", false, 0, 0, u"The size of this content could not be calculated. Download anyway?"_s,
         true, a},
        {"three sources, cancelled", true, -1, 512, u""_s, false, a},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        publish(k.threeSources ? std::vector<M3UChannel>{a, b, c} : std::vector<M3UChannel>{a});
        ScriptedDownloads service;
        DetailPageModel::Dependencies d = deps();
        service.into(d);
        MovieDetailModel page(std::move(d), a);
        syncWait(page.engine()->start());
        // Filed under the URL expected to be fetched, so asking for the size of another source
        // would find nothing.
        if (k.size)
            service.sizes.insert(k.downloaded.url(), *k.size);
        DownloadDialogModel *dialog = page.downloadDialog();

        page.tapDownload();
        if (k.threeSources) {
            ASSERT_EQ(dialog->kind(), u"choose"_s);
            EXPECT_EQ(dialog->title(), u"Sources (3)"_s);
            ASSERT_EQ(dialog->options().size(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(dialog->options()[i].toMap().value(u"current"_s).toBool(), i == 0) << "the active one marked";
            if (k.pick < 0)
                dialog->dismiss();
            else
                dialog->pick(k.pick);
        }
        if (!k.message.isEmpty()) {
            ASSERT_EQ(dialog->kind(), u"confirm"_s);
            EXPECT_EQ(dialog->title(), u"Download Confirmation"_s);
            EXPECT_EQ(dialog->message(), k.message);
            dialog->answer(true);
        }
        EXPECT_EQ(dialog->kind(), u""_s);
        ASSERT_EQ(service.starts.size(), k.started ? 1 : 0);
        if (!k.started) {
            EXPECT_TRUE(service.toasts.isEmpty());
            continue;
        }
        // Kept under the movie's own URL, named and fetched after the chosen source.
        EXPECT_EQ(service.starts[0].id, a.url());
        // With the second source chosen, name, address and logo are that source's while the id
        // stays the opened movie's. The page finds its download again by that id.
        EXPECT_EQ(service.starts[0].name, k.downloaded.name());
        EXPECT_EQ(service.starts[0].url, k.downloaded.url());
        EXPECT_EQ(service.starts[0].logo, k.downloaded.logo());
        // The message names the opened movie, also when the file comes from the source called
        // "Arrival FHD".
        EXPECT_EQ(service.toasts, QStringList{u"Download Started|Arrival 4K download started in the background."_s});
        // No TMDB record but a plot: a stand-in record with a negative id under the movie's URL.
        user.scheduler.advance(1'000);
        // In the case of the second source the plot still comes from the opened movie, as that
        // source has none.
        const TmdbContent stand = channels->state().tmdbDataMapped->value(HistoryKey::forUrl(a.url()));
        EXPECT_LT(stand.id(), 0);
        EXPECT_EQ(stand.overview(), u"Linguists meet visitors."_s);
    }
}

TEST_F(DetailPageModelsTest, DownloadButtonsFollowTheServicesListAndPauseOrResume)
{
    const M3UChannel movie = pageMovie(u"Arrival 4K"_s, u"http://cdn.test/a.mkv"_s);
    QMap<int, QList<M3UChannel>> seasons{{1, harbourSeason(1, 3)}};
    const TVSeries series = pageSeries(u"Harbour"_s, u"49"_s, seasons);
    publish({movie}, {series});
    // Name, address and logo differ from what the page would put together itself, so a resumed
    // download shows whether the stored values were used.
    const auto item = [](const QString &id, const QString &status, double progress) {
        DownloadItem out;
        out.id = id;
        out.name = u"stored name"_s;
        out.url = id + u"?stored"_s;
        out.logo = u"http://img.test/stored.png"_s;
        out.status = status;
        out.progress = progress;
        return out;
    };
    struct Case {
        const char *what;
        QString status; // "": no item of the title in the list
        double progress;
        QString state;
        double ring;
        QString tap; // "ask", "pause", "resume" or "nothing"
    };
    // Failed keeps no ring although the item still reports 0.6. Paused and queued share one state
    // and one action. A reported 1.8 is cut to 1, so the ring cannot run past full.
    const Case cases[] = {
        {"no item: the plain button asks", u""_s, 0, u"idle"_s, 0, u"ask"_s},
        {"failed: asks again", u"failed"_s, 0.6, u"failed"_s, 0, u"ask"_s},
        {"completed: a check that does nothing", u"completed"_s, 1, u"done"_s, 1, u"nothing"_s},
        {"downloading: its progress, pauses", u"downloading"_s, 0.42, u"downloading"_s, 0.42, u"pause"_s},
        {"downloading without progress yet: spins", u"downloading"_s, 0, u"downloading"_s, 0, u"pause"_s},
        {"paused: resumes with the stored fields", u"paused"_s, 0.3, u"waiting"_s, 0.3, u"resume"_s},
        {"queued: asks the service again", u"queued"_s, 0, u"waiting"_s, 0, u"resume"_s},
        {"a progress out of range is kept in", u"downloading"_s, 1.8, u"downloading"_s, 1, u"pause"_s},
    };
    // Movie button and episode rows go through the same table, so the two cannot drift apart in
    // state, ring or action.
    for (const bool onSeries : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(onSeries ? "episode: " : "movie: ") + c.what);
            ScriptedDownloads service;
            QStringList pauses;
            DetailPageModel::Dependencies d = deps();
            service.into(d);
            d.pauseDownload = [&pauses](const QString &id) { pauses.append(id); };
            std::unique_ptr<DetailPageModel> page;
            if (onSeries)
                page = std::make_unique<SeriesDetailModel>(std::move(d), series);
            else
                page = std::make_unique<MovieDetailModel>(std::move(d), movie);
            auto *moviePage = dynamic_cast<MovieDetailModel *>(page.get());
            auto *seriesPage = dynamic_cast<SeriesDetailModel *>(page.get());
            // The episode is the second of its season, which leaves the first as a neighbour whose
            // button must not change.
            const QString id = onSeries ? seasons[1][1].url() : movie.url();
            // The string form of the signals is needed because the sender is either the episode
            // list or the page, and each announces the change by a different signal.
            QSignalSpy rows(onSeries ? static_cast<QObject *>(seriesPage->episodeList()) : page.get(),
                            onSeries ? SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>))
                                     : SIGNAL(downloadsChanged()));

            // The service publishes another title's item first, then this one's.
            page->setDownloadItems({item(u"http://cdn.test/other.mkv"_s, u"downloading"_s, 0.5)});
            if (!c.status.isEmpty())
                page->setDownloadItems({item(u"http://cdn.test/other.mkv"_s, u"downloading"_s, 0.5),
                                        item(id, c.status, c.progress)});
            // The item of another title counts as a change too: one signal for the first list, a
            // second when this title's item is added.
            EXPECT_EQ(rows.size(), c.status.isEmpty() ? 1 : 2) << "each change of the list redraws the buttons";
            const QString state = onSeries
                ? episodeRow(*seriesPage, 1, EpisodeListModel::DownloadStateRole).toString()
                : moviePage->downloadState();
            const double ring = onSeries
                ? episodeRow(*seriesPage, 1, EpisodeListModel::DownloadProgressRole).toDouble()
                : moviePage->downloadProgress();
            EXPECT_EQ(state, c.state);
            EXPECT_DOUBLE_EQ(ring, c.ring);
            if (onSeries) {
                EXPECT_EQ(episodeRow(*seriesPage, 0, EpisodeListModel::DownloadStateRole).toString(), u"idle"_s)
                    << "another episode keeps its own button";
            }

            if (onSeries)
                seriesPage->tapEpisodeDownload(1);
            else
                moviePage->tapDownload();
            DownloadDialogModel *dialog = onSeries ? seriesPage->downloadDialog() : moviePage->downloadDialog();
            // One source and no known size: an asking button leads directly to the confirmation,
            // and the other actions open no dialog.
            EXPECT_EQ(dialog->kind(), c.tap == u"ask" ? u"confirm"_s : u""_s);
            EXPECT_EQ(pauses, c.tap == u"pause" ? QStringList{id} : QStringList());
            if (c.tap == u"resume") {
                ASSERT_EQ(service.starts.size(), 1);
                EXPECT_EQ(service.starts[0].id, id);
                EXPECT_EQ(service.starts[0].name, u"stored name"_s);
                EXPECT_EQ(service.starts[0].url, id + u"?stored"_s);
                EXPECT_EQ(service.starts[0].logo, u"http://img.test/stored.png"_s);
            } else {
                EXPECT_TRUE(service.starts.isEmpty());
            }
            // Ends the waiting question before the page goes out of scope.
            if (c.tap == u"ask")
                dialog->dismiss();
        }
    }
}

namespace {

// An undefined value leaves its key out altogether, which is how a record without a character or a
// photo looks. That differs from a key with an empty text.
QCborMap rowsCastEntry(qint64 id, const QString &name, const QCborValue &character, const QCborValue &profile)
{
    QCborMap entry{{u"id"_s, id}, {u"name"_s, name}};
    if (!character.isUndefined())
        entry.insert(u"character"_s, character);
    if (!profile.isUndefined())
        entry.insert(u"profile_path"_s, profile);
    return entry;
}

// Both names are filled because the same list is used as recommendations of a movie and as similar
// titles of a series.
QCborMap rowsSimilarList(const QList<std::pair<qint64, QString>> &titles)
{
    QCborArray list;
    for (const auto &[id, title] : titles)
        list.append(QCborMap{{u"id"_s, id}, {u"title"_s, title}, {u"name"_s, title}});
    return QCborMap{{u"results"_s, list}};
}

} // namespace

TEST_F(DetailPageModelsTest, CastRowNeedsTmdbAndOpensThePersonPage)
{
    // The three cover a complete entry, one without character and photo, and one whose photo path
    // contains a parent folder step.
    const QCborArray cast{rowsCastEntry(287, u"Brad Pitt"_s, u"Tyler"_s, u"/bp.jpg"_s),
                          rowsCastEntry(819, u"Edward Norton"_s, QCborValue(), QCborValue()),
                          rowsCastEntry(1283, u"Helena"_s, u"Marla"_s, u"/../x.jpg"_s)};
    const M3UChannel movie = pageMovie(u"Fight Club"_s, u"http://cdn.test/fc.mkv"_s);
    publish({movie}, {}, {{movie.key(), pageRecord(550, {{u"credits"_s, QCborMap{{u"cast"_s, cast}}}})}});

    struct Case {
        const char *label;
        bool people;
        int cards;
    };
    for (const Case &c : {Case{"with TMDB", true, 3}, Case{"without TMDB", false, 0}}) {
        SCOPED_TRACE(c.label);
        DetailPageModel::Dependencies d = deps();
        d.people = c.people;
        // Writes the requested size and kind into the address, so the test sees that a w185 image
        // of the profile kind was asked for.
        d.engine.imageUrl = [](const QString &path, const QString &size, const QString &kind) -> QString {
            return u"http://img.test/t/p/"_s + size + path + u"#"_s + kind;
        };
        MovieDetailModel page(std::move(d), movie);
        const QVariantList members = page.castMembers();
        ASSERT_EQ(members.size(), c.cards);
        QSignalSpy pushed(&page, &DetailPageModel::pushRequested);
        // Called before the split, so the page without TMDB is also asked to open a person and has
        // to stay silent.
        page.openCast(0);
        if (!c.people) {
            EXPECT_TRUE(pushed.isEmpty()); // no row, so no person page either
            continue;
        }
        EXPECT_EQ(members[0].toMap().value(u"photo"_s).toString(), u"http://img.test/t/p/w185/bp.jpg#profile"_s);
        EXPECT_EQ(members[0].toMap().value(u"character"_s).toString(), u"Tyler"_s);
        // No profile path: the person icon; no character: an empty second line.
        EXPECT_EQ(members[1].toMap().value(u"photo"_s).toString(), QString());
        EXPECT_EQ(members[1].toMap().value(u"character"_s).toString(), QString());
        // A profile path an address may not take gets no photo.
        EXPECT_EQ(members[2].toMap().value(u"photo"_s).toString(), QString());

        ASSERT_EQ(pushed.size(), 1);
        EXPECT_TRUE(pushed[0][0].toString().endsWith(u"details/ActorScreen.qml"_s)) << pushed[0][0].toString().toStdString();
        const QVariantMap properties = pushed[0][1].toMap();
        EXPECT_EQ(properties.value(u"personId"_s).toLongLong(), 287);
        EXPECT_EQ(properties.value(u"name"_s).toString(), u"Brad Pitt"_s);
        // There are three cards, so 3 is the first index past the row.
        page.openCast(3); // past the row: nothing
        EXPECT_EQ(pushed.size(), 1);
        page.close();
        page.openCast(1); // a closed page opens nothing
        EXPECT_EQ(pushed.size(), 1);
    }
}

TEST_F(DetailPageModelsTest, SimilarTitlesOpenTheirMatchedItemInPlaceOfThePage)
{
    FakeTmdb lookup;
    // The matcher gets a fake TMDB lookup, so matching depends on the titles in this test and not
    // on the network.
    SmartNameMatcher matcher(lookup, user.store, user.clock);
    SimilarTitles similar;
    const QCborArray genres{QCborMap{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}}};

    // Movies: two TMDB titles that name the same library movie both open it; a title the
    // library lacks is not listed and so cannot be opened.
    const M3UChannel heat = pageMovie(u"Heat"_s, u"http://cdn.test/heat.mkv"_s);
    M3UChannel::Fields collateralFields;
    collateralFields.name = u"Collateral"_s;
    collateralFields.url = u"http://cdn.test/collateral.mkv"_s;
    collateralFields.group = u"Movies"_s;
    collateralFields.type = StreamType::movie;
    collateralFields.logo = u"http://cdn.test/collateral.png"_s;
    const M3UChannel collateral(collateralFields);
    // The two series have the same episode addresses and can be told apart by name and id alone.
    const TVSeries harbour = pageSeries(u"Harbour"_s, u"49"_s, {{1, harbourSeason(1, 1)}});
    const TVSeries lighthouse = pageSeries(u"Lighthouse"_s, u"50"_s, {{1, harbourSeason(1, 1)}});
    publish({heat, collateral}, {harbour, lighthouse},
            {{heat.key(), pageRecord(949, {{u"genres"_s, genres},
                                           {u"recommendations"_s, rowsSimilarList({{1538, u"Collateral"_s},
                                                                                   {77, u"Nowhere Film"_s},
                                                                                   {1539, u"Collateral"_s}})}})},
             {u"49"_s, pageRecord(4949, {{u"genres"_s, genres},
                                         {u"similar"_s, rowsSimilarList({{5050, u"Lighthouse"_s}})}})}});

    // Copied into both pages below and not moved, since the second page needs the same matcher and
    // similar-title helper.
    DetailPageModel::Dependencies d = deps();
    d.engine.matcher = &matcher;
    d.engine.similar = &similar;
    MovieDetailModel moviePage(d, heat);
    QSignalSpy replacedMovie(&moviePage, &DetailPageModel::replaceRequested);
    syncWait(moviePage.engine()->start());
    // Matching goes on after start() has returned, so the list has to be waited for. Two is its
    // final size: three recommendations less the one the library lacks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return moviePage.similarTitles().size() == 2; }, 20000));
    EXPECT_FALSE(moviePage.similarAreSeries());
    const QVariantList titles = moviePage.similarTitles();
    // TMDB's order is kept, and the two titles stay separate cards although both lead to the same
    // library movie.
    EXPECT_EQ(titles[0].toMap().value(u"tmdbId"_s).toLongLong(), 1538);
    EXPECT_EQ(titles[1].toMap().value(u"tmdbId"_s).toLongLong(), 1539);
    // The library item's own logo stands ready for a card whose TMDB poster cannot be shown.
    EXPECT_EQ(titles[0].toMap().value(u"fallback"_s).toString(), u"http://cdn.test/collateral.png"_s);
    EXPECT_EQ(titles[0].toMap().value(u"content"_s).toMap().value(u"id"_s).toLongLong(), 1538);
    for (int index : {0, 1}) {
        EXPECT_TRUE(moviePage.openSimilar(index));
        ASSERT_EQ(replacedMovie.size(), index + 1);
        EXPECT_TRUE(replacedMovie[index][0].toString().endsWith(u"details/MovieDetailScreen.qml"_s));
        const CatalogRef ref = replacedMovie[index][1].toMap().value(u"item"_s).value<CatalogRef>();
        ASSERT_EQ(ref.count(), 1);
        EXPECT_FALSE(ref.isSeries());
        EXPECT_EQ(std::get<const M3UChannel *>(*ref.first())->url(), collateral.url());
    }
    // The record has three recommendations, but the index counts the two cards that are shown, so
    // 2 opens nothing.
    EXPECT_FALSE(moviePage.openSimilar(2));
    EXPECT_EQ(replacedMovie.size(), 2);

    // Series: the matched series' page replaces this one.
    SeriesDetailModel seriesPage(d, harbour);
    QSignalSpy replacedSeries(&seriesPage, &DetailPageModel::replaceRequested);
    syncWait(seriesPage.engine()->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seriesPage.similarTitles().size() == 1; }, 20000));
    EXPECT_TRUE(seriesPage.similarAreSeries());
    EXPECT_TRUE(seriesPage.openSimilar(0));
    ASSERT_EQ(replacedSeries.size(), 1);
    EXPECT_TRUE(replacedSeries[0][0].toString().endsWith(u"details/SeriesDetailScreen.qml"_s));
    const CatalogRef ref = replacedSeries[0][1].toMap().value(u"item"_s).value<CatalogRef>();
    ASSERT_TRUE(ref.isSeries());
    EXPECT_EQ(*std::get<const TVSeries *>(*ref.first()), lighthouse);

    // Closed pages open nothing.
    seriesPage.close();
    EXPECT_FALSE(seriesPage.openSimilar(0));
    // Work that is still running uses the matcher and the similar-title helper, which are locals
    // of this test. It is allowed to finish before they are destroyed.
    for (DetailEngine *engine : {moviePage.engine(), seriesPage.engine()}) {
        if (engine->busy()) {
            QSignalSpy idle(engine, &DetailEngine::idle);
            EXPECT_TRUE(idle.wait(20000));
        }
    }
}

// A short play is kept as the player saves it: once its first picture showed, at any
// position above 0; before that nothing is written. The pages then follow their own rules
// over what was kept: the movie's bar from 2 % to 95 %, an episode's bar from any position.
TEST_F(DetailPageModelsTest, AShortPlayShowsAsTheKeptPositionAllows)
{
    const M3UChannel movie = pageMovie(u"Arrival"_s, u"http://cdn.test/arrival.mkv"_s);
    QMap<int, QList<M3UChannel>> seasons;
    for (int e = 1; e <= 3; ++e)
        seasons[1].append(pageEpisode(u"Harbour"_s, 1, e));
    const TVSeries series = pageSeries(u"Harbour"_s, u"41"_s, seasons);
    publish({movie}, {series});
    // The player's own saving code is used on the page's boxes, so the test also covers that both
    // agree on the keys.
    PlayerHistory::Services services;
    services.boxes = {history, historyMeta, historyTs, durations, nullptr};
    services.clock = &user.clock;
    PlayerHistory player(services);

    struct Case {
        const char *what;
        bool firstFrameShown;
        qint64 positionMs;
        qint64 durationMs;
        double movieProgress; // 0: no bar
        bool episodeBar;
    };
    const qint64 twoHours = 7'200'000;
    // 3 s of 60 s is 5 %; 1 s is 1.7 % and too little for the movie's bar; 3 minutes of two hours
    // is 2.5 % and enough; 57.5 s is 95.8 % and too much. The episode's bar appears in all of
    // these, and is missing only where no picture was shown.
    const Case cases[] = {
        {"3 s of a 60 s sample", true, 3'000, 60'000, 0.05, true},
        {"20 s of a 60 s sample, no picture yet", false, 20'000, 60'000, 0, false},
        {"1 s of a 60 s sample: under 2 %", true, 1'000, 60'000, 0, true},
        {"10 s of two hours", true, 10'000, twoHours, 0, true},
        {"3 min of two hours", true, 180'000, twoHours, 0.025, true},
        {"57.5 s of a 60 s sample: over 95 %", true, 57'500, 60'000, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before the pages are built, so neither a position from the case before nor the
        // redraw caused by the clearing can be taken for a result.
        for (const auto &box : {history, historyTs, historyMeta, durations})
            syncWait(box->clear());
        MovieDetailModel moviePage(deps(), movie);
        SeriesDetailModel seriesPage(deps(), series);
        seriesPage.setTvMode(true);
        seriesPage.setWindowWidth(1920);
        seriesPage.selectSeason(1);
        QSignalSpy movieRedraws(&moviePage, &DetailPageModel::changed);
        QSignalSpy episodeRedraws(seriesPage.episodeList(), &QAbstractItemModel::dataChanged);

        player.save({movie}, 0, u"default"_s, c.positionMs, c.durationMs, c.firstFrameShown);
        // The player gets the season as its playlist and the index 1, so the position has to land
        // on the second episode and leave the first one without a bar.
        player.save(seasons[1], 1, u"default"_s, c.positionMs, c.durationMs, c.firstFrameShown);

        EXPECT_DOUBLE_EQ(moviePage.progress(), c.movieProgress);
        EXPECT_EQ(episodeRow(seriesPage, 1, EpisodeListModel::ShowsBarRole).toBool(), c.episodeBar);
        EXPECT_FALSE(episodeRow(seriesPage, 0, EpisodeListModel::ShowsBarRole).toBool());
        // What was kept redraws the open pages.
        if (c.firstFrameShown) {
            // The redraw may already have come during the save. Waiting without looking first
            // would then miss it and run into the ten-second limit.
            EXPECT_TRUE(!movieRedraws.isEmpty() || movieRedraws.wait(10'000));
            EXPECT_TRUE(!episodeRedraws.isEmpty() || episodeRedraws.wait(10'000));
        } else {
            EXPECT_TRUE(movieRedraws.isEmpty());
            EXPECT_TRUE(episodeRedraws.isEmpty());
        }
    }
}
