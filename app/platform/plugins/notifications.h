#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class PluginRegistry;

// Client of the "tivalo/notifications" channel: the desktop's notification pop-ups. The
// program calls it when something is due; the desktop keeps nothing scheduled for a program
// that is closed. Calls raise PlatformException when the plugin fails; a desktop without a
// notification service answers quietly.
namespace Notifications {
inline constexpr auto kChannel = "tivalo/notifications";

// Shows (or replaces) the notification `id`.
QCoro::Task<void> show(const PluginRegistry &plugins, int id, QString title, QString body);
// Takes the notification `id` down if it is shown; nothing when it is not.
QCoro::Task<void> cancel(const PluginRegistry &plugins, int id);
} // namespace Notifications
