/*
 * Loads a page with a dialog open above it and walks the focus with Tab and Backtab. After each
 * key the scene settles, and the name of the focused control is compared with the expected order,
 * first inside the dialog and then on the page once the dialog is hidden.
 */
#include "widgets/focus/tab_ring.h"

#include "support/qml_scene.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// A page with controls of its own, under an open dialog holding a text field, a password
// field and two buttons: the kinds of control that move the keyboard focus themselves.
const QByteArray kDialogOverAPage = R"(
import QtQuick
import QtQuick.Controls
import Tivalo
Item {
    Column {
        Button { objectName: "pageButton"; text: "Page" }
        FocusableCard { objectName: "pageCard"; width: 100; height: 40 }
    }
    DialogFrame {
        objectName: "dialog"
        heading: "Change Password"
        FormTextField { objectName: "name"; width: 300; placeholderText: "Name" }
        SecretTextField { objectName: "secret"; width: 300; placeholderText: "Password" }
        Row {
            DialogButton { objectName: "cancel"; label: "Cancel" }
            DialogButton { objectName: "save"; label: "Save"; primary: true }
        }
    }
}
)";

// The focus can sit on an unnamed item inside a control, so this climbs the parents to the nearest
// one with a name. Returns an empty string when nothing has focus or no ancestor is named.
QString namedFocusHolder(const QmlScene &scene)
{
    for (const QQuickItem *at = scene.focusItem(); at; at = at->parentItem()) {
        if (!at->objectName().isEmpty())
            return at->objectName();
    }
    return {};
}
} // namespace

TEST(TabRing, TabAndShiftTabGoRoundTheOpenDialogFromEveryKindOfControl)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(kDialogOverAPage)) << scene.warnings().join(u'\n').toStdString();
    ASSERT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    scene.item(u"name"_s)->forceActiveFocus();
    scene.settle();
    ASSERT_EQ(namedFocusHolder(scene), u"name"_s);

    // Five steps over four stops: the fourth wraps from "save" to "name" instead of leaving for
    // the page behind.
    const QStringList forward = {u"secret"_s, u"cancel"_s, u"save"_s, u"name"_s, u"secret"_s};
    for (const QString &expected : forward) {
        scene.tap(Qt::Key_Tab);
        scene.settle();
        EXPECT_EQ(namedFocusHolder(scene), expected);
    }
    // Continues from "secret", where the forward walk ended, and wraps from "name" back to "save".
    const QStringList backward = {u"name"_s, u"save"_s, u"cancel"_s, u"secret"_s, u"name"_s};
    for (const QString &expected : backward) {
        scene.tap(Qt::Key_Backtab);
        scene.settle();
        EXPECT_EQ(namedFocusHolder(scene), expected);
    }

    // Once the dialog is gone, Tab walks the page again.
    scene.item(u"dialog"_s)->setVisible(false);
    scene.item(u"pageButton"_s)->forceActiveFocus();
    scene.settle();
    scene.tap(Qt::Key_Tab);
    scene.settle();
    EXPECT_EQ(namedFocusHolder(scene), u"pageCard"_s);
}
