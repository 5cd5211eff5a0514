/*
 * Drives HttpClient over real loopback sockets and compares what the caller gets with what the
 * server recorded. Most tests set routes on an HttpTestServer, build an HttpRequest, run the task
 * from client.send through syncWait and then read the HttpResponse and server.requests(). Client
 * and server mostly share the test's thread, so bytes move only while its event loop runs, which
 * is why waits stand between the steps. Tests of exact time-outs hand the client a ManualTime
 * scheduler and first wait for the request or its data to arrive, then advance the clock, so that
 * real delays do not count.
 */
#include "platform/net/http_client.h"

#include "platform/clock.h"
#include "platform/net/cancel_token.h"
#include "support/http_test_server.h"
#include "support/slow_loris_server.h"
#include "support/gzip_bytes.h"
#include "support/sync_wait.h"
#include "support/test_tls.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <atomic>
#include <cstring>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Lets the event loop run until `done` holds (bytes moving between client and server).
bool waitUntil(const std::function<bool()> &done)
{
    // Gives up with false after 5000 ms of real time. Callers assert on the result where the next
    // steps need the condition, such as a reply that must exist before it is written to.
    return QTest::qWaitFor(done, 5000);
}

// Leaves the other fields at their defaults, so a test sets just the bounds or headers it is
// about.
HttpRequest get(const QUrl &url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as a marker text, so a lost file does not compare equal
    // to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList filesIn(const QString &dir)
{
    // Hidden and system files are listed too, so that a partial download left under a dotted name
    // would show up in the comparison.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The letters repeat every 26 bytes, so a lost, doubled or swapped piece shows in a comparison
// unless its size is a multiple of 26. The piece size of 1000 used below is not: 1000 leaves 12
// over, so each piece starts 12 letters further on.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

HttpRequest post(const QUrl &url, const QByteArray &body)
{
    HttpRequest request = get(url);
    request.method = "POST";
    request.body = body;
    return request;
}

// A raw loopback server for answers the scripted one does not give: reads each request whole
// (head and a Content-Length body) and hands it, with its connection's number and the number
// of the request on that connection, to `answer`, which writes to the socket as it likes.
class RawServer {
public:
    using Answer = std::function<void(QTcpSocket &socket, int connection, int request, const QByteArray &body)>;
    explicit RawServer(Answer answer) : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                const int connection = ++m_connections;
                // Each connection has its own buffer and request count. The slot below holds them
                // by shared pointer, so they last as long as the socket's signal connection does.
                auto buffer = std::make_shared<QByteArray>();
                auto served = std::make_shared<int>(0);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection, buffer, served] {
                    buffer->append(socket->readAll());
                    // A request may arrive in several reads. Until the blank line that ends the
                    // head is there, and further down until the whole body is, the slot returns
                    // and the next readyRead goes on with the same buffer.
                    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                    if (headEnd < 0)
                        return;
                    const qsizetype lengthAt = buffer->toLower().indexOf("content-length:");
                    // The 15 is the length of "content-length:". For "Content-Length: 5" the slice
                    // up to the line's end is " 5", which trims to 5. Positions found in the
                    // lowered copy fit the buffer, since lowering does not change its length.
                    // Without the header the length is 0 and the request ends with its head.
                    const qsizetype length = lengthAt < 0 ? 0 : buffer->mid(lengthAt + 15, buffer->indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toLongLong();
                    if (buffer->size() < headEnd + 4 + length)
                        return;
                    const QByteArray body = buffer->mid(headEnd + 4, length);
                    // Takes out just this request, the 4 being the blank line's bytes, so that
                    // whatever follows on the connection starts the buffer for the next one.
                    buffer->remove(0, headEnd + 4 + length);
                    // The count goes up before the call, so the first request on a connection is
                    // number 1, as the first connection is.
                    m_answer(*socket, connection, ++*served, body);
                });
            }
        });
    }
    // The port goes in before the path: a percent sign in the path is then put in last and cannot
    // be taken for a place marker.
    QUrl url(const QString &path) const { return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(path)); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    Answer m_answer;
    int m_connections = 0;
};

// The scheduler holds on to the clock, so the clock has to be declared first: members are built in
// that order and destroyed in the reverse one.
struct ManualTime {
    ManualClock clock;
    ManualScheduler scheduler{clock};
};

} // namespace

TEST(HttpClient, SuccessCarriesStatusHeadersAndBody)
{
    HttpTestServer server;
    HttpTestResponse answer;
    answer.headers = {{"Content-Type", "application/json"}, {"X-Trace", "t-1"}};
    answer.body = R"({"ok":true})";
    server.route("GET", u"/info"_s, answer);

    HttpClient client;
    // The query holds an encoded space. The checks below look at it twice: in the raw target,
    // where "%20" must arrive unchanged, and decoded, where it must read as a space.
    HttpRequest request = get(server.url(u"/info?page=2&q=a%20b"_s));
    request.setHeader("Accept", "application/json");
    const HttpResponse response = syncWait(client.send(request));

    EXPECT_TRUE(response.ok());
    EXPECT_EQ(response.status, 200);
    // Both lookups use another case than the server sent, "content-type" for "Content-Type" and
    // "X-TRACE" for "X-Trace", because header names do not depend on case.
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.header("X-TRACE"), "t-1");
    EXPECT_EQ(response.body, R"({"ok":true})");
    EXPECT_EQ(response.bodyBytes, response.body.size());
    // Without a redirect the final address is the one asked for, query included.
    EXPECT_EQ(response.finalUrl, request.url);

    // An assertion and not an expectation, since first() on the next line needs a list that is not
    // empty.
    ASSERT_EQ(server.requests().size(), 1);
    const HttpTestRequest seen = server.requests().first();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, u"/info"_s);
    EXPECT_EQ(seen.target, "/info?page=2&q=a%20b");
    EXPECT_EQ(seen.query.queryItemValue(u"q"_s, QUrl::FullyDecoded), u"a b"_s);
    EXPECT_EQ(seen.header("accept"), "application/json");
}

TEST(HttpClient, RequestsOneAfterAnotherShareAConnectionTheServerKeeps)
{
    HttpTestServer server;
    server.setKeepAlive(true);
    HttpTestResponse plain;
    plain.body = "plain";
    HttpTestResponse chunked;
    chunked.body = pattern(3000);
    chunked.chunked = true;
    chunked.pieceSize = 1000;
    server.route("GET", u"/plain"_s, plain);
    server.route("GET", u"/chunked"_s, chunked);
    server.route("GET", u"/empty"_s, HttpTestResponse{404});

    HttpClient client;
    // A further request follows each kind of answer: one with a length, one in chunks and a 404
    // without a body. The client has to find the exact end of each, or the next answer on the
    // shared connection would begin at the wrong byte.
    for (const char *path : {"/plain", "/chunked", "/empty", "/plain", "/chunked"}) {
        const HttpResponse response = syncWait(client.send(get(server.url(QString::fromLatin1(path)))));
        const bool empty = std::strcmp(path, "/empty") == 0;
        EXPECT_EQ(response.status, empty ? 404 : 200) << path;
        EXPECT_EQ(response.body, empty ? QByteArray() : std::strcmp(path, "/plain") == 0 ? plain.body : chunked.body)
            << path;
    }
    EXPECT_EQ(server.requests().size(), 5);
    // One accepted connection for five requests is the proof of sharing; the right bodies alone
    // would also come over five connections.
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST(HttpClient, MethodsAndBodiesReachTheServer)
{
    struct Case {
        QByteArray method;
        QByteArray body;
        QByteArray expectedAnswer; // HEAD answers carry no body
    };
    // The echo names the method before the body, so an empty body still gives a distinct answer
    // such as "GET:". For HEAD the handler sends "HEAD:" like the others, and the response must
    // still come back empty.
    const Case cases[] = {
        {"GET", {}, "GET:"},
        {"POST", "name=a&x=1", "POST:name=a&x=1"},
        {"PUT", R"({"v":1})", R"(PUT:{"v":1})"},
        {"PATCH", R"({"v":2})", R"(PATCH:{"v":2})"},
        {"DELETE", {}, "DELETE:"},
        {"HEAD", {}, ""},
    };
    HttpTestServer server;
    // The empty method stands for whatever method comes, so one route serves the whole table.
    server.route({}, u"/echo"_s, [](const HttpTestRequest &request, HttpTestReply &reply) {
        reply.send(200, request.method + ':' + request.body);
    });
    HttpClient client;
    for (const Case &c : cases) {
        HttpRequest request = get(server.url(u"/echo"_s));
        request.method = c.method;
        request.body = c.body;
        if (!c.body.isEmpty())
            request.setHeader("Content-Type", "text/plain");
        const HttpResponse response = syncWait(client.send(request));
        EXPECT_TRUE(response.ok()) << c.method.constData() << ": " << response.errorMessage.toStdString();
        EXPECT_EQ(response.body, c.expectedAnswer) << c.method.constData();
        EXPECT_EQ(server.requests().last().method, c.method);
        EXPECT_EQ(server.requests().last().body, c.body);
    }
}

TEST(HttpClient, ErrorStatusesAreAnswersNotFailures)
{
    // 204 stands among the errors as the contrast: it is the one status here for which ok() holds.
    // For the others error stays None while ok() is false, so a caller has to look at both to tell
    // a refusal by the server from a failed transfer.
    const int statuses[] = {400, 401, 404, 410, 500, 503, 204};
    HttpTestServer server;
    for (int status : statuses) {
        HttpTestResponse answer;
        answer.status = status;
        answer.body = status == 204 ? QByteArray() : "reason " + QByteArray::number(status);
        server.route("GET", u"/status/%1"_s.arg(status), answer);
    }
    HttpClient client;
    for (int status : statuses) {
        const HttpResponse response = syncWait(client.send(get(server.url(u"/status/%1"_s.arg(status)))));
        EXPECT_EQ(response.error, HttpError::None) << status << ' ' << response.errorMessage.toStdString();
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.ok(), status == 204);
        EXPECT_EQ(response.body, status == 204 ? QByteArray() : "reason " + QByteArray::number(status));
    }
}

TEST(HttpClient, WholeExchangeTimeoutCoversRedirectsAndASilentServer)
{
    HttpTestServer server;
    server.route("GET", u"/hop"_s, HttpTestResponse::redirect("/silent"));
    // The handler returns without writing, so the request is received and recorded but gets no
    // answer.
    server.route("GET", u"/silent"_s, [](const HttpTestRequest &, HttpTestReply &) {});
    ManualTime time;
    HttpClient client(time.scheduler);
    HttpRequest request = get(server.url(u"/hop"_s));
    request.timeoutMs = 300;
    // With the inactivity bound switched off by 0, a Timeout here can come only from the bound on
    // the whole exchange.
    request.inactivityTimeoutMs = 0;

    auto task = client.send(request);
    // Two recorded requests mean that the redirect has been followed and the client now waits on
    // the silent address. The clock stands still until then, so the 299 and 1 ms below are spent
    // there.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
    // Stops 1 ms short of the limit of 300 and lets pending events run, so that an end that came
    // too early would be seen before the last millisecond is added.
    time.scheduler.advance(299);
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isReady());
    time.scheduler.advance(1);
    const HttpResponse response = syncWait(std::move(task));
    EXPECT_EQ(response.error, HttpError::Timeout);
    // The address reported is the one that was being waited on when time ran out, not the one the
    // caller gave.
    EXPECT_EQ(response.finalUrl, server.url(u"/silent"_s));
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
}

TEST(HttpClient, WholeExchangeTimeoutIsNotExtendedByArrivingData)
{
    HttpTestServer server;
    // A QPointer turns null when the reply is destroyed. The loop below waits for it to be set
    // before it writes, because the handler runs only once the request has arrived.
    QPointer<HttpTestReply> live;
    server.route("GET", u"/trickle"_s, [&](const HttpTestRequest &, HttpTestReply &reply) {
        // Declares 1000 bytes, of which the test sends 30, so the body cannot end by being
        // complete.
        reply.writeHead(200, {}, 1000);
        live = &reply;
    });
    ManualTime time;
    HttpClient client(time.scheduler);
    HttpRequest request = get(server.url(u"/trickle"_s));
    request.timeoutMs = 300;
    // Pieces come 100 ms apart on the manual clock, half of this bound, so silence cannot end the
    // transfer and the deadline of 300 has to.
    request.inactivityTimeoutMs = 200;
    qint64 received = 0;
    request.onBodyChunk = [&](const QByteArray &chunk) {
        received += chunk.size();
        return true;
    };

    auto task = client.send(request);
    for (int piece = 1; piece <= 3; ++piece) {
        ASSERT_TRUE(waitUntil([&] { return !live.isNull(); }));
        live->write("0123456789");
        // The bytes must have reached the receiver before the clock moves. Otherwise they would
        // count as arriving later than meant, and the gaps between pieces would no longer be 100
        // ms.
        ASSERT_TRUE(waitUntil([&] { return received == piece * 10; }));
        time.scheduler.advance(100);
    }
    // Three rounds have moved the clock by exactly 300 ms. The response still carries the status
    // from the head and the 30 bytes counted until then.
    const HttpResponse response = syncWait(std::move(task));
    EXPECT_EQ(response.error, HttpError::Timeout);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.bodyBytes, 30);
}

TEST(HttpClient, WholeExchangeTimeoutRunsOnTheSystemClockByDefault)
{
    HttpTestServer server;
    server.route("GET", u"/silent"_s, [](const HttpTestRequest &, HttpTestReply &) {});
    // No scheduler is handed over here, so the 150 ms below pass in real time.
    HttpClient client;
    HttpRequest request = get(server.url(u"/silent"_s));
    request.timeoutMs = 150;
    const HttpResponse response = syncWait(client.send(request), 5000);
    EXPECT_EQ(response.error, HttpError::Timeout);
}

// A server that answers a byte at a time, each well within the inactivity time-out, is
// ended by the client's own bound when the request names none: a deadline, or a floor under
// the pace of a transfer that has no deadline.
TEST(HttpClient, ASlowLorisAnswerEndsAtTheClientsBound)
{
    struct Case {
        const char *name;
        SlowLorisServer::Drip drip;
        HttpClientLimits limits;
    };
    // The two rate cases set the deadline to 0, so only the floor can end them: 1024 bytes in each
    // 400 ms is far more than an answer sent byte by byte brings. Head and body are both tried
    // because a client that started its bounds at the first body byte would wait on the head for
    // as long as the server liked.
    const Case cases[] = {
        {"head, deadline", SlowLorisServer::Drip::Head, {.timeoutMs = 400}},
        {"body, deadline", SlowLorisServer::Drip::Body, {.timeoutMs = 400}},
        {"head, rate", SlowLorisServer::Drip::Head, {.timeoutMs = 0, .minRate = {.bytes = 1024, .windowMs = 400}}},
        {"body, rate", SlowLorisServer::Drip::Body, {.timeoutMs = 0, .minRate = {.bytes = 1024, .windowMs = 400}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SlowLorisServer server(c.drip, 20);
        HttpClient client(c.limits);
        QElapsedTimer elapsed;
        elapsed.start();
        const HttpResponse response = syncWait(client.send(get(server.url(u"/slow"_s))), 10'000);
        EXPECT_EQ(response.error, HttpError::Timeout) << response.errorMessage.toStdString();
        // The bounds are 400 ms; the wide margin is for a slow machine, since this test runs on
        // real time.
        EXPECT_LT(elapsed.elapsed(), 5'000);
        // Shows that the answer was still dripping, so that the end was not the one a silent
        // server would have met.
        EXPECT_GT(server.bytesDripped(), 5); // bytes kept coming all along
        EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    }
}

TEST(HttpClient, ARequestsOwnBoundsStandBeforeTheClients)
{
    HttpTestServer server;
    server.route("GET", u"/silent"_s, [](const HttpTestRequest &, HttpTestReply &) {});
    ManualTime time;
    // The client's limit of 100 ms is shorter than the request's 300. If the client's still
    // applied, the step to 200 ms below would already end the request.
    HttpClient client(time.scheduler, {.timeoutMs = 100});

    // A request's own deadline replaces the client's, also by a longer one.
    HttpRequest longer = get(server.url(u"/silent"_s));
    longer.timeoutMs = 300;
    auto task = client.send(longer);
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    time.scheduler.advance(200);
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isReady());
    time.scheduler.advance(100);
    EXPECT_EQ(syncWait(std::move(task)).error, HttpError::Timeout);

    // A deadline of 0 is none; a floor of the request's own ends what a trickle keeps open.
    HttpRequest floored = get(server.url(u"/silent"_s));
    floored.timeoutMs = 0;
    floored.minRate = HttpMinRate{.bytes = 1, .windowMs = 500};
    // The first task was moved into syncWait and is spent, so the variable can take the second
    // one.
    task = client.send(floored);
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
    // The silent server sends nothing, less than the 1 byte asked for per window, yet the verdict
    // comes only when the window of 500 ms is full: at 499 the request is still open.
    time.scheduler.advance(499);
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isReady());
    time.scheduler.advance(1);
    const HttpResponse response = syncWait(std::move(task));
    EXPECT_EQ(response.error, HttpError::Timeout);
    // A deadline and the floor both report Timeout, so the text is what tells that the floor ended
    // this one.
    EXPECT_TRUE(response.errorMessage.contains(u"below the least"_s)) << response.errorMessage.toStdString();
}

// The floor counts the bytes of each window: a body that keeps moving above it is read to its
// end, however long it takes in all.
TEST(HttpClient, ABodyAboveTheFloorIsNotCut)
{
    HttpTestServer server;
    // Ten pieces of 10 bytes at 400 ms apart take more than 3.5 seconds, longer than one window of
    // 3000 ms. A full window sees about 70 bytes against a floor of 5, so the margin holds even
    // when the machine is slow.
    server.route("GET", u"/slow"_s, HttpTestResponse{.body = QByteArray(100, 'b'), .pieceSize = 10, .pieceIntervalMs = 400});
    HttpClient client(HttpClientLimits{.timeoutMs = 0, .minRate = {.bytes = 5, .windowMs = 3000}});
    const HttpResponse response = syncWait(client.send(get(server.url(u"/slow"_s))), 10'000);
    EXPECT_EQ(response.error, HttpError::None) << response.errorMessage.toStdString();
    EXPECT_EQ(response.body, QByteArray(100, 'b'));
}

TEST(HttpClient, InactivityTimeoutEndsAStalledBody)
{
    HttpTestServer server;
    QPointer<HttpTestReply> live;
    server.route("GET", u"/stream"_s, [&](const HttpTestRequest &, HttpTestReply &reply) {
        // Declares 100 bytes while the test sends 9, so the transfer stays open until a bound ends
        // it.
        reply.writeHead(200, {}, 100);
        live = &reply;
    });
    ManualTime time;
    HttpClient client(time.scheduler);
    HttpRequest request = get(server.url(u"/stream"_s));
    request.inactivityTimeoutMs = 200;
    QByteArray received;
    request.onBodyChunk = [&](const QByteArray &chunk) {
        received += chunk;
        return true;
    };

    auto task = client.send(request);
    // Pieces 150 ms apart keep it going well past one inactivity period...
    for (const QByteArray piece : {"abc", "def", "ghi"}) {
        ASSERT_TRUE(waitUntil([&] { return !live.isNull(); }));
        live->write(piece);
        // The three pieces differ, so the end of what was received tells that this very piece has
        // come in. Only then may the clock move, or the new quiet period would be counted from the
        // wrong moment.
        ASSERT_TRUE(waitUntil([&] { return received.endsWith(piece); }));
        // The pieces arrive at 0, 150 and 300 ms and the loop leaves the clock at 450. The last
        // byte is then 150 ms old, still within the 200 allowed, although the transfer has lasted
        // more than twice that.
        time.scheduler.advance(150);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isReady());
    // ...and 200 ms without a byte ends it.
    time.scheduler.advance(50);
    const HttpResponse response = syncWait(std::move(task));
    EXPECT_EQ(response.error, HttpError::Timeout);
    EXPECT_EQ(response.bodyBytes, 9);
    EXPECT_FALSE(response.ok());
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
}

TEST(HttpClient, CancelMidBodyAbortsTheTransfer)
{
    HttpTestServer server;
    HttpTestResponse answer;
    answer.body = pattern(10000);
    // The server stops by itself after 4000 of the 10000 bytes. The cancel therefore falls in the
    // middle of the body and the byte count checked afterwards is exact.
    answer.stallAfter = 4000;
    server.route("GET", u"/movie"_s, answer);

    HttpClient client;
    CancelToken token;
    HttpRequest request = get(server.url(u"/movie"_s));
    qint64 received = 0;
    request.onBodyChunk = [&](const QByteArray &chunk) {
        received += chunk.size();
        return true;
    };
    // The token is passed by address and has to outlive the task.
    auto task = client.send(request, &token);
    ASSERT_TRUE(waitUntil([&] { return received == 4000; }));
    token.cancel();
    const HttpResponse response = syncWait(std::move(task));
    EXPECT_EQ(response.error, HttpError::Cancelled);
    EXPECT_EQ(response.bodyBytes, 4000);
    EXPECT_FALSE(response.ok());
    // The connection is dropped, not left to run.
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));

    // A token cancelled beforehand stops the request before any network attempt.
    const HttpResponse early = syncWait(client.send(request, &token));
    EXPECT_EQ(early.error, HttpError::Cancelled);
    // The count is still the one from the first send, so the second request did not reach the
    // server.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(HttpClient, BodyReceiverCanStopTheTransfer)
{
    HttpTestServer server;
    HttpTestResponse answer;
    answer.body = pattern(8000);
    answer.pieceSize = 1000;
    // The pauses between the eight pieces give the client time to stop the transfer before the
    // server has sent everything.
    answer.pieceIntervalMs = 20;
    server.route("GET", u"/probe"_s, answer);
    HttpClient client;
    HttpRequest request = get(server.url(u"/probe"_s));
    QByteArray head;
    request.onBodyChunk = [&](const QByteArray &chunk) {
        head += chunk;
        return head.size() < 1000; // the first bytes are all this caller needs
    };
    const HttpResponse response = syncWait(client.send(request));
    EXPECT_EQ(response.error, HttpError::Cancelled);
    // How the bytes are split into chunks is not fixed, so what came is compared with a start of
    // the pattern that has the same length. A receiver that returns false ends the request with
    // Cancelled, the same error a token gives.
    EXPECT_EQ(head, pattern(8000).left(head.size()));
    EXPECT_LT(head.size(), 8000);
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
}

TEST(HttpClient, DestroyingTheClientEndsItsRequests)
{
    HttpTestServer server;
    server.route("GET", u"/silent"_s, [](const HttpTestRequest &, HttpTestReply &) {});
    // Held by pointer so that the client can be destroyed while its task lives on.
    auto client = std::make_unique<HttpClient>();
    auto task = client->send(get(server.url(u"/silent"_s)));
    // Without this wait the client might be gone before its request had left, which would be a
    // different case from a request waiting for its answer.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    // The task must still finish after this, with a response of its own: code that awaits it would
    // otherwise never go on.
    client.reset();
    const HttpResponse response = syncWait(std::move(task));
    EXPECT_EQ(response.error, HttpError::Cancelled);
}

TEST(HttpClient, RedirectsAreFollowedUpToTheLimit)
{
    HttpTestServer server;
    // The routes cover three forms of target: a path from the root, a full address with a query
    // and, in "/loop", a bare name that is resolved against the current address and so leads back
    // to itself.
    server.route("GET", u"/a"_s, HttpTestResponse::redirect("/b", 301));
    server.route("GET", u"/b"_s, HttpTestResponse::redirect(server.url(u"/c?x=1"_s).toEncoded(), 307));
    server.route("GET", u"/c"_s, HttpTestResponse{.body = "end"});
    server.route("GET", u"/loop"_s, HttpTestResponse::redirect("loop"));
    HttpClient client;

    HttpRequest chain = get(server.url(u"/a"_s));
    // The chain from /a over /b to /c takes exactly two redirects, so the limit counts the
    // redirects that are still allowed.
    chain.maxRedirects = 2;
    const HttpResponse reached = syncWait(client.send(chain));
    EXPECT_TRUE(reached.ok());
    EXPECT_EQ(reached.body, "end");
    EXPECT_EQ(reached.finalUrl, server.url(u"/c?x=1"_s));

    const qsizetype before = server.requests().size();
    HttpRequest loop = get(server.url(u"/loop"_s));
    loop.maxRedirects = 3;
    const HttpResponse looped = syncWait(client.send(loop));
    EXPECT_EQ(looped.error, HttpError::TooManyRedirects);
    // The response keeps the status of the redirect that was not followed, which tells the caller
    // where the chain stopped.
    EXPECT_EQ(looped.status, 302);
    EXPECT_FALSE(looped.ok());
    EXPECT_EQ(server.requests().size() - before, 4); // the first request and three redirects
}

TEST(HttpClient, RedirectsKeepOrDropTheMethod)
{
    struct Case {
        int status;
        QByteArray expectedMethod;
        QByteArray expectedBody;
    };
    // A POST answered with 301, 302 or 303 goes on as a GET without its body, while 307 and 308
    // repeat the method and the body unchanged.
    const Case cases[] = {
        {301, "GET", {}}, {302, "GET", {}}, {303, "GET", {}}, {307, "POST", "a=1"}, {308, "POST", "a=1"},
    };
    HttpTestServer server;
    server.route({}, u"/target"_s, HttpTestResponse{.body = "ok"});
    HttpClient client;
    for (const Case &c : cases) {
        // The same path is given a new answer on each pass, so the status under test is the only
        // thing that changes.
        server.route("POST", u"/form"_s, HttpTestResponse::redirect("/target", c.status));
        HttpRequest request = get(server.url(u"/form"_s));
        request.method = "POST";
        request.body = "a=1";
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        const HttpResponse response = syncWait(client.send(request));
        EXPECT_TRUE(response.ok()) << c.status;
        EXPECT_EQ(server.requests().last().method, c.expectedMethod) << c.status;
        EXPECT_EQ(server.requests().last().body, c.expectedBody) << c.status;
    }
}

TEST(HttpClient, CredentialsStayWithTheirOrigin)
{
    // Both servers run on this machine and differ in their port alone. That is enough to make them
    // two origins, and the credentials must not go from one to the other.
    HttpTestServer home;
    HttpTestServer other;
    home.route("GET", u"/local"_s, HttpTestResponse::redirect("/landing"));
    home.route("GET", u"/away"_s, HttpTestResponse::redirect(other.url(u"/landing"_s).toEncoded()));
    home.route("GET", u"/landing"_s, HttpTestResponse{.body = "home"});
    other.route("GET", u"/landing"_s, HttpTestResponse{.body = "other"});
    HttpClient client;

    HttpRequest local = get(home.url(u"/local"_s));
    local.setHeader("Authorization", "Bearer abc");
    EXPECT_TRUE(syncWait(client.send(local)).ok());
    EXPECT_EQ(home.requests().last().header("Authorization"), "Bearer abc");

    HttpRequest away = get(home.url(u"/away"_s));
    away.setHeader("Authorization", "Bearer abc");
    away.setHeader("X-Keep", "1");
    // The two landing pages have different bodies, so the text shows that the redirect really led
    // to the other server.
    EXPECT_EQ(syncWait(client.send(away)).body, "other");
    ASSERT_EQ(other.requests().size(), 1);
    // A header that was not sent reads as an empty value. The X-Keep check after it shows that
    // just the credentials were dropped and not the caller's headers as a whole.
    EXPECT_EQ(other.requests().first().header("Authorization"), QByteArray());
    EXPECT_EQ(other.requests().first().header("X-Keep"), "1");
}

TEST(HttpClient, RefusesEverySchemeButHttpAndHttps)
{
    QTemporaryDir dir;
    const QString secretFile = dir.filePath(u"secret.txt"_s);
    QFile file(secretFile);
    // The file exists and can be read, so a client that did open local addresses would return its
    // text and fail the checks below.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("local secret");
    file.close();

    const QUrl urls[] = {
        QUrl::fromLocalFile(secretFile),
        QUrl(u"qrc:/qt/qml/Tivalo/StartupErrorPage.qml"_s),
        QUrl(u"data:text/plain,hello"_s),
        QUrl(u"ftp://127.0.0.1/file"_s),
        QUrl(u"javascript:alert(1)"_s),
        QUrl(u"http:///no-host"_s),
        QUrl(u"not a url"_s),
    };
    HttpClient client;
    for (const QUrl &url : urls) {
        const HttpResponse response = syncWait(client.send(get(url)));
        EXPECT_EQ(response.error, HttpError::RefusedScheme) << url.toString().toStdString();
        // Status 0 stands for no answer at all. The same error covers an http address without a
        // host and a text without a scheme, so a caller need not check for these first.
        EXPECT_EQ(response.status, 0);
        EXPECT_TRUE(response.body.isEmpty());
    }

    // A redirect to a local file is refused the same way.
    HttpTestServer server;
    server.route("GET", u"/to-file"_s, HttpTestResponse::redirect(QUrl::fromLocalFile(secretFile).toEncoded()));
    const HttpResponse redirected = syncWait(client.send(get(server.url(u"/to-file"_s))));
    EXPECT_EQ(redirected.error, HttpError::RefusedScheme);
    EXPECT_TRUE(redirected.body.isEmpty());
    // The address stays that of the last request made, not of the refused target, and the message
    // leaves out the target's path as well.
    EXPECT_EQ(redirected.finalUrl, server.url(u"/to-file"_s));
    EXPECT_FALSE(redirected.errorMessage.contains(u"secret"_s));
}

TEST(HttpClient, CutOffBodyIsAnError)
{
    struct Case {
        const char *name;
        int pieceSize;
        qint64 cutAfter;
    };
    // The body is 1000 bytes long and the connection ends after 500 or 0 of them. The head has
    // arrived in each case, so status 200 stands beside the Network error, and bodyBytes tells how
    // far the body got.
    const Case cases[] = {{"in one go", 0, 500}, {"in pieces", 100, 500}, {"before any byte", 0, 0}};
    HttpClient client;
    for (const Case &c : cases) {
        HttpTestServer server;
        HttpTestResponse answer;
        answer.body = pattern(1000);
        answer.pieceSize = c.pieceSize;
        answer.cutAfter = c.cutAfter;
        server.route("GET", u"/cut"_s, answer);
        const HttpResponse response = syncWait(client.send(get(server.url(u"/cut"_s))));
        EXPECT_EQ(response.error, HttpError::Network) << c.name;
        EXPECT_FALSE(response.ok()) << c.name;
        EXPECT_EQ(response.status, 200) << c.name;
        EXPECT_EQ(response.bodyBytes, c.cutAfter) << c.name;
    }
}

TEST(HttpClient, BodyLimitIsEnforced)
{
    struct Case {
        bool chunked;
        qint64 limit;
        HttpError expected;
    };
    // The limit itself is allowed: a body of 1000 bytes passes at 1000 and fails at 999. Both
    // framings are needed because a chunked answer names no length, so the client learns its size
    // only by adding up.
    const Case cases[] = {
        {false, 999, HttpError::BodyTooLarge}, // refused on the declared length
        {true, 999, HttpError::BodyTooLarge},  // refused while counting
        {false, 1000, HttpError::None},
        {true, 1000, HttpError::None},
    };
    HttpTestServer server;
    HttpTestResponse plain{.body = pattern(1000)};
    HttpTestResponse chunked{.body = pattern(1000), .chunked = true, .pieceSize = 100};
    server.route("GET", u"/plain"_s, plain);
    server.route("GET", u"/chunked"_s, chunked);
    HttpClient client;
    for (const Case &c : cases) {
        HttpRequest request = get(server.url(c.chunked ? u"/chunked"_s : u"/plain"_s));
        request.maxBodyBytes = c.limit;
        const HttpResponse response = syncWait(client.send(request));
        EXPECT_EQ(response.error, c.expected) << c.chunked << ' ' << c.limit;
    }
}

// A sender faster than the limit: the client must stop at the limit, not after whatever its
// buffers took in meanwhile, however the body is framed and whatever the request's kind, and
// the connection must close.
//
// How far the sender itself gets is not this client's to bound. Qt's network thread reads a
// body on past the reply's read buffer for as long as the socket has bytes (chunk after chunk,
// or read after read), and the abort waits in that thread's queue meanwhile: on a busy machine
// a sender that outpaces the thread is stopped only when it pauses. The read buffer set on each
// reply keeps that from happening on most runs, but not on every one, so the test holds the
// client to what its own code is handed and to the connection closing.
TEST(HttpClient, BodyLimitHoldsAgainstAFlood)
{
    // This is 1048576 bytes, which 16 pieces of 64 KB fill exactly.
    constexpr qint64 kLimit = 1 << 20;
    const QByteArray piece = pattern(64 * 1024);
    struct Case {
        const char *method;
        bool toMemory;
        bool chunked;
    };
    const Case cases[] = {
        {"GET", true, false}, {"GET", false, false}, {"POST", true, false}, // a request with a body starts apart in Qt
        {"GET", true, true},  {"GET", false, true},  {"POST", true, true},
    };
    // Whether each case's connection closed.
    struct Flow {
        // Set on the server's thread and read on the test's, hence atomic.
        std::atomic<bool> closed = false;
    };
    std::array<Flow, std::size(cases)> flows;

    // The server runs on a thread of its own, as a real sender does, so it writes whenever
    // the socket takes more, whatever the client's threads are doing.
    QThread serverThread;
    // Lives on the server's thread and serves as the address for calls that have to run there.
    QObject onServerThread;
    onServerThread.moveToThread(&serverThread);
    serverThread.start();
    std::unique_ptr<HttpTestServer> server;
    // The server has to be created on the thread whose event loop will serve its sockets. The
    // blocking call also makes sure that it exists before the routes below are set.
    QMetaObject::invokeMethod(
        &onServerThread, [&] { server = std::make_unique<HttpTestServer>(); }, Qt::BlockingQueuedConnection);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Flow &flow = flows[i];
        const bool chunked = cases[i].chunked;
        // The flow is captured by reference, as it lies in an array that outlives the server; the
        // piece and the flag are copied, since the flag ends with this pass of the loop.
        server->route({}, u"/flood/%1"_s.arg(i), [&flow, piece, chunked](const HttpTestRequest &, HttpTestReply &reply) {
            // The server's own pause, so that a network thread reading on runs dry.
            constexpr qint64 kGiveUpAfter = 64 * kLimit;
            // The lambda below can still be called when the reply is gone or its connection
            // closed, so it tests both before it writes. It also stops at 64 times the limit.
            QPointer<HttpTestReply> out(&reply);
            auto more = [out, piece] {
                if (out && out->isOpen() && out->bodyBytesWritten() < kGiveUpAfter)
                    out->write(piece);
            };
            // Writing one piece when the last has drained keeps the sender as fast as the socket
            // takes data, without piling up the whole flood in memory. The first piece is written
            // by hand further down to set this going.
            QObject::connect(&reply, &HttpTestReply::drained, &reply, more);
            QObject::connect(&reply, &HttpTestReply::closed, &reply, [&flow] { flow.closed = true; });
            if (chunked)
                reply.writeHead(200);
            else
                reply.writeHeadUntilClose(200);
            more();
        });
    }
    // Declared after the thread, the server and the flows, so it runs before any of them is
    // destroyed, and before the client in the code, so the client goes first. The server is
    // destroyed on its own thread while that thread's loop still runs; only then is the thread
    // told to quit and waited for, as a QThread must not be destroyed while running.
    const auto stopServer = qScopeGuard([&] {
        QMetaObject::invokeMethod(&onServerThread, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    });

    HttpClient client;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const std::string name = std::string(c.method) + (c.toMemory ? " to memory" : " to a receiver") +
                                 (c.chunked ? ", chunked" : ", until close");
        HttpRequest request = get(server->url(u"/flood/%1"_s.arg(i)));
        request.method = c.method;
        if (request.method == "POST")
            request.body = "{}";
        request.maxBodyBytes = kLimit;
        // With silence allowed without end, an inactivity time-out cannot step in for the body
        // limit.
        request.inactivityTimeoutMs = 0;
        // Stays 0 when the body goes to memory, just as the response's body is what the check
        // measures in that case, so both size checks can run for each case.
        qint64 delivered = 0;
        if (!c.toMemory) {
            request.onBodyChunk = [&](const QByteArray &chunk) {
                delivered += chunk.size();
                return true;
            };
        }
        const HttpResponse response = syncWait(client.send(request));
        EXPECT_EQ(response.error, HttpError::BodyTooLarge) << name;
        EXPECT_LE(response.body.size(), kLimit) << name;
        EXPECT_LE(delivered, kLimit) << name;

        // The abort closes the connection once Qt's network thread takes it in.
        EXPECT_TRUE(QTest::qWaitFor([&] { return flows[i].closed.load(); }, 30'000))
            << name << ": the connection stayed open";
    }
}

TEST(HttpClient, StreamsABodyToAFileOnlyWhenItArrivesWhole)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"movie.ts"_s);
    const QByteArray movie = pattern(200'000);
    HttpTestServer server;
    server.route("GET", u"/movie.ts"_s, HttpTestResponse{.body = movie, .pieceSize = 16384});
    // Three pieces of 10'000 bytes arrive before the cut, so the download fails after data has
    // come in and not at its start.
    HttpTestResponse broken{.body = pattern(50'000), .pieceSize = 10'000, .cutAfter = 30'000};
    server.route("GET", u"/broken.ts"_s, broken);
    HttpClient client;

    HttpRequest request = get(server.url(u"/movie.ts"_s));
    request.bodyFile = target;
    const HttpResponse done = syncWait(client.send(request));
    EXPECT_TRUE(done.ok());
    // A body that goes to a file is not kept in memory as well; bodyBytes is then what tells its
    // size.
    EXPECT_TRUE(done.body.isEmpty());
    EXPECT_EQ(done.bodyBytes, movie.size());
    EXPECT_EQ(readFile(target), movie);
    EXPECT_EQ(filesIn(dir.path()), QStringList{u"movie.ts"_s});

    // A failed download leaves the earlier file as it was and no partial file beside it.
    request.url = server.url(u"/broken.ts"_s);
    // Only the address was changed, so this request still aims at movie.ts, which holds the result
    // of the first download. That is the file a failure must not touch.
    const HttpResponse failed = syncWait(client.send(request));
    EXPECT_EQ(failed.error, HttpError::Network);
    EXPECT_EQ(readFile(target), movie);
    EXPECT_EQ(filesIn(dir.path()), QStringList{u"movie.ts"_s});

    // An error answer never becomes the file; its text stays readable in the response.
    request.url = server.url(u"/missing.ts"_s);
    request.bodyFile = dir.filePath(u"missing.ts"_s);
    const HttpResponse missing = syncWait(client.send(request));
    EXPECT_EQ(missing.status, 404);
    // The text is what the test server answers for a path without a route.
    EXPECT_EQ(missing.body, "no route");
    EXPECT_EQ(filesIn(dir.path()), QStringList{u"movie.ts"_s});

    // A file that cannot be written is reported, not taken for success.
    request.url = server.url(u"/movie.ts"_s);
    // The folder does not exist, and the client is expected to report that and not to create it.
    request.bodyFile = dir.filePath(u"no-such-folder/movie.ts"_s);
    EXPECT_EQ(syncWait(client.send(request)).error, HttpError::WriteFailed);
}

TEST(HttpClient, HooksDecorateEveryRequestIncludingRedirectHops)
{
    HttpTestServer server;
    server.route("GET", u"/start"_s, HttpTestResponse::redirect("/end"));
    server.route("GET", u"/end"_s, HttpTestResponse{.body = "done"});
    HttpClient client;
    // Hooks get the request by reference and change it before it is sent. They run again for the
    // redirected request, so each has to give the right result when applied to either.
    client.addRequestHook([](HttpRequest &request) { request.setHeader("User-Agent", "Tivalo-Test/1"); });
    client.addRequestHook([](HttpRequest &request) {
        QUrlQuery query(request.url);
        // Removing the item before adding it keeps the hook repeatable: an address that already
        // carries the key ends with one copy of it, not two.
        query.removeAllQueryItems(u"api_key"_s);
        query.addQueryItem(u"api_key"_s, u"k-123"_s);
        request.url.setQuery(query);
    });

    const HttpResponse response = syncWait(client.send(get(server.url(u"/start"_s))));
    EXPECT_TRUE(response.ok());
    ASSERT_EQ(server.requests().size(), 2);
    for (const HttpTestRequest &seen : server.requests()) {
        EXPECT_EQ(seen.header("User-Agent"), "Tivalo-Test/1") << seen.path.toStdString();
        // Compares the full list of values, so a key that was added twice would fail here although
        // each copy is right.
        EXPECT_EQ(seen.query.allQueryItemValues(u"api_key"_s), QStringList{u"k-123"_s}) << seen.path.toStdString();
    }
}

// A body sent compressed reads as Qt's client read it: inflated, whatever its framing, unless
// the caller named its own codings; a compressed stream cut short or corrupt is a failure,
// never a shorter body.
TEST(HttpClient, ContentCodedBodiesAreInflated)
{
    const QByteArray json = "[]"; // a tiny body grows when deflated: its declared length is not the body's
    const QByteArray page = pattern(300'000);
    const QByteArray gzipped = gzipBytes(page);
    QByteArray corrupt = gzipped;
    // Two neighbouring bytes in the middle have their bits turned over. The length stays the same,
    // so only decoding the stream can find the damage.
    corrupt[corrupt.size() / 2] = char(~corrupt.at(corrupt.size() / 2));
    corrupt[corrupt.size() / 2 + 1] = char(~corrupt.at(corrupt.size() / 2 + 1));
    struct Case {
        const char *name;
        HttpTestResponse answer;
        QByteArray acceptEncoding; // the caller's own, when set
        HttpError error;
        QByteArray body;
        QByteArray method = "GET";
    };
    // qCompress puts a four-byte length before its zlib stream; mid(4) takes that off and leaves
    // what the deflate coding names. The gzip trailer is eight bytes, a checksum and a length, so
    // cutting six leaves the compressed data whole and still has to fail. The names "GZIP" and
    // "x-gzip" mean the same as "gzip", and two members one after the other read as one body.
    const Case cases[] = {
        {"an empty body", {.headers = {{"Content-Encoding", "gzip"}}}, {}, HttpError::None, {}},
        {"no body for HEAD", {.headers = {{"Content-Encoding", "gzip"}}, .body = gzipped}, {}, HttpError::None, {}, "HEAD"},
        {"no body for 204", {.status = 204, .headers = {{"Content-Encoding", "gzip"}}}, {}, HttpError::None, {}},
        {"deflate", {.headers = {{"Content-Encoding", "deflate"}}, .body = qCompress(json).mid(4)}, {}, HttpError::None, json},
        {"gzip in pieces", {.headers = {{"Content-Encoding", "gzip"}}, .body = gzipped, .pieceSize = 1000}, {}, HttpError::None, page},
        {"gzip in chunks", {.headers = {{"Content-Encoding", "GZIP"}}, .body = gzipped, .chunked = true, .pieceSize = 4000}, {}, HttpError::None, page},
        {"gzip until the connection ends", {.headers = {{"Content-Encoding", "x-gzip"}}, .body = gzipped, .untilClose = true}, {}, HttpError::None, page},
        {"two gzip members", {.headers = {{"Content-Encoding", "gzip"}}, .body = gzipBytes("first,") + gzipBytes("second")}, {}, HttpError::None, "first,second"},
        {"the caller's own codings", {.headers = {{"Content-Encoding", "gzip"}}, .body = gzipped}, "gzip", HttpError::None, gzipped},
        {"gzip cut before its trailer", {.headers = {{"Content-Encoding", "gzip"}}, .body = gzipped.first(gzipped.size() - 6)}, {}, HttpError::Network, {}},
        {"corrupt gzip", {.headers = {{"Content-Encoding", "gzip"}}, .body = corrupt}, {}, HttpError::Network, {}},
        {"bytes after the stream", {.headers = {{"Content-Encoding", "deflate"}}, .body = qCompress(json).mid(4) + "tail"}, {}, HttpError::Network, {}},
    };
    HttpClient client;
    for (const Case &c : cases) {
        HttpTestServer server;
        server.route(c.method, u"/list"_s, c.answer);
        HttpRequest request = get(server.url(u"/list"_s));
        request.method = c.method;
        // Set only for the case that names its own codings. The client then passes the body on as
        // it was sent, which is why that case expects the compressed bytes.
        if (!c.acceptEncoding.isEmpty())
            request.setHeader("Accept-Encoding", c.acceptEncoding);
        const HttpResponse response = syncWait(client.send(request));
        EXPECT_EQ(response.error, c.error) << c.name << ": " << response.errorMessage.toStdString();
        // On a failure only the error is compared; what the body holds then is not laid down here.
        if (c.error == HttpError::None) {
            EXPECT_EQ(response.body, c.body) << c.name;
            // The length of the bytes sent is not the inflated body's; a body passed on as sent keeps it.
            if (c.acceptEncoding.isEmpty())
                EXPECT_TRUE(response.header("Content-Length").isEmpty() || c.body.isEmpty()) << c.name;
            else
                EXPECT_EQ(response.header("Content-Length"), QByteArray::number(c.answer.body.size())) << c.name;
        }
        ASSERT_EQ(server.requests().size(), 1) << c.name;
        // Without a choice by the caller the request offers the two codings that the cases above
        // have inflated.
        EXPECT_EQ(server.requests().first().header("Accept-Encoding"),
                  c.acceptEncoding.isEmpty() ? QByteArray("gzip, deflate") : c.acceptEncoding)
            << c.name;
    }
}

// A small compressed body that inflates to far more than the limit is stopped a piece after
// the limit, never inflated whole first.
TEST(HttpClient, AnInflatedBodyIsHeldToItsLimitPieceByPiece)
{
    constexpr qint64 kLimit = 1 << 20;
    const QByteArray bomb = gzipBytes(QByteArray(64 * 1024 * 1024, '\0')); // some 64 KB
    HttpTestServer server;
    server.route("GET", u"/bomb"_s, HttpTestResponse{.headers = {{"Content-Encoding", "gzip"}}, .body = bomb});
    HttpClient client;
    // Memory and receiver are tried in turn, as the limit has to hold for both ways a body is
    // handed over.
    for (const bool toMemory : {true, false}) {
        HttpRequest request = get(server.url(u"/bomb"_s));
        request.maxBodyBytes = kLimit;
        qint64 delivered = 0;
        qint64 largestPiece = 0;
        if (!toMemory) {
            request.onBodyChunk = [&](const QByteArray &chunk) {
                delivered += chunk.size();
                largestPiece = std::max<qint64>(largestPiece, chunk.size());
                return true;
            };
        }
        const HttpResponse response = syncWait(client.send(request));
        EXPECT_EQ(response.error, HttpError::BodyTooLarge) << toMemory;
        EXPECT_LE(response.body.size(), kLimit) << toMemory;
        EXPECT_LE(delivered, kLimit) << toMemory;
        // No chunk may be larger than the read-ahead size, which is what bounds the memory that
        // inflating takes at one time.
        EXPECT_LE(largestPiece, request.readAheadBytes) << toMemory;
        // The count may pass the limit by at most one piece: the piece that crosses it has already
        // been inflated and counted when the client refuses it. The bytes handed over, checked
        // above, stay within the limit.
        EXPECT_LE(response.bodyBytes, kLimit + request.readAheadBytes) << toMemory;
    }
}

// The headers Qt's client adds to a request that names none, which servers may answer by
// (an Xtream panel that refuses a request without a user agent), go with every request.
TEST(HttpClient, RequestsCarryTheHeadersQtsClientAdds)
{
    HttpTestServer server;
    server.route("GET", u"/who"_s, HttpTestResponse{.body = "me"});
    HttpClient client;
    QUrl overQt = server.url(u"/who"_s);
    overQt.setUserName(u"viewer"_s); // an address with a user goes over Qt's client
    ASSERT_TRUE(syncWait(client.send(get(overQt))).ok());
    ASSERT_TRUE(syncWait(client.send(get(server.url(u"/who"_s)))).ok());
    ASSERT_EQ(server.requests().size(), 2);
    // The requests ran one after the other, so the first record is that of Qt's client and the
    // last that of the client's own connection.
    const HttpTestRequest qt = server.requests().first();
    const HttpTestRequest own = server.requests().last();
    for (const char *name : {"User-Agent", "Accept-Language"}) {
        EXPECT_FALSE(own.header(name).isEmpty()) << name;
        // Compares with what Qt just sent and not with fixed text, so the test follows the Qt
        // version and the locale it runs with.
        EXPECT_EQ(own.header(name), qt.header(name)) << name;
    }
    EXPECT_TRUE(qt.header("Accept-Encoding").contains("gzip"));
    EXPECT_EQ(own.header("Accept-Encoding"), "gzip, deflate");
    // A GET without a body must not announce a length.
    EXPECT_TRUE(own.header("Content-Length").isEmpty());
}

// An address that names a user and its password is answered by the server's challenge, as
// Qt's client does; the password never travels before the server asks for it.
TEST(HttpClient, AnAddressWithAUserAnswersTheServersChallenge)
{
    HttpTestServer server;
    // Basic authentication sends the user and the password, joined by a colon, in base64.
    const QByteArray expected = "Basic " + QByteArray("viewer:s3cret").toBase64();
    server.route("GET", u"/guarded"_s, [expected](const HttpTestRequest &request, HttpTestReply &reply) {
        // The first request comes without the header and gets the 401 that names the scheme; the
        // repeated one carries it and gets in. The server records both, which lets the last check
        // look at the first one alone.
        if (request.header("Authorization") == expected)
            reply.send(200, "inside");
        else
            reply.send(401, "who are you", {{"WWW-Authenticate", "Basic realm=\"panel\""}});
    });
    HttpClient client;
    QUrl url = server.url(u"/guarded"_s);
    url.setUserInfo(u"viewer:s3cret"_s);
    const HttpResponse response = syncWait(client.send(get(url)));
    EXPECT_TRUE(response.ok()) << response.status << ' ' << response.errorMessage.toStdString();
    EXPECT_EQ(response.body, "inside");
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_TRUE(server.requests().first().header("Authorization").isEmpty());
}

// A burst of requests to one origin opens at most six connections: the rest wait for a turn
// and then travel over the connections kept. A request cancelled while it waits is never sent.
TEST(HttpClient, ABurstToOneOriginSharesSixConnections)
{
    HttpTestServer server;
    server.setKeepAlive(true);
    // Keeps each reply open without answering, so its connection stays taken. The pointers turn
    // null when a reply goes away, for which the answering loop checks.
    QList<QPointer<HttpTestReply>> held;
    server.route("GET", u"/slow*"_s, [&held](const HttpTestRequest &, HttpTestReply &reply) { held.append(&reply); });
    HttpClient client;
    constexpr int kRequests = 10;
    // Sized before the tasks start, since each writes its result by index from inside a coroutine.
    // An empty optional marks a request that has not finished.
    std::vector<std::optional<HttpResponse>> results(kRequests);
    CancelToken cancelLast;
    // The coroutine reads its captures through the lambda object, so that object has to stay in
    // place until the tasks are done; a temporary lambda would be gone at the first suspension.
    // The index is a parameter and is copied into the coroutine's frame.
    auto run = [&](int i) -> QCoro::Task<void> {
        // The last of the ten can be cancelled. Six requests take the connections before it, so it
        // is still waiting for a turn when the cancel comes.
        CancelToken *cancel = i == kRequests - 1 ? &cancelLast : nullptr;
        results[size_t(i)] = co_await client.send(get(server.url(u"/slow/%1"_s.arg(i))), cancel);
    };
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < kRequests; ++i)
        tasks.push_back(run(i));
    ASSERT_TRUE(waitUntil([&] { return held.size() == 6; }));
    // Reaching six is not enough: the short wait gives a seventh request the chance to show up if
    // the limit did not hold.
    QTest::qWait(50);
    EXPECT_EQ(held.size(), 6);
    EXPECT_EQ(server.openConnections(), 6);
    cancelLast.cancel();

    const auto allDone = [&] {
        return std::all_of(results.begin(), results.end(), [](const auto &r) { return r.has_value(); });
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Takes the list out and leaves an empty one, because answering frees connections and
            // the waiting requests then add new replies. Those are answered on a later call of
            // this condition, which qWaitFor repeats until each result is set.
            for (const QPointer<HttpTestReply> &reply : std::exchange(held, {})) {
                if (reply)
                    reply->send(200, "ok");
            }
            return allDone();
        },
        5000));
    for (int i = 0; i < kRequests - 1; ++i)
        EXPECT_TRUE(results[size_t(i)]->ok()) << i << ' ' << results[size_t(i)]->errorMessage.toStdString();
    EXPECT_EQ(results.back()->error, HttpError::Cancelled);
    // Of ten requests six go out at once, three follow over the kept connections and the cancelled
    // one is not sent: nine recorded on six connections.
    EXPECT_EQ(server.requests().size(), kRequests - 1);
    EXPECT_EQ(server.connectionsAccepted(), 6);
}

TEST(HttpClient, ConnectionFailureKeepsCredentialsOutOfTheMessage)
{
    quint16 closedPort = 0;
    {
        // Listening on port 0 gets a free port from the system. The probe closes at the end of
        // this block, so nothing is expected to listen there and the connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    HttpClient client;
    // The password stands in the path and in the query, so an error text that quoted either part
    // of the address would give it away.
    const QUrl url(u"http://127.0.0.1:%1/live/someuser/s3cretpass/1.ts?password=s3cretpass"_s.arg(closedPort));
    const HttpResponse response = syncWait(client.send(get(url)));
    EXPECT_EQ(response.error, HttpError::Network);
    EXPECT_FALSE(response.errorMessage.isEmpty());
    EXPECT_FALSE(response.errorMessage.contains(u"s3cretpass"_s)) << response.errorMessage.toStdString();
}

// A request with a body goes over the client's own connection: each framing of an answer
// reads as it does over Qt's, and a kept connection carries the next request.
TEST(HttpClient, RequestsWithABodyReadEveryFramingOverKeptConnections)
{
    HttpTestServer server;
    server.setKeepAlive(true);
    struct Case {
        const char *path;
        HttpTestResponse answer;
    };
    HttpTestResponse chunked{200, {}, pattern(3000)};
    chunked.chunked = true;
    chunked.pieceSize = 1000;
    HttpTestResponse untilClose{200, {}, pattern(2000)};
    untilClose.untilClose = true;
    untilClose.pieceSize = 500;
    HttpTestResponse large{201, {{"Content-Type", "application/json"}}, pattern(300'000)};
    // The first six requests share one connection, as each answer before "/until-close" marks its
    // own end. That one ends with its connection, so the last request needs a second, which makes
    // the two counted at the end.
    const Case cases[] = {
        {"/plain", {200, {{"X-Row", "1"}}, "plain"}},
        {"/chunked", chunked},
        {"/none", {204}},
        {"/missing", {404, {}, "no such row"}},
        {"/large", large},
        {"/until-close", untilClose}, // ends its connection: the next request opens another
        {"/plain", {200, {{"X-Row", "1"}}, "plain"}},
    };
    for (const Case &c : cases)
        server.route("POST", QString::fromLatin1(c.path), c.answer);

    HttpClient client;
    const QByteArray body = pattern(200'000); // larger than one socket write
    for (const Case &c : cases) {
        // The query must arrive as written, with its comma not encoded, while the route is found
        // by the path alone.
        HttpRequest request = post(server.url(QString::fromLatin1(c.path) + u"?on_conflict=a,b"_s), body);
        request.setHeader("Content-Type", "application/json");
        const HttpResponse response = syncWait(client.send(request));
        EXPECT_EQ(response.error, HttpError::None) << c.path << ": " << response.errorMessage.toStdString();
        EXPECT_EQ(response.status, c.answer.status) << c.path;
        EXPECT_EQ(response.body, c.answer.body) << c.path;
        EXPECT_EQ(response.bodyBytes, c.answer.body.size()) << c.path;
        for (const auto &[name, value] : c.answer.headers)
            EXPECT_EQ(response.header(name), value) << c.path;
        const HttpTestRequest seen = server.requests().last();
        EXPECT_EQ(seen.target, QByteArray(c.path) + "?on_conflict=a,b");
        EXPECT_EQ(seen.body, body) << c.path;
        EXPECT_EQ(seen.header("Content-Type"), "application/json");
        // The port belongs in the Host header because it is not the scheme's default one.
        EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    }
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

// A kept connection the server closes as the next request arrives is replaced once; a new
// connection closed without an answer is a failure, not tried again.
TEST(HttpClient, AKeptConnectionClosedUnderARequestIsReplacedOnce)
{
    RawServer server([](QTcpSocket &socket, int connection, int request, const QByteArray &body) {
        // The second request on the first connection is read and then met with a close. The client
        // sends it again on a new connection, where it is request 1 of connection 2 and gets its
        // answer.
        if (connection == 1 && request == 2) {
            socket.close(); // idle too long, as the server sees it
            return;
        }
        if (body == "drop") {
            socket.close();
            return;
        }
        // The stated length ends the answer without closing, so the connection can be kept for the
        // next request.
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
    HttpClient client;
    const HttpResponse first = syncWait(client.send(post(server.url(u"/a"_s), "first")));
    EXPECT_EQ(first.body, "first") << first.errorMessage.toStdString();
    const HttpResponse second = syncWait(client.send(post(server.url(u"/a"_s), "second")));
    EXPECT_EQ(second.error, HttpError::None) << second.errorMessage.toStdString();
    EXPECT_EQ(second.body, "second");
    EXPECT_EQ(server.connections(), 2);

    // Closes on the first request of a new connection. The single connection counted below shows
    // that the client did not repeat it: just a kept connection may have gone stale, so only there
    // is a second try due.
    RawServer dropping([](QTcpSocket &socket, int, int, const QByteArray &) { socket.close(); });
    const HttpResponse dropped = syncWait(client.send(post(dropping.url(u"/a"_s), "x")));
    EXPECT_EQ(dropped.error, HttpError::Network);
    EXPECT_FALSE(dropped.errorMessage.isEmpty());
    EXPECT_EQ(dropping.connections(), 1);
}

// The head goes out as Qt's client writes it: the path's redundant separators and dot
// segments resolved (a base URL with a trailing slash joined to "/rows" must not read as an
// authority), and a header value with a line break not written, which would end the head
// early and pass its rest off as another header.
TEST(HttpClient, RequestsWithABodyWriteTheHeadAsQtWould)
{
    HttpTestServer server;
    server.route("", u"/rows*"_s, HttpTestResponse{201});
    HttpClient client;
    // The root address ends in a slash and the added text starts with one, so the path begins with
    // two. It also holds a "." and a ".." segment and an encoded comma, which each have to come
    // out as Qt writes them.
    const QUrl url(server.url(u"/"_s).toString() + u"/rows/./a/../b?x=1&y=a%2Cb"_s);
    QUrl overQt = url;
    overQt.setUserName(u"viewer"_s); // an address with a user goes over Qt's client
    ASSERT_EQ(syncWait(client.send(get(overQt))).status, 201);
    // The expected target is read from the request Qt's client has just sent, so no fixed text has
    // to follow Qt's rules.
    const QByteArray qtTarget = server.requests().last().target;
    HttpRequest request = post(url, "{}");
    // The header is left out as a whole: neither the part after the line break nor the name before
    // it may reach the server.
    request.setHeader("X-Note", "a\r\nX-Injected: yes");
    // A length given by the caller must not stand: the body is 2 bytes long, and with a length of
    // 1 the server would read half of it.
    request.setHeader("Content-Length", "1");
    const HttpResponse response = syncWait(client.send(request));
    EXPECT_EQ(response.status, 201) << response.errorMessage.toStdString();
    const HttpTestRequest seen = server.requests().last();
    EXPECT_EQ(seen.target, qtTarget);
    EXPECT_TRUE(seen.target.startsWith("/rows")) << seen.target.constData();
    EXPECT_TRUE(seen.header("X-Injected").isEmpty());
    EXPECT_TRUE(seen.header("X-Note").isEmpty());
    EXPECT_EQ(seen.body, "{}");
    // A body without a type gets the one Qt's client gives it.
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
}

// Time-outs and cancelling end a request with a body as any other, its connection dropped.
TEST(HttpClient, RequestsWithABodyTimeOutAndCancel)
{
    HttpTestServer server;
    server.setKeepAlive(true);
    server.route("POST", u"/silent"_s, [](const HttpTestRequest &, HttpTestReply &) {});
    ManualTime time;
    HttpClient client(time.scheduler);
    for (const bool cancel : {false, true}) {
        HttpRequest request = post(server.url(u"/silent"_s), "x=1");
        request.timeoutMs = 300;
        CancelToken token;
        // The server keeps its records over both passes, so the wait looks for one request more
        // than before.
        const int before = int(server.requests().size());
        auto task = client.send(request, &token);
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == before + 1; }));
        if (cancel)
            token.cancel();
        else
            time.scheduler.advance(300);
        const HttpResponse response = syncWait(std::move(task));
        EXPECT_EQ(response.error, cancel ? HttpError::Cancelled : HttpError::Timeout);
        // The server would keep the connection open, so it closes only because the client drops
        // it: a late answer must not be taken for that of a following request.
        EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; })) << cancel;
    }
}

// Requests travel over TLS only to a server whose certificate checks out; a kept TLS
// connection carries the next request.
TEST(HttpClient, RequestsTravelOverTlsOnlyToATrustedServer)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    // The certificate is made for this test and trusted by nobody until the TrustedForTest object
    // further down.
    const TestTlsIdentity identity = TestTlsIdentity::make();
    HttpTestServer server(identity);
    server.setKeepAlive(true);
    server.route("", u"/rows"_s, [](const HttpTestRequest &request, HttpTestReply &reply) {
        reply.send(200, request.method + ' ' + request.body);
    });
    HttpClient client;
    // A request without a body and one with a body are both tried, since each has to stop before
    // it sends anything.
    for (const QByteArray method : {"GET", "POST"}) {
        HttpRequest request = get(server.url(u"/rows"_s));
        request.method = method;
        if (method == "POST")
            request.body = "secret=1";
        const HttpResponse untrusted = syncWait(client.send(request));
        EXPECT_EQ(untrusted.error, HttpError::Network) << method.constData();
        EXPECT_TRUE(untrusted.errorMessage.startsWith(u"SSL handshake failed"_s))
            << method.constData() << ' ' << untrusted.errorMessage.toStdString();
        // The handshake fails before the head is written, so the server has recorded nothing,
        // neither the address nor the body.
        EXPECT_TRUE(server.requests().isEmpty()) << method.constData();
    }

    // Created only after the refusals have been checked, and kept in a variable so that it lives
    // to the end of the test.
    TrustedForTest trusted(identity.certificate);
    // Failed handshakes count as accepted connections too. Starting from this number lets the last
    // check ask for exactly one new connection for the three requests, with and without a body.
    const int refused = server.connectionsAccepted();
    for (const QByteArray method : {"GET", "POST", "GET"}) {
        HttpRequest request = get(server.url(u"/rows"_s));
        request.method = method;
        if (method == "POST")
            request.body = "secret=1";
        const HttpResponse response = syncWait(client.send(request));
        EXPECT_TRUE(response.ok()) << method.constData() << ' ' << response.errorMessage.toStdString();
        EXPECT_EQ(response.body, method + ' ' + request.body);
    }
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.connectionsAccepted(), refused + 1);
}
