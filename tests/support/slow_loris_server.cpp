/*
 * Answers all connections from a single timer: each tick writes one byte to every connection whose
 * request head has arrived. accept(), the readyRead slot and drip() share m_connections, whose
 * entries stay after a socket closes and are skipped by state. Everything runs on one thread's
 * event loop, so nothing is locked.
 */
#include "support/slow_loris_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

// Long enough that no test outlasts it dripped; the body, of no stated length, ends only when
// the connection does.
const QByteArray kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nX-Padding: "
                         + QByteArray(4096, 'p') + "\r\nConnection: close\r\n\r\n";

} // namespace

SlowLorisServer::SlowLorisServer(Drip what, int intervalMs, QByteArray bodyStart)
    : m_drip(what), m_answer(kHead + bodyStart)
{
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_server, [this] { drip(); });
    m_timer.start();
}

SlowLorisServer::~SlowLorisServer()
{
    m_timer.stop();
    // The list is destroyed before m_server, which owns the sockets, so they are aborted while the
    // list their slot reads still exists.
    for (const Connection &connection : std::as_const(m_connections)) {
        if (connection.socket)
            connection.socket->abort();
    }
}

QUrl SlowLorisServer::url(const QString &pathAndQuery) const
{
    // The path is filled in last, so an escape such as %20 in it is not taken for a marker.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
}

int SlowLorisServer::openConnections() const
{
    int open = 0;
    for (const Connection &connection : m_connections) {
        if (connection.socket && connection.socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void SlowLorisServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(&m_server);
        Connection connection;
        connection.socket = socket;
        m_connections.append(connection);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Looked up by socket at each read, because appending to the list can move its
            // elements and a kept reference would dangle.
            for (Connection &connection : m_connections) {
                if (connection.socket != socket)
                    continue;
                connection.incoming += socket->readAll();
                // The head may come in pieces, so the search runs over all that was received. Each
                // connection counts as one request at most.
                if (!connection.answering && connection.incoming.contains("\r\n\r\n")) {
                    connection.answering = true;
                    ++m_requests;
                    if (m_drip == Drip::Body) {
                        socket->write(kHead);
                        // drip() goes on from here: with a bodyStart of "ab" it sends a, b and
                        // then spaces.
                        connection.sent = kHead.size();
                    }
                }
            }
        });
    }
}

QByteArray SlowLorisServer::answerByte(qint64 index) const
{
    return index < m_answer.size() ? m_answer.mid(index, 1) : QByteArray(" ");
}

void SlowLorisServer::drip()
{
    for (Connection &connection : m_connections) {
        if (!connection.answering || !connection.socket
            || connection.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        connection.socket->write(answerByte(connection.sent++));
        ++m_dripped;
    }
}
