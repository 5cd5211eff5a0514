/*
 * Exercises a coroutine mutex: waiters are served in order, release hands ownership straight to
 * the next waiter, and the lock object releases on scope exit, on an exception or by an explicit
 * unlock. The helper coroutines hold the lock across a gate that the test opens, which fixes the
 * moment at which each section can finish.
 */
#include "platform/async/async_mutex.h"

#include "platform/async/one_shot.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// Read, wait, then write back: loses updates unless the section is serialised.
QCoro::Task<void> increment(AsyncMutex &mutex, int &value, const OneShot &gate, QStringList &log, QString name)
{
    const AsyncMutex::Lock lock = co_await mutex.lock();
    log << name;
    const int read = value;
    co_await gate.wait();
    value = read + 1;
}

QCoro::Task<void> failInside(AsyncMutex &mutex)
{
    const AsyncMutex::Lock lock = co_await mutex.lock();
    throw std::runtime_error("section failed");
}
} // namespace

TEST(AsyncMutex, SerialisesReadModifyWriteInFifoOrder)
{
    AsyncMutex mutex;
    OneShot gate;
    int value = 0;
    QStringList log;
    // Tasks run at once up to their first real suspension: a takes the lock and stops at the gate,
    // b and c stop at the lock, before they log.
    auto a = increment(mutex, value, gate, log, u"a"_s);
    auto b = increment(mutex, value, gate, log, u"b"_s);
    auto c = increment(mutex, value, gate, log, u"c"_s);
    EXPECT_EQ(log, QStringList{u"a"_s});
    EXPECT_TRUE(mutex.isLocked());
    gate.complete();
    // Waiting for c first shows that the order comes from the mutex, not from the order of these
    // waits.
    syncWait(std::move(c));
    syncWait(std::move(a));
    syncWait(std::move(b));
    EXPECT_EQ(log, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, AReleasedMutexCannotBeTakenByALaterCaller)
{
    AsyncMutex mutex;
    auto first = syncWait(mutex.lock());
    QStringList log;
    OneShot open;
    // With the gate already open, the lock is the only thing that can hold these tasks back.
    open.complete();
    int value = 0;
    auto waiting = increment(mutex, value, open, log, u"waiting"_s);
    first.unlock(); // handed to "waiting", which resumes from the event loop
    EXPECT_TRUE(mutex.isLocked());
    auto later = increment(mutex, value, open, log, u"later"_s);
    syncWait(std::move(later));
    syncWait(std::move(waiting));
    EXPECT_EQ(log, (QStringList{u"waiting"_s, u"later"_s}));
}

TEST(AsyncMutex, ReleasedWhenTheSectionThrows)
{
    AsyncMutex mutex;
    EXPECT_THROW(syncWait(failInside(mutex)), std::runtime_error);
    EXPECT_FALSE(mutex.isLocked());
    AsyncMutex::Lock lock = syncWait(mutex.lock());
    EXPECT_TRUE(lock.ownsLock());
    AsyncMutex::Lock moved = std::move(lock);
    // Moving transfers ownership, so the emptied lock must not release the mutex a second time.
    EXPECT_FALSE(lock.ownsLock());
    EXPECT_TRUE(mutex.isLocked());
    moved.unlock();
    EXPECT_FALSE(mutex.isLocked());
}
