/*
 * Drives a PlayerSession through its public calls and checks what reaches the player, the storage
 * boxes, the toasts and the session's own state. All tests but the one for the context build a
 * Rig, which supplies fake players, boxes in a temporary folder and a clock that moves by hand.
 * Two kinds of progress are kept apart: scheduler.advance() moves the clock and fires timers,
 * while settle() runs the Qt event loop so that suspended coroutines go on. A test that waits for
 * a delayed open therefore advances first and settles afterwards. Stored values that an open
 * reads, such as resume positions, have to be put into the boxes before the session starts.
 */
#include "playback/player_session.h"

#include "catalogue/history_key.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "playback/proxy/ts_proxy_service.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_player.h"
#include "support/player_session_fixture.h"
#include "support/sync_wait.h"
#include "support/test_core_context.h"
#include "system/core_context.h"
#include "system/player_session_services.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Name and address follow from type and number alone, so a test gets the expected address by
// calling item() again with the same arguments: item(live, 1) is named "live 1" and its path ends
// in 1.ts. The address also has account segments, which later tests look for in stored text.
M3UChannel item(StreamType type, int n, std::optional<QString> streamId = std::nullopt)
{
    M3UChannel::Fields fields;
    const QString kind = type == StreamType::live ? u"live"_s : type == StreamType::movie ? u"movie"_s : u"series"_s;
    fields.name = u"%1 %2"_s.arg(kind).arg(n);
    fields.url = u"http://tv.example/%1/user/pass/%2.ts"_s.arg(kind).arg(n);
    fields.type = type;
    fields.streamId = streamId;
    return M3UChannel(fields);
}

// Numbers run from 0, so the position in the list equals the item's number and item(type,
// index).url() is the address expected for that index. A count of 0 gives an empty list.
QList<M3UChannel> items(StreamType type, int count)
{
    QList<M3UChannel> list;
    for (int i = 0; i < count; ++i)
        list.append(item(type, i));
    return list;
}

// A session over fake players, real boxes in a temporary folder and the manual clock.
struct Rig {
    // The session gets raw pointers to members of the Rig and lambdas that capture it. The Rig
    // must therefore stay at its place and outlive the session, which is why tests declare it
    // first.
    QTemporaryDir dir;
    BoxStore store;
    ManualClock clock;
    // Built on the clock above, so the clock must be declared before it. advance() is the way the
    // tests let time pass; no real waiting is involved.
    ManualScheduler scheduler{clock};
    PlayerHistory::PruneClock prune;
    // Borrowed pointers in order of creation. The session owns the players, so an entry is valid
    // no longer than the player it points to.
    QList<FakePlayer *> players;
    // Runs before the session receives the new player. A hold set here catches even the first
    // property write, which start() would otherwise already have made.
    std::function<void(FakePlayer &)> preparePlayer;
    int pops = 0;
    QStringList toasts;
    FakeProgramGuide guide;
    std::shared_ptr<Box> settings, downloads, history, historyMeta, historyTs, durations;

    Rig()
    {
        // The home folder must be set before a box is opened, since the boxes are to live in the
        // temporary folder.
        store.setHome(dir.path());
        settings = syncWait(store.openBox(Storage::Boxes::settings.name));
        downloads = syncWait(store.openBox(Storage::Boxes::downloads.name));
        history = syncWait(store.openBox(Storage::Boxes::history.name));
        historyMeta = syncWait(store.openBox(Storage::Boxes::historyMeta.name));
        historyTs = syncWait(store.openBox(Storage::Boxes::historyTs.name));
        durations = syncWait(store.openBox(Storage::Boxes::durations.name));
    }

    // Returns a fresh copy on each call, with the boxes shared and the rest pointing into this
    // Rig. A test that needs a hook, a proxy or another toast function changes its copy before it
    // builds the session.
    PlayerSession::Services services()
    {
        PlayerSession::Services s;
        s.scheduler = &scheduler;
        s.createPlayer = [this](const PlayerConfiguration &) {
            auto player = std::make_unique<FakePlayer>();
            // The pointer is noted before ownership passes to the caller with the return.
            players.append(player.get());
            if (preparePlayer)
                preparePlayer(*player);
            return player;
        };
        s.settings = settings;
        s.downloads = downloads;
        s.history = history;
        s.historyMeta = historyMeta;
        s.historyTs = historyTs;
        s.durations = durations;
        s.pruneClock = &prune;
        s.guide = &guide;
        // History keys in the tests are built with the same "p1". With another profile id, the
        // positions they store would not be the ones the session looks up.
        s.activeProfileId = [] { return u"p1"_s; };
        s.popRoute = [this] { ++pops; };
        // Title and message are joined with a slash, so one string checks both, as in
        // "sleepTimer/turnedOff".
        s.successToast = [this](QString title, QString message) { toasts.append(title + u'/' + message); };
        return s;
    }

    // On return the first open has gone as far as it can without the clock moving. For an ordinary
    // item this means that the player has been opened, live items included; the delay for live
    // items applies to later changes.
    std::unique_ptr<PlayerSession> start(QList<M3UChannel> channels, int index = 0, QList<M3UChannel> fallback = {})
    {
        auto session = std::make_unique<PlayerSession>(PlayerSession::Inputs{channels, index, fallback}, services());
        session->start();
        settle();
        return session;
    }

    // Lets queued continuations (the open's yield to the event loop) run.
    static void settle()
    {
        // A continuation that runs in one round can post the next event, so a single pass may stop
        // halfway. Six rounds are a fixed bound, and the manual clock does not move meanwhile.
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    // The newest player. The list must not be empty, so tests without an open check rig.players
    // instead.
    FakePlayer &player() { return *players.last(); }

    // Collects the opens of all players, by player and then in order of opening, so an unwanted
    // second open shows up even if it went to another player.
    QStringList openedUrls() const
    {
        QStringList urls;
        for (FakePlayer *p : players) {
            for (const PlayerMedia &media : p->opened())
                urls.append(media.url);
        }
        return urls;
    }

    // Any width above zero counts as the first frame; the size itself does not matter to the tests
    // that call this.
    void firstFrame() { player().emitWidth(1280, 720); }
};
} // namespace

// With three items the valid range is 0 to 2: -1 becomes 0, while 3 and 99 become 2. The opened
// address is compared as well as the index, so both have to follow the clamped value.
TEST(PlayerSession, InitialIndexIsClampedIntoTheList)
{
    struct Case {
        int index;
        int opened;
    };
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{99, 2}}) {
        Rig rig;
        auto session = rig.start(items(StreamType::movie, 3), c.index);
        EXPECT_EQ(session->currentIndex(), c.opened) << c.index;
        EXPECT_EQ(rig.openedUrls(), QStringList{item(StreamType::movie, c.opened).url()}) << c.index;
        EXPECT_EQ(session->startUrl(), item(StreamType::movie, c.opened).url());
    }
}

TEST(PlayerSession, AnEmptyListClosesWithoutOpeningAnything)
{
    Rig rig;
    auto session = rig.start({}, 3);
    EXPECT_TRUE(session->isClosing());
    // Moves no time but lets the scheduler run what is due now; the route is expected to be popped
    // after this step.
    rig.scheduler.advance(0);
    EXPECT_EQ(rig.pops, 1);
    EXPECT_TRUE(rig.players.isEmpty());
    // A closing session has to ignore a change of channel. The second that follows is longer than
    // the delay of a live change, so a late open would be seen.
    session->changeChannel(0);
    rig.scheduler.advance(1000);
    rig.settle();
    EXPECT_TRUE(rig.players.isEmpty());
}

// Opening suspends at the property writes and at a yield to the event loop, and the session can be
// given a newer order at either point. Each case interrupts an open there, then lets the old one
// go on, which must find itself overtaken and stop before it reaches the player.
TEST(PlayerSession, OnlyTheNewestOpenReachesThePlayer)
{
    struct Case {
        const char *what;
        std::function<void(Rig &, PlayerSession &)> interrupt;
        QStringList expected; // items opened after the first
    };
    const Case cases[] = {
        {"a newer open during the property writes", [](Rig &, PlayerSession &s) { s.changeChannel(2); },
         {item(StreamType::movie, 2).url()}},
        {"closing during the property writes", [](Rig &, PlayerSession &s) { s.handleExit(); }, {}},
        {"two changes before the yield", [](Rig &, PlayerSession &s) { s.changeChannel(1); s.changeChannel(2); },
         {item(StreamType::movie, 2).url()}},
    };
    for (const Case &c : cases) {
        Rig rig;
        auto session = rig.start(items(StreamType::movie, 3));
        ASSERT_EQ(rig.openedUrls().size(), 1) << c.what;
        // Drops the calls of the first open, so that the first recorded call below belongs to the
        // change to item 1.
        rig.player().clearCalls();
        // The label steers the test: cases with "property" in their text hold the writes and start
        // a change to item 1 before the interruption. Rewording a label can thus change what its
        // case does.
        if (QByteArray(c.what).contains("property"))
            rig.player().hold(u"setProperty"_s);
        if (QByteArray(c.what).contains("property")) {
            // A movie is opened without the delay that live items have, so settling is enough to
            // bring this open to its held property write.
            session->changeChannel(1);
            rig.settle();
            ASSERT_TRUE(rig.player().calls().first().startsWith(u"setProperty"_s)) << c.what;
        }
        c.interrupt(rig, *session);
        rig.settle();
        // Lets the overtaken open continue after the interruption has taken effect. If it did not
        // check again at this point, item 1 would appear among the opened addresses.
        rig.player().releaseHeld();
        rig.settle();
        // mid(1) leaves out the item opened by start().
        EXPECT_EQ(rig.openedUrls().mid(1), c.expected) << c.what;
    }
}

// The writes never finish here, so the open depends on the time limit alone: nothing is opened at
// 2999 ms and one open has happened at 3000 ms.
TEST(PlayerSession, PropertyWritesThatHangDelayTheOpenByThreeSecondsAtMost)
{
    Rig rig;
    // Has to be in place before start(), because the writes already begin there.
    rig.preparePlayer = [](FakePlayer &p) { p.hold(u"setProperty"_s); };
    LogCapture log;
    auto session = rig.start(items(StreamType::movie, 1));
    EXPECT_TRUE(rig.player().opened().isEmpty());
    rig.scheduler.advance(2999);
    rig.settle();
    EXPECT_TRUE(rig.player().opened().isEmpty());
    rig.scheduler.advance(1);
    rig.settle();
    EXPECT_EQ(rig.player().opened().size(), 1);
    EXPECT_TRUE(log.contains(u"Player: mpv property yazımı: timed out after 3000ms"_s)) << log.lines().join(u'\n').toStdString();
    const QStringList calls = rig.player().calls();
    // Both calls stand in one list in the order they were made, so comparing positions shows that
    // the decoder property was requested before the open.
    EXPECT_LT(calls.indexOf(u"setProperty hwdec=auto"_s), calls.indexOf(u"open "_s + item(StreamType::movie, 0).url()));
}

TEST(PlayerSession, ACompletedDownloadPlaysItsFile)
{
    Rig rig;
    const QString file = rig.dir.filePath(u"tivalo_1.mp4"_s);
    // Opening for writing creates an empty file. Its content does not matter, as the fake player
    // reads nothing; the session needs to find it at the stored path.
    QFile(file).open(QIODevice::WriteOnly);
    const M3UChannel movie = item(StreamType::movie, 0);
    struct Case {
        const char *what;
        QString status;
        QString path;
        bool playsFile;
    };
    const Case cases[] = {
        {"completed", u"completed"_s, file, true},
        {"still downloading", u"downloading"_s, file, false},
        {"file gone", u"completed"_s, file + u".gone"_s, false},
    };
    for (const Case &c : cases) {
        QCborMap record;
        record.insert(u"status"_s, c.status);
        record.insert(u"filePath"_s, c.path);
        // Download records are keyed by the item's address. The Rig is shared by all cases, so
        // each put replaces the record of the case before.
        syncWait(rig.downloads->put(movie.url(), record));
        // The session of the previous case is gone by now and its player with it, so the old
        // pointers must be dropped before the next start.
        rig.players.clear();
        auto session = rig.start({movie});
        ASSERT_EQ(rig.player().opened().size(), 1);
        const PlayerMedia &media = rig.player().opened().first();
        if (c.playsFile) {
            EXPECT_EQ(media.url, QUrl::fromLocalFile(file).toString()) << c.what;
            EXPECT_EQ(media.origin, MediaOrigin::download) << c.what;
        } else {
            EXPECT_EQ(media.url, movie.url()) << c.what;
            EXPECT_EQ(media.origin, MediaOrigin::catalogue) << c.what;
        }
        // An alternate source always opens its own address.
        if (c.playsFile) {
            const M3UChannel alternate = item(StreamType::movie, 7);
            // openMedia() is awaited directly here. The record for the first movie is still
            // stored, and must not lead the alternate source to the downloaded file.
            syncWait(session->openMedia(alternate));
            rig.settle();
            EXPECT_EQ(rig.player().opened().last().url, alternate.url());
        }
    }
}

// The limit is strict: a stored 5000 ms starts from the beginning, 5001 ms resumes at exactly
// 5001. With no resume the start position is left unset rather than set to 0.
TEST(PlayerSession, ResumesOnlyPastFiveSeconds)
{
    struct Case {
        qint64 stored;
        std::optional<qint64> start;
    };
    for (const Case c : {Case{5000, std::nullopt}, Case{5001, 5001}, Case{0, std::nullopt}}) {
        Rig rig;
        const M3UChannel movie = item(StreamType::movie, 0);
        syncWait(rig.history->put(HistoryKey::of(u"p1"_s, movie.url()), c.stored));
        auto session = rig.start({movie});
        EXPECT_EQ(rig.player().opened().first().startMs, c.start) << c.stored;
    }
    // A live item never resumes.
    Rig rig;
    const M3UChannel channel = item(StreamType::live, 0);
    // Far above the five seconds, so it is the item's type alone that prevents the resume.
    syncWait(rig.history->put(HistoryKey::of(u"p1"_s, channel.url()), 90'000));
    auto session = rig.start({channel});
    EXPECT_EQ(rig.player().opened().first().startMs, std::nullopt);
}

TEST(PlayerSession, AnItemWatchedToItsEndOpensFromTheBeginning)
{
    // Position against stored duration: from 95 % on the item counts as finished (the hour a
    // watched mark stores for an unknown length included) and must not seek to its end.
    struct Case {
        qint64 stored;
        qint64 duration;
        std::optional<qint64> start;
    };
    // 949,999 of 1,000,000 is just under 95 % and resumes, 950,000 is exactly 95 % and does not. A
    // position beyond the duration, 4,000,000 of 3,600,000, counts as finished too. Without a
    // known duration no share can be worked out, so 60,000 resumes.
    for (const Case c : {Case{940'000, 1'000'000, 940'000}, Case{949'999, 1'000'000, 949'999},
                         Case{950'000, 1'000'000, std::nullopt}, Case{3'600'000, 3'600'000, std::nullopt},
                         Case{4'000'000, 3'600'000, std::nullopt}, Case{60'000, 0, 60'000}}) {
        Rig rig;
        const M3UChannel episode = item(StreamType::series, 3);
        const QString key = HistoryKey::of(u"p1"_s, episode.url());
        syncWait(rig.history->put(key, c.stored));
        // A duration of 0 in the table means that no duration is stored at all.
        if (c.duration > 0)
            syncWait(rig.durations->put(key, c.duration));
        auto session = rig.start({episode});
        EXPECT_EQ(rig.player().opened().first().startMs, c.start) << c.stored << " of " << c.duration;
    }
}

// The changes come at 0, 60 and 120 ms. Each one restarts the 180 ms delay before the open and the
// 220 ms of the veil, so item 3 opens at 300 ms and the veil falls at 340 ms.
TEST(PlayerSession, ABurstOfLiveChangesOpensOnlyTheLast)
{
    Rig rig;
    auto session = rig.start(items(StreamType::live, 4));
    int veils = 0;
    // Counts the signals that report the veil as up. A change made while it is already up must not
    // announce it again.
    QObject::connect(session.get(), &PlayerSession::zapVeilChanged, [&] { veils += session->zapVeil() ? 1 : 0; });
    for (int index : {1, 2, 3}) {
        session->changeChannel(index);
        EXPECT_TRUE(session->zapHudVisible());
        EXPECT_TRUE(session->zapVeil());
        rig.scheduler.advance(60);
        rig.settle();
    }
    // The clock is at 180 ms, when the delay of the first change would have ended. Nothing new is
    // open, because the later changes replaced it.
    EXPECT_EQ(rig.openedUrls(), QStringList{item(StreamType::live, 0).url()});
    rig.scheduler.advance(120);
    rig.settle();
    EXPECT_EQ(rig.openedUrls(), (QStringList{item(StreamType::live, 0).url(), item(StreamType::live, 3).url()}));
    EXPECT_TRUE(session->zapVeil()) << "the veil lasts 220 ms from the last change";
    rig.scheduler.advance(39);
    EXPECT_TRUE(session->zapVeil());
    rig.scheduler.advance(1);
    EXPECT_FALSE(session->zapVeil());
    EXPECT_EQ(veils, 1) << "the veil stays up through the burst";
    // The last change is 220 ms back, so these 2340 ms bring the clock to 2560 ms after it, by
    // which time the HUD must be hidden.
    rig.scheduler.advance(2500 - 160);
    EXPECT_FALSE(session->zapHudVisible());
}

// Index 1 is the current item, -1 and 3 lie outside the list of three. The 500 ms let any delayed
// open come out before the count is checked.
TEST(PlayerSession, ChangesToTheSameOrAnOutsideIndexDoNothing)
{
    Rig rig;
    auto session = rig.start(items(StreamType::movie, 3), 1);
    for (int index : {1, -1, 3}) {
        session->changeChannel(index);
        rig.scheduler.advance(500);
        rig.settle();
    }
    EXPECT_EQ(rig.openedUrls().size(), 1);
    EXPECT_EQ(session->currentIndex(), 1);
}

// A list that arrives after playback began replaces the session's list if the current item can be
// found in it, by address or else by stream id. The index then moves to the item's place in the
// new list while the player goes on undisturbed. If there is no match or no list, the old list
// stays.
TEST(PlayerSession, TheLateListIsTakenWhenItHoldsTheCurrentItem)
{
    const M3UChannel current = item(StreamType::series, 1, u"501"_s);
    M3UChannel::Fields moved = current.fields();
    moved.url = u"http://tv.example/series/user/newpass/501.mkv"_s; // same stream id, new address
    struct Case {
        const char *what;
        // No value means that the list could not be obtained, which is noted differently from a
        // list that lacks the current item.
        std::optional<QList<M3UChannel>> list;
        int index;          // -1: the list stays
        const char *note;
    };
    const Case cases[] = {
        {"by URL", QList<M3UChannel>{item(StreamType::series, 0), item(StreamType::series, 5), current}, 2, "takıldı: 3 bölüm, indeks 2"},
        {"by stream id", QList<M3UChannel>{M3UChannel(moved), item(StreamType::series, 0)}, 0, "takıldı: 2 bölüm, indeks 0"},
        {"not found", QList<M3UChannel>{item(StreamType::series, 8)}, -1, "eşleşmedi: 1 bölüm"},
        {"none", std::nullopt, -1, "liste çözülemedi (null)"},
    };
    for (const Case &c : cases) {
        Rig rig;
        auto session = rig.start({current});
        session->lazyChannelsArrived(c.list);
        rig.settle();
        if (c.index >= 0) {
            EXPECT_EQ(session->currentIndex(), c.index) << c.what;
            EXPECT_EQ(session->channels(), *c.list) << c.what;
        } else {
            EXPECT_EQ(session->channels(), QList<M3UChannel>{current}) << c.what;
        }
        EXPECT_EQ(rig.openedUrls().size(), 1) << c.what << ": the swap never reopens";
        // The outcome is also written to the settings box as a note, with the number of episodes
        // and the new index when the list was taken.
        const QString note = rig.settings->get(Storage::Settings::lazyLastResult.name).toString();
        EXPECT_TRUE(note.contains(QString::fromUtf8(c.note))) << c.what << ": " << note.toStdString();
        EXPECT_FALSE(note.contains(u"/user/pass/"_s)) << "the note carries no credentials";
    }
}

// The pause is delayed by 600 ms, so a return after 599 ms must cancel it. The five seconds that
// follow would bring out a timer left running.
TEST(PlayerSession, AShortApplicationPauseDoesNotPause)
{
    Rig rig;
    auto session = rig.start(items(StreamType::movie, 1));
    rig.firstFrame();
    rig.player().emitPlaying(true);
    // From here on the recorded calls come from the pause and the return, not from the start.
    rig.player().clearCalls();
    session->applicationPaused();
    rig.scheduler.advance(599);
    session->applicationResumed();
    rig.scheduler.advance(5000);
    rig.settle();
    EXPECT_FALSE(rig.player().calls().contains(u"pause"_s));
    EXPECT_FALSE(session->isPausedByLifecycle());
}

// Once the 600 ms have passed the player is paused and the session remembers that the application
// caused it. On the return a movie gets a plain play on the same open, whereas a live item is
// opened a second time, so two addresses are recorded.
TEST(PlayerSession, ResumingAfterALongPauseRestartsLiveAndContinuesAMovie)
{
    for (StreamType type : {StreamType::movie, StreamType::live}) {
        Rig rig;
        auto session = rig.start(items(type, 1));
        rig.firstFrame();
        rig.player().emitPlaying(true);
        rig.player().clearCalls();
        session->applicationPaused();
        rig.scheduler.advance(600);
        rig.settle();
        EXPECT_TRUE(rig.player().calls().contains(u"pause"_s));
        EXPECT_TRUE(session->isPausedByLifecycle());
        session->applicationResumed();
        // The effect of the return is checked 300 ms later, so a delay before the session acts
        // must fit within that time.
        rig.scheduler.advance(300);
        rig.settle();
        if (type == StreamType::movie) {
            EXPECT_TRUE(rig.player().calls().contains(u"play"_s));
            EXPECT_EQ(rig.openedUrls().size(), 1);
        } else {
            EXPECT_EQ(rig.openedUrls().size(), 2) << "a live stream is opened again";
        }
    }
}

TEST(PlayerSession, ClosingTwiceTearsDownOnce)
{
    Rig rig;
    int hooks = 0;
    // A local copy, since the hook has to be set before the session takes its services.
    auto services = rig.services();
    services.playerClosedHook = [&] { ++hooks; };
    PlayerSession session({items(StreamType::movie, 2), 0, {}}, services);
    session.start();
    rig.settle();
    rig.firstFrame();
    rig.player().emitDuration(600'000);
    // Gives the session progress to save: the history must hold 42,000 after the close.
    rig.player().emitPosition(42'000);
    session.handleExit();
    // Called before any event has run, so the first close is still under way. The second must not
    // start another teardown, which would repeat the hook, the mute, the stop and the release.
    session.handleExit();
    rig.settle();
    EXPECT_EQ(hooks, 1);
    const QStringList calls = rig.player().calls();
    EXPECT_EQ(calls.count(u"setVolume 0"_s), 1);
    EXPECT_EQ(calls.count(u"stop"_s), 1);
    EXPECT_EQ(calls.count(u"release"_s), 1);
    EXPECT_TRUE(rig.player().isReleased());
    EXPECT_EQ(rig.history->get(HistoryKey::of(u"p1"_s, item(StreamType::movie, 0).url())).toInteger(), 42'000);
    // Nothing acts once closed.
    session.changeChannel(1);
    // A minute is enough for the timers seen in these tests, so one that survived the close would
    // show up as a second open.
    rig.scheduler.advance(60'000);
    rig.settle();
    EXPECT_EQ(rig.openedUrls().size(), 1);
}

// Both calls before the release are held and never finish. Teardown is still waiting after 500 ms,
// but must be complete after 2500 ms in total, with the player released although neither call
// returned.
TEST(PlayerSession, AReleaseThatHangsIsGivenUpOnInTime)
{
    Rig rig;
    auto session = rig.start(items(StreamType::movie, 1));
    rig.player().hold(u"setVolume"_s);
    rig.player().hold(u"stop"_s);
    bool done = false;
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine. It
    // therefore needs a name and must exist until the coroutine is done.
    auto closing = [&]() -> QCoro::Task<void> {
        co_await session->teardown();
        done = true;
    };
    // The task is kept rather than waited for, because the test itself has to move the clock while
    // teardown is suspended.
    auto task = closing();
    rig.settle();
    rig.scheduler.advance(500);
    rig.settle();
    EXPECT_FALSE(done);
    rig.scheduler.advance(2000);
    rig.settle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(rig.player().isReleased());
}

TEST(PlayerSession, TheFirstFrameIsAWidthAboveZero)
{
    Rig rig;
    auto session = rig.start(items(StreamType::live, 1));
    QStringList timed;
    // The timing is reported when the first frame arrives, so connecting after start() is early
    // enough.
    QObject::connect(session.get(), &PlayerSession::openTimed, [&](const QString &label, qint64) { timed.append(label); });
    rig.player().emitWidth(0);
    EXPECT_FALSE(session->isFirstFrameReady());
    EXPECT_TRUE(session->isBuffering());
    // An unknown width, like a width of 0, is no frame. The label is expected once, from the
    // report of 720.
    rig.player().emitWidth(std::nullopt);
    rig.player().emitWidth(720, 576);
    EXPECT_TRUE(session->isFirstFrameReady());
    EXPECT_TRUE(session->playedOnce());
    EXPECT_FALSE(session->isBuffering());
    EXPECT_EQ(timed, QStringList{u"canlı açılış"_s});
}

// A catalogue item with a local file address is refused before the player is asked to open it,
// although a completed download is played from just such an address. The difference lies in where
// the address comes from.
TEST(PlayerSession, ARefusedAddressShowsTheErrorOverlay)
{
    Rig rig;
    M3UChannel::Fields fields = item(StreamType::movie, 0).fields();
    fields.url = u"file:///etc/passwd"_s;
    auto session = rig.start({M3UChannel(fields)});
    EXPECT_TRUE(session->showError());
    EXPECT_FALSE(session->lastErrorText().isEmpty());
    EXPECT_TRUE(rig.player().opened().isEmpty());
}

TEST(PlayerSession, ListenersAreAttachedOnceAndErrorsBeforeTheFirstFrameAreKept)
{
    Rig rig;
    auto session = rig.start(items(StreamType::movie, 3));
    session->changeChannel(1);
    rig.settle();
    EXPECT_EQ(rig.players.size(), 1) << "one player for the page";
    // The user agent is set when the player is prepared, not at each open: one write after two
    // opens.
    EXPECT_EQ(rig.player().calls().count(u"setProperty user-agent=Tivalo/1.0"_s), 1);
    // A warning is not kept as the error text, and of the two errors the first stays, since the
    // later one must not cover it.
    rig.player().emitLog({u"ffmpeg"_s, u"warn"_s, u"ignored"_s});
    rig.player().emitLog({u"stream"_s, u"error"_s, u"Failed to open"_s});
    rig.player().emitLog({u"stream"_s, u"error"_s, u"second"_s});
    EXPECT_EQ(session->lastErrorText(), u"Failed to open"_s);
    // Preferred audio: not used up by a report without real tracks.
    syncWait(rig.settings->put(Storage::Settings::preferredAudioLang.name, u"en"_s));
    // This report has no real audio track. If it used up the one automatic choice, the full list
    // below would no longer select anything.
    rig.player().emitTracks(PlayerTracks::initial());
    PlayerTracks tracks = PlayerTracks::initial();
    tracks.audio.append({u"1"_s, {}, u"tur"_s});
    tracks.audio.append({u"2"_s, {}, u"eng"_s});
    rig.player().emitTracks(tracks);
    rig.settle();
    EXPECT_TRUE(rig.player().calls().contains(u"setAudioTrack 2"_s));
}

// A line break inside the agent could add a header of its own to a request. The configured text is
// replaced as a whole rather than trimmed, and the refusal is logged.
TEST(PlayerSession, AUserAgentWithAControlCharacterFallsBackToTheDefault)
{
    struct Case {
        const char *what;
        QString configured;
        QString sent;
    };
    const Case cases[] = {
        {"a header line added", u"Tivalo/1.0\r\nX-Injected: 1"_s, u"Tivalo/1.0"_s},
        {"a lone line feed", u"Tivalo/1.0\nCookie: a=b"_s, u"Tivalo/1.0"_s},
        {"another control character", u"Tivalo\u0001/1.0"_s, u"Tivalo/1.0"_s},
        {"delete", u"Tivalo\u007f/1.0"_s, u"Tivalo/1.0"_s},
        {"an ordinary agent", u"VLC/3.0.18 LibVLC/3.0.18"_s, u"VLC/3.0.18 LibVLC/3.0.18"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        syncWait(rig.settings->put(Storage::Settings::userAgent.name, c.configured));
        LogCapture log;
        auto session = rig.start(items(StreamType::movie, 2));
        session->changeChannel(1);
        rig.settle();
        EXPECT_EQ(rig.player().properties().value(u"user-agent"_s).toString(), c.sent);
        // Counted after two opens, so the refusal must be logged once for the session and not for
        // each item. An ordinary agent logs nothing.
        const qsizetype refusals = log.lines().filter(u"user agent"_s).size();
        EXPECT_EQ(refusals, c.sent == c.configured ? 0 : 1);
    }
}

TEST(PlayerSession, AFormatFactIsAnnouncedOnlyWhenItChanged)
{
    Rig rig;
    auto session = rig.start(items(StreamType::live, 2));
    int announced = 0;
    QObject::connect(session.get(), &PlayerSession::formatInfoChanged, [&] { ++announced; });
    // The height of 1080 gives the badge FHD; the 6 audio channels reported further down give 5.1.
    const QVariantMap video{{u"w"_s, 1920}, {u"h"_s, 1080}, {u"pixelformat"_s, u"yuv420p"_s}};
    rig.player().emitVideoParams(video);
    EXPECT_EQ(announced, 1);
    rig.player().emitVideoParams(video);
    QVariantMap otherLevels = video;
    otherLevels.insert(u"colorlevels"_s, u"limited"_s); // not one of the facts
    rig.player().emitVideoParams(otherLevels);
    EXPECT_EQ(announced, 1) << "the same facts again";
    // Audio and video facts arrive separately and are merged, so this adds to the video facts
    // instead of replacing them.
    rig.player().emitAudioParams({{u"channel-count"_s, 6}});
    EXPECT_EQ(announced, 2);
    ASSERT_TRUE(session->formatInfo().has_value());
    EXPECT_EQ(session->formatInfo()->badges(), (QStringList{u"FHD"_s, u"5.1"_s}));
    rig.player().emitAudioParams({{u"channel-count"_s, 6}});
    EXPECT_EQ(announced, 2);
    // The facts are cleared at once, before the delayed open. When that open comes 180 ms later
    // they are already empty, so it must not announce a second change.
    session->changeChannel(1);
    EXPECT_EQ(announced, 3) << "the change of item clears the facts";
    EXPECT_FALSE(session->formatInfo().has_value());
    rig.scheduler.advance(PlayerSession::kZapOpenDebounceMs);
    rig.settle();
    EXPECT_EQ(announced, 3) << "nothing to clear at the open";
}

TEST(PlayerSession, TheGuideShowsNowAndNext)
{
    Rig rig;
    const qint64 now = rig.clock.epochMs();
    // The times are relative to the manual clock: B began one hour ago and ends in two hours, C
    // follows for half an hour. A has ended and must be passed over.
    rig.guide.programmes = {{u"A"_s, {}, now - 7200'000, now - 3600'000},
                            {u"B"_s, {}, now - 3600'000, now + 7200'000},
                            {u"C"_s, {}, now + 7200'000, now + 9000'000}};
    auto session = rig.start(items(StreamType::live, 1));
    ASSERT_TRUE(session->nowProgram());
    EXPECT_EQ(session->nowProgram()->title, u"B"_s);
    EXPECT_EQ(session->nextProgram()->title, u"C"_s);
    rig.guide.programmes.removeLast();
    // The shortened guide is picked up by the periodic refresh. B is still the current entry, but
    // nothing comes after it, so the next programme must be empty.
    rig.scheduler.advance(PlayerSession::kGuideRefreshMs);
    EXPECT_EQ(session->nowProgram()->title, u"B"_s);
    EXPECT_FALSE(session->nextProgram()) << "the current entry is the last one";
}

TEST(PlayerSession, ControlsHideAfterFourSecondsUnlessTheQuickPanelIsOpen)
{
    Rig rig;
    auto session = rig.start(items(StreamType::live, 1));
    rig.firstFrame();
    rig.scheduler.advance(3999);
    EXPECT_TRUE(session->controlsVisible());
    rig.scheduler.advance(1);
    EXPECT_FALSE(session->controlsVisible());
    EXPECT_TRUE(session->zapHudVisible()) << "hiding the controls of a live item shows the zap HUD";
    EXPECT_EQ(session->controlsHiddenAt(), rig.clock.epochMs());
    session->showControls();
    // The panel is open when the timer is started again. The ten seconds are well past the usual
    // four, so it is the open panel that keeps the controls up.
    session->setQuickSelectOpen(true);
    session->startHideTimer();
    rig.scheduler.advance(10'000);
    EXPECT_TRUE(session->controlsVisible());
}

// Next episode: the prompt and the automatic advance.
TEST(PlayerSession, TheNextEpisodePromptShowsInTheLastMinute)
{
    // The prompt needs a duration above 120,000 ms and a remaining time of at most 60,000 but more
    // than 2,000 ms. With 121,000 in all, position 60,999 leaves 60,001 and is too early, 61,000
    // leaves 60,000 and shows it, 118,999 leaves 2,001 and still shows it, 119,000 leaves 2,000
    // and hides it.
    struct Case {
        qint64 duration;
        qint64 position;
        bool visible;
    };
    const Case cases[] = {
        {120'000, 60'000, false}, {120'000, 100'000, false}, // exactly 120 s: never
        {121'000, 60'999, false}, {121'000, 61'000, true},  {121'000, 118'999, true},
        {121'000, 119'000, false}, // the last 2 s
    };
    for (const Case &c : cases) {
        Rig rig;
        auto session = rig.start(items(StreamType::series, 2));
        rig.firstFrame();
        rig.player().emitDuration(c.duration);
        rig.player().emitPosition(c.position);
        // The state is expected within a second of clock time and not directly on the position
        // report.
        rig.scheduler.advance(1000);
        EXPECT_EQ(session->nextEpisodePromptVisible(), c.visible) << c.duration << " at " << c.position;
    }
    // The last episode never prompts.
    Rig rig;
    auto session = rig.start(items(StreamType::series, 2), 1);
    rig.firstFrame();
    rig.player().emitDuration(600'000);
    // With 20 s left of 600 the prompt would be due; being last in the list is what rules it out.
    rig.player().emitPosition(580'000);
    rig.scheduler.advance(1000);
    EXPECT_FALSE(session->nextEpisodePromptVisible());
}

// A completed signal is not enough. The item must be an episode of at least 60 s, have another one
// after it and have played to about its end, as a stream that breaks off at 300,000 of 600,000
// also reports completion. Then a countdown of 5000 ms starts: the index is unchanged at 4999 and
// moves on with the last millisecond.
TEST(PlayerSession, AnEpisodeThatEndsAdvancesAfterFiveSeconds)
{
    struct Case {
        const char *what;
        StreamType type;
        qint64 duration;
        qint64 position;
        int index;
        bool advances;
    };
    const Case cases[] = {
        {"ended episode", StreamType::series, 60'000, 60'000, 0, true},
        {"59 s episode", StreamType::series, 59'000, 59'000, 0, false},
        {"broke at half", StreamType::series, 600'000, 300'000, 0, false},
        {"movie", StreamType::movie, 600'000, 600'000, 0, false},
        {"last episode", StreamType::series, 600'000, 600'000, 1, false},
    };
    for (const Case &c : cases) {
        Rig rig;
        auto session = rig.start(items(c.type, 2), c.index);
        rig.firstFrame();
        rig.player().emitDuration(c.duration);
        rig.player().emitPosition(c.position);
        rig.player().emitCompleted(true);
        EXPECT_EQ(session->autoNextAt().has_value(), c.advances) << c.what;
        rig.scheduler.advance(4999);
        rig.settle();
        EXPECT_EQ(session->currentIndex(), c.index) << c.what;
        rig.scheduler.advance(1);
        rig.settle();
        EXPECT_EQ(session->currentIndex(), c.advances ? c.index + 1 : c.index) << c.what;
        EXPECT_EQ(rig.toasts.size(), c.advances ? 1 : 0) << c.what;
        if (c.advances) {
            EXPECT_EQ(rig.toasts.first(), u"nextEpisode/startingIn5Seconds"_s);
            EXPECT_EQ(rig.openedUrls().last(), item(c.type, c.index + 1).url());
            // The countdown time is cleared with the advance, so the new episode does not start
            // out with an old one pending.
            EXPECT_FALSE(session->autoNextAt());
        }
    }
}

TEST(PlayerSession, ClosingDuringTheCountdownLeavesTheEpisode)
{
    Rig rig;
    auto session = rig.start(items(StreamType::series, 2));
    rig.firstFrame();
    rig.player().emitDuration(600'000);
    // One second short of the end still counts as the end, so the countdown is running when the
    // page is closed. The ten seconds below go past its five.
    rig.player().emitPosition(599'000);
    rig.player().emitCompleted(true);
    ASSERT_TRUE(session->autoNextAt());
    session->handleExit();
    rig.scheduler.advance(10'000);
    rig.settle();
    EXPECT_EQ(session->currentIndex(), 0);
    EXPECT_EQ(rig.openedUrls().size(), 1);
}

// History written by the session's timers.
TEST(PlayerSession, ALiveChannelLeavesHistoryOnlyAfterOneAndAHalfSeconds)
{
    // The 1.5 s count from the open, not from the change. Item 0 is left after 1499 ms and must
    // leave no trace. Item 1 opens 180 ms after the change, is not recorded 1499 ms later, and is
    // recorded with the next millisecond, 3179 ms after the start.
    Rig rig;
    const qint64 openedAt = rig.clock.epochMs();
    auto session = rig.start(items(StreamType::live, 3));
    rig.scheduler.advance(1499);
    session->changeChannel(1); // zapped through
    rig.scheduler.advance(180);
    rig.settle();
    rig.scheduler.advance(1499);
    EXPECT_TRUE(rig.historyMeta->isEmpty());
    rig.scheduler.advance(1);
    const QString key = HistoryKey::of(u"p1"_s, item(StreamType::live, 1).url());
    EXPECT_EQ(rig.historyMeta->keys(), QStringList{key});
    EXPECT_EQ(rig.historyTs->get(key).toInteger(), openedAt + 1499 + 180 + 1500);
    // Live items are not stamped again while they play, and never get a resume position.
    rig.scheduler.advance(60'000);
    // Even an explicit save must not write a resume position for a live item.
    session->saveProgress();
    EXPECT_TRUE(rig.history->isEmpty());
    const QString last = rig.settings->get(Storage::Settings::lastLiveChannel.name).toString();
    // The last channel is kept under a key made of host, kind and number instead of its full
    // address, which would carry the account's segments.
    EXPECT_TRUE(last.contains(u"xt|tv.example|live|1"_s)) << last.toStdString();
    EXPECT_FALSE(last.contains(u"pass"_s)) << "the device's last channel holds no password";
}

TEST(PlayerSession, AnOpenOvertakenDuringTheProxyWaitNeverReachesThePlayer)
{
    Rig rig;
    // Declared before the session, which uses it by pointer, so that it is destroyed after it.
    TsProxyService proxy;
    auto services = rig.services();
    services.proxy = &proxy;
    PlayerSession session({items(StreamType::live, 2), 0, {}}, services);
    // The open waits for the proxy's worker to report its port (the worker starts with the
    // first wrap); the user zaps just before that wait ends.
    bool reported = false;
    QObject::connect(&proxy, &TsProxyService::startupFinished, [&] {
        reported = true;
        session.changeChannel(1);
        // Lets the new open become due inside the signal, while the first open is still in its
        // wait for the proxy.
        rig.scheduler.advance(PlayerSession::kZapOpenDebounceMs);
    });
    session.start();
    QDeadlineTimer deadline(5000);
    // The proxy's worker runs in real time, not on the manual clock, hence the real event loop and
    // a real limit of five seconds.
    while (!reported && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    ASSERT_TRUE(reported);
    rig.settle();
    rig.settle();
    ASSERT_FALSE(rig.players.isEmpty());
    ASSERT_EQ(rig.player().opened().size(), 1) << "only the newer open";
    EXPECT_TRUE(rig.player().opened().first().url.contains(u"127.0.0.1"_s));
    EXPECT_EQ(session.currentIndex(), 1);
    // The player receives a loopback address of the proxy. The item's own address travels in the
    // query value "u" as URL-safe Base64, and decoding it shows which item was opened.
    const QUrlQuery query(QUrl(rig.player().opened().first().url));
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(query.queryItemValue(u"u"_s).toLatin1(), QByteArray::Base64UrlEncoding)),
              item(StreamType::live, 1).url());
    proxy.shutdown();
}

// Builds the services from a core context. Comparing addresses shows that the session shares the
// context's scheduler, proxy and prune clock instead of getting its own.
TEST(PlayerSession, TheContextFillsTheCoreServices)
{
    TestCoreContext context;
    const PlayerSession::Services services = syncWait(PlayerSessionServices::fromContext(context.core()));
    EXPECT_EQ(services.scheduler, &context.core().scheduler());
    for (const std::shared_ptr<Box> &box : {services.settings, services.downloads, services.history, services.historyMeta,
                                            services.historyTs, services.durations}) {
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isOpen());
    }
    EXPECT_EQ(services.proxy, &context.core().tsProxy());
    EXPECT_EQ(services.pruneClock, &context.core().historyPruneClock());
    EXPECT_TRUE(services.createPlayer && services.pushToCloud && services.isFullScreen);
}

// The speed belongs to the screen: the next episode keeps it, a live item in the same screen
// plays at normal speed without forgetting it.
TEST(PlayerSessionOptions, SpeedIsKeptAcrossItemsAndLiveOpensAtNormalSpeed)
{
    Rig rig;
    // Episodes on both sides of a live item, so the list shows the speed being left and taken up
    // again.
    const QList<M3UChannel> list{item(StreamType::series, 0), item(StreamType::live, 1), item(StreamType::series, 2)};
    auto session = rig.start(list, 0);
    rig.firstFrame();
    session->chooseSpeed(1.5);
    rig.settle();
    EXPECT_EQ(rig.player().rate(), 1.5);

    struct Step {
        int index;
        double rate;
    };
    // The player's rate and the chosen speed are separate: at the live item the player runs at 1.0
    // while playbackRate() still reports 1.5, which the next episode then takes up.
    for (const Step step : {Step{1, 1.0}, Step{2, 1.5}, Step{0, 1.5}}) {
        session->changeChannel(step.index);
        rig.scheduler.advance(PlayerSession::kZapOpenDebounceMs);
        rig.settle();
        EXPECT_EQ(session->currentIndex(), step.index);
        EXPECT_EQ(rig.player().rate(), step.rate) << "item " << step.index;
        EXPECT_EQ(session->playbackRate(), 1.5);
    }
}

// The fifth step leads back to contain, so the cycle is closed. Each step shows one toast that
// names the mode just chosen.
TEST(PlayerSessionOptions, FitCyclesThroughFiveModesWithToasts)
{
    Rig rig;
    auto session = rig.start(items(StreamType::movie, 1));
    QList<PictureFit> fits;
    for (int i = 0; i < 5; ++i) {
        session->cycleAspectRatio();
        fits.append(session->pictureFit());
    }
    EXPECT_EQ(fits, (QList<PictureFit>{PictureFit::cover, PictureFit::fill, PictureFit::fitWidth, PictureFit::fitHeight,
                                       PictureFit::contain}));
    EXPECT_EQ(rig.toasts, (QStringList{u"aspectRatio/fillScreenZoom"_s, u"aspectRatio/stretch"_s,
                                       u"aspectRatio/fitWidth"_s, u"aspectRatio/fitHeight"_s, u"aspectRatio/original"_s}));
}

TEST(PlayerSessionOptions, SleepTimerCyclesAndRestartsFromTheLastChoice)
{
    Rig rig;
    QStringList formatted;
    PlayerSession::Services services = rig.services();
    // Messages with a number come through this function, with the minutes as argument. Turning off
    // has no argument and uses the plain toast, so it lands in rig.toasts.
    services.successToastWith = [&](QString title, QString message, QStringList args) {
        formatted.append(title + u'/' + message + u'/' + args.join(u','));
    };
    PlayerSession session(PlayerSession::Inputs{items(StreamType::movie, 1), 0, {}}, services);
    session.start();
    rig.settle();
    rig.firstFrame();
    rig.player().emitDuration(6'000'000);
    rig.player().emitPosition(120'000);

    QList<std::optional<int>> minutes;
    for (int i = 0; i < 5; ++i) {
        session.cycleSleepTimer();
        minutes.append(session.sleepTimerMinutes());
    }
    EXPECT_EQ(minutes, (QList<std::optional<int>>{15, 30, 60, 90, std::nullopt}));
    EXPECT_EQ(formatted, (QStringList{u"sleepTimer/willPauseInMinutes/15"_s, u"sleepTimer/willPauseInMinutes/30"_s,
                                      u"sleepTimer/willPauseInMinutes/60"_s, u"sleepTimer/willPauseInMinutes/90"_s}));
    EXPECT_EQ(rig.toasts, QStringList{u"sleepTimer/turnedOff"_s});
    // Turned off: nothing pauses later.
    rig.scheduler.advance(100 * 60'000);
    rig.settle();
    EXPECT_FALSE(rig.player().calls().contains(u"pause"_s));

    // 15 minutes, chosen again after 14: the 30 minutes count from that moment.
    session.cycleSleepTimer();
    rig.scheduler.advance(14 * 60'000);
    session.cycleSleepTimer();
    // One minute into this step the first timer of 15 minutes would have ended. No pause may come
    // from it, as choosing 30 replaced it.
    rig.scheduler.advance(29 * 60'000);
    rig.settle();
    EXPECT_FALSE(rig.player().calls().contains(u"pause"_s));
    EXPECT_EQ(session.sleepTimerMinutes(), 30);
    // Changed just before the timer fires. The history must then hold 180,000, the position at
    // which playback stopped, and the timer must be off again.
    rig.player().emitPosition(180'000);
    rig.scheduler.advance(60'000);
    rig.settle();
    EXPECT_TRUE(rig.player().calls().contains(u"pause"_s));
    EXPECT_EQ(session.sleepTimerMinutes(), std::nullopt);
    EXPECT_EQ(rig.toasts.last(), u"sleepTimer/timeIsUpPlaybackPaused"_s);
    EXPECT_EQ(rig.history->get(HistoryKey::of(u"p1"_s, item(StreamType::movie, 0).url())).toInteger(), 180'000);
}

TEST(PlayerSessionOptions, ClosingBeforeTheSleepTimerFiresShowsNothingLater)
{
    Rig rig;
    auto session = rig.start(items(StreamType::movie, 1));
    rig.firstFrame();
    session->cycleSleepTimer();
    session->handleExit();
    rig.settle();
    // Taken after the close, so the comparison covers the time afterwards. The 20 minutes pass the
    // end of the 15 chosen above.
    const QStringList toastsAtExit = rig.toasts;
    rig.scheduler.advance(20 * 60'000);
    rig.settle();
    EXPECT_EQ(rig.toasts, toastsAtExit);
}
