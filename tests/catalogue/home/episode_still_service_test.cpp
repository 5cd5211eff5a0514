/*
 * Runs the episode still service against a local fake server and checks both what it returns and
 * how many season requests it makes. Each test registers JSON answers by path, awaits the loading
 * of a season, then reads titles, overviews and pictures from what was loaded. The fixture shares
 * one language string between both services through callbacks, so a test can switch language
 * midway. Loading has to come before reading, because the lookups return their values directly and
 * are not awaited. The last test needs no server and checks only how placeholder names are
 * recognised.
 */
#include "catalogue/home/episode_still_service.h"
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "support/fake_tmdb_server.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Overview and still are optional so that a test can tell a missing value from an empty or blank
// one; the Turkish test uses all three forms of overview.
TmdbEpisode seasonEpisode(qint64 number, const QString &name, std::optional<QString> overview,
                          std::optional<QString> still = {})
{
    TmdbEpisode episode;
    episode.id = 1000 + number;
    episode.episodeNumber = number;
    // The season stays 1 even when the answer is served for season 2, 3 or 4. Lookups still work
    // there, because they follow the season that was asked for: the still of S02E01 is found
    // further down.
    episode.seasonNumber = 1;
    episode.name = name;
    episode.overview = std::move(overview);
    episode.stillPath = std::move(still);
    return episode;
}

// Wraps the episodes in the body of a season response. An empty list gives a valid answer with no
// episodes, which is different from a failed request.
QByteArray seasonAnswer(const QList<TmdbEpisode> &episodes)
{
    QCborArray list;
    for (const TmdbEpisode &episode : episodes)
        list.append(episode.toJson());
    return Json::write(QCborMap{{u"id"_s, 1}, {u"season_number"_s, 1}, {u"episodes"_s, list}});
}

// Season and episode are carried only by a marker in the name, such as S02E01. The URL is derived
// from the name, so items with different names also differ in URL.
M3UChannel seriesEpisodeItem(const QString &name, std::optional<QString> still = {})
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = u"http://p/series/"_s + name;
    fields.type = StreamType::series;
    fields.stillUrl = std::move(still);
    return M3UChannel(fields);
}

TmdbContent seriesRecord(qint64 id, std::optional<QString> backdrop = {})
{
    QCborMap json{{u"id"_s, id}, {u"name"_s, u"Show"_s}};
    if (backdrop)
        json.insert(u"backdrop_path"_s, *backdrop);
    // The result is dereferenced unchecked, so the map must hold whatever fromJson needs to
    // succeed.
    return *TmdbContent::fromJson(json);
}

// Member order matters: the scheduler is built from the clock, and the still service holds
// pointers to the TMDB service and the scheduler. Destruction runs in reverse, so the still
// service goes first and its pointers stay valid until then.
class EpisodeStillServiceTest : public ::testing::Test {
protected:
    EpisodeStillServiceTest()
    {
        TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), fake.apiBase(), fake.imageBase()};
        // The language is read at call time, so assigning the member affects later requests
        // without rebuilding either service.
        config.apiLanguage = [this] { return language; };
        config.maxPerSecond = 0;
        tmdb = std::make_unique<TmdbService>(config, scheduler, nullptr);
        stills = std::make_unique<EpisodeStillService>(
            EpisodeStillService::Dependencies{tmdb.get(), &scheduler, [this] { return language; }});
    }

    // Counts requests by path alone. The Turkish and the English request for one season share a
    // path, so a season that needs both counts as 2.
    int seasonRequests(qint64 tvId, int season) const
    {
        return int(fake.requestsFor(u"/tv/"_s + QString::number(tvId) + u"/season/"_s + QString::number(season)).size());
    }

    ManualClock clock;
    // No test here advances this clock, so whatever they await has to finish without scheduled
    // time passing.
    ManualScheduler scheduler{clock};
    FakeTmdbServer fake;
    QString language = u"tr-TR"_s;
    std::unique_ptr<TmdbService> tmdb;
    std::unique_ptr<EpisodeStillService> stills;
};

} // namespace

TEST_F(EpisodeStillServiceTest, TurkishPlaceholdersAreFilledFromEnglish)
{
    // Each episode is a different mix: 1 has a placeholder name and an empty overview, 2 also
    // lacks a still and the space in its name, 3 has a real name but a blank overview, 4 has a
    // placeholder name with a real overview, and 5 is complete.
    fake.setLanguageAnswer(u"/tv/7/season/1"_s, u"tr-TR"_s, 200,
                           seasonAnswer({seasonEpisode(1, u"1. Bölüm"_s, u""_s, u"/s1.jpg"_s),
                                         seasonEpisode(2, u"2.Bölüm"_s, std::nullopt),
                                         seasonEpisode(3, u"Kuzey Rüzgârı"_s, u"  "_s),
                                         seasonEpisode(4, u"4. Bölüm"_s, u"Türkçe özet"_s),
                                         seasonEpisode(5, u"Beşinci"_s, u"Özet"_s)}));
    fake.setLanguageAnswer(u"/tv/7/season/1"_s, u"en-US"_s, 200,
                           seasonAnswer({seasonEpisode(1, u"Winter Is Coming"_s, u"The start."_s, u"/en1.jpg"_s),
                                         seasonEpisode(2, u"The Kingsroad"_s, u"On the road."_s, u"/en2.jpg"_s),
                                         seasonEpisode(3, u"Lord Snow"_s, u"At the Wall."_s),
                                         seasonEpisode(4, u"Episode 4"_s, u"English summary"_s),
                                         seasonEpisode(5, u"Five"_s, u"Five."_s)}));
    const TmdbContent show = seriesRecord(7);
    syncWait(stills->ensure(show, 1));
    ASSERT_TRUE(stills->isLoaded(show, 1));
    // One request in Turkish and one in English for the whole season, not one for each incomplete
    // episode.
    EXPECT_EQ(seasonRequests(7, 1), 2);

    struct Case {
        int episode;
        QString name;
        std::optional<QString> overview;
        std::optional<QString> title; // episodeTitle
    };
    // The fallback works field by field. Episode 3 keeps its Turkish name and takes only the
    // English overview. For episode 4 the English name is no better, so the metadata keeps "4.
    // Bölüm" while episodeTitle gives nothing.
    const Case cases[] = {
        {1, u"Winter Is Coming"_s, u"The start."_s, u"Winter Is Coming"_s},
        {2, u"The Kingsroad"_s, u"On the road."_s, u"The Kingsroad"_s},
        {3, u"Kuzey Rüzgârı"_s, u"At the Wall."_s, u"Kuzey Rüzgârı"_s}, // its own name kept
        {4, u"4. Bölüm"_s, u"Türkçe özet"_s, std::nullopt},            // English placeholder too
        {5, u"Beşinci"_s, u"Özet"_s, u"Beşinci"_s},
    };
    for (const Case &c : cases) {
        const std::optional<TmdbEpisode> meta = stills->metaFor(show, 1, c.episode);
        ASSERT_TRUE(meta.has_value()) << c.episode;
        EXPECT_EQ(meta->name, c.name) << c.episode;
        EXPECT_EQ(meta->overview, c.overview) << c.episode;
        EXPECT_EQ(stills->episodeTitle(show, 1, c.episode), c.title) << c.episode;
    }
    // Its own still stays; a missing one comes from English.
    EXPECT_EQ(stills->stillFor(show, 1, 1), fake.imageBase() + u"w300/s1.jpg"_s);
    // The last argument replaces the default width w300 in the image path.
    EXPECT_EQ(stills->stillFor(show, 1, 2, u"w185"_s), fake.imageBase() + u"w185/en2.jpg"_s);
    // Episode 3 has a still in neither language, so there is nothing to fall back on.
    EXPECT_EQ(stills->stillFor(show, 1, 3), std::nullopt);

    // Under an English interface one request, whatever the names.
    language = u"en-US"_s;
    // A new show id is needed because season 1 of show 7 is already loaded. No answer is
    // registered for it, as only the request count matters.
    syncWait(stills->ensure(seriesRecord(8), 1));
    EXPECT_EQ(seasonRequests(8, 1), 1);
}

TEST_F(EpisodeStillServiceTest, SeasonsLoadOnceAndEmptyOnesAreAskedAgain)
{
    // Name and overview are both real, so no English request is added and the counts of one below
    // hold under the Turkish interface.
    fake.setAnswer(u"/tv/9/season/2"_s, 200, seasonAnswer({seasonEpisode(1, u"Pilot"_s, u"x"_s, u"/p.jpg"_s)}));
    const TmdbContent show = seriesRecord(9);
    // Two callers before the answer share one request.
    auto first = stills->ensure(show, 2);
    // Created before the first is awaited; otherwise this would only repeat the already loaded
    // case, which the third call covers.
    auto second = stills->ensure(show, 2);
    syncWait(std::move(first));
    syncWait(std::move(second));
    EXPECT_EQ(seasonRequests(9, 2), 1);
    syncWait(stills->ensure(show, 2));
    EXPECT_EQ(seasonRequests(9, 2), 1);

    // Specials and a missing record are never asked for.
    syncWait(stills->ensure(show, 0));
    syncWait(stills->ensure(std::nullopt, 1));
    EXPECT_EQ(seasonRequests(9, 0), 0);

    // A season with no episodes is not kept: the next call asks again.
    fake.setAnswer(u"/tv/9/season/3"_s, 200, seasonAnswer({}));
    syncWait(stills->ensure(show, 3));
    EXPECT_FALSE(stills->isLoaded(show, 3));
    syncWait(stills->ensure(show, 3));
    // One request per call: an empty season has no episodes to fill, so it does not lead to an
    // English request either.
    EXPECT_EQ(seasonRequests(9, 3), 2);

    // Warming: true only when this call made the season available.
    fake.setAnswer(u"/tv/9/season/4"_s, 200, seasonAnswer({seasonEpisode(1, u"A"_s, u"x"_s)}));
    // The season to load comes from the S04 marker in the item's name. The second call finds
    // season 4 loaded and so returns false.
    EXPECT_TRUE(syncWait(stills->warmForChannel(show, seriesEpisodeItem(u"Show S04E01"_s))));
    EXPECT_FALSE(syncWait(stills->warmForChannel(show, seriesEpisodeItem(u"Show S04E01"_s))));
    M3UChannel::Fields movie;
    movie.name = u"Show S04E01"_s;
    movie.type = StreamType::movie;
    EXPECT_FALSE(syncWait(stills->warmForChannel(show, M3UChannel(movie))));
    EXPECT_EQ(stills->stillForChannel(show, seriesEpisodeItem(u"Show S02E01"_s)), fake.imageBase() + u"w300/p.jpg"_s);
}

TEST_F(EpisodeStillServiceTest, FlattenOrdersSeasonsAndGivesEachItemAPicture)
{
    fake.setAnswer(u"/tv/5/season/1"_s, 200, seasonAnswer({seasonEpisode(1, u"c"_s, u"x"_s, u"/c.jpg"_s)}));
    const TmdbContent show = seriesRecord(5, u"/back.jpg"_s);
    syncWait(stills->ensure(show, 1));
    const M3UChannel a = seriesEpisodeItem(u"Show S02E01"_s);
    const M3UChannel b = seriesEpisodeItem(u"Show S02E02"_s, u"http://own/still.jpg"_s);
    const M3UChannel c = seriesEpisodeItem(u"Show S01E01"_s);
    QMap<int, QList<M3UChannel>> seasons;
    // Season 2 is inserted first, but QMap iterates in ascending key order, so the expected row is
    // c, a, b.
    seasons.insert(2, {a, b});
    seasons.insert(1, {c});
    // Only season 1 is loaded at this point, so c gets its episode still, while a, from season 2,
    // has to use the show's backdrop.
    const QList<M3UChannel> row = stills->flatten(seasons, show);
    ASSERT_EQ(row.size(), 3);
    EXPECT_EQ(row[0].name(), c.name());
    EXPECT_EQ(row[0].stillUrl(), fake.imageBase() + u"w300/c.jpg"_s);
    EXPECT_EQ(row[1].name(), a.name());
    EXPECT_EQ(row[1].stillUrl(), fake.imageBase() + u"w300/back.jpg"_s); // no still: the backdrop
    EXPECT_EQ(row[2], b); // its own picture: unchanged

    // Without a record nothing is added; a position stands in for a missing number.
    EXPECT_EQ(stills->flatten(seasons, std::nullopt)[0], c);
    // The three calls show the precedence: an explicit number wins (2 over the marker's 9), then
    // the marker in the name, then the zero-based position plus one (4 gives 5).
    EXPECT_EQ(EpisodeStillService::episodeNumber(seriesEpisodeItem(u"No marker"_s), 4, std::nullopt), 5);
    EXPECT_EQ(EpisodeStillService::episodeNumber(seriesEpisodeItem(u"Show S01E09"_s), 4, std::nullopt), 9);
    EXPECT_EQ(EpisodeStillService::episodeNumber(seriesEpisodeItem(u"Show S01E09"_s), 4, 2), 2);

    // The prefetch asks the season given and the next one.
    fake.setAnswer(u"/tv/5/season/2"_s, 200, seasonAnswer({seasonEpisode(1, u"a"_s, u"x"_s, u"/a.jpg"_s)}));
    // The row is ignored here; only the requests this call starts matter. They are not awaited, so
    // the event loop has to be run by hand below.
    stills->flatten(seasons, show, {}, 2);
    // Loopback answers arrive as events; the deadline only stops a broken test.
    QDeadlineTimer deadline(20'000);
    // Waits until both seasons have been requested, in slices of up to 10 ms, so that the exact
    // counts below are not read too early.
    while ((seasonRequests(5, 2) == 0 || seasonRequests(5, 3) == 0) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(seasonRequests(5, 2), 1);
    EXPECT_EQ(seasonRequests(5, 3), 1);
}

TEST(EpisodeStillNames, PlaceholderNames)
{
    // A placeholder is a bare number, or a number with a word for "episode" on either side,
    // whatever the case, outer spaces or missing accents. A spelled-out number, a number with the
    // word for "season" and an empty name do not count.
    const std::pair<QString, bool> cases[] = {
        {u"Episode 3"_s, true}, {u"7"_s, true},          {u" 12. Bölüm "_s, true}, {u"3 bolum"_s, true},
        {u"Folge 2"_s, true},   {u"Серия 4"_s, true},    {u"الحلقة 5"_s, true},    {u"ÉPISODE 1"_s, true},
        {u"Pilot"_s, false},    {u"Episode Three"_s, false}, {u"3. Sezon"_s, false}, {u""_s, false},
    };
    for (const auto &[name, placeholder] : cases)
        EXPECT_EQ(EpisodeStillService::isPlaceholderName(name), placeholder) << name.toStdString();
}
