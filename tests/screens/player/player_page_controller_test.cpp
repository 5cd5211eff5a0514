// The player page's binding to its session: the page's requests reach the session and its
// player, the session's state reaches the page, the controls hide on the session's one
// timer, the application's pauses reach the session, the session outlives the page until it
// has released its player, and a channel plays again after its player page closed.
#include "screens/player/player_page_controller.h"

#include "playback/pending_channel_list.h"
#include "platform/async/one_shot.h"

#include "platform/clock.h"
#include "playback/mpv_player.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "screens/player/options_sheet_model.h"
#include "screens/player/player_file_picker.h"
#include "screens/player/player_screen_model.h"
#include "platform/async/async.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_player.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/player_session_fixture.h"
#include "support/sync_wait.h"
#include "ui/app_lifecycle.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"
#include "ui/route_observer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickItem>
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

    Rig(StreamType type, int count, int index = 0, const std::function<void(PlayerPageController::Setup &)> &prepare = {},
        QObject *pendingChannels = nullptr)
    {
        store.setHome(dir.path());
        PlayerPageController::Setup setup;
        if (prepare)
            prepare(setup);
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
        page->setPendingChannels(pendingChannels);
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

// An episode opened on its own while its season is asked of the provider: the page plays at
// once and takes the season when it comes, so next and previous then work.
TEST(PlayerPageController, AFullerListThatArrivesLaterIsAdopted)
{
    M3UChannel::Fields before;
    before.name = u"Earlier"_s;
    before.url = u"http://tv.example/earlier.ts"_s;
    before.type = StreamType::series;
    M3UChannel::Fields after = before;
    after.name = u"Later"_s;
    after.url = u"http://tv.example/later.ts"_s;
    const QList<M3UChannel> season{M3UChannel(before), items(StreamType::series, 1).first(), M3UChannel(after)};

    OneShot answered;
    auto ask = [](const OneShot *gate, QList<M3UChannel> list) -> QCoro::Task<PendingChannelList::Result> {
        co_await gate->wait();
        co_return list;
    };
    PendingChannelList pending(ask(&answered, season));
    const QVariantMap properties = PlayerLauncher::pageProperties(items(StreamType::series, 1), 0, {}, &pending);
    EXPECT_EQ(properties.value(u"pendingChannels"_s).value<QObject *>(), &pending);

    Rig rig(StreamType::series, 1, 0, {}, &pending);
    EXPECT_EQ(rig.page->items().size(), 1);
    EXPECT_EQ(rig.opened(), QStringList{u"http://tv.example/0.ts"_s});
    answered.complete();
    rig.settle();
    ASSERT_EQ(rig.page->items().size(), 3);
    EXPECT_EQ(rig.page->currentIndex(), 1);
    EXPECT_EQ(rig.opened(), QStringList{u"http://tv.example/0.ts"_s}) << "the playing episode goes on";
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

TEST(PlayerPageController, EverySeekStaysInsideTheStreamAndReadsItsStepAtThePress)
{
    Rig movie(StreamType::movie, 1);
    Box &settings = *movie.session().services().settings;
    movie.player().emitWidth(1280, 720);
    movie.player().emitDuration(600'000);
    movie.screen().toggleControls(); // hidden: left and right seek
    auto lastSeek = [&] {
        movie.settle();
        const QStringList seeks = movie.player().calls().filter(u"seek "_s);
        return seeks.isEmpty() ? QString() : seeks.last();
    };
    struct Press {
        const char *what;
        qint64 durationMs, positionMs;
        std::optional<int> forwardSetting, backwardSetting;
        int key;
        QString seek;
    };
    const Press presses[] = {
        {"the default step", 600'000, 100'000, {}, {}, Qt::Key_Right, u"seek 110000"_s},
        {"the setting changed since", 600'000, 100'000, 30, {}, Qt::Key_Right, u"seek 130000"_s},
        {"backward by its own step", 600'000, 100'000, 30, 5, Qt::Key_Left, u"seek 95000"_s},
        {"past the end lands on the end", 600'000, 596'000, 10, {}, Qt::Key_Right, u"seek 600000"_s},
        {"before the start lands on the start", 600'000, 3'000, {}, 10, Qt::Key_Left, u"seek 0"_s},
        {"no duration yet: the start", 0, 40'000, {}, {}, Qt::Key_Right, u"seek 0"_s},
    };
    for (const Press &press : presses) {
        SCOPED_TRACE(press.what);
        if (press.forwardSetting)
            syncWait(settings.put(Storage::Settings::seekForwardSeconds.name, qint64(*press.forwardSetting)));
        if (press.backwardSetting)
            syncWait(settings.put(Storage::Settings::seekBackwardSeconds.name, qint64(*press.backwardSetting)));
        movie.player().emitDuration(press.durationMs);
        movie.player().emitPosition(press.positionMs);
        ASSERT_TRUE(movie.key(press.key));
        EXPECT_EQ(lastSeek(), press.seek);
    }
    EXPECT_EQ(movie.screen().property("seekBackwardSeconds").toInt(), 10) << "the effect shows the step used";

    // The other ways in: the centre buttons and the floating window, the progress bar.
    syncWait(settings.put(Storage::Settings::seekForwardSeconds.name, qint64(20)));
    movie.player().emitDuration(600'000);
    movie.player().emitPosition(590'000);
    movie.screen().seekRelative(true);
    EXPECT_EQ(lastSeek(), u"seek 600000"_s);
    movie.page->seek(-5'000);
    EXPECT_EQ(lastSeek(), u"seek 0"_s);
    movie.page->seek(900'000);
    EXPECT_EQ(lastSeek(), u"seek 600000"_s);
}

TEST(PlayerPageController, TheSessionsStateReachesThePage)
{
    Rig rig(StreamType::live, 3);
    QSignalSpy state(rig.page.get(), &PlayerPageController::stateChanged);
    QSignalSpy playback(rig.page.get(), &PlayerPageController::playbackChanged);

    rig.session().setReconnecting(true);
    rig.session().setReconnectAttempts(2);
    EXPECT_TRUE(rig.page->reconnecting());
    // Nothing has played yet: the connecting panel counts the tries, not the alert.
    EXPECT_FALSE(rig.screen().reconnectAlertShown());
    EXPECT_TRUE(rig.screen().connectingShown());
    EXPECT_EQ(rig.screen().reconnectText(), u"Reconnecting (2/5)"_s);
    rig.session().setShowError(true);
    EXPECT_TRUE(rig.page->showError());
    EXPECT_FALSE(rig.screen().reconnectAlertShown()); // the overlay covers the alert
    EXPECT_FALSE(rig.screen().connectingShown());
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
    // The automatic hide of a live channel raises the zap HUD on the screen, once the
    // controls have faded out.
    EXPECT_FALSE(rig.screen().zapHudShown());
    rig.advance(PlayerScreenModel::kControlsFadeMs);
    EXPECT_TRUE(rig.screen().zapHudShown());
    rig.advance(PlayerScreenModel::kPointerHideMs - PlayerScreenModel::kControlsFadeMs);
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
    panel.screen().setProperty("quickSelectAvailable", true); // a panel to open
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

// Play, close, play again, three times, as a user zaps through a list from the live tab: the
// launcher over a navigator whose stack reports each page at once (as the application's
// does), a page and its session over real libmpv for every open, a live stream from a
// loopback server. Each open, the second and third included, reaches its first frame.
TEST(PlayerPageController, AChannelPlaysAgainAfterItsPlayerClosed)
{
    QTemporaryDir media;
    QFile file(MediaFixtures::path(media.path(), MediaFixtures::Kind::h264AacTs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    HttpTestServer server;
    HttpTestResponse live;
    live.headers = {{"Content-Type", "video/mp2t"}};
    live.body = file.readAll();
    live.chunked = true;
    live.pieceIntervalMs = 40;
    live.pieceSize = int(live.body.size() / 50) + 1; // two seconds at their own pace
    server.route("GET", u"/live/1.ts"_s, live);
    server.route("GET", u"/live/2.ts"_s, live);
    QList<M3UChannel> channels;
    for (int n : {1, 2}) {
        M3UChannel::Fields fields;
        fields.name = u"Channel %1"_s.arg(n);
        fields.url = server.url(u"/live/%1.ts"_s.arg(n)).toString();
        fields.type = StreamType::live;
        channels.append(M3UChannel(fields));
    }

    QTemporaryDir dir;
    BoxStore store;
    store.setHome(dir.path());
    ManualClock clock;
    ManualScheduler scheduler(clock);
    PlayerHistory::PruneClock prune;
    Navigator navigator(clock);
    QQuickItem view;
    navigator.attach(&view);
    PlayerLauncher launcher(navigator, clock);
    QObject keeper; // holds each closed page's session until it has released its player
    QObject home;
    QList<QObject *> pages{&home};
    std::unique_ptr<PlayerPageController> page;
    auto report = [&] { navigator.routeObserver()->update(pages); };
    QObject::connect(&navigator, &Navigator::pushRequested, &view, [&](const QString &, const QVariantMap &properties) {
        PlayerPageController::Setup setup;
        PlayerSession::Services &s = setup.services;
        s.scheduler = &scheduler;
        s.createPlayer = [](const PlayerConfiguration &configuration) -> std::unique_ptr<Player> {
            auto player = MpvPlayer::create(configuration);
            syncWait(player->setProperty(u"ao"_s, u"null"_s));
            player->decodeWithoutSurface();
            return player;
        };
        openSessionBoxes(store, s);
        s.pruneClock = &prune;
        s.popRoute = [&navigator] { navigator.pop(); };
        setup.keeper = &keeper;
        page = std::make_unique<PlayerPageController>(scheduler, std::move(setup));
        page->setInputs(PlayerLauncher::channelsOf(properties.value(u"channels"_s).toList()),
                        properties.value(u"initialIndex"_s).toInt());
        pages.append(page.get());
        report();
        page->start();
    });
    QObject::connect(&navigator, &Navigator::popRequested, &view, [&] {
        pages.removeLast();
        report();
    });
    report();
    auto waitFor = [](const std::function<bool()> &done) {
        QDeadlineTimer deadline(15'000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        return done();
    };

    for (int round = 1; round <= 3; ++round) {
        const int index = round % 2; // the other channel each time
        ASSERT_TRUE(launcher.open(PlayerLauncher::pageProperties(channels, index))) << "open number " << round;
        ASSERT_TRUE(page && page->session());
        ASSERT_TRUE(waitFor([&] { return page->session()->isFirstFrameReady(); }))
            << "open number " << round << ": " << page->session()->lastErrorText().toStdString();
        EXPECT_EQ(server.requests().last().path, u"/live/%1.ts"_s.arg(index + 1));
        page->exit(); // the close button
        EXPECT_EQ(pages.size(), 1) << "the page left the stack";
        page.reset();
        clock.advance(PlayerLaunchGate::kMinimumIntervalMs);
    }
    // Every closed session releases its player and goes.
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return keeper.children().isEmpty();
    }));
}

// Typed numbers are the catalogue's channel numbers: a channel of the player's own list is
// changed to, any other is played from the catalogue's live list; an unknown one says so.
TEST(PlayerPageController, TypedNumbersPlayTheCatalogueChannelOfThatNumber)
{
    QList<M3UChannel> catalogue;
    const QList<std::pair<int, QString>> numbered{
        {101, u"http://tv.example/c101.ts"_s}, {102, u"http://tv.example/1.ts"_s}, {103, u"http://tv.example/c103.ts"_s}};
    for (const auto &[number, url] : numbered) {
        M3UChannel::Fields fields;
        fields.name = u"Channel %1"_s.arg(number);
        fields.url = url;
        fields.type = StreamType::live;
        catalogue.append(M3UChannel(fields));
    }
    Rig rig(StreamType::live, 2, 0, [&](PlayerPageController::Setup &setup) {
        setup.numbering.highest = [] { return 103; };
        setup.numbering.find = [&](int number) -> std::optional<std::pair<int, QString>> {
            for (qsizetype i = 0; i < numbered.size(); ++i) {
                if (numbered[i].first == number)
                    return std::pair<int, QString>{int(i), numbered[i].second};
            }
            return std::nullopt;
        };
        setup.orderedLiveChannels = [&] { return catalogue; };
        setup.liveNumberOf = [&](const M3UChannel &channel) {
            for (const auto &[number, url] : numbered)
                if (url == channel.url())
                    return number;
            return 0;
        };
    });
    QStringList missing;
    QObject::connect(&rig.screen(), &PlayerScreenModel::channelNumberMissing,
                     [&](const QString &, const QString &message) { missing.append(message); });
    const auto type = [&](const QString &digits) {
        for (const QChar digit : digits)
            rig.screen().pressDigit(digit.digitValue());
        rig.advance(3'000);
    };

    type(u"102"_s);
    EXPECT_EQ(rig.session().currentIndex(), 1) << "in the player's own list";
    EXPECT_EQ(rig.session().channels().size(), 2);

    type(u"103"_s);
    EXPECT_EQ(rig.session().currentItem()->url(), u"http://tv.example/c103.ts"_s);
    EXPECT_EQ(rig.session().channels().size(), 3) << "the catalogue's live list became the session's";
    EXPECT_EQ(rig.page->liveNumber(), 103) << "the live information shows the catalogue's number";
    EXPECT_EQ(rig.opened().last(), u"http://tv.example/c103.ts"_s);

    type(u"7"_s);
    EXPECT_EQ(rig.session().currentItem()->url(), u"http://tv.example/c103.ts"_s);
    EXPECT_EQ(missing.size(), 1);
}

// "Open subtitle file" asks the page's own file dialog; the chosen file goes to the player
// by its path. A file of another kind, a cancelled dialog and a page gone meanwhile load
// nothing.
TEST(PlayerPageController, ASubtitleFileIsPickedThroughThePagesDialog)
{
    struct Case {
        const char *what;
        QString answer; // a local file name; empty: cancelled
        bool loads;
    };
    const Case cases[] = {
        {"an srt file", u"film.srt"_s, true},
        {"upper-case extension", u"Film.VTT"_s, true},
        {"another kind typed past the filter", u"notes.txt"_s, false},
        {"cancelled", QString(), false},
    };
    for (const Case &c : cases) {
        Rig rig(StreamType::movie, 1);
        rig.player().emitPlaying(true);
        rig.settle();
        PlayerFilePicker *picker = rig.page->filePicker();
        ASSERT_NE(picker, nullptr);
        QSignalSpy asked(picker, &PlayerFilePicker::requested);
        OptionsSheetModel *sheet = rig.page->options();
        sheet->openOn(u"subtitle"_s);
        int fileRow = -1;
        const QVariantList rows = sheet->property("rows").toList();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).toMap().value(u"key"_s).toString() == u"file"_s)
                fileRow = i;
        }
        ASSERT_GE(fileRow, 0) << c.what;
        sheet->activate(fileRow);
        rig.settle();
        ASSERT_EQ(asked.size(), 1) << c.what;
        EXPECT_TRUE(asked.first().at(0).toString().contains(u"*.srt *.ass *.vtt"_s)) << c.what;
        EXPECT_FALSE(sheet->isOpen()) << c.what << ": the sheet makes way for the dialog";

        const QString path = c.answer.isEmpty() ? QString() : rig.dir.filePath(c.answer);
        picker->answer(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
        rig.settle();
        EXPECT_EQ(rig.player().calls().contains(u"addSubtitleFile "_s + path), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_FALSE(rig.player().calls().join(u'\n').contains(u"addSubtitleFile"_s)) << c.what;
        }
    }

    // The page closes while the dialog is open: the question is answered "none".
    Rig rig(StreamType::movie, 1);
    rig.page->options()->openOn(u"subtitle"_s);
    QPointer<PlayerFilePicker> picker = rig.page->filePicker();
    std::optional<QString> picked{QStringLiteral("unanswered")};
    const auto ask = [](FilePicker *asked, std::optional<QString> *out) -> QCoro::Task<void> {
        QStringList extensions;
        extensions.append(QStringLiteral("srt"));
        *out = co_await asked->pickFile(extensions);
    };
    startDetached(ask(picker.data(), &picked), u"test: "_s);
    rig.settle();
    rig.page.reset();
    rig.settle();
    EXPECT_TRUE(picker.isNull());
    EXPECT_EQ(picked, std::nullopt);
}
