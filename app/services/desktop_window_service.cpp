/*
 * Switches the main window between normal, full-screen and small floating display through
 * WindowManager. Entering floating saves the window's bounds and works out a size and corner
 * position; leaving undoes the settings and gives the bounds back. The flag and saved bounds are
 * file-wide, so all callers share one floating state. Cosmetic steps swallow their exceptions,
 * while the others let them reach the caller.
 */
#include "services/desktop_window_service.h"

#include "platform/screen_info.h"
#include "platform/window_manager.h"

#include <QRectF>
#include <cmath>

namespace {
bool g_floating = false;
// The bounds the window had when it started floating; given back when it stops.
std::optional<QRectF> g_savedBounds;

// The result is finite and above the accepted minimum, or the default, because enterFloating
// divides by it. The isfinite test is needed for NaN, which would pass the `<=` comparison.
double floatingAspectRatio(std::optional<double> given)
{
    if (!given || !std::isfinite(*given) || *given <= DesktopWindowService::kMinAcceptedAspectRatio)
        return DesktopWindowService::kDefaultAspectRatio;
    return *given;
}

// The bottom-right corner of the primary display's visible area, inside the margin.
QCoro::Task<QPointF> floatingPosition(double height)
{
    const double width = DesktopWindowService::kFloatingWidth;
    const double margin = DesktopWindowService::kFloatingMargin;
    try {
        const ScreenInfo::Display display = co_await ScreenInfo::primaryDisplay();
        const QSizeF visible = display.visibleSize.value_or(display.size);
        const QPointF origin = display.visiblePosition.value_or(QPointF(0, 0));
        // Subtracts the window's size and the margin from the far edges. For instance, with origin
        // x 0, visible width 1920, window width 400 and margin 20, x would be 1500.
        const QPointF position(
            origin.x() + visible.width() - width - margin, origin.y() + visible.height() - height - margin);
        if (std::isfinite(position.x()) && std::isfinite(position.y()))
            co_return position;
    } catch (...) {
    }
    co_return QPointF(DesktopWindowService::kFallbackPosition, DesktopWindowService::kFallbackPosition);
}
} // namespace

QCoro::Task<void> DesktopWindowService::init()
{
    // Outside the try block: a failure here reaches the caller, while a failed maximize is
    // ignored.
    co_await WindowManager::ensureReady();
    try {
        co_await WindowManager::maximize();
    } catch (...) {
    }
}

QCoro::Task<bool> DesktopWindowService::isFullScreen() { co_return co_await WindowManager::isFullScreen(); }

QCoro::Task<bool> DesktopWindowService::toggleFullScreen()
{
    const bool wasFullScreen = co_await WindowManager::isFullScreen();
    co_await WindowManager::setFullScreen(!wasFullScreen);
    try {
        co_await WindowManager::focus();
    } catch (...) {
    }
    // The state that was requested; the window is not asked again after the change.
    co_return !wasFullScreen;
}

QCoro::Task<void> DesktopWindowService::exitFullScreen()
{
    try {
        if (co_await WindowManager::isFullScreen()) {
            co_await WindowManager::setFullScreen(false);
            co_await WindowManager::focus();
        }
    } catch (...) {
    }
}

QCoro::Task<void> DesktopWindowService::enterFloating(std::optional<double> aspectRatio)
{
    if (g_floating)
        co_return;
    g_savedBounds = co_await WindowManager::bounds();
    if (co_await WindowManager::isFullScreen())
        co_await WindowManager::setFullScreen(false);

    const double ratio = floatingAspectRatio(aspectRatio);
    // Width is fixed and height follows from the ratio: a width of 400 at ratio 1.6 would give
    // 250. The position needs this height, so it is computed first.
    const double height = std::round(kFloatingWidth / ratio);
    const QPointF position = co_await floatingPosition(height);

    co_await WindowManager::setMinimumSize(QSizeF(kFloatingMinWidth, std::round(kFloatingMinWidth / ratio)));
    try {
        co_await WindowManager::setAspectRatio(ratio);
    } catch (...) {
    }
    co_await WindowManager::setAlwaysOnTop(true);
    try {
        co_await WindowManager::setTitleBarHidden(true);
    } catch (...) {
    }
    co_await WindowManager::setBounds(QRectF(position, QSizeF(kFloatingWidth, height)));
    try {
        co_await WindowManager::setVisibleOnAllWorkspaces(true, true);
    } catch (...) {
    }
    // Set last: a failure above leaves the service normal, so the next call starts over.
    g_floating = true;
}

QCoro::Task<void> DesktopWindowService::exitFloating()
{
    if (!g_floating)
        co_return;
    // Cleared before the first co_await, so a second call that arrives while this one is suspended
    // returns at once.
    g_floating = false;
    try {
        co_await WindowManager::setVisibleOnAllWorkspaces(false, false);
    } catch (...) {
    }
    co_await WindowManager::setAlwaysOnTop(false);
    try {
        co_await WindowManager::setTitleBarHidden(false);
    } catch (...) {
    }
    try {
        co_await WindowManager::setMinimumSize(QSizeF(0, 0));
    } catch (...) {
    }
    try {
        co_await WindowManager::setAspectRatio(0);
    } catch (...) {
    }
    if (g_savedBounds) {
        co_await WindowManager::setBounds(*g_savedBounds);
        // Emptied after use, so old bounds cannot be applied twice.
        g_savedBounds.reset();
    }
}
