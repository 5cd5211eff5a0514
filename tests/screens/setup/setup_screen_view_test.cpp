// The setup form as the application builds it: its view-model reaches the device's pairing
// code and the site's page for it, and "Choose M3U File" goes through the view's file
// dialog to a sealed copy in the playlists folder.
#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/m3u/local_playlist_service.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "screens/setup/setup_model.h"
#include "platform/plugins/tv_detector.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "support/arrow_reach.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "widgets/focus/directional_focus.h"

#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
struct SetupScreenScene {
    TestAppContext app;
    QmlScene scene;
    SetupModel *model = nullptr;

    explicit SetupScreenScene(const QString &backendUrl = {}) : app({}, backendUrl)
    {
        // Imported copies are sealed under the device's file key.
        CoreContext &core = app.context().core();
        syncWait(core.openProtectedStore(core.boxStore().home(), u"main"_s));
        app.attachTo(*scene.engine());
        scene.load("import Tivalo\nSetupScreen { isAdding: true }");
        model = scene.root() ? scene.root()->findChild<SetupModel *>() : nullptr;
    }

    QString playlistsFolder() const
    {
        return LocalPlaylistService::playlistFolder(app.context().core().boxStore().home());
    }
};

const QString kSetupPage = u"qrc:/qt/qml/Tivalo/screens/setup/SetupScreen.qml"_s;
const QString kManagerPage = u"qrc:/qt/qml/Tivalo/screens/setup/PlaylistManagerScreen.qml"_s;

// The application's root view over a device with one profile and one stored playlist: the
// pages that open the form are pushed onto its page stack as the application pushes them.
struct RootScene {
    TestAppContext app{{u"Deniz"_s}};
    QmlScene scene;
    QQuickItem *stack = nullptr;

    explicit RootScene(bool tv)
    {
        QCborMap entry;
        entry.insert(u"id"_s, u"p1"_s);
        entry.insert(u"name"_s, u"Home"_s);
        entry.insert(u"type"_s, u"m3u"_s);
        entry.insert(u"m3u_url"_s, u"http://127.0.0.1:9/home.m3u"_s);
        syncWait(app.context().core().boxStore().openedBox(u"playlists"_s)->put(u"p1"_s, entry));
        if (tv)
            app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
        app.attachTo(*scene.engine());
        if (scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s, tv ? 1920 : 1280, tv ? 1080 : 720))
            stack = scene.item(u"navigator"_s);
        if (stack)
            (void)QTest::qWaitFor([&] { return !scene.object(u"launch_intro"_s); }, 5000);
    }

    QQuickItem *top() const { return stack->property("currentItem").value<QQuickItem *>(); }
    // The page under the one on top.
    QQuickItem *under() const
    {
        QQuickItem *page = nullptr;
        QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem *, page),
                                  Q_ARG(int, stack->property("depth").toInt() - 2));
        return page;
    }

    // The page stack has stopped moving, with `page` on top.
    bool settledOn(const QString &page)
    {
        const bool settled = QTest::qWaitFor(
            [&] { return top() && top()->objectName() == page && !stack->property("busy").toBool(); }, 5000);
        scene.settle();
        return settled;
    }
};

// A playlist file the user keeps somewhere of their own.
QString writeFile(const QTemporaryDir &dir, const QString &name)
{
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:9/one.ts\n");
    return path;
}
} // namespace

TEST(SetupScreenView, ShowsTheDeviceCodeAndTheSitePageForIt)
{
    SetupScreenScene s(u"http://127.0.0.1:9"_s); // an account service that does not answer
    ASSERT_NE(s.model, nullptr) << s.scene.warnings().join(u'\n').toStdString();
    EXPECT_TRUE(s.model->remoteAvailable());
    EXPECT_FALSE(s.scene.item(u"remoteUnavailable"_s)->isVisible());
    EXPECT_TRUE(s.model->isPolling());
    const QString code = s.model->deviceCode();
    EXPECT_EQ(code.size(), 9);
    EXPECT_TRUE(s.model->shareUrl().endsWith(u"?kod="_s + code)) << s.model->shareUrl().toStdString();
}

// A build without an account service cannot receive playlists: the card says so, and
// shows no code that would never work.
TEST(SetupScreenView, WithoutAnAccountServiceTheRemoteCardSaysItIsNotAvailable)
{
    SetupScreenScene s;
    ASSERT_NE(s.model, nullptr) << s.scene.warnings().join(u'\n').toStdString();
    EXPECT_FALSE(s.model->remoteAvailable());
    EXPECT_FALSE(s.model->isPolling());
    EXPECT_TRUE(s.model->deviceCode().isEmpty());
    QQuickItem *notice = s.scene.item(u"remoteUnavailable"_s);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("text").toString(), u"Adding a playlist remotely is not available in this build."_s);
}

// The remote card's cast icon is drawn beside its title, inside the card, whether the card
// shows a device code or says the service is not available.
TEST(SetupScreenView, TheRemoteCardsIconStandsBesideItsTitle)
{
    for (const QString &backend : {QString(), u"http://127.0.0.1:9"_s}) {
        SCOPED_TRACE(backend.isEmpty() ? "without an account service" : "with an account service");
        TestAppContext app({}, backend);
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load("import Tivalo\nAppFrame { SetupScreen { anchors.fill: parent } }", 1280, 720), nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *card = scene.item(u"remoteCard"_s);
        QQuickItem *icon = scene.item(u"remoteCardIcon"_s);
        ASSERT_TRUE(card && icon);
        ASSERT_TRUE(icon->isVisible());
        const QRectF drawn = icon->mapRectToItem(card, QRectF(0, 0, icon->width(), icon->height()));
        EXPECT_GT(drawn.width(), 0.0);
        EXPECT_TRUE(QRectF(0, 0, card->width(), card->height()).contains(drawn))
            << "icon at " << drawn.x() << "," << drawn.y() << " in a card of " << card->width() << "x" << card->height();
    }
}

TEST(SetupScreenView, AFileChosenInTheDialogIsImportedIntoThePlaylistsFolder)
{
    SetupScreenScene s;
    ASSERT_NE(s.model, nullptr);
    QTemporaryDir own;
    struct Case {
        QString file;
        bool imported;
    };
    const Case cases[] = {
        {u"Living Room.m3u8"_s, true},
        {u"list.exe"_s, false}, // typed past the dialog's filter
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString path = writeFile(own, c.file);
        s.model->setM3uUrl(QString());
        QSignalSpy asked(s.model, &SetupModel::filePickRequested);
        const QMetaObject::Connection answer = QObject::connect(
            s.model, &SetupModel::filePickRequested, s.model,
            [&](const QString &, const QUrl &) { s.model->answerFilePick(QUrl::fromLocalFile(path)); },
            Qt::QueuedConnection);
        s.model->pickLocalFile();
        const QString copy = QDir(s.playlistsFolder()).filePath(c.file);
        if (c.imported) {
            // A generous cap: the copy runs in a worker, which a sanitizer build on a busy
            // machine can hold up for seconds.
            EXPECT_TRUE(QTest::qWaitFor([&] { return s.model->m3uUrl() == copy; }, 20000));
            EXPECT_TRUE(QFile::exists(copy));
        } else {
            QTest::qWait(50);
            EXPECT_TRUE(s.model->m3uUrl().isEmpty());
            EXPECT_FALSE(QFile::exists(copy));
        }
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.first().at(0).toString().contains(u"*.m3u8"_s));
        QObject::disconnect(answer);
    }
}

TEST(SetupScreenView, EscapeLeavesTheAddingFormWithoutAPlaylist)
{
    SetupScreenScene s;
    ASSERT_NE(s.model, nullptr);
    QSignalSpy closed(s.scene.root(), SIGNAL(closed(QString)));
    s.scene.settle();
    s.scene.tap(Qt::Key_Escape);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.first().first().toString(), QString());
}

// The dashboard's "Edit Playlist" opens the form on the active entry as a page of its own:
// it shows that entry, and Back and Escape return without saving; a new form with no page
// under it has no way back.
TEST(SetupScreenView, TheEditPageOfAStoredEntryCanBeLeft)
{
    TestAppContext app;
    CoreContext &core = app.context().core();
    const std::shared_ptr<Box> playlists = core.boxStore().openedBox(u"playlists"_s);
    QCborMap entry;
    entry.insert(u"id"_s, u"p1"_s);
    entry.insert(u"name"_s, u"Home"_s);
    entry.insert(u"type"_s, u"m3u"_s);
    entry.insert(u"m3u_url"_s, u"http://127.0.0.1:9/broken.m3u"_s);
    syncWait(playlists->put(u"p1"_s, entry));
    QQuickItem stack;
    app.navigator().attach(&stack);

    struct Case {
        QByteArray qml;
        bool leaves;
    };
    const Case cases[] = {
        {"import Tivalo\nSetupScreen { isAdding: false; editId: \"p1\" }", true},
        {"import Tivalo\nSetupScreen { isAdding: false }", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qml.toStdString());
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(c.qml), nullptr) << scene.warnings().join(u'\n').toStdString();
        auto *model = scene.root()->findChild<SetupModel *>();
        ASSERT_NE(model, nullptr);
        QQuickItem *back = scene.item(u"setupBack"_s);
        ASSERT_NE(back, nullptr);
        scene.settle();
        EXPECT_EQ(back->isVisible(), c.leaves);
        if (c.leaves) {
            EXPECT_EQ(model->m3uUrl(), u"http://127.0.0.1:9/broken.m3u"_s);
            EXPECT_EQ(model->name(), u"Home"_s);
        }
        QSignalSpy popped(&app.navigator(), &Navigator::popRequested);
        scene.tap(Qt::Key_Escape);
        EXPECT_EQ(popped.size(), c.leaves ? 1 : 0);
        if (c.leaves) {
            QMetaObject::invokeMethod(back, "clicked");
            EXPECT_EQ(popped.size(), 2);
        }
    }
}

// TV mode, with the remote's keys only: the arrows walk the whole form down to "Save
// Playlist & Start", passing over the refresh choice without changing it; OK opens the
// choice's list, and only a pick in the list changes it.
TEST(SetupScreenView, TheRemoteReachesEveryControlAndChangesTheRefreshChoiceOnlyInItsList)
{
    TestAppContext app;
    app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true; SetupScreen { anchors.fill: parent; isAdding: true } }", 1920, 1080), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    auto *model = scene.root()->findChild<SetupModel *>();
    QQuickItem *choice = scene.item(u"refreshChoice"_s);
    QQuickItem *save = scene.item(u"savePlaylist"_s);
    ASSERT_TRUE(model && choice && save);
    ASSERT_TRUE(QTest::qWaitFor([&] { return DirectionalFocus::controlHasFocus(scene.window()); }, 2000));
    QQuickItem *first = scene.focusItem();
    const int interval = model->refreshIndex();

    for (int i = 0; i < 12 && scene.focusItem() != save; ++i) {
        scene.tap(Qt::Key_Down);
        scene.settle();
    }
    EXPECT_EQ(scene.focusItem(), save);
    EXPECT_EQ(model->refreshIndex(), interval) << "arrows on the choice moved on, not changed it";
    EXPECT_EQ(unreachedByArrows(scene, scene.root(), first), QStringList());
    EXPECT_EQ(model->refreshIndex(), interval);

    auto *list = choice->property("popup").value<QObject *>();
    ASSERT_NE(list, nullptr);
    choice->forceActiveFocus(Qt::TabFocusReason);
    scene.tap(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("visible").toBool(); }, 2000)) << "OK opens the list";
    EXPECT_EQ(model->refreshIndex(), interval) << "opening the list picks nothing";
    scene.tap(interval > 0 ? Qt::Key_Up : Qt::Key_Down);
    scene.tap(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->property("visible").toBool(); }, 2000));
    EXPECT_EQ(model->refreshIndex(), interval > 0 ? interval - 1 : interval + 1);
    EXPECT_EQ(scene.focusItem(), choice);
}

// On a 1280x720 window the button that ends the form is in view from the start, and stays
// in view wherever the form is scrolled.
TEST(SetupScreenView, SaveStaysInViewOnASmallWindow)
{
    for (const QString &backend : {QString(), u"http://127.0.0.1:9"_s}) {
        TestAppContext app({}, backend);
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load("import Tivalo\nAppFrame { SetupScreen { anchors.fill: parent } }", 1280, 720), nullptr)
            << scene.warnings().join(u'\n').toStdString();
        QQuickItem *save = scene.item(u"savePlaylist"_s);
        QQuickItem *scroller = save ? save->parentItem() : nullptr;
        while (scroller && !scroller->inherits("QQuickFlickable"))
            scroller = scroller->parentItem();
        ASSERT_NE(scroller, nullptr);
        const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
        for (const qreal y : {0.0, end / 2, end}) {
            scroller->setProperty("contentY", qMax<qreal>(0, y));
            scene.settle();
            const QPointF top = save->mapToItem(nullptr, QPointF(0, 0));
            const QPointF bottom = save->mapToItem(nullptr, QPointF(0, save->height()));
            EXPECT_GE(top.y(), 0.0) << "scrolled to " << y << (backend.isEmpty() ? "" : " with an account service");
            EXPECT_LE(bottom.y(), 720.0) << "scrolled to " << y << (backend.isEmpty() ? "" : " with an account service");
        }
    }
}

// Every way into the form that the application pushes onto its page stack has a way out:
// Escape, the remote's Back key and the back arrow return to the page that opened it without
// saving, and saving leaves it too (for the dashboard when the form stores a first playlist).
// Back on the opening page, the keyboard is where it was when the form opened.
TEST(SetupScreenView, EveryPageThatOpensTheFormGetsTheKeyboardBackWhenItIsLeftOrSaved)
{
    struct Opening {
        const char *what;
        QString page;      // pushed first
        QString pageName;
        QString source;    // the active playlist's address in the settings; empty: none
        QString opener;    // the control on that page that opens the form, else the dashboard's
                           // operation; empty: the page opens it by itself
        bool savedToDashboard;
    };
    const QString dashboard = MainDashboardModel::pageUrl(u"MainDashboard"_s);
    const Opening openings[] = {
        {"playlist manager, edit", kManagerPage, u"playlistManager"_s, {}, u"playlist_edit_0"_s, false},
        {"playlist manager, add", kManagerPage, u"playlistManager"_s, {}, u"playlistManager_add"_s, true},
        {"dashboard, first start", dashboard, u"main_dashboard"_s, {}, {}, true},
        // What the "Edit Playlist" of its error page does.
        {"dashboard, error page", dashboard, u"main_dashboard"_s, u"http://127.0.0.1:9/home.m3u"_s,
         u"openPlaylistEditor"_s, true},
    };
    enum class Exit { escape, back, arrow, save };
    const std::pair<Exit, const char *> exits[] = {
        {Exit::escape, "Escape"}, {Exit::back, "Back"}, {Exit::arrow, "the back arrow"}, {Exit::save, "Save"}};
    for (const Opening &o : openings) {
        for (const auto &[exit, how] : exits) {
            SCOPED_TRACE(std::string(o.what) + ", left with " + how);
            RootScene s(false);
            ASSERT_NE(s.stack, nullptr) << s.scene.warnings().join(u'\n').toStdString();
            if (!o.source.isEmpty())
                s.app.context().settings().saveM3uUrl(o.source); // not a first start
            ASSERT_TRUE(s.app.navigator().push(o.page));
            QPointer<QQuickItem> below;
            QPointer<QQuickItem> focused;
            if (!o.opener.isEmpty()) {
                ASSERT_TRUE(s.settledOn(o.pageName));
                below = s.top();
                focused = s.scene.focusItem();
                QQuickItem *opener = s.scene.item(o.opener);
                if (!opener)
                    QMetaObject::invokeMethod(below->findChild<MainDashboardModel *>(), qPrintable(o.opener));
                else if (opener->metaObject()->indexOfSignal("clicked()") >= 0)
                    QMetaObject::invokeMethod(opener, "clicked"); // a button
                else
                    QMetaObject::invokeMethod(opener, "tap"); // a card
            }
            ASSERT_TRUE(s.settledOn(u"setupScreen"_s));
            QPointer<QQuickItem> form = s.top();
            EXPECT_EQ(s.under(), below ? below.data() : s.under());
            below = s.under();
            auto *model = form->findChild<SetupModel *>();
            ASSERT_NE(model, nullptr);

            switch (exit) {
            case Exit::escape: s.scene.tap(Qt::Key_Escape); break;
            case Exit::back: s.scene.tap(Qt::Key_Back); break;
            case Exit::arrow: {
                QQuickItem *arrow = s.scene.item(u"setupBack"_s);
                ASSERT_NE(arrow, nullptr);
                EXPECT_TRUE(arrow->isVisible());
                QMetaObject::invokeMethod(arrow, "clicked");
                break;
            }
            case Exit::save:
                model->setTab(0);
                model->setM3uUrl(u"http://127.0.0.1:9/saved.m3u"_s);
                QMetaObject::invokeMethod(s.scene.item(u"savePlaylist"_s), "clicked");
                break;
            }
            const bool toDashboard = exit == Exit::save && o.savedToDashboard;
            if (!s.settledOn(toDashboard ? u"main_dashboard"_s : o.pageName)) {
                ADD_FAILURE() << "on top: " << (s.top() ? s.top()->objectName().toStdString() : "nothing");
                continue;
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }, 5000)) << "the form is gone";
            if (!toDashboard) {
                EXPECT_EQ(s.top(), below.data());
                if (focused) {
                    EXPECT_EQ(s.scene.focusItem(), focused.data())
                        << "the focus is on "
                        << (s.scene.focusItem() ? s.scene.focusItem()->objectName().toStdString() : "nothing");
                }
            }
        }
    }
}

// On a TV, with the remote alone: OK on a playlist's edit button opens the form, and Back,
// wherever the remote rests in the form, returns to the manager with the remote on that
// button; after saving too.
TEST(SetupScreenView, OnATvTheRemotesBackLeavesTheFormForTheButtonThatOpenedIt)
{
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "left with Back");
        RootScene s(true);
        ASSERT_NE(s.stack, nullptr) << s.scene.warnings().join(u'\n').toStdString();
        ASSERT_TRUE(s.app.navigator().push(kManagerPage));
        ASSERT_TRUE(s.settledOn(u"playlistManager"_s));
        QQuickItem *edit = s.scene.item(u"playlist_edit_0"_s);
        ASSERT_NE(edit, nullptr);
        edit->forceActiveFocus(Qt::TabFocusReason);
        s.scene.tap(Qt::Key_Return);
        ASSERT_TRUE(s.settledOn(u"setupScreen"_s));
        QPointer<QQuickItem> form = s.top();
        ASSERT_TRUE(QTest::qWaitFor([&] { return DirectionalFocus::controlHasFocus(s.scene.window()); }, 2000));
        if (save) {
            // Down to "Save Playlist & Start", and OK.
            QQuickItem *button = s.scene.item(u"savePlaylist"_s);
            for (int i = 0; i < 12 && s.scene.focusItem() != button; ++i) {
                s.scene.tap(Qt::Key_Down);
                s.scene.settle();
            }
            ASSERT_EQ(s.scene.focusItem(), button);
            s.scene.tap(Qt::Key_Return);
        } else {
            s.scene.tap(Qt::Key_Down); // off the first field
            s.scene.settle();
            s.scene.tap(Qt::Key_Back);
        }
        ASSERT_TRUE(s.settledOn(u"playlistManager"_s))
            << "on top: " << (s.top() ? s.top()->objectName().toStdString() : "nothing");
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }, 5000));
        EXPECT_EQ(s.scene.focusItem(), edit)
            << "the focus is on " << (s.scene.focusItem() ? s.scene.focusItem()->objectName().toStdString() : "nothing");
    }
}
