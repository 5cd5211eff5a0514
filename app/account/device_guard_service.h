#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "account/cloud_sync_service.h"

class Scheduler;

enum class DeviceGateState { checking, allowed };

// Starts the signed-in life of this device: registers it for the account, opens the device
// gate, starts the right first sync (the full sign-in sync for a device that was never
// registered, the automatic sync for one that was) and re-checks the registration every
// 120 s while the program is in the foreground. Every registration outcome opens the gate:
// a device that cannot reach the backend still gets in and works with its local data.
class DeviceGuardService : public QObject {
    Q_OBJECT

public:
    // What the guard asks of cloud sync; `cloudSync` binds them to the real service.
    struct Dependencies {
        Scheduler *scheduler = nullptr;
        std::function<QString()> currentUserId; // empty while nobody is signed in
        std::function<bool()> selfDeviceRegistered;
        std::function<QCoro::Task<DeviceRegisterResult>()> registerCurrentDevice;
        std::function<void()> startAutoPush;
        std::function<QCoro::Task<void>()> syncAutomatically;
        std::function<void()> startRealtime;
        std::function<QCoro::Task<void>()> syncOnLogin;
        std::function<QCoro::Task<void>()> checkSelfRevokedNow;
    };
    static Dependencies cloudSync(CloudSyncService &cloud, Scheduler &scheduler,
                                  std::function<QString()> currentUserId);

    static constexpr qint64 kRegisterLimitMs = 12'000;
    static constexpr qint64 kHeartbeatMs = 120'000;

    explicit DeviceGuardService(Dependencies dependencies, QObject *parent = nullptr);
    ~DeviceGuardService() override;

    DeviceGateState gateState() const { return m_state; }
    bool heartbeatRunning() const { return m_heartbeat != 0; }

    // The device gate was built for a session. Without a signed-in user it does nothing; a
    // gate rebuilt for the same user after it opened starts nothing again.
    QCoro::Task<void> onSessionActive();
    // The lifecycle handler's pause and resume: the heartbeat stops, and comes back on resume
    // (its first beat a whole interval later) when a session exists.
    void onAppPaused();
    void onAppResumed();
    // The signed-out event: the heartbeat stops and the next session starts from scratch.
    void onSignedOut();

signals:
    void gateStateChanged();

private:
    void setState(DeviceGateState state);
    QCoro::Task<bool> registerAndApply();
    void onAllowed();
    void startHeartbeat();
    void stopHeartbeat();
    QCoro::Task<void> beat();
    bool hasSession() const;

    Dependencies m_deps;
    DeviceGateState m_state = DeviceGateState::checking;
    quint64 m_heartbeat = 0;
    QString m_userId;
    bool m_allowedHandled = false;
    bool m_wasRegistered = false;
    bool m_beating = false;
    bool m_registering = false; // the gate's own registration (for a device not yet registered) runs
    // Moves on at every new session and sign-out: a registration answer or a first sync of an
    // earlier session must not open or start anything for the current one.
    quint64 m_session = 0;
};
