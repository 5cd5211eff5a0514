/*
 * Checks how the offline probe reaches its answer: first from the reported connection kinds, then
 * from a name lookup with a time limit. The helper coroutines play the two checks, and collect()
 * stores the probe's answer in an optional, so a test can tell an unfinished probe from one that
 * answered false. Time comes from a manual clock, so the limit is reached without real waiting.
 */
#include "system/offline_probe.h"

#include "platform/async/one_shot.h"
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// Having a co_return makes this a coroutine, so the exception is kept in the task and reaches the
// probe when it awaits.
QCoro::Task<QStringList> kindsNow(QStringList kinds, bool fail)
{
    if (fail)
        throw std::runtime_error("no connectivity service");
    co_return kinds;
}

// A resolver that answers when `answer` completes (at once when it is already complete).
QCoro::Task<QList<QHostAddress>> resolveWhen(std::shared_ptr<OneShot> answer, QList<QHostAddress> addresses,
                                             bool fail)
{
    // The frame holds its own share of the answer, which keeps it alive while the lookup is
    // suspended.
    co_await answer->wait();
    if (fail)
        throw std::runtime_error("lookup failed");
    co_return addresses;
}

// out is written when the task ends, so it must outlive the returned task.
QCoro::Task<void> collect(QCoro::Task<bool> task, std::optional<bool> &out) { out = co_await std::move(task); }
} // namespace

TEST(OfflineProbe, AnswersFromTheConnectivityReportThenANameLookup)
{
    struct Case {
        const char *what;
        QStringList kinds;
        bool kindsFail;
        QList<QHostAddress> addresses;
        bool lookupFails;
        bool offline;
        bool lookedUp;
    };
    const QHostAddress address(u"93.184.215.14"_s);
    // A none beside another kind still leads to a lookup, and only the first address is judged: an
    // empty one means offline even with a good one behind it.
    const Case cases[] = {
        {"no connection reported", {u"none"_s}, false, {address}, false, true, false},
        {"an empty report counts as none", {}, false, {address}, false, true, false},
        {"the report cannot be read", {}, true, {address}, false, true, false},
        {"connected and the host resolves", {u"wifi"_s}, false, {address}, false, false, true},
        {"connected but no address", {u"ethernet"_s}, false, {}, false, true, true},
        {"the first address has no bytes", {u"ethernet"_s}, false, {QHostAddress(), address}, false, true, true},
        {"the lookup fails", {u"other"_s, u"none"_s}, false, {address}, true, true, true},
    };
    for (const Case &c : cases) {
        ManualClock clock;
        ManualScheduler scheduler(clock);
        auto answer = std::make_shared<OneShot>();
        // Completed beforehand, so the lookup does not suspend and the answer is there as soon as
        // collect() returns.
        answer->complete();
        bool lookedUp = false;
        QString host;
        OfflineProbe::Checks checks;
        checks.connectionKinds = [&c] { return kindsNow(c.kinds, c.kindsFail); };
        checks.lookup = [&](QString asked) {
            lookedUp = true;
            host = asked;
            return resolveWhen(answer, c.addresses, c.lookupFails);
        };
        std::optional<bool> offline;
        auto probing = collect(OfflineProbe::isOffline(scheduler, checks), offline);
        // This tests that an answer arrived, not that it is true.
        ASSERT_TRUE(offline) << c.what;
        EXPECT_EQ(*offline, c.offline) << c.what;
        EXPECT_EQ(lookedUp, c.lookedUp) << c.what;
        if (lookedUp) {
            EXPECT_EQ(host, QString::fromLatin1(OfflineProbe::kProbeHost)) << c.what;
        }
    }
}

TEST(OfflineProbe, ALookupSlowerThanTwoSecondsCountsAsOffline)
{
    for (const qint64 answerAtMs : {1'999, 2'000}) {
        ManualClock clock;
        ManualScheduler scheduler(clock);
        auto answer = std::make_shared<OneShot>();
        OfflineProbe::Checks checks;
        checks.connectionKinds = [] { return kindsNow({u"wifi"_s}, false); };
        checks.lookup = [answer](QString) { return resolveWhen(answer, {QHostAddress(u"1.1.1.1"_s)}, false); };
        std::optional<bool> offline;
        auto probing = collect(OfflineProbe::isOffline(scheduler, checks), offline);
        scheduler.advance(answerAtMs);
        // At 1,999 ms the answer is still in time. At 2,000 ms the limit has already ended the
        // probe, and this late answer must not change the result.
        answer->complete();
        ASSERT_TRUE(offline) << answerAtMs;
        EXPECT_EQ(*offline, answerAtMs >= OfflineProbe::kLookupLimitMs) << answerAtMs;
    }
}
