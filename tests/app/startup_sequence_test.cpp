#include "platform/box_store.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "services/boot_gate.h"
#include "services/core_context.h"
#include "services/protected_store.h"
#include "services/rating_index.h"
#include "services/tv_detector.h"
#include "startup_sequence.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Every file under a folder with its size: what a start must leave in place.
QMap<QString, qint64> snapshot(const QString &folder)
{
    QMap<QString, qint64> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.insert(it.filePath(), it.fileInfo().size());
    }
    return files;
}

class StartupSequenceTest : public ::testing::Test {
protected:
    ~StartupSequenceTest() override { endProcess(); }

    // One start of the application in this process, as far as the sequence goes.
    StartupSequence::Outcome start(const QString &locale = u"en_US"_s)
    {
        rootStarted = false;
        errorMessage.clear();
        CoreContext::Config config;
        config.plugins = &plugins.registry;
        config.clock = &clock;
        core = std::make_unique<CoreContext>(config);
        StartupSequence::Environment env;
        env.core = core.get();
        env.clock = &clock;
        env.startRootView = [this] { rootStarted = true; };
        env.showStorageError = [this](const QString &message) { errorMessage = message; };
        env.measureShortestSide = [] { return std::optional<double>(1080); };
        env.platformLocaleName = locale;
        StartupSequence sequence(std::move(env));
        return syncWait(sequence.run());
    }

    // What the end of a process does to the process-wide state.
    void endProcess()
    {
        core.reset();
    }

    TestPlugins plugins;
    ManualClock clock;
    std::unique_ptr<CoreContext> core; // the services of the current start
    bool rootStarted = false;
    QString errorMessage;
};
} // namespace

TEST_F(StartupSequenceTest, MarksInOrderAndOneTimeStepsRunOnlyOnFirstStart)
{
    {
        LogCapture log;
        ASSERT_EQ(start(), StartupSequence::Outcome::Started);
        EXPECT_TRUE(rootStarted);
        EXPECT_TRUE(core->bootGate().isTmdbCacheReady());

        QStringList marks;
        for (const QString &line : log.lines()) {
            if (line.startsWith(u"[boot] +"_s))
                marks.append(line);
        }
        EXPECT_EQ(marks, (QStringList{u"[boot] +0ms binding"_s, u"[boot] +0ms boxstore+tv"_s, u"[boot] +0ms supabase"_s,
                                      u"[boot] +0ms boxes"_s, u"[boot] +0ms runApp"_s, u"[boot] +0ms tmdb_open_start"_s,
                                      u"[boot] +0ms tmdb_cache"_s, u"[boot] +0ms migrations"_s}));
        EXPECT_TRUE(log.contains(u"HistoryKey: kurtarma v1"_s));
        EXPECT_TRUE(log.contains(u"v10: aynı adlı yapım karışması"_s));
    }
    auto settings = core->boxStore().openedBox(u"settings"_s);
    ASSERT_TRUE(settings);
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
    ASSERT_EQ(start(), StartupSequence::Outcome::Started);
    endProcess();
    const QString documents = plugins.appDirs->documents();
    const auto before = snapshot(documents);
    ASSERT_FALSE(before.isEmpty());

    struct Case {
        QString locale;
        QString message;
    };
    const Case cases[] = {
        {u"tr_TR"_s,
         u"Verileriniz güvenle açılamadı. Dosyalarınız silinmedi. Cihaz kilidini açıp uygulamayı yeniden başlatın. Sorun sürerse destekle iletişime geçin."_s},
        {u"de_DE"_s,
         u"Your data could not be opened safely. No files were deleted. Unlock your device and restart the app. Contact support if the problem persists."_s},
    };
    // The device key is gone while protected data exists.
    plugins.secureStorage->entries.clear();
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(start(c.locale), StartupSequence::Outcome::StorageError);
        EXPECT_EQ(errorMessage, c.message);
        EXPECT_FALSE(rootStarted);
        EXPECT_FALSE(core->bootGate().isTmdbCacheReady());
        EXPECT_TRUE(log.contains(u"Veri deposu açılamadı; mevcut dosyalar korundu: StateError"_s));
        EXPECT_FALSE(log.contains(u"[boot] +0ms boxes"_s));
        endProcess();
        EXPECT_EQ(snapshot(documents), before);
    }
}

TEST_F(StartupSequenceTest, StartsLoadingTheRatingTableAfterTheRootView)
{
    LogCapture log;
    ASSERT_EQ(start(), StartupSequence::Outcome::Started);
    // Each start has an index of its own, empty until the started load comes back.
    RatingIndex &ratings = core->ratingIndex();
    const int loadsBefore = 0;

    // The load is started, not awaited: let its worker finish and its result come back.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    for (int i = 0; i < 100 && ratings.version() == loadsBefore; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ratings.version(), loadsBefore + 1);
    EXPECT_TRUE(log.contains(u" dizi anahtarı ("_s));
}
