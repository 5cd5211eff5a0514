/*
 * Checks the arithmetic behind a horizontal strip of episode cards: where to scroll for a focused
 * card, which index to start on, how full the progress bar is and what the title says. The
 * functions are called with plain numbers, so no window or view is needed. Scroll cases pair a
 * card position with the extent that railExtent computes, because the target depends on both.
 */
#include "widgets/episode_rail_rules.h"

#include <cmath>
#include <limits>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The strip's scrollable extent for `count` cards in a viewport `viewport` wide, as a
// horizontal list reports it (never below 0).
double railExtent(int count, double viewport)
{
    // The last card has no gap after it, so one gap comes off count times stride.
    const double content = count * EpisodeRailLayout::kStride - EpisodeRailLayout::kGap;
    // The order of the arguments matters: with a NaN viewport the comparison is false and std::max
    // returns its first argument, 0.
    return std::max(0.0, content - viewport);
}

} // namespace

TEST(EpisodeRailRulesTest, TheFocusedCardScrollsToTheMiddleWithinTheStrip)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        int position;
        int count;
        double viewport;
        double expected;
    };
    // A 1168 px strip (a 1280 px window less the page's margins): the middle is 456 px in.
    const Case cases[] = {
        {"first card: never a negative offset", 0, 20, 1168, 0},
        {"second card: still at the start", 1, 20, 1168, 0},
        {"a middle card: centred", 10, 20, 1168, 10 * 270 - 456},
        {"the last card: stops at the end", 19, 20, 1168, railExtent(20, 1168)},
        {"fewer cards than fit: no scrolling at all", 2, 3, 1168, 0},
        {"as many as just fit: no scrolling", 3, 4, 1066, 0},
        {"one card more than fits: only as far as the end", 4, 5, 1168, railExtent(5, 1168)},
        {"a full-HD strip's middle card", 25, 50, 1808, 25 * 270 - (1808 - 256) / 2},
        {"no width known yet", 3, 20, nan, 0},
    };
    // Centring takes position * 270 - (viewport - 256) / 2, then keeps the result between 0 and
    // the extent. Card 1 gives 270 - 456 = -186, hence 0; card 10 gives 2700 - 456 = 2244; card 19
    // would give 4674, past the end, so the extent wins.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(EpisodeRailLayout::scrollTarget(c.position, c.viewport, railExtent(c.count, c.viewport)),
                         c.expected);
    }
    // The first layout's offset knows no extent yet: it only keeps clear of negatives.
    EXPECT_DOUBLE_EQ(EpisodeRailLayout::offsetFor(0, 1168), 0);
    // With no extent to stop it, the offset is 8100 - 456 = 7644 however few cards there are.
    EXPECT_DOUBLE_EQ(EpisodeRailLayout::offsetFor(30, 1168), 30 * 270 - 456);
    EXPECT_DOUBLE_EQ(EpisodeRailLayout::offsetFor(2, nan), 0);
    // An infinite extent counts as unknown and gives 0, not the centred 1350 - 456 = 894.
    EXPECT_DOUBLE_EQ(EpisodeRailLayout::scrollTarget(5, 1168, std::numeric_limits<double>::infinity()), 0);
}

TEST(EpisodeRailRulesTest, FirstCardBarAndTitle)
{
    struct Index {
        int index, count, expected;
    };
    // An empty list also gives 0, so a result of 0 does not prove that a card exists.
    for (const Index &c : {Index{3, 10, 3}, Index{12, 10, 9}, Index{-4, 10, 0}, Index{2, 0, 0}, Index{0, 1, 0}})
        EXPECT_EQ(EpisodeRailLayout::clampIndex(c.index, c.count), c.expected) << c.index << " of " << c.count;

    struct Bar {
        double progress;
        bool watched;
        int expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Progress is rounded to a whole percent and held within 0 to 100: 0.004 is 0.4 and shows
    // nothing, 0.006 is 0.6 and shows 1. Watched overrides progress, so even 0.0 fills the bar.
    for (const Bar &c : {Bar{0.0, false, 0}, Bar{0.004, false, 0}, Bar{0.006, false, 1}, Bar{0.426, false, 43},
                         Bar{1.7, false, 100}, Bar{-0.2, false, 0}, Bar{nan, false, 0}, Bar{0.1, true, 100},
                         Bar{0.0, true, 100}})
        EXPECT_EQ(EpisodeRailLayout::barPercent(c.progress, c.watched), c.expected) << c.progress << c.watched;

    EXPECT_EQ(EpisodeRailLayout::cardTitle(u"Episode 3"_s, u"Pilot"_s), u"Episode 3 · Pilot"_s);
    // An empty name drops the separator as well, leaving no trailing dot.
    EXPECT_EQ(EpisodeRailLayout::cardTitle(u"Episode 3"_s, u""_s), u"Episode 3"_s);
}
