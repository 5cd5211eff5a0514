// The application's entry point: builds the process-wide services and runs the start-up
// sequence on the program's window.
#include "platform/app_host.h"
#include "platform/async.h"
#include "platform/backend_client.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/plugin_registry.h"
#include "services/desktop_window_service.h"
#include "startup_sequence.h"
#include "widgets/brand_fonts.h"

#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {
// Places a page of the Tivalo module into the program's window, filling it.
bool showPage(AppHost &host, const QString &file, const QVariantMap &properties = {})
{
    QQmlComponent factory(host.engine, QUrl(u"qrc:/qt/qml/Tivalo/"_s + file + u".qml"_s));
    QObject *created = factory.createWithInitialProperties(properties);
    auto *item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        logLine(u"Tivalo: "_s + file + u" could not be created: "_s + factory.errorString());
        delete created;
        return false;
    }
    const auto old = host.window->contentItem()->childItems();
    for (QQuickItem *child : old)
        child->deleteLater();
    item->setParentItem(host.window->contentItem());
    item->setParent(host.window);
    auto fit = [item, window = host.window] { item->setSize(window->contentItem()->size()); };
    QObject::connect(host.window->contentItem(), &QQuickItem::widthChanged, item, fit);
    QObject::connect(host.window->contentItem(), &QQuickItem::heightChanged, item, fit);
    fit();
    return true;
}

struct AppServices {
    HttpClient http;
    std::unique_ptr<BackendClient> backend;
    std::unique_ptr<StartupSequence> startup;
};

AppServices &services()
{
    static AppServices instance; // lives for the process, like the engine that shows its views
    return instance;
}

// Coroutines are named functions here, not lambdas: GCC 12 gives coroutine lambdas inside
// an extern "C" function clashing symbol names.
QCoro::Task<void> initBackend()
{
    AppServices &s = services();
    s.backend = std::make_unique<BackendClient>(BackendClient::buildConfig(), s.http, Scheduler::system());
    BackendClient::setInstance(s.backend.get());
    co_await s.backend->initialize();
}

QCoro::Task<void> runStartup() { co_await services().startup->run(); }
} // namespace

extern "C" Q_DECL_EXPORT int appMain(AppHost &host)
{
    PluginRegistry::setInstance(host.plugins);
    registerBrandFonts();

    StartupSequence::Environment env;
    env.initWindow = [] { return DesktopWindowService::init(); };
    env.initBackend = initBackend;
    env.measureShortestSide = [window = host.window]() -> std::optional<double> {
        const QScreen *screen = window->screen();
        if (!screen)
            return std::nullopt;
        const QSize size = screen->size(); // logical pixels
        const double side = std::min(size.width(), size.height());
        return side > 0 ? std::optional<double>(side) : std::nullopt;
    };
    env.startRootView = [&host] { showPage(host, u"Main"_s); };
    env.showStorageError = [&host](const QString &message) {
        showPage(host, u"StorageErrorPage"_s, {{u"message"_s, message}});
    };
    env.platformLocaleName = QLocale::system().name();

    services().startup = std::make_unique<StartupSequence>(std::move(env));
    startDetached(runStartup(), u"Start-up failed: "_s);
    return 0;
}
