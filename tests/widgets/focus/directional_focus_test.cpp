#include "widgets/focus/directional_focus.h"

#include "support/qml_scene.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// A grid of 3 x 3 cards above a horizontal row of six small tiles that scrolls sideways
// inside a 400-pixel viewport, and a button that traversal skips.
const QByteArray kPage = R"(
import QtQuick
import QtQuick.Controls
import Tivalo
Item {
    DirectionalFocus.enabled: true
    Grid {
        x: 20; y: 20
        columns: 3
        spacing: 20
        Repeater {
            model: 9
            FocusableCard { objectName: "cell" + index; width: 120; height: 80 }
        }
    }
    ListView {
        objectName: "row"
        x: 20; y: 340; width: 400; height: 80
        orientation: ListView.Horizontal
        spacing: 20
        model: 6
        cacheBuffer: 400
        delegate: FocusableCard { objectName: "tile" + index; width: 110; height: 80 }
    }
    Button {
        objectName: "skipped"
        x: 500; y: 20
        text: "Skipped"
        DirectionalFocus.skip: true
    }
    FocusableCard {
        objectName: "hidden"
        x: 500; y: 120; width: 100; height: 60
        visible: false
    }
}
)";

struct GridPage : ::testing::Test {
    QmlScene scene;
    void SetUp() override
    {
        ASSERT_TRUE(scene.load(kPage)) << scene.warnings().join(u'\n').toStdString();
        ASSERT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
    QString focused() const { return scene.focusItem() ? scene.focusItem()->objectName() : QString(); }
    QString after(const QString &start, std::initializer_list<int> keys)
    {
        scene.item(start)->forceActiveFocus(Qt::TabFocusReason);
        for (int key : keys)
            scene.press(key);
        scene.settle();
        return focused();
    }
};
} // namespace

TEST_F(GridPage, ArrowsWalkTheGrid)
{
    EXPECT_EQ(after(u"cell0"_s, {Qt::Key_Right, Qt::Key_Right}), u"cell2"_s);
    EXPECT_EQ(after(u"cell0"_s, {Qt::Key_Down, Qt::Key_Right}), u"cell4"_s);
    EXPECT_EQ(after(u"cell8"_s, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Left}), u"cell1"_s);
    EXPECT_EQ(after(u"cell0"_s, {Qt::Key_Left, Qt::Key_Up}), u"cell0"_s) << "nothing there: focus stays";
}

TEST_F(GridPage, DownFromTheGridLandsInTheRowBelowAndBackUp)
{
    EXPECT_EQ(after(u"cell7"_s, {Qt::Key_Down}), u"tile1"_s);
    EXPECT_EQ(after(u"tile0"_s, {Qt::Key_Up}), u"cell6"_s);
}

TEST_F(GridPage, MovingAlongARowScrollsTheNewItemIntoView)
{
    QQuickItem *row = scene.item(u"row"_s);
    EXPECT_EQ(after(u"tile0"_s, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}), u"tile3"_s);
    // tile3 spans 390..500 of the content: the row scrolled so that it ends at the edge.
    EXPECT_DOUBLE_EQ(row->property("contentX").toDouble(), 100);
}

TEST_F(GridPage, SkippedAndHiddenItemsAreNeverTargets)
{
    const QString target = after(u"cell2"_s, {Qt::Key_Right});
    EXPECT_NE(target, u"skipped"_s);
    EXPECT_NE(target, u"hidden"_s);
    const QList<QQuickItem *> items = DirectionalFocus::focusableItems(scene.root());
    for (QQuickItem *item : items) {
        EXPECT_NE(item->objectName(), u"skipped"_s);
        EXPECT_NE(item->objectName(), u"hidden"_s);
    }
}

TEST_F(GridPage, KeysAnItemAcceptsDoNotMoveFocus)
{
    // A text field keeps left and right for its cursor.
    QmlScene form;
    ASSERT_TRUE(form.load(R"(
import QtQuick
import QtQuick.Controls
import Tivalo
Item {
    DirectionalFocus.enabled: true
    TextField { objectName: "field"; x: 20; y: 20; width: 200; text: "abc" }
    FocusableCard { objectName: "right"; x: 260; y: 20; width: 100; height: 40 }
    FocusableCard { objectName: "below"; x: 20; y: 100; width: 100; height: 40 }
}
)"));
    QQuickItem *field = form.item(u"field"_s);
    field->forceActiveFocus(Qt::TabFocusReason);
    field->setProperty("cursorPosition", 1);
    form.press(Qt::Key_Right);
    EXPECT_EQ(form.focusItem(), field);
    EXPECT_EQ(field->property("cursorPosition").toInt(), 2);
    form.press(Qt::Key_Down);
    EXPECT_EQ(form.focusItem(), form.item(u"below"_s));
}

namespace {
// Cards behind a modal dialog that holds a card, a TV text field and two buttons in a row.
const QByteArray kDialogPage = R"(
import QtQuick
import QtQuick.Controls
import Tivalo
Item {
    DirectionalFocus.enabled: true
    FocusableCard { objectName: "behindTop"; x: 20; y: 20; width: 120; height: 80 }
    FocusableCard { objectName: "behindBottom"; x: 20; y: 600; width: 120; height: 80 }
    FocusableCard { objectName: "behindLeft"; x: 20; y: 300; width: 120; height: 80 }
    FocusableCard { objectName: "behindUnder"; x: 420; y: 260; width: 300; height: 40 }
    Popup {
        objectName: "dialog"
        x: 400; y: 150; width: 400; height: 400
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        Column {
            spacing: 20
            FocusableCard { objectName: "avatar"; width: 80; height: 80 }
            TvTextGate {
                objectName: "nameGate"
                width: 300; height: 48
                tvMode: true
                TextField { objectName: "nameField" }
            }
            Row {
                spacing: 20
                Button { objectName: "cancel"; text: "Cancel" }
                Button { objectName: "add"; text: "Add" }
            }
        }
    }
}
)";

bool popupShown(const QObject *popup) { return popup && popup->property("visible").toBool(); }
} // namespace

// The remote's arrows walk a dialog's controls and never leave it for the page behind,
// also from inside its text field; Back closes it as Escape does, and the remote is back on
// the control that opened it.
TEST(DirectionalFocusDialog, ArrowsStayInAnOpenDialogAndBackClosesIt)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(kDialogPage)) << scene.warnings().join(u'\n').toStdString();
    QQuickItem *opener = scene.item(u"behindLeft"_s);
    opener->forceActiveFocus(Qt::TabFocusReason);
    QObject *dialog = scene.object(u"dialog"_s);
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return popupShown(dialog); }, 2000));
    scene.item(u"avatar"_s)->forceActiveFocus(Qt::TabFocusReason);
    scene.settle();

    const auto name = [&] { return scene.focusItem() ? scene.focusItem()->objectName() : QString(); };
    scene.tap(Qt::Key_Down);
    EXPECT_EQ(name(), u"nameGate"_s);
    scene.tap(Qt::Key_Return);
    EXPECT_EQ(name(), u"nameField"_s);
    for (char c : {'A', 'd', 'a'})
        QTest::keyClick(scene.window(), c);
    scene.tap(Qt::Key_Down);
    scene.settle();
    EXPECT_EQ(name(), u"add"_s) << "out of the field onto the row below it, not the cards behind";
    scene.tap(Qt::Key_Left);
    EXPECT_EQ(name(), u"cancel"_s);
    for (int key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left}) {
        scene.tap(key);
        scene.settle();
        QQuickItem *focused = scene.focusItem();
        ASSERT_NE(focused, nullptr);
        EXPECT_FALSE(focused->objectName().startsWith(u"behind"_s)) << "left the dialog for " << focused->objectName().toStdString();
    }

    scene.tap(Qt::Key_Back);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popupShown(dialog); }, 2000)) << "Back closes the dialog";
    scene.settle();
    EXPECT_EQ(scene.focusItem(), opener) << name().toStdString();
}

// A popup opened from a popup (a PIN dialog's reset question) hands the keyboard back to the
// first popup when it closes, and the first one, closed in turn, to the page's control that
// opened it.
TEST(DirectionalFocusDialog, NestedPopupsGiveTheKeyboardBackInTurn)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(R"(
import QtQuick
import QtQuick.Controls
import Tivalo
Item {
    DirectionalFocus.enabled: true
    FocusableCard { objectName: "opener"; x: 20; y: 300; width: 120; height: 80 }
    Popup {
        id: outer
        objectName: "outer"
        x: 300; y: 100; width: 400; height: 300
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        onOpened: field.forceActiveFocus()
        TextField { id: field; objectName: "field" }
        Popup {
            objectName: "inner"
            x: 20; y: 100; width: 200; height: 100
            modal: true
            focus: true
            closePolicy: Popup.CloseOnEscape
            onClosed: if (outer.opened) field.forceActiveFocus()
            Button { objectName: "innerButton"; text: "Reset" }
        }
    }
}
)")) << scene.warnings().join(u'\n').toStdString();
    QQuickItem *opener = scene.item(u"opener"_s);
    opener->forceActiveFocus(Qt::TabFocusReason);
    QObject *outer = scene.object(u"outer"_s);
    QObject *inner = scene.object(u"inner"_s);
    QMetaObject::invokeMethod(outer, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.focusItem() == scene.item(u"field"_s); }, 2000));
    QMetaObject::invokeMethod(inner, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return popupShown(inner); }, 2000));
    scene.item(u"innerButton"_s)->forceActiveFocus(Qt::TabFocusReason);

    scene.tap(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popupShown(inner); }, 2000));
    scene.settle();
    EXPECT_EQ(scene.focusItem(), scene.item(u"field"_s));
    scene.tap(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popupShown(outer); }, 2000));
    scene.settle();
    EXPECT_EQ(scene.focusItem(), opener);
}

namespace {
// A page pushed over a base page, with a control at its top, two rows that open a dialog
// (the one named by `kind`) by mouse, keyboard or remote, and the dialogs: a popup, an item
// laid over the page, one made by a loader, and a popup opened from the laid-over item (which
// hides itself as it opens it, as a sheet leading to a question does). The dialogs' OK
// answers as `answer` says: closes, deletes the row that opened it, or pops the page.
// (A page popped after its dialog closed is the stack's to focus.)
const QByteArray kDialogsPage = R"(
import QtQuick
import QtQuick.Controls
import Tivalo
StackView {
    id: stack
    DirectionalFocus.enabled: true
    initialItem: Item {
        Button { objectName: "baseFirst"; x: 20; y: 20; text: "Base" }
    }
    Component {
        id: pageComponent
        Item {
            id: page
            objectName: "page"
            property string kind
            property string answer
            function openDialog() {
                if (kind === "popup")
                    popup.open()
                else if (kind === "loaded")
                    loader.active = true
                else {
                    frame.visible = true
                    frameOk.forceActiveFocus(Qt.TabFocusReason)
                }
            }
            // The row goes after the dialog has closed, the page before.
            function answered(close) {
                if (answer === "popPage")
                    stack.pop()
                close()
                if (answer === "deleteOpener")
                    rowModel.remove(1)
            }
            Button { objectName: "first"; x: 20; y: 20; text: "First" }
            Column {
                x: 20; y: 100; spacing: 10
                Repeater {
                    model: ListModel { id: rowModel; ListElement { name: "row0" } ListElement { name: "row1" } }
                    Button {
                        objectName: name
                        text: name
                        onClicked: page.openDialog()
                        Keys.onReturnPressed: page.openDialog()
                    }
                }
            }
            Popup {
                id: popup
                x: 300; y: 100; width: 300; height: 200
                modal: true
                focus: true
                closePolicy: Popup.CloseOnEscape
                onOpened: popupOk.forceActiveFocus(Qt.TabFocusReason)
                Button { id: popupOk; objectName: "popupOk"; text: "OK"; onClicked: page.answered(() => popup.close()) }
            }
            DialogFrame {
                id: frame
                objectName: "frame"
                visible: false
                onBackRequested: visible = false
                Button { id: frameOk; objectName: "frameOk"; text: "OK"; onClicked: page.answered(() => frame.visible = false) }
                Button {
                    objectName: "frameMore"
                    text: "More"
                    onClicked: {
                        inner.open()
                        frame.visible = false
                    }
                }
            }
            Popup {
                id: inner
                objectName: "inner"
                x: 300; y: 300; width: 300; height: 200
                modal: true
                focus: true
                closePolicy: Popup.CloseOnEscape
                onOpened: innerButton.forceActiveFocus(Qt.TabFocusReason)
                Button { id: innerButton; objectName: "innerButton"; text: "Reset" }
            }
            Loader {
                id: loader
                anchors.fill: parent
                active: false
                focus: active
                onLoaded: item.ok.forceActiveFocus(Qt.TabFocusReason)
                sourceComponent: DialogFrame {
                    property alias ok: loadedOk
                    onBackRequested: loader.active = false
                    Button { id: loadedOk; objectName: "loadedOk"; text: "OK"; onClicked: page.answered(() => loader.active = false) }
                }
            }
        }
    }
    Component.onCompleted: push(pageComponent, {}, StackView.Immediate)
}
)";
} // namespace

// Every dialog, opened by mouse, keyboard or remote and closed by Escape, Back, its own
// button or after a popup it led to, gives the keyboard back to the control that opened it,
// as that control had it (a keyboard's highlight only for the keys). When that control is
// gone (its row deleted by the answer) the page's first control has it; when the page is
// gone, the first control of the page now on top.
TEST(DirectionalFocusDialog, EveryClosedDialogGivesTheKeyboardBackToItsOpener)
{
    enum class Open { Mouse, Keyboard, Remote };
    struct Case {
        const char *kind;
        Open open;
        const char *close; // a key, "ok" (the dialog's button) or "more" (to the popup it leads to)
        const char *answer;
        const char *expected;
    };
    const Case cases[] = {
        {"popup", Open::Keyboard, "escape", "keep", "row1"},
        {"popup", Open::Remote, "back", "keep", "row1"},
        {"popup", Open::Mouse, "ok", "keep", "row1"},
        {"popup", Open::Keyboard, "ok", "deleteOpener", "first"},
        {"frame", Open::Remote, "back", "keep", "row1"},
        {"frame", Open::Mouse, "ok", "keep", "row1"},
        {"frame", Open::Keyboard, "ok", "deleteOpener", "first"},
        {"frame", Open::Remote, "ok", "popPage", "baseFirst"},
        {"frame", Open::Remote, "more", "keep", "row1"},
        {"loaded", Open::Remote, "back", "keep", "row1"},
        {"loaded", Open::Mouse, "escape", "keep", "row1"},
        {"loaded", Open::Keyboard, "ok", "deleteOpener", "first"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " closed by " + c.close + ", " + c.answer + ", opened by "
                     + (c.open == Open::Mouse ? "mouse" : c.open == Open::Keyboard ? "keyboard" : "remote"));
        QmlScene scene;
        ASSERT_TRUE(scene.load(kDialogsPage, 1000, 700)) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *page = scene.item(u"page"_s);
        ASSERT_NE(page, nullptr);
        page->setProperty("kind", QString::fromLatin1(c.kind));
        page->setProperty("answer", QString::fromLatin1(c.answer));
        QPointer<QQuickItem> opener = scene.item(u"row1"_s);
        ASSERT_NE(opener, nullptr);
        switch (c.open) {
        case Open::Mouse:
            QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                              opener->mapToScene(QPointF(opener->width() / 2, opener->height() / 2)).toPoint());
            break;
        case Open::Keyboard:
            opener->forceActiveFocus(Qt::TabFocusReason);
            scene.tap(Qt::Key_Space);
            break;
        case Open::Remote:
            opener->forceActiveFocus(Qt::TabFocusReason);
            scene.tap(Qt::Key_Return);
            break;
        }
        const QString okName = QString::fromLatin1(c.kind) + u"Ok"_s;
        ASSERT_TRUE(QTest::qWaitFor([&] { return scene.focusItem() && scene.focusItem()->objectName() == okName; }, 2000))
            << "the dialog never took the keyboard";

        const QByteArray close(c.close);
        if (close == "escape" || close == "back") {
            scene.tap(close == "escape" ? Qt::Key_Escape : Qt::Key_Back);
        } else if (close == "ok") {
            scene.tap(Qt::Key_Space);
        } else {
            scene.item(u"frameMore"_s)->forceActiveFocus(Qt::TabFocusReason);
            scene.tap(Qt::Key_Space);
            ASSERT_TRUE(QTest::qWaitFor([&] { return scene.focusItem() == scene.item(u"innerButton"_s); }, 2000));
            scene.tap(Qt::Key_Escape);
        }
        QQuickItem *expected = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                expected = scene.item(QString::fromLatin1(c.expected));
                return expected && scene.focusItem() == expected;
            },
            3000))
            << "the focus is on "
            << (scene.focusItem() ? scene.focusItem()->objectName().toStdString() + " (" + scene.focusItem()->metaObject()->className() + ")"
                                  : "nothing");
        if (expected && expected == opener.data()) {
            EXPECT_EQ(expected->property("visualFocus").toBool(), c.open != Open::Mouse);
        }
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// A dialog laid over the page (not a popup) keeps the remote's arrows among its own controls
// as a popup does: none leads to the page's controls around it.
TEST(DirectionalFocusDialog, ArrowsStayInADialogLaidOverThePage)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(kDialogsPage, 1000, 700)) << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *page = scene.item(u"page"_s);
    QQuickItem *frame = scene.item(u"frame"_s);
    ASSERT_TRUE(page && frame);
    page->setProperty("kind", u"frame"_s);
    scene.item(u"row1"_s)->forceActiveFocus(Qt::TabFocusReason);
    scene.tap(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.focusItem() == scene.item(u"frameOk"_s); }, 2000));
    for (int key : {Qt::Key_Up, Qt::Key_Left, Qt::Key_Down, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Up}) {
        scene.tap(key);
        scene.settle();
        EXPECT_TRUE(frame->isAncestorOf(scene.focusItem()))
            << "the arrows led to " << (scene.focusItem() ? scene.focusItem()->objectName().toStdString() : "nothing");
    }
}

// A page whose focus rests on no control (the page itself) is no dead end: the first
// arrow lands on its first control in reading order.
TEST_F(GridPage, AnArrowWithNoControlFocusedStartsAtTheFirstControl)
{
    scene.root()->forceActiveFocus(Qt::OtherFocusReason);
    ASSERT_FALSE(DirectionalFocus::controlHasFocus(scene.window()));
    scene.press(Qt::Key_Down);
    EXPECT_EQ(focused(), u"cell0"_s);
}

// Keys pressed while a popup opens (its rows take the keyboard only when the opening
// transition ends) reach the rows once it has opened, in order; a popup closed while it
// opens takes its keys with it.
TEST(DirectionalFocusDialog, KeysPressedWhileAPopupOpensReachItsRows)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(R"(
import QtQuick
import QtQuick.Controls
import Tivalo
Item {
    property int chosen: -1
    property int pageKeys: 0
    DirectionalFocus.enabled: true
    FocusableCard {
        objectName: "opener"; x: 20; y: 300; width: 120; height: 80
        Keys.onReturnPressed: ++parent.pageKeys
    }
    Popup {
        id: sheet
        objectName: "sheet"
        x: 300; y: 50; width: 300; height: 300
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        onOpened: rows.itemAtIndex(0).forceActiveFocus(Qt.TabFocusReason)
        ListView {
            id: rows
            anchors.fill: parent
            model: 3
            delegate: Button {
                width: 280; height: 60
                text: "Row " + index
                Keys.onReturnPressed: { sheet.parent.chosen = index; sheet.close() }
            }
        }
    }
}
)")) << scene.warnings().join(u'\n').toStdString();
    QQuickItem *opener = scene.item(u"opener"_s);
    QObject *sheet = scene.object(u"sheet"_s);
    QObject *root = scene.root();
    ASSERT_GT(sheet->property("enter").value<QObject *>() ? 1 : 0, 0) << "the style's opening transition is what holds the rows back";

    opener->forceActiveFocus(Qt::TabFocusReason);
    QMetaObject::invokeMethod(sheet, "open");
    scene.tap(Qt::Key_Down);
    scene.tap(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("chosen").toInt() != -1; }, 3000));
    EXPECT_EQ(root->property("chosen").toInt(), 1) << "Down then OK, pressed while it opened";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !popupShown(sheet); }, 2000));
    scene.settle();
    ASSERT_EQ(scene.focusItem(), opener);
    QMetaObject::invokeMethod(sheet, "open");
    scene.tap(Qt::Key_Return);
    QMetaObject::invokeMethod(sheet, "close");
    QTest::qWait(300);
    scene.settle();
    EXPECT_EQ(root->property("pageKeys").toInt(), 0) << "a key for a popup closed while opening went to the page";
    EXPECT_EQ(root->property("chosen").toInt(), 1);
}
