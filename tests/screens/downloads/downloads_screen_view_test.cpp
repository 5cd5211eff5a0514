// The downloads tab as QML draws it over a real service: no warnings, outside names as
// plain text, and every row and button reached by the keyboard.
#include "catalogue/channel.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "playback/downloads/download_service.h"
#include "screens/downloads/downloads_model.h"
#include "storage/box_store.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Stores four downloads, starts a real service and model on them, then loads the screen once per
// window size. The service and model are shared by both passes and outlive each scene, so the
// steps inside the loop must leave the rows as they were.
TEST(DownloadsScreenView, RowsAreReachedByKeysAndNamesStayPlainText)
{
    // Its address goes into the film's name as markup. If the name were drawn as rich text, the
    // picture would be requested here and the request count would show it.
    HttpTestServer pictures;
    TestAppContext app({u"Ann"_s});
    const QString host = pictures.url().toString(QUrl::StripTrailingSlash);
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler(clock);
    HttpClient http;
    BoxStore store;
    store.setHome(dir.path());
    auto box = syncWait(store.openBox(u"downloads"_s));
    const auto put = [&](const QString &id, const QString &name, const QString &status, double progress) {
        DownloadItem item;
        item.id = id;
        item.name = name;
        item.url = id;
        item.status = status;
        item.progress = progress;
        item.totalSize = 700 * 1048576;
        // Kept in step with the progress: 0.456 of 734,003,200 bytes is cut to 334,705,459.
        item.downloadedSize = qint64(progress * item.totalSize);
        item.timestamp = clock.nowLocal();
        syncWait(box->put(id, item.toJson()));
    };
    // The key steps further down rely on these records: the series row comes first, so this paused
    // film is row 1 and has a resume button.
    put(u"http://h/1.mkv"_s, markupName(host, u"Film"_s), u"paused"_s, 0.456);
    put(u"http://h/2.mkv"_s, u"Show - S1E1"_s, u"completed"_s, 1.0);
    put(u"http://h/3.mkv"_s, u"Documentary"_s, u"completed"_s, 1.0);
    put(u"http://h/4.mkv"_s, u"Broken"_s, u"failed"_s, 0.1);
    DownloadService::Dependencies deps;
    deps.downloads = box;
    deps.scheduler = &scheduler;
    deps.http = &http;
    deps.downloadsFolder = dir.filePath(u"d"_s);
    deps.recordingsFolder = dir.filePath(u"r"_s);
    deps.taskDatabasePath = dir.filePath(u"tasks.sqlite"_s);
    DownloadService service(deps);
    syncWait(service.init());
    // The play and watched callbacks stay unset, as the test moves the focus but activates no row.
    DownloadsModel::Dependencies modelDeps;
    modelDeps.service = &service;
    modelDeps.scheduler = &scheduler;
    DownloadsModel model(modelDeps);

    // Names a folder for pictures of the screen. Left unset, no picture is taken and the checks
    // are the same.
    const QString shots = qEnvironmentVariable("TIVALO_DOWNLOADS_SHOTS");
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        // A new scene per size, so warnings and focus from the first pass do not carry over into
        // the second.
        QmlScene scene;
        app.attachTo(*scene.engine());
        // Over the page colour the dashboard draws behind its tabs.
        QQuickItem *page = scene.load("import QtQuick\nimport Tivalo\nRectangle { color: Theme.page\n"
                                      "DownloadsScreen { objectName: \"tab\"; anchors.fill: parent; focus: true } }",
                                      size.width(), size.height());
        ASSERT_TRUE(page) << scene.warnings().join(u'\n').toStdString();
        QQuickItem *root = scene.item(u"tab"_s);
        ASSERT_TRUE(root) << scene.warnings().join(u'\n').toStdString();
        // The model is handed over after loading, so the screen first exists without one. The
        // warnings are read after settling and cover both states.
        root->setProperty("downloads", QVariant::fromValue(static_cast<QObject *>(&model)));
        scene.settle();
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        EXPECT_TRUE(richTextItems(root).isEmpty()) << richTextItems(root).join(u", "_s).toStdString();
        EXPECT_EQ(pictures.requests().size(), 0) << "nothing the markup names is fetched";
        if (!shots.isEmpty())
            scene.window()->grabWindow().save(shots + u"/downloads_%1.png"_s.arg(size.width()));

        // Tab order: the scheduled recordings, then the rows, each with its buttons.
        QQuickItem *scheduled = scene.item(u"downloads_scheduled"_s);
        ASSERT_TRUE(scheduled);
        // Gives the key presses a known start. From here, Down reaches the series in row 0, Down
        // again the paused film in row 1, and Right the first of that row's buttons.
        scheduled->forceActiveFocus();
        scene.settle();
        scene.tap(Qt::Key_Down);
        scene.settle();
        EXPECT_EQ(scene.focusItem(), scene.item(u"downloads_row_0"_s));
        scene.tap(Qt::Key_Down);
        scene.settle();
        EXPECT_EQ(scene.focusItem(), scene.item(u"downloads_row_1"_s));
        scene.tap(Qt::Key_Right);
        scene.settle();
        QQuickItem *focused = scene.focusItem();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(focused->objectName().startsWith(u"downloads_resume_1"_s)) << focused->objectName().toStdString();
    }
    // Four records give four rows because the series has a single episode, and one is enough to
    // form a series row.
    ASSERT_EQ(model.rows().size(), 4);
    // The first row is the series, then the single items in record order.
    EXPECT_EQ(model.rows().at(0).toMap().value(u"kind"_s).toString(), u"series"_s);
}
