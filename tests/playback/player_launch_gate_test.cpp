/*
 * Checks the guard against opening two players at once: mayPush() answers from the flag for an
 * open player and from the time since the last accepted(), which the caller reports separately.
 */
#include "playback/player_launch_gate.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(PlayerLaunchGate, TwoPushesCloserThan800MsOpenOnePlayer)
{
    struct Case {
        qint64 gapMs;
        bool secondAccepted;
    };
    for (const Case c : {Case{799, false}, Case{800, true}, Case{0, false}}) {
        ManualClock clock;
        PlayerLaunchGate gate(clock);
        ASSERT_TRUE(gate.mayPush(false));
        gate.accepted();
        clock.advance(c.gapMs);
        EXPECT_EQ(gate.mayPush(false), c.secondAccepted) << c.gapMs;
    }
}

TEST(PlayerLaunchGate, AnOpenPlayerRefusesEvenHoursLater)
{
    ManualClock clock;
    PlayerLaunchGate gate(clock);
    gate.accepted();
    clock.advance(3 * 3600 * 1000);
    EXPECT_FALSE(gate.mayPush(true));
    EXPECT_TRUE(gate.mayPush(false)) << "once the player page is gone, at once";
}

TEST(PlayerLaunchGate, ARefusedPushDoesNotRestartTheInterval)
{
    ManualClock clock;
    PlayerLaunchGate gate(clock);
    gate.accepted();
    clock.advance(500);
    EXPECT_FALSE(gate.mayPush(false)); // refused: nothing remembered
    // 500 + 300 = 800 ms since accepted(). Had the refusal restarted the interval, just 300 ms
    // would count and this push would be refused.
    clock.advance(300);
    EXPECT_TRUE(gate.mayPush(false)) << "measured from the accepted push";
}
