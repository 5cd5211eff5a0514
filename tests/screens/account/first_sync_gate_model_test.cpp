/*
 * Drives the gate that holds a user back until the first cloud pull has ended, using a hand-moved
 * clock and one-shot events in place of real waiting. The fixture supplies the gate's services: a
 * registration flag, an offline test and a pull, the last two being coroutines that stay suspended
 * until the test completes their event. Completing an event moves the gate on at once, so each
 * state can be checked on the next line. The set of finished users belongs to the fixture and is
 * shared by its gates, which is how a later gate knows it may skip the pull.
 */
#include "screens/account/first_sync_gate_model.h"

#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "platform/log.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// Both arguments are taken by value: the coroutine keeps its event alive, and changing the
// fixture's flag later does not alter an answer already asked for.
QCoro::Task<bool> answerWhen(std::shared_ptr<OneShot> answer, bool offline)
{
    co_await answer->wait();
    co_return offline;
}

// The failure is thrown only after the wait, so it reaches the gate as a pull that started and
// then broke off.
QCoro::Task<void> pullUntil(std::shared_ptr<OneShot> done, bool fail)
{
    co_await done->wait();
    if (fail)
        throw std::runtime_error("sync_data unreachable");
}

// A gate's surroundings: whether this device was registered, what the offline test answers
// and when, and a pull that ends when the test says so.
class FirstSyncGateTest : public ::testing::Test {
protected:
    FirstSyncGateTest() : scheduler(clock) {}

    // The callbacks read the fixture's fields when they are called, so a test may change a field
    // after building the gate and before starting it. They point into the fixture, so a gate must
    // not be used after it is gone.
    std::unique_ptr<FirstSyncGateModel> makeGate()
    {
        FirstSyncGateModel::Services services;
        services.scheduler = &scheduler;
        services.doneUsers = &doneUsers;
        services.selfDeviceRegistered = [this] { return registered; };
        services.isOffline = [this] {
            ++offlineTests;
            return answerWhen(offlineAnswer, offline);
        };
        services.pullForFirstGate = [this] {
            ++pulls;
            return pullUntil(pullDone, pullFails);
        };
        return std::make_unique<FirstSyncGateModel>(std::move(services));
    }

    // blank, loading or ready
    static QString shown(const FirstSyncGateModel &gate)
    {
        // Ready is tested first and wins over blank; loading is whatever remains.
        return gate.ready() ? u"ready"_s : gate.blank() ? u"blank"_s : u"loading"_s;
    }

    // Members are built in the order they are declared, so the clock has to stand before the
    // scheduler made from it.
    ManualClock clock;
    ManualScheduler scheduler;
    bool registered = true;
    QSet<QString> doneUsers; // the cloud sync service's record of this run
    bool offline = false;
    bool pullFails = false;
    int offlineTests = 0;
    int pulls = 0;
    // An event that has been completed stays completed, so a test that needs a second wait must
    // put a new one here.
    std::shared_ptr<OneShot> offlineAnswer = std::make_shared<OneShot>();
    std::shared_ptr<OneShot> pullDone = std::make_shared<OneShot>();
};
} // namespace

TEST_F(FirstSyncGateTest, ARegisteredDeviceOnlineShowsBlankThenLoadingThenThePicker)
{
    LogCapture log;
    auto gate = makeGate();
    gate->start(u"user-1"_s);
    EXPECT_EQ(shown(*gate), u"blank"_s);
    // The time spent on the offline test counts too: these 300 ms and the 2000 ms of the pull make
    // up the 2300ms in the log line.
    clock.advance(300);
    offlineAnswer->complete();
    EXPECT_EQ(shown(*gate), u"loading"_s);
    EXPECT_EQ(pulls, 1);
    scheduler.advance(2000);
    pullDone->complete();
    EXPECT_EQ(shown(*gate), u"ready"_s);
    EXPECT_TRUE(doneUsers.contains(u"user-1"_s));
    EXPECT_EQ(log.lines(), QStringList{u"[boot] ilk bulut çekimi (2300ms)"_s});

    // A later gate of the same user in this process goes straight to the picker.
    auto again = makeGate();
    again->start(u"user-1"_s);
    EXPECT_EQ(shown(*again), u"ready"_s);
    // Both counters still stand at one, so the second gate neither asked about the connection nor
    // pulled.
    EXPECT_EQ(offlineTests, 1);
    EXPECT_EQ(pulls, 1);
}

TEST_F(FirstSyncGateTest, ARegisteredDeviceOfflineSkipsThePullAndTriesAgainNextTime)
{
    offline = true;
    // Completed before the gate starts, so the offline test answers at once and no blank state is
    // left to see.
    offlineAnswer->complete();
    LogCapture log;
    auto gate = makeGate();
    gate->start(u"user-1"_s);
    EXPECT_EQ(shown(*gate), u"ready"_s);
    EXPECT_EQ(pulls, 0);
    // A skipped pull must not be recorded, or the next gate would open without ever pulling.
    EXPECT_FALSE(doneUsers.contains(u"user-1"_s));
    EXPECT_EQ(log.lines(), QStringList{u"[boot] çevrimdışı — ilk bulut çekimi atlandı"_s});

    // Back online: the next gate of that user pulls.
    offline = false;
    auto next = makeGate();
    next->start(u"user-1"_s);
    EXPECT_EQ(shown(*next), u"loading"_s);
    pullDone->complete();
    EXPECT_EQ(shown(*next), u"ready"_s);
    EXPECT_EQ(pulls, 1);
}

TEST_F(FirstSyncGateTest, AFirstSignInGoesStraightToLoadingAndAlwaysPulls)
{
    // With no earlier registration there is no blank phase and no offline test, even though the
    // device would have answered offline.
    registered = false;
    offline = true; // never asked
    auto gate = makeGate();
    gate->start(u"user-1"_s);
    EXPECT_EQ(shown(*gate), u"loading"_s);
    EXPECT_EQ(offlineTests, 0);
    EXPECT_EQ(pulls, 1);
    pullDone->complete();
    EXPECT_EQ(shown(*gate), u"ready"_s);
}

TEST_F(FirstSyncGateTest, APullThatFailsOrTakesTwelveSecondsStillLetsTheUserIn)
{
    struct Case {
        const char *what;
        bool fails;
        qint64 waitMs;
        QString logged;
    };
    const Case cases[] = {
        {"fails", true, 0, u"[boot] ilk bulut çekimi tamamlanamadı: sync_data unreachable"_s},
        {"times out", false, 12'000, u"[boot] ilk bulut çekimi tamamlanamadı: timed out after 12000ms"_s},
    };
    for (const Case &c : cases) {
        // Without this the second case would find the user already done and open without a pull.
        doneUsers.clear();
        registered = false;
        pullFails = c.fails;
        pullDone = std::make_shared<OneShot>();
        LogCapture log;
        auto gate = makeGate();
        gate->start(u"user-1"_s);
        if (c.fails) {
            pullDone->complete();
        } else {
            // At 11,999 ms the gate must still be loading; the one further millisecond reaches the
            // limit of 12,000.
            scheduler.advance(c.waitMs - 1);
            EXPECT_EQ(shown(*gate), u"loading"_s) << c.what;
            scheduler.advance(1);
        }
        EXPECT_EQ(shown(*gate), u"ready"_s) << c.what;
        EXPECT_TRUE(doneUsers.contains(u"user-1"_s)) << c.what;
        // Two lines are expected in this order, the reason and then the time taken, which is 0ms
        // for the failure and 12000ms for the timeout.
        EXPECT_EQ(log.lines(), (QStringList{c.logged, u"[boot] ilk bulut çekimi ("_s + QString::number(c.waitMs) + u"ms)"_s}))
            << c.what;
        pullDone->complete(); // the pull that outlived its limit ends quietly
    }
}

TEST_F(FirstSyncGateTest, AGateClosedDuringThePullIsLeftAloneButTheUserCountsAsDone)
{
    registered = false;
    auto gate = makeGate();
    gate->start(u"user-1"_s);
    // The gate is destroyed while its pull is suspended, so what runs after the pull may touch the
    // shared set but no longer the gate.
    gate.reset();
    pullDone->complete();
    EXPECT_TRUE(doneUsers.contains(u"user-1"_s));
}
