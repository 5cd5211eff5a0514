// The setup form as the application builds it: its view-model reaches the device's pairing
// code and the site's page for it, and "Choose M3U File" goes through the view's file
// dialog to a sealed copy in the playlists folder.
#include "app_context.h"
#include "catalogue/local_playlist_service.h"
#include "screens/setup/setup_model.h"
#include "storage/box_store.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"

#include <QDir>
#include <QFile>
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

    SetupScreenScene()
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
    SetupScreenScene s;
    ASSERT_NE(s.model, nullptr) << s.scene.warnings().join(u'\n').toStdString();
    EXPECT_TRUE(s.model->isPolling());
    const QString code = s.model->deviceCode();
    EXPECT_EQ(code.size(), 9);
    EXPECT_TRUE(s.model->shareUrl().endsWith(u"?kod="_s + code)) << s.model->shareUrl().toStdString();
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
            EXPECT_TRUE(QTest::qWaitFor([&] { return s.model->m3uUrl() == copy; }, 5000));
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
