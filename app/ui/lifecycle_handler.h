#pragma once

#include "ui/app_lifecycle.h"

#include <QList>
#include <functional>
#include <qcoro/qcorotask.h>

// What the application does as it goes to the background and comes back.
enum class LifecycleStep {
    StopHeartbeat,          // the device guard stops its heartbeat
    LogGoingToBackground,
    StartPush,              // push local changes to the cloud
    RestartHeartbeat,
    StartOpenPing,          // the activity ping with the `open` event, not forced
    LogResumed,
    StartPull,              // pull fresh data from the cloud
    StartRevocationCheck,   // has this device been signed out remotely?
    EnsureRealtime,
    StartRemotePlaylistCheck,
};

// The services the steps reach. The start-up sequence fills in what exists; a step
// whose service is missing is left out.
struct LifecycleServices {
    std::function<void()> onAppPaused;
    std::function<void()> onAppResumed;
    std::function<void()> pingOpen;
    std::function<void()> startRealtime;
    std::function<QCoro::Task<void>()> pushToCloud;
    std::function<QCoro::Task<void>()> pullFromCloud;
    std::function<QCoro::Task<void>()> checkSelfRevokedNow;
    std::function<QCoro::Task<void>()> checkPendingRemotePlaylists;
};

// Runs the steps of each new life-cycle state, in order. It only starts work: nothing
// is awaited, and each started task writes its own failure line, so one failure never
// stops the steps after it.
class LifecycleHandler {
public:
    explicit LifecycleHandler(LifecycleServices services);

    void handle(LifecycleState state);

    static QList<LifecycleStep> stepsFor(LifecycleState state);

private:
    void run(LifecycleStep step);

    LifecycleServices m_services;
};
