#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QGuiApplication;
class QQmlEngine;
class QQuickWindow;
class PluginRegistry;

// What the program hands the application library at start-up.
struct AppHost {
    QGuiApplication *application = nullptr;
    QQmlEngine *engine = nullptr;
    QQuickWindow *window = nullptr;
    PluginRegistry *plugins = nullptr;
    QStringList arguments; // after the program name, decoded from UTF-8
    // The application cannot go on (its root page could not be made): the program writes
    // `cause` as one line on standard error and ends with exit code 1. May be called during
    // appMain (the window is then never shown) or later from the event loop.
    std::function<void(const QString &cause)> fail;
};

// The application's entry point, exported by libapp.so and resolved by the program.
// Returns 0 when the start-up sequence has been started; the program then runs the event loop.
extern "C" int appMain(AppHost &host);
using AppMainFunction = int (*)(AppHost &);
