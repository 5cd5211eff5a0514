// The movie and series detail pages' models over a 200,000-item catalogue (60,000 live
// channels, 120,000 movies, 20,000 series) with its title index built: the page's state for
// its first frame (the model made from the opened item, then every text, label and fact the
// first frame reads), and the loading sequence up to the sources found and labelled (an
// M3U playlist, no TMDB key: no provider or TMDB wait). Cold figures are the first page of
// this fresh process, before the warm loops. The QML frame itself is not part of these.
#include "bench_figures.h"
#include "catalogue/notifier/title_index.h"
#include "media_catalogue.h"
#include "platform/clock.h"
#include "screens/details/movie_detail_model.h"
#include "screens/details/series_detail_model.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using namespace MediaBench;

MediaCatalogue &detailCatalogue()
{
    static MediaCatalogue *c = new MediaCatalogue; // built once, outside every timing
    return *c;
}

DetailPageModel::Dependencies pageDependencies()
{
    DetailPageModel::Dependencies d;
    d.engine.catalogue = &detailCatalogue().notifier;
    d.engine.clock = &Clock::system();
    return d;
}

const M3UChannel &openedMovie() { return (*detailCatalogue().notifier.state().allChannels)[size_t(kLive + 4321)]; }
const TVSeries &openedSeries() { return (*detailCatalogue().notifier.state().allSeries)[size_t(1234)]; }

// What the first frame of either layout reads.
int readFirstFrame(const DetailPageModel &page)
{
    int size = page.title().size() + page.description().size() + page.summaryLine().size();
    size += int(page.facts().size() + page.qualities().size()) + page.badgeValue().size();
    size += page.favorite() ? 1 : 0;
    return size;
}

template <typename Page, typename Item>
int firstFrame(const Item &item)
{
    Page page(pageDependencies(), item);
    return readFirstFrame(page);
}

template <typename Page, typename Item>
int toSources(const Item &item)
{
    Page page(pageDependencies(), item);
    syncWait(page.engine()->start());
    return int(page.sourceOptions().size()) + page.sourceQuality().size();
}

void BM_MoviePageFirstFrameState(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(firstFrame<MovieDetailModel>(openedMovie()));
}
BENCHMARK(BM_MoviePageFirstFrameState)->Unit(benchmark::kMicrosecond);

void BM_SeriesPageFirstFrameState(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(firstFrame<SeriesDetailModel>(openedSeries()));
}
BENCHMARK(BM_SeriesPageFirstFrameState)->Unit(benchmark::kMicrosecond);

void BM_MoviePageToSources(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(toSources<MovieDetailModel>(openedMovie()));
}
BENCHMARK(BM_MoviePageToSources)->Unit(benchmark::kMicrosecond);

void BM_SeriesPageToSources(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(toSources<SeriesDetailModel>(openedSeries()));
}
BENCHMARK(BM_SeriesPageToSources)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MediaCatalogue &c = detailCatalogue();
    syncWait(c.notifier.titleIndex().ready());
    std::printf("catalogue: %d live, %d movies, %d series, title index built\n", kLive, kMovies, kSeries);
    {
        QElapsedTimer timer;
        timer.start();
        const int read = firstFrame<MovieDetailModel>(openedMovie());
        std::printf("movie_page_first_frame_state_cold: %.3f ms (%d characters)\n", msSince(timer), read);
    }
    {
        QElapsedTimer timer;
        timer.start();
        const int read = firstFrame<SeriesDetailModel>(openedSeries());
        std::printf("series_page_first_frame_state_cold: %.3f ms (%d characters)\n", msSince(timer), read);
    }
    {
        QElapsedTimer timer;
        timer.start();
        const int found = toSources<MovieDetailModel>(openedMovie());
        std::printf("movie_page_to_sources_cold: %.3f ms (%d)\n", msSince(timer), found);
    }
    {
        QElapsedTimer timer;
        timer.start();
        const int found = toSources<SeriesDetailModel>(openedSeries());
        std::printf("series_page_to_sources_cold: %.3f ms (%d)\n", msSince(timer), found);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
