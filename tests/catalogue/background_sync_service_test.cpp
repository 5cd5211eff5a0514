#include "catalogue/background_sync_service.h"
#include "catalogue/history_key.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "support/fake_tmdb_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class BackgroundSyncTest : public ::testing::Test {
protected:
    BackgroundSyncTest()
    {
        boxes.setHome(dir.path());
        TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), fake.apiBase(), fake.imageBase()};
        config.apiLanguage = [] { return u"tr-TR"_s; };
        config.maxPerSecond = 0;
        tmdb = std::make_unique<TmdbService>(config, scheduler, nullptr);
        fake.setEchoCatalogue(true);
        downloads = syncWait(boxes.openBox(u"downloads"_s));
        favorites = syncWait(boxes.openBox(u"favorites"_s));
        cache = syncWait(boxes.openBox(u"tmdb_cache"_s));
        restart();
    }

    // A fresh matcher and sync service over the same boxes, as after a restart.
    void restart()
    {
        sync.reset();
        matcher = std::make_unique<SmartNameMatcher>(*tmdb, boxes, clock);
        sync = std::make_unique<BackgroundSyncService>(dependencies());
    }

    // What the service is built with over the fixture's boxes, matcher and scheduler.
    BackgroundSyncService::Dependencies dependencies()
    {
        BackgroundSyncService::Dependencies deps;
        deps.openBox = [this](QString name) { return boxes.openBox(name); };
        deps.matcher = matcher.get();
        deps.keepPicture = [this](const QString &url) { pictures << url; };
        deps.scheduler = &scheduler;
        deps.imageBase = u"https://image.example/t/p/"_s;
        return deps;
    }

    // Runs the event loop until `passes` passes have ended, moving the manual clock over
    // the pass's own pauses (never as far as a request's time-out).
    void runUntilPasses(int passes)
    {
        QDeadlineTimer deadline(30'000);
        while (sync->passCount() < passes && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const std::optional<qint64> due = scheduler.nextDueInMs();
            if (due && *due <= BackgroundSyncService::kPaceMs)
                scheduler.advance(*due);
        }
        ASSERT_EQ(sync->passCount(), passes);
    }

    int searches() const
    {
        return int(fake.requestsFor(u"/search/movie"_s).size() + fake.requestsFor(u"/search/tv"_s).size());
    }

    void fillBoxes()
    {
        const QString movieUrl = u"http://h:8080/movie/u/p/1.mp4"_s;
        syncWait(downloads->putAll({
            {u"a"_s, QCborMap{{u"id"_s, movieUrl}, {u"name"_s, u"Titanic"_s}, {u"url"_s, movieUrl}}},
            {u"b"_s, QCborMap{{u"id"_s, u"dl-2"_s}, {u"name"_s, u"Karanlık Vadi S01E04"_s}, {u"url"_s, u"http://x/2"_s}}},
            {u"c"_s, QCborValue(42)},                                            // malformed: skipped
            {u"d"_s, QCborMap{{u"id"_s, 5}, {u"name"_s, u"Bad id"_s}}},           // malformed: skipped
            {u"e"_s, QCborMap{{u"url"_s, u"http://x/5"_s}, {u"name"_s, u"Nowhere Man Returns"_s}}},
        }));
        syncWait(favorites->putAll({
            // The same movie as the first download: matched once.
            {QString(u"p1_"_s + HistoryKey::forUrl(movieUrl)),
             QCborMap{{u"name"_s, u"Titanic"_s}, {u"url"_s, movieUrl}, {u"type"_s, 1}}},
            {u"p1_live"_s, QCborMap{{u"name"_s, u"News HD"_s}, {u"url"_s, u"http://x/live"_s}, {u"type"_s, 0}}},
            {u"p1_777"_s, QCborMap{{u"name"_s, u"Kuzey Güney"_s}, {u"seriesId"_s, u"777"_s}}},
            {u"p1_bad"_s, QCborMap{{u"name"_s, u"Odd"_s}, {u"url"_s, u"http://x/o"_s}, {u"type"_s, u"1"_s}}},
        }));
    }

    QTemporaryDir dir;
    BoxStore boxes;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeTmdbServer fake;
    std::unique_ptr<TmdbService> tmdb;
    std::unique_ptr<SmartNameMatcher> matcher;
    std::unique_ptr<BackgroundSyncService> sync;
    std::shared_ptr<Box> downloads, favorites, cache;
    QStringList pictures;
};

} // namespace

TEST(BackgroundSyncKind, TvOnlyForAnEpisodeMarkerOrTheWord)
{
    const std::pair<QString, QString> cases[] = {
        {u"Dizi S01E04"_s, u"tv"_s},       {u"Deep Blue Sea"_s, u"movie"_s},  {u"Titanic"_s, u"movie"_s},
        {u"Sleepy Hollow"_s, u"movie"_s},  {u"Kuruluş 5. Bölüm"_s, u"tv"_s},  {u"The Lost EPISODE"_s, u"tv"_s},
        {u"Episodes"_s, u"movie"_s},       {u"Show 1x05"_s, u"tv"_s},         {u"Bölümler"_s, u"movie"_s},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(BackgroundSyncService::kindOfDownload(name), kind) << name.toStdString();
}

TEST_F(BackgroundSyncTest, APassStoresEachTitleOnceAndAResumedPassAsksOnlyForTheRest)
{
    fillBoxes();
    LogCapture log;
    sync->start();
    sync->start(); // while the first is due: ignored
    runUntilPasses(1);
    EXPECT_FALSE(sync->isRunning());
    syncWait(cache->flush());

    const QString movieKey = HistoryKey::forUrl(u"http://h:8080/movie/u/p/1.mp4"_s);
    EXPECT_NE(movieKey, u"http://h:8080/movie/u/p/1.mp4"_s); // an Xtream stream: its item key
    for (const QString &key : {movieKey, u"dl-2"_s, u"777"_s})
        EXPECT_TRUE(TmdbContent::fromJson(cache->get(key).toMap()).has_value()) << key.toStdString();
    EXPECT_FALSE(cache->contains(u"http://x/5"_s)); // no match: nothing stored
    EXPECT_FALSE(cache->contains(HistoryKey::forUrl(u"http://x/live"_s)));
    EXPECT_EQ(fake.requestsFor(u"/search/movie"_s).size(), 2); // Titanic once, the miss
    EXPECT_EQ(fake.requestsFor(u"/search/tv"_s).size(), 2);    // Karanlık Vadi, Kuzey Güney
    EXPECT_EQ(sync->matchCount(), 4);
    EXPECT_EQ(log.lines().filter(u"BackgroundSyncService: skipped"_s).size(), 3);

    // Poster, backdrop and logo of each of the three, at their fixed sizes.
    EXPECT_EQ(pictures.size(), 9);
    EXPECT_EQ(pictures.filter(u"https://image.example/t/p/w342/p"_s).size(), 3);
    EXPECT_EQ(pictures.filter(u"https://image.example/t/p/w1280/b"_s).size(), 3);
    EXPECT_EQ(pictures.filter(u"https://image.example/t/p/w500/l"_s).size(), 3);

    // After a restart: stored titles are read, the remembered miss is not asked again, and
    // one new favourite is the only request.
    syncWait(favorites->put(u"p1_new"_s, QCborMap{{u"name"_s, u"Heat"_s}, {u"url"_s, u"http://x/h"_s}, {u"type"_s, 1}}));
    restart();
    pictures.clear();
    const int before = searches();
    sync->start();
    runUntilPasses(1);
    EXPECT_EQ(searches(), before + 1);
    EXPECT_EQ(fake.requestsFor(u"/search/movie"_s).last().query.queryItemValue(u"query"_s), u"Heat"_s);
    EXPECT_EQ(pictures.size(), 12);

    // A start after the pass ended runs another pass.
    sync->start();
    runUntilPasses(2);
    EXPECT_EQ(searches(), before + 1);
}

TEST_F(BackgroundSyncTest, CachedEntriesAreCheckedInShortSlices)
{
    // 3,000 stored titles: no matching, only reading; the pass yields between slices.
    BoxEntries stored;
    BoxEntries wanted;
    QCborMap record{{u"id"_s, 1}, {u"title"_s, u"T"_s}, {u"poster_path"_s, u"/p.jpg"_s}};
    for (int i = 0; i < 3'000; ++i) {
        const QString url = u"http://x/m/"_s + QString::number(i);
        stored.append({HistoryKey::forUrl(url), TmdbContent::fromJson(record)->toJson()});
        wanted.append({QString(u"p_"_s + HistoryKey::forUrl(url)),
                       QCborMap{{u"name"_s, QString(u"T "_s + QString::number(i))}, {u"url"_s, url}, {u"type"_s, 1}}});
    }
    syncWait(cache->putAll(stored));
    syncWait(favorites->putAll(wanted));
    sync->start();
    runUntilPasses(1);
    EXPECT_EQ(searches(), 0);
    EXPECT_EQ(pictures.size(), 3'000);
    // The slice budget is checked after each entry: one entry more at most, far under 4 ms
    // even on a loaded machine. (Wall-clock, but the bound is a hundred times one entry.)
    EXPECT_LT(sync->longestSliceUs(), 4'000 * 25);
}

TEST_F(BackgroundSyncTest, AFavouriteChangedWhileTheBoxIsWalkedIsSeenAsItIsThen)
{
    // 600 stored titles, walked in several steps; the clock runs fast so that the pass
    // yields after every entry, and a favourite is added and one not yet reached deleted
    // while the walk is under way.
    BoxEntries stored;
    BoxEntries wanted;
    for (int i = 0; i < 600; ++i) {
        const QString url = u"http://x/m/"_s + QString::number(i);
        const QCborMap record{{u"id"_s, i + 1}, {u"title"_s, u"T"_s}, {u"poster_path"_s, QString(u"/p"_s + QString::number(i))}};
        stored.append({HistoryKey::forUrl(url), TmdbContent::fromJson(record)->toJson()});
        wanted.append({QString(u"p_"_s + QString::number(i)),
                       QCborMap{{u"name"_s, QString(u"T "_s + QString::number(i))}, {u"url"_s, url}, {u"type"_s, 1}}});
    }
    syncWait(cache->putAll(stored));
    syncWait(favorites->putAll(wanted));

    qint64 now = 0;
    int reads = 0;
    sync.reset();
    BackgroundSyncService::Dependencies deps = dependencies();
    deps.elapsedUs = [&] {
        if (++reads == 200) {
            favorites->deleteKey(u"p_500"_s);
            favorites->put(u"p_new"_s, QCborMap{{u"name"_s, u"Heat"_s}, {u"url"_s, u"http://x/h"_s}, {u"type"_s, 1}});
        }
        return now += BackgroundSyncService::kSliceBudgetUs;
    };
    sync = std::make_unique<BackgroundSyncService>(deps);
    sync->start();
    runUntilPasses(1);
    ASSERT_GT(reads, 200);

    EXPECT_EQ(searches(), 1); // the favourite added during the walk
    EXPECT_EQ(fake.requestsFor(u"/search/movie"_s).last().query.queryItemValue(u"query"_s), u"Heat"_s);
    EXPECT_TRUE(cache->contains(HistoryKey::forUrl(u"http://x/h"_s)));
    EXPECT_EQ(pictures.filter(u"/w342/p"_s).size(), 599 + 1);
    EXPECT_FALSE(pictures.contains(u"https://image.example/t/p/w342/p500"_s));
    EXPECT_TRUE(pictures.contains(u"https://image.example/t/p/w342/p499"_s));
}
