// The search page over the 200,000-item catalogue (60,000 live channels, 120,000 movies,
// 20,000 series): one keystroke's recompute (every live channel, movie and series matched by
// name in lower case and folded form, plus the stored TMDB titles), a one-letter query that
// matches most of the catalogue, and the recompute with 64 alternative titles in force;
// beside the anchor, a plain case-folded substring scan of the same names (QString::contains
// with Qt::CaseInsensitive). The name forms are built once per catalogue in a worker with the
// title index; their build and memory are printed first, cold, in this fresh process.
#include "bench_figures.h"
#include "catalogue/search/catalogue_search.h"
#include "catalogue/search/search_index.h"
#include "catalogue/notifier/title_index.h"
#include "media_catalogue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using namespace MediaBench;

MediaCatalogue &searchCatalogue()
{
    static MediaCatalogue *c = new MediaCatalogue;
    return *c;
}

const TitleIndex &searchTitleIndex()
{
    static const TitleIndex *index = [] {
        const ChannelState &s = searchCatalogue().notifier.state();
        return new TitleIndex(TitleIndex::build(s.allChannels, s.allSeries));
    }();
    return *index;
}

const CatalogueSearch &pageSearch()
{
    static const CatalogueSearch *search = [] {
        const ChannelState &s = searchCatalogue().notifier.state();
        return new CatalogueSearch(s.allChannels, s.allSeries, s.hiddenGroups, s.tmdbDataMapped, nullptr,
                                   &searchTitleIndex().searchForms());
    }();
    return *search;
}

// Every name of the catalogue, as the anchor scans them.
const QStringList &allNames()
{
    static const QStringList names = [] {
        const ChannelState &s = searchCatalogue().notifier.state();
        QStringList out;
        out.reserve(qsizetype(s.allChannels->size() + s.allSeries->size()));
        for (const M3UChannel &item : *s.allChannels)
            out.append(item.name());
        for (const TVSeries &item : *s.allSeries)
            out.append(item.name());
        return out;
    }();
    return names;
}

// What a user types: the prefixes of a movie's first two words, one per keystroke.
QStringList typedQueries()
{
    const ChannelState &s = searchCatalogue().notifier.state();
    QStringList out;
    for (int pick : {1234, 56789, 101010}) {
        const QString name = (*s.allChannels)[size_t(kLive + pick)].name().toLower();
        const QString words = name.section(u' ', 0, 1);
        for (qsizetype length = 2; length <= words.size(); ++length)
            out.append(words.left(length));
    }
    return out;
}

// What TMDB gives for a query: up to 64 titles (eight results of each kind, four titles
// each). `shortShare`: every how many is cut to one short word, which is compared as it is
// rather than by its letters and digits (0: none).
QStringList sixtyFourAlternatives(int shortShare)
{
    const ChannelState &s = searchCatalogue().notifier.state();
    QStringList out;
    for (int i = 0; i < 64; ++i) {
        const QString name = (*s.allChannels)[size_t(kLive + (i * 1777) % kMovies)].name().toLower();
        out.append(shortShare && i % shortShare == 0 ? name.section(u' ', 0, 0).left(5) : name);
    }
    return out;
}

void BM_SearchKeystroke(benchmark::State &state)
{
    const CatalogueSearch &search = pageSearch();
    const QStringList queries = typedQueries();
    int i = 0;
    size_t found = 0;
    for (auto _ : state) {
        const CatalogueSearch::Results results = search.find(queries[i++ % queries.size()], std::nullopt, {});
        found += results.live.size() + results.movies.size() + results.series.size();
        benchmark::DoNotOptimize(results.movies.data());
    }
    state.counters["hits/run"] = double(found) / double(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_SearchOneLetter(benchmark::State &state)
{
    const CatalogueSearch &search = pageSearch();
    size_t found = 0;
    for (auto _ : state) {
        const CatalogueSearch::Results results = search.find(u"a"_s, std::nullopt, {});
        found = results.live.size() + results.movies.size() + results.series.size();
        benchmark::DoNotOptimize(results.movies.data());
    }
    state.counters["hits"] = double(found);
}
BENCHMARK(BM_SearchOneLetter)->Unit(benchmark::kMillisecond);

void searchWithAlternatives(benchmark::State &state, const QStringList &alternatives)
{
    const CatalogueSearch &search = pageSearch();
    size_t found = 0;
    for (auto _ : state) {
        const CatalogueSearch::Results results = search.find(u"qzxw"_s, std::nullopt, alternatives);
        found = results.live.size() + results.movies.size() + results.series.size();
        benchmark::DoNotOptimize(results.movies.data());
    }
    state.counters["hits"] = double(found);
}

// 64 whole titles: compared by their letters and digits.
void BM_SearchWith64Alternatives(benchmark::State &state) { searchWithAlternatives(state, sixtyFourAlternatives(0)); }
BENCHMARK(BM_SearchWith64Alternatives)->Unit(benchmark::kMillisecond);

// The worst mix: every other one a short word, so both name forms are scanned.
void BM_SearchWith64AlternativesHalfShort(benchmark::State &state)
{
    searchWithAlternatives(state, sixtyFourAlternatives(2));
}
BENCHMARK(BM_SearchWith64AlternativesHalfShort)->Unit(benchmark::kMillisecond);

// The automaton's pass alone over the lower-cased names, for the short half of the mix above,
// in each form this processor runs (0: byte by byte; 1: sixteen positions at once; 2:
// thirty-two), so that the forms compare in the same run.
void BM_ShortAlternativesPass(benchmark::State &state)
{
    const std::vector<SlotTexts::ScanForm> forms = SlotTexts::scanForms();
    if (size_t(state.range(0)) >= forms.size()) {
        state.SkipWithError("this processor lacks the form");
        return;
    }
    static const SlotTexts lowerNames = [] {
        SlotTexts texts;
        for (const QString &name : allNames())
            texts.append(SearchIndex::lowerForm(name));
        texts.squeeze();
        return texts;
    }();
    std::vector<QByteArray> patterns;
    const QStringList alternatives = sixtyFourAlternatives(2);
    for (qsizetype i = 0; i < alternatives.size(); i += 2) {
        patterns.push_back(SearchIndex::lowerForm(alternatives[i]));
        patterns.push_back(SearchIndex::foldedForm(alternatives[i]));
    }
    const MultiPattern automaton(patterns);
    std::vector<char> marks(size_t(allNames().size()), 0);
    for (auto _ : state) {
        std::fill(marks.begin(), marks.end(), 0);
        lowerNames.markContainingAny(automaton, marks, forms[size_t(state.range(0))]);
        benchmark::DoNotOptimize(marks.data());
    }
    state.counters["hits"] = double(std::count(marks.begin(), marks.end(), 1));
}
BENCHMARK(BM_ShortAlternativesPass)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_SearchGenreAlone(benchmark::State &state)
{
    const CatalogueSearch &search = pageSearch();
    size_t found = 0;
    for (auto _ : state) {
        const CatalogueSearch::Results results = search.find(QString(), 18, {});
        found = results.movies.size() + results.series.size();
        benchmark::DoNotOptimize(results.movies.data());
    }
    state.counters["hits"] = double(found);
}
BENCHMARK(BM_SearchGenreAlone)->Unit(benchmark::kMillisecond);

// The anchor: a case-folded substring test of every name.
void plainScan(benchmark::State &state, const QStringList &queries)
{
    const QStringList &names = allNames();
    int i = 0;
    size_t found = 0;
    for (auto _ : state) {
        const QString &query = queries[i++ % queries.size()];
        std::vector<int> hits;
        for (qsizetype n = 0; n < names.size(); ++n) {
            if (names[n].contains(query, Qt::CaseInsensitive))
                hits.push_back(int(n));
        }
        found += hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits/run"] = double(found) / double(std::max<qint64>(1, state.iterations()));
}

void BM_PlainScanKeystroke(benchmark::State &state) { plainScan(state, typedQueries()); }
BENCHMARK(BM_PlainScanKeystroke)->Unit(benchmark::kMillisecond);

void BM_PlainScanOneLetter(benchmark::State &state) { plainScan(state, {u"a"_s}); }
BENCHMARK(BM_PlainScanOneLetter)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const ChannelState &s = searchCatalogue().notifier.state();
    {
        const qint64 before = statusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const SearchIndex forms = SearchIndex::build(s.allChannels, s.allSeries);
        const double formsMs = msSince(timer);
        std::printf("search_forms_build (cold, alone): %.1f ms, %.1f MB held (RSS +%.1f MB)\n", formsMs,
                    double(forms.memoryBytes()) / 1e6, double(statusKiB("VmRSS:") - before) / 1024.0);
    }
    {
        QElapsedTimer timer;
        timer.start();
        const TitleIndex &index = searchTitleIndex();
        std::printf("title_index_build (with the search forms): %.1f ms, %.1f MB + %.1f MB search forms\n",
                    msSince(timer), double(index.memoryBytes()) / 1e6, double(index.searchForms().memoryBytes()) / 1e6);
    }
    {
        QElapsedTimer timer;
        timer.start();
        const CatalogueSearch &search = pageSearch();
        const double open = msSince(timer);
        timer.restart();
        const CatalogueSearch::Results first = search.find(u"the"_s, std::nullopt, {});
        std::printf("search_page_open: %.1f ms; first query (cold) %.2f ms, %zu hits\n", open, msSince(timer),
                    first.live.size() + first.movies.size() + first.series.size());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
