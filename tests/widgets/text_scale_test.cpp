/*
 * Checks that the platform's text scale is kept between 1.0 and 1.3, and that the theme reports
 * the limited factor.
 */
#include "widgets/text_scale.h"
#include "widgets/theme.h"

#include <gtest/gtest.h>
#include <limits>

TEST(TextScale, ClampsThePlatformFactorToTheLayoutsRange)
{
    struct Case {
        double platform;
        double applied;
    };
    // Infinity gives 1.0, not the upper limit of 1.3: a factor that is not finite is ignored
    // rather than clamped.
    const Case cases[] = {{2.0, 1.3}, {0.8, 1.0}, {1.0, 1.0}, {1.15, 1.15}, {1.3, 1.3}, {1.31, 1.3},
                          {0.0, 1.0}, {std::numeric_limits<double>::quiet_NaN(), 1.0},
                          {std::numeric_limits<double>::infinity(), 1.0}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(clampTextScale(c.platform), c.applied) << c.platform;
}

TEST(TextScale, ThemeAppliesTheClampedFactor)
{
    Theme theme;
    theme.setTextScale(2.0);
    EXPECT_DOUBLE_EQ(theme.textScale(), 1.3);
    theme.setTextScale(0.8);
    EXPECT_DOUBLE_EQ(theme.textScale(), 1.0);
}
