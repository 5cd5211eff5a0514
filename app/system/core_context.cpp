/*
 * Builds the application's long-lived services once, wires them to each other and hands them out
 * by reference. `Private` holds them; where a service needs something that is not ready at
 * construction, such as the protected store or the open settings box, it gets a lambda that looks
 * it up when called. `openProtectedStore` adds the protected store later, and players, the wake
 * lock and the download service are made on request. `shutdown` stops the background work before
 * it closes the boxes, and the destructor runs it too.
 */
#include "system/core_context.h"

#include "account/activity_service.h"
#include "account/auth_service.h"
#include "account/cloud_sync_service.h"
#include "account/device_identity.h"
#include "account/feedback_service.h"
#include "account/remote_playlist_service.h"
#include "account/tv_pairing_service.h"
#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/home/continue_watching_art.h"
#include "playback/watch_next_service.h"
#include "catalogue/history_key.h"
#include "catalogue/rating_index.h"
#include "catalogue/xtream/xtream_client_state.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/alternative_titles.h"
#include "metadata/custom_image_cache.h"
#include "metadata/genre_resolver.h"
#include "guide/epg_service.h"
#include "guide/reminder_service.h"
#include "metadata/image_file_cache.h"
#include "metadata/logo_tone_service.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/supabase_service.h"
#include "metadata/tmdb_service.h"
#include "catalogue/background_sync_service.h"
#include "catalogue/home/episode_still_service.h"
#include "metadata/person_service.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/net/http_client.h"
#include "platform/net/realtime_client.h"
#include "platform/plugins/app_dirs.h"
#include "platform/plugins/desktop_window_service.h"
#include "platform/plugins/notifications.h"
#include "platform/plugins/tv_detector.h"
#include "platform/string_hash.h"
#include "platform/temporary_workspace.h"
#include "playback/mpv_player.h"
#include "playback/downloads/download_service.h"
#include "playback/player_diagnostics_store.h"
#include "playback/proxy/ts_proxy_service.h"
#include "playback/screen_wake_lock.h"
#include "profiles/pin_security.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "storage/storage_schema.h"
#include "system/backup_service.h"
#include "system/boot_gate.h"
#include "system/hinge_angle_service.h"
#include "system/launch_splash.h"
#include "system/local_wipe_service.h"
#include "system/package_info.h"
#include "system/site_links.h"
#include "system/start_up_hooks.h"
#include "system/update_service.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {
// The machine's product name as its firmware gives it, or empty when it cannot be read.
QString dmiProductName()
{
    QFile file(u"/sys/class/dmi/id/product_name"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 256 bytes are read, and trimming removes the line end that follows the name.
    return QString::fromUtf8(file.read(256)).trimmed();
}
} // namespace

// Lives on the heap at a fixed address, which the services rely on: many keep a pointer to a
// neighbour or a lambda that captures `this`. It must not be copied or moved.
struct CoreContext::Private {
    // Members are built in this order and destroyed in the reverse one: each service only
    // uses those above it.
    const PluginRegistry &plugins;
    const Clock &clock;
    Scheduler &scheduler;
    HttpClient http;
    BoxStore boxes;
    // Null when the configuration names no backend. The services below receive the raw pointer at
    // construction, so it has to be set before them and cannot be exchanged later.
    std::unique_ptr<BackendClient> backend;
    // Exists only with a configured backend; `cloudSync` is handed null otherwise.
    std::unique_ptr<RealtimeClient> realtime;
    // Empty until `openProtectedStore` has finished. Code here therefore asks for it at the time
    // of each call and never keeps the pointer from construction.
    std::unique_ptr<ProtectedStore> protectedStore;
    AuthService auth;
    TvPairingService tvPairing;
    CloudSyncService cloudSync;
    FeedbackService feedback;
    DesktopWindowService desktopWindow;
    LaunchSplash launchSplash;
    BootGate bootGate;
    RatingIndex ratingIndex;
    HingeAngleService hingeAngle;
    AdService ads;
    AnalyticsService analytics;
    MediaCapabilitiesService mediaCapabilities;
    RestoreCredentialService restoreCredential;
    // `cloudSync`, `feedback` and their lambdas stand higher up but reach this one by way of
    // `this`. Those lambdas may run only once the whole struct has been built.
    DeviceIdentity deviceIdentity;
    TvDetector tvDetector;
    RemotePlaylistService remotePlaylists;
    XtreamClientState xtream;
    TsProxyService tsProxy;
    PlayerDiagnosticsStore playerDiagnostics;
    ImageFileCache imageCache;
    EpgService guide;
    ReminderService reminders;
    PinSecurity::ChecksInProgress pinChecks;
    // Empty unless the configuration supplies one; `createPlayer` then falls back to mpv.
    std::function<std::unique_ptr<Player>(const PlayerConfiguration &)> playerFactory;
    PlayerHistory::PruneClock historyPruneClock;
    std::unique_ptr<ScreenWakeLock> wakeLock;
    ActivityService activity;
    TemporaryWorkspace workspace;
    BackupService backup;
    UpdateService updates;
    LocalWipeService localWipe;
    SupabaseService hostedTmdbCache;
    TmdbService tmdb;
    SmartNameMatcher nameMatcher;
    GenreResolver genres;
    // Takes the address of `tmdb` right here, so it has to stay below it.
    AlternativeTitles alternativeTitles{&tmdb};
    // Artwork: which logo to show and whether to tint it (measured through the image cache).
    LogoToneService logoTones;
    // TMDB episodes, persons and the background sync (kept together: one block).
    EpisodeStillService episodeStills;
    PersonService people;
    BackgroundSyncService backgroundSync;
    ContinueWatchingArt continueWatchingArt;
    // Set by the context's constructor rather than by this struct's, and never null from then on.
    std::shared_ptr<WatchNextService> watchNext;
    QUrl speedTestHost;
    std::function<void()> playerClosedHook;
    // Made by the first successful `downloads()` call and dropped by `shutdown`. It stands below
    // the boxes, the HTTP client and the scheduler because it uses all three.
    std::unique_ptr<DownloadService> downloads;
    bool shutDown = false;
    // Expires with the context: a coroutine of the context that awaits holds a weak copy and
    // touches nothing of it once it has gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    // The registry, clock and scheduler are kept as references, so the objects passed in must
    // outlive the context; a missing clock or scheduler is replaced by the system's. `config`
    // itself is only borrowed for the length of this constructor, so no lambda may capture it.
    explicit Private(const Config &config)
        : plugins(*config.plugins), clock(config.clock ? *config.clock : Clock::system()),
          scheduler(config.scheduler ? *config.scheduler : Scheduler::system()), http(scheduler),
          backend(config.backend ? std::make_unique<BackendClient>(*config.backend, http, scheduler, plugins) : nullptr),
          realtime(backend && backend->isConfigured()
                       ? std::make_unique<RealtimeClient>(
                             RealtimeClient::Config{config.backend->url, config.backend->anonKey}, scheduler)
                       : nullptr),
          auth(backend.get(), boxes), tvPairing(backend.get(), scheduler),
          cloudSync(boxes,
                    CloudSyncService::Dependencies{
                        backend.get(), &clock, &scheduler, [this] { return deviceIdentity.currentId(); },
                        [] { return QSysInfo::machineHostName(); },
                        [this]() -> QCoro::Task<QString> {
                            co_return QDir(co_await AppDirs::documents(plugins)).filePath(QString(Storage::Folders::playlists));
                        },
                        realtime.get()}),
          feedback(boxes, feedbackDependencies()),
          desktopWindow(plugins),
          remotePlaylists(boxes, backend.get(), deviceIdentity, tvDetector, cloudSync, scheduler),
          xtream(xtreamDependencies()), tsProxy(scheduler),
          playerDiagnostics(boxes), imageCache(http, scheduler, ImageFileCache::systemLocations(plugins)),
          guide(guideDependencies()),
          reminders(ReminderService::Dependencies{&plugins, &clock, &scheduler,
                                                  [this] { return boxes.openedBox(Storage::Boxes::settings.name); }}),
          playerFactory(config.playerFactory),
          activity(backend.get(), boxes, clock, scheduler, [this] { return deviceContext(); }),
          backup(BackupService::Dependencies{
              [this](QString name) { return openBox(std::move(name)); },
              [this]() -> const ProtectedStore * { return protectedStore.get(); },
              [this] { return AppDirs::documents(plugins); },
              boxes, cloudSync, clock, workspace}),
          updates(backend.get(), boxes, clock, [] { return std::optional(PackageInfo::current()); }),
          localWipe(LocalWipeService::Dependencies{
              boxes, [this] { return protectedStore.get(); }, [this] { return AppDirs::documents(plugins); },
              [this] { return AppDirs::support(plugins); }, workspace,
              [this]() -> QCoro::Task<void> {
                  // Without the store there is no file key to open the catalogue cache with, so
                  // this step ends without doing anything.
                  if (!protectedStore)
                      co_return;
                  // A cache object made for this one call: it works on the support directory with
                  // the same key and boxes, and goes away after clearing.
                  CatalogCache cache(co_await AppDirs::support(plugins), protectedStore->fileKey(), &boxes);
                  co_await cache.clear();
              },
              [this] { return guide.clearAllCaches(); }, [this] { return imageCache.emptyCache(); },
              [this] { return CustomImageCache::cleanupLegacy(plugins); }, {}}),
          hostedTmdbCache(backend.get(), clock),
          tmdb(tmdbConfig(config), scheduler, &hostedTmdbCache),
          nameMatcher(tmdb, boxes, clock),
          genres(GenreResolver::Dependencies{&tmdb, &boxes, &clock, [] { return AppLocale::effective(); }}),
          logoTones(tmdb, imageCache, [this] { return boxes.openedBox(Storage::Boxes::settings.name); }),
          episodeStills(EpisodeStillService::Dependencies{&tmdb, &scheduler, [] { return AppLocale::apiLang(); }}),
          people(PersonService::Dependencies{&tmdb, &boxes, &clock, &scheduler, [] { return AppLocale::apiLang(); }}),
          backgroundSync(backgroundSyncDependencies(config)),
          continueWatchingArt(ContinueWatchingArt::Dependencies{
              &tmdb, &episodeStills,
              [this](QString name, QString type, std::optional<QString> year) {
                  return nameMatcher.match(std::move(name), std::move(type), SmartNameMatcher::MatchOptions{year, {}, {}});
              }})
    {
    }

    // Runs in the middle of the member initialisers. Only `backend` and `scheduler`, which stand
    // above `feedback`, are read at once; everything else is put off into lambdas that run later.
    FeedbackService::Dependencies feedbackDependencies()
    {
        FeedbackService::Dependencies deps;
        deps.backend = backend.get();
        deps.scheduler = &scheduler;
        deps.deviceContext = [this] { return deviceContext(); };
        // What a report must never carry even where no pattern finds it.
        deps.secrets = [this] {
            // Collected anew for each call, so a changed account or a refreshed session is
            // covered.
            QStringList secrets;
            // A settings box that is not open yields nothing here, and the session's tokens are
            // still added below.
            if (const auto settings = boxes.openedBox(Storage::Boxes::settings.name)) {
                for (const QLatin1StringView key : {Storage::Settings::xtreamUsername.name, Storage::Settings::xtreamPassword.name}) {
                    const QCborValue value = settings->get(QString(key));
                    // A key that was never stored reads as undefined and is left out.
                    if (value.isString())
                        secrets.append(value.toString());
                }
            }
            if (backend) {
                if (const auto &session = backend->currentSession())
                    secrets << session->accessToken << session->refreshToken;
            }
            return secrets;
        };
        return deps;
    }

    // Called while `backgroundSync` is being initialised. The matcher and the image cache stand
    // above it and are complete by then, so their addresses can be handed over.
    BackgroundSyncService::Dependencies backgroundSyncDependencies(const Config &config)
    {
        BackgroundSyncService::Dependencies deps;
        deps.openBox = [this](QString name) { return openBox(std::move(name)); };
        deps.matcher = &nameMatcher;
        // Returns at once; the picture is fetched by a detached coroutine. It takes the URL by
        // value, since the caller's string may be gone after the first suspension, and downloads
        // only when the cache has no file for it.
        deps.keepPicture = [this](const QString &url) {
            startDetached(
                [](ImageFileCache &cache, QString url) -> QCoro::Task<void> {
                    if (!co_await cache.cachedFile(url))
                        co_await cache.download(url);
                }(imageCache, url),
                u"Background sync picture: "_s);
        };
        deps.scheduler = &scheduler;
        deps.imageBase = config.tmdb.imageBase;
        return deps;
    }

    // Copies the key and addresses out of the configuration, because the result outlives it. The
    // hook uses `imageCache`, which is built before `tmdb`.
    TmdbService::Config tmdbConfig(const Config &config)
    {
        TmdbService::Config tmdbConfig{config.tmdb.apiKey, config.tmdb.apiBase, config.tmdb.imageBase};
        // Artwork the trending rows will show is kept ahead in the image cache.
        tmdbConfig.precacheImage = [this](const QString &url) {
            startDetached(
                [](ImageFileCache &cache, QString url) -> QCoro::Task<void> {
                    if (!co_await cache.cachedFile(url))
                        co_await cache.download(url);
                }(imageCache, url),
                u"TMDB image precache: "_s);
        };
        return tmdbConfig;
    }

    // The settings box may not be open when the guide is built, so the service gets a lookup to
    // repeat at each use and not a box, and has to cope with an empty result.
    EpgService::Dependencies guideDependencies()
    {
        EpgService::Dependencies deps;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.supportDir = [this] { return AppDirs::support(plugins); };
        deps.settingsBox = [this] { return boxes.openedBox(Storage::Boxes::settings.name); };
        return deps;
    }

    XtreamClientState::Dependencies xtreamDependencies()
    {
        XtreamClientState::Dependencies deps;
        deps.http = &http;
        deps.clock = &clock;
        deps.openInfoBox = [this] { return openXtreamInfo(); };
        // Opened straight from the box store, so unlike the info box above it does not depend on
        // the protected store.
        deps.openArchiveBox = [this] {
            BoxOptions options;
            options.lazy = true;
            return boxes.openBox(Storage::Boxes::xtreamTvArchive.name, options);
        };
        deps.settingsBox = [this] { return boxes.openedBox(Storage::Boxes::settings.name); };
        return deps;
    }

    // The per-title cache is sealed under the device key: without the protected store it
    // stays closed rather than being written in the clear.
    QCoro::Task<std::shared_ptr<Box>> openXtreamInfo()
    {
        // Throwing here makes the caller see that the cache is unavailable; `openBox` below falls
        // back to the plain store in the same situation.
        if (!protectedStore)
            throw StateError(u"Device storage is not ready"_s);
        co_return co_await protectedStore->openLazyCache(Storage::Boxes::xtreamInfo.name);
    }

    // The choice of store is made at each call: before `openProtectedStore` has finished a box is
    // opened through `boxes`, afterwards through the protected store. The name is taken by value
    // so that it survives the awaits.
    QCoro::Task<std::shared_ptr<Box>> openBox(QString name)
    {
        if (protectedStore)
            co_return co_await protectedStore->openBox(name);
        co_return co_await boxes.openBox(name);
    }

    // What the activity ping and the feedback rows tell the backend about this installation.
    QCoro::Task<DeviceContext> deviceContext()
    {
        DeviceContext context;
        // An installation without an identifier is reported with an empty string, not as an error.
        context.deviceId = (co_await deviceIdentity.currentId()).value_or(QString());
        context.platform = u"linux"_s;
        context.isTv = tvDetector.isTv();
        const PackageInfo package = PackageInfo::current();
        context.appVersion = package.version;
        context.buildNumber = package.buildNumber;
        context.osVersion = QSysInfo::prettyProductName();
        // Read from the firmware file on each call; empty on a machine that does not offer it.
        context.deviceModel = dmiProductName();
        context.locale = AppLocale::effective();
        co_return context;
    }
};

CoreContext::CoreContext(Config config)
{
    // The registry is the one required part of the configuration. It is dereferenced in the first
    // initialiser of `Private`, so the check has to come before that.
    Q_ASSERT(config.plugins);
    d = std::make_unique<Private>(config);
    // A default service stands in when none is given, which lets `watchNext()` dereference the
    // pointer without a check.
    d->watchNext = config.watchNext ? config.watchNext : std::make_shared<WatchNextService>();
    d->speedTestHost = config.speedTestHost;
    // The setup screen's QR code opens the site's send-playlist page with this device's code.
    AuthService::Hooks authHooks;
    authHooks.plugins = &d->plugins;
    authHooks.scheduler = &d->scheduler;
    // The download service may not be made yet: made now, it finds the downloads of earlier
    // runs on disk and removes them too.
    authHooks.removeDownloadsForSignOut = [this]() -> QCoro::Task<void> {
        // The `this->` is needed: the new variable is already in scope in its own initialiser and
        // would hide the method of the same name. The result is null when the context went away
        // during the wait, and then nothing is removed.
        if (DownloadService *downloads = co_await this->downloads())
            co_await downloads->removeAllForSignOut();
    };
    // Like the hook above, this captures the context itself and not `Private`, so the context has
    // to stay where it was built for as long as `auth` can call it.
    authHooks.wipeEverything = [this] { return d->localWipe.wipeEverything(); };
    d->auth.setHooks(std::move(authHooks));
    d->auth.setCloudSync(&d->cloudSync);
    d->remotePlaylists.setLinkBuilder([](const QString &code) { return SiteLinks::sendPlaylistWithCode(code); });
    // An empty home leaves the box store with the location it chose itself.
    if (!config.home.isEmpty())
        d->boxes.setHome(config.home);
}

// Runs while all members still exist. After an explicit `shutdown` it finds the flag set and does
// nothing more.
CoreContext::~CoreContext() { shutdown(); }

// The accessors are const but give out changeable services, since constness stops at the pointer
// `d`. The references are good for as long as the context lives.
const PluginRegistry &CoreContext::plugins() const { return d->plugins; }
const Clock &CoreContext::clock() const { return d->clock; }
Scheduler &CoreContext::scheduler() const { return d->scheduler; }
HttpClient &CoreContext::http() const { return d->http; }
BoxStore &CoreContext::boxStore() const { return d->boxes; }
// Null when no backend was configured, so callers have to check.
BackendClient *CoreContext::backend() const { return d->backend.get(); }
AuthService &CoreContext::auth() const { return d->auth; }
TvPairingService &CoreContext::tvPairing() const { return d->tvPairing; }
CloudSyncService &CoreContext::cloudSync() const { return d->cloudSync; }
FeedbackService &CoreContext::feedback() const { return d->feedback; }
DesktopWindowService &CoreContext::desktopWindow() const { return d->desktopWindow; }
LaunchSplash &CoreContext::launchSplash() const { return d->launchSplash; }
BootGate &CoreContext::bootGate() const { return d->bootGate; }
RatingIndex &CoreContext::ratingIndex() const { return d->ratingIndex; }
TmdbService &CoreContext::tmdb() const { return d->tmdb; }
SupabaseService &CoreContext::hostedTmdbCache() const { return d->hostedTmdbCache; }
SmartNameMatcher &CoreContext::nameMatcher() const { return d->nameMatcher; }
ContinueWatchingArt &CoreContext::continueWatchingArt() const { return d->continueWatchingArt; }
WatchNextService &CoreContext::watchNext() const { return *d->watchNext; }
const QUrl &CoreContext::speedTestHost() const { return d->speedTestHost; }

// There is one slot: a new hook replaces the one before it, and an empty function removes it.
void CoreContext::setPlayerClosedHook(std::function<void()> hook)
{
    d->playerClosedHook = std::move(hook);
}

void CoreContext::runPlayerClosedHook() const
{
    // Calling an empty std::function would throw, so no hook simply means nothing to do.
    if (d->playerClosedHook)
        d->playerClosedHook();
}

bool CoreContext::hasPlayerClosedHook() const
{
    return bool(d->playerClosedHook);
}
GenreResolver &CoreContext::genres() const { return d->genres; }
AlternativeTitles &CoreContext::alternativeTitles() const { return d->alternativeTitles; }
LogoToneService &CoreContext::logoTones() const { return d->logoTones; }
EpisodeStillService &CoreContext::episodeStills() const { return d->episodeStills; }
PersonService &CoreContext::people() const { return d->people; }
BackgroundSyncService &CoreContext::backgroundSync() const { return d->backgroundSync; }
HingeAngleService &CoreContext::hingeAngle() const { return d->hingeAngle; }
AdService &CoreContext::ads() const { return d->ads; }
ActivityService &CoreContext::activity() const { return d->activity; }
TemporaryWorkspace &CoreContext::workspace() const { return d->workspace; }
BackupService &CoreContext::backup() const { return d->backup; }
UpdateService &CoreContext::updates() const { return d->updates; }
LocalWipeService &CoreContext::localWipe() const { return d->localWipe; }
EpgService &CoreContext::guide() const { return d->guide; }
ReminderService &CoreContext::reminders() const { return d->reminders; }
AnalyticsService &CoreContext::analytics() const { return d->analytics; }
MediaCapabilitiesService &CoreContext::mediaCapabilities() const { return d->mediaCapabilities; }
RemotePlaylistService &CoreContext::remotePlaylists() const { return d->remotePlaylists; }
XtreamClientState &CoreContext::xtream() const { return d->xtream; }
RestoreCredentialService &CoreContext::restoreCredential() const { return d->restoreCredential; }
DeviceIdentity &CoreContext::deviceIdentity() const { return d->deviceIdentity; }
TvDetector &CoreContext::tvDetector() const { return d->tvDetector; }
TsProxyService &CoreContext::tsProxy() const { return d->tsProxy; }
PlayerDiagnosticsStore &CoreContext::playerDiagnostics() const { return d->playerDiagnostics; }
ImageFileCache &CoreContext::imageCache() const { return d->imageCache; }
// One set for the whole context, given out for changing, so that all callers see the same entries.
QSet<QString> &CoreContext::pinChecks() const { return d->pinChecks; }
PlayerHistory::PruneClock &CoreContext::historyPruneClock() const { return d->historyPruneClock; }

std::unique_ptr<Player> CoreContext::createPlayer(const PlayerConfiguration &configuration) const
{
    // The configured factory takes precedence, and its result is passed on as it is, null
    // included.
    if (d->playerFactory)
        return d->playerFactory(configuration);
    return MpvPlayer::create(configuration);
}

ScreenWakeLock &CoreContext::wakeLock() const
{
    // Made on first use, so a run that never asks for it never creates one. Later calls return the
    // same object.
    if (!d->wakeLock)
        d->wakeLock = std::make_unique<ScreenWakeLock>();
    return *d->wakeLock;
}
// Null until `openProtectedStore` has finished.
ProtectedStore *CoreContext::protectedStore() const { return d->protectedStore.get(); }

QCoro::Task<void> CoreContext::openProtectedStore(QString documentsDirectory, QString suffix)
{
    // Replacing the store would break the holders of the pointer given out by `protectedStore()`,
    // so a second initialisation is an error.
    if (d->protectedStore)
        throw StateError(u"Protected store is already initialised"_s);
    // The member is set only after creation has succeeded. If creation throws, it stays empty and
    // the call can be made again.
    auto store = co_await ProtectedStore::create(d->plugins, documentsDirectory, suffix, d->boxes);
    d->protectedStore = std::move(store);
}

QCoro::Task<std::shared_ptr<Box>> CoreContext::openBox(QString name)
{
    co_return co_await d->openBox(std::move(name));
}

// Gives the one download service, making it on the first call. The way there has three awaits, and
// after each of them the context may be gone or another caller may have been quicker; the checks
// below deal with both. Callers have to accept null.
QCoro::Task<DownloadService *> CoreContext::downloads()
{
    if (d->downloads)
        co_return d->downloads.get();
    // The boxes can open after the context is gone (they outlive it): then there is none.
    const std::weak_ptr<int> alive = d->alive;
    auto box = co_await d->openBox(QString(Storage::Boxes::downloads.name));
    if (alive.expired())
        co_return nullptr;
    auto plans = co_await d->openBox(QString(Storage::Boxes::recordingPlans.name));
    if (alive.expired())
        co_return nullptr;
    const QString documents = co_await AppDirs::documents(d->plugins);
    if (alive.expired())
        co_return nullptr;
    // From here to the end nothing is awaited, so no other coroutine on this thread can come
    // between this check and the assignment.
    if (d->downloads) // a second caller made it while this one waited
        co_return d->downloads.get();
    DownloadService::Dependencies deps;
    deps.downloads = std::move(box);
    deps.plans = std::move(plans);
    deps.scheduler = &d->scheduler;
    deps.http = &d->http;
    // Folders of their own: a file is only ever removed from these, never from the documents
    // folder that holds the boxes.
    deps.downloadsFolder = documents + u"/downloads"_s;
    deps.recordingsFolder = documents + u"/recordings"_s;
    deps.taskDatabasePath = documents + u"/download_tasks.sqlite"_s;
    // The table keeps the URLs a task resumes from, an Xtream Codes account's among them.
    if (d->protectedStore)
        deps.taskUrlKey = d->protectedStore->fileKey();
    // Captures the address of the box store instead of `this`, as it needs nothing else.
    // Credentials are looked up at each call, so a resumed task follows a changed account; while
    // the settings box is closed, the URL is returned unchanged.
    deps.freshenUrl = [boxes = &d->boxes](const QString &url) {
        const std::shared_ptr<Box> settings = boxes->openedBox(Storage::Boxes::settings.name);
        return settings ? HistoryKey::freshenUrl(url, HistoryKey::credentialsIn(*settings)) : url;
    };
    // The completion notice, on the desktop only (a TV shows none); its number is the
    // record's key hashed, so a second completion of the same record replaces it.
    deps.notifyCompleted = [this](const QString &key, const QString &name) {
        if (tvDetector().isTv())
            return;
        // Showing the notice is left to a detached coroutine, so a failure there is logged under
        // this prefix and does not reach the download service.
        startDetached(Notifications::show(plugins(), int(StringHash::hash30(key)), l10n().downloadComplete(),
                                          l10n().savedSuccessfully(name)),
                      u"DownloadService notification error: "_s);
    };
    // The pointer given out belongs to the context and ends with `shutdown`.
    d->downloads = std::make_unique<DownloadService>(std::move(deps));
    co_return d->downloads.get();
}

// Never creates the service: null before the first `downloads()` has finished and again after
// `shutdown`. It suits callers who only care about downloads when something has already used them.
DownloadService *CoreContext::downloadsIfMade() const { return d->downloads.get(); }

// The order matters: the users of the boxes are stopped first and the boxes are closed last, so
// that they are still open for whatever the earlier steps have to finish.
void CoreContext::shutdown()
{
    if (d->shutDown)
        return;
    // Set before the work starts, so a second call returns at once, even one made from within the
    // steps below.
    d->shutDown = true;
    d->downloads.reset(); // its worker stops; a running transfer resumes at the next start
    // Workers only compute on plain data, but their results must not arrive in a context
    // that is being torn down.
    QThreadPool::globalInstance()->waitForDone();
    d->tsProxy.shutdown();
    d->boxes.closeAllNow();
}
