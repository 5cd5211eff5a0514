// The home tab's sections over the published 200,000-item catalogue (the movies tab's
// catalogue, with 1,000 favourites, 30 recently added titles and hero and trending rows of
// 20): what the tab derives on every publish of those rows, on the UI thread, before it can
// lay anything out. Bar: 30 ms, the live TV tab's.
#include "bench_figures.h"
#include "catalogue/home/home_sections.h"
#include "line_reporter.h"
#include "media_catalogue.h"
#include "screens/dashboard/dashboard_rules.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

MediaBench::MediaCatalogue *catalogue = nullptr;

void publishRows(MediaBench::MediaCatalogue &media)
{
    const ChannelState &state = media.notifier.state();
    const auto &channels = *state.allChannels;
    const auto &series = *state.allSeries;
    std::vector<CatalogItem> favourites, recent;
    ChannelRefList heroMovies, trendingMovies;
    SeriesRefList heroSeries, trendingSeries;
    for (int i = 0; i < 500; ++i) {
        favourites.emplace_back(&channels[size_t(MediaBench::kLive + i * 97)]);
        favourites.emplace_back(&series[size_t(i * 13)]);
    }
    for (int i = 0; i < 30; ++i)
        recent.emplace_back(&channels[size_t(MediaBench::kLive + MediaBench::kMovies - 1 - i)]);
    for (int i = 0; i < 20; ++i) {
        heroMovies.push_back(&channels[size_t(MediaBench::kLive + i * 11)]);
        trendingMovies.push_back(&channels[size_t(MediaBench::kLive + i * 17)]);
        heroSeries.push_back(&series[size_t(i * 7)]);
        trendingSeries.push_back(&series[size_t(i * 19)]);
    }
    ChannelState::Changes changes;
    changes.favoriteItems = shareWithOwners(std::move(favourites), {state.allChannels, state.allSeries});
    changes.recentlyAddedItems = shareWithOwners(std::move(recent), {state.allChannels});
    changes.heroMovies = shareWithOwners(std::move(heroMovies), {state.allChannels});
    changes.trendingMovies = shareWithOwners(std::move(trendingMovies), {state.allChannels});
    changes.heroSeries = shareWithOwners(std::move(heroSeries), {state.allSeries});
    changes.trendingSeries = shareWithOwners(std::move(trendingSeries), {state.allSeries});
    media.notifier.publish(changes);
}

// Everything the home tab derives from one publish: sections, rows, grids and hero items.
size_t deriveHome(const ChannelState &state)
{
    const HomeSections::Home home = HomeSections::build(state, false);
    const std::vector<CatalogItem> hero = Dashboard::heroItems(state, Dashboard::kHome);
    return home.sections.size() + home.favoriteMovies.size() + home.favoriteSeries.size() + home.trendingMovies.size()
           + home.trendingSeries.size() + hero.size();
}

void homeSections(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(deriveHome(catalogue->notifier.state()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    MediaBench::MediaCatalogue media;
    publishRows(media);
    catalogue = &media;
    QElapsedTimer cold;
    cold.start();
    const size_t derived = deriveHome(media.notifier.state());
    std::printf("home_sections_200k_cold: %.3f ms (%zu parts)\n", msSince(cold), derived);
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("home_sections_200k", homeSections)->Unit(kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
