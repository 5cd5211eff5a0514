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
// The session keeps the state (attempts, flags, the alternate source in use) and carries
// out the actions; the routine reads and writes them through `Host` and is told what
// happens through the calls below. Every delay runs on the injected scheduler.
class StreamRecovery : public QObject {
    Q_OBJECT
public:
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

    // The player session as the routine sees it.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool isActive() const = 0; // shown and not closing
        virtual bool isLive() const = 0;   // the current item
        virtual bool isOnStartItem() const = 0; // the current item is the one the session opened with
        virtual QString itemName() const = 0;
        virtual QString itemUrl() const = 0; // its own URL, never an alternate's
        virtual int failoverCount() const = 0; // alternate sources of the start item
        virtual int failoverIndex() const = 0; // -1: the item's own URL
        virtual void setFailoverIndex(int index) = 0;
        virtual int reconnectAttempts() const = 0;
        virtual void setReconnectAttempts(int attempts) = 0;
        virtual bool playedOnce() const = 0;
        virtual bool isFirstFrameReady() const = 0;
        virtual bool isReconnecting() const = 0;
        virtual void setReconnecting(bool reconnecting) = 0;
        virtual bool isErrorShown() const = 0;
        virtual void setErrorShown(bool shown) = 0;
        virtual QString lastErrorText() const = 0;
        virtual void setLastErrorText(const QString &text) = 0;
        virtual bool isBuffering() const = 0;
        // Changes the session's buffering flag; the session reports the change to
        // `bufferingChanging` first.
        virtual void setBuffering(bool buffering) = 0;
        // Save the position, then open the current item again: its own URL for -1, else
        // the alternate source at this index.
        virtual void reopen(int failoverIndex) = 0;
        // Save the playing item's position (every 30 s of a non-live item).
        virtual void saveProgress() = 0;
        // Show the "Alternate Source" toast.
        virtual void alternateSourceChosen() = 0;
        // Send the playback report (its failures are the host's to ignore).
        virtual void reportIssue(const IssueReport &report) = 0;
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
    StreamRecovery(Host &host, Scheduler &scheduler, PlayerDiagnosticsStore *diagnostics, QObject *parent = nullptr);
    ~StreamRecovery() override;

    // The delay before a reopen with this many failed attempts: 300 ms up to 1, then
    // attempts × 2 s within 2..10 s.
    static qint64 reconnectDelayMs(int attempts);
    // True for an error text that calls for a reconnect (network and decoder failures).
    static bool isFatalError(const QString &text);
    // Whether an open of `url` with this many failed attempts goes through the local proxy:
    // a live item on its first three tries of the source, when the proxy takes the URL.
    static bool shouldUseProxy(bool live, int attempts, const QString &url);

    // --- Events from the session ---
    // Once, when the player's listeners are attached: starts the freeze watchdog over the
    // player's playing flag and position, and reads the last freeze note.
    void attach(Player &player);
    // An open handed its URL to the player: the first-frame watchdog starts (15 s live, else 20 s).
    void openHandedOver();
    // The first picture is shown (the session has set its flags and cleared buffering).
    void firstFrame();
    // The player reported buffering or its end.
    void bufferingReported(bool buffering);
    // The session's buffering flag is about to change (rebuffer statistics).
    void bufferingChanging(bool buffering);
    // The player reported an error.
    void errorReported(const QString &text);
    // The application came back after a live item was paused for it: reconnect soon.
    void reconnectAfterResume();
    // A change of item: every pending timer but the freeze watchdog is cancelled and the
    // statistics start afresh (the session resets its own per-item state).
    void resetForNewItem();
    // The session closes: nothing is scheduled or acted on any more.
    void close();

    RebufferStats rebufferStats() const { return m_rebuffer; }
    const std::optional<QString> &lastFreezeLabel() const { return m_lastFreezeLabel; }

signals:
    void rebufferStatsChanged();
    void lastFreezeLabelChanged();

private:
    bool isActive() const { return !m_closing && m_host.isActive(); }
    void attemptReconnect();
    void triggerReconnect();
    void reopen();
    void giveUp();
    void freezeCheck();
    void resetFreeze();
    void recordFreeze(qint64 positionMs);
    void loadLastFreezeLabel();
    void startReconnectClearTimer(bool unlessBuffering);
    void cancel(quint64 &timer);

    Host &m_host;
    Scheduler &m_scheduler;
    PlayerDiagnosticsStore *m_diagnostics;
    QPointer<Player> m_player;
    bool m_closing = false;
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
