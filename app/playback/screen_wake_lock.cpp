/*
 * Holds a screen inhibition over D-Bus: an Inhibit call is answered with a cookie, and UnInhibit
 * gives that cookie back. The calls do not block, so the owner may change its mind or destroy the
 * lock before the answer comes. `wanted` therefore records the latest wish, and the reply handler
 * decides by it whether to keep the cookie or return it.
 */
#include "playback/screen_wake_lock.h"

#include "platform/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <optional>

using namespace Qt::StringLiterals;

struct ScreenWakeLock::State {
    explicit State(const QDBusConnection &connection) : bus(connection) {}

    QDBusConnection bus;
    bool wanted = false;      // enabled by the owner
    bool asking = false;      // an Inhibit call is on its way
    // Set exactly while an inhibition is held.
    std::optional<quint32> cookie;
    bool unavailableLogged = false;

    QDBusMessage call(const QString &method) const
    {
        return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                              QString::fromLatin1(kInterface), method);
    }

    // Logs only the first reason, so repeated enable() calls do not fill the log.
    void noteUnavailable(const QString &why)
    {
        if (unavailableLogged)
            return;
        unavailableLogged = true;
        logLine(u"Wake lock unavailable: "_s + why);
    }

    // Sends the call without waiting for its reply.
    void release(quint32 value)
    {
        if (!bus.isConnected())
            return;
        QDBusMessage message = call(u"UnInhibit"_s);
        message << value;
        bus.asyncCall(message);
    }
};

ScreenWakeLock::ScreenWakeLock()
    : d(std::make_shared<State>(QDBusConnection::sessionBus()))
{
}

ScreenWakeLock::ScreenWakeLock(const QDBusConnection &bus)
    : d(std::make_shared<State>(bus))
{
}

ScreenWakeLock::~ScreenWakeLock()
{
    disable();
}

bool ScreenWakeLock::isHeld() const
{
    return d->cookie.has_value();
}

void ScreenWakeLock::enable()
{
    d->wanted = true;
    // Keeps it to one inhibition at a time. If disable() and enable() both come while a call is on
    // its way, its reply serves the new wish.
    if (d->cookie || d->asking)
        return;
    if (!d->bus.isConnected()) {
        d->noteUnavailable(u"no session bus"_s);
        return;
    }
    QDBusMessage message = d->call(u"Inhibit"_s);
    message << u"Tivalo"_s << u"Playing video"_s;
    d->asking = true;
    auto *watcher = new QDBusPendingCallWatcher(d->bus.asyncCall(message));
    std::weak_ptr<State> weak = d;
    // The weak pointer lets the state go while the call runs; the bus is captured separately so
    // that the cookie can still be returned then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [weak, bus = d->bus](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<quint32> reply = *w;
        const std::shared_ptr<State> state = weak.lock();
        if (!state) {
            // The lock went away while asking: give the inhibition straight back.
            if (!reply.isError() && bus.isConnected()) {
                QDBusMessage message = QDBusMessage::createMethodCall(
                    QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                    u"UnInhibit"_s);
                message << reply.value();
                QDBusConnection(bus).asyncCall(message);
            }
            return;
        }
        // Cleared on errors too, so a later enable() can ask again.
        state->asking = false;
        if (reply.isError()) {
            state->noteUnavailable(reply.error().message());
            return;
        }
        // disable() may have run since the call was sent; the cookie is then returned at once.
        if (state->wanted)
            state->cookie = reply.value();
        else
            state->release(reply.value());
    });
}

void ScreenWakeLock::disable()
{
    d->wanted = false;
    // With a call still on its way there is no cookie yet; clearing `wanted` makes the reply
    // handler release it.
    if (!d->cookie)
        return;
    const quint32 cookie = *d->cookie;
    d->cookie.reset();
    d->release(cookie);
}
