/*
 * Checks the plain functions behind the series details page: episode dates, watched and resume
 * rules, rail subtitles, download names and sizes, and trailer addresses. Most tests walk a table
 * of inputs and expected results, with the edge cases beside the ordinary ones. Two helpers build
 * the seasons map that the flattening and resume tests share. In it, episode numbers start at 1
 * but list positions at 0, so position 3 is episode 4. The fixture sets the interface language
 * before each test, because several expectations are English text.
 */
#include "screens/details/episode_rules.h"
#include "screens/details/detail_downloads.h"
#include "screens/details/detail_links.h"

#include "l10n/app_locale.h"

#include <QDate>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// An empty url gets one built from season and number, so two episodes of the map differ in address
// as well as in name.
M3UChannel rulesEpisode(int season, int number, const QString &url = {})
{
    M3UChannel::Fields f;
    f.name = u"Harbour S%1E%2"_s.arg(season).arg(number);
    f.url = url.isEmpty() ? u"http://cdn.test/harbour/%1/%2.mp4"_s.arg(season).arg(number) : url;
    f.type = StreamType::series;
    return M3UChannel(f);
}

QMap<int, QList<M3UChannel>> rulesSeasons(std::initializer_list<std::pair<int, int>> counts)
{
    QMap<int, QList<M3UChannel>> seasons;
    for (const auto &[season, count] : counts) {
        // operator[] inserts an empty list for a missing key. With a count of 0 the loop below
        // adds nothing, yet the season stays in the map.
        seasons[season]; // a season may be known and empty
        for (int e = 1; e <= count; ++e)
            seasons[season].append(rulesEpisode(season, e));
    }
    return seasons;
}

class EpisodeRulesTest : public ::testing::Test {
protected:
    void SetUp() override { AppLocale::init(u"en"_s); }
};

} // namespace

// A text that is a real day, with or without a time after it, becomes the locale's short date. One
// that merely starts with a year is cut to that year, and anything else comes back unchanged. The
// expected days go through QLocale too, so the test does not depend on how a Qt release writes
// them.
TEST_F(EpisodeRulesTest, DatesAreShortLocalDaysOrTheirYear)
{
    const QLocale english(u"en"_s);
    const QLocale german(u"de"_s);
    struct Case {
        QString text;
        QString english;
    };
    const Case cases[] = {
        {u"2023-04-05"_s, english.toString(QDate(2023, 4, 5), QLocale::ShortFormat)},
        {u"2023-04-05T10:00:00Z"_s, english.toString(QDate(2023, 4, 5), QLocale::ShortFormat)},
        {u"2023-13-45"_s, u"2023"_s}, // the shape of a day that is none
        {u"2019"_s, u"2019"_s},
        {u"2019-5-1"_s, u"2019"_s},
        {u"abc"_s, u"abc"_s},
        {u""_s, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EpisodeRules::fmtDate(c.text, english), c.english) << c.text.toStdString();
    // The day in the interface language's own order.
    EXPECT_EQ(EpisodeRules::fmtDate(u"2023-04-05"_s, german), german.toString(QDate(2023, 4, 5), QLocale::ShortFormat));
    // Without this, a fmtDate that ignored its locale could pass wherever both languages were
    // formatted alike.
    EXPECT_NE(EpisodeRules::fmtDate(u"2023-04-05"_s, german), EpisodeRules::fmtDate(u"2023-04-05"_s, english));
}

TEST_F(EpisodeRulesTest, WatchedFromNinetyFivePercentAndProgressClamped)
{
    struct Case {
        qint64 position, duration;
        bool watched, started, bar;
        double share;
    };
    // The 95% limit is inclusive: 2,565,000 of 2,700,000 ms is exactly 0.95 and counts as watched,
    // one millisecond less does not. A position past the end is held at a share of 1.0 instead of
    // 1.5. With duration 0 there is nothing to divide by, so the episode is started but has no bar
    // and a share of 0.
    const Case cases[] = {
        {94'000, 100'000, false, true, true, 0.94},   {95'000, 100'000, true, true, true, 0.95},
        {2'565'000, 2'700'000, true, true, true, 0.95}, {2'564'999, 2'700'000, false, true, true, 2'564'999 / 2'700'000.0},
        {150'000, 100'000, true, true, true, 1.0},    {60'000, 0, false, true, false, 0.0},
        {0, 100'000, false, false, false, 0.0},       {0, 0, false, false, false, 0.0},
    };
    for (const Case &c : cases) {
        const EpisodeRules::Progress p{c.position, c.duration};
        SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.duration));
        EXPECT_EQ(EpisodeRules::watched(p), c.watched);
        EXPECT_EQ(EpisodeRules::started(p), c.started);
        EXPECT_EQ(EpisodeRules::showsBar(p), c.bar);
        EXPECT_DOUBLE_EQ(EpisodeRules::progressShare(p), c.share);
    }
    // 94.6% gives 94. Rounding up would show 95 for an episode that is not yet watched.
    EXPECT_EQ(EpisodeRules::progressPercent({94'600, 100'000}), 94) << "whole percent, cut";
}

TEST_F(EpisodeRulesTest, WatchedMarkDurationFromTheDurationText)
{
    struct Case {
        std::optional<QString> text;
        qint64 ms;
    };
    // Text of the form h:mm:ss is converted, so 0:42:10 is 42 * 60 + 10 = 2530 s, and a fraction
    // of a second is dropped. All the other inputs here fall back to one hour: a bare number, two
    // parts, a leading blank, an empty or absent text, and hours too large for the integer.
    const Case cases[] = {
        {u"0:42:10"_s, 2'530'000},    {u"01:02:03"_s, 3'723'000}, {u"0:42:10.500"_s, 2'530'000},
        {u"42"_s, 3'600'000},         {u"42:10"_s, 3'600'000},    {u""_s, 3'600'000},
        {std::nullopt, 3'600'000},    {u" 0:42:10"_s, 3'600'000}, {u"99999999999999999999:0:0"_s, 3'600'000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EpisodeRules::watchedDurationMs(c.text), c.ms) << c.text.value_or(u"(none)"_s).toStdString();
}

TEST_F(EpisodeRulesTest, FlatteningCountsTheSeasonsBeforeInAscendingOrder)
{
    // Seasons keyed out of order on purpose: 10, 1 and 2 are walked 1, 2, 10.
    const QMap<int, QList<M3UChannel>> seasons = rulesSeasons({{10, 3}, {1, 10}, {2, 5}});
    struct Case {
        int season, position, offset;
    };
    // The offset is the sizes of the lower seasons plus the position: season 10, position 2 gives
    // 10 + 5 + 2 = 17. Season 7 is not in the map and gives 0, and its position 4 is not added.
    const Case cases[] = {{1, 0, 0}, {2, 2, 12}, {10, 0, 15}, {10, 2, 17}, {7, 4, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(EpisodeRules::flattenOffset(seasons, c.season, c.position), c.offset) << c.season << "/" << c.position;
    // The second argument is the length of the list. The index is clamped to 0 up to length - 1,
    // and an empty list gives 0 rather than -1.
    EXPECT_EQ(EpisodeRules::startIndex(12, 18), 12);
    EXPECT_EQ(EpisodeRules::startIndex(40, 18), 17);
    EXPECT_EQ(EpisodeRules::startIndex(-3, 18), 0);
    EXPECT_EQ(EpisodeRules::startIndex(5, 0), 0);
}

TEST_F(EpisodeRulesTest, ResumeTargetAndTheRailsFirstCard)
{
    // 45-minute episodes; season 1 with four, season 2 with two.
    const QMap<int, QList<M3UChannel>> seasons = rulesSeasons({{1, 4}, {2, 2}});
    // In milliseconds, 2,700,000. The call below takes the position as this minus the time left,
    // so 30 s left means 2,670,000.
    constexpr qint64 kEpisode = 45 * 60'000;
    using Ref = DetailFormat::EpisodeRef;
    struct Case {
        const char *what;
        std::optional<Ref> last;
        qint64 leftMs;
        std::optional<Ref> target;
        int railOfSeason1;
        int railOfSeason2;
    };
    // The step to the next episode depends on the last minute, inclusive, and not on the 95% rule:
    // with 2 min left the position is 2,580,000, about 95.6%, yet the target stays. Positions
    // count from 0, so Ref{1, 3} is the last of season 1 and moves on to Ref{2, 0}. A reference
    // that points outside the map yields no target.
    const Case cases[] = {
        {"30 s left: the next one", Ref{1, 1}, 30'000, Ref{1, 2}, 2, 0},
        {"2 min left: the same one", Ref{1, 1}, 120'000, Ref{1, 1}, 1, 0},
        {"exactly a minute left", Ref{1, 1}, 60'000, Ref{1, 2}, 2, 0},
        {"last of the last season stays", Ref{2, 1}, 30'000, Ref{2, 1}, 0, 1},
        {"next in another season: rail 0", Ref{1, 3}, 30'000, Ref{2, 0}, 0, 0},
        {"nothing watched", std::nullopt, 0, std::nullopt, 0, 0},
        {"a season the series lacks", Ref{5, 0}, 30'000, std::nullopt, 0, 0},
        {"a position outside the season", Ref{2, 2}, 30'000, std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto target = EpisodeRules::resumeTarget(seasons, c.last, {kEpisode - c.leftMs, kEpisode});
        EXPECT_EQ(target, c.target);
        // A rail opens at the target's position when the target lies in its own season. Other
        // seasons, and a missing target, start at 0.
        EXPECT_EQ(EpisodeRules::railInitialIndex(target, 1), c.railOfSeason1);
        EXPECT_EQ(EpisodeRules::railInitialIndex(target, 2), c.railOfSeason2);
    }
    // An unknown duration never moves on.
    EXPECT_EQ(EpisodeRules::resumeTarget(seasons, Ref{1, 1}, {0, 0}), (Ref{1, 1}));
}

TEST_F(EpisodeRulesTest, RailSubtitles)
{
    // The brackets show which part of the subtitle went through the date formatter that was passed
    // in.
    const auto date = [](const QString &text) -> QString { return u"<"_s + text + u">"_s; };
    const auto meta = [](std::optional<QString> airDate, std::optional<qint64> runtime) {
        TmdbEpisode episode;
        episode.airDate = std::move(airDate);
        episode.runtime = runtime;
        return std::optional<TmdbEpisode>(episode);
    };
    struct Case {
        const char *what;
        std::optional<TmdbEpisode> meta;
        std::optional<QString> duration;
        QString subtitle;
    };
    // A runtime of 0 counts as absent, so the episode's own duration text takes its place. An air
    // date without a day is left out, and the separator appears when both parts are there.
    const Case cases[] = {
        {"date and TMDB runtime", meta(u"2023-04-05"_s, 52), u"45"_s, u"<2023-04-05> · 52 min"_s},
        {"short air date, own duration", meta(u"2023-04"_s, 0), u"45"_s, u"45 min"_s},
        {"no TMDB episode", std::nullopt, u"45"_s, u"45 min"_s},
        {"date only", meta(u"2023-04-05"_s, std::nullopt), std::nullopt, u"<2023-04-05>"_s},
        {"nothing", meta(std::nullopt, std::nullopt), u""_s, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EpisodeRules::railSubtitle(c.meta, c.duration, date), c.subtitle) << c.what;
}

TEST_F(EpisodeRulesTest, ByteSizesPickTheirUnitByWholeStepsAndCarry)
{
    struct Case {
        qint64 bytes;
        QString text;
    };
    // The value is divided by 1024 until it fits its unit, then rounded to two places.
    // 1,073,741,823 would read 1024.00 MB after rounding, so it moves up to 1.00 GB. Zero and
    // negative sizes get the message instead of a number.
    const Case cases[] = {
        {1'572'864, u"1.50 MB"_s},
        {512, u"512.00 B"_s},
        {1, u"1.00 B"_s},
        {1023, u"1023.00 B"_s},
        {1024, u"1.00 KB"_s},
        {1'048'575, u"1.00 MB"_s}, // 1023.999 KB rounds to 1024: carried
        {1'048'576, u"1.00 MB"_s},
        {1'073'741'823, u"1.00 GB"_s},
        {5'368'709'120, u"5.00 GB"_s},
        {std::numeric_limits<qint64>::max(), u"8.00 EB"_s},
        {0, u"Size could not be calculated"_s},
        {-5, u"Size could not be calculated"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DetailDownloads::formatBytes(c.bytes), c.text) << c.bytes;
}

TEST_F(EpisodeRulesTest, DownloadNamesAndStandInRecords)
{
    // The season is used as given while the position counts from 0, so 3 becomes E4.
    EXPECT_EQ(DetailDownloads::episodeName(u"Harbour"_s, 2, 3), u"Harbour - S2E4"_s);
    // A series name with a percent sign is kept as the provider wrote it.
    EXPECT_EQ(DetailDownloads::episodeName(u"100%2 Comedy"_s, 2, 3), u"100%2 Comedy - S2E4"_s);
    // Stand-in ids are negative and stable, so they meet no real TMDB id.
    const qint64 id = DetailDownloads::placeholderId(u"http://cdn.test/a.mp4"_s);
    EXPECT_LT(id, 0);
    EXPECT_EQ(DetailDownloads::placeholderId(u"http://cdn.test/a.mp4"_s), id);
    EXPECT_NE(DetailDownloads::placeholderId(u"http://cdn.test/b.mp4"_s), id);
    const auto record = DetailDownloads::placeholderRecord(u"http://cdn.test/a.mp4"_s, u"Harbour"_s, u"A port."_s);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id(), id);
    EXPECT_EQ(record->overview(), u"A port."_s);
    EXPECT_FALSE(DetailDownloads::placeholderRecord(u"x"_s, u"Harbour"_s, u""_s));
    EXPECT_FALSE(DetailDownloads::placeholderRecord(u"x"_s, u"Harbour"_s, std::nullopt));
}

TEST_F(EpisodeRulesTest, TrailerAddressesTakeOnlySafeKeysOnFixedHosts)
{
    struct Case {
        QString key;
        bool safe;
    };
    // A key has 1 to 32 characters, which may be ASCII letters, digits, underscore or hyphen.
    // Characters such as /, &, # or @ would change the path, query or host of the address built
    // around the key, so the whole key is refused rather than escaped.
    const Case cases[] = {
        {u"dQw4w9WgXcQ"_s, true},
        {u"a_b-C9"_s, true},
        {QString(32, u'k'), true},
        {QString(33, u'k'), false},
        {u""_s, false},
        {u"abc/../x"_s, false},
        {u"a b"_s, false},
        {u"x&v=evil"_s, false},
        {u"x#frag"_s, false},
        {u"évil"_s, false},
        {u"@evil.example"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const auto watch = DetailLinks::trailerWatchUrl(c.key);
        const auto thumb = DetailLinks::trailerThumbUrl(c.key);
        // Both builders have to accept and refuse the same keys, and the optionals are read
        // further down only once this has held.
        ASSERT_EQ(watch.has_value(), c.safe);
        ASSERT_EQ(thumb.has_value(), c.safe);
        if (!c.safe)
            continue;
        EXPECT_EQ(watch->toString(), u"https://www.youtube.com/watch?v="_s + c.key);
        EXPECT_EQ(watch->host(), u"www.youtube.com"_s);
        EXPECT_EQ(thumb->toString(), u"https://i.ytimg.com/vi/"_s + c.key + u"/mqdefault.jpg"_s);
    }
}
