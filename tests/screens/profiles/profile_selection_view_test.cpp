// The profile picker as the application shows it, driven by the keyboard: the focus is
// visible on the first card from the start, the add dialog and the avatar picker open
// from the keyboard, Escape closes each dialog and the focus comes back to the card that opened it.
#include "app_context.h"
#include "l10n/app_locale.h"
#include "platform/plugins/tv_detector.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "support/arrow_reach.h"
#include "system/core_context.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "ui/navigator.h"

#include <QCborMap>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
bool shown(const QObject *popup) { return popup && popup->property("visible").toBool(); }

// The item with the keyboard focus, when it is a card that draws its focus frame.
bool frameOnFocusedCard(const QmlScene &scene)
{
    const QQuickItem *focused = scene.focusItem();
    return focused && focused->property("showsFrame").toBool();
}
} // namespace

TEST(ProfileSelectionView, TheKeyboardReachesEveryDialogAndEscapeClosesEach)
{
    TestAppContext app({u"Deniz"_s, u"Ece"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { ProfileSelectionScreen { anchors.fill: parent } }"), nullptr) << scene.warnings().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameOnFocusedCard(scene); }, 2000));

    // The add card is the last of the row: two steps to the right.
    scene.tap(Qt::Key_Right);
    scene.tap(Qt::Key_Right);
    scene.settle();
    ASSERT_TRUE(frameOnFocusedCard(scene));
    QQuickItem *addCard = scene.focusItem();
    scene.tap(Qt::Key_Return);
    QObject *dialog = scene.object(u"addProfileDialog"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(dialog); }, 2000));

    // The name field takes the keyboard; one step back reaches the avatar, which opens the
    // picker.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.focusItem() && scene.focusItem()->inherits("QQuickTextInput"); }, 2000));
    scene.tap(Qt::Key_Backtab);
    scene.settle();
    scene.tap(Qt::Key_Return);
    QObject *avatars = scene.object(u"avatarPicker"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(avatars); }, 2000));

    scene.tap(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(avatars); }, 2000));
    EXPECT_TRUE(shown(dialog));
    scene.tap(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(dialog); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene.focusItem() == addCard && frameOnFocusedCard(scene); }, 2000));
}

TEST(ProfileSelectionView, EscapeAnswersEachPinDialogWithNo)
{
    const char *const dialogs[] = {
        "import Tivalo\nPinDialog {}",
        "import Tivalo\nPinDialog { creating: true }",
        "import Tivalo\nProfilePinDialog { profileId: \"1700000000000\" }",
    };
    for (const char *qml : dialogs) {
        SCOPED_TRACE(qml);
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        // A popup needs an item of the window to live in.
        QQuickItem *root = scene.load("import QtQuick\nItem {}");
        ASSERT_NE(root, nullptr);
        QQmlComponent component(scene.engine());
        component.setData(qml, QUrl(u"qrc:/tests/dialog.qml"_s));
        QObject *dialog = component.create();
        ASSERT_NE(dialog, nullptr) << component.errorString().toStdString();
        dialog->setParent(root);
        dialog->setProperty("parent", QVariant::fromValue(root));
        QSignalSpy finished(dialog, SIGNAL(finished(bool)));
        QMetaObject::invokeMethod(dialog, "open");
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(dialog); }, 2000));
        scene.settle();
        scene.tap(Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(dialog); }, 2000));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished.first().first().toBool());
    }
}

// Profile names come back from the account service and playlist names from playlists and
// the web site: the picker, the editor and its playlist list draw them as the text they
// are, so markup in one neither renders nor fetches anything.
TEST(ProfileSelectionView, OutsideNamesAreDrawnAsPlainText)
{
    HttpTestServer pictures;
    const QString host = pictures.url().toString(QUrl::StripTrailingSlash);
    TestAppContext app({markupName(host, u"Ann"_s)});
    const std::shared_ptr<Box> playlists = app.context().core().boxStore().openedBox(u"playlists"_s);
    ASSERT_NE(playlists, nullptr);
    QCborMap entry;
    entry.insert(u"id"_s, u"p1"_s);
    entry.insert(u"name"_s, markupName(host, u"Home"_s));
    entry.insert(u"type"_s, u"m3u"_s);
    entry.insert(u"m3u_url"_s, u"http://127.0.0.1:9/list.m3u"_s);
    syncWait(playlists->put(u"p1"_s, entry));

    const char *const screens[] = {
        "import Tivalo\nAppFrame { ProfileSelectionScreen { anchors.fill: parent } }",
        "import Tivalo\nAppFrame { ProfileEditScreen { anchors.fill: parent; profileId: \"1700000000000\" } }",
    };
    for (const char *qml : screens) {
        SCOPED_TRACE(qml);
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(qml), nullptr) << scene.warnings().join(u'\n').toStdString();
        QTest::qWait(200); // pictures a rich text asked for would be on their way by now
        scene.settle();
        EXPECT_EQ(richTextItems(scene.window()->contentItem()), QStringList());
        EXPECT_TRUE(pictures.requests().isEmpty());
    }
}

// What the checks above look for: a text item left at its automatic format draws such a name
// as rich text and fetches its picture from the markup's host.
TEST(ProfileSelectionView, ATextOfAutomaticFormatRendersMarkupAndFetchesItsPicture)
{
    HttpTestServer pictures;
    pictures.route("GET", u"/leak.png"_s, HttpTestResponse{.status = 404});
    QmlScene scene;
    scene.engine()->rootContext()->setContextProperty(
        u"hostileName"_s, markupName(pictures.url().toString(QUrl::StripTrailingSlash), u"Ann"_s));
    ASSERT_NE(scene.load("import QtQuick\nItem { Text { text: hostileName } }"), nullptr);
    EXPECT_EQ(richTextItems(scene.window()->contentItem()).size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pictures.requests().isEmpty(); }, 5000));
}

// TV mode, with the remote's keys only: the add-profile dialog keeps the focus through
// typing a name and every arrow after it, each of its controls is reached by the arrows,
// and Back closes it.
TEST(ProfileSelectionView, TheRemoteCannotLeaveTheAddDialogAndBackClosesIt)
{
    TestAppContext app({u"Deniz"_s});
    app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true; ProfileSelectionScreen { anchors.fill: parent } }", 1920, 1080), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameOnFocusedCard(scene); }, 2000));
    scene.tap(Qt::Key_Right);
    scene.settle();
    scene.tap(Qt::Key_Return);
    QObject *dialog = scene.object(u"addProfileDialog"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(dialog); }, 2000));
    const auto inDialog = [&] {
        const QQuickItem *focused = scene.focusItem();
        auto *content = dialog->property("contentItem").value<QQuickItem *>();
        return focused && content && content->parentItem()->isAncestorOf(focused);
    };
    ASSERT_TRUE(QTest::qWaitFor(inDialog, 2000));

    // Into the name field with OK, a name typed, then down and on: never behind the dialog.
    scene.tap(Qt::Key_Return);
    ASSERT_TRUE(scene.focusItem() && scene.focusItem()->inherits("QQuickTextInput"));
    for (char c : {'A', 'd', 'a'})
        QTest::keyClick(scene.window(), c);
    for (int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left}) {
        scene.tap(key);
        scene.settle();
        EXPECT_TRUE(inDialog()) << "the focus left the dialog";
    }
    QQuickItem *group = dialog->property("contentItem").value<QQuickItem *>()->parentItem();
    EXPECT_EQ(unreachedByArrows(scene, group, scene.focusItem()), QStringList());

    scene.tap(Qt::Key_Back);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(dialog); }, 2000));
}

namespace {
// The bottom of an item as the window draws it.
qreal drawnBottomOf(const QQuickItem *item) { return item->mapToItem(nullptr, QPointF(0, item->height())).y(); }
} // namespace

// With eight playlists to choose from, the add dialog on a 1280x720 window still shows the
// buttons that end it; only the list above them scrolls.
TEST(ProfileSelectionView, TheAddDialogsButtonsStayInViewWithManyPlaylists)
{
    TestAppContext app({u"Deniz"_s});
    const std::shared_ptr<Box> playlists = app.context().core().boxStore().openedBox(u"playlists"_s);
    ASSERT_NE(playlists, nullptr);
    for (int i = 0; i < 8; ++i) {
        QCborMap entry;
        entry.insert(u"id"_s, u"p%1"_s.arg(i));
        entry.insert(u"name"_s, u"Playlist %1"_s.arg(i + 1));
        entry.insert(u"type"_s, u"m3u"_s);
        entry.insert(u"m3u_url"_s, u"http://127.0.0.1:9/%1.m3u"_s.arg(i));
        syncWait(playlists->put(u"p%1"_s.arg(i), entry));
    }
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { ProfileSelectionScreen { objectName: \"picker\"; anchors.fill: parent } }",
                         1280, 720),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    QMetaObject::invokeMethod(scene.object(u"picker"_s), "openAddDialog");
    QObject *dialog = scene.object(u"addProfileDialog"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(dialog); }, 2000));
    QTest::qWait(300); // the popup's opening transition
    scene.settle();
    QQuickItem *add = scene.item(u"addProfileConfirm"_s);
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    EXPECT_LE(drawnBottomOf(add), 720.0);
}

// On a 1280x720 television the cards fit the window without scrolling: the add card's
// two-line label (French, Russian) is drawn whole above the bottom edge.
TEST(ProfileSelectionView, OnASmallTelevisionTheAddCardsLabelIsInView)
{
    for (const QString &language : {u"fr"_s, u"ru"_s, u"en"_s}) {
        SCOPED_TRACE(language.toStdString());
        AppLocale::init(language);
        TestAppContext app({u"Deniz"_s, u"Ece"_s, u"Ilg\u0131n"_s, u"\u015eule"_s});
        app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true; ProfileSelectionScreen { anchors.fill: parent } }",
                             1280, 720),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frameOnFocusedCard(scene); }, 2000));
        scene.settle();
        QQuickItem *add = scene.item(u"addProfileCard"_s);
        ASSERT_NE(add, nullptr);
        auto *label = add->findChild<QQuickItem *>(u"profileCardLabel"_s);
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->property("truncated").toBool());
        EXPECT_LE(drawnBottomOf(label), 720.0);
        EXPECT_LE(label->y() + label->height(), add->height()) << "the label runs out of its card";
    }
}

// A build without an account service has no sign-in flow for the back arrow to return to:
// the first-start picker shows none rather than one that does nothing.
TEST(ProfileSelectionView, WithoutAnAccountServiceThereIsNoBackArrow)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { ProfileSelectionScreen { anchors.fill: parent } }"), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    QQuickItem *back = scene.item(u"profileBack"_s);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isVisible());

    TestAppContext withAccounts({u"Deniz"_s}, u"http://127.0.0.1:9"_s);
    QmlScene signInScene;
    withAccounts.attachTo(*signInScene.engine());
    ASSERT_NE(signInScene.load("import Tivalo\nAppFrame { ProfileSelectionScreen { anchors.fill: parent } }"), nullptr)
        << signInScene.warnings().join(u'\n').toStdString();
    QQuickItem *signInBack = signInScene.item(u"profileBack"_s);
    ASSERT_NE(signInBack, nullptr);
    EXPECT_TRUE(signInBack->isVisible());
}

// With a remote, the top row of a signed-in picker is one row: from the cards, Up reaches
// the row and Left and Right move between the back arrow and the edit toggle, whatever
// card the remote rested on; Down returns to the cards.
TEST(ProfileSelectionView, TheRemoteReachesTheBackArrowFromEveryCard)
{
    TestAppContext app({u"Deniz"_s, u"Mira"_s}, u"http://127.0.0.1:9"_s);
    app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true; ProfileSelectionScreen { anchors.fill: parent } }", 1920, 1080), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameOnFocusedCard(scene); }, 2000));
    QQuickItem *back = scene.item(u"profileBack"_s);
    QQuickItem *edit = scene.item(u"profileEdit"_s);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(back->isVisible());
    QQuickItem *firstCard = scene.focusItem();
    for (int card = 0; card < 3; ++card) { // Deniz, Mira, the add card
        SCOPED_TRACE(card);
        // From the cards' first one, Right `card` times, then Up and Left.
        firstCard->forceActiveFocus(Qt::TabFocusReason);
        scene.settle();
        for (int i = 0; i < card; ++i) {
            scene.tap(Qt::Key_Right);
            scene.settle();
        }
        ASSERT_TRUE(frameOnFocusedCard(scene));
        scene.tap(Qt::Key_Up);
        scene.settle();
        ASSERT_TRUE(scene.focusItem() == back || scene.focusItem() == edit);
        scene.tap(Qt::Key_Left);
        scene.settle();
        EXPECT_EQ(scene.focusItem(), back);
        scene.tap(Qt::Key_Right);
        scene.settle();
        EXPECT_EQ(scene.focusItem(), edit);
        scene.tap(Qt::Key_Down);
        scene.settle();
        EXPECT_TRUE(frameOnFocusedCard(scene));
    }
}

// Manage Profiles in the TV settings pushes the picker in edit mode. The remote's Back, the
// back arrow and DONE each return to the settings, with the remote on the Manage Profiles
// row it left from; none of them signs out, leaves guest mode or asks for a PIN.
TEST(ProfileSelectionView, OpenedFromTheSettingsBackTheArrowAndDoneReturnThere)
{
    struct Way {
        const char *name;
        const char *control; // focused and selected; none: the remote's Back
    };
    const Way ways[] = {{"Back", nullptr}, {"the back arrow", "profileBack"}, {"DONE", "profileEdit"}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        TestAppContext app({u"Deniz"_s}, u"http://127.0.0.1:9"_s);
        syncWait(app.context().settingsBox()->put(u"guest_mode"_s, true));
        app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s, 1920, 1080), nullptr)
            << scene.warnings().join(u'\n').toStdString();
        QQuickItem *stack = scene.item(u"navigator"_s);
        ASSERT_NE(stack, nullptr);
        auto settled = [&] { return !stack->property("busy").toBool(); };
        ASSERT_TRUE(app.navigator().push(MainDashboardModel::pageUrl(u"TvSettingsScreen"_s)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return scene.object(u"tvSettingsScreen"_s) != nullptr && settled(); }, 5000));
        QQuickItem *settings = stack->property("currentItem").value<QQuickItem *>();
        QQuickItem *row = scene.item(u"tvManageProfiles"_s);
        ASSERT_NE(row, nullptr);
        row->forceActiveFocus(Qt::TabFocusReason);
        scene.settle();
        scene.tap(Qt::Key_Return);

        QQuickItem *picker = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            picker = stack->property("currentItem").value<QQuickItem *>();
            return picker && picker != settings && picker->objectName() == u"profileSelection" && settled();
        }, 5000));
        ASSERT_TRUE(picker->property("isEditMode").toBool());
        scene.settle();
        if (way.control) {
            QQuickItem *control = nullptr;
            for (QQuickItem *item : picker->findChildren<QQuickItem *>(QString::fromLatin1(way.control)))
                control = item;
            ASSERT_NE(control, nullptr);
            ASSERT_TRUE(control->isVisible());
            control->forceActiveFocus(Qt::TabFocusReason);
            scene.settle();
            scene.tap(Qt::Key_Return);
        } else {
            scene.tap(Qt::Key_Escape);
        }

        EXPECT_TRUE(QTest::qWaitFor([&] {
            return stack->property("currentItem").value<QQuickItem *>() == settings && settled();
        }, 5000));
        scene.settle();
        EXPECT_EQ(scene.focusItem(), row) << (scene.focusItem() ? scene.focusItem()->objectName().toStdString() : "none");
        EXPECT_EQ(stack->property("depth").toInt(), 2);
        EXPECT_EQ(app.context().settingsBox()->get(u"guest_mode"_s), QCborValue(true));
    }
}

// Where the picker is the first page (the gates show it), the back arrow still leaves guest
// mode for the sign-in flow, and Back is not its to take.
TEST(ProfileSelectionView, AtTheRootTheBackArrowStillLeavesGuestMode)
{
    TestAppContext app({u"Deniz"_s}, u"http://127.0.0.1:9"_s);
    syncWait(app.context().settingsBox()->put(u"guest_mode"_s, true));
    app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true; ProfileSelectionScreen { anchors.fill: parent; isEditMode: true } }", 1920, 1080), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameOnFocusedCard(scene); }, 2000));
    QSignalSpy pops(&app.navigator(), &Navigator::popRequested);
    scene.tap(Qt::Key_Escape);
    scene.settle();
    EXPECT_EQ(pops.size(), 0);
    QQuickItem *back = scene.item(u"profileBack"_s);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isVisible());
    back->forceActiveFocus(Qt::TabFocusReason);
    scene.settle();
    scene.tap(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return app.context().settingsBox()->get(u"guest_mode"_s) == QCborValue(false); }, 5000));
    EXPECT_EQ(pops.size(), 0);
}
