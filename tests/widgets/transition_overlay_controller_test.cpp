/*
 * Checks the intro overlay's life from begin() through loading and running to a single finished
 * signal. The run starts when the animation loads, fails to load or takes too long, so the
 * application behind it is never kept waiting by a bad asset. Time comes from a manual scheduler,
 * where advance(0) runs what is due now, such as a next-frame step, without moving the clock. The
 * time of the last start is shared between controllers, which is how a quick second intro is
 * refused.
 */
#include "widgets/transition_overlay_controller.h"

#include "platform/clock.h"
#include "platform/log.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
struct Intro : ::testing::Test {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    LogCapture log;

    // The last start outlives each controller, so without this reset an intro begun in an earlier
    // test could make this one's begin() be refused.
    void SetUp() override { TransitionOverlayController::resetLastStart(); }
};
} // namespace

TEST_F(Intro, PlaysTheCompositionAtOneAndAHalfTimesItsSpeed)
{
    TransitionOverlayController intro(scheduler);
    QSignalSpy done(&intro, &TransitionOverlayController::finished);
    QSignalSpy released(&intro, &TransitionOverlayController::releaseLaunchScreen);
    intro.begin();
    EXPECT_TRUE(intro.loadRequested());
    EXPECT_TRUE(log.contains(u"TivaloIntro: başlıyor ("_s));
    scheduler.advance(0);
    EXPECT_EQ(released.count(), 1);

    scheduler.advance(120);
    // 4750 ms played at 1.5 times the speed is 3166.67 ms, rounded to 3167.
    intro.compositionLoaded(4750);
    EXPECT_EQ(intro.durationMs(), 3167);
    EXPECT_TRUE(log.contains(u"TivaloIntro: animasyon yüklendi (120ms)"_s));
    scheduler.advance(0); // the next frame starts the run
    EXPECT_TRUE(intro.running());
    // 1583 / 3167 is 0.4998, within the tolerance around one half. Another 1583 makes 3166, one
    // millisecond short of the end.
    scheduler.advance(1583);
    EXPECT_NEAR(intro.progress(), 0.5, 0.001);
    scheduler.advance(1583);
    EXPECT_EQ(done.count(), 0);
    scheduler.advance(1);
    EXPECT_EQ(done.count(), 1);
    EXPECT_TRUE(intro.done());
    EXPECT_TRUE(log.contains(u"TivaloIntro: bitti (süre 3167ms)"_s));
    scheduler.advance(10'000);
    EXPECT_EQ(done.count(), 1);
}

TEST_F(Intro, AMissingAnimationStillRunsTheShortEmptyIntro)
{
    TransitionOverlayController intro(scheduler);
    QSignalSpy done(&intro, &TransitionOverlayController::finished);
    intro.begin();
    scheduler.advance(30);
    intro.compositionFailed(u"qrc:/assets/animations/tivalo_intro.json"_s, u"unreadable animation"_s);
    EXPECT_TRUE(log.contains(u"TivaloIntro: animasyon yüklenemedi (qrc:/assets/animations/tivalo_intro.json)"_s));
    EXPECT_FALSE(intro.hasComposition());
    // The run is counted from the failure, not from begin(): it ends at 30 + 3167 = 3197 ms.
    scheduler.advance(3166);
    EXPECT_EQ(done.count(), 0);
    scheduler.advance(1);
    EXPECT_EQ(done.count(), 1) << "onDone about 3.2 s after the overlay was shown";
}

TEST_F(Intro, ASlowLoadStartsTheEmptyRunAndALateCompositionShowsForTheRest)
{
    TransitionOverlayController intro(scheduler);
    QSignalSpy done(&intro, &TransitionOverlayController::finished);
    intro.begin();
    // Neither a load nor a failure is reported, so the wait runs out at 3500 ms and the empty run
    // begins.
    scheduler.advance(3500);
    scheduler.advance(0);
    EXPECT_TRUE(intro.running());
    EXPECT_FALSE(intro.hasComposition());
    scheduler.advance(1000);
    intro.compositionLoaded(4750);
    EXPECT_TRUE(intro.hasComposition());
    EXPECT_EQ(intro.durationMs(), 3167) << "the run keeps its length";
    // 1000 + 2166 = 3166 ms into the run: the late composition neither restarted nor lengthened
    // it.
    scheduler.advance(2166);
    EXPECT_EQ(done.count(), 0);
    scheduler.advance(1);
    EXPECT_EQ(done.count(), 1);
}

TEST_F(Intro, ASecondIntroWithinEightSecondsIsRefused)
{
    TransitionOverlayController first(scheduler);
    first.begin();
    scheduler.advance(5000);

    TransitionOverlayController second(scheduler);
    QSignalSpy done(&second, &TransitionOverlayController::finished);
    second.begin();
    EXPECT_EQ(second.state(), TransitionOverlayController::State::Refused);
    EXPECT_FALSE(second.loadRequested());
    EXPECT_TRUE(log.contains(u"TivaloIntro: tekrar-oynatma engellendi (son başlangıçtan 5000ms sonra)"_s));
    // A refused intro still reports finished, but one frame later and not from inside begin(), so
    // whoever waits for the signal is not left hanging.
    EXPECT_EQ(done.count(), 0);
    scheduler.advance(0); // one frame of the empty layer
    EXPECT_EQ(done.count(), 1);

    // 5000 + 3000 = 8000 ms after the first start. The refused attempt did not count as a start,
    // or the third would be only 3000 ms after it and be refused too.
    scheduler.advance(3000); // 8 s after the first start
    TransitionOverlayController third(scheduler);
    third.begin();
    EXPECT_EQ(third.state(), TransitionOverlayController::State::Loading);
}

TEST_F(Intro, AnOverlayGoneBeforeItsRunEndsCallsNobody)
{
    auto *intro = new TransitionOverlayController(scheduler);
    bool finished = false;
    QObject::connect(intro, &TransitionOverlayController::finished, [&] { finished = true; });
    intro->begin();
    intro->compositionLoaded(4750);
    scheduler.advance(0);
    // The run is under way and its end still lies ahead. Advancing 5000 ms passes the 3167 ms
    // mark, so work left in the scheduler must not reach the deleted controller.
    delete intro;
    scheduler.advance(5000);
    EXPECT_FALSE(finished);
}
