/*
 * Accepts loopback connections, checks each one's path and key, and keeps one `Sub` per joined
 * channel in `m_subs`. Joins, token updates and leaves read by `onText` change that list; the
 * backend's change listener calls `deliver`, which walks it and pushes the row to the channels
 * whose table, filter and user all match. The backend is held by reference and its listener points
 * back here, so it must outlive this object.
 */
#include "support/fake_realtime_server.h"

#include "platform/net/realtime_frames.h"
#include "support/fake_backend.h"

#include <QCborArray>
#include <QUrlQuery>
#include <QTcpSocket>
#include <QWebSocket>

using namespace Qt::StringLiterals;

FakeRealtimeServer::FakeRealtimeServer(FakeBackend &backend, QObject *parent)
    : QObject(parent), m_backend(backend), m_server(u"fake-realtime"_s, QWebSocketServer::NonSecureMode)
{
    // The hosted service answers without Nagle's delay, as the client's sockets do: else a
    // frame written while the last is unacknowledged waits for the client's delayed
    // acknowledgement, some 40 ms. The WebSocket server keeps its connections' sockets to
    // itself, so they are accepted here, set, and handed to it.
    m_tcp.listen(QHostAddress::LocalHost, 0);
    connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *connection = m_tcp.nextPendingConnection()) {
            connection->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_server.handleConnection(connection);
        }
    });
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QWebSocket *socket = m_server.nextPendingConnection()) {
            const QUrlQuery query(socket->requestUrl());
            // The WebSocket handshake is already done at this point, so a wrong path or key is
            // answered with a close code (1008) rather than an HTTP status. Such a socket is never
            // listed or counted, which keeps `connectionCount()` to accepted clients.
            if (socket->requestUrl().path() != u"/realtime/v1/websocket" ||
                query.queryItemValue(u"apikey"_s) != QString::fromLatin1(FakeBackend::kAnonKey)) {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
                socket->deleteLater();
                continue;
            }
            ++m_connections;
            m_sockets.append(socket);
            connect(socket, &QWebSocket::textMessageReceived, this,
                    [this, socket](const QString &text) { onText(socket, text); });
            // The subscriptions hold the bare socket pointer, so they must go before the socket
            // does. Deletion is deferred because the socket is still emitting this signal.
            connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                m_sockets.removeAll(socket);
                m_subs.removeIf([socket](const Sub &s) { return s.socket == socket; });
                socket->deleteLater();
            });
        }
    });
    m_backend.setChangeListener([this](const QString &table, const QString &type, const QCborMap &record,
                                       const QCborMap &oldRecord) { deliver(table, type, record, oldRecord); });
}

FakeRealtimeServer::~FakeRealtimeServer()
{
    // Cleared first, as the listener captures `this` and the backend lives on.
    m_backend.setChangeListener({});
    for (QWebSocket *socket : std::as_const(m_sockets)) {
        // Without this, `abort()` could run the `disconnected` handler above, which would change
        // `m_sockets` during the loop and schedule the deletion of a socket that is deleted here.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

QString FakeRealtimeServer::url() const { return u"http://127.0.0.1:"_s + QString::number(m_tcp.serverPort()); }

void FakeRealtimeServer::send(QWebSocket *socket, const QString &topic, const QString &event, const QCborMap &payload,
                              const QString &ref, const QString &joinRef)
{
    socket->sendTextMessage(QString::fromUtf8(RealtimeFrames::write({topic, event, payload, ref, joinRef})));
}

void FakeRealtimeServer::onText(QWebSocket *socket, const QString &text)
{
    // Text that is no valid frame is dropped without an answer.
    const std::optional<PhoenixFrame> frame = RealtimeFrames::read(text.toUtf8());
    if (!frame)
        return;
    QCborMap ok;
    ok.insert(u"status"_s, u"ok"_s);
    ok.insert(u"response"_s, QCborMap());
    if (frame->topic == u"phoenix" && frame->event == u"heartbeat") {
        // Counted even when answers are switched off, so a test can see that the client did ask
        // and got silence.
        ++m_heartbeats;
        if (m_answerHeartbeats)
            send(socket, frame->topic, u"phx_reply"_s, ok, frame->ref, {});
        return;
    }
    if (frame->event == u"phx_join") {
        ++m_joins;
        m_lastJoinPayload = frame->payload;
        const QString user = m_backend.userIdForAccessToken(frame->payload.value(u"access_token"_s).toString());
        // Only the first `postgres_changes` entry is looked at. If it is missing, the map is
        // empty, no filter column results and the join is refused below.
        const QCborMap change =
            frame->payload.value(u"config"_s).toMap().value(u"postgres_changes"_s).toArray().at(0).toMap();
        const QString filter = change.value(u"filter"_s).toString();
        // Splits a filter into column and value: in "user_id=eq.u1" the mark is found at 7, so the
        // column is the first 7 characters, "user_id", and the value starts at 7 + 4 = 11, "u1". A
        // filter with any other operator leaves both empty.
        const qsizetype eq = filter.indexOf(u"=eq."_s);
        Sub sub{socket, frame->topic, frame->joinRef, change.value(u"table"_s).toString(),
                eq < 0 ? QString() : filter.left(eq), eq < 0 ? QString() : filter.mid(eq + 4), user};
        // A user's channel may only ask for that user's rows (device rows are checked per
        // event, by their owner).
        const bool allowed = !m_refuseJoins && !user.isEmpty() && !sub.filterColumn.isEmpty() &&
                             (sub.filterColumn != u"user_id" || sub.filterValue == user);
        // A refusal leaves `m_subs` as it was, so an earlier subscription to the same topic stays.
        if (!allowed) {
            ++m_refusedJoins;
            QCborMap error;
            error.insert(u"status"_s, u"error"_s);
            QCborMap reason;
            reason.insert(u"reason"_s, u"unauthorized"_s);
            error.insert(u"response"_s, reason);
            send(socket, frame->topic, u"phx_reply"_s, error, frame->ref, frame->joinRef);
            return;
        }
        // A second join to a topic replaces the first on this socket; otherwise each change would
        // be pushed twice, once with the outdated join reference.
        m_subs.removeIf([&](const Sub &s) { return s.socket == socket && s.topic == frame->topic; });
        m_subs.append(sub);
        send(socket, frame->topic, u"phx_reply"_s, ok, frame->ref, frame->joinRef);
        return;
    }
    if (frame->event == u"access_token") {
        const QString token = frame->payload.value(u"access_token"_s).toString();
        m_tokens.append(token);
        // Only the channel named by the frame changes its user, and no reply is sent. An unknown
        // token gives an empty user, which `deliver` skips, so the channel stays joined but falls
        // silent.
        for (Sub &s : m_subs) {
            if (s.socket == socket && s.topic == frame->topic)
                s.userId = m_backend.userIdForAccessToken(token);
        }
        return;
    }
    if (frame->event == u"phx_leave") {
        m_subs.removeIf([&](const Sub &s) { return s.socket == socket && s.topic == frame->topic; });
        send(socket, frame->topic, u"phx_reply"_s, ok, frame->ref, frame->joinRef);
    }
}

void FakeRealtimeServer::deliver(const QString &table, const QString &type, const QCborMap &record,
                                 const QCborMap &oldRecord)
{
    // A deleted row exists only as the old record, so filter and owner are checked against that
    // one.
    const QCborMap row = type == u"DELETE" ? oldRecord : record;
    for (const Sub &s : std::as_const(m_subs)) {
        if (s.table != table || s.userId.isEmpty())
            continue;
        // Compared as text, because the filter value came out of a string: an integer 42 in the
        // row matches the filter value "42".
        if (row.value(s.filterColumn).toVariant().toString() != s.filterValue)
            continue;
        if (row.value(u"user_id"_s).toString() != s.userId)
            continue; // row-level security holds for the publication too
        QCborMap data;
        data.insert(u"type"_s, type);
        data.insert(u"schema"_s, u"public"_s);
        data.insert(u"table"_s, table);
        data.insert(u"record"_s, record);
        // Only a delete carries the old row; an update sends an empty map here even though the
        // listener was given the old values.
        data.insert(u"old_record"_s, type == u"DELETE" ? oldRecord : QCborMap());
        QCborMap payload;
        payload.insert(u"data"_s, data);
        payload.insert(u"ids"_s, QCborArray{1});
        // The frame answers no request, so its reference is empty; the join reference ties it to
        // the join the channel was opened with.
        send(s.socket, s.topic, u"postgres_changes"_s, payload, {}, s.joinRef);
    }
}

void FakeRealtimeServer::flush()
{
    for (QWebSocket *socket : std::as_const(m_sockets))
        socket->flush();
}

void FakeRealtimeServer::dropConnections()
{
    // Iterates over a copy, since `abort()` can run the `disconnected` handler, which removes the
    // socket from `m_sockets`.
    const auto sockets = m_sockets;
    for (QWebSocket *socket : sockets)
        socket->abort();
}
