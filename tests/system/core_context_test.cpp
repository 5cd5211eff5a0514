#include "system/core_context.h"

#include "platform/errors.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "support/sync_wait.h"
#include "support/test_core_context.h"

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
    EXPECT_THROW(syncWait(core.openProtectedStore(context.home(), u"main"_s)), StateError);
}

TEST(CoreContext, EachContextHasItsOwnServices)
{
    TestCoreContext first;
    TestCoreContext second;
    EXPECT_NE(&first.core().boxStore(), &second.core().boxStore());
    EXPECT_EQ(first.core().backend(), nullptr); // no hosted backend configured
    syncWait(first.core().boxStore().openBox(u"settings"_s));
    EXPECT_TRUE(first.core().boxStore().isBoxOpen(u"settings"_s));
    EXPECT_FALSE(second.core().boxStore().isBoxOpen(u"settings"_s));
}
