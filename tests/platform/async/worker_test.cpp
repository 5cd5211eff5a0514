/*
 * Checks that runInWorker runs a function on another thread and brings its result or exception
 * back to the caller, and that decodeBody does so only for large bodies. The functions compare
 * QThread::currentThread() with the test's own thread to tell where they ran. syncWait then hands
 * over the result or rethrows the error.
 */
#include "platform/async/worker.h"

#include "platform/format_error.h"
#include "support/sync_wait.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
struct Decoded {
    qsizetype size = 0;
    bool onWorker = false;
};

Decoded measure(const QByteArray &body, QThread *uiThread)
{
    return {body.size(), QThread::currentThread() != uiThread};
}
} // namespace

TEST(RunInWorker, RunsOnAWorkerThreadAndReturnsTheResult)
{
    QThread *ui = QThread::currentThread();
    auto task = runInWorker([ui](QList<int> numbers) {
        int sum = 0;
        for (int n : numbers)
            sum += n;
        return std::pair{sum, QThread::currentThread() != ui};
    }, QList<int>{1, 2, 3, 4});
    const auto [sum, onWorker] = syncWait(std::move(task));
    EXPECT_EQ(sum, 10);
    EXPECT_TRUE(onWorker);
}

TEST(RunInWorker, RaisesTheWorkersErrorWithItsOwnTypeAndMessage)
{
    auto task = runInWorker([](QString text) -> int { throw FormatError(u"Invalid backup: "_s + text); }, u"x"_s);
    // A catch block instead of EXPECT_THROW, so that the message can be checked as well as the
    // type.
    try {
        syncWait(std::move(task));
        FAIL() << "no error";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), u"Invalid backup: x"_s);
    }
}

TEST(RunInWorker, VoidWorkAndMoveOnlyResults)
{
    // Atomic because the worker thread writes it and the test thread reads it.
    std::atomic<int> seen = 0;
    syncWait(runInWorker([&seen](int value) { seen = value; }, 7));
    EXPECT_EQ(seen, 7);
    // A unique_ptr cannot be copied, so this compiles only if the result is moved all the way from
    // the worker to the caller.
    auto owned = syncWait(runInWorker([](int value) { return std::make_unique<int>(value); }, 5));
    EXPECT_EQ(*owned, 5);
}

TEST(DecodeBody, DecodesInAWorkerFrom51200BytesOn)
{
    EXPECT_EQ(kWorkerDecodeThreshold, 51'200);
    QThread *ui = QThread::currentThread();
    struct Case {
        qsizetype size;
        bool onWorker;
    };
    for (const Case c : {Case{0, false}, Case{51'199, false}, Case{51'200, true}, Case{200'000, true}}) {
        const Decoded d = syncWait(decodeBody(QByteArray(c.size, 'x'), [ui](QByteArray b) { return measure(b, ui); }));
        EXPECT_EQ(d.size, c.size);
        EXPECT_EQ(d.onWorker, c.onWorker) << c.size;
    }
}

TEST(DecodeBody, TextCountsUtf16UnitsAndErrorsReachTheCallerOnBothPaths)
{
    QThread *ui = QThread::currentThread();
    auto whereDecoded = [ui](QString) { return QThread::currentThread() != ui; };
    // The limit counts UTF-16 units, not bytes: 51199 of these letters take 102398 bytes, yet they
    // are decoded on the calling thread.
    EXPECT_FALSE(syncWait(decodeBody(QString(51'199, u'é'), whereDecoded)));
    EXPECT_TRUE(syncWait(decodeBody(QString(51'200, u'é'), whereDecoded)));

    auto failing = [](QByteArray) -> int { throw FormatError(u"Unexpected character at offset 0"_s); };
    // 10 bytes fail on the calling thread and 60000 on a worker; the caller sees the same
    // exception type.
    EXPECT_THROW(syncWait(decodeBody(QByteArray(10, 'x'), failing)), FormatError);
    EXPECT_THROW(syncWait(decodeBody(QByteArray(60'000, 'x'), failing)), FormatError);
}
