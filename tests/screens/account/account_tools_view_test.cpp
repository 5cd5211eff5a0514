// The account and playlist tool pages as the program loads them: the device code in TV
// mode, and every control of each page reached by a remote's arrows.
#include "account/device_identity.h"
#include "app_context.h"
#include "platform/plugins/tv_detector.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "platform/net/backend_client.h"
#include "support/arrow_reach.h"
#include "support/fake_backend.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"
#include "ui/navigator.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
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

// Opened on a TV, the manager puts the remote on the first playlist's card; on the desktop
// Tab reaches it after the back button. There the select key (Return) activates it and the
// dashboard takes the page's place.
TEST(AccountToolsViews, ThePlaylistManagersFirstCardTakesTheKeyboardAndActivates)
{
    struct Case {
        bool tv;
        int tabs; // presses of Tab from the opened page to the first card
    };
    for (const Case &c : {Case{true, 0}, Case{false, 2}}) {
        SCOPED_TRACE(c.tv ? "tv" : "desktop");
        TestAppContext app;
        if (c.tv)
            app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
        auto playlists = app.context().core().boxStore().openedBox(Storage::Boxes::playlists.name);
        for (const QString &id : {u"1"_s, u"2"_s}) {
            syncWait(playlists->put(id, QCborMap{{u"id"_s, id}, {u"name"_s, QString(u"List "_s + id)}, {u"type"_s, u"m3u"_s},
                                                 {u"m3u_url"_s, QString(u"http://a.example/"_s + id + u".m3u"_s)}}));
        }
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: AppContext.tvMode\n"
                             "PlaylistManagerScreen { objectName: \"pushedPage\"; anchors.fill: parent } }",
                             1920, 1080),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *page = scene.item(u"pushedPage"_s);
        QQuickItem *first = scene.item(u"playlist_0"_s);
        ASSERT_TRUE(page && first);
        page->forceActiveFocus(); // as the navigator's stack gives it to the page it shows
        scene.settle();
        for (int i = 0; i < c.tabs; ++i)
            scene.tap(Qt::Key_Tab);
        EXPECT_EQ(scene.focusItem(), first);

        app.navigator().attach(scene.root());
        QSignalSpy replaced(&app.navigator(), &Navigator::replaceAllRequested);
        scene.tap(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !replaced.isEmpty(); }, 5000)) << "the card was not activated";
        EXPECT_TRUE(replaced.first().first().toString().endsWith(u"MainDashboard.qml"_s));
        EXPECT_EQ(app.settings()->get(QString(Storage::Settings::m3uUrl.name)).toString(), u"http://a.example/1.m3u"_s);
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// Signing another device out asks first: Back or Cancel leaves the device signed in, the
// confirmation signs it out once.
TEST(AccountToolsViews, ADismissedDeviceQuestionSignsNothingOut)
{
    class FixedId : public DeviceIdentity::Storage {
    public:
        std::optional<QString> read() override { return u"5d7e1c2a-0b3f-4e6d-8a9c-2f1e3d4c5b6a"_s; }
        QCoro::Task<void> write(QString) override { co_return; }
    };
    struct Case {
        const char *name;
        QList<int> keys; // with the question open on Cancel
        bool signsOut;
    };
    const Case cases[] = {
        {"back", {Qt::Key_Escape}, false},
        {"cancel", {Qt::Key_Return}, false},
        {"confirm", {Qt::Key_Right, Qt::Key_Return}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend backend;
        backend.addUser(u"ada@example.com"_s, u"secret-pw"_s, u"user-5"_s);
        backend.setOwnRowsOnly(u"registered_devices"_s);
        TestAppContext app({}, backend.url());
        CoreContext &core = app.context().core();
        core.deviceIdentity().install(std::make_shared<FixedId>());
        const std::optional<QString> self = syncWait(core.deviceIdentity().currentId());
        ASSERT_TRUE(self);
        auto row = [](const QString &id, const QString &name) {
            return QCborMap{{u"user_id"_s, u"user-5"_s}, {u"device_id"_s, id},  {u"name"_s, name},
                            {u"platform"_s, u"android"_s}, {u"revoked"_s, false}};
        };
        backend.setTable(u"registered_devices"_s, {row(*self, u"This PC"_s), row(u"phone-1"_s, u"Phone"_s)});
        QStringList revoked;
        backend.setRpc(u"revoke_device"_s, [&revoked](const QCborMap &params, const QString &) {
            revoked.append(params.value(u"p_device_id"_s).toString());
            return std::pair<int, QCborValue>{200, QCborValue(nullptr)};
        });
        ASSERT_TRUE(syncWait(core.backend()->signInWithPassword(u"ada@example.com"_s, u"secret-pw"_s)).ok);
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load("import Tivalo\nAppFrame { DeviceManagementScreen { anchors.fill: parent } }", 1280, 720),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return scene.item(u"device_1"_s) != nullptr; }, 30'000));
        scene.settle();
        QQuickItem *question = scene.item(u"removeDeviceQuestion"_s);
        ASSERT_NE(question, nullptr);
        QMetaObject::invokeMethod(question, "ask", Q_ARG(QVariant, QVariant(u"phone-1"_s)));
        scene.settle();
        ASSERT_TRUE(question->isVisible());
        for (const int key : c.keys)
            scene.tap(key);
        scene.settle();
        EXPECT_FALSE(question->isVisible());
        if (c.signsOut)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !revoked.isEmpty(); }, 10'000));
        else
            QTest::qWait(300); // time for a request that should not come
        EXPECT_EQ(revoked, c.signsOut ? QStringList{u"phone-1"_s} : QStringList());
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// At the dialog's 440 pixels the copy button sits under the code it copies and the two
// other buttons share one row: none wraps onto a row of its own.
TEST(AccountToolsViews, TheDeviceCodeButtonsFitTheDialogOnTheDesktop)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { DeviceCodeDialog { anchors.fill: parent; tvMode: false } }", 1280, 720),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *close = scene.item(u"deviceCode_close"_s);
    QQuickItem *renew = scene.item(u"deviceCode_new"_s);
    QQuickItem *copy = scene.item(u"deviceCode_copy"_s);
    QQuickItem *code = scene.item(u"deviceCode_code"_s);
    ASSERT_TRUE(close && renew && copy && code);
    EXPECT_TRUE(copy->isVisible());
    const QRectF closeBox = close->mapRectToScene(close->boundingRect());
    const QRectF renewBox = renew->mapRectToScene(renew->boundingRect());
    const QRectF copyBox = copy->mapRectToScene(copy->boundingRect());
    const QRectF codeBox = code->mapRectToScene(code->boundingRect());
    EXPECT_EQ(closeBox.top(), renewBox.top()) << "the two buttons share a row";
    EXPECT_GT(copyBox.top(), codeBox.bottom() - 1) << "the copy button is under the code";
    EXPECT_LT(copyBox.bottom(), closeBox.top());
    EXPECT_GE(copyBox.left(), codeBox.left());
    EXPECT_LE(copyBox.right(), codeBox.right());
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// The new-password field of the linked sign-in methods is gated on TV: the remote stops on
// the gate and goes on past it, and only the select key enters the field.
TEST(AccountToolsViews, TheLinkedAccountsPasswordIsGatedOnTv)
{
    FakeBackend backend;
    backend.addUser(u"gia@example.com"_s, u"pw-first"_s, u"user-gia"_s);
    backend.setIdentities(u"gia@example.com"_s, {u"google"_s});
    backend.setTable(u"user_security_status"_s, {QCborMap{{u"user_id"_s, u"user-gia"_s}, {u"has_password"_s, false}}});
    TestAppContext app({}, backend.url());
    ASSERT_TRUE(syncWait(app.context().core().backend()->signInWithPassword(u"gia@example.com"_s, u"pw-first"_s)).ok);
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true\nLinkedAccountsScreen { anchors.fill: parent } }", 1920,
                         1080),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    QQuickItem *gate = scene.item(u"linkedAccounts_password"_s);
    QQuickItem *save = scene.item(u"linkedAccounts_savePassword"_s);
    ASSERT_TRUE(gate && save);
    gate->setProperty("tvMode", true); // as the program's TV mode builds it
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->isVisible(); }, 20000)) << "the add-password section shows";
    scene.settle();
    auto *field = gate->property("field").value<QQuickItem *>();
    ASSERT_NE(field, nullptr);

    gate->forceActiveFocus();
    scene.tap(Qt::Key_Down);
    EXPECT_EQ(scene.focusItem(), save) << "down passes over the field";
    scene.tap(Qt::Key_Up);
    EXPECT_EQ(scene.focusItem(), gate) << "up stops on the gate";
    scene.tap(Qt::Key_Return);
    EXPECT_EQ(scene.focusItem(), field) << "select enters the field";
    for (const char c : QByteArray("new pw"))
        QTest::keyClick(scene.window(), c);
    EXPECT_EQ(field->property("text").toString(), u"new pw"_s);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// Pushed, a page gets the keyboard as a whole; the device code hands it on to its dialog, so
// Escape (the remote's Back) closes it on the desktop, where no button takes the focus first.
TEST(AccountToolsViews, EscapeClosesTheDeviceCodeGivenTheKeyboardAsAPage)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { DeviceCodeDialog { objectName: \"pushedPage\"; anchors.fill: parent; "
                         "tvMode: false } }",
                         1280, 720),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *page = scene.item(u"pushedPage"_s);
    ASSERT_NE(page, nullptr);
    page->forceActiveFocus(); // as the navigator's stack gives it to the page it shows
    app.navigator().attach(scene.root());
    QSignalSpy pops(&app.navigator(), &Navigator::popRequested);
    scene.tap(Qt::Key_Escape);
    EXPECT_EQ(pops.size(), 1);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}
