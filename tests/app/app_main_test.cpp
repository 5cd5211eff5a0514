// The application's entry point on an offscreen window with in-memory plugins: start-up
// runs to the end, and quitting writes what is queued, takes the views and the context
// down before the application object goes, and leaves nothing behind that could crash.
#include "app_context.h"
#include "platform/log.h"
#include "platform/plugins/app_host.h"
#include "platform/plugins/plugin_registry.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AppMain, QuittingWritesTheQueuedChangesAndTearsDownBeforeTheApplication)
{
    TestPlugins plugins;
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQuickWindow window;
    window.resize(1280, 720);
    AppHost host;
    host.application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    host.engine = &engine;
    host.window = &window;
    host.plugins = &plugins.registry;

    LogCapture log;
    ASSERT_EQ(appMain(host), 0);
    // Start-up works in real workers (the device key, PIN hashes): wait for its last step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(u"ms migrations"_s); }, 20000))
        << log.lines().join(u'\n').toStdString();
    AppContext *context = AppContext::attachedTo(&engine);
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(window.contentItem()->childItems().isEmpty());

    // The user's last changes are queued, not yet written, when the quit arrives.
    const std::shared_ptr<Box> settings = context->core().boxStore().openedBox(u"settings"_s);
    ASSERT_TRUE(settings);
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < 200; ++i)
        writes.push_back(settings->put(u"last_session_"_s + QString::number(i), i));
    ASSERT_TRUE(QMetaObject::invokeMethod(host.application, "aboutToQuit", Qt::DirectConnection));

    EXPECT_EQ(AppContext::attachedTo(&engine), nullptr);
    EXPECT_TRUE(window.contentItem()->childItems().isEmpty());
    EXPECT_FALSE(settings->isOpen());

    // A later start reads every change back through the protected store.
    BoxStore boxes;
    boxes.setHome(plugins.appDirs->documents());
    const auto store = syncWait(ProtectedStore::create(plugins.registry, plugins.appDirs->documents(), u"main"_s, boxes));
    const std::shared_ptr<Box> reopened = syncWait(store->openBox(u"settings"_s));
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(reopened->get(u"last_session_"_s + QString::number(i)).toInteger(), i) << i;
}
