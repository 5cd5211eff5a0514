// The application's entry point: builds the process-wide services and runs the start-up
// sequence on the program's window.
#include "app_context.h"
#include "platform/app_host.h"
#include "platform/async.h"
#include "platform/backend_client.h"
#include "platform/box_store.h"
#include "platform/clock.h"
#include "platform/deep_links.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "ui/navigator.h"
#include "platform/plugin_registry.h"
#include "services/activity_service.h"
#include "services/auth_handlers.h"
#include "services/auth_service.h"
#include "services/cloud_sync_service.h"
#include "services/desktop_window_service.h"
#include "services/remote_playlist_service.h"
#include "services/start_up_hooks.h"
#include "startup_sequence.h"
#include "widgets/brand_fonts.h"
#include "widgets/toast_service.h"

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
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<AuthHandlers> authHandlers;
    std::unique_ptr<AppContext> context;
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

// Links handed to the program: the one it was started with, then those of later starts.
QCoro::Task<void> receiveLinks()
{
    if (const std::optional<QUrl> initial = co_await DeepLinks::initialLink())
        startDetached(services().authHandlers->handleIncomingAuthLink(*initial), u"Deep link auth error: "_s);
    for (;;) {
        const QUrl link = co_await DeepLinks::nextLink();
        startDetached(services().authHandlers->handleIncomingAuthLink(link), u"Deep link auth error: "_s);
    }
}

QCoro::Task<void> endRemoteSession() { co_await services().authHandlers->onRemoteSessionEnded(); }

// The auth-state listener, the remote-session-ended handler and the incoming links. They
// can act before the root view exists; the navigator they act through waits for it.
void installAuthHandlers(QQuickWindow *window)
{
    AppServices &s = services();
    s.navigator = std::make_unique<Navigator>(Clock::system());
    s.navigator->setFrameHook([window](std::function<void()> callback) {
        QObject::connect(window, &QQuickWindow::afterFrameEnd, window, std::move(callback),
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        window->update();
    });

    AuthHandlers::Services handlerServices;
    handlerServices.ensureRestoreCredential = &RestoreCredentialService::ensureRegistered;
    handlerServices.pingOpenForced = [] { return ActivityService::ping(u"open"_s, true); };
    handlerServices.registerRemotePlaylists = &RemotePlaylistService::registerDevice;
    handlerServices.signOutKeepingDeviceRow = [] { return AuthService::signOut(false); };
    handlerServices.showError = [](QObject *context, const QString &title, const QString &message) {
        ToastService::instance().showError(context, title, message);
    };
    handlerServices.showInfo = [](QObject *context, const QString &title, const QString &message) {
        ToastService::instance().showInfo(context, title, message);
    };
    s.authHandlers = std::make_unique<AuthHandlers>(*s.navigator, s.backend.get(), Scheduler::system(),
                                                    std::move(handlerServices));
    s.authHandlers->listen();
    CloudSyncService::setOnRemoteSessionEnded(endRemoteSession);
    startDetached(receiveLinks(), u"DeepLinks: "_s);
}

// The provider container over the open boxes, then the root view.
void startRootView(AppHost &host)
{
    AppServices &s = services();
    AppContext::Parts parts;
    parts.settings = BoxStore::instance().openedBox(u"settings"_s);
    parts.playlists = BoxStore::instance().openedBox(u"playlists"_s);
    parts.navigator = s.navigator.get();
    parts.backend = s.backend.get();
    s.context = std::make_unique<AppContext>(std::move(parts));
    showPage(host, u"screens/TivaloApp"_s);
}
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
    env.installAuthHandlers = [window = host.window] { installAuthHandlers(window); };
    env.startRootView = [&host] { startRootView(host); };
    env.showStorageError = [&host](const QString &message) {
        showPage(host, u"StorageErrorPage"_s, {{u"message"_s, message}});
    };
    env.platformLocaleName = QLocale::system().name();

    services().startup = std::make_unique<StartupSequence>(std::move(env));
    startDetached(runStartup(), u"Start-up failed: "_s);
    return 0;
}
