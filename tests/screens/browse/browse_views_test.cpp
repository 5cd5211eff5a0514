// The movies and series tabs and the sort and hide pages as QML draws them: no warnings,
// playlist names as plain text, on the desktop and in TV mode. With TIVALO_BROWSE_SHOTS
// set to a folder, each scene is also saved there as a picture.
#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/channel_provider.h"
#include "l10n/app_locale.h"
#include "platform/navigation.h"
#include "platform/net/http_client.h"
#include "screens/browse/media_tab_model.h"
#include "screens/browse/category_details_model.h"
#include "screens/live/custom_groups_model.h"
#include "screens/search/search_model.h"
#include "support/http_test_server.h"
#include "support/arrow_reach.h"
#include "support/profile_fixture.h"
#include "support/far_end_texts.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "support/sync_wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPropertyAnimation>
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

    // A catalogue that has not published yet, as the tabs meet it while the playlist loads.
    BrowseCatalogue() = default;
    explicit BrowseCatalogue(const QString &oddName) { publish(oddName); }

    void publish(const QString &oddName)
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

// The pages a tab pushes, with their properties, in order.
class PushedPages : public Navigation {
public:
    QList<QVariantMap> properties;
    bool exists() const override { return true; }
    QObject *toastContext() const override { return nullptr; }
    bool push(const QString &, const QVariantMap &props = {}) override
    {
        properties.append(props);
        return true;
    }
    void resetToAuthGate() override {}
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

// The sort and show/hide pages opened from a tab whose catalogue has not published yet (the
// playlist still loading) list the categories once it publishes: an empty page saved then
// would store an empty order over the profile's saved one.
TEST(BrowseViews, SortAndHidePagesTakeCategoriesPublishedAfterTheyOpened)
{
    for (const bool hidePage : {false, true}) {
        SCOPED_TRACE(hidePage ? "show/hide page" : "sort page");
        BrowseCatalogue catalogue;
        PushedPages navigation;
        MediaTabModel::Dependencies deps;
        deps.channels = &catalogue.notifier;
        deps.navigation = &navigation;
        MediaTabModel model(MediaKind::movies, deps);
        model.setControlsShown(true);
        if (hidePage)
            model.openShowHide();
        else
            model.openSort();
        ASSERT_EQ(navigation.properties.size(), 1);
        EXPECT_TRUE(navigation.properties[0].value(u"categories"_s).toStringList().isEmpty());

        // The page made as the navigator makes it: with the properties the tab handed over.
        QmlScene scene;
        scene.engine()->rootContext()->setContextProperty(u"pushed"_s, navigation.properties[0]);
        const QByteArray page = hidePage ? "HideCategoriesScreen" : "ReorderCategoriesScreen";
        ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\n" + page
                             + " { anchors.fill: parent; categories: pushed.categories; "
                               "categorySource: pushed.categorySource; type: pushed.type; tvMode: false }"),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *list = scene.item(hidePage ? u"hide_list"_s : u"reorder_list"_s);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->property("count").toInt(), 0);

        catalogue.publish(u"News"_s);
        scene.settle();
        EXPECT_EQ(list->property("count").toInt(), 5);
        EXPECT_EQ(list->property("count").toInt(), model.orderedNames().size());
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// In Arabic the sort and hide pages keep their titles, hints and (Arabic) category names at
// the start of their rows, next to the back button, the info icon and the badges; the rows
// of a card's action sheet keep their labels next to their icons.
TEST(BrowseViews, ArabicTextsOfTheSortAndHidePagesStartAtTheLeft)
{
    AppLocale::init(u"ar"_s);
    const QByteArray pages[] = {
        "ReorderCategoriesScreen { anchors.fill: parent; categories: [\"أفلام عربية | دراما\", \"News\"]; "
        "type: \"movies\"; tvMode: TV }",
        "HideCategoriesScreen { anchors.fill: parent; categories: [\"أفلام عربية | دراما\", \"News\"]; "
        "type: \"movies\"; tvMode: TV }",
    };
    for (const QByteArray &page : pages) {
        for (const bool tv : {false, true}) {
            SCOPED_TRACE(page.left(40).toStdString() + (tv ? " tv" : " desktop"));
            QmlScene scene;
            QByteArray body = page;
            body.replace("TV", tv ? "true" : "false");
            ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: " + QByteArray(tv ? "true" : "false")
                                     + "\n" + body + " }",
                                 tv ? 1920 : 1280, tv ? 1080 : 720),
                      nullptr)
                << scene.warnings().join(u'\n').toStdString();
            scene.settle();
            EXPECT_EQ(farEndTexts(scene.root()), QStringList());
        }
    }

    // The action sheet of a card: its rows' labels follow their icons.
    BrowseCatalogue catalogue(u"News"_s);
    MediaTabModel::Dependencies deps;
    deps.channels = &catalogue.notifier;
    MediaTabModel model(MediaKind::movies, deps);
    QmlScene scene;
    scene.engine()->rootContext()->setContextProperty(u"tabModel"_s, &model);
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: false\nMediaTabScreen { anchors.fill: parent; "
                         "media: tabModel; tvMode: false } }"),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    TitleRowModel *row = model.rowAt(model.firstCategorySection());
    ASSERT_TRUE(row);
    row->showActions(0);
    scene.settle();
    QQuickItem *sheet = nullptr;
    for (QQuickItem *child : scene.window()->contentItem()->childItems())
        if (child->inherits("QQuickOverlay"))
            sheet = child;
    ASSERT_TRUE(sheet);
    EXPECT_EQ(farEndTexts(sheet), QStringList());
    AppLocale::init(u"en"_s);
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
    // The tab's list reuses its rows: a row scrolled away and back may show its titles on
    // other items than the ones the walk focused, and on a loaded machine the walk then
    // misses a few it did reach. A control the arrows cannot reach stays unreached in every
    // walk, so up to three are made, each on a tab of its own.
    QStringList unreached;
    for (int walk = 0; walk < 3; ++walk) {
        QmlScene scene;
        scene.engine()->rootContext()->setContextProperty(u"tabModel"_s, &model);
        ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: true\nMediaTabScreen { anchors.fill: "
                             "parent; kind: \"series\"; media: tabModel; tvMode: true } }",
                             1920, 1080),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *sort = scene.item(u"controls_sort"_s);
        ASSERT_TRUE(sort);
        sort->forceActiveFocus();
        unreached = unreachedByArrows(scene, scene.root(), sort);
        if (unreached.isEmpty())
            break;
    }
    EXPECT_EQ(unreached, QStringList());
}

namespace {

// A catalogue of many categories (ten movies and ten series in each), so that a tab holds
// far more rows than one screen.
struct ManyRowsCatalogue {
    ChannelNotifier notifier{ChannelNotifier::Dependencies{}};

    explicit ManyRowsCatalogue(int categories)
    {
        auto channels = std::make_shared<std::vector<M3UChannel>>();
        auto series = std::make_shared<std::vector<TVSeries>>();
        for (int g = 0; g < categories; ++g) {
            for (int i = 0; i < 10; ++i) {
                M3UChannel::Fields f;
                f.name = u"Film %1-%2"_s.arg(g).arg(i);
                f.url = u"http://127.0.0.1:9/movie/%1/%2.mp4"_s.arg(g).arg(i);
                f.group = u"Category %1"_s.arg(g, 2, 10, QChar(u'0'));
                f.type = StreamType::movie;
                channels->push_back(M3UChannel(f));
                TVSeries::Fields s;
                s.name = u"Show %1-%2"_s.arg(g).arg(i);
                s.seriesId = QString::number(g * 100 + i);
                s.group = f.group;
                series->push_back(TVSeries(s));
            }
        }
        const ChannelList list = channels;
        const SeriesList seriesList = series;
        std::vector<ChannelCategory> movies;
        std::vector<SeriesCategory> shows;
        for (int g = 0; g < categories; ++g) {
            ChannelCategory m{(*list)[size_t(g * 10)].group(), {}};
            SeriesCategory s{m.name, {}};
            for (int i = 0; i < 10; ++i) {
                m.items.push_back(&(*list)[size_t(g * 10 + i)]);
                s.items.push_back(&(*seriesList)[size_t(g * 10 + i)]);
            }
            movies.push_back(std::move(m));
            shows.push_back(std::move(s));
        }
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = list;
        changes.allSeries = seriesList;
        changes.moviesByCategory = shareWithOwners(std::move(movies), {list});
        changes.seriesByCategory = shareWithOwners(std::move(shows), {seriesList});
        changes.favoriteItems = shareWithOwners(std::vector<CatalogItem>{}, {});
        notifier.publish(changes);
    }
};

// The section index of the list delegate that holds `item`, or -1.
int sectionHolding(const QQuickItem *item)
{
    for (const QQuickItem *up = item; up; up = up->parentItem()) {
        const QVariant index = up->property("sectionIndex");
        if (index.isValid())
            return index.toInt();
    }
    return -1;
}

QQuickItem *sectionDelegate(QQuickItem *list, int index)
{
    QQuickItem *delegate = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, delegate), Q_ARG(int, index));
    return delegate;
}

// The first focusable card (a TitleCard) under `item`, in child order.
QQuickItem *firstCard(QQuickItem *item)
{
    if (item->inherits("FocusableCardBase") && item->isVisible() && item->property("titleName").isValid())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *card = firstCard(child))
            return card;
    return nullptr;
}

// What is wrong with the part of the tab's list that is in view: every point down its
// height lies on a made, visible section, inside what the section drew, and every category
// row there shows its own cards.
QStringList gapsInView(QQuickItem *list, MediaTabModel &model)
{
    // The list places and makes its delegates when it is polished for a frame; two frames,
    // for the rows whose heights the first one settled.
    for (int frame = 0; frame < 2; ++frame)
        list->window()->grabWindow();
    QStringList gaps;
    const double top = list->property("contentY").toDouble();
    const double bottom = top + std::min(list->height(), list->property("contentHeight").toDouble());
    auto *content = list->property("contentItem").value<QQuickItem *>();
    for (double y = top + 2; y < bottom - 2; y += 25) {
        QQuickItem *delegate = nullptr;
        QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem *, delegate), Q_ARG(qreal, 20.0),
                                  Q_ARG(qreal, y));
        if (!delegate || delegate->parentItem() != content || !delegate->isVisible()) {
            gaps.append(u"nothing drawn at %1 of %2 to %3"_s.arg(y - top).arg(0).arg(bottom - top));
            continue;
        }
        const int index = sectionHolding(delegate);
        auto *loaded = delegate->property("item").value<QQuickItem *>();
        if (!loaded || y - delegate->y() >= loaded->height()) {
            gaps.append(u"section %1 is blank at %2"_s.arg(index).arg(y - top));
            continue;
        }
        if (model.sectionAt(index) != MediaTabModel::Section::category)
            continue;
        QQuickItem *card = loaded ? firstCard(loaded) : nullptr;
        if (!loaded || loaded->height() < 100 || !card || card->height() < 100) {
            gaps.append(u"section %1 at %2 has no cards"_s.arg(index).arg(y - top));
            continue;
        }
        // A row the list reused for this section shows this section's titles, not those of
        // the section it held before.
        const TitleRowModel *row = model.rowAt(index);
        const QString shown = card->property("titleName").toString();
        if (!row || shown != row->nameAt(0))
            gaps.append(u"section %1 shows \"%2\" first, not \"%3\""_s.arg(index).arg(shown, row ? row->nameAt(0) : QString()));
    }
    gaps.removeDuplicates();
    return gaps;
}

} // namespace

// In TV mode on a 1080p window (on the TV canvas as the program draws it, and without one
// as the preview draws the dashboard) and on the desktop, the tab fills its height with
// rows, not only the first two; the Down arrow walks from the first row's first card into
// each row below it, which is made and brought into view, and the list stays filled.
TEST(BrowseViews, TabRowsFillTheScreenAndTheDownArrowReachesThoseBelow)
{
    ManyRowsCatalogue catalogue(40);
    const struct {
        const char *kind;
        bool tv;
        bool canvas;
        QSize size;
    } cases[] = {
        {"movies", true, true, QSize(1920, 1080)},  {"movies", true, false, QSize(1920, 1080)},
        {"series", true, true, QSize(1920, 1080)},  {"series", true, false, QSize(1920, 1080)},
        {"movies", true, true, QSize(1280, 720)},   {"movies", false, false, QSize(1920, 1080)},
        {"series", false, false, QSize(1280, 720)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.tv ? " tv" : " desktop") + (c.canvas ? " canvas " : " bare ")
                     + std::to_string(c.size.width()));
        MediaTabModel::Dependencies deps;
        deps.channels = &catalogue.notifier;
        deps.sources.language = [] { return u"en"_s; };
        MediaTabModel model(QByteArray(c.kind) == "series" ? MediaKind::series : MediaKind::movies, deps);
        QmlScene scene;
        scene.engine()->rootContext()->setContextProperty(u"tabModel"_s, &model);
        const QByteArray tab = "MediaTabScreen { anchors.fill: parent; kind: \"" + QByteArray(c.kind)
                               + "\"; media: tabModel; tvMode: " + (c.tv ? "true" : "false") + " }";
        // The frame gives the arrows their directional focus, and in TV mode the TV canvas.
        const QByteArray frame = "AppFrame { tvMode: " + QByteArray(c.canvas ? "true" : "false") + "\n" + tab + " }";
        ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\n" + frame, c.size.width(), c.size.height()), nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *list = scene.item(QString::fromLatin1(c.kind) + u"_sections"_s);
        ASSERT_TRUE(list);
        // Rows are made as the list needs them, some between frames: the view is filled once
        // the event loop has run, however long a loaded machine takes to get there.
        const auto filledGaps = [&] {
            const QDeadlineTimer limit(10000);
            QStringList gaps = gapsInView(list, model);
            while (!gaps.isEmpty() && !limit.hasExpired()) {
                QTest::qWait(20);
                gaps = gapsInView(list, model);
            }
            return gaps;
        };
        EXPECT_EQ(filledGaps(), QStringList());

        QQuickItem *first = sectionDelegate(list, model.firstCategorySection());
        QQuickItem *card = first ? firstCard(first) : nullptr;
        ASSERT_TRUE(card);
        card->forceActiveFocus(Qt::TabFocusReason);
        scene.settle();
        int section = model.firstCategorySection();
        for (int step = 1; step <= 12; ++step) {
            SCOPED_TRACE(step);
            scene.tap(Qt::Key_Down);
            scene.settle();
            QQuickItem *focused = scene.focusItem();
            ASSERT_TRUE(focused);
            const int now = sectionHolding(focused);
            ASSERT_EQ(now, section + 1);
            section = now;
            const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            const QRectF at = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
            EXPECT_TRUE(shown.contains(at.center())) << at.y() << " " << at.height() << " in " << shown.height();
        }
        // Wait for the centring scroll of the last step to end, then look at the list again.
        QTRY_VERIFY_WITH_TIMEOUT(!list->findChild<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly), 10000);
        scene.settle();
        EXPECT_EQ(filledGaps(), QStringList());
        // Jumps to the end and back to the top, as the scroll bar and the Back key make them.
        for (const char *jump : {"positionViewAtEnd", "positionViewAtBeginning"}) {
            SCOPED_TRACE(jump);
            QMetaObject::invokeMethod(list, jump);
            scene.settle();
            EXPECT_EQ(filledGaps(), QStringList());
        }
        saveShot(scene, u"rows_%1_%2_%3x%4"_s.arg(QString::fromLatin1(c.kind), c.tv ? u"tv"_s : u"desktop"_s)
                            .arg(c.size.width())
                            .arg(c.size.height()));
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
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
