// The series page's episode block over a series of 20 seasons of 50 episodes, in a real
// window (run it under Xvfb; frames timed as in scroll_frames.h):
// - the lean-back layout's episode rail moved card by card through a season, one card per
//   frame (each move scrolls the strip over 220 ms to centre the card);
// - the scrolling layout's episode tiles scrolled through a season, 60 px per frame;
// - a season switch: from the choice until the frame with the new season's cards is on
//   screen;
// - the progress map of a 50-episode season, read from real history and duration boxes
//   (Google Benchmark), with its first call in this process as the cold figure.
// The episodes carry no pictures (the cards show their numbers): the figures are the
// block's own work, not the image cache's.
#include "bench_figures.h"
#include "catalogue/channel_provider.h"
#include "catalogue/history_key.h"
#include "platform/clock.h"
#include "scroll_frames.h"
#include "screens/details/series_detail_model.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSeasons = 20;
constexpr int kEpisodes = 50;

TVSeries longSeries()
{
    QMap<int, QList<M3UChannel>> seasons;
    for (int s = 1; s <= kSeasons; ++s) {
        for (int e = 1; e <= kEpisodes; ++e) {
            M3UChannel::Fields f;
            f.name = u"Long Road S%1E%2"_s.arg(s).arg(e);
            f.url = u"http://panel.example:8080/series/u/p/%1.mkv"_s.arg(s * 1000 + e);
            f.type = StreamType::series;
            f.plot = u"What happens in episode %1 of season %2, told in two lines or so."_s.arg(e).arg(s);
            f.duration = u"0:45:00"_s;
            seasons[s].append(M3UChannel(f));
        }
    }
    TVSeries::Fields f;
    f.name = u"Long Road"_s;
    f.group = u"Series"_s;
    f.seriesId = u"9001"_s;
    TVSeries series(f);
    series.seasons = seasons;
    return series;
}

struct Boxes {
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> history;
    std::shared_ptr<Box> durations;

    explicit Boxes(const TVSeries &series)
    {
        store.setHome(dir.path());
        history = syncWait(store.openBox(QString(Storage::Boxes::history.name)));
        durations = syncWait(store.openBox(QString(Storage::Boxes::durations.name)));
        // Every episode of the first season started, so every entry is read.
        for (const M3UChannel &episode : series.seasons.value(1)) {
            syncWait(history->put(HistoryKey::of(u"default"_s, episode.url()), qint64(600'000)));
            syncWait(durations->put(HistoryKey::of(u"default"_s, episode.url()), qint64(2'700'000)));
        }
    }
};

ChannelNotifier &catalogue()
{
    static ChannelNotifier *notifier = new ChannelNotifier(ChannelNotifier::Dependencies{});
    return *notifier;
}

SeriesDetailModel *makePage(const TVSeries &series, Boxes &boxes, QObject *parent)
{
    DetailPageModel::Dependencies d;
    d.engine.catalogue = &catalogue();
    d.engine.clock = &Clock::system();
    d.history = boxes.history;
    d.durations = boxes.durations;
    return new SeriesDetailModel(std::move(d), series, parent);
}

TVSeries &benchSeries()
{
    static TVSeries *series = new TVSeries(longSeries());
    return *series;
}

Boxes &benchBoxes()
{
    static Boxes *boxes = new Boxes(benchSeries());
    return *boxes;
}

void BM_ProgressMapOfA50EpisodeSeason(benchmark::State &state)
{
    QObject owner;
    SeriesDetailModel *page = makePage(benchSeries(), benchBoxes(), &owner);
    page->selectSeason(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(page->progressMap().size());
}
BENCHMARK(BM_ProgressMapOfA50EpisodeSeason)->Unit(benchmark::kMicrosecond);

// The GUI thread's CPU time so far, in ms: the load-independent part of a switch.
double guiThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct SwitchCost {
    double wallMs = 0; // from the choice until the frame showing it has been swapped
    double guiCpuMs = 0; // the GUI thread's CPU over that time
};

SwitchCost seasonSwitch(QQuickWindow &window, SeriesDetailModel &page, int season)
{
    QElapsedTimer timer;
    QEventLoop loop;
    const QMetaObject::Connection swapped =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    const double cpuBefore = guiThreadCpuMs();
    timer.start();
    page.selectSeason(season);
    window.update();
    loop.exec();
    QObject::disconnect(swapped);
    return {msSince(timer), guiThreadCpuMs() - cpuBefore};
}

// Ten switches (seasons 2 to 11), reported as worst and mean of both figures.
void reportSwitches(QQuickWindow &window, SeriesDetailModel &page, const char *what)
{
    SwitchCost worst;
    SwitchCost sum;
    for (int season = 2; season <= 11; ++season) {
        const SwitchCost cost = seasonSwitch(window, page, season);
        worst.wallMs = std::max(worst.wallMs, cost.wallMs);
        worst.guiCpuMs = std::max(worst.guiCpuMs, cost.guiCpuMs);
        sum.wallMs += cost.wallMs;
        sum.guiCpuMs += cost.guiCpuMs;
    }
    std::printf("season switch (%s, %d each): wall worst %.2f ms, mean %.2f ms; GUI thread CPU worst %.2f ms, "
                "mean %.2f ms over 10 switches\n",
                what, kEpisodes, worst.wallMs, sum.wallMs / 10, worst.guiCpuMs, sum.guiCpuMs / 10);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const TVSeries &series = benchSeries();
    Boxes &boxes = benchBoxes();
    {
        QObject owner;
        SeriesDetailModel *page = makePage(series, boxes, &owner);
        QElapsedTimer timer;
        timer.start();
        const qsizetype read = page->progressMap().size();
        std::printf("progress_map_50_episodes_cold: %.3f ms (%lld episodes)\n", msSince(timer), qlonglong(read));
    }

    int failed = 0;
    {
        // The rail, moved card by card along season 1.
        QObject owner;
        SeriesDetailModel *page = makePage(series, boxes, &owner);
        page->setTvMode(true);
        QQmlEngine engine;
        QQuickWindow window;
        QQuickItem *root = ScrollFrames::showTab(
            engine, window,
            "import QtQuick\nimport Tivalo\nItem {\n    property SeriesDetailModel page\n"
            "    EpisodeRail { objectName: \"rail\"; width: parent.width; tvMode: true; model: page.episodeList }\n}\n",
            {{u"page"_s, QVariant::fromValue(page)}}, false);
        QQuickItem *rail = root ? root->findChild<QQuickItem *>(u"rail"_s) : nullptr;
        if (!rail)
            return 1;
        window.requestActivate();
        int next = 0;
        const auto step = [&] {
            if (next >= kEpisodes)
                return false;
            QMetaObject::invokeMethod(rail, "focusCard", Q_ARG(QVariant, next));
            ++next;
            return true;
        };
        failed |= ScrollFrames::runSteps(app, window, step, "episode rail",
                                         u"%1 cards, one card per frame"_s.arg(kEpisodes));
        // Season switches of the lean-back layout: the rail's cards made anew.
        reportSwitches(window, *page, "rail cards");
    }
    {
        // The scrolling layout's tiles of season 1, scrolled through.
        QObject owner;
        SeriesDetailModel *page = makePage(series, boxes, &owner);
        page->setWindowWidth(800);
        QQmlEngine engine;
        QQuickWindow window;
        QQuickItem *root = ScrollFrames::showTab(
            engine, window,
            "import QtQuick\nimport Tivalo\nFlickable {\n    id: list\n    objectName: \"list\"\n"
            "    property SeriesDetailModel page\n    contentHeight: block.height\n"
            "    DetailSeasonsBlock { id: block; width: list.width; series: list.page;\n"
            "        visibleTop: list.contentY - block.y; visibleBottom: list.contentY + list.height - block.y }\n}\n",
            {{u"page"_s, QVariant::fromValue(page)}}, false);
        QQuickItem *list = root && root->objectName() == u"list" ? root : nullptr;
        if (!list)
            return 1;
        failed |= ScrollFrames::run(app, window, list, "episode tiles scroll", kEpisodes);
        // Season switches of the scrolling layout: the tiles in the window made at once,
        // those near it between frames.
        reportSwitches(window, *page, "tiles");
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed;
}
