// The network tools screen's model over real boxes, a manual clock and a loopback speed
// host: what it shows of a stored measurement, of a running test, a stop and a failure.
#include "screens/tools/network_tools_model.h"

#include "platform/clock.h"
#include "storage/box_store.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"
#include "system/speed_test_service.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The tests drive NetworkToolsModel over a settings box on disk and a clock that moves only when a
// test or one of its request handlers advances it. A stored measurement is put into the box before
// the model is made, and the model's texts are then read back. For a running test a loopback host
// answers, so network progress needs passes of the real event loop while phase time needs
// scheduler.advance(). What a run leaves behind is checked in the same box, under the key the
// fixture wrote.
struct ToolsFixture {
    // Members are destroyed in reverse order, so the folder, declared first, outlives the store
    // that keeps its files in it.
    QTemporaryDir dir;
    BoxStore store;
    ManualClock clock{1'741'000'000'000};
    // Takes the clock by reference at construction, so it has to be declared after it.
    ManualScheduler scheduler{clock};
    std::shared_ptr<Box> settings;

    // The home folder is set before the box is opened, so the box file lands in the temporary
    // folder.
    ToolsFixture()
    {
        store.setHome(dir.path());
        settings = syncWait(store.openBox(u"settings"_s));
    }
    // A result is stored by a write the model does not wait for: it is let finish before the
    // store goes, as the program's close does.
    ~ToolsFixture()
    {
        // A fixed number of passes, because the fixture has no handle on the model's write to wait
        // for. The tests declare the fixture first, so their models and servers are already gone
        // when this runs.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        syncWait(store.closeAll());
    }
    void storeLast(const QCborValue &value) { syncWait(settings->put(u"last_speed_test"_s, value)); }
    // The model is given the address of the fixture's scheduler and must not outlive the fixture.
    // The default host is only used by a test that never starts a measurement.
    std::unique_ptr<NetworkToolsModel> make(const QUrl &host = QUrl(u"https://speed.example"_s))
    {
        return std::make_unique<NetworkToolsModel>(NetworkToolsModel::Dependencies{settings, &scheduler, host, nullptr});
    }
    // The limit is 30 s of real time, not of the manual clock, which stands still here unless a
    // request handler moves it. A false return means the time ran out, so callers wrap the call in
    // ASSERT_TRUE.
    static bool waitFor(const std::function<bool()> &done)
    {
        const QDeadlineTimer deadline(30'000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            // The 5 ms bound brings control back to the condition even if new events keep
            // arriving.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
};

// Builds the map under the keys the model stores. The tests also compare it whole with the box
// afterwards, so a change to a single field would show.
QCborMap measurement(qint64 ts, double down, double up, int latency, int jitter)
{
    return QCborMap{{u"ts"_s, ts}, {u"down"_s, down}, {u"up"_s, up}, {u"latency"_s, latency}, {u"jitter"_s, jitter}};
}

} // namespace

TEST(NetworkToolsModel, ValueTextsRoundByTheirUnit)
{
    // Mbps keeps one decimal and ms none, and a tie goes up: 18.5 ms gives 19, where rounding to
    // even would give 18. Zero and negative values count as no value and give the dash, without a
    // unit.
    const struct {
        double value;
        QString unit;
        QString text;
    } cases[] = {
        {42.46, u"Mbps"_s, u"42.5 Mbps"_s}, {42.45, u"Mbps"_s, u"42.5 Mbps"_s}, {25, u"Mbps"_s, u"25.0 Mbps"_s},
        {18.5, u"ms"_s, u"19 ms"_s},        {18.4, u"ms"_s, u"18 ms"_s},        {0, u"Mbps"_s, u"—"_s},
        {-3, u"ms"_s, u"—"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NetworkToolsModel::valueText(c.value, c.unit), c.text) << c.value;
}

TEST(NetworkToolsModel, TheLastMeasurementIsToldByItsAge)
{
    // Built in local time, so the expected 5.3.2025 09:07 does not depend on the time zone of the
    // machine.
    const qint64 taken = QDateTime(QDate(2025, 3, 5), QTime(9, 7)).toMSecsSinceEpoch();
    const qint64 minute = 60'000;
    // Ages are cut down to whole units, not rounded: 90 minutes are 1 hour, and 1439 minutes, one
    // short of a day, are 23 hours. At 25 hours the date takes over.
    const struct {
        std::optional<qint64> taken;
        qint64 now;
        QString text;
    } cases[] = {
        {std::nullopt, taken, u"Never"_s},
        {taken, taken + 59'000, u"Just now"_s},
        {taken, taken - 5 * minute, u"Just now"_s}, // a time in the future
        {taken, taken + 59 * minute, u"59 minutes ago"_s},
        {taken, taken + 90 * minute, u"1 hour ago"_s},
        {taken, taken + (24 * 60 - 1) * minute, u"23 hours ago"_s},
        {taken, taken + 25 * 60 * minute, u"5.3.2025 09:07"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NetworkToolsModel::lastMeasurementText(c.taken, c.now), c.text) << c.now - taken;
}

TEST(NetworkToolsModel, AStoredMeasurementIsShownWithItsVerdict)
{
    struct Case {
        const char *what;
        QCborValue stored;
        int phase;
        QString verdict, tone, download, latencyLabel;
    };
    ToolsFixture f;
    const qint64 now = f.clock.epochMs();
    // The limits belong to the better verdict: exactly 25 is still 4K and exactly 8 still HD,
    // while 7.9 drops to SD. Jitter joins the label only when it is above zero. All zeros still
    // count as a measurement, phase 4 without a verdict, but a value that is no map, or a map
    // without its time, leaves the model idle.
    const Case cases[] = {
        {"exactly 25", measurement(now, 25, 10, 18, 3), 4, u"Sufficient for 4K"_s, u"green"_s, u"25.0 Mbps"_s,
         u"Latency · ±3 ms"_s},
        {"exactly 8", measurement(now, 8, 2, 18, 0), 4, u"Sufficient for HD"_s, u"orange"_s, u"8.0 Mbps"_s, u"Latency"_s},
        {"7.9", measurement(now, 7.9, 1, 40, 0), 4, u"Only sufficient for SD"_s, u"red"_s, u"7.9 Mbps"_s, u"Latency"_s},
        {"zeros", measurement(now, 0, 0, 0, 0), 4, u""_s, u""_s, u"—"_s, u"Latency"_s},
        {"no map", QCborValue(u"fast"_s), 0, u""_s, u""_s, u"—"_s, u"Latency"_s},
        {"no time", QCborMap{{u"down"_s, 30.0}}, 0, u""_s, u""_s, u"—"_s, u"Latency"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same key, and a new model is made after it, so nothing carries
        // over from the case before.
        f.storeLast(c.stored);
        const auto model = f.make();
        EXPECT_EQ(model->phase(), c.phase);
        EXPECT_EQ(model->verdictText(), c.verdict);
        EXPECT_EQ(model->verdictTone(), c.tone);
        EXPECT_EQ(model->downloadText(), c.download);
        EXPECT_EQ(model->latencyLabel(), c.latencyLabel);
        // The ring is full for a finished measurement and empty otherwise.
        EXPECT_EQ(model->ring(), c.phase == 4 ? 1 : 0);
        EXPECT_EQ(model->lastUpdatedText(), c.phase == 4 ? u"Last updated: Just now"_s : QString());
        EXPECT_EQ(model->buttonText(), u"START SPEED TEST"_s);
    }
}

TEST(NetworkToolsModel, WithoutAMeasuringHostTheTestCannotStart)
{
    ToolsFixture f;
    const auto model = f.make(QUrl());
    EXPECT_FALSE(model->configured());
    EXPECT_EQ(model->noHostText(), u"No measuring host is set for the speed test."_s);
    model->start();
    EXPECT_EQ(model->phase(), 0);
}

TEST(NetworkToolsModel, AStopReturnsToIdleAtOnceAndStoresNothing)
{
    ToolsFixture f;
    // Its latency of 10 differs from the 12 ms this run measures, so the two cannot be mistaken
    // for each other.
    const QCborMap previous = measurement(f.clock.epochMs() - 3'600'000, 50, 20, 10, 1);
    f.storeLast(previous);
    HttpTestServer host;
    // A reply may be destroyed along with its connection; the QPointer then turns null while the
    // entry still counts.
    QList<QPointer<HttpTestReply>> downloads;
    host.route("GET", u"/__down"_s, [&](const HttpTestRequest &request, HttpTestReply &reply) {
        if (request.query.queryItemValue(u"bytes"_s) == u"0"_s) {
            // Moving the clock between request and answer makes the latency come out as exactly 12
            // ms, whatever the machine's speed.
            f.clock.advance(12);
            reply.send(200, {});
            return;
        }
        // The header announces the full body but none is sent, so the streams stay open and the
        // download phase cannot end by itself.
        reply.writeHead(200, {}, SpeedTestService::kDownloadBytes);
        downloads.append(&reply);
    });
    const auto model = f.make(host.url());
    ASSERT_TRUE(model->configured());
    model->toggle();
    // Read before the event loop has run again, so the phase has to change inside toggle() itself.
    EXPECT_EQ(model->phase(), 1);
    EXPECT_EQ(model->statusText(), u"Measuring latency…"_s);
    EXPECT_EQ(model->buttonText(), u"STOP TEST"_s);
    EXPECT_EQ(model->downloadText(), u"—"_s) << "the previous values are cleared";
    // Once every stream has sent its request, the latency phase is surely over.
    ASSERT_TRUE(f.waitFor([&] { return downloads.size() == SpeedTestService::kDownloadStreams; }));
    EXPECT_EQ(model->phase(), 2);
    EXPECT_EQ(model->latencyText(), u"12 ms"_s);

    model->toggle();
    EXPECT_EQ(model->phase(), 0) << "at once";
    EXPECT_EQ(model->latencyText(), u"12 ms"_s) << "the values shown so far stay";
    // Passing the whole download time fires whatever timer the stopped run might have left, and
    // the passes below deliver late network events. Neither may change the phase or write a
    // result.
    f.scheduler.advance(SpeedTestService::kDownloadMs);
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(model->phase(), 0);
    EXPECT_EQ(f.settings->get(u"last_speed_test"_s), QCborValue(previous));
}

TEST(NetworkToolsModel, AHostNeverReachedFailsAndKeepsTheStoredMeasurement)
{
    ToolsFixture f;
    const QCborMap previous = measurement(f.clock.epochMs() - 60'000, 50, 20, 10, 1);
    f.storeLast(previous);
    // A port held bound but never listening refuses connections, and no server of a test
    // running beside this one can take it while it is held.
    QTcpSocket holder;
    // Port 0 lets the system choose a free port, which localPort() then reports for the address.
    ASSERT_TRUE(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const QUrl dead(u"http://127.0.0.1:%1"_s.arg(holder.localPort()));
    const auto model = f.make(dead);
    // Connected before start(), so that no error signal can be missed.
    QSignalSpy toasts(model.get(), &NetworkToolsModel::toastError);
    model->start();
    // The manual clock is not advanced here: the run has to end through the refused connection,
    // not through a timeout.
    ASSERT_TRUE(f.waitFor([&] { return !model->testing(); }));
    EXPECT_EQ(model->phase(), 0);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), u"Error"_s);
    EXPECT_EQ(toasts[0][1].toString(), u"Test failed: Connection failed."_s);
    EXPECT_EQ(f.settings->get(u"last_speed_test"_s), QCborValue(previous));
}

TEST(NetworkToolsModel, AFinishedTestIsStoredAndShown)
{
    ToolsFixture f;
    HttpTestServer host;
    host.route("GET", u"/__down"_s, [&](const HttpTestRequest &request, HttpTestReply &reply) {
        if (request.query.queryItemValue(u"bytes"_s) == u"0"_s)
            reply.send(200, {});
        else
            reply.send(404, "gone");
    });
    host.route("POST", u"/__up"_s, HttpTestResponse{200});
    const auto model = f.make(host.url());
    model->start();
    // Downloads are refused and the test host refuses bodies of 25 MiB: only the latency
    // is measured, which is still a measurement. No time passes once the upload has begun:
    // its streams write on a thread of their own, and what the system takes before the host
    // closes the connection counts only after the phase's first second.
    for (int i = 0; i < 100 && model->testing() && !model->uploading(); ++i) {
        for (int j = 0; j < 20; ++j)
            QCoreApplication::processEvents();
        // Asked again because the upload may have begun during the passes just above.
        if (!model->uploading())
            f.scheduler.advance(SpeedTestService::kReportIntervalMs);
    }
    ASSERT_TRUE(f.waitFor([&] { return model->phase() == 4; }));
    EXPECT_EQ(model->statusText(), u"Test completed"_s);
    EXPECT_EQ(model->ring(), 1);
    const QCborMap stored = f.settings->get(u"last_speed_test"_s).toMap();
    // The same number the fixture's clock starts from. The loop advances the clock a varying
    // number of times, so the stored time is checked as a range.
    const qint64 startedMs = 1'741'000'000'000;
    EXPECT_GE(stored.value(u"ts"_s).toInteger(), startedMs) << "the time the result came";
    EXPECT_LE(stored.value(u"ts"_s).toInteger(), f.clock.epochMs());
    EXPECT_EQ(stored.value(u"down"_s).toDouble(), 0);
    EXPECT_EQ(stored.value(u"up"_s).toDouble(), 0);
    // This host answers the latency requests without moving the clock, unlike the one in the stop
    // test. The result is stored and shown as completed although all its values are zero.
    EXPECT_EQ(stored.value(u"latency"_s).toInteger(), 0);
    EXPECT_EQ(model->downloadText(), u"—"_s);
    EXPECT_EQ(model->verdictText(), QString()) << "no download, no verdict";
}
