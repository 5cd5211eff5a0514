/*
 * Drives the update prompter of a full AppContext through its route observer, a clock and
 * scheduler moved by hand, and a backend that holds the release row. A test fills the app_updates
 * table, puts a page on the route stack and advances the scheduler past the check delay. The
 * backend's answer then comes through the real event loop, so the tests wait for dialogChanged
 * with a spy. The settings box keeps the time of the last prompt.
 */
#include "ui/update_prompter.h"

#include "app_context.h"
#include "platform/clock.h"
#include "storage/box_store.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"
#include "ui/navigator.h"
#include "ui/route_observer.h"
#include "widgets/dialogs/update_dialog_model.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kDay = 24 * 3'600'000LL;

// An ordinary release leaves is_force_update out altogether instead of sending false, so its tests
// also cover the missing key.
QCborMap release(const QString &version, bool forced)
{
    QCborMap row{{u"latest_build_number"_s, 999'999}, {u"latest_version"_s, version}, {u"title"_s, QString(u"Tivalo "_s + version)},
                 {u"url_linux"_s, u"https://tivalo.app/dl/tivalo.deb"_s}};
    if (forced)
        row.insert(u"is_force_update"_s, true);
    return row;
}

// The real application context over the loopback backend, with pages built from QML files
// of the names the navigator shows.
class UpdatePrompterTest : public ::testing::Test {
protected:
    UpdatePrompterTest() : scheduler(clock)
    {
        CoreContext::Config config;
        config.plugins = &plugins.registry;
        config.clock = &clock;
        config.scheduler = &scheduler;
        config.backend = BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)};
        config.home = home.path();
        app = std::make_unique<AppContext>(config);
        settings = syncWait(app->core().boxStore().openBox(u"settings"_s));
        prompter = app->updatePrompter();
        prompter->setUrlOpener([this](const QString &url) {
            opened.append(url);
            return true;
        });
    }
    ~UpdatePrompterTest() override
    {
        // The pages have no parent, so they are deleted here, while the engine that made them and
        // the running context still exist; members are destroyed only after this body.
        qDeleteAll(pages);
        app->shutdown();
    }

    // Each page is the same empty Item. What differs is the address passed to setData, which makes
    // it pass for the screen of that file.
    QObject *page(const QString &file)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nItem {}", QUrl(u"qrc:/qt/qml/Tivalo/screens/"_s + file));
        pages.append(component.create());
        return pages.last();
    }
    RouteObserver &routes() { return *app->navigator()->routeObserver(); }
    // Lets the scheduled check run and the backend answer; true when a dialog came.
    bool dialogAfterDelay()
    {
        // The spy has to exist before time moves, or an early dialogChanged would be missed. One
        // millisecond short of the delay there must be no dialog; the last millisecond makes the
        // check due, and the wait runs the event loop for the backend's answer.
        QSignalSpy shown(prompter, &UpdatePrompter::dialogChanged);
        scheduler.advance(UpdatePrompter::kCheckDelayMs - 1);
        if (prompter->dialog())
            return false; // too early
        scheduler.advance(1);
        return shown.wait(10000) && prompter->dialog();
    }

    // The order of these members matters: the context uses the plugins, backend, clock, scheduler
    // and folder declared above it, and reverse destruction takes it down before them.
    TestPlugins plugins;
    FakeBackend backend;
    ManualClock clock;
    ManualScheduler scheduler;
    QTemporaryDir home;
    std::unique_ptr<AppContext> app;
    std::shared_ptr<Box> settings;
    UpdatePrompter *prompter = nullptr;
    QQmlEngine engine;
    QList<QObject *> pages;
    QStringList opened;
};
} // namespace

TEST_F(UpdatePrompterTest, DashboardOffersANewReleaseFourSecondsAfterItCameUp)
{
    backend.setTable(u"app_updates"_s, {release(u"9.1.0"_s, false)});
    QObject *dashboard = page(u"dashboard/MainDashboard.qml"_s);
    routes().update({dashboard});
    ASSERT_TRUE(dialogAfterDelay());

    UpdateDialogModel *dialog = prompter->dialog();
    EXPECT_EQ(dialog->latestVersion(), u"9.1.0"_s);
    EXPECT_FALSE(dialog->forced());
    EXPECT_EQ(settings->get(u"last_update_prompt_ts"_s).toInteger(), clock.epochMs());
    dialog->update();
    EXPECT_EQ(opened, QStringList{u"https://tivalo.app/dl/tivalo.deb"_s});
    EXPECT_EQ(prompter->dialog(), nullptr); // an ordinary update closes

    // The next dashboard within a day asks again but prompts nobody.
    clock.advance(kDay - 3'600'000);
    QObject *again = page(u"dashboard/MainDashboard.qml"_s);
    routes().update({again});
    QSignalSpy shown(prompter, &UpdatePrompter::dialogChanged);
    // By now 23 hours and at most the check delay have passed since the first prompt, still less
    // than kDay.
    scheduler.advance(UpdatePrompter::kCheckDelayMs);
    EXPECT_FALSE(shown.wait(500));
}

TEST_F(UpdatePrompterTest, AForcedReleaseLocksTheApplication)
{
    backend.setTable(u"app_updates"_s, {release(u"9.2.0"_s, true)});
    syncWait(settings->put(u"last_update_prompt_ts"_s, clock.epochMs())); // a prompt just now does not hold it back
    routes().update({page(u"dashboard/MainDashboard.qml"_s)});
    ASSERT_TRUE(dialogAfterDelay());

    UpdateDialogModel *dialog = prompter->dialog();
    EXPECT_TRUE(dialog->forced());
    EXPECT_FALSE(dialog->dismiss());
    dialog->update();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(prompter->dialog(), dialog); // still there: nothing else can be reached
}

TEST_F(UpdatePrompterTest, OnlyADashboardStillOnTopChecks)
{
    backend.setTable(u"app_updates"_s, {release(u"9.3.0"_s, false)});
    QSignalSpy shown(prompter, &UpdatePrompter::dialogChanged);

    // Another page never checks; a dashboard covered before the delay ran out does not.
    routes().update({page(u"live/LiveTvScreen.qml"_s)});
    scheduler.advance(UpdatePrompter::kCheckDelayMs);
    QObject *dashboard = page(u"dashboard/MainDashboard.qml"_s);
    routes().update({dashboard});
    scheduler.advance(1000);
    routes().update({dashboard, page(u"player/PlayerScreen.qml"_s)});
    // The dashboard was covered after one second. This runs a whole further delay, so a check
    // still scheduled for it would come due here.
    scheduler.advance(UpdatePrompter::kCheckDelayMs);
    EXPECT_FALSE(shown.wait(500));
    EXPECT_EQ(prompter->dialog(), nullptr);
}
