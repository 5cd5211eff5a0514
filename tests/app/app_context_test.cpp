/*
 * Checks that settings changes still queued when the user quits reach the disk, whether the
 * context is shut down first or simply destroyed. Each test queues writes without awaiting them,
 * ends the context, then reads the same directory through a new BoxStore.
 */
#include "app_context.h"
#include "platform/errors.h"
#include "storage/box_store.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
class AppContextQuitTest : public ::testing::Test {
protected:
    AppContextQuitTest()
    {
        CoreContext::Config config;
        config.plugins = &plugins.registry;
        config.home = dir.path();
        context = std::make_unique<AppContext>(config);
        settings = syncWait(context->core().boxStore().openBox(u"settings"_s));
        syncWait(context->core().boxStore().openBox(u"playlists"_s));
        context->openUserState();
    }

    // Declared before the context, so the directory is removed after the context is gone.
    QTemporaryDir dir;
    TestPlugins plugins;
    std::unique_ptr<AppContext> context;
    std::shared_ptr<Box> settings;
};
} // namespace

TEST_F(AppContextQuitTest, ShutdownWritesEveryQueuedChangeAndClosesTheBoxes)
{
    // The last changes of a session are queued, not awaited, when the user quits.
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < 500; ++i)
        writes.push_back(settings->put(u"key_"_s + QString::number(i), i));
    context->shutdown();
    // The test still holds the box, yet shutdown closes it; a later put throws instead of being
    // lost silently.
    EXPECT_FALSE(settings->isOpen());
    EXPECT_THROW(syncWait(settings->put(u"late"_s, 1)), BoxError);
    context->shutdown(); // a second quit signal changes nothing

    // Destroying the rest after the boxes are closed is quiet, whoever still holds a box.
    context.reset();
    // A separate store has none of the old one's state in memory, so key_499 can read 499 only if
    // it was written to disk.
    BoxStore reopened;
    reopened.setHome(dir.path());
    const std::shared_ptr<Box> again = syncWait(reopened.openBox(u"settings"_s));
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(again->get(u"key_"_s + QString::number(i)).toInteger(), i) << i;
    EXPECT_FALSE(again->contains(u"late"_s));
}

TEST_F(AppContextQuitTest, DestroyingWithoutShutdownAlsoKeepsTheWrites)
{
    std::vector<QCoro::Task<void>> writes;
    writes.push_back(settings->put(u"volume"_s, 40));
    // The destructor alone must finish the queued write, even while the test still holds the box
    // and the task.
    context.reset();
    BoxStore reopened;
    reopened.setHome(dir.path());
    EXPECT_EQ(syncWait(reopened.openBox(u"settings"_s))->get(u"volume"_s).toInteger(), 40);
}
