#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Client of the "tivalo/secure_storage" channel: the operating system's credential store.
// Every call raises PlatformException when the store cannot be reached, so that a
// caller never mistakes "unavailable" for "no entry".
namespace SecureStorage {
inline constexpr auto kChannel = "tivalo/secure_storage";

QCoro::Task<std::optional<QString>> read(QString key);
QCoro::Task<void> write(QString key, QString value);
QCoro::Task<void> remove(QString key);
} // namespace SecureStorage
