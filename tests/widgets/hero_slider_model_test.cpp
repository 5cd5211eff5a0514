/*
 * Drives a paged hero slider through its model and its QML view, checking the picture chosen for a
 * page, when metadata is asked for, when the advance timer runs and how often pictures are
 * decoded. Items are published together with a hash of records keyed by channel, and pages read
 * their art and logos from that hash. Most cases use a manual scheduler and a matcher that stays
 * pending until released, so each intermediate state can be observed. The view cases bind the
 * model into a scene, and the last one serves real JPEG data from a local server.
 */
#include "widgets/hero_slider_model.h"

#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"
#include "ui/cached_image_provider.h"
#include "ui/route_observer.h"

#include <QBuffer>
#include <QCborArray>
#include <QCborMap>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hero_slider_test {

// Member order matters: the scheduler refers to the clock, and the model holds pointers to the
// scheduler and the service. The model comes last, so it is destroyed before what it uses.
struct HeroFixture {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    std::unique_ptr<TmdbService> tmdb;
    // Filled completely before the first publish, because items are built from the addresses of
    // these elements and growing the vector would move them.
    std::vector<M3UChannel> movies;
    QStringList asked;
    QList<std::pair<QString, int>> decoded;
    // Keeps every match pending until a test completes it, which makes the running state visible.
    std::shared_ptr<OneShot> answer = std::make_shared<OneShot>();
    std::unique_ptr<HeroSliderModel> model;

    explicit HeroFixture(int count)
    {
        TmdbService::Config config{u"key"_s, u"http://127.0.0.1:9/3"_s, u"http://img.test/t/p/"_s};
        config.maxPerSecond = 0;
        tmdb = std::make_unique<TmdbService>(config, scheduler, nullptr);
        for (int i = 0; i < count; ++i) {
            M3UChannel::Fields f;
            f.name = u"Film %1"_s.arg(i);
            f.url = u"http://127.0.0.1/movie/%1.mp4"_s.arg(i);
            f.logo = u"http://127.0.0.1/own/%1.jpg"_s.arg(i);
            f.type = StreamType::movie;
            movies.emplace_back(f);
        }
        HeroSliderModel::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.tmdb = tmdb.get();
        // The name is logged before the coroutine suspends, so a test sees the request while it is
        // still unanswered. The local copy of the shared pointer keeps the one-shot alive across
        // the wait. The answer is always "no match".
        deps.match = [this](QString name, QString) -> QCoro::Task<std::optional<TmdbContent>> {
            asked.append(name);
            std::shared_ptr<OneShot> wait = answer;
            co_await wait->wait();
            co_return std::nullopt;
        };
        // Only notes the request; no picture is loaded or decoded here.
        deps.precache = [this](const QString &url, int width) { decoded.append({url, width}); };
        model = std::make_unique<HeroSliderModel>(deps);
        // Gives the model its items without any records, so a test that needs no metadata can
        // start at once.
        publish({});
    }

    // Replaces the items and the records together. A negative count publishes all movies; a
    // smaller one cuts the list short, so publish({}, 2) on three movies leaves pages 0 and 1.
    void publish(QHash<QString, TmdbContent> records, int count = -1)
    {
        std::vector<CatalogItem> items;
        for (size_t i = 0; i < movies.size() && (count < 0 || int(i) < count); ++i)
            items.emplace_back(&movies[i]);
        model->setItems(std::move(items), std::make_shared<const QHash<QString, TmdbContent>>(std::move(records)));
    }
};

// Sets the id to 7 whatever the caller passed. The parse result is dereferenced directly, so the
// JSON must be something fromJson accepts.
TmdbContent record(QCborMap json)
{
    json.insert(u"id"_s, 7);
    return *TmdbContent::fromJson(json);
}

// The shape decides both the picture and its size: the same poster is asked for at w500 in
// landscape and at w780 in portrait. The channel's own picture is used when no record exists for
// its key.
TEST(HeroSliderModelTest, ArtRule)
{
    struct Case {
        const char *what;
        bool landscape;
        std::optional<QCborMap> json;
        QString url;
    };
    const QCborMap full{{u"backdrop_path"_s, u"/back.jpg"_s}, {u"poster_path"_s, u"/poster.jpg"_s},
                        {u"textless_poster_path"_s, u"/clean.jpg"_s}};
    const QCborMap posterOnly{{u"poster_path"_s, u"/poster.jpg"_s}};
    const Case cases[] = {
        {"landscape: the backdrop", true, full, u"http://img.test/t/p/w1280/back.jpg"_s},
        {"landscape without backdrop: the poster", true, posterOnly, u"http://img.test/t/p/w500/poster.jpg"_s},
        {"portrait: the textless poster", false, full, u"http://img.test/t/p/w780/clean.jpg"_s},
        {"portrait without it: the poster", false, posterOnly, u"http://img.test/t/p/w780/poster.jpg"_s},
        {"no record: the own picture", true, std::nullopt, u"http://127.0.0.1/own/0.jpg"_s},
    };
    for (const Case &c : cases) {
        // A new fixture for each case, so no record or shape carries over from the one before.
        HeroFixture f(1);
        f.model->setLandscape(c.landscape);
        QHash<QString, TmdbContent> records;
        if (c.json)
            records.insert(f.movies[0].key(), record(*c.json));
        f.publish(records);
        EXPECT_EQ(f.model->backgroundUrl(0).value_or(QString()), c.url) << c.what;
    }
    HeroFixture f(1);
    // With one item only index 0 is valid; index 1 yields no value rather than an empty address.
    EXPECT_FALSE(f.model->backgroundUrl(1));
}

TEST(HeroSliderModelTest, MatchesOnlyWhatLacksLogosOncePerKey)
{
    HeroFixture f(3);
    QHash<QString, TmdbContent> records;
    records.insert(f.movies[0].key(),
                   record(QCborMap{{u"images"_s, QCborMap{{u"logos"_s, QCborArray{QCborMap{{u"file_path"_s, u"/l.png"_s}}}}}}}));
    f.publish(records);
    // Starts the work for the shown page and the one after it, here pages 0 and 1.
    f.model->firstFrame();
    EXPECT_EQ(f.asked, QStringList{u"Film 1"_s}); // page 0 has logos, page 1 is matched
    f.model->setIndex(1);                         // page 1 again while its match runs, and page 2
    EXPECT_EQ(f.asked, (QStringList{u"Film 1"_s, u"Film 2"_s}));
    // The running state is looked up by channel key, not by page number.
    EXPECT_TRUE(f.model->isEnriching(f.movies[1].key()));
    // Releases both waiting matches. Events are then processed so that queued continuations can
    // run, and the running mark must go even though the match found nothing.
    f.answer->complete();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.model->isEnriching(f.movies[1].key()));
    // Pictures are decoded ahead at the page's own width.
    ASSERT_FALSE(f.decoded.isEmpty());
    EXPECT_EQ(f.decoded.front().second, 1280);
}

// A page whose record has logos shows the logo in place of its name; a page without a
// record, or with a record without logos, shows its name. (The scene has no application
// context, so the logo itself and the pictures do not load here.)
TEST(HeroSliderView, ShowsARecordsLogoElseTheName)
{
    HeroFixture f(3);
    QHash<QString, TmdbContent> records;
    records.insert(f.movies[0].key(),
                   record(QCborMap{{u"original_language"_s, u"tr"_s},
                                   {u"images"_s, QCborMap{{u"logos"_s, QCborArray{QCborMap{{u"file_path"_s, u"/l.png"_s},
                                                                                         {u"iso_639_1"_s, u"tr"_s}}}}}}}));
    // Has a record but no logos, which must look the same as page 2, which has no record at all.
    records.insert(f.movies[1].key(), record(QCborMap{{u"tagline"_s, u"No logo here"_s}}));
    f.publish(records);
    ASSERT_EQ(f.model->logosAt(0).size(), 1);
    EXPECT_EQ(f.model->logosAt(0).constFirst().toMap().value(u"file_path"_s).toString(), u"/l.png"_s);
    EXPECT_EQ(f.model->originalLanguageAt(0), u"tr"_s);
    EXPECT_TRUE(f.model->logosAt(1).isEmpty());
    EXPECT_TRUE(f.model->logosAt(2).isEmpty());
    // Index 3 is past the last page and gives an empty list.
    EXPECT_TRUE(f.model->logosAt(3).isEmpty());

    QmlScene scene;
    // Must be set before loading, since the QML text binds to this name as it is created.
    scene.engine()->rootContext()->setContextProperty(u"heroUnderTest"_s, f.model.get());
    QQuickItem *root = scene.load("import QtQuick\nimport Tivalo\nHeroSlider { model: heroUnderTest; pageHeight: 540 }\n",
                                  2880, 540);
    ASSERT_TRUE(root) << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        f.model->setIndex(page);
        scene.settle();
        QQuickItem *logo = scene.item(u"heroLogo%1"_s.arg(page));
        QQuickItem *name = scene.item(u"heroTitle%1"_s.arg(page));
        ASSERT_TRUE(logo && name);
        // Visibility follows from the record having logos, not from the logo having loaded.
        EXPECT_EQ(logo->isVisible(), page == 0);
        EXPECT_EQ(name->isVisible(), page != 0);
        // Checked on page 0 too, where the item is hidden but still has to carry the name.
        EXPECT_EQ(name->property("text").toString(), f.movies[size_t(page)].name());
    }
}

TEST(HeroSliderModelTest, TimerWrapsAndRunsOnlyWhenSeen)
{
    HeroFixture f(3);
    // The timer needs three things at once: the slider shown, not covered, and its window active.
    // Each of the steps below takes away one of them and expects the timer to stop.
    f.model->setShown(true);
    ASSERT_TRUE(f.model->timerRunning());
    QList<int> pages;
    for (int i = 0; i < 3; ++i) {
        // One full interval turns one page; from the last of three pages the third step wraps to
        // 0.
        f.scheduler.advance(HeroSliderModel::kAdvanceMs);
        pages.append(f.model->index());
    }
    EXPECT_EQ(pages, (QList<int>{1, 2, 0}));
    f.model->setCovered(true);
    EXPECT_FALSE(f.model->timerRunning());
    // Five intervals would have ended on page 2 had the timer still run, so staying at 0 shows
    // that it did not.
    f.scheduler.advance(5 * HeroSliderModel::kAdvanceMs);
    EXPECT_EQ(f.model->index(), 0);
    f.model->setCovered(false);
    f.model->setWindowActive(false);
    EXPECT_FALSE(f.model->timerRunning());
    f.model->setWindowActive(true);
    EXPECT_TRUE(f.model->timerRunning());
}

// The first argument asks for the next page, the second marks a key repeat. The presses go 0 to 1,
// five repeats change nothing, then 1 to 2, and the last press stays at 2: unlike the timer, the
// arrow does not wrap.
TEST(HeroSliderModelTest, HeldArrowMovesOnePageAndShrinkingResetsTheIndex)
{
    HeroFixture f(3);
    EXPECT_TRUE(f.model->arrowPressed(true, false));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(f.model->arrowPressed(true, true)); // held: taken, ignored
    EXPECT_EQ(f.model->index(), 1);
    f.model->arrowPressed(true, false);
    EXPECT_TRUE(f.model->arrowPressed(true, false)); // at the last page: taken, no move
    EXPECT_EQ(f.model->index(), 2);
    // Index 2 no longer exists among two items, and the model goes back to 0 rather than to the
    // new last page.
    f.publish({}, 2);
    EXPECT_EQ(f.model->index(), 0);

    // Without pages the key is not taken, so the return value is false.
    HeroFixture empty(0);
    EXPECT_FALSE(empty.model->arrowPressed(true, false));
}

TEST(HeroSliderModelTest, TimerStopsWhileAnotherPageCoversTheSlidersPage)
{
    HeroFixture f(3);
    RouteObserver routes;
    QQuickItem dashboard, home, view, detail, player;
    home.setParentItem(&dashboard);
    view.setParentItem(&home);
    routes.update({&dashboard});
    // The view itself is never in the route list. It belongs to the dashboard through its parent
    // chain, view to home to dashboard, and that page decides whether the slider is covered.
    f.model->followRoutes(&routes, &view);
    f.model->setShown(true);
    ASSERT_TRUE(f.model->timerRunning());

    routes.update({&dashboard, &detail});
    EXPECT_FALSE(f.model->timerRunning());
    f.scheduler.advance(3 * HeroSliderModel::kAdvanceMs);
    EXPECT_EQ(f.model->index(), 0);
    // A page pushed over the detail page and popped again leaves the slider covered.
    routes.update({&dashboard, &detail, &player});
    routes.update({&dashboard, &detail});
    EXPECT_FALSE(f.model->timerRunning());
    routes.update({&dashboard});
    EXPECT_TRUE(f.model->timerRunning());
    f.scheduler.advance(HeroSliderModel::kAdvanceMs);
    EXPECT_EQ(f.model->index(), 1);

    // A slider that starts following while its page is covered waits for it to show.
    HeroFixture late(2);
    routes.update({&dashboard, &detail});
    late.model->setShown(true);
    // No route update follows this call before the check, so the current route state has to be
    // taken into account when following starts.
    late.model->followRoutes(&routes, &view);
    EXPECT_FALSE(late.model->timerRunning());
    routes.update({&dashboard});
    EXPECT_TRUE(late.model->timerRunning());
}

TEST(HeroSliderModelTest, AheadImageIsTheNextPagesOwnPicture)
{
    HeroFixture f(3);
    // From the first frame on, only the next page's picture is held ahead: the shown page's
    // own picture, held and let go, would have its decode cancelled and made again.
    QStringList held;
    // Collects every change instead of only the final value; a single entry after the first frame
    // proves that no other picture was held in between.
    QObject::connect(f.model.get(), &HeroSliderModel::aheadImageChanged, [&] { held << f.model->aheadImage(); });
    f.model->firstFrame();
    EXPECT_EQ(held, QStringList{f.model->imageAt(1)});
    f.model->setIndex(1);
    EXPECT_EQ(f.model->aheadImage(), f.model->imageAt(2));
    // Past the last page there is nothing to decode: the last picture stays held.
    f.model->setIndex(2);
    EXPECT_EQ(f.model->aheadImage(), f.model->imageAt(2));
}

namespace {

// Each page gets its own hue, 40 degrees apart: pages 0 to 4 use 0, 40, 80, 120 and 160.
QByteArray heroPicture(int page)
{
    QImage image(QSize(1920, 1080), QImage::Format_RGB32);
    image.fill(QColor::fromHsv(page * 40 % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Every picture item under `item` that has a source, and whether all of them are shown.
bool heroPicturesReady(QQuickItem *item)
{
    // Walks the whole tree. Status 1 is Image.Ready, so a picture that is loading or has failed
    // makes the result false; one without a source is skipped, but its children are still visited.
    // A tree without pictures counts as ready.
    for (QQuickItem *child : item->childItems()) {
        if (child->inherits("QQuickImage") && !child->property("source").toUrl().isEmpty()
            && child->property("status").toInt() != 1)
            return false;
        if (!heroPicturesReady(child))
            return false;
    }
    return true;
}

} // namespace

// The slider in a window, its pictures served through the image cache and its provider:
// paging through every page (the shown page's picture decoded ahead, and the pages beside
// it kept) decodes each page's picture once, in either mode's decode width.
TEST(HeroSliderView, DecodesEachPagesPictureOnce)
{
    // Everything is built anew for each mode, so the cache starts empty and the decode count at
    // zero.
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv ? "tv" : "desktop");
        constexpr int kPages = 5;
        HttpTestServer server;
        for (int i = 0; i < kPages; ++i)
            server.route("GET", u"/own/%1.jpg"_s.arg(i), HttpTestResponse{.body = heroPicture(i)});
        QTemporaryDir dir;
        HttpClient http;
        ImageCacheConfig config{.folder = dir.filePath(u"images"_s), .indexFile = dir.filePath(u"index.json"_s)};
        // Uses the system scheduler, as fetching and caching happen in real time here.
        ImageFileCache cache(http, Scheduler::system(), config);

        ManualClock clock;
        // Never advanced, so the slider cannot turn a page by itself while the test waits in real
        // time.
        ManualScheduler scheduler(clock);
        std::vector<M3UChannel> movies;
        for (int i = 0; i < kPages; ++i) {
            M3UChannel::Fields f;
            f.name = u"Film %1"_s.arg(i);
            f.url = u"http://127.0.0.1/movie/%1.mp4"_s.arg(i);
            f.logo = server.url(u"/own/%1.jpg"_s.arg(i)).toString();
            f.type = StreamType::movie;
            movies.emplace_back(f);
        }
        HeroSliderModel::Dependencies deps;
        deps.scheduler = &scheduler;
        HeroSliderModel hero(deps);
        hero.setTvMode(tv);
        std::vector<CatalogItem> items;
        for (const M3UChannel &movie : movies)
            items.emplace_back(&movie);
        // The empty record hash makes each page use its channel's own picture, which the local
        // server provides.
        hero.setItems(std::move(items), std::make_shared<const QHash<QString, TmdbContent>>());

        QmlScene scene;
        // The engine takes ownership when the provider is added, so this pointer is valid only
        // while the scene lives.
        auto *provider = new CachedImageProvider(cache);
        scene.engine()->addImageProvider(u"cache"_s, provider);
        scene.engine()->rootContext()->setContextProperty(u"heroUnderTest"_s, &hero);
        const QByteArray qml = QByteArray("import QtQuick\nimport Tivalo\nHeroSlider { model: heroUnderTest; tvMode: ")
            + (tv ? "true" : "false") + "; pageHeight: 540 }\n";
        QQuickItem *root = scene.load(qml, 960, 540);
        ASSERT_TRUE(root) << scene.warnings().join(u'\n').toStdString();
        for (int page = 0; page < kPages; ++page) {
            hero.setIndex(page);
            // Ready alone is not enough, since pictures without a source yet are skipped. Page 2
            // therefore also needs at least 3 decodes; it is a lower bound because the next page
            // may already be decoded ahead.
            ASSERT_TRUE(QTest::qWaitFor([&] { return heroPicturesReady(root) && provider->decodes() >= page + 1; }, 20000))
                << "page " << page << ", " << provider->decodes() << " decodes";
            // The page slides in over 800 ms: let it arrive before the next one is asked for.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                // The list has arrived when its contentX is within 1 pixel of page times width:
                // for page 2 and a width of 960, that is 1920.
                for (QQuickItem *child : root->childItems()) {
                    if (child->inherits("QQuickListView")
                        && std::abs(child->property("contentX").toDouble() - page * child->width()) > 1)
                        return false;
                }
                return heroPicturesReady(root);
            }, 20000)) << "page " << page;
        }
        scene.settle();
        // An exact count, unlike the bound in the loop: a sixth decode would mean that a picture
        // was dropped and made again.
        EXPECT_EQ(provider->decodes(), kPages);
    }
}

} // namespace hero_slider_test
