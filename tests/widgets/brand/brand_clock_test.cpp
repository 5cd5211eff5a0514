#include "widgets/brand/brand_clock.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(BrandClock, AnimationsCreatedApartRunInStep)
{
    ManualClock clock;
    BrandClock brand(clock);
    clock.advance(250);
    const double first = brand.phase(BrandClock::kPulsePeriodMs); // a screen built now
    clock.advance(1000);
    // A second screen built a second later reads the same clock: both see one phase.
    const double now = brand.phase(BrandClock::kPulsePeriodMs);
    EXPECT_DOUBLE_EQ(first, 250.0 / 3200);
    EXPECT_DOUBLE_EQ(now, 1250.0 / 3200);
    clock.advance(3200);
    EXPECT_DOUBLE_EQ(brand.phase(BrandClock::kPulsePeriodMs), now);
}

TEST(BrandClock, PulseAndProgressSegment)
{
    EXPECT_DOUBLE_EQ(BrandClock::pulse(0.0), 0.0);
    EXPECT_NEAR(BrandClock::pulse(0.5), 1.0, 1e-12);
    EXPECT_NEAR(BrandClock::pulse(0.25), 0.5, 1e-12);
    EXPECT_NEAR(BrandClock::segmentLeft(0.0, 200), -72.0, 1e-9); // just beyond the left end
    EXPECT_NEAR(BrandClock::segmentLeft(1.0, 200), 200.0, 1e-9); // just beyond the right end
    EXPECT_NEAR(BrandClock::segmentLeft(0.5, 200), 64.0, 1e-3);
}

TEST(BrandClock, TheLoaderNeverEmptiesCompletely)
{
    // At its low point the loader's fill is the ease-in-out value of 0.08.
    const double low = BrandClock::easeInOut(0.08);
    EXPECT_GT(low, 0.01);
    EXPECT_LT(low, 0.02);
    EXPECT_NEAR(BrandClock::easeInOut(1.0), 1.0, 1e-9);
}
