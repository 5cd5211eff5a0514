#pragma once

#include <QString>
#include <memory>

class QDBusConnection;

// Keeps the screen awake while a player is open: asks the desktop's screen saver over the
// session bus (org.freedesktop.ScreenSaver Inhibit, released with UnInhibit). The calls
// never block the UI thread. Without a session bus, or without a screen saver on it,
// enabling does nothing but write one log line. Enabling twice holds one inhibition;
// disabling without one does nothing.
class ScreenWakeLock {
public:
    static constexpr const char *kService = "org.freedesktop.ScreenSaver";
    static constexpr const char *kPath = "/org/freedesktop/ScreenSaver";
    static constexpr const char *kInterface = "org.freedesktop.ScreenSaver";

    // On the session bus.
    ScreenWakeLock();
    // On a given bus (tests run their own bus daemon).
    explicit ScreenWakeLock(const QDBusConnection &bus);
    ~ScreenWakeLock(); // releases a held inhibition

    void enable();
    void disable();
    // Enabled and the screen saver answered with its cookie.
    bool isHeld() const;

    struct State;

private:
    std::shared_ptr<State> d;
};
