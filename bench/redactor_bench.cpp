// The log redactor, which every log line goes through: a plain line, lines carrying
// credentials in their usual forms, and 64 kB bodies (a JSON answer with accounts, prose).
// The cold figure is the first call in a fresh process, which compiles the patterns.
#include "line_reporter.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace
{

const QString kPlain = u"CloudSync: push ok (3 rows) in 120 ms"_s;
const QString kStream = u"Player: open http://tv.example:8080/live/alice/s3cr3t/123.ts failed: timeout"_s;
// Unlike kStream, the credentials follow the host directly, with no live segment before them and
// no file extension after the last number.
const QString kExport = u"ChannelProvider: M3U entry http://tv.example:8080/alice/s3cr3t/4567 skipped"_s;
// The %26 is an encoded ampersand, so the password value runs on to the next bare & instead of
// ending at p.
const QString kQuery = u"GET http://tv.example/player_api.php?username=alice&password=p%26ss&action=get_live_streams"_s;

QString jsonBody()
{
    QString body = u"["_s;
    while (body.size() < 64 * 1024) {
        // Each entry carries the password twice, in a URL with JSON-escaped slashes and as a plain
        // field.
        body += u"{\"num\":1,\"name\":\"Kanal Bir HD\",\"stream_id\":11,\"direct_source\":"
                "\"http:\\/\\/tv.example:8080\\/live\\/alice\\/s3cr3t\\/11.ts\",\"xtream_password\":\"s3cr3t\"},"_s;
    }
    // Every entry ends in a comma, so the empty object keeps the array valid JSON.
    return body + u"{}]"_s;
}

QString prose()
{
    QString text;
    // Whole sentences are appended, so the text ends slightly above 65,536 characters; 12/40/7 has
    // slashes but no credentials.
    while (text.size() < 64 * 1024)
        text += u"The guide for channel one lists the news at noon, then a film until three; see page 12/40/7. "_s;
    return text;
}

void run(benchmark::State &state, const QString &line)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(redactSecrets(line));
    // QString holds UTF-16, two bytes per character: the 37 characters of kPlain count as 74 bytes
    // per iteration.
    state.SetBytesProcessed(qint64(state.iterations()) * line.size() * 2);
}

void BM_PlainLine(benchmark::State &state)
{
    run(state, kPlain);
}
void BM_StreamUrlLine(benchmark::State &state)
{
    run(state, kStream);
}
void BM_ShortLiveFormLine(benchmark::State &state)
{
    run(state, kExport);
}
void BM_QueryLine(benchmark::State &state)
{
    run(state, kQuery);
}
void BM_JsonBody64k(benchmark::State &state)
{
    // The body is built once, as the argument, so its construction stays outside the timed loop.
    run(state, jsonBody());
}
void BM_Prose64k(benchmark::State &state)
{
    run(state, prose());
}

BENCHMARK(BM_PlainLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamUrlLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortLiveFormLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonBody64k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prose64k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    // Must stay ahead of the benchmarks, since any earlier redactSecrets call would leave this one
    // warm.
    benchmark::DoNotOptimize(redactSecrets(kStream));
    std::printf("redact_first_call_cold: %.1f us\n", double(timer.nsecsElapsed()) / 1e3);
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
