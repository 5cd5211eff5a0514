#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Client of the "tivalo/app_dirs" channel: where the application keeps its files.
// Documents and application support are the XDG application data folder; temporary
// is a private per-user folder (never a fixed name in the shared /tmp).
namespace AppDirs {
inline constexpr auto kChannel = "tivalo/app_dirs";

QCoro::Task<QString> documents();
QCoro::Task<QString> support();
QCoro::Task<QString> temporary();
} // namespace AppDirs
