/*
 * Drives the notifications plugin against a notification service that the test exports on a
 * private session bus, and once against a bus address that cannot be reached. Both ends run in
 * this process: the plugin's calls leave through the connection notify_client, pass the daemon and
 * arrive at the fake's slots through notify_service, where they are recorded for comparison. The
 * daemon must be up and the service name registered before the plugin makes its first call.
 */
#include "plugins/notifications_plugin.h"

#include "support/sync_wait.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The desktop's notification service as seen on the bus: numbers what it shows.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList shown;  // "<replaces>|<summary>|<body>"
    QList<uint> closed;

public slots:
    uint Notify(const QString &, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        shown.append(QString::number(replacesId) + u'|' + summary + u'|' + body);
        // A replacement keeps the id it was given. Otherwise ids count up from 71, since m_next is
        // raised before it is returned, so they cannot be confused with the small ids the test
        // uses.
        return replacesId ? replacesId : ++m_next;
    }
    void CloseNotification(uint id) { closed.append(id); }

private:
    uint m_next = 70;
};

namespace {
// A session bus of the test's own, on a private socket.
struct NotificationBus {
    QProcess daemon;
    QString address;

    bool start()
    {
        const QString program = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (program.isEmpty())
            return false;
        daemon.start(program, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        QDeadlineTimer deadline(5000);
        // Polls in steps of 100 ms for up to 5 s. If nothing was printed by then, the line read
        // below is empty and start() returns false.
        while (!daemon.canReadLine() && !deadline.hasExpired())
            daemon.waitForReadyRead(100);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~NotificationBus()
    {
        // Qt keeps named connections in a process-wide table until they are disconnected by name,
        // so both are dropped here while the daemon still runs.
        QDBusConnection::disconnectFromBus(u"notify_service"_s);
        QDBusConnection::disconnectFromBus(u"notify_client"_s);
        daemon.kill();
        daemon.waitForFinished(2000);
    }
};

QVariantMap notification(int id, const QString &title = {}, const QString &body = {})
{
    return {{u"id"_s, id}, {u"title"_s, title}, {u"body"_s, body}};
}
} // namespace

TEST(NotificationsPlugin, ShowsReplacesAndClosesThroughTheSessionBus)
{
    NotificationBus bus;
    ASSERT_TRUE(bus.start()) << "dbus-daemon is needed (scripts/install-deps)";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, u"notify_service"_s);
    FakeNotificationServer server;
    ASSERT_TRUE(service.registerObject(u"/org/freedesktop/Notifications"_s, &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(u"org.freedesktop.Notifications"_s));

    NotificationsPlugin plugin(QDBusConnection::connectToBus(bus.address, u"notify_client"_s));
    syncWait(plugin.handle(u"show"_s, notification(7, u"Alpha — Starting Soon"_s, u"News is starting soon"_s)));
    syncWait(plugin.handle(u"show"_s, notification(7, u"Alpha — Starting Soon"_s, u"Again"_s)));
    syncWait(plugin.handle(u"cancel"_s, notification(7)));
    syncWait(plugin.handle(u"cancel"_s, notification(8))); // never shown: nothing sent
    // The plugin's id 7 was shown as the server's 71, so the second show must replace 71 and the
    // cancel must close 71, not 7.
    EXPECT_EQ(server.shown, (QStringList{u"0|Alpha — Starting Soon|News is starting soon"_s,
                                         u"71|Alpha — Starting Soon|Again"_s}));
    EXPECT_EQ(server.closed, QList<uint>{71});
}

namespace {
QStringList notificationMessages;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message) { notificationMessages.append(message); }
} // namespace

TEST(NotificationsPlugin, WithoutABusDoesNothingAndSaysSoOnce)
{
    notificationMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    {
        NotificationsPlugin plugin(QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"notify_nowhere"_s));
        syncWait(plugin.handle(u"show"_s, notification(1, u"T"_s, u"B"_s)));
        syncWait(plugin.handle(u"show"_s, notification(2, u"T"_s, u"B"_s)));
    }
    // The message handler is process-wide. It is put back only after the block above has destroyed
    // the plugin, so messages from its destructor are counted too.
    qInstallMessageHandler(previous);
    QDBusConnection::disconnectFromBus(u"notify_nowhere"_s);
    EXPECT_EQ(notificationMessages.filter(u"no session bus"_s).size(), 1);
}

#include "notifications_plugin_test.moc"
