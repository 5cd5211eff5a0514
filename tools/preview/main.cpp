// Renders one QML scene in a window and saves what the window shows at given moments:
//
//   tivalo_preview SCENE.qml WIDTHxHEIGHT MS:OUT.png [MS:OUT.png ...]
//
// The scene is created by an engine that imports the application's module, with the
// bundled fonts registered, so it looks as the application does.
#include "widgets/brand_fonts.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: tivalo_preview SCENE.qml WIDTHxHEIGHT MS:OUT.png...\n");
        return 2;
    }
    registerBrandFonts();
    const QStringList size = args.at(2).split(QLatin1Char('x'));
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl::fromLocalFile(QDir::current().absoluteFilePath(args.at(1))));
    QObject *created = component.create();
    auto *root = qobject_cast<QQuickItem *>(created);
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }

    QQuickWindow window;
    window.setColor(QColor::fromRgba(0xFF160000));
    window.resize(width, height);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(width, height));
    window.show();
    window.requestActivate();

    int pending = 0;
    for (int i = 3; i < args.size(); ++i) {
        const int colon = args.at(i).indexOf(QLatin1Char(':'));
        const int ms = args.at(i).left(colon).toInt();
        const QString out = args.at(i).mid(colon + 1);
        ++pending;
        QTimer::singleShot(ms, &window, [&window, out, &pending] {
            if (!window.grabWindow().save(out))
                std::fprintf(stderr, "could not write %s\n", qPrintable(out));
            if (--pending == 0)
                QCoreApplication::quit();
        });
    }
    return application.exec();
}
