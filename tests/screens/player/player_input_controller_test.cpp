/*
 * Pins the player's key handling as a table of decisions: handleKey takes a State and a KeyEvent
 * and returns whether the key was taken and which actions to run, in order. No player or window
 * exists here; a test builds the State by hand, changes a few fields and compares the whole
 * Decision. The last tests cover what stands beside it: the visible bottom row, back requests and
 * the mapping from Qt keys.
 */
#include "screens/player/player_input_controller.h"

#include <gtest/gtest.h>

using namespace PlayerInput;

namespace {

// The list has a single item, so a test that needs a next item must raise listLength itself.
State movieShown()
{
    State s;
    s.controlsVisible = true;
    s.listLength = 1;
    return s;
}

// Index 4 of 10 lies away from both ends, so there is a neighbour on either side; the end of the
// list is asked for with 9 and 10. playing is set because a paused live channel has one more node
// in the bottom row, the back-to-live pill.
State liveHidden(int index = 4, int length = 10)
{
    State s;
    s.controlsVisible = false;
    s.live = true;
    s.currentIndex = index;
    s.listLength = length;
    s.playing = true;
    return s;
}

// down is the first press, held an automatic repeat of the same key; they differ only in the
// middle field. A digit of -1 stands for a key that carries none.
KeyEvent down(Key k, int digit = -1) { return {k, false, digit}; }
KeyEvent held(Key k, int digit = -1) { return {k, true, digit}; }

Action act(Op op, int arg = 0) { return {op, arg}; }
// The focus target travels as the action's plain int argument, hence the cast.
Action focus(Focus f) { return {Op::Focus, int(f)}; }

} // namespace

TEST(PlayerInput, EscapeClosesTheInnermostThingOnly)
{
    struct Case {
        const char *what;
        bool panel, fullScreen, controls;
        QList<Action> actions;
    };
    // The rows give the precedence: the panel first, then full screen, then the controls, and only
    // with none of them left does Escape leave. In the first row all three are set and only the
    // panel closes.
    const Case cases[] = {
        {"panel over everything", true, true, true, {act(Op::CloseQuickSelect), act(Op::StartHideTimer)}},
        {"full screen", false, true, true, {act(Op::ToggleFullScreen)}},
        {"controls shown", false, false, true, {act(Op::ToggleControls)}},
        {"nothing open", false, false, false, {act(Op::HandleExit)}},
    };
    for (const Case &c : cases) {
        State s = movieShown();
        s.quickSelectOpen = c.panel;
        s.fullScreen = c.fullScreen;
        s.controlsVisible = c.controls;
        EXPECT_EQ(handleKey(s, down(Key::Escape)), (Decision{true, c.actions})) << c.what;
        // A repeat is taken but does nothing. Otherwise one long press would run through all the
        // stages and leave the player.
        EXPECT_EQ(handleKey(s, held(Key::Escape)), (Decision{true, {}})) << c.what;
    }
}

TEST(PlayerInput, FTogglesFullScreenInEveryState)
{
    State error = movieShown();
    error.showError = true;
    State panel = liveHidden();
    panel.quickSelectOpen = true;
    // F comes before the error overlay and the panel, which both leave other keys untaken. Its
    // repeats are dropped, or a held key would flip the window back and forth.
    for (const State &s : {movieShown(), liveHidden(), error, panel}) {
        EXPECT_EQ(handleKey(s, down(Key::F)), (Decision{true, {act(Op::ToggleFullScreen)}}));
        EXPECT_EQ(handleKey(s, held(Key::F)), (Decision{true, {}}));
    }
}

TEST(PlayerInput, ErrorOverlayLeavesArrowsAndEnterToItsButtons)
{
    State movie = movieShown();
    movie.showError = true;
    movie.listLength = 3;
    // The digit 1 goes along with every key here but matters only to Key::Digit, which a movie
    // refuses under the overlay as well.
    for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right, Key::Enter, Key::Select, Key::Space, Key::M, Key::Digit})
        EXPECT_FALSE(handleKey(movie, down(k, 1)).handled);
    // The two arguments differ in kind: Zap carries a step, ChangeChannel an index in the list.
    // Both are 1 here because the movie stands at index 0 of 3.
    EXPECT_EQ(handleKey(movie, down(Key::ChannelUp)), (Decision{true, {act(Op::Zap, 1)}}));
    EXPECT_EQ(handleKey(movie, down(Key::NextTrack)), (Decision{true, {act(Op::ChangeChannel, 1)}}));
    EXPECT_EQ(handleKey(movie, down(Key::Stop)), (Decision{true, {act(Op::HandleExit)}}));

    // On a live channel up, down and digits still zap.
    State live = liveHidden();
    live.showError = true;
    EXPECT_EQ(handleKey(live, down(Key::Up)), (Decision{true, {act(Op::Zap, 1)}}));
    EXPECT_EQ(handleKey(live, down(Key::Digit, 7)), (Decision{true, {act(Op::DigitPressed, 7)}}));
    EXPECT_FALSE(handleKey(live, down(Key::Enter)).handled);
}

TEST(PlayerInput, HeldZapAndDigitKeysCountOnce)
{
    const State s = liveHidden();
    EXPECT_EQ(handleKey(s, down(Key::ChannelUp)), (Decision{true, {act(Op::Zap, 1)}}));
    // Swallowed, not refused: handled stays true although no second zap follows.
    EXPECT_EQ(handleKey(s, held(Key::ChannelUp)), (Decision{true, {}}));
    EXPECT_EQ(handleKey(s, held(Key::ChannelDown)), (Decision{true, {}}));
    EXPECT_EQ(handleKey(s, down(Key::Digit, 3)), (Decision{true, {act(Op::DigitPressed, 3)}}));
    EXPECT_EQ(handleKey(s, held(Key::Digit, 3)), (Decision{true, {}}));
}

TEST(PlayerInput, DigitOverThePanelClosesItAndTypes)
{
    State movie = movieShown();
    movie.quickSelectOpen = true;
    // The panel is closed before the digit is typed, and the comparison includes that order. An
    // open panel is enough to make digits count, even on a movie.
    EXPECT_EQ(handleKey(movie, down(Key::Digit, 5)),
              (Decision{true, {act(Op::CloseQuickSelect), act(Op::DigitPressed, 5)}}));
    // Other keys belong to the panel.
    EXPECT_FALSE(handleKey(movie, down(Key::Down)).handled);
    EXPECT_FALSE(handleKey(movie, down(Key::Enter)).handled);
    // A digit on a movie without the panel does nothing of its own.
    movie.quickSelectOpen = false;
    EXPECT_FALSE(handleKey(movie, down(Key::Digit, 5)).handled);
}

TEST(PlayerInput, KeysWhileTheControlsAreHidden)
{
    struct Case {
        const char *what;
        State state;
        KeyEvent key;
        Decision decision;
    };
    // Index 1 of 3 has an item on both sides, so a key that changes the item has somewhere to go.
    State movie = movieShown();
    movie.controlsVisible = false;
    movie.listLength = 3;
    movie.currentIndex = 1;
    // With the card shown, Enter means the next episode and not the usual action: index 1 + 1
    // gives ChangeChannel 2.
    State episodeWithCard = movie;
    episodeWithCard.seriesEpisode = true;
    episodeWithCard.nextEpisodeCardShown = true;
    // Copied from the state with the card, so it is still a series episode, but index 2 of 3 has
    // nothing after it.
    State lastEpisode = episodeWithCard;
    lastEpisode.currentIndex = 2;
    lastEpisode.nextEpisodeCardShown = false;
    // Next track has two outcomes. With an item after the current one it names that item: index 3
    // of 10 gives ChangeChannel 4. At the end of the list it gives Zap 1, for an episode and a
    // channel alike, and the effect of that step is left to whoever runs the action. Left and
    // right restart the hide timer after a seek, while fast forward does not.
    const Case cases[] = {
        {"enter on live opens the channel panel", liveHidden(), down(Key::Enter), {true, {act(Op::OpenQuickSelect)}}},
        {"left on live shows controls on settings", liveHidden(), down(Key::Left),
         {true, {act(Op::ToggleControls), act(Op::FocusAfterFrame, int(Focus::SettingsBtn))}}},
        {"up on live zaps up", liveHidden(), down(Key::Up), {true, {act(Op::Zap, 1)}}},
        {"down on live zaps down", liveHidden(), down(Key::Down), {true, {act(Op::Zap, -1)}}},
        {"rewind on live is taken and does nothing", liveHidden(), down(Key::Rewind), {true, {}}},
        {"up on a movie shows the controls", movie, down(Key::Up), {true, {act(Op::ToggleControls)}}},
        {"left on a movie seeks back", movie, down(Key::Left), {true, {act(Op::Seek, -1), act(Op::StartHideTimer)}}},
        {"right on a movie seeks on", movie, down(Key::Right), {true, {act(Op::Seek, 1), act(Op::StartHideTimer)}}},
        {"fast forward on a movie seeks without the hide timer", movie, down(Key::FastForward), {true, {act(Op::Seek, 1)}}},
        {"space plays and shows", movie, down(Key::Space),
         {true, {act(Op::PlayOrPause), act(Op::ToggleControls), act(Op::StartHideTimer)}}},
        {"enter with the card plays the next episode", episodeWithCard, down(Key::Enter), {true, {act(Op::ChangeChannel, 2)}}},
        {"next track on the last episode does nothing", lastEpisode, down(Key::NextTrack), {true, {act(Op::Zap, 1)}}},
        {"next track on the last channel wraps", liveHidden(9, 10), down(Key::NextTrack), {true, {act(Op::Zap, 1)}}},
        {"next track mid-list changes at once", liveHidden(3, 10), down(Key::NextTrack), {true, {act(Op::ChangeChannel, 4)}}},
        {"m shows the controls", movie, down(Key::M), {true, {act(Op::ToggleControls)}}},
        {"an unknown key is not taken", movie, down(Key::Other), {false, {}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(handleKey(c.state, c.key), c.decision) << c.what;
}

TEST(PlayerInput, KeysWhileTheControlsAreShown)
{
    State s = movieShown();
    // M hides the controls here, so it starts no hide timer, unlike the keys below, which put
    // StartHideTimer ahead of their own action.
    EXPECT_EQ(handleKey(s, down(Key::M)), (Decision{true, {act(Op::ToggleControls)}}));
    EXPECT_EQ(handleKey(s, down(Key::Enter)), (Decision{true, {act(Op::StartHideTimer), act(Op::PlayOrPause)}}));
    // A focused button activates itself.
    s.focus = Focus::SettingsBtn;
    // An untaken key can still carry an action: the timer restarts because the user is active,
    // while handled stays false so that the button receives Enter. Taking it here would leave the
    // button without its press.
    EXPECT_EQ(handleKey(s, down(Key::Enter)), (Decision{false, {act(Op::StartHideTimer)}}));
    EXPECT_EQ(handleKey(s, down(Key::Other)), (Decision{false, {act(Op::StartHideTimer)}}));
}

TEST(PlayerInput, ArrowsMoveTheFocusBetweenTheBars)
{
    struct Case {
        const char *what;
        bool live, series, playing;
        Focus from;
        Key arrow;
        std::optional<Focus> to; // none: handled, focus stays
        // Defaults to true, so only the last row, whose key is not taken, has to spell it out.
        bool handled = true;
    };
    // Down goes from the close button to play, the progress bar and then settings; on live it
    // skips the progress bar. Up goes back the same way and from play reaches the episodes button
    // on a series, the close button on a movie. Left and right stop at the ends of a row and do
    // not wrap.
    const Case cases[] = {
        {"down from back-to-live", true, false, false, Focus::BackToLive, Key::Down, Focus::SettingsBtn},
        {"down in the bottom row stays", false, false, true, Focus::AudioBtn, Key::Down, std::nullopt},
        {"down from the progress bar", false, false, true, Focus::ProgressBar, Key::Down, Focus::SettingsBtn},
        {"down from play on live", true, false, true, Focus::PlayPause, Key::Down, Focus::SettingsBtn},
        {"down from play on a movie", false, false, true, Focus::PlayPause, Key::Down, Focus::ProgressBar},
        {"down from the close button", false, false, true, Focus::CloseBtn, Key::Down, Focus::PlayPause},
        {"up from the bottom on live", true, false, true, Focus::SettingsBtn, Key::Up, Focus::PlayPause},
        {"up from the bottom on a movie", false, false, true, Focus::SettingsBtn, Key::Up, Focus::ProgressBar},
        {"up from the progress bar", false, false, true, Focus::ProgressBar, Key::Up, Focus::PlayPause},
        {"up in the top bar stays", false, false, true, Focus::CloseBtn, Key::Up, std::nullopt},
        {"up from play on a series", false, true, true, Focus::PlayPause, Key::Up, Focus::EpisodesTopBtn},
        {"up from play on a movie", false, false, true, Focus::PlayPause, Key::Up, Focus::CloseBtn},
        {"left from the panel button", true, false, true, Focus::EpisodesTopBtn, Key::Left, Focus::CloseBtn},
        {"right from close on live", true, false, true, Focus::CloseBtn, Key::Right, Focus::EpisodesTopBtn},
        {"right from close on a movie stays", false, false, true, Focus::CloseBtn, Key::Right, std::nullopt},
        {"left at the first bottom node stays", false, false, true, Focus::SettingsBtn, Key::Left, std::nullopt},
        {"right along the bottom row", false, false, true, Focus::AspectRatioBtn, Key::Right, Focus::DesktopPipBtn},
        {"right from aspect on a series", false, true, true, Focus::AspectRatioBtn, Key::Right, Focus::NextEpisodeBtn},
        {"right to back-to-live when paused", true, false, false, Focus::DesktopFullscreenBtn, Key::Right, Focus::BackToLive},
        {"right at the last node stays", true, false, true, Focus::DesktopFullscreenBtn, Key::Right, std::nullopt},
        {"left from play is not taken", false, false, true, Focus::PlayPause, Key::Left, std::nullopt, false},
    };
    for (const Case &c : cases) {
        State s = movieShown();
        s.live = c.live;
        s.seriesEpisode = c.series;
        s.playing = c.playing;
        // With three items the series rows have an episode to go on to. With a single item the
        // next-episode button would be missing from the bottom row, and right from the aspect
        // button could not reach it.
        s.listLength = 3;
        s.focus = c.from;
        // Every arrow restarts the hide timer, even one that moves nothing or is not taken; a
        // focus action follows only where the row names a target.
        QList<Action> expected{act(Op::StartHideTimer)};
        if (c.to)
            expected << focus(*c.to);
        EXPECT_EQ(handleKey(s, down(c.arrow)), (Decision{c.handled, expected})) << c.what;
    }
}

TEST(PlayerInput, BottomNodesFollowTheItem)
{
    State s = movieShown();
    s.listLength = 3;
    s.seriesEpisode = true;
    EXPECT_TRUE(visibleBottomNodes(s).contains(Focus::NextEpisodeBtn));
    s.currentIndex = 2; // the last episode
    EXPECT_FALSE(visibleBottomNodes(s).contains(Focus::NextEpisodeBtn));
    s.seriesEpisode = false;
    s.live = true;
    s.playing = true;
    // The pill belongs to a live channel that is paused; while it plays, the node is absent from
    // the row.
    EXPECT_FALSE(visibleBottomNodes(s).contains(Focus::BackToLive));
    s.focus = Focus::BackToLive; // a stale focus on a pill that went away
    // The focus is looked up among the visible nodes, not just among the bottom row's names, so a
    // node that has gone does not count as focused.
    EXPECT_FALSE(isAnyBottomNodeFocused(s));
}

TEST(PlayerInput, BackRequests)
{
    struct Case {
        const char *what;
        BackState state;
        QList<Action> actions;
    };
    // The last two values of a state are when the controls hid and the present time, in ms. 11'499
    // - 10'000 = 1'499 is still inside the 1.5 s window, so back only clears the mark, and the
    // next back then leaves; at exactly 1'500 it leaves at once. On the desktop, back leaves even
    // while the controls are shown.
    const Case cases[] = {
        {"route already gone", {true, false, true, true, std::nullopt, 0}, {}},
        {"panel open", {false, true, false, true, std::nullopt, 0}, {act(Op::CloseQuickSelect), act(Op::StartHideTimer)}},
        {"tv with controls", {false, false, true, true, std::nullopt, 0}, {act(Op::HideControls), act(Op::ControlsHidden)}},
        {"tv just after the controls hid", {false, false, true, false, 10'000, 11'499}, {act(Op::ClearControlsHiddenAt)}},
        {"tv 1.5 s after", {false, false, true, false, 10'000, 11'500}, {act(Op::HandleExit)}},
        {"desktop with controls leaves", {false, false, false, true, 10'000, 10'001}, {act(Op::HandleExit)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(handleBack(c.state), c.actions) << c.what;
}

TEST(PlayerInput, DigitsFromBothRowsAndFromText)
{
    EXPECT_EQ(keyOf(Qt::Key_7, {}, false).digit, 7);
    EXPECT_EQ(keyOf(Qt::Key_0, {}, true).key, Key::Digit);
    // The text decides when the key code says nothing, and only if it is one digit: "4" gives 4,
    // while "45" is Other and not its first digit.
    EXPECT_EQ(keyOf(Qt::Key_unknown, QStringLiteral("4"), false).digit, 4);
    EXPECT_EQ(keyOf(Qt::Key_unknown, QStringLiteral("45"), false).key, Key::Other);
    EXPECT_EQ(keyOf(Qt::Key_Return, {}, false).key, Key::Enter);
}
