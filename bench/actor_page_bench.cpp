// The person page's library lookup over a 200,000-item catalogue (60,000 live channels,
// 120,000 movies, 20,000 series) with its title index built and TMDB records for every
// fourth movie and every second series: the five lookup tables built once (the anchor: a
// full pass over the catalogue and its records), and the 60 credits of a person matched
// against them (half by TMDB id, half by title and year, a tenth of them not in the
// library). Cold figures are the first of this fresh process, before the warm loops.
#include "bench_figures.h"
#include "catalogue/notifier/title_index.h"
#include "media_catalogue.h"
#include "metadata/tmdb_models.h"
#include "screens/details/actor_model.h"
#include "support/fake_tmdb.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using namespace MediaBench;

struct ActorBench {
    MediaCatalogue catalogue;
    std::shared_ptr<const TitleIndex> index;
    TmdbMap records;
    QList<PersonCredit> credits;

    ActorBench()
    {
        index = syncWait(catalogue.notifier.titleIndex().ready());
        const ChannelState &state = catalogue.notifier.state();
        auto map = std::make_shared<QHash<QString, TmdbContent>>();
        // Movie ids from 1, series ids from 1 too: TMDB's movie and series ids coincide.
        for (int i = 0; i < kMovies; i += 4) {
            const M3UChannel &movie = (*state.allChannels)[size_t(kLive + i)];
            map->insert(movie.key(), tmdbEntry(QCborMap{{u"id"_s, 1 + i}, {u"title"_s, movie.name()}}));
        }
        for (int i = 0; i < kSeries; i += 2) {
            const TVSeries &show = (*state.allSeries)[size_t(i)];
            map->insert(*show.seriesId(), tmdbEntry(QCborMap{{u"id"_s, 1 + i}, {u"name"_s, show.name()}}));
        }
        records = map;
        // 60 credits: 20 movies by id, 20 by title, 10 series by id, 7 by title, 3 unknown.
        const auto credit = [](qint64 id, bool movie, const QString &title) {
            PersonCredit c;
            c.id = id;
            c.mediaType = movie ? u"movie"_s : u"tv"_s;
            c.title = title;
            c.releaseDate = u"2010-01-01"_s;
            return c;
        };
        for (int i = 0; i < 20; ++i)
            credits.append(credit(1 + i * 4 * 1000, true, u"x"_s));
        for (int i = 0; i < 20; ++i)
            credits.append(credit(900'000 + i, true, (*state.allChannels)[size_t(kLive + 1 + i * 5000)].name()));
        for (int i = 0; i < 10; ++i)
            credits.append(credit(1 + i * 2 * 500, false, u"x"_s));
        for (int i = 0; i < 7; ++i)
            credits.append(credit(800'000 + i, false, (*state.allSeries)[size_t(1 + i * 2000)].name()));
        for (int i = 0; i < 3; ++i)
            credits.append(credit(700'000 + i, i % 2 == 0, u"Nowhere At All %1"_s.arg(i)));
    }

    ActorLibrary tables() const
    {
        const ChannelState &state = catalogue.notifier.state();
        return ActorLibrary::build(state.allChannels, state.allSeries, records, index);
    }
};

ActorBench &bench()
{
    static ActorBench *b = new ActorBench; // built once, outside every timing
    return *b;
}

int matched(const ActorLibrary &library)
{
    QList<PersonCredit> movies;
    QList<PersonCredit> series;
    for (const PersonCredit &credit : bench().credits)
        (credit.isMovie() ? movies : series).append(credit);
    return int(library.libraryCredits(movies).size() + library.libraryCredits(series).size());
}

void BM_ActorTablesBuild(benchmark::State &state)
{
    for (auto _ : state) {
        const ActorLibrary library = bench().tables();
        benchmark::DoNotOptimize(library.tableSizes());
    }
}
BENCHMARK(BM_ActorTablesBuild)->Unit(benchmark::kMillisecond);

void BM_ActorMatchedCredits(benchmark::State &state)
{
    const ActorLibrary library = bench().tables();
    for (auto _ : state)
        benchmark::DoNotOptimize(matched(library));
}
BENCHMARK(BM_ActorMatchedCredits)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ActorBench &b = bench();
    std::printf("catalogue: %d live, %d movies, %d series, %lld TMDB records, %lld credits\n", kLive, kMovies,
                kSeries, qlonglong(b.records->size()), qlonglong(b.credits.size()));
    QElapsedTimer timer;
    timer.start();
    const ActorLibrary library = b.tables();
    const double buildMs = msSince(timer);
    const QList<qsizetype> sizes = library.tableSizes();
    std::printf("actor_tables_build_cold: %.3f ms (tables %lld, %lld, %lld, %lld, %lld)\n", buildMs,
                qlonglong(sizes[0]), qlonglong(sizes[1]), qlonglong(sizes[2]), qlonglong(sizes[3]),
                qlonglong(sizes[4]));
    timer.restart();
    const int found = matched(library);
    std::printf("actor_matched_credits_cold: %.3f ms (%d of %lld found)\n", msSince(timer), found,
                qlonglong(b.credits.size()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
