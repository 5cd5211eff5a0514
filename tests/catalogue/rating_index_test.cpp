/*
 * Checks how a tab-separated rating table becomes two maps from title key to rating, one for
 * movies and one for series, and how a RatingIndex loads such a table. The parser tests work on
 * strings. The loading tests write a temporary file, start ensureLoaded and read the outcome from
 * isLoaded, version, the maps and the captured log, including when calls overlap, the file is
 * absent or the index is destroyed during the load.
 */
#include "catalogue/rating_index.h"

#include "platform/files.h"
#include "platform/log.h"
#include "support/sync_wait.h"

#include <QTemporaryDir>
#include <memory>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(RatingIndex, TableLayout)
{
    struct Case {
        const char *what;
        QString table;
        QHash<QString, double> movies;
        QHash<QString, double> series;
    };
    // A row has five fields: kind, title, second title, year and rating. Both titles of a series
    // row become keys with the same rating. "Dune (2021)" and "DUNE 1080p" both give the key
    // "dune", so the 8.0 of the first row stays and the 6.0 is dropped.
    const Case cases[] = {
        {"a movie line", u"m\tSome Title\t\t\t7.8\n"_s, {{u"sometitle"_s, 7.8}}, {}},
        {"zero rating", u"m\tSome Title\t\t\t0\n"_s, {}, {}},
        {"rating that is no number", u"m\tSome Title\t\t\tn/a\n"_s, {}, {}},
        {"a decimal comma is no rating, not 78", u"m\tSome Title\t\t\t7,8\n"_s, {}, {}},
        {"group separators are no rating", u"m\tSome Title\t\t\t1,000.5\nm\tOther\t\t\t1 000\n"_s, {}, {}},
        {"no exponent, sign or second point", u"m\tAa\t\t\t7e0\nm\tBb\t\t\t+7\nm\tCc\t\t\t7.8.1\n"_s, {}, {}},
        {"blanks around the rating", u"m\tSome Title\t\t\t 7.5 \n"_s, {{u"sometitle"_s, 7.5}}, {}},
        {"four fields", u"m\tSome Title\t\t7.8\n"_s, {}, {}},
        {"a series with two titles", u"s\tTitle\tOther Title\t\t8.1\n"_s, {}, {{u"title"_s, 8.1}, {u"othertitle"_s, 8.1}}},
        {"the first row of a key wins", u"m\tDune (2021)\t\t\t8.0\nm\tDUNE 1080p\t\t\t6.0\n"_s, {{u"dune"_s, 8.0}}, {}},
        {"a key of one character adds nothing", u"m\tX (2019)\t\t\t7\n"_s, {}, {}},
        {"comments, blank lines, CRLF, extra fields",
         u"# header\n\r\nx\tKarlı Dağ\t\t2010\t6.5\r\n#m\tHidden\t\t\t9\n"_s, {{u"karlidag"_s, 6.5}}, {}},
        {"Turkish capitals fold", u"m\tIŞIK\t\t\t7.1\n"_s, {{u"isik"_s, 7.1}}, {}},
    };
    for (const Case &c : cases) {
        const RatingIndex::Ratings ratings = RatingIndex::parse(c.table);
        // Whole maps are compared, so a rejected row that still left an entry behind would fail as
        // well.
        EXPECT_EQ(ratings.movies, c.movies) << c.what;
        EXPECT_EQ(ratings.series, c.series) << c.what;
    }
    // The language tag, the episode mark and the resolution are dropped, and the rest is folded
    // and joined without blanks.
    EXPECT_EQ(RatingIndex::titleKey(u"[TR] Karanlık Vadi S01E05 1080p"), u"karanlikvadi"_s);
}

TEST(RatingIndex, ShippedTableParses)
{
    // The table travels inside the library, not beside the sources.
    EXPECT_TRUE(RatingIndex::defaultAssetPath().startsWith(u":/"_s));
    // The cap is 67108864 bytes, or 64 MiB.
    const std::optional<QByteArray> bytes = Files::readCapped(RatingIndex::defaultAssetPath(), 1 << 26);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(bytes->startsWith("#"));
    RatingIndex::parse(QString::fromUtf8(*bytes)); // whatever rows it has are well formed
}

TEST(RatingIndex, LoadsOnceAndKeepsItsMaps)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ratings.tsv"_s);
    ASSERT_EQ(Files::writeAtomic(path, "m\tSome Title\t\t\t7.8\ns\tOther\t\t\t8.1\n"), QString());
    RatingIndex index(path);
    EXPECT_FALSE(index.isLoaded());

    // The capture has to exist before the load starts, or the line checked below would not be
    // recorded.
    LogCapture log;
    // The task is kept instead of awaited, so that the next call can overlap with this load.
    QCoro::Task<void> first = index.ensureLoaded();
    // A second call while the first load runs returns without a load of its own (the first may
    // finish meanwhile on a busy machine, so only the count of loads is asserted).
    syncWait(index.ensureLoaded());
    syncWait(std::move(first));
    EXPECT_TRUE(index.isLoaded());
    // The version counts successful loads: two overlapping calls end at 1, and a failed load
    // leaves it at 0.
    EXPECT_EQ(index.version(), 1);
    EXPECT_EQ(index.ratings().movies.value(u"sometitle"_s), 7.8);
    EXPECT_EQ(index.ratings().series.value(u"other"_s), 8.1);
    EXPECT_TRUE(log.contains(u"RatingIndex: 1 film + 1 dizi anahtarı ("_s));

    syncWait(index.ensureLoaded()); // loaded: nothing happens
    EXPECT_EQ(index.version(), 1);
}

TEST(RatingIndex, MissingTableLeavesTheIndexUnloaded)
{
    LogCapture log;
    QTemporaryDir dir;
    RatingIndex index(dir.filePath(u"absent.tsv"_s));
    syncWait(index.ensureLoaded());
    EXPECT_FALSE(index.isLoaded());
    EXPECT_EQ(index.version(), 0);
    EXPECT_TRUE(log.contains(u"RatingIndex: tablo yüklenemedi: "_s));

    // A later call tries again.
    ASSERT_EQ(Files::writeAtomic(dir.filePath(u"absent.tsv"_s), "m\tSome Title\t\t\t7.8\n"), QString());
    syncWait(index.ensureLoaded());
    EXPECT_TRUE(index.isLoaded());
}

TEST(RatingIndex, ALoadThatOutlivesTheIndexLeavesItAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ratings.tsv"_s);
    ASSERT_EQ(Files::writeAtomic(path, "m\tSome Title\t\t\t7.8\n"), QString());
    LogCapture log;
    // Held by pointer so that the test can destroy the index while its load is still running.
    auto index = std::make_unique<RatingIndex>(path);
    QCoro::Task<void> loading = index->ensureLoaded(); // parsing in a worker
    index.reset(); // the context that owned it is gone (the application quit)
    // The task has to finish even though its index is gone, so after the worker's part it may not
    // touch the index.
    syncWait(std::move(loading));
    // Neither the success line nor the failure line may appear, since both begin with this prefix.
    EXPECT_FALSE(log.contains(u"RatingIndex:"_s));
}
