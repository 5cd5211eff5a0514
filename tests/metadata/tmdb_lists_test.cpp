/*
 * Runs the list requests of TmdbService against a fake HTTP server and checks both ends: the
 * queries that arrive and the entries that come back. A test sets answers per path or page, calls
 * the service and waits for its coroutine, with syncWait as a rule and with runPaced where the
 * service pauses between fetches. The fixture's make ties the service to the server, the manual
 * scheduler and the hooks for locale and image pre-caching. Requests pile up in the server, so
 * tests pick the first, the last or the set of pages.
 */
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/log.h"
#include "support/fake_tmdb_server.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A list page whose results are titled `titles` (ids 1, 2, ...), in TMDB's answer shape.
QByteArray listPageOf(const QStringList &titles, const QString &originalOf = {})
{
    QCborArray results;
    qint64 id = 1;
    for (const QString &title : titles) {
        QCborMap entry{{u"id"_s, id++}, {u"title"_s, title}};
        entry.insert(u"original_title"_s, originalOf.isEmpty() ? title : QString(originalOf + title));
        results.append(entry);
    }
    return Json::write(QCborMap{{u"page"_s, 1}, {u"results"_s, results}});
}

QSet<int> pagesAsked(const QList<HttpTestRequest> &requests)
{
    // A set, because pages asked for together may arrive in any order. A request without a page
    // number would show up as 0.
    QSet<int> pages;
    for (const HttpTestRequest &request : requests)
        pages.insert(request.query.queryItemValue(u"page"_s).toInt());
    return pages;
}

class TmdbListsTest : public ::testing::Test {
protected:
    std::unique_ptr<TmdbService> make() { return make(fake); }
    std::unique_ptr<TmdbService> make(FakeTmdbServer &server)
    {
        TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), server.apiBase(),
                                   server.imageBase()};
        config.apiLanguage = [] { return u"tr-TR"_s; };
        // The hooks capture the fixture, so a service must not outlive it. The tests hold theirs
        // in a local variable or a temporary, gone before the fixture is destroyed.
        config.systemLocaleName = [this] { return locale; };
        config.precacheImage = [this](const QString &url) { precached << url; };
        config.maxPerSecond = 0;
        return std::make_unique<TmdbService>(config, scheduler, nullptr);
    }

    // Runs `task` to its end, moving the manual clock on whenever it waits for a timer.
    template <typename T>
    T runPaced(QCoro::Task<T> task)
    {
        std::optional<T> result;
        // The closure is a temporary that dies at the end of this statement, while its coroutine
        // may still be suspended, so it must capture nothing. The task is moved in as a parameter
        // and lives in the coroutine frame; the result is a reference to the local above.
        auto driver = [](QCoro::Task<T> task, std::optional<T> &result) -> QCoro::Task<void> {
            result.emplace(co_await std::move(task));
        }(std::move(task), result);
        QDeadlineTimer deadline(20'000);
        while (!result && !deadline.hasExpired()) {
            // Replies arrive through the event loop in real time, which is what the 20-second
            // deadline measures. The manual clock stands still until it is advanced below.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Only the enrichment's own pause, never the requests' time-outs.
            const std::optional<qint64> due = scheduler.nextDueInMs();
            // Moving the clock on to a request's time-out would fail a request that is still on
            // its way. Advancing by exactly the time due keeps the clock equal to the sum of the
            // pauses.
            if (due && *due <= TmdbService::kEnrichGapMs) {
                ++pacedWaits;
                scheduler.advance(*due);
            }
        }
        if (!result)
            throw std::runtime_error("the task did not finish");
        return std::move(*result);
    }

    // Declared before the scheduler, which is built on it.
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeTmdbServer fake;
    QString locale = u"de_AT"_s;
    QStringList precached;
    int pacedWaits = 0;
};

} // namespace

TEST_F(TmdbListsTest, SearchSendsTheYearUnderTheNameOfItsType)
{
    const auto service = make();
    struct Case {
        QString type;
        QString year;
        const char *sent; // the year parameter expected, "" for none
    };
    const Case cases[] = {
        {u"movie"_s, u"1999"_s, "primary_release_year"},
        {u"tv"_s, u"2011"_s, "first_air_date_year"},
        {u"movie"_s, QString(), ""},
        {u"tv"_s, QString(), ""},
    };
    // Only the series search is given an answer; the movie cases rely on what the fake server
    // answers by itself.
    fake.setAnswer(u"/search/tv"_s, 200, listPageOf({u"Show"_s}));
    for (const Case &c : cases) {
        const auto found = syncWait(service->search(u"Matrix"_s, c.type, c.year));
        ASSERT_TRUE(found.has_value()) << c.type.toStdString();
        EXPECT_FALSE(found->isEmpty());
        const HttpTestRequest sent = fake.requestsFor(u"/search/"_s + c.type).last();
        EXPECT_EQ(sent.query.queryItemValue(u"query"_s), u"Matrix"_s);
        for (const char *name : {"primary_release_year", "first_air_date_year"}) {
            // The empty string matches neither name, so a search without a year must send neither
            // parameter.
            const bool expected = QLatin1StringView(name) == QLatin1StringView(c.sent);
            EXPECT_EQ(sent.query.hasQueryItem(QString::fromLatin1(name)), expected) << c.type.toStdString() << name;
            if (expected) {
                EXPECT_EQ(sent.query.queryItemValue(QString::fromLatin1(name)), c.year);
            }
        }
    }
}

TEST_F(TmdbListsTest, ExactDateDiscoveryStopsAtTheFirstEmptyPage)
{
    const auto service = make();
    fake.setPageAnswer(u"/discover/tv"_s, 1, 200, listPageOf({}));
    const auto none = syncWait(service->discoverByExactDate(u"tv"_s, u"2024-05-17"_s));
    // A page that is answered but empty gives a list without entries, not a missing value.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    ASSERT_EQ(fake.requestsFor(u"/discover/tv"_s).size(), 1);
    const HttpTestRequest first = fake.requestsFor(u"/discover/tv"_s).first();
    EXPECT_EQ(first.query.queryItemValue(u"first_air_date.gte"_s), u"2024-05-17"_s);
    EXPECT_EQ(first.query.queryItemValue(u"first_air_date.lte"_s), u"2024-05-17"_s);

    // Two full pages, then an empty one: three asked, two kept in page order.
    fake.setPageAnswer(u"/discover/movie"_s, 1, 200, listPageOf({u"A"_s}));
    fake.setPageAnswer(u"/discover/movie"_s, 2, 200, listPageOf({u"B"_s}));
    fake.setPageAnswer(u"/discover/movie"_s, 3, 200, listPageOf({}));
    const auto two = syncWait(service->discoverByExactDate(u"movie"_s, u"2024-05-17"_s));
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2);
    EXPECT_EQ(two->at(0).title(), u"A"_s);
    EXPECT_EQ(two->at(1).title(), u"B"_s);
    EXPECT_EQ(fake.requestsFor(u"/discover/movie"_s).first().query.queryItemValue(u"primary_release_date.gte"_s),
              u"2024-05-17"_s);
}

TEST_F(TmdbListsTest, GenrePagesAreAskedTenAtATimeAndAnEmptyPageEndsTheScanAfterItsGroup)
{
    const auto service = make();
    for (int page = 1; page <= 40; ++page) {
        // Pages 11 to 40 hold titles too, so a scan that ran past the first group would show in
        // both the requests and the result.
        fake.setPageAnswer(u"/discover/movie"_s, page, 200,
                           page == 7 ? listPageOf({}) : listPageOf({u"P"_s + QString::number(page)}, u"O"_s));
    }
    const QStringList titles = syncWait(service->discoverGenreTitles(u"movie"_s, 28, 40, u"ko"_s));
    const QList<HttpTestRequest> asked = fake.requestsFor(u"/discover/movie"_s);
    QSet<int> firstTen;
    for (int page = 1; page <= 10; ++page)
        firstTen.insert(page);
    // Pages 8 to 10 were asked for together with the empty page 7, so their titles are kept: nine
    // pages with two titles each give 18.
    EXPECT_EQ(pagesAsked(asked), firstTen);
    QStringList expected;
    for (int page = 1; page <= 10; ++page) {
        if (page != 7)
            expected << u"P"_s + QString::number(page) << u"OP"_s + QString::number(page);
    }
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(asked.first().query.queryItemValue(u"with_genres"_s), u"28"_s);
    EXPECT_EQ(asked.first().query.queryItemValue(u"with_original_language"_s), u"ko"_s);

    // A failed page counts as empty; an original title equal to the title is given once.
    fake.setPageAnswer(u"/discover/tv"_s, 1, 200, listPageOf({u"Same"_s}));
    fake.setPageAnswer(u"/discover/tv"_s, 2, 500, "{}");
    for (int page = 3; page <= 12; ++page)
        fake.setPageAnswer(u"/discover/tv"_s, page, 200, listPageOf({u"T"_s}));
    EXPECT_EQ(syncWait(service->discoverGenreTitles(u"tv"_s, 18, 12, QString())).first(), u"Same"_s);
    // The failed page 2 ends the scan after its group, so pages 11 and 12 are not asked for
    // although 12 were allowed.
    EXPECT_EQ(pagesAsked(fake.requestsFor(u"/discover/tv"_s)).size(), 10);
    EXPECT_FALSE(fake.requestsFor(u"/discover/tv"_s).first().query.hasQueryItem(u"with_original_language"_s));
}

TEST_F(TmdbListsTest, TrendingSkipsAFailedPageAndStopsAfterThreeFailuresInARow)
{
    struct Case {
        const char *what;
        QSet<int> failing;
        int emptyFrom; // first empty page; 0 for none
        QStringList kept;
        QSet<int> asked;
    };
    // In the first case the good page 3 starts the count of failures afresh, and 4, 5 and 6 then
    // make three in a row. Were failures simply added up, page 4 would be the third and pages 5
    // and 6 would not be asked for.
    const Case cases[] = {
        {"1, 2 fail, 3 ok, 4 to 6 fail", {1, 2, 4, 5, 6}, 0, {u"P3"_s}, {1, 2, 3, 4, 5, 6}},
        {"1 to 3 fail", {1, 2, 3}, 0, {}, {1, 2, 3}},
        {"all ok", {}, 0, {u"P1"_s, u"P2"_s, u"P3"_s, u"P4"_s, u"P5"_s, u"P6"_s}, {1, 2, 3, 4, 5, 6}},
        {"an empty page ends it", {2}, 4, {u"P1"_s, u"P3"_s}, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        // A new server for each case keeps the answers and requests of the one before out of it.
        // It is declared before the service that talks to it and so outlives it.
        FakeTmdbServer server;
        for (int page = 1; page <= 6; ++page) {
            QByteArray body = listPageOf({u"P"_s + QString::number(page)});
            if (c.emptyFrom && page >= c.emptyFrom)
                body = listPageOf({});
            server.setPageAnswer(u"/discover/movie"_s, page, c.failing.contains(page) ? 503 : 200,
                               c.failing.contains(page) ? QByteArray("{}") : body);
        }
        const auto service = make(server);
        LogCapture log;
        const QList<QList<TmdbContent>> pages = syncWait(service->trendingPages(u"movie"_s));
        QStringList kept;
        for (const QList<TmdbContent> &page : pages) {
            for (const TmdbContent &entry : page)
                kept << entry.title().value_or(QString());
        }
        EXPECT_EQ(kept, c.kept) << c.what;
        const QList<HttpTestRequest> asked = server.requestsFor(u"/discover/movie"_s);
        EXPECT_EQ(pagesAsked(asked), c.asked) << c.what;
        for (const HttpTestRequest &request : asked) {
            EXPECT_EQ(request.query.queryItemValue(u"watch_region"_s), u"AT"_s) << c.what;
            // Fully decoded, so that the bars compare as plain characters even when sent
            // percent-encoded.
            EXPECT_EQ(request.query.queryItemValue(u"with_watch_monetization_types"_s, QUrl::FullyDecoded),
                      u"flatrate|free|ads|rent|buy"_s)
                << c.what;
            EXPECT_EQ(request.query.queryItemValue(u"sort_by"_s), u"popularity.desc"_s) << c.what;
        }
        if (!c.failing.isEmpty()) {
            // A QSet has no fixed order, so this may pick any of the failing pages. That works
            // because in each case all the failing pages are asked for.
            EXPECT_TRUE(log.contains(u"TMDB Trending Fetch Failed (P"_s + QString::number(*c.failing.begin())
                                     + u"): HTTP 503"_s))
                << c.what;
        }
    }
}

TEST_F(TmdbListsTest, TheRegionIsTheTwoLetterPartOfTheSystemLocale)
{
    // The region has to be the second part and two letters long: "pt-br" gives BR in capitals,
    // while "419" is digits and the second part of "zh_Hant_TW" is the script. TR steps in for
    // those and where there is no region at all.
    const std::pair<QString, QString> cases[] = {
        {u"de_AT"_s, u"AT"_s}, {u"en"_s, u"TR"_s},    {u"es_419"_s, u"TR"_s}, {u"pt-br"_s, u"BR"_s},
        {u""_s, u"TR"_s},      {u"zh_Hant_TW"_s, u"TR"_s}, {u"C"_s, u"TR"_s},
    };
    for (const auto &[name, region] : cases)
        EXPECT_EQ(TmdbService::regionCodeOf(name), region) << name.toStdString();
    locale = u"fr_CA"_s;
    EXPECT_EQ(make()->regionCode(), u"CA"_s);
}

TEST_F(TmdbListsTest, EnrichmentFetchesAtMostFiveTitlesSpacedAndSkipsMixedOnes)
{
    const auto service = make();
    QByteArray details = FakeTmdbServer::fixture(u"ceg_movies_details_with_append_to_response.json"_s);
    // The empty tagline of the fixture is filled so that a fetched one can be recognised. All ten
    // ids get this same body, so the differing ids checked below must come from the entries and
    // not from the answer.
    details.replace("\"tagline\": \"\",", "\"tagline\": \"Welcome to the Real World.\",");
    QList<TmdbContent> entries;
    for (qint64 id = 1; id <= 10; ++id) {
        fake.setAnswer(u"/movie/"_s + QString::number(id), 200, details);
        QCborMap json{{u"id"_s, id}, {u"title"_s, QString(u"T"_s + QString::number(id))}, {u"poster_path"_s, u"/p.jpg"_s}};
        if (id != 2) // the second has no type of its own: under "mixed" it is not fetched
            json.insert(u"media_type"_s, u"movie"_s);
        entries << *TmdbContent::fromJson(json);
    }
    // One that needs nothing passes through without a fetch.
    entries.insert(0, entries.first().copyWith({.logos = QList<TmdbImage>{TmdbImage{.filePath = u"/l.png"_s}},
                                                .tagline = u"x"_s,
                                                .textlessPosterPath = u"/t.jpg"_s}));

    const QList<TmdbContent> enriched = runPaced(service->enrichTrending(entries, u"mixed"_s));
    ASSERT_EQ(enriched.size(), entries.size());
    QList<qint64> fetched;
    for (qint64 id = 1; id <= 10; ++id) {
        if (!fake.requestsFor(u"/movie/"_s + QString::number(id)).isEmpty())
            fetched << id;
    }
    // Id 2 is passed over without using up one of the five fetches, so they reach as far as 6, and
    // 7 to 10 stay as they were.
    EXPECT_EQ(fetched, (QList<qint64>{1, 3, 4, 5, 6}));
    EXPECT_EQ(pacedWaits, 4); // 200 ms before every fetch but the first
    // Only runPaced moves the clock, so four pauses of 200 ms put it at 800.
    EXPECT_EQ(clock.monotonicMs(), 4 * TmdbService::kEnrichGapMs);
    EXPECT_EQ(enriched.first(), entries.first());
    for (qsizetype i = 1; i < enriched.size(); ++i) {
        const qint64 id = entries.at(i).id();
        EXPECT_EQ(enriched.at(i).id(), id);
        if (!fetched.contains(id)) {
            EXPECT_EQ(enriched.at(i), entries.at(i)) << id;
            continue;
        }
        EXPECT_TRUE(enriched.at(i).hasLogos()) << id;
        EXPECT_EQ(enriched.at(i).tagline(), u"Welcome to the Real World."_s) << id;
        EXPECT_EQ(enriched.at(i).title(), entries.at(i).title()) << id;
        EXPECT_TRUE(enriched.at(i).cachedAt().has_value()) << id;
    }
    // Without this check the loop below would pass on an empty list.
    EXPECT_FALSE(precached.isEmpty());
    for (const QString &url : precached)
        EXPECT_TRUE(url.startsWith(fake.imageBase())) << url.toStdString();
}
