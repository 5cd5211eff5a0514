/*
 * Checks with a table that safeScrollOffset turns a requested offset and an optional maximum into
 * a finite offset that is not negative.
 */
#include "widgets/focus/safe_scroll_offset.h"

#include <gtest/gtest.h>
#include <limits>

TEST(SafeScrollOffset, ClampsIntoAUsableRange)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::optional<double> max;
        double expected;
    };
    // A zero, negative or non-finite maximum sets no limit, so 500 stays 500.
    const Case cases[] = {
        {-5, std::nullopt, 0},  {500, 300.0, 300}, {500, 0.0, 500}, {inf, std::nullopt, 0},
        {nan, 300.0, 0},        {120, 300.0, 120}, {500, inf, 500}, {500, nan, 500},
        {500, -10.0, 500},      {-inf, 300.0, 0},  {300, 300.0, 300},
    };
    for (const Case &c : cases)
        EXPECT_EQ(safeScrollOffset(c.value, c.max), c.expected) << c.value;
}
