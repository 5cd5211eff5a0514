#pragma once

#include "playback/player_session.h"

// The plainest recovery: buffering is shown as reported, the first libmpv error line before
// the first frame is kept for the error overlay, a stream that shows no first frame in time
// (15 s live, 20 s otherwise) gives up at once with the error overlay, and a reconnect
// request reopens the item after 300 ms. The reconnect and
// failover routine takes its place through `PlayerSession::Services::makeRecovery`.
class BasicPlayerRecovery : public PlayerRecovery {
public:
    static constexpr qint64 kFirstFrameLiveMs = 15'000;
    static constexpr qint64 kFirstFrameOtherMs = 20'000;
    static constexpr qint64 kReconnectDelayMs = 300;

    explicit BasicPlayerRecovery(PlayerSession &session);
    ~BasicPlayerRecovery() override;

    void attached() override {}
    void armFirstFrameWatchdog() override;
    void firstFrame() override;
    void bufferingReported(bool buffering) override;
    void bufferingChanging(bool) override {}
    void errorReported(const QString &text) override;
    void triggerReconnect() override;
    void resetForNewItem() override;
    void stop() override;

private:
    void giveUp();

    PlayerSession &m_session;
    quint64 m_firstFrameTimer = 0;
    quint64 m_reconnectTimer = 0;
};
