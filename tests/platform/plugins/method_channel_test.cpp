/*
 * Runs plugin clients against the in-memory plugins that each test builds anew, so nothing stored
 * by one test reaches the next. Each client call is asynchronous; syncWait runs it to its end and
 * either hands back the value or lets the PlatformException through, so the checks can stand in
 * plain sequence.
 */
#include "platform/plugins/app_dirs.h"
#include "platform/plugins/method_channel.h"
#include "platform/plugins/secure_storage.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(MethodChannel, MissingPluginRaises)
{
    TestPlugins plugins;
    MethodChannel channel(plugins.registry, u"tivalo/nothing_here"_s);
    try {
        syncWait(channel.invoke(u"ping"_s));
        // FAIL leaves the test at once, so a call that answers instead of raising cannot pass
        // unnoticed.
        FAIL() << "expected PlatformException";
    } catch (const PlatformException &e) {
        EXPECT_EQ(e.code(), u"missing_plugin"_s);
    }
}

TEST(SecureStorageClient, ReadWriteDeleteAndUnavailable)
{
    TestPlugins plugins;
    EXPECT_EQ(syncWait(SecureStorage::read(plugins.registry, u"k"_s)), std::nullopt);
    syncWait(SecureStorage::write(plugins.registry, u"k"_s, u"v"_s));
    EXPECT_EQ(syncWait(SecureStorage::read(plugins.registry, u"k"_s)), u"v"_s);
    syncWait(SecureStorage::remove(plugins.registry, u"k"_s));
    EXPECT_EQ(syncWait(SecureStorage::read(plugins.registry, u"k"_s)), std::nullopt);

    // Set only after the round trip, because reads raise from here on: a missing key is nullopt, a
    // store that cannot answer is an exception.
    plugins.secureStorage->failing = true;
    EXPECT_THROW(syncWait(SecureStorage::read(plugins.registry, u"k"_s)), PlatformException);
}

TEST(AppDirsClient, FoldersExist)
{
    TestPlugins plugins;
    for (const QString &path : {syncWait(AppDirs::documents(plugins.registry)), syncWait(AppDirs::support(plugins.registry)),
                                syncWait(AppDirs::temporary(plugins.registry))}) {
        EXPECT_FALSE(path.isEmpty());
        EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();
    }
}
