/*
 * Tests the centring arithmetic on plain numbers first, then the same behaviour in a real
 * ListView, where focusing a card scrolls its row to the middle of the viewport.
 */
#include "widgets/focus/tv_focus_center.h"

#include "support/qml_scene.h"
#include "widgets/focus/vertical_scroller.h"

#include <QPropertyAnimation>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TvFocusCenter, CentringFormula)
{
    // A 300-pixel section in a 1000-pixel viewport is centred when its top is at 350.
    EXPECT_EQ(TvFocusCenter::centringTarget(350, 300, 1000, 500, 4000), std::nullopt);
    // The distance is top + height / 2 - viewport / 2: 357.9 + 150 - 500 = 7.9 gives no target,
    // while 358 gives 8 and so 500 + 8 = 508.
    EXPECT_EQ(TvFocusCenter::centringTarget(357.9, 300, 1000, 500, 4000), std::nullopt) << "within 8 pixels";
    EXPECT_EQ(TvFocusCenter::centringTarget(358, 300, 1000, 500, 4000), std::optional<double>(508));
    EXPECT_EQ(TvFocusCenter::centringTarget(800, 300, 1000, 500, 4000), std::optional<double>(950));
    EXPECT_EQ(TvFocusCenter::centringTarget(0, 300, 1000, 100, 4000), std::optional<double>(0)) << "not above the top";
    // 3900 + 900 + 150 - 500 = 4450, cut to the maximum of 4000.
    EXPECT_EQ(TvFocusCenter::centringTarget(900, 300, 1000, 3900, 4000), std::optional<double>(4000));
}

namespace {
const QByteArray kRows = R"(
import QtQuick
import Tivalo
ListView {
    objectName: "list"
    model: 10
    delegate: TvFocusCenter {
        objectName: "row" + index
        tvMode: true
        width: ListView.view.width
        height: 300
        Row {
            spacing: 20
            Repeater {
                model: 3
                FocusableCard { objectName: "card" + parent.parent.objectName + "_" + index; width: 200; height: 280 }
            }
        }
    }
}
)";

// Jumps a running scroll animation to its end instead of waiting for it. The first settle gives
// the focus change time to start one; without an animation the offset stays as it is.
void finish(QmlScene &scene, QQuickItem *list)
{
    scene.settle();
    if (auto *animation = list->findChild<QPropertyAnimation *>())
        animation->setCurrentTime(animation->duration());
    scene.settle();
}
} // namespace

TEST(TvFocusCenter, FocusEnteringASectionCentresItOnceAndMovingInsideDoesNot)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(kRows, 800, 1000)) << scene.warnings().join(u'\n').toStdString();
    QQuickItem *list = scene.item(u"list"_s);
    VerticalScroller scroller(list);
    // Row 2 (top 600) is focused: its middle goes to the viewport's middle.
    scene.item(u"cardrow2_0"_s)->forceActiveFocus(Qt::TabFocusReason);
    finish(scene, list);
    EXPECT_DOUBLE_EQ(scroller.offset(), 600 + 150 - 500);

    // Moves the row off centre, so a second centring would show as 250 instead of 0.
    scroller.jumpTo(0);
    scene.item(u"cardrow2_1"_s)->forceActiveFocus(Qt::TabFocusReason);
    finish(scene, list);
    EXPECT_DOUBLE_EQ(scroller.offset(), 0) << "focus never left the section";
}
