/*
 * Drives FocusableCardBase with key, mouse and hover events in a loaded QML scene and checks taps,
 * long presses, frame and tint. The QML handlers count into properties of the root item, which the
 * fixture reads back, so a test sees what a page using the card would see. The cards run on a
 * manual scheduler, and their hold times pass when a test advances it. A test that needs TV mode
 * sets it before it moves the focus and sends keys.
 */
#include "widgets/focus/focusable_card_base.h"

#include "platform/clock.h"
#include "support/qml_scene.h"
#include "widgets/active_notifier.h"

#include <QHoverEvent>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The cards differ in what they handle: "card" has a tap and a long press, "plain" only a tap,
// "owned" an ActiveNotifier. The mouse test clicks at fixed scene points, so moving a card here
// means changing those points too.
const QByteArray kCards = R"(
import QtQuick
import Tivalo
Item {
    property int taps: 0
    property int longPresses: 0
    property int plainTaps: 0
    FocusableCard {
        objectName: "card"
        x: 10; y: 10; width: 100; height: 60
        onTap: parent.taps++
        onLongPress: parent.longPresses++
    }
    FocusableCard {
        objectName: "plain"
        x: 130; y: 10; width: 100; height: 60
        onTap: parent.plainTaps++
    }
    FocusableCard {
        objectName: "owned"
        x: 250; y: 10; width: 100; height: 60
        activeNotifier: ActiveNotifier { objectName: "notifier" }
    }
}
)";

// Member order matters: the scheduler is built from the clock, and the scene, declared after both,
// is destroyed first, so no card outlives the scheduler it points to.
struct Cards : ::testing::Test {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    QmlScene scene;
    FocusableCardBase *card = nullptr;
    FocusableCardBase *plain = nullptr;
    FocusableCardBase *owned = nullptr;

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with null
        // card pointers.
        ASSERT_TRUE(scene.load(kCards)) << scene.warnings().join(u'\n').toStdString();
        card = qobject_cast<FocusableCardBase *>(scene.item(u"card"_s));
        plain = qobject_cast<FocusableCardBase *>(scene.item(u"plain"_s));
        owned = qobject_cast<FocusableCardBase *>(scene.item(u"owned"_s));
        ASSERT_TRUE(card && plain && owned);
        for (FocusableCardBase *c : {card, plain, owned})
            c->setScheduler(&scheduler);
    }
    int taps() const { return scene.root()->property("taps").toInt(); }
    int longPresses() const { return scene.root()->property("longPresses").toInt(); }
    int plainTaps() const { return scene.root()->property("plainTaps").toInt(); }

    // Switches all three cards, because tests move the focus from one to another and expect the
    // same mode there.
    void setTv(bool tv)
    {
        for (FocusableCardBase *c : {card, plain, owned})
            c->setTvMode(tv);
    }
    // Holds the select key for `ms`, with the auto-repeat a remote sends every 50 ms.
    void holdSelect(int ms)
    {
        scene.press(Qt::Key_Select);
        // Each step advances 50 ms and then sends a release and a press, both flagged as
        // auto-repeat. holdSelect(700) sends 14 such pairs; a time that is no multiple of 50 is
        // cut down to one. The key is still down at the end, so the caller must send the real
        // release.
        for (int t = 50; t <= ms; t += 50) {
            scheduler.advance(50);
            scene.release(Qt::Key_Select, true);
            scene.press(Qt::Key_Select, true);
        }
    }
};
} // namespace

TEST_F(Cards, TvShortSelectTapsOnRelease)
{
    setTv(true);
    card->forceActiveFocus(Qt::TabFocusReason);
    scene.press(Qt::Key_Select);
    // 100 ms is well short of the 550 ms hold, so the release still counts as a tap.
    scheduler.advance(100);
    EXPECT_EQ(taps(), 0) << "a press alone does not act";
    scene.release(Qt::Key_Select);
    EXPECT_EQ(taps(), 1);
    EXPECT_EQ(longPresses(), 0);
    scheduler.advance(1000);
    EXPECT_EQ(longPresses(), 0) << "the hold timer ended with the release";
}

TEST_F(Cards, TvHeldSelectLongPressesOnceAtFiveHundredFiftyMs)
{
    setTv(true);
    card->forceActiveFocus(Qt::TabFocusReason);
    scene.press(Qt::Key_Enter);
    // 549 ms and then 1 ms pin the limit from both sides: nothing just before 550 ms, the long
    // press exactly at it, while the key is still down.
    scheduler.advance(549);
    EXPECT_EQ(longPresses(), 0);
    scheduler.advance(1);
    EXPECT_EQ(longPresses(), 1);
    scene.release(Qt::Key_Enter);
    EXPECT_EQ(taps(), 0);

    scheduler.advance(200); // a hand lets go before it presses again
    // The hold passes 550 ms at the eleventh repeat and goes on for three more. If a repeat
    // restarted the hold, it would never get beyond 50 ms and the count would stay at 1.
    holdSelect(700);
    EXPECT_EQ(longPresses(), 2) << "repeats neither tap nor restart the hold";
    scene.release(Qt::Key_Select);
    EXPECT_EQ(taps(), 0);
    EXPECT_EQ(longPresses(), 2);
}

// Under load the display server's key repeat can reach us as a real release and press. When
// the long press moved the focus (a sheet opened), that press must not act on the new focus.
TEST_F(Cards, TvARepeatTakenForANewPressActsOnNothing)
{
    setTv(true);
    card->forceActiveFocus(Qt::TabFocusReason);
    scene.press(Qt::Key_Select);
    scheduler.advance(550);
    EXPECT_EQ(longPresses(), 1);
    plain->forceActiveFocus(Qt::TabFocusReason); // what the long press opened
    scene.release(Qt::Key_Select);
    // Only 40 ms lie between release and press, so the press is taken as part of the old hold. The
    // 200 ms it then lasts would otherwise make a normal tap on the newly focused card.
    scheduler.advance(40);
    scene.press(Qt::Key_Select); // the repeat, not flagged as one
    scheduler.advance(200);
    scene.release(Qt::Key_Select);
    EXPECT_EQ(plainTaps(), 0);
    // A press that follows a release at a human pace acts.
    scheduler.advance(150);
    // This press comes 150 ms after the last release and is accepted, so the shortest accepted gap
    // lies above 40 ms and at most at 150 ms.
    scene.press(Qt::Key_Select);
    scheduler.advance(100);
    scene.release(Qt::Key_Select);
    EXPECT_EQ(plainTaps(), 1);
}

TEST_F(Cards, TvHoldOnACardWithoutLongPressDoesNothing)
{
    setTv(true);
    plain->forceActiveFocus(Qt::TabFocusReason);
    // In TV mode a hold past the limit uses up the press even when there is no long press to run.
    // The mouse differs: there a long click on the same card is still a tap.
    holdSelect(700);
    scene.release(Qt::Key_Select);
    EXPECT_EQ(plainTaps(), 0);
}

TEST_F(Cards, DesktopEnterTapsAtOnce)
{
    // The fixture leaves the cards in desktop mode unless setTv is called. Here the tap comes with
    // the press, and the release must not add a second one.
    card->forceActiveFocus(Qt::TabFocusReason);
    scene.press(Qt::Key_Return);
    EXPECT_EQ(taps(), 1);
    scene.release(Qt::Key_Return);
    EXPECT_EQ(taps(), 1);
    scene.tap(Qt::Key_Space);
    EXPECT_EQ(taps(), 2);
    scheduler.advance(1000);
    EXPECT_EQ(longPresses(), 0);
}

TEST_F(Cards, FrameAndTintFollowFocusHoverAndMode)
{
    // Desktop: a keyboard-focused card shows its frame, a card focused otherwise not.
    card->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(card->showsFrame());
    EXPECT_FALSE(card->showsTint());
    plain->forceActiveFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(card->showsFrame());
    EXPECT_FALSE(plain->showsFrame());

    // Hover highlights only cards that ask for it.
    QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
    // Sent straight to the card and handled before sendEvent returns, so the state can be checked
    // on the next line without moving a pointer over the window.
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_FALSE(card->showsFrame());
    card->setHoverHighlight(true);
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_TRUE(card->showsFrame());
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(5, 5));
    QCoreApplication::sendEvent(card, &leave);
    EXPECT_FALSE(card->showsFrame());

    // TV: focus alone makes the card active and tinted.
    setTv(true);
    // The same focus reason would show no frame on the desktop; in TV mode the reason does not
    // matter.
    card->forceActiveFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(card->showsFrame());
    EXPECT_TRUE(card->showsTint());
    card->setTvRedTint(false);
    EXPECT_FALSE(card->showsTint());
}

TEST_F(Cards, AnActiveNotifierTakesTheStateAndTheCardDrawsNothing)
{
    setTv(true);
    auto *notifier = qobject_cast<ActiveNotifier *>(scene.object(u"notifier"_s));
    ASSERT_TRUE(notifier);
    owned->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(notifier->value());
    EXPECT_FALSE(owned->showsFrame());
    EXPECT_FALSE(owned->showsTint());
    // Moving the focus to another card must also reset the notifier, or two cards would look
    // active at once.
    card->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_FALSE(notifier->value());
}

TEST_F(Cards, MouseLongPressOnlyWhereTheCardHasOne)
{
    const QPoint onCard(60, 40);
    QTest::mousePress(scene.window(), Qt::LeftButton, Qt::NoModifier, onCard);
    // 500 ms is enough for the mouse, while the select key has not yet fired at 549 ms.
    scheduler.advance(500);
    EXPECT_EQ(longPresses(), 1);
    QTest::mouseRelease(scene.window(), Qt::LeftButton, Qt::NoModifier, onCard);
    EXPECT_EQ(taps(), 0);

    // The release after a long press is swallowed, but that must not carry over to the next click.
    QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier, onCard);
    EXPECT_EQ(taps(), 1);

    const QPoint onPlain(180, 40);
    QTest::mousePress(scene.window(), Qt::LeftButton, Qt::NoModifier, onPlain);
    scheduler.advance(900);
    QTest::mouseRelease(scene.window(), Qt::LeftButton, Qt::NoModifier, onPlain);
    EXPECT_EQ(plainTaps(), 1) << "without a long-press action a long click is a click";

    // A right click opens what a long press opens, at once, and is never a tap.
    QTest::mouseClick(scene.window(), Qt::RightButton, Qt::NoModifier, onCard);
    EXPECT_EQ(longPresses(), 2);
    EXPECT_EQ(taps(), 1);
    QTest::mouseClick(scene.window(), Qt::RightButton, Qt::NoModifier, onPlain);
    EXPECT_EQ(plainTaps(), 1);
}

TEST_F(Cards, TheMenuKeysOpenWhatALongPressOpens)
{
    for (const bool tv : {false, true}) {
        setTv(tv);
        card->forceActiveFocus(Qt::TabFocusReason);
        // Read anew in each pass because the counter carries over: it goes from 0 to 2 on the
        // desktop and from 2 to 4 in TV mode, one each for Menu and Shift+F10. F10 alone adds
        // nothing.
        const int before = longPresses();
        scene.tap(Qt::Key_Menu);
        QTest::keyClick(scene.window(), Qt::Key_F10, Qt::ShiftModifier);
        EXPECT_EQ(longPresses(), before + 2) << tv;
        QTest::keyClick(scene.window(), Qt::Key_F10);
        EXPECT_EQ(longPresses(), before + 2) << tv;
        EXPECT_EQ(taps(), 0) << tv;
    }
}
