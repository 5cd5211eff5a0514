/*
 * Runs one player screen from its first open to its teardown: it picks the item, prepares the
 * address, loads it into the engine and turns engine signals into state for the views and the
 * recovery routine. `start`, item changes and retries lead to `openMedia`, a coroutine that
 * numbers each open and gives up after a suspension once a newer open or the closing has overtaken
 * it. Progress is saved while the old item and the engine's values are still in place. `teardown`
 * runs once, saves, stops timers, recovery and signals, and then releases the player.
 */
#include "playback/player_session.h"

#include "catalogue/history_key.h"
#include "platform/async/async.h"
#include "platform/async/time_limit.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "playback/basic_player_recovery.h"
#include "playback/player_stream_properties.h"
#include "playback/preferred_tracks.h"
#include "playback/proxy/ts_proxy_service.h"
#include "playback/screen_wake_lock.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <vector>
#include <exception>
#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace {
// Converts the buffer setting to the engine's unit: 32 becomes 33,554,432 bytes.
constexpr qint64 kBytesPerMb = 1'048'576;

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Every property write of an open at once; the open waits for all of them together.
QCoro::Task<void> writeAll(QPointer<Player> player, QList<PlayerStreamProperties::Setting> settings)
{
    std::vector<QCoro::Task<void>> writes;
    writes.reserve(size_t(settings.size()));
    // A QCoro task starts when it is created, so all the writes are under way before the first one
    // is awaited.
    for (const auto &[name, value] : settings)
        writes.push_back(player->setProperty(name, value));
    QString firstError;
    for (QCoro::Task<void> &write : writes) {
        // Each write has its own try, so one refused property does not keep the others from being
        // awaited; the first error is raised after the loop.
        try {
            co_await std::move(write);
        } catch (const std::exception &error) {
            if (firstError.isEmpty())
                firstError = errorText(error);
        }
    }
    if (!firstError.isEmpty())
        throw PlayerError(firstError.toStdString());
}

// Wraps commands that are started and not waited for, such as a rate or track change, so a refusal
// does not travel on to whoever runs the task.
QCoro::Task<void> ignoringFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
        // Closing never fails.
    }
}

// A `history` value as whole milliseconds; 0 when absent or not a number.
qint64 integerOf(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    // The fraction of a millisecond is dropped.
    if (value.isDouble())
        return qint64(value.toDouble());
    return 0;
}
} // namespace

PlayerSession::PlayerSession(Inputs inputs, Services services, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_services(std::move(services))
    , m_channels(m_inputs.channels)
{
    // Timers and clock readings all go through the scheduler, which is used without further null
    // checks.
    Q_ASSERT(m_services.scheduler);
    // The recovery receives the session before `m_history` exists, so a factory must not call
    // anything that saves progress.
    m_recovery = m_services.makeRecovery ? m_services.makeRecovery(*this)
                                         : std::make_unique<BasicPlayerRecovery>(*this);
    PlayerHistory::Services history;
    // The order has to follow the fields of `PlayerHistory::Boxes`. All five have the same type,
    // so a swapped pair would compile and write into the wrong box.
    history.boxes = {m_services.history, m_services.historyMeta, m_services.historyTs, m_services.durations,
                     m_services.settings};
    history.clock = &m_services.scheduler->clock();
    history.pruneClock = m_services.pruneClock;
    history.pushToCloud = m_services.pushToCloud;
    history.watchNext = m_services.watchNext;
    m_history = std::make_unique<PlayerHistory>(std::move(history));
    // The player sees only the proxy's answer to a stream whose upstream failed; what the
    // upstream ran into comes from the proxy.
    if (m_services.proxy) {
        connect(m_services.proxy, &TsProxyService::upstreamFailed, this,
                [this](const QString &upstream, const QString &failure) {
                    // The signal names an upstream, and it concerns this session only if that is
                    // the stream it handed to the proxy and no picture has come yet. Comparing as
                    // `QUrl` lets two spellings that parse alike match.
                    if (!m_mounted || m_closing || m_playedOnce || m_proxiedUpstream.isEmpty()
                        || QUrl(upstream) != QUrl(m_proxiedUpstream))
                        return;
                    // libmpv may have given the try up before the proxy's word came: that word
                    // still names the try that just failed.
                    const std::optional<StreamFailure> named = StreamFailure::fromLogLine(failure);
                    if (named && !m_openFailure && m_lastFailure && m_lastFailure->kind == StreamFailure::Kind::other) {
                        m_lastFailure = named;
                        emit changed();
                        return;
                    }
                    noteFailureLine(failure);
                });
    }
}

PlayerSession::~PlayerSession()
{
    // Disconnected first, because the player is destroyed after this body and its signals must not
    // reach a session that is partly gone.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_closing = true;
    // Marks the teardown as done without running it: nothing is saved on this path.
    m_tornDown = true;
    if (m_recovery)
        m_recovery->stop();
    if (m_services.wakeLock && m_started)
        m_services.wakeLock->disable();
    // The player goes with the session: destroying it frees libmpv off the UI thread.
}

// ---- start ----------------------------------------------------------------------------

int PlayerSession::safeInitialIndex() const
{
    // `std::clamp` needs its lower bound at or below the upper one, and an empty list would give 0
    // and -1. With five items, 7 becomes 4 and -1 becomes 0.
    if (m_channels.isEmpty())
        return 0;
    return std::clamp(m_inputs.initialIndex, 0, int(m_channels.size()) - 1);
}

QString PlayerSession::currentProfileId()
{
    // Once unmounted, the last known id is kept, so the save made during `dispose` goes to the
    // profile that was watching.
    if (m_mounted && m_services.activeProfileId) {
        const QString id = m_services.activeProfileId();
        if (!id.isEmpty())
            m_profileId = id;
    }
    return m_profileId.isEmpty() ? u"default"_s : m_profileId;
}

void PlayerSession::start()
{
    if (m_started)
        return;
    m_started = true;
    // Called for its side effect: it fills the cached id while the session is mounted.
    currentProfileId();
    startDetached(startAsync(), u"Player: start: "_s);
    m_tickTimer = m_services.scheduler->periodic(kTickMs, this, [this] { nextEpisodeTick(); });

    // With nothing to play the session counts as closing at once, while the route is popped from a
    // zero-delay timer, after `start` has returned to its caller.
    if (m_channels.isEmpty()) {
        m_closing = true;
        emit changed();
        m_services.scheduler->singleShot(0, this, [this] {
            if (m_services.popRoute)
                m_services.popRoute();
        });
        return;
    }
    if (m_services.wakeLock)
        m_services.wakeLock->enable();
    if (m_services.tvMode) {
        // Focus is requested once `start` has returned, and only if the controls are still shown
        // by then.
        m_services.scheduler->singleShot(0, this, [this] {
            if (m_mounted && m_controlsVisible && !m_closing) {
                emit focusPlayPauseRequested();
                startHideTimer();
            }
        });
    }
    m_currentIndex = safeInitialIndex();
    m_startUrl = m_channels[m_currentIndex].url();
    // Seeded with the start address, so fallbacks that repeat it or each other are dropped: start
    // A with A, B, B leaves just B.
    QSet<QString> seen{m_startUrl};
    for (const M3UChannel &source : std::as_const(m_inputs.fallbackSources)) {
        if (seen.contains(source.url()))
            continue;
        seen.insert(source.url());
        m_failoverChannels.append(source);
    }
    startOpenWatch(m_channels[m_currentIndex].type() == StreamType::live ? u"canlı açılış"_s : u"film/dizi açılış"_s);
    startDetached(openMedia(), u"Player: open: "_s);
}

QCoro::Task<void> PlayerSession::startAsync()
{
    if (!m_services.isFullScreen)
        co_return;
    // The session may be destroyed while the window state is being asked for, so the guarded
    // pointer is checked before any member is touched.
    QPointer<PlayerSession> self(this);
    const bool fullScreen = co_await m_services.isFullScreen();
    if (self && fullScreen != m_isFullScreen) {
        m_isFullScreen = fullScreen;
        emit changed();
    }
}

void PlayerSession::dispose()
{
    if (!m_mounted)
        return;
    // Cleared before the teardown starts, so late timers and signals that check it do nothing.
    m_mounted = false;
    cancelTimer(m_zapVeilTimer);
    startDetached(teardown(), u"Player: teardown: "_s);
    if (m_services.wakeLock && m_started)
        m_services.wakeLock->disable();
}

// ---- lazy list ------------------------------------------------------------------------

void PlayerSession::attachLazyChannels(QCoro::Task<std::optional<QList<M3UChannel>>> lazy)
{
    // The coroutine lambda captures nothing and takes its state as parameters: captures live in
    // the lambda object, which is gone once this function returns, whereas parameters are kept in
    // the coroutine frame.
    auto run = [](QPointer<PlayerSession> self,
                  QCoro::Task<std::optional<QList<M3UChannel>>> task) -> QCoro::Task<void> {
        try {
            std::optional<QList<M3UChannel>> list = co_await std::move(task);
            if (self)
                self->lazyChannelsArrived(std::move(list));
        } catch (const std::exception &error) {
            if (self)
                self->lazyChannelsFailed(errorText(error));
        }
    };
    startDetached(run(QPointer<PlayerSession>(this), std::move(lazy)), u"Player: lazyChannels: "_s);
}

void PlayerSession::lazyChannelsFailed(const QString &error)
{
    noteLazy(u"hata: "_s + error);
}

void PlayerSession::lazyChannelsArrived(std::optional<QList<M3UChannel>> channels)
{
    // A list that arrives after closing is noted and dropped, since nothing would use its indices
    // any more.
    if (!m_mounted || m_closing) {
        noteLazy(u"atlandı (kapalı)"_s);
        return;
    }
    if (!channels) {
        noteLazy(u"liste çözülemedi (null)"_s);
        return;
    }
    const std::optional<M3UChannel> current = currentItem();
    if (!current)
        return;
    // The playing item is looked up by address first and by stream id only when no address
    // matches. The first hit wins in both passes.
    qsizetype found = -1;
    for (qsizetype i = 0; i < channels->size() && found < 0; ++i) {
        if (channels->at(i).url() == current->url())
            found = i;
    }
    const std::optional<QString> streamId = current->streamId();
    if (found < 0 && streamId && !streamId->isEmpty()) {
        for (qsizetype i = 0; i < channels->size() && found < 0; ++i) {
            if (channels->at(i).streamId() == streamId)
                found = i;
        }
    }
    if (found < 0) {
        // The text goes to the log and into the settings box, so the address is cleaned before it
        // is put in.
        const QString url = m_services.sanitize ? m_services.sanitize(current->url()) : redactSecrets(current->url());
        noteLazy(u"eşleşmedi: %1 bölüm, url=%2 sid=%3"_s.arg(channels->size()).arg(url, streamId.value_or(u"null"_s)));
        return;
    }
    // Noted before the move below, which may leave the list without the size reported here.
    noteLazy(u"takıldı: %1 bölüm, indeks %2"_s.arg(channels->size()).arg(found));
    // List and index change together and playback is not touched. An item that was 0 in a list of
    // one and is found at 4 becomes index 4, so the next episode is number 5.
    m_channels = std::move(*channels);
    m_currentIndex = int(found);
    emit changed();
}

void PlayerSession::noteLazy(const QString &text)
{
    logLine(u"Player: lazyChannels → "_s + text);
    // The log line above is written in any case; the stored copy needs an open settings box and
    // replaces the result noted before.
    if (!m_services.settings || !m_services.settings->isOpen())
        return;
    const QString stamp = m_services.scheduler->clock().nowLocal().toString(Qt::ISODateWithMs);
    startDetached(ignoringFailure(m_services.settings->put(Storage::Settings::lazyLastResult.name, QString(stamp + u' ' + text))),
                  {});
}

// ---- open -----------------------------------------------------------------------------

std::optional<M3UChannel> PlayerSession::currentItem() const
{
    // Gives a copy, so callers can keep the item while the list is replaced. An empty list gives
    // none, because index 0 is already out of range.
    if (m_currentIndex < 0 || m_currentIndex >= m_channels.size())
        return std::nullopt;
    return m_channels[m_currentIndex];
}

bool PlayerSession::isCurrent(quint64 generation) const
{
    // Asked again after each suspension in `openMedia`. If open 3 is waiting when a zap starts
    // open 4, the numbers differ and open 3 stops without touching the newer state.
    return generation == m_openGeneration && !m_closing && m_mounted;
}

std::optional<QString> PlayerSession::settingText(QLatin1StringView key) const
{
    if (!m_services.settings)
        return std::nullopt;
    const QCborValue value = m_services.settings->get(key);
    // A value of another type is treated like an absent one, so callers use their fallback.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QList<PlayerStreamProperties::Setting> PlayerSession::propertiesOfOpen(MediaOrigin origin) const
{
    QList<PlayerStreamProperties::Setting> settings = PlayerStreamProperties::perOpen(m_isLive, bufferSizeMb(), origin);
    settings.append(PlayerStreamProperties::audioBoostFilter(audioBoostDb()));
    return settings;
}

double PlayerSession::audioBoostDb() const
{
    const double fallback = Storage::Settings::audioBoostDb.fallback;
    if (!m_services.settings)
        return fallback;
    const QCborValue value = m_services.settings->get(Storage::Settings::audioBoostDb.name);
    // A boost stored as a whole number is accepted as well and converted.
    if (value.isDouble() || value.isInteger())
        return value.toDouble();
    return fallback;
}

qint64 PlayerSession::bufferSizeMb() const
{
    if (!m_services.settings)
        return Storage::Settings::bufferSizeMb.fallback;
    const QCborValue value = m_services.settings->get(Storage::Settings::bufferSizeMb.name);
    const qint64 mb = value.isInteger() ? value.toInteger() : qint64(Storage::Settings::bufferSizeMb.fallback);
    // Zero or a negative size would leave the engine without a buffer, so the fallback replaces
    // it.
    return mb > 0 ? mb : qint64(Storage::Settings::bufferSizeMb.fallback);
}

std::optional<int> PlayerSession::seekStepSeconds(bool forward) const
{
    const Storage::IntegerSetting &setting =
        forward ? Storage::Settings::seekForwardSeconds : Storage::Settings::seekBackwardSeconds;
    if (!m_services.settings)
        return std::nullopt;
    const QCborValue value = m_services.settings->get(setting.name);
    const qint64 seconds = value.isInteger() ? value.toInteger() : qint64(setting.fallback);
    // Accepts 1 to 3,600 seconds; a stored 0 or 4,000 gives the setting's fallback.
    return seconds > 0 && seconds <= 3'600 ? int(seconds) : int(setting.fallback);
}

void PlayerSession::safeSeek(qint64 targetMs)
{
    if (m_closing || !m_player || m_engine != PlayerEngine::mpv)
        return;
    // The lower bound of 0 keeps the clamp's limits in order. With a duration of 100,000 a target
    // of 120,000 becomes 100,000 and -5,000 becomes 0; while the duration is 0 the target is 0
    // too.
    const qint64 durationMs = std::max<qint64>(currentDurationMs(), 0);
    const qint64 target = std::clamp<qint64>(targetMs, 0, durationMs);
    auto run = [](QPointer<Player> player, qint64 position) -> QCoro::Task<void> {
        try {
            if (player)
                co_await player->seek(position);
        } catch (const std::exception &) {
            // A seek the engine refused leaves the position where it was.
        }
    };
    startDetached(run(QPointer<Player>(m_player.get()), target), u"Player: "_s);
}

QString PlayerSession::userAgent()
{
    const QString fallback(Storage::Settings::userAgent.fallback);
    const QString configured = settingText(Storage::Settings::userAgent.name).value_or(fallback);
    // The configured text is sent out as a header, so it has to pass the same check as the headers
    // of a stream.
    if (PlayerAddress::isSafeHeader({u"User-Agent"_s, configured}))
        return configured;
    // The refused text is remembered, so the log gets one line per bad setting and not one per
    // open.
    if (configured != m_refusedUserAgent) {
        m_refusedUserAgent = configured;
        logLine(u"Player: ayarlardaki user agent kontrol karakteri içeriyor, varsayılan kullanılıyor"_s);
    }
    return fallback;
}

QCoro::Task<void> PlayerSession::openMedia(std::optional<M3UChannel> failover)
{
    // Raised before the closing check, so an older open that is still suspended is overtaken in
    // any case.
    const quint64 generation = ++m_openGeneration;
    if (m_closing)
        co_return;
    QPointer<PlayerSession> self(this);
    if (m_services.activityPing)
        m_services.activityPing();
    if (m_openStartedMs)
        logLine(u"Player: %1 başladı +%2ms"_s.arg(m_openLabel).arg(m_services.scheduler->clock().monotonicMs() - *m_openStartedMs));

    const std::optional<M3UChannel> current = currentItem();
    if (!current)
        co_return;
    // Held by value across all the waits below, during which the list or the index may change.
    const M3UChannel item = *current;
    m_isLive = item.type() == StreamType::live;
    m_showError = false;
    m_lastErrorText.clear();
    // Clears the reason of the try that starts now. `m_lastFailure` stays, since it tells what
    // earlier tries of this item ran into.
    m_openFailure.reset();
    m_audioTracks.clear();
    m_subtitleTracks.clear();
    // Each load brings a new track list, so preferences apply afresh and a pick made on the
    // previous load no longer counts.
    m_audioPrefApplied = m_subtitlePrefApplied = m_userPickedAudio = m_userPickedSubtitle = false;
    emit changed();

    // History at open: a live channel only once it was watched for a moment.
    cancelTimer(m_liveHistoryTimer);
    // A channel left within the 1.5 seconds writes no history, because the change of item cancels
    // this timer.
    if (m_isLive)
        m_liveHistoryTimer = m_services.scheduler->singleShot(PlayerHistory::kLiveHistoryDelayMs, this,
                                                              [this] { writeHistoryForCurrentItem(); });
    else
        writeHistoryForCurrentItem();

    refreshSubtitleStyle();
    // Has to be false before the load: `onWidth` ignores widths while it is true, and the new
    // picture would go unnoticed.
    setFirstFrameReady(false);

    // A failover changes the address that is played, while history, resume position and title stay
    // those of the listed item.
    QString url = failover ? failover->url() : item.url();
    if (m_services.settings)
        url = HistoryKey::freshenUrl(url, HistoryKey::credentialsIn(*m_services.settings));
    MediaOrigin origin = MediaOrigin::catalogue;
    // The record is looked up by the item's own address, not by the refreshed one. If the file has
    // been deleted since, the stream plays.
    if (!failover && !m_isLive && m_services.downloads) {
        try {
            const QCborMap record = m_services.downloads->get(item.url()).toMap();
            const QString filePath = record.value(u"filePath"_s).toString();
            if (record.value(u"status"_s).toString() == u"completed"_s && !filePath.isEmpty()
                && QFileInfo(filePath).isFile()) {
                url = QUrl::fromLocalFile(filePath).toString();
                origin = MediaOrigin::download;
            }
        } catch (const std::exception &) {
            // The playlist address plays instead.
        }
    }

    // Gives the event loop a turn, so of several opens started in a row the overtaken ones end
    // here before they reach the engine.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || !isCurrent(generation))
        co_return;

    // Until this point the session reports position and duration as 0, and commands that check the
    // engine do nothing.
    m_engine = PlayerEngine::mpv;
    ensurePlayerReady();
    // Creating the player failed; `ensurePlayerReady` has already shown the error.
    if (!m_player)
        co_return;
    // A reconnect keeps the flag, so failures after a picture was shown are not taken for a failed
    // opening.
    if (!m_isReconnecting)
        m_playedOnce = false;
    // The properties are written before the load so that they apply to it. The time limit keeps a
    // slow engine from holding the open back; a failure or timeout is logged and the open goes on.
    const TimeLimitOutcome written =
        co_await runWithin(*m_services.scheduler, kPropertyWriteLimitMs,
                           writeAll(QPointer<Player>(m_player.get()), propertiesOfOpen(origin)));
    if (!self || !isCurrent(generation))
        co_return;
    if (!written.finished())
        logLine(u"Player: mpv property yazımı: "_s + written.error);

    std::optional<qint64> startMs;
    if (!m_isLive && m_services.history) {
        // Keyed by the listed item, so its position is found again when a failover source plays.
        const QString key = HistoryKey::of(currentProfileId(), item.url());
        const qint64 stored = integerOf(m_services.history->get(key));
        // An item watched to its end (at least 95 % of the stored duration, also the hour a
        // watched mark stores when the real length is unknown) opens from the beginning
        // rather than past, or at, its real end.
        const qint64 duration = m_services.durations ? integerOf(m_services.durations->get(key)) : 0;
        // With a stored duration of 3,600,000 ms a position of 3,420,000 is exactly 95 % and
        // restarts, while 3,419,999 resumes. A duration of 0 cannot count as finished.
        const bool finished = duration > 0 && stored * 100 >= duration * kFinishedPercent;
        // A position up to `kResumeAfterMs` is too close to the start to be worth resuming.
        if (stored > kResumeAfterMs && !finished)
            startMs = stored;
    }

    // Emptied first, so a late proxy report about an earlier stream is ignored when this try goes
    // direct.
    m_proxiedUpstream.clear();
    // The proxy is used only during the first tries; from `kProxyAttempts` reconnects on, the same
    // source is opened directly.
    if (m_isLive && origin == MediaOrigin::catalogue && m_services.proxy && m_reconnectAttempts < kProxyAttempts
        && TsProxyService::shouldProxy(url)) {
        // Recorded before `wrap`, which replaces `url` with the proxy's address and during which a
        // failure may already be reported.
        m_proxiedUpstream = url;
        url = co_await m_services.proxy->wrap(url, userAgent());
        if (!self || !isCurrent(generation))
            co_return;
    }

    // The origin decides which addresses are accepted: a download has to be a local file, a
    // catalogue stream has to use a network scheme.
    PlayerMedia media = origin == MediaOrigin::download ? PlayerMedia::download(url) : PlayerMedia::stream(url);
    media.startMs = startMs;
    try {
        co_await m_player->open(media);
    } catch (const std::exception &error) {
        // The failure of an overtaken open says nothing about the item that is current now, so it
        // is not shown.
        if (!self || !isCurrent(generation))
            co_return;
        // A refused address or an engine that failed: the error overlay says so.
        logLine(u"Player: açılamadı: "_s + errorText(error));
        // Set before the overlay, so views that redraw on the overlay's signal already find the
        // text.
        m_lastErrorText = errorText(error);
        setShowError(true);
        co_return;
    }
    if (!self || !isCurrent(generation))
        co_return;
    // Armed only once the engine has taken the media, so the waits before that do not count
    // against the first frame.
    m_recovery->armFirstFrameWatchdog();
    // A speed chosen earlier carries over to films and episodes; a live stream opens at normal
    // speed.
    startDetached(ignoringFailure(m_player->setRate(m_isLive ? 1.0 : m_playbackRate)), {});
    startHideTimer();
    fetchEpg();
}

void PlayerSession::startOpenWatch(const QString &label)
{
    // The label and start time stay until the first frame arrives, so the time measured includes
    // retries and a zap's debounce.
    m_openLabel = label;
    m_openStartedMs = m_services.scheduler->clock().monotonicMs();
}

void PlayerSession::writeHistoryForCurrentItem()
{
    cancelTimer(m_liveHistoryTimer);
    if (!m_mounted || m_closing)
        return;
    const std::optional<M3UChannel> item = currentItem();
    if (!item)
        return;
    m_history->writeAtOpen(*item, currentProfileId());
}

bool PlayerSession::isPlaying() const
{
    return m_engine == PlayerEngine::mpv && m_player && m_player->isPlaying();
}

qint64 PlayerSession::currentPositionMs() const
{
    // Without an engine the position is 0, which `PlayerHistory::save` takes as nothing to write.
    return m_engine == PlayerEngine::mpv && m_player ? m_player->positionMs() : 0;
}

qint64 PlayerSession::currentDurationMs() const
{
    return m_engine == PlayerEngine::mpv && m_player ? m_player->durationMs() : 0;
}

void PlayerSession::saveProgress()
{
    // Reads list, index and position as they are now, so it has to run before a change of item or
    // a stop replaces them.
    m_history->save(m_channels, m_currentIndex, currentProfileId(), currentPositionMs(), currentDurationMs(),
                    m_isFirstFrameReady);
}

// ---- the player's listeners -----------------------------------------------------------

void PlayerSession::ensurePlayerReady()
{
    // One player serves all opens of the session. If creation fails the pointer stays empty, and
    // the next open tries again.
    if (!m_player) {
        PlayerConfiguration configuration;
        configuration.bufferBytes = bufferSizeMb() * kBytesPerMb;
        try {
            m_player = m_services.createPlayer(configuration);
        } catch (const std::exception &error) {
            logLine(u"Player: oynatıcı başlatılamadı: "_s + errorText(error));
            m_lastErrorText = errorText(error);
            setShowError(true);
            return;
        }
        emit playerChanged();
    }
    // The connections are made once per player; a second round would handle each signal twice.
    if (m_playerReady)
        return;
    m_playerReady = true;
    Player *player = m_player.get();
    m_connections.append(connect(player, &Player::bufferingChanged, this, [this](bool buffering) {
        if (m_mounted && !m_closing)
            m_recovery->bufferingReported(buffering);
    }));
    m_connections.append(connect(player, &Player::errorOccurred, this, [this](const QString &text) {
        if (!m_mounted || m_closing)
            return;
        // The reason is noted before the recovery hears of the error, because the recovery may
        // give the try up at once and `noteFailedTry` reads what was noted.
        noteFailureLine(text);
        m_recovery->errorReported(text);
    }));
    m_connections.append(connect(player, &Player::logMessage, this, &PlayerSession::onLog));
    m_connections.append(connect(player, &Player::videoParamsChanged, this, [this](const QVariantMap &params) {
        // Both parameter maps are kept, since each format description needs the pair while the
        // engine reports them separately.
        m_videoParams = params;
        publishFormat();
    }));
    m_connections.append(connect(player, &Player::audioParamsChanged, this, [this](const QVariantMap &params) {
        m_audioParams = params;
        publishFormat();
    }));
    m_connections.append(connect(player, &Player::widthChanged, this, &PlayerSession::onWidth));
    // Called after the connections above and before the first engine properties are written.
    m_recovery->attached();
    startDetached(ignoringFailure(player->setProperty(u"user-agent"_s, userAgent())), {});
    startDetached(ignoringFailure(player->setProperty(u"demuxer-max-bytes"_s,
                                                      QString::number(bufferSizeMb() * kBytesPerMb))),
                  {});
    attachCompletedListener();
}

void PlayerSession::attachCompletedListener()
{
    m_connections.append(connect(m_player.get(), &Player::completedChanged, this, &PlayerSession::onCompleted));
    m_connections.append(connect(m_player.get(), &Player::tracksChanged, this, &PlayerSession::onTracks));
}

void PlayerSession::onWidth(std::optional<int> width)
{
    // The first positive width after an open is taken as the first frame. Later widths, such as a
    // change of resolution, are ignored.
    if (!width || *width <= 0 || m_isFirstFrameReady || !m_mounted || m_closing)
        return;
    // Set before the signals that follow, so error lines from here on no longer count as a failed
    // opening.
    m_playedOnce = true;
    setFirstFrameReady(true);
    setBuffering(false);
    m_recovery->firstFrame();
    emit changed(); // no longer connecting
}

void PlayerSession::onLog(const PlayerLogLine &line)
{
    if (line.level != u"error"_s && line.level != u"fatal"_s)
        return;
    logLine(u"mpv[%1] %2: %3"_s.arg(line.level, line.prefix, line.text));
    noteFailureLine(line.text);
    // Before the first frame the earliest error text is kept; later lines and errors during
    // playback do not replace it.
    if (!m_isFirstFrameReady && m_lastErrorText.isEmpty()) {
        m_lastErrorText = line.text;
        emit changed();
    }
}

void PlayerSession::noteFailureLine(const QString &text)
{
    if (m_playedOnce)
        return;
    const std::optional<StreamFailure> failure = StreamFailure::fromLogLine(text);
    if (!failure)
        return;
    // The first specific line of a try says most: the generic lines that follow it ("Failed
    // to open", "loading failed") only say that it failed.
    const bool vague = m_openFailure
                       && (m_openFailure->kind == StreamFailure::Kind::other
                           || (m_openFailure->kind == StreamFailure::Kind::httpError && !m_openFailure->httpStatus));
    // A 404 after a generic line replaces it, while a generic line after a 404 changes nothing. An
    // HTTP error without a status counts as generic and gives way to a more specific line.
    if (!m_openFailure || (vague && failure->kind != StreamFailure::Kind::other))
        m_openFailure = failure;
}

// A try before the first frame was given up (a reconnect, a change of source or the error
// overlay). A try that reported nothing ran out of time waiting: the server never answered
// with a picture.
void PlayerSession::noteFailedTry()
{
    if (m_playedOnce)
        return;
    const StreamFailure failure = m_openFailure.value_or(StreamFailure{StreamFailure::Kind::noAnswer});
    // Taken out here, so the next try starts without a reason of its own.
    m_openFailure.reset();
    // A try without the proxy learns less of the same source than one through it ("failed to
    // open" where the proxy saw the 404): what an earlier try named still holds.
    if (failure.kind != StreamFailure::Kind::other || !m_lastFailure)
        m_lastFailure = failure;
    emit changed();
}

void PlayerSession::onTracks(const PlayerTracks &tracks)
{
    if (m_closing)
        return;
    auto hasReal = [](const QList<PlayerTrack> &list) {
        return std::any_of(list.begin(), list.end(), [](const PlayerTrack &t) { return t.isReal(); });
    };
    // A list holding only "auto" and "no", as reported on a reset, does not empty the menu;
    // `openMedia` clears it for a new load.
    if (hasReal(tracks.audio))
        m_audioTracks = tracks.audio;
    if (hasReal(tracks.subtitle))
        m_subtitleTracks = tracks.subtitle;
    emit tracksChanged();
    // `apply` reads and updates this copy. The flags are stored back before any track is set, so a
    // track list caused by that change meets the new state.
    PreferredTracks::ItemState state{m_audioPrefApplied, m_subtitlePrefApplied, m_userPickedAudio, m_userPickedSubtitle};
    const PreferredTracks::Choice choice =
        PreferredTracks::apply(tracks, settingText(Storage::Settings::preferredAudioLang.name),
                               settingText(Storage::Settings::preferredSubtitleLang.name), state);
    m_audioPrefApplied = state.audioPrefApplied;
    m_subtitlePrefApplied = state.subtitlePrefApplied;
    if (choice.audio)
        startDetached(ignoringFailure(m_player->setAudioTrack(*choice.audio)), {});
    if (choice.subtitle)
        startDetached(ignoringFailure(m_player->setSubtitleTrack(*choice.subtitle)), {});
}

void PlayerSession::userPickedAudio()
{
    // Lasts until the next open clears it.
    m_userPickedAudio = true;
}

void PlayerSession::userPickedSubtitle()
{
    m_userPickedSubtitle = true;
}

void PlayerSession::publishFormat()
{
    if (!m_mounted)
        return;
    // Sound parameters alone publish nothing; they are included once the picture has a width.
    const int width = m_videoParams.value(u"w"_s).toInt();
    if (width <= 0)
        return;
    // libmpv reports its parameters again for changes the facts do not show (a new
    // frame rate, a colour level); the views rebuild only for new facts.
    const MediaFormatInfo info = MediaFormatInfo::fromMpv(m_videoParams, m_audioParams);
    if (m_formatInfo == info)
        return;
    m_formatInfo = info;
    emit formatInfoChanged();
}

void PlayerSession::setFirstFrameReady(bool ready)
{
    if (ready == m_isFirstFrameReady)
        return;
    m_isFirstFrameReady = ready;
    // The start time is used up by the first picture, so one shown again after a reconnect is not
    // timed.
    if (ready && m_openStartedMs) {
        const qint64 elapsed = m_services.scheduler->clock().monotonicMs() - *m_openStartedMs;
        logLine(u"Player: %1 ilk kare %2ms"_s.arg(m_openLabel).arg(elapsed));
        emit openTimed(m_openLabel, elapsed);
        m_openStartedMs.reset();
    }
    emit firstFrameReadyChanged();
}

// ---- state written by the recovery routine --------------------------------------------

void PlayerSession::setShowError(bool show)
{
    if (show == m_showError)
        return;
    // The try is closed before the flag changes, so the overlay appears together with its reason.
    // Hiding the overlay is no failure.
    if (show)
        noteFailedTry();
    m_showError = show;
    emit changed();
}

void PlayerSession::setLastErrorText(const QString &text)
{
    m_lastErrorText = text;
    emit changed();
}

void PlayerSession::setReconnectAttempts(int attempts)
{
    if (attempts == m_reconnectAttempts)
        return;
    // Only a rising count means that a try failed: going from 1 to 2 notes it, going back to 0
    // does not.
    if (attempts > m_reconnectAttempts)
        noteFailedTry();
    m_reconnectAttempts = attempts;
    emit changed();
}

void PlayerSession::setFailoverIndex(int index)
{
    // Moving on from the item's own address (-1) to the first fallback (0) counts as a failed try;
    // going back to -1 does not.
    if (index > m_failoverIndex)
        noteFailedTry();
    m_failoverIndex = index;
}

void PlayerSession::setBuffering(bool buffering)
{
    if (buffering == m_isBuffering)
        return;
    // The recovery is told first, while the session still holds the old value.
    m_recovery->bufferingChanging(buffering);
    m_isBuffering = buffering;
    emit bufferingChanged();
}

void PlayerSession::setReconnecting(bool reconnecting)
{
    if (reconnecting == m_isReconnecting)
        return;
    m_isReconnecting = reconnecting;
    emit reconnectingChanged();
}

// ---- change of item -------------------------------------------------------------------

void PlayerSession::changeChannel(int index)
{
    if (m_closing || index == m_currentIndex || index < 0 || index >= m_channels.size())
        return;
    const bool live = m_channels[index].type() == StreamType::live;
    startOpenWatch(live ? u"zap"_s : u"sonraki bölüm"_s);
    cancelAutoNext();
    // Leaves `m_isFirstFrameReady` and the player alone, since the save on the next line still
    // needs both for the old item.
    resetSessionForNewItem();
    saveProgress(); // still the old item
    m_currentIndex = index;
    m_failoverIndex = -1;
    emit changed();
    // An episode opens at once, while a live channel waits for the debounce below.
    if (!live) {
        startDetached(openMedia(), u"Player: open: "_s);
        return;
    }
    triggerZapHud();
    if (!m_zapVeil) {
        m_zapVeil = true;
        emit zapVeilChanged();
    }
    // Each further zap restarts the time, so the veil stays until `kZapVeilMs` after the last one.
    cancelTimer(m_zapVeilTimer);
    m_zapVeilTimer = m_services.scheduler->singleShot(kZapVeilMs, this, [this] {
        m_zapVeilTimer = 0;
        if (m_mounted && m_zapVeil) {
            m_zapVeil = false;
            emit zapVeilChanged();
        }
    });
    // While zapping fast the index moves each time but the open is put off again, so the channel
    // the user stops at is the one loaded.
    cancelTimer(m_zapOpenTimer);
    m_zapOpenTimer = m_services.scheduler->singleShot(kZapOpenDebounceMs, this, [this] {
        m_zapOpenTimer = 0;
        if (m_mounted && !m_closing)
            startDetached(openMedia(), u"Player: open: "_s);
    });
}

void PlayerSession::playFromList(QList<M3UChannel> list, int index)
{
    if (m_closing || index < 0 || index >= list.size())
        return;
    const bool live = list[index].type() == StreamType::live;
    startOpenWatch(live ? u"zap (panel)"_s : u"panelden açılış"_s);
    cancelAutoNext();
    resetSessionForNewItem();
    // A zap may still be waiting to open; left running, it would open the new item a second time.
    cancelTimer(m_zapOpenTimer);
    saveProgress(); // still the old item
    m_channels = std::move(list);
    m_currentIndex = index;
    m_failoverIndex = -1;
    emit changed();
    if (live)
        triggerZapHud();
    startDetached(openMedia(), u"Player: open: "_s);
}

void PlayerSession::resetSessionForNewItem()
{
    m_nextEpisodePromptVisible = false;
    m_autoNextAt.reset();
    if (m_formatInfo) {
        m_formatInfo.reset();
        emit formatInfoChanged();
    }
    cancelTimer(m_liveHistoryTimer);
    m_recovery->resetForNewItem();
    // `openMedia` would otherwise take the new item for a reconnect and keep the old item's played
    // state.
    setReconnecting(false);
    // Assigned directly, like the flags below, so that views get one signal at the end when all
    // values are reset.
    m_reconnectAttempts = 0;
    m_playedOnce = false;
    m_showError = false;
    m_openFailure.reset();
    m_lastFailure.reset();
    emit changed();
}

void PlayerSession::retry()
{
    if (m_closing)
        return;
    m_showError = false;
    // With the count at 0 the next open may go through the proxy again. The failover index is left
    // as it is.
    m_reconnectAttempts = 0;
    m_lastFailure.reset();
    emit changed();
    startDetached(openMedia(), u"Player: open: "_s);
}

// ---- controls, zap HUD, guide ---------------------------------------------------------

void PlayerSession::startHideTimer()
{
    cancelTimer(m_hideTimer);
    // In tabletop mode the controls stay up, so no hide timer is started and hidden ones are
    // brought back.
    if (m_tabletop) {
        if (!m_controlsVisible && m_mounted)
            showControls();
        return;
    }
    m_hideTimer = m_services.scheduler->singleShot(kHideControlsMs, this, [this] {
        m_hideTimer = 0;
        // The timer is used up here: while the quick selection is open nothing hides, and hiding
        // later takes another `startHideTimer`.
        if (!m_mounted || m_quickSelectOpen)
            return;
        const bool wasVisible = m_controlsVisible;
        if (wasVisible) {
            m_controlsVisible = false;
            emit changed();
        }
        // The root takes the focus even if the controls were hidden already, so keys do not go to
        // a hidden button.
        emit focusRootRequested();
        if (wasVisible) {
            m_controlsHiddenAt = m_services.scheduler->clock().epochMs();
            onControlsHidden();
        }
    });
}

void PlayerSession::hideControls()
{
    // Hiding by hand cancels the timer and, unlike its expiry, neither moves the focus nor shows
    // the zap HUD.
    cancelTimer(m_hideTimer);
    if (!m_controlsVisible)
        return;
    m_controlsVisible = false;
    emit changed();
}

void PlayerSession::showControls()
{
    if (m_controlsVisible)
        return;
    // Starts no hide timer; the controls stay until `startHideTimer` or `hideControls` is called.
    m_controlsVisible = true;
    emit changed();
}

void PlayerSession::setQuickSelectOpen(bool open)
{
    m_quickSelectOpen = open;
}

void PlayerSession::setTabletop(bool tabletop)
{
    m_tabletop = tabletop;
}

void PlayerSession::onControlsHidden()
{
    // On live channels the HUD takes the place of the controls, but not on top of the error
    // overlay.
    if (m_isLive && !m_showError)
        triggerZapHud();
}

void PlayerSession::triggerZapHud()
{
    const std::optional<M3UChannel> item = currentItem();
    if (!item || item->type() != StreamType::live)
        return;
    // A second zap while the HUD is up gives it its full time again.
    cancelTimer(m_zapHudTimer);
    m_zapHudVisible = true;
    emit changed();
    m_zapHudTimer = m_services.scheduler->singleShot(kZapHudMs, this, [this] {
        m_zapHudTimer = 0;
        if (m_mounted && m_zapHudVisible) {
            m_zapHudVisible = false;
            emit changed();
        }
    });
}

void PlayerSession::fetchEpg()
{
    // Both an open and the refresh timer end up here, so cancelling first keeps a single refresh
    // running.
    cancelTimer(m_epgRefreshTimer);
    if (!m_mounted || m_closing)
        return;
    const std::optional<M3UChannel> item = currentItem();
    if (!item)
        return;
    if (item->type() != StreamType::live) {
        clearProgramInfo();
        return;
    }
    const QList<EpgProgram> programmes =
        m_services.guide ? m_services.guide->programsForChannel(item->name(), item->tvgId()) : QList<EpgProgram>{};
    // Without programmes no refresh is scheduled; the guide is asked again at the next open.
    if (programmes.isEmpty()) {
        clearProgramInfo();
        return;
    }
    const NowNext::Pair pair = NowNext::of(programmes, m_services.scheduler->clock().epochMs());
    m_nowProgram = pair.now;
    m_nextProgram = pair.next;
    emit programInfoChanged();
    // The timer calls this method again, so now and next move on with the clock until the item has
    // no guide or the session closes.
    m_epgRefreshTimer = m_services.scheduler->singleShot(kGuideRefreshMs, this, [this] {
        m_epgRefreshTimer = 0;
        fetchEpg();
    });
}

void PlayerSession::clearProgramInfo()
{
    // No signal when there was nothing to clear.
    if (!m_nowProgram && !m_nextProgram)
        return;
    m_nowProgram.reset();
    m_nextProgram.reset();
    emit programInfoChanged();
}

// ---- next episode ---------------------------------------------------------------------

void PlayerSession::nextEpisodeTick()
{
    if (!m_mounted || m_closing)
        return;
    bool visible = false;
    const std::optional<M3UChannel> item = currentItem();
    if (item && !m_isLive && !m_showError && m_isFirstFrameReady && item->type() == StreamType::series
        && m_currentIndex + 1 < m_channels.size()) {
        const qint64 duration = currentDurationMs();
        const qint64 remaining = duration - currentPositionMs();
        // At 1,450,000 of 1,500,000 ms 50,000 remain and the prompt shows; at 1,499,000 it is gone
        // again. Items of up to two minutes never show it.
        visible = duration > 120'000 && remaining <= 60'000 && remaining > 2'000;
    }
    if (visible != m_nextEpisodePromptVisible) {
        m_nextEpisodePromptVisible = visible;
        emit changed();
    }
}

void PlayerSession::onCompleted(bool completed)
{
    if (!completed || !m_mounted || m_closing)
        return;
    const qint64 duration = currentDurationMs();
    const qint64 position = currentPositionMs();
    // An end before the first picture, or of something under a minute long, is not the end of an
    // episode.
    if (!m_isFirstFrameReady || duration < 60'000)
        return;
    // A stream that breaks off can report its end as well. Of 3,000,000 ms at least 2,700,000 must
    // have played before the next episode follows.
    if (double(position) < 0.9 * double(duration))
        return;
    const std::optional<M3UChannel> item = currentItem();
    if (!item || item->type() != StreamType::series || m_currentIndex + 1 >= m_channels.size())
        return;
    // Saves the end position now, so the history is up to date even if the user cancels the
    // countdown.
    saveProgress();
    if (m_services.successToast)
        m_services.successToast(u"nextEpisode"_s, u"startingIn5Seconds"_s);
    cancelTimer(m_autoNextTimer);
    // A wall-clock deadline for the views to show; the timer below makes the actual change.
    m_autoNextAt = m_services.scheduler->clock().epochMs() + kAutoNextDelayMs;
    emit changed();
    m_autoNextTimer = m_services.scheduler->singleShot(kAutoNextDelayMs, this, [this] {
        // Zeroed first, so `changeChannel`, which cancels a pending change, does not try to cancel
        // the timer that is running it.
        m_autoNextTimer = 0;
        if (m_mounted && !m_closing)
            changeChannel(m_currentIndex + 1);
    });
}

void PlayerSession::cancelAutoNext()
{
    cancelTimer(m_autoNextTimer);
    if (m_autoNextAt) {
        m_autoNextAt.reset();
        emit changed();
    }
}

// ---- application life cycle -----------------------------------------------------------

void PlayerSession::applicationPaused()
{
    if (m_closing)
        return;
    // Saved before the push starts, so the push can include the current position.
    saveProgress();
    if (m_services.pushToCloud) {
        auto push = [](std::function<QCoro::Task<void>()> pushToCloud) -> QCoro::Task<void> {
            try {
                co_await pushToCloud();
            } catch (const std::exception &error) {
                logLine(u"BG sync hatası: "_s + errorText(error));
            }
        };
        startDetached(push(m_services.pushToCloud), u"BG sync hatası: "_s);
    }
    cancelTimer(m_lifecyclePauseTimer);
    // The pause comes with a delay that `applicationResumed` cancels, so a short switch away does
    // not interrupt playback.
    m_lifecyclePauseTimer = m_services.scheduler->singleShot(kLifecyclePauseMs, this, [this] {
        m_lifecyclePauseTimer = 0;
        if (!m_mounted || m_closing || !isPlaying())
            return;
        // Set only when something was playing, so coming back does not start what the user had
        // paused.
        m_pausedByLifecycle = true;
        startDetached(ignoringFailure(m_player->pause()), {});
    });
}

void PlayerSession::applicationResumed()
{
    if (m_closing)
        return;
    cancelTimer(m_lifecyclePauseTimer);
    if (!m_pausedByLifecycle)
        return;
    m_pausedByLifecycle = false;
    // A live stream is opened afresh by the recovery with the count back at 0; other items go on
    // from where they paused.
    if (m_isLive) {
        setReconnectAttempts(0);
        m_recovery->triggerReconnect();
    } else {
        startDetached(resumePlayback(), {});
    }
}

QCoro::Task<void> PlayerSession::pausePlayback()
{
    if (m_closing || !m_player || m_engine != PlayerEngine::mpv)
        co_return;
    co_await ignoringFailure(m_player->pause());
}

QCoro::Task<void> PlayerSession::resumePlayback()
{
    if (m_closing || !m_player || m_engine != PlayerEngine::mpv)
        co_return;
    co_await ignoringFailure(m_player->play());
}

// ---- exit and teardown ----------------------------------------------------------------

void PlayerSession::handleExit()
{
    // The task runs up to its first suspension right here, so progress is saved before the push
    // starts and the route is popped.
    startDetached(teardown(), u"Player: teardown: "_s);
    if (m_services.pushToCloud) {
        auto push = [](std::function<QCoro::Task<void>()> pushToCloud) -> QCoro::Task<void> {
            try {
                co_await pushToCloud();
            } catch (const std::exception &error) {
                logLine(u"Background sync failed: "_s + errorText(error));
            }
        };
        startDetached(push(m_services.pushToCloud), u"Background sync failed: "_s);
    }
    if (m_services.popRoute)
        m_services.popRoute();
}

QList<PlayerTrack> PlayerSession::audioChoices() const
{
    // The list kept by `onTracks` comes first, then what the player reports now. Without a player
    // the menu still offers "auto" and "no".
    if (!m_audioTracks.isEmpty() || !m_player)
        return m_audioTracks.isEmpty() ? PlayerTracks::initial().audio : m_audioTracks;
    return m_player->tracks().audio;
}

QList<PlayerTrack> PlayerSession::subtitleChoices() const
{
    // Same order as for audio.
    if (!m_subtitleTracks.isEmpty() || !m_player)
        return m_subtitleTracks.isEmpty() ? PlayerTracks::initial().subtitle : m_subtitleTracks;
    return m_player->tracks().subtitle;
}

void PlayerSession::chooseAudioTrack(const PlayerTrack &track)
{
    if (!m_closing && m_player && m_engine == PlayerEngine::mpv)
        startDetached(ignoringFailure(m_player->setAudioTrack(track)), {});
    m_userPickedAudio = true;
    // The language becomes the preference for later items; a track without one leaves the setting
    // as it is.
    if (!track.language.isEmpty() && m_services.settings)
        startDetached(m_services.settings->put(QString(Storage::Settings::preferredAudioLang.name), track.language),
                      u"Player: "_s);
}

void PlayerSession::chooseSubtitleTrack(const PlayerTrack &track)
{
    if (!m_closing && m_player && m_engine == PlayerEngine::mpv)
        startDetached(ignoringFailure(m_player->setSubtitleTrack(track)), {});
    m_userPickedSubtitle = true;
    // As for audio, a track without a language keeps the stored preference.
    if (!track.language.isEmpty() && m_services.settings)
        startDetached(
            m_services.settings->put(QString(Storage::Settings::preferredSubtitleLang.name), track.language),
            u"Player: "_s);
}

QCoro::Task<bool> PlayerSession::addSubtitleFile(QString path)
{
    if (m_closing || !m_player || m_engine != PlayerEngine::mpv || path.isEmpty())
        co_return false;
    // The session may be gone when the engine answers, so after the first wait only this pointer
    // and local values are used.
    QPointer<Player> player(m_player.get());
    // Before the command: the track list the file's track brings must not let the preferred
    // language take its place.
    m_userPickedSubtitle = true;
    PlayerSubtitleFile file;
    file.uri = path;
    try {
        co_await player->addSubtitleFile(file);
    } catch (const std::exception &error) {
        logLine(u"Subtitle file pick error: "_s + QString::fromUtf8(error.what()));
        co_return false;
    }
    if (!player)
        co_return false;
    // libmpv answers the command once it has read the file; its track list says whether a
    // subtitle track came of it.
    QString trackList;
    try {
        trackList = co_await player->getProperty(u"track-list"_s);
    } catch (const std::exception &) {
        co_return false;
    }
    co_return PlayerStreamProperties::hasExternalSubtitle(trackList, path);
}

void PlayerSession::refreshSubtitleStyle()
{
    const SubtitleStyle style = SubtitleStyle::fromSettings(m_services.settings.get());
    // Views are told only of a real change, while the refresh hook below runs on each call.
    if (style != m_subtitleStyle) {
        m_subtitleStyle = style;
        emit subtitleStyleChanged();
    }
    if (m_services.refreshSubtitleStyle)
        m_services.refreshSubtitleStyle();
}

const QList<double> &PlayerSession::playbackSpeeds()
{
    static const QList<double> speeds{0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
    return speeds;
}

void PlayerSession::chooseSpeed(double rate)
{
    if (rate <= 0)
        return;
    // Stored before the engine is checked, so a speed chosen while nothing is loaded is used by
    // the next film or episode.
    m_playbackRate = rate;
    emit playbackOptionsChanged();
    if (m_closing || !m_player || m_engine != PlayerEngine::mpv)
        return;
    startDetached(ignoringFailure(m_player->setRate(rate)), {});
}

QString PlayerSession::aspectRatioLabelKey(PictureFit fit)
{
    // There is no default branch, so a compiler can warn when a new fit lacks its label; the last
    // return covers values outside the enumeration.
    switch (fit) {
    case PictureFit::contain:
        return u"original"_s;
    case PictureFit::cover:
        return u"fillScreenZoom"_s;
    case PictureFit::fill:
        return u"stretch"_s;
    case PictureFit::fitWidth:
        return u"fitWidth"_s;
    case PictureFit::fitHeight:
        return u"fitHeight"_s;
    }
    return u"original"_s;
}

void PlayerSession::cycleAspectRatio()
{
    // The order is a ring: contain, cover, fill, fitWidth, fitHeight and back to contain.
    switch (m_pictureFit) {
    case PictureFit::contain: m_pictureFit = PictureFit::cover; break;
    case PictureFit::cover: m_pictureFit = PictureFit::fill; break;
    case PictureFit::fill: m_pictureFit = PictureFit::fitWidth; break;
    case PictureFit::fitWidth: m_pictureFit = PictureFit::fitHeight; break;
    case PictureFit::fitHeight: m_pictureFit = PictureFit::contain; break;
    }
    emit playbackOptionsChanged();
    if (m_mounted && m_services.successToast)
        m_services.successToast(u"aspectRatio"_s, aspectRatioLabelKey(m_pictureFit));
}

void PlayerSession::cycleSleepTimer()
{
    static constexpr int kChoices[] = {15, 30, 60, 90};
    std::optional<int> next;
    // Each call moves one step: off, 15, 30, 60, 90, off. For 90 the loop finds no successor, so
    // `next` stays empty and the timer is turned off.
    if (!m_sleepMinutes) {
        next = kChoices[0];
    } else {
        for (size_t i = 0; i + 1 < std::size(kChoices); ++i) {
            if (kChoices[i] == *m_sleepMinutes)
                next = kChoices[i + 1];
        }
    }
    // The old countdown ends before the new one starts, so changing 15 to 30 does not pause at 15.
    cancelTimer(m_sleepTimer);
    m_sleepMinutes = next;
    emit playbackOptionsChanged();
    if (!next) {
        if (m_services.successToast)
            m_services.successToast(u"sleepTimer"_s, u"turnedOff"_s);
        return;
    }
    // Counted from this choice on: pauses, seeks and changes of item do not move it.
    m_sleepTimer = m_services.scheduler->singleShot(qint64(*next) * 60'000, this, [this] {
        m_sleepTimer = 0;
        if (!m_mounted || m_closing)
            return;
        startDetached(pausePlayback(), u"Player: "_s);
        saveProgress();
        if (m_services.successToast)
            m_services.successToast(u"sleepTimer"_s, u"timeIsUpPlaybackPaused"_s);
        m_sleepMinutes.reset();
        emit playbackOptionsChanged();
    });
    if (m_services.successToastWith)
        m_services.successToastWith(u"sleepTimer"_s, u"willPauseInMinutes"_s, {QString::number(*next)});
}

void PlayerSession::cancelTimer(quint64 &id)
{
    // An id of 0 means no timer. Taking the id by reference clears the caller's field, so a second
    // cancel does nothing.
    if (id)
        m_services.scheduler->cancel(id);
    id = 0;
}

QCoro::Task<void> PlayerSession::teardown()
{
    // `handleExit` and `dispose` can both get here for the same page; the second call returns at
    // once.
    if (m_tornDown)
        co_return;
    m_tornDown = true;
    // Set before the signal, so views already see the session closing, and an open still waiting
    // stops at its next check.
    m_closing = true;
    emit changed();
    // Has to come before the release, while the player still reports the last position.
    saveProgress();
    if (m_services.playerClosedHook) {
        try {
            m_services.playerClosedHook();
        } catch (const std::exception &) {
            // The page always closes.
        }
    }
    // The timer for the next episode is not in this list; `cancelAutoNext` ends it together with
    // its deadline.
    for (quint64 *timer : {&m_hideTimer, &m_liveHistoryTimer, &m_epgRefreshTimer, &m_zapHudTimer, &m_zapOpenTimer,
                           &m_zapVeilTimer, &m_tickTimer, &m_lifecyclePauseTimer, &m_sleepTimer})
        cancelTimer(*timer);
    cancelAutoNext();
    // Stopped before the connections and the player go, so no reconnect starts during the release.
    m_recovery->stop();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_isFloating && m_services.exitFloating)
        startDetached(ignoringFailure(m_services.exitFloating()), {});
    if (m_isFullScreen && m_services.exitFullScreen)
        startDetached(ignoringFailure(m_services.exitFullScreen()), {});
    if (m_playerReady && m_player) {
        // The session may be destroyed while the engine is being released, and then no member may
        // be touched.
        QPointer<PlayerSession> self(this);
        co_await releasePlayer();
        if (!self)
            co_return;
    }
    m_teardownFinished = true;
    // Comes after the release, so listeners can rely on the player being done.
    emit tornDown();
}

QCoro::Task<void> PlayerSession::releasePlayer()
{
    // The player may outlive this session's wait: the release goes on with a guarded pointer.
    QPointer<Player> player(m_player.get());
    // Taken before the first wait, so the later steps do not read the session's members. The
    // scheduler has to outlive the release.
    Scheduler &scheduler = *m_services.scheduler;
    // Muting comes first, so the sound is gone even when stopping takes long. This step and the
    // stop are limited in time, so a slow answer to either does not hold up the release.
    co_await runWithin(scheduler, kReleaseVolumeLimitMs, ignoringFailure(player->setVolume(0)));
    if (player)
        co_await runWithin(scheduler, kReleaseStopLimitMs, ignoringFailure(player->stop()));
    // Checked again because the player may have been destroyed during the stop; the release itself
    // has no time limit.
    if (player)
        co_await ignoringFailure(player->release());
}
