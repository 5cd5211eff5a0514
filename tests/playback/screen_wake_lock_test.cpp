/*
 * Runs a wake lock against a real D-Bus daemon with a fake screen saver behind it, and against
 * buses where no screen saver can answer. Requests go out on a client connection, the fake records
 * them through the service connection, and answers arrive while the event loop runs. A test
 * therefore acts, spins the loop until the expected state shows, and then asserts. Connection
 * names are shared by the whole process, so they are given up before another test reuses them.
 */
#include "playback/screen_wake_lock.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The desktop's screen saver as seen on the bus: hands out cookies and remembers which are
// held.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList reasons;
    QList<uint> held;

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        reasons.append(application + u": "_s + reason);
        // Counts up before use, so the first cookie is 41 and the second 42; a repeated Inhibit
        // would show up here as a second entry.
        held.append(++m_next);
        return m_next;
    }
    void UnInhibit(uint cookie) { held.removeAll(cookie); }

private:
    uint m_next = 40;
};

namespace {
// A session bus of the test's own, on a private socket.
struct PrivateBus {
    QProcess daemon;
    QString address;
    QString name = u"wake_lock_test_bus"_s;

    bool start()
    {
        const QString program = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (program.isEmpty())
            return false;
        // Without forking, the daemon stays the direct child that kill() ends, and descriptor 1 is
        // the standard output from which readLine() takes the address.
        daemon.start(program, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        QDeadlineTimer deadline(5000);
        while (!daemon.canReadLine() && !deadline.hasExpired())
            daemon.waitForReadyRead(100);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    QDBusConnection connect(const QString &as) { return QDBusConnection::connectToBus(address, as); }
    ~PrivateBus()
    {
        // Qt keeps connections in a process-wide table by name; one left behind would be handed
        // out by the next connect() with that name, still tied to the dead bus.
        QDBusConnection::disconnectFromBus(u"service"_s);
        QDBusConnection::disconnectFromBus(u"client"_s);
        daemon.kill();
        daemon.waitForFinished(2000);
    }
};

// Gives up quietly after 5 s, so callers assert the condition again afterwards.
void waitUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}
} // namespace

TEST(ScreenWakeLock, InhibitsTheScreenSaverWhileEnabled)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.start()) << "dbus-daemon is needed (scripts/install-deps)";
    QDBusConnection service = bus.connect(u"service"_s);
    ASSERT_TRUE(service.isConnected());
    FakeScreenSaver saver;
    // The object goes up before the service name, so whoever finds the name finds the object too.
    ASSERT_TRUE(service.registerObject(QString::fromLatin1(ScreenWakeLock::kPath), &saver, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(ScreenWakeLock::kService)));

    {
        ScreenWakeLock lock(bus.connect(u"client"_s));
        lock.enable();
        lock.enable(); // one inhibition
        waitUntil([&] { return lock.isHeld(); });
        EXPECT_TRUE(lock.isHeld());
        EXPECT_EQ(saver.held.size(), 1);
        EXPECT_EQ(saver.reasons.size(), 1);
        lock.disable();
        waitUntil([&] { return saver.held.isEmpty(); });
        EXPECT_TRUE(saver.held.isEmpty());
        lock.disable(); // nothing held: nothing to do

        // Disabled before the answer came: the inhibition is handed straight back.
        lock.enable();
        lock.disable();
        // Nothing is held when this wait begins, so it also asks for the second reason; otherwise
        // it could end before the new Inhibit has arrived.
        waitUntil([&] { return saver.reasons.size() == 2 && saver.held.isEmpty(); });
        EXPECT_FALSE(lock.isHeld());
        EXPECT_TRUE(saver.held.isEmpty());

        lock.enable();
        // The cookie must be in before the scope ends, because the destructor is tested with an
        // inhibition held.
        waitUntil([&] { return lock.isHeld(); });
    }
    // Destroyed while held: released.
    waitUntil([&] { return saver.held.isEmpty(); });
    EXPECT_TRUE(saver.held.isEmpty());
}

TEST(ScreenWakeLock, WithoutABusDoesNothingButOneLogLine)
{
    LogCapture log;
    ScreenWakeLock lock(QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"nobus"_s));
    lock.enable();
    lock.disable();
    lock.enable();
    EXPECT_FALSE(lock.isHeld());
    int lines = 0;
    for (const QString &line : log.lines())
        lines += line.startsWith(u"Wake lock unavailable"_s) ? 1 : 0;
    EXPECT_EQ(lines, 1);
    QDBusConnection::disconnectFromBus(u"nobus"_s);
}

TEST(ScreenWakeLock, ABusWithoutAScreenSaverIsLoggedOnce)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    LogCapture log;
    ScreenWakeLock lock(bus.connect(u"client"_s));
    lock.enable();
    waitUntil([&] { return log.contains(u"Wake lock unavailable"_s); });
    lock.disable();
    lock.enable();
    // The bus answers in order: once a later call is answered, so is the second Inhibit.
    QDBusConnection client = bus.connect(u"client"_s);
    client.call(QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                               u"org.freedesktop.DBus"_s, u"GetId"_s));
    // The blocking call hands back its own reply; the answer to the Inhibit still has to be
    // delivered by the event loop.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(lock.isHeld());
    int lines = 0;
    for (const QString &line : log.lines())
        lines += line.startsWith(u"Wake lock unavailable"_s) ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

#include "screen_wake_lock_test.moc"
