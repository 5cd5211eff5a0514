// Figures of the TMDB client: a full details answer read into a record beside a bare simdjson
// DOM parse of the same bytes, memo and display-title hits, title similarity over many pairs,
// and the limiter pacing 1,000 requests against the loopback fake.
#include "fake_tmdb_thread.h"
#include "line_reporter.h"
#include "metadata/metadata_resolver.h"
#include "metadata/tmdb_models.h"
#include "metadata/tmdb_service.h"
#include "metadata/tmdb_text.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/net/http_client.h"
#include "support/fake_tmdb_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <simdjson.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QByteArray &details(int which)
{
    static const QByteArray movie = FakeTmdbServer::fixture(u"ceg_movies_details_with_append_to_response.json"_s);
    static const QByteArray series = FakeTmdbServer::fixture(u"ceg_tv_series_details_with_append_to_response.json"_s);
    return which == 0 ? movie : series;
}

bool simdjsonParse(const QByteArray &bytes)
{
    static simdjson::dom::parser parser;
    simdjson::dom::element element;
    return parser.parse(bytes.constData(), size_t(bytes.size())).get(element) == simdjson::SUCCESS;
}

double threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The page faults of the calling thread so far: in a fresh process each first touch of a
// page of memory or code is one, and on a busy machine each costs some microseconds.
double threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

struct Cold {
    double wallUs = -1;
    double cpuUs = -1; // the reading thread's CPU time: page faults included, waits for a processor not
    double faults = -1;
};

// One cold figure: the first read of its kind in a fresh process of its own, forked before
// anything was parsed, so that neither kind pays for what the other set up (simdjson picks
// its implementation on its first use). Negative when the read failed.
Cold coldRead(int which, bool record)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        const QByteArray &bytes = details(which);
        QElapsedTimer timer;
        timer.start();
        const double faultsBefore = threadFaults();
        const double cpuBefore = threadCpuMicros();
        const bool read = record ? TmdbContent::fromJsonBytes(bytes).has_value() : simdjsonParse(bytes);
        const double cpu = threadCpuMicros() - cpuBefore;
        const Cold cold{read ? double(timer.nsecsElapsed()) / 1e3 : -1, read ? cpu : -1,
                        threadFaults() - faultsBefore};
        (void)!write(pipeEnds[1], &cold, sizeof cold);
        _exit(0);
    }
    close(pipeEnds[1]);
    Cold cold;
    if (child < 0 || read(pipeEnds[0], &cold, sizeof cold) != sizeof cold)
        cold = {};
    close(pipeEnds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return cold;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each kind read cold kColdRuns times, the record and the bare parse taking turns; the
// medians of the wall and of the CPU times and of the page faults. On a machine busy with other work a fresh
// process often waits for a processor mid-read, which the wall time counts and the CPU time
// does not. A cold read is about 2 ms, most of it first touches of memory, whose cost moves
// with what the host does: the bare parse alone was seen at 1 to 4 ms in one minute. Nine
// readers of each kind left a run's ratio a quarter up or down; 31 (some 120 forks, well
// under a second) make it steady.
void printCold()
{
    constexpr int kColdRuns = 31;
    for (int which : {0, 1}) {
        std::vector<double> recordWall, recordCpu, recordFaults, domWall, domCpu, domFaults;
        bool failed = false;
        for (int run = 0; run < kColdRuns; ++run) {
            const Cold record = coldRead(which, true);
            const Cold dom = coldRead(which, false);
            failed = failed || record.wallUs < 0 || dom.wallUs < 0;
            recordWall.push_back(record.wallUs);
            recordCpu.push_back(record.cpuUs);
            recordFaults.push_back(record.faults);
            domWall.push_back(dom.wallUs);
            domCpu.push_back(dom.cpuUs);
            domFaults.push_back(dom.faults);
        }
        const double rw = median(recordWall), rc = median(recordCpu), dw = median(domWall), dc = median(domCpu);
        std::printf("tmdb_details_%s_cold (median of %d): record %.1f us, simdjson DOM %.1f us (%.2fx); "
                    "CPU %.1f us vs %.1f us (%.2fx); page faults %.0f vs %.0f%s\n",
                    which == 0 ? "movie" : "series", kColdRuns, rw, dw, rw / dw, rc, dc, rc / dc,
                    median(recordFaults), median(domFaults), failed ? " FAILED" : "");
    }
    std::fflush(stdout);
}

// The warm read of each kind against the bare parse, in turns: rounds of 100 record reads
// (each record let go again) and then 100 bare parses, and the medians of the rounds' means.
// The benchmarks below run one kind for seconds and then the other, so a busy spell of the
// machine during one of them alone moves their ratio; turns of a few milliseconds give both
// the same machine.
void printWarmInTurns()
{
    constexpr int kRounds = 31;
    constexpr int kReads = 100;
    for (int which : {0, 1}) {
        const QByteArray &bytes = details(which);
        bool failed = false;
        auto readRecord = [&] {
            const std::optional<TmdbContent> record = TmdbContent::fromJsonBytes(bytes);
            benchmark::DoNotOptimize(record);
            return record.has_value();
        };
        auto parseDom = [&] { return simdjsonParse(bytes); };
        auto roundMicros = [&](auto read) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kReads; ++i)
                failed = !read() || failed;
            return double(timer.nsecsElapsed()) / 1e3 / kReads;
        };
        roundMicros(readRecord); // first touches stay out of the figures
        roundMicros(parseDom);
        std::vector<double> record, dom;
        for (int round = 0; round < kRounds; ++round) {
            record.push_back(roundMicros(readRecord));
            dom.push_back(roundMicros(parseDom));
        }
        const double r = median(record), d = median(dom);
        std::printf("tmdb_details_%s_warm_in_turns (median of %d rounds of %d): record %.1f us, simdjson DOM %.1f us "
                    "(%.2fx)%s\n",
                    which == 0 ? "movie" : "series", kRounds, kReads, r, d, r / d, failed ? " FAILED" : "");
    }
    std::fflush(stdout);
}

void BM_DetailsToRecord(benchmark::State &state)
{
    const QByteArray &bytes = details(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TmdbContent::fromJsonBytes(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The codec's document alone: the part of the record read that is not the typed reader.
void BM_DetailsCodecDocument(benchmark::State &state)
{
    const QByteArray &bytes = details(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_DetailsSimdjsonDom(benchmark::State &state)
{
    const QByteArray &bytes = details(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(simdjsonParse(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

QCoro::Task<void> askDetails(TmdbService &service, bool &found)
{
    found = (co_await service.getDetails(FakeTmdbServer::kMovieId, u"movie"_s)).has_value();
}

void BM_MemoHit(benchmark::State &state)
{
    FakeTmdbServer fake;
    TmdbService service({QString::fromLatin1(FakeTmdbServer::kApiKey), fake.apiBase(), fake.imageBase(), 40, 20,
                         [] { return u"tr-TR"_s; }},
                        Scheduler::system(), nullptr);
    if (!syncWait(service.getDetails(FakeTmdbServer::kMovieId, u"movie"_s))) {
        state.SkipWithError("no details from the fake");
        return;
    }
    bool found = false;
    for (auto _ : state) {
        QCoro::Task<void> ask = askDetails(service, found); // a hit completes without the event loop
        benchmark::DoNotOptimize(found);
    }
}

void BM_DisplayTitleHit(benchmark::State &state)
{
    const QString name = u"[TR] Karanlık Vadi S01E05 1080p"_s;
    MetadataResolver::getDisplayTitle(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(MetadataResolver::getDisplayTitle(name));
}

void BM_TitlesNearMatch50k(benchmark::State &state)
{
    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(50'000);
    for (int i = 0; i < 50'000; ++i) {
        const QString a = u"yüzüklerin efendisi %1 kralın dönüşü"_s.arg(i);
        QString b = a;
        b[i % b.size()] = u'x';
        pairs.emplace_back(a, i % 3 ? b : a.left(a.size() - 2));
    }
    for (auto _ : state) {
        int near = 0;
        for (const auto &[a, b] : pairs)
            near += TmdbText::titlesNearMatch(a, b) ? 1 : 0;
        benchmark::DoNotOptimize(near);
    }
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// 1,000 requests queued at once, the client paced at 200 a second, the fake refusing more.
// CPU is given for the whole process (fake included) and for the client alone (the process
// less the fake's thread).
void limiterRun()
{
    FakeTmdbThread fake([](FakeTmdbServer &fake) {
        fake.setRateLimit(200);
        fake.server().setKeepAlive(true); // as TMDB keeps its connections
        fake.setAnswer(u"/ping"_s, 200, "{}");
    });
    TmdbService service({QString::fromLatin1(FakeTmdbServer::kApiKey), fake.apiBase(), fake.imageBase(), 200, 20,
                         [] { return u"tr-TR"_s; }},
                        Scheduler::system(), nullptr);
    const double cpuBefore = processCpuSeconds();
    const double fakeBefore = fake.cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    std::vector<QCoro::Task<HttpResponse>> queued;
    for (int i = 0; i < 1'000; ++i)
        queued.push_back(service.get(u"/ping"_s));
    int ok = 0;
    for (auto &task : queued)
        ok += syncWait(std::move(task), 60'000).status == 200 ? 1 : 0;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuBefore;
    const double fakeCpu = fake.cpuSeconds() - fakeBefore;
    int refused = 0;
    fake.use([&](FakeTmdbServer &server) { refused = server.refusedCount(); });
    std::printf("tmdb_limiter_1000_at_200: %.3f s, CPU %.3f s (%.1f %%, fake included; the client alone %.3f s, "
                "%.1f %%), %d answered 200, %d refused by the fake\n",
                seconds, cpu, 100.0 * cpu / seconds, cpu - fakeCpu, 100.0 * (cpu - fakeCpu) / seconds, ok,
                refused);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    printCold(); // before the application's threads exist: the figures come from forked children
    printWarmInTurns();
    QCoreApplication application(argc, argv);
    // Argument 0 is the movie answer (85 KB), 1 the series answer (110 KB).
    benchmark::RegisterBenchmark("tmdb_details_to_record", BM_DetailsToRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("tmdb_details_codec_document", BM_DetailsCodecDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("tmdb_details_simdjson_dom", BM_DetailsSimdjsonDom)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("tmdb_memo_hit", BM_MemoHit)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("tmdb_display_title_hit", BM_DisplayTitleHit)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("tmdb_titles_near_match_50k", BM_TitlesNearMatch50k)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    limiterRun();
    return 0;
}
