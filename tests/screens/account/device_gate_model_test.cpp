#include "screens/account/device_gate_model.h"

#include "account/device_guard_service.h"
#include "platform/clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(DeviceGateModel, OpensOnceTheGuardAllowsTheSession)
{
    QString user;
    ManualClock clock;
    ManualScheduler scheduler(clock);
    DeviceGuardService::Dependencies deps;
    deps.scheduler = &scheduler;
    deps.currentUserId = [&user] { return user; };
    deps.selfDeviceRegistered = [] { return true; };
    DeviceGuardService guard(deps);
    EXPECT_EQ(guard.gateState(), DeviceGateState::checking);

    // Without a signed-in user the guard does nothing and the gate stays closed.
    DeviceGateModel waiting(&guard);
    EXPECT_FALSE(waiting.allowed());

    user = u"user-1"_s;
    QSignalSpy opened(&waiting, &DeviceGateModel::allowedChanged);
    DeviceGateModel gate(&guard); // a new gate tells the guard a session is active
    EXPECT_TRUE(gate.allowed());
    EXPECT_TRUE(waiting.allowed());
    EXPECT_EQ(opened.size(), 1);
}

TEST(DeviceGateModel, NeverBlocksWithoutAGuard)
{
    DeviceGateModel gate(static_cast<DeviceGuardService *>(nullptr));
    EXPECT_TRUE(gate.allowed());
}
