#include "screens/live/multiview_model.h"

#include "playback/mpv_player.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_player.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/arrow_reach.h"
#include "support/profile_fixture.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "support/sync_wait.h"
#include "ui/app_lifecycle.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

M3UChannel wallChannel(const QString &name, const QString &url = {})
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = url.isEmpty() ? u"http://127.0.0.1:9/live/"_s + name + u".ts"_s : url;
    f.group = u"News"_s;
    f.type = StreamType::live;
    return M3UChannel(f);
}

CatalogRef wallRef(std::vector<M3UChannel> channels)
{
    auto list = std::make_shared<const std::vector<M3UChannel>>(std::move(channels));
    std::vector<CatalogItem> items;
    for (const M3UChannel &channel : *list)
        items.emplace_back(&channel);
    return CatalogRef(shareWithOwners(std::move(items), {list}), false);
}

QStringList wallNames(const MultiviewSelectionModel &model, int role = MultiviewSelectionModel::NameRole)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.append(model.data(model.index(i), role).toString());
    return out;
}

// Hands out one fake player per tile; a test sets up a tile's player before it opens
// (failing or held operations) through `prepare`.
struct WallPlayers {
    std::vector<QPointer<FakePlayer>> made;
    std::function<void(int tile, FakePlayer &)> prepare;
    LivePlayerAdapter::PlayerFactory factory()
    {
        return [this](const PlayerConfiguration &) {
            auto player = std::make_unique<FakePlayer>();
            if (prepare)
                prepare(int(made.size()), *player);
            made.emplace_back(player.get());
            return player;
        };
    }
};

void waitForWall(MultiviewModel &wall)
{
    QSignalSpy done(&wall, &MultiviewModel::openDone);
    for (int i = 0; i < 600 && !wall.openFinished(); ++i)
        done.wait(100);
    ASSERT_TRUE(wall.openFinished());
}

// Runs the event loop until `condition` holds, for at most 30 s (the real engine on a loaded
// machine answers slowly).
void settleWall(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

TEST(MultiviewSelection, PicksUpToFourPlaysOnlyTwoOrFourAndReTickingMovesLast)
{
    std::vector<std::vector<M3UChannel>> opened;
    MultiviewSelectionModel::Dependencies deps;
    deps.openWall = [&](std::vector<M3UChannel> channels) { opened.push_back(std::move(channels)); };
    MultiviewSelectionModel model(deps);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setChannels(wallRef({wallChannel(u"Alpha"_s), wallChannel(u"Beta"_s), wallChannel(u"Gamma"_s),
                               wallChannel(u"Delta"_s), wallChannel(u"Epsilon"_s)}));
    ASSERT_EQ(model.rowCount(), 5);

    model.toggle(0);
    model.toggle(1);
    EXPECT_TRUE(model.canPlay());
    model.toggle(2);
    EXPECT_EQ(model.picked(), 3);
    EXPECT_FALSE(model.canPlay()) << "three tiles are not offered";
    model.play();
    EXPECT_TRUE(opened.empty());

    model.toggle(3);
    EXPECT_TRUE(model.canPlay());
    EXPECT_EQ(wallNames(model, MultiviewSelectionModel::EnabledRole),
              (QStringList{u"true"_s, u"true"_s, u"true"_s, u"true"_s, u"false"_s}));
    model.toggle(4);
    EXPECT_EQ(model.picked(), 4) << "a fifth pick is refused";

    // Unticking Alpha and ticking it again puts it last.
    model.toggle(0);
    EXPECT_EQ(wallNames(model, MultiviewSelectionModel::EnabledRole),
              (QStringList{u"true"_s, u"true"_s, u"true"_s, u"true"_s, u"true"_s}));
    model.toggle(0);
    model.play();
    ASSERT_EQ(opened.size(), 1u);
    QStringList order;
    for (const M3UChannel &channel : opened[0])
        order.append(channel.name());
    EXPECT_EQ(order, (QStringList{u"Beta"_s, u"Gamma"_s, u"Delta"_s, u"Alpha"_s}));
}

TEST(MultiviewSelection, FilterIsLowerCasedAndChannelsSharingAUrlAreOnePick)
{
    MultiviewSelectionModel model(MultiviewSelectionModel::Dependencies{});
    model.setChannels(wallRef({wallChannel(u"BBC One"_s, u"http://127.0.0.1:9/same.ts"_s), wallChannel(u"CNN"_s),
                               wallChannel(u"bbc one hd"_s, u"http://127.0.0.1:9/same.ts"_s)}));
    model.setFilter(u"BBC"_s);
    EXPECT_EQ(model.filter(), u"bbc"_s);
    EXPECT_EQ(wallNames(model), (QStringList{u"BBC One"_s, u"bbc one hd"_s}));

    model.toggle(1);
    EXPECT_EQ(wallNames(model, MultiviewSelectionModel::CheckedRole), (QStringList{u"true"_s, u"true"_s}));
    EXPECT_EQ(model.picked(), 1);
    ASSERT_EQ(model.selection().size(), 1u);
    EXPECT_EQ(model.selection()[0].name(), u"bbc one hd"_s);

    model.setFilter(QString());
    EXPECT_EQ(wallNames(model, MultiviewSelectionModel::CheckedRole), (QStringList{u"true"_s, u"false"_s, u"true"_s}));
    model.toggle(0); // unticks the shared URL
    EXPECT_EQ(model.picked(), 0);
}

TEST(MultiviewWall, GridFollowsTheShapeOfTheSpace)
{
    const struct {
        int tiles;
        double width, height;
        int columns, rows;
        double aspect;
    } cases[] = {
        {2, 1280, 640, 2, 1, 1.0},  // side by side
        {4, 1280, 720, 2, 2, 640.0 / 360.0},
        {4, 800, 800, 2, 2, 1.0},   // square counts as wide
        {2, 720, 1280, 1, 2, 720.0 / 640.0},
        {4, 600, 1200, 1, 4, 2.0},  // portrait: one column
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tiles << " in " << c.width << "x" << c.height);
        const MultiviewModel::Grid grid = MultiviewModel::gridFor(c.tiles, c.width, c.height);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_DOUBLE_EQ(grid.aspect, c.aspect);
    }
}

TEST(MultiviewWall, OpensTilesInOrderAFailedTileDoesNotStopTheOthers)
{
    ProfileFixture user;
    WallPlayers players;
    players.prepare = [](int tile, FakePlayer &player) {
        if (tile == 1)
            player.fail(u"open"_s, u"404"_s);
    };
    MultiviewModel::Dependencies deps;
    deps.playerFactory = players.factory();
    deps.settings = user.settingsBox.get();
    MultiviewModel wall(deps);
    QAbstractItemModelTester tester(&wall, QAbstractItemModelTester::FailureReportingMode::Warning);
    wall.setChannelList({wallChannel(u"A"_s), wallChannel(u"B"_s), wallChannel(u"C"_s), wallChannel(u"D"_s)});
    wall.start();
    waitForWall(wall);

    ASSERT_EQ(players.made.size(), 4u);
    EXPECT_TRUE(wall.isReady(0));
    EXPECT_TRUE(wall.isFailed(1));
    EXPECT_FALSE(wall.isReady(1));
    EXPECT_TRUE(wall.isReady(2));
    EXPECT_TRUE(wall.isReady(3));
    EXPECT_TRUE(players.made[1]->isReleased()) << "a tile that failed to open lets its player go";
    // Tile 0 has the sound; every tile starts muted and plays while the app is in front.
    EXPECT_EQ(players.made[0]->calls(),
              (QStringList{u"setVolume 0"_s, u"open http://127.0.0.1:9/live/A.ts"_s, u"setVolume 100"_s, u"play"_s}));
    EXPECT_EQ(players.made[3]->calls(),
              (QStringList{u"setVolume 0"_s, u"open http://127.0.0.1:9/live/D.ts"_s, u"setVolume 0"_s, u"play"_s}));
    // Without `user_agent` in the settings box the streams go out as "Tivalo".
    EXPECT_EQ(players.made[2]->opened().first().headers, (PlayerHeaders{{u"User-Agent"_s, u"Tivalo"_s}}));
    EXPECT_EQ(wall.data(wall.index(1), MultiviewModel::FailedRole).toBool(), true);
    EXPECT_EQ(wall.data(wall.index(0), MultiviewModel::AudioRole).toBool(), true);

    // A ready tile that reports an error later shows the error and cannot take the sound.
    players.made[2]->emitError(u"stream ended"_s);
    EXPECT_TRUE(wall.isFailed(2));
    wall.selectAudio(2);
    wall.selectAudio(1);
    EXPECT_FALSE(wall.isSwitching());
    EXPECT_EQ(wall.audioTile(), 0);
    wall.stop();
    for (const QPointer<FakePlayer> &player : players.made)
        settleWall([&] { return !player || player->isReleased(); });
    for (const QPointer<FakePlayer> &player : players.made)
        EXPECT_TRUE(!player || player->isReleased());
}

TEST(MultiviewWall, StoredUserAgentIsSent)
{
    ProfileFixture user;
    syncWait(user.settingsBox->put(QString(Storage::Settings::userAgent.name), u"Custom/2"_s));
    WallPlayers players;
    MultiviewModel::Dependencies deps;
    deps.playerFactory = players.factory();
    deps.settings = user.settingsBox.get();
    MultiviewModel wall(deps);
    wall.setChannelList({wallChannel(u"A"_s), wallChannel(u"B"_s)});
    EXPECT_EQ(wall.userAgent(), u"Custom/2"_s);
    wall.start();
    waitForWall(wall);
    EXPECT_EQ(players.made[1]->opened().first().headers, (PlayerHeaders{{u"User-Agent"_s, u"Custom/2"_s}}));
}

TEST(MultiviewWall, LeavingWhileATileOpensReleasesItAndOpensNoMore)
{
    WallPlayers players;
    players.prepare = [](int tile, FakePlayer &player) {
        if (tile == 1)
            player.hold(u"open"_s);
    };
    MultiviewModel::Dependencies deps;
    deps.playerFactory = players.factory();
    auto wall = std::make_unique<MultiviewModel>(deps);
    wall->setChannelList({wallChannel(u"A"_s), wallChannel(u"B"_s), wallChannel(u"C"_s), wallChannel(u"D"_s)});
    wall->start();
    settleWall([&] { return players.made.size() == 2 && players.made[1]->calls().size() == 2; });
    ASSERT_EQ(players.made.size(), 2u);
    EXPECT_TRUE(wall->isReady(0));

    QPointer<FakePlayer> opening = players.made[1];
    wall.reset(); // the page goes away mid-open
    opening->releaseHeld();
    settleWall([&] { return !opening || opening->isReleased(); });
    EXPECT_TRUE(!opening || opening->isReleased());
    EXPECT_EQ(players.made.size(), 2u) << "no further tile is opened";
}

TEST(MultiviewWall, SoundMovesOnlyToReadyTilesOneSwitchAtATime)
{
    WallPlayers players;
    players.prepare = [](int tile, FakePlayer &player) {
        if (tile == 3)
            player.hold(u"open"_s);
    };
    MultiviewModel::Dependencies deps;
    deps.playerFactory = players.factory();
    MultiviewModel wall(deps);
    wall.setChannelList({wallChannel(u"A"_s), wallChannel(u"B"_s), wallChannel(u"C"_s), wallChannel(u"D"_s)});
    wall.start();
    settleWall([&] { return players.made.size() == 4; });
    ASSERT_EQ(players.made.size(), 4u);

    wall.selectAudio(3); // still loading
    EXPECT_FALSE(wall.isSwitching());
    EXPECT_EQ(wall.audioTile(), 0);

    for (const QPointer<FakePlayer> &player : players.made)
        player->clearCalls();
    players.made[0]->hold(u"setVolume"_s);
    wall.selectAudio(2);
    EXPECT_TRUE(wall.isSwitching());
    wall.selectAudio(1); // ignored while the sound moves
    players.made[0]->releaseHeld();
    settleWall([&] { return !wall.isSwitching(); });
    EXPECT_EQ(wall.audioTile(), 2);
    // Every opened tile is muted first, then the chosen one gets the sound.
    EXPECT_EQ(players.made[0]->calls(), QStringList{u"setVolume 0"_s});
    EXPECT_EQ(players.made[1]->calls(), QStringList{u"setVolume 0"_s});
    EXPECT_EQ(players.made[2]->calls(), (QStringList{u"setVolume 0"_s, u"setVolume 100"_s}));
    EXPECT_EQ(wall.data(wall.index(2), MultiviewModel::AudioRole).toBool(), true);
    EXPECT_EQ(wall.data(wall.index(0), MultiviewModel::AudioRole).toBool(), false);
    players.made[3]->releaseHeld();
    waitForWall(wall);
    EXPECT_TRUE(wall.isReady(3));
    EXPECT_EQ(players.made[3]->volume(), 0);
    EXPECT_EQ(players.made[3]->calls().last(), u"play"_s);
}

TEST(MultiviewWall, BackgroundPausesReadyTilesAndResumePlaysThem)
{
    WallPlayers players;
    players.prepare = [](int tile, FakePlayer &player) {
        if (tile == 1)
            player.fail(u"open"_s);
    };
    AppLifecycle lifecycle;
    MultiviewModel::Dependencies deps;
    deps.playerFactory = players.factory();
    deps.lifecycle = &lifecycle;
    MultiviewModel wall(deps);
    wall.setChannelList({wallChannel(u"A"_s), wallChannel(u"B"_s)});
    wall.start();
    waitForWall(wall);
    players.made[0]->clearCalls();

    // Going away steps through inactive, hidden and paused: each step pauses the ready tile.
    lifecycle.applicationStateChanged(Qt::ApplicationHidden);
    settleWall([&] { return players.made[0]->calls().contains(u"pause"_s); });
    EXPECT_FALSE(wall.active());
    EXPECT_FALSE(players.made[0]->calls().isEmpty());
    EXPECT_EQ(players.made[0]->calls().count(u"pause"_s), players.made[0]->calls().size());
    EXPECT_TRUE(players.made[1]->isReleased()) << "the failed tile's player is gone";

    players.made[0]->clearCalls();
    lifecycle.applicationStateChanged(Qt::ApplicationActive);
    settleWall([&] { return players.made[0]->calls().contains(u"play"_s); });
    EXPECT_TRUE(wall.active());
    EXPECT_EQ(players.made[0]->calls(), QStringList{u"play"_s});
}

TEST(MultiviewWall, TilesOpenedInTheBackgroundStayPaused)
{
    WallPlayers players;
    AppLifecycle lifecycle;
    lifecycle.applicationStateChanged(Qt::ApplicationHidden);
    MultiviewModel::Dependencies deps;
    deps.playerFactory = players.factory();
    deps.lifecycle = &lifecycle;
    MultiviewModel wall(deps);
    wall.setChannelList({wallChannel(u"A"_s), wallChannel(u"B"_s)});
    wall.start();
    waitForWall(wall);
    EXPECT_FALSE(players.made[1]->calls().contains(u"play"_s));
    lifecycle.applicationStateChanged(Qt::ApplicationActive);
    settleWall([&] { return players.made[1]->calls().contains(u"play"_s); });
    EXPECT_TRUE(players.made[1]->calls().contains(u"play"_s));
}

// The wall on the real engine: four loopback streams, one answering 404. The three others
// come up, the failing one shows the playback error, and the sound moves from tile to tile
// as the engines report it back.
TEST(MultiviewWall, FourRealTilesOneFailingAndTheSoundMoves)
{
    QTemporaryDir media;
    QFile file(MediaFixtures::path(media.path(), MediaFixtures::Kind::h264AacTs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stream = file.readAll();
    HttpTestServer server;
    for (const QString &name : {u"a"_s, u"b"_s, u"d"_s})
        server.route("GET", u"/"_s + name + u".ts"_s, HttpTestResponse{200, {{"Content-Type", "video/mp2t"}}, stream});
    server.route("GET", u"/c.ts"_s, HttpTestResponse{404, {}, "gone"});

    MultiviewModel::Dependencies deps;
    // Decoding as if a surface were attached, into the null sound output: on a machine without
    // a sound device, a player without a picture has nothing left to play and ends the item.
    deps.playerFactory = [](const PlayerConfiguration &config) -> std::unique_ptr<Player> {
        auto player = MpvPlayer::create(config);
        syncWait(player->setProperty(u"ao"_s, u"null"_s));
        player->decodeWithoutSurface();
        return player;
    };
    MultiviewModel wall(deps);
    std::vector<M3UChannel> channels;
    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s, u"d"_s})
        channels.push_back(wallChannel(name.toUpper(), server.url(u"/"_s + name + u".ts"_s).toString()));
    wall.setChannelList(std::move(channels));
    wall.start();
    waitForWall(wall);
    const QDeadlineTimer deadline(20000);
    while (!wall.isFailed(2) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(wall.isFailed(2));
    for (int tile : {0, 1, 3}) {
        EXPECT_TRUE(wall.isReady(tile)) << "tile " << tile;
        EXPECT_FALSE(wall.isFailed(tile)) << "tile " << tile;
    }
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().first().header("User-Agent"), "Tivalo");

    const auto volumeOf = [&](int tile) {
        return syncWait(wall.adapter(tile)->player()->getProperty(u"volume"_s)).toDouble();
    };
    EXPECT_EQ(volumeOf(0), 100);
    EXPECT_EQ(volumeOf(3), 0);
    // The muted tiles show their picture without decoding their sound; the sound's tile
    // decodes it.
    const auto soundTrackOf = [&](int tile) { return syncWait(wall.adapter(tile)->player()->getProperty(u"aid"_s)); };
    const auto soundDecodedOnlyBy = [&](int chosen) {
        for (int tile : {0, 1, 3}) {
            if ((soundTrackOf(tile) != u"no"_s) != (tile == chosen))
                return false;
        }
        return true;
    };
    settleWall([&] { return soundDecodedOnlyBy(0); });
    EXPECT_TRUE(soundDecodedOnlyBy(0)) << soundTrackOf(0).toStdString() << " " << soundTrackOf(1).toStdString();
    wall.selectAudio(2); // failed: keeps the sound where it is
    EXPECT_FALSE(wall.isSwitching());
    wall.selectAudio(3);
    settleWall([&] { return !wall.isSwitching(); });
    ASSERT_EQ(wall.audioTile(), 3);
    EXPECT_EQ(volumeOf(0), 0);
    EXPECT_EQ(volumeOf(1), 0);
    EXPECT_EQ(volumeOf(3), 100);
    settleWall([&] { return soundDecodedOnlyBy(3); });
    EXPECT_TRUE(soundDecodedOnlyBy(3)) << soundTrackOf(0).toStdString() << " " << soundTrackOf(3).toStdString();
    // The tile that got the sound goes on playing with it.
    settleWall([&] { return !syncWait(wall.adapter(3)->player()->getProperty(u"audio-codec-name"_s)).isEmpty(); });
    EXPECT_FALSE(syncWait(wall.adapter(3)->player()->getProperty(u"audio-codec-name"_s)).isEmpty());
    EXPECT_FALSE(wall.isFailed(3));
    wall.stop();
    settleWall([&] { return wall.adapter(0)->isDisposed() && wall.adapter(0)->player()->isReleased(); });
}

// FFmpeg's lines reach the players through one engine handle, and the tiles of a wall often
// play from one server: a tile that cannot connect fails alone, and the tiles playing
// meanwhile stay up. Each case fails some tiles in its own way; the tiles playing a stream of
// the loopback server must come up, decode pictures and stay up. The tiles ask for hardware
// decoding, as a tile's picture does: on a machine without it FFmpeg's decoder lines tell
// every tile that the software decoder takes over, and a tile that missed them would take
// that for a failure.
TEST(MultiviewWall, RealTileFailuresStayWithTheirTile)
{
    QTemporaryDir media;
    QFile file(MediaFixtures::path(media.path(), MediaFixtures::Kind::h264AacTs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stream = file.readAll();
    HttpTestServer server;
    server.route("GET", u"/live.ts"_s, HttpTestResponse{200, {{"Content-Type", "video/mp2t"}}, stream});
    const QString live = server.url(u"/live.ts"_s).toString();
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString closed = u"http://127.0.0.1:%1/live.ts"_s.arg(probe.serverPort());
    probe.close();
    const QString unknown = u"http://channel.invalid/live.ts"_s;

    struct Case {
        const char *name;
        QStringList urls;
        QList<int> failing;
    };
    const Case cases[] = {
        // "Connection to tcp://127.0.0.1:<port> failed": the host of every tile.
        {"a closed port of the tiles' host", {live, live, closed, live}, {2}},
        // "Failed to resolve hostname channel.invalid" names both tiles on that host, so
        // it goes to neither; each fails by its own engine's lines.
        {"two tiles on a host that does not resolve", {live, unknown, unknown, live}, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MultiviewModel::Dependencies deps;
        deps.playerFactory = [](const PlayerConfiguration &config) -> std::unique_ptr<Player> {
            auto player = MpvPlayer::create(config);
            syncWait(player->setProperty(u"ao"_s, u"null"_s));
            syncWait(player->setProperty(u"hwdec"_s, u"auto"_s));
            player->decodeWithoutSurface();
            return player;
        };
        MultiviewModel wall(deps);
        std::vector<M3UChannel> channels;
        for (const QString &url : c.urls)
            channels.push_back(wallChannel(u"T"_s + QString::number(channels.size()), url));
        wall.setChannelList(std::move(channels));
        wall.start();
        waitForWall(wall);
        settleWall([&] {
            for (int tile = 0; tile < 4; ++tile) {
                if (c.failing.contains(tile) ? !wall.isFailed(tile)
                                             : !wall.isReady(tile) || !wall.adapter(tile)->player()->width())
                    return false;
            }
            return true;
        });
        // Lines that come late.
        settleWall([] { return false; }, 1000);
        for (int tile = 0; tile < 4; ++tile) {
            EXPECT_EQ(wall.isFailed(tile), c.failing.contains(tile)) << "tile " << tile;
            if (!c.failing.contains(tile)) {
                EXPECT_TRUE(wall.isReady(tile)) << "tile " << tile;
            }
        }
        wall.stop();
        settleWall([&] {
            for (int tile = 0; tile < 4; ++tile) {
                if (!wall.adapter(tile)->isDisposed())
                    return false;
            }
            return true;
        });
    }
}

namespace {

// With TIVALO_BROWSE_SHOTS set to a folder, the scene is also saved there as a picture.
void saveWallShot(QmlScene &scene, const QString &name)
{
    const QString folder = qEnvironmentVariable("TIVALO_BROWSE_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    scene.window()->grabWindow().save(folder + u'/' + name + u".png"_s);
}

QStringList wallTexts(QQuickItem *item, const QString &text)
{
    QStringList out;
    if (!item->isVisible())
        return out;
    if (item->property("text").toString() == text)
        out.append(text);
    for (QQuickItem *child : item->childItems())
        out.append(wallTexts(child, text));
    return out;
}

} // namespace

// A remote on a long channel list: going down never ends, so Right on any row reaches Play
// once it can start the wall, and Left or Up on Play comes back to that row.
TEST(MultiviewViews, RightReachesPlayFromAnyRowOfALongList)
{
    MultiviewSelectionModel picker(MultiviewSelectionModel::Dependencies{});
    std::vector<M3UChannel> many;
    for (int n = 0; n < 3000; ++n)
        many.push_back(wallChannel(u"Kanal %1"_s.arg(n)));
    picker.setChannels(wallRef(many));
    for (const bool tv : {true, false}) {
        QmlScene scene;
        scene.engine()->rootContext()->setContextProperty(u"pickerModel"_s, &picker);
        const QString qml = u"import QtQuick\nimport Tivalo\nAppFrame { tvMode: %1\nMultiviewSelectionScreen { "
                            "anchors.fill: parent; tvMode: %1; picker: pickerModel } }"_s.arg(tv ? u"true"_s : u"false"_s);
        ASSERT_NE(scene.load(qml.toUtf8(), 1920, 1080), nullptr) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        auto *list = qobject_cast<QQuickItem *>(scene.item(u"multiview_list"_s));
        QQuickItem *play = scene.item(u"multiview_play"_s);
        ASSERT_TRUE(list && play);
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, 3));
        ASSERT_TRUE(row);
        row->forceActiveFocus();
        // Play cannot start yet: Right leaves the keyboard on the row.
        scene.tap(Qt::Key_Right);
        EXPECT_FALSE(play->hasActiveFocus()) << (tv ? "tv" : "desktop");
        picker.toggle(0);
        picker.toggle(1);
        row->forceActiveFocus();
        scene.tap(Qt::Key_Right);
        EXPECT_TRUE(play->hasActiveFocus()) << (tv ? "tv" : "desktop");
        scene.tap(Qt::Key_Up);
        ASSERT_TRUE(scene.window()->activeFocusItem());
        EXPECT_EQ(scene.window()->activeFocusItem()->property("name").toString(), u"Kanal 3"_s);
        scene.tap(Qt::Key_Right);
        scene.tap(Qt::Key_Left);
        ASSERT_TRUE(scene.window()->activeFocusItem());
        EXPECT_EQ(scene.window()->activeFocusItem()->property("name").toString(), u"Kanal 3"_s);
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        picker.toggle(0);
        picker.toggle(1);
    }
}

// Both pages as QML draws them in TV mode: the picker's rows and Play, and the wall's tiles,
// are reached with the arrows; a failed tile shows the playback error and OK on a ready tile
// moves the sound there.
TEST(MultiviewViews, PickerAndWallInTvMode)
{
    MultiviewSelectionModel picker(MultiviewSelectionModel::Dependencies{});
    picker.setChannels(wallRef({wallChannel(u"<b>Alpha</b>"_s), wallChannel(u"Beta"_s), wallChannel(u"Gamma"_s)}));
    picker.toggle(0);
    picker.toggle(1);
    {
        QmlScene scene;
        scene.engine()->rootContext()->setContextProperty(u"pickerModel"_s, &picker);
        ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: true\nMultiviewSelectionScreen { "
                             "anchors.fill: parent; tvMode: true; picker: pickerModel } }",
                             1920, 1080),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        saveWallShot(scene, u"multiview_picker_tv"_s);
        QQuickItem *back = scene.item(u"page_back"_s);
        ASSERT_TRUE(back);
        back->forceActiveFocus();
        EXPECT_EQ(unreachedByArrows(scene, scene.root(), back), QStringList());
        EXPECT_EQ(richTextItems(scene.window()->contentItem()), QStringList());
        EXPECT_EQ(wallTexts(scene.root(), u"Play (2/4)"_s), QStringList{u"Play (2/4)"_s});
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }

    WallPlayers players;
    players.prepare = [](int tile, FakePlayer &player) {
        if (tile == 1)
            player.fail(u"open"_s);
    };
    MultiviewModel::Dependencies deps;
    deps.playerFactory = players.factory();
    MultiviewModel wall(deps);
    wall.setChannelList({wallChannel(u"A"_s), wallChannel(u"B"_s), wallChannel(u"C"_s), wallChannel(u"D"_s)});
    wall.start();
    waitForWall(wall);
    QmlScene scene;
    scene.engine()->rootContext()->setContextProperty(u"wallModel"_s, &wall);
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: true\nMultiviewScreen { "
                         "anchors.fill: parent; tvMode: true; wall: wallModel } }",
                         1280, 720),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    saveWallShot(scene, u"multiview_wall_tv"_s);
    EXPECT_EQ(wallTexts(scene.root(), u"Playback Error"_s), QStringList{u"Playback Error"_s});
    QQuickItem *back = scene.item(u"page_back"_s);
    ASSERT_TRUE(back);
    back->forceActiveFocus();
    EXPECT_EQ(unreachedByArrows(scene, scene.root(), back), QStringList());
    QQuickItem *grid = scene.item(u"multiview_grid"_s);
    ASSERT_TRUE(grid);
    // 2 × 2 on a wide window: the last tile is at the lower right.
    QQuickItem *last = nullptr;
    for (QQuickItem *tile : grid->childItems().constFirst()->childItems())
        if (tile->property("index").toInt() == 3)
            last = tile;
    ASSERT_TRUE(last);
    EXPECT_GT(last->x(), 0);
    EXPECT_GT(last->y(), 0);
    last->forceActiveFocus();
    scene.tap(Qt::Key_Return);
    settleWall([&] { return wall.audioTile() == 3 && !wall.isSwitching(); });
    EXPECT_EQ(wall.audioTile(), 3);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

namespace {
// The tiles' pictures (video items) in tile order.
QList<QQuickItem *> tileSurfaces(QQuickItem *grid)
{
    QList<QQuickItem *> tiles;
    for (QQuickItem *tile : grid->childItems().constFirst()->childItems())
        if (tile->property("index").isValid())
            tiles.append(tile);
    std::sort(tiles.begin(), tiles.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->property("index").toInt() < b->property("index").toInt(); });
    QList<QQuickItem *> surfaces;
    std::function<QQuickItem *(QQuickItem *)> videoIn = [&](QQuickItem *item) -> QQuickItem * {
        if (QByteArray(item->metaObject()->className()).startsWith("VideoItem"))
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = videoIn(child))
                return found;
        return nullptr;
    };
    for (QQuickItem *tile : tiles)
        surfaces.append(videoIn(tile));
    return surfaces;
}

QList<QQuickItem *> itemsNamed(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> out;
    if (item->objectName() == name)
        out.append(item);
    for (QQuickItem *child : item->childItems())
        out += itemsNamed(child, name);
    return out;
}
} // namespace

// A tile's picture takes its player before the open, which waits for the picture's render
// context: a tile that reached its open without one started its stream without a video
// track, and a channel without sound then had nothing to play and failed. Until the tile is
// ready the picture stays covered, under the spinner.
TEST(MultiviewViews, ATilesPictureTakesItsPlayerBeforeTheOpen)
{
    WallPlayers players;
    players.prepare = [](int tile, FakePlayer &player) {
        if (tile == 0)
            player.hold(u"open"_s);
    };
    MultiviewModel::Dependencies deps;
    deps.playerFactory = players.factory();
    MultiviewModel wall(deps);
    wall.setChannelList({wallChannel(u"A"_s), wallChannel(u"B"_s)});
    QmlScene scene;
    scene.engine()->rootContext()->setContextProperty(u"wallModel"_s, &wall);
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: false\nMultiviewScreen { "
                         "anchors.fill: parent; tvMode: false; wall: wallModel } }"),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *grid = scene.item(u"multiview_grid"_s);
    ASSERT_TRUE(grid);
    wall.start();
    settleWall([&] { return players.made.size() == 1 && players.made[0]->calls().size() == 2; });
    ASSERT_EQ(players.made.size(), 1u);
    scene.settle();
    EXPECT_FALSE(wall.isReady(0));
    QList<QQuickItem *> surfaces = tileSurfaces(grid);
    ASSERT_EQ(surfaces.size(), 2);
    ASSERT_TRUE(surfaces[0]);
    EXPECT_EQ(surfaces[0]->property("player").value<QObject *>(), players.made[0].data())
        << "the open runs while the picture has no player";
    EXPECT_TRUE(surfaces[0]->isVisible());
    const QList<QQuickItem *> covers = itemsNamed(grid, u"multiview_opening_cover"_s);
    ASSERT_EQ(covers.size(), 2);
    for (QQuickItem *cover : covers)
        EXPECT_TRUE(cover->isVisible());

    players.made[0]->releaseHeld();
    waitForWall(wall);
    scene.settle();
    EXPECT_TRUE(wall.isReady(0));
    EXPECT_TRUE(wall.isReady(1));
    surfaces = tileSurfaces(grid);
    EXPECT_EQ(surfaces[1]->property("player").value<QObject *>(), players.made[1].data());
    for (QQuickItem *cover : itemsNamed(grid, u"multiview_opening_cover"_s))
        EXPECT_FALSE(cover->isVisible());
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    wall.stop();
}
