// The notifier's TMDB entries, custom names and groups, favourites row, trending rows and
// derived lists, on real boxes and the manual clock.
#include "catalogue/notifier/catalog_views.h"
#include "catalogue/notifier/channel_provider.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/sort_modes.h"
#include "guide/epg_hand_off.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/fake_tmdb.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCborMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kKey(32, '\x5c');
// The path carries a user name and password. The item key derived from it keeps the host without
// its port, the kind and the id without its extension: `xt|tv.example|movie|55`. Tests pass this
// URL in and then look for that key in state and boxes.
const QString kXtreamMovie = u"http://tv.example:8080/movie/user/secret/55.mkv"_s;

M3UChannel item(const QString &name, const QString &url, StreamType type = StreamType::movie,
                std::optional<qint64> date = std::nullopt, const QString &group = u"Filmler"_s)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = url;
    fields.type = type;
    fields.dateAdded = date;
    fields.group = group;
    return M3UChannel(fields);
}

// The id goes in last, so it replaces any `id` already in `extra`. Taking the map by value lets
// one map, such as `rich` below, serve several entries.
TmdbContent entry(qint64 id, QCborMap extra = {})
{
    extra.insert(u"id"_s, id);
    return tmdbEntry(extra);
}

// The raw form of a logo list, as it goes into an entry. `viewsLogos` builds the parsed form that
// `logos()` is compared with, so the two must be given the same path.
QCborArray viewsLogoJson(const QString &path) { return QCborArray{QCborMap{{u"file_path"_s, path}}}; }
std::optional<QList<TmdbImage>> viewsLogos(const QString &path) { return QList<TmdbImage>{TmdbImage{.filePath = path}}; }

// Gives each test its own temporary home, real boxes, a fake TMDB and a clock that moves only when
// told. A test usually opens the boxes it wants to inspect, builds a notifier with `make`,
// publishes a catalogue and advances the scheduler past a delay before reading `state()`. Work
// that runs on the real event loop is not driven by that clock, so those tests also process events
// or wait with a timeout.
class ChannelViewsTest : public ::testing::Test {
protected:
    // The home has to be set before the first box is opened, and the settings box has to exist
    // before the settings notifier and any `ChannelNotifier` that receive it.
    void SetUp() override
    {
        boxes.setHome(dir.path());
        settings = syncWait(boxes.openBox(u"settings"_s));
        settingsNotifier = std::make_unique<SettingsNotifier>(settings);
    }

    // The dependencies are mostly raw pointers into the fixture, so the notifier must not outlive
    // the test body. Without TMDB the pointer is null; without an opener `openBox` stays empty,
    // and the notifier has no function for opening boxes itself.
    std::unique_ptr<ChannelNotifier> make(bool withTmdb = false, bool withOpener = true)
    {
        ChannelNotifier::Dependencies deps;
        deps.settings = settings;
        deps.settingsNotifier = settingsNotifier.get();
        deps.boxes = &boxes;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        if (withOpener)
            deps.openBox = [this](QString name) { return boxes.openBox(std::move(name)); };
        deps.tmdb = withTmdb ? &tmdb : nullptr;
        return std::make_unique<ChannelNotifier>(std::move(deps));
    }

    // Waits for `applyData` to finish, so a test can read the new state on the next line. The
    // lists are handed over as shared, immutable vectors, which lets state refer to items without
    // copying them.
    void publishCatalogue(ChannelNotifier &notifier, std::vector<M3UChannel> channels, std::vector<TVSeries> series = {})
    {
        syncWait(notifier.applyData(std::make_shared<const std::vector<M3UChannel>>(std::move(channels)),
                                    std::make_shared<const std::vector<TVSeries>>(std::move(series))));
    }

    // Declaration order matters. The scheduler uses the clock, the HTTP client uses the scheduler,
    // and the cache needs the directory and the boxes. Destruction runs in reverse, so the
    // directory is removed after everything that keeps files in it.
    QTemporaryDir dir;
    BoxStore boxes;
    ManualClock clock{1'765'000'000'000};
    ManualScheduler scheduler{clock};
    HttpClient http{scheduler};
    CatalogCache cache{dir.path(), kKey, &boxes};
    FakeTmdb tmdb;
    std::shared_ptr<Box> settings;
    std::unique_ptr<SettingsNotifier> settingsNotifier;
};

} // namespace

// ---- TMDB entries ----

TEST_F(ChannelViewsTest, UpdatesWithin150MsArePublishedTogetherOnce)
{
    // The first update opens the window and the second does not extend it. With calls at 0 and 100
    // ms, nothing is out at 100 and both are out at 150; a restarted timer would have held them
    // until 250.
    auto notifier = make();
    std::shared_ptr<Box> tmdbCache = syncWait(boxes.openBox(Storage::Boxes::tmdbCache.name));
    QSignalSpy published(notifier.get(), &ChannelNotifier::stateChanged);
    const qint64 revision = notifier->state().tmdbRevision;

    // The old `cached_at` is there to be overwritten. If the incoming value were kept, the stamp
    // check on this entry would see 2001 instead of the time of the call.
    notifier->updateTmdbData(kXtreamMovie, entry(1, {{u"cached_at"_s, u"2001-01-01T00:00:00.000Z"_s}}));
    scheduler.advance(100);
    notifier->updateTmdbData(u"series-9"_s, entry(2));
    EXPECT_EQ(published.count(), 0);
    scheduler.advance(50);
    ASSERT_EQ(published.count(), 1);
    const ChannelState &state = notifier->state();
    EXPECT_EQ(state.tmdbRevision, revision + 1);
    ASSERT_TRUE(state.tmdbDataMapped->contains(u"xt|tv.example|movie|55"_s)); // never the credential URL
    EXPECT_TRUE(state.tmdbDataMapped->contains(u"series-9"_s));
    // Stamped with the time of the call, in UTC with "Z", not the time the content carried.
    const QString stamp = state.tmdbDataMapped->value(u"series-9"_s).toJson().value(u"cached_at"_s).toString();
    // The clock now stands at 150 ms after the start. The series call came at 100 ms, hence minus
    // 50, and the movie call at 0, hence minus 150. Each entry has its own call time, not the
    // shared time of publishing.
    const QDateTime called = QDateTime::fromMSecsSinceEpoch(clock.epochMs() - 50, Qt::UTC);
    EXPECT_EQ(stamp, QString(called.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) + u'Z'));
    EXPECT_EQ(state.tmdbDataMapped->value(u"xt|tv.example|movie|55"_s).cachedAt()->toMSecsSinceEpoch(),
              clock.epochMs() - 150);
    // Waits for pending writes before looking into the box. The entry must be there under the item
    // key and absent under the URL, which holds the password.
    syncWait(tmdbCache->flush());
    EXPECT_TRUE(tmdbCache->contains(u"xt|tv.example|movie|55"_s));
    EXPECT_FALSE(tmdbCache->contains(kXtreamMovie));
    scheduler.advance(1000);
    EXPECT_EQ(published.count(), 1); // nothing pending, nothing published
}

TEST_F(ChannelViewsTest, WithoutTheCacheBoxTheEntryIsStillPublished)
{
    // Nothing in this test opens the TMDB cache box, unlike the test above, so publishing must not
    // depend on that box being open.
    auto notifier = make();
    notifier->updateTmdbData(u"k"_s, entry(3));
    scheduler.advance(ChannelNotifier::kTmdbFlushMs);
    EXPECT_TRUE(notifier->state().tmdbDataMapped->contains(u"k"_s));
}

TEST_F(ChannelViewsTest, AnUpdateFillsGapsOnlyFromTheSameTmdbId)
{
    auto notifier = make();
    const QCborMap rich{{u"images"_s, QCborMap{{u"logos"_s, viewsLogoJson(u"/held.png"_s)}}},
                        {u"tagline"_s, u"Held"_s},
                        {u"genres"_s, QCborArray{QCborMap{{u"id"_s, 18}}}}};
    // Three cases follow. `a` is updated with the same id, `b` with another id, and `c` twice
    // inside one window, so its first version has not been published when the second arrives.
    notifier->updateTmdbData(u"a"_s, entry(1, rich));
    notifier->updateTmdbData(u"b"_s, entry(1, rich));
    scheduler.advance(150);
    // The tagline is present but empty, and still counts as a gap: the held text is expected back,
    // along with the logos and genres this update lacks.
    notifier->updateTmdbData(u"a"_s, entry(1, {{u"tagline"_s, u""_s}}));
    notifier->updateTmdbData(u"b"_s, entry(2));
    notifier->updateTmdbData(u"c"_s, entry(5, rich));
    notifier->updateTmdbData(u"c"_s, entry(5)); // held only in the pending entries
    scheduler.advance(150);
    const TmdbMap &map = notifier->state().tmdbDataMapped;
    EXPECT_EQ(map->value(u"a"_s).logos(), viewsLogos(u"/held.png"_s));
    EXPECT_EQ(map->value(u"a"_s).tagline(), u"Held"_s);
    EXPECT_EQ(map->value(u"a"_s).genres()->size(), 1);
    EXPECT_FALSE(map->value(u"b"_s).hasLogos()); // another TMDB id: replaced
    EXPECT_EQ(map->value(u"c"_s).logos(), viewsLogos(u"/held.png"_s));
}

TEST(ChannelNotifierMerge, TheHeldEntryWinsOnceItHasGenresOrCast)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000, Qt::UTC);
    // Having genres makes this entry the one to keep. Only its gaps for tagline, textless poster
    // and logos are filled from the incoming entry; the missing title stays missing and the 2020
    // stamp is not renewed.
    const TmdbContent held = tmdbEntry(QCborMap{{u"id"_s, 1}, {u"genres"_s, QCborArray{QCborMap{{u"id"_s, 18}}}},
                                                {u"cached_at"_s, u"2020-01-01T00:00:00.000Z"_s}});
    const TmdbContent poor = tmdbEntry(QCborMap{{u"id"_s, 1}});
    const TmdbContent incoming = tmdbEntry(QCborMap{{u"id"_s, 1}, {u"tagline"_s, u"New"_s},
                                                    {u"textless_poster_path"_s, u"/t.jpg"_s},
                                                    {u"images"_s, QCborMap{{u"logos"_s, viewsLogoJson(u"/n.png"_s)}}},
                                                    {u"title"_s, u"Incoming"_s}});
    const TmdbContent kept = ChannelNotifier::mergeTmdbEntry(held, incoming, now);
    EXPECT_FALSE(kept.title()); // the held entry's fields stay
    EXPECT_EQ(kept.tagline(), u"New"_s);
    EXPECT_EQ(kept.textlessPosterPath(), u"/t.jpg"_s);
    EXPECT_EQ(kept.logos(), viewsLogos(u"/n.png"_s));
    EXPECT_EQ(kept.cachedAt()->date().year(), 2020);

    // With neither genres nor cast the held entry gives way completely. The incoming title is
    // taken and the stamp becomes `now`. Holding no entry at all also lets the incoming title
    // through.
    const TmdbContent replaced = ChannelNotifier::mergeTmdbEntry(poor, incoming, now);
    EXPECT_EQ(replaced.title(), u"Incoming"_s);
    EXPECT_EQ(replaced.cachedAt(), now);
    EXPECT_EQ(ChannelNotifier::mergeTmdbEntry(std::nullopt, incoming, now).title(), u"Incoming"_s);
}

TEST_F(ChannelViewsTest, FourteenMovieMatchesPublishTenAndLeaveTheSeriesRows)
{
    auto notifier = make();
    auto movies = std::make_shared<std::vector<M3UChannel>>();
    for (int i = 0; i < 14; ++i)
        movies->push_back(item(u"M"_s + QString::number(i), u"http://m/"_s + QString::number(i)));
    // Both series rows are remembered before the movie matches go in, so the checks below can show
    // that a movie update leaves them alone.
    const SeriesRefs seriesRow = notifier->state().trendingSeries;
    const SeriesRefs heroSeries = notifier->state().heroSeries;
    std::vector<CatalogItem> items;
    QHash<QString, TmdbContent> entries;
    // The items are pointers into `movies`, so the vector must be complete before this loop; a
    // later `push_back` could move its elements. The size is read after the push, which gives ids
    // 101 to 114.
    for (const M3UChannel &movie : *movies) {
        items.push_back(&movie);
        entries.insert(movie.key(), entry(100 + items.size()));
    }
    items.push_back(&(*movies)[0]); // a repeat is taken once
    // The owner passed along keeps the vector behind those pointers alive. The row is cut to ten,
    // yet all 14 entries reach the map. `tmdbRevision` stays at 0, so a listener that watches only
    // that number would not notice this update.
    notifier->updateProgressiveMatches(items, entries, true, ItemOwners{ChannelList(movies)});
    const ChannelState &state = notifier->state();
    ASSERT_EQ(state.trendingMovies->size(), 10u);
    EXPECT_EQ(state.heroMovies, state.trendingMovies);
    EXPECT_EQ(state.trendingMovies->at(9)->name(), u"M9"_s);
    EXPECT_EQ(state.trendingSeries, seriesRow);
    EXPECT_EQ(state.heroSeries, heroSeries);
    EXPECT_EQ(state.tmdbDataMapped->size(), 14);
    EXPECT_EQ(state.tmdbRevision, 0);
}

// ---- Custom names and groups ----

TEST_F(ChannelViewsTest, RenamesTable)
{
    auto notifier = make();
    // The boxes must be open before `openedBox` is asked for the names box on the next line.
    syncWait(notifier->openCustomBoxes());
    std::shared_ptr<Box> names = boxes.openedBox(Storage::Boxes::customNames.name);
    const M3UChannel one = item(u"Playlist Name"_s, u"http://a/1"_s);
    const M3UChannel twin = item(u"Other Entry"_s, u"http://a/1"_s);
    const M3UChannel xtream = item(u"Film"_s, kXtreamMovie);

    const qint64 before = notifier->state().uiRevision;
    // The surrounding spaces are trimmed before storing, and one rename raises `uiRevision` by
    // exactly one.
    syncWait(notifier->renameChannel(u"http://a/1"_s, u"  Mine  "_s));
    EXPECT_EQ(notifier->state().uiRevision, before + 1);
    EXPECT_EQ(notifier->displayNameFor(one), u"Mine"_s);
    EXPECT_EQ(notifier->displayNameFor(twin), u"Mine"_s); // one URL, one name

    syncWait(notifier->renameChannel(kXtreamMovie, u"Renamed"_s));
    EXPECT_TRUE(names->contains(u"xt|tv.example|movie|55"_s));
    EXPECT_FALSE(names->contains(kXtreamMovie)); // no credentials in a synced box
    // The name survives a password change: the new URL has the same item key.
    EXPECT_EQ(notifier->displayNameFor(item(u"Film"_s, u"http://tv.example:8080/movie/user/changed/55.mkv"_s)),
              u"Renamed"_s);

    // A name of spaces only means "no custom name": the stored key is deleted and the playlist
    // name shows again.
    syncWait(notifier->renameChannel(u"http://a/1"_s, u"   "_s));
    EXPECT_EQ(notifier->displayNameFor(one), u"Playlist Name"_s);
    EXPECT_FALSE(names->contains(u"http://a/1"_s));

    // Written straight to the box, past the trimming in `renameChannel`. Reading must therefore
    // treat a blank stored name as absent too.
    syncWait(names->put(u"http://a/2"_s, u"  "_s)); // from another device
    EXPECT_EQ(notifier->resolveDisplayName(u"http://a/2"_s, u"Fallback"_s), u"Fallback"_s);
}

TEST_F(ChannelViewsTest, LegacyUrlKeysAreReadAndMovedOnce)
{
    std::shared_ptr<Box> names = syncWait(boxes.openBox(Storage::Boxes::customNames.name));
    std::shared_ptr<Box> groups = syncWait(boxes.openBox(Storage::Boxes::customGroups.name));
    syncWait(names->put(kXtreamMovie, u"Old Name"_s));
    // The URL and the key after it name the same film, so three stored items become two once the
    // URL is converted. `s1` is not a URL and passes through unchanged.
    syncWait(groups->put(u"cg_1"_s, QCborMap{{u"name"_s, u"G"_s}, {u"type"_s, u"movie"_s},
                                            {u"items"_s, QCborArray{kXtreamMovie, u"xt|tv.example|movie|55"_s, u"s1"_s}}}));
    auto notifier = make();
    // Reading already converts and removes the duplicate before the stored data has been touched.
    // `openCustomBoxes` then rewrites the boxes themselves, which the checks after it confirm.
    EXPECT_EQ(notifier->customGroups().front().items, (QStringList{u"xt|tv.example|movie|55"_s, u"s1"_s}));

    syncWait(notifier->openCustomBoxes());
    EXPECT_FALSE(names->contains(kXtreamMovie));
    EXPECT_EQ(names->get(u"xt|tv.example|movie|55"_s).toString(), u"Old Name"_s);
    EXPECT_EQ(groups->get(u"cg_1"_s).toMap().value(u"items"_s).toArray(),
              (QCborArray{u"xt|tv.example|movie|55"_s, u"s1"_s}));
    EXPECT_EQ(notifier->displayNameFor(item(u"Film"_s, kXtreamMovie)), u"Old Name"_s);

    // A legacy name arriving later from another device is still read.
    syncWait(names->put(u"http://tv.example:8080/movie/user/secret/56.mkv"_s, u"Synced"_s));
    EXPECT_EQ(notifier->displayNameFor(item(u"F2"_s, u"http://tv.example:8080/movie/user/secret/56.mkv"_s)), u"Synced"_s);
}

TEST_F(ChannelViewsTest, GroupTable)
{
    auto notifier = make();
    // A blank name falls back to `Grup`. The id comes from the clock, which does not move between
    // the two calls, so the second group has to be given a different id.
    const QString id = syncWait(notifier->createCustomGroup(u"   "_s, u"live"_s));
    EXPECT_EQ(id, u"cg_"_s + QString::number(clock.epochMs()));
    const QString sameMoment = syncWait(notifier->createCustomGroup(u"Spor"_s, u"live"_s));
    EXPECT_NE(sameMoment, id); // never overwrites a group made in the same millisecond
    std::vector<CustomGroup> groups = notifier->customGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, u"Grup"_s);

    qint64 revision = notifier->state().uiRevision;
    syncWait(notifier->addToCustomGroup(id, kXtreamMovie));
    syncWait(notifier->addToCustomGroup(id, u"xt|tv.example|movie|55"_s)); // already there
    // The second add finds its item already present and leaves the list as it was, but it still
    // counts as a change, so the revision rises by two and not by one.
    EXPECT_EQ(notifier->state().uiRevision, revision + 2);
    EXPECT_EQ(notifier->customGroups()[0].items, QStringList{u"xt|tv.example|movie|55"_s});

    syncWait(notifier->removeFromCustomGroup(id, u"absent"_s));
    EXPECT_EQ(notifier->customGroups()[0].items, QStringList{u"xt|tv.example|movie|55"_s});
    // The group holds the item key while the caller passes the URL. Removal converts it the same
    // way as adding does, otherwise the item would stay.
    syncWait(notifier->removeFromCustomGroup(id, kXtreamMovie));
    EXPECT_TRUE(notifier->customGroups()[0].items.isEmpty());

    revision = notifier->state().uiRevision;
    // An unknown group is not created on the fly: no box entry appears and the revision does not
    // move.
    syncWait(notifier->addToCustomGroup(u"cg_missing"_s, u"x"_s));
    EXPECT_EQ(notifier->state().uiRevision, revision);
    EXPECT_FALSE(boxes.openedBox(Storage::Boxes::customGroups.name)->contains(u"cg_missing"_s));

    syncWait(notifier->deleteCustomGroup(sameMoment));
    EXPECT_EQ(notifier->customGroups().size(), 1u);
}

TEST_F(ChannelViewsTest, OverlappingAddsToOneGroupAreBothKept)
{
    auto notifier = make();
    const QString id = syncWait(notifier->createCustomGroup(u"G"_s, u"mixed"_s));
    // Both adds are started before either is awaited. If each read the list and later wrote back
    // its own copy, the second write would drop `a`; both items must survive, in call order.
    QCoro::Task<void> first = notifier->addToCustomGroup(id, u"a"_s);
    QCoro::Task<void> second = notifier->addToCustomGroup(id, u"b"_s);
    syncWait(std::move(first));
    syncWait(std::move(second));
    EXPECT_EQ(notifier->customGroups()[0].items, (QStringList{u"a"_s, u"b"_s}));
}

// ---- Favourites row ----

TEST_F(ChannelViewsTest, RemovingTheLastFavouriteEmptiesTheRowOnce)
{
    std::shared_ptr<Box> favorites = syncWait(boxes.openBox(Storage::Boxes::favorites.name));
    const M3UChannel live = item(u"Live"_s, u"http://l/1"_s, StreamType::live);
    syncWait(favorites->put(u"default_"_s + live.key(), live.toJson()));
    auto notifier = make(false, false); // no custom boxes: only the favourites change the revision
    notifier->build();
    // The favourites watch attaches on the next turn of the event loop.
    QCoreApplication::processEvents();
    publishCatalogue(*notifier, {live});
    ASSERT_EQ(notifier->state().favoriteItems->size(), 1u);

    syncWait(favorites->deleteKey(u"default_"_s + live.key()));
    const qint64 revision = notifier->state().uiRevision;
    // The box's change notice arrives through the real event loop, so the test waits in real time
    // until a timer is pending. Advancing the manual clock earlier would pass before the debounce
    // had started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.pendingCount() > 0; }, 5000)); // the watch started
    scheduler.advance(ChannelNotifier::kFavoritesDebounceMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier->state().favoriteItems->empty(); }, 5000));
    EXPECT_EQ(notifier->state().uiRevision, revision + 1);

    QSignalSpy published(notifier.get(), &ChannelNotifier::stateChanged);
    // This key lacks the `default_` prefix and the row stays empty. Even after the debounce and a
    // turn of the event loop, an unchanged row must not raise the revision.
    syncWait(favorites->put(u"other_http://x"_s, QCborMap{}));
    scheduler.advance(ChannelNotifier::kFavoritesDebounceMs);
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier->state().uiRevision, revision + 1);
}

// ---- Trending rows ----

TEST_F(ChannelViewsTest, ATrendingRunMatchesPublishesPersistsAndStamps)
{
    auto notifier = make(true);
    std::vector<M3UChannel> channels;
    for (int i = 0; i < 12; ++i)
        channels.push_back(item(u"Movie "_s + QChar(u'A' + i), u"http://m/"_s + QString::number(i)));
    channels.push_back(item(u"Live"_s, u"http://l/1"_s, StreamType::live));
    publishCatalogue(*notifier, channels);
    // Page one brings 8 matches, page two 4 more (12): the scan stops, the row holds 10.
    QList<TmdbContent> pageOne, pageTwo, pageThree;
    for (int i = 0; i < 8; ++i)
        pageOne.append(entry(i + 1, {{u"title"_s, QString(u"Movie "_s + QChar(u'A' + i))}}));
    for (int i = 8; i < 12; ++i)
        pageTwo.append(entry(i + 1, {{u"title"_s, QString(u"Movie "_s + QChar(u'A' + i))}}));
    pageThree.append(entry(50, {{u"title"_s, u"Live"_s}}));
    // Eight matches are below ten, so page two is fetched; twelve are enough, so page three is
    // not. The final count of two calls confirms it.
    tmdb.trending.insert(u"movie"_s, {pageOne, pageTwo, pageThree});
    tmdb.enrich = [](QList<TmdbContent> entries) {
        for (TmdbContent &e : entries)
            e = e.copyWith({.logos = viewsLogos(u"/enriched.png"_s)});
        return entries;
    };

    LogCapture log;
    syncWait(notifier->loadTrending());
    const ChannelState &state = notifier->state();
    ASSERT_EQ(state.trendingMovies->size(), 10u);
    EXPECT_EQ(state.trendingMovies->front()->name(), u"Movie A"_s);
    EXPECT_TRUE(state.trendingSeries->empty());
    EXPECT_EQ(state.tmdbDataMapped->value(u"http://m/0"_s).logos(), viewsLogos(u"/enriched.png"_s));
    EXPECT_TRUE(log.contains(u"v2.1: movie için 10 eşleşme bulundu, tarama durduruluyor."_s));
    EXPECT_TRUE(log.contains(u"v2.3: Trendler başarıyla yüklendi (movies=10, series=0)"_s));
    EXPECT_EQ(settings->get(Storage::Settings::lastTrendingUpdate.name).toInteger(), clock.epochMs());
    // The rows may reach the cache after `loadTrending` has returned, so this polls for them for
    // up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return syncWait(cache.getUtf8(QString(CatalogCache::kTrendingMovies))).has_value(); }, 5000));

    // Within 48 hours with rows: only the skip line.
    clock.advance(5 * 3'600'000 + 360'000);
    log.clear();
    syncWait(notifier->loadTrending());
    EXPECT_TRUE(log.contains(u"v2.3: Trend yükleme atlandı (son güncelleme: 5.1 saat önce)"_s));
    EXPECT_EQ(tmdb.trendingCalls, 2);
}

TEST_F(ChannelViewsTest, AForcedRunNeedsACatalogue)
{
    // A failed load leaves nothing to match: no run, and no stamp that would hold the empty
    // rows for 48 hours.
    auto notifier = make(true);
    tmdb.trending.insert(u"movie"_s, {{entry(7, {{u"title"_s, u"Dune"_s}})}});
    publishCatalogue(*notifier, {});
    notifier->forceTrendingUpdate();
    // `forceTrendingUpdate` returns nothing to wait for. Turning the event loop gives a run the
    // chance to start, so that zero calls means it was refused and not merely late.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(tmdb.trendingCalls, 0);
    EXPECT_TRUE(settings->get(Storage::Settings::lastTrendingUpdate.name).isUndefined());

    publishCatalogue(*notifier, {item(u"Dune"_s, kXtreamMovie)});
    notifier->forceTrendingUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier->state().trendingMovies->empty(); }, 5000));
    EXPECT_EQ(settings->get(Storage::Settings::lastTrendingUpdate.name).toInteger(), clock.epochMs());
}

TEST_F(ChannelViewsTest, AFailedEnrichmentPublishesTheUnenrichedMatchAndASecondCallWaits)
{
    auto notifier = make(true);
    publishCatalogue(*notifier, {item(u"Dune"_s, kXtreamMovie)});
    tmdb.trending.insert(u"movie"_s, {{entry(7, {{u"title"_s, u"Dune"_s}})}});
    // The return type has to be written out: a lambda that only throws would be deduced as
    // returning `void` and would not fit the hook.
    tmdb.enrich = [](QList<TmdbContent>) -> QList<TmdbContent> { throw std::runtime_error("rate limited"); };
    OneShot pages;
    tmdb.trendingGate = &pages;
    LogCapture log;
    // The run starts at once and stops at the gate while fetching pages. The second call sees it
    // in progress and returns. The gate must be completed before the first run is awaited, or that
    // wait could not end.
    QCoro::Task<void> run = notifier->loadTrending();
    syncWait(notifier->loadTrending()); // the first still waits for its pages
    EXPECT_TRUE(log.contains(u"v2.3: Trend yükleme atlandı (zaten devam ediyor)"_s));
    pages.complete();
    syncWait(std::move(run));
    EXPECT_TRUE(log.contains(u"Trend zenginleştirme hatası (movie): rate limited"_s));
    ASSERT_EQ(notifier->state().trendingMovies->size(), 1u);
    EXPECT_TRUE(notifier->state().tmdbDataMapped->contains(u"xt|tv.example|movie|55"_s));
}

// ---- Derived lists ----

TEST_F(ChannelViewsTest, DerivedListsFollowOnlyTheListTheyRead)
{
    auto notifier = make();
    CatalogViews views(*notifier);
    EXPECT_TRUE(views.movieChannels()->empty());
    EXPECT_TRUE(views.recentMovies()->empty());
    // The counts are taken after the first reads, so work done while setting up the views is not
    // charged to the publishes below.
    const int movies = views.movieRecomputeCount();
    const int series = views.seriesRecomputeCount();

    std::vector<M3UChannel> channels;
    // The dates rise with the index, from 1000 to 1039, so M39 is the newest and must lead the
    // recent list, which stops at 30 of the 40 movies. The live channel added next must not appear
    // among the movies.
    for (int i = 0; i < 40; ++i)
        channels.push_back(item(u"M"_s + QString::number(i), u"http://m/"_s + QString::number(i), StreamType::movie, 1000 + i));
    channels.push_back(item(u"Live"_s, u"http://l"_s, StreamType::live));
    publishCatalogue(*notifier, channels);
    EXPECT_EQ(views.movieRecomputeCount(), movies + 1);
    EXPECT_EQ(views.movieChannels()->size(), 40u);
    ASSERT_EQ(views.recentMovies()->size(), 30u);
    EXPECT_EQ(views.recentMovies()->front().name(), u"M39"_s);

    // Two revisions change but no catalogue list does, so neither recompute count may move.
    ChannelState::Changes unrelated;
    unrelated.uiRevision = 99;
    unrelated.tmdbRevision = 5;
    notifier->publish(unrelated);
    EXPECT_EQ(views.movieRecomputeCount(), movies + 1);
    EXPECT_EQ(views.seriesRecomputeCount(), series + 1); // the first catalogue replaced the empty series list
}

TEST_F(ChannelViewsTest, TheGuideGetsTheSettingsSourcesFirst)
{
    // Records the sources of each call and finishes immediately, so the test can compare the calls
    // in order. It is declared before the notifier and therefore outlives it.
    class Guide : public EpgLoader {
    public:
        QList<QStringList> loads;
        QCoro::Task<void> loadMultiple(QStringList sources, bool) override
        {
            loads.append(sources);
            co_return;
        }
    } guide;
    ChannelNotifier::Dependencies deps;
    deps.settings = settings;
    deps.settingsNotifier = settingsNotifier.get();
    deps.clock = &clock;
    deps.scheduler = &scheduler;
    deps.guide = &guide;
    ChannelNotifier notifier(std::move(deps));
    ChannelState::Changes discovered;
    discovered.discoveredEpgUrl = u"http://playlist/guide.xml"_s;
    notifier.publish(discovered);
    syncWait(notifier.loadEpg());
    // Once the settings hold a source, the playlist's discovered address is left out entirely: the
    // second load gets one address, not both.
    settingsNotifier->addEpgUrl(u"http://mine/guide.xml"_s);
    syncWait(notifier.loadEpg());
    ASSERT_EQ(guide.loads.size(), 2);
    EXPECT_EQ(guide.loads[0], QStringList{u"http://playlist/guide.xml"_s});
    EXPECT_EQ(guide.loads[1], QStringList{u"http://mine/guide.xml"_s});
}
