#pragma once

#include "platform/net/realtime_frames.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class Scheduler;

// The hosted backend's realtime channels over one WebSocket: Phoenix channels that ask for
// `postgres_changes` of one table under a row filter, joined with the user's access token.
// It beats a heartbeat every 25 s (an unanswered one drops the socket), hands every fresh
// access token to the joined channels, reconnects with growing back-off (1, 2, 5, 10, 30 s)
// and joins its channels again. Events sent while the socket was down are lost: `resumed`
// tells the owner to fetch what it missed. Nothing it logs carries a token, the key or a
// join payload. UI thread only.
class RealtimeClient : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString url;     // the project's https (or loopback http) address
        QString anonKey;
    };
    RealtimeClient(Config config, Scheduler &scheduler, QObject *parent = nullptr);
    ~RealtimeClient() override;

    using ChangeHandler = std::function<void(const RealtimeChange &)>;
    // Joins `topic` for changes of `table` matching `filter` ("column=eq.value"); the socket
    // opens when the first channel is added. A topic added again replaces its handler.
    void subscribe(const QString &topic, const QString &table, const QString &filter, ChangeHandler handler);
    void removeChannel(const QString &topic);
    // The token joins carry and joined channels receive; empty: none yet.
    void setAccessToken(const QString &token);

    bool isConnected() const;
    bool isJoined(const QString &topic) const;
    // Sends a heartbeat now and completes with the round-trip time in ms (benchmarks).
    void ping(std::function<void(qint64 roundTripMs)> done);

    static constexpr qint64 kHeartbeatMs = 25'000;

Q_SIGNALS:
    // A channel was joined again after the socket came back, or its join was refused: any
    // change sent meanwhile was not delivered.
    void resumed(const QString &topic);
    void joined(const QString &topic);

public:
    struct Private;

private:
    std::unique_ptr<Private> d;
};
