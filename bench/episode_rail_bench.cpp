// The series page's episode block over a series of 20 seasons of 50 episodes, in a real
// window (run it under Xvfb; frames timed as in scroll_frames.h):
// - the lean-back layout's episode rail moved card by card through a season, one card per
//   frame (each move scrolls the strip over 220 ms to centre the card);
// - the scrolling layout's episode tiles scrolled through a season, 60 px per frame;
// - a season switch: from the choice until the frame with the new season's cards is on
//   screen;
// - the progress map of a 50-episode season, read from real history and duration boxes
//   (Google Benchmark), with its first call in this process as the cold figure.
// Every episode has a TMDB still: the season answers come from the loopback TMDB and the
// pictures (300 x 169 JPEGs, one of its own per episode, as TMDB's "w300" size) from a
// loopback image service, through the image cache and its provider as the program shows
// them. The rail and the tiles each make a cold pass (nothing cached) and a warm one (the
// pictures on disk and in the views' cache).
#include "bench_figures.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/home/episode_still_service.h"
#include "catalogue/history_key.h"
#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/net/http_client.h"
#include "scroll_frames.h"
#include "screens/details/series_detail_model.h"
#include "storage/box_store.h"
#include "storage/item_key.h"
#include "storage/storage_schema.h"
#include "support/fake_tmdb.h"
#include "support/fake_tmdb_server.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"
#include "ui/cached_image_provider.h"
#include "widgets/application_look.h"

#include <QBuffer>
#include <QImage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSeasons = 20;
constexpr int kEpisodes = 50;
constexpr qint64 kTmdbId = 91001;

// A still of its own for season `s`, episode `e`: a JPEG with detail, so that its decode
// costs what a photograph's does.
QByteArray stillPicture(int s, int e)
{
    QImage image(QSize(300, 169), QImage::Format_RGB32);
    const int seed = s * 100 + e;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 3 + seed * 7) % 256, (y * 5 + seed) % 256, ((x ^ y) + seed * 13) % 256);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// The loopback TMDB with every season's episodes and stills, the image service with every
// still, and the image cache the views load them through.
struct StillServers {
    FakeTmdbServer tmdb;
    HttpTestServer images;
    QTemporaryDir dir;
    HttpClient http;
    std::unique_ptr<ImageFileCache> cache;
    std::unique_ptr<TmdbService> service;
    std::unique_ptr<EpisodeStillService> stills;
    TmdbContent record;

    StillServers()
    {
        for (int s = 1; s <= kSeasons; ++s) {
            QCborArray episodes;
            for (int e = 1; e <= kEpisodes; ++e) {
                TmdbEpisode episode;
                episode.id = kTmdbId * 10'000 + s * 100 + e;
                episode.seasonNumber = s;
                episode.episodeNumber = e;
                episode.name = u"Chapter %1"_s.arg(e);
                episode.stillPath = u"/s%1e%2.jpg"_s.arg(s).arg(e);
                episode.airDate = u"2021-03-%1"_s.arg(e % 28 + 1, 2, 10, QChar(u'0'));
                episodes.append(episode.toJson());
                images.route("GET", u"/t/p/w300/s%1e%2.jpg"_s.arg(s).arg(e),
                             HttpTestResponse{.body = stillPicture(s, e)});
            }
            tmdb.setAnswer(u"/tv/%1/season/%2"_s.arg(kTmdbId).arg(s), 200,
                           Json::write(QCborMap{{u"episodes"_s, episodes}}));
        }
        cache = std::make_unique<ImageFileCache>(
            http, Scheduler::system(),
            ImageCacheConfig{.folder = dir.filePath(u"images"_s), .indexFile = dir.filePath(u"index.json"_s)});
        TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), tmdb.apiBase(),
                                   images.url(u"/t/p/"_s).toString()};
        config.apiLanguage = [] { return u"en-US"_s; };
        config.maxPerSecond = 0;
        service = std::make_unique<TmdbService>(config, Scheduler::system(), nullptr);
        stills = std::make_unique<EpisodeStillService>(
            EpisodeStillService::Dependencies{service.get(), &Scheduler::system(), [] { return u"en-US"_s; }});
        record = tmdbEntry(QCborMap{{u"id"_s, kTmdbId}, {u"name"_s, u"Long Road"_s}});
        // The seasons' stills known before the page opens, as a page opened a second time finds them.
        for (int s = 1; s <= kSeasons; ++s)
            syncWait(stills->ensure(record, s));
    }
};

TVSeries longSeries()
{
    QMap<int, QList<M3UChannel>> seasons;
    for (int s = 1; s <= kSeasons; ++s) {
        for (int e = 1; e <= kEpisodes; ++e) {
            M3UChannel::Fields f;
            f.name = u"Long Road S%1E%2"_s.arg(s).arg(e);
            f.url = u"http://panel.example:8080/series/u/p/%1.mkv"_s.arg(s * 1000 + e);
            f.type = StreamType::series;
            f.plot = u"What happens in episode %1 of season %2, told in two lines or so."_s.arg(e).arg(s);
            f.duration = u"0:45:00"_s;
            seasons[s].append(M3UChannel(f));
        }
    }
    TVSeries::Fields f;
    f.name = u"Long Road"_s;
    f.group = u"Series"_s;
    f.seriesId = u"9001"_s;
    TVSeries series(f);
    series.seasons = seasons;
    return series;
}

struct Boxes {
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> history;
    std::shared_ptr<Box> durations;

    explicit Boxes(const TVSeries &series)
    {
        store.setHome(dir.path());
        history = syncWait(store.openBox(QString(Storage::Boxes::history.name)));
        durations = syncWait(store.openBox(QString(Storage::Boxes::durations.name)));
        // Every episode of the first season started, so every entry is read.
        for (const M3UChannel &episode : series.seasons.value(1)) {
            syncWait(history->put(HistoryKey::of(u"default"_s, episode.url()), qint64(600'000)));
            syncWait(durations->put(HistoryKey::of(u"default"_s, episode.url()), qint64(2'700'000)));
        }
    }
};

ChannelNotifier &catalogue()
{
    static ChannelNotifier *notifier = new ChannelNotifier(ChannelNotifier::Dependencies{});
    return *notifier;
}

// The series' TMDB record in the catalogue, as the page finds it.
void publishRecord(const TVSeries &series, const TmdbContent &record)
{
    ChannelState::Changes changes;
    changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(
        QHash<QString, TmdbContent>{{ItemKey::forUrl(*series.seriesId()), record}});
    catalogue().publish(changes);
}

SeriesDetailModel *makePage(const TVSeries &series, Boxes &boxes, QObject *parent,
                            EpisodeStillService *stills = nullptr)
{
    DetailPageModel::Dependencies d;
    d.engine.catalogue = &catalogue();
    d.engine.stills = stills;
    d.engine.clock = &Clock::system();
    d.history = boxes.history;
    d.durations = boxes.durations;
    return new SeriesDetailModel(std::move(d), series, parent);
}

TVSeries &benchSeries()
{
    static TVSeries *series = new TVSeries(longSeries());
    return *series;
}

Boxes &benchBoxes()
{
    static Boxes *boxes = new Boxes(benchSeries());
    return *boxes;
}

void BM_ProgressMapOfA50EpisodeSeason(benchmark::State &state)
{
    QObject owner;
    SeriesDetailModel *page = makePage(benchSeries(), benchBoxes(), &owner);
    page->selectSeason(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(page->progressMap().size());
}
BENCHMARK(BM_ProgressMapOfA50EpisodeSeason)->Unit(benchmark::kMicrosecond);

// The GUI thread's CPU time so far, in ms: the load-independent part of a switch.
double guiThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct SwitchCost {
    double wallMs = 0; // from the choice until the frame showing it has been swapped
    double guiCpuMs = 0; // the GUI thread's CPU over that time
};

SwitchCost seasonSwitch(QQuickWindow &window, SeriesDetailModel &page, int season)
{
    QElapsedTimer timer;
    QEventLoop loop;
    const QMetaObject::Connection swapped =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    const double cpuBefore = guiThreadCpuMs();
    timer.start();
    page.selectSeason(season);
    window.update();
    loop.exec();
    QObject::disconnect(swapped);
    return {msSince(timer), guiThreadCpuMs() - cpuBefore};
}

// Ten switches (seasons 2 to 11), reported as worst and mean of both figures.
void reportSwitches(QQuickWindow &window, SeriesDetailModel &page, const char *what)
{
    SwitchCost worst;
    SwitchCost sum;
    for (int season = 2; season <= 11; ++season) {
        const SwitchCost cost = seasonSwitch(window, page, season);
        worst.wallMs = std::max(worst.wallMs, cost.wallMs);
        worst.guiCpuMs = std::max(worst.guiCpuMs, cost.guiCpuMs);
        sum.wallMs += cost.wallMs;
        sum.guiCpuMs += cost.guiCpuMs;
    }
    std::printf("season switch (%s, %d each): wall worst %.2f ms, mean %.2f ms; GUI thread CPU worst %.2f ms, "
                "mean %.2f ms over 10 switches\n",
                what, kEpisodes, worst.wallMs, sum.wallMs / 10, worst.guiCpuMs, sum.guiCpuMs / 10);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    const TVSeries &series = benchSeries();
    Boxes &boxes = benchBoxes();
    {
        QObject owner;
        SeriesDetailModel *page = makePage(series, boxes, &owner);
        QElapsedTimer timer;
        timer.start();
        const qsizetype read = page->progressMap().size();
        std::printf("progress_map_50_episodes_cold: %.3f ms (%lld episodes)\n", msSince(timer), qlonglong(read));
    }

    StillServers servers;
    publishRecord(series, servers.record);
    int failed = 0;
    {
        // The rail, moved card by card along season 1, cold then warm.
        QObject owner;
        SeriesDetailModel *page = makePage(series, boxes, &owner, servers.stills.get());
        page->setTvMode(true);
        QQmlEngine engine;
        auto *provider = new CachedImageProvider(*servers.cache);
        engine.addImageProvider(u"cache"_s, provider);
        QQuickWindow window;
        QQuickItem *root = ScrollFrames::showTab(
            engine, window,
            "import QtQuick\nimport Tivalo\nItem {\n    property SeriesDetailModel page\n"
            "    EpisodeRail { objectName: \"rail\"; width: parent.width; tvMode: true; model: page.episodeList }\n}\n",
            {{u"page"_s, QVariant::fromValue(page)}}, false);
        QQuickItem *rail = root ? root->findChild<QQuickItem *>(u"rail"_s) : nullptr;
        if (!rail)
            return 1;
        window.requestActivate();
        int next = 0;
        const auto step = [&] {
            if (next >= kEpisodes)
                return false;
            QMetaObject::invokeMethod(rail, "focusCard", Q_ARG(QVariant, next));
            ++next;
            return true;
        };
        failed |= ScrollFrames::runSteps(app, window, step, "episode rail (cold)",
                                         u"%1 cards, one card per frame"_s.arg(kEpisodes));
        std::printf("episode rail (cold): %lld stills decoded\n", static_cast<long long>(provider->decodes()));
        // Back along the same cards, their pictures now cached.
        int back = kEpisodes - 1;
        const auto stepBack = [&] {
            if (back <= 0)
                return false;
            --back;
            QMetaObject::invokeMethod(rail, "focusCard", Q_ARG(QVariant, back));
            return true;
        };
        failed |= ScrollFrames::runSteps(app, window, stepBack, "episode rail (warm)",
                                         u"%1 cards back, one card per frame"_s.arg(kEpisodes));
        std::printf("episode rail (warm): %lld stills decoded in all\n", static_cast<long long>(provider->decodes()));
        // Season switches of the lean-back layout: the rail's cards made anew.
        reportSwitches(window, *page, "rail cards");
    }
    {
        // The scrolling layout's tiles of season 1, scrolled through.
        QObject owner;
        SeriesDetailModel *page = makePage(series, boxes, &owner, servers.stills.get());
        page->setWindowWidth(800);
        page->selectSeason(12); // not yet shown by the rail: its pictures are fetched cold
        QQmlEngine engine;
        auto *provider = new CachedImageProvider(*servers.cache);
        engine.addImageProvider(u"cache"_s, provider);
        QQuickWindow window;
        QQuickItem *root = ScrollFrames::showTab(
            engine, window,
            "import QtQuick\nimport Tivalo\nFlickable {\n    id: list\n    objectName: \"list\"\n"
            "    property SeriesDetailModel page\n    contentHeight: block.height\n"
            "    DetailSeasonsBlock { id: block; width: list.width; series: list.page;\n"
            "        visibleTop: list.contentY - block.y; visibleBottom: list.contentY + list.height - block.y }\n}\n",
            {{u"page"_s, QVariant::fromValue(page)}}, false);
        QQuickItem *list = root && root->objectName() == u"list" ? root : nullptr;
        if (!list)
            return 1;
        failed |= ScrollFrames::run(app, window, list, "episode tiles scroll (cold)", kEpisodes);
        std::printf("episode tiles scroll (cold): %lld stills decoded\n", static_cast<long long>(provider->decodes()));
        // Back up through the same tiles, their pictures now cached.
        const auto stepUp = [list] {
            const double at = list->property("contentY").toDouble();
            const double top = list->property("originY").toDouble();
            if (at <= top)
                return false;
            list->setProperty("contentY", std::max(top, at - ScrollFrames::kStepPx));
            return true;
        };
        failed |= ScrollFrames::runSteps(app, window, stepUp, "episode tiles scroll (warm)",
                                         u"%1 rows back up, %2 px per frame"_s.arg(kEpisodes).arg(ScrollFrames::kStepPx));
        std::printf("episode tiles scroll (warm): %lld stills decoded in all\n", static_cast<long long>(provider->decodes()));
        // Season switches of the scrolling layout: the tiles in the window made at once,
        // those near it between frames.
        reportSwitches(window, *page, "tiles");
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed;
}
