// Scrolling the whole home tab in a real window (run it under Xvfb, e.g.
// `tests/smoke/xvfb_run.sh 1280x720 build/bench/home_scroll_bench`): `HomeScreen` as the
// dashboard shows it, its `HomeModel` made from the engine's context, over the published
// 200,000-item catalogue of the movies tab benchmarks (60,000 live channels, 120,000 movies,
// 20,000 series) with 40 favourite movies and 40 favourite series, in a test context with one
// profile chosen. A full tab: ten hero and ten trending movies and series, 30 recently added
// titles, TMDB records (poster, backdrop, logo, rating, tagline) for all of them and the
// favourites, and a history of 20 films part-watched by the profile (the continue-watching
// row). The tab moves from top to bottom 60 px a frame, every frame timed
// (scroll_frames.h), and each horizontal row is then moved from its first card to its last.
// The cards' pictures do not load (see the proxy below), so no picture decode is timed.
#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "media_catalogue.h"
#include "metadata/tmdb_models.h"
#include "profiles/profile_provider.h"
#include "scroll_frames.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"
#include "widgets/application_look.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A TMDB record as the trending rows and the hero keep one: poster, backdrop, logo, rating.
TmdbContent homeRecordOf(int id, const QString &title, bool isMovie)
{
    QCborMap logo;
    logo.insert("file_path"_L1, u"/logo%1.png"_s.arg(id));
    logo.insert("iso_639_1"_L1, u"en"_s);
    QCborMap images;
    images.insert("logos"_L1, QCborArray{logo});
    QCborMap map;
    map.insert("id"_L1, id);
    map.insert(isMovie ? "title"_L1 : "name"_L1, title);
    map.insert("media_type"_L1, isMovie ? u"movie"_s : u"tv"_s);
    map.insert("poster_path"_L1, u"/poster%1.jpg"_s.arg(id));
    map.insert("backdrop_path"_L1, u"/backdrop%1.jpg"_s.arg(id));
    map.insert("vote_average"_L1, 5.0 + (id % 40) / 10.0);
    map.insert("overview"_L1, u"The story of %1, told in full."_s.arg(title));
    map.insert("tagline"_L1, u"A tagline for %1"_s.arg(title));
    map.insert("images"_L1, images);
    QString error;
    std::optional<TmdbContent> content = TmdbContent::fromJson(map, &error);
    if (!content)
        qFatal("home bench: a record does not read back: %s", qPrintable(error));
    return *content;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The catalogue's pictures name a host that does not exist: every request goes to a
    // loopback port where nothing listens, so none is looked up or leaves the machine.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, 9));
    TestAppContext test({u"Deniz"_s});
    AppContext &context = test.context();
    syncWait(context.profile().selectProfile(context.profilesList().state().first()));

    MediaBench::MediaCatalogue catalogue;
    const ChannelState &state = catalogue.notifier.state();
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = state.allChannels;
    changes.allSeries = state.allSeries;
    changes.moviesByCategory = state.moviesByCategory;
    changes.seriesByCategory = state.seriesByCategory;
    changes.hiddenGroups = state.hiddenGroups;
    std::vector<CatalogItem> favorites;
    for (int i = 0; i < 40; ++i) {
        favorites.emplace_back(&(*state.allChannels)[size_t(MediaBench::kLive + i * 2999)]);
        favorites.emplace_back(&(*state.allSeries)[size_t(i * 499)]);
    }
    changes.favoriteItems = shareWithOwners(std::move(favorites), {state.allChannels, state.allSeries});
    // The hero and trending rows, the recently added row and a TMDB record for every title
    // the tab shows, as a trending run and a catalogue load leave them.
    auto records = std::make_shared<QHash<QString, TmdbContent>>();
    std::vector<const M3UChannel *> heroMovies, trendingMovies;
    std::vector<const TVSeries *> heroSeries, trendingSeries;
    std::vector<CatalogItem> recent;
    for (int i = 0; i < 10; ++i) {
        const M3UChannel *hero = &(*state.allChannels)[size_t(MediaBench::kLive + 1000 + i * 7)];
        const M3UChannel *trending = &(*state.allChannels)[size_t(MediaBench::kLive + 2000 + i * 11)];
        heroMovies.push_back(hero);
        trendingMovies.push_back(trending);
        heroSeries.push_back(&(*state.allSeries)[size_t(300 + i * 3)]);
        trendingSeries.push_back(&(*state.allSeries)[size_t(600 + i * 5)]);
    }
    for (int i = 0; i < 30; ++i)
        recent.emplace_back(&(*state.allChannels)[size_t(MediaBench::kLive + MediaBench::kMovies - 1 - i)]);
    int tmdbId = 1;
    for (const std::vector<const M3UChannel *> *row : {&heroMovies, &trendingMovies})
        for (const M3UChannel *movie : *row)
            records->insert(movie->key(), homeRecordOf(tmdbId++, movie->name(), true));
    for (const std::vector<const TVSeries *> *row : {&heroSeries, &trendingSeries})
        for (const TVSeries *series : *row)
            records->insert(seriesKeyOf(*series), homeRecordOf(tmdbId++, series->name(), false));
    for (int i = 0; i < 40; ++i) {
        const M3UChannel &movie = (*state.allChannels)[size_t(MediaBench::kLive + i * 2999)];
        const TVSeries &series = (*state.allSeries)[size_t(i * 499)];
        records->insert(movie.key(), homeRecordOf(tmdbId++, movie.name(), true));
        records->insert(seriesKeyOf(series), homeRecordOf(tmdbId++, series.name(), false));
    }
    changes.heroMovies = std::make_shared<const ChannelRefList>(heroMovies.begin(), heroMovies.end());
    changes.trendingMovies = std::make_shared<const ChannelRefList>(trendingMovies.begin(), trendingMovies.end());
    changes.heroSeries = std::make_shared<const SeriesRefList>(heroSeries.begin(), heroSeries.end());
    changes.trendingSeries = std::make_shared<const SeriesRefList>(trendingSeries.begin(), trendingSeries.end());
    changes.recentlyAddedItems = shareWithOwners(std::move(recent), {state.allChannels});
    changes.tmdbDataMapped = records;
    // A history of 20 films the profile stopped a third of the way in, newest first.
    {
        const QString profile = context.profile().state()->id;
        CoreContext &core = context.core();
        const std::shared_ptr<Box> positions = syncWait(core.openBox(QString(Storage::Boxes::history.name)));
        const std::shared_ptr<Box> metas = syncWait(core.openBox(QString(Storage::Boxes::historyMeta.name)));
        const std::shared_ptr<Box> stamps = syncWait(core.openBox(QString(Storage::Boxes::historyTs.name)));
        const std::shared_ptr<Box> lengths = syncWait(core.openBox(QString(Storage::Boxes::durations.name)));
        BoxEntries position, meta, stamp, length;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 20; ++i) {
            const M3UChannel &movie = (*state.allChannels)[size_t(MediaBench::kLive + 5000 + i * 13)];
            const QString key = HistoryKey::of(profile, movie.url());
            const qint64 duration = (90 + i) * 60'000;
            position.append({key, duration / 3});
            meta.append({key, HistoryKey::storedItem(movie)});
            stamp.append({key, now - qint64(i) * 60'000});
            length.append({key, duration});
        }
        syncWait(positions->putAll(position));
        syncWait(metas->putAll(meta));
        syncWait(stamps->putAll(stamp));
        syncWait(lengths->putAll(length));
    }
    QElapsedTimer publishing;
    publishing.start();
    context.channels().publish(changes);
    std::printf("catalogue published on the context: %.1f ms\n", double(publishing.nsecsElapsed()) / 1e6);

    QQmlEngine engine;
    test.attachTo(engine);
    QQuickWindow window;
    QElapsedTimer building;
    building.start();
    QQuickItem *home = ScrollFrames::showTab(engine, window, "import QtQuick\nimport Tivalo\nHomeScreen {}\n", {}, false);
    if (!home)
        return 1;
    const QDeadlineTimer settle(3000);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const int sections = home->property("count").toInt();
    std::printf("home tab: %d sections, content height %.0f px\n", sections, home->property("contentHeight").toDouble());
    int code = ScrollFrames::run(app, window, home, "home tab", sections);
    // The rows that scroll sideways (favourites, recently added), each from its first card to
    // its last, with the tab back at its top.
    home->setProperty("contentY", home->property("originY"));
    std::vector<QQuickItem *> rows;
    std::function<void(QQuickItem *)> find = [&](QQuickItem *at) {
        if (at != home && at->isVisible() && at->inherits("QQuickFlickable")
            && at->property("contentWidth").toDouble() > at->width() + 100)
            rows.push_back(at);
        for (QQuickItem *child : at->childItems())
            find(child);
    };
    find(home);
    for (size_t i = 0; i < rows.size() && code == 0; ++i) {
        QQuickItem *row = rows[i];
        const QByteArray label = "home row " + QByteArray::number(int(i + 1));
        code = ScrollFrames::runSteps(app, window, ScrollFrames::scrollStep(row, Qt::Horizontal), label.constData(),
                                      u"%1 cards, %2 px per frame"_s.arg(row->property("count").toInt()).arg(ScrollFrames::kStepPx));
    }
    return code;
}
