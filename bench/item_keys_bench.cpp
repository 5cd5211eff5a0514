// Item keys over 200,000 real-shaped stream URLs, and the JSON form of 200,000 items.
#include "catalogue/channel.h"
#include "catalogue/history_key.h"
#include "catalogue/m3u/m3u_service.h"
#include "platform/json.h"
#include "playlist_generator.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Times the making of history keys from stream URLs, and the trip of parsed playlist items to JSON
// and back. One generated playlist is parsed once and shared through function-local statics, so
// the material has to exist before the first clock starts. The registered benchmarks run first;
// after them a separate pass prints medians, one line per figure, in which each JSON stage feeds
// the next.
constexpr int kItems = 200'000;

const QList<M3UChannel> &items()
{
    static const QList<M3UChannel> list = M3UService::parse(M3UService::decodeTurkishSafe(PlaylistGenerator::playlist(kItems)));
    return list;
}

const QStringList &urls()
{
    // Built from items() on the first call, so a single call here prepares both lists.
    static const QStringList list = [] {
        QStringList result;
        for (const M3UChannel &item : items())
            result << item.url();
        return result;
    }();
    return list;
}

void BM_ForUrl200k(benchmark::State &state)
{
    for (auto _ : state) {
        for (const QString &url : urls())
            benchmark::DoNotOptimize(HistoryKey::forUrl(url));
    }
    // One iteration handles the whole list, so this gives the library a rate in items per second.
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ForUrl200k)->Unit(benchmark::kMillisecond);

void BM_ToJson200k(benchmark::State &state)
{
    for (auto _ : state) {
        QCborArray list;
        for (const M3UChannel &item : items())
            list.append(item.toJson());
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_ToJson200k)->Unit(benchmark::kMillisecond);

void BM_FromJson200k(benchmark::State &state)
{
    // The maps are made ahead of the loop, so only the way back from them is timed.
    QList<QCborMap> maps;
    for (const M3UChannel &item : items())
        maps << item.toJson();
    for (auto _ : state) {
        QList<M3UChannel> back;
        back.reserve(maps.size());
        for (const QCborMap &map : maps)
            back.append(*M3UChannel::fromJson(map));
        benchmark::DoNotOptimize(back.data());
    }
}
BENCHMARK(BM_FromJson200k)->Unit(benchmark::kMillisecond);

// Returns the middle time in milliseconds, so one slow run does not shift the figure. Seven runs
// give the fourth smallest (index 3), three the second; an even count gives the upper of the two
// middle ones. There must be at least one run.
template <typename Work>
double medianMs(Work &&work, int runs = 7)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void printFigures()
{
    const double keyMs = medianMs([] {
        for (const QString &url : urls())
            benchmark::DoNotOptimize(HistoryKey::forUrl(url));
    });
    // From milliseconds per list to nanoseconds per URL: 20 ms is 20,000,000 ns, over 200,000 URLs
    // 100 ns.
    std::printf("history_key_for_url: %.1f ns/url\n", keyMs * 1e6 / kItems);

    QCborArray list;
    const double encodeMs = medianMs([&] {
        // Each run starts empty; what the last run leaves is the list written below.
        list = QCborArray();
        for (const M3UChannel &item : items())
            list.append(item.toJson());
    });
    QByteArray text;
    const double writeMs = medianMs([&] { text = Json::write(list); }, 3);
    QCborValue parsed;
    const double parseMs = medianMs([&] { parsed = Json::parse(text); }, 3);
    const QCborArray parsedList = parsed.toArray();
    // This figure includes toMap() on each value, which BM_FromJson200k does outside its loop.
    const double decodeMs = medianMs([&] {
        QList<M3UChannel> back;
        back.reserve(parsedList.size());
        for (const QCborValue &value : parsedList)
            back.append(*M3UChannel::fromJson(value.toMap()));
        benchmark::DoNotOptimize(back.data());
    });
    std::printf("m3u_channel_to_json_200k: %.1f ms\n", encodeMs);
    std::printf("m3u_channel_json_write_200k: %.1f ms (%.1f MB)\n", writeMs, double(text.size()) / 1e6);
    std::printf("m3u_channel_json_parse_200k: %.1f ms\n", parseMs);
    std::printf("m3u_channel_from_json_200k: %.1f ms\n", decodeMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    urls(); // build the material before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printFigures();
    return 0;
}
