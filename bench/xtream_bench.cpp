// A large Xtream Codes panel: 100,000 live streams, 60,000 movies and 20,000 series.
// - xtream_decode_lists: the three list bodies in memory to items (the catalogue worker's
//   reading, one core).
// - xtream_load_loopback: the whole load against the fake panel on 127.0.0.1, from the first
//   request to the categorised catalogue being published.
// - the peak memory the load adds, against the size of the answers, is printed after the
//   figures ("xtream_load_peak_memory").
// - xtream_decode_small/<live streams>/<threads>: short panels (three fifths as many movies
//   and a fifth as many series as live streams) read on the calling thread (0) and on as
//   many threads as there are cores (1), to find the size from which threads pay.
// - xtream_decode_small_cold/<live streams>/<threads>: the same read once in a fresh process
//   (`--small-cold LIVE THREADS` runs one), five processes each, median and range.
#include "line_reporter.h"
#include "stage_usage.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/xtream/xtream_catalog.h"
#include "catalogue/xtream/xtream_client_state.h"
#include "catalogue/xtream/xtream_loader.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/fake_xtream_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLive = 100'000;
constexpr int kMovies = 60'000;
constexpr int kSeries = 20'000;

XtreamPanelData &panelData()
{
    static XtreamPanelData data = XtreamPanelData::generated(kLive, kMovies, kSeries);
    return data;
}

qint64 answerBytes()
{
    const XtreamPanelData &d = panelData();
    return d.liveStreams.size() + d.vodStreams.size() + d.series.size() + d.liveCategories.size()
        + d.vodCategories.size() + d.seriesCategories.size();
}

// Resident and peak resident memory of this process in bytes (Linux).
qint64 statusField(const char *name)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// A body as the HTTP client hands it over: built by appending what each read brought
// (16 KB at a time), so it has the room at its end that appending leaves.
QByteArray asReceived(const QByteArray &bytes)
{
    constexpr qsizetype kRead = 16 * 1024;
    QByteArray body;
    for (qsizetype at = 0; at < bytes.size(); at += kRead)
        body += QByteArrayView(bytes).sliced(at, std::min(kRead, bytes.size() - at));
    return body;
}

void decodeLists(benchmark::State &state)
{
    const XtreamPanelData &d = panelData();
    XtreamParseInput input;
    input.liveCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(d.liveCategories));
    input.vodCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(d.vodCategories));
    input.seriesCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(d.seriesCategories));
    input.baseUrl = u"http://panel.example:8080"_s;
    input.username = u"user"_s;
    input.password = u"pass"_s;
    size_t items = 0;
    long faults = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        XtreamParseInput job = input;
        job.liveBytes = asReceived(d.liveStreams);
        job.vodBytes = asReceived(d.vodStreams);
        job.seriesBytes = asReceived(d.series);
        StageUsage usage;
        state.ResumeTiming();
        XtreamParseOutput out = XtreamCatalog::parse(std::move(job));
        items = out.channels.size() + out.series.size();
        state.PauseTiming();
        faults = usage.faults();
        peak = usage.peakMb();
        out = {};
        state.ResumeTiming();
    }
    state.counters["items"] = double(items);
    state.counters["faults"] = double(faults);
    state.counters["peak_MB"] = peak;
    state.SetBytesProcessed(qint64(state.iterations()) * answerBytes());
}

XtreamParseInput smallInput(const XtreamPanelData &panel, bool threads)
{
    XtreamParseInput input;
    input.liveBytes = panel.liveStreams;
    input.vodBytes = panel.vodStreams;
    input.seriesBytes = panel.series;
    input.liveCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(panel.liveCategories));
    input.vodCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(panel.vodCategories));
    input.seriesCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(panel.seriesCategories));
    input.baseUrl = u"http://panel.example:8080"_s;
    input.username = u"user"_s;
    input.password = u"pass"_s;
    input.threadsFromBytes = threads ? 0 : std::numeric_limits<qsizetype>::max();
    return input;
}

void decodeSmall(benchmark::State &state)
{
    const int live = int(state.range(0));
    const bool threads = state.range(1) != 0;
    const XtreamPanelData panel = XtreamPanelData::generated(live, live * 3 / 5, live / 5);
    const XtreamParseInput input = smallInput(panel, threads);
    for (auto _ : state) {
        state.PauseTiming();
        XtreamParseInput job = input;
        job.liveBytes = asReceived(panel.liveStreams);
        job.vodBytes = asReceived(panel.vodStreams);
        job.seriesBytes = asReceived(panel.series);
        state.ResumeTiming();
        XtreamParseOutput out = XtreamCatalog::parse(std::move(job));
        benchmark::DoNotOptimize(out.channels.data());
        state.PauseTiming();
        out = {};
        state.ResumeTiming();
    }
    state.counters["list_kB"] = double(panel.liveStreams.size() + panel.vodStreams.size() + panel.series.size()) / 1e3;
}

// One read of a short panel in this fresh process: the reader's code, its first
// allocations and, on threads, their first start are met here for the first time.
int decodeSmallOnce(int live, bool threads)
{
    const XtreamPanelData panel = XtreamPanelData::generated(live, live * 3 / 5, live / 5);
    XtreamParseInput job = smallInput(panel, threads);
    job.liveBytes = asReceived(panel.liveStreams);
    job.vodBytes = asReceived(panel.vodStreams);
    job.seriesBytes = asReceived(panel.series);
    QElapsedTimer timer;
    timer.start();
    const XtreamParseOutput out = XtreamCatalog::parse(std::move(job));
    const double us = double(timer.nsecsElapsed()) / 1e3;
    std::printf("%.1f %zu\n", us, out.channels.size() + out.series.size());
    return 0;
}

// Each short panel read cold in five fresh processes of this program.
void decodeSmallCold(const QList<int> &sizes)
{
    for (const int live : sizes) {
        for (const int threads : {0, 1}) {
            std::vector<double> runs;
            for (int i = 0; i < 5; ++i) {
                QProcess child;
                child.start(QCoreApplication::applicationFilePath(),
                            {u"--small-cold"_s, QString::number(live), QString::number(threads)});
                child.waitForFinished(60000);
                bool ok = false;
                const double us = child.readAllStandardOutput().split(' ').value(0).toDouble(&ok);
                if (ok)
                    runs.push_back(us);
            }
            if (runs.empty())
                continue;
            std::sort(runs.begin(), runs.end());
            std::printf("xtream_decode_small_cold/%d/%d: %.1f us (median of %zu, %.1f to %.1f)\n", live, threads,
                        runs[runs.size() / 2], runs.size(), runs.front(), runs.back());
            std::fflush(stdout);
        }
    }
}

// One whole load into a fresh notifier, timed from its start to the publication.
struct LoadRun {
    double seconds = 0;
    qint64 peakExtraBytes = 0;
    long faults = 0;
    double peakMb = 0;
    size_t items = 0;
};

LoadRun loadOnce(FakeXtreamServer &panel)
{
    QTemporaryDir dir;
    BoxStore boxes;
    boxes.setHome(dir.path());
    ManualClock clock;
    clock.setEpochMs(1'765'000'000'000);
    ManualScheduler scheduler(clock);
    HttpClient http(scheduler);
    CatalogCache cache(dir.path(), QByteArray(32, '\x11'), &boxes);
    std::shared_ptr<Box> settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
    SettingsNotifier settingsNotifier(settings);
    settingsNotifier.saveXtreamCodes(panel.address(), u"user"_s, u"pass"_s);
    XtreamClientState::Dependencies xdeps;
    xdeps.http = &http;
    xdeps.clock = &clock;
    XtreamClientState client(std::move(xdeps));

    ChannelNotifier::Dependencies deps;
    deps.settings = settings;
    deps.settingsNotifier = &settingsNotifier;
    deps.boxes = &boxes;
    deps.http = &http;
    deps.cache = &cache;
    deps.clock = &clock;
    deps.scheduler = &scheduler;
    ChannelNotifier notifier(std::move(deps));

    const qint64 before = statusField("VmRSS:");
    const StageUsage usage; // resets the peak
    QElapsedTimer timer;
    timer.start();
    syncWait(XtreamLoader::loadXtreamNative(notifier, settingsNotifier.state(), client, settings), 120'000);
    LoadRun run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.faults = usage.faults();
    run.peakMb = usage.peakMb();
    run.peakExtraBytes = statusField("VmHWM:") - before;
    run.items = notifier.state().allChannels->size() + notifier.state().allSeries->size();
    // The snapshot writes run after the publication; let them finish outside the figure.
    QThreadPool::globalInstance()->waitForDone();
    boxes.closeAllNow();
    return run;
}

LoadRun g_lastLoad;

void loadLoopback(benchmark::State &state)
{
    FakeXtreamServer panel(u"user"_s, u"pass"_s, panelData());
    for (auto _ : state) {
        g_lastLoad = loadOnce(panel);
        state.SetIterationTime(g_lastLoad.seconds);
    }
    state.counters["items"] = double(g_lastLoad.items);
    state.counters["peak_extra_MB"] = double(g_lastLoad.peakExtraBytes) / 1e6;
    state.counters["faults"] = double(g_lastLoad.faults);
    state.counters["peak_MB"] = g_lastLoad.peakMb;
    state.counters["answers_MB"] = double(answerBytes()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--small-cold") == 0)
        return decodeSmallOnce(std::atoi(argv[2]), std::atoi(argv[3]) != 0);
    const QList<int> smallSizes{1, 10, 30, 100, 200, 300, 450, 1000, 3000};
    // Cold first, before this process has built anything: each in fresh processes.
    decodeSmallCold(smallSizes);
    panelData(); // generated before any figure is taken
    using benchmark::kMillisecond;
    // Cold figures first: the first run in this fresh process.
    benchmark::RegisterBenchmark("xtream_load_loopback_cold", loadLoopback)->Unit(kMillisecond)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("xtream_decode_lists_cold", decodeLists)->Unit(kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("xtream_decode_lists", decodeLists)->Unit(kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("xtream_load_loopback", loadLoopback)->Unit(kMillisecond)->UseManualTime()->Iterations(3);
    for (const int live : smallSizes) {
        for (const int threads : {0, 1})
            benchmark::RegisterBenchmark("xtream_decode_small", decodeSmall)->Args({live, threads})->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("xtream_load_peak_memory: %.1f MB over %.1f MB of answers (%.2fx)\n",
                double(g_lastLoad.peakExtraBytes) / 1e6, double(answerBytes()) / 1e6,
                double(g_lastLoad.peakExtraBytes) / double(answerBytes()));
    return 0;
}
