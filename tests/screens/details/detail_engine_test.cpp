/*
 * Drives DetailEngine, which gathers what a movie or series page shows, against a fake Xtream
 * panel and a scripted TMDB. A test publishes a catalogue, lets the fixture build an engine for
 * one title and runs either the provider step alone or the whole sequence. It then compares the
 * engine's state, signals, requests and log with what is expected. Gates hold single answers back,
 * so that closing the page or the order of arrival can be tried at an exact moment. Engines stay
 * alive until the fixture ends, because some of their steps go on after start() has returned.
 */
#include "screens/details/detail_engine.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "catalogue/search/similar_titles.h"
#include "catalogue/notifier/title_index.h"
#include "catalogue/xtream/xtream_client_state.h"
#include "metadata/smart_name_matcher.h"
#include "platform/async/one_shot.h"
#include "platform/log.h"
#include "platform/net/http_client.h"
#include "storage/storage_schema.h"
#include "support/fake_tmdb.h"
#include "support/fake_xtream_server.h"
#include "support/profile_fixture.h"
#include "support/sync_wait.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kDetailUser = u"ada"_s;
// The space and the slash have to be percent-encoded in stream addresses, which the expected
// addresses below spell as pa%20ss%2F9. Several tests also search the log for this text to see
// that it was not written there.
const QString kDetailPass = u"pa ss/9"_s;

// The fake TMDB with searches, logo answers and failures the detail tests steer.
class DetailTmdb : public FakeTmdb {
public:
    struct Search {
        QString query;
        QString type;
        QString year;
    };
    // Filled before the gate is awaited, so a test can see that a search has begun while its
    // answer is still held back.
    QList<Search> searches;
    QHash<QString, QList<TmdbContent>> searchResults; // by query
    // The gates belong to the test that sets them. Null means that the answer comes without
    // waiting.
    OneShot *searchGate = nullptr;
    // Ids listed here throw, which is a different case from an id that simply has no record.
    QSet<qint64> failingDetails;
    QList<QList<TmdbImage>> logoAnswers; // one per call, then none
    OneShot *logoGate = nullptr;
    int logoCalls = 0;

    QCoro::Task<std::optional<QList<TmdbContent>>> search(QString query, QString type, QString year) override
    {
        searches.append({query, type, year});
        if (searchGate)
            co_await searchGate->wait();
        // A query without an entry yields an empty list and not nullopt: TMDB has answered and
        // found nothing.
        co_return searchResults.value(query);
    }
    QCoro::Task<std::optional<TmdbContent>> getDetails(qint64 id, QString type) override
    {
        // The message looks like a failed request with a key in its address, so that a test can
        // check that the key does not get into the log.
        if (failingDetails.contains(id))
            throw std::runtime_error("details failed: https://api.tmdb.test/3/movie/1?api_key=SECRETKEY123");
        co_return co_await FakeTmdb::getDetails(id, type);
    }
    QCoro::Task<QList<TmdbImage>> getLogos(qint64, QString) override
    {
        // The number is taken before waiting, so each call keeps its own answer even if several
        // are held at the gate. The first call is never held, because the matcher makes it within
        // the step that load() waits for.
        const int call = logoCalls++;
        if (call > 0 && logoGate)
            co_await logoGate->wait();
        co_return call < logoAnswers.size() ? logoAnswers.at(call) : QList<TmdbImage>{};
    }
};

// The name is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once the call is suspended.
QCoro::Task<std::shared_ptr<Box>> openDetailBoxLazily(BoxStore *boxes, QString name)
{
    BoxOptions options;
    options.lazy = true;
    co_return co_await boxes->openBox(name, options);
}

M3UChannel detailMovie(const QString &name, const QString &group, std::optional<QString> streamId = std::nullopt,
                       std::optional<QString> plot = std::nullopt, std::optional<QString> cast = std::nullopt)
{
    M3UChannel::Fields f;
    f.name = name;
    // Without a stream id the address is made from a hash of name and group. It is the same for
    // equal input within one run, so the tests compare it with url() and not with a written-out
    // address.
    f.url = u"http://panel.test/movie/u/p/"_s + streamId.value_or(QString::number(qHash(name + group))) + u".mkv"_s;
    f.group = group;
    f.type = StreamType::movie;
    f.streamId = std::move(streamId);
    f.plot = std::move(plot);
    f.cast = std::move(cast);
    return M3UChannel(f);
}

TVSeries detailSeries(const QString &name, const QString &group, std::optional<QString> seriesId)
{
    TVSeries::Fields f;
    f.name = name;
    f.group = group;
    f.seriesId = std::move(seriesId);
    return TVSeries(f);
}

// Sets both title and name, so the same record can stand for a movie or a series. Entries in extra
// come last and replace a default of the same key.
TmdbContent detailRecord(qint64 id, const QString &title, QCborMap extra = {})
{
    QCborMap json{{u"id"_s, id}, {u"title"_s, title}, {u"name"_s, title}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        json.insert(it.key(), it.value());
    return tmdbEntry(json);
}

// Records meant to count as complete need genres: the freshness test shows that a record without
// them is looked up again even when it is one day old.
QCborArray someGenres() { return QCborArray{QCborMap{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}}}; }

// Wires real catalogue, settings and Xtream classes to the fake servers. Each test starts logged
// in to the panel and calls useXtream(false) when the provider step should stay out of the way.
class DetailEngineTest : public ::testing::Test {
protected:
    // The matcher is built from tmdb and the profile's store and clock, so these members have to
    // be declared ahead of it.
    DetailEngineTest() : http(user.scheduler), panel(kDetailUser, kDetailPass), matcher(tmdb, user.store, user.clock)
    {
        XtreamClientState::Dependencies x;
        x.http = &http;
        x.clock = &user.clock;
        x.openInfoBox = [this] { return openDetailBoxLazily(&user.store, Storage::Boxes::xtreamInfo.name); };
        x.openArchiveBox = [this] { return openDetailBoxLazily(&user.store, Storage::Boxes::xtreamTvArchive.name); };
        x.settingsBox = [this] { return user.store.openedBox(Storage::Boxes::settings.name); };
        xtream = std::make_unique<XtreamClientState>(std::move(x));

        ChannelNotifier::Dependencies deps;
        deps.settings = user.settingsBox;
        deps.settingsNotifier = user.settings.get();
        deps.boxes = &user.store;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &user.clock;
        deps.scheduler = &user.scheduler;
        deps.openBox = [this](QString name) { return user.store.openBox(std::move(name)); };
        channels = std::make_unique<ChannelNotifier>(std::move(deps));
        historyTs = syncWait(user.store.openBox(QString(Storage::Boxes::historyTs.name)));
        useXtream(true);
    }

    // Only the login type changes with the flag; address and credentials are stored in both cases.
    // A movie that causes no request under an M3U login is therefore held back by the login type
    // and not by missing credentials.
    void useXtream(bool on)
    {
        user.settings->set(Storage::Settings::loginType, on ? u"xtream"_s : u"m3u"_s);
        // The stored address ends in a slash, while the expected episode addresses have a single
        // one before series. The code under test has to cope with the extra slash.
        user.settings->set(Storage::Settings::xtreamServer, panel.address() + u'/');
        user.settings->set(Storage::Settings::xtreamUsername, kDetailUser);
        user.settings->set(Storage::Settings::xtreamPassword, kDetailPass);
    }

    // Replaces movies, series, TMDB records and hidden groups together; an argument left out is
    // published as empty and not left as it was. It returns once the title index is ready, so an
    // engine made afterwards can look titles up at once.
    void publish(std::vector<M3UChannel> movies, std::vector<TVSeries> series = {},
                 QHash<QString, TmdbContent> records = {}, QSet<QString> hidden = {})
    {
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(std::move(movies));
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::move(series));
        changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(std::move(records));
        changes.hiddenGroups = std::make_shared<const QSet<QString>>(std::move(hidden));
        channels->publish(changes);
        syncWait(channels->titleIndex().ready());
    }

    // With false, the matcher, TMDB, the textless poster and the similar titles are left unset,
    // which limits an engine to the catalogue and the panel.
    DetailEngine::Dependencies deps(bool withTmdb = true)
    {
        DetailEngine::Dependencies d;
        d.catalogue = channels.get();
        d.settings = user.settings.get();
        d.xtream = xtream.get();
        d.profile = user.profile.get();
        d.boxes = &user.store;
        d.clock = &user.clock;
        if (withTmdb) {
            d.matcher = &matcher;
            d.tmdb = &tmdb;
            d.textlessPoster = [this](qint64, QString) -> QCoro::Task<std::optional<QString>> {
                // Counted before the gate, so a lookup that is still waiting already shows in the
                // number.
                ++textlessCalls;
                if (textlessGate)
                    co_await textlessGate->wait();
                co_return std::optional<QString>(textlessAnswer);
            };
            d.similar = &similar;
        }
        d.untitledEpisode = [](const QString &number) -> QString { return u"Episode "_s + number; };
        return d;
    }

    // The engines live as long as the fixture, which waits for every step they started
    // without waiting, so that none outlives the services it uses.
    template <typename Item>
    DetailEngine &make(DetailEngine::Dependencies d, Item item)
    {
        // Each engine has its own heap allocation, so the references returned here stay valid when
        // the vector grows and a test makes a second engine.
        engines.push_back(std::make_unique<DetailEngine>(std::move(d), std::move(item)));
        return *engines.back();
    }

    ~DetailEngineTest() override
    {
        for (const std::unique_ptr<DetailEngine> &engine : engines) {
            // An engine that is already idle need not emit the signal again, so waiting for it
            // without this check could run into the timeout.
            if (engine->busy()) {
                QSignalSpy idle(engine.get(), &DetailEngine::idle);
                EXPECT_TRUE(idle.wait(20000));
            }
        }
        // Clearing here, in the destructor's body, ends the engines while all members still exist,
        // including textlessAnswer, which is declared after them and read by their poster
        // callback.
        engines.clear();
    }

    // Runs the loading sequence and waits for the TMDB step to end.
    void load(DetailEngine &engine)
    {
        // The spy is set up before start() because the TMDB step may end while start() is still
        // running. In that case the signal is already recorded, and waiting for another one would
        // time out.
        QSignalSpy ended(&engine, &DetailEngine::tmdbStepEnded);
        syncWait(engine.start());
        if (ended.isEmpty()) {
            EXPECT_TRUE(ended.wait(20000));
        }
    }

    ProfileFixture user;
    HttpClient http;
    CatalogCache cache{user.dir.path(), QByteArray(32, '\x5c'), &user.store};
    FakeXtreamServer panel;
    DetailTmdb tmdb;
    SmartNameMatcher matcher;
    SimilarTitles similar;
    std::unique_ptr<XtreamClientState> xtream;
    std::unique_ptr<ChannelNotifier> channels;
    std::shared_ptr<Box> historyTs;
    int textlessCalls = 0;
    OneShot *textlessGate = nullptr;
    std::vector<std::unique_ptr<DetailEngine>> engines;
    QString textlessAnswer = u""_s;
};

} // namespace

// Calls the provider step alone, without TMDB, and checks which fields the panel may replace. The
// panel's plot wins over the movie's own, but when both plot and cast are already there it is not
// asked at all.
TEST_F(DetailEngineTest, MovieProviderInformation)
{
    panel.data().vodInfo.insert(u"501"_s, XtreamPanelData::fixture(u"vod_info_full.json"_s));
    // The plot is an object and cannot be used, while the cast beside it can. The id is given
    // twice: tmdb is 0 and tmdb_id is 603. The expected result is no id, so the zero is not made
    // up for by the second field.
    panel.data().vodInfo.insert(u"502"_s, R"({"info":{"plot":{"x":1},"cast":"Someone","tmdb":0,"tmdb_id":603}})");
    struct Case {
        const char *what;
        bool xtreamLogin;
        M3UChannel movie;
        int requests;
        std::optional<qint64> providerTmdbId;
        std::optional<QString> plot;
        std::optional<QString> cast;
        std::optional<QString> duration;
    };
    const Case cases[] = {
        {"an M3U playlist", false, detailMovie(u"Matrix"_s, u"M"_s, u"501"_s), 0, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"plot and cast already there", true,
         detailMovie(u"Matrix"_s, u"M"_s, u"501"_s, u"Own plot"_s, u"Own cast"_s), 0, std::nullopt, u"Own plot"_s,
         u"Own cast"_s, std::nullopt},
        {"merged from the panel", true, detailMovie(u"Matrix"_s, u"M"_s, u"501"_s, u"Own plot"_s), 1, 603,
         u"A hacker learns the truth."_s, u"Keanu Reeves"_s, u"8160"_s},
        {"a field that is no text costs only itself; tmdb 0", true,
         detailMovie(u"Matrix"_s, u"M"_s, u"502"_s, u"Own plot"_s), 1, std::nullopt, u"Own plot"_s, u"Someone"_s,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        useXtream(c.xtreamLogin);
        // The panel counts over the whole test, so each case is judged by the difference.
        const int before = panel.requests(u"get_vod_info"_s);
        DetailEngine &engine = make(deps(false), c.movie);
        QList<bool> loadingSeen;
        QObject::connect(&engine, &DetailEngine::changed, [&] { loadingSeen.append(engine.state().isLoadingDetails); });
        syncWait(engine.fetchDetails());
        EXPECT_EQ(panel.requests(u"get_vod_info"_s) - before, c.requests);
        EXPECT_EQ(engine.state().providerTmdbId, c.providerTmdbId);
        EXPECT_EQ(engine.state().plot, c.plot);
        EXPECT_EQ(engine.state().cast, c.cast);
        EXPECT_EQ(engine.state().duration, c.duration);
        EXPECT_FALSE(engine.state().isLoadingDetails);
        // Also fixes the number of signals: one change when loading begins and one when it ends.
        // Where no request is made, the page hears of no change at all.
        EXPECT_EQ(loadingSeen, c.requests ? (QList<bool>{true, false}) : QList<bool>{});
    }
}

TEST_F(DetailEngineTest, SeriesEpisodesSeasonsAndTheSideMap)
{
    panel.data().seriesInfo.insert(u"77"_s, XtreamPanelData::fixture(u"series_info_odd_seasons.json"_s));
    const TVSeries opened = detailSeries(u"Kara Orman"_s, u"Dizi"_s, u"77"_s);
    // Shares the series id but sits in another group. Episodes are kept by series id, so what is
    // loaded for one of the two has to serve the other.
    const TVSeries twin = detailSeries(u"Kara Orman"_s, u"Dizi HD"_s, u"77"_s);
    publish({}, {opened, twin});
    // Keeps the published list itself and not a copy. The later comparison is between pointers, so
    // even an equal list published anew would be noticed.
    const auto publishedBefore = channels->state().allSeries;

    DetailEngine &engine = make(deps(false), opened);
    LogCapture log;
    syncWait(engine.fetchDetails());
    const DetailState &s = engine.state();
    EXPECT_EQ(s.seasons.keys(), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(s.selectedSeason, 1);
    EXPECT_EQ(s.plot, u"Bir köy, bir orman."_s);
    EXPECT_EQ(s.providerTmdbId, 603);
    EXPECT_FALSE(s.episodesFailed);
    EXPECT_EQ(s.episodeNumbers.value(u"5102"_s), 2);
    EXPECT_TRUE(log.contains(u"Skipping malformed episode: "_s));
    EXPECT_FALSE(log.contains(kDetailPass)) << "episode addresses carry the password";

    // The published catalogue is untouched; the side map holds the episodes.
    EXPECT_EQ(channels->state().allSeries, publishedBefore);
    for (const TVSeries &series : *channels->state().allSeries)
        EXPECT_TRUE(series.seasons.isEmpty());
    const auto loaded = channels->seriesSeasons(u"77"_s);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->seasons, s.seasons);

    // A second page of a series with that id starts from the side map.
    DetailEngine &again = make(deps(false), twin);
    // Checked before anything is fetched: seasons and episode numbers have to be there from
    // construction.
    EXPECT_EQ(again.state().seasons, s.seasons);
    EXPECT_EQ(again.state().episodeNumbers, s.episodeNumbers);
}

// Separates an answer that says there are no episodes from one that says nothing. An empty episode
// list that comes with info replaces the playlist's episodes and is no failure. An empty answer
// keeps the playlist's episodes and counts as a failure only when there are none. Only the answer
// that is not JSON is logged as an error.
TEST_F(DetailEngineTest, SeriesAnswersThatFail)
{
    struct Case {
        const char *what;
        QByteArray body;
        bool playlistEpisodes;
        bool episodesFailed;
        bool seasonsEmpty;
        bool logged;
    };
    const Case cases[] = {
        {"episodes [] with info", R"({"info":{"name":"X"},"episodes":[]})", true, false, true, false},
        {"an empty answer", "{}", false, true, true, false},
        {"an empty answer, playlist episodes kept", "{}", true, false, false, false},
        {"not JSON", "<html>busy</html>", false, true, true, true},
    };
    int id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an id of its own, 101 to 104, so nothing remembered for an earlier series
        // can leak into the next.
        const QString seriesId = QString::number(++id);
        panel.data().seriesInfo.insert(seriesId, c.body);
        TVSeries series = detailSeries(u"Show"_s, u"G"_s, seriesId);
        if (c.playlistEpisodes)
            series.seasons.insert(1, {detailMovie(u"Show S01E01"_s, u"G"_s)});
        DetailEngine &engine = make(deps(false), series);
        LogCapture log;
        syncWait(engine.fetchDetails());
        EXPECT_EQ(engine.state().episodesFailed, c.episodesFailed);
        // Seasons count as empty when there are none or when the first has no episodes. The order
        // of the two checks matters, since first() must not be called on an empty map.
        EXPECT_EQ(engine.state().seasons.isEmpty() || engine.state().seasons.first().isEmpty(), c.seasonsEmpty);
        EXPECT_EQ(log.contains(u"Error fetching Series Details: "_s), c.logged);
        EXPECT_FALSE(log.contains(kDetailPass));
    }
}

TEST_F(DetailEngineTest, LastWatchedEpisodeAndSeasonChoice)
{
    panel.data().seriesInfo.insert(u"88"_s, R"({"info":{"plot":"p"},"episodes":{"3":[{"id":"31","episode_num":1,"title":"a"}],"5":[{"id":"51","episode_num":1,"title":"b"},{"id":"52","episode_num":2,"title":"c"}]}})");
    // The addresses have to match the engine's own exactly, because the history key is derived
    // from them. The password appears encoded, and the episodes end in .mp4 although the answer
    // names no file type.
    const QString base = panel.address() + u"/series/ada/pa%20ss%2F9/"_s;
    TVSeries series = detailSeries(u"Show"_s, u"G"_s, u"88"_s);
    series.seasons.insert(1, {detailMovie(u"Show S01E01"_s, u"G"_s)});

    // Nothing watched: the playlist's first season, then the smallest of the provider's.
    {
        // Before the fetch the playlist offers season 1 only. The panel's answer holds seasons 3
        // and 5 and replaces it, so the choice moves to 3.
        DetailEngine &engine = make(deps(false), series);
        EXPECT_EQ(engine.state().selectedSeason, 1);
        syncWait(engine.fetchDetails());
        EXPECT_EQ(engine.state().selectedSeason, 3);
    }
    // Two episodes watched at the same time: the first in season and list order wins.
    syncWait(historyTs->put(u"default_"_s + HistoryKey::forUrl(base + u"51.mp4"_s), 5000));
    syncWait(historyTs->put(u"default_"_s + HistoryKey::forUrl(base + u"52.mp4"_s), 5000));
    {
        DetailEngine &engine = make(deps(false), series);
        syncWait(engine.fetchDetails());
        EXPECT_EQ(engine.state().selectedSeason, 5);
        const auto last = engine.findLastWatchedEpisode();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->season, 5);
        // The position is the index within the season's list and not a playing time. Episode 51
        // stands first in season 5, hence 0, although both episodes were stored with the same time
        // of 5000.
        EXPECT_EQ(last->position, 0);
    }
}

// Closes the page after the request has gone out and before the event loop has delivered an
// answer. The late answer may then change neither the page nor the catalogue, and the TMDB step
// must not begin.
TEST_F(DetailEngineTest, PageClosedWhileTheProviderAnswers)
{
    panel.data().seriesInfo.insert(u"99"_s, XtreamPanelData::fixture(u"series_info_odd_seasons.json"_s));
    const TVSeries series = detailSeries(u"Kara Orman"_s, u"Dizi"_s, u"99"_s);
    publish({}, {series});
    DetailEngine &engine = make(deps(), series);
    QSignalSpy changed(&engine, &DetailEngine::changed);
    QSignalSpy handed(&engine, &DetailEngine::tmdbHandedOver);
    QCoro::Task<void> running = engine.start();
    // A QCoro task runs at once up to its first suspension, so signals from that part are already
    // counted here. Only those after close() would be wrong.
    const qsizetype changesBefore = changed.size();
    engine.close();
    // The sequence is still waited for after closing, so the checks below see its end and not
    // merely a moment before the answer.
    syncWait(std::move(running));
    EXPECT_EQ(changed.size(), changesBefore);
    EXPECT_TRUE(engine.state().seasons.isEmpty());
    EXPECT_FALSE(channels->seriesSeasons(u"99"_s));
    EXPECT_TRUE(tmdb.searches.isEmpty());
    EXPECT_TRUE(handed.isEmpty());
}

// The hint is the first four characters if all are digits, whatever follows: 19991231 gives 1999.
// In 20-05-2019 the third character is a dash, and 199 is too short, so neither gives a hint.
TEST(DetailYearHint, Table)
{
    struct Case {
        std::optional<QString> releaseDate;
        std::optional<QString> hint;
    };
    const Case cases[] = {
        {u"2019-05-20 00:00:00"_s, u"2019"_s}, {u"2019"_s, u"2019"_s},      {u"20-05-2019"_s, std::nullopt},
        {u"199"_s, std::nullopt},              {u"2019 05 20"_s, u"2019"_s}, {u"1999-"_s, u"1999"_s},
        {u"19991231"_s, u"1999"_s},            {std::nullopt, std::nullopt}, {u""_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DetailEngine::yearHintOf(c.releaseDate), c.hint) << c.releaseDate.value_or(u"(none)"_s).toStdString();
}

// A path must be one slash followed by a plain file name. A second slash, a query, a letter
// outside ASCII or a missing name gives no image, so a path from a record cannot lead to another
// host or add parameters to the address.
TEST(DetailImagePaths, OnlyPlainPathsGiveImages)
{
    EXPECT_EQ(DetailEngine::safeImagePath(u"/abc_D-9.jpg"_s), u"/abc_D-9.jpg"_s);
    for (const QString &path : {u""_s, u"/"_s, u"abc.jpg"_s, u"/a/b.jpg"_s,
                                u"/x.jpg?api_key=1"_s, u"//evil.test/x.jpg"_s, u"/ü.jpg"_s})
        EXPECT_EQ(DetailEngine::safeImagePath(path), std::nullopt) << path.toStdString();
}

// A record is looked up again when it lacks genres or is older than 90 full days. One without a
// date counts as fresh. In every case the old record is on the page from the start and stays if
// the search finds nothing.
TEST_F(DetailEngineTest, TmdbRecordFreshness)
{
    struct Case {
        const char *what;
        std::optional<qint64> ageDays; // none: no `cachedAt`
        bool genres;
        bool matches;
    };
    const Case cases[] = {
        {"90 days", 90, true, false},
        {"91 days", 91, true, true},
        {"no cachedAt", std::nullopt, true, false},
        {"no genres", 1, false, true},
    };
    useXtream(false);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Titles A to D give each case its own movie key and search text, so a record from an
        // earlier round cannot be found.
        const QString name = u"Title "_s + QChar(u'A' + n++);
        const M3UChannel movie = detailMovie(name, u"Movies"_s);
        QCborMap extra;
        if (c.genres)
            extra.insert(u"genres"_s, someGenres());
        if (c.ageDays)
            extra.insert(u"cached_at"_s, user.clock.nowUtc().addMSecs(-*c.ageDays * 86'400'000 - 1000)
                                             .toString(Qt::ISODateWithMs));
        const TmdbContent old = detailRecord(42, name, extra);
        publish({movie}, {}, {{movie.key(), old}});
        const qsizetype searches = tmdb.searches.size();
        DetailEngine &engine = make(deps(), movie);
        EXPECT_EQ(engine.state().tmdb, old) << "shown from the start, whatever its age";
        load(engine);
        EXPECT_EQ(tmdb.searches.size() > searches, c.matches);
        EXPECT_EQ(engine.state().tmdb, old) << "no match found: the old record stays";
    }
}

TEST_F(DetailEngineTest, NameMatchHintsAndHandOver)
{
    useXtream(false);
    M3UChannel::Fields f = detailMovie(u"Kış Uykusu"_s, u"TR | Yerli Filmler"_s).fields();
    // Only the year of this date may reach the search, as 2014.
    f.year = u"2014-06-13 00:00:00"_s;
    const M3UChannel movie(f);
    publish({movie});
    TmdbContent found = detailRecord(265177, u"Kış Uykusu"_s, {{u"genres"_s, someGenres()}});
    tmdb.searchResults.insert(u"Kış Uykusu"_s, {found});
    tmdb.details.insert(265177, found);
    // The logo arrives with the matcher's own call, which leaves the later logo lookup nothing to
    // add.
    tmdb.logoAnswers = {{TmdbImage{.filePath = u"/logo.png"_s}}};

    DetailEngine &engine = make(deps(), movie);
    QSignalSpy handed(&engine, &DetailEngine::tmdbHandedOver);
    load(engine);
    ASSERT_FALSE(tmdb.searches.isEmpty());
    EXPECT_EQ(tmdb.searches.first().year, u"2014"_s);
    EXPECT_EQ(tmdb.searches.first().type, u"movie"_s);
    ASSERT_EQ(handed.size(), 1);
    ASSERT_TRUE(engine.state().tmdb);
    EXPECT_EQ(engine.state().tmdb->id(), 265177);
    // The catalogue gets the record under the movie's key after its batching delay.
    user.scheduler.advance(ChannelNotifier::kTmdbFlushMs);
    EXPECT_TRUE(channels->state().tmdbDataMapped->contains(movie.key()));
}

// Compares two ways in which a provider's id can lead nowhere. If TMDB fails, the step ends and
// the name is not tried, since the id may well be right. If TMDB answers but does not know the id,
// the search by name follows.
TEST_F(DetailEngineTest, ProviderIdThatFailsStopsWithoutNameMatch)
{
    panel.data().vodInfo.insert(u"700"_s, R"({"info":{"tmdb_id":"603"}})");
    const M3UChannel movie = detailMovie(u"The Matrix"_s, u"Movies"_s, u"700"_s);
    publish({movie});
    tmdb.failingDetails.insert(603);
    DetailEngine &engine = make(deps(), movie);
    LogCapture log;
    load(engine);
    EXPECT_EQ(engine.state().providerTmdbId, 603);
    EXPECT_TRUE(tmdb.searches.isEmpty());
    EXPECT_TRUE(log.contains(u"Content Detail TMDB Error: "_s));
    EXPECT_FALSE(log.contains(u"SECRETKEY123"_s)) << "error texts go through the redactor";
    EXPECT_FALSE(engine.state().tmdb);

    // An id TMDB does not know (no failure) falls back to the name.
    panel.data().vodInfo.insert(u"701"_s, R"({"info":{"tmdb_id":"604"}})");
    const M3UChannel other = detailMovie(u"The Matrix Reloaded"_s, u"Movies"_s, u"701"_s);
    publish({other});
    DetailEngine &second = make(deps(), other);
    load(second);
    EXPECT_EQ(second.state().providerTmdbId, 604);
    // No search had been made up to the first engine's check, so any entry here comes from the
    // second one.
    EXPECT_FALSE(tmdb.searches.isEmpty());
}

// The record recommends Collateral and Thief and lists Ronin as similar. Thief is left out because
// its group is hidden, and Ronin because the recommendations already gave a title that the
// catalogue has. One entry remains.
TEST_F(DetailEngineTest, SimilarTitlesPreferRecommendations)
{
    useXtream(false);
    const M3UChannel movie = detailMovie(u"Heat"_s, u"Movies"_s);
    const M3UChannel recommended = detailMovie(u"Collateral"_s, u"Movies"_s);
    const M3UChannel similarOne = detailMovie(u"Ronin"_s, u"Movies"_s);
    const M3UChannel hidden = detailMovie(u"Thief"_s, u"Hidden"_s);
    auto results = [](QList<std::pair<qint64, QString>> titles) {
        QCborArray list;
        for (const auto &[id, title] : titles)
            list.append(QCborMap{{u"id"_s, id}, {u"title"_s, title}});
        return QCborMap{{u"results"_s, list}};
    };
    const TmdbContent record = detailRecord(
        949, u"Heat"_s,
        {{u"genres"_s, someGenres()},
         {u"recommendations"_s, results({{1538, u"Collateral"_s}, {1, u"Thief"_s}})},
         {u"similar"_s, results({{8195, u"Ronin"_s}})}});
    publish({movie, recommended, similarOne, hidden}, {}, {{movie.key(), record}}, {u"Hidden"_s});
    DetailEngine &engine = make(deps(), movie);
    load(engine);
    // The similar titles may be worked out after the TMDB step has ended, so load() alone does not
    // guarantee them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.state().availableSimilar.isEmpty(); }, 20000));
    ASSERT_EQ(engine.state().availableSimilar.size(), 1);
    EXPECT_EQ(engine.state().availableSimilar.first().id(), 1538);
    // The shown entry is a TMDB record; this map leads from its id back to the playable movie in
    // the catalogue.
    EXPECT_EQ(engine.state().matchedSimilarMovies.value(1538).url(), recommended.url());
}

TEST_F(DetailEngineTest, EnrichmentsAskOnlyForWhatIsMissingAndKeepEachOther)
{
    useXtream(false);
    // Logos present and the textless poster looked up before: no request at all.
    {
        const M3UChannel movie = detailMovie(u"Alpha"_s, u"Movies"_s);
        const TmdbContent full = detailRecord(
            10, u"Alpha"_s,
            {{u"genres"_s, someGenres()},
             {u"images"_s, QCborMap{{u"logos"_s, QCborArray{QCborMap{{u"file_path"_s, u"/l.png"_s}}}}}},
             {u"textless_poster_path"_s, u""_s}});
        publish({movie});
        tmdb.searchResults.insert(u"Alpha"_s, {full});
        tmdb.details.insert(10, full);
        DetailEngine &engine = make(deps(), movie);
        load(engine);
        EXPECT_EQ(tmdb.logoCalls, 0);
        EXPECT_EQ(textlessCalls, 0);
    }
    // Both missing: each arrives on its own, in either order, and the shown record ends with both.
    for (const bool logosFirst : {true, false}) {
        SCOPED_TRACE(logosFirst ? "logos first" : "textless poster first");
        const QString name = logosFirst ? u"Bravo"_s : u"Charlie"_s;
        const qint64 id = logosFirst ? 20 : 30;
        const M3UChannel movie = detailMovie(name, u"Movies"_s);
        const TmdbContent bare = detailRecord(id, name, {{u"genres"_s, someGenres()}});
        publish({movie});
        tmdb.searchResults.insert(name, {bare});
        tmdb.details.insert(id, bare);
        // The call number chooses the answer from logoAnswers, so it has to start from 0 in each
        // round.
        tmdb.logoCalls = 0;
        tmdb.logoAnswers = {{}, {TmdbImage{.filePath = u"/logo.png"_s}}}; // the matcher's call finds none
        OneShot logoGate;
        OneShot posterGate;
        tmdb.logoGate = &logoGate;
        textlessGate = &posterGate;
        textlessAnswer = u"/textless.jpg"_s;
        DetailEngine &engine = make(deps(), movie);
        // Returns although both gates are closed, which shows that the two lookups run beyond the
        // TMDB step.
        load(engine);
        (logosFirst ? logoGate : posterGate).complete();
        (logosFirst ? posterGate : logoGate).complete();
        // Waits for both values on the same record. If the later arrival wrote back a record read
        // before the earlier one, one value would be lost and this would time out.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return engine.state().tmdb && engine.state().tmdb->hasLogos() && engine.state().tmdb->textlessPosterPath(); },
            20000));
        EXPECT_EQ(engine.state().tmdb->textlessPosterPath(), u"/textless.jpg"_s);
        // The gates are locals of this round while the engines live until the fixture ends, so the
        // pointers must not be left behind.
        tmdb.logoGate = nullptr;
        textlessGate = nullptr;
    }
}

// Closes the page in the middle of a name search that would have succeeded. The step must run to
// its end, but neither the page nor the catalogue may receive the record.
TEST_F(DetailEngineTest, ClosedPageHandsNothingOver)
{
    useXtream(false);
    const M3UChannel movie = detailMovie(u"Delta"_s, u"Movies"_s);
    publish({movie});
    const TmdbContent found = detailRecord(40, u"Delta"_s, {{u"genres"_s, someGenres()}});
    tmdb.searchResults.insert(u"Delta"_s, {found});
    tmdb.details.insert(40, found);
    OneShot gate;
    tmdb.searchGate = &gate;
    DetailEngine &engine = make(deps(), movie);
    QSignalSpy handed(&engine, &DetailEngine::tmdbHandedOver);
    QSignalSpy marks(&engine, &DetailEngine::marked);
    QSignalSpy ended(&engine, &DetailEngine::tmdbStepEnded);
    syncWait(engine.start());
    // start() comes back while the TMDB step is still under way. Waiting for the recorded search
    // makes sure that close() falls into the step and not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tmdb.searches.isEmpty(); }, 20000));
    engine.close();
    gate.complete();
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_TRUE(marks.last().value(0).toString() != u"tmdb"_s);
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_FALSE(engine.state().tmdb);
    // Steps past the batching delay, as otherwise a record that had been handed over would merely
    // not be visible yet.
    user.scheduler.advance(ChannelNotifier::kTmdbFlushMs);
    EXPECT_FALSE(channels->state().tmdbDataMapped->contains(movie.key()));
    tmdb.searchGate = nullptr;
}

TEST_F(DetailEngineTest, SourcesLabelsAndProbes)
{
    // Five sources of one film; the panel knows the picture size of two of them.
    QList<M3UChannel> movies;
    const QStringList names{u"Arrival 4K"_s, u"Arrival FHD"_s, u"Arrival HD"_s, u"Arrival"_s, u"Arrival SD"_s};
    // Stream ids run from 800 to 804. The fourth movie has no quality in its name but sits in a
    // group that mentions 4K, which tries the last fallback.
    for (int i = 0; i < names.size(); ++i)
        movies.append(detailMovie(names[i], i == 3 ? u"UHD 4K Cinema"_s : u"Movies"_s, QString::number(800 + i)));
    panel.data().vodInfo.insert(u"800"_s, R"({"info":{"video":{"width":1920,"height":1080}}})");
    panel.data().vodInfo.insert(u"802"_s, R"({"info":{"video":[]}})");
    QHash<QString, TmdbContent> records;
    // All five carry the same TMDB id, which marks them as sources of one film despite their
    // different names.
    for (const M3UChannel &m : movies)
        records.insert(m.key(), detailRecord(329865, u"Arrival"_s, {{u"genres"_s, someGenres()}}));
    publish(std::vector<M3UChannel>(movies.begin(), movies.end()), {}, records);

    DetailEngine &engine = make(deps(), movies.first());
    EXPECT_EQ(engine.qualityOf(movies.first()), u"4K"_s) << "names give labels at once";
    QCoro::Task<void> running = engine.start();
    // Until the panel has been asked, the name's 4K could turn out wrong, as it does here, so the
    // label is withheld for the time being.
    EXPECT_EQ(engine.qualityOf(movies.first()), std::nullopt) << "no label while probing";
    syncWait(std::move(running));
    ASSERT_EQ(engine.state().movieSources.size(), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.state().sourceQualities.size() == 5; }, 20000));
    EXPECT_EQ(engine.qualityOf(movies[0]), u"FHD"_s) << "width 1920 wins over the name";
    EXPECT_EQ(engine.qualityOf(movies[1]), u"FHD"_s);
    EXPECT_EQ(engine.qualityOf(movies[2]), u"HD"_s) << "video as [] is no size";
    EXPECT_EQ(engine.qualityOf(movies[3]), u"4K"_s) << "no size, no token in the name: the group's";
    // Each quality appears once, from the highest to the lowest, although two sources are FHD.
    EXPECT_EQ(engine.allQualities(), (QList<QString>{u"4K"_s, u"FHD"_s, u"HD"_s, u"SD"_s}));

    // Play with sources A, B, C... and B chosen: B plays, the others are its fallbacks.
    EXPECT_TRUE(engine.chooseMovieSource(1));
    EXPECT_FALSE(engine.chooseMovieSource(1)) << "the active source again changes nothing";
    EXPECT_EQ(engine.activeSource().url(), movies[1].url());
    QStringList fallbackUrls;
    for (const M3UChannel &m : engine.movieFallbacks())
        fallbackUrls.append(m.url());
    // The chosen source is skipped and the others keep their order: with index 1 active, the
    // fallbacks are 0, 2, 3 and 4.
    EXPECT_EQ(fallbackUrls, (QStringList{movies[0].url(), movies[2].url(), movies[3].url(), movies[4].url()}));
    EXPECT_LE(engine.maxProbesInFlight(), DetailEngine::kMaxProbesInFlight);
    EXPECT_EQ(engine.state().probingSources.size(), 5) << "each source probed once";
}

// The page's details and the picture-size probe of the same title ask the panel once.
TEST_F(DetailEngineTest, OnePageAsksThePanelOncePerTitle)
{
    panel.data().vodInfo.insert(u"501"_s, XtreamPanelData::fixture(u"vod_info_full.json"_s));
    panel.data().seriesInfo.insert(u"77"_s, XtreamPanelData::fixture(u"series_info_odd_seasons.json"_s));
    const M3UChannel movie = detailMovie(u"Matrix"_s, u"M"_s, u"501"_s);
    const TVSeries series = detailSeries(u"Kara Orman"_s, u"Dizi"_s, u"77"_s);
    publish({movie}, {series});
    struct Case {
        const char *what;
        QString action;
        // Movies and series need different instances of make(), so each case brings its own call
        // behind a common type.
        std::function<DetailEngine &()> open;
    };
    const Case cases[] = {
        {"movie", u"get_vod_info"_s, [&]() -> DetailEngine & { return make(deps(false), movie); }},
        {"series", u"get_series_info"_s, [&]() -> DetailEngine & { return make(deps(false), series); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DetailEngine &engine = c.open();
        syncWait(engine.start());
        // The count is read only after the probe has finished; a second request could otherwise
        // still be on its way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.state().sourceQualities.size() == 1; }, 20000));
        EXPECT_EQ(panel.requests(c.action), 1);
    }
}

// The position passed in is an index into the opened series' season. It is turned into an episode
// number where the other source has numbers, and used as an index where the source has none.
TEST_F(DetailEngineTest, EpisodeFallbacksGoByNumber)
{
    panel.data().seriesInfo.insert(u"1"_s, R"({"info":{"plot":"p"},"episodes":{"1":[{"id":"11","episode_num":1,"title":"a"},{"id":"12","episode_num":2,"title":"b"}]}})");
    // The other source lacks episode 1: its first element is episode 2.
    panel.data().seriesInfo.insert(u"2"_s, R"({"info":{"plot":"p"},"episodes":{"1":[{"id":"22","episode_num":2,"title":"b"}]}})");
    const TVSeries a = detailSeries(u"Severance"_s, u"A"_s, u"1"_s);
    const TVSeries b = detailSeries(u"Severance"_s, u"B"_s, u"2"_s);
    TVSeries c = detailSeries(u"Severance"_s, u"C"_s, std::nullopt); // playlist episodes, numbers unknown
    c.seasons.insert(1, {detailMovie(u"Severance S01E01"_s, u"C"_s), detailMovie(u"Severance S01E02"_s, u"C"_s)});
    publish({}, {a, b, c});
    {
        // Loads B's episodes first. They go into the catalogue's side map, where the engine for A
        // finds them without having fetched B itself.
        DetailEngine &other = make(deps(false), b);
        syncWait(other.fetchDetails());
    }
    DetailEngine &engine = make(deps(false), a);
    syncWait(engine.start());
    ASSERT_EQ(engine.state().seriesSources.size(), 3);
    const auto urls = [](const QList<M3UChannel> &list) {
        QStringList out;
        for (const M3UChannel &m : list)
            out.append(m.url());
        return out;
    };
    const QString bBase = panel.address() + u"/series/ada/pa%20ss%2F9/"_s;
    EXPECT_EQ(urls(engine.episodeFallbacks(1, 0)), QStringList{c.seasons[1][0].url()}) << "B has no episode 1";
    // Position 1 in A is episode 2. B has it at position 0, so it is found by its number, while
    // C's playlist has no numbers and gives its second entry.
    EXPECT_EQ(urls(engine.episodeFallbacks(1, 1)), (QStringList{bBase + u"22.mp4"_s, c.seasons[1][1].url()}));
    EXPECT_TRUE(engine.episodeFallbacks(2, 0).isEmpty());
    EXPECT_EQ(engine.chooseSeriesSource(0), std::nullopt) << "the opened series itself";
    EXPECT_EQ(engine.chooseSeriesSource(1), b);
}
