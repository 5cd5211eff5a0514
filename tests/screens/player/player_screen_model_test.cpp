/*
 * Drives PlayerScreenModel without any UI, on a clock that moves when a test moves it. Each test
 * builds a Screen, which starts a PlayerSession over fake players and then attaches the model to
 * it. Input goes in through the model's methods, or straight into the session or the fake player.
 * Results are read from the model's properties and from its request signals, which nothing here
 * carries out, so the session stays where it was after a requested channel change or seek. Hide
 * delays, fades and number entry advance with the scheduler, so the tests can check the exact
 * millisecond at which something changes.
 */
#include "screens/player/player_screen_model.h"

#include "platform/clock.h"
#include "playback/player_session.h"
#include "support/fake_player.h"

#include <QCoreApplication>

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The screen over a playback session of fake players on the manual clock: the controls and
// their hide timer are the session's.
struct Screen {
    // Declaration order matters: the scheduler is built on the clock and the model on the
    // scheduler, and destruction runs the other way round. The players list holds plain pointers
    // and owns nothing.
    ManualClock clock;
    ManualScheduler scheduler{clock};
    QList<FakePlayer *> players;
    std::unique_ptr<PlayerSession> session;
    PlayerScreenModel model{scheduler};

    // Live channels, or episodes of a series.
    Screen(bool live, int channels, int index = 0)
    {
        QList<M3UChannel> list;
        for (int i = 0; i < channels; ++i) {
            M3UChannel::Fields fields;
            fields.name = u"Item %1"_s.arg(i);
            fields.url = u"http://tv/%1"_s.arg(i);
            fields.type = live ? StreamType::live : StreamType::series;
            list.append(M3UChannel(fields));
        }
        PlayerSession::Services services;
        services.scheduler = &scheduler;
        // The pointer is noted before the unique_ptr is handed over, so a test can still reach the
        // player once it belongs to the caller.
        services.createPlayer = [this](const PlayerConfiguration &) {
            auto player = std::make_unique<FakePlayer>();
            players.append(player.get());
            return player;
        };
        session = std::make_unique<PlayerSession>(PlayerSession::Inputs{list, index, {}}, std::move(services));
        // The session is started and its queued events are run before the model sees it, so a test
        // begins with a model attached to a running session.
        session->start();
        settle();
        model.setSession(session.get());
    }
    // Detaches the model while the session is still alive; the members are destroyed after this
    // body.
    ~Screen() { model.setSession(nullptr); }
    // Several rounds, because handling one queued event may post another. No real time is waited
    // for.
    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }
    // Fires the timers that fall due, then delivers the events they queued. Tests that call
    // scheduler.advance() directly skip that second step.
    void advance(qint64 ms)
    {
        scheduler.advance(ms);
        settle();
    }
    // The most recently created player. The list must not be empty, so this is for use after the
    // session has created one.
    FakePlayer &player() { return *players.last(); }
    bool key(int qtKey, bool repeat = false) { return model.handleKey(qtKey, {}, repeat); }
};

} // namespace

TEST(PlayerScreenModel, LayersFollowTheSession)
{
    // The first row of flags is the situation to set up, the second is the layers expected from
    // it. The table entries are positional, so a new flag has to be added to each of them.
    struct Case {
        const char *what;
        bool live, error, reconnecting, zap, hideControls, tv, nearEnd;
        bool hud, card, alert, controlsPresent;
    };
    const Case cases[] = {
        {"error hides everything over it", true, true, true, true, true, false, false, false, false, false, false},
        {"hud on live with hidden controls", true, false, false, true, true, false, false, true, false, false, true},
        {"no hud under shown controls", true, false, false, true, false, false, false, false, false, false, true},
        {"card near the end of an episode", false, false, true, false, false, false, true, false, true, true, true},
        {"tv drops hidden controls", false, false, false, false, true, true, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        Screen s(c.live, 3);
        s.model.setProperty("tvMode", c.tv);
        // 560 of 600 seconds leaves 40 to play, and index 0 of 3 has a next episode. The position
        // alone is not enough: the session looks at it on its tick, so one tick has to pass.
        if (c.nearEnd) {
            s.player().emitWidth(1280, 720);
            s.player().emitDuration(600'000);
            s.player().emitPosition(560'000);
            s.advance(PlayerSession::kTickMs);
        }
        if (c.zap)
            s.session->changeChannel(1);
        // Controls start out shown, so one toggle hides them. The fade must run out as well, or
        // the HUD would still be held back on the desktop.
        if (c.hideControls) {
            s.model.toggleControls();
            s.advance(PlayerScreenModel::kControlsFadeMs);
        }
        s.session->setReconnecting(c.reconnecting);
        // Set last, so that the error has to cover layers that are already up.
        s.session->setShowError(c.error);
        EXPECT_EQ(s.model.zapHudShown(), c.hud) << c.what;
        EXPECT_EQ(s.model.nextEpisodeCardShown(), c.card) << c.what;
        EXPECT_EQ(s.model.reconnectAlertShown(), c.alert) << c.what;
        EXPECT_EQ(s.model.controlsPresent(), c.controlsPresent) << c.what;
        // Seek-effect bands stay on the page outside TV mode so they can fade.
        EXPECT_EQ(s.model.forwardEffectPresent(), !c.tv) << c.what;
    }
}

// One channel banner at a time: the zap HUD's waits until the controls, which carry their
// own, have faded out on the desktop; in TV mode they vanish at once and the HUD follows.
TEST(PlayerScreenModel, TheZapHudWaitsForTheControlsToFadeOut)
{
    Screen desktop(true, 3);
    desktop.session->changeChannel(1);
    desktop.model.toggleControls();
    ASSERT_FALSE(desktop.model.controlsVisible());
    EXPECT_FALSE(desktop.model.zapHudShown());
    desktop.advance(PlayerScreenModel::kControlsFadeMs - 1);
    EXPECT_FALSE(desktop.model.zapHudShown());
    desktop.advance(1);
    EXPECT_TRUE(desktop.model.zapHudShown());

    // Shown and hidden again in the middle of a fade: the fade starts over, and the end of
    // the first one does not raise the HUD early.
    desktop.model.toggleControls();
    desktop.model.toggleControls();
    desktop.advance(100);
    desktop.model.toggleControls();
    ASSERT_TRUE(desktop.model.controlsVisible());
    desktop.model.toggleControls();
    // This is 150 ms into the second fade and 250 ms after the first began. The check can catch a
    // leftover first timer while kControlsFadeMs is above 150 and at most 250; a new fade length
    // outside that range needs new numbers here.
    desktop.advance(150);
    EXPECT_FALSE(desktop.model.zapHudShown());
    desktop.advance(PlayerScreenModel::kControlsFadeMs - 150);
    EXPECT_TRUE(desktop.model.zapHudShown());

    // No time is advanced in this part: the HUD must be there straight after the toggle.
    Screen tv(true, 3);
    tv.model.setProperty("tvMode", true);
    tv.session->changeChannel(1);
    tv.model.toggleControls();
    EXPECT_TRUE(tv.model.zapHudShown());
}

TEST(PlayerScreenModel, ReconnectAlertTexts)
{
    struct Case {
        int attempts;
        QString text;
    };
    // Zero and negative counts give the plain text; 1 and 5 are shown against the limit of five.
    const Case cases[] = {{0, u"Connection lost — reconnecting"_s},
                          {-1, u"Connection lost — reconnecting"_s},
                          {1, u"Reconnecting (1/5)"_s},
                          {5, u"Reconnecting (5/5)"_s}};
    for (const Case &c : cases) {
        Screen s(true, 3);
        s.session->setReconnectAttempts(c.attempts);
        EXPECT_EQ(s.model.reconnectText(), c.text) << c.attempts;
    }
}

TEST(PlayerScreenModel, ControlsHideAfterFourSecondsAndPointerAfterFive)
{
    Screen s(false, 1);
    s.model.startHideTimer();
    s.scheduler.advance(3999);
    EXPECT_TRUE(s.model.controlsVisible());
    s.scheduler.advance(1);
    EXPECT_FALSE(s.model.controlsVisible());
    EXPECT_FALSE(s.session->controlsVisible());
    // The pointer's five seconds start when the controls hide, so it goes 9 seconds after
    // startHideTimer().
    s.scheduler.advance(4999);
    EXPECT_FALSE(s.model.pointerHidden());
    s.scheduler.advance(1);
    EXPECT_TRUE(s.model.pointerHidden());
    // A pointer move brings both back; a report at the same place does not count.
    s.model.pointerMoved(10, 10);
    EXPECT_TRUE(s.model.controlsVisible());
    EXPECT_FALSE(s.model.pointerHidden());
    // The pointer move also restarted the hide delay: four seconds later the controls are gone
    // again without another startHideTimer().
    s.scheduler.advance(4000);
    ASSERT_FALSE(s.model.controlsVisible());
    s.model.pointerMoved(10, 10);
    EXPECT_FALSE(s.model.controlsVisible());
    s.model.pointerMoved(11, 10);
    EXPECT_TRUE(s.model.controlsVisible());
}

TEST(PlayerScreenModel, TvBackJustAfterTheControlsHidIsIgnored)
{
    Screen s(true, 3);
    s.model.setProperty("tvMode", true);
    QSignalSpy exit(&s.model, &PlayerScreenModel::exitRequested);
    s.model.startHideTimer();
    s.scheduler.advance(4000);
    ASSERT_FALSE(s.model.controlsVisible());
    s.clock.advance(1000);
    s.model.handleBack(); // within 1.5 s: ignored
    EXPECT_TRUE(exit.isEmpty());
    // No time passes between the two presses, so this one is also within 1.5 s. The guard swallows
    // a single back, not each one in that window.
    s.model.handleBack(); // the next one leaves
    EXPECT_EQ(exit.size(), 1);

    // With the controls shown a TV back hides them and raises the zap HUD.
    Screen shown(true, 3);
    shown.model.setProperty("tvMode", true);
    shown.model.handleBack();
    EXPECT_FALSE(shown.model.controlsVisible());
    EXPECT_TRUE(shown.session->zapHudVisible());
    EXPECT_TRUE(shown.model.zapHudShown());
}

TEST(PlayerScreenModel, TabletopKeepsTheControls)
{
    Screen s(false, 1);
    s.model.setTabletop(true);
    s.model.tapped();
    EXPECT_TRUE(s.model.controlsVisible());
    EXPECT_TRUE(s.key(Qt::Key_M));
    EXPECT_TRUE(s.model.controlsVisible());
    // Fifteen times the normal hide delay.
    s.scheduler.advance(60'000);
    EXPECT_TRUE(s.model.controlsVisible());
    // Folding while hidden brings them back; unfolding lets them hide again.
    s.model.setTabletop(false);
    // Leaving tabletop is enough to get the controls hidden after the usual four seconds; the test
    // does not start the timer itself.
    s.scheduler.advance(4000);
    EXPECT_FALSE(s.model.controlsVisible());
    s.model.setTabletop(true);
    EXPECT_TRUE(s.model.controlsVisible());
}

TEST(PlayerScreenModel, ErrorOverlaySwallowsTaps)
{
    Screen s(true, 3);
    // Hidden beforehand, so that a tap getting past the overlay could show itself by bringing them
    // back.
    s.model.toggleControls(); // hidden
    s.session->setShowError(true);
    s.model.tapped();
    s.model.doubleTapped();
    EXPECT_FALSE(s.model.controlsVisible());
    EXPECT_FALSE(s.model.tapsEnabled());
}

TEST(PlayerScreenModel, ABurstOfZapsAsksForEachTarget)
{
    Screen s(true, 10, 4);
    s.model.toggleControls();
    QSignalSpy change(&s.model, &PlayerScreenModel::changeChannelRequested);
    EXPECT_TRUE(s.key(Qt::Key_ChannelUp));
    // The repeat is reported as handled although it asks for nothing.
    EXPECT_TRUE(s.key(Qt::Key_ChannelUp, true)); // held: once
    ASSERT_EQ(change.size(), 1);
    EXPECT_EQ(change.at(0).at(0).toInt(), 5);

    // Down from index 0 wraps to the end of the ten channels, index 9.
    Screen first(true, 10, 0);
    QSignalSpy wrap(&first.model, &PlayerScreenModel::changeChannelRequested);
    first.key(Qt::Key_ChannelDown);
    ASSERT_EQ(wrap.size(), 1);
    EXPECT_EQ(wrap.at(0).at(0).toInt(), 9);

    // Next track on the last episode changes nothing.
    Screen episodes(false, 3, 2);
    episodes.model.toggleControls();
    QSignalSpy none(&episodes.model, &PlayerScreenModel::changeChannelRequested);
    // The key is still consumed. Unlike the live list above, episodes do not wrap.
    EXPECT_TRUE(episodes.key(Qt::Key_MediaNext));
    EXPECT_TRUE(none.isEmpty());
}

TEST(PlayerScreenModel, TypedNumbersOpenChannelsOrSayThereIsNone)
{
    Screen s(true, 50, 0);
    QSignalSpy change(&s.model, &PlayerScreenModel::changeChannelRequested);
    QSignalSpy missing(&s.model, &PlayerScreenModel::channelNumberMissing);
    // With 50 channels a 3 could still become 30 to 39, so it waits 1500 ms for another digit.
    // Typed numbers count from 1, so 3 asks for index 2.
    s.key(Qt::Key_3);
    EXPECT_EQ(s.model.digits(), u"3"_s);
    EXPECT_TRUE(s.model.numberDisplayShown());
    s.scheduler.advance(1500);
    ASSERT_EQ(change.size(), 1);
    EXPECT_EQ(change.at(0).at(0).toInt(), 2);
    EXPECT_FALSE(s.model.numberDisplayShown());

    s.key(Qt::Key_5); // 50 channels: 5 may still become 50
    EXPECT_TRUE(missing.isEmpty());
    // A third digit would make at least 550, beyond the 50 channels, so there is nothing to wait
    // for.
    s.key(Qt::Key_5); // 55 cannot grow: committed at once, and names no channel
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing.at(0).at(0).toString(), u"Channel"_s);
    EXPECT_EQ(missing.at(0).at(1).toString(), u"No channel number 55"_s);
    EXPECT_EQ(change.size(), 1);

    // The number of the channel that plays changes nothing and says nothing.
    s.key(Qt::Key_1);
    // The earlier request for index 2 was merely signalled, so the session still plays index 0,
    // which is number 1. The wait is needed because 1 could grow to 10 to 19.
    s.scheduler.advance(1500);
    EXPECT_EQ(change.size(), 1);
    EXPECT_EQ(missing.size(), 1);
}

TEST(PlayerScreenModel, ClosingDropsPendingWork)
{
    Screen s(true, 50, 0);
    QSignalSpy change(&s.model, &PlayerScreenModel::changeChannelRequested);
    s.key(Qt::Key_3);
    // The typed 3 is still waiting for its 1500 ms here; closing has to cancel it, or the request
    // would go out during the ten seconds that follow.
    s.model.closing();
    s.scheduler.advance(10'000);
    EXPECT_TRUE(change.isEmpty());
}

TEST(PlayerScreenModel, RelativeSeeksUseTheConfiguredSteps)
{
    Screen s(false, 1);
    s.player().emitPosition(100'000);
    s.model.setProperty("seekForwardSeconds", 30);
    // The arrows seek while the controls are hidden.
    s.model.toggleControls();
    QSignalSpy seek(&s.model, &PlayerScreenModel::seekRequested);
    s.key(Qt::Key_Right);
    ASSERT_EQ(seek.size(), 1);
    EXPECT_EQ(seek.at(0).at(0).toLongLong(), 130'000);
    EXPECT_TRUE(s.model.forwardEffect());
    s.scheduler.advance(600);
    EXPECT_FALSE(s.model.forwardEffect());
    // The player never moved to the requested 130 seconds, so this step also starts from 100
    // seconds. The backward step was not set and its default of 10 seconds gives 90'000.
    s.key(Qt::Key_Left);
    EXPECT_EQ(seek.at(1).at(0).toLongLong(), 90'000);
    EXPECT_TRUE(s.model.backwardEffect());
}
