// The analyzer's prober against a loopback server that keeps its connections (or closes
// them after each answer, saying so or not): the same statuses as the HTTP client gives for
// the same links, one connection per host at every moment, and the time limit.
#include "catalogue/m3u/link_prober.h"
#include "catalogue/m3u/playlist_analyzer.h"

#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "support/sync_wait.h"

#include <QHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

enum class ProbeServerMode { keepAlive, closeSaying, closeSilently };

// HTTP/1.1 on every loopback address at one port. Counts the connections open at the same
// time per address it was reached on (a connection counts as closed once either side closed
// it), and all connections made per address.
class ProbeTestServer : public QTcpServer {
public:
    explicit ProbeTestServer(ProbeServerMode mode) : m_mode(mode) { listen(QHostAddress::AnyIPv4); }
    ~ProbeTestServer() override
    {
        // Connections still open close without reporting to a server that is going away.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
            QObject::disconnect(socket, nullptr, socket, nullptr);
            socket->abort();
        }
    }

    QString link(int host, const QString &path) const
    {
        return u"http://127.0.0.%1:%2%3"_s.arg(host).arg(serverPort()).arg(path);
    }
    int mostOpenPerHost() const { return m_mostOpen; }
    int openNow() const
    {
        int open = 0;
        for (const int n : m_open)
            open += n;
        return open;
    }
    void forgetMostOpen() { m_mostOpen = 0; }
    int connectionsTo(int host) const { return m_made.value(u"127.0.0.%1"_s.arg(host)); }
    int silentRequests() const { return m_silent; }
    QList<QByteArray> requestLines;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        const QString host = socket->localAddress().toString();
        ++m_made[host];
        m_mostOpen = std::max(m_mostOpen, ++m_open[host]);
        auto counted = std::make_shared<bool>(true);
        const auto release = [this, host, counted] {
            if (std::exchange(*counted, false))
                --m_open[host];
        };
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, release] {
            buffer->append(socket->readAll());
            qsizetype end;
            while (socket->state() == QAbstractSocket::ConnectedState && (end = buffer->indexOf("\r\n\r\n")) >= 0) {
                const QByteArray head = buffer->left(end);
                buffer->remove(0, end + 4);
                requestLines.append(head.left(head.indexOf("\r\n")));
                answer(socket, head, release);
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, [socket, release] {
            release();
            socket->deleteLater();
        });
    }

private:
    void answer(QTcpSocket *socket, const QByteArray &head, const std::function<void()> &release)
    {
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray method = words.value(0);
        const QByteArray path = words.value(1);
        QByteArray status = "200 OK";
        QByteArray extra;
        QByteArray body;
        if (path == "/never") {
            ++m_silent;
            return;
        }
        if (path == "/moved") {
            status = "302 Found";
            extra = "Location: /ok\r\n";
        } else if (path == "/away") {
            status = "301 Moved";
            extra = "Location: http://127.0.0.3:" + QByteArray::number(serverPort()) + "/ok\r\n";
        } else if (path == "/loop") {
            status = "302 Found";
            extra = "Location: /loop\r\n";
        } else if (path == "/ftp") {
            status = "302 Found";
            extra = "Location: ftp://127.0.0.1/x\r\n";
        } else if (path == "/gone") {
            status = "404 Not Found";
        } else if (path == "/busy") {
            status = "503 Busy";
        } else if (path == "/nohead") {
            if (method == "HEAD") {
                status = "405 Method Not Allowed";
            } else {
                // The first byte, if asked for it; otherwise an endless stream.
                status = head.contains("Range: bytes=0-0") ? "206 Partial Content" : "200 OK";
                body = "G";
            }
        }
        QByteArray out = "HTTP/1.1 " + status + "\r\n" + extra;
        out += method == "GET" && path == "/nohead" ? "Content-Length: 1000000\r\n" : "Content-Length: 0\r\n";
        if (m_mode == ProbeServerMode::closeSaying)
            out += "Connection: close\r\n";
        out += "\r\n" + body;
        socket->write(out);
        if (m_mode != ProbeServerMode::keepAlive) {
            release(); // closed on this side from here on
            socket->disconnectFromHost();
        }
    }

    ProbeServerMode m_mode;
    QHash<QString, int> m_open;
    QHash<QString, int> m_made;
    int m_mostOpen = 0;
    int m_silent = 0;
};

// What the HTTP client makes of a link, as the analyzer judged links with it before: HEAD,
// and the ranged GET after a 405 or 501; 0 for no usable answer.
int probeTestClientStatus(HttpClient &http, const QString &link)
{
    HttpRequest head;
    head.method = "HEAD";
    head.url = QUrl(link);
    head.timeoutMs = PlaylistAnalyzer::kRequestTimeoutMs;
    HttpResponse answer = syncWait(http.send(head));
    if (answer.status == 405 || answer.status == 501) {
        HttpRequest get = head;
        get.method = "GET";
        get.setHeader("Range", "bytes=0-0");
        get.onHead = [](int, const HttpHeaders &) { return false; };
        answer = syncWait(http.send(std::move(get)));
    }
    const bool counts = answer.status > 0 && (answer.error == HttpError::None || answer.error == HttpError::Cancelled ||
                                              answer.error == HttpError::BodyTooLarge);
    return counts ? answer.status : 0;
}

class LinkProberTest : public ::testing::TestWithParam<ProbeServerMode> {
protected:
    LinkProberTest() : scheduler(clock), http(scheduler), server(GetParam()) {}

    // Probes the links one after another on one prober and gives their statuses.
    QList<int> probeAll(LinkProber &prober, const QStringList &links)
    {
        QList<int> statuses;
        for (const QString &link : links) {
            int status = -1;
            prober.probe(QUrl(link), [&status](int s) { status = s; });
            if (!QTest::qWaitFor([&] { return status >= 0; }, 20000))
                return statuses;
            statuses.append(status);
        }
        return statuses;
    }

    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    ProbeTestServer server;
};

} // namespace

TEST_P(LinkProberTest, GivesTheClientsStatusesOverOneConnectionPerHost)
{
    ASSERT_TRUE(server.isListening());
    const QStringList paths = {u"/ok"_s,   u"/moved"_s, u"/gone"_s, u"/nohead"_s, u"/ok"_s, u"/busy"_s,
                               u"/away"_s, u"/loop"_s,  u"/ftp"_s,  u"/nohead"_s, u"/ok"_s};
    QStringList links;
    for (const QString &path : paths)
        links.append(server.link(1, path));
    links.append(u"http://127.0.0.1:1/ok"_s); // another port of the host, where nobody listens

    QList<int> expected;
    {
        HttpClient reference(scheduler);
        for (const QString &link : links)
            expected.append(probeTestClientStatus(reference, link));
    }
    ASSERT_EQ(expected, (QList<int>{200, 200, 404, 206, 200, 503, 200, 0, 0, 206, 200, 0}));
    // The reference client's kept connections are gone before the prober starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openNow() == 0; }, 20000));
    server.forgetMostOpen();

    LinkProber prober(scheduler, http, "TestPlayer/3.0", PlaylistAnalyzer::kRequestTimeoutMs);
    EXPECT_EQ(probeAll(prober, links), expected);
    // Whatever the server does with its connections, never two of ours to one host at once.
    EXPECT_EQ(server.mostOpenPerHost(), 1);
}

TEST_P(LinkProberTest, KeepsOneConnectionWhileTheServerDoes)
{
    LinkProber prober(scheduler, http, "TestPlayer/3.0", PlaylistAnalyzer::kRequestTimeoutMs);
    QStringList links;
    for (int i = 0; i < 20; ++i)
        links.append(server.link(4, i % 2 ? u"/ok"_s : u"/gone"_s));
    const QList<int> statuses = probeAll(prober, links);
    ASSERT_EQ(statuses.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(statuses.at(i), i % 2 ? 200 : 404) << i;
    EXPECT_EQ(server.mostOpenPerHost(), 1);
    EXPECT_EQ(server.connectionsTo(4), GetParam() == ProbeServerMode::keepAlive ? 1 : 20);
    for (const QByteArray &line : std::as_const(server.requestLines))
        EXPECT_TRUE(line.startsWith("HEAD /")) << line.constData();
}

// A server that takes the request and never answers: the check ends at the time limit with no
// status, and the next check on that host gets a fresh connection and its answer.
TEST_P(LinkProberTest, GivesUpAtTheTimeLimit)
{
    LinkProber prober(scheduler, http, {}, PlaylistAnalyzer::kRequestTimeoutMs);
    int status = -1;
    prober.probe(QUrl(server.link(5, u"/never"_s)), [&status](int s) { status = s; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.silentRequests() == 1; }, 20000));
    scheduler.advance(PlaylistAnalyzer::kRequestTimeoutMs - 1);
    EXPECT_EQ(status, -1);
    scheduler.advance(1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(probeAll(prober, {server.link(5, u"/ok"_s)}), QList<int>{200});
    EXPECT_EQ(server.mostOpenPerHost(), 1);
}

INSTANTIATE_TEST_SUITE_P(ServerModes, LinkProberTest,
                         ::testing::Values(ProbeServerMode::keepAlive, ProbeServerMode::closeSaying,
                                           ProbeServerMode::closeSilently));
