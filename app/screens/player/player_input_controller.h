#pragma once

#include <QList>
#include <QtGlobal>
#include <optional>

// The player screen's key and back handling as one decision: from the screen's state and
// a key (or a back request) to the list of things the screen does, and whether the key was
// taken. The screen's view forwards every key the focused control leaves alone; a key that
// is not handled goes on to the default bindings (arrows move the focus, select activates).
namespace PlayerInput {

// Logical keys; the view maps Qt's keys onto these (keyOf).
enum class Key : quint8 {
    Other,
    Escape,
    F,
    M,
    ContextMenu,
    Digit,
    PlayPause,
    Play,
    Pause,
    FastForward,
    Rewind,
    NextTrack,
    PreviousTrack,
    Stop,
    ChannelUp,
    ChannelDown,
    Up,
    Down,
    Left,
    Right,
    Select,
    Enter,
    Space,
};

// Named focus targets of the player screen. `Root` is the page itself; `CenterRow` is a
// control of the centre row other than play/pause; `TopBar` and `BottomRow` a control
// inside those groups without a name of its own; `Other` anything else.
enum class Focus : quint8 {
    Root,
    PlayPause,
    CenterRow,
    TopBar,
    CloseBtn,
    EpisodesTopBtn,
    ProgressBar,
    BottomRow,
    SettingsBtn,
    SubtitlesBtn,
    AudioBtn,
    AspectRatioBtn,
    NextEpisodeBtn,
    DesktopPipBtn,
    DesktopFullscreenBtn,
    BackToLive,
    Other,
};

struct State {
    bool controlsVisible = true;
    bool live = false;
    bool seriesEpisode = false;
    bool showError = false;
    bool fullScreen = false;
    bool quickSelectOpen = false;
    bool nextEpisodeCardShown = false;
    bool playing = false;
    bool tvMode = false;
    int currentIndex = 0;
    int listLength = 0;
    Focus focus = Focus::Root;
};

struct KeyEvent {
    Key key = Key::Other;
    bool repeat = false;
    int digit = -1; // 0..9 for Key::Digit
};

enum class Op : quint8 {
    CloseQuickSelect,
    OpenQuickSelect,
    StartHideTimer,
    ToggleFullScreen,
    ToggleControls,
    HideControls,    // back request in TV mode: hide, cancel the hide timer, focus the root
    ControlsHidden,  // the controls went away by a back request: raise the zap HUD
    HandleExit,
    DigitPressed,    // arg: the digit
    PlayOrPause,
    Resume,
    Pause,
    Seek,            // arg: +1 forward, -1 backward, by the configured step, with its effect
    ChangeChannel,   // arg: the target index
    Zap,             // arg: +1 or -1
    Focus,           // arg: a Focus, at once
    FocusAfterFrame, // arg: a Focus, once the frame is drawn and the controls are still shown
    ClearControlsHiddenAt,
};

struct Action {
    Op op;
    int arg = 0;
    bool operator==(const Action &) const = default;
};

struct Decision {
    bool handled = false;
    QList<Action> actions;
    bool operator==(const Decision &) const = default;
};

Decision handleKey(const State &state, const KeyEvent &event);

struct BackState {
    bool routePopped = false;
    bool quickSelectOpen = false;
    bool tvMode = false;
    bool controlsVisible = true;
    std::optional<qint64> controlsHiddenAtMs; // monotonic time the hide timer hid the controls
    qint64 nowMs = 0;
};

// A press of back within this time after the controls hid themselves is ignored in TV mode.
inline constexpr qint64 kBackGraceMs = 1500;

QList<Action> handleBack(const BackState &state);

// The bottom bar's nodes in left-to-right order for the current item.
QList<Focus> visibleBottomNodes(const State &state);
bool isAnyBottomNodeFocused(const State &state);

// Qt key code and text of an event to a logical key and, for digits, its value.
KeyEvent keyOf(int qtKey, const QString &text, bool repeat);

} // namespace PlayerInput
