// The speed test against a loopback speed host, and curl against the same host in the same
// run: the client must not be what it measures. The host runs on a thread of its own and
// serves GET /__down?bytes=N and POST /__up as fast as the sockets take them. Figures: the
// client's download and upload rates, curl's with 4 parallel transfers of the same 25 MiB
// bodies (downloads and POSTs), and the longest gap of a 1 ms timer on the UI thread while
// the client runs (a stall there is a late frame).
#include "stall_meter.h"
#include "platform/clock.h"
#include "support/sync_wait.h"
#include "system/speed_test_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kBodyBytes = SpeedTestService::kDownloadBytes; // 25 MiB, the client's own request size
constexpr int kCurlTransfers = 4;
// Each curl fetches (or posts) its body this many times over one connection, so that its
// start-up is a small part of its time.
constexpr int kCurlRepeats = 12;
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kMaxQueued = 1024 * 1024;

// One keep-alive connection of the speed host: a request head, then a body to send (down)
// or to read and drop (up), then the next request.
class SpeedHostConnection : public QObject {
public:
    explicit SpeedHostConnection(QTcpSocket *socket) : QObject(socket), m_socket(socket)
    {
        static const QByteArray zeros(kChunk, '\0');
        m_zeros = &zeros;
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onReadable()
    {
        while (m_socket->bytesAvailable() > 0) {
            if (m_upRemaining > 0) {
                const qint64 skipped = m_socket->skip(std::min(m_upRemaining, m_socket->bytesAvailable()));
                if (skipped <= 0)
                    return;
                m_upRemaining -= skipped;
                if (m_upRemaining == 0)
                    m_socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
                continue;
            }
            if (m_downRemaining > 0)
                return; // the next request waits for this body
            m_head += m_socket->read(std::min<qint64>(m_socket->bytesAvailable(), 8192));
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            const QByteArray head = m_head.left(end);
            // Anything after the head is the start of the upload body.
            QByteArray rest = m_head.mid(end + 4);
            m_head.clear();
            start(head, rest);
        }
    }

    void start(const QByteArray &head, QByteArray rest)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        if (requestLine.value(0) == "POST") {
            qint64 length = 0;
            for (const QByteArray &line : lines) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            m_upRemaining = length - rest.size();
            if (m_upRemaining <= 0) {
                m_upRemaining = 0;
                m_socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
            }
            return;
        }
        const qint64 bytes = QUrlQuery(target).queryItemValue(u"bytes"_s).toLongLong();
        m_socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                        QByteArray::number(bytes) + "\r\nConnection: keep-alive\r\n\r\n");
        m_downRemaining = bytes;
        pump();
    }

    void pump()
    {
        while (m_downRemaining > 0 && m_socket->bytesToWrite() < kMaxQueued) {
            const qint64 piece = std::min(m_downRemaining, kChunk);
            m_socket->write(m_zeros->constData(), piece);
            m_downRemaining -= piece;
        }
        if (m_downRemaining == 0 && m_socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, [this] { onReadable(); }, Qt::QueuedConnection);
    }

    QTcpSocket *m_socket;
    const QByteArray *m_zeros = nullptr;
    QByteArray m_head;
    qint64 m_upRemaining = 0;
    qint64 m_downRemaining = 0;
};

class SpeedHost : public QTcpServer {
protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        new SpeedHostConnection(socket);
    }
};

struct Figures {
    SpeedTestResult client;
    double longestStallMs = 0;
    double longestBusyMs = 0;
    double idleStallMs = 0; // the same meter over an idle event loop: what the machine's load alone gives
    double curlDownMbps = 0;
    double curlUpMbps = 0;
};

// Runs `count` copies of curl at once and gives the megabits per second of all their bytes
// over the time from the first start to the last end.
double curlRate(const QString &curl, const QStringList &arguments, int count, qint64 bytesEach)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(curl, arguments);
        processes.push_back(std::move(process));
    }
    for (const auto &process : processes) {
        process->waitForFinished(120'000);
        if (process->exitCode() != 0)
            std::fprintf(stderr, "curl failed: %s\n", process->readAllStandardError().constData());
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return double(bytesEach) * count * 8 / 1e6 / seconds;
}

Figures measure(quint16 port, const QString &curl, const QString &uploadFile)
{
    Figures figures;
    const QUrl base(u"http://127.0.0.1:%1"_s.arg(port));
    {
        StallMeter idle;
        QEventLoop loop;
        QTimer::singleShot(5'000, &loop, &QEventLoop::quit);
        loop.exec();
        figures.idleStallMs = idle.longestMs();
    }
    {
        SpeedTestService service(base, Scheduler::system());
        StallMeter stalls;
        const SpeedTestRun run = syncWait(service.run([](int, int) {}, [](SpeedTestPhase, double, double) {}));
        figures.client = run.result;
        figures.longestStallMs = stalls.longestMs();
        figures.longestBusyMs = stalls.longestBusyMs();
    }
    if (!curl.isEmpty()) {
        const QString down = base.toString() + u"/__down?bytes="_s + QString::number(kBodyBytes);
        QStringList downArguments{u"-s"_s};
        for (int i = 0; i < kCurlRepeats; ++i)
            downArguments << u"-o"_s << u"/dev/null"_s << down;
        figures.curlDownMbps = curlRate(curl, downArguments, kCurlTransfers, kBodyBytes * kCurlRepeats);
        const QString up = base.toString() + u"/__up"_s;
        QStringList upArguments{u"-s"_s, u"-H"_s, u"Expect:"_s, u"-H"_s, u"Content-Type: application/octet-stream"_s,
                                u"--data-binary"_s, u"@"_s + uploadFile};
        for (int i = 0; i < kCurlRepeats; ++i)
            upArguments << u"-o"_s << u"/dev/null"_s << up;
        figures.curlUpMbps = curlRate(curl, upArguments, kCurlTransfers, kBodyBytes * kCurlRepeats);
    }
    return figures;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const bool warm = argc > 1 && qstrcmp(argv[1], "warm") == 0;
    const QString curl = QStandardPaths::findExecutable(u"curl"_s);
    if (curl.isEmpty())
        std::fprintf(stderr, "speed test bench: curl not found, its figures are left out\n");
    QTemporaryDir folder;
    const QString uploadFile = folder.filePath(u"body.bin"_s);
    {
        QFile body(uploadFile);
        if (!body.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray chunk(kChunk, 'x');
        for (qint64 written = 0; written < kBodyBytes; written += kChunk)
            body.write(chunk);
    }

    QThread hostThread;
    SpeedHost host;
    host.moveToThread(&hostThread);
    hostThread.start();
    bool listening = false;
    QMetaObject::invokeMethod(
        &host, [&] { listening = host.listen(QHostAddress::LocalHost); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "speed test bench: cannot listen\n");
        return 1;
    }
    Figures figures = measure(host.serverPort(), curl, uploadFile);
    if (warm)
        figures = measure(host.serverPort(), curl, uploadFile);
    QMetaObject::invokeMethod(&host, [&] { host.close(); }, Qt::BlockingQueuedConnection);
    hostThread.quit();
    hostThread.wait();

    const char *run = warm ? "warm" : "cold";
    std::printf("speed_test_client_download (%s): %.0f Mbit/s\n", run, figures.client.downloadMbps);
    std::printf("speed_test_client_upload (%s): %.0f Mbit/s\n", run, figures.client.uploadMbps);
    std::printf("speed_test_client_latency: %d ms, jitter %d ms\n", figures.client.latencyMs, figures.client.jitterMs);
    std::printf("speed_test_ui_longest_stall: %.2f ms (an idle loop for 5 s before it: %.2f ms)\n", figures.longestStallMs,
                figures.idleStallMs);
    std::printf("speed_test_ui_longest_busy: %.2f ms of the UI thread's own processor time between two ticks\n",
                figures.longestBusyMs);
    if (!curl.isEmpty()) {
        std::printf("speed_test_curl_download (4 x 12 x 25 MiB): %.0f Mbit/s (client/curl %.2f)\n", figures.curlDownMbps,
                    figures.client.downloadMbps / figures.curlDownMbps);
        std::printf("speed_test_curl_upload (4 x 12 x 25 MiB POST): %.0f Mbit/s (client/curl %.2f)\n", figures.curlUpMbps,
                    figures.client.uploadMbps / figures.curlUpMbps);
    }
    return 0;
}
