// The tivalo program: opens the window, hosts the QML engine, registers the native
// plugins and hands control to the application library in data/libapp.so.
#include "platform/plugins/app_host.h"
#include "platform/plugins/plugin_registry.h"
#include "plugins/app_icon.h"
#include "plugins/deep_links_plugin.h"
#include "plugins/launch_screen_plugin.h"
#include "plugins/register_plugins.h"
#include "plugins/window_manager_plugin.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QLibrary>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {
bool hasDisplay()
{
    // An explicit platform (offscreen, xcb, wayland) is Qt's business; otherwise a
    // missing display would end in a Qt abort with a backtrace instead of one clear line.
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
           || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}
} // namespace

int main(int argc, char *argv[])
{
    if (!hasDisplay()) {
        std::fprintf(stderr, "tivalo: no display found (DISPLAY is not set); start it from a desktop session or under xvfb-run\n");
        return 2;
    }

    // The video item renders through OpenGL; the scene graph must be chosen before the
    // application object exists.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication::setApplicationName(QStringLiteral("tivalo"));
    QGuiApplication::setOrganizationName(QStringLiteral("tivalo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tivalo"));
    QGuiApplication application(argc, argv);
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));

    // One program per user and data folder: a later start hands its link (or nothing) to
    // the running one and ends, before it opens a window or touches the data.
    auto deepLinks = std::make_shared<DeepLinksPlugin>(
        arguments, DeepLinksPlugin::defaultServerPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    if (deepLinks->handOver())
        return 0;
    if (!deepLinks->listen()) {
        // A start at the same moment began listening first: it is the running program.
        if (deepLinks->handOver())
            return 0;
        std::fprintf(stderr, "tivalo: links from later starts cannot be received\n");
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    QGuiApplication::setWindowIcon(applicationIcon());
    QQuickWindow window;
    window.setTitle(QStringLiteral("Tivalo"));
    window.setColor(QColor::fromRgba(0xFF160000));
    window.setGeometry(10, 10, 1280, 720);
    // Objects that views make ahead of need (the rows and cards of their cache buffers) are
    // made between frames, within the window's frame budget, instead of all at once.
    engine.setIncubationController(window.incubationController());

    // A later start (from the menu, or with a link) wants to see this program.
    QObject::connect(deepLinks.get(), &DeepLinksPlugin::laterStart, &window,
                     [&window] { WindowManagerPlugin::bringToFront(window); });

    PluginRegistry registry;
    auto launchScreen = std::make_shared<LaunchScreenPlugin>(&window);
    registerPlugins(registry, &window, deepLinks, launchScreen);

    const QString libraryPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/libapp.so"));
    QLibrary library(libraryPath);
    auto entry = reinterpret_cast<AppMainFunction>(library.resolve("appMain"));
    if (!entry) {
        std::fprintf(stderr, "tivalo: cannot load %s: %s\n", qPrintable(libraryPath), qPrintable(library.errorString()));
        return 1;
    }

    AppHost host;
    host.application = &application;
    host.engine = &engine;
    host.window = &window;
    host.plugins = &registry;
    host.arguments = arguments;
    if (const int status = entry(host); status != 0)
        return status;

    // Hidden while the application holds its launch screen (no half-built first frame).
    launchScreen->windowReady();
    return application.exec();
}
