#include "screens/details/movie_detail_model.h"
#include "screens/details/series_detail_model.h"

#include "catalogue/catalog_cache.h"
#include "catalogue/channel_provider.h"
#include "catalogue/history_key.h"
#include "catalogue/title_index.h"
#include "platform/async/one_shot.h"
#include "platform/net/http_client.h"
#include "storage/storage_schema.h"
#include "support/fake_tmdb.h"
#include "support/profile_fixture.h"
#include "support/sync_wait.h"
#include "ui/player_launcher.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

M3UChannel pageMovie(const QString &name, const QString &url, const QString &group = u"Movies"_s)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = url;
    f.group = group;
    f.type = StreamType::movie;
    return M3UChannel(f);
}

M3UChannel pageEpisode(const QString &series, int season, int number)
{
    M3UChannel::Fields f;
    f.name = series + u" S%1E%2"_s.arg(season).arg(number);
    f.url = u"http://cdn.test/%1/%2/%3.mp4"_s.arg(series, QString::number(season), QString::number(number));
    f.group = series;
    f.type = StreamType::series;
    return M3UChannel(f);
}

TVSeries pageSeries(const QString &name, std::optional<QString> seriesId, QMap<int, QList<M3UChannel>> seasons = {},
                    std::optional<QString> releaseDate = std::nullopt, const QString &group = u"Series"_s)
{
    TVSeries::Fields f;
    f.name = name;
    f.group = group;
    f.seriesId = std::move(seriesId);
    f.releaseDate = std::move(releaseDate);
    TVSeries series(f);
    series.seasons = std::move(seasons);
    return series;
}

TmdbContent pageRecord(qint64 id, QCborMap extra)
{
    QCborMap json{{u"id"_s, id}, {u"title"_s, u"T"_s}, {u"name"_s, u"T"_s}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        json.insert(it.key(), it.value());
    return tmdbEntry(json);
}

QStringList urlsOf(const QVariant &list)
{
    QStringList out;
    for (const M3UChannel &channel : PlayerLauncher::channelsOf(list.toList()))
        out.append(channel.url());
    return out;
}

class DetailPageModelsTest : public ::testing::Test {
protected:
    DetailPageModelsTest() : http(user.scheduler)
    {
        ChannelNotifier::Dependencies deps;
        deps.settings = user.settingsBox;
        deps.settingsNotifier = user.settings.get();
        deps.boxes = &user.store;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &user.clock;
        deps.scheduler = &user.scheduler;
        deps.openBox = [this](QString name) { return user.store.openBox(std::move(name)); };
        channels = std::make_unique<ChannelNotifier>(std::move(deps));
        favorites = syncWait(user.store.openBox(QString(Storage::Boxes::favorites.name)));
        history = syncWait(user.store.openBox(QString(Storage::Boxes::history.name)));
        durations = syncWait(user.store.openBox(QString(Storage::Boxes::durations.name)));
        historyTs = syncWait(user.store.openBox(QString(Storage::Boxes::historyTs.name)));
        user.settings->set(Storage::Settings::loginType, u"m3u"_s);
    }

    void publish(std::vector<M3UChannel> movies, std::vector<TVSeries> series = {},
                 QHash<QString, TmdbContent> records = {})
    {
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(std::move(movies));
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::move(series));
        changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(std::move(records));
        changes.hiddenGroups = std::make_shared<const QSet<QString>>();
        channels->publish(changes);
        syncWait(channels->titleIndex().ready());
    }

    DetailPageModel::Dependencies deps()
    {
        DetailPageModel::Dependencies d;
        d.engine.catalogue = channels.get();
        d.engine.settings = user.settings.get();
        d.engine.profile = user.profile.get();
        d.engine.boxes = &user.store;
        d.engine.clock = &user.clock;
        d.favorites = favorites;
        d.history = history;
        d.durations = durations;
        d.scheduler = &user.scheduler;
        d.pushToCloud = [this]() -> QCoro::Task<void> {
            ++pushes;
            if (pushGate)
                co_await pushGate->wait();
        };
        d.openPlayer = [this](const QVariantMap &properties) {
            opened.append(properties);
            return true;
        };
        return d;
    }

    void watched(const M3UChannel &item, qint64 atMs, qint64 positionMs, qint64 durationMs)
    {
        syncWait(historyTs->put(u"default_"_s + HistoryKey::forUrl(item.url()), atMs));
        syncWait(history->put(HistoryKey::of(u"default"_s, item.url()), positionMs));
        syncWait(durations->put(HistoryKey::of(u"default"_s, item.url()), durationMs));
    }

    ProfileFixture user;
    HttpClient http;
    CatalogCache cache{user.dir.path(), QByteArray(32, '\x3a'), &user.store};
    std::unique_ptr<ChannelNotifier> channels;
    std::shared_ptr<Box> favorites;
    std::shared_ptr<Box> history;
    std::shared_ptr<Box> durations;
    std::shared_ptr<Box> historyTs;
    int pushes = 0;
    OneShot *pushGate = nullptr;
    QList<QVariantMap> opened;
};

} // namespace

TEST_F(DetailPageModelsTest, MoviePlaysTheChosenSourceWithTheOthersAsFallbacks)
{
    const M3UChannel a = pageMovie(u"Arrival 4K"_s, u"http://cdn.test/a.mkv"_s);
    const M3UChannel b = pageMovie(u"Arrival FHD"_s, u"http://cdn.test/b.mkv"_s);
    const M3UChannel c = pageMovie(u"Arrival HD"_s, u"http://cdn.test/c.mkv"_s);
    publish({a, b, c, pageMovie(u"Blade Runner"_s, u"http://cdn.test/d.mkv"_s)});
    MovieDetailModel page(deps(), a);
    syncWait(page.engine()->start());
    ASSERT_EQ(page.sourceCount(), 3);
    EXPECT_EQ(page.sourcesLabel(), u"Sources (3)"_s);
    EXPECT_EQ(page.sourceQuality(), u"4K"_s);

    page.chooseSource(1);
    EXPECT_EQ(page.sourceName(), u"Arrival FHD"_s);
    const QVariantList options = page.sourceOptions();
    ASSERT_EQ(options.size(), 3);
    EXPECT_TRUE(options[1].toMap().value(u"selected"_s).toBool());
    EXPECT_FALSE(options[0].toMap().value(u"selected"_s).toBool());

    page.play();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(urlsOf(opened[0].value(u"channels"_s)), QStringList{b.url()});
    EXPECT_EQ(opened[0].value(u"initialIndex"_s).toInt(), 0);
    EXPECT_EQ(urlsOf(opened[0].value(u"fallbackSources"_s)), (QStringList{a.url(), c.url()}));
}

TEST_F(DetailPageModelsTest, FavouritesUseTheProfileKeyAndTheStoredForms)
{
    // An Xtream movie is stored credential-free under "default_" and its item key.
    const M3UChannel movie = pageMovie(u"Heat"_s, u"http://panel.test:8080/movie/ada/secret/77.mkv"_s);
    const TVSeries series = pageSeries(u"Dark"_s, std::nullopt);
    publish({movie}, {series});
    MovieDetailModel moviePage(deps(), movie);
    SeriesDetailModel seriesPage(deps(), series);
    QSignalSpy movieMark(&moviePage, &DetailPageModel::favoriteChanged);

    moviePage.toggleFavorite();
    const QString movieKey = u"default_"_s + HistoryKey::forUrl(movie.url());
    ASSERT_TRUE(favorites->contains(movieKey));
    EXPECT_EQ(favorites->get(movieKey).toMap(), HistoryKey::storedItem(movie));
    EXPECT_FALSE(favorites->get(movieKey).toMap().value(u"url"_s).toString().contains(u"secret"_s));
    EXPECT_TRUE(moviePage.favorite());
    EXPECT_FALSE(movieMark.isEmpty()) << "the box's change redraws the button";

    seriesPage.toggleFavorite();
    ASSERT_TRUE(favorites->contains(u"default_Dark"_s));
    EXPECT_EQ(favorites->get(u"default_Dark"_s).toMap(), series.toJson());

    moviePage.toggleFavorite();
    seriesPage.toggleFavorite();
    EXPECT_FALSE(favorites->contains(movieKey));
    EXPECT_FALSE(favorites->contains(u"default_Dark"_s));
    EXPECT_FALSE(moviePage.favorite());
}

TEST_F(DetailPageModelsTest, LeavingPushesOnceAndPopsWithinTwoSeconds)
{
    const M3UChannel movie = pageMovie(u"Heat"_s, u"http://cdn.test/heat.mkv"_s);
    publish({movie});
    {
        // Back twice quickly: one push, one pop.
        OneShot gate;
        pushGate = &gate;
        MovieDetailModel page(deps(), movie);
        QSignalSpy pops(&page, &DetailPageModel::popRequested);
        page.back();
        page.back();
        EXPECT_TRUE(page.isLeaving());
        gate.complete();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pops.isEmpty(); }, 20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(pushes, 1);
        EXPECT_EQ(pops.size(), 1);
        EXPECT_FALSE(page.isLeaving());
    }
    {
        // A push that never completes: the page leaves after 2 s.
        OneShot never;
        pushGate = &never;
        pushes = 0;
        MovieDetailModel page(deps(), movie);
        QSignalSpy pops(&page, &DetailPageModel::popRequested);
        page.back();
        user.scheduler.advance(DetailPageModel::kLeavePushLimitMs - 1);
        QCoreApplication::processEvents();
        EXPECT_TRUE(pops.isEmpty());
        user.scheduler.advance(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pops.isEmpty(); }, 20000));
        EXPECT_EQ(pushes, 1);
        never.complete();
    }
    {
        // A page closed while the push runs is not popped again.
        OneShot gate;
        pushGate = &gate;
        MovieDetailModel page(deps(), movie);
        QSignalSpy pops(&page, &DetailPageModel::popRequested);
        page.back();
        page.close();
        gate.complete();
        user.scheduler.advance(DetailPageModel::kLeavePushLimitMs);
        QCoreApplication::processEvents();
        EXPECT_TRUE(pops.isEmpty());
    }
    pushGate = nullptr;
}

TEST_F(DetailPageModelsTest, MovieProgressLayoutAndSummary)
{
    const M3UChannel movie = pageMovie(u"Parasite"_s, u"http://cdn.test/parasite.mkv"_s);
    QCborMap extra{{u"genres"_s, QCborArray{QCborMap{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}}}},
                   {u"runtime"_s, 136},
                   {u"release_date"_s, u""_s},
                   {u"vote_average"_s, 8.5},
                   {u"vote_count"_s, 1234}};
    M3UChannel::Fields f = movie.fields();
    f.year = u"2019-05-20"_s;
    f.director = u"  "_s;
    const M3UChannel dated(f);
    publish({dated}, {}, {{dated.url(), pageRecord(496243, extra)}});
    MovieDetailModel page(deps(), dated);

    struct Progress {
        qint64 position;
        double shown;
    };
    const Progress cases[] = {{0, 0}, {1'900, 0}, {2'000, 0.02}, {95'000, 0.95}, {95'100, 0}};
    const QString key = HistoryKey::of(u"default"_s, dated.url());
    syncWait(durations->put(key, 100'000));
    for (const Progress &c : cases) {
        SCOPED_TRACE(c.position);
        syncWait(history->put(key, c.position));
        EXPECT_DOUBLE_EQ(page.progress(), c.shown);
        EXPECT_EQ(page.remainingText().isEmpty(), c.shown == 0);
    }
    syncWait(durations->put(key, 3'930'000 + 100'000));
    syncWait(history->put(key, 100'000));
    EXPECT_EQ(page.remainingText(), u"1h 5m left"_s);

    struct Layout {
        bool tv;
        double width;
        bool leanBack;
        bool heroWide;
    };
    for (const Layout &l : {Layout{false, 899, false, true}, Layout{false, 900, true, true},
                            Layout{true, 640, true, false}, Layout{false, 700, false, false}}) {
        SCOPED_TRACE(l.width);
        page.setTvMode(l.tv);
        page.setWindowWidth(l.width);
        EXPECT_EQ(page.leanBack(), l.leanBack);
        EXPECT_EQ(page.wideActions(), l.leanBack);
        EXPECT_EQ(page.heroWide(), l.heroWide);
    }

    EXPECT_EQ(page.summaryLine(), u"Drama   •   2019   •   2h 16m"_s);
    EXPECT_EQ(page.badgeValue(), u"8.5"_s);
    EXPECT_EQ(page.badgeLabel(), u"TMDB • 1.2K votes"_s);
    EXPECT_EQ(page.rating(), 8.5);
    // No TMDB date: the year of the release date; no director fact for blanks; one source.
    const QVariantList facts = page.facts();
    QStringList texts;
    for (const QVariant &fact : facts)
        texts.append(fact.toMap().value(u"text"_s).toString());
    EXPECT_EQ(texts, (QStringList{u"2019"_s, u"2h 16m"_s, u"Drama"_s}));
}

TEST_F(DetailPageModelsTest, SeriesSummaryYearAndFacts)
{
    QMap<int, QList<M3UChannel>> seasons;
    for (int s = 1; s <= 3; ++s)
        for (int e = 1; e <= 10; ++e)
            seasons[s].append(pageEpisode(u"Narcos"_s, s, e));
    QCborMap extra{{u"genres"_s, QCborArray{QCborMap{{u"id"_s, 80}, {u"name"_s, u"Crime"_s}},
                                            QCborMap{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}}}}};
    struct Case {
        const char *releaseDate;
        QString summary;
    };
    const Case cases[] = {
        {"2008-01-20", u"Crime   •   2008   •   3 Seasons"_s},
        {"20-01-2008", u"Crime   •   3 Seasons"_s}, // a day-first date gives no year
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.releaseDate);
        const TVSeries series = pageSeries(u"Narcos"_s, u"9"_s, seasons, QString::fromLatin1(c.releaseDate));
        publish({}, {series}, {{u"9"_s, pageRecord(63351, extra)}});
        SeriesDetailModel page(deps(), series);
        EXPECT_EQ(page.summaryLine(), c.summary);
        EXPECT_EQ(page.genresLine(), u"Crime, Drama"_s);
    }
    const TVSeries series = pageSeries(u"Narcos"_s, u"9"_s, seasons, u"2008"_s);
    publish({}, {series});
    SeriesDetailModel page(deps(), series);
    QStringList texts;
    for (const QVariant &fact : page.facts())
        texts.append(fact.toMap().value(u"text"_s).toString());
    EXPECT_EQ(texts, (QStringList{u"2008"_s, u"3 Seasons · 30 episodes"_s}));
}

TEST_F(DetailPageModelsTest, SeriesPlayButtonContinuesWhereTheLabelSays)
{
    // Season 1 with four episodes, season 2 with two; 45-minute episodes.
    QMap<int, QList<M3UChannel>> seasons;
    for (int e = 1; e <= 4; ++e)
        seasons[1].append(pageEpisode(u"Dark"_s, 1, e));
    for (int e = 1; e <= 2; ++e)
        seasons[2].append(pageEpisode(u"Dark"_s, 2, e));
    const qint64 episodeMs = 45 * 60'000;
    struct Case {
        const char *what;
        std::optional<std::pair<int, int>> watched; // season, position
        qint64 leftMs;
        int selectSeason;
        QString label;
        int startIndex;
    };
    const Case cases[] = {
        {"nothing watched, season 2 selected", std::nullopt, 0, 2, u"Start (Season 2 Episode 1)"_s, 4},
        {"10 minutes left", std::pair{1, 2}, 10 * 60'000, 1, u"Continue (S1 E3)"_s, 2},
        {"2 minutes left", std::pair{1, 2}, 2 * 60'000, 1, u"Continue (S1 E3)"_s, 2},
        {"30 seconds left", std::pair{1, 2}, 30'000, 1, u"Continue (S1 E4)"_s, 3},
        {"last of season 1, 30 s left", std::pair{1, 3}, 30'000, 1, u"Continue (S2 E1)"_s, 4},
        {"last of all, 30 s left", std::pair{2, 1}, 30'000, 2, u"Continue (S2 E2)"_s, 5},
    };
    qint64 at = 1'000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        syncWait(historyTs->clear());
        const TVSeries series = pageSeries(u"Dark"_s, u"5"_s, seasons);
        publish({}, {series});
        if (c.watched)
            watched(seasons[c.watched->first][c.watched->second], ++at, episodeMs - c.leftMs, episodeMs);
        SeriesDetailModel page(deps(), series);
        page.selectSeason(c.selectSeason);
        EXPECT_EQ(page.selectedSeason(), c.selectSeason);
        EXPECT_EQ(page.playLabel(), c.label);
        opened.clear();
        page.play();
        ASSERT_EQ(opened.size(), 1);
        const QStringList channels = urlsOf(opened[0].value(u"channels"_s));
        EXPECT_EQ(channels.size(), 6) << "the whole series";
        EXPECT_EQ(opened[0].value(u"initialIndex"_s).toInt(), c.startIndex);
    }

    // Nothing watched and an empty selected season: the button names season 1 and does nothing.
    syncWait(historyTs->clear());
    const TVSeries empty = pageSeries(u"Empty"_s, u"6"_s);
    publish({}, {empty});
    SeriesDetailModel page(deps(), empty);
    EXPECT_EQ(page.playLabel(), u"Start (Season 1 Episode 1)"_s);
    opened.clear();
    page.play();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(DetailPageModelsTest, AnotherSeriesSourceReplacesThePage)
{
    const TVSeries a = pageSeries(u"Severance"_s, u"1"_s, {}, std::nullopt, u"A"_s);
    const TVSeries b = pageSeries(u"Severance"_s, u"2"_s, {}, std::nullopt, u"B"_s);
    publish({}, {a, b});
    SeriesDetailModel page(deps(), a);
    syncWait(page.engine()->start());
    ASSERT_EQ(page.sourceCount(), 2);
    QSignalSpy replaced(&page, &DetailPageModel::replaceRequested);
    page.chooseSource(0);
    EXPECT_TRUE(replaced.isEmpty()) << "the opened series itself";
    page.chooseSource(1);
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_TRUE(replaced[0][0].toString().endsWith(u"SeriesDetailScreen.qml"_s));
    const CatalogRef ref = replaced[0][1].toMap().value(u"item"_s).value<CatalogRef>();
    ASSERT_EQ(ref.count(), 1);
    EXPECT_TRUE(ref.isSeries());
    EXPECT_EQ(*std::get<const TVSeries *>(*ref.first()), b);
}
