/*
 * Checks how boxes move from plain files to encrypted ones and how the device key behind the
 * encryption is made, kept or refused. A test lays out an on-disk state with the fixture's plain,
 * encrypted and marker writers, opens boxes through a ProtectedStore, then looks at entries,
 * markers and leftover files. Stores made in one test share the secure storage, the temporary
 * folder and the BoxStore, so a second createStore() plays a later start of the program. Where a
 * test plays a restart it closes the box first, so that the next opening reads the file.
 */
#include "storage/protected_store.h"

#include "platform/errors.h"
#include "platform/log.h"
#include "platform/plugins/plugin_registry.h"
#include "storage/box_store.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Has to match the name the store uses in secure storage; its last part is the "main" that
// createStore() passes.
const QString kKeyEntry = u"tivalo_hive_key_v1_main"_s;

QByteArray fileContent(const QString &path)
{
    // An unreadable file gives a text of its own, so it can't be mistaken for an empty file and a
    // failed comparison shows the cause.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ProtectedStoreTest : public ::testing::Test {
protected:
    void SetUp() override { boxes.setHome(documents()); }

    QString documents() const { return m_dir.path(); }
    QString encrypted() const { return QDir(documents()).filePath(u"encrypted_v1"_s); }
    // For "history" this is encrypted_v1/history.complete, beside the encrypted box it vouches
    // for.
    QString marker(const QString &name) const { return QDir(encrypted()).filePath(name + u".complete"_s); }

    // Errors thrown by create() come out of syncWait, which is what the key tests catch. The key
    // left in `plugins` by one call is found by the next.
    std::unique_ptr<ProtectedStore> createStore()
    {
        return syncWait(ProtectedStore::create(plugins.registry, documents(), u"main"_s, boxes));
    }

    void writeBox(const QString &name, const BoxEntries &entries, BoxOptions options)
    {
        // A BoxStore of its own keeps this box out of `boxes`, so the store under test meets a
        // file on disk and not a box that is already open.
        BoxStore writer;
        auto box = syncWait(writer.openBox(name, std::move(options)));
        syncWait(box->putAll(entries));
        syncWait(box->close());
    }
    void writePlain(const QString &name, const BoxEntries &entries)
    {
        BoxOptions options;
        options.folder = documents();
        writeBox(name, entries, options);
    }
    // Needs a store first, because the cipher comes from its key. The entries stay readable to a
    // later store only while that key remains in secure storage.
    void writeEncrypted(const ProtectedStore &store, const QString &name, const BoxEntries &entries)
    {
        QDir().mkpath(encrypted());
        BoxOptions options;
        options.folder = encrypted();
        options.cipher = store.boxCipher();
        writeBox(name, entries, options);
    }
    void writeMarker(const QString &name)
    {
        QDir().mkpath(encrypted());
        QFile file(marker(name));
        // A failed ASSERT leaves this helper only; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("v1");
    }
    bool plainExists(const QString &name) const { return boxes.boxFileExists(name, documents()); }
    bool encryptedExists(const QString &name) const { return boxes.boxFileExists(name, encrypted()); }

    TestPlugins plugins;
    BoxStore boxes;

private:
    QTemporaryDir m_dir;
};

// The same arguments give equal entries each time, so tests compare a box with a fresh call
// instead of keeping what they wrote.
BoxEntries sampleEntries(const QString &tag, int count)
{
    BoxEntries entries;
    for (int i = 0; i < count; ++i) {
        QCborMap value;
        value.insert(u"tag"_s, tag);
        value.insert(u"n"_s, i);
        value.insert(u"list"_s, QCborArray{i, 0.5, u"ğüş"_s});
        // With count 3 the keys run tag_3, tag_2, tag_1 while n runs 0, 1, 2, so a copy that sorts
        // its keys shows up in a comparison.
        entries.append({tag + u"_"_s + QString::number(count - i), value}); // not in sorted order
    }
    return entries;
}
} // namespace

TEST_F(ProtectedStoreTest, FreshInstallCreatesKeyAndEncryptedBoxesWithMarkers)
{
    auto store = createStore();
    const QString stored = plugins.secureStorage->entries.value(kKeyEntry);
    // Base64 turns 32 bytes into 11 groups of 4 characters, padding included, hence 44.
    EXPECT_EQ(stored.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(stored.toLatin1()).size(), 32);
    EXPECT_EQ(store->fileKey().size(), 32);

    for (const QString &name : ProtectedStore::protectedBoxNames()) {
        SCOPED_TRACE(name.toStdString());
        auto box = syncWait(store->openBox(name));
        EXPECT_TRUE(box->isEncrypted());
        EXPECT_TRUE(box->isEmpty());
        EXPECT_TRUE(encryptedExists(name));
        EXPECT_EQ(fileContent(marker(name)), "v1");
        EXPECT_FALSE(plainExists(name));
        EXPECT_EQ(syncWait(store->openBox(name)), box); // an open box is handed out as it is
    }
    // Pins the size of the list, so a box that joins or leaves the protected set fails here until
    // the number is changed too.
    EXPECT_EQ(ProtectedStore::protectedBoxNames().size(), 14);

    // A name outside the protected list goes through the same openBox() but stays a plain file in
    // the documents folder, with no marker.
    auto profiles = syncWait(store->openBox(u"profiles"_s));
    EXPECT_FALSE(profiles->isEncrypted());
    EXPECT_TRUE(plainExists(u"profiles"_s));
    EXPECT_FALSE(QFile::exists(marker(u"profiles"_s)));
}

// The marker decides which copy counts. Without it an encrypted file is taken for an unfinished
// copy and its entries are dropped, even when no plain box is left to copy from; with it the
// encrypted entries win and a plain leftover is removed.
TEST_F(ProtectedStoreTest, EachOnDiskStateEndsEncryptedWithMarker)
{
    const BoxEntries plain = sampleEntries(u"plain"_s, 5);
    const BoxEntries sealed = sampleEntries(u"sealed"_s, 3);
    struct Case {
        const char *state;
        bool hasPlain;
        bool hasEncrypted;
        bool hasMarker;
        BoxEntries expected;
    };
    const Case cases[] = {
        {"plain only", true, false, false, plain},
        {"encrypted without marker (interrupted copy)", true, true, false, plain},
        {"encrypted without marker, no plain left", false, true, false, {}},
        {"encrypted with marker", false, true, true, sealed},
        {"marker plus plain leftover", true, true, true, sealed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        // The encrypted folder has to go before the key does: a store that finds files there but
        // no key refuses to start.
        QDir(encrypted()).removeRecursively();
        boxes.deleteBoxFile(u"history"_s, documents());
        plugins.secureStorage->entries.clear();
        // Puts a key in secure storage, so that writeEncrypted() seals with the same key the store
        // under test will load.
        auto keyOnly = createStore();
        if (c.hasPlain)
            writePlain(u"history"_s, plain);
        if (c.hasEncrypted)
            writeEncrypted(*keyOnly, u"history"_s, sealed);
        if (c.hasMarker)
            writeMarker(u"history"_s);

        auto store = createStore();
        auto box = syncWait(store->openBox(u"history"_s));
        EXPECT_EQ(box->entries(), c.expected);
        EXPECT_TRUE(box->isEncrypted());
        EXPECT_EQ(fileContent(marker(u"history"_s)), "v1");
        EXPECT_FALSE(plainExists(u"history"_s));
        syncWait(box->close());
        // Opening once more shows that the finished state is stable: the marker now exists and the
        // entries are neither lost nor copied twice.
        auto reopened = syncWait(createStore()->openBox(u"history"_s));
        EXPECT_EQ(reopened->entries(), c.expected);
        syncWait(reopened->close());
    }
}

TEST_F(ProtectedStoreTest, UpgradeKeepsEveryEntryOfEveryBox)
{
    for (const QString &name : ProtectedStore::protectedBoxNames())
        writePlain(name, sampleEntries(name, 40));
    writePlain(u"profiles"_s, sampleEntries(u"profiles"_s, 3));

    auto store = createStore();
    // Start-up opens its boxes in parallel.
    std::vector<QCoro::Task<std::shared_ptr<Box>>> openings;
    for (const QString &name : ProtectedStore::protectedBoxNames())
        openings.push_back(store->openBox(name));
    // Tasks were pushed in the order of the name list, so index i stands for the same box in both.
    for (size_t i = 0; i < openings.size(); ++i) {
        const QString name = ProtectedStore::protectedBoxNames().at(qsizetype(i));
        SCOPED_TRACE(name.toStdString());
        auto box = syncWait(std::move(openings[i]));
        EXPECT_EQ(box->entries(), sampleEntries(name, 40)); // same entries, same order
        EXPECT_TRUE(box->isEncrypted());
        EXPECT_EQ(fileContent(marker(name)), "v1");
        EXPECT_FALSE(plainExists(name));
    }
    auto profiles = syncWait(store->openBox(u"profiles"_s));
    EXPECT_FALSE(profiles->isEncrypted());
    EXPECT_EQ(profiles->entries(), sampleEntries(u"profiles"_s, 3));
}

// Two parts of the program opening the same box at once on a fresh install, the second
// while the first is making the encrypted file: both get the one box.
TEST_F(ProtectedStoreTest, SameBoxOpenedTwiceAtOnceTheFirstTime)
{
    const QString name = u"sort_orders"_s;
    auto store = createStore();
    // The path is spelled out so the test can watch for the file itself, without asking the store
    // or running the event loop.
    const QString sealed = QDir(encrypted()).filePath(name + u".box"_s);
    QCoro::Task<std::shared_ptr<Box>> first = store->openBox(name);
    // The second opening comes once the first has made the encrypted file and before it is
    // told the file is open: nothing is dispatched meanwhile, so that news waits.
    QDeadlineTimer limit(20000);
    // The time limit turns a file that never appears into a failed assertion instead of an endless
    // loop.
    while (!QFile::exists(sealed) && !limit.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_TRUE(QFile::exists(sealed));
    QCoro::Task<std::shared_ptr<Box>> second = store->openBox(name);
    std::shared_ptr<Box> a;
    std::shared_ptr<Box> b;
    ASSERT_NO_THROW(a = syncWait(std::move(first)));
    ASSERT_NO_THROW(b = syncWait(std::move(second)));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->isEncrypted());
    EXPECT_EQ(fileContent(marker(name)), "v1");
}

// A new key could not open what the old one sealed, so it is made only while encrypted_v1 is
// absent or empty. A lone marker file is enough to count as protected data.
TEST_F(ProtectedStoreTest, LostKeyIsReplacedOnlyWhenNoProtectedDataExists)
{
    struct Case {
        const char *what;
        bool makeFolder;
        bool putFile;
        bool expectNewKey;
    };
    const Case cases[] = {
        {"no encrypted_v1", false, false, true},
        {"empty encrypted_v1", true, false, true},
        {"encrypted_v1 with a file", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(encrypted()).removeRecursively();
        plugins.secureStorage->entries.clear();
        if (c.makeFolder)
            QDir().mkpath(encrypted());
        if (c.putFile)
            writeMarker(u"settings"_s);
        if (c.expectNewKey) {
            EXPECT_NO_THROW(createStore());
            EXPECT_TRUE(plugins.secureStorage->entries.contains(kKeyEntry));
        } else {
            try {
                createStore();
                ADD_FAILURE() << "expected a state error";
            } catch (const StateError &e) {
                EXPECT_EQ(e.message(), u"Protected data exists but its device key is unavailable"_s);
            }
            // The refused start must not leave a new key behind, or the next start would accept it
            // and fail on the old data.
            EXPECT_FALSE(plugins.secureStorage->entries.contains(kKeyEntry));
            EXPECT_EQ(fileContent(marker(u"settings"_s)), "v1"); // nothing deleted
        }
    }
}

TEST_F(ProtectedStoreTest, KeyFailuresStopTheStore)
{
    // With the write dropped, creation must fail at once: going on would seal boxes with a key
    // that the next start can't find.
    plugins.secureStorage->dropWrites = true;
    try {
        createStore();
        ADD_FAILURE() << "expected a state error";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), u"Device key could not be persisted"_s);
    }
    plugins.secureStorage->dropWrites = false;

    plugins.secureStorage->failing = true;
    // A failure of the secure storage itself surfaces as PlatformException and is not treated as a
    // lost key.
    EXPECT_THROW(createStore(), PlatformException);
    plugins.secureStorage->failing = false;

    // 31 bytes also encode to 44 characters, so the second value has the right text length and is
    // caught only by its decoded size.
    for (const QString &bad : {u"not base64 at all!"_s, QString::fromLatin1(QByteArray(31, 'k').toBase64())}) {
        plugins.secureStorage->entries.insert(kKeyEntry, bad);
        EXPECT_THROW(createStore(), StateError);
    }
}

TEST_F(ProtectedStoreTest, KeepsTheKeyAcrossStarts)
{
    auto first = createStore();
    const QByteArray fileKey = first->fileKey();
    auto settings = syncWait(first->openBox(u"settings"_s));
    syncWait(settings->put(u"user_agent"_s, u"Custom/2"_s));
    // Closing the box and dropping the store leave the file and the stored key as the only links
    // to the second start.
    syncWait(settings->close());
    first.reset();

    auto second = createStore();
    EXPECT_EQ(second->fileKey(), fileKey);
    EXPECT_EQ(syncWait(second->openBox(u"settings"_s))->get(u"user_agent"_s).toString(), u"Custom/2"_s);
}

TEST_F(ProtectedStoreTest, MarkerWithoutEncryptedFileIsMissingData)
{
    // The store comes before the marker: with a marker already there and no key, create() would
    // fail with the lost-key error instead of the one tested here.
    auto store = createStore();
    writeMarker(u"settings"_s);
    // A usable plain box is present, yet it must not silently replace encrypted data that the
    // marker says was completed.
    writePlain(u"settings"_s, sampleEntries(u"s"_s, 2));
    try {
        syncWait(store->openBox(u"settings"_s));
        ADD_FAILURE() << "expected a state error";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), u"Protected data is missing: settings"_s);
    }
    EXPECT_TRUE(plainExists(u"settings"_s)); // nothing touched
    EXPECT_FALSE(boxes.isBoxOpen(u"settings"_s));
}

TEST_F(ProtectedStoreTest, UndeletablePlainLeftoverIsLoggedAndOpeningGoesOn)
{
    auto store = createStore();
    writeEncrypted(*store, u"favorites"_s, sampleEntries(u"sealed"_s, 2));
    writeMarker(u"favorites"_s);
    writePlain(u"favorites"_s, sampleEntries(u"old"_s, 2));
    // A folder where the plain box's log would be cannot be unlinked.
    const QString obstacle = boxes.boxFilePath(u"favorites"_s, documents()) + u"-wal"_s;
    // The inner folder keeps the obstacle from being empty, so removing it as an empty folder
    // fails as well.
    QDir().mkpath(obstacle + u"/inside"_s);

    LogCapture log;
    auto box = syncWait(store->openBox(u"favorites"_s));
    EXPECT_EQ(box->entries(), sampleEntries(u"sealed"_s, 2));
    EXPECT_TRUE(log.contains(u"ProtectedStore: plain copy of favorites not deleted yet"_s));
    EXPECT_TRUE(plainExists(u"favorites"_s));

    // The next start tries again.
    syncWait(box->close());
    // Only the obstacle is removed; the plain box itself is left for the next opening to delete.
    QDir(obstacle).removeRecursively();
    auto again = syncWait(createStore()->openBox(u"favorites"_s));
    EXPECT_EQ(again->entries(), sampleEntries(u"sealed"_s, 2));
    EXPECT_FALSE(plainExists(u"favorites"_s));
}

TEST_F(ProtectedStoreTest, FailedMigrationLeavesThePlainBoxAsTheTruth)
{
    auto store = createStore();
    writePlain(u"downloads"_s, sampleEntries(u"d"_s, 4));
    QDir().mkpath(marker(u"downloads"_s) + u"/blocked"_s); // the marker cannot be written
    EXPECT_THROW(syncWait(store->openBox(u"downloads"_s)), FileError);
    EXPECT_FALSE(boxes.isBoxOpen(u"downloads"_s));
    EXPECT_TRUE(plainExists(u"downloads"_s));

    QDir(marker(u"downloads"_s)).removeRecursively();
    // The same store is asked again, so a failed attempt may leave nothing behind that blocks a
    // retry. Four entries mean the copy started afresh from the plain box.
    auto box = syncWait(store->openBox(u"downloads"_s));
    EXPECT_EQ(box->entries(), sampleEntries(u"d"_s, 4));
    EXPECT_FALSE(plainExists(u"downloads"_s));
}

TEST_F(ProtectedStoreTest, LazyCacheDropsPlainLeftoverWithoutCopying)
{
    auto store = createStore();
    BoxOptions lazySealed;
    lazySealed.folder = encrypted();
    lazySealed.cipher = store->boxCipher();
    QDir().mkpath(encrypted());
    // No marker is written. openBox() would discard such a file as an unfinished copy, while
    // openLazyCache() keeps its entries and makes no marker either.
    writeBox(u"xtream_info"_s, sampleEntries(u"kept"_s, 2), lazySealed);
    writePlain(u"xtream_info"_s, sampleEntries(u"plain"_s, 3));

    auto cache = syncWait(store->openLazyCache(u"xtream_info"_s));
    EXPECT_TRUE(cache->isLazy());
    EXPECT_TRUE(cache->isEncrypted());
    EXPECT_EQ(cache->keys(), (QStringList{u"kept_2"_s, u"kept_1"_s}));
    // Index 1 of the sample holds kept_1, since keys count down from 2; the value is fetched by
    // read() because the box is lazy.
    EXPECT_EQ(syncWait(cache->read(u"kept_1"_s)), sampleEntries(u"kept"_s, 2).at(1).second);
    EXPECT_FALSE(plainExists(u"xtream_info"_s));
    EXPECT_FALSE(QFile::exists(marker(u"xtream_info"_s)));
    EXPECT_EQ(syncWait(store->openLazyCache(u"xtream_info"_s)), cache);
}
