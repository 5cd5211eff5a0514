// The scheduled recordings list over a real download service and its plan box.
#include "l10n/app_locale.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "playback/downloads/download_service.h"
#include "screens/guide/recording_plans_model.h"
#include "storage/box_store.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"

#include <QAbstractItemModelTester>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Seeds three plans straight into the box, starts the service over them, then checks the model's
// rows, its status labels, the drawn screen and finally a removal. The steps build on each other:
// the rows must still be the original three when the screen is drawn, and row 0 must still be
// Early when it is cancelled.
TEST(RecordingPlansModel, ListsThePlansByStartWithTheirStatusAndRemovesThem)
{
    AppLocale::init(u"en"_s);
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    ManualScheduler scheduler(clock);
    HttpClient http;
    BoxStore store;
    store.setHome(dir.path());
    DownloadService::Dependencies deps;
    deps.downloads = syncWait(store.openBox(u"downloads"_s));
    deps.plans = syncWait(store.openBox(u"recording_plans"_s));
    deps.scheduler = &scheduler;
    deps.http = &http;
    deps.downloadsFolder = dir.filePath(u"d"_s);
    deps.recordingsFolder = dir.filePath(u"r"_s);
    deps.taskDatabasePath = dir.filePath(u"tasks.sqlite"_s);
    // Writes a plan to the box without going through the service, so every call has to come before
    // service.init(). Times are in microseconds, and the extra 5 shows whether the full precision
    // survives to the subtitle.
    const auto plan = [&](const QString &name, int hoursAhead, const QString &status) {
        RecordingPlan p;
        p.name = name;
        p.url = u"http://127.0.0.1:9/live/u/p/1.ts"_s;
        p.start = RecordingPlan::fromMs(clock.epochMs()) + qint64(hoursAhead) * 3600 * 1'000'000 + 5;
        p.end = p.start + 1800LL * 1'000'000;
        // All three plans share one URL, so only the start time keeps their ids, and with them
        // their box keys, apart.
        p.id = RecordingPlan::identity(p.url, p.start);
        p.status = status;
        p.maxBytes = RecordingPlan::kGiB;
        syncWait(deps.plans->put(p.id, p.toJson()));
    };
    // Stored out of start order (5, 2, then 3 hours ahead), so the expected order can't come from
    // the order of insertion. The markup in this name is what the plain text check on the screen
    // relies on.
    plan(u"Late <b>news</b>"_s, 5, u"scheduled"_s);
    plan(u"Early"_s, 2, u"failed"_s);
    plan(u"Middle"_s, 3, u"completed"_s);
    DownloadService service(deps);
    syncWait(service.init());

    RecordingPlansModel model(&service, QTimeZone("Europe/Berlin"));
    // Fatal mode aborts the run on an inconsistent model, and the tester stays attached through
    // the removal at the end.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    QStringList names, subtitles;
    for (int i = 0; i < model.rowCount(); ++i) {
        names.append(model.data(model.index(i), RecordingPlansModel::NameRole).toString());
        subtitles.append(model.data(model.index(i), RecordingPlansModel::SubtitleRole).toString());
    }
    EXPECT_EQ(names, (QStringList{u"Early"_s, u"Middle"_s, u"Late <b>news</b>"_s}));
    // The clock stands at 12:00 UTC, two hours ahead is 14:00 UTC, and Berlin is one hour ahead of
    // UTC in December, which gives 15:00 plus the 5 microseconds.
    EXPECT_EQ(subtitles.first(), u"2026-12-15 15:00:00.000005\nRecording interrupted or could not start"_s);
    EXPECT_TRUE(subtitles[1].endsWith(u"\nRecording ended"_s));
    EXPECT_TRUE(subtitles[2].endsWith(u"\nScheduled"_s));

    struct Case {
        QString status;
        QString label;
    };
    // The last case shows that a status the model doesn't know gets the same label as a failed
    // one.
    for (const Case &c : QList<Case>{{u"scheduled"_s, u"Scheduled"_s},
                                     {u"missed"_s, u"Missed — app was not open in time"_s},
                                     {u"completed"_s, u"Recording ended"_s},
                                     {u"recording"_s, u"● REC"_s},
                                     {u"failed"_s, u"Recording interrupted or could not start"_s},
                                     {u"anything else"_s, u"Recording interrupted or could not start"_s}})
        EXPECT_EQ(RecordingPlansModel::statusLabel(c.status), c.label) << c.status.toStdString();

    // The screen over the list, desktop and TV sizes: it loads without warnings and a plan's
    // name stays plain text. TIVALO_GUIDE_SHOTS (a folder) saves what it shows, in the language
    // TIVALO_GUIDE_SHOTS_LANG, to look at.
    {
        const QString shots = qEnvironmentVariable("TIVALO_GUIDE_SHOTS");
        const QString language = qEnvironmentVariable("TIVALO_GUIDE_SHOTS_LANG", u"en"_s);
        TestAppContext app;
        if (!shots.isEmpty())
            AppLocale::init(language);
        // On the desktop and on the TV canvas the frame draws in TV mode.
        struct PlansPass {
            QSize size;
            bool tv;
        };
        for (const auto &[size, tv] : {PlansPass{QSize(1280, 720), false}, PlansPass{QSize(1920, 1080), false},
                                       PlansPass{QSize(1280, 720), true}, PlansPass{QSize(1920, 1080), true}}) {
            // Each pass gets its own scene and engine, while the model lives outside the loop and
            // so outlives every engine that refers to it.
            QmlScene scene;
            app.attachTo(*scene.engine());
            scene.engine()->rootContext()->setContextProperty(u"testPlans"_s, &model);
            QQuickItem *frame = scene.load("import QtQuick\nimport Tivalo\nAppFrame {\ntvMode: " + QByteArray(tv ? "true" : "false")
                                               + "\nRecordingPlansScreen { anchors.fill: parent; plans: testPlans } }",
                                           size.width(), size.height());
            ASSERT_TRUE(frame) << scene.warnings().join(u'\n').toStdString();
            scene.settle();
            EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
            EXPECT_TRUE(richTextItems(frame).isEmpty()) << richTextItems(frame).join(u", "_s).toStdString();
            // Asserted first because the next line dereferences the item.
            ASSERT_TRUE(scene.item(u"plans_cancel_2"_s));
            EXPECT_TRUE(scene.item(u"plans_cancel_2"_s)->isVisible());
            // The two-argument arg() fills language and mode in one go, then the width takes the
            // last place, as in plans_en_tv_1280.png.
            if (!shots.isEmpty())
                scene.window()->grabWindow().save(
                    shots + u"/plans_%1_%2_%3.png"_s.arg(language, tv ? u"tv"_s : u"desktop"_s).arg(size.width()));
        }
        // The shots may have switched the language, so English is restored for what follows.
        AppLocale::init(u"en"_s);
    }

    // Row 0 is Early, whose status is failed, so this also covers removing a plan that is no
    // longer waiting to start. The row may go later than the call returns, hence the wait of up to
    // 10 seconds.
    model.cancel(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 2; }, 10'000));
    EXPECT_EQ(model.data(model.index(0), RecordingPlansModel::NameRole).toString(), u"Middle"_s);
    // Rebuilds Early's id from the same URL and start. This matches only because the test never
    // moves the manual clock.
    EXPECT_FALSE(deps.plans->contains(RecordingPlan::identity(u"http://127.0.0.1:9/live/u/p/1.ts"_s,
                                                              RecordingPlan::fromMs(clock.epochMs()) + 2LL * 3600 * 1'000'000 + 5)));
}
