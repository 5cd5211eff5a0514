// The person page's model against TMDB's API on a loopback server: the credits matched to
// the library (by TMDB id of the right kind, else by folded title and year), the biography
// fallback of Turkish pages, the error state and its retry, and the detail pages a credit
// opens.
#include "screens/details/actor_model.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/notifier/title_index.h"
#include "l10n/app_locale.h"
#include "metadata/person_service.h"
#include "metadata/tmdb_service.h"
#include "platform/json.h"
#include "platform/net/http_client.h"
#include "support/fake_tmdb.h"
#include "support/fake_tmdb_server.h"
#include "support/profile_fixture.h"
#include "support/sync_wait.h"
#include "ui/catalog_ref.h"

#include <QCborArray>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An empty `year` leaves the field unset, which is how the tests get a library movie whose year is
// unknown.
M3UChannel actorMovie(const QString &name, const QString &url, const QString &year = {})
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = url;
    f.group = u"Movies"_s;
    f.type = StreamType::movie;
    if (!year.isEmpty())
        f.year = year;
    return M3UChannel(f);
}

// `id` is also the key under which the test files this series' TMDB record, while a movie's record
// is filed under `key()`.
TVSeries actorSeries(const QString &name, const QString &id)
{
    TVSeries::Fields f;
    f.name = name;
    f.group = u"Series"_s;
    f.seriesId = id;
    return TVSeries(f);
}

// The title is a dummy that matches no credit, so a hit made through such a record rests on the id
// alone.
TmdbContent actorRecord(qint64 id) { return tmdbEntry(QCborMap{{u"id"_s, id}, {u"title"_s, u"T"_s}}); }

// One entry of "combined_credits"."cast"; `date` empty: no date at all.
QCborMap actorCredit(qint64 id, bool movie, const QString &title, const QString &date, double popularity)
{
    // TMDB names the fields by kind: a movie has "title" and "release_date", a series "name" and
    // "first_air_date". The poster path is built from the id, so 14160 gives "/p14160.jpg"; `qAbs`
    // keeps a minus sign out of it.
    QCborMap entry{{u"id"_s, id},
                   {u"media_type"_s, movie ? u"movie"_s : u"tv"_s},
                   {movie ? u"title"_s : u"name"_s, title},
                   {u"popularity"_s, popularity},
                   {u"poster_path"_s, QString(u"/p"_s + QString::number(qAbs(id)) + u".jpg"_s)}};
    // The date key is left out rather than sent empty, so the model meets a credit that has no
    // year at all.
    if (!date.isEmpty())
        entry.insert(movie ? u"release_date"_s : u"first_air_date"_s, date);
    return entry;
}

// The cast travels inside the person's own answer, so a single registered answer serves both the
// header and the credits. The name carries markup so that a test can check that it reaches the
// model unchanged.
QByteArray actorAnswer(qint64 id, const QString &biography, const QCborArray &cast, const QString &department = u"Acting"_s)
{
    return Json::write(QCborMap{{u"id"_s, id},
                                {u"name"_s, u"Dana <b>Doe</b>"_s},
                                {u"biography"_s, biography},
                                {u"birthday"_s, u"1970-02-03"_s},
                                {u"place_of_birth"_s, u"Izmir, Turkey"_s},
                                {u"profile_path"_s, u"/dana.jpg"_s},
                                {u"known_for_department"_s, department},
                                {u"combined_credits"_s, QCborMap{{u"cast"_s, cast}}}});
}

// Wires the real catalogue notifier, TMDB client and person service to a loopback server. A test
// publishes a catalogue, registers the server's answers, builds an `ActorModel` from `deps()` and
// then loads it.
class ActorModelTest : public ::testing::Test {
protected:
    // The services are built in the body because they need members declared further down: the
    // notifier takes the address of `cache`, and the TMDB client asks `fake` for its base
    // addresses.
    ActorModelTest() : http(user.scheduler)
    {
        AppLocale::init(u"en"_s);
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
        TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), fake.apiBase(), fake.imageBase()};
        config.maxPerSecond = 0;
        tmdb = std::make_unique<TmdbService>(config, user.scheduler, nullptr);
        // The request language is fixed at "de-DE" here, apart from the `turkish` flag in
        // `deps()`. The biography test relies on this: both of its cases send the same first
        // request and differ in the flag alone.
        people = std::make_unique<PersonService>(
            PersonService::Dependencies{tmdb.get(), nullptr, &user.clock, &user.scheduler, [] { return u"de-DE"_s; }});
    }

    // Replaces the whole catalogue. `records` maps a movie's `key()` or a series' id to its TMDB
    // record, and whatever the caller leaves out is published empty.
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
        // The title index becomes ready some time after the publish. Without this wait a page
        // built next could look up titles in an unfinished index.
        syncWait(channels->titleIndex().ready());
    }

    // The pointers handed out belong to the fixture, so a page must not outlive the test that made
    // it.
    ActorModel::Dependencies deps(bool turkish = false)
    {
        ActorModel::Dependencies d;
        d.catalogue = channels.get();
        d.titles = &channels->titleIndex();
        d.people = people.get();
        d.turkish = [turkish] { return turkish; };
        d.imageUrl = [](const QString &path, const QString &size, const QString &kind) -> QString {
            return u"http://img.test/"_s + size + path + u"#"_s + kind;
        };
        return d;
    }

    // The order of the members matters: `http` and `cache` are built from `user`, and destruction
    // runs in reverse, so `people` goes before the `tmdb` it points to, and `channels` before
    // `cache`, `http` and `user`.
    ProfileFixture user;
    HttpClient http;
    CatalogCache cache{user.dir.path(), QByteArray(32, '\x4d'), &user.store};
    std::unique_ptr<ChannelNotifier> channels;
    FakeTmdbServer fake;
    std::unique_ptr<TmdbService> tmdb;
    std::unique_ptr<PersonService> people;
};

} // namespace

// All cases go into one person's cast and are checked with one load. The grids must then hold
// exactly the matched credits, in cast order.
TEST_F(ActorModelTest, CreditsAreFoundByIdOfTheirKindElseByTitleAndYear)
{
    // The number beside a movie is its position in the catalogue, which the cases below refer to.
    const std::vector<M3UChannel> movies{
        actorMovie(u"Heat"_s, u"http://cdn.test/heat.mkv"_s, u"1995"_s),     // 0
        actorMovie(u"Up"_s, u"http://cdn.test/up.mkv"_s),                    // 1
        actorMovie(u"Brazil"_s, u"http://cdn.test/brazil.mkv"_s, u"1984"_s), // 2
        actorMovie(u"Dune"_s, u"http://cdn.test/dune.mkv"_s),                // 3
        actorMovie(u"Solaris"_s, u"http://cdn.test/solaris-1.mkv"_s),        // 4
        actorMovie(u"Solaris"_s, u"http://cdn.test/solaris-2.mkv"_s),        // 5
        actorMovie(u"Ronin"_s, u"http://cdn.test/ronin.mkv"_s),              // 6
        actorMovie(u"Ronin FHD"_s, u"http://cdn.test/ronin-fhd.mkv"_s),      // 7
        actorMovie(u"Sicario"_s, u"http://cdn.test/sicario.mkv"_s),          // 8
    };
    const std::vector<TVSeries> series{actorSeries(u"Lost"_s, u"4607"_s), actorSeries(u"Dark"_s, u"70523"_s)};
    // Movies 6 and 7 share id 8195, and 7 is entered first on purpose: the expected hit, 6, has to
    // come from catalogue order, not from the order of this map.
    QHash<QString, TmdbContent> records{{movies[0].key(), actorRecord(949)},   {movies[1].key(), actorRecord(14160)},
                                        {movies[7].key(), actorRecord(8195)},  {movies[6].key(), actorRecord(8195)},
                                        {movies[8].key(), actorRecord(-5)},    {u"4607"_s, actorRecord(4607)},
                                        {u"70523"_s, actorRecord(70523)}};
    publish(movies, series, records);

    // `position` counts within the movies or within the series, depending on `movie`.
    struct Case {
        const char *label;
        qint64 id;
        bool movie;
        QString title;
        QString date;
        int position; // -1: not in the library
    };
    // Where an id finds nothing of the right kind, the title decides. Movie credit 4607 is the id
    // of the series Lost, so "Heat" with 1995 leads to movie 0. Years rule a match out only when
    // both are known: Brazil of 1984 rejects 2021 but accepts a credit without a date. "Up" has
    // two letters and is found by id alone.
    const QList<Case> cases{
        {"id hit, two-letter title", 14160, true, u"Up"_s, u"2009-05-28"_s, 1},
        {"two-letter title without an id hit", 1, true, u"Up"_s, u"2009-05-28"_s, -1},
        {"id of a series: the title decides", 4607, true, u"Heat"_s, u"1995-12-15"_s, 0},
        {"1984 against 2021", 2, true, u"Brazil"_s, u"2021-01-01"_s, -1},
        {"credit without a year", 3, true, u"Brazil"_s, QString(), 2},
        {"library item without a year", 4, true, u"Dune"_s, u"2021-09-15"_s, 3},
        {"two same-name movies: the later one", 5, true, u"Solaris"_s, QString(), 5},
        {"one id on two items: the first listed", 8195, true, u"Something Else"_s, QString(), 6},
        {"placeholder ids never match", -5, true, u"XY"_s, QString(), -1},
        {"series by id", 70523, false, u"Dark (Netflix)"_s, QString(), 1},
        {"series by title", 6, false, u"Lost"_s, QString(), 0},
        {"id of a movie: the title decides", 949, false, u"Nothing Here"_s, QString(), -1},
    };
    QCborArray cast;
    // Popularity falls from 100 in steps of one, so the order by popularity is the same as the
    // order of the table.
    for (int i = 0; i < cases.size(); ++i)
        cast.append(actorCredit(cases[i].id, cases[i].movie, cases[i].title, cases[i].date, 100 - i));
    fake.setAnswer(u"/person/287"_s, 200, actorAnswer(287, u"A life."_s, cast));

    // The page has to exist before the second publish. That catalogue contains none of the
    // credited titles, so any hit below shows that the page kept the one it was opened with.
    ActorModel page(deps(), 287, u"Dana Doe"_s);
    // A catalogue published after the page opened changes nothing on it.
    publish({actorMovie(u"Other"_s, u"http://cdn.test/other.mkv"_s)});
    syncWait(page.load());
    ASSERT_TRUE(page.hasContent());

    // The table works out to movies 1, 0, 2, 3, 5, 6 and series 1, 0; cases with -1 must leave no
    // entry behind.
    QList<int> expectedMovies;
    QList<int> expectedSeries;
    for (const Case &c : cases) {
        if (c.position >= 0)
            (c.movie ? expectedMovies : expectedSeries).append(c.position);
    }
    QList<int> movieHits;
    for (const ActorLibrary::Credit &credit : page.movieCredits())
        movieHits.append(credit.position);
    QList<int> seriesHits;
    for (const ActorLibrary::Credit &credit : page.seriesCredits())
        seriesHits.append(credit.position);
    EXPECT_EQ(movieHits, expectedMovies);
    EXPECT_EQ(seriesHits, expectedSeries);

    // The grids show the credits' TMDB titles, years and posters.
    ASSERT_EQ(page.movies()->count(), expectedMovies.size());
    // The first credit is "Up", whose library item has no year, so the 2009 shown can only come
    // from the credit's date.
    const QModelIndex first = page.movies()->index(0);
    EXPECT_EQ(first.data(ActorCreditListModel::TitleRole).toString(), u"Up"_s);
    EXPECT_EQ(first.data(ActorCreditListModel::YearRole).toString(), u"2009"_s);
    EXPECT_EQ(first.data(ActorCreditListModel::PosterRole).toString(), u"http://img.test/w342/p14160.jpg#poster"_s);
    EXPECT_EQ(page.series()->count(), expectedSeries.size());

    // A credit opens the detail page of its library item.
    QSignalSpy opened(&page, &ActorModel::openRequested);
    // The arguments are rows of the grids, not catalogue positions: movie row 1 holds position 0
    // (Heat), and series row 0 holds position 1 (Dark). Row 99 does not exist and must emit
    // nothing, hence two signals from three calls.
    page.openMovie(1);
    page.openSeries(0);
    page.openMovie(99);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[0][0].toString().endsWith(u"details/MovieDetailScreen.qml"_s));
    // The reference must still lead to the item of the first catalogue, although the notifier has
    // held another one since the second publish.
    const CatalogRef movieRef = opened[0][1].toMap().value(u"item"_s).value<CatalogRef>();
    EXPECT_FALSE(movieRef.isSeries());
    EXPECT_EQ(std::get<const M3UChannel *>(*movieRef.first())->url(), movies[0].url());
    EXPECT_TRUE(opened[1][0].toString().endsWith(u"details/SeriesDetailScreen.qml"_s));
    const CatalogRef seriesRef = opened[1][1].toMap().value(u"item"_s).value<CatalogRef>();
    EXPECT_TRUE(seriesRef.isSeries());
    EXPECT_EQ(*std::get<const TVSeries *>(*seriesRef.first()), series[1]);
}

// The catalogue and the cast are both empty here, which still counts as content: the header is
// shown above two empty grids.
TEST_F(ActorModelTest, HeaderTextsAndTheBiographyToggle)
{
    publish({});
    fake.setAnswer(u"/person/5"_s, 200, actorAnswer(5, u"One.\nTwo.\nThree."_s, {}));
    ActorModel page(deps(), 5, u"Dana"_s);
    // A page reports loading from its construction on, before `load()` is called.
    EXPECT_TRUE(page.isLoading());
    EXPECT_FALSE(page.hasError());
    syncWait(page.load());
    ASSERT_TRUE(page.hasContent());
    // The name in the answer replaces the "Dana" given to the constructor, and its markup is
    // passed on as it came.
    EXPECT_EQ(page.personName(), u"Dana <b>Doe</b>"_s);
    EXPECT_EQ(page.department(), u"Acting"_s);
    EXPECT_EQ(page.birthLine(), u"1970-02-03 • Izmir, Turkey"_s);
    EXPECT_EQ(page.photoUrl(), u"http://img.test/w342/dana.jpg#profile"_s);
    EXPECT_EQ(page.movies()->count(), 0);
    EXPECT_EQ(page.series()->count(), 0);
    // The toggle changes the flag alone.
    const QString before = page.biography();
    page.toggleBiography();
    EXPECT_TRUE(page.biographyExpanded());
    EXPECT_EQ(page.biography(), before);
    page.toggleBiography();
    EXPECT_FALSE(page.biographyExpanded());

    // Another department is shown as TMDB gives it.
    fake.setAnswer(u"/person/6"_s, 200, actorAnswer(6, u"Bio"_s, {}, u"Directing"_s));
    ActorModel director(deps(), 6, u"D"_s);
    syncWait(director.load());
    EXPECT_EQ(director.department(), u"Directing"_s);
}

TEST_F(ActorModelTest, ABlankBiographyFallsBackToEnglishOnlyForTurkish)
{
    publish({});
    // Three spaces stand for a biography that is present but blank; a check for an empty string
    // alone would miss it.
    fake.setLanguageAnswer(u"/person/77"_s, u"de-DE"_s, 200, actorAnswer(77, u"   "_s, {}));
    fake.setLanguageAnswer(u"/person/77"_s, u"en-US"_s, 200, actorAnswer(77, u"The English life."_s, {}));
    struct Case {
        const char *label;
        bool turkish;
        QString biography;
        int englishRequests;
    };
    // Without the Turkish flag the blank text becomes an empty biography, and no second request is
    // sent.
    for (const Case &c : {Case{"Turkish", true, u"The English life."_s, 1}, Case{"German", false, QString(), 0}}) {
        SCOPED_TRACE(c.label);
        // The server's log grows across the cases, so the count starts at what was there before
        // this page loaded.
        const int before = int(fake.requestsFor(u"/person/77"_s).size());
        ActorModel page(deps(c.turkish), 77, u"P"_s);
        syncWait(page.load());
        ASSERT_TRUE(page.hasContent());
        EXPECT_EQ(page.biography(), c.biography);
        int english = 0;
        const QList<HttpTestRequest> sent = fake.requestsFor(u"/person/77"_s);
        for (qsizetype i = before; i < sent.size(); ++i)
            english += sent[i].query.queryItemValue(u"language"_s) == u"en-US"_s;
        EXPECT_EQ(english, c.englishRequests);
    }
    // A failing English request leaves the biography out; the page is shown.
    fake.setLanguageAnswer(u"/person/77"_s, u"en-US"_s, 500, "{}");
    ActorModel page(deps(true), 77, u"P"_s);
    syncWait(page.load());
    EXPECT_TRUE(page.hasContent());
    // A null and an empty `QString` compare equal, so either passes. The English text fetched for
    // the same person in the Turkish case must not turn up here.
    EXPECT_EQ(page.biography(), QString());
}

TEST_F(ActorModelTest, AnUnknownPersonShowsTheErrorAndRetryLoadsAgain)
{
    publish({});
    // No answer is registered for this id, so the request fails. `load()` still finishes normally
    // and reports the failure through the page's state.
    ActorModel page(deps(), 424242, u"Nobody"_s);
    syncWait(page.load());
    EXPECT_FALSE(page.isLoading());
    EXPECT_TRUE(page.hasError());
    EXPECT_FALSE(page.hasContent());

    QSignalSpy changed(&page, &ActorModel::stateChanged);
    // `retry()` returns before the answer is in, so the loading state can be checked right after
    // it. The waits below run the event loop that lets the answer arrive.
    page.retry();
    // The spinner at once, then the error view again.
    EXPECT_TRUE(page.isLoading());
    EXPECT_FALSE(page.hasError());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isLoading(); }, 20000));
    EXPECT_TRUE(page.hasError());
    // One request from `load()` and one from `retry()`: the failure is neither remembered in place
    // of asking again nor repeated by itself.
    EXPECT_EQ(fake.requestsFor(u"/person/424242"_s).size(), 2);

    // Once the person is known, retry shows the page.
    fake.setAnswer(u"/person/424242"_s, 200, actorAnswer(424242, u"Found."_s, {}));
    page.retry();
    // This wait works because `retry()` has already set the loading flag; otherwise it would end
    // at once on the old error state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isLoading(); }, 20000));
    EXPECT_TRUE(page.hasContent());
    EXPECT_EQ(page.biography(), u"Found."_s);
}

TEST_F(ActorModelTest, AClosedPageTakesNoAnswerAndWithoutTmdbEveryLoadFails)
{
    publish({});
    fake.setAnswer(u"/person/5"_s, 200, actorAnswer(5, u"Bio"_s, {}));
    ActorModel page(deps(), 5, u"Dana"_s);
    // The task is held rather than awaited, so that the page can be closed while its request is
    // under way. It is then run to its end, so the load is over before `page` is destroyed.
    QCoro::Task<void> loading = page.load();
    page.close();
    syncWait(std::move(loading));
    // The answer was a good one, yet the closed page keeps the state it had: still loading, with
    // no person and no error.
    EXPECT_TRUE(page.isLoading());
    EXPECT_FALSE(page.person().has_value());

    ActorModel::Dependencies d = deps();
    // With no person service there is nothing to ask, and the load must end in the error state
    // rather than stay loading.
    d.people = nullptr;
    ActorModel offline(d, 5, u"Dana"_s);
    syncWait(offline.load());
    EXPECT_TRUE(offline.hasError());
}
