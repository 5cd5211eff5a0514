/*
 * Turns a life-cycle state into an ordered list of steps and runs them one after another on the
 * calling thread. A static function without side effects chooses the steps; run maps each one to a
 * log line or a service callback. The order is that of starting: a detached task may still be
 * running when later steps begin.
 */
#include "ui/lifecycle_handler.h"

#include "platform/async/async.h"
#include "platform/log.h"

using namespace Qt::StringLiterals;

namespace {
void startTask(const std::function<QCoro::Task<void>()> &task, const QString &failurePrefix)
{
    // Calling an empty std::function throws, so an unset service is skipped here. A QCoro task
    // starts eagerly: its part up to the first suspension runs before the next step.
    if (task)
        startDetached(task(), failurePrefix);
}

void call(const std::function<void()> &function)
{
    if (function)
        function();
}
} // namespace

LifecycleHandler::LifecycleHandler(LifecycleServices services) : m_services(std::move(services)) {}

QList<LifecycleStep> LifecycleHandler::stepsFor(LifecycleState state)
{
    using enum LifecycleStep;
    switch (state) {
    case LifecycleState::Paused:
        return {StopHeartbeat, LogGoingToBackground, StartPush};
    // The heartbeat keeps running here. No earlier state is remembered, so Inactive followed by
    // Paused starts a push for each.
    case LifecycleState::Inactive:
        return {LogGoingToBackground, StartPush};
    case LifecycleState::Resumed:
        return {RestartHeartbeat, StartOpenPing, LogResumed, StartPull, StartRevocationCheck, EnsureRealtime,
                StartRemotePlaylistCheck};
    case LifecycleState::Hidden:
    case LifecycleState::Detached:
        return {};
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about a state missing above.
    return {};
}

void LifecycleHandler::handle(LifecycleState state)
{
    const QList<LifecycleStep> steps = stepsFor(state);
    for (LifecycleStep step : steps)
        run(step);
}

void LifecycleHandler::run(LifecycleStep step)
{
    switch (step) {
    case LifecycleStep::StopHeartbeat:
        call(m_services.onAppPaused);
        break;
    case LifecycleStep::LogGoingToBackground:
        logLine(u"Lifecycle: App moving to background. Triggering push to cloud..."_s);
        break;
    case LifecycleStep::StartPush:
        startTask(m_services.pushToCloud, u"Lifecycle Sync Error: "_s);
        break;
    case LifecycleStep::RestartHeartbeat:
        call(m_services.onAppResumed);
        break;
    case LifecycleStep::StartOpenPing:
        call(m_services.pingOpen);
        break;
    case LifecycleStep::LogResumed:
        logLine(u"Lifecycle: App resumed. Pulling fresh data + ensuring realtime..."_s);
        break;
    case LifecycleStep::StartPull:
        startTask(m_services.pullFromCloud, u"Lifecycle Resume Pull Error: "_s);
        break;
    case LifecycleStep::StartRevocationCheck:
        startTask(m_services.checkSelfRevokedNow, u"Lifecycle Resume Revocation-Check Error: "_s);
        break;
    case LifecycleStep::EnsureRealtime:
        call(m_services.startRealtime);
        break;
    case LifecycleStep::StartRemotePlaylistCheck:
        startTask(m_services.checkPendingRemotePlaylists, u"Lifecycle Resume Remote-Playlist Error: "_s);
        break;
    }
}
