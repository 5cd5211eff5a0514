/*
 * Checks which steps an application state triggers, first as a plain table and then by running a
 * handler against recording services. The services append their names to one shared list, so a
 * single comparison covers both which were called and in what order. What the handler writes is
 * read through a LogCapture that lives as long as the test.
 */
#include "ui/lifecycle_handler.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// Records which services were reached, in order; the tasks optionally fail.
struct Services {
    QStringList calls;
    bool pullFails = false;
    bool revocationFails = false;

    // The name is taken by value because a coroutine keeps its parameters in its own frame. It is
    // recorded before the possible throw, so a failing service still appears in the list.
    QCoro::Task<void> task(QString name, bool fail)
    {
        calls.append(name);
        if (fail)
            throw std::runtime_error("offline");
        // This makes the function a coroutine although it awaits nothing. The exception is
        // therefore stored in the task and reaches whoever awaits it, instead of escaping from the
        // call.
        co_return;
    }

    // The lambdas capture `this`, so the Services object must stay in place and outlive the
    // handler; the tests declare it first. The failure flags are read when a service is called,
    // not when it is wired.
    LifecycleServices wire()
    {
        LifecycleServices s;
        s.onAppPaused = [this] { calls.append(u"heartbeat stop"_s); };
        s.onAppResumed = [this] { calls.append(u"heartbeat start"_s); };
        s.pingOpen = [this] { calls.append(u"ping open"_s); };
        s.startRealtime = [this] { calls.append(u"realtime"_s); };
        s.pushToCloud = [this] { return task(u"push"_s, false); };
        s.pullFromCloud = [this] { return task(u"pull"_s, pullFails); };
        s.checkSelfRevokedNow = [this] { return task(u"revocation"_s, revocationFails); };
        s.checkPendingRemotePlaylists = [this] { return task(u"remote playlists"_s, false); };
        return s;
    }
};
} // namespace

TEST(LifecycleHandler, TheTableOfSteps)
{
    using enum LifecycleStep;
    // The lists are compared in order, so moving a step fails the test even if the set of steps is
    // unchanged.
    EXPECT_EQ(LifecycleHandler::stepsFor(LifecycleState::Paused),
              (QList<LifecycleStep>{StopHeartbeat, LogGoingToBackground, StartPush}));
    EXPECT_EQ(LifecycleHandler::stepsFor(LifecycleState::Inactive),
              (QList<LifecycleStep>{LogGoingToBackground, StartPush}));
    EXPECT_EQ(LifecycleHandler::stepsFor(LifecycleState::Resumed),
              (QList<LifecycleStep>{RestartHeartbeat, StartOpenPing, LogResumed, StartPull, StartRevocationCheck,
                                    EnsureRealtime, StartRemotePlaylistCheck}));
    EXPECT_TRUE(LifecycleHandler::stepsFor(LifecycleState::Hidden).isEmpty());
    EXPECT_TRUE(LifecycleHandler::stepsFor(LifecycleState::Detached).isEmpty());
}

TEST(LifecycleHandler, MinimisingPushesAtInactiveAndAtPausedAndStopsTheHeartbeatOnce)
{
    Services services;
    LifecycleHandler handler(services.wire());
    LogCapture log;
    // Inactive pushes, Hidden adds nothing, and Paused stops the heartbeat and pushes again.
    for (LifecycleState state : {LifecycleState::Inactive, LifecycleState::Hidden, LifecycleState::Paused})
        handler.handle(state);
    QCoreApplication::processEvents();
    EXPECT_EQ(services.calls, (QStringList{u"push"_s, u"heartbeat stop"_s, u"push"_s}));
    EXPECT_EQ(log.lines().count(u"Lifecycle: App moving to background. Triggering push to cloud..."_s), 2);
}

TEST(LifecycleHandler, ResumingStartsEverythingAndEachFailureHasItsOwnLine)
{
    Services services;
    services.pullFails = true;
    services.revocationFails = true;
    LifecycleHandler handler(services.wire());
    LogCapture log;
    handler.handle(LifecycleState::Resumed);
    QCoreApplication::processEvents();
    // The pull fails, yet the revocation check, realtime and the remote playlists are still
    // reached: one failing task does not hold back the others.
    EXPECT_EQ(services.calls, (QStringList{u"heartbeat start"_s, u"ping open"_s, u"pull"_s, u"revocation"_s,
                                           u"realtime"_s, u"remote playlists"_s}));
    EXPECT_TRUE(log.contains(u"Lifecycle: App resumed. Pulling fresh data + ensuring realtime..."_s));
    EXPECT_TRUE(log.lines().contains(u"Lifecycle Resume Pull Error: offline"_s));
    EXPECT_TRUE(log.lines().contains(u"Lifecycle Resume Revocation-Check Error: offline"_s));
}

TEST(LifecycleHandler, MissingServicesAreLeftOut)
{
    LifecycleHandler handler(LifecycleServices{});
    LogCapture log;
    handler.handle(LifecycleState::Paused);
    handler.handle(LifecycleState::Resumed);
    // One line comes from Paused and one from Resumed. Steps whose service is absent add no error
    // line of their own.
    EXPECT_EQ(log.lines().size(), 2);
}
