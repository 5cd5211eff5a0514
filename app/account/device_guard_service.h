#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

enum class DeviceGateState { checking, allowed };

// Lets a signed-in user past the device gate once this device is registered for the
// account. Device registration, the heartbeat and the start of cloud sync belong to the
// account service, which does not exist yet: until then a session is let through at once,
// and pausing and resuming have no heartbeat to stop or start.
class DeviceGuardService : public QObject {
    Q_OBJECT

public:
    // `currentUserId` answers the signed-in user's id, empty when nobody is signed in;
    // `onNewSession` starts what a fresh session needs (registration, the sign-in sync).
    explicit DeviceGuardService(std::function<QString()> currentUserId, std::function<void()> onNewSession = {},
                                QObject *parent = nullptr);
    ~DeviceGuardService() override;


    DeviceGateState gateState() const { return m_state; }

    // Does nothing without a signed-in user. For a new user, or while the gate is still
    // checking, remembers the user and lets the session through.
    QCoro::Task<void> onSessionActive();
    void onAppPaused();
    void onAppResumed();

signals:
    void gateStateChanged();

private:
    void setState(DeviceGateState state);

    std::function<QString()> m_currentUserId;
    std::function<void()> m_onNewSession;
    DeviceGateState m_state = DeviceGateState::checking;
    QString m_lastUserId;
};
