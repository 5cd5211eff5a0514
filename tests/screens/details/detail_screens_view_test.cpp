// The movie and series detail pages as QML draws them: both layouts load without warnings
// and show outside names as plain text; in TV mode the play button has the focus, every
// control is reached by the arrows, and Back leaves through the cloud push. With
// TIVALO_DETAIL_SHOTS set to a folder, each scene is also saved there as a picture.
#include "screens/details/movie_detail_model.h"
#include "screens/details/series_detail_model.h"
#include "screens/details/episode_list_model.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/home/episode_still_service.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "catalogue/search/similar_titles.h"
#include "catalogue/notifier/title_index.h"
#include "l10n/app_locale.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_service.h"
#include "platform/json.h"
#include "platform/net/http_client.h"
#include "storage/storage_schema.h"
#include "platform/async/one_shot.h"
#include "support/arrow_reach.h"
#include "support/fake_tmdb.h"
#include "support/fake_tmdb_server.h"
#include "support/http_test_server.h"
#include "support/profile_fixture.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "app_context.h"
#include "system/core_context.h"
#include "widgets/episode_rail_rules.h"
#include "widgets/focus/directional_focus.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// English only, or, with pictures asked for, English, German and Arabic.
QStringList shotLanguages()
{
    // A variable that is set but blank counts as empty here, so it also gives the English-only
    // run. Pictures triple the scenes of the tests that loop over this list, which is why the
    // extra languages depend on the request.
    return qEnvironmentVariableIsEmpty("TIVALO_DETAIL_SHOTS") ? QStringList{u"en"_s}
                                                               : QStringList{u"en"_s, u"de"_s, u"ar"_s};
}

// Long seasons of one series (a source of its own); the first season's plots read "Plot of
// episode <n>.", a later season's "Plot of episode <n> of season <s>.".
TVSeries detailLongSeason(int count, int seasons = 1)
{
    // Keys are season numbers counted from 1, while each season's list is indexed from 0. Episode
    // 5 of season 1 is therefore seasons[1][4]. With `count` 0 no key is ever created and the
    // series has no seasons at all.
    QMap<int, QList<M3UChannel>> bySeason;
    for (int s = 1; s <= seasons; ++s) {
        for (int e = 1; e <= count; ++e) {
            M3UChannel::Fields f;
            f.name = u"Harbour S%1E%2"_s.arg(s).arg(e);
            // Season and episode are both part of the address because the tests use it as an
            // episode's identity: history, durations and download items are stored under it. Two
            // episodes with one address would share their progress.
            f.url = u"http://127.0.0.1:9/harbour/%1/%2.mp4"_s.arg(s).arg(e);
            f.type = StreamType::series;
            // The season in the later plots lets a test tell a real season switch from tiles left
            // over from the season before. Tile names carry a position only, so tile 0 has the
            // same name in both seasons and just its plot differs.
            f.plot = s == 1 ? u"Plot of episode %1."_s.arg(e) : u"Plot of episode %1 of season %2."_s.arg(e).arg(s);
            f.duration = u"45"_s;
            bySeason[s].append(M3UChannel(f));
        }
    }
    TVSeries::Fields f;
    f.name = u"Harbour"_s;
    f.group = u"Series"_s;
    // The TMDB records published by the tests are keyed by this id: publishRowsSeries and the
    // artwork test both store Harbour's record under "77". A changed id here would leave the
    // series without its cast, trailers and similar titles.
    f.seriesId = u"77"_s;
    TVSeries series(f);
    series.seasons = bySeason;
    return series;
}

// A landscape in a still's 16:9 shape, its colours and sun turned by `n`, as PNG bytes.
QByteArray detailStillPng(int n)
{
    // An image made from a size alone starts with undefined pixels. The gradient fill below covers
    // the whole rectangle, so none of them reach the PNG.
    QImage image(QSize(480, 270), QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 270);
    // The remainder keeps the hue within 0 to 359, which fromHsv requires, and holds only for an
    // `n` that is not negative. For season 1, episode 1, serveStills passes 101: 101 * 47 = 4747,
    // which leaves hue 67 at the top and 107 at the bottom.
    sky.setColorAt(0, QColor::fromHsv((n * 47) % 360, 110, 235));
    sky.setColorAt(1, QColor::fromHsv((n * 47 + 40) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 232, 170));
    // The centre moves between x = 80 and x = 399, so with a radius of 34 the sun stays inside the
    // 480 pixels. For n = 101 it is 6161 % 320 = 81, which puts the centre at 161.
    painter.drawEllipse(QPointF(80 + (n * 61) % 320, 80), 34, 34);
    painter.setBrush(QColor::fromHsv((n * 47 + 150) % 360, 150, 70));
    painter.drawPolygon(QPolygonF{{0, 270}, {0, 185}, {150, 140}, {300, 205}, {480, 150}, {480, 270}});
    // Painting has to end before the image is saved, because an active painter still holds the
    // image as its device.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix from which Qt could choose one.
    image.save(&buffer, "PNG");
    return bytes;
}

// Waits until no picture shown in the window is still loading (each is drawn or failed).
void detailPicturesSettle(QmlScene &scene)
{
    // A std::function is used since the lambda calls itself: it captures its own variable by
    // reference, which `auto` would not allow. A hidden item ends the search for its whole branch,
    // so pictures nobody can see do not hold the test up.
    const std::function<bool(QQuickItem *)> loading = [&](QQuickItem *item) {
        if (!item->isVisible())
            return false;
        // Pictures are recognised by their `imageUrl` property and not by their type. One without
        // an address is passed over, and so is one that failed, because its status is then no
        // longer Loading. A missing picture therefore cannot make the wait run to its limit.
        if (item->metaObject()->indexOfProperty("imageUrl") >= 0 && !item->property("imageUrl").toString().isEmpty()
            && item->property("status").toInt() == 2 /* Image.Loading */)
            return true;
        const QList<QQuickItem *> children = item->childItems();
        return std::any_of(children.begin(), children.end(), loading);
    };
    // Running out of time records a failure but does not stop the function, so the caller still
    // gets its picture, which shows what was missing.
    if (!QTest::qWaitFor([&] { return !loading(scene.window()->contentItem()); }, 10000))
        ADD_FAILURE() << "a picture is still loading";
    scene.settle();
}

// Saves the window as a PNG called `name` in the requested folder, once its pictures have loaded.
// Tests may call it in any run, since it does nothing without a folder. An existing file of that
// name is replaced, so callers put language, layout and size into the name.
void saveDetailShot(QmlScene &scene, const QString &name)
{
    const QString folder = qEnvironmentVariable("TIVALO_DETAIL_SHOTS");
    // Leaving before detailPicturesSettle spares an ordinary run the wait for pictures, up to ten
    // seconds a scene, and the failure that wait can add.
    if (folder.isEmpty())
        return;
    detailPicturesSettle(scene);
    // mkpath also creates missing parent folders and succeeds when the folder is already there, so
    // it can run before each picture.
    QDir().mkpath(folder);
    scene.window()->grabWindow().save(folder + u'/' + name + u".png"_s);
}

// A catalogue with two sources of one film and of one series, TMDB records for both, and
// names that would turn into markup if a view took them as rich text.
class DetailScreensViewTest : public ::testing::Test {
protected:
    // `http` takes the scheduler of `user`, which works because `user` is declared before it.
    // Members are built in the order of their declaration, whatever order an initialiser list
    // uses.
    DetailScreensViewTest() : http(user.scheduler)
    {
        // The notifier receives pointers into the fixture: settings, boxes, cache, clock and
        // scheduler. All of these members are declared above `channels`, so they are built before
        // it and destroyed after it.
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
        // The three boxes are opened to the end here and kept, because deps() hands the same
        // shared boxes to every page. A test that writes to `history` or `durations` thus writes
        // to what the page reads.
        favorites = syncWait(user.store.openBox(QString(Storage::Boxes::favorites.name)));
        history = syncWait(user.store.openBox(QString(Storage::Boxes::history.name)));
        durations = syncWait(user.store.openBox(QString(Storage::Boxes::durations.name)));
        // No handle is kept for the timestamps. The box is opened so that a test can fetch it
        // later with openedBox, as the rail test does to date an episode's progress.
        syncWait(user.store.openBox(QString(Storage::Boxes::historyTs.name)));
        user.settings->set(Storage::Settings::loginType, u"m3u"_s);

        // One markup-like text is used for groups, plots, cast, overviews, person names and roles.
        // Wherever a view showed one of them as rich text, richTextItems would have something to
        // report.
        odd = markupName(pictures.url().toString(QUrl::StripTrailingSlash), u"Odd"_s);
        pictures.route("GET", u"/p.png"_s,
                       HttpTestResponse{.headers = {{"Content-Type", "image/png"}}, .body = FakeTmdbServer::png()});
        // The two entries differ only in the quality at the end of their name and in their
        // address. The page has to gather them as two sources of one film, which show() waits for
        // and the download dialog asks about.
        for (const QString &quality : {u"4K"_s, u"FHD"_s}) {
            M3UChannel::Fields f;
            f.name = u"Arrival "_s + quality;
            f.url = u"http://127.0.0.1:9/movie/"_s + quality + u".mkv"_s;
            f.group = odd;
            f.type = StreamType::movie;
            f.plot = odd;
            f.cast = odd;
            f.director = odd;
            f.year = u"2016"_s;
            movies.push_back(M3UChannel(f));
        }
        QMap<int, QList<M3UChannel>> seasons;
        // Both series entries receive this same map of two seasons with three episodes each. An
        // episode such as shows[0].seasons[1][1], season 1 episode 2, therefore has the same
        // address in either entry.
        for (int s = 1; s <= 2; ++s) {
            for (int e = 1; e <= 3; ++e) {
                M3UChannel::Fields f;
                f.name = odd + u" %1x%2"_s.arg(s).arg(e);
                f.url = u"http://127.0.0.1:9/series/%1/%2.mp4"_s.arg(s).arg(e);
                f.type = StreamType::series;
                seasons[s].append(M3UChannel(f));
            }
        }
        // Name and release date agree while id and group differ, as when a provider lists one
        // series twice. This gives the series page its two sources, just as the two qualities do
        // for the film.
        for (const QString &id : {u"31"_s, u"32"_s}) {
            TVSeries::Fields f;
            f.name = u"Severance"_s;
            f.group = id == u"31" ? odd : u"Series HD"_s;
            f.seriesId = id;
            f.releaseDate = u"2022-02-18"_s;
            TVSeries series(f);
            series.seasons = seasons;
            shows.push_back(series);
        }
        const QCborArray genres{QCborMap{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}},
                                QCborMap{{u"id"_s, 878}, {u"name"_s, u"Science Fiction"_s}}};
        // A cast with a name and a role that would be markup, one without photo or role.
        const QCborMap credits{{u"cast"_s, QCborArray{QCborMap{{u"id"_s, 1}, {u"name"_s, odd}, {u"character"_s, odd},
                                                                {u"profile_path"_s, u"/p.png"_s}},
                                                       QCborMap{{u"id"_s, 2}, {u"name"_s, u"Amy Adams"_s}}}}};
        // Neither this record nor the series' one has a `videos` entry, so the pages have no
        // trailers to offer. BothPagesLoadInBothLayoutsWithPlainTexts relies on that when it
        // expects the trailer row to be hidden.
        const TmdbContent film = tmdbEntry(QCborMap{{u"id"_s, 329865},
                                                    {u"credits"_s, credits},
                                                    {u"title"_s, u"Arrival"_s},
                                                    {u"overview"_s, odd},
                                                    {u"genres"_s, genres},
                                                    {u"runtime"_s, 116},
                                                    {u"release_date"_s, u"2016-11-10"_s},
                                                    {u"vote_average"_s, 7.6},
                                                    {u"vote_count"_s, 17000}});
        const TmdbContent show = tmdbEntry(QCborMap{{u"id"_s, 95396},
                                                    {u"credits"_s, credits},
                                                    {u"name"_s, u"Severance"_s},
                                                    {u"overview"_s, odd},
                                                    {u"genres"_s, genres},
                                                    {u"first_air_date"_s, u"2022-02-18"_s},
                                                    {u"vote_average"_s, 8.4},
                                                    {u"vote_count"_s, 1234}});
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(movies);
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(shows);
        // One map holds two kinds of key: a film's record is found by the address of each of its
        // sources, a series' record by its series id. Both sources of a title need an entry of
        // their own.
        changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(
            QHash<QString, TmdbContent>{{movies[0].url(), film}, {movies[1].url(), film}, {u"31"_s, show},
                                        {u"32"_s, show}});
        changes.hiddenGroups = std::make_shared<const QSet<QString>>();
        channels->publish(changes);
        // The title index has to be ready before a page opens, or the page could look for its
        // other sources in an index that does not hold them yet.
        syncWait(channels->titleIndex().ready());
    }

    // Builds a new set of dependencies for each page, wired to the fixture's catalogue, boxes and
    // counters. It is returned by value so that a test can add what it needs, such as a matcher,
    // stills or download callbacks, and then move it into the model without touching the next
    // page's set.
    DetailPageModel::Dependencies deps()
    {
        DetailPageModel::Dependencies d;
        d.engine.catalogue = channels.get();
        d.engine.settings = user.settings.get();
        d.engine.profile = user.profile.get();
        d.engine.boxes = &user.store;
        d.engine.clock = &user.clock;
        // The requested size and kind are ignored: each picture path is served by the loopback
        // picture server as it stands. The artwork test replaces this function to check the
        // addresses TMDB's service builds.
        d.engine.imageUrl = [this](const QString &path, const QString &, const QString &) -> QString {
            return pictures.url(path).toString();
        };
        d.people = true;
        d.favorites = favorites;
        d.history = history;
        d.durations = durations;
        d.scheduler = &user.scheduler;
        // The count rises before the wait, so a test can see that the push has begun while the
        // page is still held at the gate. `pushGate` is read when the push runs, not when the
        // dependencies are made, so a test that replaces the gate must do so before the page
        // leaves.
        d.pushToCloud = [this]() -> QCoro::Task<void> {
            ++pushes;
            co_await pushGate->wait();
        };
        // Playback is only counted, and the answer true tells the page that the player opened. The
        // counter belongs to the fixture, so a test with several pages has to set it back between
        // them.
        d.openPlayer = [this](const QVariantMap &) {
            ++plays;
            return true;
        };
        return d;
    }

    // Loads `screen` ("MovieDetailScreen" with property "movie", or the series') on `model`.
    // With `canvas`, the frame lays the page out on the TV canvas, as the program does in TV
    // mode.
    QQuickItem *show(QmlScene &scene, DetailPageModel &model, const QString &screen, const QString &property, bool tv,
                     QSize size, bool canvas = false)
    {
        app.attachTo(*scene.engine());
        // The name has to be known before the QML below is loaded, because the screen binds to
        // `pageModel` as it is created. The engine holds only a pointer: callers declare the model
        // before the scene, so the scene is destroyed first.
        scene.engine()->rootContext()->setContextProperty(u"pageModel"_s, &model);
        // Two separate flags go into the text: `canvas` sets tvMode on the frame around the page,
        // `tv` sets it on the page itself. With canvas and tv both true, a film gives AppFrame {
        // tvMode: true MovieDetailScreen { ... movie: pageModel; tvMode: true } }, with line
        // breaks between the parts.
        const QByteArray qml = (u"import QtQuick\nimport Tivalo\nAppFrame {\n"_s
                                + (canvas ? u"tvMode: true\n"_s : QString()) + screen
                                + u" { objectName: \"page\"; anchors.fill: parent; "_s + property
                                + u": pageModel; tvMode: "_s + (tv ? u"true"_s : u"false"_s) + u" }\n}\n"_s)
                                   .toUtf8();
        QQuickItem *root = scene.load(qml, size.width(), size.height());
        // A null result means the QML did not load. Callers assert on it and print the scene's
        // warnings, which hold the reason.
        if (!root)
            return nullptr;
        // The page starts its loading after the first frame; let it find the sources.
        if (!QTest::qWaitFor([&] { return model.sourceCount() == 2 && !model.engine()->busy(); }, 20000))
            ADD_FAILURE() << "the page did not finish loading";
        // The wait above asks for exactly two sources, so this helper suits titles the catalogue
        // holds twice. Tests with the single-source Harbour of publishRowsSeries or
        // detailLongSeason load their scene themselves, since that wait would run its full 20
        // seconds and fail.
        for (int i = 0; i < 4; ++i)
            scene.settle();
        return root;
    }

    // Publishes the catalogue again with "Harbour" (`seasons` seasons of `episodes`, whose
    // record has two YouTube trailers, a cast of two and one similar title the library
    // holds: "Lighthouse") beside the other titles, and makes the matcher the page's
    // similar titles need. Returns "Harbour".
    TVSeries publishRowsSeries(int episodes, int seasons)
    {
        // Harbour must be built with the same arguments a test later gives to serveStills, so that
        // each episode in the list finds a TMDB episode with its season and number.
        const TVSeries harbour = detailLongSeason(episodes, seasons);
        TVSeries::Fields lighthouseFields;
        lighthouseFields.name = u"Lighthouse"_s;
        lighthouseFields.group = u"Series"_s;
        lighthouseFields.seriesId = u"50"_s;
        TVSeries lighthouse(lighthouseFields);
        // Lighthouse borrows Harbour's seasons, and with them the same episode addresses. It only
        // has to be a playable series the similar row can lead to, so its own content does not
        // matter.
        lighthouse.seasons = harbour.seasons;
        const auto video = [](const QString &key, const QString &name) {
            return QCborMap{{u"id"_s, key}, {u"key"_s, key}, {u"name"_s, name}, {u"site"_s, u"YouTube"_s},
                            {u"type"_s, u"Trailer"_s}};
        };
        const QCborArray genres{QCborMap{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}}};
        const QCborArray cast{QCborMap{{u"id"_s, 1}, {u"name"_s, u"Amy Adams"_s}, {u"character"_s, u"Louise"_s},
                                       {u"profile_path"_s, u"/p.png"_s}},
                              QCborMap{{u"id"_s, 2}, {u"name"_s, u"Jeremy Renner"_s}}};
        // The similar entry's id 5050 appears nowhere in the library, and Lighthouse gets no
        // record in the map below. The name is what the two have in common, which is why the page
        // needs the matcher to link them.
        const TmdbContent record = tmdbEntry(QCborMap{
            {u"id"_s, 4949},
            {u"name"_s, u"Harbour"_s},
            {u"overview"_s, u"A harbour town keeps its secrets."_s},
            {u"genres"_s, genres},
            {u"credits"_s, QCborMap{{u"cast"_s, cast}}},
            {u"videos"_s, QCborMap{{u"results"_s, QCborArray{video(u"abc123"_s, u"Teaser"_s),
                                                              video(u"Zz_9-"_s, u"Official Trailer"_s)}}}},
            {u"similar"_s, QCborMap{{u"results"_s, QCborArray{QCborMap{{u"id"_s, 5050}, {u"name"_s, u"Lighthouse"_s},
                                                                        {u"poster_path"_s, u"/p.png"_s}}}}}}});
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(movies);
        // The library is a copy, so `shows` stays as the constructor made it and a test can still
        // open its entries by index.
        std::vector<TVSeries> library = shows;
        library.push_back(harbour);
        library.push_back(lighthouse);
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(library);
        // Only Harbour has a record in this map. Arrival and Severance stay in the catalogue but
        // are published without TMDB data from here on.
        changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(
            QHash<QString, TmdbContent>{{u"77"_s, record}});
        changes.hiddenGroups = std::make_shared<const QSet<QString>>();
        channels->publish(changes);
        syncWait(channels->titleIndex().ready());
        // The fixture keeps the matcher because the pages take it as a plain pointer through
        // matcher.get(). It has to outlive every page the test makes.
        matcher = std::make_unique<SmartNameMatcher>(lookup, user.store, user.clock);
        // The trailers' thumbnails live on YouTube's picture host: the pictures' cache fetches
        // them from the loopback picture server instead.
        app.context().core().http().addRequestHook([this](HttpRequest &request) {
            // The test is on the host alone and the whole address is replaced, so each trailer
            // gets the same picture whatever its key. Other requests pass through unchanged.
            if (request.url.host() == u"i.ytimg.com")
                request.url = pictures.url(u"/p.png"_s);
        });
        // Returned so that the caller can open the page with it and reach its episodes' addresses,
        // for instance to store progress under them.
        return harbour;
    }

    // Episode stills, titles and air dates of TMDB record `recordId` for `seasons` seasons of
    // `episodes`, from a loopback TMDB whose still pictures the picture server draws.
    EpisodeStillService *serveStills(qint64 recordId, int seasons, int episodes)
    {
        // The three objects form a chain: the still service calls the TMDB service, which calls
        // this loopback server. They are built in that order and kept by the fixture. A second
        // call would replace all three and leave an earlier returned pointer dangling.
        stillsTmdb = std::make_unique<FakeTmdbServer>();
        TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), stillsTmdb->apiBase(),
                                   stillsTmdb->imageBase()};
        config.apiLanguage = [] { return u"en-US"_s; };
        config.maxPerSecond = 0;
        stillsService = std::make_unique<TmdbService>(config, user.scheduler, nullptr);
        stills = std::make_unique<EpisodeStillService>(
            EpisodeStillService::Dependencies{stillsService.get(), &user.scheduler, [] { return u"en-US"_s; }});
        for (int season = 1; season <= seasons; ++season) {
            QCborArray answer;
            for (int n = 1; n <= episodes; ++n) {
                TmdbEpisode e;
                // Season and episode are packed into the id to keep it unique within the record:
                // season 1, episode 3 of record 4949 becomes 4949000 + 100 + 3 = 4949103. This
                // holds for fewer than 100 episodes a season.
                e.id = recordId * 1000 + season * 100 + n;
                e.episodeNumber = n;
                e.seasonNumber = season;
                e.name = u"Low Tide %1"_s.arg(n);
                e.overview = u"The harbour wakes to episode %1 of season %2."_s.arg(n).arg(season);
                // The path carries season and episode so that the image route below can read them
                // back and draw a different picture for each. Tests also wait for the ending
                // "/still_1_1.png" to know that the stills have arrived.
                e.stillPath = u"/still_%1_%2.png"_s.arg(season).arg(n);
                // The number is padded to two digits, so episode 3 airs on 2023-04-03. The dates
                // are real ones up to 30 episodes; the callers ask for 8 and 12.
                e.airDate = u"2023-04-%1"_s.arg(n, 2, 10, QLatin1Char('0'));
                e.runtime = 44;
                answer.append(e.toJson());
            }
            // Each season is a request of its own, so each gets an answer under its own path, for
            // record 4949 "/tv/4949/season/1" and so on. A season without an answer here would
            // show no TMDB titles or stills.
            stillsTmdb->setAnswer(u"/tv/%1/season/%2"_s.arg(recordId).arg(season), 200,
                                  Json::write(QCborMap{{u"episodes"_s, answer}}));
        }
        // TMDB's image service draws the stills; the other pictures of the page (cast, trailers,
        // similar titles) get a drawn picture too.
        stillsTmdb->server().route({}, u"/t/p/*"_s, [](const HttpTestRequest &request, HttpTestReply &reply) {
            // The expression is static so that it is compiled once and not for each picture. A
            // path ending in "/still_2_5.png" yields 2 and 5 and so picture number 205; a path
            // without that ending gets the plain PNG.
            static const QRegularExpression still(u"/still_(\\d+)_(\\d+)\\.png$"_s);
            const QRegularExpressionMatch found = still.match(request.path);
            reply.send(200,
                       found.hasMatch() ? detailStillPng(found.captured(1).toInt() * 100 + found.captured(2).toInt())
                                        : FakeTmdbServer::png(),
                       {{"Content-Type", "image/png"}});
        });
        pictures.route("GET", u"/p.png"_s,
                       HttpTestResponse{.headers = {{"Content-Type", "image/png"}}, .body = detailStillPng(7)});
        // The pointer is borrowed: the fixture's `stills` remains the owner, and it lives until
        // the test ends.
        return stills.get();
    }

    // Declared first because the members below are built from its scheduler, folder and store.
    // Being first also makes it the last to be destroyed, after everything that still points into
    // it.
    ProfileFixture user;
    HttpClient http;
    CatalogCache cache{user.dir.path(), QByteArray(32, '\x21'), &user.store};
    HttpTestServer pictures;
    TestAppContext app{{u"Deniz"_s}};
    QString odd;
    std::vector<M3UChannel> movies;
    std::vector<TVSeries> shows;
    std::unique_ptr<ChannelNotifier> channels;
    std::shared_ptr<Box> favorites;
    std::shared_ptr<Box> history;
    std::shared_ptr<Box> durations;
    // Counts the cloud pushes that have begun, not those that have finished, since deps() raises
    // it before waiting at the gate.
    int pushes = 0;
    std::unique_ptr<OneShot> pushGate = std::make_unique<OneShot>(); // the cloud push ends when the test says so
    int plays = 0;
    FakeTmdb lookup;
    std::unique_ptr<SmartNameMatcher> matcher; // made by publishRowsSeries
    SimilarTitles similar;
    // The order of these three matters for destruction, which runs backwards: the still service
    // goes first, then the TMDB service it points to, then the server that one talks to.
    std::unique_ptr<FakeTmdbServer> stillsTmdb; // made by serveStills, with the two below
    std::unique_ptr<TmdbService> stillsService;
    std::unique_ptr<EpisodeStillService> stills;
};

} // namespace

TEST_F(DetailScreensViewTest, BothPagesLoadInBothLayoutsWithPlainTexts)
{
    // `leanBack` is the layout expected for the size. An 800 pixel wide desktop window gets the
    // scrolling page, the desktop sizes from 1280 up get the lean-back one, and TV mode has it at
    // both sizes.
    struct Scene {
        bool tv;
        QSize size;
        bool leanBack;
    };
    const Scene scenes[] = {{false, {800, 1000}, false}, {false, {1280, 720}, true}, {false, {1920, 1080}, true},
                            {true, {1280, 720}, true},   {true, {1920, 1080}, true}};
    // With pictures asked for, every scene in English, German and Arabic (right to left).
    const QStringList languages = shotLanguages();
    for (const QString &language : languages) {
    AppLocale::init(language);
    for (const bool series : {false, true}) {
        for (const Scene &s : scenes) {
            SCOPED_TRACE((series ? "series " : "movie ") + std::to_string(s.size.width()) + (s.tv ? " tv" : ""));
            // The model is declared before the scene so that it outlives it: the QML items are
            // bound to the model and must be gone before it is.
            std::unique_ptr<DetailPageModel> model;
            if (series)
                model = std::make_unique<SeriesDetailModel>(deps(), shows[0]);
            else
                model = std::make_unique<MovieDetailModel>(deps(), movies[0]);
            QmlScene scene;
            // TV mode is passed twice, for the page and for the frame's canvas, so the TV scenes
            // are laid out as in the program and the desktop scenes use neither.
            ASSERT_NE(show(scene, *model, series ? u"SeriesDetailScreen"_s : u"MovieDetailScreen"_s,
                           series ? u"series"_s : u"movie"_s, s.tv, s.size, s.tv),
                      nullptr)
                << scene.warnings().join(u'\n').toStdString();
            EXPECT_EQ(model->leanBack(), s.leanBack);
            QQuickItem *play = scene.item(u"detail_play"_s);
            ASSERT_NE(play, nullptr);
            EXPECT_GT(play->width(), 100) << "the play button shows its label";
            if (!s.leanBack) {
                QQuickItem *title = scene.item(u"detail_header_title"_s);
                ASSERT_NE(title, nullptr);
                // This is checked at the top of the page, before any scrolling. The title has to
                // exist but be fully transparent, otherwise it would stand beside the header's own
                // title.
                EXPECT_EQ(title->opacity(), 0) << "the bar's title shows only when the header is collapsed";
            }
            EXPECT_EQ(model->sourceCount(), 2);
            EXPECT_NE(scene.item(s.leanBack ? u"detail_lean_back"_s : u"detail_scrolling"_s), nullptr);
            // The pill belongs to the lean-back action row. The item can be looked up in the
            // scrolling layout too, so its visibility is tested and not its presence.
            EXPECT_EQ(scene.item(u"detail_source_pill"_s)->isVisible(), s.leanBack);
            // The cast row stands in for the provider's cast text.
            ASSERT_NE(scene.item(u"detail_cast"_s), nullptr);
            EXPECT_TRUE(scene.item(u"detail_cast"_s)->isVisible());
            EXPECT_EQ(scene.item(u"detail_trailers"_s)->isVisible(), false);
            EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
            // richTextItems lists items that would read their text as markup. An empty list for
            // the whole window shows that the markup-like names of the fixture reach the screen as
            // plain characters.
            EXPECT_EQ(richTextItems(scene.window()->contentItem()), QStringList());
            // The three-text form of arg fills %1 to %3 in one step, then width and height follow,
            // for example "en_series_tv_1920x1080". A language or kind containing a percent sign
            // could therefore not disturb the later places.
            saveDetailShot(scene, u"%1_%2_%3_%4x%5"_s.arg(language, series ? u"series"_s : u"movie"_s,
                                                        s.tv ? u"tv"_s : u"desktop"_s)
                                      .arg(s.size.width())
                                      .arg(s.size.height()));
        }
    }
    }
    // The language set by the static init outlives the scenes, so it is set back here; otherwise
    // the tests that follow would run in the last language of the loop.
    AppLocale::init(QString());
}

TEST_F(DetailScreensViewTest, TvRemoteReachesEveryControlAndBackLeavesOnce)
{
    for (const bool series : {false, true}) {
        SCOPED_TRACE(series ? "series" : "movie");
        // The pass before completed its gate to let the first page leave. A new gate makes the
        // second page's push wait again, which the check for a single push depends on.
        pushGate = std::make_unique<OneShot>();
        std::unique_ptr<DetailPageModel> model;
        if (series)
            model = std::make_unique<SeriesDetailModel>(deps(), shows[0]);
        else
            model = std::make_unique<MovieDetailModel>(deps(), movies[0]);
        QmlScene scene;
        ASSERT_NE(show(scene, *model, series ? u"SeriesDetailScreen"_s : u"MovieDetailScreen"_s,
                       series ? u"series"_s : u"movie"_s, true, {1920, 1080}),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        QQuickItem *play = scene.item(u"detail_play"_s);
        ASSERT_NE(play, nullptr);
        // Nothing in the test gives the button the focus. The page has to do it by itself, because
        // a remote has no pointer with which to choose a first control.
        ASSERT_TRUE(QTest::qWaitFor([&] { return play->hasActiveFocus(); }, 5000)) << "the play button starts with focus";

        if (series) {
            // Arrow-down from play lands on the first season chip; arrow-up goes back to the
            // action row, or to the season download pill between them.
            scene.tap(Qt::Key_Down);
            scene.settle();
            QQuickItem *focused = scene.focusItem();
            ASSERT_NE(focused, nullptr);
            // The chip is identified by its model value, the season number, so 1 stands for season
            // 1 and not for a second position.
            EXPECT_EQ(focused->property("modelData").toInt(), 1);
            scene.tap(Qt::Key_Up);
            scene.settle();
            ASSERT_NE(scene.focusItem(), nullptr);
            EXPECT_TRUE(QStringList({u"detail_play"_s, u"detail_favorite"_s, u"detail_source_pill"_s,
                                     u"detail_download_season"_s})
                            .contains(scene.focusItem()->objectName()))
                << scene.focusItem()->objectName().toStdString();
        }

        if (!series) {
            // Arrow-up from play: the back button lies above it, so focus moves there.
            scene.tap(Qt::Key_Up);
            scene.settle();
            ASSERT_NE(scene.focusItem(), nullptr);
            EXPECT_EQ(scene.focusItem()->objectName(), u"detail_back"_s);
            // The step up left the focus on the back button. It is returned to play, so the rest
            // runs from the same control for film and series.
            play->forceActiveFocus();
        }

        QQuickItem *group = scene.item(u"detail_lean_back"_s);
        ASSERT_NE(group, nullptr);
        // The walk starts at play and returns the controls of the group it could not land on.
        // Comparing with an empty list prints their names when the check fails.
        EXPECT_EQ(unreachedByArrows(scene, group, play), QStringList());

        // Exploring with the arrows leaves the focus on some other control, so it is put back
        // before OK is pressed.
        play->forceActiveFocus();
        scene.tap(Qt::Key_Return);
        scene.settle();
        EXPECT_EQ(plays, 1);
        // Set back for the second pass, because the counter belongs to the fixture and not to the
        // page.
        plays = 0;

        pushes = 0;
        scene.tap(Qt::Key_Back);
        // The second Back arrives while the first one's push is still held at the gate, like an
        // impatient double press. The page is already leaving, so it must not start another push
        // or ask to be popped twice.
        scene.tap(Qt::Key_Back);
        scene.settle();
        EXPECT_EQ(pushes, 1);
        EXPECT_TRUE(model->isLeaving());
        // The spy is attached before the gate opens, so a pop request sent immediately is caught
        // as well.
        QSignalSpy popped(model.get(), &DetailPageModel::popRequested);
        pushGate->complete();
        // wait() reports only a signal that comes after it has started. If the request was already
        // sent inside complete(), the recorded count is what proves it, hence the second
        // condition.
        EXPECT_TRUE(popped.wait(5000) || popped.size() == 1);
        EXPECT_EQ(popped.size(), 1);
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// Pushed on a TV over a page whose card holds the keyboard, as the tabs push it, the page
// gives the remote its Play button.
TEST_F(DetailScreensViewTest, APagePushedOverAFocusedCardGivesTheRemoteItsPlayButton)
{
    // The page's model is made here, but its screen is not: the screen sits in a Component and is
    // created when openPage() pushes it. The card thus holds the keyboard alone at first, as a
    // tab's card does before a title is opened.
    MovieDetailModel model(deps(), movies[0]);
    QmlScene scene;
    app.attachTo(*scene.engine());
    scene.engine()->rootContext()->setContextProperty(u"pageModel"_s, &model);
    QQuickItem *root = scene.load("import QtQuick\nimport QtQuick.Controls\nimport Tivalo\nAppFrame {\n"
                                  "tvMode: true\n"
                                  "StackView { id: stack; anchors.fill: parent\n"
                                  "  initialItem: FocusableCard { objectName: \"under\"; width: 200; height: 100; tvMode: true } }\n"
                                  "Component { id: page; MovieDetailScreen { movie: pageModel; tvMode: true } }\n"
                                  "function openPage() { stack.push(page) }\n}\n",
                                  1920, 1080);
    ASSERT_NE(root, nullptr) << scene.warnings().join(u'\n').toStdString();
    QQuickItem *under = scene.item(u"under"_s);
    ASSERT_NE(under, nullptr);
    under->forceActiveFocus(Qt::TabFocusReason);
    scene.settle();
    // Without this precondition the test would prove nothing: a page pushed over an unfocused card
    // could receive the focus by default.
    ASSERT_TRUE(under->hasActiveFocus());
    QMetaObject::invokeMethod(root, "openPage");
    // The button does not exist until the stack view has created the pushed page, so it is looked
    // up repeatedly and fetched only once it is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.item(u"detail_play"_s) != nullptr; }, 5000));
    QQuickItem *play = scene.item(u"detail_play"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return play->hasActiveFocus(); }, 5000))
        << "focus on " << (scene.focusItem() ? scene.focusItem()->objectName().toStdString() : std::string("nothing"));
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// The lean-back page scrolled down to its end in small steps, on the desktop and on the TV
// canvas: nothing of the scrolling content shows under the fixed back button (the
// description and the actions scroll away below its corner), and the facts card lies
// inside the page.
TEST_F(DetailScreensViewTest, LeanBackContentStaysClearOfTheBackButtonAndInsideThePage)
{
    // `canvas` stands for TV mode as a whole: it is passed to show() both as the page's mode and
    // as the frame's. The 900 pixel window covers a narrow desktop size that still has the
    // lean-back layout.
    struct Scene {
        const char *what;
        QSize size;
        bool canvas;
    };
    const Scene scenes[] = {{"desktop 1280", {1280, 720}, false},
                            {"desktop 900", {900, 700}, false},
                            {"TV canvas 1280", {1280, 720}, true},
                            {"TV canvas 1920", {1920, 1080}, true}};
    for (const Scene &s : scenes) {
        SCOPED_TRACE(s.what);
        SeriesDetailModel model(deps(), shows[0]);
        QmlScene scene;
        ASSERT_NE(show(scene, model, u"SeriesDetailScreen"_s, u"series"_s, s.canvas, s.size, s.canvas), nullptr)
            << scene.warnings().join(u'\n').toStdString();
        ASSERT_TRUE(model.leanBack());
        QQuickItem *pageItem = scene.item(u"page"_s);
        QQuickItem *scroll = scene.item(u"detail_shell_page"_s);
        QQuickItem *back = scene.item(u"detail_back"_s);
        QQuickItem *facts = scene.item(u"detail_facts"_s);
        ASSERT_TRUE(pageItem && scroll && back && facts);
        ASSERT_TRUE(facts->isVisible());
        // Item positions are relative to their parents, and the TV canvas may scale them. Mapping
        // each rectangle to the scene makes the button, the card and the scrolled content
        // comparable.
        const auto sceneRect = [](QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const QRectF pageRect = sceneRect(pageItem);
        const QRectF factsRect = sceneRect(facts);
        EXPECT_GE(factsRect.left(), pageRect.left());
        // Half a pixel is allowed because scaling and centring can give fractional edges.
        EXPECT_LE(factsRect.right(), pageRect.right() + 0.5) << "the facts card is cut at the right";
        EXPECT_LE(factsRect.right(), sceneRect(scroll).right() + 0.5);

        const QRectF backRect = sceneRect(back);
        QList<QQuickItem *> watched{scene.item(u"detail_description"_s), scene.item(u"detail_play"_s),
                                    scene.item(u"detail_favorite"_s), facts, scene.item(u"detail_season_chips"_s)};
        // A lookup that found nothing is removed, and the count below then fails the test. A
        // renamed control can therefore not slip out of the check unnoticed.
        watched.removeAll(nullptr);
        ASSERT_EQ(watched.size(), 5);
        // This is the largest offset at which the content still fills the view: content 1500 high
        // in a view of 720 scrolls to 780 at most.
        const double bottom = scroll->property("contentHeight").toDouble() - scroll->height();
        // A page that hardly scrolls would pass the loop below without moving anything under the
        // button, so a real scroll range is required first.
        ASSERT_GT(bottom, 100) << "the page does not scroll";
        int covered = 0;
        // Steps of 6 pixels are small against the button, so an item that only brushes its corner
        // on the way up is still caught. A range of 780 pixels gives 131 positions.
        for (double y = 0; y <= bottom; y += 6) {
            scroll->setProperty("contentY", y);
            const QRectF viewport = sceneRect(scroll);
            for (QQuickItem *item : std::as_const(watched)) {
                // Only the part inside the view counts, since what lies outside is clipped.
                // Without this intersection an item scrolled out at the top could be reported
                // although nobody sees it.
                const QRectF shown = sceneRect(item) & viewport;
                if (!shown.isEmpty() && shown.intersects(backRect)) {
                    ADD_FAILURE() << item->objectName().toStdString() << " under the back button at offset " << y;
                    ++covered;
                }
            }
            // After a few hits the fault is clear, and stopping keeps one overlap from filling the
            // log with a line for each offset.
            if (covered > 3)
                break;
        }
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

namespace {

// Every control of `group` that the arrows can land on, without an accessible name.
QStringList detailUnnamedControls(QQuickItem *group)
{
    QStringList out;
    for (QQuickItem *control : DirectionalFocus::focusableItems(group)) {
        // `Accessible` is an attached type, so its name can only be resolved in the control's own
        // QML context. Without the context the property would read as empty and each control would
        // be reported.
        const QString name = QQmlProperty(control, u"Accessible.name"_s, qmlContext(control)).read().toString();
        // A name of blanks alone counts as missing, as a screen reader would have nothing to say.
        // The control is reported by its object name, or by its class when it has none.
        if (name.trimmed().isEmpty())
            out.append(control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                                        : control->objectName());
    }
    return out;
}

// Climbs the chain of visual parents from `item` and reports whether it meets `ancestor`. An item
// counts as within itself. A null item gives false, so callers may pass the scene's focus item
// even when nothing is focused.
bool detailFocusWithin(QQuickItem *item, QQuickItem *ancestor)
{
    for (QQuickItem *p = item; p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

} // namespace

TEST_F(DetailScreensViewTest, TheRailFollowsTheArrowsPlaysAndOpensTheEpisodeMenu)
{
    // One season of 20 episodes is much wider than the strip, so the rail has to scroll. The
    // episode stored as half-played is list index 4, which is why the checks below expect position
    // 4 and "Plot of episode 5.".
    const TVSeries series = detailLongSeason(20);
    const M3UChannel fifth = series.seasons[1][4];
    // Position and length are in milliseconds: 43 of 45 minutes, or 2,580,000 of 2,700,000. The
    // episode is about 96 percent played, and the rail still has to open on it.
    syncWait(history->put(HistoryKey::of(u"default"_s, fifth.url()), qint64(43 * 60'000)));
    syncWait(durations->put(HistoryKey::of(u"default"_s, fifth.url()), qint64(45 * 60'000)));
    // The timestamp key is put together by hand from the profile prefix and forUrl, unlike the two
    // keys above. The box was opened in the fixture's constructor and is only looked up here.
    syncWait(user.store.openedBox(QString(Storage::Boxes::historyTs.name))
                 ->put(u"default_"_s + HistoryKey::forUrl(fifth.url()), qint64(1'000)));
    SeriesDetailModel model(deps(), series);
    QmlScene scene;
    // The scene is loaded directly because show() waits for two sources, and this series has one.
    // It is not in the published catalogue either.
    app.attachTo(*scene.engine());
    scene.engine()->rootContext()->setContextProperty(u"pageModel"_s, &model);
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame {\n"
                         "SeriesDetailScreen { anchors.fill: parent; series: pageModel; tvMode: true }\n}\n",
                         1920, 1080),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.engine()->busy(); }, 20000));
    scene.settle();

    QQuickItem *rail = scene.item(u"detail_episode_rail"_s);
    QQuickItem *strip = scene.item(u"episode_rail_strip"_s);
    ASSERT_NE(rail, nullptr);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(scene.item(u"episode_tile_0"_s), nullptr) << "the lean-back page shows the rail, not the tiles";
    EXPECT_EQ(rail->property("count").toInt(), 20);
    EXPECT_EQ(rail->property("current").toInt(), 4) << "the rail opens on the episode to resume";
    // The expected offset comes from the same rule the rail uses, fed with the strip's real
    // measurements. The extent is the distance the strip can scroll: content 6000 wide in a strip
    // of 1800 gives 4200, and content that fits gives 0, never a negative value.
    const auto target = [&](int position) {
        const double extent = std::max(0.0, strip->property("contentWidth").toDouble() - strip->width());
        return EpisodeRailLayout::scrollTarget(position, strip->width(), extent);
    };
    // The offset is polled and compared with a tolerance of one pixel, since the strip may still
    // be moving and its position can be fractional.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qAbs(strip->property("contentX").toDouble() - target(4)) < 1; }, 5000))
        << "the resumed card starts centred: " << strip->property("contentX").toDouble();
    // Its overview shows under the strip (not that of a card made later in the buffer).
    EXPECT_EQ(scene.item(u"episode_rail_overview"_s)->property("text").toString(), u"Plot of episode 5."_s);

    // Down from play to the season chip, down again into the rail's current card.
    QQuickItem *play = scene.item(u"detail_play"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return play->hasActiveFocus(); }, 5000));
    scene.tap(Qt::Key_Down);
    scene.settle();
    scene.tap(Qt::Key_Down);
    scene.settle();
    ASSERT_NE(scene.focusItem(), nullptr);
    EXPECT_EQ(scene.focusItem()->objectName(), u"episodeCard4"_s);

    // Right: the next card, centred over the animation, with its overview below.
    scene.tap(Qt::Key_Right);
    scene.settle();
    ASSERT_NE(scene.focusItem(), nullptr);
    EXPECT_EQ(scene.focusItem()->objectName(), u"episodeCard5"_s);
    // The rail's own notion of the current card has to move with the focus, because the scroll
    // offset and the overview under the strip follow it.
    EXPECT_EQ(rail->property("current").toInt(), 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return qAbs(strip->property("contentX").toDouble() - target(5)) < 1; }, 5000));
    EXPECT_EQ(scene.item(u"episode_rail_overview"_s)->property("text").toString(), u"Plot of episode 6."_s);
    // Left from the first card stays on it, with the strip at its start.
    for (int i = 0; i < 7; ++i) {
        // From card 5, five presses reach card 0. The other two show that the focus neither leaves
        // the rail nor wraps round to its end.
        scene.tap(Qt::Key_Left);
        scene.settle();
    }
    EXPECT_EQ(scene.focusItem()->objectName(), u"episodeCard0"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->property("contentX").toDouble() < 1; }, 5000));
    // This moves to card 1, the one the play, menu and watched steps below work on.
    scene.tap(Qt::Key_Right);
    scene.settle();

    // OK plays the focused card.
    scene.tap(Qt::Key_Return);
    scene.settle();
    EXPECT_EQ(plays, 1);

    // The menu key opens the card's menu with its first row focused; the arrows stay in it.
    QQuickItem *card = scene.focusItem();
    ASSERT_NE(card, nullptr);
    // The pointer is kept to check later that the menu returns the keyboard to this very item and
    // not to a rebuilt card of the same name.
    ASSERT_EQ(card->objectName(), u"episodeCard1"_s);
    QQuickItem *menu = scene.item(u"episode_menu"_s);
    ASSERT_NE(menu, nullptr);
    scene.tap(Qt::Key_Menu);
    scene.settle();
    ASSERT_TRUE(menu->isVisible());
    // The focus can arrive a little after the menu becomes visible, so it is awaited. The null
    // check covers the moment in which nothing holds it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.focusItem() && scene.focusItem()->objectName() == u"episode_menu_play"; }, 5000));
    EXPECT_FALSE(scene.item(u"episode_menu_title"_s)->property("text").toString().isEmpty());
    // The keys run down the rows, then sideways and up. After each one the focus must still be
    // inside the menu; if it escaped, the remote would be steering the page hidden behind it.
    for (int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up}) {
        scene.tap(key);
        scene.settle();
        ASSERT_TRUE(detailFocusWithin(scene.focusItem(), menu)) << "key " << key;
    }
    EXPECT_EQ(detailUnnamedControls(menu), QStringList());
    // Back closes it and gives the card the keyboard back.
    scene.tap(Qt::Key_Escape);
    scene.settle();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(scene.focusItem(), card);

    // "Mark as watched" through the menu: the card shows the check.
    scene.tap(Qt::Key_Menu);
    scene.settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return detailFocusWithin(scene.focusItem(), menu); }, 5000));
    QQuickItem *watchedRow = scene.item(u"episode_menu_watched"_s);
    ASSERT_NE(watchedRow, nullptr);
    // The row is focused directly and not reached by counting presses, so a new or reordered row
    // in the menu does not break this step.
    watchedRow->forceActiveFocus(Qt::TabFocusReason);
    scene.tap(Qt::Key_Return);
    scene.settle();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(scene.focusItem(), card);
    // The mark is stored before the card can show it, so the property is awaited instead of being
    // read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->property("watched").toBool(); }, 5000));

    // Every control of the page is named, and the arrows reach every one.
    QQuickItem *group = scene.item(u"detail_lean_back"_s);
    EXPECT_EQ(detailUnnamedControls(group), QStringList());
    EXPECT_EQ(unreachedByArrows(scene, group, play), QStringList());
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// The scrolling layout makes its episode tiles only near the window: a long season has the
// tiles in view and none far below; a season switch from a chip keeps the focus on the chip
// and shows the new season's tiles; the arrows then walk every tile down and back up (each
// made in time, Right reaching its download button), OK plays, and a tile scrolled away by
// the wheel keeps the focus and its neighbour.
TEST_F(DetailScreensViewTest, TilesAreMadeNearTheWindowAndTheArrowsWalkThemAcrossASeasonSwitch)
{
    // Thirty tiles are far more than a window 720 high can show, so a layout that made the whole
    // season would be noticed by the counts below.
    constexpr int kCount = 30;
    const TVSeries series = detailLongSeason(kCount, 2);
    SeriesDetailModel model(deps(), series);
    QmlScene scene;
    app.attachTo(*scene.engine());
    scene.engine()->rootContext()->setContextProperty(u"pageModel"_s, &model);
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame {\n"
                         "SeriesDetailScreen { anchors.fill: parent; series: pageModel; tvMode: false }\n}\n",
                         800, 720),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    // The season is part of the condition because the tiles belong to the selected one, and later
    // steps compare their plots with season 1 and then season 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.engine()->busy() && model.selectedSeason() == 1; }, 20000));
    scene.settle();
    ASSERT_FALSE(model.leanBack());
    QQuickItem *scroll = scene.item(u"detail_scroll"_s);
    ASSERT_NE(scroll, nullptr);

    // Tiles come and go as the page scrolls, so each use looks the tile up again by name instead
    // of keeping a pointer. A null result means that the tile is not made at the moment.
    const auto tile = [&](int position) { return scene.item(u"episode_tile_"_s + QString::number(position)); };
    // The plot is a property of the tile's parent, not of the focusable card that carries the
    // name. A tile that is not made gives an empty text, which matches none of the expected plots.
    const auto plotOf = [&](int position) {
        QQuickItem *card = tile(position);
        return card && card->parentItem() ? card->parentItem()->property("plot").toString() : QString();
    };
    const auto focusedName = [&] { return scene.focusItem() ? scene.focusItem()->objectName() : QString(); };
    // Every tile that lies in the window is made, and none lies farther than a window away.
    const auto madeJustNearTheWindow = [&](const char *when) {
        SCOPED_TRACE(when);
        const double height = scene.window()->height();
        int made = 0;
        for (int position = 0; position < kCount; ++position) {
            QQuickItem *card = tile(position);
            if (!card)
                continue;
            ++made;
            const QRectF rect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            // The tile that holds the focus is kept alive wherever the page is scrolled, so the
            // distance limits do not apply to it. It still counts as made.
            if (card->parentItem() && card->parentItem()->property("holdsFocus").toBool())
                continue;
            // The limits are one window height beyond either edge. In a window 720 high, a tile's
            // top must be above 1440 and its bottom below -720 is too far.
            EXPECT_LT(rect.top(), 2 * height) << "tile " << position << " far below the window";
            EXPECT_GT(rect.bottom(), -height) << "tile " << position << " far above the window";
        }
        EXPECT_GT(made, 0);
        EXPECT_LT(made, kCount) << "every tile of the season was made";
    };

    // The first tiles sit at the page's foot: scroll the chips into view.
    QQuickItem *chips = scene.item(u"detail_season_chips"_s);
    ASSERT_NE(chips, nullptr);
    QQuickItem *secondChip = nullptr;
    // itemAtIndex counts from 0, so 1 is the chip of season 2. It returns null for a chip that has
    // not been created, hence the check that follows.
    QMetaObject::invokeMethod(chips, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, secondChip), Q_ARG(int, 1));
    ASSERT_NE(secondChip, nullptr);
    secondChip->forceActiveFocus(Qt::TabFocusReason);
    // Giving an item the focus from code does not scroll the page, so the chip is brought into
    // view separately. That also brings the first tiles near enough to be made.
    DirectionalFocus::ensureVisible(secondChip);
    scene.settle();
    ASSERT_NE(tile(0), nullptr);
    EXPECT_EQ(plotOf(0), u"Plot of episode 1."_s);
    EXPECT_EQ(tile(kCount - 1), nullptr);
    madeJustNearTheWindow("season 1");

    // OK on the second chip: season 2's tiles, the focus still on the chip.
    scene.tap(Qt::Key_Return);
    scene.settle();
    ASSERT_EQ(model.selectedSeason(), 2);
    // The comparison is by pointer: the switch must keep the chip itself. If the chips were
    // rebuilt, the focus would be lost and the remote left without a place.
    EXPECT_EQ(scene.focusItem(), secondChip);
    EXPECT_TRUE(secondChip->hasActiveFocus());
    ASSERT_TRUE(QTest::qWaitFor([&] { return plotOf(0) == u"Plot of episode 1 of season 2."_s; }, 5000));
    EXPECT_EQ(tile(kCount - 1), nullptr);
    madeJustNearTheWindow("season 2");

    // Down walks every tile of the season; Right reaches a tile's download button and Left
    // comes back; nothing lies below the last tile, so Down stays on it.
    scene.tap(Qt::Key_Down);
    scene.settle();
    // The walk asserts instead of expecting, because each later step starts from this tile and
    // would only repeat the same failure.
    ASSERT_EQ(focusedName(), u"episode_tile_0"_s);
    for (int position = 1; position < kCount; ++position) {
        scene.tap(Qt::Key_Down);
        scene.settle();
        ASSERT_EQ(focusedName(), u"episode_tile_"_s + QString::number(position));
        // Positions start at 0 and episodes at 1, so position 4 must show "Plot of episode 5 of
        // season 2.". The plot proves that the tile made on the way has the right content, not
        // just the right name.
        EXPECT_EQ(plotOf(position), u"Plot of episode %1 of season 2."_s.arg(position + 1));
        // The sideways trip is made once, at position 15, where the tiles on both sides were made
        // during the walk and not with the page.
        if (position == kCount / 2) {
            scene.tap(Qt::Key_Right);
            scene.settle();
            EXPECT_EQ(focusedName(), u"episode_download_"_s + QString::number(position));
            scene.tap(Qt::Key_Left);
            scene.settle();
            EXPECT_EQ(focusedName(), u"episode_tile_"_s + QString::number(position));
        }
    }
    scene.tap(Qt::Key_Down);
    scene.settle();
    EXPECT_EQ(focusedName(), u"episode_tile_"_s + QString::number(kCount - 1));
    EXPECT_EQ(tile(0), nullptr) << "the tiles left far behind were let go";
    madeJustNearTheWindow("at the season's end");

    // Up walks back to the first tile, and on to a season chip.
    for (int position = kCount - 2; position >= 0; --position) {
        // The focus stands on tile 29, so the first press must land on 28, which is why the loop
        // starts at kCount - 2.
        scene.tap(Qt::Key_Up);
        scene.settle();
        ASSERT_EQ(focusedName(), u"episode_tile_"_s + QString::number(position));
    }
    scene.tap(Qt::Key_Up);
    scene.settle();
    ASSERT_NE(scene.focusItem(), nullptr);
    // Which chip receives the focus is left open; the test only needs it to be one of the row.
    EXPECT_TRUE(detailFocusWithin(scene.focusItem(), chips)) << focusedName().toStdString();

    // OK on a tile plays it.
    scene.tap(Qt::Key_Down);
    scene.settle();
    scene.tap(Qt::Key_Down);
    scene.settle();
    // Two presses from the chips lead over tile 0 to tile 1. The wheel check below needs a tile
    // with a neighbour after it.
    ASSERT_EQ(focusedName(), u"episode_tile_1"_s);
    scene.tap(Qt::Key_Return);
    scene.settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return plays == 1; }, 5000)) << plays;

    // The wheel takes the page far down: the focused tile and its neighbour stay, so Down
    // still goes to the next episode.
    scroll->setProperty("contentY", scroll->property("contentHeight").toDouble() - scroll->height());
    scene.settle();
    // The page now shows its foot, far from this tile. The tile must exist all the same, since
    // removing the focused item would take the keyboard away with it.
    ASSERT_NE(tile(1), nullptr);
    EXPECT_TRUE(tile(1)->hasActiveFocus());
    scene.tap(Qt::Key_Down);
    scene.settle();
    EXPECT_EQ(focusedName(), u"episode_tile_2"_s);

    EXPECT_EQ(detailUnnamedControls(scene.item(u"detail_scrolling"_s)), QStringList());
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// A seasons block laid out before it has a width (a page made before it is sized) makes
// no tile for the slots a column cannot place yet, and once sized only those near the
// window: not the whole season at the top.
TEST_F(DetailScreensViewTest, ASeasonsBlockWithoutAWidthMakesNoTilesAhead)
{
    constexpr int kCount = 30;
    const TVSeries series = detailLongSeason(kCount);
    SeriesDetailModel model(deps(), series);
    // The block is loaded without a detail page around it, so the test tells the model the
    // window's width itself. At 800 the model chooses the scrolling layout, the one with tiles.
    model.setWindowWidth(800);
    ASSERT_FALSE(model.leanBack());
    QmlScene scene;
    app.attachTo(*scene.engine());
    scene.engine()->rootContext()->setContextProperty(u"pageModel"_s, &model);
    // The block starts with no width while its visible range is already that of a window 720 high.
    // This is the state in question: a column without width cannot place its slots, and they would
    // all seem to lie at the top, within that range.
    QQuickItem *root = scene.load("import QtQuick\nimport Tivalo\nItem {\n"
                                  "    DetailSeasonsBlock { objectName: \"block\"; width: 0; series: pageModel;\n"
                                  "        visibleTop: 0; visibleBottom: 720 }\n}\n",
                                  800, 720);
    ASSERT_NE(root, nullptr) << scene.warnings().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.engine()->busy(); }, 20000));
    scene.settle();
    // Counts the tiles that exist now by asking for each name; each comparison adds 0 or 1.
    const auto made = [&] {
        int count = 0;
        for (int position = 0; position < kCount; ++position)
            count += scene.item(u"episode_tile_"_s + QString::number(position)) != nullptr;
        return count;
    };
    // Only the first tile, kept for the keyboard, may be made before the block is placed.
    EXPECT_LE(made(), 1);
    QQuickItem *block = scene.item(u"block"_s);
    ASSERT_NE(block, nullptr);
    // From here the slots can be placed, so tiles near the visible range have to appear, yet not
    // the whole season.
    block->setWidth(800);
    scene.settle();
    // Making the tiles may take several layout rounds, so the count is awaited. On failure the
    // block's number of layouts helps to tell a block that never laid out from one that made too
    // little.
    EXPECT_TRUE(QTest::qWaitFor([&] { return made() > 1; }, 10000))
        << "layouts " << block->property("layouts").toInt() << ", made " << made();
    EXPECT_LT(made(), kCount);
    EXPECT_EQ(scene.item(u"episode_tile_"_s + QString::number(kCount - 1)), nullptr);
}

// The rows under the actions (trailers, cast, similar titles) in both layouts: the arrows
// reach every card of every row from the play button and lead from each row's last card
// back to the play button; OK on a similar card replaces the page by the matched title's.
TEST_F(DetailScreensViewTest, ArrowsReachTheRowCardsAndBackAndOkOpensASimilarTitle)
{
    // This call comes first because it also creates `matcher`, which the dependencies below point
    // to. Three episodes keep the block short, as only the rows matter here.
    const TVSeries harbour = publishRowsSeries(3, 1);
    struct Layout {
        const char *what;
        bool tv;
        QSize size;
        QString group;
    };
    const Layout layouts[] = {{"scrolling", false, {800, 720}, u"detail_scrolling"_s},
                              {"lean-back", true, {1920, 1080}, u"detail_lean_back"_s}};
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.what);
        // Without the matcher and the similar titles the page could not link TMDB's suggestion to
        // the library, and the wait below for one similar title would run out.
        DetailPageModel::Dependencies d = deps();
        d.engine.matcher = matcher.get();
        d.engine.similar = &similar;
        SeriesDetailModel model(std::move(d), harbour);
        QSignalSpy replaced(&model, &DetailPageModel::replaceRequested);
        QmlScene scene;
        app.attachTo(*scene.engine());
        scene.engine()->rootContext()->setContextProperty(u"pageModel"_s, &model);
        ASSERT_NE(scene.load(u"import QtQuick\nimport Tivalo\nAppFrame {\nSeriesDetailScreen { objectName: \"page\"; "
                             u"anchors.fill: parent; series: pageModel; tvMode: %1 }\n}\n"_s
                                 .arg(layout.tv ? u"true"_s : u"false"_s)
                                 .toUtf8(),
                             layout.size.width(), layout.size.height()),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        // Both conditions are needed: the similar title arrives by a lookup of its own, and the
        // cast and trailers are there for certain only when the engine has finished.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.similarTitles().size() == 1 && !model.engine()->busy(); }, 20000));
        for (int i = 0; i < 4; ++i)
            scene.settle();
        ASSERT_EQ(model.trailers().size(), 2);
        ASSERT_EQ(model.castMembers().size(), 2);
        QQuickItem *group = scene.item(layout.group);
        QQuickItem *play = scene.item(u"detail_play"_s);
        ASSERT_NE(group, nullptr);
        ASSERT_NE(play, nullptr);
        play->forceActiveFocus(Qt::TabFocusReason);
        scene.settle();

        // Every card of every row is reached from play, and each row's last card leads back.
        const QList<QQuickItem *> reached = arrowReach(scene, play);
        struct Row {
            QString list;
            QString card;
            int count;
        };
        // The counts mirror the record made by publishRowsSeries: two trailers, two people in the
        // cast and one similar title found in the library.
        const Row rows[] = {{u"detail_trailer_list"_s, u"detail_trailer_card"_s, 2},
                            {u"detail_cast_list"_s, u"detail_cast_card"_s, 2},
                            {u"detail_similar_list"_s, u"detail_similar_card"_s, 1}};
        for (const Row &row : rows) {
            SCOPED_TRACE(row.list.toStdString());
            QQuickItem *list = scene.item(row.list);
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(list->isVisible());
            QList<QQuickItem *> cards;
            for (QQuickItem *control : reached) {
                // The name alone would not do: the card must also sit in the row being checked, so
                // that a card in the wrong row is not counted.
                if (control->objectName() == row.card && detailFocusWithin(control, list))
                    cards.append(control);
            }
            EXPECT_EQ(cards.size(), row.count);
            if (cards.isEmpty())
                continue;
            // The order in which the arrows found the cards need not be their order in the row.
            // The loop therefore takes the rightmost one by its place in the scene, with this as
            // the starting value.
            QQuickItem *last = cards.last();
            for (QQuickItem *card : std::as_const(cards)) {
                if (card->mapToScene({0, 0}).x() > last->mapToScene({0, 0}).x())
                    last = card;
            }
            last->forceActiveFocus(Qt::TabFocusReason);
            DirectionalFocus::ensureVisible(last);
            scene.settle();
            // The check is that play can be reached by some sequence of arrows, not by a single
            // press, because other rows and chips may lie between.
            EXPECT_TRUE(arrowReach(scene, last).contains(play)) << "no way back to play";
        }

        // OK on the similar card: the page is replaced by the matched series' page.
        QQuickItem *similarCard = nullptr;
        for (QQuickItem *control : reached) {
            if (control->objectName() == u"detail_similar_card")
                similarCard = control;
        }
        ASSERT_NE(similarCard, nullptr);
        similarCard->forceActiveFocus(Qt::TabFocusReason);
        DirectionalFocus::ensureVisible(similarCard);
        scene.settle();
        scene.tap(Qt::Key_Return);
        scene.settle();
        // The signal carries the new screen's address first and its properties second. Exactly one
        // signal is expected, since two would replace the page twice.
        ASSERT_EQ(replaced.size(), 1);
        EXPECT_TRUE(replaced[0][0].toString().endsWith(u"details/SeriesDetailScreen.qml"_s));
        const CatalogRef opened = replaced[0][1].toMap().value(u"item"_s).value<CatalogRef>();
        // This is asserted before the next line because std::get throws when the reference holds a
        // film instead of a series.
        ASSERT_TRUE(opened.isSeries());
        EXPECT_EQ(std::get<const TVSeries *>(*opened.first())->name(), u"Lighthouse"_s);
        EXPECT_EQ(detailUnnamedControls(group), QStringList());
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        // The model is destroyed at the end of this pass, so work still under way is allowed to
        // finish. Asking busy() first matters: an engine already idle would send no further signal
        // and the wait would run to its limit.
        if (model.engine()->busy()) {
            QSignalSpy idle(model.engine(), &DetailEngine::idle);
            EXPECT_TRUE(idle.wait(20000));
        }
    }
}

TEST_F(DetailScreensViewTest, DownloadButtonsFollowTheServiceAndTheDialogTakesTheKeyboard)
{
    // The address serves as id and as url, since the page finds the item of a title by it. The
    // name "stored" differs from any title on purpose of the lookup: only the address connects the
    // two.
    const auto item = [](const QString &id, const QString &status, double progress) {
        DownloadItem out;
        out.id = id;
        out.name = u"stored"_s;
        out.url = id;
        out.status = status;
        out.progress = progress;
        return out;
    };
    struct Step {
        QString status; // "": no item
        double progress;
        QString state;
        QString name; // the button's accessible name
        // Concerns the buttons on episode tiles and rail cards, which are switched off once the
        // download is complete. The film page's button stays enabled in each state, as the check
        // in the loop shows.
        bool enabledOnTile;
    };
    // Several service states share one look: queued and paused both appear as "waiting" and offer
    // Resume, and a failed download offers Download again. The list runs on one open page, so the
    // button has to follow each change without being rebuilt.
    const Step steps[] = {
        {u""_s, 0, u"idle"_s, u"Download"_s, true},
        {u"queued"_s, 0, u"waiting"_s, u"Resume"_s, true},
        {u"downloading"_s, 0.4, u"downloading"_s, u"Pause"_s, true},
        {u"paused"_s, 0.4, u"waiting"_s, u"Resume"_s, true},
        {u"failed"_s, 0, u"failed"_s, u"Download"_s, true},
        {u"completed"_s, 1, u"done"_s, u"Download Complete"_s, false},
    };
    struct Scene {
        const char *what;
        bool series;
        bool tv;
        QSize size;
        QString button;
    };
    // The number in the button names is a position counted from 0, so 1 means the second episode.
    // The address chosen below, seasons[1][1], is that same episode.
    const Scene scenes[] = {
        {"episode tile", true, false, {800, 1000}, u"episode_download_1"_s},
        {"rail card", true, true, {1920, 1080}, u"episode_rail_download_1"_s},
        {"movie", false, false, {1280, 720}, u"detail_download"_s},
    };
    for (const Scene &s : scenes) {
        SCOPED_TRACE(s.what);
        // Declared before the model because the callback keeps a reference to it; the list must
        // still exist as long as the page can call back.
        QStringList pauses;
        DetailPageModel::Dependencies d = deps();
        d.pauseDownload = [&pauses](const QString &id) { pauses.append(id); };
        // The callback does nothing, so the dialog can be opened and walked through without a
        // download starting.
        d.startDownload = [](const QString &, const QString &, const QString &, const QString &) {};
        std::unique_ptr<DetailPageModel> model;
        if (s.series)
            model = std::make_unique<SeriesDetailModel>(std::move(d), shows[0]);
        else
            model = std::make_unique<MovieDetailModel>(std::move(d), movies[0]);
        const QString id = s.series ? shows[0].seasons[1][1].url() : movies[0].url();
        QmlScene scene;
        ASSERT_NE(show(scene, *model, s.series ? u"SeriesDetailScreen"_s : u"MovieDetailScreen"_s,
                       s.series ? u"series"_s : u"movie"_s, s.tv, s.size),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        QQuickItem *button = scene.item(s.button);
        ASSERT_NE(button, nullptr);
        for (const Step &step : steps) {
            SCOPED_TRACE(step.state.toStdString());
            // The blank status of the first step stands for a title without a download, so the
            // list handed over is empty and does not hold an item with a blank status.
            model->setDownloadItems(step.status.isEmpty() ? QList<DownloadItem>{}
                                                          : QList<DownloadItem>{item(id, step.status, step.progress)});
            scene.settle();
            EXPECT_EQ(button->property("downloadState").toString(), step.state);
            EXPECT_DOUBLE_EQ(button->property("progress").toDouble(), step.state == u"done" ? 1 : step.progress);
            EXPECT_EQ(QQmlProperty(button, u"Accessible.name"_s, qmlContext(button)).read().toString(), step.name);
            EXPECT_EQ(button->isEnabled(), s.series ? step.enabledOnTile : true);
        }
        // Activated while downloading, it pauses.
        model->setDownloadItems({item(id, u"downloading"_s, 0.5)});
        scene.settle();
        // The button's own function is called, which checks the action apart from the focus. The
        // keyboard path is tested below with OK.
        QMetaObject::invokeMethod(button, "tap");
        EXPECT_EQ(pauses, QStringList{id});

        // Without an item it asks (both titles have two sources): each question of the
        // dialog takes the keyboard on its first control, and the button gets it back.
        model->setDownloadItems({});
        scene.settle();
        button->forceActiveFocus(Qt::TabFocusReason);
        scene.settle();
        scene.tap(Qt::Key_Return);
        scene.settle();
        QQuickItem *dialog = scene.item(u"detail_download_dialog"_s);
        ASSERT_NE(dialog, nullptr);
        // Waits until the dialog is open and the named control has the focus. Both parts are
        // polled together, because the focus may move only after the dialog is shown or has
        // changed its question.
        const auto focusedOn = [&](const QString &name) {
            return QTest::qWaitFor([&] { return dialog->isVisible() && scene.focusItem()
                                                && scene.focusItem()->objectName() == name; },
                                   5000);
        };
        ASSERT_TRUE(focusedOn(u"detail_download_option_0"_s))
            << (scene.focusItem() ? scene.focusItem()->objectName().toStdString() : "no focus");
        // More presses than the dialog has sources, in each direction, and one sideways. The focus
        // must stay inside throughout, or the remote would act on the page behind the dialog.
        for (int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}) {
            scene.tap(key);
            scene.settle();
            ASSERT_TRUE(detailFocusWithin(scene.focusItem(), dialog)) << "key " << key;
        }
        saveDetailShot(scene, u"en_%1_download_sources_%2x%3"_s.arg(s.series ? (s.tv ? u"rail"_s : u"tile"_s) : u"movie"_s)
                                  .arg(s.size.width())
                                  .arg(s.size.height()));
        // The walk may have ended on another control, so the first source is focused again before
        // it is chosen.
        scene.item(u"detail_download_option_0"_s)->forceActiveFocus(Qt::TabFocusReason);
        scene.tap(Qt::Key_Return);
        scene.settle();
        ASSERT_TRUE(focusedOn(u"detail_download_yes"_s))
            << (scene.focusItem() ? scene.focusItem()->objectName().toStdString() : "no focus");
        saveDetailShot(scene, u"en_%1_download_dialog_%2x%3"_s.arg(s.series ? (s.tv ? u"rail"_s : u"tile"_s) : u"movie"_s)
                                  .arg(s.size.width())
                                  .arg(s.size.height()));
        scene.tap(Qt::Key_Escape);
        scene.settle();
        EXPECT_FALSE(dialog->isVisible());
        // After Back the keyboard must be on the button that opened the dialog; otherwise the user
        // of a remote would lose the place in the list of episodes.
        EXPECT_EQ(scene.focusItem(), button);
        EXPECT_FALSE(model->isLeaving()) << "Back closed the dialog, not the page";
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// Pictures of the download dialog's two questions (the source, then the size) from an
// episode tile, a rail card and the movie page, in English, German and Arabic, on the
// desktop and on the TV canvas, when TIVALO_DETAIL_SHOTS names a folder for them.
TEST_F(DetailScreensViewTest, DownloadDialogPictures)
{
    if (qEnvironmentVariableIsEmpty("TIVALO_DETAIL_SHOTS"))
        GTEST_SKIP() << "pictures only on request";
    struct Scene {
        const char *what;
        bool series;
        bool tv;
        QSize size;
        QString button;
    };
    // The control follows from the layout: the tile exists in the 800 pixel window, and the rail
    // appears from 1280 up on the desktop as well as on the TV. The name in the first column goes
    // into the file name.
    const Scene scenes[] = {
        {"tile", true, false, {800, 1000}, u"episode_download_1"_s},
        {"rail", true, false, {1280, 720}, u"episode_rail_download_1"_s},
        {"rail", true, false, {1920, 1080}, u"episode_rail_download_1"_s},
        {"rail", true, true, {1280, 720}, u"episode_rail_download_1"_s},
        {"rail", true, true, {1920, 1080}, u"episode_rail_download_1"_s},
        {"movie", false, false, {1280, 720}, u"detail_download"_s},
        {"movie", false, true, {1920, 1080}, u"detail_download"_s},
    };
    for (const QString &language : {u"en"_s, u"de"_s, u"ar"_s}) {
        AppLocale::init(language);
        for (const Scene &s : scenes) {
            SCOPED_TRACE(language.toStdString() + " " + s.what + " " + std::to_string(s.size.width()));
            DetailPageModel::Dependencies d = deps();
            d.startDownload = [](const QString &, const QString &, const QString &, const QString &) {};
            std::unique_ptr<DetailPageModel> model;
            if (s.series)
                model = std::make_unique<SeriesDetailModel>(std::move(d), shows[0]);
            else
                model = std::make_unique<MovieDetailModel>(std::move(d), movies[0]);
            QmlScene scene;
            ASSERT_NE(show(scene, *model, s.series ? u"SeriesDetailScreen"_s : u"MovieDetailScreen"_s,
                           s.series ? u"series"_s : u"movie"_s, s.tv, s.size, s.tv),
                      nullptr)
                << scene.warnings().join(u'\n').toStdString();
            QQuickItem *button = scene.item(s.button);
            ASSERT_NE(button, nullptr);
            button->forceActiveFocus(Qt::TabFocusReason);
            // The button may lie below the window's edge, and focus set from code does not scroll
            // to it. Without this step the pictures would show the page at another place than a
            // user would see.
            DirectionalFocus::ensureVisible(button);
            scene.settle();
            scene.tap(Qt::Key_Return);
            scene.settle();
            QQuickItem *dialog = scene.item(u"detail_download_dialog"_s);
            ASSERT_NE(dialog, nullptr);
            const auto focusedOn = [&](const QString &name) {
                return QTest::qWaitFor([&] { return dialog->isVisible() && scene.focusItem()
                                                    && scene.focusItem()->objectName() == name; },
                                       5000);
            };
            ASSERT_TRUE(focusedOn(u"detail_download_option_0"_s));
            QTest::qWait(300); // the dialog's opening
            const QString name = u"%1_%2_%3_%4x%5"_s.arg(language, QString::fromLatin1(s.what),
                                                         s.tv ? u"tv"_s : u"desktop"_s)
                                     .arg(s.size.width())
                                     .arg(s.size.height());
            saveDetailShot(scene, name + u"_download_sources"_s);
            // The focus is still on the first source here, as no arrow key was pressed since it
            // was awaited, so OK chooses it directly.
            scene.tap(Qt::Key_Return);
            scene.settle();
            ASSERT_TRUE(focusedOn(u"detail_download_yes"_s));
            QTest::qWait(300);
            saveDetailShot(scene, name + u"_download_size"_s);
            scene.tap(Qt::Key_Escape);
            scene.settle();
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        }
    }
    AppLocale::init(QString());
}

// Pictures of the episode block in both layouts and of the episode menu, in English, German
// and Arabic, when TIVALO_DETAIL_SHOTS names a folder for them.
TEST_F(DetailScreensViewTest, EpisodeBlockPictures)
{
    if (qEnvironmentVariableIsEmpty("TIVALO_DETAIL_SHOTS"))
        GTEST_SKIP() << "pictures only on request";
    const TVSeries series = publishRowsSeries(12, 1);
    // The record number has to be the id given to Harbour's record in publishRowsSeries, and the
    // counts those of the series above. Otherwise the page would ask for answers the loopback
    // server does not have.
    EpisodeStillService *episodeStills = serveStills(4949, 1, 12);
    // The stored times give the pictures different states: the third episode is at 20 of 45
    // minutes, about 44 percent, and the first at 45 of 45, played to its end. The second gets a
    // running download below.
    syncWait(history->put(HistoryKey::of(u"default"_s, series.seasons[1][2].url()), qint64(20 * 60'000)));
    syncWait(durations->put(HistoryKey::of(u"default"_s, series.seasons[1][2].url()), qint64(45 * 60'000)));
    syncWait(history->put(HistoryKey::of(u"default"_s, series.seasons[1][0].url()), qint64(45 * 60'000)));
    syncWait(durations->put(HistoryKey::of(u"default"_s, series.seasons[1][0].url()), qint64(45 * 60'000)));
    struct Scene {
        bool tv;
        QSize size;
    };
    const Scene scenes[] = {{false, {800, 1000}}, {false, {1280, 720}}, {false, {1920, 1080}},
                            {true, {1280, 720}},  {true, {1920, 1080}}};
    for (const QString &language : {u"en"_s, u"de"_s, u"ar"_s}) {
        AppLocale::init(language);
        for (const Scene &s : scenes) {
            DetailPageModel::Dependencies d = deps();
            d.engine.matcher = matcher.get();
            d.engine.similar = &similar;
            d.engine.stills = episodeStills;
            SeriesDetailModel model(std::move(d), series);
            // A lambda called on the spot builds the single item, keyed by the second episode's
            // address so that the block shows its progress of 35 percent.
            model.setDownloadItems({[&] {
                DownloadItem item;
                item.id = series.seasons[1][1].url();
                item.url = item.id;
                item.status = u"downloading"_s;
                item.progress = 0.35;
                return item;
            }()});
            QmlScene scene;
            app.attachTo(*scene.engine());
            scene.engine()->rootContext()->setContextProperty(u"pageModel"_s, &model);
            ASSERT_NE(scene.load(u"import QtQuick\nimport Tivalo\nAppFrame {\ntvMode: %1\nSeriesDetailScreen { anchors.fill: parent; "
                                 u"series: pageModel; tvMode: %1 }\n}\n"_s.arg(s.tv ? u"true"_s : u"false"_s)
                                     .toUtf8(),
                                 s.size.width(), s.size.height()),
                      nullptr);
            // The stills are in, with the TMDB titles.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                // An idle engine alone is not enough: the first row must already have the TMDB
                // still, or the picture could show the block before its images and titles arrived.
                return !model.engine()->busy()
                       && model.episodeList()->data(model.episodeList()->index(0), EpisodeListModel::ImageRole)
                              .toString()
                              .endsWith(u"/still_1_1.png"_s);
            }, 20000));
            QTest::qWait(600); // the pictures' fade
            scene.settle();
            const QString name = u"%1_episodes_%2_%3x%4"_s.arg(language, s.tv ? u"tv"_s : u"desktop"_s)
                                     .arg(s.size.width())
                                     .arg(s.size.height());
            // Just one of the two blocks is in use for a given size. A visible rail is asked to
            // focus its own current episode; in the scrolling layout the first tile is focused and
            // scrolled into view.
            if (QQuickItem *rail = scene.item(u"detail_episode_rail"_s); rail && rail->isVisible())
                QMetaObject::invokeMethod(rail, "focusCurrent");
            else if (QQuickItem *tile = scene.item(u"episode_tile_0"_s)) {
                tile->forceActiveFocus(Qt::TabFocusReason);
                DirectionalFocus::ensureVisible(tile);
            }
            QTest::qWait(400); // the strip's scroll animation
            scene.settle();
            saveDetailShot(scene, name);
            // The argument is wrapped in a QVariant because a QML function with untyped parameters
            // is invoked with QVariant arguments; a plain int would not match.
            QMetaObject::invokeMethod(scene.item(u"episode_menu"_s), "openFor", Q_ARG(QVariant, 2));
            QTest::qWait(50);
            scene.settle();
            saveDetailShot(scene, name + u"_menu"_s);
            EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        }
    }
    AppLocale::init(QString());
}

// Pictures of the rows (trailers, cast, similar titles) and of the episode block after a
// season switch, in both layouts, in English, German and Arabic, when TIVALO_DETAIL_SHOTS
// names a folder for them.
TEST_F(DetailScreensViewTest, RowsAndSeasonSwitchPictures)
{
    if (qEnvironmentVariableIsEmpty("TIVALO_DETAIL_SHOTS"))
        GTEST_SKIP() << "pictures only on request";
    const TVSeries harbour = publishRowsSeries(8, 2);
    // Stills are served for both seasons, since the picture is taken after switching to the second
    // one.
    EpisodeStillService *episodeStills = serveStills(4949, 2, 8);
    struct Scene {
        bool tv;
        QSize size;
    };
    const Scene scenes[] = {{false, {800, 1000}}, {false, {1280, 720}}, {false, {1920, 1080}},
                            {true, {1280, 720}},  {true, {1920, 1080}}};
    for (const QString &language : {u"en"_s, u"de"_s, u"ar"_s}) {
        AppLocale::init(language);
        for (const Scene &s : scenes) {
            SCOPED_TRACE(language.toStdString() + " " + std::to_string(s.size.width()));
            DetailPageModel::Dependencies d = deps();
            d.engine.matcher = matcher.get();
            d.engine.similar = &similar;
            d.engine.stills = episodeStills;
            SeriesDetailModel model(std::move(d), harbour);
            QmlScene scene;
            app.attachTo(*scene.engine());
            scene.engine()->rootContext()->setContextProperty(u"pageModel"_s, &model);
            ASSERT_NE(scene.load(u"import QtQuick\nimport Tivalo\nAppFrame {\ntvMode: %1\nSeriesDetailScreen { anchors.fill: parent; "
                                 u"series: pageModel; tvMode: %1 }\n}\n"_s.arg(s.tv ? u"true"_s : u"false"_s)
                                     .toUtf8(),
                                 s.size.width(), s.size.height()),
                      nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.similarTitles().size() == 1 && !model.engine()->busy(); },
                                        20000));
            const QString name = u"%1_%2_%3x%4"_s.arg(language, s.tv ? u"tv"_s : u"desktop"_s)
                                     .arg(s.size.width())
                                     .arg(s.size.height());
            // The second season chosen from its chip, the first of its episodes focused.
            QQuickItem *chips = scene.item(u"detail_season_chips"_s);
            ASSERT_NE(chips, nullptr);
            QQuickItem *chip = nullptr;
            // Index 1 is the second chip, and so season 2; the assertion after the key press
            // confirms that the choice was taken.
            QMetaObject::invokeMethod(chips, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, chip), Q_ARG(int, 1));
            ASSERT_NE(chip, nullptr);
            chip->forceActiveFocus(Qt::TabFocusReason);
            DirectionalFocus::ensureVisible(chip);
            scene.tap(Qt::Key_Return);
            scene.settle();
            ASSERT_EQ(model.selectedSeason(), 2);
            EXPECT_TRUE(QTest::qWaitFor([&] {
                // The ending names season 2, so this becomes true only when the list has changed
                // over and the new season's stills have arrived. The first season's picture would
                // end in "/still_1_1.png".
                return model.episodeList()->data(model.episodeList()->index(0), EpisodeListModel::ImageRole)
                    .toString()
                    .endsWith(u"/still_2_1.png"_s);
            }, 20000));
            // From the chip, Down enters the episode block below it, as it would with a remote.
            scene.tap(Qt::Key_Down);
            QTest::qWait(600); // the scroll animations and the stills' fade
            scene.settle();
            saveDetailShot(scene, name + u"_season_switch"_s);
            // Each row with its first card focused.
            for (const QString &card : {u"detail_trailer_card"_s, u"detail_similar_card"_s}) {
                QQuickItem *first = scene.item(card);
                ASSERT_NE(first, nullptr);
                first->forceActiveFocus(Qt::TabFocusReason);
                DirectionalFocus::ensureVisible(first);
                QTest::qWait(400); // the scroll animations and the pictures' fade
                scene.settle();
                // mid(7) drops the leading "detail_", seven characters, so "detail_trailer_card"
                // is saved as "..._trailer_card".
                saveDetailShot(scene, name + u"_"_s + card.mid(7));
            }
            EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
            // Pages follow one another in this loop, and each model is destroyed with its pass.
            // Work still running is therefore awaited, but only if there is any, as an idle engine
            // sends no signal.
            if (model.engine()->busy()) {
                QSignalSpy idle(model.engine(), &DetailEngine::idle);
                EXPECT_TRUE(idle.wait(20000));
            }
        }
    }
    AppLocale::init(QString());
}

namespace {

// A drawn landscape at `size` (a backdrop's or a poster's shape), its colours and sun turned
// by `n`, with a dark band where a title would stand, as PNG bytes.
QByteArray detailArtworkPng(QSize size, int n)
{
    QImage image(size, QImage::Format_RGB32);
    // All shapes are placed as fractions of width and height, so the same drawing suits a wide
    // backdrop and an upright poster.
    const qreal w = size.width();
    const qreal h = size.height();
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv((n * 47) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((n * 47 + 40) % 360, 200, 70));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 232, 170));
    // The sun has five places, from 0.2 to 0.8 of the width. For n = 7 the remainder is 2, so it
    // stands at 0.5, which is x = 640 in a picture 1280 wide.
    painter.drawEllipse(QPointF(w * (0.2 + (n % 5) * 0.15), h * 0.3), w * 0.07, w * 0.07);
    painter.setBrush(QColor::fromHsv((n * 47 + 150) % 360, 150, 60));
    painter.drawPolygon(QPolygonF{{0, h}, {0, h * 0.68}, {w * 0.3, h * 0.52}, {w * 0.62, h * 0.76}, {w, h * 0.56}, {w, h}});
    painter.setBrush(QColor::fromHsv((n * 47 + 190) % 360, 120, 35));
    painter.drawPolygon(QPolygonF{{0, h}, {0, h * 0.86}, {w * 0.45, h * 0.8}, {w, h * 0.9}, {w, h}});
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A person's photo: a head and shoulders on a plain ground.
QByteArray detailPortraitPng(int n)
{
    QImage image(QSize(185, 278), QImage::Format_RGB32);
    // Filling first matters, since a new image has undefined pixels and the two ellipses do not
    // cover it.
    image.fill(QColor::fromHsv((n * 83) % 360, 60, 150));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((n * 83 + 180) % 360, 90, 70));
    // The centre lies at y = 300, below the lower edge at 278, so only the top of the ellipse
    // shows and reads as shoulders. It begins at y = 190, a little under the head, which ends at
    // 178.
    painter.drawEllipse(QPointF(92, 300), 95, 110);
    painter.setBrush(QColor(222, 184, 150));
    painter.drawEllipse(QPointF(92, 120), 48, 58);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Whether a shown picture of the window draws `url` (loaded and ready).
bool detailPictureShown(QQuickItem *item, const QString &url)
{
    // A hidden item ends the search for its branch, so a picture that is loaded but not on screen
    // does not count as shown.
    if (!item->isVisible())
        return false;
    // The address has to match exactly and the status has to be Ready. Unlike
    // detailPicturesSettle, which accepts a failed picture as finished, this one tells a picture
    // that was really drawn from one that gave up.
    if (item->metaObject()->indexOfProperty("imageUrl") >= 0 && item->property("imageUrl").toString() == url
        && item->property("status").toInt() == 1 /* Image.Ready */)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *child) { return detailPictureShown(child, url); });
}

} // namespace

// Both pages in every layout draw their artwork from TMDB's image service (a loopback host
// that draws backdrops, posters and photos): the hero picture (the poster in the scrolling
// layout, the backdrop on the wide and lean-back ones) and the cast's photos. With
// TIVALO_DETAIL_SHOTS set, every scene in English, German and Arabic is also saved.
TEST_F(DetailScreensViewTest, PagesDrawTheirArtworkFromTheImageService)
{
    FakeTmdbServer art;
    art.server().route({}, u"/t/p/*"_s, [](const HttpTestRequest &request, HttpTestReply &reply) {
        // Only the last part of the path decides, so "/t/p/w500/poster_arrival.png" is drawn as a
        // poster whatever size was asked for. The hash is unsigned, which keeps `n` between 0 and
        // 96, as the drawing functions need.
        const QString name = request.path.section(u'/', -1);
        const int n = int(qHash(name) % 97);
        QByteArray body;
        if (name.startsWith(u"backdrop"_s))
            body = detailArtworkPng(QSize(1280, 720), n);
        else if (name.startsWith(u"poster"_s))
            body = detailArtworkPng(QSize(500, 750), n);
        else if (name.startsWith(u"person"_s))
            body = detailPortraitPng(n);
        else
            body = FakeTmdbServer::png();
        reply.send(200, body, {{"Content-Type", "image/png"}});
    });
    TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), art.apiBase(), art.imageBase()};
    config.apiLanguage = [] { return u"en-US"_s; };
    config.maxPerSecond = 0;
    // The service lives for the whole test because the dependencies of each page refer to it by
    // reference. The server above it is declared earlier and so outlasts it.
    TmdbService service(config, user.scheduler, nullptr);

    // Two sources of a film and of a series, with TMDB records as the catalogue keeps them.
    std::vector<M3UChannel> films;
    for (const QString &quality : {u"4K"_s, u"FHD"_s}) {
        M3UChannel::Fields f;
        f.name = u"Arrival "_s + quality;
        f.url = u"http://127.0.0.1:9/movie/arrival-"_s + quality + u".mkv"_s;
        f.group = quality == u"4K" ? u"Movies | 4K UHD"_s : u"Movies | Science Fiction"_s;
        f.type = StreamType::movie;
        f.year = u"2016"_s;
        films.push_back(M3UChannel(f));
    }
    std::vector<TVSeries> library;
    for (const QString &id : {u"77"_s, u"78"_s}) {
        // detailLongSeason gives a fixed id and group, so only its seasons are used. A new series
        // is built around them for each id, which yields two entries of the same show and so the
        // two sources show() waits for.
        TVSeries harbour = detailLongSeason(6, 2);
        TVSeries::Fields f;
        f.name = u"Harbour"_s;
        f.group = id == u"77" ? u"Series | Drama"_s : u"Series | HD"_s;
        f.seriesId = id;
        f.releaseDate = u"2023-04-02"_s;
        TVSeries series(f);
        series.seasons = harbour.seasons;
        library.push_back(series);
    }
    const QCborArray cast{QCborMap{{u"id"_s, 1}, {u"name"_s, u"Amy Adams"_s}, {u"character"_s, u"Louise Banks"_s},
                                   {u"profile_path"_s, u"/person_1.png"_s}},
                          QCborMap{{u"id"_s, 2}, {u"name"_s, u"Jeremy Renner"_s}, {u"character"_s, u"Ian Donnelly"_s},
                                   {u"profile_path"_s, u"/person_2.png"_s}},
                          QCborMap{{u"id"_s, 3}, {u"name"_s, u"Forest Whitaker"_s}, {u"character"_s, u"Colonel Weber"_s},
                                   {u"profile_path"_s, u"/person_3.png"_s}}};
    const QCborArray genres{QCborMap{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}},
                            QCborMap{{u"id"_s, 878}, {u"name"_s, u"Science Fiction"_s}}};
    // Poster and backdrop have names that begin differently. The server draws by that beginning,
    // and the checks below use it to tell which of the two a layout asked for.
    const TmdbContent filmRecord = tmdbEntry(QCborMap{
        {u"id"_s, 329865},
        {u"title"_s, u"Arrival"_s},
        {u"overview"_s, u"Taking place after alien crafts land around the world, an expert linguist is recruited by "
                        u"the military to determine whether they come in peace or are a threat."_s},
        {u"genres"_s, genres},
        {u"runtime"_s, 116},
        {u"release_date"_s, u"2016-11-10"_s},
        {u"vote_average"_s, 7.6},
        {u"vote_count"_s, 17000},
        {u"poster_path"_s, u"/poster_arrival.png"_s},
        {u"backdrop_path"_s, u"/backdrop_arrival.png"_s},
        {u"credits"_s, QCborMap{{u"cast"_s, cast}}}});
    const TmdbContent showRecord = tmdbEntry(QCborMap{
        {u"id"_s, 4949},
        {u"name"_s, u"Harbour"_s},
        {u"overview"_s, u"A harbour town keeps its secrets until a storm washes up a boat that left forty years "
                        u"ago."_s},
        {u"genres"_s, genres},
        {u"first_air_date"_s, u"2023-04-02"_s},
        {u"vote_average"_s, 8.4},
        {u"vote_count"_s, 1234},
        {u"poster_path"_s, u"/poster_harbour.png"_s},
        {u"backdrop_path"_s, u"/backdrop_harbour.png"_s},
        {u"credits"_s, QCborMap{{u"cast"_s, cast}}}});
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(films);
    changes.allSeries = std::make_shared<const std::vector<TVSeries>>(library);
    // A record is entered for both addresses of the film and both ids of the series, so the page
    // finds its artwork whichever source it looks at.
    changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(QHash<QString, TmdbContent>{
        {films[0].url(), filmRecord}, {films[1].url(), filmRecord}, {u"77"_s, showRecord}, {u"78"_s, showRecord}});
    changes.hiddenGroups = std::make_shared<const QSet<QString>>();
    channels->publish(changes);
    syncWait(channels->titleIndex().ready());

    struct Scene {
        bool tv;
        QSize size;
    };
    const Scene scenes[] = {{false, {800, 1000}}, {false, {1280, 720}}, {false, {1920, 1080}},
                            {true, {1280, 720}},  {true, {1920, 1080}}};
    const QStringList languages = shotLanguages();
    for (const QString &language : languages) {
        AppLocale::init(language);
        for (const bool series : {false, true}) {
            for (const Scene &s : scenes) {
                SCOPED_TRACE(language.toStdString() + (series ? " series " : " movie ")
                             + std::to_string(s.size.width()) + (s.tv ? " tv" : ""));
                DetailPageModel::Dependencies d = deps();
                // This replaces the fixture's function that pointed to the plain picture server.
                // The addresses now come from the TMDB service itself, with size and kind taken
                // into account.
                d.engine.imageUrl = [&service](const QString &path, const QString &size, const QString &kind) {
                    return service.buildImageUrl(path, size, kind);
                };
                // The caller's `type` becomes the preferred kind of picture, and the service
                // chooses from the record, with `fallback` for a title that has nothing suitable.
                d.bestImage = [&service](const std::optional<TmdbContent> &record, const QString &fallback,
                                         const QString &type) {
                    TmdbService::ImageChoice choice;
                    choice.preferredType = type;
                    return service.getBestImageUrl(record, fallback, choice);
                };
                std::unique_ptr<DetailPageModel> model;
                if (series)
                    model = std::make_unique<SeriesDetailModel>(std::move(d), library[0]);
                else
                    model = std::make_unique<MovieDetailModel>(std::move(d), films[0]);
                QmlScene scene;
                ASSERT_NE(show(scene, *model, series ? u"SeriesDetailScreen"_s : u"MovieDetailScreen"_s,
                               series ? u"series"_s : u"movie"_s, s.tv, s.size, s.tv),
                          nullptr)
                    << scene.warnings().join(u'\n').toStdString();
                // The scrolling layout shows the poster; the wide and lean-back ones the backdrop.
                const QString hero = model->leanBack() ? model->backdropUrl() : model->heroUrl();
                // Two cases lead to the backdrop: the lean-back layout, and a scrolling page whose
                // hero is wide. In the remaining case, the narrow scrolling page, the poster is
                // expected.
                const QString kind = model->leanBack() || model->heroWide() ? u"/backdrop_"_s : u"/poster_"_s;
                // The address must begin with the loopback image service's base. This rules out
                // that the page fell back on the provider's picture or on the fixture's other
                // server.
                EXPECT_TRUE(hero.startsWith(art.imageBase())) << hero.toStdString();
                EXPECT_TRUE(hero.contains(kind)) << hero.toStdString();
                // A correct address is not yet a picture on screen, so the test also waits until a
                // visible item has loaded exactly this one.
                EXPECT_TRUE(QTest::qWaitFor([&] { return detailPictureShown(scene.window()->contentItem(), hero); },
                                            20000))
                    << "the hero picture " << hero.toStdString() << " was never drawn";
                // The expected address is built by the same service with size "w185" and kind
                // "profile". As the comparison is exact, a page that asks for cast photos in
                // another size fails here, and both places have to change together.
                const QString photo = service.buildImageUrl(u"/person_1.png"_s, u"w185"_s, u"profile"_s);
                EXPECT_TRUE(QTest::qWaitFor([&] { return detailPictureShown(scene.window()->contentItem(), photo); },
                                            20000))
                    << "the first cast photo was never drawn";
                EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
                // Ready means loaded, not fully faded in. The extra wait concerns the look of the
                // saved picture alone, so an ordinary run leaves it out.
                if (!qEnvironmentVariableIsEmpty("TIVALO_DETAIL_SHOTS"))
                    QTest::qWait(1200); // the pictures' fade-in, for the picture only
                saveDetailShot(scene, u"%1_%2_%3_%4x%5_artwork"_s
                                          .arg(language, series ? u"series"_s : u"movie"_s,
                                               s.tv ? u"tv"_s : u"desktop"_s)
                                          .arg(s.size.width())
                                          .arg(s.size.height()));
            }
        }
    }
    AppLocale::init(QString());
}
