#pragma once

#include <QRectF>
#include <QSizeF>
#include <qcoro/qcorotask.h>

// Client of the "tivalo/window_manager" channel: the program's top-level window.
// Sizes and positions are logical pixels. Every call raises PlatformException when the
// window manager cannot do it; aspect lock and all-workspaces are honoured where the
// windowing system offers them and accepted without effect elsewhere.
class PluginRegistry;

namespace WindowManager {
inline constexpr auto kChannel = "tivalo/window_manager";

QCoro::Task<void> ensureReady(const PluginRegistry &plugins);
QCoro::Task<void> maximize(const PluginRegistry &plugins);
QCoro::Task<bool> isFullScreen(const PluginRegistry &plugins);
QCoro::Task<void> setFullScreen(const PluginRegistry &plugins, bool fullScreen);
QCoro::Task<void> focus(const PluginRegistry &plugins);
QCoro::Task<QRectF> bounds(const PluginRegistry &plugins);
QCoro::Task<void> setBounds(const PluginRegistry &plugins, QRectF bounds);
QCoro::Task<void> setMinimumSize(const PluginRegistry &plugins, QSizeF size);
// Width divided by height; 0 removes the lock.
QCoro::Task<void> setAspectRatio(const PluginRegistry &plugins, double ratio);
QCoro::Task<void> setAlwaysOnTop(const PluginRegistry &plugins, bool onTop);
// Hides the title bar together with its caption buttons, or brings both back.
QCoro::Task<void> setTitleBarHidden(const PluginRegistry &plugins, bool hidden);
QCoro::Task<void> setVisibleOnAllWorkspaces(const PluginRegistry &plugins, bool visible, bool visibleOnFullScreen);
// Moves the window with the pointer while its button is held, from a press inside the
// content (a window without a title bar has nothing else to be dragged by).
QCoro::Task<void> startDragging(const PluginRegistry &plugins);
} // namespace WindowManager
