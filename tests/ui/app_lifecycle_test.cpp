/*
 * Feeds application states and window visibilities into AppLifecycle and checks the changes it
 * signals. The two inputs arrive through separate calls but decide together whether the app is in
 * the foreground, and a signal is expected only when that answer flips. Leaving the foreground is
 * reported in three steps, returning in one.
 */
#include "ui/app_lifecycle.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
// Unpacks the first argument of each recorded emission, oldest first.
QList<LifecycleState> steps(const QSignalSpy &spy)
{
    QList<LifecycleState> out;
    for (const QList<QVariant> &call : spy)
        out.append(call.at(0).value<LifecycleState>());
    return out;
}
} // namespace

TEST(AppLifecycle, MinimisingStepsToTheBackgroundAndRestoringResumes)
{
    AppLifecycle lifecycle;
    QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
    lifecycle.applicationStateChanged(Qt::ApplicationInactive);
    lifecycle.windowVisibilityChanged(QWindow::Minimized);
    EXPECT_EQ(steps(spy), (QList<LifecycleState>{LifecycleState::Inactive, LifecycleState::Hidden, LifecycleState::Paused}));
    spy.clear();
    // By the table below, a visible window is foreground even while the application is inactive,
    // so the Active that follows must not bring a second Resumed.
    lifecycle.windowVisibilityChanged(QWindow::Maximized);
    lifecycle.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(steps(spy), QList<LifecycleState>{LifecycleState::Resumed});
}

TEST(AppLifecycle, AClickIntoAnotherWindowIsNotTheBackground)
{
    AppLifecycle lifecycle;
    QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
    lifecycle.applicationStateChanged(Qt::ApplicationInactive);
    lifecycle.applicationStateChanged(Qt::ApplicationActive);
    lifecycle.applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_TRUE(lifecycle.inForeground());
}

// Foreground takes both a window that is neither hidden nor minimised and an application that is
// Active or Inactive. Losing the focus alone changes nothing.
TEST(AppLifecycle, ForegroundTable)
{
    struct Case {
        Qt::ApplicationState state;
        QWindow::Visibility visibility;
        bool foreground;
    };
    const Case cases[] = {
        {Qt::ApplicationActive, QWindow::Windowed, true},     {Qt::ApplicationInactive, QWindow::Maximized, true},
        {Qt::ApplicationInactive, QWindow::FullScreen, true}, {Qt::ApplicationActive, QWindow::Minimized, false},
        {Qt::ApplicationInactive, QWindow::Hidden, false},    {Qt::ApplicationSuspended, QWindow::Windowed, false},
        {Qt::ApplicationHidden, QWindow::Windowed, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppLifecycle::isForeground(c.state, c.visibility), c.foreground) << c.state << " " << c.visibility;
}
