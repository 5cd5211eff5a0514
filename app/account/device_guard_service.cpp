/*
 * Holds a signed-in user at a gate until the device's registration attempt has ended, then starts
 * synchronisation and keeps a heartbeat running. A new session enters through onSessionActive: a
 * device already marked registered passes at once and refreshes its row in the background, another
 * one waits for registerAndApply. Both ways meet in onAllowed, which starts the sync once per
 * session. A session counter ties each suspended coroutine to the sign-in it began under, so late
 * results of an earlier session are dropped.
 */
#include "account/device_guard_service.h"

#include "platform/async/async.h"
#include "platform/async/time_limit.h"
#include "platform/clock.h"
#include "platform/log.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// The lambdas hold `cloud` by reference and the scheduler is kept as a pointer, so both must
// outlive the service built from the result.
DeviceGuardService::Dependencies DeviceGuardService::cloudSync(CloudSyncService &cloud, Scheduler &scheduler,
                                                               std::function<QString()> currentUserId)
{
    Dependencies deps;
    deps.scheduler = &scheduler;
    deps.currentUserId = std::move(currentUserId);
    deps.selfDeviceRegistered = [&cloud] { return cloud.selfDeviceRegistered(); };
    deps.registerCurrentDevice = [&cloud] { return cloud.registerCurrentDevice(); };
    deps.startAutoPush = [&cloud] { cloud.startAutoPush(); };
    deps.syncAutomatically = [&cloud] { return cloud.syncAutomatically(); };
    deps.startRealtime = [&cloud] { cloud.startRealtime(); };
    deps.syncOnLogin = [&cloud] { return cloud.syncOnLogin(); };
    deps.checkSelfRevokedNow = [&cloud] { return cloud.checkSelfRevokedNow(); };
    return deps;
}

DeviceGuardService::DeviceGuardService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.scheduler);
}

DeviceGuardService::~DeviceGuardService() { stopHeartbeat(); }

bool DeviceGuardService::hasSession() const { return m_deps.currentUserId && !m_deps.currentUserId().isEmpty(); }

QCoro::Task<void> DeviceGuardService::onSessionActive()
{
    const QString userId = m_deps.currentUserId ? m_deps.currentUserId() : QString();
    if (userId.isEmpty())
        co_return;
    // The gate was rebuilt for the session it already let through.
    if (userId == m_userId && m_state != DeviceGateState::checking)
        co_return;
    const bool sameSession = userId == m_userId;
    // Rebuilt while its registration still runs: that registration opens the gate.
    if (sameSession && m_registering)
        co_return;
    // Written only after `sameSession` was computed from the old value.
    m_userId = userId;
    if (!sameSession) {
        ++m_session;
        m_allowedHandled = false;
    }
    // Read before registration runs, because a successful registration may change the answer and
    // onAllowed must still tell a first sign-in from a returning device.
    m_wasRegistered = m_deps.selfDeviceRegistered && m_deps.selfDeviceRegistered();
    if (m_wasRegistered) {
        // The first sync starts before the gate opens: the first-sync gate behind it joins
        // the pull that is already running.
        onAllowed();
        setState(DeviceGateState::allowed);
        // Refreshes the registry row in the background; the gate is already open.
        startDetached([](QPointer<DeviceGuardService> self) -> QCoro::Task<void> {
            if (self)
                co_await self->registerAndApply();
        }(this), u"DeviceGuard: "_s);
        startHeartbeat();
        co_return;
    }
    setState(DeviceGateState::checking);
    const QPointer<DeviceGuardService> self(this);
    const quint64 session = m_session;
    m_registering = true;
    co_await registerAndApply();
    // After a sign-out or a change of user, `m_registering` belongs to the newer session and must
    // not be cleared here.
    if (!self || session != m_session)
        co_return;
    m_registering = false;
    startHeartbeat();
}

// Opens the gate even when registration fails or times out; only the return value tells success.
// The heartbeat tries again later while the device stays unregistered.
QCoro::Task<bool> DeviceGuardService::registerAndApply()
{
    const QPointer<DeviceGuardService> self(this);
    const quint64 session = m_session;
    // Shared with the attempt, so its write has a valid target whichever of the two coroutines
    // ends last.
    auto result = std::make_shared<DeviceRegisterResult>(DeviceRegisterResult::failed);
    TimeLimitOutcome outcome;
    if (m_deps.registerCurrentDevice) {
        // Takes its inputs as parameters, not captures: parameters are copied into the coroutine
        // frame, while captures would die with the lambda object.
        auto attempt = [](std::function<QCoro::Task<DeviceRegisterResult>()> call,
                          std::shared_ptr<DeviceRegisterResult> into) -> QCoro::Task<void> {
            *into = co_await call();
        };
        outcome = co_await runWithin(*m_deps.scheduler, kRegisterLimitMs,
                                     attempt(m_deps.registerCurrentDevice, result));
    }
    if (!outcome.finished()) {
        logLine(u"DeviceGuard: kayıt zaman aşımı/hata: "_s + outcome.error);
        *result = DeviceRegisterResult::failed;
    }
    if (!self || session != m_session)
        co_return false;
    onAllowed();
    setState(DeviceGateState::allowed);
    co_return outcome.finished() && *result == DeviceRegisterResult::ok;
}

void DeviceGuardService::onAllowed()
{
    // Repeated registrations from the heartbeat get here too; without this check each would start
    // another sync.
    if (m_allowedHandled)
        return;
    m_allowedHandled = true;
    if (m_wasRegistered) {
        if (m_deps.startAutoPush)
            m_deps.startAutoPush();
        if (m_deps.syncAutomatically) {
            startDetached([](QPointer<DeviceGuardService> self, Dependencies deps, quint64 session) -> QCoro::Task<void> {
                co_await deps.syncAutomatically();
                // Realtime starts only if the same session still runs once the sync is through; a
                // sign-out meanwhile has raised the counter.
                if (self && session == self->m_session && deps.startRealtime)
                    deps.startRealtime();
            }(this, m_deps, m_session), u"DeviceGuard: "_s);
        }
        return;
    }
    if (m_deps.syncOnLogin)
        startDetached(m_deps.syncOnLogin(), u"CloudSync syncOnLogin Error: "_s);
}

void DeviceGuardService::startHeartbeat()
{
    // Cancelling first keeps a single timer however often this is called.
    stopHeartbeat();
    m_heartbeat = m_deps.scheduler->periodic(kHeartbeatMs, this, [this] {
        startDetached(beat(), u"DeviceGuard: "_s);
    });
}

void DeviceGuardService::stopHeartbeat()
{
    if (m_heartbeat)
        m_deps.scheduler->cancel(m_heartbeat);
    // Zero means no timer runs, which onAppResumed relies on.
    m_heartbeat = 0;
}

QCoro::Task<void> DeviceGuardService::beat()
{
    // A slow beat (the revocation check may take 15 s) lets the next ones pass.
    if (m_beating || !hasSession())
        co_return;
    m_beating = true;
    const QPointer<DeviceGuardService> self(this);
    if (m_deps.checkSelfRevokedNow)
        co_await m_deps.checkSelfRevokedNow();
    // The session is checked again because the revocation check may just have ended it;
    // registering then would be for nobody.
    if (self && hasSession() && m_deps.selfDeviceRegistered && !m_deps.selfDeviceRegistered())
        co_await registerAndApply();
    if (self)
        m_beating = false;
}

void DeviceGuardService::onAppPaused() { stopHeartbeat(); }

void DeviceGuardService::onAppResumed()
{
    if (!m_heartbeat && hasSession())
        startHeartbeat();
}

void DeviceGuardService::onSignedOut()
{
    stopHeartbeat();
    // Example: a registration begun in session 1 is pending, sign-out makes it 2 and the next
    // sign-in 3; the late result compares 1 with 3 and is dropped.
    ++m_session;
    // With the id empty, even the same user signing in again counts as a new session, which resets
    // `m_allowedHandled`.
    m_userId.clear();
    m_registering = false;
    setState(DeviceGateState::checking);
}

void DeviceGuardService::setState(DeviceGateState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit gateStateChanged();
}
