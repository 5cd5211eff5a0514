/*
 * Runs automatic and manual update checks against a fake release table and checks the version and
 * row parsing rules beneath them. A check test fills the app_updates table, often stores a last
 * prompt time, runs the check to its end with syncWait and then reads what the screen recorded.
 * The client, settings box and manual clock belong to the fixture, so state left by one table row
 * is still there for the next, and the loops write rows and prompt times anew. A download link is
 * opened only once a test calls the callback that came with the dialog.
 */
#include "system/update_service.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"
#include "system/package_info.h"
#include "system/site_links.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// In milliseconds, the unit of epochMs() and of the stored prompt time, so 24 * kHour is
// 86,400,000.
constexpr qint64 kHour = 3'600'000;

class FakeUpdateScreen : public UpdateScreen {
public:
    bool shown = true;
    QList<std::pair<NoticeKind, QString>> toasts; // kind, message
    int dialogs = 0;
    QString dialogVersion;
    AppUpdateInfo dialogInfo;
    // Empty until a dialog is shown; calling an empty std::function throws std::bad_function_call.
    std::function<void()> onUpdate;
    QStringList opened;

    bool isShown() const override { return shown; }
    // The title is dropped, so a wrong title goes unnoticed by these tests.
    void showToast(NoticeKind kind, const QString &, const QString &message) override { toasts.append({kind, message}); }
    // Keeps the callback instead of running it, so the test decides when, or whether, the user
    // accepts the update.
    void showUpdateDialog(const QString &currentVersion, const AppUpdateInfo &info, std::function<void()> update) override
    {
        ++dialogs;
        dialogVersion = currentVersion;
        dialogInfo = info;
        onUpdate = std::move(update);
    }
    // Opens nothing and reports success, so a link is in the list only if the service let it
    // through.
    bool openExternal(const QString &url) override
    {
        opened.append(url);
        return true;
    }
};

// is_force_update is left out unless forced, so plain rows also rely on the default for a missing
// key. No url key is set either; tests that care about the download add their own.
QCborMap row(qint64 build, const QString &version, bool forced = false)
{
    QCborMap r{{u"latest_build_number"_s, build}, {u"latest_version"_s, version}, {u"title"_s, QString(u"Tivalo "_s + version)}};
    if (forced)
        r.insert(u"is_force_update"_s, true);
    return r;
}

class UpdateServiceTest : public ::testing::Test {
protected:
    // setHome comes before openBox, so that the settings box belongs to this test's temporary
    // directory.
    UpdateServiceTest() : scheduler(clock)
    {
        boxes.setHome(home.path());
        settings = syncWait(boxes.openBox(u"settings"_s));
    }
    // Each call builds a new service over the shared client, boxes and clock, so only what is
    // stored, such as the prompt time, carries over between cases. The package is captured by
    // value because the lambda outlives the parameter; std::nullopt plays a system that cannot
    // tell the running version.
    UpdateService service(std::optional<PackageInfo> package = PackageInfo{u"1.6.0"_s, u"110"_s})
    {
        return UpdateService(&client, boxes, clock, [package] { return package; });
    }
    // A key that was never written reads as 0, which the test of a hidden screen relies on.
    qint64 lastPrompt() const { return settings->get(u"last_update_prompt_ts"_s).toInteger(); }

    TestPlugins plugins;
    FakeBackend backend;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    BackendClient client{BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
                         plugins.registry};
    // Declared before boxes and settings, so the directory is removed only after both have been
    // destroyed.
    QTemporaryDir home;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
};
} // namespace

// A build number of 0 stands for unknown. The first row is newer although 1.5.0 is below 1.6.0,
// and the second is not although 9.9.9 is above it: the text cannot overrule two known builds.
TEST(UpdateVersions, NewerByBuildNumberElseByVersionText)
{
    struct Case {
        qint64 currentBuild;
        const char *current;
        qint64 latestBuild;
        const char *latest;
        bool newer;
    };
    const Case cases[] = {
        {110, "1.6.0", 111, "1.5.0", true},   // builds decide when both are known
        {110, "1.6.0", 110, "9.9.9", false},
        {0, "1.6", 0, "1.6.0", false},        // a missing component counts as 0
        {0, "1.6", 0, "1.6.1", true},
        {0, "1.6.0", 0, "1.6.0+200", false},  // the part after "+" is ignored
        {0, "1.6.0+5", 0, "1.7.0+1", true},
        {0, "1.x.0", 0, "1.0.1", true},       // "x" counts as 0
        {0, "2.0.0", 0, "1.9.9", false},
        {110, "1.6.0", 0, "1.6.1", true},     // one build unknown: the versions decide
        {0, "1.6.0.9", 0, "1.6.0.1", false},  // only three components are compared
        {0, "", 0, "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateService::isVersionNewer(c.currentBuild, QString::fromLatin1(c.current), c.latestBuild,
                                                QString::fromLatin1(c.latest)),
                  c.newer)
            << c.currentBuild << ' ' << c.current << " vs " << c.latestBuild << ' ' << c.latest;
}

// The expected downloads assume a build that reads url_linux. The link is chosen in the order
// url_linux, url_fallback, then the site's own download page.
TEST(UpdateVersions, RowDefaultsAndThisPlatformsDownload)
{
    const AppUpdateInfo empty = AppUpdateInfo::fromJson({});
    EXPECT_EQ(empty.latestVersion, u"1.0.0"_s);
    EXPECT_EQ(empty.latestBuildNumber, 0);
    EXPECT_EQ(empty.title, l10n().newUpdateAvailable());
    EXPECT_TRUE(empty.releaseNotes.isEmpty());
    EXPECT_FALSE(empty.isForceUpdate);
    EXPECT_EQ(empty.downloadUrlForCurrentPlatform(), SiteLinks::download());

    // Values of another type are converted where that is harmless: the integer 2 becomes the text
    // "2" and the double 120.0 the build 120. An empty url_linux counts as absent, and with no
    // fallback in the row the site's page is used.
    const AppUpdateInfo odd = AppUpdateInfo::fromJson(
        {{u"latest_version"_s, 2}, {u"latest_build_number"_s, 120.0}, {u"is_force_update"_s, u"true"_s},
         {u"url_windows"_s, u"https://example.com/setup.exe"_s}, {u"url_linux"_s, u""_s}});
    EXPECT_EQ(odd.latestVersion, u"2"_s);
    EXPECT_EQ(odd.latestBuildNumber, 120);
    EXPECT_FALSE(odd.isForceUpdate); // only JSON true forces
    EXPECT_EQ(odd.downloadUrlForCurrentPlatform(), SiteLinks::download()); // never the Windows installer

    struct Case {
        const char *linux;
        bool forced;
        const char *download;
        bool locks;
    };
    // Locking takes a forced row and an https link of this platform's own. The http row still
    // returns its link but does not lock, since that link would not be opened and a locked user
    // would have no way on. An https fallback is not enough either.
    const Case cases[] = {
        {"https://example.com/tivalo.AppImage", true, "https://example.com/tivalo.AppImage", true},
        {"http://example.com/tivalo.AppImage", true, "http://example.com/tivalo.AppImage", false},
        {nullptr, true, "https://example.com/fallback", false},
        {"https://example.com/tivalo.AppImage", false, "https://example.com/tivalo.AppImage", false},
    };
    for (const Case &c : cases) {
        QCborMap r{{u"url_fallback"_s, u"https://example.com/fallback"_s}, {u"is_force_update"_s, c.forced}};
        // For nullptr the key is missing altogether, which is what makes url_fallback apply.
        if (c.linux)
            r.insert(u"url_linux"_s, QString::fromLatin1(c.linux));
        const AppUpdateInfo info = AppUpdateInfo::fromJson(r);
        EXPECT_EQ(info.downloadUrlForCurrentPlatform(), QString::fromLatin1(c.download));
        EXPECT_EQ(info.locksApp(), c.locks) << (c.linux ? c.linux : "none");
    }
}

TEST_F(UpdateServiceTest, AutomaticChecksPromptOncePerDayUnlessForced)
{
    struct Case {
        const char *name;
        qint64 sinceLastPromptMs;
        bool forced;
        bool dialog;
    };
    // The limit is inclusive: 86,399,999 ms after the last prompt the check stays quiet, at
    // 86,400,000 ms it prompts. A forced row ignores the wait.
    const Case cases[] = {
        {"23 hours", 23 * kHour, false, false},
        {"a millisecond short of 24 hours", 24 * kHour - 1, false, false},
        {"24 hours", 24 * kHour, false, true},
        {"forced after 23 hours", 23 * kHour, true, true},
        {"forced after a minute", 60'000, true, true},
        {"never prompted", 0, false, true},
    };
    for (const Case &c : cases) {
        QCborMap latest = row(111, u"1.7.0"_s, c.forced);
        latest.insert(u"url_linux"_s, u"https://example.com/tivalo-1.7.0.AppImage"_s);
        // The newest build sits in the middle, so taking the first or the last row as listed would
        // fail.
        backend.setTable(u"app_updates"_s, {row(105, u"1.5.0"_s), latest, row(90, u"1.0.0"_s)});
        // Here 0 means that no prompt was ever stored, not that one was just shown. The key then
        // has to be deleted, because the case before may have left a time in it.
        const qint64 last = c.sinceLastPromptMs ? clock.epochMs() - c.sinceLastPromptMs : 0;
        if (last)
            syncWait(settings->put(u"last_update_prompt_ts"_s, last));
        else
            syncWait(settings->deleteKey(u"last_update_prompt_ts"_s));
        auto screen = std::make_shared<FakeUpdateScreen>();
        // The temporary service lives to the end of this full expression, thus until syncWait
        // returns. Keeping the task and waiting for it in a later statement would outlive the
        // service.
        syncWait(service().checkForUpdates(screen));
        EXPECT_EQ(screen->dialogs, c.dialog ? 1 : 0) << c.name;
        EXPECT_TRUE(screen->toasts.isEmpty()) << c.name;
        // A prompt stores the time of the check, while a skipped check leaves the old time alone.
        // If skipping stored it too, a user who starts the app every few hours would never reach
        // 24 hours.
        EXPECT_EQ(lastPrompt(), c.dialog ? clock.epochMs() : last) << c.name;
        if (c.dialog) {
            EXPECT_EQ(screen->dialogVersion, u"1.6.0"_s);
            EXPECT_EQ(screen->dialogInfo.latestVersion, u"1.7.0"_s); // the newest build's row
            EXPECT_EQ(screen->dialogInfo.locksApp(), c.forced);
            screen->onUpdate();
            EXPECT_EQ(screen->opened, QStringList{u"https://example.com/tivalo-1.7.0.AppImage"_s});
        }
        // Moves the clock on, so a prompt time left by this case cannot pass for a fresh one in
        // the next.
        clock.advance(1000);
    }
}

// The second argument of checkForUpdates makes the check manual: it ignores the 24 hours and
// answers with a toast when there is no update to offer.
TEST_F(UpdateServiceTest, ManualChecksReportWhatTheyFound)
{
    struct Case {
        const char *name;
        QList<QCborMap> rows;
        std::optional<PackageInfo> package;
        int dialogs;
        QString toast;
        NoticeKind kind;
    };
    const PackageInfo running{u"1.6.0"_s, u"110"_s};
    // An empty table counts as up to date. Without package information build 111 is not offered,
    // as there is no running version to compare it with.
    const Case cases[] = {
        {"up to date", {row(110, u"1.6.0"_s)}, running, 0, l10n().appUpToDate(u"1.6.0"_s), NoticeKind::success},
        {"no release listed", {}, running, 0, l10n().appUpToDate(u"1.6.0"_s), NoticeKind::success},
        {"no package information", {row(111, u"1.7.0"_s)}, std::nullopt, 0, l10n().versionInfoUnavailable(), NoticeKind::info},
        {"newer, prompted an hour ago", {row(111, u"1.7.0"_s)}, running, 1, {}, NoticeKind::info},
    };
    for (const Case &c : cases) {
        backend.setTable(u"app_updates"_s, c.rows);
        const qint64 last = clock.epochMs() - kHour;
        syncWait(settings->put(u"last_update_prompt_ts"_s, last));
        auto screen = std::make_shared<FakeUpdateScreen>();
        syncWait(service(c.package).checkForUpdates(screen, true));
        EXPECT_EQ(screen->dialogs, c.dialogs) << c.name;
        // An empty toast text marks the dialog case, whose kind is not looked at. Only a dialog
        // restarts the 24 hours; a check that ends in a toast must not delay the next automatic
        // prompt.
        if (c.toast.isEmpty()) {
            EXPECT_TRUE(screen->toasts.isEmpty()) << c.name;
            EXPECT_EQ(lastPrompt(), clock.epochMs()) << c.name;
        } else {
            // ASSERT rather than EXPECT, because first() on an empty list is undefined. It ends
            // the whole test, so later cases do not run.
            ASSERT_EQ(screen->toasts.size(), 1) << c.name;
            EXPECT_EQ(screen->toasts.first().first, c.kind) << c.name;
            EXPECT_EQ(screen->toasts.first().second, c.toast) << c.name;
            EXPECT_EQ(lastPrompt(), last) << c.name;
        }
        clock.advance(1000);
    }
}

// The row is newer and forced and the check is manual, so only isShown() can hold the dialog back.
// The prompt time stays unset, because a prompt nobody saw must not start the 24 hours.
TEST_F(UpdateServiceTest, AScreenThatIsGoneGetsNothing)
{
    backend.setTable(u"app_updates"_s, {row(111, u"1.7.0"_s, true)});
    auto screen = std::make_shared<FakeUpdateScreen>();
    screen->shown = false;
    syncWait(service().checkForUpdates(screen, true));
    EXPECT_EQ(screen->dialogs, 0);
    EXPECT_TRUE(screen->toasts.isEmpty());
    EXPECT_EQ(lastPrompt(), 0);
}

// The link is judged when the user accepts, not before: each of these rows still brings up the
// dialog. The last one has the right scheme but no host.
TEST_F(UpdateServiceTest, OnlyHttpsDownloadsAreOpened)
{
    for (const auto &[url, opens] : std::initializer_list<std::pair<const char *, bool>>{
             {"https://example.com/tivalo.AppImage", true},
             {"http://example.com/tivalo.AppImage", false},
             {"file:///usr/bin/evil", false},
             {"javascript:alert(1)", false},
             {"https://", false}}) {
        QCborMap latest = row(111, u"1.7.0"_s);
        latest.insert(u"url_linux"_s, QString::fromLatin1(url));
        backend.setTable(u"app_updates"_s, {latest});
        auto screen = std::make_shared<FakeUpdateScreen>();
        // Has to be a manual check: the first pass stores a prompt time and the clock stands
        // still, so automatic checks would stay quiet from the second link on.
        syncWait(service().checkForUpdates(screen, true));
        ASSERT_EQ(screen->dialogs, 1) << url;
        screen->onUpdate();
        EXPECT_EQ(screen->opened.size(), opens ? 1 : 0) << url;
    }
}
