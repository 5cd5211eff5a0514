// Opening a movie's and a series' detail page in a real window (run it under Xvfb:
// `tests/smoke/xvfb_run.sh 1280x720 build/bench/detail_push_bench [--tv]`, the xcb platform
// with Mesa's software GL), as a card of the tabs opens one: the navigator pushes the page
// with the title in the tabs' value type onto a page stack like the root view's. The
// catalogue is the tabs' 200,000 items (media_catalogue.h) published on a test context with
// one profile chosen, plus the opened film in two sources (4K and FHD) and the opened series
// in two, each with a fresh TMDB record in the catalogue (an M3U playlist: no provider
// answer to wait for; no TMDB key, so nothing leaves the machine).
//
// The dashboard is shown first, as the program shows it once a profile was chosen (its home
// tab over the catalogue, its texts in the bundled faces), and left to settle: it has the
// detail pages loaded and compiled while it is idle; with --unprepared the compiled pages are
// dropped again before the first push (the state before the dashboard did that).
//
// Figures, each from the push: the swap of the first frame synchronised after it, which
// shows the page with its title, plot, rating and play button; the swap of the first frame
// drawn after its sources were found and labelled; the end of the page's entering slide; the
// longest frame from the push until the slide ended and the sources showed; and the GUI
// thread's CPU in the push (the page made) and up to the first frame's swap. Cold is the
// first push of the process, warm the median of ten later pushes, each after the page was
// popped. On the desktop, then, each page's frames while the window is dragged across the
// 900 px where its layout switches: each step's frame split into the GUI thread's part, the
// synchronisation, the rendering and the swap, and the GUI thread's CPU from the resize to
// the swap; beside them the same drag over an empty page, the window's own cost.
//
//   detail_push_bench [--tv] [--series-first] [--unprepared]
#include "app_context.h"
#include "bench_figures.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/notifier/title_index.h"
#include "media_catalogue.h"
#include "platform/plugins/tv_detector.h"
#include "profiles/profile_provider.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "screens/details/detail_page_model.h"
#include "page_stack_window.h"
#include "support/fake_tmdb.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"
#include "ui/catalog_ref.h"
#include "ui/navigator.h"
#include "widgets/application_look.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <time.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::settle;
using bench::waitFor;

double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double threadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }

// Every frame of the window while armed, on one clock: when its GUI-thread work began (after
// the animations advanced), when the render thread began and ended synchronising it, when it
// was rendered and when it was swapped.
class FrameLog {
public:
    explicit FrameLog(QQuickWindow &window)
    {
        m_clock.start();
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] {
            const std::lock_guard lock(m_mutex);
            if (m_armed && m_open.begun < 0)
                m_open.begun = m_clock.nsecsElapsed();
        }, Qt::DirectConnection);
        const auto mark = [this](qint64 Frame::*field) {
            return [this, field] {
                const std::lock_guard lock(m_mutex);
                if (m_armed)
                    m_open.*field = m_clock.nsecsElapsed();
            };
        };
        QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, mark(&Frame::syncStart),
                         Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::afterSynchronizing, &window, mark(&Frame::syncEnd),
                         Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::afterRendering, &window, mark(&Frame::rendered),
                         Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const std::lock_guard lock(m_mutex);
            if (!m_armed)
                return;
            Frame f = m_open;
            if (f.begun < 0)
                f.begun = f.syncStart >= 0 ? f.syncStart : now;
            f.swapped = now;
            m_frames.push_back(f);
            m_open = {};
        }, Qt::DirectConnection);
    }

    struct Frame {
        qint64 begun = -1;
        qint64 syncStart = -1;
        qint64 syncEnd = -1;
        qint64 rendered = -1;
        qint64 swapped = -1;

        double ms() const { return double(swapped - begun) / 1e6; }
        // The GUI thread's part (polish, where layouts are done) up to the synchronisation.
        double guiMs() const { return syncStart >= begun ? double(syncStart - begun) / 1e6 : 0; }
        double syncMs() const { return syncEnd >= syncStart && syncStart >= 0 ? double(syncEnd - syncStart) / 1e6 : 0; }
        double renderMs() const { return rendered >= syncEnd && syncEnd >= 0 ? double(rendered - syncEnd) / 1e6 : 0; }
        double swapMs() const { return rendered >= 0 && swapped >= rendered ? double(swapped - rendered) / 1e6 : 0; }
    };

    qint64 now() const { return m_clock.nsecsElapsed(); }
    void arm()
    {
        const std::lock_guard lock(m_mutex);
        m_frames.clear();
        m_open = {};
        m_armed = true;
    }
    void disarm()
    {
        const std::lock_guard lock(m_mutex);
        m_armed = false;
    }
    std::vector<Frame> frames() const
    {
        const std::lock_guard lock(m_mutex);
        return m_frames;
    }
    // The swap of the first frame synchronised with the GUI thread's state at or after
    // `since` (frames the render thread draws alone, for its animators, show nothing new);
    // -1 when none yet.
    qint64 firstSwapAfter(qint64 since) const
    {
        const std::lock_guard lock(m_mutex);
        for (const Frame &f : m_frames) {
            if (f.syncStart >= since)
                return f.swapped;
        }
        return -1;
    }
    // That frame itself (swapped < 0 when none yet).
    Frame firstFrameAfter(qint64 since) const
    {
        const std::lock_guard lock(m_mutex);
        for (const Frame &f : m_frames) {
            if (f.syncStart >= since)
                return f;
        }
        return {};
    }

private:
    QElapsedTimer m_clock;
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;
    Frame m_open;
    bool m_armed = false;
};

// Runs the event loop until `condition` holds, sleeping between events (no polling), so that
// the GUI thread's CPU time over the wait is its own work; false after 20 s.
bool sleepUntil(QQuickWindow &window, const std::function<bool()> &condition)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        if (condition())
            loop.quit();
    }, Qt::QueuedConnection);
    // The swap's signal may come before the condition holds (a state changed on the GUI
    // thread after the frame): a coarse timer checks again.
    poll.setInterval(4);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start();
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

struct Push {
    double shownMs = -1;   // the first frame with the page's title, plot, rating and play button
    double sourcesMs = -1; // the first frame after the sources were labelled
    double settledMs = -1; // the entering slide over
    double worstFrameMs = -1;
    int frames = 0;
    double makingCpuMs = -1; // the GUI thread's CPU in the push itself (the page made)
    double makingProcessCpuMs = -1; // every thread's, the QML loader's compiling included
    double shownCpuMs = -1;  // the GUI thread's CPU from the push to the first frame's swap
    int objects = 0;         // objects of the page, itself included
};

QQuickItem *findNamed(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findNamed(child, name))
            return found;
    }
    return nullptr;
}

// Pushes `page` with `item` over the `depth` pages of the stack, times its frames, then pops
// it and lets the stack settle.
Push pushOnce(Navigator &navigator, QQuickWindow &window, FrameLog &log, QQuickItem *stack, int depth,
              const QString &page, const CatalogRef &item)
{
    Push out;
    log.arm();
    const double cpuStart = threadCpuMs();
    const double processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const qint64 start = log.now();
    if (!navigator.push(page, {{u"item"_s, QVariant::fromValue(item)}}))
        return out;
    out.makingCpuMs = threadCpuMs() - cpuStart;
    out.makingProcessCpuMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    auto *shown = stack->property("currentItem").value<QQuickItem *>();
    auto *model = shown ? shown->findChild<DetailPageModel *>() : nullptr;
    if (!model) {
        std::printf("the pushed page has no detail model\n");
        return out;
    }
    out.objects = int(shown->findChildren<QObject *>().size()) + 1;
    // The page's first state is made with it: the first frame after the push shows it.
    QQuickItem *play = findNamed(shown, u"detail_play"_s);
    if (model->title().isEmpty() || model->description().isEmpty() || model->rating() <= 0 || !play) {
        std::printf("the page opened without its title, plot, rating or play button\n");
        return out;
    }
    // The moment the model holds the labelled sources, taken as it changes (a poll could see
    // it only after the frame that drew it, and then wait for a later one).
    qint64 labelled = -1;
    const auto markLabelled = [&] {
        if (labelled < 0 && model->sourceCount() == 2 && !model->sourcesLabel().isEmpty())
            labelled = log.now();
    };
    markLabelled();
    const QMetaObject::Connection watch = QObject::connect(model, &DetailPageModel::changed, model, markLabelled);
    sleepUntil(window, [&] { return log.firstSwapAfter(start) >= 0; });
    out.shownCpuMs = threadCpuMs() - cpuStart;
    out.shownMs = double(log.firstSwapAfter(start) - start) / 1e6;
    waitFor([&] { return labelled >= 0; });
    QObject::disconnect(watch);
    waitFor([&] { return labelled >= 0 && log.firstSwapAfter(labelled) >= 0; });
    if (labelled >= 0)
        out.sourcesMs = double(log.firstSwapAfter(labelled) - start) / 1e6;
    waitFor([&] { return !stack->property("busy").toBool(); });
    out.settledMs = double(log.now() - start) / 1e6;
    log.disarm();
    for (const FrameLog::Frame &f : log.frames()) {
        ++out.frames;
        out.worstFrameMs = std::max(out.worstFrameMs, f.ms());
    }
    navigator.pop();
    waitFor([stack, depth] { return stack->property("depth").toInt() == depth && !stack->property("busy").toBool(); });
    settle(150);
    return out;
}

TmdbContent freshRecord(qint64 id, bool series, const QString &title)
{
    const QCborArray genres{QCborMap{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}},
                            QCborMap{{u"id"_s, 878}, {u"name"_s, u"Science Fiction"_s}}};
    QCborMap json{{u"id"_s, id},
                  {series ? u"name"_s : u"title"_s, title},
                  {u"overview"_s, u"A linguist is recruited to talk with visitors whose ships hover over the earth."_s},
                  {u"genres"_s, genres},
                  {u"vote_average"_s, 7.6},
                  {u"vote_count"_s, 17000},
                  {u"cached_at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    if (series)
        json.insert(u"first_air_date"_s, u"2022-02-18"_s);
    else {
        json.insert(u"release_date"_s, u"2016-11-10"_s);
        json.insert(u"runtime"_s, 116);
    }
    return tmdbEntry(json);
}

void printRow(const char *what, const Push &cold, const std::vector<Push> &warm)
{
    std::vector<double> shown, sources, settled, worst, making, makingProcess, shownCpu;
    for (const Push &p : warm) {
        shown.push_back(p.shownMs);
        sources.push_back(p.sourcesMs);
        settled.push_back(p.settledMs);
        worst.push_back(p.worstFrameMs);
        making.push_back(p.makingCpuMs);
        makingProcess.push_back(p.makingProcessCpuMs);
        shownCpu.push_back(p.shownCpuMs);
    }
    std::printf("%s\n", what);
    std::printf("  %-44s cold %8.2f ms   warm %8.2f ms\n", "push to the first frame showing the page", cold.shownMs,
                median(shown));
    std::printf("  %-44s cold %8.2f ms   warm %8.2f ms\n", "push to the first frame with its sources", cold.sourcesMs,
                median(sources));
    std::printf("  %-44s cold %8.2f ms   warm %8.2f ms\n", "push to the end of the entering slide", cold.settledMs,
                median(settled));
    std::printf("  %-44s cold %8.2f ms   warm %8.2f ms (worst of %zu: %.2f ms)\n",
                "longest frame while the page loads", cold.worstFrameMs, median(worst), warm.size(),
                *std::max_element(worst.begin(), worst.end()));
    std::printf("  %-44s cold %8.2f ms   warm %8.2f ms (%d objects)\n", "GUI thread CPU: the push making the page",
                cold.makingCpuMs, median(making), cold.objects);
    std::printf("  %-44s cold %8.2f ms   warm %8.2f ms\n", "  every thread's CPU in that push",
                cold.makingProcessCpuMs, median(makingProcess));
    std::printf("  %-44s cold %8.2f ms   warm %8.2f ms\n", "GUI thread CPU: the push to the first frame", cold.shownCpuMs,
                median(shownCpu));
}

// One step of a drag: the window's frame that showed the new width, and the GUI thread's
// CPU from the resize to that frame's swap (the resize's layout work and the frame's polish;
// the render thread's work and the waits left out).
struct ResizeStep {
    FrameLog::Frame frame;
    double sinceResizeMs = 0; // from the resize to the frame's swap
    double guiCpuMs = 0;
    double resizeCallCpuMs = 0; // of it, the resize itself: the bindings, a layout made
    bool switched = false;
};

// With `page` shown (or, for an empty `page`, the empty page), the window dragged narrower
// from 1,000 to 800 px and back, 20 px a frame, so the detail pages' layout switches at 900 px
// both ways (lean-back from 900 px, the scrolling page below): every step's frame is timed
// from its GUI-thread work to its swap and split into its parts; the steps that switched the
// layout are reported beside the others.
void resizeAcross(Navigator &navigator, QQuickWindow &window, QQuickItem *root, FrameLog &log, QQuickItem *stack,
                  int depth, const QString &page, const QVariantMap &properties, const char *what)
{
    const QSize start = window.size();
    if (!navigator.push(page, properties))
        return;
    waitFor([stack] { return !stack->property("busy").toBool(); });
    auto *shown = stack->property("currentItem").value<QQuickItem *>();
    auto *model = shown ? shown->findChild<DetailPageModel *>() : nullptr;
    const auto sizeTo = [&](int width) {
        window.resize(width, start.height());
        root->setSize(QSizeF(width, start.height()));
    };
    sizeTo(1000);
    waitFor([&] { return window.width() == 1000; });
    settle(300);
    std::vector<int> widths;
    for (int w = 980; w >= 800; w -= 20)
        widths.push_back(w);
    for (int w = 820; w <= 1000; w += 20)
        widths.push_back(w);
    std::vector<ResizeStep> steps;
    for (int width : widths) {
        const bool leanBackBefore = model && model->leanBack();
        settle(20);
        log.arm();
        const double cpuStart = threadCpuMs();
        const qint64 asked = log.now();
        sizeTo(width);
        const double resizeCallCpuMs = threadCpuMs() - cpuStart;
        sleepUntil(window, [&] { return window.width() == width && log.firstSwapAfter(asked) >= 0; });
        ResizeStep step;
        step.resizeCallCpuMs = resizeCallCpuMs;
        step.guiCpuMs = threadCpuMs() - cpuStart;
        log.disarm();
        step.frame = log.firstFrameAfter(asked);
        step.sinceResizeMs = double(step.frame.swapped - asked) / 1e6;
        step.switched = model && model->leanBack() != leanBackBefore;
        steps.push_back(step);
    }
    std::vector<double> all, sinceResize, cpu;
    for (const ResizeStep &step : steps) {
        all.push_back(step.frame.ms());
        sinceResize.push_back(step.sinceResizeMs);
        cpu.push_back(step.guiCpuMs);
    }
    std::sort(all.begin(), all.end());
    std::sort(sinceResize.begin(), sinceResize.end());
    std::sort(cpu.begin(), cpu.end());
    const auto over = [](const std::vector<double> &v) { return std::count_if(v.begin(), v.end(), [](double ms) { return ms > 16.0; }); };
    std::printf("%s, window dragged 1000 -> 800 -> 1000 px, 20 px a frame (%zu steps):\n", what, widths.size());
    std::printf("  frame (its GUI work to its swap): worst %.2f ms, median %.2f ms, over 16 ms: %zd\n", all.back(),
                median(all), over(all));
    std::printf("  resize to its frame's swap: worst %.2f ms, median %.2f ms, over 16 ms: %zd\n", sinceResize.back(),
                median(sinceResize), over(sinceResize));
    std::printf("  GUI thread CPU per step (resize to swap): worst %.2f ms, median %.2f ms, over 16 ms: %zd\n",
                cpu.back(), median(cpu), over(cpu));
    std::vector<FrameLog::Frame> frames;
    for (const ResizeStep &step : steps)
        frames.push_back(step.frame);
    std::sort(frames.begin(), frames.end(), [](const FrameLog::Frame &a, const FrameLog::Frame &b) { return a.ms() < b.ms(); });
    const FrameLog::Frame &mid = frames[frames.size() / 2];
    std::printf("  median frame: gui %.2f + sync %.2f + render %.2f + swap %.2f ms\n", mid.guiMs(), mid.syncMs(),
                mid.renderMs(), mid.swapMs());
    for (const ResizeStep &step : steps) {
        if (!step.switched)
            continue;
        const FrameLog::Frame &f = step.frame;
        std::printf("  layout switch: frame %.2f ms = gui %.2f + sync %.2f + render %.2f + swap %.2f; resize to swap %.2f ms; "
                    "GUI thread CPU %.2f ms (%.2f in the resize itself)\n",
                    f.ms(), f.guiMs(), f.syncMs(), f.renderMs(), f.swapMs(), step.sinceResizeMs, step.guiCpuMs,
                    step.resizeCallCpuMs);
    }
    sizeTo(start.width());
    waitFor([&] { return window.width() == start.width(); });
    navigator.pop();
    waitFor([stack, depth] { return stack->property("depth").toInt() == depth && !stack->property("busy").toBool(); });
    settle(150);
}

} // namespace

int main(int argc, char **argv)
{
    bool tv = false;
    bool seriesFirst = false;
    bool unprepared = false;
    for (int i = 1; i < argc; ++i) {
        tv = tv || QByteArray(argv[i]) == "--tv";
        seriesFirst = seriesFirst || QByteArray(argv[i]) == "--series-first";
        unprepared = unprepared || QByteArray(argv[i]) == "--unprepared";
    }
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The catalogue's pictures name a host that does not exist: every request goes to a
    // loopback port where nothing listens, so none is looked up or leaves the machine.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, 9));
    TestAppContext test({u"Deniz"_s});
    AppContext &context = test.context();
    if (tv)
        context.core().tvDetector().applyOverride(u"tv"_s, 1080.0);
    syncWait(context.profile().selectProfile(context.profilesList().state().first()));

    // The tabs' catalogue, the opened film in two sources and the opened series in two.
    MediaBench::MediaCatalogue catalogue;
    const ChannelState &state = catalogue.notifier.state();
    auto channels = std::make_shared<std::vector<M3UChannel>>(*state.allChannels);
    for (const QString &quality : {u"4K"_s, u"FHD"_s}) {
        M3UChannel::Fields f;
        f.name = u"Arrival "_s + quality;
        f.url = u"http://panel.example:8080/movie/u/p/arrival-"_s + quality + u".mkv"_s;
        f.logo = u"http://img.example/arrival.jpg"_s;
        f.group = MediaBench::movieCategory(quality == u"4K" ? 11 : 12);
        f.type = StreamType::movie;
        f.year = u"2016"_s;
        channels->push_back(M3UChannel(f));
    }
    auto series = std::make_shared<std::vector<TVSeries>>(*state.allSeries);
    for (const QString &id : {u"severance-1"_s, u"severance-2"_s}) {
        TVSeries::Fields f;
        f.name = u"Severance"_s;
        f.seriesId = id;
        f.group = id.endsWith(u'1') ? u"Series 11"_s : u"Series 12"_s;
        f.releaseDate = u"2022-02-18"_s;
        series->push_back(TVSeries(f));
    }
    const M3UChannel &film = (*channels)[channels->size() - 2];
    const TVSeries &show = (*series)[series->size() - 2];
    const TmdbContent filmRecord = freshRecord(329865, false, u"Arrival"_s);
    const TmdbContent showRecord = freshRecord(95396, true, u"Severance"_s);
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = channels;
    changes.allSeries = series;
    changes.hiddenGroups = state.hiddenGroups;
    changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(QHash<QString, TmdbContent>{
        {film.url(), filmRecord},
        {(*channels)[channels->size() - 1].url(), filmRecord},
        {seriesKeyOf(show), showRecord},
        {seriesKeyOf((*series)[series->size() - 1]), showRecord}});
    context.channels().publish(changes);
    syncWait(context.channels().titleIndex().ready());
    std::printf("catalogue: %zu channels and movies, %zu series, title index built\n", channels->size(),
                series->size());

    QTemporaryDir dir;
    const QString emptyPage = dir.filePath(u"EmptyPage.qml"_s);
    {
        QFile file(emptyPage);
        file.open(QIODevice::WriteOnly);
        file.write("import QtQuick\nItem {}\n");
    }

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    test.attachTo(engine);
    bench::PageStackWindow host(engine, tv);
    if (!host.root) {
        std::printf("%s\n", qPrintable(host.error));
        return 1;
    }
    QQuickWindow &window = host.window;
    QQuickItem *stack = host.stack;
    FrameLog frames(window);
    settle(500);

    // The dashboard first, as the program shows it once a profile was chosen (its home tab
    // over the catalogue, its texts in the bundled faces): a card of its tabs opens a page.
    Navigator &navigator = test.navigator();
    if (!navigator.push(MainDashboardModel::pageUrl(u"MainDashboard"_s))) {
        std::printf("the dashboard was not pushed\n");
        return 1;
    }
    auto *dashboardPage = stack->property("currentItem").value<QQuickItem *>();
    auto *dashboard = dashboardPage ? dashboardPage->findChild<MainDashboardModel *>() : nullptr;
    if (!dashboard) {
        std::printf("no dashboard\n");
        return 1;
    }
    waitFor([dashboard, stack] { return !dashboard->curtainVisible() && !stack->property("busy").toBool(); });
    settle(1500);
    const QString moviePage = MainDashboardModel::pageUrl(u"MovieDetailScreen"_s);
    const QString seriesPage = MainDashboardModel::pageUrl(u"SeriesDetailScreen"_s);
    waitFor([&] { return navigator.isPrepared(moviePage) && navigator.isPrepared(seriesPage); }, 10'000);
    if (unprepared) {
        // The page stack holds what was prepared; the engine then drops the types no page holds.
        qDeleteAll(stack->findChildren<QQmlComponent *>(Qt::FindDirectChildrenOnly));
        engine.trimComponentCache();
    }
    std::printf("detail pages compiled before the first push: %s\n",
                navigator.isPrepared(moviePage) && navigator.isPrepared(seriesPage) ? "yes" : "no");
    const int depth = stack->property("depth").toInt();
    std::printf("dashboard shown: body \"%s\", %d objects\n", qPrintable(dashboard->body()),
                int(dashboardPage->findChildren<QObject *>().size()) + 1);

    const CatalogRef movieItem = CatalogRef::copyOf(film);
    const CatalogRef seriesItem = CatalogRef::copyOf(show);
    // The first push of the process is the cold one; the other page's first push after it
    // is made with the shared parts already made (run with --series-first for its cold).
    Push movieCold, seriesCold;
    if (seriesFirst) {
        seriesCold = pushOnce(navigator, window, frames, stack, depth, seriesPage, seriesItem);
        movieCold = pushOnce(navigator, window, frames, stack, depth, moviePage, movieItem);
    } else {
        movieCold = pushOnce(navigator, window, frames, stack, depth, moviePage, movieItem);
        seriesCold = pushOnce(navigator, window, frames, stack, depth, seriesPage, seriesItem);
    }
    std::vector<Push> movieWarm, seriesWarm;
    for (int i = 0; i < 10; ++i) {
        movieWarm.push_back(pushOnce(navigator, window, frames, stack, depth, moviePage, movieItem));
        seriesWarm.push_back(pushOnce(navigator, window, frames, stack, depth, seriesPage, seriesItem));
    }
    for (const std::vector<Push> *runs : {&movieWarm, &seriesWarm}) {
        for (const Push &p : *runs) {
            if (p.shownMs < 0 || p.sourcesMs < 0) {
                std::printf("a push did not show its page or its sources\n");
                return 1;
            }
        }
    }
    std::printf("detail pages over the dashboard on %s, %dx%d%s\n", qPrintable(QGuiApplication::platformName()),
                window.width(), window.height(), tv ? ", TV mode" : "");
    printRow(seriesFirst ? "movie page (Arrival, 2 sources; after the series page)" : "movie page (Arrival, 2 sources; first of the process)",
             movieCold, movieWarm);
    printRow(seriesFirst ? "series page (Severance, 2 sources; first of the process)" : "series page (Severance, 2 sources; after the movie page)",
             seriesCold, seriesWarm);
    if (!tv) {
        resizeAcross(navigator, window, host.root, frames, stack, depth, moviePage,
                     {{u"item"_s, QVariant::fromValue(movieItem)}}, "movie page");
        resizeAcross(navigator, window, host.root, frames, stack, depth, seriesPage,
                     {{u"item"_s, QVariant::fromValue(seriesItem)}}, "series page");
        resizeAcross(navigator, window, host.root, frames, stack, depth, QUrl::fromLocalFile(emptyPage).toString(), {},
                     "beside: an empty page");
    }
    return 0;
}
