/*
 * Asks the window service for each mode change and mirrors the outcome in two flags that
 * `setFlags` alone writes after construction. The methods are coroutines that may resume once the
 * object is destroyed, so those that touch members after an await first test a QPointer. Flag
 * writes also depend on `m_shown`, which `closing` clears for good.
 */
#include "playback/player_window_modes.h"

#include "platform/async/async.h"
#include "platform/plugins/desktop_window_service.h"

#include <QPointer>
#include <cmath>

PlayerWindowModes::PlayerWindowModes(DesktopWindowService &windows, QObject *parent)
    : QObject(parent), m_windows(windows)
{
}

PlayerWindowModes::~PlayerWindowModes() = default;

std::optional<double> PlayerWindowModes::videoAspectRatio(std::optional<int> width, std::optional<int> height)
{
    if (!width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    // Both sides are cast because integer division would turn 1920x1080 into 1 instead of about
    // 1.78.
    return double(*width) / double(*height);
}

void PlayerWindowModes::setFlags(bool fullScreen, bool floating)
{
    if (fullScreen == m_fullScreen && floating == m_floating)
        return;
    m_fullScreen = fullScreen;
    m_floating = floating;
    emit changed();
}

QCoro::Task<void> PlayerWindowModes::start()
{
    QPointer<PlayerWindowModes> self(this);
    const bool full = co_await m_windows.isFullScreen();
    if (self && m_shown)
        setFlags(full, m_floating);
}

QCoro::Task<void> PlayerWindowModes::toggleFullScreen()
{
    QPointer<PlayerWindowModes> self(this);
    const bool full = co_await m_windows.toggleFullScreen();
    if (!self)
        co_return;
    if (m_shown) {
        setFlags(full, m_floating);
        emit focusRootRequested();
    }
    // Emitted even when the page is no longer shown; it depends only on the object being alive.
    emit hideTimerRestartRequested();
}

QCoro::Task<void> PlayerWindowModes::enterFloating(std::optional<double> aspectRatio)
{
    // Needs no QPointer, as no member is touched after the await. With the flag set first,
    // `closing` asks for the exit even while the window is still changing.
    if (m_shown) {
        setFlags(false, true);
        emit controlsHideRequested();
    }
    co_await m_windows.enterFloating(aspectRatio);
}

QCoro::Task<void> PlayerWindowModes::startDragging()
{
    if (m_floating && m_shown)
        co_await m_windows.startDragging();
}

QCoro::Task<void> PlayerWindowModes::exitFloating()
{
    QPointer<PlayerWindowModes> self(this);
    co_await m_windows.exitFloating();
    if (self && m_shown)
        setFlags(m_fullScreen, false);
}

QCoro::Task<void> PlayerWindowModes::closeFromFloating()
{
    QPointer<PlayerWindowModes> self(this);
    co_await exitFloating();
    if (self)
        emit exitRequested();
}

void PlayerWindowModes::closing()
{
    if (!m_shown)
        return;
    m_shown = false;
    // Floating is tested first because a full-screen toggle while floating can leave both flags
    // set.
    if (m_floating)
        startDetached(m_windows.exitFloating(), QStringLiteral("Player: "));
    else if (m_fullScreen)
        startDetached(m_windows.exitFullScreen(), QStringLiteral("Player: "));
}
