/*
 * Pins the rules that turn playback numbers and names into what the player displays, along with
 * the limits for seeking. Fixed inputs go in and exact results are compared, so no clock, player
 * or event loop takes part. The tables put rows on both sides of a limit, where an off-by-one
 * would show.
 */
#include "screens/player/player_formats.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PlayerFormat, TimesBelowAndAboveAnHour)
{
    struct Case {
        qint64 ms;
        QString text;
    };
    // Milliseconds are cut, not rounded: 3'725'999 is 1 h 2 min 5.999 s and gives 01:02:05. The
    // hour field appears from 3'600'000 on and may pass two digits; a negative time counts as
    // zero.
    const Case cases[] = {
        {0, u"00:00"_s},          {307'000, u"05:07"_s},        {3'599'000, u"59:59"_s},
        {3'600'000, u"01:00:00"_s}, {3'725'999, u"01:02:05"_s}, {360'000'000, u"100:00:00"_s},
        {-5'000, u"00:00"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlayerFormat::duration(c.ms), c.text) << c.ms;
}

TEST(PlayerFormat, RemainingTimeNeverGoesNegative)
{
    EXPECT_EQ(PlayerFormat::remaining(60'000, 3'600'000), u"-59:00"_s);
    EXPECT_EQ(PlayerFormat::remaining(90'000, 0), u"-00:00"_s); // duration not known yet
    EXPECT_EQ(PlayerFormat::remaining(7'300'000, 7'200'000), u"-00:00"_s);
}

TEST(PlayerFormat, MinutesLeftAndProgrammeBar)
{
    const qint64 start = 1'700'000'000'000;
    struct Case {
        qint64 end, now;
        int minutes;
        std::optional<double> fraction;
    };
    // Minutes are held between 0 and 1440. The fraction works in whole seconds: in the last row
    // 1'799'999 ms have passed, cut to 1799 of 3600.
    const Case cases[] = {
        {start + 3'600'000, start + 1'800'000, 30, 0.5},
        {start + 3'600'000, start + 3'600'000 + 60'000, 0, 1.0},       // ended, still current
        {start + 3 * 86'400'000LL, start, 1440, 0.0},                   // more than a day ahead
        {start + 500, start + 100, 0, std::nullopt},                    // under a second: no bar
        {start + 3'600'000, start - 60'000, 61, 0.0},                   // not started yet
        {start + 3'600'000, start + 1'799'999, 30, 1799.0 / 3600.0},    // partial minutes dropped
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PlayerFormat::minutesLeft(c.now, c.end), c.minutes) << c.end - start;
        EXPECT_EQ(PlayerFormat::programmeFraction(start, c.end, c.now), c.fraction) << c.end - start;
    }
    EXPECT_EQ(PlayerFormat::clockTime(QDateTime(QDate(2026, 12, 14), QTime(7, 5, 59))), u"07:05"_s);
}

TEST(PlayerFormat, HeldSeekKeyStepsGrow)
{
    // Event n of a held key: the press (n = 1) and n - 1 repeats.
    struct Case {
        int repeats;
        int minutes;
    };
    // One minute more for every eight repeats, up to five: 1 + 15 / 8 = 2, 1 + 16 / 8 = 3, and 1 +
    // 500 / 8 = 63 is held to 5.
    const Case cases[] = {{0, 1}, {7, 1}, {8, 2}, {15, 2}, {16, 3}, {24, 4}, {31, 4}, {32, 5}, {500, 5}};
    for (const Case &c : cases)
        EXPECT_EQ(PlayerFormat::seekStepMinutes(c.repeats), c.minutes) << c.repeats;
}

TEST(PlayerFormat, SeeksStayInsideTheStream)
{
    EXPECT_EQ(PlayerFormat::safeSeekTarget(7'206'000, 7'200'000), 7'200'000); // 10 s on from 4 s before the end
    EXPECT_EQ(PlayerFormat::safeSeekTarget(-3'000, 7'200'000), 0);
    EXPECT_EQ(PlayerFormat::safeSeekTarget(50'000, 0), 0); // duration unknown
}

TEST(PlayerFormat, NextEpisodeTitleAfterTheMarker)
{
    struct Case {
        QString name;
        std::optional<QString> title;
    };
    // Text that only repeats the episode number, such as "Bölüm 2" or "Ep. 2", is no title.
    const Case cases[] = {
        {u"Show S01E02 - The Pilot"_s, u"The Pilot"_s},
        {u"Show S01E02 - Bölüm 2"_s, std::nullopt},
        {u"Show S01E02"_s, std::nullopt},
        {u"Show s1e2 | Episode 2"_s, std::nullopt},
        {u"Show S01E02: Ep. 2"_s, std::nullopt},
        {u"Show S01 E02 — Homecoming"_s, u"Homecoming"_s},
        {u"Show S01E02 2. Bölüm"_s, std::nullopt},
        {u"Show Pilot"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlayerFormat::episodeTailTitle(c.name), c.title) << c.name.toStdString();
    EXPECT_EQ(PlayerFormat::nextLabel(u"Next: "_s), u"NEXT"_s);
}

TEST(PlayerFormat, NextEpisodeCardWidthBounds)
{
    // The expected widths are the screen less 48, held between 280 and 440: 400 gives 352, and 300
    // would give 252 but is raised to 280.
    struct Case {
        double screen, max;
    };
    // Below 328 px the lower bound wins.
    const Case cases[] = {{1920, 440}, {400, 352}, {328, 280}, {300, 280}, {200, 280}};
    for (const Case &c : cases)
        EXPECT_EQ(PlayerFormat::nextEpisodeCardMaxWidth(c.screen), c.max) << c.screen;
}
