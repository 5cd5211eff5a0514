// The catalogue on the project's 200,000-entry generated playlist: snapshot encode and
// decode, categorising, the memory the published catalogue holds, the warm start from the
// snapshot files (process start to the first publish, measured on child processes) and
// the M3U road (the loader's sealed file to the published catalogue, cold in a fresh process;
// and the older road from one buffer of the whole plain file, for comparison).
// `--m3u FILE` prints the cold M3U road for that plain playlist (sealed first);
// `--write-playlist FILE` writes the generated playlist and `--seal FROM TO` a sealed copy of
// a file (for bench/m3u_peer_ratio.sh); `--write-snapshots DIR` writes the
// two snapshot files into DIR and `--decode DIR [RUNS]` decodes them RUNS times in a fresh
// process (wall and CPU time of each run; the first is the cold one).
#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/categories/catalog_categorizer.h"
#include "catalogue/snapshot/catalog_snapshot.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/m3u/m3u_service.h"
#include "line_reporter.h"
#include "platform/clock.h"
#include "platform/huge_page_arena.h"
#include "platform/net/http_client.h"
#include "playlist_generator.h"
#include "stage_usage.h"
#include "storage/box_store.h"
#include "storage/protected_file.h"
#include "storage/settings_provider.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int kEntries = 200'000;
const QByteArray kKey(32, '\x33');

struct Catalogue {
    ChannelList items;
    SeriesList series;
};

Catalogue parseCatalogue(const QByteArray &bytes)
{
    // As the playlist loader does it: the bytes parsed in pieces, then the series grouped.
    auto parsed = std::make_shared<const std::vector<M3UChannel>>(M3UService::parseBytes(bytes));
    QList<M3UChannel> episodes;
    for (const M3UChannel &item : *parsed) {
        if (item.type() == StreamType::series)
            episodes.append(item);
    }
    const QList<TVSeries> grouped = M3UService::groupSeries(episodes);
    return {std::move(parsed), std::make_shared<const std::vector<TVSeries>>(grouped.begin(), grouped.end())};
}

const Catalogue &catalogue()
{
    static const Catalogue parsed = parseCatalogue(PlaylistGenerator::playlist(kEntries));
    return parsed;
}

// A payload with the boxes of a well-used profile: favourites, history and one saved order.
CategorizePayload payloadFor(const Catalogue &c)
{
    CategorizePayload payload;
    payload.catalogItems = c.items;
    payload.catalogSeries = c.series;
    payload.profileId = u"p1"_s;
    for (size_t i = 0; i < c.items->size(); i += 997)
        payload.favoriteBoxKeys.append(u"p1_"_s + c.items->at(i).key());
    for (size_t i = 0; i < c.items->size(); i += 1999) {
        const QString key = u"p1_"_s + c.items->at(i).key();
        payload.historyBoxKeys.append(key);
        payload.historyMeta.insert(key, c.items->at(i).toJson());
        payload.historyTimes.insert(key, qint64(i));
    }
    payload.favoriteBoxKeys.sort();
    return payload;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The snapshot files of the generated catalogue in a folder of their own.
struct SnapshotFiles {
    QTemporaryDir dir;
    QString channels;
    QString series;
    SnapshotFiles()
    {
        channels = dir.filePath(u"catalog_cache_xtream_cache_channels.bin"_s);
        series = dir.filePath(u"catalog_cache_xtream_cache_series.bin"_s);
        ProtectedFile(channels, kKey).write(CatalogSnapshot::encodeChannels(*catalogue().items));
        ProtectedFile(series, kKey).write(CatalogSnapshot::encodeSeries(*catalogue().series));
    }
};

const SnapshotFiles &snapshotFiles()
{
    static const SnapshotFiles files;
    return files;
}

void BM_SnapshotEncode200k(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    QTemporaryDir dir;
    for (auto _ : state) {
        // As the catalogue persist does it: both lists at once, then sealed and written.
        QByteArray channels;
        QByteArray series;
        std::thread other([&] { series = CatalogSnapshot::encodeSeries(*c.series); });
        channels = CatalogSnapshot::encodeChannels(*c.items);
        other.join();
        ProtectedFile(dir.filePath(u"c.bin"_s), kKey).write(channels);
        ProtectedFile(dir.filePath(u"s.bin"_s), kKey).write(series);
        state.counters["MB"] = double(channels.size() + series.size()) / 1e6;
    }
}
BENCHMARK(BM_SnapshotEncode200k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SnapshotDecode200k(benchmark::State &state)
{
    const SnapshotFiles &files = snapshotFiles();
    for (auto _ : state) {
        // As fast boot does it: both files at once, each read, opened and decoded.
        std::vector<TVSeries> series;
        std::thread other([&] { series = CatalogSnapshot::decodeSeriesFromFile(ProtectedFile(files.series, kKey)); });
        std::vector<M3UChannel> channels = CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(files.channels, kKey));
        other.join();
        benchmark::DoNotOptimize(channels.data());
        state.PauseTiming();
        channels = {};
        series = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SnapshotDecode200k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Categorize200k(benchmark::State &state)
{
    const CategorizePayload payload = payloadFor(catalogue());
    for (auto _ : state) {
        CategorizedCatalog result = CatalogCategorizer::categorize(payload);
        benchmark::DoNotOptimize(result.liveNumbers.get());
        state.PauseTiming();
        result = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Categorize200k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PublishedCatalogueMemory(benchmark::State &state)
{
    const SnapshotFiles &files = snapshotFiles();
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t before = heapInUse();
        Catalogue decoded{std::make_shared<const std::vector<M3UChannel>>(
                              CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(files.channels, kKey))),
                          std::make_shared<const std::vector<TVSeries>>(
                              CatalogSnapshot::decodeSeriesFromFile(ProtectedFile(files.series, kKey)))};
        CategorizedCatalog published = CatalogCategorizer::categorize(payloadFor(decoded));
        decoded = {};
        malloc_trim(0);
        state.counters["MB"] = double(heapInUse() - before) / 1e6;
        benchmark::DoNotOptimize(published.channels.get());
    }
}
BENCHMARK(BM_PublishedCatalogueMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Child processes ----

// Builds the notifier over `folder` (a settings box and the snapshot files), starts it and
// exits at its first publish of a catalogue, printing the time since `main` began.
int runFastBootChild(const QString &folder, const QElapsedTimer &sinceMain)
{
    BoxStore boxes;
    boxes.setHome(folder);
    std::shared_ptr<Box> settings = syncWait(boxes.openBox(u"settings"_s));
    SettingsNotifier settingsNotifier(settings);
    HttpClient http;
    CatalogCache cache(folder, kKey, &boxes);
    ChannelNotifier::Dependencies deps;
    deps.settings = settings;
    deps.settingsNotifier = &settingsNotifier;
    deps.boxes = &boxes;
    deps.http = &http;
    deps.cache = &cache;
    deps.clock = &Clock::system();
    ChannelNotifier notifier(std::move(deps));
    QObject::connect(&notifier, &ChannelNotifier::stateChanged, [&] {
        if (notifier.state().allChannels->empty())
            return;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("published %zu items after %lld ms in the process (%ld faults, peak RSS %.1f MB)\n",
                    notifier.state().allChannels->size(), static_cast<long long>(sinceMain.elapsed()),
                    usage.ru_minflt, double(usage.ru_maxrss) * 1024.0 / 1e6);
        std::fflush(stdout);
        std::_Exit(0);
    });
    notifier.build();
    return QCoreApplication::exec();
}

// Writes the snapshot files of the generated catalogue into `folder` (for `--decode`).
int writeSnapshots(const QString &folder)
{
    QDir().mkpath(folder);
    ProtectedFile(folder + u"/catalog_cache_xtream_cache_channels.bin"_s, kKey)
        .write(CatalogSnapshot::encodeChannels(*catalogue().items));
    ProtectedFile(folder + u"/catalog_cache_xtream_cache_series.bin"_s, kKey)
        .write(CatalogSnapshot::encodeSeries(*catalogue().series));
    return 0;
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Decodes the two snapshot files in `folder` as fast boot does (both at once), `runs` times
// in this process, printing each run's wall and CPU time: the first run is the cold one.
int decodeSnapshots(const QString &folder, int runs)
{
    const QString channelsPath = folder + u"/catalog_cache_xtream_cache_channels.bin"_s;
    const QString seriesPath = folder + u"/catalog_cache_xtream_cache_series.bin"_s;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const StageUsage usage;
        const double cpuBefore = cpuMs();
        std::vector<TVSeries> series;
        std::thread other([&] { series = CatalogSnapshot::decodeSeriesFromFile(ProtectedFile(seriesPath, kKey)); });
        std::vector<M3UChannel> channels = CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(channelsPath, kKey));
        other.join();
        const double wall = double(timer.nsecsElapsed()) / 1e6;
        const double cpu = cpuMs() - cpuBefore;
        std::printf("snapshot_decode_%s: %.1f ms wall, %.1f ms CPU, %s (%zu items, %zu series)\n",
                    run == 0 ? "cold" : "warm", wall, cpu, usage.describe().c_str(), channels.size(), series.size());
        std::fflush(stdout);
    }
    return 0;
}

// Takes the sealed playlist file at `path` through what the M3U loader does with it: read,
// authenticated and decrypted piece by piece, decoded, parsed, series grouped, categorised and
// published. Prints the time, the faults and the peak memory of each stage, and what the
// published catalogue holds.
int runM3uRoad(const QString &path)
{
    const double residentBefore = StageUsage::residentMb();
    const std::size_t heapBefore = heapInUse();
    const long faultsBefore = StageUsage::minorFaults();
    QElapsedTimer timer;
    timer.start();
    StageUsage stage;
    std::optional<M3UService::Playlist> playlist;
    try {
        playlist = M3UService::readPlaylistFile(ProtectedFile(path, kKey));
    } catch (...) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const qint64 parsedAt = timer.elapsed();
    const std::string parseUsage = stage.describe();
    double peak = std::max(0.0, stage.peakMb());
    stage.restart();
    CategorizePayload payload;
    payload.catalogItems = playlist->items;
    payload.catalogSeries = playlist->series;
    payload.profileId = u"default"_s;
    const CategorizedCatalog published = CatalogCategorizer::categorize(std::move(payload));
    const qint64 total = timer.elapsed();
    const std::string categoriseUsage = stage.describe();
    peak = std::max(peak, stage.peakMb());
    const long faults = StageUsage::minorFaults() - faultsBefore;
    // What the published catalogue holds once the road's own buffers are gone.
    const size_t items = published.channels->size();
    const size_t seriesCount = published.series->size();
    const double megabytes = double(QFileInfo(path).size()) / 1e6;
    playlist.reset();
    malloc_trim(0);
    const double held = StageUsage::residentMb() - residentBefore;
    const double heldHeap = double(heapInUse() - heapBefore) / 1e6;
    std::printf("m3u_road_cold: %lld ms (%zu items, %zu series, sealed file of %.1f MB; read+decode+parse+group %lld "
                "ms, categorise %lld ms; %ld faults, %.2f per 100 items; peak RSS %.1f MB, %.1f MB over the start, "
                "%.2fx the %.1f MB resident the published catalogue holds, %.2fx its %.1f MB of heap; "
                "read+decode+parse+group: %s; categorise: %s)\n",
                static_cast<long long>(total), items, seriesCount, megabytes, static_cast<long long>(parsedAt),
                static_cast<long long>(total - parsedAt), faults, double(faults) * 100.0 / double(std::max<size_t>(items, 1)),
                peak, peak - residentBefore, (peak - residentBefore) / held, held, (peak - residentBefore) / heldHeap,
                heldHeap, parseUsage.c_str(), categoriseUsage.c_str());
    return 0;
}

// Writes the generated playlist into `path` (for the peer comparison).
int writePlaylist(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    return file.write(PlaylistGenerator::playlist(kEntries)) < 0 ? 1 : 0;
}

// Writes the plain file `from` sealed into `to`, as the loader keeps a playlist.
int sealFile(const QString &from, const QString &to)
{
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    ProtectedFile(to, kKey).write(file.readAll());
    return 0;
}

// Reads the whole plain playlist file into one buffer and takes it through decoding, parsing,
// series grouping, categorising and publishing (the road before the loader read its sealed
// file piece by piece, kept for comparison); prints the time, the faults and the peak memory
// of each stage, and what the published catalogue holds.
int runM3uBytesRoad(const QString &path)
{
    const double residentBefore = StageUsage::residentMb();
    const long faultsBefore = StageUsage::minorFaults();
    QElapsedTimer timer;
    timer.start();
    StageUsage stage;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    QByteArray bytes = HugePageArena::byteBlock(file.size());
    if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const qint64 read = timer.elapsed();
    const std::string readUsage = stage.describe();
    stage.restart();
    Catalogue parsed = parseCatalogue(bytes);
    const qint64 parsedAt = timer.elapsed();
    const std::string parseUsage = stage.describe();
    double peak = std::max(0.0, stage.peakMb());
    stage.restart();
    CategorizePayload payload;
    payload.catalogItems = parsed.items;
    payload.catalogSeries = parsed.series;
    payload.profileId = u"default"_s;
    const CategorizedCatalog published = CatalogCategorizer::categorize(std::move(payload));
    const qint64 total = timer.elapsed();
    const std::string categoriseUsage = stage.describe();
    peak = std::max(peak, stage.peakMb());
    const long faults = StageUsage::minorFaults() - faultsBefore;
    // What the published catalogue holds once the road's buffers are gone.
    const size_t items = published.channels->size();
    const size_t seriesCount = published.series->size();
    const double megabytes = double(bytes.size()) / 1e6;
    bytes = {};
    parsed = {};
    malloc_trim(0);
    const double held = StageUsage::residentMb() - residentBefore;
    std::printf("m3u_bytes_road_cold: %lld ms (%zu items, %zu series, %.1f MB; read %lld ms, decode+parse+group %lld ms, "
                "categorise %lld ms; %ld faults, %.2f per 100 items; peak RSS %.1f MB, %.1f MB over the start, %.2fx "
                "the %.1f MB the published catalogue holds; read: %s; decode+parse+group: %s; categorise: %s)\n",
                static_cast<long long>(total), items, seriesCount, megabytes, static_cast<long long>(read),
                static_cast<long long>(parsedAt - read), static_cast<long long>(total - parsedAt), faults,
                double(faults) * 100.0 / double(std::max<size_t>(items, 1)), peak, peak - residentBefore,
                (peak - residentBefore) / held, held, readUsage.c_str(), parseUsage.c_str(), categoriseUsage.c_str());
    return 0;
}

// Runs this program again with `arguments` and returns the wall time until it printed its
// first line (process start included), in milliseconds; `line` is that first line.
double timeChild(const QStringList &arguments, QByteArray *line)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForReadyRead(60000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *line = child.readLine().trimmed();
    child.waitForFinished(60000);
    return ms;
}

void measureChildren()
{
    // The M3U road, cold: a fresh process meets the file for the first time.
    QTemporaryDir dir;
    const QString playlist = dir.filePath(u"playlist.m3u"_s);
    {
        QFile file(playlist);
        file.open(QIODevice::WriteOnly);
        file.write(PlaylistGenerator::playlist(kEntries));
    }
    QByteArray line;
    const QString sealed = dir.filePath(u"playlist.sealed"_s);
    sealFile(playlist, sealed);
    timeChild({u"--m3u-road"_s, sealed}, &line);
    std::printf("%s\n", line.constData());
    timeChild({u"--m3u-bytes-road"_s, playlist}, &line);
    std::printf("%s\n", line.constData());

    // Process start to the first publish from the snapshot files.
    const QString folder = dir.filePath(u"data"_s);
    QDir().mkpath(folder);
    ProtectedFile(folder + u"/catalog_cache_xtream_cache_channels.bin"_s, kKey)
        .write(CatalogSnapshot::encodeChannels(*catalogue().items));
    ProtectedFile(folder + u"/catalog_cache_xtream_cache_series.bin"_s, kKey)
        .write(CatalogSnapshot::encodeSeries(*catalogue().series));
    // The snapshot decode in a fresh process (its first run is the one fast boot meets).
    timeChild({u"--decode"_s, folder, u"3"_s}, &line);
    std::printf("%s\n", line.constData());

    std::vector<double> runs;
    for (int i = 0; i < 6; ++i) {
        runs.push_back(timeChild({u"--fast-boot"_s, folder}, &line));
        if (i == 0)
            std::printf("fast_boot_first_publish_first_run: %.1f ms (%s)\n", runs[0], line.constData());
    }
    std::sort(runs.begin() + 1, runs.end());
    std::printf("fast_boot_first_publish_warm_median: %.1f ms\n", runs[3]);
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--fast-boot") == 0)
        return runFastBootChild(QString::fromLocal8Bit(argv[2]), sinceMain);
    if (argc == 3 && std::strcmp(argv[1], "--write-snapshots") == 0)
        return writeSnapshots(QString::fromLocal8Bit(argv[2]));
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--decode") == 0)
        return decodeSnapshots(QString::fromLocal8Bit(argv[2]), argc == 4 ? std::atoi(argv[3]) : 1);
    if (argc == 3 && std::strcmp(argv[1], "--m3u-road") == 0)
        return runM3uRoad(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--m3u-bytes-road") == 0)
        return runM3uBytesRoad(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--write-playlist") == 0)
        return writePlaylist(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--seal") == 0)
        return sealFile(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--m3u") == 0) {
        // Any plain playlist: sealed into a folder of its own here, its road run in a fresh process.
        QTemporaryDir dir;
        const QString sealed = dir.filePath(u"playlist.sealed"_s);
        if (sealFile(QString::fromLocal8Bit(argv[2]), sealed) != 0)
            return 1;
        QByteArray line;
        timeChild({u"--m3u-road"_s, sealed}, &line);
        std::printf("%s\n", line.constData());
        return 0;
    }

    measureChildren();
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
