/*
 * Steps the launch intro's controller through its states with a hand-driven clock and scheduler,
 * so delays are exact and no test really waits. After begin(), one scheduler step completes the
 * load, the next frame starts the run, and finished is emitted once the run's length has passed.
 * The tests read the outcome from signals, getters and log lines. Controllers in one test share a
 * stored start time, and through it an intro too soon after another is refused.
 */
#include "widgets/brand/transition_overlay_controller.h"

#include "platform/clock.h"
#include "platform/log.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QString fixture(const char *name) { return u"file://"_s + QStringLiteral(TIVALO_FIXTURES_DIR "/animations/") + QLatin1StringView(name); }

// The scheduler is built from the clock, so the clock must be declared before it. GoogleTest makes
// a new fixture for each test, so lastStart begins empty and a start in one test cannot get an
// intro in another refused.
struct Intro : ::testing::Test {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    LogCapture log;

    std::optional<qint64> lastStart; // of this test's application
};
} // namespace

TEST_F(Intro, PlaysTheCompositionAtOneAndAHalfTimesItsSpeed)
{
    TransitionOverlayController intro(scheduler, lastStart);
    intro.setSource(fixture("composition_4750ms.json"));
    QSignalSpy done(&intro, &TransitionOverlayController::finished);
    QSignalSpy released(&intro, &TransitionOverlayController::releaseLaunchScreen);
    intro.begin();
    EXPECT_TRUE(intro.loadRequested());
    EXPECT_TRUE(log.contains(u"TivaloIntro: başlıyor ("_s));
    scheduler.advance(0); // the first frame; the load completes
    EXPECT_EQ(released.count(), 1);
    EXPECT_TRUE(intro.hasComposition());
    // 4750 ms at one and a half times the speed is 3166.67 ms, rounded to 3167.
    EXPECT_EQ(intro.durationMs(), 3167);
    EXPECT_TRUE(log.contains(u"TivaloIntro: animasyon yüklendi (0ms)"_s));
    scheduler.advance(0); // the next frame starts the run
    EXPECT_TRUE(intro.running());
    // 1583 of 3167 ms is a progress of 0.4998, within the tolerance of one half. A second 1583
    // makes 3166, one millisecond short of the end.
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
    for (const char *name : {"missing.json", "not_an_animation.json"}) {
        // The second round begins 3167 ms after the first, inside the eight seconds in which a
        // repeat is refused. Clearing the stored start lets it run.
        lastStart.reset();
        TransitionOverlayController intro(scheduler, lastStart);
        intro.setSource(fixture(name));
        QSignalSpy done(&intro, &TransitionOverlayController::finished);
        intro.begin();
        scheduler.advance(0);
        EXPECT_TRUE(log.contains(u"TivaloIntro: animasyon yüklenemedi ("_s + fixture(name) + u")"_s)) << name;
        EXPECT_FALSE(intro.hasComposition());
        scheduler.advance(3166);
        EXPECT_EQ(done.count(), 0);
        scheduler.advance(1);
        EXPECT_EQ(done.count(), 1) << "onDone about 3.2 s after the overlay was shown";
    }
}

TEST_F(Intro, TheBundledIntroIsAComposition)
{
    TransitionOverlayController intro(scheduler, lastStart);
    // No source is set here, so the controller loads its own default animation.
    intro.begin();
    scheduler.advance(0);
    EXPECT_TRUE(intro.hasComposition()) << log.lines().join(u'\n').toStdString();
    EXPECT_GT(intro.durationMs(), 2500);
    EXPECT_LT(intro.durationMs(), 3500);
}

TEST_F(Intro, ASlowLoadStartsTheEmptyRunAndALateCompositionShowsForTheRest)
{
    TransitionOverlayController intro(scheduler, lastStart);
    intro.setSource(QString()); // the load is driven by hand here
    QSignalSpy done(&intro, &TransitionOverlayController::finished);
    intro.begin();
    // After 3500 ms without a composition the controller no longer waits for one, and the next
    // frame starts the empty run.
    scheduler.advance(3500);
    scheduler.advance(0);
    EXPECT_TRUE(intro.running());
    EXPECT_FALSE(intro.hasComposition());
    scheduler.advance(1000);
    intro.compositionLoaded(4750);
    EXPECT_TRUE(intro.hasComposition());
    EXPECT_EQ(intro.durationMs(), 3167) << "the run keeps its length";
    // 1000 ms passed before the composition arrived, so this reaches 3166 of 3167: the late
    // arrival does not restart the run.
    scheduler.advance(2166);
    EXPECT_EQ(done.count(), 0);
    scheduler.advance(1);
    EXPECT_EQ(done.count(), 1);
}

TEST_F(Intro, ASecondIntroWithinEightSecondsIsRefused)
{
    TransitionOverlayController first(scheduler, lastStart);
    first.begin();
    scheduler.advance(5000);

    TransitionOverlayController second(scheduler, lastStart);
    QSignalSpy done(&second, &TransitionOverlayController::finished);
    second.begin();
    EXPECT_EQ(second.state(), TransitionOverlayController::State::Refused);
    EXPECT_FALSE(second.loadRequested());
    EXPECT_TRUE(log.contains(u"TivaloIntro: tekrar-oynatma engellendi (son başlangıçtan 5000ms sonra)"_s));
    // A refused intro still emits finished, but not from within begin(): it comes with the next
    // scheduler step, so a listener waiting for the end is not left hanging.
    EXPECT_EQ(done.count(), 0);
    scheduler.advance(0); // one frame of the empty layer
    EXPECT_EQ(done.count(), 1);

    // 5000 + 3000 ms is exactly eight seconds, which is already allowed. It also shows that the
    // refused intro did not replace the stored start: counted from that one, only 3000 ms would
    // have passed.
    scheduler.advance(3000); // 8 s after the first start
    TransitionOverlayController third(scheduler, lastStart);
    third.begin();
    EXPECT_EQ(third.state(), TransitionOverlayController::State::Loading);
}

TEST_F(Intro, AnOverlayGoneBeforeItsRunEndsCallsNobody)
{
    // Allocated on the heap so that it can be deleted in the middle of its run.
    auto *intro = new TransitionOverlayController(scheduler, lastStart);
    intro->setSource(fixture("composition_4750ms.json"));
    bool finished = false;
    QObject::connect(intro, &TransitionOverlayController::finished, [&] { finished = true; });
    intro->begin();
    scheduler.advance(0);
    scheduler.advance(0);
    EXPECT_TRUE(intro->running());
    delete intro;
    // The scheduler outlives the controller, and 5000 ms goes well past the 3167 ms end, so a
    // callback still pending there would have come due.
    scheduler.advance(5000);
    EXPECT_FALSE(finished);
}
