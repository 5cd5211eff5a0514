#include "plugins/secure_storage_plugin.h"

#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString kEntry = u"tivalo_hive_key_v1_main"_s;
const QString kKey = u"q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA="_s;

QVariantMap argumentsFor(const QString &key, const std::optional<QString> &value = std::nullopt)
{
    QVariantMap arguments{{u"key"_s, key}};
    if (value)
        arguments.insert(u"value"_s, *value);
    return arguments;
}

// The plugin over an in-memory Secret Service, with its log lines collected.
struct Storage {
    Storage(const QString &folder, std::shared_ptr<InMemorySecureStorage> secretService)
        : plugin(folder, std::move(secretService), [this](const QString &line) { lines.append(line); })
    {
    }
    QVariant read(const QString &key) { return syncWait(plugin.handle(u"read"_s, argumentsFor(key))); }
    void write(const QString &key, const QString &value)
    {
        syncWait(plugin.handle(u"write"_s, argumentsFor(key, value)));
    }
    void remove(const QString &key) { syncWait(plugin.handle(u"delete"_s, argumentsFor(key))); }

    QStringList lines;
    SecureStoragePlugin plugin;
};

std::shared_ptr<InMemorySecureStorage> absentSecretService()
{
    auto store = std::make_shared<InMemorySecureStorage>();
    store->failing = true;
    return store;
}
} // namespace

// Without a Secret Service the entries live in an owner-only file and survive a restart.
TEST(SecureStoragePlugin, FileFallbackIsOwnerOnlyAndPersistent)
{
    QTemporaryDir dir;
    {
        Storage storage(dir.path(), absentSecretService());
        storage.write(kEntry, kKey);
        const QString expected = u"SecureStorage: no Secret Service answered; "_s + kEntry
            + u" is kept in the owner-only file "_s + dir.filePath(u"secure_store.json"_s);
        EXPECT_EQ(storage.lines, QStringList{expected});
    }
    const QString file = QDir(dir.path()).filePath(u"secure_store.json"_s);
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    Storage again(dir.path(), absentSecretService());
    EXPECT_EQ(again.read(kEntry).toString(), kKey);
    again.remove(kEntry); // a Secret Service that does not answer holds nothing to delete
    EXPECT_FALSE(again.read(kEntry).isValid());
    EXPECT_FALSE(QFile::exists(file));

    Storage noSecretService(dir.path(), nullptr);
    noSecretService.write(kEntry, kKey);
    EXPECT_EQ(noSecretService.read(kEntry).toString(), kKey);
}

// The first start where a Secret Service answers moves the key there and deletes the file;
// which store holds the key is logged once.
TEST(SecureStoragePlugin, MovesTheKeyIntoTheSecretServiceOnceOneAnswers)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"secure_store.json"_s);
    Storage(dir.path(), absentSecretService()).write(kEntry, kKey);
    ASSERT_TRUE(QFile::exists(file));

    auto secretService = std::make_shared<InMemorySecureStorage>();
    Storage storage(dir.path(), secretService);
    EXPECT_EQ(storage.read(kEntry).toString(), kKey);
    EXPECT_EQ(secretService->entries.value(kEntry), kKey);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(storage.read(kEntry).toString(), kKey);
    EXPECT_EQ(storage.lines, (QStringList{u"SecureStorage: moved "_s + kEntry
                                              + u" from the owner-only file into the Secret Service"_s,
                                          u"SecureStorage: "_s + kEntry + u" is kept in the Secret Service"_s}));

    // Other entries in the file stay until they are read in turn.
    Storage(dir.path(), absentSecretService()).write(u"a"_s, u"1"_s);
    Storage(dir.path(), absentSecretService()).write(u"b"_s, u"2"_s);
    Storage later(dir.path(), secretService);
    EXPECT_EQ(later.read(u"a"_s).toString(), u"1"_s);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(later.read(u"b"_s).toString(), u"2"_s);
    EXPECT_FALSE(QFile::exists(file));
}

// After the key moved into the Secret Service, a start where none answers finds no file: the
// line says so, says nothing was changed and how to get the key back, and names no file that
// would hold it. The next start with the Secret Service finds the key where it was.
TEST(SecureStoragePlugin, AStartWithoutTheSecretServiceSaysHowToRecover)
{
    QTemporaryDir dir;
    auto secretService = std::make_shared<InMemorySecureStorage>();
    Storage(dir.path(), secretService).write(kEntry, kKey);

    Storage without(dir.path(), absentSecretService());
    EXPECT_FALSE(without.read(kEntry).isValid());
    ASSERT_EQ(without.lines.size(), 1);
    const QString line = without.lines.first();
    EXPECT_TRUE(line.startsWith(u"SecureStorage: no Secret Service answered, and the owner-only file "_s)) << line.toStdString();
    EXPECT_FALSE(line.contains(u"is kept in the owner-only file"_s)) << line.toStdString();
    EXPECT_TRUE(line.contains(u"no stored data was changed"_s)) << line.toStdString();
    EXPECT_TRUE(line.contains(u"unlock the keyring"_s)) << line.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(u"secure_store.json"_s)));
    EXPECT_EQ(secretService->entries.value(kEntry), kKey);

    // Where no key is anywhere (a first start on a bare machine), a new one written to the
    // file is logged as kept there.
    without.write(u"other"_s, u"1"_s);
    without.read(u"missing"_s);
    without.write(u"missing"_s, u"2"_s);
    EXPECT_EQ(without.lines.last(), u"SecureStorage: no Secret Service answered; missing is kept in the owner-only file "_s
                                        + dir.filePath(u"secure_store.json"_s));

    EXPECT_EQ(Storage(dir.path(), secretService).read(kEntry).toString(), kKey);
}

// A Secret Service that loses what it is given keeps the key in the file; a file that is a
// link is removed as a link, never what it points to.
TEST(SecureStoragePlugin, MovesOnlyWhatReadsBackAndNeverFollowsALink)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"secure_store.json"_s);
    Storage(dir.path(), absentSecretService()).write(kEntry, kKey);

    auto losing = std::make_shared<InMemorySecureStorage>();
    losing->dropWrites = true;
    Storage storage(dir.path(), losing);
    EXPECT_EQ(storage.read(kEntry).toString(), kKey);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(storage.lines.last().contains(u"owner-only file"_s)) << storage.lines.join(u'\n').toStdString();

    const QString elsewhere = dir.filePath(u"elsewhere.json"_s);
    ASSERT_TRUE(QFile::rename(file, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, file));
    auto secretService = std::make_shared<InMemorySecureStorage>();
    EXPECT_EQ(Storage(dir.path(), secretService).read(kEntry).toString(), kKey);
    EXPECT_EQ(secretService->entries.value(kEntry), kKey);
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_TRUE(QFile::exists(elsewhere));
}

// A Secret Service that answers but refuses a deletion (a locked keyring) is an error.
TEST(SecureStoragePlugin, ARefusedDeletionIsAnError)
{
    QTemporaryDir dir;
    auto secretService = std::make_shared<InMemorySecureStorage>();
    Storage storage(dir.path(), secretService);
    storage.write(kEntry, kKey);
    EXPECT_FALSE(QFile::exists(dir.filePath(u"secure_store.json"_s)));
    secretService->refuseDeletes = true;
    EXPECT_THROW(storage.remove(kEntry), PlatformException);
    EXPECT_EQ(storage.read(kEntry).toString(), kKey);
}
