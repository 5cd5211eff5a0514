#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Client of the "tivalo/secure_storage" channel: the operating system's credential store.
// Every call raises PlatformException when the store cannot be reached, so that a
// caller never mistakes "unavailable" for "no entry".
class PluginRegistry;

namespace SecureStorage {
inline constexpr auto kChannel = "tivalo/secure_storage";

QCoro::Task<std::optional<QString>> read(const PluginRegistry &plugins, QString key);
QCoro::Task<void> write(const PluginRegistry &plugins, QString key, QString value);
QCoro::Task<void> remove(const PluginRegistry &plugins, QString key);
} // namespace SecureStorage
