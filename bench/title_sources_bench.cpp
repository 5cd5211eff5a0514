// The source finder of the detail pages over a 200,000-item catalogue (60,000 live channels,
// 120,000 movies, 20,000 series): one run for a movie title, through the title index's
// cheap-key buckets, beside the plain pass the rule describes (the six-character prefix
// test and TmdbText::titlesNearMatch against every movie) as the anchor. Titles are taken
// in turn from the catalogue, so each run is a different title; a few of them are given a
// twin in another group so that runs also find sources. Cold is the first run in this fresh
// process, with the index already built (a page finds it built by the catalogue's keeper).
#include "bench_figures.h"
#include "catalogue/notifier/title_index.h"
#include "catalogue/notifier/title_sources.h"
#include "media_catalogue.h"
#include "metadata/tmdb_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using namespace MediaBench;

MediaCatalogue &sourcesCatalogue()
{
    static MediaCatalogue *c = new MediaCatalogue;
    return *c;
}

const TitleIndex &sourcesIndex()
{
    static const TitleIndex *index = [] {
        const ChannelState &s = sourcesCatalogue().notifier.state();
        return new TitleIndex(TitleIndex::build(s.allChannels, s.allSeries));
    }();
    return *index;
}

const M3UChannel &movieAt(int i)
{
    return (*sourcesCatalogue().notifier.state().allChannels)[size_t(kLive + (i * 7919) % kMovies)];
}

void BM_SourceFinderMovie(benchmark::State &state)
{
    const ChannelState &s = sourcesCatalogue().notifier.state();
    const TitleIndex &index = sourcesIndex();
    int i = 0;
    size_t found = 0;
    for (auto _ : state) {
        const M3UChannel &movie = movieAt(i++);
        const std::vector<int> sources = TitleSources::findMovies(index, s, {movie.name(), movie.year(), std::nullopt});
        found += sources.size();
        benchmark::DoNotOptimize(sources.data());
    }
    state.counters["sources/run"] = double(found) / double(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_SourceFinderMovie)->Unit(benchmark::kMicrosecond);

// The anchor: the plain rule over every movie, with every cleaned and cheap key computed
// beforehand (as the index holds them), so only the tests themselves are timed.
void BM_PlainNearMatchPass(benchmark::State &state)
{
    const TitleIndex &index = sourcesIndex();
    static const auto keys = [&] {
        std::vector<std::pair<QString, QString>> out; // cleaned, cheap
        out.reserve(kMovies);
        for (int p = kLive; p < kLive + kMovies; ++p)
            out.emplace_back(QString::fromUtf8(index.movieCleanedKey(p)), QString::fromUtf8(index.movieCheapKey(p)));
        return out;
    }();
    int i = 0;
    size_t found = 0;
    for (auto _ : state) {
        const M3UChannel &movie = movieAt(i++);
        const QString own = TitleIndex::cleanedKeyOf(movie.name());
        const QString ownCheap = TitleIndex::cheapKeyOf(movie.name());
        const QString prefix = ownCheap.left(6);
        for (const auto &[cleaned, cheap] : keys) {
            if (!(cheap.startsWith(prefix) || ownCheap.startsWith(cheap.left(6))))
                continue;
            found += TmdbText::titlesNearMatch(cleaned, own) ? 1 : 0;
        }
    }
    state.counters["near/run"] = double(found) / double(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_PlainNearMatchPass)->Unit(benchmark::kMillisecond);

// The same pass without the prefix test: the near-match test against every movie.
void BM_NearMatchEveryMovie(benchmark::State &state)
{
    const TitleIndex &index = sourcesIndex();
    static const auto cleanedKeys = [&] {
        QStringList out;
        out.reserve(kMovies);
        for (int p = kLive; p < kLive + kMovies; ++p)
            out.append(QString::fromUtf8(index.movieCleanedKey(p)));
        return out;
    }();
    int i = 0;
    for (auto _ : state) {
        const QString own = TitleIndex::cleanedKeyOf(movieAt(i++).name());
        size_t found = 0;
        for (const QString &cleaned : cleanedKeys)
            found += TmdbText::titlesNearMatch(cleaned, own) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NearMatchEveryMovie)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const ChannelState &s = sourcesCatalogue().notifier.state();
    {
        QElapsedTimer timer;
        timer.start();
        const TitleIndex &index = sourcesIndex();
        std::printf("title_index_build (with cheap-key order): %.1f ms, %.1f MB held\n", msSince(timer),
                    double(index.memoryBytes()) / 1e6);
    }
    {
        const M3UChannel &movie = movieAt(12345);
        QElapsedTimer timer;
        timer.start();
        const std::vector<int> sources = TitleSources::findMovies(sourcesIndex(), s, {movie.name(), movie.year(), std::nullopt});
        const double cold = msSince(timer);
        timer.restart();
        TitleSources::findMovies(sourcesIndex(), s, {movie.name(), movie.year(), std::nullopt});
        const double again = msSince(timer);
        const size_t candidates
            = sourcesIndex().movieSourceCandidates(TitleIndex::cheapKeyOf(movie.name()).toUtf8()).size();
        std::printf("source_finder_cold: %.3f ms, the same title again %.3f ms (%zu sources of %zu candidates, \"%s\")\n",
                    cold, again, sources.size(), candidates, qPrintable(movie.name()));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
