// The movies and series tabs and the sort and hide pages as QML draws them: no warnings,
// playlist names as plain text, on the desktop and in TV mode. With TIVALO_BROWSE_SHOTS
// set to a folder, each scene is also saved there as a picture.
#include "catalogue/channel_provider.h"
#include "l10n/app_locale.h"
#include "screens/browse/media_tab_model.h"
#include "screens/search/search_model.h"
#include "support/http_test_server.h"
#include "support/arrow_reach.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"

#include <QDir>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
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
