#pragma once

#include <QRectF>
#include <optional>
#include <qcoro/qcorotask.h>

class PluginRegistry;

// The one place that changes the top-level window: maximised at start, full screen for the
// player, and a small floating always-on-top player window in the bottom-right corner of
// the primary display, then back to the bounds the window had before.
class DesktopWindowService {
public:
    static constexpr double kFloatingWidth = 480;
    static constexpr double kFloatingMargin = 20;
    static constexpr double kFloatingMinWidth = 320;
    static constexpr double kDefaultAspectRatio = 16.0 / 9.0;
    static constexpr double kMinAcceptedAspectRatio = 0.2; // this or less falls back to 16:9
    static constexpr double kFallbackPosition = 80;

    explicit DesktopWindowService(const PluginRegistry &plugins);

    // Waits for the window manager (its failure reaches the caller), then maximises.
    QCoro::Task<void> init();
    QCoro::Task<bool> isFullScreen();
    // Returns the new state: true when the window is now full screen.
    QCoro::Task<bool> toggleFullScreen();
    // Leaves full screen when in it; never fails.
    QCoro::Task<void> exitFullScreen();
    // `aspectRatio` is the video's width over its height, none when unknown. Does nothing
    // while already floating.
    QCoro::Task<void> enterFloating(std::optional<double> aspectRatio);
    // Does nothing unless floating.
    QCoro::Task<void> exitFloating();
    // The pointer pressed on a drag area of the content (the floating window's title or
    // picture): the window follows it until the button is released.
    QCoro::Task<void> startDragging();

private:
    const PluginRegistry &m_plugins;
    bool m_floating = false;
    // The bounds the window had when it started floating; given back when it stops.
    std::optional<QRectF> m_savedBounds;
};
