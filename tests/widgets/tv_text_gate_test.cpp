/*
 * Checks the gate that wraps a text field for use with a remote. In TV mode the arrows stop on the
 * gate, a select key moves focus into the field, and an arrow up or down or a submit leaves it
 * again. Outside TV mode the gate steps aside and focus goes straight to the field. The tests send
 * real keys to a loaded QML scene and follow which item holds the focus.
 */
#include "widgets/focus/tv_text_gate_base.h"

#include "support/qml_scene.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The gate sits between two cards in one column, so up and down each have exactly one neighbour to
// reach.
const QByteArray kForm = R"(
import QtQuick
import QtQuick.Controls
import Tivalo
Item {
    DirectionalFocus.enabled: true
    FocusableCard { objectName: "above"; x: 20; y: 20; width: 300; height: 50; tvMode: true }
    TvTextGate {
        objectName: "gate"
        x: 20; y: 100; width: 300; height: 50
        tvMode: true
        TextField { objectName: "field" }
    }
    FocusableCard { objectName: "below"; x: 20; y: 180; width: 300; height: 50; tvMode: true }
}
)";

struct Form : ::testing::Test {
    QmlScene scene;
    TvTextGateBase *gate = nullptr;
    QQuickItem *field = nullptr;
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use both pointers without checking them.
        ASSERT_TRUE(scene.load(kForm)) << scene.warnings().join(u'\n').toStdString();
        gate = qobject_cast<TvTextGateBase *>(scene.item(u"gate"_s));
        field = scene.item(u"field"_s);
        ASSERT_TRUE(gate && field);
    }
};
} // namespace

TEST_F(Form, ArrowsStopOnTheGateAndSelectEntersTheField)
{
    scene.item(u"above"_s)->forceActiveFocus(Qt::TabFocusReason);
    scene.press(Qt::Key_Down);
    EXPECT_EQ(scene.focusItem(), gate) << "onto the gate, not into the field";
    EXPECT_TRUE(gate->frameShown());

    scene.tap(Qt::Key_Select);
    EXPECT_EQ(scene.focusItem(), field);
    EXPECT_FALSE(gate->frameShown()) << "the frame hides while typing";

    // The field has focus here, not the gate. One press must both leave the field and move on,
    // without a stop on the gate.
    scene.press(Qt::Key_Up);
    scene.settle();
    EXPECT_EQ(scene.focusItem(), scene.item(u"above"_s)) << "arrow up leaves the field and moves on";
}

TEST_F(Form, ArrowDownWhileTypingMovesBelowAndOtherArrowsPassOver)
{
    gate->forceActiveFocus(Qt::TabFocusReason);
    scene.press(Qt::Key_Return);
    ASSERT_EQ(scene.focusItem(), field);
    scene.press(Qt::Key_Down);
    scene.settle();
    EXPECT_EQ(scene.focusItem(), scene.item(u"below"_s));

    // Coming back from below, focus lands on the gate and not in the field, so the next press can
    // pass over it.
    scene.press(Qt::Key_Up);
    EXPECT_EQ(scene.focusItem(), gate);
    scene.press(Qt::Key_Up);
    EXPECT_EQ(scene.focusItem(), scene.item(u"above"_s));
}

TEST_F(Form, OutsideTvModeTheFieldIsAnOrdinaryField)
{
    // Only the gate leaves TV mode; the cards keep theirs. The gate no longer takes focus itself,
    // so the same arrow reaches the field inside it.
    gate->setTvMode(false);
    EXPECT_FALSE(gate->activeFocusOnTab());
    scene.item(u"above"_s)->forceActiveFocus(Qt::TabFocusReason);
    scene.press(Qt::Key_Down);
    EXPECT_EQ(scene.focusItem(), field);
    EXPECT_FALSE(gate->frameShown());
}

// The sign-in forms' fields submit on the select key and hand it on to their parents: the
// gate must not read that key as a request to enter the field again. The focus goes back to
// the gate, whether the field moves on to a next one (which the remote then reaches by
// arrows) or reports its submit.
TEST(GatedSignInField, SubmittingReturnsToTheGateInsteadOfReopeningTheField)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(R"(
import QtQuick
import Tivalo
Column {
    id: form
    DirectionalFocus.enabled: true
    width: 400
    property int submits: 0
    TvTextGate {
        objectName: "firstGate"; width: 400; tvMode: true
        AuthTextField { id: first; objectName: "first"; inGate: true; nextField: second }
    }
    TvTextGate {
        objectName: "secondGate"; width: 400; tvMode: true
        AuthTextField { id: second; objectName: "second"; inGate: true; onSubmitted: form.submits++ }
    }
}
)")) << scene.warnings().join(u'\n').toStdString();
    struct Case {
        const char *gate;
        const char *field;
        int submits;
    };
    // The first field moves on to a next one and has no submit handler, so the counter stays at 0.
    // The second is submitted once for each of the three keys, which makes 3.
    const Case cases[] = {{"firstGate", "first", 0}, {"secondGate", "second", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gate);
        QQuickItem *gate = scene.item(QString::fromLatin1(c.gate));
        QQuickItem *field = scene.item(QString::fromLatin1(c.field));
        ASSERT_TRUE(gate && field);
        // Focus is set once, before the key loop. Each later pass relies on the submit before it
        // having returned the focus to the gate.
        gate->forceActiveFocus(Qt::TabFocusReason);
        for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select}) {
            scene.tap(key);
            ASSERT_EQ(scene.focusItem(), field) << "the select key enters the field";
            // One letter per pass gives "xxx" at the end, which shows that the text survives
            // leaving and entering and that the select keys add nothing to it.
            QTest::keyClick(scene.window(), 'x');
            // The passes enter and submit with Return and Return, Enter and Enter, then Select and
            // Return.
            scene.tap(key == Qt::Key_Select ? Qt::Key_Return : key);
            scene.settle();
            EXPECT_EQ(scene.focusItem(), gate) << "submitted, the remote rests on the gate again";
        }
        EXPECT_EQ(field->property("text").toString(), u"xxx"_s);
        EXPECT_EQ(scene.root()->property("submits").toInt(), c.submits);
    }
    // The gate still opens on a select press of its own after a submit.
    scene.tap(Qt::Key_Return);
    EXPECT_EQ(scene.focusItem(), scene.item(u"second"_s));
}
