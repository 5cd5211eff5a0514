/*
 * Notices broken playback and schedules reopens. The watchdog timers and fatal errors meet in
 * attemptReconnect(), which chooses between a retry, the next alternate source and giving up;
 * triggerReconnect() then waits out a delay before reopen() asks the host to open again. Attempts
 * and flags live behind the host, while timer handles, freeze counters and rebuffer statistics
 * live here. A handle of 0 means no timer, so callbacks of one-shot timers clear theirs first.
 * After close() nothing is scheduled again.
 */
#include "playback/stream_recovery.h"

#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "playback/player_diagnostics_store.h"
#include "playback/player_engine.h"
#include "playback/proxy/ts_proxy_service.h"
#include "storage/storage_schema.h"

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
    // 3,725,000 ms is 3725 s, which gives "1:02:05"; fractions of a second are cut off.
    const qint64 seconds = positionMs / 1000;
    return u"%1:%2:%3"_s.arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

StreamRecovery::StreamRecovery(Host &host, Scheduler &scheduler, PlayerDiagnosticsStore *diagnostics, QObject *parent)
    : QObject(parent), m_host(host), m_scheduler(scheduler), m_diagnostics(diagnostics)
{
}

StreamRecovery::~StreamRecovery()
{
    // The timer callbacks capture `this`, so they must be cancelled before the object goes.
    close();
}

qint64 StreamRecovery::reconnectDelayMs(int attempts)
{
    if (attempts <= 1)
        return 300;
    // Two attempts give 4 s, three give 6 s, and five or more give 10 s. The cast comes before the
    // multiplication so that it is done in 64 bits.
    return std::clamp<qint64>(qint64(attempts) * 2'000, 2'000, 10'000);
}

bool StreamRecovery::isFatalError(const QString &text)
{
    const QString lower = text.toLower();
    return std::any_of(std::begin(kFatalTexts), std::end(kFatalTexts),
                       [&](QLatin1StringView fatal) { return lower.contains(fatal); });
}

bool StreamRecovery::shouldUseProxy(bool live, int attempts, const QString &url)
{
    // Attempts 0, 1 and 2 may use the proxy; from 3 on the source is opened directly. Moving to an
    // alternate source resets the count, so the proxy is tried again there.
    return live && attempts < kProxiedAttempts && TsProxyService::shouldProxy(url);
}

void StreamRecovery::attach(Player &player)
{
    // Only the first player is taken; a second call would restart the watchdog and read the note
    // again.
    if (m_player || m_closing)
        return;
    m_player = &player;
    cancel(m_freezeTimer);
    m_freezeTimer = m_scheduler.periodic(kFreezeCheckMs, this, [this] { freezeCheck(); });
    loadLastFreezeLabel();
}

void StreamRecovery::openHandedOver()
{
    if (!isActive())
        return;
    // Each open gets the full waiting time, and at most one such timer is pending.
    cancel(m_firstFrameTimer);
    m_firstFrameTimer = m_scheduler.singleShot(m_host.isLive() ? kFirstFrameLiveMs : kFirstFrameOtherMs, this, [this] {
        m_firstFrameTimer = 0;
        if (!isActive() || m_host.isFirstFrameReady())
            return;
        logLine(u"Player: ilk kare yok → reconnect/yedek kaynak"_s);
        attemptReconnect();
    });
}

void StreamRecovery::firstFrame()
{
    if (!isActive())
        return;
    cancel(m_firstFrameTimer);
    // A picture proves that the source works, so later failures get the full number of tries
    // again.
    m_host.setReconnectAttempts(0);
    if (m_host.isReconnecting())
        startReconnectClearTimer(false);
}

void StreamRecovery::bufferingReported(bool buffering)
{
    // Repeated reports of the same state stop here; otherwise each one would restart the stall
    // timer and a stall might never be noticed.
    if (!isActive() || buffering == m_host.isBuffering())
        return;
    // The session calls bufferingChanging() from inside this call, so the statistics are updated
    // before the rest of this method runs.
    m_host.setBuffering(buffering);
    if (buffering) {
        cancel(m_stallTimer);
        m_stallTimer = m_scheduler.singleShot(kStallMs, this, [this] {
            m_stallTimer = 0;
            if (!isActive() || !m_host.isBuffering() || m_host.isErrorShown())
                return;
            logLine(u"Player: Stream stalled for 15s. Triggering auto-reconnect..."_s);
            attemptReconnect();
        });
        // While buffering lasts, the reconnecting flag must not be cleared by a timer started
        // earlier.
        cancel(m_reconnectClearTimer);
        return;
    }
    cancel(m_stallTimer);
    // Before the first picture, the end of buffering proves nothing. Resetting the count here
    // would let a source that never shows a picture be retried without limit.
    if (!m_host.isFirstFrameReady())
        return;
    // The source delivers again: its next failure counts from zero.
    m_host.setReconnectAttempts(0);
    if (m_host.isReconnecting())
        startReconnectClearTimer(true);
}

void StreamRecovery::startReconnectClearTimer(bool unlessBuffering)
{
    // Restarts the wait, so the flag is cleared a full 1.2 s after the latest sign of recovery.
    // With `unlessBuffering` it stays set if the player is buffering again by then.
    cancel(m_reconnectClearTimer);
    m_reconnectClearTimer = m_scheduler.singleShot(kReconnectAlertKeptMs, this, [this, unlessBuffering] {
        m_reconnectClearTimer = 0;
        if (isActive() && !(unlessBuffering && m_host.isBuffering()))
            m_host.setReconnecting(false);
    });
}

void StreamRecovery::errorReported(const QString &text)
{
    if (!isActive())
        return;
    if (!isFatalError(text)) {
        logLine(u"Player non-fatal stream warning (yoksayıldı): "_s + text);
        return;
    }
    const qint64 now = m_scheduler.clock().monotonicMs();
    // One failure can produce several error lines, which should cost one attempt. With errors at
    // 10,000, 11,000 and 13,000 ms the second is dropped and the third accepted. Dropped errors do
    // not extend the window, and the stored error text stays that of the accepted one.
    if (m_lastFatalErrorAt && now - *m_lastFatalErrorAt < kFatalErrorDebounceMs) {
        logLine(u"Player error debounce (yoksayıldı): "_s + text);
        return;
    }
    m_lastFatalErrorAt = now;
    logLine(u"Player Fatal Error: %1. Attempt: %2"_s.arg(text, QString::number(m_host.reconnectAttempts())));
    m_host.setLastErrorText(text);
    attemptReconnect();
}

void StreamRecovery::reconnectAfterResume()
{
    // Skips attemptReconnect(), because a resume is not a failure and must not use up an attempt.
    triggerReconnect();
}

void StreamRecovery::resetForNewItem()
{
    cancel(m_reconnectTimer);
    cancel(m_stallTimer);
    cancel(m_firstFrameTimer);
    cancel(m_reconnectClearTimer);
    // Drops a rebuffer still running on the old item, so its end is not counted for the new one.
    m_rebufferStart.reset();
    if (m_rebuffer != RebufferStats{}) {
        m_rebuffer = {};
        emit rebufferStatsChanged();
    }
}

void StreamRecovery::close()
{
    if (m_closing)
        return;
    // Set before the timers are cancelled; from here on isActive() is false whatever the host
    // says.
    m_closing = true;
    cancel(m_reconnectTimer);
    cancel(m_firstFrameTimer);
    cancel(m_stallTimer);
    cancel(m_freezeTimer);
    cancel(m_reconnectClearTimer);
}

// The one decision every watchdog and listener comes to.
void StreamRecovery::attemptReconnect()
{
    if (!isActive())
        return;
    // A reopen is already on its way.
    if (m_host.isReconnecting() && m_reconnectTimer != 0 && m_scheduler.isActive(m_reconnectTimer))
        return;
    const int attempts = m_host.reconnectAttempts();
    // Counts 0 to 4 become 1 to 5 before the delay is worked out, so the five retries wait 300 ms,
    // 4, 6, 8 and 10 s. The next failure moves on.
    if (attempts < kAttemptsPerSource) {
        m_host.setReconnectAttempts(attempts + 1);
        triggerReconnect();
        return;
    }
    // The alternates belong to the start item, so other items skip this step. With two alternates
    // the index goes from -1 to 0 to 1, and then this branch is used up.
    if (m_host.isOnStartItem() && m_host.failoverIndex() + 1 < m_host.failoverCount()) {
        m_host.setFailoverIndex(m_host.failoverIndex() + 1);
        // The new source gets its own five tries, and with a count of 0 its first open waits only
        // 300 ms.
        m_host.setReconnectAttempts(0);
        m_host.alternateSourceChosen();
        triggerReconnect();
        return;
    }
    // A live channel that has played is most likely back soon: it is never given up.
    if (m_host.isLive() && m_host.playedOnce()) {
        // The count is left at its limit, so these retries keep coming at the longest delay, 10 s.
        triggerReconnect();
        return;
    }
    giveUp();
}

void StreamRecovery::triggerReconnect()
{
    if (!isActive())
        return;
    // A reopen already waiting is replaced, so two never run for one failure.
    cancel(m_reconnectTimer);
    m_host.setReconnecting(true);
    m_host.setErrorShown(false);
    m_reconnectTimer = m_scheduler.singleShot(reconnectDelayMs(m_host.reconnectAttempts()), this, [this] {
        // Cleared before reopening, so that a failure during the open is not mistaken for one with
        // a reopen still pending.
        m_reconnectTimer = 0;
        reopen();
    });
}

void StreamRecovery::reopen()
{
    if (!isActive())
        return;
    logLine(u"Player: Reconnecting (Attempt %1)..."_s.arg(m_host.reconnectAttempts()));
    const int index = m_host.failoverIndex();
    // An index that no longer fits the list becomes -1, the item's own URL.
    m_host.reopen(index >= 0 && index < m_host.failoverCount() ? index : -1);
}

void StreamRecovery::giveUp()
{
    // Otherwise the watchdog could start a reconnect behind the error overlay.
    cancel(m_firstFrameTimer);
    IssueReport report;
    // The failover index starts at -1, so adding one gives the number of alternates used: index 1
    // means two.
    report.details = {
        {u"attempts"_s, m_host.reconnectAttempts()},
        {u"playedOnce"_s, m_host.playedOnce()},
        {u"failoverTried"_s, m_host.failoverIndex() + 1},
    };
    report.engine = QString::fromLatin1(kEngineName);
    report.errorText = m_host.lastErrorText();
    report.live = m_host.isLive();
    report.name = m_host.itemName();
    report.url = m_host.itemUrl();
    m_host.reportIssue(report);
    // Reporting runs host code that may close the session, after which its flags are left alone.
    if (!isActive())
        return;
    m_host.setErrorShown(true);
    m_host.setReconnecting(false);
}

void StreamRecovery::freezeCheck()
{
    // While a reconnect or the error overlay is up, a standing position is expected, so the count
    // starts over.
    if (!isActive() || m_host.isErrorShown() || m_host.isReconnecting() || !m_player) {
        resetFreeze();
        return;
    }
    // A paused or buffering player, or one without a picture yet, is never frozen.
    if (!m_host.isFirstFrameReady() || !m_player->isPlaying() || m_host.isBuffering()) {
        resetFreeze();
        return;
    }
    const qint64 position = m_player->positionMs();
    if (!m_host.isLive() && position > 0) {
        const qint64 now = m_scheduler.clock().epochMs();
        // Checked only on the 5 s freeze ticks. The stored time starts at 0, so the first eligible
        // tick saves at once.
        if (now - m_lastAutosaveMs >= kAutosaveMs) {
            m_lastAutosaveMs = now;
            m_host.saveProgress();
            // Saving runs host code too, so the session may have ended meanwhile.
            if (!isActive())
                return;
        }
    }
    if (position == 0) {
        resetFreeze();
        return;
    }
    // The first sighting of a position only sets the baseline. Five further checks with the same
    // value, 5 s apart, make the 25 s.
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

void StreamRecovery::bufferingChanging(bool buffering)
{
    // Buffering before the first picture is part of starting up and is not counted as a rebuffer.
    if (m_closing || !m_host.isFirstFrameReady())
        return;
    const qint64 now = m_scheduler.clock().monotonicMs();
    if (buffering) {
        m_rebufferStart = now;
        return;
    }
    // Takes the start and clears it in one step. An end without a start, as when buffering began
    // before the first picture, is ignored.
    const std::optional<qint64> start = std::exchange(m_rebufferStart, std::nullopt);
    if (!start)
        return;
    const qint64 length = now - *start;
    // 149 ms is dropped, 150 ms counts.
    if (length < kShortestRebufferMs)
        return;
    ++m_rebuffer.count;
    m_rebuffer.lastMs = length;
    m_rebuffer.totalMs += length;
    emit rebufferStatsChanged();
    // Without a store the statistics are still kept and announced; only the note is skipped.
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
    m_lastFreezeLabel = label;
    // Announced before the write, so the label shows even if storing it fails.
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
    // Becomes null if this object is destroyed while the read is suspended.
    QPointer<StreamRecovery> self(this);
    PlayerDiagnosticsStore *diagnostics = m_diagnostics;
    // The lambda takes its values as parameters because a coroutine keeps its parameters alive
    // across co_await, whereas captures would die with the temporary lambda.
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

// Takes the handle by reference so that it is zeroed here, which makes a second cancel do nothing.
void StreamRecovery::cancel(quint64 &timer)
{
    if (timer != 0)
        m_scheduler.cancel(timer);
    timer = 0;
}
