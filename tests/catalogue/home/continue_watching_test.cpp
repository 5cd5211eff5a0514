#include "catalogue/home/continue_watching.h"

#include "catalogue/home/continue_watching_art.h"
#include "catalogue/history_key.h"
#include "catalogue/search/series_name_index.h"
#include "catalogue/xtream/xtream_title_info.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/one_shot.h"
#include "platform/json.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace continue_watching_test {

constexpr qint64 kMinute = 60'000;
const QString kProfile = u"1700000000000"_s;

M3UChannel movie(const QString &name)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1/movie/"_s + QString(name).replace(u' ', u'_') + u".mp4"_s;
    f.group = u"Films"_s;
    f.type = StreamType::movie;
    return M3UChannel(f);
}

M3UChannel episode(const QString &series, int season, int number, std::optional<QString> streamId = {})
{
    M3UChannel::Fields f;
    f.name = u"%1 S%2E%3"_s.arg(series).arg(season, 2, 10, QChar(u'0')).arg(number, 2, 10, QChar(u'0'));
    // Not an Xtream Codes address: its item key is the address itself.
    f.url = u"http://127.0.0.1/ep/%1-s%2e%3.mkv"_s.arg(QString(series).replace(u' ', u'_')).arg(season).arg(number);
    f.group = series;
    f.type = StreamType::series;
    f.streamId = std::move(streamId);
    return M3UChannel(f);
}

M3UChannel live(const QString &name)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1/live/"_s + name;
    f.group = u"News"_s;
    f.type = StreamType::live;
    return M3UChannel(f);
}

// A series with `episodes` episodes in each of `seasons` seasons (none: no seasons loaded).
TVSeries series(const QString &name, std::optional<QString> id, int seasons, int episodes)
{
    TVSeries::Fields f;
    f.name = name;
    f.seriesId = std::move(id);
    TVSeries one(f);
    for (int s = 1; s <= seasons; ++s)
        for (int e = 1; e <= episodes; ++e)
            one.seasons[s].append(episode(name, s, e));
    return one;
}

// The player's four boxes in a folder of the test's own.
struct History {
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> position, meta, stamps, durations;

    History()
    {
        store.setHome(dir.path());
        position = syncWait(store.openBox(u"history"_s));
        meta = syncWait(store.openBox(u"history_meta"_s));
        stamps = syncWait(store.openBox(u"history_ts"_s));
        durations = syncWait(store.openBox(u"durations"_s));
    }

    // What the player stores for an item watched at `ts` up to `pos` of `dur`.
    QString add(const M3UChannel &item, qint64 ts, qint64 pos, std::optional<qint64> dur = {},
                const QString &profile = kProfile)
    {
        const QString key = HistoryKey::of(profile, item.url());
        syncWait(meta->put(key, HistoryKey::storedItem(item)));
        syncWait(stamps->put(key, ts));
        syncWait(position->put(key, pos));
        if (dur)
            syncWait(durations->put(key, *dur));
        return key;
    }

    ContinueWatching::HistoryBoxes boxes() const { return {position.get(), meta.get(), stamps.get(), durations.get()}; }
};

struct Catalogue {
    ChannelState state;
    std::shared_ptr<const SeriesNameIndex> index;

    explicit Catalogue(std::vector<TVSeries> allSeries = {})
    {
        ChannelState::Changes changes;
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::move(allSeries));
        changes.isLoading = false;
        state = state.copyWith(changes);
        index = SeriesNameIndex::build(state.allSeries);
    }
};

std::vector<ContinueWatchingEntry> collect(const History &history, const Catalogue &catalogue, bool xtream = false,
                                           std::optional<StreamType> filter = {})
{
    ContinueWatching::Input input;
    input.state = &catalogue.state;
    input.seriesIndex = catalogue.index.get();
    input.profileId = kProfile;
    input.typeFilter = filter;
    input.xtreamLogin = xtream;
    return ContinueWatching::collect(history.boxes(), input);
}

QStringList names(const std::vector<ContinueWatchingEntry> &entries)
{
    QStringList out;
    for (const ContinueWatchingEntry &entry : entries)
        out.append(entry.channel.name());
    return out;
}

TEST(ContinueWatchingCollect, MovieThresholds)
{
    struct Case {
        const char *what;
        qint64 pos;
        std::optional<qint64> dur;
        bool shown;
    };
    const Case cases[] = {
        {"89 % with 6.6 min left", 60 * kMinute * 89 / 100, 60 * kMinute, true},
        {"90 %", 60 * kMinute * 90 / 100, 60 * kMinute, false},
        {"5 min left at 87.5 %", 35 * kMinute, 40 * kMinute, false},
        {"5 min 1 s left", 35 * kMinute - 1000, 40 * kMinute, true},
        {"no duration", 80 * kMinute, std::nullopt, true},
    };
    for (const Case &c : cases) {
        History history;
        history.add(movie(u"Film"_s), 1000, c.pos, c.dur);
        const auto entries = collect(history, Catalogue());
        ASSERT_EQ(entries.size(), c.shown ? 1u : 0u) << c.what;
        if (c.shown && !c.dur) {
            EXPECT_EQ(entries[0].pct, 0.0) << c.what;
            EXPECT_EQ(entries[0].dur, 0) << c.what;
        }
    }
}

TEST(ContinueWatchingCollect, OnlyTheProfilesUnfinishedTitlesNewestFirst)
{
    History history;
    history.add(movie(u"Old"_s), 100, kMinute, 90 * kMinute);
    history.add(movie(u"New"_s), 300, kMinute, 90 * kMinute);
    history.add(live(u"News24"_s), 400, kMinute);
    history.add(movie(u"Theirs"_s), 500, kMinute, 90 * kMinute, u"other"_s);
    // A stored value that is not an item drops only its own key.
    syncWait(history.meta->put(kProfile + u"_junk"_s, u"text"_s));
    syncWait(history.stamps->put(kProfile + u"_junk"_s, 600));
    EXPECT_EQ(names(collect(history, Catalogue())), (QStringList{u"New"_s, u"Old"_s}));

    History onlyLive;
    onlyLive.add(live(u"News24"_s), 400, kMinute);
    EXPECT_TRUE(collect(onlyLive, Catalogue()).empty());
}

TEST(ContinueWatchingCollect, FinishedEpisodeMovesOnToTheNextOne)
{
    const Catalogue catalogue({series(u"Dizi"_s, u"77"_s, 2, 3)});
    struct Case {
        const char *what;
        qint64 left;
        QString shown;
    };
    const Case cases[] = {
        {"61 s left: itself", 61'000, u"Dizi S01E03"_s},
        {"60 s left: the next (season 2 follows season 1)", 60'000, u"Dizi S02E01"_s},
    };
    for (const Case &c : cases) {
        History history;
        const qint64 dur = 45 * kMinute;
        const QString key = history.add(episode(u"Dizi"_s, 1, 3), 1000, dur - c.left, dur);
        const auto entries = collect(history, catalogue);
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0].channel.name(), c.shown) << c.what;
        if (c.left == 60'000) {
            // The next episode was never started: its card reads "Next Episode", with the
            // finished episode's duration standing in for its own.
            EXPECT_EQ(entries[0].key, HistoryKey::of(kProfile, episode(u"Dizi"_s, 2, 1).url()));
            EXPECT_EQ(entries[0].pos, 0);
            EXPECT_EQ(entries[0].dur, dur);
            EXPECT_EQ(ContinueWatching::cardLabel(entries[0].pos, entries[0].dur), l10n().nextEpisode());
        } else {
            EXPECT_EQ(entries[0].key, key);
        }
    }

    // The next episode's own progress is shown when it has one.
    History history;
    history.add(episode(u"Dizi"_s, 1, 1), 1000, 45 * kMinute, 45 * kMinute);
    history.add(episode(u"Dizi"_s, 1, 2), 900, 10 * kMinute, 40 * kMinute);
    const auto entries = collect(history, catalogue);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].channel.name(), u"Dizi S01E02"_s);
    EXPECT_EQ(entries[0].pos, 10 * kMinute);
    EXPECT_EQ(entries[0].dur, 40 * kMinute);
    EXPECT_DOUBLE_EQ(entries[0].pct, 0.25);
}

TEST(ContinueWatchingCollect, LastEpisodeFinishedDropsTheSeriesAndItsOlderEpisodes)
{
    const Catalogue catalogue({series(u"Dizi"_s, u"77"_s, 1, 3)});
    History history;
    history.add(episode(u"Dizi"_s, 1, 3), 2000, 44 * kMinute + 30'000, 45 * kMinute);
    history.add(episode(u"Dizi"_s, 1, 1), 1000, 10 * kMinute, 45 * kMinute);
    history.add(movie(u"Film"_s), 500, kMinute, 90 * kMinute);
    EXPECT_EQ(names(collect(history, catalogue)), QStringList{u"Film"_s});
}

TEST(ContinueWatchingCollect, FinishedEpisodeOutsideTheCatalogueNeedsTheProvider)
{
    History history;
    const QString key = history.add(episode(u"Uzak"_s, 1, 4), 1000, 45 * kMinute, 45 * kMinute);
    const auto xtream = collect(history, Catalogue(), true);
    ASSERT_EQ(xtream.size(), 1u);
    EXPECT_TRUE(xtream[0].needsNext);
    EXPECT_EQ(xtream[0].key, key);
    EXPECT_EQ(xtream[0].pos, 0);
    EXPECT_EQ(xtream[0].pct, 0.0);
    EXPECT_EQ(ContinueWatching::cardLabel(xtream[0].pos, xtream[0].dur), l10n().nextEpisode());
    EXPECT_TRUE(collect(history, Catalogue(), false).empty());
}

TEST(ContinueWatchingCollect, OneCardPerSeriesTwentyAtMostAndTheFilter)
{
    const Catalogue catalogue({series(u"Dizi"_s, u"77"_s, 1, 5)});
    History history;
    history.add(episode(u"Dizi"_s, 1, 2), 5000, 5 * kMinute, 45 * kMinute);
    history.add(episode(u"Dizi"_s, 1, 4), 6000, 5 * kMinute, 45 * kMinute);
    for (int i = 0; i < 25; ++i)
        history.add(movie(u"Film %1"_s.arg(i)), 100 + i, kMinute, 90 * kMinute);

    const auto all = collect(history, catalogue);
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all[0].channel.name(), u"Dizi S01E04"_s);
    EXPECT_EQ(all[1].channel.name(), u"Film 24"_s);
    EXPECT_EQ(all[19].channel.name(), u"Film 6"_s);

    const auto movies = collect(history, catalogue, false, StreamType::movie);
    ASSERT_EQ(movies.size(), 20u);
    EXPECT_EQ(movies[0].channel.name(), u"Film 24"_s);
    EXPECT_EQ(movies[19].channel.name(), u"Film 5"_s);

    EXPECT_EQ(names(collect(history, catalogue, false, StreamType::series)), QStringList{u"Dizi S01E04"_s});
}

TEST(ContinueWatchingRemoval, DeletesEveryEpisodeKeyOfTheSeries)
{
    const Catalogue catalogue({series(u"Dizi"_s, u"77"_s, 2, 3)});
    History history;
    const QString shown = history.add(episode(u"Dizi"_s, 2, 1), 3000, kMinute, 45 * kMinute);
    const QString older = history.add(episode(u"Dizi"_s, 1, 2), 2000, kMinute, 45 * kMinute);
    // An episode whose name alone ties it to the series (another group).
    M3UChannel::Fields f;
    f.name = u"Dizi S01E01"_s;
    f.url = u"http://127.0.0.1/elsewhere/1.mkv"_s;
    f.group = u"Yeni"_s;
    f.type = StreamType::series;
    const QString byName = history.add(M3UChannel(f), 1000, kMinute, 45 * kMinute);
    const QString otherSeries = history.add(episode(u"Başka"_s, 1, 1), 900, kMinute, 45 * kMinute);
    const QString otherProfile = history.add(episode(u"Dizi"_s, 1, 1), 800, kMinute, 45 * kMinute, u"other"_s);
    const QString film = history.add(movie(u"Film"_s), 700, kMinute, 90 * kMinute);

    QStringList keys = ContinueWatching::removalKeys(history.boxes(), *catalogue.index, kProfile, shown,
                                                     episode(u"Dizi"_s, 2, 1), {});
    keys.sort();
    QStringList expected{shown, older, byName};
    expected.sort();
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(ContinueWatching::removalKeys(history.boxes(), *catalogue.index, kProfile, film, movie(u"Film"_s), {}),
              QStringList{film});
    Q_UNUSED(otherSeries);
    Q_UNUSED(otherProfile);
}

TEST(ContinueWatchingLabels, TimeLeft)
{
    struct Case {
        qint64 pos;
        qint64 dur;
        QString label;
    };
    const Case cases[] = {
        {kMinute, kMinute + 45 * kMinute + 59'000, l10n().mLeft(45)},
        {kMinute, 61 * kMinute, l10n().hM(1, 0)},
        {kMinute, kMinute + 125 * kMinute, l10n().hM(2, 5)},
        {0, 45 * kMinute, l10n().nextEpisode()},
        {50 * kMinute, 45 * kMinute, l10n().mLeft(0)},
        {kMinute, 0, l10n().mLeft(0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ContinueWatching::cardLabel(c.pos, c.dur), c.label) << c.pos << " of " << c.dur;
}

TEST(ContinueWatchingLocal, EpisodeFoundByUrlOrStreamIdAcrossSeasons)
{
    TVSeries withIds = series(u"Dizi"_s, u"77"_s, 0, 0);
    for (int s : {2, 1})
        for (int e = 1; e <= 2; ++e)
            withIds.seasons[s].append(episode(u"Dizi"_s, s, e, QString::number(s * 100 + e)));
    const Catalogue catalogue({withIds});

    const std::optional<EpisodeListPosition> byUrl = ContinueWatching::resolveLocal(*catalogue.index, episode(u"Dizi"_s, 2, 1));
    ASSERT_TRUE(byUrl);
    EXPECT_EQ(byUrl->index, 2);
    EXPECT_EQ(byUrl->season, 2);
    EXPECT_EQ(byUrl->channels.size(), 4);
    EXPECT_EQ(byUrl->channels[2].name(), u"Dizi S02E01"_s);

    M3UChannel::Fields moved;
    moved.name = u"Dizi S01E02"_s;
    moved.url = u"http://127.0.0.1/new-address/102.mkv"_s;
    moved.group = u"Dizi"_s;
    moved.type = StreamType::series;
    moved.streamId = u"102"_s;
    const std::optional<EpisodeListPosition> byId = ContinueWatching::resolveLocal(*catalogue.index, M3UChannel(moved));
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->index, 1);

    // Seasons fetched this run are read instead of the published (empty) ones.
    const Catalogue bare({series(u"Uzak"_s, u"9"_s, 0, 0)});
    EXPECT_FALSE(ContinueWatching::resolveLocal(*bare.index, episode(u"Uzak"_s, 1, 2)));
    ContinueWatchingArt::FetchedSeasons fetched;
    fetched[u"9"_s] = series(u"Uzak"_s, u"9"_s, 1, 3).seasons;
    const auto found = ContinueWatching::resolveLocal(*bare.index, episode(u"Uzak"_s, 1, 2), &fetched);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->index, 1);
    EXPECT_TRUE(bare.state.allSeries->front().seasons.isEmpty());
}

TEST(ContinueWatchingArtTest, SeriesCandidatesAndRecords)
{
    // Two series of one folded name: the one with seasons is found first.
    const Catalogue catalogue({series(u"[TR] Dizi"_s, u"1"_s, 0, 0), series(u"Dizi"_s, u"2"_s, 1, 3)});
    const M3UChannel item = episode(u"Dizi"_s, 1, 3);
    const auto candidates = ContinueWatchingArt::findSeriesCandidates(*catalogue.index, item);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0]->seriesId(), u"2"_s);
    EXPECT_EQ(candidates[1]->seriesId(), u"1"_s);

    // The episode finds its series' record under the series id; a movie only its own.
    auto records = std::make_shared<QHash<QString, TmdbContent>>();
    records->insert(u"2"_s, *TmdbContent::fromJson(QCborMap{{u"id"_s, 42}, {u"name"_s, u"Dizi"_s}}));
    const M3UChannel film = movie(u"Film"_s);
    records->insert(film.key(), *TmdbContent::fromJson(QCborMap{{u"id"_s, 7}, {u"title"_s, u"Film"_s}}));
    ChannelState::Changes changes;
    changes.tmdbDataMapped = records;
    const ChannelState state = catalogue.state.copyWith(changes);
    EXPECT_EQ(ContinueWatchingArt::tmdbFor(state, *catalogue.index, item)->id(), 42);
    EXPECT_EQ(ContinueWatchingArt::tmdbFor(state, *catalogue.index, film)->id(), 7);
    EXPECT_FALSE(ContinueWatchingArt::tmdbFor(state, *catalogue.index, movie(u"Other"_s)));

    // Without a record the item's own logo is its picture.
    ContinueWatchingArt art({});
    M3UChannel::Fields f;
    f.name = u"Other"_s;
    f.url = u"http://127.0.0.1/movie/other.mp4"_s;
    f.logo = u"http://127.0.0.1/logo.png"_s;
    f.type = StreamType::movie;
    EXPECT_EQ(art.imageUrl(state, *catalogue.index, M3UChannel(f)), u"http://127.0.0.1/logo.png"_s);
}

TEST(ContinueWatchingArtTest, MovieMatchedOncePerRun)
{
    QStringList asked;
    OneShot release;
    std::optional<TmdbContent> answer; // none: the match finds nothing
    ContinueWatchingArt::Dependencies deps;
    deps.match = [&](QString name, QString type, std::optional<QString> year) -> QCoro::Task<std::optional<TmdbContent>> {
        asked.append(name + u'|' + type + u'|' + year.value_or(u"-"_s));
        co_await release.wait();
        co_return answer;
    };
    ContinueWatchingArt art(deps);
    QStringList stored;
    const auto store = [&](const QString &key, const TmdbContent &) { stored.append(key); };
    const Catalogue catalogue;
    const M3UChannel film = movie(u"Film 2019"_s);

    // Rebuilt rows ask again while the match runs: one match at a time per movie.
    art.ensureMovieMatch(catalogue.state, film, store);
    art.ensureMovieMatch(catalogue.state, film, store);
    art.ensureMovieMatch(catalogue.state, episode(u"Dizi"_s, 1, 1), store);
    EXPECT_EQ(asked, QStringList{u"Film 2019|movie|2019"_s});
    EXPECT_TRUE(art.isMatching(film.url()));
    release.complete();
    syncWait(release.wait());
    QCoreApplication::processEvents();
    EXPECT_FALSE(art.isMatching(film.url()));
    EXPECT_TRUE(art.hasFailed(film.url()));
    EXPECT_TRUE(stored.isEmpty());

    // A movie that found nothing is not matched again in this run.
    art.ensureMovieMatch(catalogue.state, film, store);
    EXPECT_EQ(asked.size(), 1);

    // A found record is stored under the movie's item key.
    answer = *TmdbContent::fromJson(QCborMap{{u"id"_s, 5}, {u"title"_s, u"Other"_s}});
    const M3UChannel other = movie(u"Other"_s);
    art.ensureMovieMatch(catalogue.state, other, store);
    QCoreApplication::processEvents();
    EXPECT_EQ(stored, QStringList{other.key()});
    EXPECT_FALSE(art.hasFailed(other.url()));
}

XtreamTitleInfo::EpisodeContext remoteContext()
{
    XtreamTitleInfo::EpisodeContext context;
    context.server = u"http://p.example/"_s;
    context.username = u"u"_s;
    context.password = u"p"_s;
    context.seriesName = u"Dizi"_s;
    context.seriesLogo = u"http://img.example/dizi.jpg"_s;
    context.untitledName = [](const QString &number) -> QString { return u"Episode "_s + number; };
    return context;
}

// The "episodes" value of an answer, read as the panel client reads it (keys in answer order).
QCborValue jsonValue(const char *json)
{
    return Json::parse(QByteArrayView(json)).toMap().value(u"episodes"_s);
}

TEST(ContinueWatchingRemote, EpisodesAsAMapAreReadElementByElement)
{
    // The shared reader as the row uses it: season keys in the panel's order ("2" before
    // "1"), one key that is no number, and every kind of broken element beside good ones.
    const QCborValue episodes = jsonValue(R"({"episodes":{
        "2":[{"id":"21","episode_num":"1","title":"Two One","container_extension":"mkv",
              "info":{"movie_image":"http://img.example/21.jpg","plot":"P","duration":"00:42:00"}},
             {"id":22,"episode_num":2,"container_extension":"exe/../x"}],
        "1":[{"id":"11","episode_num":1,"title":"One One"},
             "not an element",
             {"id":"12","title":5},
             {"id":"13/../../etc","title":"Escape"},
             {"title":"No id"},
             {"id":"14","title":null,"episode_num":"x"}],
        "extra":{"id":"99"}}})");
    const XtreamTitleInfo::Episodes read = XtreamTitleInfo::readEpisodes(episodes, remoteContext());
    ASSERT_EQ(read.shape, XtreamTitleInfo::Episodes::Shape::map);
    EXPECT_EQ(read.seasonOrder, (QList<int>{2, 1, 3}));
    const QList<M3UChannel> second = read.seasons.value(2);
    ASSERT_EQ(second.size(), 2);
    const M3UChannel &first = second[0];
    EXPECT_EQ(first.name(), u"Two One"_s);
    EXPECT_EQ(first.url(), u"http://p.example/series/u/p/21.mkv"_s);
    EXPECT_EQ(first.logo(), u"http://img.example/21.jpg"_s);
    EXPECT_EQ(first.group(), u"Dizi"_s);
    EXPECT_EQ(first.type(), StreamType::series);
    EXPECT_EQ(first.streamId(), u"21"_s);
    EXPECT_EQ(first.plot(), u"P"_s);
    EXPECT_EQ(first.duration(), u"00:42:00"_s);
    const M3UChannel &untitled = second[1];
    EXPECT_EQ(untitled.name(), u"Episode 2"_s);
    EXPECT_EQ(untitled.url(), u"http://p.example/series/u/p/22.mp4"_s);
    EXPECT_EQ(untitled.logo(), u"http://img.example/dizi.jpg"_s);
    // Season 1 keeps its good elements; "extra" is no number and no list: it becomes an
    // empty season after the largest numbered one and takes nothing away.
    QStringList names;
    for (const M3UChannel &e : read.seasons.value(1))
        names.append(e.name());
    EXPECT_EQ(names, (QStringList{u"One One"_s, u"Episode x"_s}));
    EXPECT_TRUE(read.seasons.value(3).isEmpty());
    EXPECT_EQ(read.episodeNumbers.value(u"21"_s), 1);
    EXPECT_EQ(read.episodeNumbers.value(u"22"_s), 2);
    EXPECT_FALSE(read.episodeNumbers.contains(u"14"_s));
}

TEST(ContinueWatchingRemote, EpisodesThatAreNoMapArePassedOver)
{
    struct Case {
        const char *json;
        QString kind;
    };
    const Case cases[] = {
        {R"({"episodes":[{"id":"1","title":"A"}]})", u"list"_s},
        {R"({"episodes":"none"})", u"text"_s},
        {R"({"episodes":null})", u"null"_s},
        {R"({"other":1})", u"missing"_s},
    };
    for (const Case &c : cases) {
        const QCborValue value = jsonValue(c.json);
        const XtreamTitleInfo::Episodes read = XtreamTitleInfo::readEpisodes(value, remoteContext());
        EXPECT_NE(read.shape, XtreamTitleInfo::Episodes::Shape::map) << c.json;
        EXPECT_TRUE(read.seasons.isEmpty()) << c.json;
        EXPECT_EQ(ContinueWatching::kindOf(value), c.kind) << c.json;
    }
}

TEST(ContinueWatchingRemote, SeasonHoldingTheEpisodeInAnswerOrder)
{
    const QCborValue episodes = jsonValue(R"({"episodes":{"3":[{"id":"31","title":"x"}],
        "1":[{"id":"11","title":"a"},{"id":"12","title":"b"}]}})");
    const XtreamTitleInfo::Episodes read = XtreamTitleInfo::readEpisodes(episodes, remoteContext());
    M3UChannel::Fields byUrl;
    byUrl.name = u"Dizi S01E02"_s;
    byUrl.url = u"http://p.example/series/u/p/12.mp4"_s;
    byUrl.type = StreamType::series;
    EXPECT_EQ(XtreamTitleInfo::seasonHolding(read, M3UChannel(byUrl)), 1);
    M3UChannel::Fields byId = byUrl;
    byId.url = u"http://elsewhere.example/x.ts"_s;
    byId.streamId = u"31"_s;
    EXPECT_EQ(XtreamTitleInfo::seasonHolding(read, M3UChannel(byId)), 3);
    byId.streamId = u"77"_s;
    EXPECT_EQ(XtreamTitleInfo::seasonHolding(read, M3UChannel(byId)), 0);
}

} // namespace continue_watching_test
