/*
 * Bridges a player session and the retry routine in both directions. Session hooks are forwarded
 * to the routine, and the routine reads and changes the session through the private overrides
 * further down. Attempts, flags and the alternate source index are not copied here, so both sides
 * work on the same values. Freeze checks begin only once attached() has found a player; the other
 * hooks work without one.
 */
#include "playback/session_stream_recovery.h"

#include "platform/async/async.h"
#include "playback/player_issue_reporter.h"

using namespace Qt::StringLiterals;

// The routine's constructor only stores the host reference, so handing over *this before
// construction has finished calls no override.
SessionStreamRecovery::SessionStreamRecovery(PlayerSession &session, PlayerDiagnosticsStore *diagnostics,
                                             PlayerIssueReporter *feedback)
    : m_session(session), m_feedback(feedback), m_routine(*this, session.scheduler(), diagnostics)
{
}

SessionStreamRecovery::~SessionStreamRecovery() = default;

std::function<std::unique_ptr<PlayerRecovery>(PlayerSession &)>
SessionStreamRecovery::factory(PlayerDiagnosticsStore *diagnostics, PlayerIssueReporter *feedback)
{
    // Both pointers are captured as they are, without ownership, so unless null they must outlive
    // the factory and each recovery it makes.
    return [diagnostics, feedback](PlayerSession &session) -> std::unique_ptr<PlayerRecovery> {
        return std::make_unique<SessionStreamRecovery>(session, diagnostics, feedback);
    };
}

void SessionStreamRecovery::attached()
{
    // Without a player the routine gets no freeze watchdog and does not read the last freeze note.
    if (Player *player = m_session.player())
        m_routine.attach(*player);
}

void SessionStreamRecovery::armFirstFrameWatchdog() { m_routine.openHandedOver(); }
void SessionStreamRecovery::firstFrame() { m_routine.firstFrame(); }
void SessionStreamRecovery::bufferingReported(bool buffering) { m_routine.bufferingReported(buffering); }
void SessionStreamRecovery::bufferingChanging(bool buffering) { m_routine.bufferingChanging(buffering); }
void SessionStreamRecovery::errorReported(const QString &text) { m_routine.errorReported(text); }
// Goes round the attempt counting: the routine schedules a reopen but leaves the count and the
// chosen source as they are.
void SessionStreamRecovery::triggerReconnect() { m_routine.reconnectAfterResume(); }
void SessionStreamRecovery::resetForNewItem() { m_routine.resetForNewItem(); }
void SessionStreamRecovery::stop() { m_routine.close(); }

// The routine combines this with its own closing flag, so either side can end recovery.
bool SessionStreamRecovery::isActive() const { return m_session.isMounted() && !m_session.isClosing(); }
bool SessionStreamRecovery::isLive() const { return m_session.isLive(); }

bool SessionStreamRecovery::isOnStartItem() const
{
    const std::optional<M3UChannel> item = m_session.currentItem();
    // Items are compared by URL. Without a current item the answer is false, which keeps the
    // routine from moving to an alternate source.
    return item && item->url() == m_session.startUrl();
}

QString SessionStreamRecovery::itemName() const
{
    const std::optional<M3UChannel> item = m_session.currentItem();
    return item ? item->name() : QString();
}

QString SessionStreamRecovery::itemUrl() const
{
    const std::optional<M3UChannel> item = m_session.currentItem();
    return item ? item->url() : QString();
}

int SessionStreamRecovery::failoverCount() const { return int(m_session.failoverChannels().size()); }
int SessionStreamRecovery::failoverIndex() const { return m_session.failoverIndex(); }
void SessionStreamRecovery::setFailoverIndex(int index) { m_session.setFailoverIndex(index); }
int SessionStreamRecovery::reconnectAttempts() const { return m_session.reconnectAttempts(); }
void SessionStreamRecovery::setReconnectAttempts(int attempts) { m_session.setReconnectAttempts(attempts); }
bool SessionStreamRecovery::playedOnce() const { return m_session.playedOnce(); }
bool SessionStreamRecovery::isFirstFrameReady() const { return m_session.isFirstFrameReady(); }
bool SessionStreamRecovery::isReconnecting() const { return m_session.isReconnecting(); }
void SessionStreamRecovery::setReconnecting(bool reconnecting) { m_session.setReconnecting(reconnecting); }
bool SessionStreamRecovery::isErrorShown() const { return m_session.showError(); }
void SessionStreamRecovery::setErrorShown(bool shown) { m_session.setShowError(shown); }
QString SessionStreamRecovery::lastErrorText() const { return m_session.lastErrorText(); }
void SessionStreamRecovery::setLastErrorText(const QString &text) { m_session.setLastErrorText(text); }
bool SessionStreamRecovery::isBuffering() const { return m_session.isBuffering(); }
void SessionStreamRecovery::setBuffering(bool buffering) { m_session.setBuffering(buffering); }

void SessionStreamRecovery::reopen(int failoverIndex)
{
    // Saved before the open, while the position still belongs to the playback being replaced.
    m_session.saveProgress();
    std::optional<M3UChannel> failover;
    // An index outside the list, -1 included, leaves `failover` empty. With two alternates, 0 and
    // 1 pick one, while -1 and 2 pick none.
    if (failoverIndex >= 0 && failoverIndex < m_session.failoverChannels().size())
        failover = m_session.failoverChannels().at(failoverIndex);
    // The open runs as a detached task, so reopen() returns without its outcome.
    startDetached(m_session.openMedia(std::move(failover)), u"Player: open: "_s);
}

void SessionStreamRecovery::saveProgress() { m_session.saveProgress(); }

void SessionStreamRecovery::alternateSourceChosen()
{
    // The toast callback is optional; without it the switch of source still goes ahead, only
    // unannounced.
    if (m_session.services().successToast)
        m_session.services().successToast(u"alternateSource"_s, u"switchingToAlternateSource"_s);
}

void SessionStreamRecovery::reportIssue(const StreamRecovery::IssueReport &report)
{
    // With no reporter the report is dropped, and the routine still goes on to show the error.
    if (m_feedback)
        m_feedback->reportPlayerIssue(report.details, report.engine, report.errorText, report.live, report.name,
                                      report.url);
}
