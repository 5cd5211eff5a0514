#pragma once

#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

// Client of the "tivalo/deep_links" channel: links with the "tivalo" scheme that the
// desktop opens with this program. The first start of the program receives its own link;
// a later start hands its link to the running program and ends.
class PluginRegistry;

namespace DeepLinks {
inline constexpr auto kChannel = "tivalo/deep_links";

// The link the program was started with, if any.
QCoro::Task<std::optional<QUrl>> initialLink(const PluginRegistry &plugins);
// The next link a later start handed over; waits until one comes.
QCoro::Task<QUrl> nextLink(const PluginRegistry &plugins);
} // namespace DeepLinks
