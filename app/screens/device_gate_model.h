#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class DeviceGuardService;

// The device gate in front of a signed-in user's screens: when created it tells the device
// guard that a session is active (which registers this device for the user), and it lets
// its content through once the guard's state is `allowed`; until then the gate shows the
// brand loader.
class DeviceGateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool allowed READ allowed NOTIFY allowedChanged)

public:
    // From the running application's context.
    explicit DeviceGateModel(QObject *parent = nullptr);
    explicit DeviceGateModel(DeviceGuardService *guard, QObject *parent = nullptr);
    ~DeviceGateModel() override;

    bool allowed() const;

signals:
    void allowedChanged();

private:
    QPointer<DeviceGuardService> m_guard;
};
