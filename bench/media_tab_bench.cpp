// The movies tab over a 200,000-item catalogue (60,000 live channels, 120,000 movies in
// 1,500 categories, 20,000 series): the tab ready (visible categories, section list, the
// first screen of rows sorted), the title index of the catalogue (one core, as its worker
// builds it), a genre chip's filter over the 120,000 movies with the index built, and
// saving a 5,000-channel order. Cold figures are the first run in this fresh process,
// before the warm loops.
#include "bench_figures.h"
#include "catalogue/categories/category_order_service.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/notifier/title_index.h"
#include "metadata/smart_name_matcher.h"
#include "media_catalogue.h"
#include "playlist_generator.h"
#include "screens/browse/media_tab_model.h"
#include "screens/browse/reorder_model.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using namespace MediaBench;

// Whoever calls this first pays for building the catalogue, which is why `main` does so before any
// timer starts. It is never destroyed, so each model can rely on it until the process ends.
MediaCatalogue &catalogue()
{
    static MediaCatalogue *c = new MediaCatalogue; // built once, outside every timing
    return *c;
}

// The tab ready and the cards of its first screenful (own list, recent and three rows).
void readyTab(MediaTabModel &model)
{
    // The rebuild comes first so that the rows asked for below belong to the fresh section list.
    // Four sections are touched, starting at the first category.
    model.rebuild();
    for (int section = model.firstCategorySection(); section < model.firstCategorySection() + 4; ++section)
        benchmark::DoNotOptimize(model.rowAt(section)->rowCount());
}

void BM_MoviesTabReady(benchmark::State &state)
{
    // The sort mode arrives as the benchmark's integer argument. The model is made once, outside
    // the loop, so a pass measures rebuilding an existing tab; the cold figure in `main` also
    // includes constructing it.
    MediaTabModel model(MediaKind::movies, catalogue().dependencies(SortMode(state.range(0))));
    for (auto _ : state)
        readyTab(model);
    state.counters["sections"] = model.rowCount();
}
// Registers two runs, one in the default order and one sorted by name, so the cost of sorting
// shows as the difference between them.
BENCHMARK(BM_MoviesTabReady)->Arg(int(SortMode::defaultOrder))->Arg(int(SortMode::nameAZ))->Unit(benchmark::kMillisecond);

void BM_TitleIndexBuild(benchmark::State &state)
{
    const ChannelState &s = catalogue().notifier.state();
    qsizetype bytes = 0;
    for (auto _ : state) {
        // Builds an index separate from the notifier's own, from the same published lists. It is
        // dropped at the end of each pass, so freeing it is timed too.
        const TitleIndex index = TitleIndex::build(s.allChannels, s.allSeries);
        bytes = index.memoryBytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_TitleIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// The anchor: title cleaning alone over 100,000 titles.
void BM_CleanIptvName100k(benchmark::State &state)
{
    // Static, so the titles are generated once even if the function is entered again, and before
    // the loop, so that generating them is not timed.
    static const QStringList titles = PlaylistGenerator::titles(100'000);
    for (auto _ : state)
        for (const QString &title : titles)
            benchmark::DoNotOptimize(SmartNameMatcher::cleanIptvName(title));
}
BENCHMARK(BM_CleanIptvName100k)->Unit(benchmark::kMillisecond)->Iterations(5);

QSet<QString> genreKeys()
{
    // 500 TMDB titles of a genre, as the discovery would give, some of them in the library.
    const ChannelState &s = catalogue().notifier.state();
    QSet<QString> keys;
    // Steps through the movies 97 apart: the last one is 60,000 + 499 × 97 = 108,403, well inside
    // the 180,000 channels. Titles that reduce to the same key merge in the set, so it may hold
    // fewer than 500.
    for (int i = 0; i < 500; ++i)
        keys.insert(TitleIndex::genreKeyOf((*s.allChannels)[size_t(kLive + i * 97)].name()));
    return keys;
}

void BM_GenreChipFilter120k(benchmark::State &state)
{
    MediaTabModel model(MediaKind::movies, catalogue().dependencies(SortMode::defaultOrder));
    // The notifier's title index must be ready before the loop starts, or the first pass could
    // include waiting for it.
    syncWait(catalogue().notifier.titleIndex().ready());
    const QSet<QString> keys = genreKeys();
    qsizetype kept = 0;
    for (auto _ : state) {
        const CatalogItems titles = model.genreTitles(28, keys);
        kept = titles->size();
    }
    // Shows how many titles passed the filter; a zero here would mean the timing covered a search
    // that matched nothing.
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_GenreChipFilter120k)->Unit(benchmark::kMillisecond);

// A throwaway store for saved orders. Members are destroyed in reverse order, so the box and the
// store are gone before the temporary folder is removed.
struct OrderBox {
    QTemporaryDir dir;
    BoxStore boxes;
    std::shared_ptr<Box> box;
    OrderBox()
    {
        // The home folder has to be set before a box is opened, as the box is opened in it.
        boxes.setHome(dir.path());
        box = syncWait(boxes.openBox(u"sort_orders"_s));
    }
};

// Runs one whole reordering: a new model, its category and items, loading, one move and the save.
// The model gets a plain pointer to the box, so `store` must outlive the call.
void saveOrder(OrderBox &store, const CatalogItems &items)
{
    ReorderModel::Dependencies deps;
    deps.sortOrders = [&store] { return store.box.get(); };
    ReorderModel model(deps);
    model.setCategory(u"TR | Live 1"_s);
    model.setItems(CatalogRef(items, false));
    model.load();
    // Takes the last of 5,000 items to the front, which shifts the position of all the others. The
    // list must hold at least 5,000 items for this index to exist.
    model.move(4'999, 0);
    // Waits for the save to finish, so that its full cost is measured and the model is not
    // destroyed while saving.
    syncWait(model.save());
}

CatalogItems fiveThousandChannels()
{
    const ChannelState &s = catalogue().notifier.state();
    std::vector<CatalogItem> items;
    // Live channels fill the first 60,000 places, so indexes 0 to 4,999 are all live. The entries
    // point into the published list, which is therefore passed as their owner.
    for (int i = 0; i < 5'000; ++i)
        items.emplace_back(&(*s.allChannels)[size_t(i)]);
    return shareWithOwners(std::move(items), {s.allChannels});
}

void BM_Save5000ChannelOrder(benchmark::State &state)
{
    // One store serves all passes, so later ones work on a box that has already been saved to; the
    // cold figure in `main` uses a new one.
    OrderBox store;
    const CatalogItems items = fiveThousandChannels();
    for (auto _ : state)
        saveOrder(store, items);
}
BENCHMARK(BM_Save5000ChannelOrder)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Read before the first call to `catalogue()`, so the difference printed below is the memory
    // gained by building it. The values are in KiB, hence the division by 1,024.
    const qint64 before = statusKiB("VmRSS:");
    MediaCatalogue &c = catalogue();
    std::printf("catalogue: %d live, %d movies in %d categories, %d series (RSS %.0f MB)\n", kLive, kMovies,
                kMovieCategories, kSeries, double(statusKiB("VmRSS:") - before) / 1024.0);
    {
        // Started before the model is constructed, so the cold figure covers creating it as well
        // as building its rows.
        QElapsedTimer timer;
        timer.start();
        MediaTabModel model(MediaKind::movies, c.dependencies(SortMode::nameAZ));
        readyTab(model);
        std::printf("movies_tab_ready_cold (name sort): %.2f ms (%d sections)\n", msSince(timer), model.rowCount());
    }
    {
        const ChannelState &s = c.notifier.state();
        // The second reading is taken while the index is still alive, so the growth printed
        // includes what it holds.
        const qint64 rss = statusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const TitleIndex index = TitleIndex::build(s.allChannels, s.allSeries);
        std::printf("title_index_cold: %.2f ms, %.1f MB held, RSS +%.1f MB (%d titles)\n", msSince(timer),
                    double(index.memoryBytes()) / 1e6, double(statusKiB("VmRSS:") - rss) / 1024.0, kMovies + kSeries);
    }
    {
        // The tab is never rebuilt here: the model, the index and the keys are prepared first, and
        // only the filter call is timed.
        MediaTabModel model(MediaKind::movies, c.dependencies(SortMode::defaultOrder));
        syncWait(c.notifier.titleIndex().ready());
        const QSet<QString> keys = genreKeys();
        QElapsedTimer timer;
        timer.start();
        const CatalogItems titles = model.genreTitles(28, keys);
        std::printf("genre_chip_filter_cold: %.2f ms (%zu kept of %d movies)\n", msSince(timer), titles->size(), kMovies);
    }
    {
        // Creating the folder, opening the box and collecting the channels stay outside the timer.
        OrderBox store;
        const CatalogItems items = fiveThousandChannels();
        QElapsedTimer timer;
        timer.start();
        saveOrder(store, items);
        std::printf("save_5000_channel_order_cold: %.2f ms\n", msSince(timer));
    }
    // The warm loops come last, because they would load caches and code that the cold figures
    // above must meet for the first time.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
