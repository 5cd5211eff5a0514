/*
 * Checks how OneShot releases its waiters: wait() yields true after complete() and false when the
 * shot is destroyed first. Waiters resume inside complete() or the destructor, so the tests read
 * the recorded order right after those calls. The tasks are handed to syncWait only at the end.
 */
#include "platform/async/one_shot.h"

#include "support/sync_wait.h"

#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<void> waitAndRecord(const OneShot &shot, QStringList &order, QString name, bool &completed)
{
    completed = co_await shot.wait();
    order << name;
}
} // namespace

TEST(OneShot, ReleasesEveryWaiterOnceInTheOrderTheyWaited)
{
    OneShot shot;
    QStringList order;
    bool a = false, b = false, c = false;
    auto first = waitAndRecord(shot, order, u"a"_s, a);
    auto second = waitAndRecord(shot, order, u"b"_s, b);
    EXPECT_FALSE(shot.isCompleted());
    EXPECT_TRUE(order.isEmpty());

    shot.complete();
    EXPECT_TRUE(shot.isCompleted());
    EXPECT_EQ(order, (QStringList{u"a"_s, u"b"_s}));
    EXPECT_TRUE(a && b);

    shot.complete(); // later completions are ignored
    EXPECT_EQ(order.size(), 2);

    auto late = waitAndRecord(shot, order, u"c"_s, c); // after completion: returns at once
    EXPECT_EQ(order.last(), u"c"_s);
    EXPECT_TRUE(c);
    syncWait(std::move(first));
    syncWait(std::move(second));
    syncWait(std::move(late));
}

TEST(OneShot, DestroyedBeforeCompletingReleasesWaitersWithFalse)
{
    auto shot = std::make_unique<OneShot>();
    QStringList order;
    // Starts as true, so the check below proves that the waiter stored false.
    bool completed = true;
    auto waiter = waitAndRecord(*shot, order, u"w"_s, completed);
    shot.reset();
    EXPECT_EQ(order, QStringList{u"w"_s});
    EXPECT_FALSE(completed);
    syncWait(std::move(waiter));
}

TEST(OneShot, AWaiterMayDestroyTheOneShotWhileBeingReleased)
{
    auto shot = std::make_unique<OneShot>();
    QStringList order;
    bool b = false;
    // The state comes in as parameters, not captures: a coroutine reaches captures through its
    // closure object, here a temporary that is gone when the body resumes.
    auto first = [](std::unique_ptr<OneShot> &owner, QStringList &log) -> QCoro::Task<void> {
        co_await owner->wait();
        log << u"a"_s;
        owner.reset();
    }(shot, order);
    auto second = waitAndRecord(*shot, order, u"b"_s, b);
    // The first waiter destroys the shot during this call, so releasing the second must not read
    // the destroyed object; it still gets true.
    shot->complete();
    EXPECT_EQ(order, (QStringList{u"a"_s, u"b"_s}));
    EXPECT_TRUE(b);
    EXPECT_EQ(shot, nullptr);
    syncWait(std::move(first));
    syncWait(std::move(second));
}
