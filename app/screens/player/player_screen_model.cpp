#include "screens/player/player_screen_model.h"

#include "app_context.h"
#include "l10n/l10n.h"
#include "l10n/app_localizations.h"
#include "platform/clock.h"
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

Focus focusOf(const QString &name)
{
    for (size_t i = 0; i < kFocusNames.size(); ++i) {
        if (name == QStringView(kFocusNames[i]))
            return Focus(i);
    }
    return Focus::Other;
}

QString nameOf(int focus) { return QString::fromUtf16(kFocusNames.at(size_t(focus))); }

} // namespace

PlayerScreenModel::PlayerScreenModel(QObject *parent) : QObject(parent) {}

PlayerScreenModel::PlayerScreenModel(Scheduler &scheduler, QObject *parent) : QObject(parent) { init(scheduler); }

PlayerScreenModel::~PlayerScreenModel()
{
    if (m_scheduler) {
        m_scheduler->cancel(m_hideTimer);
        m_scheduler->cancel(m_pointerTimer);
        m_scheduler->cancel(m_seekEffectTimer);
    }
}

void PlayerScreenModel::componentComplete()
{
    if (m_scheduler)
        return;
    AppContext *context = AppContext::of(this);
    init(context ? context->scheduler() : Scheduler::system());
}

void PlayerScreenModel::init(Scheduler &scheduler)
{
    m_scheduler = &scheduler;
    m_entry = new ChannelNumberEntry(
        scheduler,
        [this] { return int(m_catalogueLiveUrls.isEmpty() ? m_channelUrls.size() : m_catalogueLiveUrls.size()); },
        this);
    connect(m_entry, &ChannelNumberEntry::bufferChanged, this, &PlayerScreenModel::stateChanged);
    connect(m_entry, &ChannelNumberEntry::committed, this, &PlayerScreenModel::onDigitsCommitted);
    connect(this, &PlayerScreenModel::inputsChanged, this, &PlayerScreenModel::stateChanged);
}

QString PlayerScreenModel::digits() const { return m_entry ? m_entry->buffer() : QString(); }

void PlayerScreenModel::setTabletop(bool tabletop)
{
    if (tabletop == m_tabletop)
        return;
    m_tabletop = tabletop;
    emit inputsChanged();
    if (!m_scheduler || m_closed)
        return;
    if (tabletop) {
        // The controls stay up while the display is folded: nothing hides them.
        m_scheduler->cancel(m_hideTimer);
        if (!m_controlsVisible)
            setControlsVisible(true);
    } else {
        startHideTimer();
    }
}

bool PlayerScreenModel::zapHudShown() const { return m_zapHudFlag && !m_controlsVisible && m_live && !m_showError; }
bool PlayerScreenModel::nextEpisodeCardShown() const { return m_nextEpisodeFlag && !m_showError; }
bool PlayerScreenModel::reconnectAlertShown() const { return m_reconnecting && !m_showError; }
bool PlayerScreenModel::backwardEffectPresent() const { return !m_tvMode || m_backwardEffect; }
bool PlayerScreenModel::forwardEffectPresent() const { return !m_tvMode || m_forwardEffect; }
bool PlayerScreenModel::numberDisplayShown() const { return !digits().isEmpty(); }
bool PlayerScreenModel::controlsPresent() const { return !m_showError && (!m_tvMode || m_controlsVisible); }
bool PlayerScreenModel::controlsInteractive() const { return controlsPresent() && m_controlsVisible && !m_quickSelectOpen; }
bool PlayerScreenModel::statsShown() const { return m_statsOpen; }
bool PlayerScreenModel::tapsEnabled() const { return !m_showError; }

QString PlayerScreenModel::reconnectText() const
{
    if (m_reconnectAttempts <= 0)
        return l10n().connectionLostRetrying();
    return l10n().reconnecting(m_reconnectAttempts, kMaxReconnectAttempts);
}

bool PlayerScreenModel::handleKey(int qtKey, const QString &text, bool repeat)
{
    if (m_closed)
        return false;
    PlayerInput::State state;
    state.controlsVisible = m_controlsVisible;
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
        case Op::ControlsHidden: emit controlsHidden(); break;
        case Op::HandleExit: emit exitRequested(); break;
        case Op::DigitPressed: pressDigit(action.arg); break;
        case Op::PlayOrPause: emit playOrPauseRequested(); break;
        case Op::Resume: emit resumeRequested(); break;
        case Op::Pause: emit pauseRequested(); break;
        case Op::Seek: {
            const bool forward = action.arg > 0;
            const qint64 step = qint64(forward ? m_seekForwardSec : m_seekBackwardSec) * 1000;
            emit seekRequested(std::max<qint64>(qint64(m_positionMs) + (forward ? step : -step), 0));
            showSeekEffect(forward);
            break;
        }
        case Op::ChangeChannel: emit changeChannelRequested(action.arg); break;
        case Op::Zap: zap(action.arg); break;
        case Op::Focus: emit focusRequested(nameOf(action.arg)); break;
        case Op::FocusAfterFrame: emit focusAfterFrameRequested(nameOf(action.arg)); break;
        case Op::ClearControlsHiddenAt: m_controlsHiddenAt.reset(); break;
        }
    }
    return decision.handled;
}

void PlayerScreenModel::handleBack()
{
    if (!m_scheduler)
        return;
    PlayerInput::BackState state;
    state.routePopped = m_closed;
    state.quickSelectOpen = m_quickSelectOpen;
    state.tvMode = m_tvMode;
    state.controlsVisible = m_controlsVisible;
    state.controlsHiddenAtMs = m_controlsHiddenAt;
    state.nowMs = m_scheduler->clock().monotonicMs();
    for (const PlayerInput::Action &action : PlayerInput::handleBack(state)) {
        using PlayerInput::Op;
        switch (action.op) {
        case Op::CloseQuickSelect: setQuickSelectOpen(false); break;
        case Op::StartHideTimer: startHideTimer(); break;
        case Op::HideControls:
            setControlsVisible(false);
            emit focusRequested(QString());
            break;
        case Op::ControlsHidden: emit controlsHidden(); break;
        case Op::ClearControlsHiddenAt: m_controlsHiddenAt.reset(); break;
        case Op::HandleExit: emit exitRequested(); break;
        default: break;
        }
    }
}

void PlayerScreenModel::toggleControls()
{
    if (m_closed || !m_scheduler)
        return;
    if (m_tabletop && m_controlsVisible)
        return;
    setControlsVisible(!m_controlsVisible);
    if (m_controlsVisible) {
        if (m_pointerHidden) {
            m_pointerHidden = false;
            emit stateChanged();
        }
        startHideTimer();
        emit focusAfterFrameRequested(QStringLiteral("playPause"));
    } else {
        startPointerTimer();
        emit focusRequested(QString());
    }
}

void PlayerScreenModel::setControlsVisible(bool visible)
{
    if (visible == m_controlsVisible)
        return;
    m_controlsVisible = visible;
    if (!visible && m_scheduler)
        m_scheduler->cancel(m_hideTimer);
    emit stateChanged();
}

void PlayerScreenModel::startHideTimer()
{
    if (m_closed || !m_scheduler)
        return;
    m_scheduler->cancel(m_hideTimer);
    m_hideTimer = m_scheduler->singleShot(kControlsHideMs, this, [this] { onHideTimer(); });
}

void PlayerScreenModel::onHideTimer()
{
    if (m_closed || m_tabletop || !m_controlsVisible)
        return;
    setControlsVisible(false);
    m_controlsHiddenAt = m_scheduler->clock().monotonicMs();
    startPointerTimer();
    emit focusRequested(QString());
    emit controlsHidden();
}

void PlayerScreenModel::startPointerTimer()
{
    m_scheduler->cancel(m_pointerTimer);
    if (m_pointerHidden) {
        m_pointerHidden = false;
        emit stateChanged();
    }
    m_pointerTimer = m_scheduler->singleShot(kPointerHideMs, this, [this] {
        if (m_closed || m_controlsVisible)
            return;
        m_pointerHidden = true;
        emit stateChanged();
    });
}

void PlayerScreenModel::pointerMoved(double x, double y)
{
    if (m_closed || !m_scheduler || m_pointerAt == QPointF(x, y))
        return;
    m_pointerAt = QPointF(x, y);
    startPointerTimer();
    if (!m_controlsVisible && !m_showError)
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
    const qint64 step = qint64(forward ? m_seekForwardSec : m_seekBackwardSec) * 1000;
    emit seekRequested(std::max<qint64>(qint64(m_positionMs) + (forward ? step : -step), 0));
    showSeekEffect(forward);
    startHideTimer();
}

void PlayerScreenModel::seekTo(qint64 targetMs, qint64 durationMs)
{
    if (m_closed)
        return;
    emit seekRequested(PlayerFormat::safeSeekTarget(targetMs, durationMs));
}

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
    if (open == m_quickSelectOpen)
        return;
    m_quickSelectOpen = open;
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
    const std::optional<int> target = ChannelZapping::zapTarget(m_currentIndex, delta, length, m_live);
    // A target outside the list, or the item already playing, changes nothing.
    if (target && *target >= 0 && *target < length && *target != m_currentIndex)
        emit changeChannelRequested(*target);
}

void PlayerScreenModel::closing()
{
    m_closed = true;
    if (m_scheduler) {
        m_scheduler->cancel(m_hideTimer);
        m_scheduler->cancel(m_pointerTimer);
        m_scheduler->cancel(m_seekEffectTimer);
    }
    if (m_entry)
        m_entry->cancel();
}

void PlayerScreenModel::onDigitsCommitted(const QString &digits)
{
    if (m_closed)
        return;
    const ChannelZapping::NumberTarget target =
        ChannelZapping::resolveNumber(digits, m_catalogueLiveUrls, m_channelUrls);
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
