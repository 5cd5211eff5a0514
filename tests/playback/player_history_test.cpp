/*
 * Checks how playback positions are kept: when an item is written, when it counts as finished, how
 * the next episode is prepared, how old entries are pruned, and what a stored item contains. Rig
 * wires a PlayerHistory to real boxes in a temporary directory and to a clock that moves only when
 * a test moves it. Tests write through PlayerHistory, then read the boxes directly: position,
 * item, time and duration lie in four boxes under one shared key made from profile and address.
 */
#include "playback/player_history.h"

#include "catalogue/channel.h"
#include "catalogue/history_key.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Builds the address with the account's user and password in its path, so a test can change the
// password and see what follows it. The file number is 100 + n: episode 1 is 101.mkv.
M3UChannel episode(int n, const QString &password = u"pass"_s)
{
    M3UChannel::Fields fields;
    fields.name = u"Show S01E%1"_s.arg(n);
    fields.url = u"http://panel.tv:8080/series/user/%1/%2.mkv"_s.arg(password).arg(100 + n);
    fields.type = StreamType::series;
    return M3UChannel(fields);
}

// No login in the address and a host other than the panel's, for the cases where the account must
// not matter.
M3UChannel movie(int n)
{
    M3UChannel::Fields fields;
    fields.name = u"Film %1"_s.arg(n);
    fields.url = u"http://cdn.example/films/%1.mp4"_s.arg(n);
    fields.type = StreamType::movie;
    return M3UChannel(fields);
}

// Members are destroyed from the bottom up: history goes first, while the boxes, clock and
// PruneClock it was given still exist, and the directory goes last, after the store. Keep this
// order when adding members.
struct Rig {
    QTemporaryDir dir;
    BoxStore store;
    ManualClock clock;
    PlayerHistory::PruneClock prune;
    PlayerHistory::Boxes boxes;
    int pushes = 0;
    std::unique_ptr<PlayerHistory> history;

    Rig()
    {
        store.setHome(dir.path());
        boxes.history = syncWait(store.openBox(Storage::Boxes::history.name));
        boxes.historyMeta = syncWait(store.openBox(Storage::Boxes::historyMeta.name));
        boxes.historyTs = syncWait(store.openBox(Storage::Boxes::historyTs.name));
        boxes.durations = syncWait(store.openBox(Storage::Boxes::durations.name));
        boxes.settings = syncWait(store.openBox(Storage::Boxes::settings.name));
        // The callback captures this to count pushes, so a Rig must stay at the address where it
        // was built.
        history = std::make_unique<PlayerHistory>(PlayerHistory::Services{
            boxes, &clock, &prune, [this]() -> QCoro::Task<void> {
                ++pushes;
                co_return;
            },
            {}});
    }
    // Uses the same profile, p1, as save() below; with another one the lookups would miss.
    QString key(const M3UChannel &item) const { return HistoryKey::of(u"p1"_s, item.url()); }
    void save(const QList<M3UChannel> &items, int index, qint64 position, qint64 duration, bool shown = true)
    {
        history->save(items, index, u"p1"_s, position, duration, shown);
        // Nothing is awaited here, so a turn of the event loop lets work queued by the save run
        // before the test looks into the boxes.
        QCoreApplication::processEvents();
    }
};
} // namespace

TEST(PlayerHistory, FinishedRule)
{
    struct Case {
        bool episode;
        qint64 position;
        qint64 duration;
        bool finished;
    };
    // Films go by share, episodes by time left. 5,700,000 of 6,000,000 is 95 % and finished with
    // 300 s still to go. The episode at 1,739,999 of 1,800,000 is past 96 % and still not
    // finished, so the two rules are not mixed.
    const Case cases[] = {
        {false, 949, 1000, false},        {false, 950, 1000, true},  // 94.9 % / 95 %
        {false, 5'694'000, 6'000'000, false}, {false, 5'700'000, 6'000'000, true},
        {true, 1'740'000, 1'800'000, true}, // 60,000 ms left
        {true, 1'739'999, 1'800'000, false}, // 60,001 ms left
        {false, 500, 0, false},             {true, 500, 0, false}, // no duration: never
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlayerHistory::isFinished(c.episode, c.position, c.duration), c.finished)
            << c.episode << " " << c.position << "/" << c.duration;
}

TEST(PlayerHistory, NothingIsSavedBeforeTheFirstFrameOrAtPositionZero)
{
    Rig rig;
    // First call: a position but no picture shown yet. Second: picture shown but position 0.
    // Either one alone stops the save, and no push goes out.
    rig.save({movie(1)}, 0, 30'000, 90'000, false);
    rig.save({movie(1)}, 0, 0, 90'000, true);
    EXPECT_TRUE(rig.boxes.history->isEmpty());
    EXPECT_TRUE(rig.boxes.historyMeta->isEmpty());
    EXPECT_EQ(rig.pushes, 0);
}

TEST(PlayerHistory, ASaveWritesPositionItemTimeAndDuration)
{
    Rig rig;
    rig.save({movie(1)}, 0, 30'000, 0); // a stream without a duration
    const QString key = rig.key(movie(1));
    EXPECT_EQ(rig.boxes.history->get(key).toInteger(), 30'000);
    EXPECT_EQ(rig.boxes.historyTs->get(key).toInteger(), rig.clock.epochMs());
    EXPECT_FALSE(rig.boxes.durations->contains(key)) << "an unknown duration is not written";
    EXPECT_EQ(M3UChannel::fromJson(rig.boxes.historyMeta->get(key).toMap()), movie(1));
    // The same item saved again with a duration now known: the missing entry is filled in, and
    // this save pushes as well.
    rig.save({movie(1)}, 0, 31'000, 90'000);
    EXPECT_EQ(rig.boxes.durations->get(key).toInteger(), 90'000);
    EXPECT_EQ(rig.pushes, 2);
}

TEST(PlayerHistory, AFinishedEpisodePreWritesTheNextOne)
{
    Rig rig;
    const QList<M3UChannel> season{episode(1), episode(2), episode(3)};
    rig.save(season, 0, 1'740'000, 1'800'000); // 60 s left: finished
    const QString next = rig.key(episode(2));
    EXPECT_EQ(rig.boxes.history->get(next).toInteger(), 0);
    // The next episode borrows the finished one's duration until it has been played itself.
    EXPECT_EQ(rig.boxes.durations->get(next).toInteger(), 1'800'000);
    // The extra 100 ms puts it ahead of the finished episode, which is stamped with the current
    // time itself.
    EXPECT_EQ(rig.boxes.historyTs->get(next).toInteger(), rig.clock.epochMs() + 100) << "the newest entry";
    EXPECT_TRUE(rig.boxes.historyMeta->contains(next));

    // Not finished: nothing for the next one.
    Rig unfinished;
    unfinished.save(season, 0, 1'739'999, 1'800'000);
    EXPECT_FALSE(unfinished.boxes.historyMeta->contains(unfinished.key(episode(2))));

    // The last episode of the list pre-writes nothing.
    Rig last;
    // 1,790,000 leaves 10 s, so this episode is finished, yet index 2 has no successor: the one
    // entry is its own.
    last.save(season, 2, 1'790'000, 1'800'000);
    EXPECT_EQ(last.boxes.historyMeta->size(), 1);
}

TEST(PlayerHistory, PreWritingNeverErasesARealResumePosition)
{
    Rig rig;
    const QList<M3UChannel> season{episode(1), episode(2)};
    const QString next = rig.key(episode(2));
    // Episode 2 is already a quarter watched, 600,000 of 2,400,000 ms, and gets a time of 1, so a
    // rewrite by the save below would show in the values.
    syncWait(rig.boxes.history->put(next, 600'000));
    syncWait(rig.boxes.durations->put(next, 2'400'000));
    syncWait(rig.boxes.historyMeta->put(next, HistoryKey::storedItem(episode(2))));
    syncWait(rig.boxes.historyTs->put(next, 1));
    rig.save(season, 0, 1'790'000, 1'800'000);
    EXPECT_EQ(rig.boxes.history->get(next).toInteger(), 600'000);
    EXPECT_EQ(rig.boxes.durations->get(next).toInteger(), 2'400'000);
    EXPECT_EQ(rig.boxes.historyTs->get(next).toInteger(), rig.clock.epochMs() + 100) << "only the time moves";
}

TEST(PlayerHistory, PrunesTheOldestBeyondTwoHundredFiftyOnceAMinute)
{
    struct Case {
        int entries;
        int left;
    };
    // Pruning starts above 300 entries and cuts down to 250: 300 stay as they are, 301 lose 51. A
    // fresh Rig per case brings its own clock and PruneClock, so the first case cannot hold back
    // the second.
    for (const Case c : {Case{300, 300}, Case{301, 250}}) {
        Rig rig;
        BoxEntries meta, times;
        for (int i = 0; i < c.entries - 1; ++i) { // the save adds the last one
            const QString key = u"p1_http://cdn.example/old/%1"_s.arg(i);
            meta.append({key, QCborMap{{u"name"_s, u"x"_s}}});
            // With 300 old entries this skips 7, 57, 107, 157, 207 and 257; pruning 51 then takes
            // these six and the 45 oldest that have a time.
            if (i % 50 != 7) // a few entries have no time: they go first
                times.append({key, qint64(1000 + i)});
        }
        meta.append({u"p2_http://cdn.example/other"_s, QCborMap{}}); // another profile: untouched
        syncWait(rig.boxes.historyMeta->putAll(meta));
        syncWait(rig.boxes.historyTs->putAll(times));
        LogCapture log;
        rig.save({movie(1)}, 0, 30'000, 90'000);
        QStringList own;
        // Counts p1 alone, since the limit applies per profile; the p2 entry has no time and would
        // otherwise be among the first to go.
        for (const QString &key : rig.boxes.historyMeta->keys()) {
            if (key.startsWith(u"p1_"_s))
                own.append(key);
        }
        EXPECT_EQ(own.size(), c.left) << c.entries;
        EXPECT_TRUE(rig.boxes.historyMeta->contains(u"p2_http://cdn.example/other"_s));
        if (c.entries == 301) {
            EXPECT_FALSE(rig.boxes.historyMeta->contains(u"p1_http://cdn.example/old/7"_s)) << "no time: oldest";
            EXPECT_TRUE(rig.boxes.historyMeta->contains(rig.key(movie(1))));
            EXPECT_TRUE(log.contains(u"Player: izleme geçmişi budandı (51 eski kayıt)"_s)) << log.lines().join(u'\n').toStdString();
            // Within a minute nothing is scanned again, even past the cap.
            syncWait(rig.boxes.historyMeta->putAll(meta));
            // At 59 s the box holds 300 old entries, two films and the p2 entry, 303 in all, and
            // stays so. One second more completes the minute, and the save prunes p1 to 250, which
            // with p2 gives 251.
            rig.clock.advance(59'000);
            rig.save({movie(2)}, 0, 30'000, 90'000);
            EXPECT_GT(rig.boxes.historyMeta->size(), 300);
            rig.clock.advance(1'000);
            rig.save({movie(2)}, 0, 31'000, 90'000);
            EXPECT_EQ(rig.boxes.historyMeta->size(), 251);
        }
    }
}

TEST(PlayerHistory, StoredItemsHoldNoCredentialsAndFollowAPasswordChange)
{
    Rig rig;
    const QList<M3UChannel> season{episode(1), episode(2)};
    rig.save(season, 0, 1'790'000, 1'800'000);
    rig.history->writeAtOpen(episode(1), u"p1"_s);
    for (const QString &key : rig.boxes.historyMeta->keys()) {
        // Searches the whole stored item as text, so a login left in any field is found, for the
        // saved episode and the pre-written next one alike.
        const QString json = QString::fromUtf8(QJsonDocument(rig.boxes.historyMeta->get(key).toMap().toJsonObject()).toJson());
        EXPECT_FALSE(json.contains(u"pass"_s)) << json.toStdString();
        EXPECT_FALSE(json.contains(u"user"_s)) << json.toStdString();
    }
    // Read back after the account's password changed: the current one is used.
    const QCborMap stored = rig.boxes.historyMeta->get(rig.key(episode(1))).toMap();
    // The stored item holds no login, so the address is put together again from the account given
    // here.
    const std::optional<M3UChannel> fresh =
        HistoryKey::readStoredItem(stored, {u"http://panel.tv:8080"_s, u"user"_s, u"newpass"_s});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->url(), episode(1, u"newpass"_s).url());
    EXPECT_EQ(fresh->name(), episode(1).name());
    // The key must not change with the password, or a new password would cut the viewer off from
    // the saved positions.
    EXPECT_EQ(rig.key(*fresh), rig.key(episode(1))) << "the same record";
    // A legacy record with a full URL follows the account too; a URL of another host stays.
    const std::optional<M3UChannel> legacy =
        HistoryKey::readStoredItem(episode(2).toJson(), {u"panel.tv:8080"_s, u"user"_s, u"newpass"_s});
    EXPECT_EQ(legacy->url(), episode(2, u"newpass"_s).url());
    EXPECT_EQ(HistoryKey::readStoredItem(HistoryKey::storedItem(movie(1)), {u"panel.tv"_s, u"u"_s, u"p"_s})->url(),
              movie(1).url());
}

TEST(PlayerHistory, ReopeningTheSameItemDoesNotStampItAgain)
{
    Rig rig;
    rig.history->writeAtOpen(movie(1), u"p1"_s);
    const qint64 first = rig.boxes.historyTs->get(rig.key(movie(1))).toInteger();
    rig.clock.advance(10'000);
    rig.history->writeAtOpen(movie(1), u"p1"_s); // a reconnect
    EXPECT_EQ(rig.boxes.historyTs->get(rig.key(movie(1))).toInteger(), first);
    // Opening another item in between makes the next open of movie 1 a new viewing rather than a
    // reconnect, so it takes the time 10 s later.
    rig.history->writeAtOpen(movie(2), u"p1"_s);
    rig.history->writeAtOpen(movie(1), u"p1"_s); // back again
    EXPECT_EQ(rig.boxes.historyTs->get(rig.key(movie(1))).toInteger(), first + 10'000);
}
