#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class DeviceGuardService;

// The device gate in front of a signed-in user's screens: when created it tells the device
// guard that a session is active (which registers this device for the user), and it lets
// its content through once the guard's state is `allowed`; until then the gate shows the
// brand loader.
class DeviceGateModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool allowed READ allowed NOTIFY allowedChanged)

public:
    // From the context of the engine that creates it, once it is complete.
    explicit DeviceGateModel(QObject *parent = nullptr);
    explicit DeviceGateModel(DeviceGuardService *guard, QObject *parent = nullptr);
    ~DeviceGateModel() override;

    bool allowed() const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void allowedChanged();

private:
    void attach(DeviceGuardService *guard);

    bool m_fromContext = false; // until complete: the guard is still to come
    QPointer<DeviceGuardService> m_guard;
};
