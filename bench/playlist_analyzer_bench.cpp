// The stream health check: 2,000 links spread over eight loopback hosts (127.0.0.1 to
// 127.0.0.8, one server answering each HEAD at once on all of them) checked by the analyzer,
// beside the same 2,000 HEAD requests sent one after another through the HTTP client in the
// same run. Also: how many requests each host had open at most (the server counts them), the
// longest stall of the UI thread during the run (a 1 ms timer on it; the server runs on a
// thread of its own), and how long the start of a run over a 200,000-item catalogue takes.
//
// Prints "analyzer_<figure>: <value>" lines. Not a Google Benchmark loop: each figure is one
// run of a fresh process (pass "warm" to run everything twice and print the second).
#include "stall_meter.h"
#include "catalogue/m3u/playlist_analyzer.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr int kLinks = 2000;
constexpr int kHosts = 8;

// Answers every request at once with an empty 200, keeping the connection open, and counts
// the connections open at the same time per address it was reached on: the client opens a
// second one to a host only when it sends two requests there at once.
class InstantServer : public QTcpServer {
public:
    int mostOpenPerHost() const
    {
        QMutexLocker lock(&m_mutex);
        return m_mostOpen;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        const QString host = socket->localAddress().toString();
        {
            QMutexLocker lock(&m_mutex);
            m_mostOpen = std::max(m_mostOpen, ++m_open[host]);
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            qsizetype end;
            while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                buffer->remove(0, end + 4);
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket, host] {
            {
                QMutexLocker lock(&m_mutex);
                --m_open[host];
            }
            socket->deleteLater();
        });
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_open;
    int m_mostOpen = 0;
};

QList<AnalyzerLink> links(quint16 port)
{
    QList<AnalyzerLink> out;
    out.reserve(kLinks);
    for (int i = 0; i < kLinks; ++i) {
        out.append({u"Channel %1"_s.arg(i),
                    u"http://127.0.0.%1:%2/live/user/pass/%3.ts"_s.arg(i % kHosts + 1).arg(port).arg(i)});
    }
    return out;
}

struct Figures {
    double analyzerMs = 0;
    double sequentialMs = 0;
    int mostOpenAnalyzer = 0;
    int mostOpenServer = 0;
    double longestStallMs = 0;
    double bigStartMs = 0;
    int working = 0;
};

Figures measure(InstantServer &server)
{
    Figures figures;
    const QList<AnalyzerLink> list = links(server.serverPort());
    {
        PlaylistAnalyzer analyzer({&Scheduler::system(), {}});
        bool finished = false;
        QObject::connect(&analyzer, &PlaylistAnalyzer::finished, [&] { finished = true; });
        StallMeter stalls;
        QElapsedTimer timer;
        timer.start();
        analyzer.start(list);
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        figures.analyzerMs = timer.nsecsElapsed() / 1e6;
        figures.longestStallMs = stalls.longestMs();
        figures.mostOpenAnalyzer = analyzer.mostOpenRequests();
        figures.working = analyzer.working();
    }
    figures.mostOpenServer = server.mostOpenPerHost();
    {
        HttpClient http(Scheduler::system());
        QElapsedTimer timer;
        timer.start();
        for (const AnalyzerLink &link : list) {
            HttpRequest request;
            request.method = "HEAD";
            request.url = QUrl(link.url);
            request.timeoutMs = PlaylistAnalyzer::kRequestTimeoutMs;
            request.setHeader("User-Agent", "Tivalo/1.0");
            syncWait(http.send(std::move(request)));
        }
        figures.sequentialMs = timer.nsecsElapsed() / 1e6;
    }
    {
        auto big = std::make_shared<std::vector<M3UChannel>>();
        big->reserve(200'000);
        for (int i = 0; i < 200'000; ++i) {
            M3UChannel::Fields fields;
            fields.name = u"Channel %1"_s.arg(i);
            fields.url = u"http://127.0.0.%1:%2/live/user/pass/%3.ts"_s.arg(i % kHosts + 1).arg(server.serverPort()).arg(i);
            big->emplace_back(fields);
        }
        PlaylistAnalyzer analyzer({&Scheduler::system(), {}});
        QElapsedTimer timer;
        timer.start();
        analyzer.start(ChannelList(big));
        figures.bigStartMs = timer.nsecsElapsed() / 1e6;
        analyzer.cancel();
    }
    return figures;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const bool warm = argc > 1 && qstrcmp(argv[1], "warm") == 0;
    QThread serverThread;
    InstantServer server;
    server.moveToThread(&serverThread);
    serverThread.start();
    bool listening = false;
    QMetaObject::invokeMethod(
        &server, [&] { listening = server.listen(QHostAddress::AnyIPv4); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "analyzer bench: cannot listen\n");
        return 1;
    }
    Figures figures = measure(server);
    if (warm)
        figures = measure(server);
    QMetaObject::invokeMethod(&server, [&] { server.close(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();

    std::printf("analyzer_run (%s, %d links over %d hosts): %.1f ms, %d working\n", warm ? "warm" : "cold", kLinks,
                kHosts, figures.analyzerMs, figures.working);
    std::printf("analyzer_sequential_heads: %.1f ms (ratio %.2f)\n", figures.sequentialMs,
                figures.sequentialMs / figures.analyzerMs);
    std::printf("analyzer_most_open: %d requests in all, %d connections per host at the server\n", figures.mostOpenAnalyzer,
                figures.mostOpenServer);
    std::printf("analyzer_longest_ui_stall: %.2f ms\n", figures.longestStallMs);
    std::printf("analyzer_start_200000: %.2f ms\n", figures.bigStartMs);
    return 0;
}
