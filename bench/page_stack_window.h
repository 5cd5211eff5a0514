#pragma once

// A real window holding a page stack as the application's root view does, for the
// benchmarks that time pushing a page: the navigator pushes and pops on it. Run under
// Xvfb (the xcb platform with Mesa's software GL) to get frames.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <functional>

namespace bench {

inline const QByteArray kPageStackHost = R"(
import QtQuick
import QtQuick.Controls
import Tivalo
AppFrame {
    tvMode: AppContext.tvMode
    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        focus: true
        initialItem: Item {}
        Component.onCompleted: AppContext.navigator.attach(stack)
        Connections {
            target: AppContext.navigator
            function onPushRequested(page, properties) { stack.push(page, properties) }
            function onPopRequested() { if (stack.depth > 1) stack.pop() }
        }
    }
}
)";

// The host made in `engine` (whose context the caller attached), at the TV or the desktop
// size, shown. `root` is null when the host did not load; `error` says why.
struct PageStackWindow {
    QQuickWindow window;
    QQuickItem *root = nullptr;
    QQuickItem *stack = nullptr;
    QString error;

    PageStackWindow(QQmlEngine &engine, bool tv)
    {
        engine.setIncubationController(window.incubationController());
        window.resize(tv ? 1920 : 1280, tv ? 1080 : 720);
        QQmlComponent component(&engine);
        component.setData(kPageStackHost, QUrl(QStringLiteral("qrc:/bench/page_stack_host.qml")));
        root = qobject_cast<QQuickItem *>(component.create());
        if (!root) {
            error = component.errorString();
            return;
        }
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        stack = root->findChild<QQuickItem *>(QStringLiteral("stack"));
    }
};

// Runs the event loop until `condition` holds; false when `ms` passed first.
inline bool waitFor(const std::function<bool()> &condition, int ms = 20'000)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

// Runs the event loop for `ms`.
inline void settle(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace bench
