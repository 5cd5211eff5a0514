// The movies and series tabs and the sort and hide pages as QML draws them: no warnings,
// playlist names as plain text, on the desktop and in TV mode. With TIVALO_BROWSE_SHOTS
// set to a folder, each scene is also saved there as a picture.
#include "catalogue/catalog_cache.h"
#include "catalogue/channel_provider.h"
#include "l10n/app_locale.h"
#include "platform/net/http_client.h"
#include "screens/browse/media_tab_model.h"
#include "screens/browse/category_details_model.h"
#include "screens/live/custom_groups_model.h"
#include "screens/search/search_model.h"
#include "support/http_test_server.h"
#include "support/arrow_reach.h"
#include "support/profile_fixture.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "support/sync_wait.h"

#include <QDir>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct BrowseCatalogue {
    ChannelNotifier notifier{ChannelNotifier::Dependencies{}};

    explicit BrowseCatalogue(const QString &oddName)
    {
        auto channels = std::make_shared<std::vector<M3UChannel>>();
        auto series = std::make_shared<std::vector<TVSeries>>();
        const QStringList groups{oddName, u"Action"_s, u"Drama"_s, u"Comedy"_s, u"Family"_s};
        for (int g = 0; g < groups.size(); ++g) {
            for (int i = 0; i < 5 + 2 * g; ++i) {
                M3UChannel::Fields f;
                f.name = g == 0 && i == 0 ? oddName : u"%1 Title %2 (20%3)"_s.arg(groups[g]).arg(i).arg(10 + i);
                f.url = u"http://127.0.0.1:9/movie/%1/%2.mp4"_s.arg(g).arg(i);
                f.group = groups[g];
                f.type = StreamType::movie;
                f.rating = i % 3 == 0 ? std::optional<QString>(u"7.%1"_s.arg(i)) : std::nullopt;
                channels->push_back(M3UChannel(f));
                TVSeries::Fields s;
                s.name = f.name + u" Show"_s;
                s.seriesId = QString::number(g * 100 + i);
                s.group = groups[g];
                series->push_back(TVSeries(s));
            }
        }
        const ChannelList list = channels;
        const SeriesList seriesList = series;
        std::vector<ChannelCategory> movies;
        std::vector<SeriesCategory> shows;
        for (const QString &group : groups) {
            ChannelCategory m{group, {}};
            for (const M3UChannel &item : *list)
                if (item.group() == group)
                    m.items.push_back(&item);
            movies.push_back(std::move(m));
            SeriesCategory s{group, {}};
            for (const TVSeries &item : *seriesList)
                if (item.group() == group)
                    s.items.push_back(&item);
            shows.push_back(std::move(s));
        }
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = list;
        changes.allSeries = seriesList;
        changes.moviesByCategory = shareWithOwners(std::move(movies), {list});
        changes.seriesByCategory = shareWithOwners(std::move(shows), {seriesList});
        changes.favoriteItems = shareWithOwners(std::vector<CatalogItem>{&(*list)[1], &(*seriesList)[2]}, {list, seriesList});
        notifier.publish(changes);
    }
};

void saveShot(QmlScene &scene, const QString &name)
{
    const QString folder = qEnvironmentVariable("TIVALO_BROWSE_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    scene.window()->grabWindow().save(folder + u'/' + name + u".png"_s);
}

} // namespace

TEST(BrowseViews, MoviesAndSeriesTabsLoadAndScrollWithoutWarnings)
{
    HttpTestServer pictures;
    const QString odd = markupName(pictures.url().toString(QUrl::StripTrailingSlash), u"Odd"_s);
    BrowseCatalogue catalogue(odd);
    for (const char *kind : {"movies", "series"}) {
        for (const bool tv : {false, true}) {
            for (const QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(700, 720), QSize(500, 800)}) {
                SCOPED_TRACE(std::string(kind) + (tv ? " tv " : " desktop ") + std::to_string(size.width()));
                MediaTabModel::Dependencies deps;
                deps.channels = &catalogue.notifier;
                deps.sources.language = [] { return u"en"_s; };
                MediaTabModel model(QByteArray(kind) == "series" ? MediaKind::series : MediaKind::movies, deps);
                QmlScene scene;
                scene.engine()->rootContext()->setContextProperty(u"tabModel"_s, &model);
                const QByteArray qml = "import QtQuick\nimport Tivalo\nRectangle { color: Theme.page\n"
                                       "MediaTabScreen { objectName: \"tab\"; anchors.fill: parent; kind: \""
                                       + QByteArray(kind) + "\"; media: tabModel; tvMode: " + (tv ? "true" : "false")
                                       + " } }";
                ASSERT_NE(scene.load(qml, size.width(), size.height()), nullptr) << scene.warnings().join(u'\n').toStdString();
                scene.settle();
                saveShot(scene, u"%1_%2_%3x%4"_s.arg(QString::fromLatin1(kind), tv ? u"tv"_s : u"desktop"_s)
                                    .arg(size.width())
                                    .arg(size.height()));
                // Every section is built once on the way down.
                QQuickItem *sections = scene.item(QString::fromLatin1(kind) + u"_sections"_s);
                ASSERT_TRUE(sections);
                QMetaObject::invokeMethod(sections, "positionViewAtEnd");
                scene.settle();
                EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
                EXPECT_EQ(richTextItems(scene.window()->contentItem()), QStringList());
            }
        }
    }
    QTest::qWait(100); // a picture a rich text asked for would be on its way by now
    EXPECT_TRUE(pictures.requests().isEmpty());
}

TEST(BrowseViews, TabsInGermanAndArabic)
{
    BrowseCatalogue catalogue(u"Nachrichten"_s);
    for (const QString &language : {u"de"_s, u"ar"_s, u"en"_s}) {
        AppLocale::init(language);
        for (const bool tv : {false, true}) {
            SCOPED_TRACE(language.toStdString() + (tv ? " tv" : " desktop"));
            MediaTabModel::Dependencies deps;
            deps.channels = &catalogue.notifier;
            MediaTabModel model(MediaKind::movies, deps);
            QmlScene scene;
            scene.engine()->rootContext()->setContextProperty(u"tabModel"_s, &model);
            const QByteArray qml = "import QtQuick\nimport Tivalo\nRectangle { color: Theme.page\n"
                                   "MediaTabScreen { anchors.fill: parent; media: tabModel; tvMode: "
                                   + QByteArray(tv ? "true" : "false") + " } }";
            const QSize size = tv ? QSize(1920, 1080) : QSize(1280, 720);
            ASSERT_NE(scene.load(qml, size.width(), size.height()), nullptr) << scene.warnings().join(u'\n').toStdString();
            scene.settle();
            saveShot(scene, u"movies_%1_%2"_s.arg(language, tv ? u"tv"_s : u"desktop"_s));
            EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        }
    }
}

TEST(BrowseViews, SortAndHidePagesLoadWithoutWarnings)
{
    const QByteArray pages[] = {
        "ReorderCategoriesScreen { objectName: \"page\"; anchors.fill: parent; categories: [\"News\", \"<b>Sport</b>\", "
        "\"Kids\"]; type: \"movies\"; tvMode: TV }",
        "ReorderCategoriesScreen { objectName: \"page\"; anchors.fill: parent; categories: []; type: \"series\"; "
        "tvMode: TV }",
        "HideCategoriesScreen { objectName: \"page\"; anchors.fill: parent; categories: [\"News\", \"NEWS\", "
        "\"<i>Kids</i>\"]; type: \"movies\"; tvMode: TV }",
        "HideCategoriesScreen { objectName: \"page\"; anchors.fill: parent; categories: []; type: \"movies\"; "
        "tvMode: TV }",
        "HiddenCategoriesScreen { objectName: \"page\"; anchors.fill: parent; tvMode: TV }",
        "ReorderChannelsScreen { objectName: \"page\"; anchors.fill: parent; category: \"News\"; tvMode: TV }",
    };
    int n = 0;
    for (const QByteArray &page : pages) {
        ++n;
        for (const bool tv : {false, true}) {
            SCOPED_TRACE(page.left(60).toStdString() + (tv ? " tv" : " desktop"));
            QmlScene scene;
            QByteArray body = page;
            body.replace("TV", tv ? "true" : "false");
            ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\n" + body), nullptr) << scene.warnings().join(u'\n').toStdString();
            scene.settle();
            saveShot(scene, u"page%1_%2"_s.arg(n).arg(tv ? u"tv"_s : u"desktop"_s));
            EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
            EXPECT_EQ(richTextItems(scene.window()->contentItem()), QStringList());
        }
    }
}

// In TV mode a remote reaches every control of the sort and hide pages with the arrows, and
// every chip, button and card of the first screen of a tab.
TEST(BrowseViews, ArrowsReachEveryControlInTvMode)
{
    const QByteArray pages[] = {
        "ReorderCategoriesScreen { anchors.fill: parent; categories: [\"News\", \"Sport\", \"Kids\"]; type: \"movies\"; "
        "tvMode: true }",
        "HideCategoriesScreen { anchors.fill: parent; categories: [\"News\", \"Sport\"]; type: \"movies\"; tvMode: true }",
    };
    for (const QByteArray &page : pages) {
        SCOPED_TRACE(page.left(40).toStdString());
        QmlScene scene;
        ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: true\n" + page + " }", 1920, 1080), nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *back = scene.item(u"page_back"_s);
        ASSERT_TRUE(back);
        back->forceActiveFocus();
        EXPECT_EQ(unreachedByArrows(scene, scene.root(), back), QStringList());
    }

    BrowseCatalogue catalogue(u"News"_s);
    MediaTabModel::Dependencies deps;
    deps.channels = &catalogue.notifier;
    MediaTabModel model(MediaKind::series, deps);
    QmlScene scene;
    scene.engine()->rootContext()->setContextProperty(u"tabModel"_s, &model);
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: true\nMediaTabScreen { anchors.fill: parent; "
                         "kind: \"series\"; media: tabModel; tvMode: true } }",
                         1920, 1080),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *sort = scene.item(u"controls_sort"_s);
    ASSERT_TRUE(sort);
    sort->forceActiveFocus();
    EXPECT_EQ(unreachedByArrows(scene, scene.root(), sort), QStringList());
}

// The search, see-all and custom group pages load without warnings on the desktop and in TV
// mode, idle and (search) with results, and show playlist names as plain text.
TEST(BrowseViews, SearchSeeAllAndGroupPagesLoadWithoutWarnings)
{
    BrowseCatalogue catalogue(u"<b>Bold</b> Title"_s);
    const QByteArray pages[] = {
        "SearchScreen { objectName: \"page\"; anchors.fill: parent; tvMode: TV }",
        "SearchScreen { objectName: \"page\"; anchors.fill: parent; tvMode: TV; search: searchModel }",
        "CategoryDetailsScreen { objectName: \"page\"; anchors.fill: parent; title: \"News\"; kind: \"category\"; "
        "tvMode: TV }",
        "CategoryDetailsScreen { objectName: \"page\"; anchors.fill: parent; title: \"Favorite Channels\"; "
        "kind: \"favoriteChannels\"; tvMode: TV }",
        "CustomGroupsScreen { objectName: \"page\"; anchors.fill: parent; tvMode: TV }",
        "CustomGroupContentScreen { objectName: \"page\"; anchors.fill: parent; groupId: \"cg_1\"; tvMode: TV }",
    };
    int n = 0;
    for (const QByteArray &page : pages) {
        ++n;
        for (const bool tv : {false, true}) {
            SCOPED_TRACE(page.left(60).toStdString() + (tv ? " tv" : " desktop"));
            SearchModel::Dependencies deps;
            deps.channels = &catalogue.notifier;
            deps.language = [] { return u"en"_s; };
            SearchModel search(deps);
            search.setInitialQuery(u"title"_s);
            search.start();
            QmlScene scene;
            scene.engine()->rootContext()->setContextProperty(u"searchModel"_s, &search);
            QByteArray body = page;
            body.replace("TV", tv ? "true" : "false");
            const QSize size = tv ? QSize(1920, 1080) : QSize(1280, 720);
            ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\n" + body, size.width(), size.height()), nullptr)
                << scene.warnings().join(u'\n').toStdString();
            scene.settle();
            saveShot(scene, u"search_page%1_%2"_s.arg(n).arg(tv ? u"tv"_s : u"desktop"_s));
            EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
            EXPECT_EQ(richTextItems(scene.window()->contentItem()), QStringList());
        }
    }
}

namespace {

// Box-backed custom groups for the group pages: a catalogue of a film, two live channels
// and a series, and the notifier that stores the groups.
struct GroupPagesFixture {
    ProfileFixture user;
    HttpClient http{user.scheduler};
    CatalogCache cache{user.dir.path(), QByteArray(32, '\x5c'), &user.store};
    std::unique_ptr<ChannelNotifier> channels;

    GroupPagesFixture()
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
        syncWait(channels->openCustomBoxes());
        std::vector<M3UChannel> list;
        for (const auto &[name, type] : {std::pair{u"Film"_s, StreamType::movie}, std::pair{u"News"_s, StreamType::live},
                                         std::pair{u"Sport"_s, StreamType::live}}) {
            M3UChannel::Fields f;
            f.name = name;
            f.url = u"http://127.0.0.1:9/"_s + name + (type == StreamType::live ? u".ts"_s : u".mp4"_s);
            f.group = u"Group"_s;
            f.type = type;
            list.push_back(M3UChannel(f));
        }
        TVSeries::Fields s;
        s.name = u"Show"_s;
        s.seriesId = u"s-Show"_s;
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(std::move(list));
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::vector<TVSeries>{TVSeries(s)});
        channels->publish(changes);
    }

    QString makeGroup(const QString &name, const QStringList &keys)
    {
        const QString id = syncWait(channels->createCustomGroup(name, u"mixed"_s));
        for (const QString &key : keys)
            syncWait(channels->addToCustomGroup(id, key));
        return id;
    }
};

QStringList groupPageTexts(QQuickItem *item)
{
    QStringList out;
    if (!item->isVisible())
        return out;
    if (item->objectName() == u"group_unavailable_count")
        out.append(item->property("text").toString());
    for (QQuickItem *child : item->childItems())
        out.append(groupPageTexts(child));
    return out;
}

} // namespace

// Entries whose title left the catalogue are counted above the grid, in every language's
// wording, and the row's button removes them all; with none left the row is gone.
TEST(BrowseViews, GroupPageCountsAndRemovesUnavailableEntries)
{
    GroupPagesFixture fixture;
    const QString id = fixture.makeGroup(u"Evening"_s, {u"http://127.0.0.1:9/News.ts"_s, u"http://gone.test/a.ts"_s,
                                                        u"s-Show"_s, u"s-Gone"_s});
    GroupContentModel::Dependencies deps;
    deps.channels = fixture.channels.get();
    GroupContentModel content(deps);
    content.setGroupId(id);
    ASSERT_EQ(content.count(), 2);

    const struct {
        QString language;
        QString text;
    } cases[] = {
        {u"en"_s, u"4 items (2 unavailable)"_s},
        {u"de"_s, u"4 Einträge (2 nicht verfügbar)"_s},
        {u"ar"_s, u"4 عناصر (2 غير متاحة)"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        AppLocale::init(c.language);
        QmlScene scene;
        scene.engine()->rootContext()->setContextProperty(u"groupContent"_s, &content);
        ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: true\nCustomGroupContentScreen { "
                             "anchors.fill: parent; tvMode: true; content: groupContent } }",
                             1920, 1080),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        saveShot(scene, u"group_unavailable_"_s + c.language);
        EXPECT_EQ(groupPageTexts(scene.root()), QStringList{c.text});
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
    AppLocale::init(u"en"_s);

    QmlScene scene;
    scene.engine()->rootContext()->setContextProperty(u"groupContent"_s, &content);
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: true\nCustomGroupContentScreen { "
                         "anchors.fill: parent; tvMode: true; content: groupContent } }",
                         1920, 1080),
              nullptr);
    scene.settle();
    QQuickItem *remove = scene.item(u"group_remove_unavailable"_s);
    ASSERT_TRUE(remove);
    remove->forceActiveFocus();
    QSignalSpy changed(&content, &GroupContentModel::contentChanged);
    scene.tap(Qt::Key_Return);
    for (int i = 0; i < 100 && content.storedCount() != 2; ++i)
        changed.wait(100);
    scene.settle();
    EXPECT_EQ(content.storedCount(), 2);
    EXPECT_EQ(content.count(), 2);
    EXPECT_EQ(groupPageTexts(scene.root()), QStringList());
    EXPECT_FALSE(scene.item(u"group_unavailable_row"_s)->isVisible());
}

// In TV mode the arrows alone reach every control of the group list, of a group's content
// (its posters, their remove buttons and the unavailable row), of the see-all page and of
// the search page with results.
TEST(BrowseViews, ArrowsReachEveryControlOfSearchSeeAllAndGroupPages)
{
    GroupPagesFixture fixture;
    fixture.makeGroup(u"beta"_s, {});
    const QString id = fixture.makeGroup(u"Alpha"_s, {u"http://127.0.0.1:9/Film.mp4"_s, u"http://127.0.0.1:9/News.ts"_s,
                                                      u"s-Show"_s, u"http://gone.test/a.ts"_s});
    CustomGroupsModel groups({fixture.channels.get(), nullptr});
    GroupContentModel::Dependencies contentDeps;
    contentDeps.channels = fixture.channels.get();
    GroupContentModel content(contentDeps);
    content.setGroupId(id);

    BrowseCatalogue catalogue(u"News"_s);
    SearchModel::Dependencies searchDeps;
    searchDeps.channels = &catalogue.notifier;
    searchDeps.language = [] { return u"en"_s; };
    SearchModel search(searchDeps);
    search.setInitialQuery(u"title"_s);
    search.start();
    const ChannelList movies = catalogue.notifier.state().allChannels;
    std::vector<CatalogItem> action;
    for (const M3UChannel &movie : *movies)
        if (movie.group() == u"Action")
            action.emplace_back(&movie);
    CategoryDetailsModel seeAll(CategoryDetailsModel::Dependencies{});
    seeAll.setTitle(u"Action"_s);
    seeAll.setItems(CatalogRef(shareWithOwners(std::move(action), {movies}), false));
    seeAll.setKindWord(u"category"_s);
    seeAll.start();

    const struct {
        const char *page;
        QString start;
    } cases[] = {
        {"CustomGroupsScreen { anchors.fill: parent; tvMode: true; groups: groupList }", u"page_back"_s},
        {"CustomGroupContentScreen { anchors.fill: parent; tvMode: true; content: groupContent }", u"page_back"_s},
        {"SearchScreen { anchors.fill: parent; tvMode: true; search: searchModel }", u"search_back"_s},
        {"CategoryDetailsScreen { anchors.fill: parent; tvMode: true; page: seeAllPage }", u"details_back"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        QmlScene scene;
        scene.engine()->rootContext()->setContextProperty(u"groupList"_s, &groups);
        scene.engine()->rootContext()->setContextProperty(u"groupContent"_s, &content);
        scene.engine()->rootContext()->setContextProperty(u"searchModel"_s, &search);
        scene.engine()->rootContext()->setContextProperty(u"seeAllPage"_s, &seeAll);
        ASSERT_NE(scene.load(QByteArray("import QtQuick\nimport Tivalo\nAppFrame { tvMode: true\n") + c.page + " }", 1920,
                             1080),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *start = scene.item(c.start);
        ASSERT_TRUE(start);
        start->forceActiveFocus();
        EXPECT_EQ(unreachedByArrows(scene, scene.root(), start), QStringList());
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}
