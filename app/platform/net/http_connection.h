#pragma once

#include "platform/net/http_response_reader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QTcpSocket;
struct HttpRequest;

// The HTTP/1.1 connections one client keeps open between requests, by origin. A kept
// connection that the server closes, or that receives bytes no request asked for, is dropped.
class HttpConnectionPool : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxKeptPerOrigin = 6;

    // An open connection to the origin kept from an earlier answer, or null.
    QTcpSocket *take(const QString &origin);
    // Keeps an open connection whose last answer was read whole; the pool owns it from now on.
    void keep(const QString &origin, QTcpSocket *socket);

private:
    void drop(QTcpSocket *socket);

    QHash<QString, QList<QPointer<QTcpSocket>>> m_kept;
};

// One request with a body and its answer over a connection of the client's own: HTTP/1.1 over
// TCP, or TLS for https, with the low-delay option set, the head and the body written in one
// piece. Qt's HTTP client writes a request's head and body apart and keeps Nagle's algorithm
// on, so the body waited for the acknowledgement of the head, which the server delays (up to
// 40 ms on Linux) while it waits for the body. A kept connection that turns out closed before
// any answer byte is replaced by a new one once.
class HttpConnectionReply : public QObject {
    Q_OBJECT
public:
    HttpConnectionReply(HttpConnectionPool &pool, const HttpRequest &request);
    ~HttpConnectionReply() override;

    bool hasHead() const { return m_reader.hasHead(); }
    int status() const { return m_reader.status(); }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_reader.headers(); }
    QByteArray readAll() { return std::exchange(m_body, {}); }
    bool isFinished() const { return m_finished; }
    // Why the exchange ended without a whole answer; empty when the answer came whole.
    const QString &failure() const { return m_failure; }
    void abort();

    static QByteArray requestBytes(const HttpRequest &request);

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
    void onClosed(bool remoteClosed);
    void complete();
    void end(const QString &failure);

    HttpConnectionPool &m_pool;
    QUrl m_url;
    QString m_origin;
    QByteArray m_request;
    HttpResponseReader m_reader;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_body;
    QString m_failure;
    bool m_reused = false;
    bool m_headAnnounced = false;
    bool m_finished = false;
    bool m_aborted = false;
};
