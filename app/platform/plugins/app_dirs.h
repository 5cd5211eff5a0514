#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Client of the "tivalo/app_dirs" channel: where the application keeps its files.
// Documents and application support are the XDG application data folder; temporary
// is a private per-user folder (never a fixed name in the shared /tmp).
class PluginRegistry;

namespace AppDirs {
inline constexpr auto kChannel = "tivalo/app_dirs";

QCoro::Task<QString> documents(const PluginRegistry &plugins);
QCoro::Task<QString> support(const PluginRegistry &plugins);
QCoro::Task<QString> temporary(const PluginRegistry &plugins);
} // namespace AppDirs
