// Figures of the TMDB work around the catalogue: the similar-title index of a 100,000-movie
// library and one filter of 20 similar titles; the background sync of 20,000 favourites
// through the loopback fake TMDB (the client paced at 400 requests a second, the pass's pause
// after each stored match at 5 ms instead of the program's 300 ms), with its CPU time, the
// longest time it held the event loop, and a second run after a restart at half way.
// TIVALO_SYNC_BENCH_TITLES changes the 20,000.
//
// Beside each gap figure: what a thread that only sleeps saw over the same span (on a
// virtual machine a thread's CPU clock also runs while the host has taken its processor, so
// "own CPU in a gap" is not all work), and the most CPU that the events delivered between two
// ticks took together, with the largest of them: the loop's work without its waits.
// Then the UI thread's running with the host's time taken out, from the kernel's cpu-clock
// samples of it (bench/run_sampler.h): the most it ran between two ticks (the loop held by our
// own work), and the same by the samples in user mode alone (the kernel's part may be a wait on
// a processor the host has taken); its longest unbroken run (slices that yield to the loop run
// back to back when it has nothing else to do), the most it ran in any 4 ms, and its runs over
// 4 ms; the same for the idle thread, which should show next to nothing. These come from the
// run stopped at half way and the resumed pass, which together cover a first pass: the samplers'
// timers run in the sampled threads and would count in the first pass's CPU figure.
#include "event_trace.h"
#include "fake_tmdb_thread.h"
#include "idle_probe.h"
#include "run_sampler.h"
#include "stall_sampler.h"
#include "catalogue/background_sync_service.h"
#include "catalogue/history_key.h"
#include "catalogue/search/similar_titles.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_tmdb_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double msOf(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

const char *const kWords[] = {"Dark",  "River", "Night", "Storm",  "Silent", "Golden", "Last",  "Lost",
                              "Road",  "Fire",  "Ice",   "Shadow", "City",   "Heart",  "Blood", "Moon",
                              "Star",  "King",  "Queen", "Empire", "Ghost",  "Wolf",   "Dream", "Iron"};

QString movieName(int i)
{
    const int n = int(std::size(kWords));
    return u"[TR] "_s + QString::fromLatin1(kWords[i % n]) + u' ' + QString::fromLatin1(kWords[(i / n) % n])
           + u' ' + QString::fromLatin1(kWords[(i / (n * n)) % n]) + u' ' + QString::number(i) + u" ("_s
           + QString::number(1980 + i % 40) + u") 1080p"_s;
}

void similarFigures()
{
    QList<M3UChannel> movies;
    QStringList names;
    for (int i = 0; i < 100'000; ++i) {
        M3UChannel::Fields fields;
        fields.name = movieName(i);
        fields.url = u"http://h/movie/"_s + QString::number(i);
        fields.type = StreamType::movie;
        movies.append(M3UChannel(fields));
        names << fields.name;
    }
    QList<TmdbContent> similar;
    for (int i = 0; i < 20; ++i) {
        // Half found in the library, half not.
        const QString title = i % 2 ? SimilarTitles::libraryKey(movieName(i * 4'999)) : u"Nowhere "_s + QString::number(i);
        similar.append(*TmdbContent::fromJson(QCborMap{{u"id"_s, i + 1}, {u"title"_s, title}}));
    }
    std::vector<double> build;
    std::vector<double> buildCpu; // all threads' CPU time: what the build costs beside how long it takes
    SimilarTitles::Index index;
    for (int run = 0; run < 4; ++run) {
        QElapsedTimer timer;
        const double cpuBefore = cpuSeconds();
        timer.start();
        index = SimilarTitles::libraryIndex(names);
        build.push_back(msOf(timer));
        buildCpu.push_back((cpuSeconds() - cpuBefore) * 1e3);
    }
    std::vector<double> filter;
    int available = 0;
    for (int run = 0; run < 51; ++run) {
        QElapsedTimer timer;
        timer.start();
        available = int(SimilarTitles::filterMovies(similar, movies, index).available.size());
        filter.push_back(msOf(timer));
    }
    const double coldBuild = build.front();
    const double coldBuildCpu = buildCpu.front();
    buildCpu.erase(buildCpu.begin());
    std::sort(buildCpu.begin(), buildCpu.end());
    const double coldFilter = filter.front();
    build.erase(build.begin());
    filter.erase(filter.begin());
    std::sort(build.begin(), build.end());
    std::sort(filter.begin(), filter.end());
    std::printf("similar_keys_100k: cold %.1f ms, warm median %.1f ms (goal under 150 ms); CPU time cold %.1f ms, "
                "warm median %.1f ms\n",
                coldBuild, build[build.size() / 2], coldBuildCpu, buildCpu[buildCpu.size() / 2]);
    std::printf("similar_filter_20_of_100k: cold %.3f ms, warm median %.3f ms, %d of 20 found (goal under 2 ms)\n",
                coldFilter, filter[filter.size() / 2], available);
    std::fflush(stdout);
}

struct SyncRun {
    double seconds = 0;
    double cpu = 0;
    double fakeCpu = 0; // the fake's thread's share of `cpu`
    double longestSliceMs = 0;
    double longestStallMs = 0;
    double longestBusyMs = 0; // the UI thread's own CPU time within a gap of the 1 ms timer
    double idleGapMs = 0;     // the same two for a thread that only sleeps, over the same span
    double idleCpuMs = 0;
    long uiGapsOverOneMs = 0; // gaps of the 1 ms timer with over 1 ms of the UI thread's CPU
    long idleGapsOverOneMs = 0;
    // The most own CPU of the events delivered between two ticks, the gap's own CPU, and the
    // largest of those events.
    double mostDeliveredMs = 0;
    double mostDeliveredGapMs = 0;
    std::string mostDeliveredWhat;
    // The samples of the UI thread's and the idle thread's running over the pass; `runsError`
    // says why there are none.
    std::string runsError;
    bool sampled = false;
    bool runsUserOnly = false;
    RunFigures uiRuns;
    HoldFigures uiHolds;
    HoldFigures uiUserHolds; // by the samples taken in user mode only
    RunFigures idleRuns;
    uint64_t runSamplesLost = 0;
    uint64_t runThrottles = 0;
    int searches = 0;
    int matches = 0;
};

// What a thread that only sleeps saw over the same span: the machine's part of the figures.
void printIdle(const SyncRun &figures)
{
    std::printf("  an idle thread beside it: longest gap %.2f ms, own CPU in a gap at most %.2f ms, %ld gaps over 1 ms "
                "of it (the UI thread: %ld)\n",
                figures.idleGapMs, figures.idleCpuMs, figures.idleGapsOverOneMs, figures.uiGapsOverOneMs);
    std::printf("  the events delivered between two ticks: at most %.2f ms of own CPU together (in a gap of %.2f ms of "
                "it; the largest: %s)\n",
                figures.mostDeliveredMs, figures.mostDeliveredGapMs, figures.mostDeliveredWhat.c_str());
}

// The UI thread's running by its cpu-clock samples, which come only while it is on the processor.
void printRuns(const char *pass, const SyncRun &figures)
{
    if (!figures.sampled) {
        std::printf("  %s, the UI thread's running: not sampled (the samplers' timers run in the sampled threads on every "
                    "switch and cost them some 2 to 4 %% of the wall time, which the CPU figure would count)\n",
                    pass);
        return;
    }
    if (!figures.runsError.empty()) {
        std::printf("  %s, the UI thread's running: not available (%s)\n", pass, figures.runsError.c_str());
        return;
    }
    const RunFigures &ui = figures.uiRuns;
    const RunFigures &idle = figures.idleRuns;
    const HoldFigures &holds = figures.uiHolds;
    const HoldFigures &userHolds = figures.uiUserHolds;
    std::printf("  %s, the UI thread's running sampled every %.2f ms of it%s: %.1f s in all; between two ticks at "
                "most %.2f ms (in a gap of %.2f ms from %.6f s), %ld gaps with over 4 ms; in user mode at most %.2f ms, "
                "%ld gaps with over 4 ms; longest unbroken run %.2f ms (from %.6f s), at most %.2f ms running in any "
                "4 ms, %ld runs over 4 ms\n",
                pass, double(RunSampler::kPeriodNs) / 1e6, figures.runsUserOnly ? " (user mode only)" : "",
                ui.runningMs / 1e3, holds.mostRunningMs, holds.gapMs, double(holds.fromNs) / 1e9, holds.overLimit,
                userHolds.mostRunningMs, userHolds.overLimit, ui.longestRunMs, double(ui.longestRunAtNs) / 1e9,
                ui.mostInWindowMs, ui.runsOverWindow);
    std::printf("    the idle thread by the same samples: longest run %.2f ms, at most %.2f ms in any 4 ms, %.1f ms in "
                "all; %llu samples lost",
                idle.longestRunMs, idle.mostInWindowMs, idle.runningMs, (unsigned long long)figures.runSamplesLost);
    if (figures.runThrottles > 0)
        std::printf(", sampling throttled %llu times", (unsigned long long)figures.runThrottles);
    std::printf("\n");
}

void syncFigures()
{
    const int titles = qEnvironmentVariableIsSet("TIVALO_SYNC_BENCH_TITLES")
                           ? qEnvironmentVariableIntValue("TIVALO_SYNC_BENCH_TITLES")
                           : 20'000;
    QTemporaryDir dir;
    BoxStore boxes;
    boxes.setHome(dir.path());
    // On a thread of its own, as TMDB is elsewhere: its work is not the UI thread's.
    FakeTmdbThread fake([](FakeTmdbServer &server) {
        server.setEchoCatalogue(true);
        server.server().setKeepAlive(true); // as TMDB keeps its connections
    });
    const auto searchesSoFar = [&fake] {
        int searches = 0;
        fake.use([&](FakeTmdbServer &server) { searches = int(server.requestsFor(u"/search/movie"_s).size()); });
        return searches;
    };
    TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), fake.apiBase(), fake.imageBase()};
    config.apiLanguage = [] { return u"tr-TR"_s; };
    config.maxPerSecond = 400;
    TmdbService tmdb(config, Scheduler::system(), nullptr);
    auto favorites = syncWait(boxes.openBox(u"favorites"_s));
    auto cache = syncWait(boxes.openBox(u"tmdb_cache"_s));
    BoxEntries entries;
    for (int i = 0; i < titles; ++i) {
        const QString url = u"http://h:8080/movie/u/p/"_s + QString::number(i) + u".mp4"_s;
        entries.append({QString(u"p1_"_s + HistoryKey::forUrl(url)),
                        QCborMap{{u"name"_s, movieName(i)}, {u"url"_s, url}, {u"type"_s, 1}}});
    }
    syncWait(favorites->putAll(entries));
    syncWait(boxes.openBox(u"downloads"_s));

    // Runs one pass; `stopAt` > 0 ends the process's part at that many matches (a restart).
    // `sampled`: the UI thread's and the idle thread's running sampled over the pass.
    const auto run = [&](int stopAt, bool sampled) {
        SyncRun figures;
        SmartNameMatcher matcher(tmdb, boxes, Clock::system());
        BackgroundSyncService::Dependencies deps;
        deps.openBox = [&boxes](QString name) { return boxes.openBox(name); };
        deps.matcher = &matcher;
        deps.keepPicture = [](const QString &) {};
        deps.scheduler = &Scheduler::system();
        deps.imageBase = fake.imageBase();
        deps.paceMs = 5;
        auto sync = std::make_unique<BackgroundSyncService>(deps);
        // The event loop's longest gap seen by a 1 ms timer: what a frame would have waited.
        QElapsedTimer probe;
        probe.start();
        // Its CPU time within the gap tells the thread's own work from time the busy machine
        // gave to other processes.
        qint64 last = 0;
        double lastCpu = 0;
        // The ticks' times in a sampled pass, for the UI thread's running between two of them; a
        // deque grows by small blocks, never by copying all it holds on the UI thread.
        std::deque<qint64> ticks;
        // TIVALO_SYNC_BENCH_SAMPLE_MS=3: the stacks of the steps that held the thread longer.
        std::optional<StallSampler> sampler;
        if (qEnvironmentVariableIsSet("TIVALO_SYNC_BENCH_SAMPLE_MS"))
            sampler.emplace(qEnvironmentVariable("TIVALO_SYNC_BENCH_SAMPLE_MS").toDouble());
        // Every event the loop delivers is timed, for the most work done between two ticks.
        // TIVALO_SYNC_BENCH_TRACE_MS=2 also prints the gaps with the most own CPU and the
        // events over 2 ms in them.
        const bool traced = qEnvironmentVariableIsSet("TIVALO_SYNC_BENCH_TRACE_MS");
        std::optional<EventTrace> trace;
        trace.emplace(traced ? qint64(qEnvironmentVariable("TIVALO_SYNC_BENCH_TRACE_MS").toDouble() * 1e6)
                             : std::numeric_limits<qint64>::max(),
                      traced);
        auto *application = static_cast<TracedApplication *>(QCoreApplication::instance());
        application->trace = &*trace;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = probe.nsecsElapsed();
            const double cpu = threadCpuMs();
            if (last) {
                figures.longestStallMs = std::max(figures.longestStallMs, double(now - last) / 1e6 - 1.0);
                figures.longestBusyMs = std::max(figures.longestBusyMs, cpu - lastCpu);
                if (cpu - lastCpu > 1.0)
                    ++figures.uiGapsOverOneMs;
            }
            last = now;
            lastCpu = cpu;
            if (sampled)
                ticks.push_back(EventTrace::monotonicNs());
            if (sampler)
                sampler->mark();
            if (trace)
                trace->mark();
        });
        const int searchesBefore = searchesSoFar();
        const double cpuBefore = cpuSeconds();
        const double fakeCpuBefore = fake.cpuSeconds();
        std::optional<RunSampler> uiRuns, idleRuns;
        if (sampled)
            uiRuns.emplace(gettid());
        QElapsedTimer wall;
        wall.start();
        IdleProbe idle;
        if (sampled) {
            idleRuns.emplace(idle.threadId());
            uiRuns->start();
            idleRuns->start();
        }
        // After the samplers' own start (a reader thread each), which is not the pass's work.
        const qint64 passStartNs = EventTrace::monotonicNs();
        ticker.start();
        sync->start();
        while (sync->passCount() == 0 && !(stopAt > 0 && sync->matchCount() >= stopAt))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        figures.seconds = double(wall.nsecsElapsed()) / 1e9;
        const qint64 passEndNs = EventTrace::monotonicNs();
        figures.cpu = cpuSeconds() - cpuBefore;
        figures.fakeCpu = fake.cpuSeconds() - fakeCpuBefore;
        figures.longestSliceMs = double(sync->longestSliceUs()) / 1e3;
        figures.matches = sync->matchCount();
        sync.reset(); // a restart: the pass ends at its next step
        ticker.stop();
        idle.stop();
        figures.idleGapMs = idle.longestGapMs();
        figures.idleCpuMs = idle.longestCpuMs();
        figures.idleGapsOverOneMs = idle.gapsOverOneMs();
        figures.sampled = sampled;
        if (sampled) {
            uiRuns->stop();
            idleRuns->stop();
            if (!uiRuns->available() || !idleRuns->available()) {
                figures.runsError = uiRuns->available() ? idleRuns->error() : uiRuns->error();
            } else {
                figures.runsUserOnly = uiRuns->userOnly() || idleRuns->userOnly();
                figures.uiRuns = runFigures(uiRuns->times(), passStartNs, passEndNs);
                figures.uiHolds = holdFigures(uiRuns->times(), ticks);
                figures.uiUserHolds = holdFigures(uiRuns->userTimes(), ticks);
                figures.idleRuns = runFigures(idleRuns->times(), passStartNs, passEndNs);
                figures.runSamplesLost = uiRuns->lost() + idleRuns->lost();
                figures.runThrottles = uiRuns->throttled() + idleRuns->throttled();
            }
        }
        sampler.reset();
        application->trace = nullptr;
        figures.mostDeliveredMs = trace->mostDeliveredMs();
        figures.mostDeliveredGapMs = trace->mostDeliveredGapMs();
        figures.mostDeliveredWhat = trace->mostDeliveredWhat();
        if (traced)
            trace->report(stopAt > 0 ? "a pass stopped at half way" : "a full pass");
        // Let a match still on the wire end before its matcher goes.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        figures.searches = searchesSoFar() - searchesBefore;
        syncWait(cache->flush());
        return figures;
    };

    // The first pass unsampled, for its wall and CPU figures; the second box set's two runs
    // sampled, which together cover a whole first pass.
    const SyncRun full = run(0, false);
    // Each title: a search and its details through the limiter, then the 5 ms pause.
    const double allowed = titles * (2.0 / 400.0 + 0.005);
    std::printf("background_sync_%d: %.1f s (the limiter and the pause allow %.1f s: %+.1f %%), CPU %.1f s (%.1f %% of "
                "the wall time, fake included; the client alone %.1f %%), longest slice %.2f ms, longest event-loop stall %.2f ms (the UI "
                "thread's own CPU in a gap at most %.2f ms; %ld gaps over 1 ms of it), %d searches\n",
                titles, full.seconds, allowed, 100.0 * (full.seconds - allowed) / allowed, full.cpu,
                100.0 * full.cpu / full.seconds, 100.0 * (full.cpu - full.fakeCpu) / full.seconds, full.longestSliceMs, full.longestStallMs, full.longestBusyMs,
                full.uiGapsOverOneMs, full.searches);
    printIdle(full);
    printRuns("the first pass", full);

    // A second box set: restart at half way, then a full pass.
    syncWait(cache->clear());
    auto mappings = syncWait(boxes.openBox(QString(Storage::Boxes::tmdbMappings.name)));
    syncWait(mappings->clear());
    const SyncRun half = run(titles / 2, true);
    const int storedAtRestart = int(cache->size());
    const SyncRun resumed = run(0, true);
    std::printf("background_sync_resume: first run stopped after %d matches with %d stored; after the restart %d "
                "searches for the %d titles without a record, %.1f s, longest event-loop stall %.2f ms (own CPU at most "
                "%.2f ms)\n",
                half.matches, storedAtRestart, resumed.searches, titles - storedAtRestart, resumed.seconds,
                resumed.longestStallMs, resumed.longestBusyMs);
    printIdle(resumed);
    printRuns("the run stopped at half way", half);
    printRuns("the resumed pass", resumed);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    TracedApplication application(argc, argv);
    // As the program does at start-up: the log redactor's patterns compiled on a worker.
    QThreadPool::globalInstance()->start(prepareRedaction);
    similarFigures();
    syncFigures();
    return 0;
}
