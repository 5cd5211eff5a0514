/*
 * Folds two inputs, the application state and the window's visibility, into one foreground flag
 * and signals the steps when that flag flips. Each input handler stores its value and calls
 * update, which judges both stored values together, so neither input can bring the application
 * back while the other still holds it in the background.
 */
#include "ui/app_lifecycle.h"

#include <QGuiApplication>

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent) {}

void AppLifecycle::watch(QWindow *window)
{
    m_window = window;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::applicationStateChanged);
    if (window)
        connect(window, &QWindow::visibilityChanged, this, &AppLifecycle::windowVisibilityChanged);
    m_applicationState = QGuiApplication::applicationState();
    m_visibility = window ? window->visibility() : QWindow::Windowed;
    // Taken without a signal: listeners hear only of changes after this point, so a window already
    // minimised here first yields Resumed.
    m_foreground = isForeground(m_applicationState, m_visibility);
}

bool AppLifecycle::isForeground(Qt::ApplicationState state, QWindow::Visibility visibility)
{
    // Inactive (focus in another window) is still on screen; only suspension and a
    // window that is not shown put the application in the background.
    if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
        return false;
    return visibility != QWindow::Minimized && visibility != QWindow::Hidden;
}

QList<LifecycleState> AppLifecycle::stepsBetween(bool wasForeground, bool isForeground)
{
    if (wasForeground == isForeground)
        return {};
    if (isForeground)
        return {LifecycleState::Resumed};
    return {LifecycleState::Inactive, LifecycleState::Hidden, LifecycleState::Paused};
}

void AppLifecycle::applicationStateChanged(Qt::ApplicationState state)
{
    m_applicationState = state;
    update();
}

void AppLifecycle::windowVisibilityChanged(QWindow::Visibility visibility)
{
    m_visibility = visibility;
    update();
}

void AppLifecycle::update()
{
    const bool foreground = isForeground(m_applicationState, m_visibility);
    const QList<LifecycleState> steps = stepsBetween(m_foreground, foreground);
    // Stored before the signals go out, so a slot that asks inForeground, or causes another
    // update, meets the new condition.
    m_foreground = foreground;
    for (LifecycleState step : steps)
        emit stateChanged(step);
}
