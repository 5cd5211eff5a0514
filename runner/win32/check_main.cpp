// The Windows pieces of the program, linked into a small executable of their own with
// mingw-w64 (`make check-win32`): no Windows build of Qt, QCoro or libmpv exists on this
// desktop, so the program itself cannot be built for Windows here. This entry runs the
// pieces in the order the program does: console, COM, arguments, a hidden window at the
// DPI-scaled place with the user's title-bar theme, the message loop. It is never run.
#include "com_apartment.h"
#include "console.h"
#include "host_rules.h"
#include "title_bar.h"

#include <windows.h>

#include <shellscalingapi.h>

#include <cstdio>

namespace {
LRESULT CALLBACK checkWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

unsigned dpiNear(POINT point)
{
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (FAILED(GetDpiForMonitor(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        return 96;
    return dpiX;
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    win32::attachConsole();
    const win32::ComApartment com;
    const std::vector<std::string> arguments = win32::commandLineArguments();
    std::printf("%zu arguments\n", arguments.size());

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = checkWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow
    windowClass.lpszClassName = L"TivaloWin32Check";
    if (!RegisterClassExW(&windowClass))
        return 1;

    const win32::PixelRect rect = win32::scaleToDpi(10, 10, 1280, 720, dpiNear(POINT{10, 10}));
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Tivalo", WS_OVERLAPPEDWINDOW, rect.x, rect.y,
                                  rect.width, rect.height, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    win32::applyWindowTheme(window);
    ShowWindow(window, SW_SHOWNORMAL);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        win32::followThemeChange(message);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
