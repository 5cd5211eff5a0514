// The M3U parser on a generated 200,000-entry playlist: parse time (series grouping
// included), the memory the parsed catalogue holds, and decoding. With `--m3u FILE` it
// measures that playlist instead and prints its item counts.
#include "catalogue/m3u/m3u_service.h"
#include "playlist_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The benchmark and figure names below spell out 200k, so they are true only while this value
// stays at 200,000.
constexpr int kEntries = 200'000;

// Generated on the first call and kept until the process ends, so the size counters, the decoding
// and both parsers work on the same bytes.
const QByteArray &playlistBytes()
{
    static const QByteArray bytes = PlaylistGenerator::playlist(kEntries);
    return bytes;
}

// The first call also generates the bytes, then decodes them. Callers that fetch the reference
// before their timing loop keep both costs out of the figure.
const QString &playlistText()
{
    static const QString text = M3UService::decodeTurkishSafe(playlistBytes());
    return text;
}

struct Catalogue {
    QList<M3UChannel> items;
    QList<TVSeries> series;
};

// Parses the text into one flat list, then hands the series entries to the grouping step as a list
// of their own. Collecting those episodes is part of the measured time, as the grouping needs them
// apart from live channels and movies.
Catalogue parseCatalogue(const QString &text)
{
    Catalogue catalogue;
    catalogue.items = M3UService::parse(text);
    QList<M3UChannel> episodes;
    for (const M3UChannel &item : catalogue.items) {
        if (item.type() == StreamType::series)
            episodes.append(item);
    }
    catalogue.series = M3UService::groupSeries(episodes);
    return catalogue;
}

void BM_Parse200k(benchmark::State &state)
{
    const QString &text = playlistText();
    for (auto _ : state) {
        Catalogue catalogue = parseCatalogue(text);
        benchmark::DoNotOptimize(catalogue.items.data());
        state.PauseTiming(); // freeing the catalogue is not part of parsing it
        catalogue = {};
        state.ResumeTiming();
    }
    state.counters["entries"] = kEntries;
    state.counters["MB"] = double(playlistBytes().size()) / 1e6;
}
// Asks for at least three seconds of measured time, so that the average rests on several passes
// even though one pass is long.
BENCHMARK(BM_Parse200k)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// What the playlist loader runs: the file's bytes checked as UTF-8, cut into pieces and each
// piece decoded and parsed on its own thread (up to eight).
void BM_ParseBytes200k(benchmark::State &state)
{
    const QByteArray &bytes = playlistBytes();
    for (auto _ : state) {
        std::vector<M3UChannel> items = M3UService::parseBytes(bytes);
        benchmark::DoNotOptimize(items.data());
        state.PauseTiming();
        // Emptied by hand while the clock is stopped; otherwise the vector would be freed at the
        // end of the loop body, inside the timed part.
        items = {};
        state.ResumeTiming();
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_ParseBytes200k)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Unlike the parsing loops, this one does not pause the clock, so freeing each decoded text counts
// towards its figure.
void BM_DecodeUtf8_200k(benchmark::State &state)
{
    for (auto _ : state) {
        QString text = M3UService::decodeTurkishSafe(playlistBytes());
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_DecodeUtf8_200k)->Unit(benchmark::kMillisecond);

std::size_t heapInUse()
{
    // Sums the bytes handed out from the heap arenas and those in blocks mapped directly from the
    // system. Large arrays, such as a list of 200,000 items, can land in the second group and
    // would be missed by the first number alone.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The median of `runs` parses; `first` receives the first one, which pays for fresh pages.
double medianParseMs(const QString &text, int runs, Catalogue *keep, double *first = nullptr)
{
    // The time is stored before the iteration ends, so freeing a catalogue is never timed. The
    // first time must be copied out before the sort loses the order of the runs, and only the last
    // catalogue is kept, so two kept results never add up in memory.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        Catalogue catalogue = parseCatalogue(text);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (i == 0 && first)
            *first = times.back();
        if (i == runs - 1 && keep)
            *keep = std::move(catalogue);
    }
    std::sort(times.begin(), times.end());
    // With 7 runs this is index 3, the fourth fastest; with 5 runs it is index 2. An even count
    // gives the upper of the two middle values, and `runs` must be at least 1.
    return times[times.size() / 2];
}

void printCounts(const Catalogue &catalogue)
{
    // Indexed by the numeric value of the stream type. The labels below rely on live being 0,
    // movie 1 and series 2, so reordering that enum would swap the printed counts.
    qsizetype counts[3] = {0, 0, 0};
    for (const M3UChannel &item : catalogue.items)
        ++counts[int(item.type())];
    std::printf("m3u_items: %lld items\n", static_cast<long long>(catalogue.items.size()));
    std::printf("m3u_live: %lld items\nm3u_movie: %lld items\nm3u_series_episodes: %lld items\n",
                static_cast<long long>(counts[0]), static_cast<long long>(counts[1]), static_cast<long long>(counts[2]));
    std::printf("m3u_series: %lld series\n", static_cast<long long>(catalogue.series.size()));
}

// Parse time and catalogue memory of the generated playlist, as `name: value unit` lines.
void printFigures()
{
    const QString &text = playlistText();
    malloc_trim(0);
    // Read after the playlist text exists. The text and its bytes are in both readings and cancel
    // out, leaving what the parsed items and the grouped series hold.
    const std::size_t before = heapInUse();
    Catalogue catalogue;
    const double ms = medianParseMs(text, 7, &catalogue);
    malloc_trim(0);
    const std::size_t after = heapInUse();
    std::printf("m3u_playlist_size: %.1f MB\n", double(playlistBytes().size()) / 1e6);
    printCounts(catalogue);
    std::printf("m3u_parse_200k: %.1f ms\n", ms);
    std::printf("m3u_catalogue_memory_200k: %.1f MB\n", double(after - before) / 1e6);
    // Divides by the items really parsed, not by `kEntries`; 60 MB over 200,000 items would print
    // 300 bytes. The grouped series are in the memory but not in the divisor.
    std::printf("m3u_catalogue_bytes_per_item: %.0f bytes\n", double(after - before) / double(catalogue.items.size()));
}

int measureFile(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    // The file is read inside the timed span, so the decode figure includes the disk as well as
    // the conversion to text.
    const QString text = M3UService::decodeTurkishSafe(file.readAll());
    const double decodeMs = double(timer.nsecsElapsed()) / 1e6;
    Catalogue catalogue;
    double first = 0;
    const double ms = medianParseMs(text, 5, &catalogue, &first);
    std::printf("m3u_file: %s\n", path);
    printCounts(catalogue);
    std::printf("m3u_decode: %.1f ms\n", decodeMs);
    std::printf("m3u_parse: %.1f ms\n", ms);
    std::printf("m3u_parse_first_run: %.1f ms\n", first);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Handled before the benchmark library sees the arguments. A file run returns from here, so it
    // neither generates the playlist nor runs the benchmarks. The exit code is 2 for a missing
    // file name and 1 for a file that cannot be opened.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--m3u") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "usage: %s --m3u FILE\n", argv[0]);
                return 2;
            }
            return measureFile(argv[i + 1]);
        }
    }
    playlistText(); // build the material before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printFigures();
    return 0;
}
