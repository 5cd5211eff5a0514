#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>

class QWindow;

// Gives the window manager the desktop's colour scheme for the window's title bar. The
// desktop tells it through the settings portal ("color-scheme" of "org.freedesktop.appearance"
// over the session bus); the window carries it as the X11 property _GTK_THEME_VARIANT,
// "dark" or "light", which window managers read to draw the title bar. A later change of the
// desktop's scheme is followed. Without a portal, or off X11, it does nothing.
class TitleBarTheme : public QObject {
    Q_OBJECT
public:
    TitleBarTheme(QWindow *window, QDBusConnection bus, QObject *parent = nullptr);

    // Asks the portal once (without waiting for its answer) and follows its changes.
    void start();

    // The portal's value: 1 asks for dark; 0 (no preference) and 2 are the light look.
    static QByteArray variantFor(uint colorScheme);

public slots:
    // The portal's change signal (group, key, value); the bus delivers only to public slots.
    void settingChanged(const QDBusMessage &message);

private:
    void apply(const QVariant &value);

    QPointer<QWindow> m_window;
    QDBusConnection m_bus;
};
