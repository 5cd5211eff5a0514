/*
 * Shows and closes desktop pop-ups over D-Bus, one for each id the caller uses. A "show" sends
 * Notify and stores the id the service answers with in `m_shown`; later calls look it up there to
 * replace or close that pop-up. Both methods test the bus first and answer null when it is down,
 * so callers see no error.
 */
#include "plugins/notifications_plugin.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDebug>
#include <qcoro/qcorodbuspendingcall.h>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kInterface = "org.freedesktop.Notifications";
constexpr auto kService = "org.freedesktop.Notifications";
constexpr auto kPath = "/org/freedesktop/Notifications";
// Leaves the pop-up's lifetime to the notification service.
constexpr int kExpireDefault = -1;
} // namespace

NotificationsPlugin::NotificationsPlugin(QDBusConnection bus) : m_bus(std::move(bus)) {}

// Tests the bus connection alone; a missing service shows up later as an error reply to Notify.
// `m_warned` keeps the log to one line per plugin object.
bool NotificationsPlugin::reachable()
{
    if (m_bus.isConnected())
        return true;
    if (!m_warned) {
        m_warned = true;
        qInfo().noquote() << u"Notifications: no session bus, reminders stay silent"_s;
    }
    return false;
}

QCoro::Task<QVariant> NotificationsPlugin::handle(QString method, QVariantMap arguments)
{
    const int id = arguments.value(u"id"_s).toInt();
    if (method == u"show") {
        if (!reachable())
            co_return QVariant();
        // The argument types decide the D-Bus signature, so the id to replace must stay a uint and
        // the expiry an int. An id of 0 asks for a new pop-up.
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), u"Notify"_s);
        // Replacing our earlier pop-up of the same id keeps one per reminder on screen.
        call << u"Tivalo"_s << m_shown.value(id, 0u) << u"tivalo"_s << arguments.value(u"title"_s).toString()
             << arguments.value(u"body"_s).toString() << QStringList() << QVariantMap() << kExpireDefault;
        QDBusPendingReply<uint> reply = co_await m_bus.asyncCall(call);
        if (reply.isError()) {
            qInfo().noquote() << u"Notifications: Notify failed: %1"_s.arg(reply.error().message());
            co_return QVariant();
        }
        // For example, the first "show" of 7 sends 0 and may get 41 back; the next sends 41, and
        // "cancel" of 7 closes 41.
        m_shown.insert(id, reply.value());
        co_return QVariant();
    }
    if (method == u"cancel") {
        const auto shown = m_shown.constFind(id);
        if (shown == m_shown.constEnd() || !reachable())
            co_return QVariant();
        // Copied first because erasing ends the iterator. The entry goes before the wait, so a
        // second "cancel" arriving meanwhile finds nothing to close.
        const uint serverId = *shown;
        m_shown.erase(shown);
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), u"CloseNotification"_s);
        call << serverId;
        co_await m_bus.asyncCall(call);
        co_return QVariant();
    }
    throw PlatformException(u"unknown_method"_s, method);
}
