/*
 * Drives the adapter that puts one live tile on top of a player: opening, sound, play and pause,
 * errors and disposal. Most tests inject a factory of fake players and compare the exact calls the
 * adapter makes, because their order matters as much as their presence. Control goes in through
 * awaited adapter methods, and comes back as track changes and errors emitted by the player. The
 * last two tests use the real engine to check what a fake cannot show: a failing stream, the
 * header sent and the options accepted.
 */
#include "playback/live_player_adapter.h"

#include "playback/mpv_player.h"
#include "support/fake_player.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Hands out fake players and keeps a pointer to the last one.
struct FakeFactory {
    // Not owned: the unique_ptr goes to the adapter, so this is valid only while the adapter keeps
    // that player. Tests read it after dispose and so rely on the player outliving that call.
    FakePlayer *last = nullptr;
    std::optional<PlayerConfiguration> configuration;
    // The returned function captures this, so the FakeFactory must stay in place and outlive the
    // adapter; the tests declare it first, which destroys it last.
    LivePlayerAdapter::PlayerFactory factory()
    {
        return [this](const PlayerConfiguration &config) {
            configuration = config;
            auto player = std::make_unique<FakePlayer>();
            last = player.get();
            return player;
        };
    }
};
} // namespace

TEST(LivePlayerAdapter, OpensMutedAndPausedWithTheUserAgent)
{
    FakeFactory players;
    LivePlayerAdapter adapter(players.factory(), [](const QString &) {});
    // The player is created by open, not by the constructor, so a tile that was never opened costs
    // no engine.
    EXPECT_EQ(adapter.player(), nullptr);
    syncWait(adapter.open(u"http://host/live/1.ts"_s, u"Tivalo/1.0"_s));
    ASSERT_TRUE(players.last);
    // 8 * 1024 * 1024 bytes, an 8 MiB buffer for a tile.
    EXPECT_EQ(players.configuration->bufferBytes, 8'388'608);
    EXPECT_EQ(players.configuration->videoOutput, u"null"_s);
    // The volume goes to 0 before the URL is opened, so no sound can escape between the opening
    // and a later mute.
    EXPECT_EQ(players.last->calls(), (QStringList{u"setVolume 0"_s, u"open http://host/live/1.ts"_s}));
    const PlayerMedia &media = players.last->opened().first();
    EXPECT_FALSE(media.play);
    EXPECT_EQ(media.headers, (PlayerHeaders{{u"User-Agent"_s, u"Tivalo/1.0"_s}}));

    syncWait(adapter.volume(true));
    syncWait(adapter.play());
    syncWait(adapter.volume(false));
    syncWait(adapter.pause());
    // mid(2) skips the two calls made by open; the adapter's boolean volume maps to 0 or 100.
    EXPECT_EQ(players.last->calls().mid(2),
        (QStringList{u"setVolume 100"_s, u"play"_s, u"setVolume 0"_s, u"pause"_s}));
}

// A muted tile that shows a picture decodes no sound; the sound track comes back before the
// tile's volume when it gets the sound, and whenever the picture goes (with neither track
// the engine would end the stream). Each step lists the calls it adds.
TEST(LivePlayerAdapter, AMutedTileWithAPictureDecodesNoSound)
{
    FakeFactory players;
    LivePlayerAdapter adapter(players.factory(), [](const QString &) {});
    syncWait(adapter.open(u"http://host/live/1.ts"_s, u"UA"_s));
    ASSERT_TRUE(players.last);
    FakePlayer &player = *players.last;
    // Settles the muted state first, then forgets the calls so far, so the first step starts from
    // an empty list.
    syncWait(adapter.volume(false));
    player.clearCalls();
    // Builds an action that reports the given tracks as current, where "no" stands for no track.
    // The text pointers are copied into it, which is enough because string literals live for the
    // whole program.
    const auto showing = [&](const char *video, const char *audio) {
        return [&player, video, audio] {
            PlayerTrackSelection selection;
            selection.video = PlayerTrack{QString::fromLatin1(video), {}, {}};
            selection.audio = PlayerTrack{QString::fromLatin1(audio), {}, {}};
            player.emitCurrentTracks(selection);
        };
    };
    struct Step {
        const char *what;
        std::function<void()> act;
        QStringList calls;
    };
    // The steps share one adapter and must run in this order, since each starts from the state the
    // former left. Repeating the picture adds no call because the sound track is already off; on
    // muting, the volume drops before the track goes, the reverse of unmuting.
    const Step steps[] = {
        {"a muted radio channel keeps its sound track", showing("no", "1"), {}},
        {"the picture shows on a muted tile", showing("1", "1"), {u"setAudioTrack no"_s}},
        {"the same picture again", showing("1", "no"), {}},
        {"the tile gets the sound", [&] { syncWait(adapter.volume(true)); },
         {u"setAudioTrack auto"_s, u"setVolume 100"_s}},
        {"another sound track chosen meanwhile", showing("1", "2"), {}},
        {"the sound moves away", [&] { syncWait(adapter.volume(false)); }, {u"setVolume 0"_s, u"setAudioTrack no"_s}},
        {"the picture goes while muted", showing("no", "no"), {u"setAudioTrack auto"_s}},
        {"the picture comes back", showing("1", "1"), {u"setAudioTrack no"_s}},
        {"released tiles follow no tracks", [&] {
             // The track change after dispose would otherwise bring setAudioTrack auto, as it did
             // when the picture went earlier; only release may appear.
             syncWait(adapter.dispose());
             showing("no", "no")();
         }, {u"release"_s}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        player.clearCalls();
        step.act();
        // Track changes may be handled through the event loop, so pending events run before the
        // calls are compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(player.calls(), step.calls);
    }
}

TEST(LivePlayerAdapter, DoesNothingBeforeOpenAndAfterDispose)
{
    FakeFactory players;
    int errors = 0;
    QString reason;
    LivePlayerAdapter adapter(players.factory(), [&](const QString &message) {
        ++errors;
        reason = message;
    });
    // Without a player these calls must still complete, and must not create one.
    syncWait(adapter.volume(true));
    syncWait(adapter.play());
    syncWait(adapter.pause());
    EXPECT_EQ(players.last, nullptr);

    syncWait(adapter.open(u"http://host/1.ts"_s, u"UA"_s));
    players.last->emitError(u"boom"_s);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(reason, u"boom"_s) << "the player's error goes with it";
    syncWait(adapter.dispose());
    // Disposing twice is allowed, but the player may be released only once.
    syncWait(adapter.dispose());
    EXPECT_EQ(players.last->calls().count(u"release"_s), 1);
    players.last->emitError(u"late"_s);
    EXPECT_EQ(errors, 1) << "a disposed tile hears no errors";
    syncWait(adapter.open(u"http://host/2.ts"_s, u"UA"_s));
    syncWait(adapter.play());
    EXPECT_EQ(players.last->opened().size(), 1);
}

TEST(LivePlayerAdapter, DisposeWhileOpenWaitsForTheVolumeNeverOpensTheUrl)
{
    FakeFactory players;
    auto makeFake = players.factory();
    LivePlayerAdapter adapter([&](const PlayerConfiguration &config) {
        auto player = makeFake(config);
        // The hold has to be set inside the factory: open sets the volume right after creating the
        // player, so any later point would miss that call.
        players.last->hold(u"setVolume"_s);
        return player;
    }, [](const QString &) {});
    bool finished = false;
    // A named lambda: a coroutine's captures live in the lambda object, which must outlive it.
    auto body = [&]() -> QCoro::Task<void> {
        co_await adapter.open(u"http://host/1.ts"_s, u"UA"_s);
        finished = true;
    };
    // The task starts at once and runs until the held setVolume suspends it, so the player already
    // exists while open is unfinished.
    auto opening = body();
    ASSERT_TRUE(players.last);
    EXPECT_FALSE(finished);
    syncWait(adapter.dispose());
    // Resumes open after the tile was disposed. It must notice this after its wait, skip the URL
    // and still finish, or its caller would wait forever.
    players.last->releaseHeld();
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(players.last->opened().isEmpty()) << "the URL was opened after dispose";
}

TEST(LivePlayerAdapter, AFailingOpenReachesTheCaller)
{
    FakeFactory players;
    LivePlayerAdapter adapter(players.factory(), [](const QString &) {});
    EXPECT_THROW(syncWait(adapter.open(u"file:///etc/passwd"_s, u"UA"_s)), PlayerError);
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void.
    LivePlayerAdapter noEngine([](const PlayerConfiguration &) -> std::unique_ptr<Player> {
        throw PlayerError("no engine");
    }, [](const QString &) {});
    EXPECT_THROW(syncWait(noEngine.open(u"http://host/1.ts"_s, u"UA"_s)), PlayerError);
}

TEST(LivePlayerAdapter, ATileOfTheRealEngineReportsAStreamThatFails)
{
    HttpTestServer server;
    server.route("GET", u"/gone.ts"_s, HttpTestResponse{404, {}, "gone"});
    int errors = 0;
    LivePlayerAdapter adapter([](const PlayerConfiguration &config) -> std::unique_ptr<Player> {
        return MpvPlayer::create(config);
    }, [&](const QString &) { ++errors; });
    syncWait(adapter.open(server.url(u"/gone.ts"_s).toString(), u"Tivalo/1.0"_s));
    // Waits up to ten seconds, running events in slices of up to 20 ms; the loop ends at the first
    // error, so only a failure takes the full time.
    QDeadlineTimer deadline(10000);
    while (errors == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(errors, 1);
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().first().header("User-Agent"), "Tivalo/1.0");
    syncWait(adapter.dispose());
}

// The engine skips an option it does not know without a word, and refuses a value it cannot
// read: every option a tile sets must read back from a real engine as set, and the player
// screen's engine keeps its full drawing.
TEST(LivePlayerAdapter, TheRealEngineTakesEveryOptionOfATile)
{
    const PlayerConfiguration tile = LivePlayerAdapter::configuration();
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(tile.engineOptions.isEmpty());
    auto player = MpvPlayer::create(tile);
    for (const auto &[name, value] : tile.engineOptions)
        EXPECT_EQ(syncWait(player->getProperty(name)), value) << name.toStdString();
    // A default configuration stands for the player screen: the loop filter setting must remain at
    // the engine's default there.
    auto screen = MpvPlayer::create(PlayerConfiguration{});
    EXPECT_EQ(syncWait(screen->getProperty(u"vd-lavc-skiploopfilter"_s)), u"default"_s);
    syncWait(player->release());
    syncWait(screen->release());
}
