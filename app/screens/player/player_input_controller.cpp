/*
 * Decides what the player screen does for a key or a back request without touching the screen: a
 * state goes in, a list of actions comes out. handleKey settles the keys that do not depend on the
 * controls being shown, then passes the rest to shownControls or hiddenControls. Arrows on shown
 * controls and keys on hidden ones are looked up in ordered tables where the first matching row
 * wins, so specific rows must stand above general ones. Nothing is remembered between calls; the
 * caller supplies current values each time.
 */
#include "screens/player/player_input_controller.h"

#include <QString>
#include <QtCore/qnamespace.h>
#include <array>

namespace PlayerInput {
namespace {

// False on the last item and on an empty list, where 0 < -1 fails.
bool hasNextItem(const State &s) { return s.currentIndex < s.listLength - 1; }

bool isArrow(Key k) { return k == Key::Up || k == Key::Down || k == Key::Left || k == Key::Right; }

bool isActivate(Key k) { return k == Key::Select || k == Key::Enter || k == Key::Space; }

// Keys that still reach the screen while the error overlay is shown; the rest are left to
// the overlay's buttons.
bool passesErrorOverlay(const State &s, Key k)
{
    switch (k) {
    case Key::ChannelUp:
    case Key::ChannelDown:
    case Key::NextTrack:
    case Key::PreviousTrack:
    case Key::Stop:
        return true;
    case Key::Up:
    case Key::Down:
    case Key::Digit:
        return s.live;
    default:
        return false;
    }
}

// Table of the keys while the controls are hidden: first matching row wins.
enum class When : quint8 { Always, NextCardShown, Live, NotLive };
enum class Then : quint8 { NextEpisode, OpenQuickSelect, ShowWithSettings, PlayAndShow, SeekBack, SeekForward, ZapUp, ZapDown, Show };

// Either key matches. A row for a single key names it twice, because an empty slot would read as
// Key::Other.
struct HiddenRow {
    std::array<Key, 2> keys;
    When when;
    Then then;
};

// Select and Enter go to the next episode while its card shows, else to the quick select on a live
// stream, else to play/pause; Space has only its own row, so it never starts the next episode. On
// a live stream Left and Right stop at the third row, which leaves the seek rows to Rewind and
// FastForward there. NextTrack and PreviousTrack get here only when handleKey found no neighbour
// in the list.
constexpr std::array<HiddenRow, 14> kHiddenTable{{
    {{Key::Select, Key::Enter}, When::NextCardShown, Then::NextEpisode},
    {{Key::Select, Key::Enter}, When::Live, Then::OpenQuickSelect},
    {{Key::Left, Key::Right}, When::Live, Then::ShowWithSettings},
    {{Key::Select, Key::Enter}, When::Always, Then::PlayAndShow},
    {{Key::Space, Key::Space}, When::Always, Then::PlayAndShow},
    {{Key::Left, Key::Rewind}, When::Always, Then::SeekBack},
    {{Key::Right, Key::FastForward}, When::Always, Then::SeekForward},
    {{Key::Up, Key::Up}, When::Live, Then::ZapUp},
    {{Key::Up, Key::Up}, When::NotLive, Then::Show},
    {{Key::NextTrack, Key::NextTrack}, When::Always, Then::ZapUp},
    {{Key::Down, Key::Down}, When::Live, Then::ZapDown},
    {{Key::Down, Key::Down}, When::NotLive, Then::Show},
    {{Key::PreviousTrack, Key::PreviousTrack}, When::Always, Then::ZapDown},
    {{Key::ContextMenu, Key::M}, When::Always, Then::Show},
}};

bool holds(const State &s, When w)
{
    switch (w) {
    case When::Always: return true;
    case When::NextCardShown: return s.nextEpisodeCardShown;
    case When::Live: return s.live;
    case When::NotLive: return !s.live;
    }
    return false;
}

Decision hiddenControls(const State &s, Key key)
{
    for (const HiddenRow &row : kHiddenTable) {
        if (key == Key::Other || (row.keys[0] != key && row.keys[1] != key) || !holds(s, row.when))
            continue;
        Decision d{true, {}};
        switch (row.then) {
        case Then::NextEpisode: d.actions = {{Op::ChangeChannel, s.currentIndex + 1}}; break;
        case Then::OpenQuickSelect: d.actions = {{Op::OpenQuickSelect}}; break;
        case Then::ShowWithSettings:
            // The controls are only being shown by the first action, so the focus move has to wait
            // for a drawn frame.
            d.actions = {{Op::ToggleControls}, {Op::FocusAfterFrame, int(Focus::SettingsBtn)}};
            break;
        case Then::PlayAndShow:
            d.actions = {{Op::PlayOrPause}, {Op::ToggleControls}, {Op::StartHideTimer}};
            break;
        case Then::SeekBack:
        case Then::SeekForward:
            // A relative seek means nothing on a live stream; the key is still taken.
            if (!s.live)
                d.actions = {{Op::Seek, row.then == Then::SeekForward ? 1 : -1}, {Op::StartHideTimer}};
            break;
        case Then::ZapUp: d.actions = {{Op::Zap, 1}}; break;
        case Then::ZapDown: d.actions = {{Op::Zap, -1}}; break;
        case Then::Show: d.actions = {{Op::ToggleControls}}; break;
        }
        return d;
    }
    return {};
}

// Table of the arrows while the controls are shown.
enum class At : quint8 { BackToLive, BottomNode, ProgressBarNotLive, CenterOrPlayPause, ProgressBar, InTopBar, EpisodesTopBtn, CloseBtn, Anything };
// Values with "Else" choose by state: the Live ones test s.live, the PanelButton ones
// hasPanelButton. Stay takes the key without moving the focus; NotHandled leaves it to the default
// bindings.
enum class To : quint8 { Settings, PlayPause, Stay, LiveSettingsElseProgress, LivePlayPauseElseProgress, PanelButtonElseClose, PanelButtonElseStay, Close, Previous, Next, NotHandled };

struct FocusRow {
    Key arrow;
    At at;
    To to;
};

// BackToLive is also a bottom node on a live stream that is not playing, so its Down row must
// precede BottomNode, and Anything must come last for its arrow. Example, Up on a recording:
// SettingsBtn to ProgressBar, then PlayPause, then the top bar.
constexpr std::array<FocusRow, 16> kFocusTable{{
    {Key::Down, At::BackToLive, To::Settings},
    {Key::Down, At::BottomNode, To::Stay},
    {Key::Down, At::ProgressBarNotLive, To::Settings},
    {Key::Down, At::CenterOrPlayPause, To::LiveSettingsElseProgress},
    {Key::Down, At::Anything, To::PlayPause},
    {Key::Up, At::BackToLive, To::PlayPause},
    {Key::Up, At::BottomNode, To::LivePlayPauseElseProgress},
    {Key::Up, At::ProgressBar, To::PlayPause},
    {Key::Up, At::InTopBar, To::Stay},
    {Key::Up, At::Anything, To::PanelButtonElseClose},
    {Key::Left, At::EpisodesTopBtn, To::Close},
    {Key::Left, At::BottomNode, To::Previous},
    {Key::Left, At::Anything, To::NotHandled},
    {Key::Right, At::CloseBtn, To::PanelButtonElseStay},
    {Key::Right, At::BottomNode, To::Next},
    {Key::Right, At::Anything, To::NotHandled},
}};

bool isAt(const State &s, At at)
{
    switch (at) {
    case At::BackToLive: return s.focus == Focus::BackToLive;
    case At::BottomNode: return isAnyBottomNodeFocused(s);
    case At::ProgressBarNotLive: return s.focus == Focus::ProgressBar && !s.live;
    case At::CenterOrPlayPause: return s.focus == Focus::CenterRow || s.focus == Focus::PlayPause;
    case At::ProgressBar: return s.focus == Focus::ProgressBar;
    case At::InTopBar:
        return s.focus == Focus::TopBar || s.focus == Focus::CloseBtn || s.focus == Focus::EpisodesTopBtn;
    case At::EpisodesTopBtn: return s.focus == Focus::EpisodesTopBtn;
    case At::CloseBtn: return s.focus == Focus::CloseBtn;
    case At::Anything: return true;
    }
    return false;
}

Decision moveFocus(const State &s, Key arrow)
{
    const bool hasPanelButton = s.live || s.seriesEpisode;
    for (const FocusRow &row : kFocusTable) {
        if (row.arrow != arrow || !isAt(s, row.at))
            continue;
        // Stays empty when the key is taken but the focus must not move; the decision is then
        // handled with no action, which keeps the default bindings from moving it.
        std::optional<Focus> target;
        switch (row.to) {
        case To::Settings: target = Focus::SettingsBtn; break;
        case To::PlayPause: target = Focus::PlayPause; break;
        case To::Stay: break;
        case To::LiveSettingsElseProgress: target = s.live ? Focus::SettingsBtn : Focus::ProgressBar; break;
        case To::LivePlayPauseElseProgress: target = s.live ? Focus::PlayPause : Focus::ProgressBar; break;
        case To::PanelButtonElseClose: target = hasPanelButton ? Focus::EpisodesTopBtn : Focus::CloseBtn; break;
        case To::PanelButtonElseStay:
            if (hasPanelButton)
                target = Focus::EpisodesTopBtn;
            break;
        case To::Close: target = Focus::CloseBtn; break;
        case To::Previous:
        case To::Next: {
            const QList<Focus> nodes = visibleBottomNodes(s);
            const qsizetype at = nodes.indexOf(s.focus);
            const qsizetype to = at + (row.to == To::Next ? 1 : -1);
            // BottomRow counts as a bottom node but is not in the list, so indexOf gives -1;
            // without the first test, Next would compute 0 and jump to SettingsBtn. At either end
            // the focus stays, with no wrap.
            if (at >= 0 && to >= 0 && to < nodes.size())
                target = nodes[to];
            break;
        }
        case To::NotHandled: return {};
        }
        Decision d{true, {}};
        if (target)
            d.actions = {{Op::Focus, int(*target)}};
        return d;
    }
    return {};
}

Decision shownControls(const State &s, Key key)
{
    // Returns before the timer is added: this hides the controls, so no countdown is needed.
    if (key == Key::ContextMenu || key == Key::M)
        return {true, {{Op::ToggleControls}}};
    Decision d;
    if (isActivate(key)) {
        // A focused control activates itself through the default bindings.
        if (s.focus != Focus::Root)
            d = {false, {}};
        else
            d = {true, {{Op::PlayOrPause}}};
    } else if (isArrow(key)) {
        d = moveFocus(s, key);
    }
    // Other keys restart the hide countdown even when left unhandled, so the caller must run the
    // actions whatever `handled` says, or the controls could hide while the arrows move the focus.
    d.actions.prepend({Op::StartHideTimer});
    return d;
}

} // namespace

// moveFocus steps through this list by index: on a series episode with a next one, Right from
// AspectRatioBtn (3) reaches NextEpisodeBtn (4); without one, index 4 is DesktopPipBtn.
QList<Focus> visibleBottomNodes(const State &s)
{
    QList<Focus> nodes{Focus::SettingsBtn, Focus::SubtitlesBtn, Focus::AudioBtn, Focus::AspectRatioBtn};
    if (s.seriesEpisode && hasNextItem(s))
        nodes << Focus::NextEpisodeBtn;
    nodes << Focus::DesktopPipBtn << Focus::DesktopFullscreenBtn;
    if (s.live && !s.playing)
        nodes << Focus::BackToLive;
    return nodes;
}

bool isAnyBottomNodeFocused(const State &s)
{
    return s.focus == Focus::BottomRow || visibleBottomNodes(s).contains(s.focus);
}

Decision handleKey(const State &s, const KeyEvent &e)
{
    const Key key = e.key;
    if (key == Key::Escape) {
        // A held Escape acts once: without this, its repeats would leave full screen, hide the
        // controls and then exit in one press.
        if (e.repeat)
            return {true, {}};
        if (s.quickSelectOpen)
            return {true, {{Op::CloseQuickSelect}, {Op::StartHideTimer}}};
        if (s.fullScreen)
            return {true, {{Op::ToggleFullScreen}}};
        if (s.controlsVisible)
            return {true, {{Op::ToggleControls}}};
        return {true, {{Op::HandleExit}}};
    }
    // Tested before the quick select and the error overlay, so full screen can be toggled over
    // both.
    if (key == Key::F)
        return e.repeat ? Decision{true, {}} : Decision{true, {{Op::ToggleFullScreen}}};
    if (s.quickSelectOpen) {
        // Only a digit ends the quick select here; other keys stay unhandled so the default
        // bindings still work in it.
        if (key != Key::Digit)
            return {};
        if (e.repeat)
            return {true, {}};
        return {true, {{Op::CloseQuickSelect}, {Op::DigitPressed, e.digit}}};
    }
    if (s.showError && !passesErrorOverlay(s, key))
        return {};
    // Holding one of these acts once; the repeats are taken so that nothing else reacts to them.
    if (e.repeat && (key == Key::ChannelUp || key == Key::ChannelDown || key == Key::Digit))
        return {true, {}};
    switch (key) {
    case Key::PlayPause: return {true, {{Op::PlayOrPause}, {Op::StartHideTimer}}};
    case Key::Play: return {true, {{Op::Resume}, {Op::StartHideTimer}}};
    case Key::Pause: return {true, {{Op::Pause}, {Op::StartHideTimer}}};
    default: break;
    }
    if (!s.live && (key == Key::FastForward || key == Key::Rewind))
        return {true, {{Op::Seek, key == Key::FastForward ? 1 : -1}}};
    // On the last item this falls through: with the controls hidden the table turns the key into a
    // zap of +1, with them shown it is left unhandled.
    if (key == Key::NextTrack && hasNextItem(s))
        return {true, {{Op::ChangeChannel, s.currentIndex + 1}}};
    if (key == Key::PreviousTrack && s.currentIndex > 0)
        return {true, {{Op::ChangeChannel, s.currentIndex - 1}}};
    if (key == Key::ChannelUp)
        return {true, {{Op::Zap, 1}}};
    if (key == Key::ChannelDown)
        return {true, {{Op::Zap, -1}}};
    if (key == Key::Stop)
        return {true, {{Op::HandleExit}}};
    if (s.live && key == Key::Digit)
        return {true, {{Op::DigitPressed, e.digit}}};
    return s.controlsVisible ? shownControls(s, key) : hiddenControls(s, key);
}

QList<Action> handleBack(const BackState &s)
{
    if (s.routePopped)
        return {};
    if (s.quickSelectOpen)
        return {{Op::CloseQuickSelect}, {Op::StartHideTimer}};
    // Outside TV mode neither this nor the grace test applies, so back exits even with the
    // controls shown.
    if (s.tvMode && s.controlsVisible)
        return {{Op::HideControls}, {Op::ControlsHidden}};
    // With the controls hidden at 10,000 ms, a press at 11,200 comes 1200 ms later and only clears
    // the time, so the next press exits; a first press at 11,500 exits at once.
    if (s.tvMode && s.controlsHiddenAtMs && s.nowMs - *s.controlsHiddenAtMs < kBackGraceMs)
        return {{Op::ClearControlsHiddenAt}};
    return {{Op::HandleExit}};
}

KeyEvent keyOf(int qtKey, const QString &text, bool repeat)
{
    KeyEvent e;
    e.repeat = repeat;
    switch (qtKey) {
    case Qt::Key_Escape: e.key = Key::Escape; return e;
    case Qt::Key_F: e.key = Key::F; return e;
    case Qt::Key_M: e.key = Key::M; return e;
    case Qt::Key_Menu: e.key = Key::ContextMenu; return e;
    case Qt::Key_MediaTogglePlayPause: e.key = Key::PlayPause; return e;
    case Qt::Key_MediaPlay: e.key = Key::Play; return e;
    case Qt::Key_MediaPause: e.key = Key::Pause; return e;
    case Qt::Key_AudioForward: e.key = Key::FastForward; return e;
    case Qt::Key_AudioRewind: e.key = Key::Rewind; return e;
    case Qt::Key_MediaNext: e.key = Key::NextTrack; return e;
    case Qt::Key_MediaPrevious: e.key = Key::PreviousTrack; return e;
    case Qt::Key_MediaStop: e.key = Key::Stop; return e;
    case Qt::Key_ChannelUp: e.key = Key::ChannelUp; return e;
    case Qt::Key_ChannelDown: e.key = Key::ChannelDown; return e;
    case Qt::Key_Up: e.key = Key::Up; return e;
    case Qt::Key_Down: e.key = Key::Down; return e;
    case Qt::Key_Left: e.key = Key::Left; return e;
    case Qt::Key_Right: e.key = Key::Right; return e;
    case Qt::Key_Select: e.key = Key::Select; return e;
    case Qt::Key_Return:
    case Qt::Key_Enter: e.key = Key::Enter; return e;
    case Qt::Key_Space: e.key = Key::Space; return e;
    default: break;
    }
    // The main row and the keypad share Qt's digit codes (the keypad only adds a modifier).
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        e.key = Key::Digit;
        e.digit = qtKey - Qt::Key_0;
    } else if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9') {
        // Reached when the key code is no digit but the typed text is one; only ASCII digits
        // count, so the subtraction stays within 0..9.
        e.key = Key::Digit;
        e.digit = text[0].unicode() - u'0';
    }
    // A key without a mapping leaves as Key::Other with digit -1.
    return e;
}

} // namespace PlayerInput
