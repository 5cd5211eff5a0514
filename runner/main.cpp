// The tivalo program: opens the window, hosts the QML engine, registers the native
// plugins and hands control to the application library in data/libapp.so.
#include "arguments.h"
#include "platform/plugins/app_host.h"
#include "platform/plugins/plugin_registry.h"
#include "plugins/app_icon.h"
#include "plugins/deep_links_plugin.h"
#include "plugins/launch_screen_plugin.h"
#include "plugins/register_plugins.h"
#include "plugins/window_manager_plugin.h"

#ifdef Q_OS_WIN
#include "win32/com_apartment.h"
#include "win32/console.h"
#include "win32/title_bar.h"

#include <QAbstractNativeEventFilter>
#else
#include "process_clock.h"
#include "title_bar_theme.h"
#endif

#ifndef Q_OS_WIN
#include <QDBusConnection>
#endif
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QLibrary>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

// The start's figure ("first frame ... after process start"), off unless asked for with
// QT_LOGGING_RULES="tivalo.start.debug=true"; bench/start_bench reads it.
Q_LOGGING_CATEGORY(lcStart, "tivalo.start", QtWarningMsg)

namespace {
// One stage of the start, with the time since the process started.
void startStage(const char *stage)
{
#ifndef Q_OS_WIN
    if (lcStart().isDebugEnabled())
        qCDebug(lcStart, "%s %.0f ms after process start", stage, millisecondsSinceProcessStart());
#else
    Q_UNUSED(stage);
#endif
}
} // namespace

namespace {
#ifdef Q_OS_WIN
// The user's switch between light and dark app mode reaches every top-level window as a
// colour change: the title bar follows it.
class ThemeChangeFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType == "windows_generic_MSG")
            win32::followThemeChange(*static_cast<const MSG *>(message));
        return false;
    }
};

QStringList programArguments(int, const char *const *)
{
    QStringList arguments;
    for (const std::string &argument : win32::commandLineArguments())
        arguments.append(QString::fromStdString(argument));
    return arguments;
}

const char *const kAppLibrary = "data/app.dll";
#else
QStringList programArguments(int argc, const char *const *argv) { return argumentsFromUtf8(argc, argv); }

const char *const kAppLibrary = "data/libapp.so";
#endif

bool hasDisplay()
{
#ifdef Q_OS_WIN
    return true; // the desktop is the display
#endif
    // An explicit platform (offscreen, xcb, wayland) is Qt's business; otherwise a
    // missing display would end in a Qt abort with a backtrace instead of one clear line.
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
           || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// One line on standard error for a start that cannot go on; the exit code is 1.
void reportFailure(const QString &cause)
{
    QString line = cause;
    line.replace(u'\n', u' ');
    std::fprintf(stderr, "tivalo: cannot start: %s\n", qPrintable(line));
    std::fflush(stderr);
}
} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // A GUI program has no console of its own: a command prompt's is borrowed, a debugger
    // gets one of the process's own.
    win32::attachConsole();
    const win32::ComApartment com;
#endif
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
    // The application object may remove the arguments it reads; the application's own list
    // is taken from a copy of the original.
    std::vector<char *> original(argv, argv + argc);
    QGuiApplication application(argc, argv);
    startStage("application object");
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");

    // From argv as the process was given it: QGuiApplication takes out the arguments it
    // reads itself (-platform, -style...), which the application should see unchanged.
    const QStringList arguments = programArguments(int(original.size()), original.data());
    // Started as a TV: the application is told so through the TV detection plugin, and the
    // window fills the screen, as a television's picture does.
    const bool tv = tvModeRequested(arguments, qgetenv("TIVALO_TV_MODE"));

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

    // A start that cannot go on ends with its cause and exit code 1, and shows no window.
    // During appMain the event loop has not begun: the flag carries the code to the end of
    // main; later the loop is left with it.
    bool failed = false;
    auto fail = [&failed](const QString &cause) {
        if (failed)
            return;
        failed = true;
        reportFailure(cause);
        QCoreApplication::exit(1);
    };
    // Without an OpenGL context nothing can be drawn; Qt would otherwise abort.
    QObject::connect(&window, &QQuickWindow::sceneGraphError, &window,
                     [&fail](QQuickWindow::SceneGraphError, const QString &message) {
                         fail(u"the window's OpenGL context cannot be made: "_s + message);
                     });

    // The native window exists from here on, hidden: the title bar's theme is set on it
    // before it is first shown.
    window.create();
    startStage("window created");
    // Set on the native window, which asks the window manager for the whole screen when it
    // is first shown (a state set before it exists is not passed on).
    if (tv)
        window.setWindowStates(Qt::WindowFullScreen);
#ifdef Q_OS_WIN
    win32::applyWindowTheme(reinterpret_cast<HWND>(window.winId()));
    ThemeChangeFilter themeChanges;
    application.installNativeEventFilter(&themeChanges);
#else
    TitleBarTheme titleBarTheme(&window, QDBusConnection::sessionBus());
    titleBarTheme.start();
#endif

    // A later start (from the menu, or with a link) wants to see this program.
    QObject::connect(deepLinks.get(), &DeepLinksPlugin::laterStart, &window,
                     [&window] { WindowManagerPlugin::bringToFront(window); });

    PluginRegistry registry;
    auto launchScreen = std::make_shared<LaunchScreenPlugin>(&window);
    registerPlugins(registry, &window, deepLinks, launchScreen, tv);

    const QString libraryPath = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kAppLibrary));
    QLibrary library(libraryPath);
    startStage("plugins registered");
    if (!library.load()) {
        reportFailure(library.errorString());
        return 1;
    }
    auto entry = reinterpret_cast<AppMainFunction>(library.resolve("appMain"));
    if (!entry) {
        reportFailure(libraryPath + u" has no appMain"_s);
        return 1;
    }

    AppHost host;
    host.application = &application;
    host.engine = &engine;
    host.window = &window;
    host.plugins = &registry;
    host.arguments = arguments;
    host.fail = fail;
    startStage("library loaded");
    const int entryStatus = entry(host);
    startStage("appMain returned");
    if (entryStatus != 0)
        return entryStatus;
    if (failed)
        return 1;

    if (lcStart().isDebugEnabled()) {
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [] { startStage("first frame"); },
                         Qt::SingleShotConnection);
    }

    // Hidden while the application holds its launch screen (no half-built first frame).
    launchScreen->windowReady();
    const int status = application.exec();
    return failed ? 1 : status;
}
