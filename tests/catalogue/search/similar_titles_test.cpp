/*
 * Checks how suggested TMDB titles are matched to the items of a library. The first test takes the
 * static path by hand: libraryIndex over the names, then filterMovies with that index and the same
 * list. The second goes through one SimilarTitles object, whose awaited calls keep their keys from
 * one call to the next and count the builds. The last test compares the index with a plain walk
 * over libraryKeys, using TmdbText::preCleanedMatch as the judge, so both ways must settle on the
 * same position. A position in the keys is a position in the library, so names have to be given in
 * library order.
 */
#include "catalogue/search/similar_titles.h"
#include "metadata/tmdb_text.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Group and type are the same for the movies built here, so only the name can decide a match; the
// url then tells which of two like-named items was taken.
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

// Goes through fromJson, so the field names matter as they do in a TMDB answer: the flag picks
// name/original_name for a series and title/original_title for a movie. A missing optional leaves
// its field out, which is not the same as an empty text. The result is dereferenced unchecked, so
// the map must be one that fromJson accepts.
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
    // The names go in at the same positions as in the library, because filterMovies uses a
    // position found in the index to pick the item.
    const SimilarTitles::Index keys = SimilarTitles::libraryIndex(
        {library[0].name(), library[1].name(), library[2].name(), library[3].name(), library[4].name()});
    const auto result = SimilarTitles::filterMovies(similar, library, keys);
    QList<qint64> ids;
    for (const TmdbContent &title : result.available)
        ids << title.id();
    // The order is that of the suggestions, not of the library: id 1 takes position 1 and id 2
    // position 0. Id 4 drops out because its empty title hides the original "Heat". The second id
    // 1 is listed again, yet matched has two entries for these three.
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
    // One object serves the whole test, because keyBuilds adds up over its calls: 1 after two
    // calls with the same shows, 2 after the longer list, 3 after the movies, which are counted
    // together with the series.
    SimilarTitles filter;
    const auto first = syncWait(filter.series(similar, shows));
    ASSERT_EQ(first.available.size(), 2);
    EXPECT_EQ(first.matched.value(10).seriesId(), u"8"_s);
    EXPECT_EQ(first.matched.value(11).seriesId(), u"7"_s);
    EXPECT_FALSE(first.matched.contains(12)); // a movie's title field is not a series' name

    syncWait(filter.series(similar, shows)); // the same list: its keys are kept
    EXPECT_EQ(filter.keyBuilds(), 1);
    QList<TVSeries> changed = shows;
    // Appending detaches the copy, so shows keeps its two items and the filter is given a list
    // with different content.
    changed.append(librarySeries(u"Lost"_s, std::nullopt));
    const auto third = syncWait(filter.series({similarTitle(13, u"Lost"_s, {}, true)}, changed));
    EXPECT_EQ(filter.keyBuilds(), 2);
    EXPECT_EQ(third.matched.value(13).name(), u"Lost"_s);

    const auto movies = syncWait(filter.movies({similarTitle(1, u"Heat"_s)}, {libraryMovie(u"Heat 1995"_s, u"u"_s)}));
    EXPECT_EQ(movies.available.size(), 1);
    EXPECT_EQ(filter.keyBuilds(), 3);
}

TEST(SimilarTitles, TheIndexFindsWhatAWalkOverEveryKeyFinds)
{
    const QStringList names{u"Ölüm Vadisi"_s,      u"The Matrix"_s,        u"TheMatrix 1999"_s, u"Matrix Reloaded"_s,
                            u"The Matrix Reloaded"_s, u"Star Wars"_s,       u"Star Wars Rebels"_s, u"Heat"_s,
                            u"Heat Wave"_s,        u"İstanbul Hatırası"_s, u""_s,               u"The Office"_s,
                            u"Ölüm Vadisi: Dönüş"_s, u"Star Wars: Rebels"_s,
                            u"Blade Runner"_s,     u"Blade Runner Cut"_s,
                            // Letters that need the full Unicode lower case (which may change
                            // the length), and a key whose simple form is empty.
                            u"ÉCOLE DES FEMMES"_s, u"Σ ΑΓΑΠΩ"_s,         u"İSTANBUL'DA BİR GECE"_s, u"¿?"_s,
                            // Longer than a title usually is.
                            u"The "_s + u"Very "_s.repeated(80) + u"Long Title"_s};
    const QStringList titles{u"The Matrix"_s,  u"Thematrix"_s,        u"Matrix Reloaded"_s, u"The Matrix Reloaded"_s,
                             u"Star Wars Rebel"_s, u"Star Wars"_s,     u"HEAT"_s,            u"Heat Waves"_s,
                             u"istanbul hatirasi"_s, u"Office"_s,      u"The"_s,             u""_s,
                             u"ölüm vadisi 2"_s,   u"Ölüm: Vadisi"_s,     u"Star-Wars Rebels!"_s,
                             u"The Matrix Reloaded Again"_s, u"Blade Runner"_s,
                             u"école des femmes"_s, u"σ αγαπω"_s, u"istanbulda bir gece"_s, u"¡"_s,
                             u"The "_s + u"Very "_s.repeated(80) + u"Long Title"_s};
    // A large library is indexed in parts side by side: the same names again, after and
    // between thousands of others, so that equal forms stand in different parts.
    QStringList large(names.crbegin(), names.crend());
    // The reversed copy in front changes which of several fitting names comes first: "TheMatrix
    // 1999" now stands before "The Matrix". With 21 names the list grows to 21 + 2 × (3000 + 21) =
    // 6063 entries.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3'000; ++i)
            large << u"Filler %1 Story %2"_s.arg(i).arg(round);
        large << names;
    }
    for (const QStringList &library : {names, large}) {
        const QStringList keys = SimilarTitles::libraryKeys(library);
        const QList<qsizetype> indexed = SimilarTitles::firstMatches(SimilarTitles::libraryIndex(library), titles);
        ASSERT_EQ(indexed.size(), titles.size());
        // Starts again for each of the two lists, so both have to reach the floor of 7 matches
        // among the 22 titles by themselves.
        int found = 0;
        for (qsizetype t = 0; t < titles.size(); ++t) {
            // Stays -1 when no key fits, which is also what firstMatches has to report for such a
            // title.
            qsizetype walked = -1;
            const QString cleaned = titles.at(t).isEmpty() ? QString() : SimilarTitles::libraryKey(titles.at(t));
            for (qsizetype i = 0; i < keys.size() && !cleaned.isEmpty(); ++i) {
                // Empty keys are stepped over before the comparison, and an empty cleaned title
                // never enters the loop, so names and titles that clean to nothing cannot meet
                // each other as equals.
                if (!keys.at(i).isEmpty() && TmdbText::preCleanedMatch(keys.at(i), cleaned)) {
                    walked = i;
                    break;
                }
            }
            EXPECT_EQ(indexed.at(t), walked) << titles.at(t).toStdString() << " of " << library.size();
            found += walked >= 0 ? 1 : 0;
        }
        EXPECT_GE(found, 7); // the table exercises matches, not only misses
    }
}
