#pragma once

class QByteArray;
class QWindow;

// What X11 offers beyond Qt's own window API: an aspect-ratio lock through the size hints
// and the "all workspaces" desktop of the window-manager conventions. Each returns false,
// doing nothing, when the program does not run on X11.
namespace X11WindowHints {
// Width over height; 0 or less removes the lock. Qt rewrites the size hints whenever it
// changes the window's geometry or size limits, so callers apply it again after those.
bool setAspectRatio(QWindow *window, double ratio);
bool setOnAllWorkspaces(QWindow *window, bool allWorkspaces);
// The look the window manager gives the title bar (_GTK_THEME_VARIANT): "dark" or "light".
bool setThemeVariant(QWindow *window, const QByteArray &variant);
} // namespace X11WindowHints
