// The read side of the catalogue on generated material: the 30 newest of 200,000 items (the
// one-pass selection) and a sort-memo hit, one trending page matched against 100,000 local
// titles with the title index built once and reused (and building it), and the favourites
// row of 200,000 items with 2,000 favourites. The "_cold" lines are the first run in this
// fresh process, printed before the warm benchmark table.
#include "catalogue/categories/catalog_categorizer.h"
#include "catalogue/home/favorites_row.h"
#include "catalogue/notifier/sort_modes.h"
#include "catalogue/home/trend_matcher.h"
#include "line_reporter.h"
#include "playlist_generator.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kItems = 200'000;
// Must not exceed kItems, because the titles are copied from the front of the dated list.
constexpr int kLocalTitles = 100'000;
constexpr int kFavourites = 2'000;
constexpr int kPageSize = 20;

// The favourites input shares the dated list through its pointer, while titles is a separate copy
// of the first 100,000 channels.
struct Material {
    ChannelList dated;  // 200,000 movies with dates
    ChannelList titles; // 100,000 movies with decorated titles
    QList<TmdbContent> page;
    CatalogCategorizer::FavoritesInput favourites;
};

// The function-local static is built on the first call and later calls return the same object, so
// whoever calls first pays for the generation. main makes that call before it starts a timer.
const Material &material()
{
    static const Material built = [] {
        Material m;
        // One generator with a fixed seed feeds the titles, the dates and the page words in turn.
        // Adding, removing or moving a draw shifts the values drawn after it, and figures from
        // before and after then rest on different material.
        PlaylistGenerator::Random random(7);
        auto dated = std::make_shared<std::vector<M3UChannel>>();
        dated->reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            M3UChannel::Fields fields;
            fields.name = PlaylistGenerator::movieTitle(random);
            fields.url = u"http://line.example-panel.com:8080/movie/u/p/"_s + QString::number(100000 + i) + u".mkv"_s;
            // Indexes ending in 0 to 5 become live and 6 to 9 movies, which gives 120,000 live
            // channels and 80,000 movies.
            fields.type = i % 10 < 6 ? StreamType::live : StreamType::movie;
            // When the chance holds, dateAdded stays unset, so the newest-first selection also
            // meets items without a date.
            if (!random.chance(3))
                fields.dateAdded = 1'500'000'000 + random.below(200'000'000);
            dated->push_back(M3UChannel(fields));
        }
        m.dated = dated;
        auto titles = std::make_shared<std::vector<M3UChannel>>(dated->begin(), dated->begin() + kLocalTitles);
        m.titles = titles;
        // A page of popular titles: half of them are in the catalogue (cleaned), half not.
        for (int i = 0; i < kPageSize; ++i) {
            // Even places step through the local titles by 4001: i = 2 takes element 8,002 and i =
            // 18 takes 72,018. The subscript is unchecked, so a page of more than 26 titles would
            // reach 104,026, past the end of the 100,000.
            const QString title = i % 2 == 0 ? TrendMatcher::cleanedTitle((*titles)[size_t(i * 4001)].name())
                                             : PlaylistGenerator::words(random, 3);
            // The result is dereferenced untested, so the map has to hold enough for fromJson to
            // yield a value.
            m.page.append(*TmdbContent::fromJson(QCborMap{{u"id"_s, i + 1}, {u"title"_s, title},
                                                          {u"release_date"_s, u"2019-05-01"_s}}));
        }
        m.favourites.channels = dated;
        // An empty list rather than a null pointer, so the favourites figures come from channels
        // alone.
        m.favourites.series = std::make_shared<const std::vector<TVSeries>>();
        m.favourites.profileId = u"p1"_s;
        // A stride of 97 spreads the favourites over the catalogue; the last is 1,999 * 97 =
        // 193,903, still below 200,000. The p1_ prefix has to agree with profileId above.
        for (int i = 0; i < kFavourites; ++i)
            m.favourites.favoriteBoxKeys.append(u"p1_"_s + (*dated)[size_t(i * 97)].key());
        // Puts the keys in string order, which differs from catalogue order.
        m.favourites.favoriteBoxKeys.sort();
        m.favourites.hidden = {u"Hidden"_s};
        return m;
    }();
    return built;
}

void newest30(benchmark::State &state)
{
    const Material &m = material();
    for (auto _ : state)
        benchmark::DoNotOptimize(SortModeExtension::apply(SortMode::newestFirst, *m.dated, false, nullptr, 30));
}

void memoHit(benchmark::State &state)
{
    const Material &m = material();
    SortMemo memo;
    // This call outside the loop fills the memo. The timed calls repeat the same list, mode and
    // flag, so they measure the lookup and not the sort.
    memo.apply(m.dated, SortMode::nameAZ, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(memo.apply(m.dated, SortMode::nameAZ, false));
}

// Passing an index lets match reuse it; passing null leaves match to work from the 100,000 titles
// itself. The two page benchmarks differ in nothing else.
TrendMatcher::Payload pagePayload(std::shared_ptr<const TrendMatcher::LocalTitleIndex> index)
{
    const Material &m = material();
    TrendMatcher::Payload payload;
    payload.page = m.page;
    payload.isMovie = true;
    payload.movies = m.titles;
    payload.index = std::move(index);
    return payload;
}

void trendPageReusedIndex(benchmark::State &state)
{
    // Built ahead of the loop so that its cost stays out of the page figure; trendIndexBuild
    // measures it separately.
    const auto index = TrendMatcher::LocalTitleIndex::of(material().titles);
    // The payload is assembled anew in each pass, so its small cost is part of the figure.
    for (auto _ : state)
        benchmark::DoNotOptimize(TrendMatcher::match(pagePayload(index)));
}

void trendIndexBuild(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TrendMatcher::LocalTitleIndex::of(material().titles));
}

void trendPageFreshIndex(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TrendMatcher::match(pagePayload(nullptr)));
}

// A change of the favourites box: the index of the catalogue is already built.
void favouritesRow(benchmark::State &state)
{
    const CatalogCategorizer::FavoritesInput &f = material().favourites;
    // Kept outside the loop, so the timing covers picking the row from a finished index.
    const auto index = FavoritesRow::build(f.channels, f.series);
    for (auto _ : state)
        benchmark::DoNotOptimize(FavoritesRow::rowOf(*index, f.channels, f.series, f.favoriteBoxKeys, f.profileId, f.hidden));
}

// Once per catalogue: the index itself.
void favouritesIndexBuild(benchmark::State &state)
{
    const CatalogCategorizer::FavoritesInput &f = material().favourites;
    for (auto _ : state)
        benchmark::DoNotOptimize(FavoritesRow::build(f.channels, f.series));
}

// For scale: the row as a categorisation builds it, with its own pass over the catalogue.
void favouritesWholePass(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CatalogCategorizer::favoritesOf(material().favourites));
}

// Runs fn a single time and returns the elapsed milliseconds with their fraction: 1,500,000 ns
// gives 1.5. A result that is needed later has to be stored by fn through a capture.
template <typename Fn>
double onceMs(Fn fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Material &m = material(); // the material is built before anything is timed
    // The cold runs must stay ahead of the registered benchmarks, which would otherwise warm the
    // same code paths first.
    std::printf("views_newest_30_of_200k_cold: %.3f ms\n",
                onceMs([&] { SortModeExtension::apply(SortMode::newestFirst, *m.dated, false, nullptr, 30); }));
    // Declared outside the lambda because the reused-index line below needs the index that this
    // timed build stores.
    std::shared_ptr<const TrendMatcher::LocalTitleIndex> index;
    std::printf("views_trend_index_100k_cold: %.1f ms\n",
                onceMs([&] { index = TrendMatcher::LocalTitleIndex::of(m.titles); }));
    std::printf("views_trend_page_reused_index_cold: %.3f ms\n", onceMs([&] { TrendMatcher::match(pagePayload(index)); }));
    // Filled by the timed build and dereferenced by the row timing after it, so these two steps
    // cannot be swapped.
    std::shared_ptr<const FavoritesRow::Index> favourites;
    std::printf("views_favourites_index_200k_cold: %.1f ms\n",
                onceMs([&] { favourites = FavoritesRow::build(m.favourites.channels, m.favourites.series); }));
    std::printf("views_favourites_200k_2000_cold: %.3f ms\n", onceMs([&] {
                    FavoritesRow::rowOf(*favourites, m.favourites.channels, m.favourites.series,
                                        m.favourites.favoriteBoxKeys, m.favourites.profileId, m.favourites.hidden);
                }));
    // Output to a pipe or file is usually block buffered; flushing here gets the cold lines out
    // before the reporter starts writing.
    std::fflush(stdout);

    benchmark::RegisterBenchmark("views_newest_30_of_200k", newest30)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("views_sort_memo_hit", memoHit)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("views_trend_page_reused_index_100k", trendPageReusedIndex)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("views_trend_index_build_100k", trendIndexBuild)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("views_trend_page_fresh_index_100k", trendPageFreshIndex)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("views_favourites_200k_2000", favouritesRow)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("views_favourites_index_build_200k", favouritesIndexBuild)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("views_favourites_whole_pass_200k", favouritesWholePass)->Unit(benchmark::kMillisecond);
    // Reads the benchmark flags from the command line, so it has to precede the run. The cold
    // lines are printed before this point, and a benchmark filter does not suppress them.
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
