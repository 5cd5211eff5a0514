#pragma once

#include "platform/plugins/plugin_registry.h"

#include <QDBusConnection>
#include <QHash>

// The desktop's notification pop-ups behind the "tivalo/notifications" channel, through the
// freedesktop notification service on the session bus. Without a session bus or the service
// every call does nothing and one log line says so.
class NotificationsPlugin : public MethodChannelHandler {
public:
    // `bus` is the session bus unless a test hands its own.
    explicit NotificationsPlugin(QDBusConnection bus = QDBusConnection::sessionBus());
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

private:
    bool reachable();

    QDBusConnection m_bus;
    bool m_warned = false;
    QHash<int, uint> m_shown; // our id → the service's id, for replacing and closing
};
