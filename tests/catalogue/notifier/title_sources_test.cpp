/*
 * Checks which catalogue entries are taken as further sources of one title, given its name, year
 * and TMDB id. A test fills a plain SourcesCatalogue, turns it into a ChannelState, builds a
 * TitleIndex over the lists of that same state and passes both to TitleSources, which answers with
 * positions in the lists. The final test skips TitleSources and compares the index's candidate
 * lookup with a direct prefix test over all names.
 */
#include "catalogue/notifier/title_sources.h"

#include "catalogue/notifier/title_index.h"
#include "metadata/tmdb_text.h"
#include "support/fake_tmdb.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The hash covers name and group together, so two entries called "Dune" in groups A and B get
// different URLs and stay separate items.
M3UChannel sourceMovie(const QString &name, const QString &group, std::optional<QString> year = std::nullopt)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://panel.test/movie/u/p/"_s + QString::number(qHash(name + group)) + u".mkv"_s;
    f.group = group;
    f.type = StreamType::movie;
    f.year = std::move(year);
    return M3UChannel(f);
}

// The smallest record these tests need: the id decides whether two entries are the same title, and
// the title "x" is shared by every record made here.
TmdbContent recordWithId(qint64 id) { return tmdbEntry(QCborMap{{u"id"_s, id}, {u"title"_s, u"x"_s}}); }

struct SourcesCatalogue {
    std::vector<M3UChannel> movies;
    std::vector<TVSeries> series;
    QHash<QString, TmdbContent> tmdb;
    QSet<QString> hidden;

    // Each call copies the members into new shared lists. An index therefore has to be built from
    // the lists of the state it is used with, not from those of a second call.
    ChannelState state() const
    {
        ChannelState s;
        s.allChannels = std::make_shared<const std::vector<M3UChannel>>(movies);
        s.allSeries = std::make_shared<const std::vector<TVSeries>>(series);
        s.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(tmdb);
        s.hiddenGroups = std::make_shared<const QSet<QString>>(hidden);
        return s;
    }
};

std::vector<int> moviesFor(const SourcesCatalogue &catalogue, const TitleSources::Title &title)
{
    // One state serves both the index and the search, so the positions the index holds refer to
    // the lists that findMovies reads.
    const ChannelState state = catalogue.state();
    const TitleIndex index = TitleIndex::build(state.allChannels, state.allSeries);
    return TitleSources::findMovies(index, state, title);
}

} // namespace

TEST(TitleSources, MoviesFoundAndKeptApart)
{
    // The first movie is the title whose sources are wanted, and tmdbIds runs parallel to movies.
    // Since the title is in the catalogue itself, position 0 is part of each expected result.
    struct Case {
        const char *what;
        std::vector<M3UChannel> movies;
        QList<std::optional<qint64>> tmdbIds; // per movie, none: no record
        std::optional<qint64> ownId;
        std::vector<int> expected;
    };
    // Ids decide first: the two "Dune" entries have equal names but ids 438631 and 841, so only 0
    // is found. Without records the years decide: 2019 against 2020 keeps two "Joker" entries
    // apart, while a missing year on one side does not, giving 0 and 1.
    const Case cases[] = {
        {"4K and FHD with one TMDB id",
         {sourceMovie(u"The Matrix 4K"_s, u"4K Movies"_s), sourceMovie(u"The Matrix FHD"_s, u"Movies"_s),
          sourceMovie(u"Matrix Reloaded"_s, u"Movies"_s)},
         {603, 603, 604}, 603, {0, 1}},
        {"equal names, two TMDB ids",
         {sourceMovie(u"Dune"_s, u"A"_s), sourceMovie(u"Dune"_s, u"B"_s)}, {438631, 841}, 438631, {0}},
        {"2019 against 2020, no records",
         {sourceMovie(u"Joker"_s, u"A"_s, u"2019"_s), sourceMovie(u"Joker"_s, u"B"_s, u"2020-01-01"_s)},
         {std::nullopt, std::nullopt}, std::nullopt, {0}},
        {"one year missing",
         {sourceMovie(u"Joker"_s, u"A"_s, u"2019"_s), sourceMovie(u"Joker"_s, u"B"_s)},
         {std::nullopt, std::nullopt}, std::nullopt, {0, 1}},
        {"a year in the name counts",
         {sourceMovie(u"Joker"_s, u"A"_s, u"2019"_s), sourceMovie(u"Joker (2020)"_s, u"B"_s)},
         {std::nullopt, std::nullopt}, std::nullopt, {0}},
        {"Turkish letters and case",
         {sourceMovie(u"Kuru Otlar Üstüne"_s, u"A"_s), sourceMovie(u"KURU OTLAR USTUNE"_s, u"B"_s),
          sourceMovie(u"Ağır Şiir"_s, u"A"_s), sourceMovie(u"agir siir"_s, u"B"_s)},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, std::nullopt, {0, 1}},
        {"a candidate without a record passes on the year",
         {sourceMovie(u"Alien 1979"_s, u"A"_s), sourceMovie(u"Alien"_s, u"B"_s, u"1979"_s)},
         {348, std::nullopt}, 348, {0, 1}},
        {"a shorter key that begins the title's",
         {sourceMovie(u"Heat 1995"_s, u"A"_s), sourceMovie(u"HEAT"_s, u"B"_s), sourceMovie(u"Heathers"_s, u"A"_s)},
         {std::nullopt, std::nullopt, std::nullopt}, std::nullopt, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SourcesCatalogue catalogue;
        catalogue.movies = c.movies;
        for (size_t i = 0; i < c.movies.size(); ++i) {
            // A movie without an id gets no entry in the map at all, which is a different
            // situation from a record that lacks an id.
            if (c.tmdbIds[qsizetype(i)])
                catalogue.tmdb.insert(c.movies[i].key(), recordWithId(*c.tmdbIds[qsizetype(i)]));
        }
        const M3UChannel &own = c.movies.front();
        EXPECT_EQ(moviesFor(catalogue, {own.name(), own.year(), c.ownId}), c.expected);
    }
}

TEST(TitleSources, HiddenGroupsEmptyNamesAndSeries)
{
    SourcesCatalogue catalogue;
    // Position 1 holds a default-constructed channel and position 2 is hidden below. The expected
    // 0 and 3 show that skipped items still count in the numbering.
    catalogue.movies = {sourceMovie(u"Heat"_s, u"Movies"_s), M3UChannel(), sourceMovie(u"Heat"_s, u"Adult"_s),
                        sourceMovie(u"HEAT"_s, u"Cinema"_s)};
    catalogue.hidden = {u"Adult"_s};
    EXPECT_EQ(moviesFor(catalogue, {u"Heat"_s, std::nullopt, std::nullopt}), (std::vector<int>{0, 3}))
        << "live items are no candidates and hidden groups give no source";
    // A name that is nothing but a tag must not match the item without a name, nor act as an empty
    // prefix that fits everything.
    EXPECT_TRUE(moviesFor(catalogue, {u"[TR] "_s, std::nullopt, std::nullopt}).empty()) << "cleans to nothing";

    TVSeries::Fields a;
    a.name = u"Dark"_s;
    a.group = u"Netflix"_s;
    a.seriesId = u"11"_s;
    // Series b differs from a in group and id only, and both get a record with TMDB id 70523 under
    // their series id. "Darkwing Duck" starts with the same letters but has no such record, so it
    // must stay out.
    TVSeries::Fields b = a;
    b.group = u"Series DE"_s;
    b.seriesId = u"12"_s;
    TVSeries::Fields other = a;
    other.name = u"Darkwing Duck"_s;
    other.seriesId = u"13"_s;
    catalogue.series = {TVSeries(a), TVSeries(b), TVSeries(other)};
    catalogue.tmdb.insert(u"11"_s, recordWithId(70523));
    catalogue.tmdb.insert(u"12"_s, recordWithId(70523));
    const ChannelState state = catalogue.state();
    const TitleIndex index = TitleIndex::build(state.allChannels, state.allSeries);
    EXPECT_EQ(TitleSources::findSeries(index, state, {u"Dark"_s, std::nullopt, 70523}), (std::vector<int>{0, 1}));
}

// The buckets find exactly what the plain rule of the prefix test finds over every title.
TEST(TitleSources, IndexCandidatesEqualThePlainPrefixTest)
{
    // The names lie on both sides of the six-character limit, include Turkish letters and their
    // plain spellings, one name of punctuation alone, and "Matrix" twice, at positions 0 and 12,
    // which must both be found.
    const QStringList names{u"Matrix"_s, u"Matrix Reloaded"_s, u"Mat"_s, u"M"_s, u"Matrıx 2"_s, u"Mat rix"_s,
                            u"Ma"_s, u"Matri"_s, u"Çağrı"_s, u"Cagri 2"_s, u"Ça"_s, u"!!"_s, u"Matrix"_s};
    std::vector<M3UChannel> movies;
    for (const QString &name : names)
        movies.push_back(sourceMovie(name, u"G"_s));
    const ChannelList list = std::make_shared<const std::vector<M3UChannel>>(movies);
    const TitleIndex index = TitleIndex::build(list, std::make_shared<const std::vector<TVSeries>>());
    for (const QString &own : names) {
        const QString ownKey = TmdbText::cheapKey(own);
        std::vector<int> plain;
        for (int i = 0; i < names.size(); ++i) {
            const QString key = TmdbText::cheapKey(names[i]);
            // Every string starts with an empty one, so without this check an empty key would
            // match the whole list.
            if (key.isEmpty() || ownKey.isEmpty())
                continue;
            // Comparing in both directions lets a short key meet a longer one. For the keys "mat"
            // and "matrixreloaded", left(6) of the first is the whole "mat", which begins the
            // second; two longer keys match as soon as their first six characters agree.
            if (key.startsWith(ownKey.left(6)) || ownKey.startsWith(key.left(6)))
                plain.push_back(i);
        }
        // The vectors are compared as they are, so the candidates must also come in ascending
        // order and without repeats.
        EXPECT_EQ(index.movieSourceCandidates(ownKey.toUtf8()), plain) << own.toStdString();
    }
}
