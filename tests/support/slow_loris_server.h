#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

class QTcpSocket;

// A hostile HTTP server on 127.0.0.1 at a port the system picks: once a request's head has
// come, it answers a byte at a time, one every `intervalMs`, and never finishes. Each byte
// comes well within any inactivity time-out, so only a whole-exchange deadline or a floor
// under the pace ends such an exchange. Dripping the head, the client never sees an answer;
// dripping the body, it sees a 200 whose body, of no stated length, never ends. Connections stay open
// until the client closes them. Runs on the test's event loop.
class SlowLorisServer {
public:
    enum class Drip {
        Head, // the status line and headers, byte by byte
        Body, // a whole head at once, then the body byte by byte
    };

    // The body is `bodyStart` and then spaces, without end.
    SlowLorisServer(Drip what, int intervalMs, QByteArray bodyStart = {});
    ~SlowLorisServer();
    SlowLorisServer(const SlowLorisServer &) = delete;
    SlowLorisServer &operator=(const SlowLorisServer &) = delete;

    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;
    int requestsSeen() const { return m_requests; }
    int openConnections() const;
    qint64 bytesDripped() const { return m_dripped; }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray incoming;
        bool answering = false;
        qint64 sent = 0; // bytes of the answer written so far
    };
    void accept();
    void drip();
    QByteArray answerByte(qint64 index) const;

    Drip m_drip;
    QByteArray m_answer; // the head and the start of the body
    QTcpServer m_server;
    QTimer m_timer;
    QList<Connection> m_connections;
    int m_requests = 0;
    qint64 m_dripped = 0;
};
