#pragma once

#include <QRectF>
#include <QSizeF>
#include <qcoro/qcorotask.h>

// Client of the "tivalo/window_manager" channel: the program's top-level window.
// Sizes and positions are logical pixels. Every call raises PlatformException when the
// window manager cannot do it; aspect lock and all-workspaces are honoured where the
// windowing system offers them and accepted without effect elsewhere.
namespace WindowManager {
inline constexpr auto kChannel = "tivalo/window_manager";

QCoro::Task<void> ensureReady();
QCoro::Task<void> maximize();
QCoro::Task<bool> isFullScreen();
QCoro::Task<void> setFullScreen(bool fullScreen);
QCoro::Task<void> focus();
QCoro::Task<QRectF> bounds();
QCoro::Task<void> setBounds(QRectF bounds);
QCoro::Task<void> setMinimumSize(QSizeF size);
// Width divided by height; 0 removes the lock.
QCoro::Task<void> setAspectRatio(double ratio);
QCoro::Task<void> setAlwaysOnTop(bool onTop);
// Hides the title bar together with its caption buttons, or brings both back.
QCoro::Task<void> setTitleBarHidden(bool hidden);
QCoro::Task<void> setVisibleOnAllWorkspaces(bool visible, bool visibleOnFullScreen);
} // namespace WindowManager
