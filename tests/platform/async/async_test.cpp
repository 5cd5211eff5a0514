/*
 * Checks what starting a task without awaiting it leaves in the log: a failure yields one line
 * made of the given prefix and the error text, a success yields none. The helper coroutines fail
 * at once or wait on a gate, covering failures before and after suspension.
 */
#include "platform/async/async.h"

#include "platform/async/one_shot.h"
#include "platform/log.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<void> failAfter(const OneShot &gate, QString message)
{
    co_await gate.wait();
    throw std::runtime_error(message.toStdString());
}

QCoro::Task<void> failNow(QString message)
{
    throw std::runtime_error(message.toStdString());
    // Never reached, but it makes the function a coroutine, so the exception is stored in the task
    // instead of leaving the call itself.
    co_return;
}

QCoro::Task<void> throwNonStandard()
{
    // An int carries no message, hence the 'unknown error' text expected below.
    throw 42;
    co_return;
}

QCoro::Task<void> succeedAfter(const OneShot &gate, bool &done)
{
    co_await gate.wait();
    done = true;
}
} // namespace

TEST(StartDetached, LogsAFailureAsThePrefixFollowedByTheErrorText)
{
    LogCapture capture;
    startDetached(failNow(u"boom"_s), u"CloudSync: push failed: "_s);
    startDetached(throwNonStandard(), u"Ping: "_s);
    EXPECT_EQ(capture.lines(), (QStringList{u"CloudSync: push failed: boom"_s, u"Ping: unknown error"_s}));
}

TEST(StartDetached, KeepsASuspendedTaskRunningAndLogsOnlyWhenItFails)
{
    LogCapture capture;
    OneShot failGate;
    OneShot okGate;
    bool done = false;
    startDetached(failAfter(failGate, u"stream lost"_s), u"Player: "_s);
    startDetached(succeedAfter(okGate, done), u"Never: "_s);
    EXPECT_TRUE(capture.lines().isEmpty());

    okGate.complete();
    // No event loop runs here, so completing the gate has to resume the waiting task before it
    // returns.
    EXPECT_TRUE(done);
    failGate.complete();
    EXPECT_EQ(capture.lines(), QStringList{u"Player: stream lost"_s});
}

TEST(StartDetached, ErrorTextIsRedactedLikeEveryLogLine)
{
    LogCapture capture;
    startDetached(failNow(u"GET http://h.tv/live/alice/s3cret/1.ts failed"_s), u"Player: "_s);
    EXPECT_EQ(capture.lines(), QStringList{u"Player: GET http://h.tv/live/***/***/1.ts failed"_s});
}
