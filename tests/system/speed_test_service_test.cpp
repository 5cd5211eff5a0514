// The speed test against a loopback speed host, on a clock the test moves: the latency
// samples, the streams' byte counts, the phase deadlines and stops in every phase.
#include "system/speed_test_service.h"

#include "platform/async/async.h"
#include "platform/clock.h"
#include "system/speed_test_connection.h"
#include "support/http_test_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One call of the progress callback; the field order matches the braces used in SpeedRig::start().
struct SpeedReport {
    SpeedTestPhase phase;
    double mbps;
    double progress;
};

// A run of the service on a manual clock against `base`, with what it reported.
struct SpeedRig {
    // The scheduler is built on this clock and the service on the scheduler, so the three must
    // stay in this order.
    ManualClock clock{1'700'000'000'000};
    ManualScheduler scheduler{clock};
    // Held by pointer so that a test can destroy the service while a run is going on.
    std::unique_ptr<SpeedTestService> service;
    // Empty while a run is going on; stepToTheEnd() and the tests take a value here as the end of
    // the run.
    std::optional<SpeedTestRun> outcome;
    QList<std::pair<int, int>> latencies;
    QList<SpeedReport> reports;

    explicit SpeedRig(const QUrl &base) : service(std::make_unique<SpeedTestService>(base, scheduler)) {}

    void start()
    {
        // The lambda captures nothing and takes the rig as a parameter, which is copied into the
        // coroutine's frame. A captured this would be read through a closure that is gone once
        // start() returns.
        auto run = [](SpeedRig *rig) -> QCoro::Task<void> {
            // Both callbacks are locals of the coroutine, so they live in its frame until the run
            // has ended.
            const SpeedTestService::LatencyCallback onLatency = [rig](int latency, int jitter) {
                rig->latencies.append({latency, jitter});
            };
            const SpeedTestService::ProgressCallback onProgress = [rig](SpeedTestPhase phase, double mbps, double progress) {
                rig->reports.append({phase, mbps, progress});
            };
            QCoro::Task<SpeedTestRun> task = rig->service->run(onLatency, onProgress);
            rig->outcome = co_await std::move(task);
        };
        // Nobody awaits the run, and it holds a bare pointer to the rig, so the rig must not go
        // away before outcome is set.
        startDetached(run(this), {});
    }

    // Lets the sockets work until `done` holds, with time standing still.
    static bool waitFor(const std::function<bool()> &done, int timeoutMs = 30'000)
    {
        // This deadline is real time and only guards against a hang; the manual clock does not
        // move here. done is asked first, so a condition that already holds returns true without
        // handling an event.
        const QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    static void pump()
    {
        // A fixed number of passes that do not block, for when there is no condition to wait for.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Moves time on report by report until the run has ended.
    bool stepToTheEnd(int maxSteps = 200)
    {
        // The sockets get their turn before each step, so bytes that have arrived are counted
        // before time moves. At 200 ms a step, the default 200 steps cover 40 s of manual time.
        for (int i = 0; i < maxSteps && !outcome; ++i) {
            pump();
            scheduler.advance(SpeedTestService::kReportIntervalMs);
        }
        // The run may still need events, though no more time, to finish after the last step.
        return waitFor([this] { return outcome.has_value(); });
    }
    QList<SpeedReport> reportsOf(SpeedTestPhase phase) const
    {
        QList<SpeedReport> found;
        for (const SpeedReport &r : reports) {
            if (r.phase == phase)
                found.append(r);
        }
        return found;
    }
};

// A latency request is a download of zero bytes, so the query value is what tells the two kinds
// apart.
int latencyRequests(const HttpTestServer &host)
{
    int count = 0;
    for (const HttpTestRequest &request : host.requests())
        count += request.path == u"/__down"_s && request.query.queryItemValue(u"bytes"_s) == u"0"_s;
    return count;
}

// Counts the same path with any other size, so the two counters never count the same request.
int downloadRequests(const HttpTestServer &host)
{
    int count = 0;
    for (const HttpTestRequest &request : host.requests())
        count += request.path == u"/__down"_s && request.query.queryItemValue(u"bytes"_s) != u"0"_s;
    return count;
}

// A port on which nothing listens: every connection is refused.
// A port of this machine that refuses connections while this lives: a socket holds it bound
// but never listens, so no server of a test running beside this one can take it (a port only
// probed and closed again could be handed to one, which would then answer).
struct DeadPort {
    QTcpSocket holder;
    QUrl url;
    DeadPort()
    {
        // Port 0 lets the system choose a free port, which is known only after the bind; the
        // address is therefore built second.
        holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress);
        url = QUrl(u"http://127.0.0.1:%1"_s.arg(holder.localPort()));
    }
};

// A speed host whose uploads never end: it answers latency requests, refuses downloads, and
// reads every upload body away without answering, for as long as the client writes.
class EndlessUploadHost : public QObject {
public:
    EndlessUploadHost()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_open;
                // Each connection has its own buffer and flag, shared with the handler below and
                // released with it.
                auto head = std::make_shared<QByteArray>();
                auto uploading = std::make_shared<bool>(false);
                connect(socket, &QTcpSocket::readyRead, socket, [socket, head, uploading] {
                    // Read even during an upload: taking the bytes out of the buffer is what lets
                    // the client go on writing.
                    const QByteArray bytes = socket->readAll();
                    if (*uploading)
                        return;
                    head->append(bytes);
                    // A request head can arrive in pieces, so nothing is decided before its
                    // closing blank line is there.
                    const qsizetype end = head->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // An upload gets no answer at all. The space after bytes=0 ends the request
                    // target, so the match needs a size of exactly 0.
                    if (head->startsWith("POST"))
                        *uploading = true;
                    else if (head->contains("bytes=0 "))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                    else
                        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    // Drops the head just answered, so that the next request on a kept connection
                    // starts at the front of the buffer.
                    head->remove(0, end + 4);
                });
                // deleteLater() is needed because the socket is still emitting this signal.
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    --m_open;
                    socket->deleteLater();
                });
            }
        });
    }
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_server.serverPort())); }
    int openConnections() const { return m_open; }

private:
    QTcpServer m_server;
    int m_open = 0;
};

// A speed host on a thread of its own, so that it serves while the test's thread is held:
// latency requests get an empty answer, downloads a body of `kBodyBytes`, one request per
// connection.
class ThreadedSpeedHost {
public:
    static constexpr qint64 kBodyBytes = 256 * 1024;

    ThreadedSpeedHost()
    {
        // The context object has to belong to the thread before work is sent to it, as queued
        // calls run in the thread of their receiver.
        m_context.moveToThread(&m_thread);
        m_thread.start();
        // The server is created over there because its sockets take their events from the thread
        // they were made on.
        onHostThread([this] {
            m_server = std::make_unique<HttpTestServer>();
            m_server->route("GET", u"/__down"_s, [](const HttpTestRequest &request, HttpTestReply &reply) {
                const bool latency = request.query.queryItemValue(u"bytes"_s) == u"0"_s;
                reply.send(200, latency ? QByteArray() : QByteArray(kBodyBytes, 'x'));
            });
            // Copied while the test's thread is blocked in the call, so url() can read it later
            // without a lock.
            m_url = m_server->url();
        });
    }
    ~ThreadedSpeedHost()
    {
        // The server must go on its own thread and before quit(): once the event loop has ended, a
        // blocking call would wait forever.
        onHostThread([this] { m_server.reset(); });
        m_thread.quit();
        // A QThread must have finished before it is destroyed.
        m_thread.wait();
    }
    QUrl url() const { return m_url; }
    int openConnections()
    {
        int open = 0;
        // Writing to a local by reference works because the call returns only after the work is
        // done.
        onHostThread([&] { open = m_server->openConnections(); });
        return open;
    }

private:
    void onHostThread(const std::function<void()> &work)
    {
        // Blocks the caller until the work has run. Calling this from the host thread itself would
        // deadlock, and so would calling it with the thread's event loop not running.
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<HttpTestServer> m_server; // made, used and destroyed on m_thread
    QUrl m_url;
};

} // namespace

TEST(SpeedTestService, TheStreamsCountWhileTheUiThreadIsHeld)
{
    ThreadedSpeedHost host;
    SpeedRig rig(host.url());
    rig.start();
    ASSERT_TRUE(rig.waitFor([&] { return rig.service->countedBytes() > 0; }));
    // The test's thread, which is the service's UI thread, now handles no event at all: only
    // a transfer thread of the service's own can go on reading and counting.
    const qint64 before = rig.service->countedBytes();
    // Eight bodies are 2,097,152 bytes, more than the four streams can get from one body each, so
    // new requests must also be sent while this thread is held.
    const qint64 wanted = before + 8 * ThreadedSpeedHost::kBodyBytes;
    const QDeadlineTimer deadline(60'000);
    // No event is handled in this loop on purpose; it only yields the processor and reads the
    // count.
    while (rig.service->countedBytes() < wanted && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    EXPECT_GE(rig.service->countedBytes(), wanted) << "nothing was counted while the UI thread was held";
    // The clock has stood still, so the download phase cannot have run out.
    EXPECT_FALSE(rig.outcome.has_value());

    rig.service->cancel();
    ASSERT_TRUE(rig.waitFor([&] { return rig.outcome.has_value(); }));
    EXPECT_TRUE(rig.outcome->cancelled);
    EXPECT_TRUE(rig.waitFor([&] { return host.openConnections() == 0; })) << "the streams were stopped";
}

TEST(SpeedTestService, AStopOrTheServiceGoneMidTransferEndsTheStreamsAndTheNextRunMeasures)
{
    enum class Ending { stop, serviceDestroyed };
    for (const Ending ending : {Ending::stop, Ending::serviceDestroyed}) {
        SCOPED_TRACE(int(ending));
        HttpTestServer host;
        // The server owns the replies and may delete them when a connection closes, hence the
        // guarded pointers.
        QList<QPointer<HttpTestReply>> downloads;
        host.route("GET", u"/__down"_s, [&](const HttpTestRequest &request, HttpTestReply &reply) {
            if (request.query.queryItemValue(u"bytes"_s) == u"0"_s) {
                reply.send(200, {});
                return;
            }
            // The head promises the full size but only 1,000 bytes follow, so every stream stays
            // open in the middle of its body.
            reply.writeHead(200, {}, SpeedTestService::kDownloadBytes);
            reply.write(QByteArray(1'000, 'x'));
            downloads.append(&reply);
        });
        host.route("POST", u"/__up"_s, HttpTestResponse{200});
        SpeedRig rig(host.url());
        rig.start();
        // Four streams with 1,000 bytes each.
        ASSERT_TRUE(rig.waitFor([&] { return rig.service->countedBytes() == 4'000; }));
        if (ending == Ending::stop)
            rig.service->cancel();
        else
            rig.service.reset();
        // After the reset there is no service left, yet the run must still finish and report
        // itself as cancelled; the condition reads only the rig.
        ASSERT_TRUE(rig.waitFor([&] { return rig.outcome.has_value(); })) << "no time had to pass";
        EXPECT_TRUE(rig.outcome->cancelled);
        // Reports come with time, and the clock has not moved.
        EXPECT_TRUE(rig.reportsOf(SpeedTestPhase::download).isEmpty());
        ASSERT_TRUE(rig.waitFor([&] { return host.openConnections() == 0; })) << "every stream was stopped";
        // With the service destroyed there is nothing to measure again.
        if (ending != Ending::stop)
            continue;

        // The same service measures again: the streams' count reaches this thread's reports
        // and the result is the bytes after the first second over the rest of the phase.
        rig.outcome.reset();
        rig.reports.clear();
        downloads.clear();
        rig.start();
        ASSERT_TRUE(rig.waitFor([&] { return downloads.size() == SpeedTestService::kDownloadStreams; }));
        // The count starts afresh with each run: 4,000 again and not 8,000.
        ASSERT_TRUE(rig.waitFor([&] { return rig.service->countedBytes() == 4'000; }));
        const QByteArray piece(65'536, 'x');
        // Fifty steps of 200 ms make up the 10 s phase, one report for each.
        for (qint64 at = 0; at < SpeedTestService::kDownloadMs; at += SpeedTestService::kReportIntervalMs) {
            // By now the reports up to 1.2 s are in, so these pieces first show in the one at 1.4
            // s, the seventh.
            if (at == 1'200) {
                for (const QPointer<HttpTestReply> &reply : std::as_const(downloads))
                    reply->write(piece);
                // The bytes must be counted before time moves on, or they would fall into a later
                // report.
                ASSERT_TRUE(rig.waitFor([&] { return rig.service->countedBytes() == 4'000 + 4 * piece.size(); }));
            }
            rig.scheduler.advance(SpeedTestService::kReportIntervalMs);
        }
        ASSERT_TRUE(rig.stepToTheEnd());
        ASSERT_FALSE(rig.outcome->cancelled);
        // The first 4,000 bytes came within the first second and are left out. What remains is
        // 262,144 bytes, or 2,097,152 bits, over 9 s: about 0.233 Mbit/s.
        EXPECT_NEAR(rig.outcome->result.downloadMbps, 4.0 * 65'536 * 8 / 9.0 / 1e6, 1e-9);
        const QList<SpeedReport> download = rig.reportsOf(SpeedTestPhase::download);
        ASSERT_EQ(download.size(), 50);
        EXPECT_EQ(download.at(5).mbps, 0) << "1.2 s: nothing after the first 4,000 bytes yet";
        EXPECT_NEAR(download.at(6).mbps, 4.0 * 65'536 * 8 / 1.0 / 1e6, 1e-9) << "1.4 s: the pieces over the last second";
        for (const SpeedReport &report : download) {
            EXPECT_GE(report.progress, 0);
            EXPECT_LE(report.progress, 1);
        }
        EXPECT_EQ(download.last().progress, 1);
    }
}

TEST(SpeedTestService, LatencyIsTheSmallestSampleAndJitterTheMeanDeviation)
{
    // The first two cases hold the same samples in a different order, so order must not matter.
    // With no samples both values are 0 and nothing is divided.
    const struct {
        QList<qint64> samples;
        int latency, jitter;
    } cases[] = {
        {{20, 22, 24, 26, 28}, 20, 2}, // mean 24, deviation 2.4
        {{28, 20, 26, 22, 24}, 20, 2},
        {{10, 11}, 10, 1},             // deviation 0.5 rounds away from zero
        {{15}, 15, 0},
        {{}, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeedTestService::latencyOf(c.samples), std::make_pair(c.latency, c.jitter)) << c.samples.size();
}

TEST(SpeedTestService, OnlyHttpsOrThisMachineIsAMeasuringHost)
{
    // Plain http passes only for a loopback host, and a user name or password in the address rules
    // it out even with https.
    const struct {
        QString url;
        bool usable;
    } cases[] = {
        {u"https://speed.example"_s, true},     {u"http://127.0.0.1:8080"_s, true}, {u"http://localhost"_s, true},
        {u"http://[::1]:9000"_s, true},         {u"http://speed.example"_s, false}, {u"ftp://speed.example"_s, false},
        {u"https://user:pw@speed.example"_s, false}, {u""_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeedTestService::isUsableAddress(QUrl(c.url)), c.usable) << qPrintable(c.url);
    ManualClock clock;
    ManualScheduler scheduler(clock);
    // A service can be built on a refused address; isConfigured() is what tells, and it follows
    // the same rule.
    EXPECT_FALSE(SpeedTestService(QUrl(u"http://speed.example"_s), scheduler).isConfigured());
    EXPECT_TRUE(SpeedTestService(QUrl(u"https://speed.example"_s), scheduler).isConfigured());
}

TEST(SpeedTestService, TheEnvironmentOverridesTheBuildsMeasuringHostWithTheSameRules)
{
    // A variable of the build setting's name, set at start, points the program at another
    // host (the smoke walks' loopback host); set but empty it turns the speed test off, and
    // an address that could be read on the way is refused as the build's would be.
    const struct {
        QString value;
        QUrl expected;
    } cases[] = {
        {u"http://127.0.0.1:8123"_s, QUrl(u"http://127.0.0.1:8123"_s)},
        {u"  https://speed.example  "_s, QUrl(u"https://speed.example"_s)},
        {u"http://speed.example"_s, QUrl()},
        {u""_s, QUrl()},
    };
    for (const auto &c : cases) {
        // An environment object of its own, so the variables of the test process are neither read
        // nor changed.
        QProcessEnvironment environment;
        environment.insert(u"TIVALO_SPEED_TEST_URL"_s, c.value);
        EXPECT_EQ(SpeedTestService::configuredUrl(environment), c.expected) << qPrintable(c.value);
    }
}

TEST(SpeedTestService, TheFirstLatencyRequestIsNotCountedAndEachHasALimit)
{
    struct Case {
        const char *what;
        QList<qint64> delays; // per attempt; -1: never answered
        int latency, jitter;
    };
    // The 150 ms of the first attempt would spoil the jitter if it counted. In the second case the
    // samples are 20, 30, 40 and 50: mean 35, deviations 15, 5, 5 and 15, so the jitter is 10.
    const Case cases[] = {
        {"five answers", {150, 20, 22, 24, 26, 28}, 20, 2},
        {"one answer never comes", {150, 20, -1, 30, 40, 50}, 20, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HttpTestServer host;
        SpeedRig rig(host.url());
        int attempt = 0;
        QList<QPointer<HttpTestReply>> held;
        host.route("GET", u"/__down"_s, [&](const HttpTestRequest &request, HttpTestReply &reply) {
            if (request.query.queryItemValue(u"bytes"_s) != u"0"_s) {
                reply.send(503, "busy");
                return;
            }
            // Attempts are numbered in order of arrival, which matches the list as long as the
            // service sends them one after another.
            const qint64 delay = c.delays.value(attempt++);
            if (delay < 0) {
                held.append(&reply);
                return;
            }
            // The host moves the rig's own clock before it answers, so the measured round trip is
            // exactly the delay of the case.
            rig.clock.advance(delay);
            reply.send(200, {});
        });
        host.route("POST", u"/__up"_s, HttpTestResponse{503});
        rig.start();
        if (c.delays.contains(-1)) {
            // The request must be with the host before time moves; then the limit ends that one
            // attempt and the run goes on to the next.
            ASSERT_TRUE(rig.waitFor([&] { return held.size() == 1; }));
            rig.scheduler.advance(SpeedTestService::kLatencyLimitMs);
        }
        ASSERT_TRUE(rig.waitFor([&] { return !rig.latencies.isEmpty(); }));
        // One uncounted attempt and five samples; the attempt that timed out is not repeated.
        EXPECT_EQ(latencyRequests(host), 6);
        EXPECT_EQ(rig.latencies, (QList<std::pair<int, int>>{{c.latency, c.jitter}}));
        ASSERT_TRUE(rig.stepToTheEnd());
        ASSERT_FALSE(rig.outcome->cancelled);
        EXPECT_EQ(rig.outcome->result.latencyMs, c.latency);
        EXPECT_EQ(rig.outcome->result.jitterMs, c.jitter);
        EXPECT_EQ(rig.outcome->result.downloadMbps, 0) << "every download answer was refused";
        // The latency samples are a measurement of their own, so the zero speeds do not make the
        // run an empty one.
        EXPECT_FALSE(rig.outcome->measuredNothing);
        for (const HttpTestRequest &request : host.requests())
            EXPECT_EQ(request.header("accept-encoding"), "identity");
    }
}

TEST(SpeedTestService, AHostThatCannotBeReachedGivesZerosAtOnce)
{
    DeadPort dead;
    // Had the bind failed, the port would be 0 and the test would prove nothing about refused
    // connections.
    ASSERT_NE(dead.holder.localPort(), 0);
    SpeedRig rig(dead.url);
    rig.start();
    // No time passes: each phase ends as soon as its last stream has failed.
    ASSERT_TRUE(rig.waitFor([&] { return rig.outcome.has_value(); }));
    ASSERT_FALSE(rig.outcome->cancelled);
    EXPECT_EQ(rig.outcome->result, SpeedTestResult{});
    EXPECT_TRUE(rig.outcome->measuredNothing);
    // The latency callback comes once even without a single sample, with zeros.
    EXPECT_EQ(rig.latencies, (QList<std::pair<int, int>>{{0, 0}}));
    // A phase that ends early still gives one report. No time has passed, so its progress is 0.
    ASSERT_EQ(rig.reportsOf(SpeedTestPhase::download).size(), 1);
    ASSERT_EQ(rig.reportsOf(SpeedTestPhase::upload).size(), 1);
    for (const SpeedReport &report : rig.reports) {
        EXPECT_EQ(report.mbps, 0);
        EXPECT_EQ(report.progress, 0);
    }
}

TEST(SpeedTestService, AStalledDownloadCountsTheBytesAfterTheFirstSecondOverThePhase)
{
    HttpTestServer host;
    QList<QPointer<HttpTestReply>> downloads;
    host.route("GET", u"/__down"_s, [&](const HttpTestRequest &request, HttpTestReply &reply) {
        const qint64 bytes = request.query.queryItemValue(u"bytes"_s).toLongLong();
        if (bytes == 0) {
            reply.send(200, {});
            return;
        }
        EXPECT_EQ(bytes, SpeedTestService::kDownloadBytes);
        // The full length is announced but the body is fed by hand below, so each stream stays on
        // its first reply.
        reply.writeHead(200, {}, bytes);
        downloads.append(&reply);
    });
    host.route("POST", u"/__up"_s, HttpTestResponse{200});
    SpeedRig rig(host.url());
    rig.start();
    ASSERT_TRUE(rig.waitFor([&] { return downloads.size() == SpeedTestService::kDownloadStreams; }));
    // Taken before time has moved in the download phase, for the check on elapsed time at the end.
    const qint64 start = rig.clock.monotonicMs();

    // Each stream delivers 64 KiB per report interval for 3 s, then nothing.
    const QByteArray piece(65'536, 'x');
    qint64 fed = 0;
    qint64 fedAtOneSecond = 0;
    // Stops one interval short: 49 steps take the clock to 9.8 s and leave the fiftieth report for
    // the late step below.
    for (qint64 at = 0; at < SpeedTestService::kDownloadMs - SpeedTestService::kReportIntervalMs;
         at += SpeedTestService::kReportIntervalMs) {
        if (at < 3'000) {
            for (const QPointer<HttpTestReply> &reply : std::as_const(downloads))
                reply->write(piece);
            fed += piece.size() * downloads.size();
            // Time may move only once all the bytes fed so far are counted, since each report uses
            // the count at its moment.
            ASSERT_TRUE(rig.waitFor([&] { return rig.service->countedBytes() == fed; })) << at;
        }
        // True once, at 800 ms, when five rounds have been fed: 5 × 262,144 = 1,310,720 bytes,
        // which belong to the warm-up.
        if (at + SpeedTestService::kReportIntervalMs == SpeedTestService::kWarmUpMs)
            fedAtOneSecond = fed;
        rig.scheduler.advance(SpeedTestService::kReportIntervalMs);
    }
    // The last report comes late, after the phase's end.
    rig.clock.advance(SpeedTestService::kReportIntervalMs + 100);
    // The clock alone was moved to 10.1 s; advancing by 0 lets the scheduler run the report that
    // has become due.
    rig.scheduler.advance(0);
    ASSERT_TRUE(rig.stepToTheEnd());
    ASSERT_FALSE(rig.outcome->cancelled);

    // Fifteen rounds are 3,932,160 bytes; less the warm-up 2,621,440 remain. Over 10.1 s less the
    // first second that is about 2.30 Mbit/s, so the real end of the phase counts and not the
    // planned 10 s.
    const double expected = double(fed - fedAtOneSecond) * 8 / 9.1 / 1e6;
    EXPECT_NEAR(rig.outcome->result.downloadMbps, expected, 1e-9);
    const QList<SpeedReport> download = rig.reportsOf(SpeedTestPhase::download);
    ASSERT_EQ(download.size(), 50);
    // The gauge: 4 × 64 KiB per 200 ms is 10.49 Mbit/s over a full window.
    EXPECT_NEAR(download.at(9).mbps, 4 * 65'536 * 5 * 8 / 1e6, 1e-9);
    // The gauge looks back one second, and the last bytes came about seven seconds earlier.
    EXPECT_EQ(download.last().mbps, 0);
    double previous = 0;
    for (const SpeedReport &report : rig.reports) {
        EXPECT_GE(report.progress, 0);
        EXPECT_LE(report.progress, 1);
        if (report.phase == SpeedTestPhase::download) {
            EXPECT_GE(report.progress, previous);
            previous = report.progress;
        }
    }
    // 10.1 s of a 10 s phase would be more than 1, so the progress is capped.
    EXPECT_EQ(download.last().progress, 1);
    // A stalled stream keeps waiting on its reply and does not ask again.
    EXPECT_EQ(downloadRequests(host), SpeedTestService::kDownloadStreams);
    // The test host refuses bodies of 25 MiB, so the upload ends at once here.
    EXPECT_FALSE(rig.reportsOf(SpeedTestPhase::upload).isEmpty());
    EXPECT_GE(rig.clock.monotonicMs() - start, 10'100);
}

TEST(SpeedTestService, AStopEndsEveryPhaseWithoutAResult)
{
    enum class Phase { latency, download, upload };
    for (const Phase phase : {Phase::latency, Phase::download, Phase::upload}) {
        SCOPED_TRACE(int(phase));
        HttpTestServer host;
        QList<QPointer<HttpTestReply>> held;
        host.route("GET", u"/__down"_s, [&](const HttpTestRequest &request, HttpTestReply &reply) {
            const bool latency = request.query.queryItemValue(u"bytes"_s) == u"0"_s;
            if (latency && phase != Phase::latency)
                reply.send(200, {});
            else if (!latency && phase == Phase::upload)
                reply.send(404, "no");
            else {
                // A held latency request gets no head either, so the run stays in its first phase.
                if (!latency) { // the latency request is never answered
                    reply.writeHead(200, {}, SpeedTestService::kDownloadBytes);
                    reply.write(QByteArray(1'000, 'x'));
                }
                held.append(&reply);
            }
        });
        host.route("POST", u"/__up"_s, HttpTestResponse{200});
        EndlessUploadHost uploadHost;
        // The upload case needs a host that leaves the upload open, as the plain one would answer
        // it.
        SpeedRig rig(phase == Phase::upload ? uploadHost.url() : host.url());
        rig.start();
        switch (phase) {
        case Phase::latency:
            ASSERT_TRUE(rig.waitFor([&] { return !held.isEmpty(); }));
            break;
        case Phase::download:
            ASSERT_TRUE(rig.waitFor([&] { return rig.service->countedBytes() == 4'000; }));
            break;
        case Phase::upload:
            // The refused downloads end their phase with a report and no bytes, so a count above
            // zero must come from the upload.
            ASSERT_TRUE(rig.waitFor([&] {
                return !rig.reportsOf(SpeedTestPhase::download).isEmpty() && rig.service->countedBytes() > 0;
            }));
            break;
        }
        rig.service->cancel();
        ASSERT_TRUE(rig.waitFor([&] { return rig.outcome.has_value(); })) << "no time had to pass";
        EXPECT_TRUE(rig.outcome->cancelled);
        // The latency callback comes at the end of its phase, so only a stop within that phase
        // leaves the list empty.
        EXPECT_EQ(rig.latencies.isEmpty(), phase == Phase::latency);
        // Even the stop during the upload leaves no report, as no time passed and a stopped phase
        // does not add a closing one.
        EXPECT_TRUE(rig.reportsOf(SpeedTestPhase::upload).isEmpty());
        // Both hosts are asked in every case; the one not used has no connections and passes at
        // once.
        EXPECT_TRUE(rig.waitFor([&] { return host.openConnections() == 0 && uploadHost.openConnections() == 0; }))
            << "every connection was closed";
    }
}

TEST(SpeedTestHttp, ResponseHeadsAreReadStrictly)
{
    const struct {
        QByteArray head;
        // The fields are the status, the body length if known, whether the body is chunked, and
        // whether the connection can be used again. HTTP/1.1 keeps it unless told to close,
        // HTTP/1.0 the other way round. Chunked overrides a given length, and 204 and 304 have
        // length 0 whatever their headers say.
        std::optional<SpeedTestResponseHead> parsed;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 25", SpeedTestResponseHead{200, 25, false, true}},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\ncontent-length: 9", SpeedTestResponseHead{200, {}, true, true}},
        {"HTTP/1.1 503 Busy\r\nConnection: close", SpeedTestResponseHead{503, {}, false, false}},
        {"HTTP/1.0 200 OK\r\nContent-Length: 3", SpeedTestResponseHead{200, 3, false, false}},
        {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 3", SpeedTestResponseHead{200, 3, false, true}},
        {"HTTP/1.1 204 No Content", SpeedTestResponseHead{204, 0, false, true}},
        {"HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked", SpeedTestResponseHead{304, 0, false, true}}, // no body
        {"HTTP/1.1 200", SpeedTestResponseHead{200, {}, false, true}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999", std::nullopt},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip", std::nullopt},
        {"HTTP/1.1 200 OK\r\nno colon", std::nullopt},
        {"HTTP/2 200 OK", std::nullopt},
        {"HTTP/1.1 2000 OK", std::nullopt},
        {"HTTP/1.1 099 Low", std::nullopt},
        {"", std::nullopt},
    };
    // An empty optional means the whole head is refused: two differing lengths, a negative or
    // overflowing one, an unknown transfer encoding, or a status outside three digits from 100 up.
    for (const auto &c : cases)
        EXPECT_EQ(SpeedTestHttp::parseResponseHead(c.head), c.parsed) << c.head.toStdString();

    // Sizes are hexadecimal: 1a is 26 and 10000 is 65,536. Anything after a semicolon is ignored
    // and spaces around the number are dropped. The sixteen-digit value is refused although it
    // would fit in 64 bits.
    const std::pair<QByteArray, std::optional<qint64>> sizes[] = {
        {"10000", 65'536}, {"0", 0}, {"1a;name=value", 26}, {" ff ", 255}, {"", std::nullopt},
        {"g1", std::nullopt}, {"-1", std::nullopt}, {"1234567890abcdef", std::nullopt},
    };
    for (const auto &[line, size] : sizes)
        EXPECT_EQ(SpeedTestHttp::parseChunkSize(line), size) << line.toStdString();
}
