/*
 * Matches suggested TMDB titles against a library by cleaned names, first with the static
 * functions and then with a filter object. The static path makes a list of keys that runs parallel
 * to the library and hands both to filterMovies; the object path awaits series and movies and
 * counts how often keys were made. A result has two parts that treat repeats differently:
 * available lists the suggestions that were found, in their own order, while matched holds one
 * library item per id.
 */
#include "catalogue/similar_titles.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

M3UChannel libraryMovie(const QString &name, const QString &url)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = url;
    fields.group = u"Films"_s;
    fields.type = StreamType::movie;
    return M3UChannel(fields);
}

TVSeries librarySeries(const QString &name, std::optional<QString> seriesId)
{
    TVSeries::Fields fields;
    fields.name = name;
    fields.seriesId = std::move(seriesId);
    return TVSeries(fields);
}

// Leaves a field out when its optional is empty, so a test can tell a missing title from an empty
// one. The flag chooses between the movie and the series field names that fromJson reads.
TmdbContent similarTitle(qint64 id, std::optional<QString> title, std::optional<QString> original = {},
                         bool series = false)
{
    QCborMap json{{u"id"_s, id}};
    if (title)
        json.insert(series ? u"name"_s : u"title"_s, *title);
    if (original)
        json.insert(series ? u"original_name"_s : u"original_title"_s, *original);
    return *TmdbContent::fromJson(json);
}

} // namespace

TEST(SimilarTitles, TheFirstLibraryItemThatNamesTheTitleIsTaken)
{
    const QList<M3UChannel> library{
        libraryMovie(u"[TR] Ölüm Vadisi 2019 1080p"_s, u"http://x/1"_s),
        libraryMovie(u"Inception (2010)"_s, u"http://x/2"_s),
        libraryMovie(u"INCEPTION 4K"_s, u"http://x/3"_s), // the same work again: the first stays
        libraryMovie(u"1080p"_s, u"http://x/4"_s),        // cleans to nothing: never taken
        libraryMovie(u"Heat"_s, u"http://x/5"_s),
    };
    const QList<TmdbContent> similar{
        similarTitle(1, u"Inception"_s),
        similarTitle(2, std::nullopt, u"ölüm vadisi"_s), // the original title when there is no title
        similarTitle(3, u"Not Here"_s),
        similarTitle(4, u""_s, u"Heat"_s),               // an empty title is not passed over
        similarTitle(5, u"1080p"_s),
        similarTitle(1, u"Inception"_s),                 // a repeated id maps once
    };
    const QStringList keys = SimilarTitles::libraryKeys({library[0].name(), library[1].name(), library[2].name(),
                                                         library[3].name(), library[4].name()});
    const auto result = SimilarTitles::filterMovies(similar, library, keys);
    QList<qint64> ids;
    for (const TmdbContent &title : result.available)
        ids << title.id();
    // Ids 3, 4 and 5 find nothing; id 1 was suggested twice and stays twice, which is why three
    // ids stand against two matched entries.
    EXPECT_EQ(ids, (QList<qint64>{1, 2, 1}));
    ASSERT_EQ(result.matched.size(), 2);
    EXPECT_EQ(result.matched.value(1).url(), u"http://x/2"_s);
    EXPECT_EQ(result.matched.value(2).url(), u"http://x/1"_s);
}

TEST(SimilarTitles, SeriesAreMatchedByNameAndKeysAreBuiltOncePerList)
{
    const QList<TVSeries> shows{librarySeries(u"Dark (2017)"_s, u"7"_s), librarySeries(u"Fargo"_s, u"8"_s)};
    const QList<TmdbContent> similar{similarTitle(10, u"Fargo"_s, {}, true), similarTitle(11, u"Dark"_s, {}, true),
                                     similarTitle(12, std::nullopt, u"Fargo"_s, false)};
    SimilarTitles filter;
    const auto first = syncWait(filter.series(similar, shows));
    ASSERT_EQ(first.available.size(), 2);
    // Suggestion 10 is "Fargo", the second show, and 11 is "Dark", the first, so the ids lead to
    // the right items even though the two lists are ordered differently.
    EXPECT_EQ(first.matched.value(10).seriesId(), u"8"_s);
    EXPECT_EQ(first.matched.value(11).seriesId(), u"7"_s);
    EXPECT_FALSE(first.matched.contains(12)); // a movie's title field is not a series' name

    syncWait(filter.series(similar, shows)); // the same list: its keys are kept
    EXPECT_EQ(filter.keyBuilds(), 1);
    QList<TVSeries> changed = shows;
    changed.append(librarySeries(u"Lost"_s, std::nullopt));
    const auto third = syncWait(filter.series({similarTitle(13, u"Lost"_s, {}, true)}, changed));
    EXPECT_EQ(filter.keyBuilds(), 2);
    EXPECT_EQ(third.matched.value(13).name(), u"Lost"_s);

    // "Heat 1995" is found by "Heat", so the year in the library name does not stand in the way.
    // This first movie list costs one more build on the shared counter.
    const auto movies = syncWait(filter.movies({similarTitle(1, u"Heat"_s)}, {libraryMovie(u"Heat 1995"_s, u"u"_s)}));
    EXPECT_EQ(movies.available.size(), 1);
    EXPECT_EQ(filter.keyBuilds(), 3);
}
