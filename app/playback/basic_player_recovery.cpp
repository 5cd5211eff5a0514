/*
 * Handles a stream that will not start and requests to reopen one, using two single-shot timers on
 * the session's scheduler. One waits for the first frame and ends in the error overlay; the other
 * delays a reopen through the session. A first frame cancels the first timer and clears the
 * reconnect state, and stop() cancels both. A timer id of 0 means none is pending, so each
 * callback zeroes its own id first.
 */
#include "playback/basic_player_recovery.h"

#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"

using namespace Qt::StringLiterals;

BasicPlayerRecovery::BasicPlayerRecovery(PlayerSession &session)
    : m_session(session)
{
}

BasicPlayerRecovery::~BasicPlayerRecovery()
{
    // Both timer callbacks capture this, so one left pending would call into a destroyed object.
    stop();
}

void BasicPlayerRecovery::armFirstFrameWatchdog()
{
    Scheduler &scheduler = m_session.scheduler();
    if (m_firstFrameTimer)
        scheduler.cancel(m_firstFrameTimer);
    m_firstFrameTimer = scheduler.singleShot(m_session.isLive() ? kFirstFrameLiveMs : kFirstFrameOtherMs, &m_session,
                                             [this] {
                                                 m_firstFrameTimer = 0;
                                                 // The session can change during the wait, so its
                                                 // state is read when the timer fires, not when it is
                                                 // armed.
                                                 if (m_session.isMounted() && !m_session.isClosing()
                                                     && !m_session.isFirstFrameReady()) {
                                                     logLine(u"Player: ilk kare yok → reconnect/yedek kaynak"_s);
                                                     giveUp();
                                                 }
                                             });
}

void BasicPlayerRecovery::firstFrame()
{
    if (m_firstFrameTimer)
        m_session.scheduler().cancel(m_firstFrameTimer);
    m_firstFrameTimer = 0;
    m_session.setReconnectAttempts(0);
    m_session.setReconnecting(false);
}

void BasicPlayerRecovery::bufferingReported(bool buffering)
{
    m_session.setBuffering(buffering);
}

void BasicPlayerRecovery::errorReported(const QString &text)
{
    if (m_session.isFirstFrameReady())
        return;
    m_session.setLastErrorText(text);
}

void BasicPlayerRecovery::triggerReconnect()
{
    if (m_session.isClosing())
        return;
    Scheduler &scheduler = m_session.scheduler();
    // A repeated request restarts the delay: a second one 200 ms after the first leads to a single
    // reopen, 500 ms after the first.
    if (m_reconnectTimer)
        scheduler.cancel(m_reconnectTimer);
    m_session.setReconnecting(true);
    m_session.setShowError(false);
    m_reconnectTimer = scheduler.singleShot(kReconnectDelayMs, &m_session, [this] {
        m_reconnectTimer = 0;
        if (!m_session.isMounted() || m_session.isClosing())
            return;
        m_session.saveProgress();
        startDetached(m_session.openMedia(), u"Player: open: "_s);
    });
}

void BasicPlayerRecovery::resetForNewItem()
{
    stop();
}

void BasicPlayerRecovery::stop()
{
    Scheduler &scheduler = m_session.scheduler();
    for (quint64 *timer : {&m_firstFrameTimer, &m_reconnectTimer}) {
        if (*timer)
            scheduler.cancel(*timer);
        *timer = 0;
    }
}

void BasicPlayerRecovery::giveUp()
{
    m_session.setReconnecting(false);
    m_session.setShowError(true);
}
