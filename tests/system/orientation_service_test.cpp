/*
 * Checks when a window may be locked to an orientation, and that player requests and the hinge
 * angle are harmless on the desktop.
 */
#include "support/sync_wait.h"
#include "system/hinge_angle_service.h"
#include "system/orientation_service.h"

#include <gtest/gtest.h>

TEST(OrientationService, LockableBelowAShorterSideOf600)
{
    struct Case {
        double w, h;
        bool expected;
    };
    // The shorter side decides, whichever it is, and the limit is strict: 599 is lockable, 600 is
    // not.
    const Case cases[] = {{599, 1000, true}, {1000, 599, true}, {600, 1000, false}, {1280, 720, false}};
    for (const Case &c : cases)
        EXPECT_EQ(OrientationService::lockable(QSizeF(c.w, c.h)), c.expected) << c.w << " x " << c.h;
}

TEST(OrientationService, RequestsCompleteAtOnceOnTheDesktop)
{
    syncWait(OrientationService::enterPlayer());
    syncWait(OrientationService::exitPlayer());
}

TEST(HingeAngleService, NoAngleOnTheDesktop)
{
    HingeAngleService service;
    EXPECT_FALSE(service.angle().has_value());
}
