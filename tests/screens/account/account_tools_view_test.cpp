// The account and playlist tool pages as the program loads them: the device code in TV
// mode, and every control of each page reached by a remote's arrows.
#include "app_context.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/arrow_reach.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"

#include <QQuickItem>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AccountToolsViews, TheDeviceCodeOnTvHasNoCopyButtonAndOpensOnClose)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true; DeviceCodeDialog { anchors.fill: parent; tvMode: true } }",
                         1920, 1080),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *close = scene.item(u"deviceCode_close"_s);
    QQuickItem *copy = scene.item(u"deviceCode_copy"_s);
    ASSERT_TRUE(close && copy);
    EXPECT_FALSE(copy->isVisible());
    // The code and its QR address reach the view, though the model learns them after the
    // bindings were first made.
    QQuickItem *code = scene.item(u"deviceCode_code"_s);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->property("text").toString().size(), 9) << code->property("text").toString().toStdString();
    EXPECT_EQ(scene.focusItem(), close);
    EXPECT_EQ(unreachedByArrows(scene, scene.root(), close), QStringList());

    // Asking for a new code and cancelling keeps the code, and the focus returns to close.
    const QString before = code->property("text").toString();
    QQuickItem *question = scene.item(u"newDeviceCodeDialog"_s);
    ASSERT_TRUE(question);
    QMetaObject::invokeMethod(question, "open");
    scene.settle();
    EXPECT_TRUE(question->isVisible());
    scene.tap(Qt::Key_Return); // Cancel has the focus first
    scene.settle();
    EXPECT_FALSE(question->isVisible());
    EXPECT_EQ(code->property("text").toString(), before);
    EXPECT_EQ(scene.focusItem(), close);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

TEST(AccountToolsViews, ArrowsReachEveryControlOfTheToolPagesInTvMode)
{
    struct Page {
        const char *qml;
        const char *start;
    };
    const Page pages[] = {
        {"DeviceManagementScreen { anchors.fill: parent }", "deviceManagement_back"},
        {"LinkedAccountsScreen { anchors.fill: parent }", "linkedAccounts_back"},
        {"PlaylistManagerScreen { anchors.fill: parent }", "playlistManager_back"},
    };
    for (const Page &page : pages) {
        SCOPED_TRACE(page.qml);
        TestAppContext app;
        auto playlists = app.context().core().boxStore().openedBox(Storage::Boxes::playlists.name);
        syncWait(playlists->put(u"1"_s, QCborMap{{u"id"_s, u"1"_s}, {u"name"_s, u"<b>Films</b>"_s},
                                                 {u"type"_s, u"m3u"_s}, {u"m3u_url"_s, u"http://a.example/l.m3u"_s}}));
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true\n" + QByteArray(page.qml) + " }", 1920, 1080),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *start = scene.item(QString::fromLatin1(page.start));
        ASSERT_TRUE(start);
        start->forceActiveFocus();
        EXPECT_EQ(unreachedByArrows(scene, scene.root(), start), QStringList());
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}
