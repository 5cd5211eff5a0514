// The player page's binding to its session: the page's requests reach the session and its
// player, the session's state reaches the page, the controls hide on the session's one
// timer, the application's pauses reach the session, and the session outlives the page
// until it has released its player.
#include "screens/player/player_page_controller.h"

#include "platform/clock.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "screens/player/player_screen_model.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_player.h"
#include "support/player_session_fixture.h"
#include "support/sync_wait.h"
#include "ui/app_lifecycle.h"
#include "ui/player_launcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QList<M3UChannel> items(StreamType type, int count)
{
    QList<M3UChannel> list;
    for (int i = 0; i < count; ++i) {
        M3UChannel::Fields fields;
        fields.name = u"Item %1"_s.arg(i);
        fields.url = u"http://tv.example/%1.ts"_s.arg(i);
        fields.type = type;
        list.append(M3UChannel(fields));
    }
    return list;
}

// A page over fake players, real boxes in a temporary folder and the manual clock.
struct Rig {
    QTemporaryDir dir;
    BoxStore store;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    PlayerHistory::PruneClock prune;
    FakeProgramGuide guide;
    QList<QPointer<FakePlayer>> players;
    int pops = 0;
    std::unique_ptr<PlayerPageController> page;

    Rig(StreamType type, int count, int index = 0)
    {
        store.setHome(dir.path());
        PlayerPageController::Setup setup;
        PlayerSession::Services &s = setup.services;
        s.scheduler = &scheduler;
        s.createPlayer = [this](const PlayerConfiguration &) {
            auto player = std::make_unique<FakePlayer>();
            players.append(player.get());
            return player;
        };
        openSessionBoxes(store, s);
        s.pruneClock = &prune;
        s.guide = &guide;
        s.popRoute = [this] { ++pops; };
        page = std::make_unique<PlayerPageController>(scheduler, std::move(setup));
        page->setInputs(items(type, count), index);
        page->start();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }
    void advance(qint64 ms)
    {
        scheduler.advance(ms);
        settle();
    }
    PlayerSession &session() const { return *page->session(); }
    PlayerScreenModel &screen() const { return *page->screen(); }
    FakePlayer &player() const { return *players.last(); }
    bool key(int qtKey) const { return screen().handleKey(qtKey, {}, false); }
    QStringList opened() const
    {
        QStringList urls;
        for (const QPointer<FakePlayer> &p : players) {
            for (const PlayerMedia &media : p->opened())
                urls.append(media.url);
        }
        return urls;
    }
};

} // namespace

TEST(PlayerPageController, TheLaunchersPropertiesReachTheSession)
{
    QList<M3UChannel> list = items(StreamType::series, 3);
    list[2] = list[2].copyWith(u"http://img.example/still.jpg"_s);
    const QVariantMap properties = PlayerLauncher::pageProperties(list, 1, items(StreamType::movie, 1));
    EXPECT_EQ(PlayerLauncher::channelsOf(properties.value(u"channels"_s).toList()), list);
    EXPECT_EQ(PlayerLauncher::channelsOf(properties.value(u"fallbackSources"_s).toList()).size(), 1);
    // Whole numbers that came back from QML as doubles still read.
    const QVariantList fromQml{QVariantMap{{u"name"_s, u"A"_s}, {u"url"_s, u"http://a"_s}, {u"type"_s, 2.0}, {u"chno"_s, 7.0}}};
    ASSERT_EQ(PlayerLauncher::channelsOf(fromQml).size(), 1);
    EXPECT_EQ(PlayerLauncher::channelsOf(fromQml).first().type(), StreamType::series);
    EXPECT_EQ(PlayerLauncher::channelsOf(fromQml).first().chno(), 7);
    // An entry that does not read is left out, not played as an empty item.
    EXPECT_TRUE(PlayerLauncher::channelsOf({QVariantMap{{u"type"_s, 7}}}).isEmpty());

    Rig rig(StreamType::live, 3, 2);
    EXPECT_EQ(rig.session().currentIndex(), 2);
    EXPECT_EQ(rig.opened(), QStringList{u"http://tv.example/2.ts"_s});
    EXPECT_EQ(rig.page->currentIndex(), 2);
    ASSERT_EQ(rig.page->items().size(), 3);
    EXPECT_EQ(rig.page->items().at(2).toMap().value(u"type"_s).toString(), u"live"_s);
    EXPECT_EQ(rig.page->player(), &rig.player());
}

TEST(PlayerPageController, ScreensFindThePlayerPageByName)
{
    // The dashboard's pages by name and the launcher's page are the same player page.
    EXPECT_EQ(MainDashboardModel::pageUrl(u"PlayerScreen"_s), QString::fromLatin1(PlayerLauncher::kPlayerPage));
    EXPECT_TRUE(QFile::exists(QString::fromLatin1(PlayerLauncher::kPlayerPage).mid(3)));
    EXPECT_EQ(MainDashboardModel::pageUrl(u"SetupScreen"_s), u"qrc:/qt/qml/Tivalo/screens/setup/SetupScreen.qml"_s);
    EXPECT_EQ(MainDashboardModel::pageUrl(u"NoSuchScreen"_s), u"qrc:/qt/qml/Tivalo/screens/dashboard/ScreenNotReady.qml"_s);
}

TEST(PlayerPageController, TheScreensRequestsReachTheSessionAndItsPlayer)
{
    // A zap: the session changes the item at once and opens it after its debounce.
    Rig live(StreamType::live, 5, 0);
    live.screen().toggleControls(); // hidden: arrows zap too
    ASSERT_TRUE(live.key(Qt::Key_ChannelUp));
    EXPECT_EQ(live.session().currentIndex(), 1);
    EXPECT_EQ(live.page->currentIndex(), 1);
    live.advance(PlayerSession::kZapOpenDebounceMs);
    EXPECT_EQ(live.opened().last(), u"http://tv.example/1.ts"_s);

    // Play/pause, seeking and retry on a movie.
    Rig movie(StreamType::movie, 1);
    movie.player().emitWidth(1280, 720);
    movie.player().emitPlaying(true);
    movie.player().emitDuration(600'000);
    movie.player().emitPosition(100'000);
    movie.player().clearCalls();
    ASSERT_TRUE(movie.key(Qt::Key_Space));
    movie.settle();
    EXPECT_TRUE(movie.player().calls().contains(u"pause"_s));
    movie.player().emitPlaying(false);
    movie.screen().toggleControls(); // hidden: left and right seek
    ASSERT_TRUE(movie.key(Qt::Key_Right));
    movie.settle();
    EXPECT_TRUE(movie.player().calls().contains(u"seek 110000"_s)) << movie.player().calls().join(u", ").toStdString();
    movie.page->playOrPause();
    movie.settle();
    EXPECT_EQ(movie.player().calls().last(), u"play"_s);
    movie.session().setShowError(true);
    movie.page->retry();
    movie.settle();
    EXPECT_FALSE(movie.page->showError());
    EXPECT_EQ(movie.opened().size(), 2);

    // Leaving: the session tears down and pops the route once.
    Rig leave(StreamType::movie, 1);
    leave.screen().toggleControls();
    ASSERT_TRUE(leave.key(Qt::Key_Escape));
    EXPECT_TRUE(leave.session().isClosing());
    EXPECT_EQ(leave.pops, 1);
    leave.key(Qt::Key_Escape);
    EXPECT_EQ(leave.pops, 1);
}

TEST(PlayerPageController, TheSessionsStateReachesThePage)
{
    Rig rig(StreamType::live, 3);
    QSignalSpy state(rig.page.get(), &PlayerPageController::stateChanged);
    QSignalSpy playback(rig.page.get(), &PlayerPageController::playbackChanged);

    rig.session().setReconnecting(true);
    rig.session().setReconnectAttempts(2);
    EXPECT_TRUE(rig.page->reconnecting());
    EXPECT_TRUE(rig.screen().reconnectAlertShown());
    EXPECT_EQ(rig.screen().reconnectText(), u"Reconnecting (2/5)"_s);
    rig.session().setShowError(true);
    EXPECT_TRUE(rig.page->showError());
    EXPECT_FALSE(rig.screen().reconnectAlertShown()); // the overlay covers the alert
    EXPECT_FALSE(rig.screen().tapsEnabled());
    EXPECT_FALSE(rig.screen().controlsPresent());
    EXPECT_FALSE(state.isEmpty());

    rig.player().emitWidth(1920, 1080);
    rig.player().emitPlaying(true);
    EXPECT_TRUE(rig.page->firstFrameReady());
    EXPECT_TRUE(rig.page->playing());
    EXPECT_EQ(rig.page->videoWidth(), 1920);
    EXPECT_FALSE(playback.isEmpty());

    rig.player().emitVideoParams({{u"w"_s, 1920}, {u"h"_s, 1080}});
    EXPECT_FALSE(rig.page->badges().isEmpty());

    // The guide's now and next for the live item.
    const qint64 now = rig.clock.epochMs();
    rig.guide.programmes = {{u"News"_s, {}, now - 60'000, now + 60'000}, {u"Film"_s, {}, now + 60'000, now + 120'000}};
    rig.session().changeChannel(1);
    rig.advance(PlayerSession::kZapOpenDebounceMs);
    EXPECT_EQ(rig.page->currentProgramme().toMap().value(u"title"_s).toString(), u"News"_s);
    EXPECT_EQ(rig.page->nextProgramme().toMap().value(u"title"_s).toString(), u"Film"_s);
    // A change of item clears the error, and the page follows.
    EXPECT_FALSE(rig.page->showError());
    EXPECT_EQ(rig.page->currentIndex(), 1);
    EXPECT_TRUE(rig.page->zapHudVisible());
}

TEST(PlayerPageController, TheControlsHideOnTheSessionsOneTimer)
{
    Rig rig(StreamType::live, 3);
    // The open started the session's hide timer; the screen shows what the session says.
    rig.advance(PlayerSession::kHideControlsMs - 1);
    EXPECT_TRUE(rig.screen().controlsVisible());
    rig.advance(1);
    EXPECT_FALSE(rig.session().controlsVisible());
    EXPECT_FALSE(rig.screen().controlsVisible());
    // The automatic hide of a live channel raises the zap HUD on the screen.
    EXPECT_TRUE(rig.screen().zapHudShown());
    rig.advance(PlayerScreenModel::kPointerHideMs);
    EXPECT_TRUE(rig.screen().pointerHidden());

    // A tap shows them through the session and restarts its timer: one hide, 4 s later.
    rig.screen().tapped();
    EXPECT_TRUE(rig.session().controlsVisible());
    EXPECT_FALSE(rig.screen().pointerHidden());
    rig.advance(PlayerSession::kHideControlsMs - 1);
    EXPECT_TRUE(rig.screen().controlsVisible());
    rig.advance(1);
    EXPECT_FALSE(rig.screen().controlsVisible());

    // TV back within 1.5 s of that hide is ignored, the next one leaves.
    rig.screen().setProperty("tvMode", true);
    rig.clock.advance(1'000);
    rig.screen().handleBack();
    EXPECT_EQ(rig.pops, 0);
    rig.screen().handleBack();
    EXPECT_EQ(rig.pops, 1);
}

TEST(PlayerPageController, TabletopAndTheQuickSelectPanelHoldTheControls)
{
    Rig rig(StreamType::movie, 1);
    rig.screen().setTabletop(true);
    rig.advance(60'000);
    EXPECT_TRUE(rig.session().controlsVisible());
    rig.screen().setTabletop(false);
    rig.advance(PlayerSession::kHideControlsMs);
    EXPECT_FALSE(rig.session().controlsVisible());
    rig.screen().setTabletop(true); // folding again brings them back
    EXPECT_TRUE(rig.session().controlsVisible());

    Rig panel(StreamType::live, 3);
    panel.screen().setQuickSelectOpen(true);
    panel.advance(PlayerSession::kHideControlsMs);
    EXPECT_TRUE(panel.screen().controlsVisible());
}

TEST(PlayerPageController, TheApplicationsPausesReachTheSession)
{
    Rig rig(StreamType::live, 2);
    rig.player().emitWidth(1280, 720);
    rig.player().emitPlaying(true);
    rig.player().clearCalls();
    // A short trip to the background does not pause.
    rig.page->lifecycleChanged(LifecycleState::Paused);
    rig.advance(PlayerSession::kLifecyclePauseMs - 1);
    rig.page->lifecycleChanged(LifecycleState::Resumed);
    rig.advance(10'000);
    EXPECT_FALSE(rig.player().calls().contains(u"pause"_s));
    // A longer one pauses, and coming back reopens the live stream. Inactive (a click into
    // another window) is no step at all.
    rig.page->lifecycleChanged(LifecycleState::Inactive);
    rig.page->lifecycleChanged(LifecycleState::Paused);
    rig.advance(PlayerSession::kLifecyclePauseMs);
    EXPECT_TRUE(rig.player().calls().contains(u"pause"_s));
    const qsizetype opens = rig.opened().size();
    rig.page->lifecycleChanged(LifecycleState::Resumed);
    rig.advance(1'000);
    EXPECT_EQ(rig.opened().size(), opens + 1);
}

TEST(PlayerPageController, TheSessionOutlivesThePageUntilItReleasedThePlayer)
{
    Rig rig(StreamType::movie, 1);
    QPointer<PlayerSession> session = rig.page->session();
    QPointer<FakePlayer> player = &rig.player();
    player->hold(u"stop"_s);
    rig.page.reset();
    rig.settle();
    ASSERT_TRUE(session); // still releasing
    EXPECT_TRUE(session->isClosing());
    player->releaseHeld();
    rig.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(session);
}
