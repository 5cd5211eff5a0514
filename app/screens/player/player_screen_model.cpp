/*
 * Turns keys, back requests, taps and pointer moves into playback requests and into the state the
 * player's view draws from. For keys and back requests the current state is gathered into a
 * struct, PlayerInput decides, and the resulting actions run in order as signals, session calls or
 * local changes. In the other direction, a change signal from the session or its player leads to a
 * full re-read of the values, then to inputsChanged, which setScheduler chains to stateChanged so
 * that the derived layer flags are read again. Timers, typed digits and back requests need a
 * scheduler first, from the constructor or componentComplete. closing() is one-way: the key,
 * pointer and seek handlers return at once after it.
 */
#include "screens/player/player_screen_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "playback/player_session.h"
#include "playback/stream_recovery.h"
#include "screens/player/channel_number_entry.h"
#include "screens/player/channel_zapping.h"
#include "screens/player/player_formats.h"
#include "screens/player/player_input_controller.h"

#include <array>

namespace {

using PlayerInput::Focus;

// The view's names of the focus targets, in the order of PlayerInput::Focus.
constexpr std::array<const char16_t *, 17> kFocusNames{
    u"", u"playPause", u"centerRow", u"topBar", u"closeBtn", u"episodesTopBtn", u"progressBar",
    u"bottomRow", u"settingsBtn", u"subtitlesBtn", u"audioBtn", u"aspectRatioBtn", u"nextEpisodeBtn",
    u"desktopPipBtn", u"desktopFullscreenBtn", u"backToLive", u"other"};

// The index in kFocusNames is the enum's value, so "topBar" at index 3 becomes Focus(3) and ""
// becomes Focus(0). A name that is not in the table counts as Other, so a new control in the view
// needs an entry both here and in the enum, at the same position.
Focus focusOf(const QString &name)
{
    for (size_t i = 0; i < kFocusNames.size(); ++i) {
        if (name == QStringView(kFocusNames[i]))
            return Focus(i);
    }
    return Focus::Other;
}

// The reverse of focusOf. at() throws std::out_of_range for an index past the table, and a
// negative one turns into a huge size_t and throws as well.
QString nameOf(int focus) { return QString::fromUtf16(kFocusNames.at(size_t(focus))); }

} // namespace

// Leaves the model without a scheduler until componentComplete; until then digits() is empty and
// the methods that start timers return early.
PlayerScreenModel::PlayerScreenModel(QObject *parent) : QObject(parent) {}

PlayerScreenModel::PlayerScreenModel(Scheduler &scheduler, QObject *parent) : QObject(parent) { setScheduler(scheduler); }

// The timers' callbacks capture this, so those still pending are cancelled here. Detaching the
// session first keeps its signals from reaching a model that is being torn down.
PlayerScreenModel::~PlayerScreenModel()
{
    setSession(nullptr);
    if (m_scheduler) {
        m_scheduler->cancel(m_pointerTimer);
        m_scheduler->cancel(m_seekEffectTimer);
        m_scheduler->cancel(m_fadeTimer);
    }
}

// The QML engine calls this once the object's initial properties are set. A scheduler given
// earlier wins; otherwise it comes from the app context, or is the system one where no context is
// found.
void PlayerScreenModel::componentComplete()
{
    if (m_scheduler)
        return;
    AppContext *context = AppContext::of(this);
    setScheduler(context ? context->scheduler() : Scheduler::system());
}

void PlayerScreenModel::setScheduler(Scheduler &scheduler)
{
    if (m_scheduler)
        return;
    m_scheduler = &scheduler;
    // The callback is asked for the highest number when the entry needs it, so a later numbering
    // or channel list counts without rebuilding the entry. With no numbering set, a list of 40
    // channels gives 40.
    m_entry = new ChannelNumberEntry(
        scheduler,
        [this] { return m_numbering.isSet() ? m_numbering.highest() : int(m_channelUrls.size()); },
        this);
    connect(m_entry, &ChannelNumberEntry::bufferChanged, this, &PlayerScreenModel::stateChanged);
    connect(m_entry, &ChannelNumberEntry::committed, this, &PlayerScreenModel::onDigitsCommitted);
    // The layer flags notify through stateChanged but are computed from inputs. Without this
    // chain, a change of showError, for example, would leave the view with old layers.
    connect(this, &PlayerScreenModel::inputsChanged, this, &PlayerScreenModel::stateChanged);
}

QString PlayerScreenModel::digits() const { return m_entry ? m_entry->buffer() : QString(); }

// Connections to the old session and its player are dropped before the pointer changes. The null
// path makes no call on the session, which is why the destroyed signal can use it too; the values
// copied last stay as they are.
void PlayerScreenModel::setSession(PlayerSession *session)
{
    if (session == m_session)
        return;
    for (const QMetaObject::Connection &c : std::as_const(m_sessionConnections))
        disconnect(c);
    m_sessionConnections.clear();
    for (const QMetaObject::Connection &c : std::as_const(m_playerConnections))
        disconnect(c);
    m_playerConnections.clear();
    m_session = session;
    if (!session)
        return;
    auto sync = [this] { syncFromSession(); };
    m_sessionConnections = {
        connect(session, &PlayerSession::changed, this, sync),
        connect(session, &PlayerSession::reconnectingChanged, this, sync),
        connect(session, &PlayerSession::playerChanged, this, [this] { attachPlayer(); }),
        // The session's hide timer gave the page's root the keyboard.
        connect(session, &PlayerSession::focusRootRequested, this, [this] { emit focusRequested(QString()); }),
        connect(session, &PlayerSession::destroyed, this, [this] { setSession(nullptr); }),
    };
    // The session learns the flags this model already holds, since they may have been set before
    // there was a session to tell.
    session->setTabletop(m_tabletop);
    session->setQuickSelectOpen(m_quickSelectOpen);
    // The seek effect names the settings' steps from the start, not only after a press.
    seekStepSeconds(true);
    seekStepSeconds(false);
    attachPlayer();
    syncFromSession();
}

// Runs at attach and whenever the session swaps its player, so that reports from the old player no
// longer count. With no player, the sync below resets playing to false and the position to 0.
void PlayerScreenModel::attachPlayer()
{
    for (const QMetaObject::Connection &c : std::as_const(m_playerConnections))
        disconnect(c);
    m_playerConnections.clear();
    Player *player = m_session ? m_session->player() : nullptr;
    if (player) {
        auto sync = [this] { syncFromPlayer(); };
        m_playerConnections = {
            connect(player, &Player::playingChanged, this, sync),
            connect(player, &Player::positionChanged, this, sync),
        };
    }
    syncFromPlayer();
}

void PlayerScreenModel::syncFromSession()
{
    if (!m_session)
        return;
    // Without an item both type flags become false, so neither the live nor the series rules
    // apply.
    const std::optional<M3UChannel> item = m_session->currentItem();
    m_live = item && item->type() == StreamType::live;
    m_seriesEpisode = item && item->type() == StreamType::series;
    m_currentIndex = m_session->currentIndex();
    // The URLs are copied again only when the length or the first URL differs, as this runs at
    // every session report and the list can be long. The second test is reached only with equal
    // sizes, so a non-empty copy means the session's list has a first entry too.
    if (m_channelUrls.size() != m_session->channels().size()
        || (!m_channelUrls.isEmpty() && m_channelUrls.first() != m_session->channels().first().url())) {
        m_channelUrls.clear();
        for (const M3UChannel &channel : m_session->channels())
            m_channelUrls.append(channel.url());
    }
    m_showError = m_session->showError();
    m_reconnecting = m_session->isReconnecting();
    m_reconnectAttempts = m_session->reconnectAttempts();
    m_connecting = m_session->isConnecting();
    m_lastFailure = m_session->lastFailure();
    m_zapHudFlag = m_session->zapHudVisible();
    m_nextEpisodeFlag = m_session->nextEpisodePromptVisible();
    const bool visible = m_session->controlsVisible();
    // Timers start only when the visibility flips. This runs for every change the session reports,
    // and without the comparison each report while the controls are hidden would restart the
    // pointer's wait.
    if (visible != m_controlsWereVisible) {
        m_controlsWereVisible = visible;
        // A fade still pending from an earlier hide belongs to the old state; left running, it
        // could end a newer fade too early.
        if (m_scheduler)
            m_scheduler->cancel(m_fadeTimer);
        m_controlsFading = false;
        if (visible) {
            if (m_pointerHidden)
                m_pointerHidden = false;
        } else if (m_scheduler && !m_closed) {
            // Once the controls are gone, the pointer follows after a while.
            startPointerTimer();
            // On TV the controls' layer goes at once, so there is no fade to wait for. Elsewhere a
            // hide at 0 ms keeps the zap HUD back until 220 ms, when the callback clears the flag
            // and has the layers read again.
            if (!m_tvMode) {
                m_controlsFading = true;
                m_fadeTimer = m_scheduler->singleShot(kControlsFadeMs, this, [this] {
                    m_controlsFading = false;
                    emit stateChanged();
                });
            }
        }
    }
    emit inputsChanged();
}

// Runs at every position report. The position becomes a double for QML, which holds whole
// milliseconds exactly up to 2^53.
void PlayerScreenModel::syncFromPlayer()
{
    Player *player = m_session ? m_session->player() : nullptr;
    m_playing = player && m_session->isPlaying();
    m_positionMs = double(player ? m_session->currentPositionMs() : 0);
    emit inputsChanged();
}

bool PlayerScreenModel::controlsVisible() const { return m_session ? m_session->controlsVisible() : true; }

void PlayerScreenModel::setTabletop(bool tabletop)
{
    if (tabletop == m_tabletop)
        return;
    // The value is kept even without a session; setSession hands it over later. After closing() it
    // is stored but no longer passed on.
    m_tabletop = tabletop;
    emit inputsChanged();
    if (!m_session || m_closed)
        return;
    m_session->setTabletop(tabletop);
    // Folded: the session shows the controls and starts no timer. Unfolded: they may hide
    // again.
    m_session->startHideTimer();
}

bool PlayerScreenModel::zapHudShown() const
{
    return m_zapHudFlag && !controlsVisible() && !m_controlsFading && m_live && !m_showError;
}
bool PlayerScreenModel::nextEpisodeCardShown() const { return m_nextEpisodeFlag && !m_showError; }
// While connecting, the panel counts the tries itself.
bool PlayerScreenModel::reconnectAlertShown() const { return m_reconnecting && !m_showError && !m_connecting; }
bool PlayerScreenModel::connectingShown() const { return m_connecting && !m_showError; }
// Off TV both effect layers stay present and the effect flags tell when to show them. On TV a
// layer exists only while its effect runs.
bool PlayerScreenModel::backwardEffectPresent() const { return !m_tvMode || m_backwardEffect; }
bool PlayerScreenModel::forwardEffectPresent() const { return !m_tvMode || m_forwardEffect; }
bool PlayerScreenModel::numberDisplayShown() const { return !digits().isEmpty(); }
// Off TV the controls stay present while hidden, so that they can fade; presence therefore does
// not mean visibility, and controlsInteractive tests both.
bool PlayerScreenModel::controlsPresent() const { return !m_showError && (!m_tvMode || controlsVisible()); }
// An open quick-select panel lies over the controls, so they must not take input beneath it.
bool PlayerScreenModel::controlsInteractive() const { return controlsPresent() && controlsVisible() && !m_quickSelectOpen; }
bool PlayerScreenModel::statsShown() const { return m_statsOpen; }
bool PlayerScreenModel::tapsEnabled() const { return !m_showError; }

QString PlayerScreenModel::reconnectText() const
{
    // Before the first counted attempt there is no number to show. From then on the text gets the
    // count and the maximum, such as 2 and 5.
    if (m_reconnectAttempts <= 0)
        return l10n().connectionLostRetrying();
    return l10n().reconnecting(m_reconnectAttempts, kMaxReconnectAttempts);
}

QString PlayerScreenModel::connectingAttemptText() const
{
    // The first open and each reconnect of the source are its tries.
    return l10n().connectingAttempt(m_reconnectAttempts + 1, StreamRecovery::kAttemptsPerSource + 1);
}

QString PlayerScreenModel::connectingFailureText() const
{
    if (!m_lastFailure)
        return {};
    // An HTTP failure with a status of zero has no code to name and gets the general server text.
    // Kind other, like a kind not listed here, falls through to the general line after the switch.
    switch (m_lastFailure->kind) {
    case StreamFailure::Kind::refused: return l10n().lastTryRefused();
    case StreamFailure::Kind::hostUnknown: return l10n().lastTryHostUnknown();
    case StreamFailure::Kind::httpError:
        return m_lastFailure->httpStatus ? l10n().lastTryHttpError(m_lastFailure->httpStatus) : l10n().lastTryServerError();
    case StreamFailure::Kind::noAnswer: return l10n().lastTryNoAnswer();
    case StreamFailure::Kind::certificate: return l10n().certificateNotVerified();
    case StreamFailure::Kind::other: break;
    }
    return l10n().lastTryFailed();
}

QString PlayerScreenModel::errorDetailText() const
{
    if (m_lastFailure && m_lastFailure->kind == StreamFailure::Kind::certificate)
        return l10n().certificateNotVerified();
    return l10n().connectionFailed();
}

bool PlayerScreenModel::handleKey(int qtKey, const QString &text, bool repeat)
{
    if (m_closed)
        return false;
    // PlayerInput decides from this snapshot alone. The actions below change the model one after
    // another, but the decision is not taken again between them, so their order is part of the
    // decision.
    PlayerInput::State state;
    state.controlsVisible = controlsVisible();
    state.live = m_live;
    state.seriesEpisode = m_seriesEpisode;
    state.showError = m_showError;
    state.fullScreen = m_fullScreen;
    state.quickSelectOpen = m_quickSelectOpen;
    state.nextEpisodeCardShown = nextEpisodeCardShown();
    state.playing = m_playing;
    state.tvMode = m_tvMode;
    state.currentIndex = m_currentIndex;
    state.listLength = int(m_channelUrls.size());
    state.focus = focusOf(m_focusName);
    const PlayerInput::Decision decision = PlayerInput::handleKey(state, PlayerInput::keyOf(qtKey, text, repeat));
    for (const PlayerInput::Action &action : decision.actions) {
        using PlayerInput::Op;
        switch (action.op) {
        case Op::CloseQuickSelect: setQuickSelectOpen(false); break;
        case Op::OpenQuickSelect: setQuickSelectOpen(true); break;
        case Op::StartHideTimer: startHideTimer(); break;
        case Op::ToggleFullScreen: emit fullScreenToggleRequested(); break;
        case Op::ToggleControls: toggleControls(); break;
        case Op::HideControls: setControlsVisible(false); break;
        // Separate from HideControls: this one tells the session that the user hid the controls,
        // as opposed to its own timer doing so.
        case Op::ControlsHidden:
            if (m_session)
                m_session->controlsHiddenByUser();
            break;
        case Op::HandleExit: emit exitRequested(); break;
        case Op::DigitPressed: pressDigit(action.arg); break;
        case Op::PlayOrPause: emit playOrPauseRequested(); break;
        case Op::Resume: emit resumeRequested(); break;
        case Op::Pause: emit pauseRequested(); break;
        // Only the sign of the argument counts; the length comes from the settings. At 65000 ms
        // with a step of 10 s, a backward press asks for 55000; at 4000 ms it asks for -6000 and
        // leaves the limit to the session.
        case Op::Seek: {
            const bool forward = action.arg > 0;
            const qint64 step = qint64(seekStepSeconds(forward)) * 1000;
            // The session clamps the target to the stream.
            emit seekRequested(qint64(m_positionMs) + (forward ? step : -step));
            showSeekEffect(forward);
            break;
        }
        case Op::ChangeChannel: emit changeChannelRequested(action.arg); break;
        case Op::Zap: zap(action.arg); break;
        case Op::Focus: emit focusRequested(nameOf(action.arg)); break;
        case Op::FocusAfterFrame: emit focusAfterFrameRequested(nameOf(action.arg)); break;
        case Op::ClearControlsHiddenAt:
            if (m_session)
                m_session->clearControlsHiddenAt();
            break;
        }
    }
    return decision.handled;
}

// Needs the scheduler for its clock. Unlike handleKey it does not return when the screen is
// closing, but passes that on as routePopped and lets PlayerInput decide.
void PlayerScreenModel::handleBack()
{
    if (!m_scheduler)
        return;
    PlayerInput::BackState state;
    state.routePopped = m_closed;
    state.quickSelectOpen = m_quickSelectOpen;
    state.tvMode = m_tvMode;
    state.controlsVisible = controlsVisible();
    // The session notes the automatic hide in wall-clock time.
    state.controlsHiddenAtMs = m_session ? m_session->controlsHiddenAt() : std::nullopt;
    // Must be epoch time like controlsHiddenAtMs, or the two could not be compared.
    state.nowMs = m_scheduler->clock().epochMs();
    for (const PlayerInput::Action &action : PlayerInput::handleBack(state)) {
        using PlayerInput::Op;
        switch (action.op) {
        case Op::CloseQuickSelect: setQuickSelectOpen(false); break;
        case Op::StartHideTimer: startHideTimer(); break;
        // The focus goes back to the page together with the hide, since the focused control may be
        // among those that disappear.
        case Op::HideControls:
            setControlsVisible(false);
            emit focusRequested(QString());
            break;
        case Op::ControlsHidden:
            if (m_session)
                m_session->controlsHiddenByUser();
            break;
        case Op::ClearControlsHiddenAt:
            if (m_session)
                m_session->clearControlsHiddenAt();
            break;
        case Op::HandleExit: emit exitRequested(); break;
        default: break;
        }
    }
}

void PlayerScreenModel::toggleControls()
{
    if (m_closed || !m_scheduler)
        return;
    // On a folded device the controls stay up, so a toggle can only show them.
    if (m_tabletop && controlsVisible())
        return;
    setControlsVisible(!controlsVisible());
    // Asked again rather than assumed: without a session setControlsVisible does nothing and the
    // controls still count as visible, so this branch runs.
    if (controlsVisible()) {
        if (m_pointerHidden) {
            m_pointerHidden = false;
            emit stateChanged();
        }
        startHideTimer();
        // On TV the controls' layer is present only while they are visible, so the play button may
        // not exist yet; the focus waits a frame for it.
        emit focusAfterFrameRequested(QStringLiteral("playPause"));
    } else {
        // The session's change report may already have started this timer. A second start does no
        // harm, because startPointerTimer cancels the earlier one.
        startPointerTimer();
        emit focusRequested(QString());
    }
}

// Keeps no flag of its own. The session changes the visibility, and the report it sends back
// drives the fade and pointer timers in syncFromSession.
void PlayerScreenModel::setControlsVisible(bool visible)
{
    if (!m_session || visible == controlsVisible())
        return;
    if (visible)
        m_session->showControls();
    else
        m_session->hideControls();
}

void PlayerScreenModel::startHideTimer()
{
    if (m_closed || !m_session)
        return;
    m_session->startHideTimer();
}

// The caller must have checked m_scheduler. Each call shows the pointer and begins the wait anew:
// moves at 0 and 3000 ms hide it at 8000 ms.
void PlayerScreenModel::startPointerTimer()
{
    m_scheduler->cancel(m_pointerTimer);
    if (m_pointerHidden) {
        m_pointerHidden = false;
        emit stateChanged();
    }
    m_pointerTimer = m_scheduler->singleShot(kPointerHideMs, this, [this] {
        // The controls may have come back during the wait, and the pointer stays while they are
        // shown.
        if (m_closed || controlsVisible())
            return;
        m_pointerHidden = true;
        emit stateChanged();
    });
}

void PlayerScreenModel::pointerMoved(double x, double y)
{
    // m_pointerAt is empty at first, so the first report counts wherever it is, even at 0,0.
    if (m_closed || !m_scheduler || m_pointerAt == QPointF(x, y))
        return;
    m_pointerAt = QPointF(x, y);
    startPointerTimer();
    // With the error overlay up, a movement brings back the pointer but not the controls.
    if (!controlsVisible() && !m_showError)
        setControlsVisible(true);
    startHideTimer();
}

void PlayerScreenModel::tapped()
{
    if (!m_showError)
        toggleControls();
}

void PlayerScreenModel::doubleTapped()
{
    if (!m_showError && !m_closed)
        emit fullScreenToggleRequested();
}

void PlayerScreenModel::seekRelative(bool forward)
{
    if (m_live || m_closed)
        return;
    const qint64 step = qint64(seekStepSeconds(forward)) * 1000;
    emit seekRequested(qint64(m_positionMs) + (forward ? step : -step));
    showSeekEffect(forward);
    startHideTimer();
}

int PlayerScreenModel::seekStepSeconds(bool forward)
{
    // A reference to the member behind the QML property, so storing a new step below also updates
    // what the view shows.
    int &step = forward ? m_seekForwardSec : m_seekBackwardSec;
    // Read at every press: a change in the settings counts at once, and the seek effect
    // shows the step the press used.
    const std::optional<int> configured = m_session ? m_session->seekStepSeconds(forward) : std::nullopt;
    // Without a session, or when it gives no value, the property's own step stands, 10 s by
    // default. A changed setting is announced before the caller requests its seek.
    if (configured && *configured != step) {
        step = *configured;
        emit inputsChanged();
    }
    return step;
}

void PlayerScreenModel::seekTo(qint64 targetMs, qint64 durationMs)
{
    if (m_closed)
        return;
    emit seekRequested(PlayerFormat::safeSeekTarget(targetMs, durationMs));
}

// One timer serves both directions, and setting both flags lets a press the other way replace the
// effect at once. Presses at 0 and 400 ms clear it at 1000 ms, not at 600.
void PlayerScreenModel::showSeekEffect(bool forward)
{
    if (m_closed || !m_scheduler)
        return;
    m_scheduler->cancel(m_seekEffectTimer);
    m_forwardEffect = forward;
    m_backwardEffect = !forward;
    emit stateChanged();
    m_seekEffectTimer = m_scheduler->singleShot(kSeekEffectMs, this, [this] {
        m_forwardEffect = false;
        m_backwardEffect = false;
        emit stateChanged();
    });
}

void PlayerScreenModel::setQuickSelectOpen(bool open)
{
    // Availability matters only for opening; an open panel can be closed even after it has become
    // unavailable.
    if (open == m_quickSelectOpen || (open && !m_quickSelectAvailable))
        return;
    m_quickSelectOpen = open;
    if (m_session)
        m_session->setQuickSelectOpen(open);
    emit stateChanged();
}

void PlayerScreenModel::pressDigit(int digit)
{
    if (m_entry && !m_closed)
        m_entry->press(digit);
}

void PlayerScreenModel::zap(int delta)
{
    if (m_closed)
        return;
    const int length = int(m_channelUrls.size());
    // m_currentIndex is not moved here. It follows when the session reports its new item, so a
    // request that is not carried out leaves the model as it was.
    const std::optional<int> target = ChannelZapping::zapTarget(m_currentIndex, delta, length, m_live);
    // A target outside the list, or the item already playing, changes nothing.
    if (target && *target >= 0 && *target < length && *target != m_currentIndex)
        emit changeChannelRequested(*target);
}

void PlayerScreenModel::closing()
{
    // Set before the cancels and not cleared again, so digits committed from here on are ignored.
    // The session stays attached and its values are still copied in, but syncFromSession starts no
    // more timers.
    m_closed = true;
    if (m_scheduler) {
        m_scheduler->cancel(m_pointerTimer);
        m_scheduler->cancel(m_seekEffectTimer);
        m_scheduler->cancel(m_fadeTimer);
    }
    if (m_entry)
        m_entry->cancel();
}

void PlayerScreenModel::onDigitsCommitted(const QString &digits)
{
    if (m_closed)
        return;
    const ChannelZapping::NumberTarget target =
        ChannelZapping::resolveNumber(digits, m_numbering, m_channelUrls);
    // The index means different things by kind: InList counts in m_channelUrls, FromCatalogue in
    // the catalogue's live list, hence the separate signals. The number of the channel already
    // playing is dropped without a message.
    switch (target.kind) {
    case ChannelZapping::NumberTarget::None: break;
    case ChannelZapping::NumberTarget::InList:
        if (target.index != m_currentIndex)
            emit changeChannelRequested(target.index);
        break;
    case ChannelZapping::NumberTarget::FromCatalogue: emit playFromCatalogueRequested(target.index); break;
    case ChannelZapping::NumberTarget::NoChannel:
        emit channelNumberMissing(l10n().channel(), l10n().noChannelNumber(target.number));
        break;
    }
}
