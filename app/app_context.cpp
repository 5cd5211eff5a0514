#include "app_context.h"

#include "catalogue/background_sync_service.h"

#include "account/auth_handlers.h"
#include "account/auth_service.h"
#include "account/cloud_sync_service.h"
#include "account/device_guard_service.h"
#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/m3u/local_playlist_service.h"
#include "catalogue/xtream/xtream_loader.h"
#include "guide/epg_service.h"
#include "guide/reminder_service.h"
#include "platform/async/async.h"
#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "platform/plugins/tv_detector.h"
#include "profiles/profile_provider.h"
#include "startup_sequence.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/boot_gate.h"
#include "system/core_context.h"
#include "system/local_wipe_service.h"
#include "ui/cached_image_provider.h"
#include "ui/logo_tone_meter.h"
#include "metadata/logo_tone_service.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"
#include "ui/update_prompter.h"
#include "widgets/brand/brand_clock.h"
#include "widgets/text_scale.h"
#include "widgets/theme.h"
#include "widgets/toast_service.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QThreadPool>
#include <QPixmapCache>
#include <QQuickWindow>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <list>
#include <QtQml/qqml.h>

using namespace Qt::StringLiterals;

namespace {
// Where an engine keeps the context QML sees as its singleton.
constexpr auto kEngineProperty = "tivaloAppContext";
} // namespace

struct AppContext::Private {
    // Built in this order, destroyed in the reverse one.
    explicit Private(CoreContext::Config config)
        : core(std::move(config)), navigator(core.clock()), playerLauncher(navigator, core.clock()),
          toasts(core.scheduler()), brandClock(core.clock()),
          updatePrompter(core.updates(), core.scheduler(), *navigator.routeObserver(), toasts)
    {
        theme.setTextScale(platformTextScale());
    }
    CoreContext core;
    Navigator navigator;
    PlayerLauncher playerLauncher;
    Theme theme;
    ToastService toasts;
    BrandClock brandClock;
    UpdatePrompter updatePrompter;
    // Artwork: the logo tone measurement needs the GUI's decoders, which the core lacks.
    ImageLogoToneMeter logoToneMeter;
    std::optional<qint64> lastIntroStart;
    bool autoProfileHandled = false;
    bool launchIntroShowing = false;
    const ProgramGuide *programGuide = nullptr;
    QList<QPointer<QQmlEngine>> engines; // those attached to, which forget it at the end
    std::shared_ptr<Box> settingsBox;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ProfileNotifier> profile;
    std::unique_ptr<ProfilesListNotifier> profilesList;
    std::unique_ptr<DeviceGuardService> deviceGuard;
    std::unique_ptr<CatalogCache> catalogCache;
    std::unique_ptr<ChannelNotifier> channels;
    // Notifiers a reset replaced while pages built over them were still alive; each goes
    // once the last of those pages has.
    std::list<std::unique_ptr<ChannelNotifier>> retiredChannels;
    std::unique_ptr<AuthHandlers> authHandlers;
    std::unique_ptr<StartupSequence> startup;
};

AppContext::AppContext(CoreContext::Config config, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(std::move(config)))
{
    // The log redactor's patterns are compiled on a worker now, not on the UI thread under
    // the first line a service logs (the background sync's first match, for one).
    QThreadPool::globalInstance()->start(prepareRedaction);
    d->core.logoTones().setMeter(&d->logoToneMeter);
    // After a sign-out that wiped the boxes, what memory still holds of them is rebuilt:
    // the catalogue on its next use, the settings from the empty box, no current profile.
    d->core.auth().setResetInMemoryState([this] {
        if (!hasUserState())
            return;
        invalidateChannels();
        d->settings->invalidate();
        startDetached(d->profile->clearProfile(), u"AuthService: sağlayıcı sıfırlama: "_s);
    });
    // The player reads the program's own guide unless a preview hands it another.
    d->programGuide = &d->core.guide();
    // The wipe's last word on pictures: decoded ones the windows still hold in memory.
    d->core.localWipe().setClearImageMemory([] {
        QPixmapCache::clear();
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (auto *quick = qobject_cast<QQuickWindow *>(window))
                quick->releaseResources();
        }
    });
}

AppContext::~AppContext()
{
    for (const QPointer<QQmlEngine> &engine : std::as_const(d->engines)) {
        if (engine)
            engine->setProperty(kEngineProperty, QVariant());
    }
    shutdown();
    d->core.logoTones().setMeter(nullptr);
    // The start-up and the handlers reach the services: they go first.
    d->startup.reset();
    d->authHandlers.reset();
    d->channels.reset();
    d->retiredChannels.clear();
    d->catalogCache.reset();
    d->deviceGuard.reset();
    d->profilesList.reset();
    d->profile.reset();
    d->settings.reset();
}

AppContext *AppContext::of(const QObject *object) { return attachedTo(object ? qmlEngine(object) : nullptr); }

AppContext *AppContext::attachedTo(const QQmlEngine *engine)
{
    return engine ? engine->property(kEngineProperty).value<AppContext *>() : nullptr;
}

void AppContext::attachTo(QQmlEngine &engine)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue(this));
    d->engines.append(&engine);
    // The engine owns the provider; the cache outlives the engines (it is the core's).
    engine.addImageProvider(QString::fromLatin1(ImageCacheSource::kProviderName),
        new CachedImageProvider(d->core.imageCache()));
}

AppContext *AppContext::create(QQmlEngine *engine, QJSEngine *)
{
    AppContext *context = attachedTo(engine);
    // Owned by start-up (or the test); the engine only borrows it.
    if (context)
        QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}

CoreContext &AppContext::core() const { return d->core; }
Navigator *AppContext::navigator() const { return &d->navigator; }
PlayerLauncher *AppContext::playerLauncher() const { return &d->playerLauncher; }
BackendClient *AppContext::backend() const { return d->core.backend(); }
Scheduler &AppContext::scheduler() const { return d->core.scheduler(); }
const ProgramGuide *AppContext::programGuide() const { return d->programGuide; }
void AppContext::setProgramGuide(const ProgramGuide *guide) { d->programGuide = guide; }
bool AppContext::tvMode() const { return d->core.tvDetector().isTv(); }
Theme &AppContext::theme() const { return d->theme; }
ToastService &AppContext::toasts() const { return d->toasts; }
BrandClock &AppContext::brandClock() const { return d->brandClock; }
UpdatePrompter *AppContext::updatePrompter() const { return &d->updatePrompter; }
std::optional<qint64> &AppContext::lastIntroStart() const { return d->lastIntroStart; }
bool &AppContext::autoProfileHandled() const { return d->autoProfileHandled; }
bool AppContext::launchIntroShowing() const { return d->launchIntroShowing; }

void AppContext::setLaunchIntroShowing(bool showing)
{
    if (d->launchIntroShowing == showing)
        return;
    d->launchIntroShowing = showing;
    emit launchIntroShowingChanged();
}

void AppContext::openUserState()
{
    Q_ASSERT(!d->settings);
    d->settingsBox = d->core.boxStore().openedBox(Storage::Boxes::settings.name);
    const std::shared_ptr<Box> playlists = d->core.boxStore().openedBox(Storage::Boxes::playlists.name);
    d->settings = std::make_unique<SettingsNotifier>(d->settingsBox, tvMode());
    d->profile = std::make_unique<ProfileNotifier>(d->settingsBox, playlists, *d->settings, &d->core.cloudSync());
    d->profilesList = std::make_unique<ProfilesListNotifier>(d->settingsBox, &d->core.cloudSync());
    BackendClient *backend = d->core.backend();
    // The desktop keeps no notification for a closed program: the stored reminders are armed
    // again as soon as the settings are there.
    startDetached(d->core.reminders().init(), u"ReminderService init error: "_s);
    CloudSyncService *cloud = &d->core.cloudSync();
    // Another device's settings arrive in the box; the published state is read again. The
    // profile list, favourites and names follow their boxes by themselves.
    QObject::connect(cloud, &CloudSyncService::remoteChanges, d->settings.get(),
                     [settings = d->settings.get()](const QString &box) {
                         if (box == Storage::Boxes::settings.name)
                             settings->invalidate();
                     });
    d->deviceGuard = std::make_unique<DeviceGuardService>(DeviceGuardService::cloudSync(
        *cloud, d->core.scheduler(), [backend]() -> QString {
            if (!backend || !backend->currentSession())
                return {};
            return backend->currentSession()->userId;
        }));
    if (backend) {
        QObject::connect(backend, &BackendClient::authStateChanged, d->deviceGuard.get(),
                         [guard = d->deviceGuard.get()](AuthEvent event) {
                             if (event == AuthEvent::signedOut)
                                 guard->onSignedOut();
                         });
    }
}

bool AppContext::hasUserState() const { return d->settings != nullptr; }

const std::shared_ptr<Box> &AppContext::settingsBox() const { return d->settingsBox; }
SettingsNotifier &AppContext::settings() const { return *d->settings; }
ProfileNotifier &AppContext::profile() const { return *d->profile; }
ProfilesListNotifier &AppContext::profilesList() const { return *d->profilesList; }
DeviceGuardService &AppContext::deviceGuard() const { return *d->deviceGuard; }

void AppContext::adoptAuthHandlers(std::unique_ptr<AuthHandlers> handlers) { d->authHandlers = std::move(handlers); }
AuthHandlers *AppContext::authHandlers() const { return d->authHandlers.get(); }
void AppContext::adoptStartup(std::unique_ptr<StartupSequence> startup) { d->startup = std::move(startup); }

void AppContext::shutdown() { d->core.shutdown(); }

ChannelNotifier &AppContext::channels() const
{
    Q_ASSERT(d->settings);
    if (!d->catalogCache) {
        ProtectedStore *store = d->core.protectedStore();
        // Application support is the documents folder on this desktop, where the boxes live.
        d->catalogCache = std::make_unique<CatalogCache>(d->core.boxStore().home(),
                                                         store ? store->fileKey() : QByteArray(), &d->core.boxStore());
    }
    if (!d->channels) {
        ChannelNotifier::Dependencies deps;
        deps.settings = d->settingsBox;
        deps.settingsNotifier = d->settings.get();
        deps.profile = d->profile.get();
        deps.boxes = &d->core.boxStore();
        deps.http = &d->core.http();
        deps.cache = d->catalogCache.get();
        deps.clock = &d->core.clock();
        deps.scheduler = &d->core.scheduler();
        deps.tmdbCacheReady = [gate = &d->core.bootGate()] { return gate->tmdbCacheReady(); };
        deps.openBox = [core = &d->core](QString name) { return core->openBox(std::move(name)); };
        deps.ratings = &d->core.ratingIndex();
        deps.tmdb = &d->core.tmdb();
        deps.guide = &d->core.guide();
        deps.backgroundSync = &d->core.backgroundSync();
        ProtectedStore *store = d->core.protectedStore();
        deps.openLocalPlaylist = [key = store ? store->fileKey() : QByteArray(), maxBytes = deps.maxPlaylistBytes,
                                  folder = LocalPlaylistService::playlistFolder(d->core.boxStore().home())](QString path) {
            return LocalPlaylistService::openLocalM3u(std::move(path), key, maxBytes, folder);
        };
        deps.loadXtream = [&core = d->core, box = d->settingsBox](ChannelNotifier &notifier,
                                                                  const SettingsState &settings) {
            return XtreamLoader::loadXtreamNative(notifier, settings, core.xtream(), box);
        };
        d->channels = std::make_unique<ChannelNotifier>(std::move(deps));
        d->channels->build();
    }
    return *d->channels;
}

void AppContext::invalidateChannels()
{
    if (!d->channels)
        return;
    // The pages on the navigator's stack (and those still leaving it in a transition) hold
    // view-models that read the notifier through plain pointers, from bindings too, until
    // the stack destroys them after the return to the auth gate. The notifier stays until
    // the last of them has gone; the next use builds a fresh one meanwhile.
    QList<QPointer<QQuickItem>> readers;
    if (QQuickItem *stack = d->navigator.element()) {
        for (QQuickItem *page : stack->childItems())
            readers.append(page);
    }
    if (readers.isEmpty()) {
        d->channels.reset();
        return;
    }
    ChannelNotifier *retired = d->channels.get();
    d->retiredChannels.push_back(std::move(d->channels));
    auto left = std::make_shared<qsizetype>(readers.size());
    const auto release = [this, retired, left] {
        if (--*left > 0)
            return;
        // `destroyed` comes before the page's own objects are deleted: the notifier goes
        // after them, from the event loop.
        QMetaObject::invokeMethod(
            this,
            [this, retired] {
                d->retiredChannels.remove_if(
                    [retired](const std::unique_ptr<ChannelNotifier> &notifier) { return notifier.get() == retired; });
            },
            Qt::QueuedConnection);
    };
    for (const QPointer<QQuickItem> &page : std::as_const(readers))
        connect(page.data(), &QObject::destroyed, retired, release);
}
