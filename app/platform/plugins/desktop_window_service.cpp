/*
 * Moves the window between its normal, full-screen and floating states through series of awaited
 * WindowManager calls. `m_floating` and `m_savedBounds` carry the state from enterFloating to
 * exitFloating, which undoes the floating settings and puts the bounds back. Steps wrapped in an
 * empty catch are optional and do not stop the sequence, while a failure in the other steps
 * reaches the caller. The service keeps only a reference to the registry, so the registry must
 * outlive it and its running tasks.
 */
#include "platform/plugins/desktop_window_service.h"

#include "platform/plugins/plugin_registry.h"
#include "platform/plugins/screen_info.h"
#include "platform/plugins/window_manager.h"

#include <QRectF>
#include <cmath>

namespace {
double floatingAspectRatio(std::optional<double> given)
{
    // Missing, infinite, NaN, zero and negative ratios all end here, as does exactly 0.2, so the
    // divisions by the result stay finite.
    if (!given || !std::isfinite(*given) || *given <= DesktopWindowService::kMinAcceptedAspectRatio)
        return DesktopWindowService::kDefaultAspectRatio;
    return *given;
}

// The bottom-right corner of the primary display's visible area, inside the margin.
QCoro::Task<QPointF> floatingPosition(const PluginRegistry &plugins, double height)
{
    const double width = DesktopWindowService::kFloatingWidth;
    const double margin = DesktopWindowService::kFloatingMargin;
    try {
        const ScreenInfo::Display display = co_await ScreenInfo::primaryDisplay(plugins);
        // Without a known visible area the whole display counts, and without a known origin it
        // starts at (0, 0).
        const QSizeF visible = display.visibleSize.value_or(display.size);
        const QPointF origin = display.visiblePosition.value_or(QPointF(0, 0));
        // A visible area of 1920 x 1040 at (0, 0) and a height of 270 give x = 1920 - 480 - 20 =
        // 1420 and y = 1040 - 270 - 20 = 750.
        const QPointF position(
            origin.x() + visible.width() - width - margin, origin.y() + visible.height() - height - margin);
        if (std::isfinite(position.x()) && std::isfinite(position.y()))
            co_return position;
    } catch (...) {
    }
    // Reached when the display query threw or the corner was not finite; floating then goes on at
    // (80, 80).
    co_return QPointF(DesktopWindowService::kFallbackPosition, DesktopWindowService::kFallbackPosition);
}
} // namespace

DesktopWindowService::DesktopWindowService(const PluginRegistry &plugins) : m_plugins(plugins) {}

QCoro::Task<void> DesktopWindowService::init()
{
    co_await WindowManager::ensureReady(m_plugins);
    try {
        co_await WindowManager::maximize(m_plugins);
    } catch (...) {
    }
}

QCoro::Task<bool> DesktopWindowService::isFullScreen() { co_return co_await WindowManager::isFullScreen(m_plugins); }

QCoro::Task<bool> DesktopWindowService::toggleFullScreen()
{
    const bool wasFullScreen = co_await WindowManager::isFullScreen(m_plugins);
    co_await WindowManager::setFullScreen(m_plugins, !wasFullScreen);
    try {
        // Focus is optional: the mode has already changed, so a failure here must not keep the new
        // state from the caller.
        co_await WindowManager::focus(m_plugins);
    } catch (...) {
    }
    co_return !wasFullScreen;
}

QCoro::Task<void> DesktopWindowService::exitFullScreen()
{
    try {
        if (co_await WindowManager::isFullScreen(m_plugins)) {
            co_await WindowManager::setFullScreen(m_plugins, false);
            co_await WindowManager::focus(m_plugins);
        }
    } catch (...) {
    }
}

QCoro::Task<void> DesktopWindowService::enterFloating(std::optional<double> aspectRatio)
{
    if (m_floating)
        co_return;
    m_savedBounds = co_await WindowManager::bounds(m_plugins);
    if (co_await WindowManager::isFullScreen(m_plugins))
        co_await WindowManager::setFullScreen(m_plugins, false);

    const double ratio = floatingAspectRatio(aspectRatio);
    // 16:9 gives a height of 270, and 4:3 gives 360.
    const double height = std::round(kFloatingWidth / ratio);
    const QPointF position = co_await floatingPosition(m_plugins, height);

    // The minimum has the same shape as the window itself: 320 x 180 at 16:9.
    co_await WindowManager::setMinimumSize(m_plugins, QSizeF(kFloatingMinWidth, std::round(kFloatingMinWidth / ratio)));
    try {
        co_await WindowManager::setAspectRatio(m_plugins, ratio);
    } catch (...) {
    }
    co_await WindowManager::setAlwaysOnTop(m_plugins, true);
    try {
        co_await WindowManager::setTitleBarHidden(m_plugins, true);
    } catch (...) {
    }
    co_await WindowManager::setBounds(m_plugins, QRectF(position, QSizeF(kFloatingWidth, height)));
    try {
        co_await WindowManager::setVisibleOnAllWorkspaces(m_plugins, true, true);
    } catch (...) {
    }
    // Set last: a failure above leaves the service normal, so the next call starts over.
    m_floating = true;
}

QCoro::Task<void> DesktopWindowService::startDragging() { co_await WindowManager::startDragging(m_plugins); }

QCoro::Task<void> DesktopWindowService::exitFloating()
{
    if (!m_floating)
        co_return;
    // Cleared before the first await, so a second call made meanwhile returns at once and a
    // failure below does not block the next enterFloating.
    m_floating = false;
    try {
        co_await WindowManager::setVisibleOnAllWorkspaces(m_plugins, false, false);
    } catch (...) {
    }
    co_await WindowManager::setAlwaysOnTop(m_plugins, false);
    try {
        co_await WindowManager::setTitleBarHidden(m_plugins, false);
    } catch (...) {
    }
    try {
        co_await WindowManager::setMinimumSize(m_plugins, QSizeF(0, 0));
    } catch (...) {
    }
    try {
        co_await WindowManager::setAspectRatio(m_plugins, 0);
    } catch (...) {
    }
    if (m_savedBounds) {
        co_await WindowManager::setBounds(m_plugins, *m_savedBounds);
        m_savedBounds.reset();
    }
}
