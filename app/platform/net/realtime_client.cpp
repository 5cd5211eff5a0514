/*
 * Keeps a set of table subscriptions alive over one WebSocket. subscribe() records a channel and
 * opens the socket; once connected, every recorded channel is joined, and incoming frames pass
 * through the inbox to readFrame(), which matches replies by their ref and hands row changes to
 * the channel's handler. A lost connection marks the channels as not joined and starts a timer
 * that opens the socket again. The channel table drives all this: while it is empty no socket is
 * opened and no reconnect is planned.
 */
#include "platform/net/realtime_client.h"

#include "platform/clock.h"
#include "platform/log.h"

#include <QCborArray>
#include <QElapsedTimer>
#include <QHash>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <array>

using namespace Qt::StringLiterals;

namespace {
// Indexed by `attempt` and held at the last entry: attempt 0 waits 1 s, attempt 2 waits 5 s,
// attempt 4 and later wait 30 s.
constexpr std::array<qint64, 5> kBackOffMs = {1'000, 2'000, 5'000, 10'000, 30'000};
const QString kPhoenixTopic = u"phoenix"_s;
// Frames read at a time before the event loop runs again. A burst of changes arrives in one
// socket read of hundreds of frames; each costs a few tens of microseconds to read and hand
// on, so all of them at once held the thread for longer than a frame of the interface.
constexpr int kFramesPerTurn = 64;

// The path is added to the one in the configured address, so a base path is kept, while a query
// there is replaced. Any scheme but https gives an unencrypted ws socket.
QUrl socketUrl(const RealtimeClient::Config &config)
{
    QUrl url(config.url);
    url.setScheme(url.scheme() == u"https" ? u"wss"_s : u"ws"_s);
    url.setPath(url.path() + u"/realtime/v1/websocket"_s);
    QUrlQuery query;
    query.addQueryItem(u"apikey"_s, config.anonKey);
    query.addQueryItem(u"vsn"_s, u"1.0.0"_s);
    url.setQuery(query);
    return url;
}
} // namespace

// The scheduler is held by reference and has to outlive the client.
struct RealtimeClient::Private {
    RealtimeClient *q;
    Config config;
    Scheduler &scheduler;
    QWebSocket socket;
    QString accessToken;
    struct Channel {
        QString table;
        QString filter;
        ChangeHandler handler;
        QString joinRef; // set while a join is asked or held
        bool joined = false;
        // Survives a disconnect, unlike `joined`: it tells a first join from a return, and only a
        // return emits resumed().
        bool everJoined = false;
    };
    QHash<QString, Channel> channels;
    // One counter numbers joins, heartbeats, pings and leaves, so a ref is enough to tell whose
    // reply has come.
    quint64 serial = 0;
    // Shared by reconnects and refused joins. An accepted join sets it back to 0, a mere
    // connection does not, so a server that connects but refuses joins is still asked ever more
    // slowly.
    int attempt = 0;
    bool connected = false;
    bool connecting = false;
    Scheduler::TimerId heartbeatTimer = 0;
    Scheduler::TimerId reconnectTimer = 0;
    QString pendingHeartbeat;
    QHash<QString, std::pair<QElapsedTimer, std::function<void(qint64)>>> pings;
    QList<QString> inbox; // frames come off the socket, in order, not yet read
    // Anything above 0 also means that the next turn is already queued.
    int readThisTurn = 0;

    Private(RealtimeClient *owner, Config c, Scheduler &s) : q(owner), config(std::move(c)), scheduler(s) {}

    QString nextRef() { return QString::number(++serial); }
    void send(const PhoenixFrame &frame) { socket.sendTextMessage(QString::fromUtf8(RealtimeFrames::write(frame))); }
    void open();
    void join(const QString &topic);
    void onConnected();
    void onDisconnected();
    void onText(const QString &text);
    void readInbox();
    void readWholeInbox();
    void readFrame(const QString &text);
    void scheduleReconnect();
    void beat();
};

void RealtimeClient::Private::open()
{
    // May be called at any time: it does nothing while a connection is up or under way, or when no
    // channel wants one.
    if (connected || connecting || channels.isEmpty())
        return;
    connecting = true;
    socket.open(socketUrl(config));
}

void RealtimeClient::Private::join(const QString &topic)
{
    Channel &channel = channels[topic];
    // A new ref for each join makes a late reply to an earlier one no longer match.
    channel.joinRef = nextRef();
    channel.joined = false;
    QCborMap change;
    change.insert(u"event"_s, u"*"_s);
    change.insert(u"schema"_s, u"public"_s);
    change.insert(u"table"_s, channel.table);
    if (!channel.filter.isEmpty())
        change.insert(u"filter"_s, channel.filter);
    QCborMap broadcast;
    broadcast.insert(u"self"_s, false);
    QCborMap presence;
    presence.insert(u"key"_s, u""_s);
    QCborMap cfg;
    cfg.insert(u"broadcast"_s, broadcast);
    cfg.insert(u"presence"_s, presence);
    cfg.insert(u"postgres_changes"_s, QCborArray{change});
    QCborMap payload;
    payload.insert(u"config"_s, cfg);
    if (!accessToken.isEmpty())
        payload.insert(u"access_token"_s, accessToken);
    // The join's ref doubles as its join_ref; later frames for this channel carry the same
    // join_ref to name the join they belong to.
    send({u"realtime:"_s + topic, u"phx_join"_s, payload, channel.joinRef, channel.joinRef});
}

void RealtimeClient::Private::onConnected()
{
    connecting = false;
    connected = true;
    // The answer to a beat of the old connection will not come on this one; left set, it would
    // make the first beat drop the new socket.
    pendingHeartbeat.clear();
    // join() finds the existing entry and adds none, so the iterator stays valid.
    for (auto it = channels.begin(); it != channels.end(); ++it)
        join(it.key());
    if (heartbeatTimer)
        scheduler.cancel(heartbeatTimer);
    heartbeatTimer = scheduler.periodic(kHeartbeatMs, q, [this] { beat(); });
}

void RealtimeClient::Private::beat()
{
    if (!connected)
        return;
    readWholeInbox(); // the answer to the last beat may be waiting there
    if (!pendingHeartbeat.isEmpty()) {
        // The last beat went unanswered: the connection is dead even if the socket says not.
        logLine(u"Realtime: heartbeat unanswered, reconnecting"_s);
        // `connected` is left true, because onDisconnected() needs it to see that a reconnect is
        // due.
        socket.abort();
        return;
    }
    // The answer has until the next beat: one sent at 25 s is missed at 50 s.
    pendingHeartbeat = nextRef();
    send({kPhoenixTopic, u"heartbeat"_s, {}, pendingHeartbeat, {}});
}

void RealtimeClient::Private::onDisconnected()
{
    // What arrived before the connection ended is read while its channels still stand.
    readWholeInbox();
    // Taken after the inbox is read, since a handler called there may remove the last channel.
    // When an error and a disconnect both report the same loss, the second finds both flags false
    // and plans nothing.
    const bool wasUp = connected || connecting;
    connected = false;
    connecting = false;
    if (heartbeatTimer)
        scheduler.cancel(heartbeatTimer);
    heartbeatTimer = 0;
    for (Channel &channel : channels)
        channel.joined = false;
    if (wasUp)
        scheduleReconnect();
}

void RealtimeClient::Private::scheduleReconnect()
{
    // One timer at a time, so that repeated losses do not raise `attempt` twice for one wait.
    if (channels.isEmpty() || (reconnectTimer && scheduler.isActive(reconnectTimer)))
        return;
    const qint64 delay = kBackOffMs[std::min<size_t>(attempt, kBackOffMs.size() - 1)];
    ++attempt;
    reconnectTimer = scheduler.singleShot(delay, q, [this] {
        reconnectTimer = 0;
        open();
    });
}

void RealtimeClient::Private::onText(const QString &text)
{
    inbox.append(text);
    readInbox();
}

// Reads queued frames in order, at most kFramesPerTurn before the event loop has run: the
// first frame of a turn asks for the next turn, which reads on from where this one stopped.
// A lone frame is read at once.
void RealtimeClient::Private::readInbox()
{
    // If 150 frames arrive in a burst, 64 are read in this turn, 64 in the next and 22 in the
    // third. Frames that come after the limit is reached only join the queue, which keeps their
    // order.
    while (!inbox.isEmpty() && readThisTurn < kFramesPerTurn) {
        if (readThisTurn++ == 0) {
            QMetaObject::invokeMethod(
                q,
                [this] {
                    readThisTurn = 0;
                    readInbox();
                },
                Qt::QueuedConnection);
        }
        // The frame leaves the queue before it is read, so a handler that leads back here does not
        // meet it again.
        readFrame(inbox.takeFirst());
    }
}

// Ignores the limit per turn, for callers that must know everything received so far before they
// decide. A turn already queued then just finds less to read, or nothing.
void RealtimeClient::Private::readWholeInbox()
{
    while (!inbox.isEmpty())
        readFrame(inbox.takeFirst());
}

void RealtimeClient::Private::readFrame(const QString &text)
{
    const std::optional<PhoenixFrame> frame = RealtimeFrames::read(text.toUtf8());
    // An unreadable frame is dropped and the connection goes on.
    if (!frame)
        return;
    if (frame->topic == kPhoenixTopic && frame->event == u"phx_reply") {
        if (frame->ref == pendingHeartbeat)
            pendingHeartbeat.clear();
        if (auto it = pings.find(frame->ref); it != pings.end()) {
            // Copied out and erased before the call, because `done` may start another ping and so
            // change the table.
            const auto [timer, done] = *it;
            pings.erase(it);
            done(timer.elapsed());
        }
        return;
    }
    if (!frame->topic.startsWith(u"realtime:"))
        return;
    // Cuts the 9 characters of "realtime:", which join() put before the topic, to get back the key
    // of the table.
    const QString topic = frame->topic.mid(9);
    auto it = channels.find(topic);
    if (it == channels.end())
        return;
    Channel &channel = *it;
    // Only the reply to the latest join counts; replies to token updates have other refs and fall
    // through without effect.
    if (frame->event == u"phx_reply" && frame->ref == channel.joinRef) {
        const bool ok = frame->payload.value(u"status"_s).toString() == u"ok";
        if (ok) {
            channel.joined = true;
            attempt = 0;
            // Read before the signals go out: a slot may add or remove channels, after which
            // `channel` may no longer refer to anything.
            const bool again = channel.everJoined;
            channel.everJoined = true;
            Q_EMIT q->joined(topic);
            if (again)
                Q_EMIT q->resumed(topic);
        } else {
            logLine(u"Realtime: join refused for a channel"_s);
            // An empty joinRef marks the channel as refused, which is how setAccessToken() finds
            // the ones to join again.
            channel.joinRef.clear();
            Q_EMIT q->resumed(topic);
            // Tried again on the back-off clock; a fresh token also retries at once.
            const QString retried = topic;
            scheduler.singleShot(kBackOffMs[std::min<size_t>(attempt++, kBackOffMs.size() - 1)], q, [this, retried] {
                // By the time the timer fires the channel may be gone, the socket down, or a fresh
                // token may have got it joined.
                if (connected && channels.contains(retried) && !channels[retried].joined)
                    join(retried);
            });
        }
        return;
    }
    if (frame->event == u"phx_error" || frame->event == u"phx_close") {
        // An error is answered with a new join at once; a close is not.
        channel.joined = false;
        if (connected && frame->event == u"phx_error")
            join(topic);
        return;
    }
    // Changes that come before the join is accepted, or after the channel was closed, are not
    // handed on.
    if (const auto change = RealtimeFrames::changeOf(*frame); change && channel.joined && channel.handler)
        channel.handler(*change);
}

RealtimeClient::RealtimeClient(Config config, Scheduler &scheduler, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, std::move(config), scheduler))
{
    connect(&d->socket, &QWebSocket::connected, this, [this] { d->onConnected(); });
    connect(&d->socket, &QWebSocket::disconnected, this, [this] { d->onDisconnected(); });
    connect(&d->socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { d->onText(text); });
    // An attempt that fails before it connects takes the same path as a lost connection, so the
    // back-off applies to it as well.
    connect(&d->socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        if (d->connecting && d->socket.state() == QAbstractSocket::UnconnectedState)
            d->onDisconnected();
    });
}

RealtimeClient::~RealtimeClient()
{
    // Channels and connections go first, so that the abort cannot call back into an object being
    // destroyed or plan a reconnect.
    d->channels.clear();
    d->socket.disconnect(this);
    d->socket.abort();
}

void RealtimeClient::subscribe(const QString &topic, const QString &table, const QString &filter, ChangeHandler handler)
{
    const bool known = d->channels.contains(topic);
    Private::Channel &channel = d->channels[topic];
    channel.table = table;
    channel.filter = filter;
    channel.handler = std::move(handler);
    // A known topic on a live connection sends nothing: its new handler serves the next change,
    // while a new table or filter is sent with the next join.
    if (d->connected && !known)
        d->join(topic);
    else
        d->open();
}

void RealtimeClient::removeChannel(const QString &topic)
{
    const auto it = d->channels.find(topic);
    if (it == d->channels.end())
        return;
    // A joinRef is set for a join that is still unanswered too, so that one is also left. The
    // entry is erased afterwards, as the frame needs its ref.
    if (d->connected && !it->joinRef.isEmpty())
        d->send({u"realtime:"_s + topic, u"phx_leave"_s, {}, d->nextRef(), it->joinRef});
    d->channels.erase(it);
    if (d->channels.isEmpty()) {
        if (d->reconnectTimer)
            d->scheduler.cancel(d->reconnectTimer);
        d->reconnectTimer = 0;
        // Cleared before the abort, so that onDisconnected() takes the end as intended and does
        // not reconnect.
        d->connected = false;
        d->connecting = false;
        d->socket.abort();
    }
}

void RealtimeClient::setAccessToken(const QString &token)
{
    if (token == d->accessToken)
        return;
    d->accessToken = token;
    if (!d->connected)
        return;
    for (auto it = d->channels.begin(); it != d->channels.end(); ++it) {
        if (it->joined) {
            QCborMap payload;
            payload.insert(u"access_token"_s, token);
            d->send({u"realtime:"_s + it.key(), u"access_token"_s, payload, d->nextRef(), it->joinRef});
        } else if (it->joinRef.isEmpty()) {
            d->join(it.key()); // refused before: the new token may be accepted
        }
    }
}

bool RealtimeClient::isConnected() const { return d->connected; }

bool RealtimeClient::isJoined(const QString &topic) const
{
    // A find rather than operator[], which would add an empty channel just by asking.
    const auto it = d->channels.constFind(topic);
    return it != d->channels.constEnd() && it->joined;
}

// The ref is kept apart from pendingHeartbeat, so a ping does not affect the check for a dead
// connection. While disconnected it returns without calling `done`.
void RealtimeClient::ping(std::function<void(qint64)> done)
{
    if (!d->connected)
        return;
    const QString ref = d->nextRef();
    QElapsedTimer timer;
    timer.start();
    d->pings.insert(ref, {timer, std::move(done)});
    d->send({kPhoenixTopic, u"heartbeat"_s, {}, ref, {}});
}
