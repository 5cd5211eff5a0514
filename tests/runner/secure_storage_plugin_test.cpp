#include "plugins/secure_storage_plugin.h"

#include "support/sync_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Without a Secret Service the entries live in an owner-only file and survive a restart.
TEST(SecureStoragePlugin, FileFallbackIsOwnerOnlyAndPersistent)
{
    QTemporaryDir dir;
    {
        SecureStoragePlugin plugin(dir.path(), /*useKeychain=*/false);
        syncWait(plugin.handle(u"write"_s, {{u"key"_s, u"tivalo_hive_key_v1_main"_s}, {u"value"_s, u"AAAA"_s}}));
    }
    const QString file = QDir(dir.path()).filePath(u"secure_store.json"_s);
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    SecureStoragePlugin again(dir.path(), false);
    EXPECT_EQ(syncWait(again.handle(u"read"_s, {{u"key"_s, u"tivalo_hive_key_v1_main"_s}})).toString(), u"AAAA"_s);
    syncWait(again.handle(u"delete"_s, {{u"key"_s, u"tivalo_hive_key_v1_main"_s}}));
    EXPECT_FALSE(syncWait(again.handle(u"read"_s, {{u"key"_s, u"tivalo_hive_key_v1_main"_s}})).isValid());
}
