#include "platform/net/http_connection.h"

#include "platform/net/http_client.h"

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

// A name or value with a line break would end the head early and let the rest pass for
// another header or request.
bool isWritable(const QByteArray &name, const QByteArray &value)
{
    return !name.isEmpty() && !name.contains('\r') && !name.contains('\n') && !name.contains(':')
           && !value.contains('\r') && !value.contains('\n');
}

} // namespace

QTcpSocket *HttpConnectionPool::take(const QString &origin)
{
    auto it = m_kept.find(origin);
    if (it == m_kept.end())
        return nullptr;
    while (!it->isEmpty()) {
        QPointer<QTcpSocket> socket = it->takeLast();
        if (!socket)
            continue;
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState && !socket->bytesAvailable())
            return socket;
        socket->deleteLater();
    }
    m_kept.erase(it);
    return nullptr;
}

void HttpConnectionPool::keep(const QString &origin, QTcpSocket *socket)
{
    QList<QPointer<QTcpSocket>> &kept = m_kept[origin];
    kept.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
    if (kept.size() >= kMaxKeptPerOrigin) {
        socket->deleteLater();
        return;
    }
    socket->setParent(this);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QIODevice::readyRead, this, [this, socket] { drop(socket); });
    kept.append(socket);
}

void HttpConnectionPool::drop(QTcpSocket *socket)
{
    for (QList<QPointer<QTcpSocket>> &kept : m_kept)
        kept.removeAll(socket);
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
    // The type Qt's client gives a body that names none, so a server sees the same request.
    if (!hasType && !request.body.isEmpty())
        bytes += "Content-Type: application/x-www-form-urlencoded\r\n";
    bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n\r\n";
    bytes += request.body;
    return bytes;
}

HttpConnectionReply::HttpConnectionReply(HttpConnectionPool &pool, const HttpRequest &request)
    : m_pool(pool), m_url(request.url), m_origin(originOf(request.url)), m_request(requestBytes(request)),
      m_reader(request.method == "HEAD")
{
    if (QTcpSocket *kept = m_pool.take(m_origin)) {
        m_reused = true;
        attach(kept);
        // Sent from the event loop, so the caller has connected to this reply's signals first;
        // not if the kept connection was found closed meanwhile and a new one took its place.
        QMetaObject::invokeMethod(
            this,
            [this, socket = QPointer<QTcpSocket>(kept)] {
                if (socket && m_socket == socket && !m_aborted)
                    send();
            },
            Qt::QueuedConnection);
    } else {
        connectFresh();
    }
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
    const QByteArray bytes = m_socket->readAll();
    const HttpResponseReader::State state = m_reader.feed(bytes, m_body);
    // Each signal may end this exchange (a redirect, a limit, a cancel): look again after it.
    if (!m_headAnnounced && m_reader.hasHead()) {
        m_headAnnounced = true;
        emit headReceived();
        if (m_aborted)
            return;
    }
    if (!m_body.isEmpty()) {
        emit readyRead();
        if (m_aborted)
            return;
    }
    if (state == HttpResponseReader::State::Done)
        complete();
    else if (state == HttpResponseReader::State::Failed)
        end(m_reader.failure());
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
    const QString socketError = m_socket->errorString();
    if (remoteClosed && m_reader.endOfInput() == HttpResponseReader::State::Done) {
        complete();
        return;
    }
    end(remoteClosed && m_reader.receivedAnything() ? m_reader.failure() : socketError);
}

void HttpConnectionReply::complete()
{
    QTcpSocket *socket = m_socket;
    detach();
    if (m_reader.keepsConnection() && socket->state() == QAbstractSocket::ConnectedState) {
        m_pool.keep(m_origin, socket);
    } else {
        socket->abort();
        socket->deleteLater();
    }
    m_finished = true;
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
}
