/*
 * Checks CloudSyncService end to end: pushes, pulls, realtime events, sign-out, device
 * registration and recovery after a kill. SyncDevice objects with storage of their own share one
 * backend, one manual clock and one scheduler. A local entry goes up as a `sync_data` row whose
 * value is an envelope such as {"v":1}, and comes down to other devices by pull or realtime event.
 * The sync_meta box records per entry the server's stamp (`ts::`), the hash of the value last in
 * step (`h::`), the event time (`et::`) and a mark for unsent edits (`local::`); these decide what
 * is sent and what is applied.
 */
#include "account/cloud_sync_service.h"

#include "account/sync_records.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "platform/net/realtime_client.h"
#include "support/fake_backend.h"
#include "support/fake_realtime_server.h"
#include "support/sync_device.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"user-a"_s;
const QString kOtherUser = u"user-b"_s;

QCborValue js(const char *text) { return Json::parse(QByteArrayView(text)); }

// Makes a few passes, because handling one event may post the next. It does not block, so callers
// repeat it until the condition they need holds.
void spin()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class CloudSyncTest : public ::testing::Test {
protected:
    CloudSyncTest() : scheduler(clock)
    {
        backend.addUser(u"a@example.com"_s, u"pw"_s, kUser);
        backend.addUser(u"b@example.com"_s, u"pw"_s, kOtherUser);
        // Makes the fake server answer with the caller's own rows in these tables, which the tests
        // with two accounts rely on.
        backend.setOwnRowsOnly(u"sync_data"_s);
        backend.setOwnRowsOnly(u"registered_devices"_s);
    }

    // Each call makes a separate device, by default on the first account. The devices share the
    // scheduler, so one advance() moves the timers of them all.
    std::unique_ptr<SyncDevice> device(const QString &email = u"a@example.com"_s)
    {
        return std::make_unique<SyncDevice>(backend, clock, scheduler, email);
    }

    // The server's row of this user for an entry, or an empty map.
    QCborMap serverRow(const QString &box, const QString &key, const QString &user = kUser) const
    {
        // User, box and key together identify a row. The user has to be compared as well, because
        // the table can hold the same entry for both accounts.
        for (const QCborMap &row : backend.table(u"sync_data"_s)) {
            if (row.value(u"user_id"_s).toString() == user && row.value(u"box"_s).toString() == box &&
                row.value(u"key"_s).toString() == key)
                return row;
        }
        return {};
    }

    // Stores a row as another device would have pushed it.
    void remoteRow(const QString &box, const QString &key, const QCborValue &value, const QString &user = kUser)
    {
        // No updated_at is given: the stamp comes from the server's clock, which a test can set to
        // place the write earlier or later.
        QCborMap row;
        row.insert(u"user_id"_s, user);
        row.insert(u"box"_s, box);
        row.insert(u"key"_s, key);
        row.insert(u"value"_s, value);
        // The three columns are the conflict key, so a second call for the same entry replaces its
        // row.
        backend.upsertRow(u"sync_data"_s, row, {u"user_id"_s, u"box"_s, u"key"_s});
    }

    FakeBackend backend;
    // A fixed start keeps epochMs() the same from run to run; the tests compare stored times with
    // it exactly.
    ManualClock clock{1'700'000'000'000};
    ManualScheduler scheduler;
};

} // namespace

TEST_F(CloudSyncTest, FullPushSendsEnvelopesAndNeverDeviceLocalKeys)
{
    auto a = device();
    a->put(Storage::Boxes::favorites.name, u"fav1"_s, js("{\"name\":\"One\"}"));
    // Event times are whole milliseconds: 1234.7 stays as it is in the value but becomes 1234 in
    // `et`, both on this row and on the history entry with the same key.
    a->put(Storage::Boxes::historyTs.name, u"h1"_s, QCborValue(1234.7));
    a->put(Storage::Boxes::history.name, u"h1"_s, js("{\"pos\":12}"));
    a->put(Storage::Boxes::history.name, u"h2"_s, js("{\"pos\":3}")); // no twin: no event time
    a->put(Storage::Boxes::settings.name, u"app_locale"_s, QCborValue(u"tr"_s));
    // Stays on the device although it lives in a box whose other keys are synced; m3u_url below is
    // treated the same way.
    a->put(Storage::Boxes::settings.name, u"cached_m3u_data_v2"_s, QCborValue(u"huge catalogue"_s));
    a->put(Storage::Boxes::settings.name, u"m3u_url"_s, QCborValue(u"http://x/get.php?password=secret"_s));

    syncWait(a->sync->pushToCloud());

    struct Case {
        QString box;
        QString key;
        const char *value; // JSON of the row's value; null: no row
    };
    const Case cases[] = {
        {u"favorites"_s, u"fav1"_s, "{\"v\":{\"name\":\"One\"}}"},
        {u"history_ts"_s, u"h1"_s, "{\"v\":1234.7,\"et\":1234}"},
        {u"history"_s, u"h1"_s, "{\"v\":{\"pos\":12},\"et\":1234}"},
        {u"history"_s, u"h2"_s, "{\"v\":{\"pos\":3}}"},
        {u"settings"_s, u"app_locale"_s, "{\"v\":\"tr\"}"},
        {u"settings"_s, u"cached_m3u_data_v2"_s, nullptr},
        {u"settings"_s, u"m3u_url"_s, nullptr},
        {u"settings"_s, u"last_cloud_sync"_s, nullptr},
    };
    for (const Case &c : cases) {
        const QCborMap row = serverRow(c.box, c.key);
        if (!c.value) {
            EXPECT_TRUE(row.isEmpty()) << c.key.toStdString();
            continue;
        }
        ASSERT_FALSE(row.isEmpty()) << c.key.toStdString();
        EXPECT_EQ(row.value(u"value"_s).toJsonValue(), js(c.value).toJsonValue()) << c.key.toStdString();
        // Bookkeeping carries the server's stamp, not the device's clock.
        const QString id = SyncRecords::entryId(c.box, c.key);
        EXPECT_EQ(a->meta()->get(u"ts::"_s + id), row.value(u"updated_at"_s)) << c.key.toStdString();
        // The hash is taken from the plain local value, not from the envelope that was sent, so
        // the box can later be compared with it directly.
        EXPECT_EQ(a->meta()->get(u"h::"_s + id).toString(), SyncRecords::hashOf(a->box(QLatin1StringView(c.box.toLatin1()))->get(c.key)));
    }
    EXPECT_EQ(a->meta()->get(u"et::history::h1"_s).toInteger(), 1234);
    // The push writes this key locally, while the table above shows that it is not uploaded;
    // otherwise a push would itself leave something new to push.
    EXPECT_TRUE(a->box(Storage::Boxes::settings.name)->contains(u"last_cloud_sync"_s));

    // Nothing changed: nothing goes up again.
    const int writes = backend.writeCount();
    syncWait(a->sync->pushToCloud());
    EXPECT_EQ(backend.writeCount(), writes);
}

TEST_F(CloudSyncTest, UploadsGoInSlicesAndAFailedSliceWritesNoBookkeeping)
{
    auto a = device();
    BoxEntries entries;
    // 1,234 entries make slices of 500, 500 and 234.
    for (int i = 0; i < 1234; ++i)
        entries.append({u"k"_s + QString::number(i), QCborValue(i)});
    syncWait(a->box(Storage::Boxes::favorites.name)->putAll(entries));

    // The index counts writes from zero, so the first slice is stored and the second refused. The
    // third is then not tried, or its 234 would appear among the sizes.
    backend.setWriteFailure([](int index) { return index == 1; });
    syncWait(a->sync->pushToCloud());
    EXPECT_EQ(backend.writeSizes(), (QList<int>{500}));
    EXPECT_EQ(backend.table(u"sync_data"_s).size(), 500); // the first slice stays stored
    // Not even the stored slice may count as pushed: hashes are written once the whole push is
    // through. Sending a row twice costs an extra upsert, while a hash written too early would
    // hide an entry not yet sent.
    for (const QString &key : a->meta()->keys())
        EXPECT_FALSE(key.startsWith(u"h::"_s)) << key.toStdString();

    backend.setWriteFailure({});
    syncWait(a->sync->pushToCloud());
    // 500 from the failed push, then all three slices again. Rows already stored are replaced, not
    // doubled, so the table ends at 1,234.
    EXPECT_EQ(backend.writeSizes(), (QList<int>{500, 500, 500, 234}));
    EXPECT_EQ(backend.table(u"sync_data"_s).size(), 1234);
}

TEST_F(CloudSyncTest, DeletionsBecomeTombstonesOnlyForPushedEntries)
{
    auto a = device();
    a->sync->startAutoPush();
    a->put(Storage::Boxes::favorites.name, u"fav"_s, QCborValue(1));
    a->put(Storage::Boxes::historyTs.name, u"h"_s, QCborValue(99));
    syncWait(a->sync->pushToCloud()); // the first push is a full scan
    // Put and deleted between two pushes, so the server has no row that a tombstone would have to
    // replace.
    a->put(Storage::Boxes::customNames.name, u"never-pushed"_s, QCborValue(u"x"_s));
    syncWait(a->box(Storage::Boxes::customNames.name)->deleteKey(u"never-pushed"_s));
    syncWait(a->box(Storage::Boxes::favorites.name)->deleteKey(u"fav"_s));
    syncWait(a->box(Storage::Boxes::historyTs.name)->deleteKey(u"h"_s));
    // Moves the clock past the deletions: the event time checked below is that of the push, 5 s
    // after the entry was deleted.
    clock.advance(5000);
    syncWait(a->sync->pushToCloud());

    // A favorites tombstone has no event time. The history_ts one carries `et`, because history is
    // decided by event time.
    EXPECT_EQ(Json::write(serverRow(u"favorites"_s, u"fav"_s).value(u"value"_s)), "{\"deleted\":true}");
    const QCborMap ts = serverRow(u"history_ts"_s, u"h"_s).value(u"value"_s).toMap();
    EXPECT_TRUE(ts.value(u"deleted"_s).isTrue());
    EXPECT_EQ(ts.value(u"et"_s).toInteger(), clock.epochMs());
    EXPECT_TRUE(serverRow(u"custom_names"_s, u"never-pushed"_s).isEmpty());
    // Matching the end of the key covers every kind of record for the entry, whatever its prefix.
    for (const QString &key : a->meta()->keys())
        EXPECT_FALSE(key.endsWith(u"::favorites::fav"_s)) << key.toStdString();
}

TEST_F(CloudSyncTest, CallsDuringAPushJoinItAndCauseOneFollowUp)
{
    auto a = device();
    a->put(Storage::Boxes::favorites.name, u"f"_s, QCborValue(1));
    // Holding the answer keeps the first push in its upload while the other calls arrive.
    backend.holdWrites(true);
    bool firstDone = false;
    // The coroutine takes its references as parameters instead of captures, since the temporary
    // lambda is gone after this statement.
    auto first = [](CloudSyncService &s, bool &done) -> QCoro::Task<void> {
        co_await s.pushToCloud();
        done = true;
    }(*a->sync, firstDone);
    // A held request is counted on arrival, so a non-zero count means that the push has read what
    // it will send. `g`, put afterwards, can go up only with a follow-up.
    while (backend.writeCount() == 0)
        spin();
    int joined = 0;
    for (int i = 0; i < 3; ++i) {
        [](CloudSyncService &s, int &n) -> QCoro::Task<void> {
            co_await s.pushToCloud();
            ++n;
        }(*a->sync, joined);
    }
    a->put(Storage::Boxes::favorites.name, u"g"_s, QCborValue(2));
    backend.holdWrites(false);
    // Three joined calls cause one follow-up between them: the first write carries `f`, the second
    // `g`.
    EXPECT_TRUE(QTest::qWaitFor([&] { return joined == 3 && backend.writeCount() == 2 && !serverRow(u"favorites"_s, u"g"_s).isEmpty(); }, 10000));
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(joined, 3);
    EXPECT_EQ(backend.writeCount(), 2); // the running push and exactly one follow-up
    EXPECT_FALSE(serverRow(u"favorites"_s, u"g"_s).isEmpty());
}

// Sync Now arriving while a push uploads joins that push: it and the push's first caller
// are told how that push went, whatever the follow-up it causes says or is still doing,
// and the push's time is recorded.
TEST_F(CloudSyncTest, ACallJoinedDuringAnUploadIsToldHowThatPushWent)
{
    struct Case {
        const char *followUp;
        bool followUpFails;
    };
    const Case cases[] = {{"goes through", false}, {"is refused", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.followUp);
        // A backend of its own for each case, so that write counts and write indexes start at
        // zero.
        FakeBackend server;
        server.addUser(u"a@example.com"_s, u"pw"_s, kUser);
        server.setOwnRowsOnly(u"sync_data"_s);
        SyncDevice a(server, clock, scheduler, u"a@example.com"_s);
        a.put(Storage::Boxes::favorites.name, u"f"_s, QCborValue(1));
        // Index 0 is the push under test; whatever comes after it is refused.
        if (c.followUpFails)
            server.setWriteFailure([](int write) { return write > 0; });
        server.holdWrites(true);
        const auto push = [](CloudSyncService &s, std::optional<SyncOutcome> &told) -> QCoro::Task<void> {
            told = co_await s.pushToCloud();
        };
        // Empty until the caller has been told, so a call that is still waiting cannot be taken
        // for an outcome.
        std::optional<SyncOutcome> first;
        std::optional<SyncOutcome> joined;
        auto starting = push(*a.sync, first);
        while (server.writeCount() == 0)
            spin();
        auto joining = push(*a.sync, joined);
        a.put(Storage::Boxes::favorites.name, u"g"_s, QCborValue(2)); // for the follow-up
        server.holdWrites(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first && joined; }, 10000));
        EXPECT_EQ(first, SyncOutcome::done);
        EXPECT_EQ(joined, SyncOutcome::done);
        // Holds in both cases: the time belongs to the push that went through, and a refused
        // follow-up must not take it back.
        EXPECT_EQ(a.box(Storage::Boxes::settings.name)->get(Storage::Settings::lastCloudSync.name).toInteger(),
                  clock.epochMs());
        // A refused write is counted as well, so 2 is reached in both cases.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.writeCount() == 2; }, 10000)) << "the follow-up ran";
    }
}

TEST_F(CloudSyncTest, AChangeMadeDuringTheUploadStaysDirty)
{
    auto a = device();
    a->sync->startAutoPush();
    syncWait(a->sync->pushToCloud()); // full scan done: later pushes are incremental
    a->put(Storage::Boxes::favorites.name, u"f"_s, QCborValue(1));
    backend.holdWrites(true);
    auto push = a->sync->pushToCloud();
    while (backend.writeCount() == 0)
        spin();
    // Gives the second edit a later time than the one being uploaded.
    clock.advance(10);
    a->put(Storage::Boxes::favorites.name, u"f"_s, QCborValue(2)); // while the upload runs
    backend.holdWrites(false);
    syncWait(std::move(push));
    // The push succeeds for value 1 and must still leave the mark, since clearing it would hide
    // value 2 from the next incremental push.
    EXPECT_TRUE(a->meta()->contains(u"local::favorites::f"_s));
    scheduler.advance(2000); // the auto-push timer
    (void)QTest::qWaitFor([&] { return serverRow(u"favorites"_s, u"f"_s).value(u"value"_s).toMap().value(u"v"_s) == QCborValue(2); }, 10000);
    // The result of the wait is dropped above; this comparison reports a timeout together with the
    // value found.
    EXPECT_EQ(serverRow(u"favorites"_s, u"f"_s).value(u"value"_s).toMap().value(u"v"_s), QCborValue(2));
}

// An upload that answers only after the push gave up on it (its time limit) writes its answer
// into storage of its own: the push's frame is gone by then (the sanitizer build catches a
// write into it), and the next push still goes through.
TEST_F(CloudSyncTest, AnUploadAnsweredAfterItsTimeLimitLeavesThePushSound)
{
    auto a = device();
    a->put(Storage::Boxes::favorites.name, u"f"_s, QCborValue(1));
    backend.holdWrites(true);
    bool ended = false;
    // The push may end by a result or by an exception; the test needs to know only that it ended.
    auto push = [](CloudSyncService &s, bool &done) -> QCoro::Task<void> {
        try {
            co_await s.pushToCloud();
        } catch (const std::exception &) {
        }
        done = true;
    }(*a->sync, ended);
    while (backend.writeCount() == 0)
        spin();
    scheduler.advance(30'000); // the upload's time limit
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000)) << "the push gives up at the limit";
    backend.holdWrites(false); // the late answer arrives now
    // About 100 ms of real time for the late answer to travel through the socket and be handled
    // before the next push starts.
    for (int i = 0; i < 20; ++i) {
        spin();
        QTest::qWait(5);
    }
    // A new entry shows that the service is not left believing that the old push is still running.
    a->put(Storage::Boxes::favorites.name, u"g"_s, QCborValue(2));
    syncWait(a->sync->pushToCloud());
    EXPECT_FALSE(serverRow(u"favorites"_s, u"g"_s).isEmpty());
}

TEST_F(CloudSyncTest, PullAppliesOtherDevicesRowsAnnouncesEachBoxOnceAndPages)
{
    // 2,500 favorites and two settings make the 2,502 rows the log reports. One setting is
    // refused, which leaves 2,501 applied, and the other account's row is not counted.
    for (int i = 0; i < 2500; ++i)
        remoteRow(u"favorites"_s, u"f"_s + QString::number(i), js("{\"v\":1}"));
    remoteRow(u"settings"_s, u"app_locale"_s, js("{\"v\":\"de\"}"));
    // Device-local keys are refused on the way in too, so a row on the server cannot replace this
    // device's identity.
    remoteRow(u"settings"_s, u"tivalo_device_uuid"_s, js("{\"v\":\"someone else\"}"));
    remoteRow(u"favorites"_s, u"theirs"_s, js("{\"v\":1}"), kOtherUser);
    auto a = device();
    QSignalSpy changes(a->sync.get(), &CloudSyncService::remoteChanges);
    LogCapture log;
    syncWait(a->sync->pullFromCloud(true));

    EXPECT_EQ(a->box(Storage::Boxes::favorites.name)->size(), 2500);
    EXPECT_FALSE(a->box(Storage::Boxes::favorites.name)->contains(u"theirs"_s));
    EXPECT_EQ(a->box(Storage::Boxes::settings.name)->get(u"app_locale"_s), QCborValue(u"de"_s));
    EXPECT_FALSE(a->box(Storage::Boxes::settings.name)->contains(u"tivalo_device_uuid"_s));
    // One signal for each of the two boxes, although 2,501 rows were applied.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).at(0).toString(), u"favorites"_s);
    EXPECT_EQ(changes.at(1).at(0).toString(), u"settings"_s);
    EXPECT_TRUE(log.contains(u"CloudSync: Pull tamam — 2502 satır, 2501 uygulandı."_s));
    // Three pages of at most 1,000.
    int pages = 0;
    // The comparison adds 1 for a page request and 0 for other requests. 2,502 rows need pages of
    // 1,000, 1,000 and 502.
    for (const HttpTestRequest &r : backend.server().requests())
        pages += r.path == u"/rest/v1/rpc/sync_pull_page";
    EXPECT_EQ(pages, 3);
    // The watermark is the server's highest stamp.
    qint64 highest = 0;
    for (const QCborMap &row : backend.table(u"sync_data"_s))
        highest = std::max(highest, row.value(u"updated_at"_s).toInteger());
    EXPECT_EQ(a->meta()->get(u"last_pull_ts"_s).toInteger(), highest);
}

TEST_F(CloudSyncTest, IncrementalPullRereadsTheOverlapSoALateCommitIsNotSkipped)
{
    // Captured by reference below, so changing it moves the server's clock for the rows written
    // afterwards.
    qint64 serverNow = 1'800'000'100'000;
    backend.setServerClock([&] { return serverNow; });
    remoteRow(u"favorites"_s, u"seen"_s, js("{\"v\":1}"));
    auto a = device();
    syncWait(a->sync->pullFromCloud(true));
    // A transaction that took its stamp 3 s earlier commits only now.
    serverNow -= 3000;
    // Stamped 1,800,000,097,000, which is 3 s below the watermark the first pull left. A pull that
    // asked only for newer stamps would miss this row.
    remoteRow(u"favorites"_s, u"late"_s, js("{\"v\":2}"));
    syncWait(a->sync->pullFromCloud(false));
    EXPECT_EQ(a->box(Storage::Boxes::favorites.name)->get(u"late"_s), QCborValue(2));
}

TEST_F(CloudSyncTest, TheApplyRuleDecidesByEventTimeStampMarkAndShape)
{
    struct Case {
        const char *name;
        QLatin1StringView box;
        QString key;
        std::function<void(SyncDevice &)> local; // what the device holds first
        QCborValue remote;
        QCborValue expected; // the local value afterwards (undefined: absent)
    };
    const QString pathOutside = u"/etc/passwd"_s;
    // The first cases pit the row against local state, the later ones test its key, shape and
    // size. The size limit is on bytes, not characters: 600,000 `é` take two bytes each in UTF-8,
    // so about 1.2 MB.
    const Case cases[] = {
        {"settings with a pending mark waits", Storage::Boxes::settings.name, u"app_locale"_s,
         [](SyncDevice &d) {
             d.put(Storage::Boxes::settings.name, u"app_locale"_s, QCborValue(u"tr"_s));
             // The mark says that the local value has not been sent yet, so the incoming `de` must
             // wait.
             d.put(Storage::Boxes::syncMeta.name, u"local::settings::app_locale"_s, QCborValue(5));
         },
         js("{\"v\":\"de\"}"), QCborValue(u"tr"_s)},
        {"a lost mark: the hash still tells", Storage::Boxes::settings.name, u"app_locale"_s,
         [](SyncDevice &d) {
             d.put(Storage::Boxes::settings.name, u"app_locale"_s, QCborValue(u"tr"_s));
             // The hash is that of `en`, the value last in step with the server. The box holds
             // `tr`, so it was edited since, and the row is kept out even without a mark.
             d.put(Storage::Boxes::syncMeta.name, u"h::settings::app_locale"_s,
                   SyncRecords::hashOf(QCborValue(u"en"_s)));
         },
         js("{\"v\":\"de\"}"), QCborValue(u"tr"_s)},
        {"history with a later event time wins over a mark", Storage::Boxes::history.name, u"p_1"_s,
         [](SyncDevice &d) {
             d.put(Storage::Boxes::history.name, u"p_1"_s, QCborValue(1));
             d.put(Storage::Boxes::syncMeta.name, u"local::history::p_1"_s, QCborValue(5));
             // Event time 101 beats 100 although a mark is pending: for history the later watch
             // decides, not the unsent edit.
             d.put(Storage::Boxes::syncMeta.name, u"et::history::p_1"_s, QCborValue(100));
         },
         js("{\"v\":2,\"et\":101}"), QCborValue(2)},
        {"an equal event time is not applied", Storage::Boxes::history.name, u"p_1"_s,
         [](SyncDevice &d) {
             d.put(Storage::Boxes::history.name, u"p_1"_s, QCborValue(1));
             // Only a strictly later time wins, so a row that comes back with the same time is not
             // applied.
             d.put(Storage::Boxes::syncMeta.name, u"et::history::p_1"_s, QCborValue(100));
         },
         js("{\"v\":2,\"et\":100}"), QCborValue(1)},
        {"a wrong-shaped known setting is absent", Storage::Boxes::settings.name, u"buffer_size_mb"_s, {},
         js("{\"v\":\"lots\"}"), QCborValue()},
        {"a text list must hold text", Storage::Boxes::settings.name, u"epg_urls"_s, {}, js("{\"v\":[1,2]}"),
         QCborValue()},
        {"a whole real is an integer", Storage::Boxes::settings.name, u"buffer_size_mb"_s, {}, js("{\"v\":64.0}"),
         QCborValue(64.0)},
        {"an active-source key stays on its device", Storage::Boxes::settings.name, u"m3u_url"_s, {},
         js("{\"v\":\"http://x\"}"), QCborValue()},
        {"a playlist entry of the wrong shape", Storage::Boxes::playlists.name, u"1700"_s, {},
         js("{\"v\":{\"id\":\"1700\",\"type\":\"m3u\"}}"), QCborValue()},
        {"a playlist file outside this install", Storage::Boxes::playlists.name, u"1700"_s, {},
         QCborValue(QCborMap{{u"v"_s, QCborMap{{u"id"_s, u"1700"_s},
                                               {u"name"_s, u"Mine"_s},
                                               {u"type"_s, u"m3u"_s},
                                               {u"m3u_url"_s, pathOutside}}}}),
         QCborValue()},
        {"a web playlist entry", Storage::Boxes::playlists.name, u"1700"_s, {},
         QCborValue(QCborMap{{u"v"_s, QCborMap{{u"id"_s, u"1700"_s},
                                               {u"name"_s, u"Mine"_s},
                                               {u"type"_s, u"m3u"_s},
                                               {u"m3u_url"_s, u"https://example.com/list.m3u"_s}}}}),
         QCborValue(QCborMap{{u"id"_s, u"1700"_s},
                             {u"name"_s, u"Mine"_s},
                             {u"type"_s, u"m3u"_s},
                             {u"m3u_url"_s, u"https://example.com/list.m3u"_s}})},
        {"a value over 1 MB", Storage::Boxes::favorites.name, u"big"_s, {},
         QCborValue(QCborMap{{u"v"_s, QString(600'000, u'é')}}), QCborValue()},
        {"no envelope: taken whole", Storage::Boxes::favorites.name, u"bare"_s, {}, QCborValue(5), QCborValue(5)},
        {"an envelope of null stores null", Storage::Boxes::favorites.name, u"n"_s, {}, js("{\"v\":null}"),
         QCborValue(QCborValue::Null)},
    };
    for (const Case &c : cases) {
        // A new server and device for each case, so that no row, mark or watermark carries over.
        // The table is therefore empty, and the upsert below needs no conflict columns.
        FakeBackend fresh;
        fresh.addUser(u"a@example.com"_s, u"pw"_s, kUser);
        SyncDevice d(fresh, clock, scheduler, u"a@example.com"_s);
        // Several cases prepare nothing, and an empty std::function throws when it is called.
        if (c.local)
            c.local(d);
        QCborMap row;
        row.insert(u"user_id"_s, kUser);
        row.insert(u"box"_s, QString(c.box));
        row.insert(u"key"_s, c.key);
        row.insert(u"value"_s, c.remote);
        fresh.upsertRow(u"sync_data"_s, row, {});
        syncWait(d.sync->pullFromCloud(true));
        const std::shared_ptr<Box> target = d.box(c.box);
        // Undefined means that the entry must not exist. This is checked with contains(), because
        // null is a value of its own, which one case expects to be stored.
        if (c.expected.isUndefined())
            EXPECT_FALSE(target->contains(c.key)) << c.name;
        else
            EXPECT_EQ(target->get(c.key).toJsonValue(), c.expected.toJsonValue()) << c.name;
    }
}

TEST_F(CloudSyncTest, AnAppliedRowIsNotPushedBackAndItsEchoIsRejected)
{
    auto a = device();
    auto b = device();
    a->sync->startAutoPush();
    b->sync->startAutoPush();
    a->put(Storage::Boxes::favorites.name, u"f"_s, QCborValue(7));
    syncWait(a->sync->pushToCloud());
    const int writes = backend.writeCount();
    syncWait(b->sync->pullFromCloud(true));
    EXPECT_EQ(b->box(Storage::Boxes::favorites.name)->get(u"f"_s), QCborValue(7));
    // Applying writes to the box as an edit does, but must not mark the entry as one; otherwise
    // the two devices could keep sending the row back and forth.
    EXPECT_FALSE(b->meta()->contains(u"local::favorites::f"_s));
    // Past the 2 s auto-push timer, so an unwanted push would have had its chance to run.
    scheduler.advance(3000);
    syncWait(b->sync->pushToCloud());
    EXPECT_EQ(backend.writeCount(), writes); // b found nothing of its own to send

    // a's own row coming back over realtime changes nothing.
    QSignalSpy changes(a->sync.get(), &CloudSyncService::remoteChanges);
    // The row as it now stands on the server, stamp included, so it matches what `a` recorded when
    // it pushed.
    RealtimeChange echo{RealtimeChange::Type::update, u"sync_data"_s, serverRow(u"favorites"_s, u"f"_s), {}};
    syncWait(a->sync->applyRealtimeChange(echo));
    EXPECT_EQ(changes.size(), 0);
}

TEST_F(CloudSyncTest, ProfilesMeetingAPendingLocalListMergeById)
{
    auto a = device();
    // Ids 1 and 3 here meet ids 1 and 2 on the server. The result keeps the local entry for 1,
    // takes 2 from the server and puts 3 last.
    a->put(Storage::Boxes::settings.name, u"profiles"_s, js("[{\"id\":\"1\",\"name\":\"Ada (here)\"},{\"id\":\"3\",\"name\":\"New here\"}]"));
    a->put(Storage::Boxes::syncMeta.name, u"local::settings::profiles"_s, QCborValue(1));
    remoteRow(u"settings"_s, u"profiles"_s, js("{\"v\":[{\"id\":\"1\",\"name\":\"Ada\"},{\"id\":\"2\",\"name\":\"Bo\"}]}"));
    syncWait(a->sync->pullFromCloud(true));
    EXPECT_EQ(Json::write(a->box(Storage::Boxes::settings.name)->get(u"profiles"_s)),
              "[{\"id\":\"1\",\"name\":\"Ada (here)\"},{\"id\":\"2\",\"name\":\"Bo\"},{\"id\":\"3\",\"name\":\"New here\"}]");
    EXPECT_TRUE(a->meta()->contains(u"local::settings::profiles"_s)); // still ours to send
    syncWait(a->sync->pushToCloud());
    // The merged list goes up, not just the two local entries, so the server ends with 3.
    EXPECT_EQ(serverRow(u"settings"_s, u"profiles"_s).value(u"value"_s).toMap().value(u"v"_s).toArray().size(), 3);
}

TEST_F(CloudSyncTest, RealtimeDeleteRemovesEvenAPendingEntry)
{
    auto a = device();
    a->put(Storage::Boxes::favorites.name, u"f"_s, QCborValue(1));
    // A pending mark can keep out an ordinary row for its entry; a delete event goes ahead
    // regardless.
    a->put(Storage::Boxes::syncMeta.name, u"local::favorites::f"_s, QCborValue(1));
    a->put(Storage::Boxes::syncMeta.name, u"h::favorites::f"_s, u"1"_s);
    // A delete event carries no new row, so box and key have to come from the old one.
    QCborMap old;
    old.insert(u"box"_s, u"favorites"_s);
    old.insert(u"key"_s, u"f"_s);
    syncWait(a->sync->applyRealtimeChange({RealtimeChange::Type::remove, u"sync_data"_s, {}, old}));
    EXPECT_FALSE(a->box(Storage::Boxes::favorites.name)->contains(u"f"_s));
    // The mark and the hash go with the entry, so nothing is left that a later push could take for
    // a change to send.
    EXPECT_TRUE(a->meta()->isEmpty());
}

TEST_F(CloudSyncTest, RealtimeChangesOfABoxAreAnnouncedOnceTheyPause)
{
    // `holdLock` and `releaseLock` bracket a local restore, which makes events that arrive in
    // between wait.
    enum class Step { change, removal, holdLock, releaseLock, pull };
    struct At {
        // Measured from the start of the case, not from the previous step.
        qint64 ms;
        Step step;
        QString box; // of a change or a removal
    };
    struct Case {
        const char *name;
        QList<At> steps;
        // The clock runs on to this point after the last step, so that late or surplus
        // announcements are heard too.
        qint64 untilMs;
        // Each announcement: which box, no sooner than `from` ms, no later than `to`.
        struct Heard {
            qint64 from;
            qint64 to;
            QString box;
        };
        QList<Heard> expected;
    };
    const QString fav = u"favorites"_s;
    const QString names = u"custom_names"_s;
    QList<At> stream; // a change every 2 ms for 540 ms
    // Makes 271 changes 2 ms apart, so the quiet spell of 3 ms does not come until the stream
    // ends.
    for (qint64 t = 0; t <= 540; t += 2)
        stream.append({t, Step::change, fav});
    // A box is announced 3 ms after its latest change, or after 250 ms if no pause comes. In the
    // burst, custom_names last changes at 2 and is told at 5, while favorites last changes at 5
    // and is told at 8. The stream is told at 250 and 500, then at 540 + 3 = 543.
    const Case cases[] = {
        {"a lone change, once 3 ms passed without another", {{0, Step::change, fav}}, 50, {{3, 3, fav}}},
        {"a burst of two boxes, its changes 0 to 2 ms apart, a removal in it",
         {{0, Step::change, fav},
          {0, Step::change, names},
          {0, Step::change, fav},
          {2, Step::change, fav},
          {2, Step::change, names},
          {4, Step::removal, fav},
          {5, Step::change, fav}},
         50,
         {{5, 5, names}, {8, 8, fav}}},
        {"changes further apart than the quiet spell",
         {{0, Step::change, fav}, {5, Step::change, fav}, {20, Step::change, fav}},
         50,
         {{3, 3, fav}, {8, 8, fav}, {23, 23, fav}}},
        {"a stream that never pauses: every 250 ms, and once it ends", stream, 700,
         {{250, 250, fav}, {500, 500, fav}, {543, 543, fav}}},
        {"an event waiting for the sync lock holds the box's announcement",
         {{0, Step::change, fav}, {1, Step::holdLock, {}}, {2, Step::change, names}, {30, Step::releaseLock, {}}},
         80,
         {{30, 33, fav}, {33, 33, names}}},
        {"an event waiting for the sync lock holds it 250 ms at most",
         {{0, Step::change, fav}, {1, Step::holdLock, {}}, {2, Step::change, fav}, {300, Step::releaseLock, {}}},
         400,
         {{250, 250, fav}, {303, 303, fav}}},
        {"a pull that changed the box announces it at once, the due announcement with it",
         {{0, Step::change, fav}, {0, Step::change, names}, {2, Step::pull, {}}},
         50,
         {{2, 2, fav}, {3, 3, names}}},
    };
    // Lies on the server for the pull step; the remaining steps hand their rows to the device
    // directly.
    remoteRow(fav, u"pulled"_s, js("{\"v\":1}"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto a = device();
        // The clock runs on from case to case, so times are taken relative to this reading.
        const qint64 start = clock.monotonicMs();
        QList<std::pair<qint64, QString>> heard;
        QObject::connect(a->sync.get(), &CloudSyncService::remoteChanges, a->sync.get(),
                         [&](const QString &box) { heard.append({clock.monotonicMs() - start, box}); });
        auto lock = std::make_shared<OneShot>();
        bool locked = false;
        // Numbers keys and stamps alike: a fresh key and a rising updated_at keep an event from
        // looking older than one before it.
        int serial = 0;
        // The newest key of each box: what a removal deletes, and what releasing the lock waits
        // for.
        QHash<QString, QString> lastKey;
        for (const At &at : c.steps) {
            // Offsets are absolute, so the clock moves by what is left until the step, which is 0
            // for steps of the same moment.
            scheduler.advance(start + at.ms - clock.monotonicMs());
            switch (at.step) {
            case Step::change: {
                const QString key = u"k"_s + QString::number(++serial);
                QCborMap row;
                row.insert(u"box"_s, at.box);
                row.insert(u"key"_s, key);
                row.insert(u"value"_s, js("{\"v\":1}"));
                row.insert(u"updated_at"_s, qint64(1'800'000'000'000) + serial);
                lastKey[at.box] = key;
                const RealtimeChange change{RealtimeChange::Type::insert, u"sync_data"_s, row, {}};
                // Awaiting the event while the lock is held would block the loop that has to
                // release the lock.
                if (locked)
                    startDetached(a->sync->applyRealtimeChange(change), u"test: "_s); // waits for the lock
                else
                    syncWait(a->sync->applyRealtimeChange(change));
                break;
            }
            case Step::removal: {
                QCborMap old{{u"box"_s, at.box}, {u"key"_s, lastKey.value(at.box)}};
                syncWait(a->sync->applyRealtimeChange({RealtimeChange::Type::remove, u"sync_data"_s, {}, old}));
                EXPECT_FALSE(a->box(QLatin1StringView(at.box.toLatin1()))->contains(lastKey.value(at.box)));
                break;
            }
            case Step::holdLock:
                locked = true;
                startDetached(a->sync->withLocalRestore([lock]() -> QCoro::Task<void> { co_await lock->wait(); }),
                              u"test: "_s);
                // Lets the restore start and take the lock, which the next line confirms.
                QTest::qWait(0);
                ASSERT_TRUE(a->sync->isLocalRestoreRunning());
                break;
            case Step::releaseLock:
                locked = false;
                // Frees the waiting events, then lets real time pass until each box holds its
                // newest key. The manual clock stands still meanwhile, so events released at 30 ms
                // are also written at 30 ms.
                lock->complete();
                for (auto it = lastKey.cbegin(); it != lastKey.cend(); ++it) {
                    // A view does not own its text, so the Latin-1 bytes need a variable that
                    // outlives the wait.
                    const QByteArray box = it.key().toLatin1();
                    ASSERT_TRUE(QTest::qWaitFor([&] { return a->box(QLatin1StringView(box))->contains(it.value()); }, 10000));
                }
                break;
            case Step::pull:
                syncWait(a->sync->pullFromCloud(true));
                break;
            }
        }
        scheduler.advance(start + c.untilMs - clock.monotonicMs());
        QString told;
        for (const auto &[ms, box] : std::as_const(heard))
            told += box + u" at "_s + QString::number(ms) + u" ms; "_s;
        // The sizes must match before the loop below indexes `expected`. On a mismatch the text
        // lists what was heard and when.
        ASSERT_EQ(heard.size(), c.expected.size()) << told.toStdString();
        for (qsizetype i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].second, c.expected[i].box) << i;
            EXPECT_GE(heard[i].first, c.expected[i].from) << i;
            EXPECT_LE(heard[i].first, c.expected[i].to) << i;
        }
    }
}

// A burst that reaches the device over several socket reads, while earlier events of it are
// being written, is one announcement per box once it is through.
TEST_F(CloudSyncTest, ABurstOverSeveralReadsIsAnnouncedOncePerBox)
{
    FakeRealtimeServer server(backend);
    auto a = std::make_unique<SyncDevice>(backend, clock, scheduler, u"a@example.com"_s,
                                          SyncDevice::Options{.realtimeUrl = server.url()});
    a->sync->startRealtime();
    // Joining is asynchronous, and the burst must not start before the channel is there to receive
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->realtime->isJoined(u"sync_data_"_s + kUser); }, 10000));
    QHash<QString, int> heard;
    QObject::connect(a->sync.get(), &CloudSyncService::remoteChanges, a->sync.get(),
                     [&](const QString &box) { ++heard[box]; });
    const QLatin1StringView boxes[] = {Storage::Boxes::favorites.name, Storage::Boxes::customNames.name};
    int serial = 0;
    // Four reads of 150 rows make 600 in total, 300 for each box as `i % 2` alternates.
    for (int read = 0; read < 4; ++read) {
        QString last;
        for (int i = 0; i < 150; ++i) {
            const QLatin1StringView box = boxes[i % 2];
            last = u"burst_"_s + QString::number(++serial);
            QCborMap row;
            row.insert(u"user_id"_s, kUser);
            row.insert(u"box"_s, QString(box));
            row.insert(u"key"_s, last);
            row.insert(u"value"_s, js("{\"v\":1}"));
            row.insert(u"updated_at"_s, qint64(1'800'000'000'000) + serial);
            server.deliver(u"sync_data"_s, u"INSERT"_s, row, {});
        }
        server.flush();
        // `serial` was raised before it was used, so the last row had index serial - 1. As 150 is
        // even, this picks the same box as `i % 2` did: 149 gives custom_names.
        const QLatin1StringView lastBox = boxes[(serial - 1) % 2];
        ASSERT_TRUE(QTest::qWaitFor([&] { return a->box(lastBox)->contains(last); }, 10000));
        EXPECT_TRUE(heard.isEmpty()) << "read " << read;
        scheduler.advance(2); // the next read comes within the quiet spell
    }
    // The third quiet millisecond: 2 + 1 reaches the 3 ms after which both boxes are announced.
    scheduler.advance(1);
    EXPECT_EQ(heard, (QHash<QString, int>{{u"favorites"_s, 1}, {u"custom_names"_s, 1}}));
    EXPECT_EQ(a->box(Storage::Boxes::favorites.name)->size() + a->box(Storage::Boxes::customNames.name)->size(), 600);
    // Far beyond the 250 ms limit as well, so a leftover timer would show up as a third
    // announcement.
    scheduler.advance(1000);
    EXPECT_EQ(heard.value(u"favorites"_s) + heard.value(u"custom_names"_s), 2);
}

TEST_F(CloudSyncTest, TwoDevicesEditOfflineAndConverge)
{
    auto a = device();
    auto b = device();
    a->put(Storage::Boxes::favorites.name, u"shared"_s, QCborValue(u"a"_s));
    // `a` goes first, so that its entry is on the server when `b` logs in.
    syncWait(a->sync->syncOnLogin());
    syncWait(b->sync->syncOnLogin());
    EXPECT_EQ(b->box(Storage::Boxes::favorites.name)->get(u"shared"_s), QCborValue(u"a"_s));
    // Offline edits on both sides of different entries, and one history entry on each with
    // its event time: the later watch wins wherever it was made.
    a->put(Storage::Boxes::customNames.name, u"from-a"_s, QCborValue(1));
    b->put(Storage::Boxes::customNames.name, u"from-b"_s, QCborValue(2));
    a->put(Storage::Boxes::historyTs.name, u"p_x"_s, QCborValue(500));
    a->put(Storage::Boxes::history.name, u"p_x"_s, QCborValue(u"a-pos"_s));
    // The event time is stored in a box of its own under the same key as the position. 900 here
    // beats the 500 on `a`, so b-pos must end up on both devices.
    b->put(Storage::Boxes::historyTs.name, u"p_x"_s, QCborValue(900));
    b->put(Storage::Boxes::history.name, u"p_x"_s, QCborValue(u"b-pos"_s));
    // One round is not enough: `a` syncs before `b` has sent its edits, so it receives them in the
    // second round.
    for (int round = 0; round < 2; ++round) {
        syncWait(a->sync->syncAutomatically());
        syncWait(b->sync->syncAutomatically());
    }
    for (SyncDevice *d : {a.get(), b.get()}) {
        EXPECT_EQ(d->box(Storage::Boxes::customNames.name)->get(u"from-a"_s), QCborValue(1));
        EXPECT_EQ(d->box(Storage::Boxes::customNames.name)->get(u"from-b"_s), QCborValue(2));
        EXPECT_EQ(d->box(Storage::Boxes::history.name)->get(u"p_x"_s), QCborValue(u"b-pos"_s));
        EXPECT_EQ(d->box(Storage::Boxes::historyTs.name)->get(u"p_x"_s), QCborValue(900));
    }
}

TEST_F(CloudSyncTest, SignOutKeepsOnlyDeviceLocalSettings)
{
    auto a = device();
    a->put(Storage::Boxes::favorites.name, u"f"_s, QCborValue(1));
    a->put(Storage::Boxes::settings.name, u"app_locale"_s, QCborValue(u"tr"_s));
    a->put(Storage::Boxes::settings.name, u"tivalo_device_uuid"_s, QCborValue(u"id"_s));
    // The registration flag goes with the account, while the device id beside it stays.
    a->put(Storage::Boxes::settings.name, u"device_registered_ok"_s, QCborValue(true));
    syncWait(a->sync->onLogout());
    EXPECT_TRUE(serverRow(u"favorites"_s, u"f"_s).size() > 0); // the final push ran first
    EXPECT_TRUE(a->box(Storage::Boxes::favorites.name)->isEmpty());
    EXPECT_TRUE(a->meta()->isEmpty());
    // Asks the service's own rule about each key that is left, so a synced key that survived is
    // named in the failure.
    for (const QString &key : a->box(Storage::Boxes::settings.name)->keys())
        EXPECT_TRUE(CloudSyncService::isDeviceLocalSettingsKey(key)) << key.toStdString();
    EXPECT_TRUE(a->box(Storage::Boxes::settings.name)->contains(u"tivalo_device_uuid"_s));
    EXPECT_FALSE(a->box(Storage::Boxes::settings.name)->contains(u"device_registered_ok"_s));
}

TEST_F(CloudSyncTest, ASyncRunLogsNoTokenKeyOrValue)
{
    LogCapture log;
    auto a = device();
    // A playlist with credentials, so the synced data itself contains text that must stay out of
    // the log.
    a->put(Storage::Boxes::playlists.name, u"1700"_s,
           QCborValue(QCborMap{{u"id"_s, u"1700"_s},
                               {u"name"_s, u"Mine"_s},
                               {u"type"_s, u"xtream"_s},
                               {u"xtream_server"_s, u"http://srv"_s},
                               {u"xtream_username"_s, u"alice"_s},
                               {u"xtream_password"_s, u"s3cr3t-pass"_s}}));
    syncWait(a->sync->syncOnLogin());
    syncWait(a->sync->registerCurrentDevice());
    const QString all = log.lines().join(u'\n');
    // With an empty log the checks below would pass without having looked at anything.
    ASSERT_FALSE(all.isEmpty());
    EXPECT_FALSE(all.contains(a->client->currentSession()->accessToken));
    EXPECT_FALSE(all.contains(QString::fromLatin1(FakeBackend::kAnonKey)));
    EXPECT_FALSE(all.contains(u"s3cr3t-pass"_s));
    EXPECT_FALSE(all.contains(u"alice"_s));
}

TEST_F(CloudSyncTest, AnotherDevicesChangeArrivesOverRealtimeAndAGapIsPulled)
{
    FakeRealtimeServer server(backend);
    auto a = std::make_unique<SyncDevice>(backend, clock, scheduler, u"a@example.com"_s,
                                          SyncDevice::Options{.realtimeUrl = server.url()});
    // `b` gets no realtime address: here it edits and pushes, and what `a` sees live must have
    // come through the server.
    auto b = device();
    auto other = std::make_unique<SyncDevice>(backend, clock, scheduler, u"b@example.com"_s,
                                          SyncDevice::Options{.realtimeUrl = server.url()});
    QSignalSpy changes(a->sync.get(), &CloudSyncService::remoteChanges);
    a->sync->startRealtime();
    other->sync->startRealtime();
    const QString topic = u"sync_data_"_s + kUser;
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->realtime->isJoined(topic); }, 10000));

    b->put(Storage::Boxes::favorites.name, u"live"_s, QCborValue(1));
    syncWait(b->sync->pushToCloud());
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->box(Storage::Boxes::favorites.name)->contains(u"live"_s); }, 10000));
    scheduler.advance(3); // announced once no more changes came
    EXPECT_EQ(changes.size(), 1);
    // The other account's device heard nothing of it.
    QTest::qWait(0);
    EXPECT_FALSE(other->box(Storage::Boxes::favorites.name)->contains(u"live"_s));

    // A deletion on b reaches a as a tombstone.
    syncWait(b->box(Storage::Boxes::favorites.name)->deleteKey(u"live"_s));
    // The tombstone arrives as a row whose value says deleted, and `a` must remove its entry
    // instead of storing that map.
    syncWait(b->sync->pushToCloud());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->box(Storage::Boxes::favorites.name)->contains(u"live"_s); }, 10000));

    // While a's socket is down, b's change is not delivered; the re-join pulls it.
    server.dropConnections();
    // `b` writes only once `a` is seen to be offline, so that the change falls into the gap.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->realtime->isConnected(); }, 10000));
    b->put(Storage::Boxes::favorites.name, u"missed"_s, QCborValue(2));
    syncWait(b->sync->pushToCloud());
    // Runs out the wait before the reconnect; the re-join and its pull then happen in the event
    // loop.
    scheduler.advance(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->box(Storage::Boxes::favorites.name)->contains(u"missed"_s); }, 10000));
}

// The device side of the crash test: runs in a child process on the parent's data folder and
// fake backend, and is killed on purpose (SIGKILL) at the point the parent chose.
TEST(CloudSyncCrash, DISABLED_Child)
{
    // Three modes: burst, apply, and otherwise an upload. They arrive by environment because the
    // test binary is started again as a new process.
    const QString mode = qEnvironmentVariable("TIVALO_SYNC_CRASH_MODE");
    ManualClock clock;
    ManualScheduler scheduler(clock);
    // Takes the backend's address, since the FakeBackend object lives in the parent process.
    SyncDevice d(qEnvironmentVariable("TIVALO_SYNC_CRASH_BACKEND"), clock, scheduler, u"a@example.com"_s,
                 {.folder = qEnvironmentVariable("TIVALO_SYNC_CRASH_FOLDER")});
    if (mode == u"burst") {
        // Dies as the first stamp of a realtime turn is written: later events of the burst
        // are in memory by then, written to disk or not.
        SyncDevice live(qEnvironmentVariable("TIVALO_SYNC_CRASH_BACKEND"), clock, scheduler, u"a@example.com"_s,
                        {.realtimeUrl = qEnvironmentVariable("TIVALO_SYNC_CRASH_REALTIME"),
                         .folder = qEnvironmentVariable("TIVALO_SYNC_CRASH_FOLDER") + u"/burst"_s});
        // SIGKILL cannot be caught: no destructor runs and no pending buffer is written, so the
        // folder keeps just what the process had handed to the system by then.
        QObject::connect(live.meta().get(), &Box::entryChanged, [](const QString &key) {
            if (key.startsWith(u"ts::"_s))
                std::raise(SIGKILL);
        });
        live.sync->startRealtime();
        if (QTest::qWaitFor([&] { return live.realtime->isJoined(u"sync_data_"_s + kUser); }, 30000)) {
            // The parent waits for this word before it writes the burst. Output to a pipe is
            // buffered, so without the flush the word would stay in this process.
            std::printf("joined\n");
            std::fflush(stdout);
            QTest::qWait(60000); // the burst arrives meanwhile
        }
    } else if (mode == u"apply") {
        // Dies as the first stamp of the apply is written: after the values, before the bookkeeping.
        QObject::connect(d.meta().get(), &Box::entryChanged, [](const QString &key) {
            if (key.startsWith(u"ts::"_s))
                std::raise(SIGKILL);
        });
        syncWait(d.sync->pullFromCloud(true));
    } else {
        // Value 2 replaces the 1 that the earlier run applied; this is the edit that must survive
        // the kill.
        d.put(Storage::Boxes::favorites.name, u"f1"_s, QCborValue(2)); // durable, then pushed
        std::printf("written\n");
        std::fflush(stdout);
        syncWait(d.sync->pushToCloud(), 60000); // the parent kills us during the upload
    }
    // Reached only if the kill did not come. The child then exits normally, which the parent
    // reports as a failure too.
    ADD_FAILURE() << "the child was expected to be killed";
}

TEST_F(CloudSyncTest, KilledBetweenDataAndBookkeepingOrDuringAnUploadLosesNothing)
{
    for (int i = 1; i <= 3; ++i)
        remoteRow(u"favorites"_s, u"f"_s + QString::number(i), js("{\"v\":1}"));
    // Shared by the child runs and the devices opened here, so each finds what the process before
    // it left on disk.
    QTemporaryDir folder;
    const auto runChild = [&](const QString &mode, const std::function<void(QProcess &)> &whileRunning) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TIVALO_SYNC_CRASH_MODE"_s, mode);
        env.insert(u"TIVALO_SYNC_CRASH_BACKEND"_s, backend.url());
        env.insert(u"TIVALO_SYNC_CRASH_FOLDER"_s, folder.path());
        child.setProcessEnvironment(env);
        // Starts this same executable, with the filter and the switch that let the disabled child
        // test run.
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter=CloudSyncCrash.DISABLED_Child"_s, u"--gtest_also_run_disabled_tests"_s});
        // The fake backend answers from this process: its event loop keeps running meanwhile.
        if (whileRunning)
            whileRunning(child);
        // Waits in the event loop because QProcess::waitForFinished() would block it, and with it
        // the backend the child is talking to.
        EXPECT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
        // CrashExit proves the kill: a child that ended by itself, whether its test passed or
        // failed, gives NormalExit.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
    };

    // 1. Killed inside a pull, as its stamps are written after its values.
    runChild(u"apply"_s, {});
    {
        SyncDevice d(backend, clock, scheduler, u"a@example.com"_s, {.folder = folder.path()});
        // Values are written before the stamps, so all three must be there although the child died
        // at its first stamp.
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(d.box(Storage::Boxes::favorites.name)->get(u"f"_s + QString::number(i)), QCborValue(1));
        // Whatever bookkeeping reached the disk describes a value that is there too.
        for (const QString &key : d.meta()->keys()) {
            if (key.startsWith(u"ts::favorites::"_s)) {
                // 15 is the length of `ts::favorites::`, so mid() leaves the entry's key.
                EXPECT_TRUE(d.box(Storage::Boxes::favorites.name)->contains(key.mid(15))) << key.toStdString();
            }
        }
        // The values are there already; this second pull has to fill in the bookkeeping that the
        // kill cut off.
        syncWait(d.sync->pullFromCloud(true));
        EXPECT_TRUE(d.meta()->contains(u"ts::favorites::f1"_s));
        // Closed before the next child opens the same folder.
        syncWait(d.boxes.closeAll());
    }

    // 2. Killed during the upload of a change, before the server acknowledged it.
    backend.holdWrites(true);
    runChild(u"upload"_s, [&](QProcess &child) {
        // The write is counted while it is held, so the kill falls between sending and
        // acknowledgement.
        EXPECT_TRUE(QTest::qWaitFor([&] { return backend.writeCount() > 0; }, 60000));
        child.kill();
    });
    backend.holdWrites(false); // the held request's connection is gone: nothing is stored
    QTest::qWait(0);
    EXPECT_EQ(serverRow(u"favorites"_s, u"f1"_s).value(u"value"_s).toMap().value(u"v"_s), QCborValue(1));
    // Meanwhile another device writes the same entry, later by the server's clock.
    backend.setServerClock([] { return qint64(1'900'000'000'000); });
    // The later stamp makes this row look new to a pull, so the 2 on disk has to hold its ground
    // against 3.
    remoteRow(u"favorites"_s, u"f1"_s, js("{\"v\":3}"));
    backend.setServerClock({});
    {
        // The change has no local mark (it died before any was written), but its hash differs
        // from the one last applied: a pull keeps it, and the next push sends it.
        SyncDevice d(backend, clock, scheduler, u"a@example.com"_s, {.folder = folder.path()});
        syncWait(d.sync->pullFromCloud(false));
        // The recorded hash is that of 1, the box holds 2 and the server offers 3. The difference
        // between 1 and 2 shows that the edit is unsent, so 3 is not applied.
        EXPECT_EQ(d.box(Storage::Boxes::favorites.name)->get(u"f1"_s), QCborValue(2));
        syncWait(d.sync->syncAutomatically());
        EXPECT_EQ(d.box(Storage::Boxes::favorites.name)->get(u"f1"_s), QCborValue(2));
        EXPECT_EQ(serverRow(u"favorites"_s, u"f1"_s).value(u"value"_s).toMap().value(u"v"_s), QCborValue(2));
        auto other = device();
        syncWait(other->sync->pullFromCloud(true));
        EXPECT_EQ(other->box(Storage::Boxes::favorites.name)->get(u"f1"_s), QCborValue(2));
    }
}

TEST_F(CloudSyncTest, PushAndPullTellWhatTheyAchieved)
{
    const auto a = device();
    a->put(Storage::Boxes::favorites.name, u"fav-1"_s, js(R"({"name":"One"})"));
    EXPECT_EQ(syncWait(a->sync->pushToCloud()), SyncOutcome::done);
    EXPECT_EQ(syncWait(a->sync->pushToCloud()), SyncOutcome::done); // nothing left to send
    EXPECT_EQ(syncWait(a->sync->pullFromCloud()), SyncOutcome::done);

    // A refused upload and a refused pull are failures, not successes.
    a->put(Storage::Boxes::favorites.name, u"fav-2"_s, js(R"({"name":"Two"})"));
    backend.setWriteFailure([](int) { return true; });
    EXPECT_EQ(syncWait(a->sync->pushToCloud()), SyncOutcome::failed);
    backend.setWriteFailure({});
    // Replaces the page function with one that answers 500, so the request arrives but brings no
    // page.
    backend.setRpc(u"sync_pull_page"_s, [](const QCborMap &, const QString &) {
        return std::pair<int, QCborValue>{500, QCborValue(u"boom"_s)};
    });
    EXPECT_EQ(syncWait(a->sync->pullFromCloud()), SyncOutcome::failed);

    syncWait(a->client->signOut());
    // Being signed out is an outcome of its own, so callers can tell it from a refusal by the
    // server.
    EXPECT_EQ(syncWait(a->sync->pushToCloud()), SyncOutcome::notSignedIn);
    EXPECT_EQ(syncWait(a->sync->pullFromCloud()), SyncOutcome::notSignedIn);
}

TEST_F(CloudSyncTest, AccountDeletionIsTrueOnlyWhenTheBackendConfirmed)
{
    const auto a = device();
    int calls = 0;
    // The handler reads this by reference, so setting it changes the next answer.
    int status = 500;
    backend.setFunction(u"delete-account"_s, [&](const QCborMap &, const QString &userId) {
        ++calls;
        EXPECT_EQ(userId, kUser);
        return std::pair<int, QCborValue>{status, QCborMap()};
    });
    EXPECT_FALSE(syncWait(a->sync->deleteAccount()));
    status = 200;
    EXPECT_TRUE(syncWait(a->sync->deleteAccount()));
    EXPECT_EQ(calls, 2);

    syncWait(a->client->signOut());
    EXPECT_FALSE(syncWait(a->sync->deleteAccount())); // no session: nothing asked
    EXPECT_EQ(calls, 2);
}

TEST_F(CloudSyncTest, KilledInsideARealtimeBurstLosesNothing)
{
    constexpr int kEntries = 40;
    const auto key = [](int i) { return QString(u"f"_s + QString::number(i)); };
    for (int i = 0; i < kEntries; ++i)
        remoteRow(u"favorites"_s, key(i), js("{\"v\":1}"));
    QTemporaryDir folder;
    // The child appends `/burst` to the folder it is given, so both sides mean this path.
    const QString deviceFolder = folder.filePath(u"burst"_s);
    { // the device holds every entry at its first value, with its bookkeeping
        // The block ends this device before the child opens the same folder.
        SyncDevice d(backend, clock, scheduler, u"a@example.com"_s, {.folder = deviceFolder});
        syncWait(d.sync->pullFromCloud(true));
    }

    FakeRealtimeServer server(backend);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TIVALO_SYNC_CRASH_MODE"_s, u"burst"_s);
    env.insert(u"TIVALO_SYNC_CRASH_BACKEND"_s, backend.url());
    env.insert(u"TIVALO_SYNC_CRASH_REALTIME"_s, server.url());
    env.insert(u"TIVALO_SYNC_CRASH_FOLDER"_s, folder.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=CloudSyncCrash.DISABLED_Child"_s, u"--gtest_also_run_disabled_tests"_s});
    // Collected across reads, as the word may arrive in pieces or after other output of the child.
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.append(child.readAllStandardOutput()).contains("joined"); }, 60000));
    // Another device changes every entry, each write later by the server's clock: the server
    // acknowledged each change before its event went out.
    qint64 serverNow = 1'900'000'000'000;
    // Moves on by 1 ms at each reading, so writes made one after another get rising stamps.
    backend.setServerClock([&serverNow] { return serverNow++; });
    for (int i = 0; i < kEntries; ++i)
        remoteRow(u"favorites"_s, key(i), js("{\"v\":2}"));
    backend.setServerClock({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

    SyncDevice d(backend, clock, scheduler, u"a@example.com"_s, {.folder = deviceFolder});
    const std::shared_ptr<Box> favorites = d.box(Storage::Boxes::favorites.name);
    // Bookkeeping that reached the disk for a new value describes a value that is there.
    for (int i = 0; i < kEntries; ++i) {
        // Checked in one direction only. A value without its new hash can be put right by a later
        // sync, but a hash of 2 beside a stored 1 would make the old value look like an unsent
        // edit and push it over the new one.
        if (d.meta()->get(u"h::favorites::"_s + key(i)).toString() == SyncRecords::hashOf(QCborValue(2))) {
            EXPECT_EQ(favorites->get(key(i)), QCborValue(2)) << i;
        }
    }
    syncWait(d.sync->syncAutomatically());
    auto other = device();
    syncWait(other->sync->pullFromCloud(true));
    // The server is checked as well, because a device that sent its old 1 back would undo the
    // other device's change.
    for (int i = 0; i < kEntries; ++i) {
        EXPECT_EQ(favorites->get(key(i)), QCborValue(2)) << i;
        EXPECT_EQ(other->box(Storage::Boxes::favorites.name)->get(key(i)), QCborValue(2)) << i;
        EXPECT_EQ(serverRow(u"favorites"_s, key(i)).value(u"value"_s).toMap().value(u"v"_s), QCborValue(2)) << i;
    }
}

TEST_F(CloudSyncTest, DeviceRegistrationSucceedsOnlyOnAnOkMap)
{
    struct Case {
        const char *name;
        int status;
        QCborValue answer;
        DeviceRegisterResult expected;
    };
    // Success needs a map whose `ok` is the boolean true. A 200 status alone, a bare true or the
    // text "true" counts as a failure.
    const Case cases[] = {
        {"ok", 200, js(R"({"ok":true})"), DeviceRegisterResult::ok},
        {"refused with a reason", 200, js(R"({"ok":false,"reason":"device_limit"})"), DeviceRegisterResult::failed},
        {"a bare true", 200, QCborValue(true), DeviceRegisterResult::failed},
        {"ok as text", 200, js(R"({"ok":"true"})"), DeviceRegisterResult::failed},
        {"server error", 500, js(R"({"message":"boom"})"), DeviceRegisterResult::failed},
    };
    for (const Case &c : cases) {
        auto a = device();
        QList<QCborMap> calls;
        backend.setRpc(u"register_device"_s, [&](const QCborMap &params, const QString &) {
            calls.append(params);
            return std::pair<int, QCborValue>{c.status, c.answer};
        });
        // Two callers at once share one registration.
        auto first = a->sync->registerCurrentDevice();
        auto second = a->sync->registerCurrentDevice();
        EXPECT_EQ(syncWait(std::move(first)), c.expected) << c.name;
        EXPECT_EQ(syncWait(std::move(second)), c.expected) << c.name;
        ASSERT_EQ(calls.size(), 1) << c.name;
        EXPECT_EQ(calls[0].value(u"p_device_id"_s).toString(), a->deviceId) << c.name;
        EXPECT_EQ(calls[0].value(u"p_name"_s).toString(), u"test-host"_s) << c.name;
        EXPECT_EQ(calls[0].value(u"p_platform"_s).toString(), u"linux"_s) << c.name;
        EXPECT_TRUE(calls[0].value(u"p_legacy_id"_s).isNull()) << c.name;
        // The flag follows the result, so a refused or failed call leaves the device unregistered.
        EXPECT_EQ(a->sync->selfDeviceRegistered(), c.expected == DeviceRegisterResult::ok) << c.name;
    }
    auto signedOut = device();
    syncWait(signedOut->client->signOut());
    EXPECT_EQ(syncWait(signedOut->sync->registerCurrentDevice()), DeviceRegisterResult::failed);
}

TEST_F(CloudSyncTest, TheRevocationCheckSignsOutOnlyARevokedOrVanishedRegisteredDevice)
{
    struct Case {
        const char *name;
        std::optional<bool> revoked; // the device's row; none: no row
        bool registeredHere;
        bool signsOut;
    };
    // A revoked row signs the device out whether or not it had registered here. A missing row does
    // so only after a registration, since before the first one there is no row to expect.
    const Case cases[] = {
        {"row revoked", true, true, true},
        {"row revoked, never registered here", true, false, true},
        {"row active", false, true, false},
        {"no row while registered", std::nullopt, true, true},
        {"no row before the first registration", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        auto a = device();
        QList<QCborMap> rows;
        if (c.revoked) {
            rows.append(QCborMap{{u"user_id"_s, kUser}, {u"device_id"_s, a->deviceId}, {u"revoked"_s, *c.revoked}});
        }
        // Another user's revoked row for the same device id is none of this account's business.
        rows.append(QCborMap{{u"user_id"_s, kOtherUser}, {u"device_id"_s, a->deviceId}, {u"revoked"_s, true}});
        // Replaces the table's rows, so the previous case leaves nothing behind that the counts
        // below would include.
        backend.setTable(u"registered_devices"_s, rows);
        if (c.registeredHere)
            a->put(Storage::Boxes::settings.name, u"device_registered_ok"_s, QCborValue(true));
        int ended = 0;
        a->sync->setOnRemoteSessionEnded([&ended]() -> QCoro::Task<void> {
            ++ended;
            co_return;
        });
        syncWait(a->sync->checkSelfRevokedNow());
        EXPECT_EQ(ended, c.signsOut ? 1 : 0) << c.name;
        bool ownRowLeft = false;
        for (const QCborMap &row : backend.table(u"registered_devices"_s))
            ownRowLeft |= row.value(u"user_id"_s).toString() == kUser;
        // A signed-out device takes its own row away; the other user's row stays either way.
        EXPECT_EQ(ownRowLeft, c.revoked.has_value() && !c.signsOut) << c.name;
        // The total less the own row must be 1, the row of the other account.
        EXPECT_EQ(backend.table(u"registered_devices"_s).size() - (ownRowLeft ? 1 : 0), 1) << c.name;
    }
}

TEST_F(CloudSyncTest, TheDeviceListHoldsTheAccountsActiveDevicesLatestFirst)
{
    auto a = device();
    const auto row = [](const QString &user, const QString &id, bool revoked, const QCborValue &lastLogin) {
        return QCborMap{{u"user_id"_s, user}, {u"device_id"_s, id}, {u"revoked"_s, revoked}, {u"last_login"_s, lastLogin}};
    };
    // `new` at 500 comes before `old` at 100, and `never`, which has no login time, comes last.
    // `gone` has the latest login but is revoked, and `theirs` belongs to the other account.
    backend.setTable(u"registered_devices"_s, {row(kUser, u"never"_s, false, QCborValue(QCborValue::Null)),
                                               row(kUser, u"old"_s, false, 100), row(kUser, u"gone"_s, true, 900),
                                               row(kOtherUser, u"theirs"_s, false, 800),
                                               row(kUser, u"new"_s, false, 500)});
    QStringList ids;
    for (const QCborMap &device : syncWait(a->sync->getActiveDevices()))
        ids.append(device.value(u"device_id"_s).toString());
    EXPECT_EQ(ids, (QStringList{u"new"_s, u"old"_s, u"never"_s}));

    syncWait(a->client->signOut());
    EXPECT_TRUE(syncWait(a->sync->getActiveDevices()).isEmpty());
}

TEST_F(CloudSyncTest, RevocationsArrivingTogetherSignOutOnce)
{
    auto a = device();
    const QCborMap revoked{{u"user_id"_s, kUser}, {u"device_id"_s, a->deviceId}, {u"revoked"_s, true}};
    backend.setTable(u"registered_devices"_s, {revoked});
    int ended = 0;
    a->sync->setOnRemoteSessionEnded([&ended]() -> QCoro::Task<void> {
        ++ended;
        co_return;
    });
    // The revocation event of the device's channel, twice, as a reconnect may replay it.
    auto first = a->sync->onOwnDeviceRowChanged(revoked);
    // Started before the first is awaited, so it can meet a sign-out already under way and must
    // not begin another.
    auto second = a->sync->onOwnDeviceRowChanged(revoked);
    syncWait(std::move(first));
    syncWait(std::move(second));
    EXPECT_EQ(ended, 1);
}
