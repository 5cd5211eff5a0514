// The application's entry point: builds the process-wide services and runs the start-up
// sequence on the program's window.
#include "account/activity_service.h"
#include "account/auth_handlers.h"
#include "account/auth_service.h"
#include "account/cloud_sync_service.h"
#include "account/remote_playlist_service.h"
#include "app_context.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "platform/plugins/app_host.h"
#include "platform/plugins/deep_links.h"
#include "platform/plugins/desktop_window_service.h"
#include "platform/plugins/plugin_registry.h"
#include "platform/service_settings.h"
#include "screens/start/launch_intro_layer.h"
#include "startup_sequence.h"
#include "storage/box_store.h"
#include "system/core_context.h"
#include "system/speed_test_service.h"
#include "system/start_up_hooks.h"
#include "ui/navigator.h"
#include "widgets/application_look.h"
#include "widgets/toast_service.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {
// Places a page of the Tivalo module into the program's window, filling it. A page that
// cannot be made leaves nothing to show: the program is told, and ends with its cause
// instead of an empty window. What the window showed goes, except `keep` (the launch intro
// still playing over the root view).
bool showPage(AppHost &host, const QString &file, const QVariantMap &properties = {}, const QQuickItem *keep = nullptr)
{
    QQmlComponent factory(host.engine, QUrl(u"qrc:/qt/qml/Tivalo/"_s + file + u".qml"_s));
    // Qt 6.4 crashes when asked to create from a component that failed to load.
    QObject *created = factory.isReady() ? factory.createWithInitialProperties(properties) : nullptr;
    auto *item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        const QString cause = file + u" could not be created: "_s + factory.errorString().trimmed();
        logLine(u"Tivalo: "_s + cause);
        delete created;
        if (host.fail)
            host.fail(cause);
        return false;
    }
    const auto old = host.window->contentItem()->childItems();
    for (QQuickItem *child : old)
        if (child != keep)
            child->deleteLater();
    item->setParentItem(host.window->contentItem());
    item->setParent(host.window);
    auto fit = [item, window = host.window] { item->setSize(window->contentItem()->size()); };
    QObject::connect(host.window->contentItem(), &QQuickItem::widthChanged, item, fit);
    QObject::connect(host.window->contentItem(), &QQuickItem::heightChanged, item, fit);
    fit();
    return true;
}

// Coroutines are named functions here, not lambdas: GCC 12 gives coroutine lambdas inside
// an extern "C" function clashing symbol names.
QCoro::Task<void> initBackend(AppContext &context)
{
    if (BackendClient *backend = context.backend())
        co_await backend->initialize();
}

QCoro::Task<void> runStartup(StartupSequence &startup) { co_await startup.run(); }

// Links handed to the program: the one it was started with, then those of later starts.
QCoro::Task<void> receiveLinks(QPointer<AppContext> context)
{
    const PluginRegistry &plugins = context->core().plugins();
    const std::optional<QUrl> initial = co_await DeepLinks::initialLink(plugins);
    if (initial && context && context->authHandlers())
        startDetached(context->authHandlers()->handleIncomingAuthLink(*initial), u"Deep link auth error: "_s);
    while (context) {
        const QUrl link = co_await DeepLinks::nextLink(plugins);
        if (context && context->authHandlers())
            startDetached(context->authHandlers()->handleIncomingAuthLink(link), u"Deep link auth error: "_s);
    }
}

QCoro::Task<void> endRemoteSession(QPointer<AppContext> context)
{
    if (context && context->authHandlers())
        co_await context->authHandlers()->onRemoteSessionEnded();
}

// The auth-state listener, the remote-session-ended handler and the incoming links. They
// can act before the root view exists; the navigator they act through waits for it.
void installAuthHandlers(AppContext &context, QQuickWindow *window)
{
    context.navigator()->setFrameHook([window](std::function<void()> callback) {
        QObject::connect(window, &QQuickWindow::afterFrameEnd, window, std::move(callback),
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        window->update();
    });

    CoreContext &core = context.core();
    AuthHandlers::Services handlerServices;
    handlerServices.ensureRestoreCredential = [&core] { return core.restoreCredential().ensureRegistered(); };
    handlerServices.pingOpenForced = [&core] { return core.activity().ping(ActivityEvent::open, true); };
    handlerServices.registerRemotePlaylists = [&core] { return core.remotePlaylists().registerDevice(); };
    handlerServices.signOutKeepingDeviceRow = [&core] { return core.auth().signOut(false); };
    ToastService &toasts = context.toasts();
    handlerServices.showError = [&toasts](QObject *toastContext, const QString &title, const QString &message) {
        toasts.showError(toastContext, title, message);
    };
    handlerServices.showInfo = [&toasts](QObject *toastContext, const QString &title, const QString &message) {
        toasts.showInfo(toastContext, title, message);
    };
    auto handlers = std::make_unique<AuthHandlers>(*context.navigator(), context.backend(), context.scheduler(),
                                                   std::move(handlerServices));
    handlers->listen();
    context.adoptAuthHandlers(std::move(handlers));
    const QPointer<AppContext> guarded(&context);
    core.cloudSync().setOnRemoteSessionEnded([guarded] { return endRemoteSession(guarded); });
    startDetached(receiveLinks(guarded), u"DeepLinks: "_s);
}

// The notifiers over the open boxes, then the root view, under the launch intro.
void startRootView(AppContext &context, AppHost &host, const QQuickItem *intro)
{
    context.openUserState();
    showPage(host, u"screens/start/TivaloApp"_s, {}, intro);
}

// Quitting: the boxes are flushed and closed and the workers waited for while the views
// still stand, then the views go, then the context with everything it built.
void quit(AppContext *context, QQuickWindow *window)
{
    context->shutdown();
    const auto pages = window->contentItem()->childItems();
    for (QQuickItem *page : pages)
        delete page;
    delete context;
}
} // namespace

extern "C" Q_DECL_EXPORT int appMain(AppHost &host)
{
    applyApplicationLook();

    CoreContext::Config config;
    config.plugins = host.plugins;
    const ServiceSettings services = ServiceSettings::atStart();
    config.backend = BackendClient::configFrom(services);
    config.tmdb = {services.tmdbApiKey, services.tmdbApiUrl, services.tmdbImageUrl};
    config.speedTestHost = SpeedTestService::configuredUrl();
    // Owned here until the application quits; see quit().
    auto *context = new AppContext(std::move(config));
    context->attachTo(*host.engine);
    QObject::connect(host.application, &QCoreApplication::aboutToQuit, host.application,
                     [context, window = host.window] { quit(context, window); });

    StartupSequence::Environment env;
    env.core = &context->core();
    env.initWindow = [context] { return context->core().desktopWindow().init(); };
    env.initBackend = [context] { return initBackend(*context); };
    env.measureShortestSide = [window = host.window]() -> std::optional<double> {
        const QScreen *screen = window->screen();
        if (!screen)
            return std::nullopt;
        const QSize size = screen->size(); // logical pixels
        const double side = std::min(size.width(), size.height());
        return side > 0 ? std::optional<double>(side) : std::nullopt;
    };
    env.installAuthHandlers = [context, window = host.window] { installAuthHandlers(*context, window); };
    auto intro = std::make_shared<QPointer<QQuickItem>>();
    env.showLaunchIntro = [context, &host, intro] {
        *intro = LaunchIntroLayer::show(*context, *host.engine, *host.window);
    };
    env.startRootView = [context, &host, intro] { startRootView(*context, host, intro->data()); };
    env.afterFirstFrame = [window = host.window](std::function<void()> callback) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, std::move(callback),
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    };
    env.showErrorPage = [&host](const QString &message, const QString &details) {
        showPage(host, u"StartupErrorPage"_s, {{u"message"_s, message}, {u"details"_s, details}});
    };
    env.platformLocaleName = QLocale::system().name();

    auto startup = std::make_unique<StartupSequence>(std::move(env));
    StartupSequence &sequence = *startup;
    context->adoptStartup(std::move(startup));
    startDetached(runStartup(sequence), u"Start-up failed: "_s);
    return 0;
}
