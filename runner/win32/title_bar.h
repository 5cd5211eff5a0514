#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace win32 {

// The current user's "AppsUseLightTheme" (Personalize settings), when it is a 32-bit value.
std::optional<std::uint32_t> readAppsUseLightTheme();

// Gives the window's title bar the user's app theme: the dark title bar (the desktop window
// manager's immersive dark mode) when apps use the dark theme, the light one otherwise;
// nothing when the setting cannot be read.
void applyWindowTheme(HWND window);

// The desktop tells every top-level window of a colour change with
// WM_DWMCOLORIZATIONCOLORCHANGED, also when the user switches between light and dark app
// mode: the theme is read again for the window the message is for. True when the message
// was that one. The program calls it from its native event filter for every message.
bool followThemeChange(const MSG &message);

} // namespace win32
