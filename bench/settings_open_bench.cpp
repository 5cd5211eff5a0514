// Opening the settings from the dashboard, in a real window (run it under Xvfb: the xcb
// platform with Mesa's software GL), with a user signed in against the loopback fake backend
// so the account area shows all its entries. The navigator pushes the dashboard onto a page
// stack as the application's root view does after the profile was chosen, and the dashboard
// is left to draw its first frames (its texts in the bundled faces, the logo) and to settle;
// then the dashboard's model opens the settings as its settings button does. The figure runs
// from that call to the swap of the first frame that holds the page, every tab built. Beside
// it, in the same run, the navigator pushes an empty page over the dashboard. Cold is the
// first opening of the process; warm the median of later ones (each after the page was popped
// back to the dashboard); beside the openings, the GUI thread's own time in the push that
// makes the page (the machine's load left out) and the page's objects. Then a setting the
// screen shows (the playlist update interval) is changed 60 times: each change's next frame,
// from the change to its swap, and that frame alone (from the GUI thread's start to the
// swap), beside frames of the same window with nothing changed and frames of the empty page.
//
// The dashboard has the settings page loaded and compiled while it is idle; with
// --unprepared the compiled page is dropped again before the first opening (the state before
// the dashboard did that), to set the two side by side.
//
//   settings_open_bench [--tv] [--unprepared]
#include "app_context.h"
#include "bench_figures.h"
#include "platform/net/backend_client.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "screens/settings/playlist_sync_model.h"
#include "page_stack_window.h"
#include "support/fake_backend.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"
#include "platform/plugins/tv_detector.h"
#include "ui/navigator.h"
#include "widgets/application_look.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <time.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::settle;
using bench::waitFor;

// Times frames of one window: `waitForFrame` runs the event loop until a frame whose
// synchronisation began after the call has been swapped, and answers its times.
class FrameClock {
public:
    explicit FrameClock(QQuickWindow &window)
    {
        m_clock.start();
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] {
            if (m_armed.load() && m_frameStart.load() < 0)
                m_frameStart = m_clock.nsecsElapsed();
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [this] {
            if (m_armed.load())
                m_synced = true;
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_synced.load() && m_swappedAt.load() < 0) {
                // A frame already under way when the wait began counts from the wait.
                const qint64 start = m_frameStart.load();
                m_frameLength = now - (start >= 0 ? start : m_since.load());
                m_swappedAt = now;
            }
        }, Qt::DirectConnection);
    }

    qint64 now() const { return m_clock.nsecsElapsed(); }

    struct Frame {
        double sinceMs = -1; // from `since` to the swap
        double lengthMs = -1; // the frame alone
    };

    Frame waitForFrame(QQuickWindow &window, qint64 since)
    {
        m_swappedAt = -1;
        m_synced = false;
        m_frameStart = -1;
        m_since = since;
        m_armed = true;
        window.update();
        const QDeadlineTimer deadline(10'000);
        while (m_swappedAt.load() < 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_armed = false;
        if (m_swappedAt.load() < 0)
            return {};
        return {double(m_swappedAt.load() - since) / 1e6, double(m_frameLength.load()) / 1e6};
    }

private:
    QElapsedTimer m_clock;
    std::atomic<qint64> m_frameStart{-1};
    std::atomic<qint64> m_swappedAt{-1};
    std::atomic<qint64> m_frameLength{0};
    std::atomic<qint64> m_since{0};
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_synced{false};
};

QQuickItem *currentPage(QQuickItem *stack) { return stack->property("currentItem").value<QQuickItem *>(); }

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// What the push itself took: the page stack makes the page inside it, on the GUI thread.
struct Making {
    double cpuMs = 0; // the GUI thread's own time (the machine's load left out)
    int objects = 0;  // objects of the page, itself included
};

// Runs `push` (which asks the navigator for a page over the `depth` pages of the stack) and
// answers the time to the first frame that holds the page; the page is then popped again
// (and its transition let run out) unless `keep`.
double openOnce(const std::function<bool()> &push, Navigator &navigator, QQuickWindow &window, FrameClock &frames,
                QQuickItem *stack, int depth, bool keep = false, Making *making = nullptr)
{
    const double cpuStart = threadCpuMs();
    const qint64 start = frames.now();
    if (!push() || stack->property("depth").toInt() != depth + 1)
        return -1;
    if (making) {
        making->cpuMs = threadCpuMs() - cpuStart;
        QQuickItem *made = currentPage(stack);
        making->objects = made ? int(made->findChildren<QObject *>().size()) + 1 : 0;
    }
    const FrameClock::Frame frame = frames.waitForFrame(window, start);
    if (!keep) {
        navigator.pop();
        waitFor([stack, depth] { return stack->property("depth").toInt() == depth && !stack->property("busy").toBool(); });
        settle(100);
    }
    return frame.sinceMs;
}

} // namespace

int main(int argc, char **argv)
{
    bool tv = false;
    bool unprepared = false;
    for (int i = 1; i < argc; ++i) {
        tv = tv || QByteArray(argv[i]) == "--tv";
        unprepared = unprepared || QByteArray(argv[i]) == "--unprepared";
    }
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    FakeBackend backend;
    backend.addUser(u"a@example.com"_s, u"pw"_s, u"user-a"_s);
    TestAppContext context({u"Deniz"_s, u"Ece"_s}, backend.url());
    if (tv)
        context.context().core().tvDetector().applyOverride(u"tv"_s, 1080.0);
    BackendClient *client = context.context().core().backend();
    if (!client || !syncWait(client->signInWithPassword(u"a@example.com"_s, u"pw"_s)).ok) {
        std::printf("sign-in against the fake backend failed\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString emptyPage = dir.filePath(u"EmptyPage.qml"_s);
    {
        QFile file(emptyPage);
        file.open(QIODevice::WriteOnly);
        file.write("import QtQuick\nItem {}\n");
    }

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    context.attachTo(engine);
    bench::PageStackWindow host(engine, tv);
    if (!host.root) {
        std::printf("%s\n", qPrintable(host.error));
        return 1;
    }
    QQuickWindow &window = host.window;
    QQuickItem *stack = host.stack;
    FrameClock frames(window);
    settle(500);

    // The dashboard first, as the program shows it once a profile was chosen: its first
    // frames draw its texts in the bundled faces and the logo, and its start task runs.
    Navigator &navigator = context.navigator();
    if (!navigator.push(MainDashboardModel::pageUrl(u"MainDashboard"_s))) {
        std::printf("the dashboard was not pushed\n");
        return 1;
    }
    QQuickItem *dashboardPage = currentPage(stack);
    auto *dashboard = dashboardPage ? dashboardPage->findChild<MainDashboardModel *>() : nullptr;
    if (!dashboard) {
        std::printf("no dashboard\n");
        return 1;
    }
    frames.waitForFrame(window, frames.now());
    waitFor([dashboard, stack] { return !dashboard->curtainVisible() && !stack->property("busy").toBool(); });
    settle(1500);
    const QString settingsPage = MainDashboardModel::pageUrl(tv ? u"TvSettingsScreen"_s : u"SettingsScreen"_s);
    waitFor([&navigator, &settingsPage] { return navigator.isPrepared(settingsPage); }, 10'000);
    if (unprepared) {
        // The page stack holds what was prepared; the engine then drops the types no page holds.
        qDeleteAll(stack->findChildren<QQmlComponent *>(Qt::FindDirectChildrenOnly));
        engine.trimComponentCache();
    }
    std::printf("settings page compiled before the opening: %s\n", navigator.isPrepared(settingsPage) ? "yes" : "no");
    const int dashboardDepth = stack->property("depth").toInt();
    std::printf("dashboard shown: body \"%s\", %d objects\n", qPrintable(dashboard->body()),
                int(dashboardPage->findChildren<QObject *>().size()) + 1);

    const QString emptyUrl = QUrl::fromLocalFile(emptyPage).toString();
    const auto openSettings = [dashboard] {
        dashboard->openSettings();
        return true;
    };
    const auto pushEmpty = [&navigator, &emptyUrl] { return navigator.push(emptyUrl); };
    Making coldMaking;
    const double settingsCold = openOnce(openSettings, navigator, window, frames, stack, dashboardDepth, false, &coldMaking);
    const double emptyCold = openOnce(pushEmpty, navigator, window, frames, stack, dashboardDepth);
    std::vector<double> settingsWarm, emptyWarm, warmCpu;
    for (int i = 0; i < 10; ++i) {
        Making making;
        settingsWarm.push_back(openOnce(openSettings, navigator, window, frames, stack, dashboardDepth, false, &making));
        warmCpu.push_back(making.cpuMs);
        emptyWarm.push_back(openOnce(pushEmpty, navigator, window, frames, stack, dashboardDepth));
    }
    const char *screen = tv ? "TvSettingsScreen, 1920x1080" : "SettingsScreen, 1280x720";
    std::printf("%s over the dashboard on %s, signed in\n", screen, qPrintable(QGuiApplication::platformName()));
    std::printf("%-52s cold %8.2f ms   warm %8.2f ms\n", "open settings from the dashboard: to its first frame", settingsCold,
                median(settingsWarm));
    std::printf("%-52s cold %8.2f ms   warm %8.2f ms\n", "  beside: push of an empty page", emptyCold,
                median(emptyWarm));
    std::printf("%-52s cold %8.2f ms   warm %8.2f ms   (%d objects)\n", "  of it: the push making the page, GUI thread CPU",
                coldMaking.cpuMs, median(warmCpu), coldMaking.objects);

    // A changed setting on the open screen: the update interval, whose row is in view (the
    // signed-in card on the desktop, the tools pane on TV).
    openOnce(openSettings, navigator, window, frames, stack, dashboardDepth, /*keep=*/true);
    QQuickItem *page = currentPage(stack);
    auto *sync = page ? page->findChild<PlaylistSyncModel *>() : nullptr;
    if (!sync) {
        std::printf("no settings page\n");
        return 1;
    }
    if (tv)
        page->setProperty("currentCategory", 5);
    settle(300);
    const QString rowName = tv ? u"tvPlaylistUpdates"_s : u"updateInterval"_s;
    QQuickItem *row = page->findChild<QQuickItem *>(rowName);
    if (!row || !row->isVisible()) {
        std::printf("the interval row is not shown\n");
        return 1;
    }
    const int hours[] = {6, 12, 24, 48};
    std::vector<double> toSwap, lengths;
    for (int i = 0; i < 60; ++i) {
        const int h = hours[i % 4];
        const qint64 start = frames.now();
        sync->chooseInterval(h);
        const FrameClock::Frame frame = frames.waitForFrame(window, start);
        if (sync->updateIntervalHours() != h) {
            std::printf("the interval did not change\n");
            return 1;
        }
        toSwap.push_back(frame.sinceMs);
        lengths.push_back(frame.lengthMs);
        settle(20);
    }
    // Beside it: frames of the same window with nothing changed (a redraw asked for).
    std::vector<double> idle;
    for (int i = 0; i < 60; ++i) {
        const FrameClock::Frame frame = frames.waitForFrame(window, frames.now());
        idle.push_back(frame.lengthMs);
        settle(20);
    }
    // And the floor of that window: frames of the empty page over the dashboard, where the
    // scene is a cleared window and little else, so what is left is the renderer's own.
    navigator.pop();
    waitFor([stack, dashboardDepth] {
        return stack->property("depth").toInt() == dashboardDepth && !stack->property("busy").toBool();
    });
    openOnce(pushEmpty, navigator, window, frames, stack, dashboardDepth, /*keep=*/true);
    settle(300);
    std::vector<double> emptyIdle;
    for (int i = 0; i < 60; ++i) {
        const FrameClock::Frame frame = frames.waitForFrame(window, frames.now());
        emptyIdle.push_back(frame.lengthMs);
        settle(20);
    }
    std::sort(emptyIdle.begin(), emptyIdle.end());
    std::sort(idle.begin(), idle.end());
    std::sort(toSwap.begin(), toSwap.end());
    std::sort(lengths.begin(), lengths.end());
    std::printf("changed setting (60 changes): change to its frame swapped: median %.2f ms, worst %.2f ms\n",
                median(toSwap), toSwap.back());
    std::printf("  that frame alone: median %.2f ms, worst %.2f ms, over 16 ms: %zd\n", median(lengths), lengths.back(),
                std::count_if(lengths.begin(), lengths.end(), [](double l) { return l > 16.0; }));
    std::printf("  beside: a frame with nothing changed: median %.2f ms, worst %.2f ms\n", median(idle), idle.back());
    std::printf("  beside: a frame of the empty page: median %.2f ms, worst %.2f ms\n", median(emptyIdle),
                emptyIdle.back());
    return 0;
}
