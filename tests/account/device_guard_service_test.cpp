#include "account/device_guard_service.h"

#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Cloud sync as the guard sees it, recording each call. A registration answers at once with
// `answer`, or waits for `registrationGate` when one is set (a backend that does not answer).
struct GuardCloud {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    QString userId = u"user-a"_s;
    bool registered = false;
    DeviceRegisterResult answer = DeviceRegisterResult::ok;
    std::shared_ptr<OneShot> registrationGate;
    QStringList calls;

    DeviceGuardService::Dependencies dependencies()
    {
        DeviceGuardService::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.currentUserId = [this] { return userId; };
        deps.selfDeviceRegistered = [this] { return registered; };
        deps.registerCurrentDevice = [this]() -> QCoro::Task<DeviceRegisterResult> {
            calls.append(u"register"_s);
            if (auto gate = registrationGate)
                co_await gate->wait();
            if (answer == DeviceRegisterResult::ok)
                registered = true;
            co_return answer;
        };
        deps.startAutoPush = [this] { calls.append(u"autoPush"_s); };
        deps.syncAutomatically = [this]() -> QCoro::Task<void> {
            calls.append(u"syncAutomatically"_s);
            co_return;
        };
        deps.startRealtime = [this] { calls.append(u"realtime"_s); };
        deps.syncOnLogin = [this]() -> QCoro::Task<void> {
            calls.append(u"syncOnLogin"_s);
            co_return;
        };
        deps.checkSelfRevokedNow = [this]() -> QCoro::Task<void> {
            calls.append(u"revocationCheck"_s);
            co_return;
        };
        return deps;
    }
};
} // namespace

TEST(DeviceGuard, RegisteredDeviceOpensAtOnceAndSyncsAutomatically)
{
    GuardCloud cloud;
    cloud.registered = true;
    cloud.registrationGate = std::make_shared<OneShot>(); // the backend is out of reach
    DeviceGuardService guard(cloud.dependencies());
    startDetached(guard.onSessionActive(), u"test: "_s);
    EXPECT_EQ(guard.gateState(), DeviceGateState::allowed);
    EXPECT_EQ(cloud.calls, (QStringList{u"autoPush"_s, u"syncAutomatically"_s, u"realtime"_s, u"register"_s}));
    EXPECT_TRUE(guard.heartbeatRunning());
    cloud.registrationGate->complete();
}

TEST(DeviceGuard, NewDeviceWaitsForRegistrationAtMostTwelveSeconds)
{
    struct Case {
        const char *name;
        DeviceRegisterResult answer;
        bool answers; // false: the registration never answers
        qint64 answerAfterMs;
    };
    const Case cases[] = {
        {"ok after 3 s", DeviceRegisterResult::ok, true, 3'000},
        {"failed after 1 s", DeviceRegisterResult::failed, true, 1'000},
        {"no answer", DeviceRegisterResult::ok, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GuardCloud cloud;
        cloud.answer = c.answer;
        cloud.registrationGate = std::make_shared<OneShot>();
        DeviceGuardService guard(cloud.dependencies());
        startDetached(guard.onSessionActive(), u"test: "_s);
        EXPECT_EQ(guard.gateState(), DeviceGateState::checking);
        EXPECT_EQ(cloud.calls, QStringList{u"register"_s});
        if (c.answers) {
            cloud.scheduler.advance(c.answerAfterMs);
            EXPECT_EQ(guard.gateState(), DeviceGateState::checking);
            cloud.registrationGate->complete();
        } else {
            cloud.scheduler.advance(DeviceGuardService::kRegisterLimitMs - 1);
            EXPECT_EQ(guard.gateState(), DeviceGateState::checking);
            cloud.scheduler.advance(1);
        }
        EXPECT_EQ(guard.gateState(), DeviceGateState::allowed);
        EXPECT_EQ(cloud.calls, (QStringList{u"register"_s, u"syncOnLogin"_s}));
        EXPECT_TRUE(guard.heartbeatRunning());
        cloud.registrationGate->complete();
    }
}

TEST(DeviceGuard, FirstSyncStartsBeforeTheGateOpens)
{
    GuardCloud cloud;
    DeviceGuardService guard(cloud.dependencies());
    QStringList callsWhenOpened;
    QObject::connect(&guard, &DeviceGuardService::gateStateChanged, &guard, [&] {
        if (guard.gateState() == DeviceGateState::allowed)
            callsWhenOpened = cloud.calls;
    });
    startDetached(guard.onSessionActive(), u"test: "_s);
    EXPECT_EQ(callsWhenOpened, (QStringList{u"register"_s, u"syncOnLogin"_s}));
}

TEST(DeviceGuard, RebuiltGateStartsNothingTwiceAnotherUserRunsEverythingAgain)
{
    GuardCloud cloud;
    cloud.registrationGate = std::make_shared<OneShot>();
    DeviceGuardService guard(cloud.dependencies());
    startDetached(guard.onSessionActive(), u"test: "_s);
    // Rebuilt while the registration still runs, then again after the gate opened.
    startDetached(guard.onSessionActive(), u"test: "_s);
    cloud.registrationGate->complete();
    cloud.registrationGate.reset();
    startDetached(guard.onSessionActive(), u"test: "_s);
    EXPECT_EQ(cloud.calls, (QStringList{u"register"_s, u"syncOnLogin"_s}));

    // Signed out, and another user signs in on this device.
    guard.onSignedOut();
    EXPECT_EQ(guard.gateState(), DeviceGateState::checking);
    EXPECT_FALSE(guard.heartbeatRunning());
    cloud.userId = u"user-b"_s;
    cloud.registered = false;
    cloud.calls.clear();
    startDetached(guard.onSessionActive(), u"test: "_s);
    EXPECT_EQ(guard.gateState(), DeviceGateState::allowed);
    EXPECT_EQ(cloud.calls, (QStringList{u"register"_s, u"syncOnLogin"_s}));

    // The same user again after a sign-out counts as a new session too.
    guard.onSignedOut();
    cloud.calls.clear();
    startDetached(guard.onSessionActive(), u"test: "_s);
    EXPECT_EQ(cloud.calls, (QStringList{u"autoPush"_s, u"syncAutomatically"_s, u"realtime"_s, u"register"_s}));
}

TEST(DeviceGuard, NothingWithoutASessionAndALateAnswerOfAnEndedSessionOpensNothing)
{
    GuardCloud cloud;
    cloud.userId.clear();
    DeviceGuardService guard(cloud.dependencies());
    startDetached(guard.onSessionActive(), u"test: "_s);
    EXPECT_EQ(guard.gateState(), DeviceGateState::checking);
    EXPECT_TRUE(cloud.calls.isEmpty());
    EXPECT_FALSE(guard.heartbeatRunning());

    cloud.userId = u"user-a"_s;
    cloud.registrationGate = std::make_shared<OneShot>();
    startDetached(guard.onSessionActive(), u"test: "_s);
    guard.onSignedOut();
    cloud.userId.clear();
    cloud.registrationGate->complete();
    EXPECT_EQ(guard.gateState(), DeviceGateState::checking);
    EXPECT_EQ(cloud.calls, QStringList{u"register"_s});
    EXPECT_FALSE(guard.heartbeatRunning());
}

TEST(DeviceGuard, HeartbeatEveryTwoMinutesStopsOnPauseAndComesBackAWholeIntervalAfterResume)
{
    GuardCloud cloud;
    cloud.registered = true;
    DeviceGuardService guard(cloud.dependencies());
    startDetached(guard.onSessionActive(), u"test: "_s);
    cloud.calls.clear();

    cloud.scheduler.advance(DeviceGuardService::kHeartbeatMs - 1);
    EXPECT_TRUE(cloud.calls.isEmpty());
    cloud.scheduler.advance(1);
    EXPECT_EQ(cloud.calls, QStringList{u"revocationCheck"_s});

    // Registration lost meanwhile (the row was refused): the beat registers again.
    cloud.registered = false;
    cloud.calls.clear();
    cloud.scheduler.advance(DeviceGuardService::kHeartbeatMs);
    EXPECT_EQ(cloud.calls, (QStringList{u"revocationCheck"_s, u"register"_s}));

    guard.onAppPaused();
    cloud.calls.clear();
    cloud.scheduler.advance(10 * DeviceGuardService::kHeartbeatMs);
    EXPECT_TRUE(cloud.calls.isEmpty());

    guard.onAppResumed();
    EXPECT_TRUE(cloud.calls.isEmpty()); // no beat at once
    cloud.scheduler.advance(DeviceGuardService::kHeartbeatMs - 1);
    EXPECT_TRUE(cloud.calls.isEmpty());
    cloud.scheduler.advance(1);
    EXPECT_EQ(cloud.calls, QStringList{u"revocationCheck"_s});

    // Resumed without a session: no heartbeat.
    guard.onAppPaused();
    cloud.userId.clear();
    guard.onAppResumed();
    EXPECT_FALSE(guard.heartbeatRunning());
}

TEST(DeviceGuard, SlowBeatLetsTheNextOnesPass)
{
    GuardCloud cloud;
    cloud.registered = true;
    auto slow = std::make_shared<OneShot>();
    int checks = 0;
    DeviceGuardService::Dependencies deps = cloud.dependencies();
    deps.checkSelfRevokedNow = [&checks, slow]() -> QCoro::Task<void> {
        ++checks;
        co_await slow->wait();
    };
    DeviceGuardService guard(deps);
    startDetached(guard.onSessionActive(), u"test: "_s);
    cloud.scheduler.advance(3 * DeviceGuardService::kHeartbeatMs);
    EXPECT_EQ(checks, 1);
    slow->complete();
    cloud.scheduler.advance(DeviceGuardService::kHeartbeatMs);
    EXPECT_EQ(checks, 2);
}
