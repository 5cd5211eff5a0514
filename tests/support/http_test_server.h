#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;
class HttpTestServer;
struct TestTlsIdentity;

using HttpTestHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as the server read it.
struct HttpTestRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QString path;      // decoded, without the query
    QUrlQuery query;
    HttpTestHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
};
// Moved in memory as a whole when the request log grows: a long benchmark run logs tens of
// thousands of requests, and moving them one by one held the event loop at each growth.
Q_DECLARE_TYPEINFO(HttpTestRequest, Q_RELOCATABLE_TYPE);

// The answering side of one request, handed to a route's handler. A handler may answer
// at once or keep a QPointer to it and write later (a streamed or endless body). Unless the
// server keeps connections open, every connection carries one request and is closed after
// its answer.
class HttpTestReply : public QObject {
    Q_OBJECT
public:
    // Status line and headers. The body is then plain with the given length, plain with the
    // length in a "Content-Length" of `headers` (which may lie), or else chunked.
    // "Connection: close" is added unless the server keeps connections open.
    void writeHead(int status, const HttpTestHeaders &headers = {}, std::optional<qint64> contentLength = std::nullopt);
    // Status line and headers of a body that has neither a length nor chunks: it ends when
    // the connection closes, as many live TV servers send their streams.
    void writeHeadUntilClose(int status, const HttpTestHeaders &headers = {});
    void write(const QByteArray &bytes); // a piece of the body (one chunk when chunked)
    void end();                          // completes the body and closes (or keeps) the connection
    void cutOff();                       // closes the connection where the body stands
    void send(int status, const QByteArray &body, const HttpTestHeaders &headers = {}); // a whole answer

    bool isOpen() const; // false once either side closed the connection
    qint64 bodyBytesWritten() const { return m_bodyBytes; }

signals:
    void drained(); // everything written so far went out to the peer: room for more
    void closed(); // the connection is gone, closed by either side

private:
    friend class HttpTestServer;
    HttpTestReply(QTcpSocket *socket, HttpTestServer *server);

    QTcpSocket *m_socket;
    HttpTestServer *m_server;
    QByteArray m_incoming; // request bytes until the request is complete
    bool m_dispatched = false;
    bool m_headOnly = false; // answering a HEAD request: body bytes are not sent
    bool m_headSent = false;
    bool m_chunked = false;
    bool m_untilClose = false;
    bool m_finished = false;
    bool m_closeAfter = false; // answered before the request was read whole
    qint64 m_bodyBytes = 0;
};

// A scripted answer.
struct HttpTestResponse {
    int status = 200;
    HttpTestHeaders headers{};
    QByteArray body{};
    int delayMs = 0;                    // before the head is sent
    bool chunked = false;               // chunked transfer instead of a Content-Length
    bool untilClose = false;            // neither: the body ends when the connection closes
    int pieceSize = 0;                  // > 0: the body goes out in pieces of this size...
    int pieceIntervalMs = 0;            // ...this far apart
    std::optional<qint64> stallAfter{}; // after this many body bytes nothing more is sent; the connection stays open
    std::optional<qint64> cutAfter{};   // after this many body bytes the connection is closed

    static HttpTestResponse redirect(const QByteArray &location, int status = 302);
};

// The listening socket of a test server: plain, or TLS with a test identity.
class HttpTestListener : public QTcpServer {
public:
    void useTls(const TestTlsIdentity &identity);
    bool isTls() const { return m_tls != nullptr; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::shared_ptr<const TestTlsIdentity> m_tls;
};

// A scripted HTTP/1.1 server on 127.0.0.1 at a port the system picks, standing in for the
// outside services in tests. Requests are routed by method and path to a handler or a
// scripted answer; unrouted requests get 404. Everything runs on the test's event loop.
class HttpTestServer {
public:
    using Handler = std::function<void(const HttpTestRequest &request, HttpTestReply &reply)>;

    HttpTestServer();
    // Serves HTTPS with this identity (support/test_tls.h); url() then gives https URLs.
    explicit HttpTestServer(const TestTlsIdentity &tls);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    quint16 port() const;
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    // `method` empty matches every method; a `path` ending in "*" matches every path that
    // starts with the rest. The latest matching route answers.
    void route(const QByteArray &method, const QString &path, Handler handler);
    void route(const QByteArray &method, const QString &path, HttpTestResponse response);

    QList<HttpTestRequest> requests() const { return m_requests; } // every request read, in order
    qint64 bytesReceived() const { return m_bytesReceived; }
    qint64 bodyBytesSent() const { return m_bodyBytesSent; } // body bytes of all answers
    int openConnections() const { return m_openConnections; }
    int connectionsAccepted() const { return m_connectionsAccepted; }

    // Keeps a connection open after a complete answer for the client's next request, as
    // public HTTP/1.1 servers do; answers that end with the connection still close it.
    void setKeepAlive(bool on) { m_keepAlive = on; }

private:
    friend class HttpTestReply;
    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
    };
    void accept();
    void attach(QTcpSocket *socket, HttpTestReply *reply);
    void keepOpen(HttpTestReply *answered);
    void read(HttpTestReply *reply);
    void dispatch(const HttpTestRequest &request, HttpTestReply &reply);

    HttpTestListener m_server;
    QList<Route> m_routes;
    QList<HttpTestRequest> m_requests;
    qint64 m_bytesReceived = 0;
    qint64 m_bodyBytesSent = 0;
    int m_openConnections = 0;
    int m_connectionsAccepted = 0;
    bool m_keepAlive = false;
};
