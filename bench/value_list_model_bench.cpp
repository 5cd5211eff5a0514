// Replacing the list of a ValueListModel of 200,000 catalogue items: the walk that finds the
// change signals, for the kinds of change a catalogue view meets.
#include "catalogue/channel.h"
#include "catalogue/m3u/m3u_service.h"
#include "line_reporter.h"
#include "platform/value_list_model.h"
#include "playlist_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
using Items = ValueListModel<M3UChannel>::List;

constexpr int kItems = 200'000;

const std::vector<M3UChannel> &catalogue()
{
    static const std::vector<M3UChannel> items = [] {
        const QList<M3UChannel> parsed =
            M3UService::parse(M3UService::decodeTurkishSafe(PlaylistGenerator::playlist(kItems)));
        return std::vector<M3UChannel>(parsed.begin(), parsed.end());
    }();
    return items;
}

// The catalogue as another list, changed by `change`.
template <typename Change>
Items changed(Change change)
{
    auto items = std::make_shared<std::vector<M3UChannel>>(catalogue());
    change(*items);
    return items;
}

// One replacement of `from` by `to`, timed (the model is built and filled outside the timing).
template <typename Make>
void replace(benchmark::State &state, Make make)
{
    const Items from = std::make_shared<const std::vector<M3UChannel>>(catalogue());
    const Items to = make();
    for (auto _ : state) {
        state.PauseTiming();
        ValueListModel<M3UChannel> model;
        model.setList(from);
        state.ResumeTiming();
        model.setList(to);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_SameItemsNewList(benchmark::State &state)
{
    replace(state, [] { return changed([](auto &) {}); });
}
BENCHMARK(BM_SameItemsNewList)->Unit(benchmark::kMillisecond);

void BM_OneInsertedInTheMiddle(benchmark::State &state)
{
    replace(state, [] {
        return changed([](auto &items) { items.insert(items.begin() + kItems / 2, M3UChannel()); });
    });
}
BENCHMARK(BM_OneInsertedInTheMiddle)->Unit(benchmark::kMillisecond);

void BM_FiftyRemovedAcrossTheList(benchmark::State &state)
{
    replace(state, [] {
        return changed([](auto &items) {
            for (int i = 49; i >= 0; --i)
                items.erase(items.begin() + qsizetype(i) * (kItems / 50));
        });
    });
}
BENCHMARK(BM_FiftyRemovedAcrossTheList)->Unit(benchmark::kMillisecond);

void BM_ReversedWholesale(benchmark::State &state)
{
    replace(state, [] { return changed([](auto &items) { std::reverse(items.begin(), items.end()); }); });
}
BENCHMARK(BM_ReversedWholesale)->Unit(benchmark::kMillisecond);

// The first replacement in a fresh process, as a user meets it.
void printColdFigure()
{
    const Items from = std::make_shared<const std::vector<M3UChannel>>(catalogue());
    const Items to = changed([](auto &items) { items.insert(items.begin() + kItems / 2, M3UChannel()); });
    ValueListModel<M3UChannel> model;
    model.setList(from);
    QElapsedTimer timer;
    timer.start();
    model.setList(to);
    std::printf("value_list_model_cold_insert_200k: %.1f ms\n", double(timer.nsecsElapsed()) / 1e6);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    catalogue(); // build the material before anything is timed
    printColdFigure();
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
