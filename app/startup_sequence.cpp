#include "startup_sequence.h"

#include "startup_failure.h"

#include <QPointer>

#include "account/activity_service.h"
#include "account/device_identity.h"
#include "account/feedback_service.h"
#include "account/remote_playlist_service.h"
#include "catalogue/history_key.h"
#include "catalogue/rating_index.h"
#include "l10n/app_locale.h"
#include "metadata/custom_image_cache.h"
#include "metadata/tmdb_cache_maintenance.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/mpv_library.h"
#include "platform/plugins/app_dirs.h"
#include "platform/plugins/method_channel.h"
#include "platform/plugins/plugin_registry.h"
#include "platform/plugins/tv_detector.h"
#include "profiles/pin_security.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "storage/storage_schema.h"
#include "system/backup_transaction.h"
#include "system/boot_gate.h"
#include "system/core_context.h"
#include "system/launch_splash.h"
#include "system/start_up_hooks.h"

#include <QCborValue>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {
QStringList namesOf(std::span<const Storage::BoxSpec *const> boxes)
{
    QStringList names;
    for (const Storage::BoxSpec *box : boxes)
        names.append(box->name);
    return names;
}

// The boxes opened before the root view, all at once, in this order.
const QStringList kStartupBoxes = namesOf(Storage::startUpBoxes());

// The ten synchronised boxes in their synchronisation order, then `sync_meta`.
const QStringList kRecoveryBoxes = namesOf(Storage::syncedBoxes()) << QString(Storage::Boxes::syncMeta.name);

QString typeName(const std::exception &e)
{
    // The type name only: the message may carry a path or worse.
    if (dynamic_cast<const StateError *>(&e))
        return u"StateError"_s;
    if (dynamic_cast<const BoxError *>(&e))
        return u"BoxError"_s;
    if (dynamic_cast<const FileError *>(&e))
        return u"FileError"_s;
    if (dynamic_cast<const CryptoError *>(&e))
        return u"CryptoError"_s;
    if (dynamic_cast<const PlatformException *>(&e))
        return u"PlatformException"_s;
    return u"Exception"_s;
}

// The device id lives in one key of the settings box.
class SettingsDeviceIdStorage : public DeviceIdentity::Storage {
public:
    explicit SettingsDeviceIdStorage(std::shared_ptr<Box> settings) : m_settings(std::move(settings)) {}
    std::optional<QString> read() override
    {
        const QCborValue value = m_settings->get(::Storage::Settings::deviceUuid.name);
        return value.isString() && !value.toString().isEmpty() ? std::optional<QString>(value.toString()) : std::nullopt;
    }
    QCoro::Task<void> write(QString id) override
    {
        co_await m_settings->put(::Storage::Settings::deviceUuid.name, id);
    }

private:
    std::shared_ptr<Box> m_settings;
};

// Qt's message handler and the failure hook of detached tasks are plain process-wide
// hooks, so the reporter they feed is reached through this one pointer. The start-up that
// installed them points it at its context's reporter and clears it when it ends.
QtMessageHandler g_previousHandler = nullptr;
FeedbackService *g_reporter = nullptr;

bool isImageLoadingMessage(const QMessageLogContext &context, const QString &message)
{
    const QByteArray category(context.category ? context.category : "");
    return category.startsWith("qt.gui.imageio") || message.contains(u"QML Image:")
           || message.contains(u"QML AnimatedImage:") || message.contains(u"QML BorderImage:");
}

// Errors the UI toolkit reports: QML and JavaScript warnings of the views.
void uiErrorHook(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const QByteArray category(context.category ? context.category : "");
    const bool fromViews = category == "qml" || category == "js" || message.contains(u".qml:");
    if (!fromViews || isImageLoadingMessage(context, message) || FeedbackService::isNoise(message))
        return;
    const QString screen = context.file ? QString::fromUtf8(context.file) + u':' + QString::number(context.line) : QString();
    // The handler may run on any thread; the reporter writes a box on the UI thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [message, screen] {
            if (g_reporter)
                g_reporter->reportError(message, {}, screen);
        }, Qt::QueuedConnection);
}

// Installs the hooks for `reporter`; false when another start-up's hooks are in place.
bool installErrorHooks(FeedbackService &reporter)
{
    if (g_reporter)
        return false;
    g_reporter = &reporter;
    g_previousHandler = qInstallMessageHandler(uiErrorHook);
    setDetachedFailureHook([](const QString &error) {
        if (g_reporter && !FeedbackService::isNoise(error))
            g_reporter->reportError(error, {}, u"async"_s);
    });
    return true;
}

void removeErrorHooks()
{
    setDetachedFailureHook({});
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    g_reporter = nullptr;
}
QCoro::Task<void> callLaunchScreen(const PluginRegistry &plugins, QString method)
{
    co_await MethodChannel(plugins, QString::fromLatin1(LaunchSplash::kChannel)).invoke(method);
}

// A host without a launch screen (tests, the preview tool) has nothing to hold.
void tellLaunchScreen(const PluginRegistry &plugins, const QString &method)
{
    if (plugins.handler(QString::fromLatin1(LaunchSplash::kChannel)))
        startDetached(callLaunchScreen(plugins, method), u"LaunchScreen: "_s);
}
} // namespace

struct StartupSequence::Private {
    Environment env;
    qint64 watchStart = -1;
    bool ownsErrorHooks = false;
    bool installedLocaleWriter = false;
    std::optional<ImageCacheLimit> imageCacheLimit;
    QObject launchScreenRelay; // forwards the splash's release to the program while the sequence lives

    const Clock &clock() const { return env.clock ? *env.clock : Clock::system(); }
    void bootMark(const QString &label)
    {
        const qint64 now = clock().monotonicMs();
        if (watchStart < 0)
            watchStart = now;
        logLine(u"[boot] +"_s + QString::number(now - watchStart) + u"ms "_s + label);
    }
    QCoro::Task<void> historyKeyRecovery(Box &settings, Box &syncMeta);
    QCoro::Task<void> afterRootView(std::shared_ptr<Box> settings);
};

StartupSequence::StartupSequence(Environment environment) : d(std::make_unique<Private>())
{
    d->env = std::move(environment);
}

StartupSequence::~StartupSequence()
{
    if (d->ownsErrorHooks)
        removeErrorHooks();
    if (d->installedLocaleWriter)
        AppLocale::setSettingWriter({});
}

std::optional<ImageCacheLimit> StartupSequence::imageCacheLimit() const { return d->imageCacheLimit; }

QString StartupSequence::storageErrorMessage(const QString &localeName)
{
    if (localeName.startsWith(u"tr"))
        return u"Verileriniz güvenle açılamadı. Dosyalarınız silinmedi. Cihaz kilidini açıp uygulamayı yeniden başlatın. Sorun sürerse destekle iletişime geçin."_s;
    return u"Your data could not be opened safely. No files were deleted. Unlock your device and restart the app. Contact support if the problem persists."_s;
}

QCoro::Task<void> StartupSequence::Private::historyKeyRecovery(Box &settings, Box &syncMeta)
{
    if (settings.get(Storage::Settings::historyKeyRecovery.name).toBool(false))
        co_return;
    try {
        startDetached(settings.put(Storage::Settings::historyKeyRecovery.name, true), u"Settings write failed: "_s);
        QStringList stale;
        for (const QString &key : syncMeta.keys()) {
            if (key.startsWith(u"ts::") || key.startsWith(u"et::") || key.startsWith(u"local::")
                || key == u"last_pull_ts")
                stale.append(key);
        }
        co_await syncMeta.deleteAll(stale);
        logLine(u"HistoryKey: kurtarma v1 — senkron damgaları sıfırlandı, bulut pull'u yerel veriyi tazeleyecek"_s);
    } catch (...) {
        // The recovery is best effort; its flag stays set either way.
    }
}

QCoro::Task<StartupSequence::Outcome> StartupSequence::run()
{
    Environment &env = d->env;
    CoreContext &core = *env.core;
    auto showErrorPage = [&](const QString &message, const QString &details) {
        core.launchSplash().release();
        if (env.showErrorPage)
            env.showErrorPage(message, details);
    };

    d->bootMark(u"binding"_s);
    core.launchSplash().hold();
    // The program keeps its window hidden while the launch screen is held.
    tellLaunchScreen(core.plugins(), u"hold"_s);
    QObject::connect(&core.launchSplash(), &LaunchSplash::released, &d->launchScreenRelay,
                     [&plugins = core.plugins()] { tellLaunchScreen(plugins, u"release"_s); });

    std::shared_ptr<Box> settings;
    std::shared_ptr<Box> syncMeta;
    // The step running now, named in the failure line of the steps before the stores.
    QString step;
    try {
        // Steps outside the guarded block also end on an error page, never on a blank window.
        step = u"window manager"_s;
        if (env.initWindow)
            co_await env.initWindow();
        startDetached(core.analytics().initialize(), u"Analytics: "_s);

        step = u"box store home"_s;
        core.boxStore().setHome(co_await AppDirs::documents(core.plugins()));
        step = u"TV detector"_s;
        co_await core.tvDetector().init(core.plugins());
        // Once the TV detector knows the screen: the intro is laid out as the TV pages are.
        if (env.showLaunchIntro)
            env.showLaunchIntro();
        d->bootMark(u"boxstore+tv"_s);

        step = u"auth handlers"_s;
        if (env.installAuthHandlers)
            env.installAuthHandlers();
        step = u"backend client"_s;
        if (env.initBackend)
            co_await env.initBackend();
        d->bootMark(u"supabase"_s);
    } catch (const std::exception &e) {
        logLine(u"[boot] start-up failed at the "_s + step + u": "_s + typeName(e) + u": "_s + QString::fromUtf8(e.what()));
        showErrorPage(StartupFailure::generalMessage(env.platformLocaleName), {});
        co_return Outcome::Failed;
    }

    // Decided by the TV flag as it stands now (the user's override comes later); the image
    // cache reads it where it keeps the decoded images.
    d->imageCacheLimit = CustomImageCache::limitFor(core.tvDetector().isTv());
    // TMDB's image sizes: not waited for, the built-in lists serve until they arrive.
    startDetached(core.tmdb().fetchConfiguration(), u"TMDB Configuration Error: "_s);

    QString documents;
    try {
        documents = co_await AppDirs::documents(core.plugins());
        co_await core.openProtectedStore(documents, u"main"_s);
        // Started together, awaited together: the first failure fails the block.
        std::vector<QCoro::Task<std::shared_ptr<Box>>> opening;
        for (const QString &name : kStartupBoxes)
            opening.push_back(core.openBox(name));
        QHash<QString, std::shared_ptr<Box>> boxes;
        for (size_t i = 0; i < opening.size(); ++i)
            boxes.insert(kStartupBoxes[qsizetype(i)], co_await std::move(opening[i]));

        QList<std::pair<QString, std::shared_ptr<Box>>> recovery;
        for (const QString &name : kRecoveryBoxes)
            recovery.append({name, boxes.value(name)});
        co_await BackupTransaction::recover(recovery, boxes.value(Storage::Boxes::backupJournal.name));
        settings = boxes.value(Storage::Boxes::settings.name);
        syncMeta = boxes.value(Storage::Boxes::syncMeta.name);
        co_await PinSecurity::migrateProfiles(*settings);
    } catch (const std::exception &e) {
        logLine(u"Veri deposu açılamadı; mevcut dosyalar korundu: "_s + typeName(e));
        const StorageFailure kind = StartupFailure::classify(documents, e);
        showErrorPage(storageErrorMessage(env.platformLocaleName),
                      StartupFailure::storageDetails(env.platformLocaleName, documents, kind));
        co_return Outcome::StorageError;
    }
    d->bootMark(u"boxes"_s);
    core.deviceIdentity().install(std::make_shared<SettingsDeviceIdStorage>(settings));

    std::optional<double> shortestSide;
    if (env.measureShortestSide)
        shortestSide = env.measureShortestSide();
    const QCborValue override = settings->get(Storage::Settings::tvModeOverride.name);
    core.tvDetector().applyOverride(override.isString() ? std::optional<QString>(override.toString()) : std::nullopt,
                              shortestSide);

    startDetached(core.restoreCredential().ensureRegistered(), u"RestoreCredential: "_s);
    HistoryKey::migrateBoxes(core.boxStore());
    co_await d->historyKeyRecovery(*settings, *syncMeta);
    d->installedLocaleWriter = true;
    AppLocale::setSettingWriter([settings](const QString &code) {
        startDetached(settings->put(Storage::Settings::appLocale.name, code),
                      u"Settings write failed (app_locale): "_s);
    });
    const QCborValue storedLocale = settings->get(Storage::Settings::appLocale.name);
    AppLocale::init(storedLocale.isString() ? storedLocale.toString() : QString());
    // The service may be gone (the program quit) while the registration is still waiting
    // for the backend: the pending-list check then never starts.
    startDetached(
        [](QPointer<RemotePlaylistService> remote) -> QCoro::Task<void> {
            co_await remote->registerDevice();
            if (!remote)
                co_return;
            co_await remote->checkPending();
        }(&core.remotePlaylists()),
        u"RemotePlaylist: "_s);

    if (!d->ownsErrorHooks)
        d->ownsErrorHooks = installErrorHooks(core.feedback());
    startDetached(core.feedback().flushOutbox(), u"Feedback: kuyruk boşaltılamadı: "_s);

    d->bootMark(u"runApp"_s);
    if (env.startRootView)
        env.startRootView();
    // The media back end loads on a thread of its own once the root view is made and the
    // window has shown a frame: while a library is being mapped the dynamic loader is held,
    // and the stores' threads, the root view's modules and the window's graphics driver would
    // wait for it. A player made before it is ready waits for it.
    auto loadMediaBackEnd = [] {
        MpvLibrary::loadInBackground(
            [](const QString &error) { logLine(u"Player: libmpv yüklenemedi: "_s + error); });
    };
    if (env.afterFirstFrame)
        env.afterFirstFrame(loadMediaBackEnd);
    else
        loadMediaBackEnd();

    co_await d->afterRootView(settings);
    co_return Outcome::Started;
}

QCoro::Task<void> StartupSequence::Private::afterRootView(std::shared_ptr<Box> settings)
{
    bootMark(u"tmdb_open_start"_s);
    std::shared_ptr<Box> tmdbCache;
    try {
        tmdbCache = co_await env.core->openBox(Storage::Boxes::tmdbCache.name);
    } catch (const std::exception &e) {
        // Without the cache there is nothing to trim or migrate, but the catalogue must not
        // wait for ever on the gate.
        logLine(u"tmdb_cache açılamadı: "_s + QString::fromUtf8(e.what()));
    }
    bootMark(Storage::Boxes::tmdbCache.name);

    if (tmdbCache)
        TmdbCacheMaintenance::prune(*tmdbCache, clock().epochMs());
    startDetached(env.core->ratingIndex().ensureLoaded(), u"RatingIndex: "_s);
    startDetached(env.core->activity().ping(ActivityEvent::open), u"Activity: "_s);
    startDetached(env.core->mediaCapabilities().load(), u"MediaCapabilities: "_s);

    if (tmdbCache) {
        try {
            // A named local, not a temporary inside the co_await: GCC 12 mishandles those.
            BoxStore &boxes = env.core->boxStore();
            std::function<QCoro::Task<void>()> clearMatcherCache = [&boxes]() -> QCoro::Task<void> {
                auto matcherCache = co_await boxes.openBox(Storage::Boxes::tmdbMappings.name);
                co_await matcherCache->clear();
            };
            co_await TmdbCacheMaintenance::runMigrations(*settings, *tmdbCache, std::move(clearMatcherCache));
        } catch (const std::exception &e) {
            logLine(u"TMDB cache migrations stopped: "_s + QString::fromUtf8(e.what()));
        }
    }
    env.core->bootGate().markTmdbCacheReady();
    bootMark(u"migrations"_s);

    if (!settings->get(Storage::Settings::imageCacheCleanup.name).toBool(false)) {
        startDetached(
            [](const PluginRegistry &plugins, std::shared_ptr<Box> settings) -> QCoro::Task<void> {
                co_await CustomImageCache::cleanupLegacy(plugins);
                co_await settings->put(Storage::Settings::imageCacheCleanup.name, true);
            }(env.core->plugins(), settings),
            u"ImageCache: "_s);
    }
}
