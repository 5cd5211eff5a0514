/*
 * Runs ActivityService against a fake backend, a manually moved clock and scheduler, and a box
 * store in a temporary directory. The fixture's handler records the parameters of each ping and
 * answers with a status the test chooses; holdPings swaps it for one that leaves the request open.
 * Tests then compare what reached the backend with the times left in the settings box. That box
 * has to be opened first, because the service sends nothing without it.
 */
#include "account/activity_service.h"

#include "platform/clock.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QEventLoop>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kMinute = 60'000;

// The text values all differ, so a field sent under the wrong parameter name shows up in the
// comparison.
DeviceContext deviceContext(const QString &id = u"device-1"_s)
{
    DeviceContext context;
    context.deviceId = id;
    context.platform = u"linux"_s;
    context.isTv = true;
    context.appVersion = u"1.6.0"_s;
    context.buildNumber = u"110"_s;
    context.osVersion = u"Debian GNU/Linux 12"_s;
    context.deviceModel = u"x86_64"_s;
    context.locale = u"tr"_s;
    return context;
}

// Lets a test see whether a ping has finished without waiting for it. Both references are used
// after the suspension, so the service and the flag must outlive the task.
QCoro::Task<void> pingAndMark(ActivityService &service, ActivityEvent event, bool &done)
{
    co_await service.ping(event);
    done = true;
}

// Member order matters: the scheduler takes the clock, and the client takes the backend's address,
// the HTTP client, the scheduler and the plugin registry, so those are declared before their
// users.
class ActivityServiceTest : public ::testing::Test {
protected:
    ActivityServiceTest() : scheduler(clock)
    {
        boxes.setHome(home.path());
        // The status is read at each call, so a test can change it between pings. Parameters are
        // recorded even when the answer is an error.
        backend.setRpc(u"tivalo_ping"_s, [this](const QCborMap &params, const QString &) {
            received.append(params);
            return std::pair<int, QCborValue>{status, QCborValue(QCborValue::Null)};
        });
    }
    // The lambda holds its own copy of the id, because the argument is gone by the time the
    // service asks for the context.
    ActivityService service(QString deviceId = u"device-1"_s)
    {
        return ActivityService(&client, boxes, clock, scheduler, [deviceId]() -> QCoro::Task<DeviceContext> {
            co_return deviceContext(deviceId);
        });
    }
    std::shared_ptr<Box> openSettings() { return syncWait(boxes.openBox(u"settings"_s)); }
    // Answers the next ping only when `release` is called (or never).
    void holdPings()
    {
        // Takes over the route the fixture's handler served, so held pings count in `held` and no
        // longer reach `received`.
        backend.server().route("POST", u"/rest/v1/rpc/tivalo_ping"_s, [this](const HttpTestRequest &, HttpTestReply &reply) {
            ++held;
            // The reply may be destroyed before the test releases it, for instance after a
            // time-out; the guarded pointer then turns the release into a no-op.
            QPointer<HttpTestReply> later(&reply);
            release = [later] {
                if (later)
                    later->send(200, "null", {{"Content-Type", "application/json"}});
            };
        });
    }

    TestPlugins plugins;
    FakeBackend backend;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    BackendClient client{BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
                         plugins.registry};
    QTemporaryDir home;
    BoxStore boxes;
    QList<QCborMap> received;
    int status = 200;
    int held = 0;
    std::function<void()> release;
};
} // namespace

TEST_F(ActivityServiceTest, SendsTheDeviceContextAndStoresTheAcceptedTime)
{
    auto settings = openSettings();
    ActivityService pings = service();
    syncWait(pings.ping(ActivityEvent::watch));
    // An assertion that stops the test, since first() on an empty list is not allowed.
    ASSERT_EQ(received.size(), 1);
    const QCborMap params = received.first();
    EXPECT_EQ(params.value(u"p_device_id"_s).toString(), u"device-1"_s);
    EXPECT_EQ(params.value(u"p_event"_s).toString(), u"watch"_s);
    EXPECT_EQ(params.value(u"p_platform"_s).toString(), u"linux"_s);
    EXPECT_TRUE(params.value(u"p_is_tv"_s).isTrue());
    EXPECT_EQ(params.value(u"p_app_version"_s).toString(), u"1.6.0"_s);
    EXPECT_EQ(params.value(u"p_build_number"_s).toString(), u"110"_s);
    EXPECT_EQ(params.value(u"p_os_version"_s).toString(), u"Debian GNU/Linux 12"_s);
    EXPECT_EQ(params.value(u"p_device_model"_s).toString(), u"x86_64"_s);
    EXPECT_EQ(params.value(u"p_locale"_s).toString(), u"tr"_s);
    // The manual clock has not moved, so the stored time must match exactly. The other event's key
    // stays absent: each kind keeps its own time.
    EXPECT_EQ(settings->get(u"activity_last_watch_ms"_s).toInteger(), clock.epochMs());
    EXPECT_FALSE(settings->contains(u"activity_last_open_ms"_s));
}

TEST_F(ActivityServiceTest, GapsPerEventKindAndForce)
{
    auto settings = openSettings();
    struct Case {
        const char *name;
        ActivityEvent event;
        const char *key;
        qint64 stored; // relative to now; 0: absent
        bool force;
        bool sent;
    };
    // The pairs around each limit show that the gap is inclusive: a watch stored 240,000 ms ago is
    // held back, one stored 300,000 ms ago goes out. A time in the future counts as too recent.
    const Case cases[] = {
        {"open after 29 minutes", ActivityEvent::open, "activity_last_open_ms", -29 * kMinute, false, false},
        {"open after 30 minutes", ActivityEvent::open, "activity_last_open_ms", -30 * kMinute, false, true},
        {"forced open after a minute", ActivityEvent::open, "activity_last_open_ms", -kMinute, true, true},
        {"watch after 4 minutes", ActivityEvent::watch, "activity_last_watch_ms", -4 * kMinute, false, false},
        {"watch after 5 minutes", ActivityEvent::watch, "activity_last_watch_ms", -5 * kMinute, false, true},
        {"never pinged", ActivityEvent::open, "activity_last_open_ms", 0, false, true},
        {"stored time ahead of the clock", ActivityEvent::open, "activity_last_open_ms", 10 * kMinute, false, false},
    };
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // Both keys go, so no time stored by an earlier case can affect this one.
        syncWait(settings->deleteAll({u"activity_last_open_ms"_s, u"activity_last_watch_ms"_s}));
        if (c.stored)
            syncWait(settings->put(key, clock.epochMs() + c.stored));
        received.clear();
        // A new service for each case leaves the settings box as the only memory of earlier pings.
        ActivityService pings = service();
        syncWait(pings.ping(c.event, c.force));
        EXPECT_EQ(received.size(), c.sent ? 1 : 0) << c.name;
        if (c.sent) {
            EXPECT_EQ(settings->get(key).toInteger(), clock.epochMs()) << c.name;
        }
        clock.advance(1000);
    }
    // A stored time written as a real number counts by its integer part.
    syncWait(settings->put(u"activity_last_open_ms"_s, double(clock.epochMs() - 30 * kMinute) + 0.9));
    received.clear();
    ActivityService pings = service();
    syncWait(pings.ping(ActivityEvent::open));
    // The stored time is 0.9 ms short of 30 minutes ago; dropping the fraction makes the gap
    // exactly 1,800,000 ms, which is enough.
    EXPECT_EQ(received.size(), 1);
}

TEST_F(ActivityServiceTest, NothingWithoutSettingsOrDeviceId)
{
    {
        ActivityService pings = service();
        // Forced, so the gap rule cannot be the reason that nothing is sent.
        syncWait(pings.ping(ActivityEvent::open, true)); // settings box not open yet
    }
    auto settings = openSettings();
    ActivityService anonymous = service(QString());
    syncWait(anonymous.ping(ActivityEvent::open, true));
    // Covers both attempts, the one before the box was open and the one with an empty device id.
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(settings->isEmpty());
    // Giving up early must also clear the in-flight mark, or later pings would be dropped.
    EXPECT_FALSE(anonymous.isInFlight());
}

TEST_F(ActivityServiceTest, FailuresStoreNothingSoTheNextPingGoesOut)
{
    auto settings = openSettings();
    ActivityService pings = service();
    status = 500;
    syncWait(pings.ping(ActivityEvent::watch));
    EXPECT_EQ(received.size(), 1);
    EXPECT_FALSE(settings->contains(u"activity_last_watch_ms"_s));
    status = 200;
    // Same service, same clock time and no force: it goes out only because the failure left no
    // stored time.
    syncWait(pings.ping(ActivityEvent::watch));
    EXPECT_EQ(received.size(), 2);
    EXPECT_EQ(settings->get(u"activity_last_watch_ms"_s).toInteger(), clock.epochMs());
}

TEST_F(ActivityServiceTest, OnePingInFlightAndATimeOutAfterEightSeconds)
{
    auto settings = openSettings();
    holdPings();
    ActivityService pings = service();
    bool firstDone = false;
    // The task starts running at the call and is kept so that it can be awaited after the
    // time-out.
    auto first = pingAndMark(pings, ActivityEvent::open, firstDone);
    // Wait (on the event loop, not the clock) until the held request has arrived.
    QEventLoop loop;
    while (held == 0)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(pings.isInFlight());
    // Another event kind, and forced: the limit of one ping in flight holds across kinds.
    syncWait(pings.ping(ActivityEvent::watch, true)); // dropped, even forced
    EXPECT_EQ(held, 1);

    // Stops one millisecond short to pin the limit exactly; the next advance reaches it.
    scheduler.advance(ActivityService::kTimeoutMs - 1);
    EXPECT_FALSE(firstDone);
    scheduler.advance(1);
    // Runs the event loop until the timed-out ping has finished, so the checks below see its final
    // state.
    syncWait(std::move(first));
    EXPECT_TRUE(firstDone);
    EXPECT_FALSE(pings.isInFlight());
    EXPECT_FALSE(settings->contains(u"activity_last_open_ms"_s)); // a time-out stores nothing
    release(); // the late answer changes nothing
    syncWait(settings->flush());
    EXPECT_FALSE(settings->contains(u"activity_last_open_ms"_s));

    // With an answer in time, the open time is stored.
    holdPings();
    // No gap applies: the earlier watch ping was dropped and stored no time.
    auto second = pings.ping(ActivityEvent::watch);
    // `held` still stands at 1 from the first request, so the wait is for the second.
    while (held == 1)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    // The handler has replaced `release` by now, so this answers the second request.
    release();
    syncWait(std::move(second));
    EXPECT_EQ(settings->get(u"activity_last_watch_ms"_s).toInteger(), clock.epochMs());
}
