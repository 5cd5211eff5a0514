/*
 * Ties a session's recovery hooks to the retry routine it holds as a member. The session calls the
 * public overrides, and the routine calls back through the Host overrides, which are private here
 * but reachable through the base class reference. The class itself keeps no recovery state: that
 * lives in the session or in the routine.
 */
#pragma once

#include "playback/player_session.h"
#include "playback/stream_recovery.h"

class PlayerIssueReporter;
class PlayerDiagnosticsStore;

// The reconnect, failover and watchdog routine plugged into a player session: the session's
// recovery hooks drive StreamRecovery, which works on the session's own state.
class SessionStreamRecovery : public PlayerRecovery, private StreamRecovery::Host {
public:
    // `diagnostics` and `feedback` may be null (no notes stored, no report queued).
    SessionStreamRecovery(PlayerSession &session, PlayerDiagnosticsStore *diagnostics, PlayerIssueReporter *feedback);
    ~SessionStreamRecovery() override;

    // A session factory's `makeRecovery` for these services.
    static std::function<std::unique_ptr<PlayerRecovery>(PlayerSession &)> factory(PlayerDiagnosticsStore *diagnostics,
                                                                                   PlayerIssueReporter *feedback);

    // Read-only, for the rebuffer statistics and the freeze label; events still have to come in
    // through the hooks below.
    const StreamRecovery &routine() const { return m_routine; }

    // PlayerRecovery
    void attached() override;
    void armFirstFrameWatchdog() override;
    void firstFrame() override;
    void bufferingReported(bool buffering) override;
    void bufferingChanging(bool buffering) override;
    void errorReported(const QString &text) override;
    void triggerReconnect() override;
    void resetForNewItem() override;
    void stop() override;

private:
    // StreamRecovery::Host
    bool isActive() const override;
    bool isLive() const override;
    bool isOnStartItem() const override;
    QString itemName() const override;
    QString itemUrl() const override;
    int failoverCount() const override;
    int failoverIndex() const override;
    void setFailoverIndex(int index) override;
    int reconnectAttempts() const override;
    void setReconnectAttempts(int attempts) override;
    bool playedOnce() const override;
    bool isFirstFrameReady() const override;
    bool isReconnecting() const override;
    void setReconnecting(bool reconnecting) override;
    bool isErrorShown() const override;
    void setErrorShown(bool shown) override;
    QString lastErrorText() const override;
    void setLastErrorText(const QString &text) override;
    bool isBuffering() const override;
    void setBuffering(bool buffering) override;
    // An index outside the list of alternates opens the item without one.
    void reopen(int failoverIndex) override;
    void saveProgress() override;
    void alternateSourceChosen() override;
    void reportIssue(const StreamRecovery::IssueReport &report) override;

    // Borrowed, and used by nearly every Host override, so the session must outlive this object.
    PlayerSession &m_session;
    PlayerIssueReporter *m_feedback;
    // Declared last and so destroyed first: its destructor cancels the pending timers while the
    // members above still exist.
    StreamRecovery m_routine;
};
