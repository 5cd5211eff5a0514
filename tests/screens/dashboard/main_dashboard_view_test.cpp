// The dashboard as the application builds it, over a catalogue whose names came with markup.
#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "platform/plugins/tv_detector.h"
#include "profiles/profile_provider.h"
#include "screens/dashboard/dashboard_rules.h"
#include "screens/dashboard/home_model.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"
#include "widgets/focus/directional_focus.h"

#include <QImage>
#include <QQuickItem>
#include <QAccessible>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
M3UChannel item(const QString &name, const QString &group, StreamType type)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1:9/"_s + QString::number(int(type)) + u'/' + QString::number(qHash(name));
    f.group = group;
    f.type = type;
    return M3UChannel(f);
}

// The profile opened over a catalogue of one live channel: the dashboard shows its content.
void openWithOneLiveChannel(AppContext &context)
{
    syncWait(context.profile().selectProfile(context.profilesList().state().first()));
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    channels->push_back(item(u"News"_s, u"Live"_s, StreamType::live));
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = ChannelList(channels);
    context.channels().publish(changes);
}

// The first object of type T among the items under `item` and their own objects, looked for
// along the items (a page's QObject parent need not be the item holding it).
template <typename T>
T *findModel(QQuickItem *item)
{
    if (T *found = item->findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    for (QQuickItem *child : item->childItems())
        if (T *found = findModel<T>(child))
            return found;
    return nullptr;
}
} // namespace

// The profile's name (from the account service) in the top bar and the playlist's titles in
// the rows are drawn as text, on the home tab and the favourites tab, and nothing the markup
// names is fetched.
TEST(MainDashboardView, OutsideNamesAreDrawnAsPlainText)
{
    HttpTestServer pictures;
    const QString host = pictures.url().toString(QUrl::StripTrailingSlash);
    TestAppContext app({markupName(host, u"Ann"_s)});
    AppContext &context = app.context();
    syncWait(context.profile().selectProfile(context.profilesList().state().first()));

    const QString group = markupName(host, u"Group"_s);
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    channels->push_back(item(markupName(host, u"Film"_s), group, StreamType::movie));
    channels->push_back(item(markupName(host, u"Live"_s), group, StreamType::live));
    const ChannelList list = channels;
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = list;
    std::vector<CatalogItem> favorites;
    for (const M3UChannel &c : *list)
        favorites.emplace_back(&c);
    changes.favoriteItems = shareWithOwners(std::move(favorites), {list});
    context.channels().publish(changes);

    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { MainDashboard { anchors.fill: parent } }"), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    auto *dashboard = scene.root()->findChild<MainDashboardModel *>();
    ASSERT_NE(dashboard, nullptr);
    for (const QString &tab : {Dashboard::kHome, Dashboard::kFavorites}) {
        SCOPED_TRACE(tab.toStdString());
        dashboard->selectTab(tab);
        QTest::qWait(200); // pictures a rich text asked for would be on their way by now
        scene.settle();
        EXPECT_EQ(richTextItems(scene.window()->contentItem()), QStringList());
    }
    EXPECT_TRUE(pictures.requests().isEmpty());
}

// TV mode: the dashboard opens with the pill of the tab it opens on focused, so the first
// arrow already moves.
TEST(MainDashboardView, TvModeOpensWithTheCurrentTabFocused)
{
    TestAppContext app({u"Ann"_s});
    app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
    openWithOneLiveChannel(app.context());
    QmlScene scene;
    app.attachTo(*scene.engine());
    // In a stack, as the navigator shows it: the page that the stack gives the focus.
    ASSERT_NE(scene.load("import QtQuick.Controls\nimport Tivalo\nAppFrame { tvMode: true\n"
                         "StackView { anchors.fill: parent; focus: true; initialItem: MainDashboard {} } }",
                         1920, 1080),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    MainDashboardModel *dashboard = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dashboard = scene.root()->findChild<MainDashboardModel *>()); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return DirectionalFocus::controlHasFocus(scene.window()); }, 2000))
        << "nothing focused";
    QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(scene.focusItem());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(QAccessible::Name), dashboard->tabLabel(u"Ev"_s)) << "the pill of the tab it opened on";
    QQuickItem *first = scene.focusItem();
    scene.tap(Qt::Key_Right);
    scene.settle();
    EXPECT_NE(scene.focusItem(), first) << "the first arrow already moves";
}

// Rows scrolled up under the see-through top bar do not show through it: the bar's band
// looks the same whether the rows lie beneath it or not.
TEST(MainDashboardView, RowsScrolledUnderTheTopBarDoNotShowThroughIt)
{
    TestAppContext app({u"Deniz"_s});
    AppContext &context = app.context();
    syncWait(context.profile().selectProfile(context.profilesList().state().first()));
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    for (int i = 0; i < 6; ++i) {
        channels->push_back(item(u"Film %1"_s.arg(i), u"Films"_s, StreamType::movie));
        channels->push_back(item(u"News %1"_s.arg(i), u"News"_s, StreamType::live));
    }
    const ChannelList list = channels;
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = list;
    std::vector<CatalogItem> favorites;
    for (const M3UChannel &c : *list)
        favorites.emplace_back(&c);
    changes.favoriteItems = shareWithOwners(std::move(favorites), {list});
    context.channels().publish(changes);

    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { MainDashboard { anchors.fill: parent } }", 1280, 420), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    auto *dashboard = scene.root()->findChild<MainDashboardModel *>();
    ASSERT_NE(dashboard, nullptr);
    // The warm-up curtain covers everything until the catalogue's rows can be shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->property("curtainRemoved").toBool(); }, 10'000));
    dashboard->selectTab(Dashboard::kFavorites);
    QTest::qWait(100);
    scene.settle();
    QQuickItem *bar = scene.item(u"dashboard_top_bar"_s);
    ASSERT_NE(bar, nullptr);
    QQuickItem *rows = nullptr;
    std::function<void(QQuickItem *)> find = [&](QQuickItem *at) {
        if (!rows && at->isVisible() && at->inherits("QQuickFlickable")
            && at->property("contentHeight").toReal() > at->height() + 150)
            rows = at;
        for (QQuickItem *child : at->childItems())
            find(child);
    };
    find(scene.root());
    ASSERT_NE(rows, nullptr);
    const QRect band(0, 0, scene.window()->width(), int(bar->height()));

    QTest::qWait(400); // the bar's own animations come to rest
    const QImage clear = scene.window()->grabWindow().copy(band);
    rows->setProperty("contentY", 150);
    scene.settle();
    const QImage covered = scene.window()->grabWindow().copy(band);
    ASSERT_FALSE(clear.isNull());
    EXPECT_TRUE(clear == covered) << "the rows show through the top bar";
}

// A window dragged across the 900 px layout step while another page covers the dashboard:
// the covered tabs keep their layout (only what is seen is laid out again in the drag) and
// take the window's width when the dashboard is shown again.
TEST(MainDashboardView, ACoveredDashboardTakesANewWidthOnlyWhenShownAgain)
{
    TestAppContext app({u"Ann"_s});
    openWithOneLiveChannel(app.context());
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import QtQuick\nimport QtQuick.Controls\nimport Tivalo\nAppFrame {\n"
                         "StackView { id: stack; objectName: 'stack'; anchors.fill: parent; focus: true\n"
                         "  initialItem: MainDashboard {}\n"
                         "  function cover() { push(coverPage, {}, StackView.Immediate) }\n"
                         "  function uncover() { pop(StackView.Immediate) }\n"
                         "  Component { id: coverPage; Item {} } } }",
                         1000, 700),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    MainDashboardModel *dashboard = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dashboard = findModel<MainDashboardModel>(scene.root())); }, 2000));
    dashboard->selectTab(Dashboard::kHome);
    HomeModel *home = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (home = findModel<HomeModel>(scene.root())); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->windowWidth() == 1000; }, 2000)) << home->windowWidth();
    EXPECT_TRUE(home->slotLayout());
    QObject *stack = scene.object(u"stack"_s);
    ASSERT_NE(stack, nullptr);

    QMetaObject::invokeMethod(stack, "cover");
    scene.settle();
    scene.window()->resize(800, 700);
    scene.root()->setWidth(800);
    scene.settle();
    EXPECT_EQ(home->windowWidth(), 1000) << "the covered home tab was laid out again";
    EXPECT_TRUE(home->slotLayout());

    QMetaObject::invokeMethod(stack, "uncover");
    scene.settle();
    EXPECT_EQ(home->windowWidth(), 800);
    EXPECT_FALSE(home->slotLayout());
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}
