/*
 * Checks the local stream proxy from the outside: a test server plays the upstream, `wrap` turns
 * its address into a local URL with a proof, and `fetch` sends that target to the proxy's port,
 * reads until the proxy closes and hands back an answer to compare with what the upstream holds.
 * The request parser and the address check are also called directly, with a fixed token and no
 * socket. The proof binds the address and the user agent to the token of one service, so a target
 * built by hand needs `withProof` with that service's token.
 */
#include "playback/proxy/ts_proxy_service.h"
#include "playback/proxy/ts_proxy_request.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "support/fake_ts_upstream.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"
#include "support/test_tls.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kToken = "0123456789abcdef0123456789abcdef";

QByteArray base64Url(const QByteArray &text)
{
    return text.toBase64(QByteArray::Base64UrlEncoding);
}

// `target` with the proof of its `u` and `ua` under `token` added, as `wrap` writes it.
QByteArray withProof(const QByteArray &target, const QByteArray &token = kToken)
{
    // A target without a query gets '?' and the proof of two empty values. So "/ts" alone gets
    // past the proof check and is refused for its missing address, with 400 and not 403.
    const qsizetype question = target.indexOf('?');
    const QByteArrayView query = question < 0 ? QByteArrayView() : QByteArrayView(target).sliced(question + 1);
    return target + (question < 0 ? '?' : '&') + "t="
           + TsProxyCheck::proof(token, TsProxyCheck::queryValue(query, "u").value_or(QByteArray()),
                                 TsProxyCheck::queryValue(query, "ua").value_or(QByteArray()));
}

TsProxyTarget checkTarget(const QByteArray &target, const QByteArray &range = {})
{
    TsProxyRequest request;
    request.target = target;
    request.range = range;
    // Status 0 stands for an accepted request; otherwise it is the HTTP status of the refusal.
    return TsProxyCheck::check(request, kToken);
}

struct Answer {
    // Stays 0 when no complete head came, which matches no status the tests expect.
    int status = 0;
    QByteArray head; // status line and headers, lower-cased
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        // `head` is lower-cased, values included, so names have to be asked for in lower case and
        // values compared in it. A missing header and an empty one both give an empty result.
        for (const QByteArray &line : head.split('\n')) {
            if (line.startsWith(QByteArray(name + ':')))
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }
};

// Sends one raw request to the proxy and reads the answer until the proxy closes.
Answer fetch(quint16 port, const QByteArray &target, const QByteArray &extraHeaders = {})
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    EXPECT_TRUE(socket.waitForConnected(5000));
    // `extraHeaders` has to end in a line break of its own, as the blank line that closes the head
    // follows it directly.
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    // The end of the answer is the proxy closing the connection, not a length, so a proxy that
    // kept it open would fail here after 20 s. Reading goes on during the wait; bytes that came
    // together with the close are picked up after it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 20000));
    received += socket.readAll();
    Answer answer;
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return answer;
    answer.head = received.left(headEnd).toLower();
    answer.head.replace('\r', "");
    answer.body = received.mid(headEnd + 4);
    // "HTTP/1.1 " has 9 characters, so the three digits of the status start at offset 9.
    answer.status = received.mid(9, 3).toInt();
    return answer;
}

QByteArray localTarget(const QString &local)
{
    // Path and query go out percent-encoded as they stand in the URL; decoding here would turn %3D
    // into a bare '=' and alter what is sent. The port is left out, so a target can also be sent
    // to a later port of the service.
    const QUrl url(local);
    return url.path(QUrl::FullyEncoded).toLatin1() + '?' + url.query(QUrl::FullyEncoded).toLatin1();
}

QByteArray realStream()
{
    QFile file(QStringLiteral(TIVALO_FIXTURES_DIR) + u"/ts/muxjs_test-middle-pat-pmt.ts"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `body` in chunked framing: chunks of the given sizes (the last one takes the rest), sizes
// in upper and lower case hex, an extension on every other chunk, and a trailer.
QByteArray chunked(const QByteArray &body, const QList<qsizetype> &sizes)
{
    QByteArray out;
    qsizetype at = 0;
    // Sizes have to be above 0: a chunk of size 0 ends a chunked body, and the reader would take
    // the rest for something else. An empty body skips the loop and gives just the end marker and
    // the trailer.
    for (qsizetype i = 0; at < body.size(); ++i) {
        const qsizetype size = i < sizes.size() ? std::min(sizes[i], body.size() - at) : body.size() - at;
        QByteArray hex = QByteArray::number(size, 16);
        out += (i % 2 ? hex.toUpper() : hex) + (i % 2 ? ";name=\"value\"" : "") + "\r\n" + body.mid(at, size) + "\r\n";
        at += size;
    }
    return out + "0\r\nX-Checksum: 1\r\n\r\n";
}

// A route that sends a head with `headers` and then `bytes` exactly as given (framing and
// all), in pieces of `piece` bytes, and closes.
void rawRoute(HttpTestServer &server, const QString &path, const HttpTestHeaders &headers, const QByteArray &bytes,
              qsizetype piece = 777)
{
    server.route("GET", path, [headers, bytes, piece](const HttpTestRequest &, HttpTestReply &reply) {
        reply.writeHeadUntilClose(200, headers);
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            reply.write(bytes.mid(at, piece));
        reply.cutOff();
    });
}

} // namespace

TEST(TsProxyService, ShouldProxy)
{
    struct Case {
        const char *url;
        bool expected;
    };
    // The scheme and ".m3u8" are matched without regard to case, and ".m3u8" counts in the query
    // as well as in the path. Schemes other than http and https are left alone, and so are plain
    // file paths.
    const Case cases[] = {
        {"http://example.com/live/1.ts", true},
        {"HTTPS://example.com/live/1", true},
        {"http://example.com/play?format=.m3u8", false},
        {"http://example.com/index.M3U8", false},
        {"rtmp://example.com/live", false},
        {"udp://239.0.0.1:1234", false},
        {"/home/user/video.ts", false},
        {"file:///home/user/video.ts", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TsProxyService::shouldProxy(QString::fromUtf8(c.url)), c.expected) << c.url;
}

TEST(TsProxyService, ChecksEachRequest)
{
    const QByteArray u = base64Url("http://example.com/live/1.ts");
    struct Case {
        const char *name;
        QByteArray target;
        int status;
    };
    const QByteArray other = base64Url("http://example.com/live/2.ts");
    // The wrong proof below is this one with its first character replaced wherever it occurs, by
    // 'a' or, if it is an 'a', by 'b'. That keeps the length and surely changes the value, so the
    // case tests the content and not the length.
    const QByteArray proof = TsProxyCheck::proof(kToken, u, {});
    // Targets meant for 404 or 400 carry a valid proof, so the path or a value is the reason for
    // the refusal; those meant for 403 have the right path and a readable address. The proof
    // covers the user agent too, so adding one to a proven address is refused. %0D%0A and %09
    // become control characters once decoded, and an agent holding them is turned down, as it
    // would go into a header of the upstream request.
    const QList<Case> cases = {
        {"root path", withProof("/?u=" + u), 404},
        {"trailing slash", withProof("/ts/?u=" + u), 404},
        {"no token", "/ts?u=" + u, 403},
        {"wrong proof", "/ts?u=" + u + "&t=" + QByteArray(proof).replace(proof.at(0), proof.at(0) == 'a' ? 'b' : 'a'), 403},
        {"short proof", "/ts?u=" + u + "&t=0123", 403},
        // The token opens nothing by itself, nor does the proof of one address open another.
        {"the token itself", "/ts?u=" + u + "&t=" + kToken, 403},
        {"another address's proof", "/ts?u=" + other + "&t=" + proof, 403},
        {"a user agent added", "/ts?u=" + u + "&t=" + proof + "&ua=VLC", 403},
        {"another token's proof", withProof("/ts?u=" + u, QByteArray(kToken).replace('f', 'e')), 403},
        {"no upstream", withProof("/ts"), 400},
        {"not base64url", withProof("/ts?u=%2B%2F%2B%2F"), 400},
        {"not UTF-8", withProof("/ts?u=" + base64Url("http://example.com/\xff\xfe")), 400},
        {"file upstream", withProof("/ts?u=" + base64Url("file:///etc/passwd")), 400},
        {"data upstream", withProof("/ts?u=" + base64Url("data:video/mp2t,AAAA")), 400},
        {"qrc upstream", withProof("/ts?u=" + base64Url("qrc:/assets/data/ratings.tsv")), 400},
        {"user agent with a line break", withProof("/ts?u=" + u + "&ua=VLC%0D%0AX-Evil:%201"), 400},
        {"user agent with a tab", withProof("/ts?u=" + u + "&ua=VLC%09"), 400},
        {"fine", withProof("/ts?u=" + TsProxyCheck::formEncode(u) + "&ua=VLC+3.0"), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(checkTarget(c.target).status, c.status) << c.name;

    // Relies on the accepted case staying last in the list. Form decoding turns "VLC+3.0" into
    // "VLC 3.0", and the range is passed on as it came.
    const TsProxyTarget fine = checkTarget(cases.last().target, "bytes=100-");
    EXPECT_EQ(fine.upstream, QUrl(u"http://example.com/live/1.ts"_s));
    EXPECT_EQ(fine.userAgent, "VLC 3.0");
    EXPECT_EQ(fine.range, "bytes=100-");
}

TEST(TsProxyService, ReadsBoundedRequestHeads)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        TsProxyRequest::Read expected;
    };
    // A head without its closing blank line is incomplete, but one that has grown too long is
    // malformed even while unfinished, so the limit holds before the end of the head is seen.
    const QList<Case> cases = {
        {"complete", "GET /ts?a=b HTTP/1.1\r\nHost: x\r\nRange: bytes=0-\r\n\r\n", TsProxyRequest::Read::Complete},
        {"no headers", "GET /ts HTTP/1.0\r\n\r\n", TsProxyRequest::Read::Complete},
        {"unfinished", "GET /ts HTTP/1.1\r\nHost: x\r\n", TsProxyRequest::Read::Incomplete},
        {"not HTTP", "hello\r\n\r\n", TsProxyRequest::Read::Malformed},
        {"header without colon", "GET /ts HTTP/1.1\r\nHost x\r\n\r\n", TsProxyRequest::Read::Malformed},
        {"control character in a header", "GET /ts HTTP/1.1\r\nRange: a\x01\r\n\r\n", TsProxyRequest::Read::Malformed},
        {"too long", "GET /ts HTTP/1.1\r\nX: " + QByteArray(9000, 'a') + "\r\n\r\n", TsProxyRequest::Read::Malformed},
        {"too long, unfinished", "GET /ts HTTP/1.1\r\nX: " + QByteArray(9000, 'a'), TsProxyRequest::Read::Malformed},
    };
    for (const Case &c : cases) {
        TsProxyRequest request;
        EXPECT_EQ(TsProxyRequest::read(c.bytes, request), c.expected) << c.name;
    }
    TsProxyRequest request;
    ASSERT_EQ(TsProxyRequest::read(cases.first().bytes, request), TsProxyRequest::Read::Complete);
    EXPECT_EQ(request.target, "/ts?a=b");
    EXPECT_EQ(request.range, "bytes=0-");
}

TEST(TsProxyService, WrapsIntoALocalUrl)
{
    TsProxyService service;
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(service.token()).hasMatch());
    // 31 bytes in UTF-8, one more than a multiple of three, so the base64 text ends in two '=' and
    // the test can see how the fill is encoded. The non-ASCII letter and the space have to survive
    // the way there and back.
    const QString upstream = u"http://example.com/live/ü 1.ts"_s;
    const QString local = syncWait(service.wrap(upstream, u"VLC/3.0 (x)"_s));
    const QUrl url(local);
    EXPECT_EQ(url.scheme(), u"http");
    EXPECT_EQ(url.host(), u"127.0.0.1");
    EXPECT_EQ(url.port(), *service.port());
    EXPECT_EQ(url.path(), u"/ts");
    EXPECT_TRUE(local.contains(u"/ts?u="_s));
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    const QList<QByteArray> pairs = query.split('&');
    ASSERT_EQ(pairs.size(), 3);
    EXPECT_EQ(QByteArray::fromBase64(TsProxyCheck::formDecode(pairs[0].mid(2)), QByteArray::Base64UrlEncoding),
              upstream.toUtf8());
    EXPECT_TRUE(pairs[0].endsWith("%3D")); // "=" fill, percent-encoded
    // The proof of this address and agent, never the token itself.
    EXPECT_EQ(pairs[1], "t=" + TsProxyCheck::proof(service.token().toLatin1(), TsProxyCheck::formDecode(pairs[0].mid(2)),
                                                   "VLC/3.0 (x)"));
    EXPECT_FALSE(local.contains(service.token()));
    EXPECT_EQ(pairs[2], "ua=VLC%2F3.0+%28x%29");

    // An empty agent leaves the parameter out altogether instead of writing an empty one.
    const QString withoutAgent = syncWait(service.wrap(upstream, QString()));
    EXPECT_FALSE(withoutAgent.contains(u"ua="_s));
}

TEST(TsProxyService, AnswersRequests)
{
    HttpTestServer upstream;
    const QByteArray stream = realStream();
    ASSERT_FALSE(stream.isEmpty());
    upstream.route("GET", u"/live.ts"_s, [&](const HttpTestRequest &, HttpTestReply &reply) {
        // Bytes before the first packet: the filter in the path drops them.
        reply.writeHead(200, {{"Content-Type", "video/mp2t"}});
        reply.write("junk");
        reply.write(stream.left(5000));
        reply.write(stream.mid(5000));
        reply.end();
    });
    // Mixed case and a charset parameter: the playlist type has to be recognised all the same.
    upstream.route("GET", u"/index"_s, HttpTestResponse{200, {{"Content-Type", "application/vnd.apple.mpegURL; charset=utf-8"}}, "#EXTM3U\n"});
    upstream.route("GET", u"/missing"_s, HttpTestResponse{404, {{"Content-Type", "text/plain"}}, "no such stream"});
    upstream.route("GET", u"/broken"_s, HttpTestResponse{500, {}, "oops"});
    upstream.route("GET", u"/untyped"_s, HttpTestResponse{200, {}, stream.left(188 * 4)});
    // 206 comes back just for the exact range the test sends, so a proxy that dropped or altered
    // the header would show up as a 200.
    upstream.route("GET", u"/range"_s, [&](const HttpTestRequest &request, HttpTestReply &reply) {
        if (request.header("Range") == "bytes=188-")
            reply.send(206, stream.mid(188), {{"Content-Type", "video/mp2t"}});
        else
            reply.send(200, stream, {{"Content-Type", "video/mp2t"}});
    });
    upstream.route("GET", u"/hop"_s, HttpTestResponse::redirect("/live.ts"));
    upstream.route("GET", u"/loop"_s, HttpTestResponse::redirect("/loop"));
    upstream.route("GET", u"/to-file"_s, HttpTestResponse::redirect("file:///etc/passwd"));

    TsProxyService service;
    // Wrapping a path sends nothing upstream by itself; the comparison of request counts at the
    // end of the test relies on that.
    const auto target = [&](const QString &path, const QString &agent = QString()) {
        return localTarget(syncWait(service.wrap(upstream.url(path).toString(), agent)));
    };
    struct Case {
        const char *name;
        QString path;
        int status;
        QByteArray contentType;
        QByteArray body;
        QByteArray range = {};
    };
    const QList<Case> cases = {
        {"stream through the filter", u"/live.ts"_s, 200, "video/mp2t", stream},
        {"redirect followed", u"/hop"_s, 200, "video/mp2t", stream},
        {"upstream 404 passed with its body", u"/missing"_s, 404, "text/plain", "no such stream"},
        {"upstream 500", u"/broken"_s, 500, "", "oops"},
        {"no content type", u"/untyped"_s, 200, "video/mp2t", stream.left(188 * 4)},
        {"range forwarded", u"/range"_s, 206, "video/mp2t", stream.mid(188), "Range: bytes=188-\r\n"},
        {"redirect loop", u"/loop"_s, 502, "", ""},
        {"redirect to a file", u"/to-file"_s, 502, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = fetch(*service.port(), target(c.path), c.range);
        EXPECT_EQ(answer.status, c.status);
        if (!c.contentType.isEmpty()) {
            EXPECT_EQ(answer.header("content-type"), c.contentType);
        }
        EXPECT_EQ(answer.body.size(), c.body.size());
        EXPECT_TRUE(answer.body == c.body);
        EXPECT_EQ(answer.header("connection"), "close");
    }

    // A playlist is not streamed: the player is sent to the upstream address itself. The expected
    // address is lower-cased because `Answer` keeps its head in lower case.
    const Answer playlist = fetch(*service.port(), target(u"/index"_s));
    EXPECT_EQ(playlist.status, 302);
    EXPECT_EQ(playlist.header("location"), upstream.url(u"/index"_s).toEncoded().toLower());

    // Only the checked headers go upstream: the user agent asked for, and a range.
    fetch(*service.port(), target(u"/untyped"_s, u"Tivalo Test/1"_s), "Cookie: secret\r\n");
    // The last request the upstream saw is the one just fetched. "identity" asks for an
    // uncompressed body, in which the packets can be read and rewritten.
    const HttpTestRequest sent = upstream.requests().last();
    EXPECT_EQ(sent.header("User-Agent"), "Tivalo Test/1");
    EXPECT_TRUE(sent.header("Cookie").isEmpty());
    EXPECT_EQ(sent.header("Accept-Encoding"), "identity");

    // Answers without an upstream fetch.
    const QByteArray u = base64Url(upstream.url(u"/live.ts"_s).toEncoded());
    const QByteArray token = service.token().toLatin1();
    // Compared with the count at the end: the refusals in between must not reach the upstream at
    // all.
    const int before = int(upstream.requests().size());
    EXPECT_EQ(fetch(*service.port(), "/ts?u=" + u).status, 403);
    EXPECT_EQ(fetch(*service.port(), withProof("/?u=" + u, token)).status, 404);
    EXPECT_EQ(fetch(*service.port(), withProof("/ts?u=" + base64Url("file:///etc/passwd"), token)).status, 400);
    // An address the program never wrapped, with the token or with another address's proof.
    const QByteArray unwrapped = base64Url(upstream.url(u"/never-wrapped"_s).toEncoded());
    const QByteArray wrappedProof = QUrlQuery(QUrl(u"http://x"_s + QString::fromLatin1(target(u"/live.ts"_s))))
                                        .queryItemValue(u"t"_s)
                                        .toLatin1();
    EXPECT_EQ(fetch(*service.port(), "/ts?u=" + unwrapped + "&t=" + token).status, 403);
    EXPECT_EQ(fetch(*service.port(), "/ts?u=" + unwrapped + "&t=" + wrappedProof).status, 403);
    EXPECT_EQ(upstream.requests().size(), before);
}

TEST(TsProxyService, LogsNeitherUpstreamNorToken)
{
    HttpTestServer upstream;
    upstream.route("GET", u"/secret-path"_s, HttpTestResponse::redirect("/secret-path"));
    // Set up before the service, so that lines from its start are caught as well. The redirect
    // leads back to itself, which ends in a failure that is logged; finding that line shows that
    // the loop below has something to check.
    LogCapture log;
    TsProxyService service;
    const QString local = syncWait(service.wrap(upstream.url(u"/secret-path"_s).toString(), QString()));
    EXPECT_EQ(fetch(*service.port(), localTarget(local)).status, 502);
    EXPECT_TRUE(log.contains(u"TsProxy: upstream açılamadı"_s));
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(u"secret-path"_s)) << line.toStdString();
        EXPECT_FALSE(line.contains(service.token())) << line.toStdString();
    }
}

// A connection that sends no request, or only part of one, is dropped once its head has
// not come for 5 s of the service's time; until then it is left alone.
TEST(TsProxyService, DropsAConnectionWhoseRequestHeadDoesNotCome)
{
    HttpTestServer upstream;
    upstream.route("GET", u"/untyped"_s, HttpTestResponse{200, {}, QByteArray(188 * 3, 'x')});
    // Time moves for the service when the test advances it, so the 5 s limit is reached without
    // waiting and does not run out early on a slow machine.
    ManualClock clock;
    ManualScheduler scheduler(clock);
    TsProxyService service(scheduler);
    const QByteArray target = localTarget(syncWait(service.wrap(upstream.url(u"/untyped"_s).toString(), QString())));

    QTcpSocket silent;
    QTcpSocket halfSent;
    for (QTcpSocket *socket : {&silent, &halfSent}) {
        socket->connectToHost(u"127.0.0.1"_s, *service.port());
        ASSERT_TRUE(socket->waitForConnected(5000));
    }
    halfSent.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ASSERT_TRUE(halfSent.waitForBytesWritten(5000));
    // The proxy takes connections in the order they came: once a later one is answered, it
    // holds these two.
    ASSERT_EQ(fetch(*service.port(), target).status, 200);

    scheduler.advance(4000);
    ASSERT_EQ(fetch(*service.port(), target).status, 200); // the worker has seen the time
    EXPECT_EQ(silent.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(halfSent.state(), QAbstractSocket::ConnectedState);

    // 6 s in all, past the limit, where the 4 s before were still below it. The close reaches the
    // two sockets through the event loop some time later, so the test waits for both.
    scheduler.advance(2000);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return silent.state() == QAbstractSocket::UnconnectedState && halfSent.state() == QAbstractSocket::UnconnectedState;
    }, 10000));
    EXPECT_TRUE(silent.readAll().isEmpty());
    EXPECT_EQ(fetch(*service.port(), target).status, 200);
}

// Another user of the machine opens 2,000 connections to the port and sends nothing; under
// a handle limit that could not hold them twice, the player still gets its stream.
TEST(TsProxyService, PlaysWhileThousandsOfIdleConnectionsWait)
{
    const QByteArray stream = realStream();
    ASSERT_FALSE(stream.isEmpty());
    HttpTestServer upstream;
    upstream.route("GET", u"/live.ts"_s, HttpTestResponse{200, {{"Content-Type", "video/mp2t"}}, stream});
    TsProxyService service;
    const QByteArray target = localTarget(syncWait(service.wrap(upstream.url(u"/live.ts"_s).toString(), QString())));
    const quint16 port = *service.port();

    constexpr int kIdle = 2000;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The links to sockets and pipes lead to no file, and QDir lists such entries only with
    // `QDir::System`; without it the count would be too low.
    const auto openHandles = rlim_t(QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size());
    rlimit limited = saved;
    // The 2,000 client ends are opened in this process, where the proxy's ends count as well. The
    // limit leaves 256 handles above the client ends for the proxy, the upstream and the fetch
    // together, so a proxy that held on to every idle connection would run out. The soft limit
    // cannot exceed the hard one; if that is too low, the next check ends the test.
    limited.rlim_cur = std::min<rlim_t>(saved.rlim_max, openHandles + kIdle + 256);
    ASSERT_GE(limited.rlim_cur, openHandles + kIdle + 256) << "the hard limit leaves no room for the test";
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    std::vector<int> idle;
    // An ASSERT returns from the test at once, so closing the sockets and restoring the limit,
    // which holds for the whole process and for later tests, is left to the guard. It is declared
    // after `idle` and so runs while the vector still exists.
    const auto restore = qScopeGuard([&] {
        for (const int fd : idle)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    });

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kIdle; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << "socket " << i << ": " << std::strerror(errno);
        idle.push_back(fd);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0)
            << "connection " << i << ": " << std::strerror(errno);
    }

    const Answer answer = fetch(port, target);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body == stream);
    EXPECT_EQ(service.port(), port) << "the worker kept serving";
}

TEST(TsProxyService, RestartsWithTheSameToken)
{
    HttpTestServer upstream;
    upstream.route("GET", u"/untyped"_s, HttpTestResponse{200, {}, QByteArray(188 * 3, 'x')});
    TsProxyService service;
    const QString token = service.token();
    // Kept for after the restart: its path and query are then sent to the new port, and its proof
    // still holds because the token is the same.
    const QString before = syncWait(service.wrap(upstream.url(u"/untyped"_s).toString(), QString()));
    ASSERT_TRUE(service.port().has_value());
    // Stopping gives up the port but not the token; the next `wrap` starts a new worker.
    service.shutdown();
    EXPECT_FALSE(service.port().has_value());

    const QString local = syncWait(service.wrap(upstream.url(u"/untyped"_s).toString(), QString()));
    ASSERT_TRUE(service.port().has_value());
    EXPECT_EQ(service.token(), token);
    EXPECT_EQ(fetch(*service.port(), localTarget(local)).status, 200);
    // An address wrapped before the restart still opens on the new worker.
    EXPECT_EQ(fetch(*service.port(), localTarget(before)).status, 200);
}

TEST(TsProxyService, HoldsTheUpstreamBackForASlowPlayer)
{
    HttpTestServer upstream;
    const QByteArray piece(64 * 1024, 'p');
    upstream.route("GET", u"/endless"_s, [&](const HttpTestRequest &, HttpTestReply &reply) {
        reply.writeHead(200, {{"Content-Type", "video/mp2t"}});
        QPointer<HttpTestReply> guard(&reply);
        // Whenever the reply has drained, another 64 KiB follow, so the upstream sends without end
        // and as fast as it is read from; the first write below starts the chain. The guarded
        // pointer turns null if the reply is destroyed.
        QObject::connect(&reply, &HttpTestReply::drained, &reply, [guard, piece] {
            if (guard && guard->isOpen())
                guard->write(piece);
        });
        reply.write(piece);
    });
    TsProxyService service;
    const QString local = syncWait(service.wrap(upstream.url(u"/endless"_s).toString(), QString()));

    QTcpSocket player;
    // With its 64 KiB buffer full, the socket stops reading from the system, so TCP itself holds
    // the proxy back.
    player.setReadBufferSize(64 * 1024); // the player stops taking bytes
    player.connectToHost(u"127.0.0.1"_s, *service.port());
    ASSERT_TRUE(player.waitForConnected(5000));
    player.write("GET " + localTarget(local) + " HTTP/1.1\r\n\r\n");
    // More than 1 MiB sent shows that the stream is flowing; otherwise the next check would also
    // succeed for a stream that never began.
    ASSERT_TRUE(QTest::qWaitFor([&] { return upstream.bodyBytesSent() > 1024 * 1024; }, 10000));
    // With the player not reading, only socket buffers fill; the upstream is held back.
    constexpr qint64 kBound = 48LL * 1024 * 1024;
    EXPECT_FALSE(QTest::qWaitFor([&] { return upstream.bodyBytesSent() > kBound; }, 1500));

    // Reading again lets the stream go on.
    player.setReadBufferSize(0);
    // Growth is measured from here, so the 4 MiB have to be sent after the player began reading
    // again; what was sent before does not count.
    const qint64 sentBefore = upstream.bodyBytesSent();
    qint64 read = 0;
    QObject::connect(&player, &QTcpSocket::readyRead, [&] { read += player.readAll().size(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return upstream.bodyBytesSent() > sentBefore + 4 * 1024 * 1024; }, 10000));
    player.abort();
}

// Every answer a provider gives, through the proxy: statuses pass with their bodies, every
// playlist content type sends the player to the upstream, and redirects are followed up to
// five hops.
TEST(TsProxyService, PassesWhatProvidersAnswer)
{
    FakeTsUpstream upstream(realStream());
    TsProxyService service;
    const auto target = [&](const QString &path) {
        return localTarget(syncWait(service.wrap(upstream.url(path).toString(), QString())));
    };
    struct Case {
        QString path;
        int status;
        QByteArray body;
    };
    // Five redirects are followed; a sixth is refused with the proxy's own 502, as are a loop and
    // a redirect to a file. 403, 404, 500 and 503 are the upstream's answers and keep their
    // bodies.
    QList<Case> cases = {
        {u"/status/403"_s, 403, "status 403"},
        {u"/status/404"_s, 404, "status 404"},
        {u"/status/500"_s, 500, "status 500"},
        {u"/status/503"_s, 503, "status 503"},
        {u"/hops/5"_s, 200, upstream.stream()},
        {u"/hops/6"_s, 502, {}},
        {u"/loop"_s, 502, {}},
        {u"/to-file"_s, 502, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Answer answer = fetch(*service.port(), target(c.path));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(answer.body == c.body) << answer.body.size();
        if (c.status >= 400 && c.status < 502) {
            EXPECT_EQ(answer.header("content-type"), "text/plain");
        }
    }

    for (qsizetype i = 0; i < FakeTsUpstream::playlistTypes().size(); ++i) {
        SCOPED_TRACE(FakeTsUpstream::playlistTypes()[i].toStdString());
        const QUrl playlist = upstream.url(u"/playlist/%1"_s.arg(i));
        const Answer answer = fetch(*service.port(), target(playlist.path()));
        EXPECT_EQ(answer.status, 302);
        EXPECT_EQ(answer.header("location"), playlist.toEncoded().toLower());
        EXPECT_TRUE(answer.body.isEmpty());
    }
}

// Live servers send an endless body at the rate it is made, with no length: the proxy passes
// it on as it comes.
TEST(TsProxyService, StreamsASteadyRateBodyWithoutLength)
{
    FakeTsUpstream upstream(realStream());
    TsProxyService service;
    const QString local = syncWait(service.wrap(upstream.url(u"/live.ts"_s).toString(), QString()));
    const Answer answer = fetch(*service.port(), localTarget(local));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("content-type"), "video/mp2t");
    // With neither a length nor chunked framing, the close of the connection is what ends the body
    // for the player.
    EXPECT_TRUE(answer.header("content-length").isEmpty());
    EXPECT_TRUE(answer.header("transfer-encoding").isEmpty());
    EXPECT_EQ(answer.body.size(), upstream.stream().size());
    EXPECT_TRUE(answer.body == upstream.stream());
}

// An upstream that drops the connection mid-body: the player gets every byte that came,
// the held-back partial packet included, then the end of the stream (its cue to reconnect).
TEST(TsProxyService, EndsTheAnswerWhenTheUpstreamDrops)
{
    FakeTsUpstream upstream(realStream());
    TsProxyService service;
    const QString local = syncWait(service.wrap(upstream.url(u"/drop.ts"_s).toString(), QString()));
    const Answer answer = fetch(*service.port(), localTarget(local));
    EXPECT_EQ(answer.status, 200);
    // The status had gone out before the upstream dropped, so the loss shows in the length of the
    // body and not in the status.
    EXPECT_EQ(answer.body.size(), upstream.cutPoint());
    EXPECT_TRUE(answer.body == upstream.stream().left(upstream.cutPoint()));
}

// An upstream that stops sending mid-body: the player keeps what came and the connection
// stays open (the player's stall watchdog decides); when the player leaves, the proxy lets
// go of the upstream.
TEST(TsProxyService, LetsGoOfAStalledUpstreamWhenThePlayerLeaves)
{
    FakeTsUpstream upstream(realStream());
    TsProxyService service;
    const QString local = syncWait(service.wrap(upstream.url(u"/stall.ts"_s).toString(), QString()));

    QTcpSocket player;
    player.connectToHost(u"127.0.0.1"_s, *service.port());
    ASSERT_TRUE(player.waitForConnected(5000));
    player.write("GET " + localTarget(local) + " HTTP/1.1\r\n\r\n");
    QByteArray received;
    QObject::connect(&player, &QTcpSocket::readyRead, [&] { received += player.readAll(); });
    // Whole packets pass; the partial one at the stall waits for the rest of its bytes.
    const qint64 wholePackets = upstream.cutPoint() / 188 * 188;
    const auto body = [&] { return received.mid(received.indexOf("\r\n\r\n") + 4); };
    // `body` means something once the head is complete: without the blank line `indexOf` gives -1
    // and the result would start at byte 3 of the head. Hence the check for the blank line first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.contains("\r\n\r\n") && body().size() >= wholePackets; }, 10000));
    EXPECT_TRUE(body() == upstream.stream().left(wholePackets));
    EXPECT_EQ(player.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(upstream.server().openConnections(), 1);

    player.disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return upstream.server().openConnections() == 0; }, 10000));
}

// Providers frame their bodies every way HTTP/1.1 allows: each passes whole, and a body that
// ends before its framing says ends the answer after the bytes that came.
TEST(TsProxyService, PassesEachBodyFraming)
{
    HttpTestServer upstream;
    const QByteArray stream = realStream();
    const HttpTestHeaders ts = {{"Content-Type", "video/mp2t"}};
    const HttpTestHeaders chunkedTs = {{"Content-Type", "video/mp2t"}, {"Transfer-Encoding", "chunked"}};
    // Together 5379 bytes; what remains of the stream goes into one last chunk, large enough for a
    // cut 200 bytes before the end to fall into its data.
    const QList<qsizetype> sizes = {1, 187, 188, 5000, 3};
    const QByteArray encoded = chunked(stream, sizes);
    // Inside the last chunk: after it come "\r\n", "0\r\n" and the trailer, 22 bytes.
    const qsizetype cut = encoded.size() - 200;
    // Of the 200 bytes cut off, 22 are framing and 178 are data, so the player gets the stream
    // without its last 178 bytes.
    const qsizetype cutData = stream.size() - (200 - 22);

    rawRoute(upstream, u"/chunked"_s, chunkedTs, encoded);
    rawRoute(upstream, u"/chunked-bytewise"_s, chunkedTs, chunked(stream.left(3000), {1, 2, 3, 500}), 1);
    rawRoute(upstream, u"/chunked-cut"_s, chunkedTs, encoded.left(cut));
    // "zz" is no hex number, so the body fails at its first chunk size and nothing of the stream
    // is passed on.
    rawRoute(upstream, u"/chunked-malformed"_s, chunkedTs, "zz\r\n" + stream);
    // Content-Length ends the body; what the upstream sends after it must not reach the player.
    rawRoute(upstream, u"/length"_s, ts + HttpTestHeaders{{"Content-Length", QByteArray::number(stream.size())}},
             stream + "bytes after the body");
    // 7777 bytes are 41 packets and 69 bytes of the next; the partial one has to come out too.
    rawRoute(upstream, u"/length-cut"_s,
             ts + HttpTestHeaders{{"Content-Length", QByteArray::number(stream.size())}}, stream.left(7777));
    // A transfer encoding other than chunked marks no end of its own, so the body runs until the
    // close. The bytes pass as they are, with no unpacking.
    rawRoute(upstream, u"/gzip-then-close"_s, ts + HttpTestHeaders{{"Transfer-Encoding", "gzip"}}, stream);

    LogCapture log;
    TsProxyService service;
    struct Case {
        QString path;
        QByteArray body;
        bool cutOff;
    };
    const QList<Case> cases = {
        {u"/chunked"_s, stream, false},
        {u"/chunked-bytewise"_s, stream.left(3000), false},
        {u"/chunked-cut"_s, stream.left(cutData), true},
        {u"/chunked-malformed"_s, {}, true},
        {u"/length"_s, stream, false},
        {u"/length-cut"_s, stream.left(7777), true},
        {u"/gzip-then-close"_s, stream, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // One capture serves all the cases, so the lines logged up to here are skipped; an error
        // from an earlier case must not count for this one.
        const int linesBefore = int(log.lines().size());
        const QString local = syncWait(service.wrap(upstream.url(c.path).toString(), QString()));
        const Answer answer = fetch(*service.port(), localTarget(local));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body.size(), c.body.size());
        EXPECT_TRUE(answer.body == c.body);
        const bool logged = log.lines().mid(linesBefore).join(u'\n').contains(u"TsProxy: upstream okuma hatası"_s);
        EXPECT_EQ(logged, c.cutOff);
    }
}

// A redirect to another server: the stream comes from there, the user agent and range go
// along, and credentials written into the stream's URL stay with the server they name.
TEST(TsProxyService, FollowsARedirectToAnotherHost)
{
    HttpTestServer first;
    HttpTestServer second;
    const QByteArray stream = realStream();
    second.route("GET", u"/stream.ts"_s, HttpTestResponse{200, {{"Content-Type", "video/mp2t"}}, stream});
    first.route("GET", u"/start"_s, HttpTestResponse::redirect(second.url(u"/stream.ts"_s).toEncoded(), 307));

    TsProxyService service;
    QUrl start = first.url(u"/start"_s);
    start.setUserName(u"alice"_s);
    start.setPassword(u"s3cret"_s);
    // `toString` keeps the user name and password in the URL, so the proxy gets them; it sends
    // them as a Basic Authorization header to the first server and leaves them out for the second.
    const QString local = syncWait(service.wrap(start.toString(), u"Tivalo Test/1"_s));
    const Answer answer = fetch(*service.port(), localTarget(local), "Range: bytes=0-\r\n");
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body == stream);

    // One request at each server: the redirect is followed by the proxy and not handed to the
    // player.
    ASSERT_EQ(first.requests().size(), 1);
    ASSERT_EQ(second.requests().size(), 1);
    const HttpTestRequest there = second.requests().first();
    EXPECT_EQ(first.requests().first().header("Authorization"), "Basic " + QByteArray("alice:s3cret").toBase64());
    EXPECT_TRUE(there.header("Authorization").isEmpty());
    EXPECT_EQ(there.header("Host"), "127.0.0.1:" + QByteArray::number(second.port()));
    EXPECT_EQ(there.header("User-Agent"), "Tivalo Test/1");
    EXPECT_EQ(there.header("Range"), "bytes=0-");
    EXPECT_EQ(there.header("Accept-Encoding"), "identity");
}

// https upstreams: fetched when their certificate checks out, refused (502) when it does not.
TEST(TsProxyService, FetchesHttpsUpstreamsWithACheckedCertificate)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    const TestTlsIdentity identity = TestTlsIdentity::make();
    HttpTestServer upstream(identity);
    const QByteArray stream = realStream();
    upstream.route("GET", u"/live.ts"_s, [&](const HttpTestRequest &, HttpTestReply &reply) {
        reply.writeHead(200, {{"Content-Type", "video/mp2t"}}); // chunked
        reply.write(stream.left(1000));
        reply.write(stream.mid(1000));
        reply.end();
    });
    const QString url = upstream.url(u"/live.ts"_s).toString();
    ASSERT_TRUE(url.startsWith(u"https://"_s));
    {
        // The certificate made above is not accepted yet, so the handshake fails. This service
        // ends with the block, and the second half starts with a new one.
        LogCapture log;
        TsProxyService service;
        const QString local = syncWait(service.wrap(url, QString()));
        EXPECT_EQ(fetch(*service.port(), localTarget(local)).status, 502);
        EXPECT_TRUE(log.contains(u"TsProxy: upstream açılamadı: SslHandshakeFailedError"_s));
    }
    // Has to exist before the fetch below and, being declared ahead of the service, outlives it.
    TrustedForTest trusted(identity.certificate);
    TsProxyService service;
    const QString local = syncWait(service.wrap(url, QString()));
    const Answer answer = fetch(*service.port(), localTarget(local));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.size(), stream.size());
    EXPECT_TRUE(answer.body == stream);
}
