// The continue-watching row's collection: the home tab and the movies and series tabs
// collect it again whenever the player's history boxes change, on the UI thread, so it must
// stay a small fraction of a frame over a large history. 5,000 history keys of one profile
// (movies and episodes of 200 series, a quarter of them finished), against a catalogue of
// 2,000 series with their seasons loaded. The anchor is a plain pass that reads the four
// stored values of every key of the profile, the least any collection has to do.
#include "catalogue/home/continue_watching.h"
#include "catalogue/history_key.h"
#include "catalogue/search/series_name_index.h"
#include "bench_figures.h"
#include "line_reporter.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kKeys = 5'000;
constexpr int kSeries = 2'000;
constexpr int kWatchedSeries = 200;
constexpr int kEpisodes = 10;
const QString kProfile = u"1700000000000"_s;

M3UChannel episodeOf(int series, int number)
{
    M3UChannel::Fields f;
    f.name = u"Dizi %1 S01E%2"_s.arg(series).arg(number, 2, 10, QChar(u'0'));
    f.url = u"http://panel.example.com:8080/series/user/pass/%1.mkv"_s.arg(series * 100 + number);
    f.group = u"Dizi %1"_s.arg(series);
    f.type = StreamType::series;
    return M3UChannel(f);
}

M3UChannel movieOf(int i)
{
    M3UChannel::Fields f;
    f.name = u"Film %1 (2019)"_s.arg(i);
    f.url = u"http://panel.example.com:8080/movie/user/pass/%1.mp4"_s.arg(500000 + i);
    f.group = u"Filmler"_s;
    f.type = StreamType::movie;
    return M3UChannel(f);
}

struct World {
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> position, meta, stamps, durations;
    ChannelState state;
    std::shared_ptr<const SeriesNameIndex> index;

    World()
    {
        store.setHome(dir.path());
        position = syncWait(store.openBox(u"history"_s));
        meta = syncWait(store.openBox(u"history_meta"_s));
        stamps = syncWait(store.openBox(u"history_ts"_s));
        durations = syncWait(store.openBox(u"durations"_s));
        std::vector<TVSeries> series;
        for (int s = 0; s < kSeries; ++s) {
            TVSeries::Fields f;
            f.name = u"Dizi %1"_s.arg(s);
            f.seriesId = QString::number(s);
            TVSeries one(f);
            for (int e = 1; e <= kEpisodes; ++e)
                one.seasons[1].append(episodeOf(s, e));
            series.push_back(std::move(one));
        }
        ChannelState::Changes changes;
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::move(series));
        changes.isLoading = false;
        state = state.copyWith(changes);
        index = SeriesNameIndex::build(state.allSeries);

        BoxEntries positions, metas, times, lengths;
        for (int i = 0; i < kKeys; ++i) {
            const bool episode = i % 2 == 0;
            const M3UChannel item = episode ? episodeOf((i / 2) % kWatchedSeries, 1 + (i / 2 / kWatchedSeries) % kEpisodes)
                                            : movieOf(i);
            const QString key = HistoryKey::of(kProfile, item.url());
            const qint64 duration = 45 * 60'000;
            const qint64 at = i % 4 == 1 ? duration - 30'000 : duration / 3; // a quarter finished
            positions.append({key, at});
            metas.append({key, HistoryKey::storedItem(item)});
            times.append({key, qint64(1'700'000'000'000) + i});
            lengths.append({key, duration});
        }
        syncWait(position->putAll(positions));
        syncWait(meta->putAll(metas));
        syncWait(stamps->putAll(times));
        syncWait(durations->putAll(lengths));
    }

    ContinueWatching::Input input() const
    {
        ContinueWatching::Input in;
        in.state = &state;
        in.seriesIndex = index.get();
        in.profileId = kProfile;
        in.xtreamLogin = true;
        in.credentials = {u"http://panel.example.com:8080"_s, u"user"_s, u"pass"_s};
        return in;
    }
    ContinueWatching::HistoryBoxes boxes() const { return {position.get(), meta.get(), stamps.get(), durations.get()}; }
};

World *world = nullptr;

void collect(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ContinueWatching::collect(world->boxes(), world->input()));
}

// Reads the four stored values of each of the profile's keys and nothing more.
void anchor(benchmark::State &state)
{
    const QString prefix = kProfile + u'_';
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QString &key : world->stamps->keys()) {
            if (!key.startsWith(prefix))
                continue;
            sum += ContinueWatching::integerOf(world->stamps->get(key));
            sum += world->meta->get(key).isMap() ? 1 : 0;
            sum += ContinueWatching::integerOf(world->position->get(key));
            sum += ContinueWatching::integerOf(world->durations->get(key));
        }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    World built;
    world = &built;
    // Cold: the first collection of the process, as the home tab meets it after start-up.
    QElapsedTimer cold;
    cold.start();
    const auto entries = ContinueWatching::collect(built.boxes(), built.input());
    std::printf("continue_watching_collect_5000_cold: %.2f ms (%zu cards)\n", msSince(cold), entries.size());
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("continue_watching_collect_5000", collect)->Unit(kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("continue_watching_anchor_read_4x5000", anchor)->Unit(kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
