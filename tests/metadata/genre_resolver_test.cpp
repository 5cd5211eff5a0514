/*
 * Checks how genre ids are matched to category names and provider genre strings, and how the
 * titles of a genre are discovered and cached. The first two tests call static functions and need
 * no setup. The fixture tests build a resolver over a fake TMDB, a box store in a temporary folder
 * and a manual clock, then compare the returned title keys with the fake's call count and the
 * contents of the cache box.
 */
#include "metadata/genre_resolver.h"

#include "platform/clock.h"
#include "storage/box_store.h"
#include "support/fake_tmdb.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(GenreResolver, KeywordTable)
{
    struct Case {
        int genre;
        QString name;
        bool matches;
    };
    const Case cases[] = {
        {16, u"ÇİZGİ FİLM"_s, true},          // Turkish capitals fold to "cizgi"
        {16, u"Anime | Japan"_s, true},
        {80, u"SUÇ & POLİSİYE"_s, true},
        {10767, u"Late Night Talks"_s, true}, // a substring test
        {10765, u"Bilim Kurgu"_s, true},
        {36, u"History Channel"_s, true},
        {10402, u"Müzik Kanalları"_s, true},
        {28, u"Belgesel"_s, false},
        {12345, u"Aksiyon"_s, false}, // genre not in the table
        {28, u""_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GenreResolver::categoryMatches(c.genre, c.name), c.matches) << c.genre << " " << c.name.toStdString();
    EXPECT_FALSE(GenreResolver::providerGenreMatches(28, std::nullopt));
    EXPECT_FALSE(GenreResolver::providerGenreMatches(28, u""_s));
    EXPECT_TRUE(GenreResolver::providerGenreMatches(28, u"Action, Drama"_s));
}

TEST(GenreResolver, TitleKeysAreCleanedFoldedAndLowerCased)
{
    // Both sides end up as the same key: the bracketed tag and the episode marker are dropped, and
    // "Ş" becomes "s".
    EXPECT_EQ(GenreResolver::keyOf(u"[TR] Şahsiyet S01E02"_s), GenreResolver::keyOf(u"sahsiyet"_s));
}

class GenreDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        boxes.setHome(dir.path());
        cache = syncWait(boxes.openBox(u"tmdb_cache"_s));
        // "Heat" is in both lists, the one without a language and the Turkish one, so four titles
        // give three keys.
        tmdb.genreTitles.insert(FakeTmdb::genreKey(u"movie"_s, 28, {}), {u"Heat"_s, u"Ronin"_s});
        tmdb.genreTitles.insert(FakeTmdb::genreKey(u"movie"_s, 28, u"tr"_s), {u"Eşkıya"_s, u"Heat"_s});
    }
    GenreResolver resolver()
    {
        // The language is read through the lambda at call time, so a test can change it on a
        // living resolver. The resolver gets pointers into the fixture and must not outlive it.
        return GenreResolver({&tmdb, &boxes, &clock, [this] { return language; }});
    }
    QTemporaryDir dir;
    BoxStore boxes;
    std::shared_ptr<Box> cache;
    FakeTmdb tmdb;
    ManualClock clock;
    QString language = u"tr"_s;
};

TEST_F(GenreDiscoveryTest, FetchesOnceAWeekPerLanguage)
{
    GenreResolver genres = resolver();
    const QSet<QString> keys = syncWait(genres.discoverTitleKeys(28, false));
    EXPECT_EQ(keys, (QSet<QString>{u"heat"_s, u"ronin"_s, u"eskiya"_s}));
    // One call for each seeded list.
    EXPECT_EQ(tmdb.discoverCalls, 2);
    syncWait(cache->flush());
    EXPECT_TRUE(cache->get(u"genre_titles_v2_movie_28_tr"_s).isMap());

    // One millisecond short of the lifetime, the last moment checked as still fresh.
    clock.advance(GenreResolver::kTitleCacheLifetimeMs - 1);
    EXPECT_EQ(syncWait(genres.discoverTitleKeys(28, false)), keys);
    EXPECT_EQ(tmdb.discoverCalls, 2); // from the cache

    language = u"de"_s;
    syncWait(genres.discoverTitleKeys(28, false));
    EXPECT_EQ(tmdb.discoverCalls, 4); // another language, another key
}

TEST_F(GenreDiscoveryTest, AStaleEntryStandsInWhenNothingCanBeFetched)
{
    const QCborMap stale{{u"ts"_s, clock.epochMs() - GenreResolver::kTitleCacheLifetimeMs - 1},
                         {u"titles"_s, QCborArray{u"old"_s}}};
    syncWait(cache->put(u"genre_titles_v2_tv_18_tr"_s, stale));
    GenreResolver genres = resolver();
    EXPECT_EQ(syncWait(genres.discoverTitleKeys(18, true)), QSet<QString>{u"old"_s});
    // Both fetches were tried before the stale entry was used.
    EXPECT_EQ(tmdb.discoverCalls, 2);
    EXPECT_EQ(cache->get(u"genre_titles_v2_tv_18_tr"_s).toMap(), stale); // not overwritten
    // Genre 99 has neither fetched titles nor a stored entry, so the result is an empty set.
    EXPECT_TRUE(syncWait(genres.discoverTitleKeys(99, true)).isEmpty());
}
