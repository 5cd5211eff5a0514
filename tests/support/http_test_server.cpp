/*
 * Accepts connections on the loopback address, gathers bytes until a request is whole, and hands
 * it with a reply object to the latest matching route. Control runs from accept() through
 * attach(), read() and dispatch() into a handler, which answers through the reply at once or later
 * from the event loop. The reply owns its socket and is a child of the listener; the server keeps
 * the routes, the request log and the counters. Once an answer ends, the connection either closes
 * or passes to a fresh reply through keepOpen().
 */
#include "support/http_test_server.h"

#include "support/test_tls.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;

// On duplicate names the first one wins. An absent header and one with an empty value look the
// same to the caller.
QByteArray findHeader(const HttpTestHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Sends the body of a scripted answer from `offset` on, piece by piece.
void sendBody(QPointer<HttpTestReply> reply, const HttpTestResponse &response, qint64 offset)
{
    if (!reply || !reply->isOpen())
        return;
    // The smallest of body size, stall point and cut point ends the sending. A body of 10 bytes
    // with pieceSize 4 goes out as 4, 4 and 2; with cutAfter 6 it goes out as 4 and 2, then the
    // connection closes.
    qint64 limit = response.body.size();
    if (response.stallAfter)
        limit = std::min(limit, *response.stallAfter);
    if (response.cutAfter)
        limit = std::min(limit, *response.cutAfter);
    while (offset < limit) {
        const qint64 size =
            response.pieceSize > 0 ? std::min<qint64>(response.pieceSize, limit - offset) : limit - offset;
        reply->write(response.body.mid(offset, size));
        offset += size;
        // The timer carries its own copy of the answer and the next offset, and has the reply as
        // context, so it dies with it. No wait follows the last piece: the ending below comes at
        // once.
        if (response.pieceIntervalMs > 0 && offset < limit) {
            QTimer::singleShot(response.pieceIntervalMs, reply,
                               [reply, response, offset] { sendBody(reply, response, offset); });
            return;
        }
    }
    // With stallAfter alone neither branch runs, so the answer stays unfinished and its connection
    // open.
    if (response.cutAfter)
        reply->cutOff();
    else if (!response.stallAfter)
        reply->end();
}

void play(QPointer<HttpTestReply> reply, const HttpTestResponse &response)
{
    if (!reply)
        return;
    std::optional<qint64> length;
    if (response.untilClose) {
        reply->writeHeadUntilClose(response.status, response.headers);
        sendBody(reply, response, 0);
        return;
    }
    // A scripted "Content-Length" goes out as given, even when it disagrees with the body; the
    // real size is filled in when there is none and chunking is off.
    if (!response.chunked && findHeader(response.headers, "Content-Length").isEmpty())
        length = response.body.size();
    reply->writeHead(response.status, response.headers, length);
    sendBody(reply, response, 0);
}
} // namespace

QByteArray HttpTestRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

HttpTestResponse HttpTestResponse::redirect(const QByteArray &location, int status)
{
    HttpTestResponse response;
    response.status = status;
    response.headers = {{"Location", location}};
    return response;
}

HttpTestReply::HttpTestReply(QTcpSocket *socket, HttpTestServer *server) : m_socket(socket), m_server(server)
{
    // The socket now dies with this reply, unless a later reply on the same connection takes it
    // over first.
    socket->setParent(this);
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_socket->bytesToWrite() == 0)
            emit drained();
    });
}

bool HttpTestReply::isOpen() const
{
    // end() and cutOff() set m_finished while queued bytes may still be going out, so late writes
    // are ignored although the socket is still connected.
    return !m_finished && m_socket->state() == QAbstractSocket::ConnectedState;
}

void HttpTestReply::writeHeadUntilClose(int status, const HttpTestHeaders &headers)
{
    if (m_headSent)
        return;
    // Set before the head is written, because writeHead() reads it to leave out chunking and to
    // announce the close.
    m_untilClose = true;
    writeHead(status, headers);
}

void HttpTestReply::writeHead(int status, const HttpTestHeaders &headers, std::optional<qint64> contentLength)
{
    if (m_headSent || !isOpen())
        return;
    m_headSent = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    // An explicit length comes first, then a "Content-Length" among the headers; with neither, the
    // body is chunked unless it runs until the close.
    if (contentLength)
        head += "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
    else if (findHeader(headers, "Content-Length").isEmpty() && !m_untilClose) {
        m_chunked = true;
        head += "Transfer-Encoding: chunked\r\n";
    }
    // This is the same condition as in end(), so the head announces what end() then does. Change
    // both together.
    head += m_server->m_keepAlive && !m_untilClose && !m_closeAfter ? "\r\n" : "Connection: close\r\n\r\n";
    m_socket->write(head);
}

void HttpTestReply::write(const QByteArray &bytes)
{
    // An empty piece must not go out: in a chunked body a chunk of size 0 marks the end.
    if (bytes.isEmpty() || !isOpen())
        return;
    if (!m_headSent)
        writeHead(200);
    // For HEAD the head has gone out by now; body bytes are dropped and not counted.
    if (m_headOnly)
        return;
    // The chunk size is in hex: 26 bytes are sent as "1a", a line break, the bytes and another
    // line break.
    if (m_chunked)
        m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    else
        m_socket->write(bytes);
    m_bodyBytes += bytes.size();
    m_server->m_bodyBytesSent += bytes.size();
}

void HttpTestReply::end()
{
    if (!isOpen())
        return;
    // A reply ended without any output becomes an empty 200 with "Content-Length: 0".
    if (!m_headSent)
        writeHead(200, {}, 0);
    if (m_chunked && !m_headOnly)
        m_socket->write("0\r\n\r\n");
    // Set after the writes above, which isOpen() would otherwise refuse. It also keeps a handler
    // that still holds this reply from writing into the next answer on a kept connection.
    m_finished = true;
    if (m_server->m_keepAlive && !m_untilClose && !m_closeAfter)
        m_server->keepOpen(this); // the next request on this connection gets a reply of its own
    else
        m_socket->disconnectFromHost(); // sends what is queued, then closes
}

// Unlike end(), this writes no closing chunk and no missing head, so the client sees a body that
// breaks off, or no answer at all if nothing was written. Bytes already queued still go out.
void HttpTestReply::cutOff()
{
    if (!isOpen())
        return;
    m_finished = true;
    m_socket->disconnectFromHost();
}

void HttpTestReply::send(int status, const QByteArray &body, const HttpTestHeaders &headers)
{
    writeHead(status, headers, body.size());
    write(body);
    end();
}

void HttpTestListener::useTls(const TestTlsIdentity &identity)
{
    m_tls = std::make_shared<const TestTlsIdentity>(identity);
}

void HttpTestListener::incomingConnection(qintptr descriptor)
{
    if (!m_tls) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    // The base class would make a plain QTcpSocket, so the TLS socket is made and queued by hand.
    // A descriptor it can't take is dropped without a newConnection.
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_tls->certificate);
    socket->setPrivateKey(m_tls->key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    socket->startServerEncryption();                    // what is written before it is done waits
    addPendingConnection(socket); // newConnection follows
}

HttpTestServer::HttpTestServer(const TestTlsIdentity &tls)
{
    // The identity must be in place before listening, or the first connection could be taken as
    // plain.
    m_server.useTls(tls);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("HttpTestServer: cannot listen: %s", qPrintable(m_server.errorString()));
}

HttpTestServer::HttpTestServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("HttpTestServer: cannot listen: %s", qPrintable(m_server.errorString()));
}

HttpTestServer::~HttpTestServer()
{
    m_server.close();
    // Each reply takes its socket and its pending timers with it; deleting them before the
    // members go keeps their disconnect handlers from running against a half-gone server.
    qDeleteAll(m_server.findChildren<HttpTestReply *>(Qt::FindDirectChildrenOnly));
}

quint16 HttpTestServer::port() const
{
    return m_server.serverPort();
}

QUrl HttpTestServer::url(const QString &pathAndQuery) const
{
    return QUrl((m_server.isTls() ? u"https"_s : u"http"_s) + u"://127.0.0.1:%1%2"_s.arg(port()).arg(pathAndQuery));
}

void HttpTestServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    m_routes.append({method, path, std::move(handler)});
}

void HttpTestServer::route(const QByteArray &method, const QString &path, HttpTestResponse response)
{
    // The handler holds its own copy of the answer, so one route can replay it for many requests.
    // The delay timer belongs to the reply and never fires once that is gone.
    route(method, path, [response](const HttpTestRequest &, HttpTestReply &reply) {
        QPointer<HttpTestReply> guard(&reply);
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, &reply, [guard, response] { play(guard, response); });
        else
            play(guard, response);
    });
}

void HttpTestServer::accept()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_openConnections;
        ++m_connectionsAccepted;
        attach(socket, new HttpTestReply(socket, this));
    }
}

void HttpTestServer::attach(QTcpSocket *socket, HttpTestReply *reply)
{
    reply->setParent(&m_server);
    QObject::connect(socket, &QTcpSocket::readyRead, reply, [this, reply] { read(reply); });
    // m_finished is set before closed() goes out, so listeners already see isOpen() false.
    // Deletion is deferred because the reply owns the socket whose signal is running.
    QObject::connect(socket, &QTcpSocket::disconnected, reply, [this, reply] {
        --m_openConnections;
        reply->m_finished = true;
        emit reply->closed();
        reply->deleteLater();
    });
}

void HttpTestServer::keepOpen(HttpTestReply *answered)
{
    QTcpSocket *socket = answered->m_socket;
    // Without this the old reply would also react to the disconnect, and the connection would be
    // counted down twice.
    QObject::disconnect(socket, nullptr, answered, nullptr);
    auto *next = new HttpTestReply(socket, this); // takes the socket over
    attach(socket, next);
    // Deferred, since end() and perhaps the handler are still running on this reply.
    answered->deleteLater();
    // readyRead may not fire again for bytes that are already here, so they are read explicitly.
    // The call is queued so that the next request isn't handled inside the current handler.
    if (socket->bytesAvailable() > 0) // the next request came with the last
        QMetaObject::invokeMethod(next, [this, next] { read(next); }, Qt::QueuedConnection);
}

// Collects one request: the head up to the blank line, then a body of Content-Length bytes.
void HttpTestServer::read(HttpTestReply *reply)
{
    const QByteArray bytes = reply->m_socket->readAll();
    m_bytesReceived += bytes.size();
    // Bytes that come after the request was handed on are counted and thrown away.
    if (reply->m_dispatched)
        return;
    QByteArray &buffer = reply->m_incoming;
    buffer += bytes;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > kMaxHeadBytes) {
            reply->m_dispatched = true;
            // Set before send(), so the connection closes; the unread rest of this request would
            // otherwise be parsed as a new one.
            reply->m_closeAfter = true;
            reply->send(431, {});
        }
        return;
    }

    HttpTestRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    if (!request.header("Transfer-Encoding").isEmpty()) {
        reply->m_dispatched = true;
        reply->m_closeAfter = true;
        reply->send(501, "chunked request bodies are not supported");
        return;
    }
    // An absent or unreadable length converts to 0, so such a request is complete at the blank
    // line.
    const qint64 length = request.header("Content-Length").toLongLong();
    if (length < 0 || length > kMaxBodyBytes) {
        reply->m_dispatched = true;
        reply->m_closeAfter = true;
        reply->send(413, {});
        return;
    }
    // The 4 is the blank line's "\r\n\r\n". With headEnd 100 and length 20, 124 bytes are needed;
    // until then each arrival parses the head again from the buffer.
    if (buffer.size() < headEnd + 4 + length)
        return; // the body is still arriving
    request.body = buffer.mid(headEnd + 4, length);
    const QUrl target = QUrl::fromEncoded(request.target);
    request.path = target.path();
    request.query = QUrlQuery(target);
    reply->m_dispatched = true;
    // Must be known before dispatch(), as the handler may write its body at once.
    reply->m_headOnly = request.method == "HEAD";
    buffer.clear();
    m_requests.append(request);
    dispatch(request, *reply);
}

void HttpTestServer::dispatch(const HttpTestRequest &request, HttpTestReply &reply)
{
    // Walking backwards lets a test override an earlier route by adding another. "/live*" matches
    // "/live/1", and "*" alone matches any path.
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        const bool methodMatches = it->method.isEmpty() || it->method == request.method;
        const bool pathMatches =
            it->path.endsWith(u'*') ? request.path.startsWith(it->path.chopped(1)) : request.path == it->path;
        if (methodMatches && pathMatches) {
            const Handler handler = it->handler; // a handler may add routes
            handler(request, reply);
            return;
        }
    }
    reply.send(404, "no route");
}
