/*
 * Turns a view's size and the TV flag into a shape class and a set of layout answers. The class is
 * worked out once, when the value is built from a size, and stored beside that size. Most switches
 * then compare the width alone, while the hero height and the landscape-art choice also read the
 * stored class, so changing the size by hand would leave the class behind.
 */
#include "layout/window_class.h"


#include <QWindow>
#include <algorithm>

namespace {
constexpr double kWideWidth = 900;
constexpr double kTopTabWidth = 700;
constexpr double kRailsWidth = 600;
constexpr double kMiniPlayerLongestSide = 560;
constexpr double kCoverShortestSide = 500;
constexpr double kCoverMaxRatio = 1.3;
constexpr double kNarrowShortestSide = 420;
constexpr double kNarrowMinRatio = 2.3;
constexpr double kSquareMinShortestSide = 480;
constexpr double kSquareMaxRatio = 1.6;
constexpr double kHeroMinHeight = 320;

// Clamps into [low, high] with low <= high; unlike std::clamp it tolerates any input.
double clampInto(double value, double low, double high) { return std::max(low, std::min(value, high)); }
} // namespace

WindowInfo WindowInfo::fromSize(QSizeF size, bool tv) { return WindowInfo{size, classify(size), tv}; }

WindowInfo WindowInfo::of(const QWindow *window, bool tv)
{
    return fromSize(window ? QSizeF(window->size()) : QSizeF(0, 0), tv);
}

// The order of the tests matters because they overlap: 490 x 600 (ratio 1.22) meets both the cover
// and the square limits and becomes cover. 400 x 920 (ratio 2.3) is narrow, and 600 x 800 (ratio
// 1.33) is square.
WindowClass WindowInfo::classify(QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    // Empty sizes leave here, which also keeps a zero side out of the division below.
    if (w <= 0 || h <= 0)
        return WindowClass::phone;
    const double shortest = std::min(w, h);
    const double ratio = std::max(w, h) / shortest;
    // Width alone decides first: any window this wide is wide, whatever its height.
    if (w >= kWideWidth)
        return WindowClass::wide;
    if (shortest <= kCoverShortestSide && ratio < kCoverMaxRatio)
        return WindowClass::cover;
    if (shortest <= kNarrowShortestSide && ratio >= kNarrowMinRatio)
        return WindowClass::narrow;
    if (shortest > kSquareMinShortestSide && ratio < kSquareMaxRatio)
        return WindowClass::square;
    return WindowClass::phone;
}

// The exact opposite of topTabRow() for any numeric width; at exactly 700 the bottom bar is
// chosen.
bool WindowInfo::bottomNav() const { return !tv && size.width() <= kTopTabWidth; }
bool WindowInfo::railsRegular() const { return size.width() > kRailsWidth; }
bool WindowInfo::topTabRow() const { return tv || size.width() > kTopTabWidth; }
bool WindowInfo::wideOrTv() const { return tv || size.width() > kRailsWidth; }

// Both sides compared on their own, so a side that is not a number never counts as small.
bool WindowInfo::miniPlayer() const
{
    return size.width() <= kMiniPlayerLongestSide && size.height() <= kMiniPlayerLongestSide;
}

bool WindowInfo::compactActions() const { return !tv && size.width() < kRailsWidth; }
bool WindowInfo::eightSlotRows() const { return tv || size.width() >= kWideWidth; }
bool WindowInfo::heroWide() const { return size.width() > kTopTabWidth; }
bool WindowInfo::leanBackDesktop() const { return size.width() >= kWideWidth; }

bool WindowInfo::prefersLandscapeArt() const
{
    return size.width() > kTopTabWidth || windowClass == WindowClass::square;
}

double WindowInfo::heroHeight() const
{
    const double width = size.width();
    const double cap = 0.75 * size.height();
    // On a low window the minimum gives way to the cap: at height 400 both are 300. At 1280 x 720
    // the cap is 540, so the 16:9 height of 720 is cut to 540.
    const double floor = std::min(cap, kHeroMinHeight);
    if (width > kTopTabWidth)
        return clampInto(width * 9 / 16, floor, cap);
    if (windowClass == WindowClass::square)
        return clampInto(width * 10 / 16, floor, cap);
    // A portrait, poster-shaped hero on phone-like windows.
    return width * 1.5;
}
