// The person page as QML draws it, on a person served by TMDB's API on a loopback server:
// content and error load without warnings in both layouts and show outside text as plain
// text; in TV mode the retry takes the focus, every control is reached by the arrows, OK
// opens a credit's detail page and Back leaves. With TIVALO_DETAIL_SHOTS set to a folder,
// each scene is also saved there as a picture.
#include "screens/details/actor_model.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/notifier/title_index.h"
#include "l10n/app_locale.h"
#include "metadata/person_service.h"
#include "metadata/tmdb_service.h"
#include "platform/json.h"
#include "platform/net/http_client.h"
#include "support/arrow_reach.h"
#include "support/fake_tmdb.h"
#include "support/fake_tmdb_server.h"
#include "support/profile_fixture.h"
#include "support/qml_scene.h"
#include "widgets/focus/directional_focus.h"
#include "support/rich_text_probe.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "ui/catalog_ref.h"
#include "ui/navigator.h"

#include <QCborArray>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Writes the window as it stands at the time of the call, so the caller has to settle the scene
// first. Without the environment variable it returns before touching the disk, which is the case
// in an ordinary run.
void saveActorShot(QmlScene &scene, const QString &name)
{
    const QString folder = qEnvironmentVariable("TIVALO_DETAIL_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    scene.window()->grabWindow().save(folder + u'/' + name + u".png"_s);
}

// Sets up one catalogue and one person for every test. The catalogue holds three movies and the
// series Lost, while person 1 has five credits. Four of them match by title and the fifth, titled
// with odd, has no counterpart. A page built on person 1 therefore ends with three movies and one
// series.
class ActorScreenViewTest : public ::testing::Test {
protected:
    ActorScreenViewTest() : http(user.scheduler)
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
        TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), fake.apiBase(), fake.imageBase()};
        config.maxPerSecond = 0;
        tmdb = std::make_unique<TmdbService>(config, user.scheduler, nullptr);
        // The language callback answers en-US whatever language a test gives to AppLocale::init,
        // so the person service does not follow the layout loop's language.
        people = std::make_unique<PersonService>(
            PersonService::Dependencies{tmdb.get(), nullptr, &user.clock, &user.scheduler, [] { return u"en-US"_s; }});

        // One string serves as the person's name, the start of the biography, the birthplace and
        // the title of a credit. Each of these outside texts thus puts the same markup before the
        // page.
        odd = markupName(fake.imageBase(), u"Odd"_s);
        std::vector<M3UChannel> movies;
        for (const QString &name : {u"Arrival"_s, u"Sicario"_s, u"Prisoners"_s}) {
            M3UChannel::Fields f;
            f.name = name;
            f.url = u"http://127.0.0.1:9/movie/"_s + name + u".mkv"_s;
            f.group = u"Movies"_s;
            f.type = StreamType::movie;
            movies.push_back(M3UChannel(f));
        }
        TVSeries::Fields s;
        s.name = u"Lost"_s;
        s.group = u"Series"_s;
        s.seriesId = u"4607"_s;
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(movies);
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::vector<TVSeries>{TVSeries(s)});
        changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>();
        changes.hiddenGroups = std::make_shared<const QSet<QString>>();
        // Publishing alone is not enough: the models read the title index through deps(), so the
        // constructor waits until the index is ready for the lists just published.
        channels->publish(changes);
        syncWait(channels->titleIndex().ready());

        QCborArray cast;
        // The flag says whether a credit is a movie. It selects both the media type and the key
        // that carries the title below, since TMDB calls it title for movies and name for series.
        const QList<std::pair<QString, bool>> titles{{u"Arrival"_s, true},  {u"Sicario"_s, true},
                                                     {u"Prisoners"_s, true}, {u"Lost"_s, false},
                                                     {odd, true}};
        for (int i = 0; i < titles.size(); ++i) {
            const bool movie = titles[i].second;
            // Popularity falls with the position, from 50 for Arrival to 46 for the odd title. The
            // remote test relies on Arrival being the first movie on the page.
            cast.append(QCborMap{{u"id"_s, 100 + i},
                                 {u"media_type"_s, movie ? u"movie"_s : u"tv"_s},
                                 {movie ? u"title"_s : u"name"_s, titles[i].first},
                                 {u"popularity"_s, 50 - i},
                                 {u"poster_path"_s, u"/poster.png"_s}});
        }
        // Only person 1 gets an answer. The tests ask for person 999, which is never registered
        // here, when they want the error view. In the biography, repeated() applies to the literal
        // alone, so odd stands once at the front and the sentence follows twelve times.
        fake.setAnswer(u"/person/1"_s, 200,
                       Json::write(QCborMap{{u"id"_s, 1},
                                            {u"name"_s, odd},
                                            {u"biography"_s, QString(odd + u" was born in a small town. "_s.repeated(12))},
                                            {u"birthday"_s, u"1980-01-02"_s},
                                            {u"place_of_birth"_s, odd},
                                            {u"profile_path"_s, u"/profile.png"_s},
                                            {u"known_for_department"_s, u"Acting"_s},
                                            {u"combined_credits"_s, QCborMap{{u"cast"_s, cast}}}}));
    }

    // Hands out plain pointers to the fixture's services, so a model must not outlive the fixture.
    // The tests keep their models as locals of the test body, which are gone before the fixture is
    // torn down.
    ActorModel::Dependencies deps()
    {
        ActorModel::Dependencies d;
        d.catalogue = channels.get();
        d.titles = &channels->titleIndex();
        d.people = people.get();
        d.turkish = [] { return false; };
        TmdbService *service = tmdb.get();
        d.imageUrl = [service](const QString &path, const QString &size, const QString &kind) -> QString {
            return service->buildImageUrl(path, size, kind);
        };
        return d;
    }

    // Loads the page around the model and returns its root, or null when the QML does not load. A
    // model still loading after 20 seconds is recorded as a failure, but the root is returned all
    // the same. The scene keeps a bare pointer to the model, so callers declare the model before
    // the scene and the scene is destroyed first.
    QQuickItem *show(QmlScene &scene, ActorModel &model, bool tv, QSize size)
    {
        app.attachTo(*scene.engine());
        // The QML below names actorModel in its bindings, so the property has to be in the context
        // before the page is loaded.
        scene.engine()->rootContext()->setContextProperty(u"actorModel"_s, &model);
        // In TV mode the frame lays the page out on the TV canvas, as the program does.
        const QByteArray qml = (u"import QtQuick\nimport Tivalo\nAppFrame {\n"_s + (tv ? u"tvMode: true\n"_s : QString())
                                + u"ActorScreen { objectName: \"page\"; "
                                  u"anchors.fill: parent; actor: actorModel; name: actorModel.name; tvMode: "_s
                                + (tv ? u"true"_s : u"false"_s) + u" }\n}\n"_s)
                                   .toUtf8();
        QQuickItem *root = scene.load(qml, size.width(), size.height());
        if (!root)
            return nullptr;
        // qWaitFor keeps the event loop turning while it waits, which the answer from the loopback
        // server needs in order to reach the model.
        if (!QTest::qWaitFor([&] { return !model.isLoading(); }, 20000))
            ADD_FAILURE() << "the page did not finish loading";
        for (int i = 0; i < 4; ++i)
            scene.settle();
        return root;
    }

    // The order of these members matters. The user profile comes first because http is built on
    // its scheduler and the cache on its folder and store. The channels come last, so they are
    // destroyed before the http client, the cache and the boxes they point to.
    ProfileFixture user;
    HttpClient http;
    CatalogCache cache{user.dir.path(), QByteArray(32, '\x62'), &user.store};
    FakeTmdbServer fake;
    std::unique_ptr<TmdbService> tmdb;
    std::unique_ptr<PersonService> people;
    TestAppContext app{{u"Deniz"_s}};
    QString odd;
    std::unique_ptr<ChannelNotifier> channels;
};

} // namespace

// Runs four window setups, each with content and with an error, which makes eight scenes per
// language. An ordinary run uses English only; with pictures requested, German and Arabic are
// added and the total is 24 scenes.
TEST_F(ActorScreenViewTest, ContentAndErrorLoadInEveryLayoutWithPlainTexts)
{
    struct Scene {
        bool tv;
        QSize size;
    };
    const Scene scenes[] = {{false, {1280, 720}}, {false, {1920, 1080}}, {true, {1280, 720}}, {true, {1920, 1080}}};
    const QStringList languages = qEnvironmentVariableIsEmpty("TIVALO_DETAIL_SHOTS")
                                      ? QStringList{u"en"_s}
                                      : QStringList{u"en"_s, u"de"_s, u"ar"_s};
    for (const QString &language : languages) {
        AppLocale::init(language);
        for (const bool error : {false, true}) {
            for (const Scene &s : scenes) {
                SCOPED_TRACE(std::string(error ? "error " : "content ") + std::to_string(s.size.width())
                             + (s.tv ? " tv" : ""));
                // A fresh model and scene for each round keep focus, warnings and loading state of
                // one layout out of the next.
                ActorModel model(deps(), error ? 999 : 1, odd);
                QmlScene scene;
                ASSERT_NE(show(scene, model, s.tv, s.size), nullptr) << scene.warnings().join(u'\n').toStdString();
                EXPECT_EQ(model.hasError(), error);
                ASSERT_NE(scene.item(u"actor_content"_s), nullptr);
                EXPECT_EQ(scene.item(u"actor_content"_s)->isVisible(), !error);
                EXPECT_EQ(scene.item(u"actor_error"_s)->isVisible(), error);
                EXPECT_FALSE(scene.item(u"actor_loading"_s)->isVisible());
                if (!error) {
                    EXPECT_TRUE(scene.item(u"actor_movies"_s)->isVisible());
                    EXPECT_TRUE(scene.item(u"actor_series"_s)->isVisible());
                    EXPECT_EQ(model.movies()->count(), 3);
                    EXPECT_EQ(model.series()->count(), 1);
                } else if (s.tv) {
                    QQuickItem *retry = scene.item(u"actor_retry"_s);
                    // Focus may move to the button some time after loading has ended, so it is
                    // waited for and not read once. Outside TV mode nothing is expected of the
                    // focus.
                    EXPECT_TRUE(QTest::qWaitFor([&] { return retry->hasActiveFocus(); }, 5000))
                        << "the retry takes the focus";
                }
                EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
                EXPECT_EQ(richTextItems(scene.window()->contentItem()), QStringList());
                // The first arg call fills the three texts at once and the next two fill width and
                // height, giving for example en_actor_content_desktop_1280x720.
                saveActorShot(scene, u"%1_actor_%2_%3_%4x%5"_s
                                         .arg(language, error ? u"error"_s : u"content"_s,
                                              s.tv ? u"tv"_s : u"desktop"_s)
                                         .arg(s.size.width())
                                         .arg(s.size.height()));
            }
        }
    }
    // The language was set through a static function and would otherwise stay as the loop left it
    // for tests that run later in this process.
    AppLocale::init(QString());
}

TEST_F(ActorScreenViewTest, TvRemoteReachesEveryControlOpensACreditAndGoesBack)
{
    ActorModel model(deps(), 1, odd);
    QmlScene scene;
    ASSERT_NE(show(scene, model, true, {1920, 1080}), nullptr) << scene.warnings().join(u'\n').toStdString();
    ASSERT_TRUE(model.hasContent());
    app.navigator().attach(scene.root());
    // Both spies exist before the first key press, so the counts checked at the end cover the
    // whole walk. A control that opened or left a page merely by being reached would raise them.
    QSignalSpy pushed(&app.navigator(), &Navigator::pushRequested);
    QSignalSpy popped(&app.navigator(), &Navigator::popRequested);

    QQuickItem *page = scene.item(u"page"_s);
    QQuickItem *back = scene.item(u"actor_back"_s);
    ASSERT_NE(back, nullptr);
    // The walk needs a known starting point, so the back button gets the focus by hand and is also
    // passed on as the start.
    back->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(unreachedByArrows(scene, page, back), QStringList());

    // The biography's button toggles its label and nothing else.
    QQuickItem *more = scene.item(u"actor_more"_s);
    ASSERT_NE(more, nullptr);
    QMetaObject::invokeMethod(more, "tap");
    scene.settle();
    EXPECT_TRUE(model.biographyExpanded());

    // Down from the button lands on the first movie; OK opens its detail page.
    // (On the TV canvas the walk above left the page scrolled: the button is brought into
    // view, as the arrows do when they reach it.)
    more->forceActiveFocus(Qt::TabFocusReason);
    DirectionalFocus::ensureVisible(more);
    scene.settle();
    scene.tap(Qt::Key_Down);
    scene.settle();
    ASSERT_NE(scene.focusItem(), nullptr);
    // The accessible name is an attached property, which can only be resolved by name with the
    // item's own QML context. Only its beginning is compared, so further text after the title is
    // allowed.
    EXPECT_TRUE(QQmlProperty(scene.focusItem(), u"Accessible.name"_s, qmlContext(scene.focusItem()))
                    .read()
                    .toString()
                    .startsWith(u"Arrival"_s))
        << "the first movie has the focus";
    scene.tap(Qt::Key_Return);
    scene.settle();
    ASSERT_EQ(pushed.size(), 1);
    // The request carries the address of the page first and then a map of its properties, in which
    // item holds the reference to the chosen title.
    EXPECT_TRUE(pushed[0][0].toString().endsWith(u"details/MovieDetailScreen.qml"_s)) << pushed[0][0].toString().toStdString();
    const CatalogRef opened = pushed[0][1].toMap().value(u"item"_s).value<CatalogRef>();
    ASSERT_EQ(opened.count(), 1);
    // std::get throws when the variant holds the other type, so this line also proves that the
    // reference leads to a movie and not to a series.
    EXPECT_EQ(std::get<const M3UChannel *>(*opened.first())->name(), u"Arrival"_s);

    scene.tap(Qt::Key_Back);
    scene.settle();
    EXPECT_EQ(popped.size(), 1);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// Follows one retry from the key press to the second failure. Person 999 fails each time, so the
// page has to come back to the same view with the focus where it was.
TEST_F(ActorScreenViewTest, RetryFromTheErrorViewShowsTheSpinnerThenTheErrorAgain)
{
    ActorModel model(deps(), 999, u"Nobody"_s);
    QmlScene scene;
    ASSERT_NE(show(scene, model, true, {1280, 720}), nullptr) << scene.warnings().join(u'\n').toStdString();
    ASSERT_TRUE(model.hasError());
    QQuickItem *retry = scene.item(u"actor_retry"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return retry->hasActiveFocus(); }, 5000));
    scene.tap(Qt::Key_Return);
    scene.settle();
    // The loopback server may answer before settle() returns. Either the model is still loading or
    // the second request has already arrived, and both show that the key press started a new load.
    EXPECT_TRUE(model.isLoading() || fake.requestsFor(u"/person/999"_s).size() == 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isLoading(); }, 20000));
    for (int i = 0; i < 3; ++i)
        scene.settle();
    EXPECT_TRUE(model.hasError());
    // Two requests are one for the first load and one for the retry. A higher number would mean
    // that the page repeats by itself, a lower one that the retry was answered without asking.
    EXPECT_EQ(fake.requestsFor(u"/person/999"_s).size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return retry->hasActiveFocus(); }, 5000)) << "the retry has the focus again";
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}
