#include "platform/net/http_connection.h"

#include "platform/net/http_client.h"

#include <QLocale>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0;
}

quint16 portOf(const QUrl &url)
{
    return quint16(url.port(isHttps(url) ? 443 : 80));
}

QString originOf(const QUrl &url)
{
    return url.scheme().toLower() + u"://"_s + url.host(QUrl::FullyEncoded) + u':' + QString::number(portOf(url));
}

// Headers this side frames itself, and ones that would break the framing.
bool isFramingHeader(const QByteArray &name)
{
    for (const char *framing : {"Host", "Content-Length", "Transfer-Encoding", "Connection"}) {
        if (name.compare(framing, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The languages Qt's client names in "Accept-Language" when the request names none.
const QByteArray &systemLanguages()
{
    static const QByteArray languages = [] {
        const QString locale = QLocale::system().name().replace(u'_', u'-');
        if (locale == u"C"_s)
            return QByteArray("en,*");
        if (locale.startsWith(u"en-"_s))
            return (locale + u",*"_s).toLatin1();
        return (locale + u",en,*"_s).toLatin1();
    }();
    return languages;
}

// Answers longer than this are inflated and handed on in pieces of this size at most.
constexpr qsizetype kMinInflatePieceBytes = 16 * 1024;

// A name or value with a line break would end the head early and let the rest pass for
// another header or request.
bool isWritable(const QByteArray &name, const QByteArray &value)
{
    return !name.isEmpty() && !name.contains('\r') && !name.contains('\n') && !name.contains(':')
           && !value.contains('\r') && !value.contains('\n');
}

} // namespace

void HttpConnectionPool::acquire(const QString &origin, HttpConnectionReply *reply)
{
    Origin &entry = m_origins[origin];
    if (entry.busy < kMaxOpenPerOrigin) {
        ++entry.busy;
        reply->useConnection(takeKept(entry));
        return;
    }
    entry.waiting.append(reply);
}

void HttpConnectionPool::withdraw(const QString &origin, HttpConnectionReply *reply)
{
    const auto it = m_origins.find(origin);
    if (it != m_origins.end())
        it->waiting.removeIf([reply](const QPointer<HttpConnectionReply> &waiting) { return waiting == reply; });
}

void HttpConnectionPool::release(const QString &origin, QTcpSocket *socket)
{
    Origin &entry = m_origins[origin];
    entry.busy = std::max(0, entry.busy - 1);
    if (socket)
        keep(entry, socket);
    serveWaiting(origin);
}

void HttpConnectionPool::serveWaiting(const QString &origin)
{
    // A turn handed on may end at once (a refused connection) and come back here: the entry
    // is looked up again each time round.
    for (;;) {
        const auto it = m_origins.find(origin);
        if (it == m_origins.end() || it->busy >= kMaxOpenPerOrigin || it->waiting.isEmpty())
            return;
        const QPointer<HttpConnectionReply> next = it->waiting.takeFirst();
        if (!next || next->isAborted())
            continue;
        ++it->busy;
        next->useConnection(takeKept(*it));
    }
}

QTcpSocket *HttpConnectionPool::takeKept(Origin &entry)
{
    while (!entry.kept.isEmpty()) {
        QPointer<QTcpSocket> socket = entry.kept.takeLast();
        if (!socket)
            continue;
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState && !socket->bytesAvailable())
            return socket;
        socket->deleteLater();
    }
    return nullptr;
}

void HttpConnectionPool::keep(Origin &entry, QTcpSocket *socket)
{
    entry.kept.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
    if (entry.kept.size() >= kMaxKeptPerOrigin) {
        socket->deleteLater();
        return;
    }
    socket->setParent(this);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QIODevice::readyRead, this, [this, socket] { drop(socket); });
    entry.kept.append(socket);
}

void HttpConnectionPool::drop(QTcpSocket *socket)
{
    for (Origin &entry : m_origins)
        entry.kept.removeAll(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

QByteArray HttpConnectionReply::requestBytes(const HttpRequest &request)
{
    const QUrl &url = request.url;
    // The target as Qt's client writes it: redundant separators and dot segments resolved
    // (a path of "//rest" would otherwise read as an authority), "/" for an empty path.
    QByteArray target = url.path().isEmpty()
                            ? QByteArray("/")
                            : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment
                                            | QUrl::NormalizePathSegments);
    if (url.path().isEmpty() && url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != (isHttps(url) ? 443 : 80))
        host += ':' + QByteArray::number(url.port());

    QByteArray bytes;
    bytes.reserve(512 + request.body.size());
    bytes += request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool hasType = false;
    for (const auto &[name, value] : request.headers) {
        if (isFramingHeader(name) || !isWritable(name, value))
            continue;
        hasType = hasType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        bytes += name + ": " + value + "\r\n";
    }
    // What Qt's client adds to a request that names none of these, so a server answers as it
    // did: the content codings the reply inflates, the system's languages, a user agent.
    if (request.header("Accept-Encoding").isEmpty())
        bytes += "Accept-Encoding: gzip, deflate\r\n";
    if (request.header("Accept-Language").isEmpty())
        bytes += "Accept-Language: " + systemLanguages() + "\r\n";
    if (request.header("User-Agent").isEmpty())
        bytes += "User-Agent: Mozilla/5.0\r\n";
    // The type Qt's client gives a body that names none, so a server sees the same request.
    if (!hasType && !request.body.isEmpty())
        bytes += "Content-Type: application/x-www-form-urlencoded\r\n";
    // A request without a body names no length, as Qt's client sends a GET.
    if (!request.body.isEmpty() || (request.method != "GET" && request.method != "HEAD"))
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    bytes += "\r\n";
    bytes += request.body;
    return bytes;
}

HttpConnectionReply::HttpConnectionReply(HttpConnectionPool &pool, const HttpRequest &request, QObject *parent)
    : QObject(parent), m_pool(pool), m_url(request.url), m_origin(originOf(request.url)),
      m_request(requestBytes(request)), m_reader(request.method == "HEAD"), m_readAheadBytes(request.readAheadBytes),
      m_mayInflate(request.header("Accept-Encoding").isEmpty()), m_headRequest(request.method == "HEAD")
{
}

void HttpConnectionReply::start()
{
    if (m_aborted || m_waiting || m_hasTurn || m_finished)
        return;
    m_waiting = true;
    m_pool.acquire(m_origin, this);
}

void HttpConnectionReply::useConnection(QTcpSocket *kept)
{
    m_waiting = false;
    m_hasTurn = true;
    if (kept) {
        m_reused = true;
        attach(kept);
        send();
    } else {
        connectFresh();
    }
}

void HttpConnectionReply::releaseTurn(QTcpSocket *reusable)
{
    if (m_waiting) {
        m_waiting = false;
        m_pool.withdraw(m_origin, this);
    }
    if (!m_hasTurn)
        return;
    m_hasTurn = false;
    m_pool.release(m_origin, reusable);
}

HttpConnectionReply::~HttpConnectionReply()
{
    abort();
}

void HttpConnectionReply::connectFresh()
{
    const QString host = m_url.host();
    const quint16 port = portOf(m_url);
    if (isHttps(m_url)) {
        auto *socket = new QSslSocket(this);
        QSslConfiguration config = socket->sslConfiguration();
        config.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
        socket->setSslConfiguration(config);
        attach(socket);
        connect(socket, &QSslSocket::encrypted, this, &HttpConnectionReply::send);
        connect(socket, &QSslSocket::encryptedBytesWritten, this, &HttpConnectionReply::uploadProgress);
        socket->connectToHostEncrypted(host, port);
    } else {
        auto *socket = new QTcpSocket(this);
        attach(socket);
        connect(socket, &QAbstractSocket::connected, this, &HttpConnectionReply::send);
        socket->connectToHost(host, port);
    }
}

void HttpConnectionReply::attach(QTcpSocket *socket)
{
    m_socket = socket;
    socket->setParent(this);
    // The low-delay option is set as soon as the connection stands, before the request goes.
    connect(socket, &QAbstractSocket::connected, this,
            [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    connect(socket, &QIODevice::readyRead, this, &HttpConnectionReply::onReadable);
    connect(socket, &QIODevice::bytesWritten, this, &HttpConnectionReply::uploadProgress);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        onClosed(error == QAbstractSocket::RemoteHostClosedError);
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this] { onClosed(true); });
}

void HttpConnectionReply::detach()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket = nullptr;
}

void HttpConnectionReply::send()
{
    if (m_socket)
        m_socket->write(m_request);
}

void HttpConnectionReply::onReadable()
{
    if (!m_socket || m_finished)
        return;
    QByteArray raw;
    // Read by what is there: readAll would start from a fresh 16 KB buffer for each small
    // answer, whose pages the thread then faults in.
    const HttpResponseReader::State state = m_reader.feed(m_socket->read(m_socket->bytesAvailable()), raw);
    // Each signal may end this exchange (a redirect, a limit, a cancel): look again after it.
    if (!m_headAnnounced && m_reader.hasHead()) {
        m_headAnnounced = true;
        m_headers = m_reader.headers();
        QByteArray coding;
        for (const auto &[name, value] : std::as_const(m_headers)) {
            if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0)
                coding += (coding.isEmpty() ? "" : ", ") + value;
        }
        // An answer to HEAD, a 204 and a 304 have no body, whatever coding their head names.
        const int status = m_reader.status();
        const bool hasBody = !m_headRequest && status != 204 && status != 304;
        if (m_mayInflate && hasBody && HttpBodyInflater::reads(coding)) {
            m_inflater = std::make_unique<HttpBodyInflater>();
            m_headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
                return header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
            });
        }
        emit headReceived();
        if (m_aborted)
            return;
    }
    if (!deliver(raw))
        return;
    if (state == HttpResponseReader::State::Done)
        complete();
    else if (state == HttpResponseReader::State::Failed)
        end(m_reader.failure());
}

// Hands body bytes on, inflated where the answer was compressed; false once the exchange ended.
bool HttpConnectionReply::deliver(QByteArray &raw)
{
    if (!m_inflater) {
        if (raw.isEmpty())
            return true;
        if (m_body.isEmpty())
            m_body = std::move(raw);
        else
            m_body += raw;
        emit readyRead();
        return !m_aborted && !m_finished;
    }
    m_inflater->feed(raw);
    const qsizetype piece = std::max<qsizetype>(m_readAheadBytes, kMinInflatePieceBytes);
    for (;;) {
        QByteArray inflated = m_inflater->next(piece);
        if (m_inflater->failed()) {
            end(m_inflater->failure());
            return false;
        }
        if (inflated.isEmpty())
            return true;
        m_body += inflated;
        emit readyRead();
        if (m_aborted || m_finished)
            return false;
    }
}

void HttpConnectionReply::onClosed(bool remoteClosed)
{
    if (!m_socket || m_finished || m_aborted)
        return;
    if (m_socket->bytesAvailable()) {
        onReadable();
        if (!m_socket || m_finished || m_aborted)
            return;
    }
    if (m_reused && !m_reader.receivedAnything()) {
        // The server closed the kept connection before it read this request: a new one.
        m_reused = false;
        QTcpSocket *old = m_socket;
        detach();
        old->abort();
        old->deleteLater();
        connectFresh();
        return;
    }
    // Worded as Qt's client words it, which callers and their messages know.
    const QString socketError = m_socket->error() == QAbstractSocket::SslHandshakeFailedError
                                    ? u"SSL handshake failed: "_s + m_socket->errorString()
                                    : m_socket->errorString();
    if (remoteClosed && m_reader.endOfInput() == HttpResponseReader::State::Done) {
        complete();
        return;
    }
    end(remoteClosed && m_reader.receivedAnything() ? m_reader.failure() : socketError);
}

void HttpConnectionReply::complete()
{
    if (m_inflater && !m_inflater->finish()) {
        end(m_inflater->failure());
        return;
    }
    QTcpSocket *socket = m_socket;
    detach();
    const bool reusable = m_reader.keepsConnection() && socket->state() == QAbstractSocket::ConnectedState;
    if (!reusable) {
        socket->abort();
        socket->deleteLater();
    }
    m_finished = true;
    releaseTurn(reusable ? socket : nullptr);
    emit finished();
}

void HttpConnectionReply::end(const QString &failure)
{
    m_failure = failure.isEmpty() ? u"connection failed"_s : failure;
    if (QTcpSocket *socket = m_socket) {
        detach();
        socket->abort();
        socket->deleteLater();
    }
    m_finished = true;
    releaseTurn(nullptr);
    emit finished();
}

void HttpConnectionReply::abort()
{
    m_aborted = true;
    if (QTcpSocket *socket = m_socket) {
        detach();
        socket->abort();
        socket->deleteLater();
    }
    releaseTurn(nullptr);
}
