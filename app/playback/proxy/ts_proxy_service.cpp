#include "playback/proxy/ts_proxy_service.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "playback/proxy/pmt_rewriter.h"
#include "playback/proxy/ts_proxy_request.h"
#include "playback/proxy/ts_upstream.h"

#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <qcoro/qcorosignal.h>

#include <chrono>
#include <functional>
#include <list>

using namespace Qt::StringLiterals;

namespace {

// Upstream bytes read and handed to the player at a time: one buffer, read straight from the
// upstream socket and shared with the player's socket. At most one such chunk waits in the
// player's socket, and nothing is read from the upstream meanwhile, so a slow player slows
// the upstream instead of filling memory.
constexpr qsizetype kChunkBytes = 1024 * 1024;
// Chunks moved in one go before the worker's event loop gets a turn.
constexpr int kChunksPerTurn = 16;
constexpr std::chrono::seconds kStartTimeout{5};
// The player opens two or three connections at a time (a stream, a reconnect overlapping
// it). Beyond this many, the oldest connection that has not sent its request goes, so no
// other user of the machine can use up this process's file handles through the port.
constexpr int kMaxConnections = 8;
// A connection whose request head has not come within this time is dropped.
constexpr qint64 kHeadTimeoutMs = 5000;
// How often the worker is told the time, to find such connections.
constexpr qint64 kSweepIntervalMs = 1000;

QString randomToken()
{
    QString token;
    for (int i = 0; i < 16; ++i)
        token += u"%1"_s.arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return token;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

// Tells the service (from the worker thread) that the upstream of a stream failed: its
// address and what went wrong, in the words the player's own lines use.
using UpstreamNotice = std::function<void(const QString &upstream, const QString &failure)>;

// What a failed upstream ran into, as a line the player's failure reader knows.
QString upstreamFailureLine(const QString &error)
{
    if (error == u"ConnectionRefusedError")
        return u"upstream: Connection refused"_s;
    if (error == u"HostNotFoundError")
        return u"upstream: Failed to resolve hostname"_s;
    if (error.contains(u"time-out") || error == u"SocketTimeoutError")
        return u"upstream: Connection timed out"_s;
    return u"upstream: failed to open ("_s + error + u')';
}

// One player connection: reads the request, fetches the upstream and streams it back.
// Lives in the worker thread; deletes itself with its socket.
class ProxyConnection : public QObject {
public:
    ProxyConnection(QTcpSocket *socket, const QByteArray &token, const UpstreamNotice &notice)
        : QObject(socket), m_socket(socket), m_token(token), m_notice(notice)
    {
        connect(socket, &QTcpSocket::readyRead, this, &ProxyConnection::readRequest);
        connect(socket, &QTcpSocket::bytesWritten, this, &ProxyConnection::pump);
        connect(socket, &QTcpSocket::disconnected, this, &ProxyConnection::playerGone);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    ~ProxyConnection() override { dropUpstream(); }

    // No complete request head yet.
    bool waitingForHead() const { return !m_dispatched; }
    // The first sweep time that found it waiting for its head; -1 before any.
    qint64 waitingSince = -1;

    // Closes the connection at once (its handle is free on return); the objects go later.
    void drop()
    {
        m_finished = true;
        dropUpstream();
        m_socket->abort();
        m_socket->deleteLater();
    }

private:
    void readRequest()
    {
        if (m_dispatched) {
            m_socket->readAll(); // nothing more is read from the player
            return;
        }
        m_incoming += m_socket->read(TsProxyRequest::kMaxHeadBytes + 1 - m_incoming.size());
        TsProxyRequest request;
        const TsProxyRequest::Read read = TsProxyRequest::read(m_incoming, request);
        if (read == TsProxyRequest::Read::Incomplete)
            return;
        m_dispatched = true;
        m_incoming.clear();
        if (read == TsProxyRequest::Read::Malformed) {
            answer(400);
            return;
        }
        m_target = TsProxyCheck::check(request, m_token);
        if (m_target.status != 0) {
            answer(m_target.status);
            return;
        }
        m_upstream = new TsUpstream(this);
        connect(m_upstream, &TsUpstream::headReady, this, &ProxyConnection::upstreamHead);
        connect(m_upstream, &TsUpstream::failed, this, &ProxyConnection::upstreamFailed);
        connect(m_upstream, &TsUpstream::readable, this, &ProxyConnection::pump);
        m_upstream->start({m_target.upstream, m_target.userAgent, m_target.range});
    }

    void upstreamHead()
    {
        const QByteArray contentType = m_upstream->contentType();
        // The MIME type is all of the value when it has no parameters (left(-1) would be empty).
        const qsizetype parameters = contentType.indexOf(';');
        const QByteArray mimeType = (parameters < 0 ? contentType : contentType.left(parameters)).trimmed().toLower();
        if (mimeType.contains("mpegurl")) {
            m_playlist = true; // its body is dropped, then the player goes to the upstream
            pump();
            return;
        }
        const int status = m_upstream->status();
        if (status >= 400 && m_notice)
            m_notice(m_target.upstream.toString(), u"upstream: HTTP error %1"_s.arg(status));
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        QByteArray type = contentType.isEmpty() ? QByteArray("video/mp2t") : contentType;
        for (char &c : type) {
            if (static_cast<uchar>(c) < 0x20 || c == 0x7F)
                c = ' ';
        }
        head += "Content-Type: " + type + "\r\nConnection: close\r\n\r\n";
        m_socket->write(head);
        m_streaming = true;
        pump();
    }

    // Moves chunks from the upstream to the player while the player's socket takes them
    // whole; a chunk the kernel cannot take waits in the socket, and the next one is read
    // only once it has gone (bytesWritten).
    void pump()
    {
        if (!m_upstream || m_pumping)
            return; // flush() reports bytesWritten at once: the running loop goes on instead
        if (m_playlist) {
            drainPlaylist();
            return;
        }
        if (!m_streaming)
            return;
        m_pumping = true;
        int rounds = 0;
        while (m_upstream && m_socket->bytesToWrite() == 0) {
            if (++rounds > kChunksPerTurn) {
                // Both ends keep up: let the worker's other connections have their turn.
                QMetaObject::invokeMethod(this, &ProxyConnection::pump, Qt::QueuedConnection);
                break;
            }
            // The buffer of the previous round comes back unshared once the socket has sent
            // it, so it is reused as it is; the packet the filter held back goes in front.
            m_buffer.resize(0);
            m_buffer.append(m_heldBack);
            if (m_upstream->readBody(m_buffer, kChunkBytes) == 0)
                break;
            QByteArray out = m_rewriter.process(std::move(m_buffer));
            m_heldBack = m_rewriter.takeHeldBack();
            if (!out.isEmpty()) {
                m_socket->write(out); // shared, not copied
                m_socket->flush();    // straight into the kernel, without a turn of the event loop
            }
            m_buffer = std::move(out);
        }
        m_pumping = false;
        if (m_upstream && m_upstream->bodyState() != TsUpstream::BodyState::Open && m_socket->bytesToWrite() == 0) {
            if (m_upstream->bodyState() == TsUpstream::BodyState::Failed)
                logLine(u"TsProxy: upstream okuma hatası: "_s + m_upstream->failure());
            finish();
        }
    }

    void drainPlaylist()
    {
        while (m_upstream->bodyState() == TsUpstream::BodyState::Open) {
            m_buffer.resize(0);
            if (m_upstream->readBody(m_buffer, kChunkBytes) == 0)
                break;
        }
        if (m_upstream->bodyState() == TsUpstream::BodyState::Open)
            return;
        const QByteArray location = m_target.upstream.toEncoded();
        dropUpstream();
        m_socket->write("HTTP/1.1 302 Found\r\nLocation: " + location
                        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_socket->disconnectFromHost();
    }

    void upstreamFailed(const QString &error)
    {
        logLine(u"TsProxy: upstream açılamadı: "_s + error);
        if (m_notice)
            m_notice(m_target.upstream.toString(), upstreamFailureLine(error));
        dropUpstream();
        answer(502);
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        const QByteArray rest = m_heldBack + m_rewriter.flush();
        if (!rest.isEmpty())
            m_socket->write(rest);
        dropUpstream();
        m_socket->disconnectFromHost();
    }

    void answer(int status)
    {
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_socket->disconnectFromHost();
    }

    void playerGone()
    {
        // The player gave up before the upstream answered at all: it never answered in time.
        if (m_upstream && !m_streaming && !m_playlist && m_notice)
            m_notice(m_target.upstream.toString(), u"upstream: Connection timed out"_s);
        m_finished = true;
        dropUpstream();
    }

    void dropUpstream()
    {
        if (!m_upstream)
            return;
        TsUpstream *upstream = std::exchange(m_upstream, nullptr);
        upstream->disconnect(this);
        upstream->deleteLater();
    }

    QTcpSocket *m_socket;
    QByteArray m_token;
    UpstreamNotice m_notice; // tells the service what an upstream ran into
    QByteArray m_incoming;
    TsProxyTarget m_target;
    TsUpstream *m_upstream = nullptr;
    PmtRewriter m_rewriter;
    QByteArray m_buffer;   // the chunk being read, reused from round to round
    QByteArray m_heldBack; // the partial packet at the end of the last chunk
    bool m_dispatched = false;
    bool m_playlist = false;
    bool m_streaming = false;
    bool m_pumping = false;
    bool m_finished = false;
};

// The worker's open connections in the order they came, with the two limits on them: a
// cap on their number and a time limit on a request head. Lives in the worker thread.
class ConnectionTable : public QObject {
public:
    ConnectionTable(QByteArray token, UpstreamNotice notice) : m_token(std::move(token)), m_notice(std::move(notice)) {}

    void add(QTcpSocket *socket)
    {
        auto *connection = new ProxyConnection(socket, m_token, m_notice);
        m_open.push_back(connection);
        connect(connection, &QObject::destroyed, this, [this, connection] { m_open.remove(connection); });
        if (int(m_open.size()) > kMaxConnections)
            drop(oldestVictim());
    }

    // `nowMs`: the service's monotonic time. A connection still without its head two sweeps
    // kHeadTimeoutMs apart is dropped, so it has had at least that long.
    void sweep(qint64 nowMs)
    {
        std::vector<ProxyConnection *> late;
        for (ProxyConnection *connection : m_open) {
            if (!connection->waitingForHead())
                continue;
            if (connection->waitingSince < 0)
                connection->waitingSince = nowMs;
            else if (nowMs - connection->waitingSince >= kHeadTimeoutMs)
                late.push_back(connection);
        }
        for (ProxyConnection *connection : late)
            drop(connection);
    }

private:
    // The oldest connection still waiting for its head, other than the one just taken; else
    // the oldest of all (a stream the player has left for the new one).
    ProxyConnection *oldestVictim() const
    {
        const auto newest = std::prev(m_open.end());
        for (auto it = m_open.begin(); it != newest; ++it) {
            if ((*it)->waitingForHead())
                return *it;
        }
        return m_open.front();
    }

    void drop(ProxyConnection *connection)
    {
        m_open.remove(connection);
        connection->drop();
    }

    QByteArray m_token;
    UpstreamNotice m_notice;
    std::list<ProxyConnection *> m_open;
};

// The worker: binds, reports its first message, then serves until its event loop ends.
class ProxyThread : public QThread {
public:
    using Report = std::function<void(std::optional<quint16> port, const QString &error)>;

    ProxyThread(QByteArray token, Report report, UpstreamNotice notice)
        : m_report(std::move(report)),
          m_connections(std::make_unique<ConnectionTable>(std::move(token), std::move(notice)))
    {
        setObjectName(u"ts-proxy"_s);
        m_connections->moveToThread(this);
    }

    // Tells the worker the time (any thread); a no-op once it has ended.
    void sweep(qint64 nowMs)
    {
        ConnectionTable *table = m_connections.get();
        QMetaObject::invokeMethod(table, [table, nowMs] { table->sweep(nowMs); }, Qt::QueuedConnection);
    }

protected:
    void run() override
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            m_report(std::nullopt, u"bind hatası: "_s + server.errorString());
            return;
        }
        m_report(server.serverPort(), QString());
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                m_connections->add(socket);
        });
        QObject::connect(&server, &QTcpServer::acceptError, &server, [this](QAbstractSocket::SocketError) {
            exit(1);
        });
        exec();
        // The connections (children of their sockets, children of the server) go with the
        // server, on this thread.
        server.close();
    }

private:
    Report m_report;
    std::unique_ptr<ConnectionTable> m_connections;
};

} // namespace

struct TsProxyService::Private {
    explicit Private(Scheduler &scheduler) : scheduler(scheduler) {}
    Scheduler &scheduler;
    Scheduler::TimerId sweepTimer = 0;
    QString token = randomToken();
    std::optional<quint16> port;
    bool starting = false;
    QString startError;
    quint64 generation = 0;
    std::unique_ptr<ProxyThread> thread;
};

TsProxyService::TsProxyService(QObject *parent) : TsProxyService(Scheduler::system(), parent) {}

TsProxyService::TsProxyService(Scheduler &scheduler, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(scheduler))
{
}

TsProxyService::~TsProxyService()
{
    shutdown();
}

bool TsProxyService::shouldProxy(const QString &url)
{
    const QString lower = url.toLower();
    return (lower.startsWith(u"http://") || lower.startsWith(u"https://")) && !lower.contains(u".m3u8");
}

QString TsProxyService::token() const
{
    return d->token;
}

std::optional<quint16> TsProxyService::port() const
{
    return d->port;
}

QCoro::Task<QString> TsProxyService::wrap(QString url, QString userAgent)
{
    const StartResult started = co_await ensurePort();
    if (!started.port) {
        logLine(u"TsProxy: başlatılamadı, doğrudan URL: "_s + started.error);
        co_return url;
    }
    const QByteArray upstream = url.toUtf8().toBase64(QByteArray::Base64UrlEncoding);
    const QByteArray agent = userAgent.toUtf8();
    QByteArray local = "http://127.0.0.1:" + QByteArray::number(*started.port) + "/ts?u="
                       + TsProxyCheck::formEncode(upstream) + "&t=" + TsProxyCheck::proof(d->token.toLatin1(), upstream, agent);
    if (!agent.isEmpty())
        local += "&ua=" + TsProxyCheck::formEncode(agent);
    co_return QString::fromLatin1(local);
}

QCoro::Task<TsProxyService::StartResult> TsProxyService::ensurePort()
{
    if (d->port)
        co_return StartResult{d->port, {}};
    if (!d->starting)
        startWorker();
    const quint64 generation = d->generation;
    QPointer<TsProxyService> self(this);
    const auto reported = co_await qCoro(this, &TsProxyService::startupFinished, kStartTimeout);
    if (!self)
        co_return StartResult{std::nullopt, u"stopped"_s};
    if (!reported && d->generation == generation && d->starting) {
        // Nothing within the limit: this worker is not used; the next wrap starts another.
        shutdown();
        co_return StartResult{std::nullopt, u"no port within 5 s"_s};
    }
    if (d->port)
        co_return StartResult{d->port, {}};
    co_return StartResult{std::nullopt, d->startError.isEmpty() ? u"stopped"_s : d->startError};
}

void TsProxyService::startWorker()
{
    shutdown(); // an ended worker is collected before the next one starts
    d->starting = true;
    d->startError.clear();
    const quint64 generation = ++d->generation;
    QPointer<TsProxyService> self(this);
    auto report = [self, generation](std::optional<quint16> port, const QString &error) {
        QMetaObject::invokeMethod(
            self.data(), [self, generation, port, error] {
                if (self)
                    self->onFirstMessage(generation, port, error);
            },
            Qt::QueuedConnection);
    };
    auto notice = [self](const QString &upstream, const QString &failure) {
        QMetaObject::invokeMethod(
            self.data(), [self, upstream, failure] {
                if (self)
                    emit self->upstreamFailed(upstream, failure);
            },
            Qt::QueuedConnection);
    };
    d->thread = std::make_unique<ProxyThread>(d->token.toLatin1(), report, notice);
    connect(d->thread.get(), &QThread::finished, this, [this, generation] { onWorkerEnded(generation); }, Qt::QueuedConnection);
    d->thread->start();
    ProxyThread *thread = d->thread.get();
    const Scheduler &scheduler = d->scheduler;
    d->sweepTimer = d->scheduler.periodic(kSweepIntervalMs, this, [thread, &scheduler] {
        thread->sweep(scheduler.clock().monotonicMs());
    });
}

void TsProxyService::onFirstMessage(quint64 generation, std::optional<quint16> port, const QString &error)
{
    if (generation != d->generation || !d->starting)
        return;
    d->starting = false;
    d->port = port;
    d->startError = error;
    if (port)
        logLine(u"TsProxy: listening on 127.0.0.1:%1"_s.arg(*port));
    emit startupFinished();
}

void TsProxyService::onWorkerEnded(quint64 generation)
{
    if (generation != d->generation)
        return;
    if (d->starting) {
        d->starting = false;
        d->startError = u"worker ended before it reported a port"_s;
        emit startupFinished();
    }
    if (d->port)
        logLine(u"TsProxy: worker ended; it starts again at the next open"_s);
    d->port.reset();
    // Its connections went with it.
    if (d->sweepTimer)
        d->scheduler.cancel(std::exchange(d->sweepTimer, 0));
}

void TsProxyService::shutdown()
{
    ++d->generation;
    d->port.reset();
    if (d->starting) {
        d->starting = false;
        d->startError = u"stopped"_s;
        emit startupFinished();
    }
    if (d->sweepTimer)
        d->scheduler.cancel(std::exchange(d->sweepTimer, 0));
    if (d->thread) {
        d->thread->quit();
        d->thread->wait();
        d->thread.reset();
    }
}
