/*
 * Runs RealtimeClient against a fake server over a connection, with its timers on a clock the
 * tests move by hand. Two kinds of time therefore meet: network steps need the event loop and are
 * awaited with qWaitFor, while heartbeats and reconnects happen only when scheduler.advance is
 * called. Each test sets the access token, subscribes and waits for the server's verdict on the
 * join before it goes on. The backend issues the tokens that the server, built on the same
 * backend, judges joins by.
 */
#include "platform/net/realtime_client.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "support/fake_backend.h"
#include "support/fake_realtime_server.h"

#include <QCborArray>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Two users with a session each, so that one user's rows and channel can be tried against the
// other's token.
class RealtimeClientTest : public ::testing::Test {
protected:
    RealtimeClientTest() : scheduler(clock)
    {
        backend.addUser(u"a@example.com"_s, u"pw"_s, u"user-a"_s);
        backend.addUser(u"b@example.com"_s, u"pw"_s, u"user-b"_s);
        // A session can be issued only after its user was added, hence the order of these lines.
        tokenA = backend.issueSession(u"a@example.com"_s).value(u"access_token"_s).toString();
        tokenB = backend.issueSession(u"b@example.com"_s).value(u"access_token"_s).toString();
    }
    // The test owns the client. As a local of the test body it is destroyed before the fixture's
    // scheduler and server, which it uses until then.
    std::unique_ptr<RealtimeClient> client()
    {
        return std::make_unique<RealtimeClient>(
            RealtimeClient::Config{server.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, scheduler);
    }
    // user_id is the column the subscription filter names; key tells the rows of a test apart.
    QCborMap row(const QString &user, const QString &key)
    {
        QCborMap r;
        r.insert(u"user_id"_s, user);
        r.insert(u"box"_s, u"favorites"_s);
        r.insert(u"key"_s, key);
        return r;
    }

    // Members are built in this order and destroyed in reverse: the server needs the backend and
    // the scheduler needs the clock, so neither pair may be swapped.
    FakeBackend backend;
    FakeRealtimeServer server{backend};
    ManualClock clock;
    ManualScheduler scheduler;
    QString tokenA;
    QString tokenB;
};
} // namespace

TEST_F(RealtimeClientTest, JoinsWithTheChangesFilterAndTokenAndDeliversOnlyOwnRows)
{
    // Declared before the client, so that the connecting and joining are captured as well.
    LogCapture log;
    auto c = client();
    c->setAccessToken(tokenA);
    QList<RealtimeChange> seen;
    c->subscribe(u"sync_data_user-a"_s, u"sync_data"_s, u"user_id=eq.user-a"_s,
                 [&](const RealtimeChange &change) { seen.append(change); });
    // The 10000 ms are an upper limit; the wait ends as soon as the condition holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->isJoined(u"sync_data_user-a"_s); }, 10000));
    const QCborMap join = server.lastJoinPayload();
    EXPECT_EQ(join.value(u"access_token"_s).toString(), tokenA);
    const QCborMap asked = join.value(u"config"_s).toMap().value(u"postgres_changes"_s).toArray().at(0).toMap();
    EXPECT_EQ(asked.value(u"table"_s).toString(), u"sync_data"_s);
    EXPECT_EQ(asked.value(u"filter"_s).toString(), u"user_id=eq.user-a"_s);
    EXPECT_EQ(asked.value(u"event"_s).toString(), u"*"_s);

    // The foreign row goes first. Once the own row has arrived, the foreign one would have been
    // seen already, so its absence is shown without waiting for a timeout.
    server.deliver(u"sync_data"_s, u"INSERT"_s, row(u"user-b"_s, u"theirs"_s), {});
    server.deliver(u"sync_data"_s, u"INSERT"_s, row(u"user-a"_s, u"mine"_s), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 10000));
    // One more turn of the event loop, so that a further row already queued would still be
    // counted.
    QTest::qWait(0);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().record.value(u"key"_s).toString(), u"mine"_s);
    // Neither the token nor the key nor the join reached the log.
    const QString all = log.lines().join(u'\n');
    EXPECT_FALSE(all.contains(tokenA));
    EXPECT_FALSE(all.contains(QString::fromLatin1(FakeBackend::kAnonKey)));
}

// A refused join still emits resumed once, so the owner can fetch by a pull what the channel will
// not deliver.
TEST_F(RealtimeClientTest, AnotherUsersChannelIsRefusedAndReportedForAPull)
{
    auto c = client();
    c->setAccessToken(tokenB);
    // The spy is connected before subscribe, or a signal sent early would be missed.
    QSignalSpy resumed(c.get(), &RealtimeClient::resumed);
    c->subscribe(u"sync_data_user-a"_s, u"sync_data"_s, u"user_id=eq.user-a"_s, [](const RealtimeChange &) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.refusedJoinCount() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return resumed.size() == 1; }, 10000));
    EXPECT_FALSE(c->isJoined(u"sync_data_user-a"_s));
}

TEST_F(RealtimeClientTest, HeartbeatsTokensReconnectAndRejoin)
{
    auto c = client();
    c->setAccessToken(tokenA);
    QSignalSpy resumed(c.get(), &RealtimeClient::resumed);
    c->subscribe(u"sync_data_user-a"_s, u"sync_data"_s, u"user_id=eq.user-a"_s, [](const RealtimeChange &) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->isJoined(u"sync_data_user-a"_s); }, 10000));

    // Moves the manual clock by one interval, which makes the beat due; the frame still has to
    // travel, hence the wait.
    scheduler.advance(RealtimeClient::kHeartbeatMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heartbeatCount() == 1; }, 10000));

    // A refreshed token goes to the joined channel.
    const QString fresh = backend.issueSession(u"a@example.com"_s).value(u"access_token"_s).toString();
    c->setAccessToken(fresh);
    // The list holds exactly the new token: the first one went out inside the join payload and
    // does not count here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.accessTokensReceived() == QStringList{fresh}; }, 10000));

    // The server stops answering: the next beat finds the last one unanswered and drops the
    // socket; the client comes back after its first back-off step and joins again.
    server.setAnswerHeartbeats(false);
    // This beat is still sent, because the one before it was answered. It is the one that stays
    // without an answer.
    scheduler.advance(RealtimeClient::kHeartbeatMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heartbeatCount() == 2; }, 10000));
    QTest::qWait(0);
    scheduler.advance(RealtimeClient::kHeartbeatMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->isConnected(); }, 10000));
    // Switched on again before the reconnect, or the new connection would be dropped for the same
    // reason.
    server.setAnswerHeartbeats(true);
    EXPECT_EQ(server.connectionCount(), 1);
    // Pins the first back-off step to 1000 ms: after 999 there is still one connection, and the
    // last millisecond opens the second. connectionCount is a running total, not the number now
    // open.
    scheduler.advance(999);
    QTest::qWait(0);
    EXPECT_EQ(server.connectionCount(), 1);
    scheduler.advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->isJoined(u"sync_data_user-a"_s); }, 10000));
    EXPECT_EQ(server.connectionCount(), 2);
    // The rejoin must carry the refreshed token, not the one the client first joined with.
    EXPECT_EQ(server.lastJoinPayload().value(u"access_token"_s).toString(), fresh);
    EXPECT_EQ(resumed.size(), 1); // the owner pulls what was sent meanwhile

    // A dropped connection does the same.
    server.dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->isConnected(); }, 10000));
    // 1000 ms are enough again: the successful join in between has set the back-off to its first
    // step.
    scheduler.advance(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->isJoined(u"sync_data_user-a"_s); }, 10000));
    EXPECT_EQ(resumed.size(), 2);
}

// A burst arrives in one socket read; its frames are read in turns with the event loop
// running between them (the interface stays responsive), every one in order.
TEST_F(RealtimeClientTest, ABurstInOneReadIsHandedOnInTurnsInOrder)
{
    auto c = client();
    c->setAccessToken(tokenA);
    constexpr int kBurst = 200;
    QStringList keys;
    // -1 stands for a timer that has not fired, which the check for more than 0 tells from a real
    // count.
    int handledWhenTheLoopRan = -1;
    c->subscribe(u"sync_data_user-a"_s, u"sync_data"_s, u"user_id=eq.user-a"_s, [&](const RealtimeChange &change) {
        // Queued while the first row is handled, this fires when the event loop next gets its turn
        // and notes how many rows were done by then. Turns of 50 rows, say, would give 50; one
        // uninterrupted run would give all 200 and fail.
        if (keys.isEmpty())
            QTimer::singleShot(0, [&] { handledWhenTheLoopRan = int(keys.size()); });
        keys.append(change.record.value(u"key"_s).toString());
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->isJoined(u"sync_data_user-a"_s); }, 10000));
    for (int i = 0; i < kBurst; ++i)
        server.deliver(u"sync_data"_s, u"INSERT"_s, row(u"user-a"_s, QString::number(i)), {});
    server.flush();
    // A plain sleep and not qWait: the event loop must not run here, or the client would read the
    // burst in small parts.
    QThread::msleep(50); // the whole burst lands in the client's receive buffer
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys.size() == kBurst; }, 10000));
    QStringList expected;
    for (int i = 0; i < kBurst; ++i)
        expected.append(QString::number(i));
    EXPECT_EQ(keys, expected);
    EXPECT_GT(handledWhenTheLoopRan, 0);
    EXPECT_LT(handledWhenTheLoopRan, kBurst);
}
