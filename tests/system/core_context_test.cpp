/*
 * Checks how the core context wires its services: boxes are sealed depending on whether the
 * protected store is open, each context has services of its own, and a full wipe reaches the image
 * cache. Each case builds fresh test contexts and drives their tasks with syncWait.
 */
#include "system/core_context.h"

#include "metadata/image_file_cache.h"
#include "platform/errors.h"
#include "system/local_wipe_service.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"
#include "support/test_core_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(CoreContext, BoxesOpenSealedOnceTheProtectedStoreIsThere)
{
    TestCoreContext context;
    CoreContext &core = context.core();
    EXPECT_EQ(core.protectedStore(), nullptr);
    EXPECT_FALSE(syncWait(core.openBox(u"sort_orders"_s))->isEncrypted()); // no store yet: plain

    syncWait(core.openProtectedStore(context.home(), u"main"_s));
    ASSERT_NE(core.protectedStore(), nullptr);
    EXPECT_TRUE(syncWait(core.openBox(u"settings"_s))->isEncrypted());
    EXPECT_FALSE(syncWait(core.openBox(u"tmdb_cache"_s))->isEncrypted()); // not a protected box
    // A context takes its protected store once; a second opening is an error even with the same
    // folder and name.
    EXPECT_THROW(syncWait(core.openProtectedStore(context.home(), u"main"_s)), StateError);
}

TEST(CoreContext, EachContextHasItsOwnServices)
{
    TestCoreContext first;
    TestCoreContext second;
    // Compares addresses: two contexts must not share one store behind the scenes.
    EXPECT_NE(&first.core().boxStore(), &second.core().boxStore());
    EXPECT_EQ(first.core().backend(), nullptr); // no hosted backend configured
    syncWait(first.core().boxStore().openBox(u"settings"_s));
    EXPECT_TRUE(first.core().boxStore().isBoxOpen(u"settings"_s));
    EXPECT_FALSE(second.core().boxStore().isBoxOpen(u"settings"_s));
}

// Signing out with clearing of local data leaves no picture of the user's catalogue behind:
// the image cache's files (in the temporary folder) and its index go with the boxes.
TEST(CoreContext, TheWipeRemovesTheCachedPictures)
{
    HttpTestServer server;
    server.route("GET", u"/poster.jpg"_s, HttpTestResponse{.body = QByteArray(4096, 'p')});
    TestCoreContext context;
    CoreContext &core = context.core();
    const std::optional<QString> picture = syncWait(core.imageCache().file(server.url(u"/poster.jpg"_s).toString()));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(QFile::exists(*picture));
    // Puts the index on disk first, so that the wipe has both the picture and the index to remove.
    syncWait(core.imageCache().flushIndex());
    // Taken before the wipe, while the picture's path is at hand, to look for leftovers
    // afterwards.
    const QDir folder = QFileInfo(*picture).dir();

    syncWait(core.localWipe().wipeEverything());

    EXPECT_FALSE(QFile::exists(*picture));
    EXPECT_TRUE(folder.entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    // Asks only for a cached copy: the server still has the picture, so file() could fetch it
    // again and hide a failed wipe.
    EXPECT_FALSE(syncWait(core.imageCache().cachedFile(server.url(u"/poster.jpg"_s).toString())));
}
