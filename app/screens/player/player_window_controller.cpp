/*
 * Gives QML the player window's modes by forwarding commands to a PlayerWindowModes object and
 * relaying its signals. attach() makes that object, either from the constructor that takes a
 * window service or once QML has completed the element and an application context is found. Until
 * then the state getters answer false and the commands do nothing. Asynchronous commands are
 * handed to startDetached, so callers get no result back and follow the outcome through changed().
 */
#include "screens/player/player_window_controller.h"

#include "app_context.h"
#include "platform/async/async.h"
#include "playback/player_window_modes.h"
#include "system/core_context.h"

PlayerWindowController::PlayerWindowController(QObject *parent) : QObject(parent) {}

PlayerWindowController::PlayerWindowController(DesktopWindowService &windows, QObject *parent) : QObject(parent)
{
    attach(windows);
}

PlayerWindowController::~PlayerWindowController()
{
    // Runs even if the page has already called closing(), so the modes object can be told twice.
    if (m_modes)
        m_modes->closing();
}

void PlayerWindowController::componentComplete()
{
    // The constructor that takes a window service has attached already; a second attach would make
    // another modes object and connect every signal again.
    if (m_modes)
        return;
    if (AppContext *context = AppContext::of(this))
        attach(context->core().desktopWindow());
}

void PlayerWindowController::attach(DesktopWindowService &windows)
{
    m_modes = new PlayerWindowModes(windows, this);
    connect(m_modes, &PlayerWindowModes::changed, this, &PlayerWindowController::changed);
    connect(m_modes, &PlayerWindowModes::focusRootRequested, this, &PlayerWindowController::focusRootRequested);
    connect(m_modes, &PlayerWindowModes::hideTimerRestartRequested, this,
            &PlayerWindowController::hideTimerRestartRequested);
    connect(m_modes, &PlayerWindowModes::controlsHideRequested, this, &PlayerWindowController::controlsHideRequested);
    connect(m_modes, &PlayerWindowModes::exitRequested, this, &PlayerWindowController::exitRequested);
    // Since m_modes is set by now, bindings that reread on this signal see available as true
    // before the start work begins.
    emit changed();
    startDetached(m_modes->start(), QStringLiteral("Player window: "));
}

bool PlayerWindowController::fullScreen() const { return m_modes && m_modes->fullScreen(); }

bool PlayerWindowController::floating() const { return m_modes && m_modes->floating(); }

void PlayerWindowController::toggleFullScreen()
{
    if (m_modes)
        startDetached(m_modes->toggleFullScreen(), QStringLiteral("Player window: "));
}

void PlayerWindowController::enterFloating(int videoWidth, int videoHeight)
{
    // Only the ratio of the two sizes is handed on, not the pixel size itself.
    if (m_modes)
        startDetached(m_modes->enterFloating(PlayerWindowModes::videoAspectRatio(videoWidth, videoHeight)),
                      QStringLiteral("Player window: "));
}

void PlayerWindowController::exitFloating()
{
    if (m_modes)
        startDetached(m_modes->exitFloating(), QStringLiteral("Player window: "));
}

void PlayerWindowController::closeFromFloating()
{
    if (m_modes)
        startDetached(m_modes->closeFromFloating(), QStringLiteral("Player window: "));
}

void PlayerWindowController::startDragging()
{
    if (m_modes)
        startDetached(m_modes->startDragging(), QStringLiteral("Player window: "));
}

void PlayerWindowController::closing()
{
    if (m_modes)
        m_modes->closing();
}
