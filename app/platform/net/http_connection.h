#pragma once

#include "platform/net/http_body_inflater.h"
#include "platform/net/http_response_reader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

class QTcpSocket;
struct HttpRequest;

class HttpConnectionReply;

// The HTTP/1.1 connections one client keeps open between requests, by origin. A kept
// connection that the server closes, or that receives bytes no request asked for, is dropped.
// At most kMaxOpenPerOrigin requests to one origin are on the wire at a time, each on a
// connection of its own; the others wait their turn, as in a browser, so that a burst of
// requests does not open a connection (and a TLS handshake) for each.
class HttpConnectionPool : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxKeptPerOrigin = 6;
    static constexpr int kMaxOpenPerOrigin = 6;

    // A connection for `reply`: now, or once one of the origin's requests is done. The pool
    // calls reply->useConnection() with a kept connection or null (connect afresh).
    void acquire(const QString &origin, HttpConnectionReply *reply);
    // `reply` no longer waits for a connection.
    void withdraw(const QString &origin, HttpConnectionReply *reply);
    // The end of a request's turn: `socket`, when given, is open and its last answer was read
    // whole; the pool owns it from now on and hands it to the next request.
    void release(const QString &origin, QTcpSocket *socket);

private:
    struct Origin {
        QList<QPointer<QTcpSocket>> kept;
        QList<QPointer<HttpConnectionReply>> waiting;
        int busy = 0; // requests holding a turn
    };

    QTcpSocket *takeKept(Origin &origin);
    void keep(Origin &origin, QTcpSocket *socket);
    void serveWaiting(const QString &origin);
    void drop(QTcpSocket *socket);

    QHash<QString, Origin> m_origins;
};

// One request and its answer over a connection of the client's own: HTTP/1.1 over TCP, or
// TLS for https (the peer and its name verified), with the low-delay option set, the head and
// any body written in one piece. Qt's HTTP client writes a request's head and body apart and
// keeps Nagle's algorithm on, so the body waited for the acknowledgement of the head, which
// the server delays (up to 40 ms on Linux) while it waits for the body; and it reads a plain
// answer's head a byte per call in a thread of its own, waking this one many times per
// answer. The request carries what Qt's client adds (a user agent, the system's languages,
// the content codings it reads), and a gzip or deflate body is inflated unless the caller
// named its own codings. A kept connection that turns out closed before any answer byte is
// replaced by a new one once.
class HttpConnectionReply : public QObject {
    Q_OBJECT
public:
    HttpConnectionReply(HttpConnectionPool &pool, const HttpRequest &request, QObject *parent = nullptr);
    ~HttpConnectionReply() override;

    // Asks the pool for a connection; called once the caller has connected to the signals,
    // for a connection refused at once ends the reply there.
    void start();

    bool hasHead() const { return m_reader.hasHead(); }
    int status() const { return m_reader.status(); }
    // An inflated body's headers no longer give its length: "Content-Length" is left out.
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    QByteArray readAll() { return std::exchange(m_body, {}); }
    bool isFinished() const { return m_finished; }
    // Why the exchange ended without a whole answer; empty when the answer came whole.
    const QString &failure() const { return m_failure; }
    void abort();

    static QByteArray requestBytes(const HttpRequest &request);

    // Called by the pool when this request's turn comes, with a kept connection or null.
    void useConnection(QTcpSocket *kept);
    bool isAborted() const { return m_aborted; }

signals:
    void headReceived();
    void readyRead();
    void finished();
    void uploadProgress();

private:
    void connectFresh();
    void attach(QTcpSocket *socket);
    void detach();
    void send();
    void onReadable();
    bool deliver(QByteArray &raw);
    void releaseTurn(QTcpSocket *reusable);
    void onClosed(bool remoteClosed);
    void complete();
    void end(const QString &failure);

    HttpConnectionPool &m_pool;
    QUrl m_url;
    QString m_origin;
    QByteArray m_request;
    HttpResponseReader m_reader;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    std::unique_ptr<HttpBodyInflater> m_inflater;
    qint64 m_readAheadBytes = 0;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_body;
    QString m_failure;
    bool m_mayInflate = false; // the request offered the codings this side reads
    bool m_headRequest = false;
    bool m_hasTurn = false;
    bool m_waiting = false;
    bool m_reused = false;
    bool m_headAnnounced = false;
    bool m_finished = false;
    bool m_aborted = false;
};
