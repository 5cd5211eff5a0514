#include "title_bar_theme.h"

#include "plugins/x11_window_hints.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {
const QString kPortalService = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kSettingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString kAppearance = u"org.freedesktop.appearance"_s;
const QString kColorScheme = u"color-scheme"_s;

// The older "Read" wraps the value in one more variant than "ReadOne".
QVariant unwrapped(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}
} // namespace

TitleBarTheme::TitleBarTheme(QWindow *window, QDBusConnection bus, QObject *parent)
    : QObject(parent), m_window(window), m_bus(std::move(bus))
{
}

QByteArray TitleBarTheme::variantFor(uint colorScheme) { return colorScheme == 1 ? "dark"_ba : "light"_ba; }

void TitleBarTheme::start()
{
    // Under Wayland the compositor draws decorations from its own settings.
    if (QGuiApplication::platformName() != u"xcb" || !m_bus.isConnected())
        return;
    // Matched by path and interface, not by the portal's name: Qt's tracking of the name's
    // owner made the connection fail now and then when the portal was already running.
    if (!m_bus.connect(QString(), kPortalPath, kSettingsInterface, u"SettingChanged"_s, this,
                       SLOT(settingChanged(QDBusMessage))))
        qWarning("TitleBarTheme: cannot follow the portal's changes");
    auto ask = [this](const QString &method, auto onError) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
        call << kAppearance << kColorScheme;
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, onError](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *finished;
            if (reply.isError())
                onError(reply.error());
            else
                apply(reply.value().variant());
        });
    };
    // Portals before version 2 have only "Read"; a desktop without a portal answers neither.
    ask(u"ReadOne"_s, [ask](const QDBusError &error) {
        if (error.type() == QDBusError::UnknownMethod)
            ask(u"Read"_s, [](const QDBusError &) {});
    });
}

void TitleBarTheme::settingChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == kAppearance && arguments[1].toString() == kColorScheme)
        apply(arguments[2]);
}

void TitleBarTheme::apply(const QVariant &value)
{
    const QVariant scheme = unwrapped(value);
    bool ok = false;
    const uint number = scheme.toUInt(&ok);
    if (!ok || !m_window)
        return;
    X11WindowHints::setThemeVariant(m_window, variantFor(number));
}
