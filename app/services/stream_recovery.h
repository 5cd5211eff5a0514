#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>

class Player;
class PlayerDiagnosticsStore;
class Scheduler;

// Keeps a player session playing through stream failures. Four watchdogs (first frame,
// stall, freeze) and two listeners (buffering, errors) feed one decision, which retries the
// source with a growing delay (300 ms, then 4, 6, 8 and 10 s), moves on to the next
// alternate source of the start item, keeps retrying a live item that has played every
// 10 s, or gives up with a report and the error overlay.
//
// The session tells it what happens (the calls below) and carries out what it asks for (the
// signals); it reads the player's playing flag and position and listens to the player's
// buffering and error reports itself. Every delay runs on the injected scheduler, and
// nothing acts once `close` was called.
class StreamRecovery : public QObject {
    Q_OBJECT
public:
    // The item being opened, as the session sees it.
    struct Item {
        bool live = false;
        bool isStartItem = true; // its URL is the one the session was opened with
        QString name;
        QString url; // its own URL, never an alternate's
    };
    // What is reported when every attempt is spent: the values the playback report carries.
    struct IssueReport {
        QVariantMap details; // "attempts", "playedOnce", "failoverTried"
        QString engine;      // "mpv"
        QString errorText;   // the last fatal error, or the first error line before the first frame
        bool live = false;
        QString name; // the current item's name and URL
        QString url;
    };
    struct RebufferStats {
        int count = 0;
        qint64 lastMs = 0;
        qint64 totalMs = 0;
        bool operator==(const RebufferStats &) const = default;
    };

    static constexpr int kAttemptsPerSource = 5;
    static constexpr int kProxiedAttempts = 3; // opens with fewer attempts go through the local proxy
    static constexpr qint64 kFirstFrameLiveMs = 15'000;
    static constexpr qint64 kFirstFrameOtherMs = 20'000;
    static constexpr qint64 kStallMs = 15'000;
    static constexpr qint64 kFreezeCheckMs = 5'000;
    static constexpr int kFreezeChecks = 5;
    static constexpr qint64 kFatalErrorDebounceMs = 3'000;
    static constexpr qint64 kReconnectAlertKeptMs = 1'200;
    static constexpr qint64 kShortestRebufferMs = 150;
    static constexpr qint64 kAutosaveMs = 30'000;

    // `diagnostics` may be null: the rebuffer and freeze notes are then not stored.
    StreamRecovery(Scheduler &scheduler, PlayerDiagnosticsStore *diagnostics, QObject *parent = nullptr);
    ~StreamRecovery() override;

    // The delay before a reopen with this many failed attempts: 300 ms up to 1, then
    // attempts × 2 s within 2..10 s.
    static qint64 reconnectDelayMs(int attempts);
    // True for an error text that calls for a reconnect (network and decoder failures).
    static bool isFatalError(const QString &text);

    // --- Events from the session ---
    // Once, when the player is ready: listens to its buffering and error reports, starts the
    // freeze watchdog and reads the last freeze note.
    void attach(Player &player);
    // The number of alternate sources of the start item (the session's failover list).
    void setFailoverCount(int count);
    // A change of item: every pending timer but the freeze watchdog is cancelled and the
    // per-item state (attempts, played flag, reconnecting, error, statistics, alternate
    // source) starts afresh.
    void itemChanged(const Item &item);
    // An open begins (before its waits): the error text and overlay are cleared, the first
    // frame is awaited again, and the played flag is cleared unless this open is a reconnect.
    void openStarted(const Item &item);
    // Whether this open of `url` goes through the local proxy: a live item on its first
    // three tries of the source, when the proxy takes the URL at all.
    bool shouldUseProxy(const QString &url) const;
    // The open was handed to the player: the first-frame watchdog starts (15 s live, else 20 s).
    void openHandedOver();
    // The first picture is shown.
    void firstFrame();
    // An error-level engine log line: before the first frame the first one is kept as the
    // error text of a later report.
    void noteErrorLine(const QString &text);
    // The user's retry on the error overlay: attempts start again and the item's own URL is
    // reopened (the alternate source in use is kept for later reconnects).
    void retry();
    // The application came back after playback was paused for it: a live item reconnects.
    void reconnectAfterResume();
    // The session closes: nothing is scheduled or acted on any more.
    void close();

    // --- State the session shows ---
    int reconnectAttempts() const { return m_attempts; }
    bool playedOnce() const { return m_playedOnce; }
    int failoverIndex() const { return m_failoverIndex; }
    bool isReconnecting() const { return m_reconnecting; }
    bool isErrorShown() const { return m_errorShown; }
    bool isBuffering() const { return m_buffering; }
    bool isFirstFrameReady() const { return m_firstFrameReady; }
    const QString &lastErrorText() const { return m_lastErrorText; }
    RebufferStats rebufferStats() const { return m_rebuffer; }
    const std::optional<QString> &lastFreezeLabel() const { return m_lastFreezeLabel; }

signals:
    // Reopen the current item: its own URL for -1, else the alternate source at this index.
    void reopenRequested(int failoverIndex);
    // Save the playing item's position (before a reconnect, and every 30 s of a non-live item).
    void saveProgressRequested();
    // Show the "Alternate Source" toast: the next alternate source is being tried.
    void alternateSourceChosen();
    // Every attempt is spent: send the playback report; the error overlay is shown.
    void gaveUp(const StreamRecovery::IssueReport &report);
    void reconnectingChanged(bool reconnecting);
    void errorShownChanged(bool shown);
    void bufferingChanged(bool buffering);
    void rebufferStatsChanged();
    void lastFreezeLabelChanged();

private:
    void attemptReconnect();
    void triggerReconnect();
    void reopen();
    void giveUp();
    void onBuffering(bool buffering);
    void onError(const QString &text);
    void freezeCheck();
    void resetFreeze();
    void noteRebuffer(bool buffering);
    void recordFreeze(qint64 positionMs);
    void loadLastFreezeLabel();
    void setReconnecting(bool reconnecting);
    void setErrorShown(bool shown);
    void cancel(quint64 &timer);

    Scheduler &m_scheduler;
    PlayerDiagnosticsStore *m_diagnostics;
    QPointer<Player> m_player;
    Item m_item;
    bool m_closing = false;
    int m_attempts = 0;
    bool m_playedOnce = false;
    int m_failoverCount = 0;
    int m_failoverIndex = -1;
    bool m_reconnecting = false;
    bool m_errorShown = false;
    bool m_buffering = false;
    bool m_firstFrameReady = false;
    QString m_lastErrorText;
    std::optional<qint64> m_lastFatalErrorAt; // monotonic ms
    std::optional<qint64> m_lastFreezePosition;
    int m_freezeTicks = 0;
    qint64 m_lastAutosaveMs = 0; // epoch ms
    RebufferStats m_rebuffer;
    std::optional<qint64> m_rebufferStart; // monotonic ms
    std::optional<QString> m_lastFreezeLabel;
    quint64 m_reconnectTimer = 0;
    quint64 m_firstFrameTimer = 0;
    quint64 m_stallTimer = 0;
    quint64 m_freezeTimer = 0;
    quint64 m_reconnectClearTimer = 0;
};
