#pragma once

#include <QCborMap>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QWebSocketServer>

class FakeBackend;
class QWebSocket;

// The hosted backend's realtime service on a loopback WebSocket, speaking the Phoenix
// frames: joins with `postgres_changes` and an access token (checked against the fake
// backend, so a user joins only a filter on its own rows), heartbeats, `access_token`
// updates and leaves. Row changes of the fake backend reach the matching channels, and
// only those of the channel's own user, as the publication under row-level security does.
class FakeRealtimeServer : public QObject {
    Q_OBJECT
public:
    explicit FakeRealtimeServer(FakeBackend &backend, QObject *parent = nullptr);
    ~FakeRealtimeServer() override;

    QString url() const; // http://127.0.0.1:<port>, as a project address
    // Sends a row change to the channels that asked for it.
    void deliver(const QString &table, const QString &type, const QCborMap &record, const QCborMap &oldRecord);
    void dropConnections();
    // Hands everything sent so far to the system at once, so a burst reaches the client in
    // one read instead of piece by piece as the event loop writes it.
    void flush();
    void setAnswerHeartbeats(bool answer) { m_answerHeartbeats = answer; }
    void setRefuseJoins(bool refuse) { m_refuseJoins = refuse; }

    int connectionCount() const { return m_connections; }
    int joinCount() const { return m_joins; }
    int refusedJoinCount() const { return m_refusedJoins; }
    int heartbeatCount() const { return m_heartbeats; }
    QStringList accessTokensReceived() const { return m_tokens; }
    QCborMap lastJoinPayload() const { return m_lastJoinPayload; }
    int joinedChannels() const { return int(m_subs.size()); }

private:
    struct Sub {
        QWebSocket *socket;
        QString topic;
        QString joinRef;
        QString table;
        QString filterColumn;
        QString filterValue;
        QString userId;
    };
    void onText(QWebSocket *socket, const QString &text);
    void send(QWebSocket *socket, const QString &topic, const QString &event, const QCborMap &payload,
              const QString &ref, const QString &joinRef);

    FakeBackend &m_backend;
    QTcpServer m_tcp;
    QWebSocketServer m_server;
    QList<QWebSocket *> m_sockets;
    QList<Sub> m_subs;
    bool m_answerHeartbeats = true;
    bool m_refuseJoins = false;
    int m_connections = 0;
    int m_joins = 0;
    int m_refusedJoins = 0;
    int m_heartbeats = 0;
    QStringList m_tokens;
    QCborMap m_lastJoinPayload;
};
