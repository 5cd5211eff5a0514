#pragma once

#include "platform/async/guard.h"

#include <QCborMap>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class AppContext;

// The devices the signed-in account is registered on, newest sign-in first, and the remote
// sign-out of one of the others. The list is read when the page is first shown and again
// on every refresh and after every confirmed sign-out; each finished read replaces it
// wholesale. A failed read shows an empty list, a failed sign-out is only logged.
class DeviceManagementModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY devicesChanged)
    Q_PROPERTY(QString currentDeviceId READ currentDeviceId NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)

public:
    struct Services {
        // This install's device id; none when it cannot be read.
        std::function<QCoro::Task<std::optional<QString>>()> currentId;
        // The account's registry rows that are not revoked, newest sign-in first; empty on failure.
        std::function<QCoro::Task<QList<QCborMap>>()> activeDevices;
        // Asks the registry to sign that device out; failures are logged by the service.
        std::function<QCoro::Task<void>(QString deviceId)> removeDevice;
    };
    static Services servicesFor(AppContext &context);

    // One card of the list as the page draws it: `deviceId`, `name` (the unknown-device
    // text when absent), `phone` (the platform names Android or iOS in any letter case),
    // `lastLogin` (the "Last sign-in: dd.MM.yyyy" line, empty when the stamp does not read
    // as a date and time) and `current` (this install's row).
    static QVariantMap card(const QCborMap &row, const QString &currentId,
                            const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The date of a registry stamp in `zone` as dd.MM.yyyy; empty when it is no date and time.
    static QString lastLoginDate(const QCborValue &stamp, const QTimeZone &zone);

    explicit DeviceManagementModel(QObject *parent = nullptr); // services from the engine's context
    explicit DeviceManagementModel(Services services, QObject *parent = nullptr);
    ~DeviceManagementModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool loading() const { return m_loading; }
    QString currentDeviceId() const { return m_currentId; }
    QVariantList devices() const { return m_devices; }

    Q_INVOKABLE void load();
    // After the user confirmed the sign-out of that device.
    Q_INVOKABLE void removeConfirmed(const QString &deviceId);

    QCoro::Task<void> runLoad();
    QCoro::Task<void> runRemove(QString deviceId);

signals:
    void devicesChanged();

private:
    Services m_services;
    bool m_fromContext = false;
    bool m_loading = true;
    QString m_currentId;
    QVariantList m_devices;
    Guard::Source m_guards{this};
};
