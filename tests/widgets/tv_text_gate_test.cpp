#include "widgets/focus/tv_text_gate_base.h"

#include "support/qml_scene.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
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

    scene.press(Qt::Key_Up);
    EXPECT_EQ(scene.focusItem(), gate);
    scene.press(Qt::Key_Up);
    EXPECT_EQ(scene.focusItem(), scene.item(u"above"_s));
}

TEST_F(Form, OutsideTvModeTheFieldIsAnOrdinaryField)
{
    gate->setTvMode(false);
    EXPECT_FALSE(gate->activeFocusOnTab());
    scene.item(u"above"_s)->forceActiveFocus(Qt::TabFocusReason);
    scene.press(Qt::Key_Down);
    EXPECT_EQ(scene.focusItem(), field);
    EXPECT_FALSE(gate->frameShown());
}
