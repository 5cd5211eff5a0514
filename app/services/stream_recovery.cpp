/*
 * Watches one player and decides when a broken stream is opened again, moved to another source or
 * given up. Fatal errors, long stalls, a missing first frame and a stuck position all lead to
 * attemptReconnect, which schedules a delayed reopen or gives up. The opening itself is requested
 * by signal, and the caller reports its progress through openStarted, openHandedOver and
 * firstFrame, in that order. These paths share the attempt count, the failover index and the
 * reconnecting flag, and a timer id of 0 means that no timer is pending.
 */
#include "services/stream_recovery.h"

#include "models/player_engine.h"
#include "models/storage_schema.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "services/player_diagnostics_store.h"
#include "services/ts_proxy_service.h"

#include <QDateTime>
#include <QTime>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Matched anywhere in the lower-cased error text.
constexpr QLatin1StringView kFatalTexts[] = {
    // network
    QLatin1StringView("connection refused"), QLatin1StringView("connection reset"),
    QLatin1StringView("network is unreachable"), QLatin1StringView("failed to open"),
    QLatin1StringView("403 forbidden"), QLatin1StringView("404 not found"), QLatin1StringView("server returned 4"),
    QLatin1StringView("server returned 5"), QLatin1StringView("timed out"), QLatin1StringView("broken pipe"),
    QLatin1StringView("end of file"),
    // decoder
    QLatin1StringView("could not open codec"), QLatin1StringView("failed to start codec"),
    QLatin1StringView("codec did not update timestamps"),
};

constexpr auto kEngineName = "mpv";

QString localTimeStamp(const Clock &clock)
{
    return clock.nowLocal().toString(Qt::ISODateWithMs);
}

// A playback position as h:mm:ss.
QString positionText(qint64 positionMs)
{
    // Fractions of a second are dropped and hours are not padded: 3725400 ms gives 3725 s and so
    // 1:02:05.
    const qint64 seconds = positionMs / 1000;
    return u"%1:%2:%3"_s.arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

StreamRecovery::StreamRecovery(Scheduler &scheduler, PlayerDiagnosticsStore *diagnostics, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_diagnostics(diagnostics)
{
}

StreamRecovery::~StreamRecovery()
{
    close();
}

// Up to one attempt waits 300 ms, then the wait grows by 2 s for each attempt up to a ceiling: 2
// gives 4 s, 3 gives 6 s, and 5 or more gives 10 s.
qint64 StreamRecovery::reconnectDelayMs(int attempts)
{
    if (attempts <= 1)
        return 300;
    return std::clamp<qint64>(qint64(attempts) * 2'000, 2'000, 10'000);
}

bool StreamRecovery::isFatalError(const QString &text)
{
    // The table is matched against lower-cased text, so an entry with a capital letter would never
    // match. "server returned 4" covers the whole range of 4xx replies.
    const QString lower = text.toLower();
    return std::any_of(std::begin(kFatalTexts), std::end(kFatalTexts),
                       [&](QLatin1StringView fatal) { return lower.contains(fatal); });
}

void StreamRecovery::attach(Player &player)
{
    // Only the first player is taken; a later call returns before it could connect the signals a
    // second time.
    if (m_player)
        return;
    m_player = &player;
    connect(&player, &Player::bufferingChanged, this, &StreamRecovery::onBuffering);
    connect(&player, &Player::errorOccurred, this, &StreamRecovery::onError);
    cancel(m_freezeTimer);
    m_freezeTimer = m_scheduler.periodic(kFreezeCheckMs, this, [this] { freezeCheck(); });
    loadLastFreezeLabel();
}

void StreamRecovery::setFailoverCount(int count)
{
    m_failoverCount = std::max(0, count);
}

void StreamRecovery::itemChanged(const Item &item)
{
    // A reopen still pending for the previous item must be cancelled with the other timers, or it
    // would fire for this one.
    m_item = item;
    cancel(m_reconnectTimer);
    cancel(m_stallTimer);
    cancel(m_firstFrameTimer);
    cancel(m_reconnectClearTimer);
    setReconnecting(false);
    m_attempts = 0;
    m_playedOnce = false;
    // -1 stands for the item's own source; the first alternate is index 0.
    m_failoverIndex = -1;
    m_rebufferStart.reset();
    if (m_rebuffer != RebufferStats{}) {
        m_rebuffer = {};
        emit rebufferStatsChanged();
    }
    setErrorShown(false);
}

void StreamRecovery::openStarted(const Item &item)
{
    if (m_closing)
        return;
    m_item = item;
    setErrorShown(false);
    m_lastErrorText.clear();
    // Until the new picture arrives this keeps the freeze check idle, and buffering changes
    // neither count as rebuffers nor reset the attempts.
    m_firstFrameReady = false;
    // A reconnect keeps the played flag: it decides whether a live item retries without end.
    if (!m_reconnecting)
        m_playedOnce = false;
}

bool StreamRecovery::shouldUseProxy(const QString &url) const
{
    // A live item goes through the proxy for its first attempts and is opened directly once these
    // have failed. The count returns to 0 on an alternate source, which therefore starts with the
    // proxy again.
    return m_item.live && m_attempts < kProxiedAttempts && TsProxyService::shouldProxy(url);
}

void StreamRecovery::openHandedOver()
{
    if (m_closing)
        return;
    cancel(m_firstFrameTimer);
    // Covers an open that neither fails nor shows a picture. Live items and others have separate
    // time limits.
    m_firstFrameTimer = m_scheduler.singleShot(m_item.live ? kFirstFrameLiveMs : kFirstFrameOtherMs, this, [this] {
        m_firstFrameTimer = 0;
        if (m_closing || m_firstFrameReady)
            return;
        logLine(u"Player: ilk kare yok → reconnect/yedek kaynak"_s);
        attemptReconnect();
    });
}

void StreamRecovery::firstFrame()
{
    if (m_closing || m_firstFrameReady)
        return;
    cancel(m_firstFrameTimer);
    m_playedOnce = true;
    // Must be set before onBuffering is called, which otherwise returns before it resets the
    // attempts.
    m_firstFrameReady = true;
    onBuffering(false);
    m_attempts = 0;
    // onBuffering does nothing when the player was not buffering, so the end of the notice is
    // scheduled here too. Cancelling first leaves a single timer when both have run.
    if (m_reconnecting) {
        cancel(m_reconnectClearTimer);
        m_reconnectClearTimer = m_scheduler.singleShot(kReconnectAlertKeptMs, this, [this] {
            m_reconnectClearTimer = 0;
            if (!m_closing)
                setReconnecting(false);
        });
    }
}

void StreamRecovery::noteErrorLine(const QString &text)
{
    // Keeps the first line seen before the picture. A fatal error in onError replaces it, and
    // giveUp reports the text that stands then.
    if (!m_closing && !m_firstFrameReady && m_lastErrorText.isEmpty())
        m_lastErrorText = text;
}

void StreamRecovery::retry()
{
    if (m_closing)
        return;
    setErrorShown(false);
    m_attempts = 0;
    // Asks for the item's own source at once, without the reconnect delay.
    emit reopenRequested(-1);
}

void StreamRecovery::reconnectAfterResume()
{
    if (m_closing)
        return;
    // With 0 attempts the delay is 300 ms. Going past attemptReconnect means the resume does not
    // use up one of the source's attempts.
    m_attempts = 0;
    triggerReconnect();
}

void StreamRecovery::close()
{
    if (m_closing)
        return;
    // Set before the timers and signals go, so a callback that is still running returns early. The
    // destructor calls close again, which then does nothing.
    m_closing = true;
    cancel(m_reconnectTimer);
    cancel(m_firstFrameTimer);
    cancel(m_stallTimer);
    cancel(m_freezeTimer);
    cancel(m_reconnectClearTimer);
    if (m_player)
        m_player->disconnect(this);
}

// The one decision every watchdog and listener comes to.
void StreamRecovery::attemptReconnect()
{
    if (m_closing)
        return;
    // A reopen is already on its way.
    if (m_reconnecting && m_reconnectTimer != 0 && m_scheduler.isActive(m_reconnectTimer))
        return;
    // The count rises before the delay is worked out, so the first retry waits 300 ms and the
    // second 4 s.
    if (m_attempts < kAttemptsPerSource) {
        ++m_attempts;
        triggerReconnect();
        return;
    }
    // With two alternates the index goes from -1 to 0 and then 1, and the next exhausted source
    // falls through. Resetting the attempts opens the alternate after 300 ms and gives it a full
    // set of retries.
    if (m_item.isStartItem && m_failoverIndex + 1 < m_failoverCount) {
        ++m_failoverIndex;
        m_attempts = 0;
        emit alternateSourceChosen();
        triggerReconnect();
        return;
    }
    // A live channel that has played is most likely back soon: it is never given up.
    if (m_item.live && m_playedOnce) {
        // The count is not raised here, so these endless retries keep the delay of the last
        // counted attempt.
        triggerReconnect();
        return;
    }
    giveUp();
}

void StreamRecovery::triggerReconnect()
{
    if (m_closing)
        return;
    // At most one reopen is pending: a new request replaces the old one and starts its delay
    // afresh.
    cancel(m_reconnectTimer);
    setReconnecting(true);
    setErrorShown(false);
    m_reconnectTimer = m_scheduler.singleShot(reconnectDelayMs(m_attempts), this, [this] {
        m_reconnectTimer = 0;
        reopen();
    });
}

void StreamRecovery::reopen()
{
    if (m_closing)
        return;
    logLine(u"Player: Reconnecting (Attempt %1)..."_s.arg(m_attempts));
    emit saveProgressRequested();
    // A slot of the signal above may have called close, in which case no reopen may follow.
    if (m_closing)
        return;
    // The failover count can shrink after an index was chosen; an index out of range falls back to
    // the item's own source.
    emit reopenRequested(m_failoverIndex >= 0 && m_failoverIndex < m_failoverCount ? m_failoverIndex : -1);
}

void StreamRecovery::giveUp()
{
    cancel(m_firstFrameTimer);
    IssueReport report;
    // The index starts at -1, so index + 1 is the number of alternates tried: -1 gives 0 and 1
    // gives 2.
    report.details = {
        {u"attempts"_s, m_attempts},
        {u"playedOnce"_s, m_playedOnce},
        {u"failoverTried"_s, m_failoverIndex + 1},
    };
    report.engine = QString::fromLatin1(kEngineName);
    report.errorText = m_lastErrorText;
    report.live = m_item.live;
    report.name = m_item.name;
    report.url = m_item.url;
    emit gaveUp(report);
    if (m_closing)
        return;
    // Raised before the reconnecting flag drops, so listeners see no gap between the two states.
    // It also stops the freeze check and the stall reaction.
    setErrorShown(true);
    setReconnecting(false);
}

void StreamRecovery::onBuffering(bool buffering)
{
    // Repeated reports of the same state are dropped, so they cannot restart the stall timer.
    if (m_closing || buffering == m_buffering)
        return;
    m_buffering = buffering;
    noteRebuffer(buffering);
    emit bufferingChanged(buffering);
    if (buffering) {
        cancel(m_stallTimer);
        m_stallTimer = m_scheduler.singleShot(kStallMs, this, [this] {
            m_stallTimer = 0;
            if (m_closing || !m_buffering || m_errorShown)
                return;
            logLine(u"Player: Stream stalled for 15s. Triggering auto-reconnect..."_s);
            attemptReconnect();
        });
        // A notice due to disappear stays up while the stream is buffering again.
        cancel(m_reconnectClearTimer);
        return;
    }
    cancel(m_stallTimer);
    // The end of buffering without a picture is no proof that the source works, so the attempts
    // stay counted.
    if (!m_firstFrameReady)
        return;
    // The source delivers again: its next failure counts from zero.
    m_attempts = 0;
    if (m_reconnecting) {
        cancel(m_reconnectClearTimer);
        m_reconnectClearTimer = m_scheduler.singleShot(kReconnectAlertKeptMs, this, [this] {
            m_reconnectClearTimer = 0;
            if (!m_closing && !m_buffering)
                setReconnecting(false);
        });
    }
}

void StreamRecovery::onError(const QString &text)
{
    if (m_closing)
        return;
    if (!isFatalError(text)) {
        logLine(u"Player non-fatal stream warning (yoksayıldı): "_s + text);
        return;
    }
    const qint64 now = m_scheduler.clock().monotonicMs();
    // A burst of fatal lines counts as one failure. The time is that of the last accepted error,
    // so ignored ones do not lengthen the window.
    if (m_lastFatalErrorAt && now - *m_lastFatalErrorAt < kFatalErrorDebounceMs) {
        logLine(u"Player error debounce (yoksayıldı): "_s + text);
        return;
    }
    m_lastFatalErrorAt = now;
    logLine(u"Player Fatal Error: %1. Attempt: %2"_s.arg(text).arg(m_attempts));
    m_lastErrorText = text;
    attemptReconnect();
}

void StreamRecovery::freezeCheck()
{
    if (m_closing || m_errorShown || m_reconnecting || !m_player) {
        resetFreeze();
        return;
    }
    // A paused or buffering player, or one without a picture yet, is never frozen.
    if (!m_firstFrameReady || !m_player->isPlaying() || m_buffering) {
        resetFreeze();
        return;
    }
    const qint64 position = m_player->positionMs();
    // Progress saving rides on this periodic check, so it happens only during playback and never
    // for live items.
    if (!m_item.live && position > 0) {
        const qint64 now = m_scheduler.clock().epochMs();
        if (now - m_lastAutosaveMs >= kAutosaveMs) {
            m_lastAutosaveMs = now;
            emit saveProgressRequested();
            if (m_closing)
                return;
        }
    }
    // A position of 0 is not taken as stuck, and counting starts over.
    if (position == 0) {
        resetFreeze();
        return;
    }
    // The first sight of a position only records it. The stream counts as frozen after
    // kFreezeChecks further checks in a row find the same value.
    if (!m_lastFreezePosition || *m_lastFreezePosition != position) {
        m_freezeTicks = 0;
    } else if (++m_freezeTicks >= kFreezeChecks) {
        m_freezeTicks = 0;
        logLine(u"Player: Frozen stream detected (position stuck for 25s). Reconnecting..."_s);
        recordFreeze(position);
        attemptReconnect();
    }
    m_lastFreezePosition = position;
}

void StreamRecovery::resetFreeze()
{
    m_lastFreezePosition.reset();
    m_freezeTicks = 0;
}

void StreamRecovery::noteRebuffer(bool buffering)
{
    if (!m_firstFrameReady)
        return;
    const qint64 now = m_scheduler.clock().monotonicMs();
    if (buffering) {
        m_rebufferStart = now;
        return;
    }
    // Taking the start out ensures that one rebuffer is counted once. The loading before an item's
    // first picture has no start and is left out.
    const std::optional<qint64> start = std::exchange(m_rebufferStart, std::nullopt);
    if (!start)
        return;
    const qint64 length = now - *start;
    if (length < kShortestRebufferMs)
        return;
    // Two pauses of 1200 and 1800 ms, if both reach the minimum, give count 2, last 1800 and total
    // 3000.
    ++m_rebuffer.count;
    m_rebuffer.lastMs = length;
    m_rebuffer.totalMs += length;
    emit rebufferStatsChanged();
    if (!m_diagnostics)
        return;
    const QString text = u"%1 %2 kez, son %3ms, toplam %4ms"_s.arg(localTimeStamp(m_scheduler.clock()))
                             .arg(m_rebuffer.count)
                             .arg(length)
                             .arg(m_rebuffer.totalMs);
    // A note that cannot be stored changes nothing.
    startDetached(m_diagnostics->write(Storage::PlayerDiagnostics::liveRebufferLast, text),
                  u"Player: rebuffer notu yazılamadı: "_s);
}

// The freeze watchdog's detections are what the stats panel's "last video freeze" row shows.
void StreamRecovery::recordFreeze(qint64 positionMs)
{
    const QString label = localTimeStamp(m_scheduler.clock()) + u" @ "_s + positionText(positionMs);
    // Kept in memory before the write, so a stored label that is still loading cannot replace it.
    m_lastFreezeLabel = label;
    emit lastFreezeLabelChanged();
    if (m_diagnostics) {
        startDetached(m_diagnostics->write(Storage::PlayerDiagnostics::lastVideoFreeze, label),
                      u"Player: donma notu yazılamadı: "_s);
    }
}

void StreamRecovery::loadLastFreezeLabel()
{
    if (!m_diagnostics)
        return;
    // The read may finish after this object is gone, so the pointer is checked before use. The
    // store is held by a plain pointer and must outlive the read.
    QPointer<StreamRecovery> self(this);
    PlayerDiagnosticsStore *diagnostics = m_diagnostics;
    // The lambda takes parameters instead of captures because a coroutine copies its parameters
    // into its frame, while captures would die with the temporary lambda at the first suspension.
    startDetached(
        [](QPointer<StreamRecovery> self, PlayerDiagnosticsStore *diagnostics) -> QCoro::Task<void> {
            std::optional<QString> label;
            QString key = Storage::PlayerDiagnostics::lastVideoFreeze;
            try {
                label = co_await diagnostics->read(std::move(key));
            } catch (const std::exception &) {
                co_return; // no label
            }
            // A freeze seen meanwhile is newer than the stored one.
            if (self && label && !self->m_lastFreezeLabel) {
                self->m_lastFreezeLabel = label;
                emit self->lastFreezeLabelChanged();
            }
        }(self, diagnostics),
        u"Player: donma notu okunamadı: "_s);
}

void StreamRecovery::setReconnecting(bool reconnecting)
{
    if (m_reconnecting == reconnecting)
        return;
    // Changed before the signal, so a slot that asks or calls back in sees the new state.
    m_reconnecting = reconnecting;
    emit reconnectingChanged(reconnecting);
}

void StreamRecovery::setErrorShown(bool shown)
{
    if (m_errorShown == shown)
        return;
    m_errorShown = shown;
    emit errorShownChanged(shown);
}

void StreamRecovery::cancel(quint64 &timer)
{
    if (timer != 0)
        m_scheduler.cancel(timer);
    // Cleared through the reference, so the caller's member never keeps the id of a cancelled
    // timer.
    timer = 0;
}
