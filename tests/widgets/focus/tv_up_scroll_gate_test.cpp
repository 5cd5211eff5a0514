/*
 * Turns an Up key press into a list scroll when no card above can take focus, and checks how far
 * and how often that happens. One table covers the target arithmetic; the fixture cases load a
 * page, jump the list to an offset, focus a card, press Up and read the offset or the focused
 * item. The order matters, because which rows exist depends on the offset at that moment. The gate
 * runs on a manual clock, so repeat timing is exact.
 */
#include "widgets/focus/tv_up_scroll_gate.h"

#include "platform/clock.h"
#include "support/qml_scene.h"
#include "widgets/focus/vertical_scroller.h"

#include <QPropertyAnimation>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The target is the offset minus 400, set to 0 when the result is below 60 and kept between 0 and
// the maximum. The limit is strict: 459 gives 59 and so 0, while 460 gives 60 and stays. A maximum
// of -20 still yields 0.
TEST(TvUpScrollGate, ScrollTargetFormula)
{
    struct Case {
        double offset;
        double max;
        double expected;
    };
    const Case cases[] = {
        {300, 5000, 0},    // 300 − 400 is below 60: to the top
        {1000, 5000, 600}, {459, 5000, 0}, {460, 5000, 60}, {5400, 5000, 5000}, {1000, -20, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(TvUpScrollGate::targetOffset(c.offset, 0, c.max), c.expected) << c.offset;
}

namespace {
// A vertical list of 20 rows of 200 pixels: a banner button in row 0 and a card in
// every row, inside the application-wide gate and directional focus.
const QByteArray kUpScrollPage = R"(
import QtQuick
import Tivalo
Item {
    DirectionalFocus.enabled: true
    TvUpScrollGate {
        objectName: "gate"
        anchors.fill: parent
        tvMode: true
        ListView {
            objectName: "list"
            anchors.fill: parent
            model: 20
            cacheBuffer: 0
            currentIndex: -1 // no current item kept alive far above the rows on screen
            delegate: Item {
                width: ListView.view.width
                height: 200
                FocusableCard {
                    objectName: "card" + index
                    x: 40; y: 40; width: 300; height: 120
                    tvMode: true
                }
            }
        }
    }
}
)";

struct ScrolledList : ::testing::Test {
    // Declared before the scene, so it is destroyed after the gate that was handed its address.
    ManualClock clock;
    QmlScene scene;
    VerticalScroller list;

    void SetUp() override
    {
        ASSERT_TRUE(scene.load(kUpScrollPage, 800, 600)) << scene.warnings().join(u'\n').toStdString();
        qobject_cast<TvUpScrollGate *>(scene.item(u"gate"_s))->setClock(&clock);
        list = VerticalScroller(scene.item(u"list"_s));
    }

    // Relies on rows off screen not being built: at offset 1010 row 4 ends at 1000, so the answer
    // is 5.
    int topmostBuiltRow() const
    {
        for (int row = 0; row < 20; ++row) {
            if (scene.item(u"card"_s + QString::number(row)))
                return row;
        }
        return -1;
    }
    // Scrolls the list to `offset` and focuses the topmost card the list has built.
    QQuickItem *focusTopmostAt(double offset)
    {
        list.jumpTo(offset);
        // Lets the list build the rows for the new offset before one is looked up.
        scene.settle();
        QQuickItem *card = scene.item(u"card"_s + QString::number(topmostBuiltRow()));
        card->forceActiveFocus(Qt::TabFocusReason);
        return card;
    }
    void finishAnimation()
    {
        // Jumping to the end time gives the final offset without waiting; with no animation
        // present, only the settling happens.
        if (auto *animation = list.item()->findChild<QPropertyAnimation *>())
            animation->setCurrentTime(animation->duration());
        scene.settle();
    }
};
} // namespace

TEST_F(ScrolledList, ArrowUpOnTheTopmostCardScrollsTheListUp)
{
    QQuickItem *card = focusTopmostAt(1010);
    scene.press(Qt::Key_Up);
    finishAnimation();
    EXPECT_DOUBLE_EQ(list.offset(), 610);
    EXPECT_EQ(scene.focusItem(), card) << "focus stays while the list scrolls";
}

TEST_F(ScrolledList, NearTheTopItScrollsAllTheWayUp)
{
    focusTopmostAt(300);
    scene.press(Qt::Key_Up);
    finishAnimation();
    EXPECT_DOUBLE_EQ(list.offset(), 0) << "300 - 400 is below 60";
}

TEST_F(ScrolledList, ACardAboveInTheSameListTakesFocusInstead)
{
    list.jumpTo(0);
    scene.settle();
    // Row 0 is built at offset 0, so focus has somewhere to go and the list must not move.
    scene.item(u"card1"_s)->forceActiveFocus(Qt::TabFocusReason);
    scene.press(Qt::Key_Up);
    finishAnimation();
    EXPECT_EQ(scene.focusItem(), scene.item(u"card0"_s));
    EXPECT_DOUBLE_EQ(list.offset(), 0);
}

TEST_F(ScrolledList, HeldArrowUpScrollsAtMostEveryTwoHundredTwentyMs)
{
    QQuickItem *card = focusTopmostAt(3010);
    scene.press(Qt::Key_Up);
    finishAnimation();
    EXPECT_DOUBLE_EQ(list.offset(), 2610);
    clock.advance(100);
    // Rows 13 and 14 are already on screen at 2610, yet the early repeat must not move focus
    // either.
    scene.press(Qt::Key_Up, true);
    finishAnimation();
    EXPECT_DOUBLE_EQ(list.offset(), 2610) << "a repeat 100 ms later does nothing";
    EXPECT_EQ(scene.focusItem(), card);
    // The rows above are built now: the next repeat moves focus up to them instead.
    clock.advance(120);
    // 100 + 120 makes exactly 220 ms since the scroll, so the limit itself already lets a repeat
    // through.
    scene.press(Qt::Key_Up, true);
    finishAnimation();
    EXPECT_NE(scene.focusItem(), card);
    EXPECT_LT(scene.focusItem()->objectName().mid(4).toInt(), card->objectName().mid(4).toInt());
}

TEST_F(ScrolledList, OutsideTvModeTheGateDoesNothing)
{
    qobject_cast<TvUpScrollGate *>(scene.item(u"gate"_s))->setTvMode(false);
    focusTopmostAt(1010);
    scene.press(Qt::Key_Up);
    finishAnimation();
    EXPECT_DOUBLE_EQ(list.offset(), 1010);
}
