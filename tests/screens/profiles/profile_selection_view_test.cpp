// The profile picker as the application shows it, driven by the keyboard: the focus is
// visible on the first card from the start, the add dialog and the avatar picker open
// from the keyboard, Escape closes each dialog and the focus comes back to the grid.
#include "support/qml_scene.h"
#include "support/test_app_context.h"

#include <QQmlComponent>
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
    QQuickItem *firstCard = scene.focusItem();

    // The add card is the last of the row: two steps to the right.
    scene.tap(Qt::Key_Right);
    scene.tap(Qt::Key_Right);
    scene.settle();
    ASSERT_TRUE(frameOnFocusedCard(scene));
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene.focusItem() == firstCard && frameOnFocusedCard(scene); }, 2000));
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
