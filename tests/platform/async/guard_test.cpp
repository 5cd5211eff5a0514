/*
 * Checks that a Guard turns false once its Guard::Source is invalidated or destroyed, or its owner
 * is gone. The load coroutine takes a guard before it suspends and tests it when the OneShot
 * resumes it, so an outdated result is dropped. The test of the guard has to come before any use
 * of the screen, which may no longer exist by then.
 */
#include "platform/async/guard.h"

#include "platform/async/one_shot.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>
#include <memory>

namespace {
// A screen's view-model: a late answer must not land after it closed or after a newer load.
class Screen : public QObject {
public:
    Guard::Source guards{this};
    QList<int> shown;
};

QCoro::Task<void> load(Screen *screen, const OneShot &answer, int value)
{
    // Taken before the wait: a guard made after it would belong to the newer session and let the
    // old value 1 through.
    const Guard guard = screen->guards.guard();
    co_await answer.wait();
    if (!guard)
        co_return;
    screen->shown << value;
}
} // namespace

TEST(Guard, LateAnswerOfAnOlderSessionIsIgnored)
{
    Screen screen;
    OneShot oldAnswer, newAnswer;
    auto older = load(&screen, oldAnswer, 1);
    screen.guards.invalidate(); // the user started a new search
    auto newer = load(&screen, newAnswer, 2);
    newAnswer.complete();
    oldAnswer.complete();
    syncWait(std::move(older));
    syncWait(std::move(newer));
    EXPECT_EQ(screen.shown, QList<int>{2});
}

TEST(Guard, StaleOnceTheOwnerIsDestroyed)
{
    auto screen = std::make_unique<Screen>();
    const Guard guard = screen->guards.guard();
    EXPECT_TRUE(guard);
    screen.reset();
    EXPECT_FALSE(guard);
}

TEST(Guard, OwnerlessSourceTracksSessionsOnly)
{
    Guard::Source source;
    const Guard first = source.guard();
    EXPECT_TRUE(first.isValid());
    source.invalidate();
    EXPECT_FALSE(first.isValid());
    EXPECT_TRUE(source.guard().isValid());
    EXPECT_FALSE(Guard().isValid());

    auto session = std::make_unique<Guard::Source>();
    const Guard taken = session->guard();
    session.reset();
    EXPECT_FALSE(taken.isValid());
}

TEST(Guard, DeletedLaterOwnerIsStaleAfterTheEventLoopRuns)
{
    auto *screen = new Screen;
    const Guard guard = screen->guards.guard();
    screen->deleteLater();
    EXPECT_TRUE(guard); // still alive until the loop deletes it
    // No event loop runs in this test, so the posted deferred delete is delivered by hand; the
    // null receiver stands for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
}
