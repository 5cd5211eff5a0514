/*
 * Runs the start-up sequence over in-memory plugins and a manual clock, and checks the order of
 * its steps, what it leaves for later and how it reports failure. Each test calls start(), which
 * builds a new core and sequence, waits for the run to end and records what reached the root view
 * or the error page. Tests supply hooks through the Environment to observe a step or make it fail.
 * endProcess() drops the core and the sequence while the plugins and the clock stay, so a second
 * start() finds the data the first one stored.
 */
#include "account/auth_handlers.h"
#include "catalogue/rating_index.h"
#include "metadata/custom_image_cache.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/mpv_library.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "platform/plugins/plugin_registry.h"
#include "platform/plugins/tv_detector.h"
#include "startup_sequence.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"
#include "system/boot_gate.h"
#include "system/core_context.h"
#include "system/launch_splash.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The program's launch screen as the application sees it: every call, in order.
class RecordingLaunchScreen : public MethodChannelHandler {
public:
    // The name is recorded as soon as the method is called, because a QCoro task runs at once up
    // to its first suspension.
    QCoro::Task<QVariant> handle(QString method, QVariantMap) override
    {
        calls.append(method);
        co_return QVariant();
    }
    QStringList calls;
};

// Every file under a folder with its size: what a start must leave in place.
QMap<QString, qint64> snapshot(const QString &folder)
{
    // A QMap is sorted by path, so two snapshots compare equal whatever order the folder was
    // walked in.
    QMap<QString, qint64> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.insert(it.filePath(), it.fileInfo().size());
    }
    return files;
}

// Members fall into two groups: plugins, clock and backend configuration belong to the device and
// last for the whole test, while core and sequence belong to one process and are replaced by each
// start.
class StartupSequenceTest : public ::testing::Test {
protected:
    ~StartupSequenceTest() override { endProcess(); }

    // One start of the application in this process, as far as the sequence goes.
    StartupSequence::Outcome start(const QString &locale = u"en_US"_s, StartupSequence::Environment env = {})
    {
        // Cleared first, so a later start in the same test cannot pass on what an earlier one
        // recorded.
        rootStarted = false;
        errorMessage.clear();
        errorDetails.clear();
        CoreContext::Config config;
        config.plugins = &plugins.registry;
        config.clock = &clock;
        config.backend = backend;
        // Call endProcess() before starting again: this assignment destroys the old core, and an
        // old sequence would still point to it.
        core = std::make_unique<CoreContext>(config);
        // The fields set from here on overwrite the caller's. Tests can therefore use only the
        // other hooks, such as initWindow, initBackend or showLaunchIntro.
        env.core = core.get();
        env.clock = &clock;
        env.startRootView = [this] { rootStarted = true; };
        env.showErrorPage = [this](const QString &message, const QString &details) {
            errorMessage = message;
            errorDetails = details;
        };
        env.measureShortestSide = [] { return std::optional<double>(1080); };
        env.platformLocaleName = locale;
        sequence = std::make_unique<StartupSequence>(std::move(env));
        // Returns when the sequence itself has ended; work it started without awaiting may still
        // be under way.
        return syncWait(sequence->run());
    }

    // What the end of a process does to the process-wide state.
    void endProcess()
    {
        // The sequence holds a pointer to the core, so it goes first.
        sequence.reset();
        core.reset();
    }

    TestPlugins plugins;
    ManualClock clock;
    std::optional<BackendClient::Config> backend; // none: a guest's start
    std::unique_ptr<CoreContext> core; // the services of the current start
    std::unique_ptr<StartupSequence> sequence;
    bool rootStarted = false;
    QString errorMessage;
    QString errorDetails;
};
} // namespace

TEST_F(StartupSequenceTest, MarksInOrderAndOneTimeStepsRunOnlyOnFirstStart)
{
    {
        // This capture ends with the block, so the second start's capture below holds none of
        // these lines.
        LogCapture log;
        ASSERT_EQ(start(), StartupSequence::Outcome::Started);
        EXPECT_TRUE(rootStarted);
        EXPECT_TRUE(core->bootGate().isTmdbCacheReady());

        QStringList marks;
        for (const QString &line : log.lines()) {
            if (line.startsWith(u"[boot] +"_s))
                marks.append(line);
        }
        // The manual clock stands still during a start, which makes every mark +0ms and lets the
        // whole list be compared. The order is the point: runApp comes before the TMDB cache and
        // the migrations.
        EXPECT_EQ(marks, (QStringList{u"[boot] +0ms binding"_s, u"[boot] +0ms boxstore+tv"_s, u"[boot] +0ms supabase"_s,
                                      u"[boot] +0ms boxes"_s, u"[boot] +0ms runApp"_s, u"[boot] +0ms tmdb_open_start"_s,
                                      u"[boot] +0ms tmdb_cache"_s, u"[boot] +0ms migrations"_s}));
        EXPECT_TRUE(log.contains(u"HistoryKey: kurtarma v1"_s));
        EXPECT_TRUE(log.contains(u"v10: aynı adlı yapım karışması"_s));
    }
    auto settings = core->boxStore().openedBox(u"settings"_s);
    ASSERT_TRUE(settings);
    // The flags are stored with the settings, so they are still there for the second start, which
    // must log none of the one-time steps.
    for (const QString &flag : {u"history_key_recovery_v1"_s, u"tmdb_cache_v2_migrated"_s, u"match_fix_v10_same_title"_s})
        EXPECT_TRUE(settings->get(flag).toBool(false)) << flag.toStdString();
    endProcess();

    LogCapture log;
    ASSERT_EQ(start(), StartupSequence::Outcome::Started);
    EXPECT_FALSE(log.contains(u"HistoryKey: kurtarma"_s));
    EXPECT_FALSE(log.contains(u"TMDB cache migrated"_s));
    EXPECT_FALSE(log.contains(u"v10:"_s));
    EXPECT_FALSE(log.contains(u"temizlendi"_s));
}

TEST_F(StartupSequenceTest, UnopenableStoresShowTheErrorPageAndTouchNoFile)
{
    // A good start first, so that protected data exists before its key is taken away.
    ASSERT_EQ(start(), StartupSequence::Outcome::Started);
    endProcess();
    const QString documents = plugins.appDirs->documents();
    // Taken after endProcess(), when the first start's core is gone.
    const auto before = snapshot(documents);
    ASSERT_FALSE(before.isEmpty());

    struct Case {
        QString locale;
        QString message;
        QString details; // under the fixed text, in the platform's language
    };
    // The two texts choose their language separately: for de_DE the message falls back to English
    // while the details are German.
    const Case cases[] = {
        {u"tr_TR"_s,
         u"Verileriniz güvenle açılamadı. Dosyalarınız silinmedi. Cihaz kilidini açıp uygulamayı yeniden başlatın. Sorun sürerse destekle iletişime geçin."_s,
         u"Veri klasörü: "_s + documents + u"\nSorun: veri klasörü, bir veri dosyası ya da cihaz anahtarı eksik."_s},
        {u"de_DE"_s,
         u"Your data could not be opened safely. No files were deleted. Unlock your device and restart the app. Contact support if the problem persists."_s,
         u"Datenordner: "_s + documents + u"\nProblem: Der Datenordner, eine Datendatei oder der Geräteschlüssel fehlt."_s},
    };
    // The device key is gone while protected data exists.
    plugins.secureStorage->entries.clear();
    // Both cases run on the same files and compare with the same snapshot, so a change made in the
    // first would also show in the second.
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(start(c.locale), StartupSequence::Outcome::StorageError);
        EXPECT_EQ(errorMessage, c.message);
        EXPECT_EQ(errorDetails, c.details);
        EXPECT_FALSE(rootStarted);
        EXPECT_FALSE(core->bootGate().isTmdbCacheReady());
        EXPECT_TRUE(log.contains(u"Veri deposu açılamadı; mevcut dosyalar korundu: StateError"_s));
        // A missing "boxes" mark shows that the sequence stopped before that step was reached.
        EXPECT_FALSE(log.contains(u"[boot] +0ms boxes"_s));
        endProcess();
        // Compared after the process has ended, so that anything written while closing down would
        // be seen too.
        EXPECT_EQ(snapshot(documents), before);
    }
}

TEST_F(StartupSequenceTest, StartsLoadingTheRatingTableAfterTheRootView)
{
    LogCapture log;
    ASSERT_EQ(start(), StartupSequence::Outcome::Started);
    // Each start has an index of its own, empty until the started load comes back.
    RatingIndex &ratings = core->ratingIndex();
    // Zero is the version of an index that has loaded nothing. It is written out, not read,
    // because the started load could already be back by now.
    const int loadsBefore = 0;

    // The load is started, not awaited: let its worker finish and its result come back.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    // Waiting for the pool runs no events on this thread, so the result is delivered here. The
    // loop ends as soon as the version moves, or after 100 rounds.
    for (int i = 0; i < 100 && ratings.version() == loadsBefore; ++i)
        QCoreApplication::processEvents();
    // Exactly one step, from 0 to 1: the table was loaded once.
    EXPECT_EQ(ratings.version(), loadsBefore + 1);
    EXPECT_TRUE(log.contains(u" dizi anahtarı ("_s));
}

TEST_F(StartupSequenceTest, TheIntroShowsBeforeTheStoresAndTheMediaBackEndLoadsAfterTheRootView)
{
    // A loaded library stays with the real process and endProcess() does not undo it, so the "not
    // loaded yet" check below would mean nothing.
    if (MpvLibrary::isLoaded())
        GTEST_SKIP() << "an earlier test of this process loaded the library";
    // What was open when the intro was laid over the window, and whether the root view
    // stood when the library's load was handed to the window's next frame.
    std::optional<bool> settingsOpenAtIntro;
    // An optional tells a hook that was not called from one that was called and saw false.
    std::optional<bool> rootStartedAtLoadRequest;
    std::function<void()> afterFirstFrame;
    StartupSequence::Environment env;
    env.showLaunchIntro = [&] {
        settingsOpenAtIntro = core->boxStore().isBoxOpen(QString(Storage::Boxes::settings.name));
    };
    // The callback is kept and not run, so the test can look at the state before the library is
    // loaded.
    env.afterFirstFrame = [&](std::function<void()> callback) {
        rootStartedAtLoadRequest = rootStarted;
        afterFirstFrame = std::move(callback);
    };
    ASSERT_EQ(start(u"en_US"_s, std::move(env)), StartupSequence::Outcome::Started);
    ASSERT_TRUE(settingsOpenAtIntro.has_value());
    EXPECT_FALSE(*settingsOpenAtIntro);
    // The whole sequence, root view included, ran without mapping the library.
    EXPECT_TRUE(rootStarted);
    ASSERT_TRUE(afterFirstFrame);
    // Fails both when the hook was not called and when it was called before the root view.
    EXPECT_EQ(rootStartedAtLoadRequest, std::optional<bool>(true));
    EXPECT_FALSE(MpvLibrary::isLoaded());

    // Plays the window's first frame; only now may the library be mapped, and a resolved symbol
    // proves that it was.
    afterFirstFrame();
    EXPECT_NE(MpvLibrary::symbol("mpv_create"), nullptr);
}

TEST_F(StartupSequenceTest, AStoredSessionReachesTheAuthListenerAtStart)
{
    FakeBackend server;
    server.addUser(u"ada@example.com"_s, u"correct horse"_s, u"user-1"_s);
    backend = BackendClient::Config{server.url(), QString::fromLatin1(FakeBackend::kAnonKey)};
    {
        // An earlier run signed in; its session waits in the secure store.
        ManualScheduler scheduler(clock);
        // This client shares only the clock and the plugins with the start below, so the session
        // can reach it only through them or the server. It is gone before that start begins.
        HttpClient http;
        BackendClient earlier(*backend, http, scheduler, plugins.registry);
        syncWait(earlier.initialize());
        ASSERT_TRUE(syncWait(earlier.signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);
    }

    Navigator navigator(clock);
    // Declared outside the hook because the handlers must go on listening after the hook returns.
    std::unique_ptr<AuthHandlers> handlers;
    QStringList calls;
    StartupSequence::Environment env;
    // The hook runs inside start(), after the new core is in place, so it looks the core up then
    // and not when the lambda is made.
    env.installAuthHandlers = [&] {
        AuthHandlers::Services services;
        services.ensureRestoreCredential = [&calls]() -> QCoro::Task<void> {
            calls << u"restore"_s;
            co_return;
        };
        handlers = std::make_unique<AuthHandlers>(navigator, core->backend(), core->scheduler(), std::move(services));
        handlers->listen();
    };
    env.initBackend = [&] { return core->backend()->initialize(); };

    ASSERT_EQ(start(u"en_US"_s, std::move(env)), StartupSequence::Outcome::Started);
    ASSERT_TRUE(core->backend()->currentSession());
    // The initial session with a session starts the restore credential's registration.
    EXPECT_EQ(calls, QStringList{u"restore"_s});
    // The list is declared after the handlers and would be destroyed before them. Ending them here
    // keeps both the list and the core's backend alive for as long as the handlers exist.
    handlers.reset();
}

TEST_F(StartupSequenceTest, BoundsTheImageCacheOnlyOnATelevision)
{
    ASSERT_EQ(start(), StartupSequence::Outcome::Started);
    // No value means that no bound was set.
    EXPECT_EQ(sequence->imageCacheLimit(), std::nullopt);
    endProcess();

    // A device already known as a television when the bound is chosen.
    StartupSequence::Environment env;
    // The hook is a step that runs before the bound is chosen, so an override made here is already
    // in force by then.
    env.initWindow = [this]() -> QCoro::Task<void> {
        core->tvDetector().applyOverride(u"tv"_s, 1080.0);
        co_return;
    };
    ASSERT_EQ(start(u"en_US"_s, std::move(env)), StartupSequence::Outcome::Started);
    // The first number is 48 × 1024 × 1024.
    EXPECT_EQ(sequence->imageCacheLimit(), (ImageCacheLimit{50'331'648, 300}));
}

TEST_F(StartupSequenceTest, EarlyFailuresShowTheGeneralPageAndNameTheStep)
{
    struct Case {
        const char *what;
        bool windowFails;
        QString locale;
        QString logged;
        QString message;
    };
    // Each case fails one early step. The log must name that step and the exception's type, while
    // the page shows only the general text, in English for a language that has no translation.
    const Case cases[] = {
        {"window manager, German", true, u"de_DE"_s, u"[boot] start-up failed at the window manager: PlatformException"_s,
         u"Tivalo konnte nicht gestartet werden. Es wurden keine Dateien geändert. Starten Sie die App neu. Wenden Sie sich an den Support, wenn das Problem weiterhin besteht."_s},
        {"backend, a language outside the ten", false, u"ja_JP"_s, u"[boot] start-up failed at the backend client: StateError"_s,
         u"Tivalo could not start. No files were changed. Restart the app. Contact support if the problem persists."_s},
    };
    for (const Case &c : cases) {
        StartupSequence::Environment env;
        if (c.windowFails)
            env.initWindow = []() -> QCoro::Task<void> {
                throw PlatformException(u"window_manager"_s, u"no window manager"_s);
                // Not reached, but it makes the lambda a coroutine: the exception is then held in
                // the task and thrown where the task is awaited, not where the hook is called.
                co_return;
            };
        else
            env.initBackend = []() -> QCoro::Task<void> {
                throw StateError(u"backend unreachable"_s);
                co_return;
            };
        auto launchScreen = std::make_shared<RecordingLaunchScreen>();
        // Registered before the start so that the first call is caught; each case gets a new
        // recorder with an empty list.
        plugins.registry.registerPlugin(QString::fromLatin1(LaunchSplash::kChannel), launchScreen);
        LogCapture log;
        EXPECT_EQ(start(c.locale, std::move(env)), StartupSequence::Outcome::Failed) << c.what;
        // The hidden window is shown for the error page.
        EXPECT_EQ(launchScreen->calls, (QStringList{u"hold"_s, u"release"_s})) << c.what;
        EXPECT_EQ(errorMessage, c.message) << c.what;
        // The details belong to storage failures, so here they stay empty, just as the storage
        // line must be missing from the log.
        EXPECT_TRUE(errorDetails.isEmpty()) << c.what;
        EXPECT_FALSE(rootStarted) << c.what;
        EXPECT_TRUE(log.contains(c.logged)) << c.what;
        EXPECT_FALSE(log.contains(u"Veri deposu"_s)) << c.what;
        endProcess();
    }
}

TEST_F(StartupSequenceTest, EachStartPingsTheBackendOncePerHalfHour)
{
    // The open event goes out at start, for guests too, and the 30-minute gap holds across
    // starts: the time of the last accepted ping stays in the settings.
    FakeBackend server;
    QList<QCborMap> pings;
    // Answers with success and a null value, and keeps the parameters so that the pings can be
    // counted and read.
    server.setRpc(u"tivalo_ping"_s, [&pings](const QCborMap &params, const QString &) {
        pings.append(params);
        return std::pair<int, QCborValue>(200, QCborValue(QCborValue::Null));
    });
    backend = BackendClient::Config{server.url(), QString::fromLatin1(FakeBackend::kAnonKey)};
    // Runs one start to its end. When a ping is expected, it also waits until the ping's time is
    // stored, because the next start measures its gap from that value.
    const auto startAndSettle = [&](bool expectPing) {
        StartupSequence::Environment env;
        env.initBackend = [&] { return core->backend()->initialize(); };
        EXPECT_EQ(start(u"en_US"_s, std::move(env)), StartupSequence::Outcome::Started);
        // The ping is started, not awaited: its answer and the stored time come back on the
        // event loop.
        const auto stored = [&] {
            return core->boxStore().openedBox(u"settings"_s)->get(u"activity_last_open_ms"_s).toInteger();
        };
        if (expectPing) {
            // The manual clock does not move while this waits, so the stored time can be compared
            // for equality.
            EXPECT_TRUE(QTest::qWaitFor([&] { return stored() == clock.epochMs(); }, 10000));
        }
        endProcess();
    };
    startAndSettle(true);
    ASSERT_EQ(pings.size(), 1);
    EXPECT_EQ(pings.first().value(u"p_event"_s).toString(), u"open"_s);
    EXPECT_FALSE(pings.first().value(u"p_device_id"_s).toString().isEmpty());

    // 29 minutes after the accepted ping is still inside the gap, so the count stays at 1.
    clock.advance(29 * 60'000);
    startAndSettle(false);
    EXPECT_EQ(pings.size(), 1);

    // Now exactly 30 minutes have passed since the first ping, and that is enough. It also shows
    // that the start at 29 minutes left the stored time alone: otherwise the gap would be one
    // minute and no ping would go out.
    clock.advance(60'000);
    startAndSettle(true);
    EXPECT_EQ(pings.size(), 2);
}
