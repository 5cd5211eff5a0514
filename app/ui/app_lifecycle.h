#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

// The application's life cycle as the rest of the program sees it.
enum class LifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

// Turns Qt's application states and the main window's visibility into the life-cycle
// steps of the program. Only the window going away from the screen (minimised, hidden,
// or the whole application suspended) counts as going to the background: it steps
// through inactive, hidden and paused. Coming back on screen is resumed. A click into
// another window only moves the keyboard focus away, and is no step at all.
class AppLifecycle : public QObject {
    Q_OBJECT

public:
    explicit AppLifecycle(QObject *parent = nullptr);

    // Follows the running application and `window` from now on.
    void watch(QWindow *window);

    // The inputs, also fed by tests.
    void applicationStateChanged(Qt::ApplicationState state);
    void windowVisibilityChanged(QWindow::Visibility visibility);

    bool inForeground() const { return m_foreground; }

    // The steps from one condition of the application to the next.
    static QList<LifecycleState> stepsBetween(bool wasForeground, bool isForeground);
    static bool isForeground(Qt::ApplicationState state, QWindow::Visibility visibility);

signals:
    void stateChanged(LifecycleState state);

private:
    void update();

    QPointer<QWindow> m_window;
    Qt::ApplicationState m_applicationState = Qt::ApplicationActive;
    QWindow::Visibility m_visibility = QWindow::Windowed;
    bool m_foreground = true;
};
