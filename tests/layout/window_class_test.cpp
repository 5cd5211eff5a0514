/*
 * Pins down the breakpoints by which a window size is turned into a layout. Each test builds a
 * WindowInfo from a size, some with TV mode on, and compares its class, switches or hero height
 * with a table. Many rows sit directly on either side of a limit, so moving a breakpoint or
 * changing whether it is inclusive makes a row fail.
 */
#include "layout/window_class.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
// Gives the classes readable names, so that a failed comparison prints "cover" and "phone" instead
// of raw values.
const char *name(WindowClass value)
{
    switch (value) {
    case WindowClass::phone:
        return "phone";
    case WindowClass::wide:
        return "wide";
    case WindowClass::cover:
        return "cover";
    case WindowClass::narrow:
        return "narrow";
    case WindowClass::square:
        return "square";
    }
    return "?";
}

} // namespace

TEST(WindowInfo, ClassifiesByWidthThenShape)
{
    struct Case {
        double w, h;
        WindowClass expected;
    };
    // A width of 900 is wide whatever the height. Below that, height divided by width decides: 899
    // x 1400 is about 1.56 and square, 800 x 1280 is exactly 1.6 and a phone. Square also needs
    // more than 480 in width, as 481 and 480 at height 700 show. Narrow needs both a tall shape
    // and a small width: 420 x 966 is exactly 2.3 and qualifies, while 430 x 1000 is taller in
    // ratio but too wide. A side of zero or less gives phone.
    const Case cases[] = {
        {0, 800, WindowClass::phone},
        {-1, 800, WindowClass::phone},
        {800, 0, WindowClass::phone},
        {900, 300, WindowClass::wide},
        {1280, 720, WindowClass::wide},
        {899, 899, WindowClass::square},
        {899, 1400, WindowClass::square},
        {800, 1280, WindowClass::phone},
        {600, 1000, WindowClass::phone},
        {500, 600, WindowClass::cover},
        {490, 600, WindowClass::cover},
        {400, 1000, WindowClass::narrow},
        {430, 1000, WindowClass::phone},
        {400, 800, WindowClass::phone},
        {420, 966, WindowClass::narrow},
        {481, 700, WindowClass::square},
        {480, 700, WindowClass::phone},
        {390, 844, WindowClass::phone},
    };
    for (const Case &c : cases) {
        const WindowInfo info = WindowInfo::fromSize(QSizeF(c.w, c.h));
        EXPECT_STREQ(name(info.windowClass), name(c.expected)) << c.w << " x " << c.h;
        EXPECT_EQ(info.size, QSizeF(c.w, c.h));
    }
}

TEST(WindowInfo, SwitchesBreakAtTheirWidthsAndFollowTvMode)
{
    struct Case {
        double w, h;
        bool tv;
        bool bottomNav, railsRegular, topTabRow, wideOrTv, compactActions, eightSlotRows, heroWide, leanBackDesktop;
    };
    // Limits differ in which side they include: 600 is neither compact nor regular, and 700 still
    // has the bottom navigation while 701 has the tab row. TV mode turns off bottomNav and
    // compactActions and turns on topTabRow, wideOrTv and eightSlotRows. The other three ignore
    // it, so a 500-wide TV window still has railsRegular off.
    const Case cases[] = {
        // width, height, TV mode, then the switches in the order of the struct
        {599, 900, false, true, false, false, false, true, false, false, false},
        {600, 900, false, true, false, false, false, false, false, false, false},
        {601, 900, false, true, true, false, true, false, false, false, false},
        {700, 900, false, true, true, false, true, false, false, false, false},
        {701, 900, false, false, true, true, true, false, false, true, false},
        {899, 900, false, false, true, true, true, false, false, true, false},
        {900, 900, false, false, true, true, true, false, true, true, true},
        // TV mode forces the large-screen answer where a switch consults it; the others
        // still follow the width.
        {500, 900, true, false, false, true, true, false, true, false, false},
        {700, 900, true, false, true, true, true, false, true, false, false},
        {1920, 1080, true, false, true, true, true, false, true, true, true},
    };
    for (const Case &c : cases) {
        const WindowInfo info = WindowInfo::fromSize(QSizeF(c.w, c.h), c.tv);
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.tv ? " tv" : ""));
        EXPECT_EQ(info.bottomNav(), c.bottomNav);
        EXPECT_EQ(info.railsRegular(), c.railsRegular);
        EXPECT_EQ(info.topTabRow(), c.topTabRow);
        EXPECT_EQ(info.wideOrTv(), c.wideOrTv);
        EXPECT_EQ(info.compactActions(), c.compactActions);
        EXPECT_EQ(info.eightSlotRows(), c.eightSlotRows);
        EXPECT_EQ(info.heroWide(), c.heroWide);
        EXPECT_EQ(info.leanBackDesktop(), c.leanBackDesktop);
    }
}

TEST(WindowInfo, MiniPlayerLooksAtTheLongerSideOnly)
{
    struct Case {
        double w, h;
        bool expected;
    };
    // Comparisons with NaN are false, so a maximum of two numbers can lose it depending on
    // argument order. The table therefore puts NaN on each side.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {560, 315, true},
        {561, 315, false},
        {315, 560, true},
        {315, 561, false},
        {nan, 315, false},
        {315, nan, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WindowInfo::fromSize(QSizeF(c.w, c.h), true).miniPlayer(), c.expected) << c.w << " x " << c.h;
    }
}

TEST(WindowInfo, LandscapeArtOnWideOrSquareWindows)
{
    EXPECT_TRUE(WindowInfo::fromSize(QSizeF(701, 400)).prefersLandscapeArt());
    EXPECT_TRUE(WindowInfo::fromSize(QSizeF(600, 700)).prefersLandscapeArt());   // square
    EXPECT_FALSE(WindowInfo::fromSize(QSizeF(700, 1200)).prefersLandscapeArt()); // phone
    EXPECT_FALSE(WindowInfo::fromSize(QSizeF(500, 600)).prefersLandscapeArt());  // cover
}

TEST(WindowInfo, HeroHeight)
{
    struct Case {
        double w, h, expected;
    };
    // Phones get 1.5 times the width with no cap: 500 x 800 gives 750, though three quarters of
    // its height is 600. Squares start from 10/16 of the width and wider windows from 9/16, so
    // 1000 gives 562.5. Those two are then held between 320 and three quarters of the height, and
    // the cap wins when it is below 320.
    const Case cases[] = {
        {1280, 720, 540},    // 720 clamped to three quarters of the height
        {701, 400, 300},     // floor and cap both 300
        {600, 700, 375},     // square: 600 x 10 / 16
        {390, 844, 585},     // portrait poster, unclamped
        {1000, 1200, 562.5}, // inside [320, 900]
        {702, 300, 225},     // cap below 320: the floor follows the cap
        {490, 700, 320},     // square: 306.25 raised to the floor
        {500, 800, 750},     // ratio exactly 1.6 is a phone: 1.5 x width
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(WindowInfo::fromSize(QSizeF(c.w, c.h)).heroHeight(), c.expected) << c.w << " x " << c.h;
}
