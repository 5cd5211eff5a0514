/*
 * Exercises a box store on real files: each box keeps keyed CBOR values in an SQLite file, plain
 * or encrypted, with its values in memory or read on demand. Most tests open a box in a fresh
 * temporary folder, write, close, and open it again, so that what they check has come back from
 * the file. Writes return tasks and take effect in memory at once; awaiting one with syncWait also
 * covers the writes called before it, as tasks complete in call order. Loops over kModes run one
 * body for both kinds of box, with options from optionsFor. Some tests go past the store to the
 * files themselves: their raw bytes, their permission bits, a value damaged through SQLite.
 */
#include "storage/box_store.h"

#include "platform/errors.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
// The same fill gives the same key and another fill a different one: 'k' is the key of the
// encrypted mode, 'o' serves as the wrong key.
QByteArray fixedKey(char fill) { return QByteArray(32, fill); }

// The label goes into the failure trace, so that a failed check inside a loop over the modes tells
// which kind of box it was.
struct Mode {
    const char *label;
    bool encrypted;
};
// Tests that need a single kind pick it by index, 0 for plain and 1 for encrypted, so the order
// must stay.
const Mode kModes[] = {{"plain", false}, {"encrypted", true}};

// Each call with the same mode gives the same key, which is what lets a test close a box and open
// it again with a second call. For a plain mode the cipher is left unset.
BoxOptions optionsFor(const Mode &mode, const QString &folder, bool lazy = false)
{
    BoxOptions options;
    options.folder = folder;
    if (mode.encrypted)
        options.cipher = BoxCipher::fromKey(fixedKey('k'));
    options.lazy = lazy;
    return options;
}

// Every file under `folder` (the box file and whatever SQLite keeps beside it).
QByteArray allBytesIn(const QString &folder)
{
    QByteArray all;
    // Hidden files and subfolders count too, so nothing the store leaves under the folder escapes
    // the scan.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}
// Overwrites the stored value of `key` in a closed plain box file with bytes that are not CBOR.
void damageStoredValue(const QString &boxFile, const QByteArray &key)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(boxFile).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    // A lone 0xFF byte is CBOR's "break" code, which ends an open-ended item and is no value by
    // itself. The row is found by the key's own bytes, which works for a plain box only.
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE entries SET v = X'ff' WHERE h = ?1", -1, &stmt, nullptr), SQLITE_OK);
    // Bound as a blob because SQLite never treats a text and a blob as equal, even when their
    // bytes are the same.
    sqlite3_bind_blob(stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    // No changed row would mean the key was not found, and the test would go on to read an
    // undamaged value.
    EXPECT_EQ(sqlite3_changes(db), 1);
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
} // namespace

TEST(BoxStore, KeepsEntriesInDocumentedOrderAcrossReopen)
{
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.label);
        QTemporaryDir dir;
        BoxStore store;
        auto box = syncWait(store.openBox(u"orders"_s, optionsFor(mode, dir.path())));
        box->put(u"a"_s, 1);
        box->put(u"b"_s, 2);
        box->put(u"c"_s, 3);
        box->put(u"b"_s, 20);      // an existing key keeps its place
        box->deleteKey(u"a"_s);    // a deleted key that comes back goes last
        box->put(u"a"_s, 10);
        // After the four puts the order is a, b, c with b now 20; deleting a leaves b, c; putting
        // it again gives b, c, a.
        const QStringList expected{u"b"_s, u"c"_s, u"a"_s};
        EXPECT_EQ(box->keys(), expected);
        EXPECT_EQ(box->get(u"b"_s).toInteger(), 20);
        syncWait(box->close());
        EXPECT_FALSE(store.isBoxOpen(u"orders"_s));

        auto again = syncWait(store.openBox(u"orders"_s, optionsFor(mode, dir.path())));
        // The closed box is still held by `box`, so its address cannot be reused and a different
        // pointer proves a new object.
        EXPECT_NE(again, box);
        EXPECT_EQ(again->keys(), expected);
        const BoxEntries entries = again->entries();
        ASSERT_EQ(entries.size(), 3);
        // Entries follow the order of the keys, so index 0 is b and index 2 is a.
        EXPECT_EQ(entries[0].second.toInteger(), 20);
        EXPECT_EQ(entries[2].second.toInteger(), 10);
        syncWait(again->close());
    }
}

TEST(BoxStore, StoresEveryValueKindUnchanged)
{
    // The keys go in as z, then a, so a store that sorted map keys would be noticed.
    QCborMap ordered;
    ordered.insert(u"z"_s, 1);
    ordered.insert(u"a"_s, QCborArray{u"x"_s, 2.5, QCborValue(QCborValue::Null)});
    // Chosen to catch lossy storage: the largest qint64 does not fit a double exactly, the text
    // goes beyond Latin-1, and the bytes hold a zero, where a C string would end, and 0xFF, which
    // UTF-8 never contains. An empty text and an empty key are both ordinary data.
    const QList<std::pair<QString, QCborValue>> values = {
        {u"null"_s, QCborValue(QCborValue::Null)},
        {u"bool"_s, true},
        {u"int"_s, std::numeric_limits<qint64>::max()},
        {u"double"_s, 1.0},
        {u"text"_s, u"Türkçe ğüşiöç İı — 日本"_s},
        {u"empty key is a key"_s, u""_s},
        {u""_s, u"value of the empty key"_s},
        {u"map keeps its order"_s, ordered},
        {u"bytes"_s, QByteArray("\0\x01\xff", 3)},
    };
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.label);
        QTemporaryDir dir;
        BoxStore store;
        auto box = syncWait(store.openBox(u"kinds"_s, optionsFor(mode, dir.path())));
        syncWait(box->putAll(values));
        syncWait(box->close());
        auto again = syncWait(store.openBox(u"kinds"_s, optionsFor(mode, dir.path())));
        ASSERT_EQ(again->size(), values.size());
        for (const auto &[key, value] : values) {
            SCOPED_TRACE(key.toStdString());
            EXPECT_EQ(again->get(key), value);
        }
        EXPECT_TRUE(again->get(u"double"_s).isDouble()); // 1.0 stays a double
        EXPECT_EQ(again->get(u"map keeps its order"_s).toMap().keys().first().toString(), u"z"_s);
        syncWait(again->close());
    }
}

TEST(BoxStore, WritesAreVisibleAtOnceAndDurableWhenTheirTaskCompletes)
{
    QTemporaryDir dir;
    BoxStore store;
    auto box = syncWait(store.openBox(u"counts"_s, optionsFor(kModes[1], dir.path())));
    for (int i = 0; i < 500; ++i)
        box->put(QString::number(i), i); // started, not awaited
    EXPECT_EQ(box->size(), 500);        // memory holds them at once
    // Awaiting this one put is enough for the 500 before it.
    syncWait(box->put(u"last"_s, u"done"_s));
    // A key that is not there does not make the deletion of the others fail.
    syncWait(box->deleteAll({u"0"_s, u"1"_s, u"absent"_s}));
    syncWait(box->flush());
    syncWait(box->close());
    auto again = syncWait(store.openBox(u"counts"_s, optionsFor(kModes[1], dir.path())));
    // 500 numbers and "last" make 501; two of them were deleted, and "absent" never counted.
    EXPECT_EQ(again->size(), 499);
    EXPECT_FALSE(again->contains(u"0"_s));
    EXPECT_EQ(again->get(u"499"_s).toInteger(), 499);
    EXPECT_EQ(again->keys().constLast(), u"last"_s);
    syncWait(again->clear());
    syncWait(again->close());
    // Opened once more because the clearing has to be in the file, not only in the memory of the
    // box that was cleared.
    auto cleared = syncWait(store.openBox(u"counts"_s, optionsFor(kModes[1], dir.path())));
    EXPECT_TRUE(cleared->isEmpty());
}

// A cache box commits without waiting for the disk; its flush puts everything there. The
// TMDB records are cache boxes however they are opened.
TEST(BoxStore, CacheBoxKeepsItsWritesThroughFlushAndReopen)
{
    // Follows one cache box through puts, a flush, a deletion and a second flush, then checks that
    // the reopened box shows both the puts and the deletion.
    QTemporaryDir dir;
    BoxStore store;
    BoxOptions options;
    options.folder = dir.path();
    options.cache = true;
    auto box = syncWait(store.openBox(u"records"_s, options));
    EXPECT_TRUE(box->isCache());
    for (int i = 0; i < 200; ++i)
        box->put(QString::number(i), i);
    syncWait(box->put(u"last"_s, u"done"_s));
    syncWait(box->flush());
    syncWait(box->deleteKey(u"0"_s));
    syncWait(box->flush());
    syncWait(box->close());
    auto again = syncWait(store.openBox(u"records"_s, options));
    // 200 numbers and "last", less the deleted "0".
    EXPECT_EQ(again->size(), 200);
    EXPECT_FALSE(again->contains(u"0"_s));
    EXPECT_EQ(again->get(u"199"_s).toInteger(), 199);
    syncWait(again->close());

    // These options leave `cache` unset, so the answer below depends on the box's name;
    // "favorites" shows that an ordinary name does not become a cache box.
    BoxOptions plain;
    plain.folder = dir.path();
    for (const auto &[name, cache] : {std::pair{u"tmdb_cache"_s, true}, {u"tmdb_mappings_v5"_s, true}, {u"favorites"_s, false}}) {
        auto named = syncWait(store.openBox(name, plain));
        EXPECT_EQ(named->isCache(), cache) << name.toStdString();
        syncWait(named->close());
    }
}

TEST(BoxStore, SignalsEachChangePerBoxAndPerKey)
{
    QTemporaryDir dir;
    BoxStore store;
    auto box = syncWait(store.openBox(u"signals"_s, optionsFor(kModes[0], dir.path())));
    // Both lists are compared before anything is awaited, so the signals have to arrive during the
    // calls that cause them.
    QStringList seen;
    // Writes a change as "key=value" and a deletion as "key-", so that one list holds both the
    // kind and the order of the changes.
    QObject::connect(box.get(), &Box::entryChanged, box.get(), [&](const QString &key, const QCborValue &value, bool deleted) {
        seen.append(key + (deleted ? u"-"_s : u"="_s + value.toVariant().toString()));
    });
    QStringList watched;
    QObject context;
    box->watchKey(u"b"_s, &context, [&](const QCborValue &value, bool deleted) {
        watched.append(deleted ? u"deleted"_s : value.toString());
    });
    box->put(u"a"_s, u"1"_s);
    box->putAll({{u"b"_s, u"2"_s}, {u"c"_s, u"3"_s}});
    box->deleteKey(u"a"_s);
    box->deleteKey(u"never there"_s); // nothing changed, nothing signalled
    // Clearing signals each remaining key as deleted, in box order: b, then c, as a is already
    // gone.
    box->clear();
    EXPECT_EQ(seen, (QStringList{u"a=1"_s, u"b=2"_s, u"c=3"_s, u"a-"_s, u"b-"_s, u"c-"_s}));
    // The watcher of b hears its put, though that came inside a putAll, and its deletion, though
    // that came from a clear.
    EXPECT_EQ(watched, (QStringList{u"2"_s, u"deleted"_s}));
    syncWait(box->close());
}

TEST(BoxStore, LazyBoxKeepsKeysAndReadsValuesOnDemand)
{
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.label);
        QTemporaryDir dir;
        BoxStore store;
        {
            // Written by an ordinary box and opened lazily afterwards: being lazy belongs to the
            // opening, not to the file.
            auto box = syncWait(store.openBox(u"info"_s, optionsFor(mode, dir.path())));
            box->put(u"one"_s, u"first"_s);
            box->put(u"two"_s, QCborMap{{u"n"_s, 2}});
            syncWait(box->close());
        }
        auto lazy = syncWait(store.openBox(u"info"_s, optionsFor(mode, dir.path(), true)));
        EXPECT_TRUE(lazy->isLazy());
        EXPECT_EQ(lazy->keys(), (QStringList{u"one"_s, u"two"_s}));
        EXPECT_EQ(syncWait(lazy->read(u"one"_s)).toString(), u"first"_s);
        EXPECT_EQ(syncWait(lazy->read(u"two"_s)).toMap().value(u"n"_s).toInteger(), 2);
        EXPECT_EQ(syncWait(lazy->read(u"absent"_s, u"fallback"_s)).toString(), u"fallback"_s);
        lazy->put(u"one"_s, u"changed"_s); // not awaited: the read queues behind it
        EXPECT_EQ(syncWait(lazy->read(u"one"_s)).toString(), u"changed"_s);
        syncWait(lazy->close());
    }
}

TEST(BoxStore, LazyReadAfterCloseFindsNothingInsteadOfWaiting)
{
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.label);
        QTemporaryDir dir;
        BoxStore store;
        auto lazy = syncWait(store.openBox(u"info"_s, optionsFor(mode, dir.path(), true)));
        syncWait(lazy->put(u"one"_s, u"first"_s));
        // The task is kept and not awaited, so the box is caught between its writer's end and the
        // report of the close.
        auto closing = lazy->close();
        // Let the writer finish the close (its log goes with the file) before anything is
        // reported back, so a read queued now would come after the writer has stopped.
        const QString log = lazy->path() + u"-wal"_s;
        // The deadline turns a close that never ends into a failed check below instead of a test
        // that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (QFile::exists(log) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_FALSE(QFile::exists(log));
        // No writer is left to answer, so the read has to complete by itself with the fallback.
        EXPECT_EQ(syncWait(lazy->read(u"one"_s, u"fallback"_s), 2000).toString(), u"fallback"_s);
        // Awaited only after the read: awaiting it earlier would deliver the report of the close
        // and lose the state under test.
        syncWait(std::move(closing));
    }
}

TEST(BoxStore, DamagedValueFailsOnlyItsOwnLazyRead)
{
    QTemporaryDir dir;
    BoxStore store;
    {
        auto box = syncWait(store.openBox(u"cache"_s, optionsFor(kModes[0], dir.path())));
        syncWait(box->put(u"damaged"_s, u"soon"_s));
        syncWait(box->close());
    }
    // The box is closed by now, so a separate SQLite connection can change its file.
    damageStoredValue(store.boxFilePath(u"cache"_s, dir.path()), "damaged");

    // A lazy box leaves the value alone until it is asked for, so the opening succeeds in spite of
    // the damage.
    auto lazy = syncWait(store.openBox(u"cache"_s, optionsFor(kModes[0], dir.path(), true)));
    // A large write keeps the writer busy, so the read and the write after it reach the
    // writer together.
    BoxEntries many;
    for (int i = 0; i < 20000; ++i)
        many.append({u"filler"_s + QString::number(i), i});
    // The order of these three calls is the point: a good write, the failing read, another good
    // write, none awaited until all are queued.
    auto filled = lazy->putAll(many);
    auto read = lazy->read(u"damaged"_s);
    auto written = lazy->put(u"kept"_s, u"value"_s);
    // The error belongs to the read alone; the writes on either side of it must still complete.
    EXPECT_THROW(syncWait(std::move(read)), BoxError);
    EXPECT_NO_THROW(syncWait(std::move(filled)));
    EXPECT_NO_THROW(syncWait(std::move(written)));
    EXPECT_NO_THROW(syncWait(lazy->close()));

    // Reads back both writes from the file, since a task that reports success does not by itself
    // show that the value was kept.
    auto again = syncWait(store.openBox(u"cache"_s, optionsFor(kModes[0], dir.path(), true)));
    EXPECT_EQ(syncWait(again->read(u"kept"_s)).toString(), u"value"_s);
    EXPECT_EQ(syncWait(again->read(u"filler19999"_s)).toInteger(), 19999);
    syncWait(again->close());
}

TEST(BoxStore, KeepsOneOpenBoxPerName)
{
    QTemporaryDir dir;
    BoxStore store;
    store.setHome(dir.path());
    EXPECT_FALSE(store.isBoxOpen(u"shared"_s));
    // Neither opening is awaited before both are started; otherwise the second would simply find
    // an open box.
    auto first = store.openBox(u"shared"_s);
    auto second = store.openBox(u"shared"_s); // joins the opening in progress
    auto a = syncWait(std::move(first));
    auto b = syncWait(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(store.isBoxOpen(u"shared"_s));
    EXPECT_EQ(store.openedBox(u"shared"_s), a);
    EXPECT_EQ(store.boxFilePath(u"shared"_s), QDir(dir.path()).filePath(u"shared.box"_s));
    EXPECT_EQ(a->path(), store.boxFilePath(u"shared"_s));
    EXPECT_TRUE(store.boxFileExists(u"shared"_s));

    a->put(u"k"_s, 1);
    auto closing = a->close();
    // Asked for while the close is still under way. The value put just before that close must
    // already be in the file when this opening reads it.
    auto reopened = syncWait(store.openBox(u"shared"_s)); // waits for the close, then reads the file
    syncWait(std::move(closing));
    EXPECT_NE(reopened, a);
    EXPECT_EQ(reopened->get(u"k"_s).toInteger(), 1);
    // The old handle stays closed although a box of the same name is open again: a write through
    // it fails in its task, and its keys are gone.
    EXPECT_THROW(syncWait(a->put(u"k"_s, 2)), BoxError);
    EXPECT_FALSE(a->isOpen());
    EXPECT_TRUE(a->keys().isEmpty());
    syncWait(store.closeAll());
    EXPECT_EQ(store.openedBox(u"shared"_s), nullptr);
}

TEST(BoxStore, RefusesNamesThatLeaveTheFolder)
{
    QTemporaryDir dir;
    BoxStore store;
    // The home lies one level below the temporary folder, so that "../settings" would land where
    // the last check looks.
    store.setHome(dir.path() + u"/home"_s);
    QDir().mkpath(store.home());
    for (const QString &name : {u""_s, u"."_s, u".."_s, u"../settings"_s, u"a/b"_s, u"a\\b"_s, u"/etc/passwd"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(syncWait(store.openBox(name)), BoxError);
        // An empty path is how boxFilePath refuses a name; it does not throw as the opening does.
        EXPECT_EQ(store.boxFilePath(name), QString());
    }
    // Only files are listed, so the home folder itself does not count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

TEST(BoxStore, RefusesTheWrongKeyAndTheWrongKind)
{
    QTemporaryDir dir;
    BoxStore store;
    BoxOptions sealed = optionsFor(kModes[1], dir.path());
    // A copy that differs from `sealed` in its key alone, so that nothing else can be the cause of
    // the refusal.
    BoxOptions otherKey = sealed;
    otherKey.cipher = BoxCipher::fromKey(fixedKey('o'));
    BoxOptions plain = optionsFor(kModes[0], dir.path());
    {
        auto box = syncWait(store.openBox(u"sealed"_s, sealed));
        syncWait(box->put(u"k"_s, u"v"_s));
        syncWait(box->close());
        auto other = syncWait(store.openBox(u"plain"_s, plain));
        syncWait(other->put(u"k"_s, u"v"_s));
        syncWait(other->close());
    }
    struct Case {
        const char *label;
        QString name;
        BoxOptions options;
    };
    const Case cases[] = {
        {"sealed box, other key", u"sealed"_s, otherKey},
        {"sealed box, no key", u"sealed"_s, plain},
        {"plain box with entries, a key", u"plain"_s, sealed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW(syncWait(store.openBox(c.name, c.options)), BoxError);
        // A refused opening must not leave the name marked as open, or later openings would be
        // given a box that never opened.
        EXPECT_FALSE(store.isBoxOpen(c.name));
    }
    // One byte less and one byte more than the 32 of a proper key: both give no cipher at all.
    EXPECT_FALSE(BoxCipher::fromKey(QByteArray(31, 'x')).has_value());
    EXPECT_FALSE(BoxCipher::fromKey(QByteArray(33, 'x')).has_value());
    // The right key still opens it: a refused opening leaves nothing behind.
    auto box = syncWait(store.openBox(u"sealed"_s, sealed));
    EXPECT_EQ(box->get(u"k"_s).toString(), u"v"_s);
}

TEST(BoxStore, RefusesAFileThatIsNotABoxAndABoxHeldElsewhere)
{
    QTemporaryDir dir;
    BoxStore store;
    store.setHome(dir.path());
    QFile junk(store.boxFilePath(u"junk"_s));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // An SQLite file starts with a fixed header text, which a run of x does not match.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_THROW(syncWait(store.openBox(u"junk"_s)), BoxError);
    EXPECT_FALSE(store.isBoxOpen(u"junk"_s));

    // A second store (as a second running copy of the program would) cannot take an open box.
    auto held = syncWait(store.openBox(u"held"_s));
    // A store knows only the boxes it opened itself, so this one cannot join the box that is
    // already open and has to be refused.
    BoxStore other;
    other.setHome(dir.path());
    EXPECT_THROW(syncWait(other.openBox(u"held"_s)), BoxError);
    syncWait(held->close());
    // Closing gives up the hold on the file, and the other store can then take it.
    auto taken = syncWait(other.openBox(u"held"_s));
    EXPECT_TRUE(taken->isOpen());
}

TEST(BoxStore, DeletesAClosedBoxFileWithItsLog)
{
    QTemporaryDir dir;
    BoxStore store;
    store.setHome(dir.path());
    auto box = syncWait(store.openBox(u"gone"_s));
    syncWait(box->put(u"k"_s, 1));
    // The returned text is the reason of a failure; an empty one means success.
    EXPECT_NE(store.deleteBoxFile(u"gone"_s), QString()); // refused while open
    syncWait(box->close());
    // The close has removed the real log, so an empty one is laid down by hand to see that
    // deleting takes it along.
    QFile stale(store.boxFilePath(u"gone"_s) + u"-wal"_s);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_EQ(store.deleteBoxFile(u"gone"_s), QString());
    EXPECT_FALSE(store.boxFileExists(u"gone"_s));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(store.deleteBoxFile(u"gone"_s), QString()); // nothing left is success
}

TEST(BoxStore, EncryptedBoxLeavesNoKeyOrValueReadableOnDisk)
{
    // Key and value carry different needles, so that a leak of either one is seen separately.
    const QByteArray keyNeedle = "needle-key-7f3a";
    const QByteArray valueNeedle = "needle-value-91bc";
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.label);
        QTemporaryDir dir;
        BoxStore store;
        auto box = syncWait(store.openBox(u"secret"_s, optionsFor(mode, dir.path())));
        for (int i = 0; i < 200; ++i)
            box->put(QString::fromLatin1(keyNeedle) + QString::number(i),
                     QCborMap{{u"text"_s, QString::fromLatin1(valueNeedle)}, {u"n"_s, i}});
        syncWait(box->put(QString::fromLatin1(keyNeedle), QString::fromLatin1(valueNeedle)));
        syncWait(box->deleteKey(QString::fromLatin1(keyNeedle) + u"7"_s));
        syncWait(box->flush());
        // Read while the box is open, so that the write-ahead log is scanned as well as the box
        // file.
        const QByteArray whileOpen = allBytesIn(dir.path());
        syncWait(box->close());
        const QByteArray afterClose = allBytesIn(dir.path());
        const bool expectFound = !mode.encrypted; // the plain box shows the scan finds them
        EXPECT_EQ(whileOpen.contains(keyNeedle), expectFound);
        EXPECT_EQ(whileOpen.contains(valueNeedle), expectFound);
        EXPECT_EQ(afterClose.contains(keyNeedle), expectFound);
        EXPECT_EQ(afterClose.contains(valueNeedle), expectFound);
        // Finding nothing in an empty read would let the encrypted checks pass without proving
        // anything.
        EXPECT_FALSE(afterClose.isEmpty());
    }
}

namespace {
// Sets the process umask for the life of the guard.
class UmaskGuard {
public:
    // umask returns the mask it replaces, which the destructor puts back, also when a failed
    // ASSERT leaves the test early. The mask belongs to the whole process, so it would otherwise
    // carry over into later tests.
    explicit UmaskGuard(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// Looks at a link itself and not at its target. A path that cannot be read gives 07777, a mode no
// check here expects, so a missing file fails the test.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
    // also holds.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(07777);
}

// The mode is set by chmod after creation, because the mode given at creation would be cut by the
// umask.
void makeWithMode(const QString &path, mode_t mode, bool folder)
{
    if (folder)
        QDir().mkpath(path);
    else
        QFile(path).open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(path).constData(), mode);
}
} // namespace

// Boxes hold PIN hashes and the feedback outbox: no other user may read them, whatever the
// umask the program was started with, and files left readable by an earlier version are
// mended when the store takes its home.
TEST(BoxStore, KeepsItsFilesOwnerOnlyWhateverTheUmask)
{
    // With nothing masked, a file created with common default modes would be open to everyone, so
    // the owner-only modes below must come from the store.
    const UmaskGuard permissive(0);
    QTemporaryDir root;
    const QString home = root.filePath(u"data/tivalo"_s);
    const QString sealed = home + u"/encrypted_v1"_s;
    makeWithMode(home, 0755, true);
    makeWithMode(sealed, 0777, true);
    makeWithMode(home + u"/profiles.box"_s, 0644, false);
    makeWithMode(home + u"/profiles.box-wal"_s, 0666, false);
    makeWithMode(sealed + u"/settings.complete"_s, 0644, false);
    // A link is neither followed nor changed: what it points to is not ours.
    const QString outside = root.filePath(u"outside.txt"_s);
    makeWithMode(outside, 0644, false);
    ASSERT_TRUE(QFile::link(outside, home + u"/link"_s));

    BoxStore store;
    // Taking the home is all that happens before the checks; no box has been opened yet.
    store.setHome(home);
    for (const QString &folder : {home, sealed})
        EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();
    for (const QString &file : {u"/profiles.box"_s, u"/profiles.box-wal"_s, u"/encrypted_v1/settings.complete"_s})
        EXPECT_EQ(modeOf(home + file), mode_t(0600)) << file.toStdString();
    // chmod follows links, so mending "link" like an ordinary file would have turned this 0644
    // into 0600.
    EXPECT_EQ(modeOf(outside), mode_t(0644));

    // New boxes, plain and encrypted, with their write-ahead logs.
    for (const Mode &mode : kModes) {
        for (const QString &folder : {home, sealed}) {
            auto box = syncWait(store.openBox(u"feedback_outbox"_s, optionsFor(mode, folder)));
            syncWait(box->put(u"k"_s, u"v"_s));
            syncWait(box->flush());
            QDir dir(folder);
            const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
            // Makes sure the log exists at this moment; without it the loop below would pass
            // having checked the box file alone.
            EXPECT_TRUE(files.contains(u"feedback_outbox.box-wal"_s)) << files.join(u' ').toStdString();
            for (const QString &file : files) {
                // The prefix leaves out the files made at the start, among them the link, whose
                // own mode is not that of a box file.
                if (file.startsWith(u"feedback_outbox"_s)) {
                    EXPECT_EQ(modeOf(dir.filePath(file)), mode_t(0600)) << mode.label << ' ' << file.toStdString();
                }
            }
            EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();
            syncWait(box->close());
            // The file has to go before the next mode uses the same name and folder, as a plain
            // box with entries refuses a key.
            EXPECT_EQ(store.deleteBoxFile(u"feedback_outbox"_s, folder), QString());
        }
    }
}

// A text may begin with U+FEFF (Qt's CBOR reader drops it, and QString::fromUtf8 too): values,
// keys and map keys come back exactly after reopening, read at once or lazily.
TEST(BoxStore, KeepsALeadingByteOrderMarkInTextsKeysAndMapKeys)
{
    const QString bom(QChar(0xFEFF));
    // The two keys differ only by the mark; if it were dropped they would become one, which the
    // size check on the reopened map would show.
    QCborMap map;
    map.insert(u"a"_s, 1);
    map.insert(QString(bom + u"a"_s), 2);
    const BoxEntries values = {
        {u"leading"_s, QString(bom + u"x"_s)},
        {u"only"_s, bom},
        {u"two"_s, QString(bom + bom + u"y"_s)},
        {QString(bom + u"key"_s), u"value"_s},
        {u"map"_s, map},
        {u"list"_s, QCborArray{bom, 1, QString(bom + u"\u00e7"_s)}},
    };
    for (const Mode &mode : kModes) {
        for (const bool lazy : {false, true}) {
            SCOPED_TRACE(std::string(mode.label) + (lazy ? " lazy" : ""));
            QTemporaryDir dir;
            BoxStore store;
            auto box = syncWait(store.openBox(u"marks"_s, optionsFor(mode, dir.path(), lazy)));
            syncWait(box->putAll(values));
            syncWait(box->close());
            auto again = syncWait(store.openBox(u"marks"_s, optionsFor(mode, dir.path(), lazy)));
            QStringList keys;
            for (const auto &entry : values)
                keys << entry.first;
            EXPECT_EQ(again->keys(), keys);
            for (const auto &[key, value] : values) {
                SCOPED_TRACE(key.toStdString());
                // `read` serves lazy and ordinary boxes alike, so one loop covers both.
                const QCborValue read = syncWait(again->read(key));
                EXPECT_EQ(read, value) << read.toDiagnosticNotation().toStdString();
                if (value.isString()) {
                    EXPECT_EQ(read.toString(), value.toString());
                }
            }
            const QCborMap readMap = syncWait(again->read(u"map"_s)).toMap();
            ASSERT_EQ(readMap.size(), 2);
            EXPECT_EQ(readMap.value(QString(bom + u"a"_s)).toInteger(), 2);
            syncWait(again->close());
        }
    }
}

// Box files written by earlier versions (tests/fixtures/box) open with the values they hold.
TEST(BoxStore, StoredBoxesFromEarlierVersionsOpenWithTheirValues)
{
    const QString bom(QChar(0xFEFF));
    QCborMap ordered;
    ordered.insert(u"z"_s, 1);
    ordered.insert(u"a"_s, QCborArray{u"x"_s, 2.5, QCborValue(QCborValue::Null)});
    ordered.insert(QString(bom + u"k"_s), QString(bom + u"nested"_s));
    // These entries mirror the fixture files in value and order, so neither can change without the
    // other. The bytes begin with the UTF-8 form of the mark: in a byte string they are plain data
    // and must stay.
    const BoxEntries values = {
        {u"null"_s, QCborValue(QCborValue::Null)},
        {u"bool"_s, false},
        {u"int"_s, std::numeric_limits<qint64>::min()},
        {u"double"_s, -0.5},
        {u"text"_s, u"Türkçe ğüşiöç İı — 日本 😀"_s},
        {u"inner mark"_s, QString(u"a"_s + bom + u"b"_s)},
        {u"leading mark"_s, QString(bom + u"x"_s)},
        {u"only a mark"_s, bom},
        {u"two marks"_s, QString(bom + bom)},
        {QString(bom + u"key with a mark"_s), 7},
        {u"map"_s, ordered},
        {u"bytes"_s, QByteArray("\xEF\xBB\xBF\0\xff", 5)},
        {u"date"_s, QCborValue(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC))},
        {u"url"_s, QCborValue(QUrl(u"https://example.com/a?b=c"_s))},
    };
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.label);
        const QString name = mode.encrypted ? u"values_sealed"_s : u"values_plain"_s;
        QTemporaryDir dir;
        // Works on a copy, so that opening and closing the box cannot alter the fixture.
        ASSERT_TRUE(QFile::copy(QStringLiteral(TIVALO_FIXTURES_DIR "/box/") + name + u".box"_s,
                                dir.filePath(name + u".box"_s)));
        // QFile::copy carries the permissions over, and a copy of a read-only fixture could not be
        // written to.
        QFile::setPermissions(dir.filePath(name + u".box"_s), QFile::ReadOwner | QFile::WriteOwner);
        BoxStore store;
        // The sealed fixture opens with the key from optionsFor, so changing that key would make
        // the stored file unreadable.
        auto box = syncWait(store.openBox(name, optionsFor(mode, dir.path())));
        ASSERT_EQ(box->size(), values.size());
        QStringList keys;
        for (const auto &[key, value] : values) {
            SCOPED_TRACE(key.toStdString());
            keys << key;
            EXPECT_EQ(box->get(key), value) << box->get(key).toDiagnosticNotation().toStdString();
        }
        EXPECT_EQ(box->keys(), keys);
        EXPECT_EQ(box->get(u"date"_s).toDateTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        syncWait(box->close());
    }
}

TEST(BoxStore, AKeyWalkInStepsMeetsEachKeyOnceWhateverChangesBetweenSteps)
{
    QTemporaryDir dir;
    BoxStore store;
    store.setHome(dir.path());
    auto box = syncWait(store.openBox(u"walked"_s));
    BoxEntries initial;
    for (int i = 0; i < 2'000; ++i)
        initial.append({u"k"_s + QString::number(i), i});
    syncWait(box->putAll(initial));

    // Unchanged, the steps together are `keys`.
    Box::KeyWalk whole;
    QStringList all;
    // 2000 keys in steps of 300 make six full steps and one of 200; the empty step after them ends
    // the walk.
    for (QStringList step = box->nextKeys(whole, 300); !step.isEmpty(); step = box->nextKeys(whole, 300))
        all += step;
    EXPECT_EQ(all, box->keys());
    // A finished walk stays finished when asked again.
    EXPECT_TRUE(box->nextKeys(whole, 300).isEmpty());

    // Between steps: keys deleted whether met or not (enough for the holes to be squeezed out
    // of the order during the walk), new keys put, kept keys given new values, and a met key
    // deleted and put again, which sends it to the end.
    std::mt19937 random(37);
    // The fixed seed gives the same shuffles on each run with the same library, so a failure can
    // be repeated.
    Box::KeyWalk walk;
    QStringList met;
    QSet<QString> putAgain;
    int fresh = 0;
    for (QStringList step = box->nextKeys(walk, 50); !step.isEmpty(); step = box->nextKeys(walk, 50)) {
        // A step may hold only keys that exist when it is handed out, however many were deleted
        // since the one before.
        for (const QString &key : std::as_const(step))
            EXPECT_TRUE(box->contains(key)) << key.toStdString();
        met += step;
        QStringList now = box->keys();
        std::shuffle(now.begin(), now.end(), random);
        // Deletes at most 45 keys and never goes below 200: with 2000 keys it takes 45, with 220
        // it takes 20, with 200 none. The shuffle makes the choice fall on met and unmet keys
        // alike.
        box->deleteAll(now.mid(0, std::clamp<qsizetype>(now.size() - 200, 0, 45)));
        // New names are never reused and stop at 400, so the walk is not fed without end.
        for (int i = 0; i < 10 && fresh < 400; ++i)
            box->put(u"new"_s + QString::number(fresh++), -1);
        // The deletion above may already have taken this key. Each key is sent to the end only
        // once, which is what limits it to two meetings.
        if (box->contains(step.first()) && !putAgain.contains(step.first())) {
            box->deleteKey(step.first());
            box->put(step.first(), -2);
            putAgain.insert(step.first());
        }
        if (box->contains(step.last()))
            box->put(step.last(), -3); // keeps its place: not met again
    }
    syncWait(box->flush());

    const QStringList kept = box->keys();
    ASSERT_FALSE(kept.isEmpty());
    QStringList metInOrder; // the kept keys in the order the walk met them (last meeting)
    for (const QString &key : std::as_const(met)) {
        // A key put again may be met a second time, or not if it was deleted first; the others
        // must be met exactly once.
        const qsizetype times = met.count(key);
        if (putAgain.contains(key))
            EXPECT_LE(times, 2) << key.toStdString();
        else
            EXPECT_EQ(times, 1) << key.toStdString();
    }
    // Going backwards finds the last meeting of each key first, and prepending restores the order.
    // For example x, b, c, x gives b, c, x, which is where a key put again stands in the box.
    for (qsizetype i = met.size() - 1; i >= 0; --i)
        if (kept.contains(met[i]) && !metInOrder.contains(met[i]))
            metInOrder.prepend(met[i]);
    EXPECT_EQ(metInOrder, kept); // every key still there was met, in box order
    syncWait(box->close());
}
