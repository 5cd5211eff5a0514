// The root view on the offscreen platform: the navigator, the launch intro over the auth
// gate, what a return to the gate and a pushed page do to the page stack, and where the
// handlers' toasts appear.
#include "account/auth_service.h"
#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "layout/tv_canvas.h"
#include "platform/clock.h"
#include "platform/plugins/tv_detector.h"
#include "profiles/profile_provider.h"
#include "screens/start/launch_intro_layer.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "support/sync_wait.h"
#include "system/core_context.h"
#include "support/qml_scene.h"
#include "support/test_app_context.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"
#include "ui/route_observer.h"
#include "widgets/focus/directional_focus.h"
#include "widgets/toast_service.h"

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
int depthOf(const QmlScene &scene) { return scene.object(u"navigator"_s)->property("depth").toInt(); }
} // namespace

TEST(TivaloAppView, AGuestSeesTheIntroOverThePickerAndAResetLeavesABareGate)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    // As the program starts: the intro over the window first, the root view made under it.
    const QPointer<QQuickItem> intro = LaunchIntroLayer::show(app.context(), *scene.engine(), *scene.window());
    ASSERT_NE(intro, nullptr);
    ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s), nullptr) << scene.warnings().join(u'\n').toStdString();
    Navigator &navigator = app.navigator();
    EXPECT_TRUE(navigator.exists());
    EXPECT_EQ(navigator.element(), scene.item(u"navigator"_s));
    // Over the whole window, above the root view.
    EXPECT_EQ(intro->size(), scene.window()->contentItem()->size());
    EXPECT_GT(intro->z(), scene.root()->z());
    EXPECT_NE(scene.object(u"profileSelection"_s), nullptr);
    EXPECT_EQ(navigator.routeObserver()->depth(), 1);

    navigator.resetToAuthGate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return intro.isNull(); }, 5000));
    EXPECT_EQ(depthOf(scene), 1);
    EXPECT_NE(scene.object(u"authGate"_s), nullptr);
    EXPECT_NE(scene.object(u"profileSelection"_s), nullptr);

    // A pushed page covers the gate until it is popped.
    QObject *gatePage = scene.item(u"navigator"_s)->property("currentItem").value<QObject *>();
    ASSERT_TRUE(navigator.push(QString::fromLatin1(Navigator::kResetPasswordPage)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene.object(u"resetPassword"_s) != nullptr; }, 5000));
    EXPECT_EQ(depthOf(scene), 2);
    EXPECT_TRUE(navigator.routeObserver()->isCovered(gatePage));
    ASSERT_TRUE(navigator.pop());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !scene.object(u"resetPassword"_s); }, 5000));
    EXPECT_FALSE(navigator.routeObserver()->isCovered(gatePage));
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

TEST(TivaloAppView, AResetDestroysTheLaunchPageAndItsGate)
{
    // The launch page's gate must not live on hidden under the new one: it would answer
    // every later auth event with a second device gate, pull and picker of its own.
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s), nullptr);
    const QPointer<QObject> launchGate = scene.object(u"authGate"_s);
    ASSERT_NE(launchGate, nullptr);

    app.navigator().resetToAuthGate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return launchGate.isNull(); }, 2000));
    EXPECT_NE(scene.object(u"authGate"_s), nullptr);
}

// Clearing the data from the settings over the dashboard: the reset replaces the catalogue
// notifier while both pages, whose view-models read it, are still on the stack and keep
// reading it until the return to the gate has destroyed them.
TEST(TivaloAppView, TheGateIsDrawnOnceTheIntroHasPlayed)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    const QPointer<QQuickItem> intro = LaunchIntroLayer::show(app.context(), *scene.engine(), *scene.window());
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(app.context().launchIntroShowing());
    ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s), nullptr) << scene.warnings().join(u'\n').toStdString();
    QQuickItem *gate = scene.item(u"authGate"_s);
    ASSERT_NE(gate, nullptr);
    // The opaque intro hides the gate: it is left out of those frames, not hidden.
    EXPECT_EQ(gate->opacity(), 0.0);
    EXPECT_TRUE(gate->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return intro.isNull(); }, 5000));
    EXPECT_FALSE(app.context().launchIntroShowing());
    EXPECT_EQ(gate->opacity(), 1.0);
}

// On a TV the intro is drawn on the TV pages' canvas, scaled to the window as they are.
TEST(TivaloAppView, OnATvTheIntroIsDrawnOnTheTvCanvas)
{
    TestAppContext app({u"Deniz"_s});
    app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
    QmlScene scene;
    app.attachTo(*scene.engine());
    const QPointer<QQuickItem> intro = LaunchIntroLayer::show(app.context(), *scene.engine(), *scene.window());
    ASSERT_NE(intro, nullptr);
    ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s, 1920, 1080), nullptr);
    ASSERT_FALSE(intro.isNull());
    EXPECT_EQ(intro->size(), QSizeF(960, 540));
    EXPECT_EQ(intro->scale(), 2.0);
}

// The bare error page that replaces the application is laid out on the TV canvas too.
TEST(TivaloAppView, OnATvTheStartUpErrorPageIsDrawnOnTheTvCanvas)
{
    TestAppContext app({u"Deniz"_s});
    app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nStartupErrorPage { message: 'Stop'; details: 'Folder' }", 1920, 1080), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    auto *canvas = scene.root()->findChild<TvCanvas *>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->factor(), 2.0);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// The intro is over before the stores have opened (a slow disk): its backdrop stays over the
// window until the root view stands under it.
TEST(TivaloAppView, AnIntroOverBeforeTheRootViewKeepsItsBackdropUntilTheRootViewStands)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    // An intro started just now is refused: this one is over at once.
    app.context().lastIntroStart() = Clock::system().monotonicMs();
    const QPointer<QQuickItem> intro = LaunchIntroLayer::show(app.context(), *scene.engine(), *scene.window());
    ASSERT_NE(intro, nullptr);
    auto *run = intro->property("run").value<QObject *>();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->property("done").toBool(); }, 2000));
    QTest::qWait(50);
    ASSERT_FALSE(intro.isNull());
    EXPECT_TRUE(intro->isVisible());
    EXPECT_TRUE(app.context().launchIntroShowing());

    ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s), nullptr) << scene.warnings().join(u'\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return intro.isNull(); }, 2000));
    EXPECT_FALSE(app.context().launchIntroShowing());
    EXPECT_EQ(scene.item(u"authGate"_s)->opacity(), 1.0);
}

TEST(TivaloAppView, AResetUnderTheDashboardKeepsItsCatalogueUntilThePagesAreGone)
{
    TestAppContext app({u"Deniz"_s});
    AppContext &context = app.context();
    syncWait(context.profile().selectProfile(context.profilesList().state().first()));
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s), nullptr) << scene.warnings().join(u'\n').toStdString();
    Navigator &navigator = app.navigator();
    ASSERT_TRUE(navigator.push(MainDashboardModel::pageUrl(u"MainDashboard"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.root()->findChild<MainDashboardModel *>() != nullptr; }, 5000));
    const QPointer<MainDashboardModel> dashboard = scene.root()->findChild<MainDashboardModel *>();
    ASSERT_TRUE(navigator.push(MainDashboardModel::pageUrl(u"SettingsScreen"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.object(u"settingsScreen"_s) != nullptr; }, 5000));
    const QPointer<QObject> settingsPage = scene.object(u"settingsScreen"_s);
    QQuickItem *stack = scene.item(u"navigator"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 5000));
    const QPointer<ChannelNotifier> before(&context.channels());

    // What the wipe does last, then the settings' return to the gate.
    context.core().auth().resetInMemoryState();
    ASSERT_FALSE(before.isNull()) << "the pages on the stack still read it";
    EXPECT_NE(&context.channels(), before.data()) << "the next use builds a fresh one";
    // The dashboard's bars are bound to what the old catalogue holds.
    EXPECT_FALSE(dashboard->property("topBar").toString().isEmpty());
    navigator.resetToAuthGate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dashboard.isNull() && settingsPage.isNull() && before.isNull(); }, 10000));
    EXPECT_NE(scene.object(u"authGate"_s), nullptr);
    scene.settle();
}

TEST(TivaloAppView, AToastForTheNavigatorsElementShowsOnTheFramesLayer)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s), nullptr);
    ToastService &toasts = app.context().toasts();
    toasts.showInfo(app.navigator().element(), u"Device Management"_s, u"Signed out"_s);
    EXPECT_TRUE(toasts.shown());
    ASSERT_NE(toasts.host(), nullptr);
    EXPECT_TRUE(toasts.host()->isAncestorOf(app.navigator().element()));
    toasts.close();
}

TEST(TivaloAppView, ThePlayersPagesFadeInFromBlackAndOutAgain)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s), nullptr);
    QQuickItem *stack = scene.item(u"navigator"_s);
    auto launched = app.context().playerLauncher()->push({}, QString::fromLatin1(Navigator::kResetPasswordPage));
    QPointer<QQuickItem> page = stack->property("currentItem").value<QQuickItem *>();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->objectName(), u"resetPassword"_s);
    EXPECT_EQ(scene.object(u"pageFadeIn"_s)->property("duration").toInt(), PlayerLauncher::kOpenTransitionMs);
    double faintest = page->opacity();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        faintest = std::min(faintest, page->opacity());
        return page->opacity() == 1.0;
    }, 5000));
    EXPECT_LT(faintest, 0.5) << "it faded in";

    // Leaving, it fades out over the page that comes back.
    ASSERT_TRUE(app.navigator().pop());
    EXPECT_EQ(scene.object(u"pageFadeOut"_s)->property("duration").toInt(), PlayerLauncher::kCloseTransitionMs);
    faintest = 1.0;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        if (page)
            faintest = std::min(faintest, page->opacity());
        return page.isNull() || !page->isVisible();
    }, 5000));
    // Only that it began to fade before it went: a slow build may draw few frames of the
    // short fade-out.
    EXPECT_LT(faintest, 1.0) << "it faded out";
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// A keyboard or remote user plays a card, closes the player and plays the same card again:
// the focus must be back on the control that opened the player, three times running.
TEST(TivaloAppView, TheFocusComesBackToWhatOpenedThePlayer)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s), nullptr) << scene.warnings().join(u'\n').toStdString();
    QQuickItem *stack = scene.item(u"navigator"_s);
    // The keyboard walks to a control of the profile picker.
    for (int i = 0; i < 5 && (!scene.focusItem() || scene.focusItem() == stack); ++i)
        scene.tap(Qt::Key_Tab);
    const QPointer<QQuickItem> opener = scene.focusItem();
    ASSERT_NE(opener, nullptr);
    ASSERT_NE(opener, stack);
    PlayerLauncher &launcher = *app.context().playerLauncher();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        auto launched = launcher.push({}, QString::fromLatin1(Navigator::kResetPasswordPage));
        ASSERT_TRUE(QTest::qWaitFor([&] { return scene.object(u"resetPassword"_s) != nullptr; }, 5000));
        QQuickItem *page = stack->property("currentItem").value<QQuickItem *>();
        page->forceActiveFocus(); // the player takes the keyboard while it plays
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 5000));
        ASSERT_TRUE(app.navigator().pop());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.object(u"resetPassword"_s); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 5000));
        scene.settle();
        EXPECT_EQ(scene.focusItem(), opener.data())
            << "the focus is on " << (scene.focusItem() ? scene.focusItem()->metaObject()->className() : "nothing");
        app.clock().advance(PlayerLaunchGate::kMinimumIntervalMs);
    }
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// On a TV every page the stack shows opens with a control focused, also a page with no focus
// handling of its own pushed over a control that holds the remote: its control that asks for
// the focus, else its first one. Back on the page below, the remote is where it was.
TEST(TivaloAppView, OnATvEveryPageTheStackShowsOpensWithAFocusedControl)
{
    struct Case {
        const char *what;
        const char *secondButton; // the second button's extra properties
        const char *focused;
    };
    const Case cases[] = {
        {"the first control in reading order", "", "first"},
        {"the control that asks for the focus", "property bool autofocus: true", "second"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"PlainPage.qml"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("import QtQuick\nimport QtQuick.Controls\n"
                              "Item {\n objectName: \"plainPage\"\n Column {\n y: 200\n"
                              "  Button { objectName: \"first\"; text: \"One\" }\n"
                              "  Button { objectName: \"second\"; text: \"Two\"; ") +
                   c.secondButton + "}\n }\n}\n");
        file.close();

        TestAppContext app({u"Deniz"_s});
        app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s, 1920, 1080), nullptr)
            << scene.warnings().join(u'\n').toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.object(u"launch_intro"_s); }, 5000));
        QQuickItem *stack = scene.item(u"navigator"_s);
        auto *below = stack->property("currentItem").value<QQuickItem *>();
        ASSERT_NE(below, nullptr);
        QQuickItem *opener = DirectionalFocus::firstFocusable(below);
        ASSERT_NE(opener, nullptr);
        opener->forceActiveFocus(Qt::TabFocusReason);

        ASSERT_TRUE(app.navigator().push(QUrl::fromLocalFile(path).toString()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return scene.object(u"plainPage"_s) != nullptr; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 5000));
        scene.settle();
        EXPECT_EQ(scene.focusItem(), scene.item(QString::fromLatin1(c.focused)))
            << "the focus is on " << (scene.focusItem() ? scene.focusItem()->objectName().toStdString() : "nothing");

        ASSERT_TRUE(app.navigator().pop());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.object(u"plainPage"_s); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 5000));
        scene.settle();
        EXPECT_EQ(scene.focusItem(), opener);
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}
