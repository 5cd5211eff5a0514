/*
 * Exercises the pruning, migration and reading of the TMDB cache on a box store in a temporary
 * directory. A test writes entries with fill, runs the maintenance and then looks at which keys
 * are left; the migration tests also read the settings box, whose flags decide what still has to
 * run. Time is handed to prune as kNow, so ages are exact to the millisecond. Titles are limited
 * by number, auxiliaries by age.
 */
#include "metadata/tmdb_cache_maintenance.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kNow = 1'750'000'000'000;

QCborMap content(qint64 cachedAtMs)
{
    QCborMap map;
    map.insert(u"id"_s, 1);
    // The stamp keeps its milliseconds because one test spaces titles 1 ms apart. Cut to whole
    // seconds, many would tie and the two oldest could not be told from the rest.
    map.insert(u"cached_at"_s, QDateTime::fromMSecsSinceEpoch(cachedAtMs, Qt::UTC).toString(Qt::ISODateWithMs));
    return map;
}

QCborMap auxiliary(const QCborValue &ts)
{
    QCborMap map;
    map.insert(u"genres"_s, u"x"_s);
    map.insert(u"ts"_s, ts);
    return map;
}

// GoogleTest builds a new fixture for each test, so no test sees another's boxes. The directory is
// declared first and thus destroyed last, after the boxes and the store that work in it.
class TmdbCacheMaintenanceTest : public ::testing::Test {
protected:
    TmdbCacheMaintenanceTest()
    {
        store.setHome(dir.path());
        cache = syncWait(store.openBox(u"tmdb_cache"_s));
        settings = syncWait(store.openBox(u"settings"_s));
    }
    void fill(const BoxEntries &entries)
    {
        syncWait(cache->putAll(entries));
        syncWait(cache->flush());
    }

    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> cache;
    std::shared_ptr<Box> settings;
};
} // namespace

TEST_F(TmdbCacheMaintenanceTest, PruneLeavesBoxesAtTheThresholdAlone)
{
    BoxEntries entries;
    for (int i = 0; i < 1800; ++i)
        entries.append({u"http://h/movie/"_s + QString::number(i), content(kNow - i * 1000)});
    fill(entries);
    // The limit is inclusive: 1,800 entries stay, although a prune that does run cuts titles to
    // 1,500. One entry more, as in the next test, starts it.
    TmdbCacheMaintenance::prune(*cache, kNow);
    EXPECT_EQ(cache->size(), 1800);
}

TEST_F(TmdbCacheMaintenanceTest, PruneKeepsTheNewestContentAndDropsStaleAuxiliaries)
{
    // 1,600 content entries (i = 0 is the oldest) and 201 auxiliaries around the 30-day edge.
    BoxEntries entries;
    // Ages run from 1,600 minutes down to 1, far below 30 days, so a title that goes here goes by
    // rank and not by age.
    for (int i = 0; i < 1600; ++i)
        entries.append({u"http://h/movie/"_s + QString::number(i), content(kNow - (1600 - i) * 60'000)});
    entries.append({u"aux-exactly-30-days"_s, auxiliary(kNow - TmdbCacheMaintenance::kAuxEntryMaxAgeMs)});
    entries.append({u"aux-one-ms-older"_s, auxiliary(kNow - TmdbCacheMaintenance::kAuxEntryMaxAgeMs - 1)});
    // A text stamp gives no age to compare, so the entry stays.
    entries.append({u"aux-text-ts"_s, auxiliary(u"yesterday"_s)});
    entries.append({u"not-a-map"_s, QCborValue(42)});
    for (int i = 0; i < 197; ++i)
        entries.append({u"aux-fresh-"_s + QString::number(i), auxiliary(kNow)});
    fill(entries);
    ASSERT_EQ(cache->size(), 1801);

    LogCapture log;
    // Dropping the one stale auxiliary would already bring 1,801 down to 1,800, yet the titles are
    // still cut from 1,600 to 1,500, which leaves 1,700.
    TmdbCacheMaintenance::prune(*cache, kNow);
    syncWait(cache->flush());

    EXPECT_TRUE(cache->contains(u"aux-exactly-30-days"_s));
    EXPECT_FALSE(cache->contains(u"aux-one-ms-older"_s));
    EXPECT_TRUE(cache->contains(u"aux-text-ts"_s));
    EXPECT_TRUE(cache->contains(u"not-a-map"_s));
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(cache->contains(u"http://h/movie/"_s + QString::number(i))) << i;
    EXPECT_TRUE(cache->contains(u"http://h/movie/100"_s));
    EXPECT_EQ(cache->size(), 1801 - 1 - 100);
    EXPECT_TRUE(log.contains(u"tmdb_cache: 1 süresi geçmiş yardımcı kayıt silindi"_s));
    EXPECT_TRUE(log.contains(u"tmdb_cache budandı: 100 eski kayıt silindi"_s));
}

TEST_F(TmdbCacheMaintenanceTest, CachedAtIsComparedAsAnInstant)
{
    // An old entry written with an offset sorts by its instant, not by its text.
    BoxEntries entries;
    // With the offset entry there are 1,502 titles, two more than the 1,500 kept, so numbers 0 and
    // 1 must go. The 300 auxiliaries lift the total to 1,802; without them the box would stay
    // under the limit and nothing would be pruned.
    for (int i = 0; i < 1501; ++i)
        entries.append({u"http://h/"_s + QString::number(i), content(kNow - 1000 + i)});
    QCborMap offsetForm;
    offsetForm.insert(u"cached_at"_s, u"2030-01-01T05:00:00+03:00"_s); // newest of all
    entries.append({u"http://offset"_s, offsetForm});
    for (int i = 0; i < 300; ++i)
        entries.append({u"aux"_s + QString::number(i), auxiliary(kNow)});
    fill(entries);
    TmdbCacheMaintenance::prune(*cache, kNow);
    syncWait(cache->flush());
    EXPECT_TRUE(cache->contains(u"http://offset"_s));
    EXPECT_FALSE(cache->contains(u"http://h/0"_s));
    EXPECT_FALSE(cache->contains(u"http://h/1"_s));
}

TEST_F(TmdbCacheMaintenanceTest, MigrationsRunOnceAndAFailedOneRunsAgain)
{
    const QStringList flags{u"tmdb_cache_v2_migrated"_s,      u"tmdb_cache_v3_matching_fix"_s,
                            u"tmdb_cache_v4_series_id_fix"_s, u"trending_region_v1"_s,
                            u"match_fix_v6"_s,                u"match_fix_v7"_s,
                            u"match_fix_v8_name_collision"_s, u"match_fix_v9_type_guess"_s,
                            u"match_fix_v10_same_title"_s};
    fill({{u"http://h/movie/1"_s, content(kNow)}, {u"Some Series"_s, content(kNow)}});
    syncWait(settings->put(u"trend_m"_s, u"[]"_s));

    int clears = 0;
    // co_return makes this lambda a coroutine, so the exception is stored in the task and comes
    // out where the task is awaited, not at the call. The counter is held by reference and runs on
    // through all three starts, so only the very first clear fails.
    auto failFirstClear = [&clears]() -> QCoro::Task<void> {
        if (++clears == 1)
            throw BoxError(u"disk full"_s);
        co_return;
    };
    {
        LogCapture log;
        syncWait(TmdbCacheMaintenance::runMigrations(*settings, *cache, failFirstClear));
        syncWait(settings->flush());
        EXPECT_TRUE(log.contains(u"TMDB cache migration error: disk full"_s));
        EXPECT_TRUE(log.contains(u"v2.0: TMDB cache cleared for matching fix."_s));
        EXPECT_TRUE(log.contains(u"v10: aynı adlı yapım karışması (KARMA) için TMDB cache temizlendi."_s));
        // A missing flag and a stored false read the same here. What matters is that it is not
        // true, or the next start would skip the failed migration.
        EXPECT_FALSE(settings->get(flags[0]).toBool(false));
        for (const QString &flag : flags.mid(1))
            EXPECT_TRUE(settings->get(flag).toBool(false)) << flag.toStdString();
        EXPECT_FALSE(settings->contains(u"trend_m"_s));
        // The default of -1 tells a missing value from a stored 0.
        EXPECT_EQ(settings->get(u"last_trending_update"_s).toInteger(-1), 0);
        EXPECT_TRUE(cache->isEmpty());
    }
    {
        // Next start: only the failed migration runs.
        fill({{u"http://h/movie/2"_s, content(kNow)}});
        LogCapture log;
        syncWait(TmdbCacheMaintenance::runMigrations(*settings, *cache, failFirstClear));
        syncWait(settings->flush());
        EXPECT_EQ(log.lines(), QStringList{u"TMDB cache migrated: old data cleared for logo fix."_s});
        EXPECT_TRUE(settings->get(flags[0]).toBool(false));
    }
    {
        // And then none.
        fill({{u"Kept Series"_s, content(kNow)}});
        // A bare title is the kind of key a series clean-up drops, so its survival shows that none
        // ran.
        LogCapture log;
        syncWait(TmdbCacheMaintenance::runMigrations(*settings, *cache, failFirstClear));
        EXPECT_TRUE(log.lines().isEmpty());
        EXPECT_TRUE(cache->contains(u"Kept Series"_s));
    }
}

// Movies are cached under their item key: the series clean-ups keep "xt|" keys as they keep
// URLs, and entries still under a raw Xtream URL move to the item key at every start.
TEST_F(TmdbCacheMaintenanceTest, MigrationsKeepItemKeysAndMoveRawXtreamUrls)
{
    // Eight of the nine flags are set and v4 is left out, so v4 is the only migration due. A full
    // clear would empty the box and hide which keys the v4 clean-up spares.
    for (const QLatin1StringView flag : {Storage::Settings::tmdbCacheV2Migrated.name, Storage::Settings::tmdbCacheV3MatchingFix.name,
                                         Storage::Settings::trendingRegion.name, Storage::Settings::matchFixV6.name,
                                         Storage::Settings::matchFixV7.name, Storage::Settings::matchFixV8.name,
                                         Storage::Settings::matchFixV9.name, Storage::Settings::matchFixV10.name})
        syncWait(settings->put(QString(flag), true));
    fill({{u"xt|tv.example|movie|1"_s, content(kNow)},
          {u"http://tv.example:8080/movie/user/secret/2.mkv"_s, content(kNow)},
          {u"Some Series"_s, content(kNow)}});
    syncWait(TmdbCacheMaintenance::runMigrations(*settings, *cache, [] () -> QCoro::Task<void> { co_return; }));
    syncWait(cache->flush());
    EXPECT_TRUE(cache->contains(u"xt|tv.example|movie|1"_s));          // the v4 clean-up kept it
    EXPECT_FALSE(cache->contains(u"Some Series"_s));                   // and dropped the series entry
    // Host, kind and id 2 make up the new key; the port, the two path segments before the id and
    // the file extension are dropped.
    EXPECT_TRUE(cache->contains(u"xt|tv.example|movie|2"_s));          // moved
    EXPECT_FALSE(cache->contains(u"http://tv.example:8080/movie/user/secret/2.mkv"_s));
}

TEST_F(TmdbCacheMaintenanceTest, PersonEntriesAreNeverTitlesAndAgeOutAsAuxiliaries)
{
    // A person's answer looks like a record (an id, a name, a stamp) but names no title.
    QCborMap person{{u"id"_s, 287}, {u"name"_s, u"Brad Pitt"_s}};
    const auto stamped = [&](qint64 ms) {
        QCborMap map = person;
        map.insert(u"cached_at"_s, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs));
        return map;
    };
    BoxEntries entries;
    for (int i = 0; i < 1500; ++i)
        entries.append({u"http://h/movie/"_s + QString::number(i), content(kNow - (1500 - i) * 60'000)});
    for (int i = 0; i < 300; ++i)
        entries.append({u"person_tr-TR_"_s + QString::number(i), stamped(kNow)});
    entries.append({u"person_en-US_1"_s, stamped(kNow - TmdbCacheMaintenance::kAuxEntryMaxAgeMs - 1)});
    fill(entries);

    const QHash<QString, TmdbContent> titles = syncWait(TmdbCacheMaintenance::readAll(cache));
    EXPECT_EQ(titles.size(), 1500);
    for (const QString &key : titles.keys())
        EXPECT_FALSE(key.startsWith(u"person_"_s)) << key.toStdString();

    // Counted as titles, the persons would bring the number to 1,801, and the cut to 1,500 would
    // start with movie 0, the oldest. Judged by age instead, one goes and 300 stay: 1,500 + 300 =
    // 1,800.
    TmdbCacheMaintenance::prune(*cache, kNow);
    syncWait(cache->flush());
    EXPECT_FALSE(cache->contains(u"person_en-US_1"_s));
    EXPECT_TRUE(cache->contains(u"person_tr-TR_0"_s));
    // Fresh persons do not push titles out of the 1,500 kept.
    EXPECT_TRUE(cache->contains(u"http://h/movie/0"_s));
    EXPECT_EQ(cache->size(), 1800);
}
