#include "title_bar.h"

#include "host_rules.h"

#include <dwmapi.h>

namespace win32 {
namespace {
// The desktop window manager's attribute for the dark title bar (Windows 10 20H1 and
// later); older headers do not name it.
constexpr DWORD kImmersiveDarkMode = 20;
constexpr UINT kColorizationChanged = 0x0320; // WM_DWMCOLORIZATIONCOLORCHANGED
} // namespace

std::optional<std::uint32_t> readAppsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // RRF_RT_REG_DWORD: a value of any other type fails the read.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

void applyWindowTheme(HWND window)
{
    const std::optional<bool> dark = darkTitleBarFor(readAppsUseLightTheme());
    if (!dark)
        return;
    const BOOL enable = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kImmersiveDarkMode, &enable, sizeof(enable));
}

bool followThemeChange(const MSG &message)
{
    if (message.message != kColorizationChanged)
        return false;
    applyWindowTheme(message.hwnd);
    return true;
}

} // namespace win32
