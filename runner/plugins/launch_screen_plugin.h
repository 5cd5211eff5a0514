#pragma once

#include "platform/plugins/plugin_registry.h"

#include <QPointer>
#include <functional>

class QWindow;

// The launch screen behind the "tivalo/launch_screen" channel: while the application holds
// it ("hold"), the program's window stays hidden, so no half-built frame is ever shown;
// "release" shows it. The window never stays hidden for good: once the program is ready to
// show it, a hold lasts at most `kMaxHoldMs`.
class LaunchScreenPlugin : public MethodChannelHandler {
public:
    // The launch intro gives its animation the same bound before it plays without it.
    static constexpr int kMaxHoldMs = 3500;

    // Runs `callback` once after `ms` milliseconds; a single-shot timer when not given.
    using Timer = std::function<void(int ms, std::function<void()> callback)>;

    explicit LaunchScreenPlugin(QWindow *window, Timer timer = {});

    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

    // The program has handed control to the application: show the window now unless a hold
    // is on, and otherwise at the release or after the longest hold, whichever comes first.
    void windowReady();

private:
    void show();

    QPointer<QWindow> m_window;
    Timer m_timer;
    bool m_held = false;
    bool m_ready = false;
    bool m_shown = false;
};
