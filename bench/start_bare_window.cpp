// The anchor of the start figure: a bare Qt Quick window with one rectangle, started the way
// the program starts (OpenGL scene graph, a QML engine, 1280x720 at (10, 10)), saying when
// its first frame was on screen in the words the program uses.
#include "process_clock.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);
    QQmlEngine engine;
    QQuickWindow window;
    window.setTitle(QStringLiteral("Bare"));
    window.setGeometry(10, 10, 1280, 720);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { color: \"#160000\" }\n", QUrl::fromLocalFile(QStringLiteral("/bare/page.qml")));
    auto *page = qobject_cast<QQuickItem *>(component.create());
    if (!page) {
        std::fprintf(stderr, "bare window: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [] {
        std::fprintf(stderr, "first frame %.0f ms after process start\n", millisecondsSinceProcessStart());
        std::fflush(stderr);
    }, Qt::SingleShotConnection);
    window.show();
    return application.exec();
}
