// The downloads tab's view-model over a real DownloadService, box and task table.
#include "screens/downloads/downloads_model.h"

#include "catalogue/channel.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "playback/downloads/download_service.h"
#include "storage/box_store.h"
#include "support/fake_ts_upstream.h"
#include "support/sync_wait.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Holds all that the model under test needs. The tests store their records first and then call
// make(), which starts the service on that box. Member order matters, since destruction runs
// backwards: the model goes before the service it points to, and the service before its box, HTTP
// client and scheduler.
struct TabFixture {
    QTemporaryDir dir;
    ManualClock clock;
    // Built from the clock, so the clock has to be declared above it.
    ManualScheduler scheduler{clock};
    HttpClient http;
    BoxStore store;
    std::shared_ptr<Box> downloads;
    std::unique_ptr<DownloadService> service;
    std::unique_ptr<DownloadsModel> model;
    QList<std::pair<QList<M3UChannel>, int>> plays;
    QHash<QString, std::pair<qint64, qint64>> watched;

    TabFixture()
    {
        store.setHome(dir.path());
        downloads = syncWait(store.openBox(u"downloads"_s));
    }

    // The id serves as box key and as url, which lets the tests name a row by its address. The
    // write is awaited, so the record is in the box when this returns.
    void record(const QString &id, const QString &name, const QString &status, double progress = 0,
                qint64 total = 0, qint64 downloaded = 0)
    {
        DownloadItem item;
        item.id = id;
        item.name = name;
        item.url = id;
        item.status = status;
        item.progress = progress;
        item.totalSize = total;
        item.downloadedSize = downloaded;
        item.timestamp = clock.nowLocal();
        syncWait(downloads->put(id, item.toJson()));
    }

    DownloadsModel &make()
    {
        DownloadService::Dependencies deps;
        deps.downloads = downloads;
        deps.scheduler = &scheduler;
        deps.http = &http;
        deps.downloadsFolder = dir.filePath(u"docs/downloads"_s);
        deps.recordingsFolder = dir.filePath(u"docs/recordings"_s);
        deps.taskDatabasePath = dir.filePath(u"tasks.sqlite"_s);
        // A fixed answer of 2^50 bytes, so the free space of the machine running the tests plays
        // no part.
        deps.freeBytes = [](const QString &) { return qint64(1) << 50; };
        service = std::make_unique<DownloadService>(deps);
        // The model is built on a service that has finished starting.
        syncWait(service->init());
        DownloadsModel::Dependencies modelDeps;
        modelDeps.service = service.get();
        modelDeps.scheduler = &scheduler;
        modelDeps.play = [this](const QList<M3UChannel> &channels, int index) { plays.append({channels, index}); };
        // An id without an entry yields {0, 0}, a duration of zero, which the row reports as -1.
        modelDeps.watched = [this](const QString &id) { return watched.value(id); };
        model = std::make_unique<DownloadsModel>(modelDeps);
        return *model;
    }

    // Moves a stored record to `status` the way the manager's updates do.
    void managerSays(const QString &id, DownloadManager::Status status)
    {
        emit service->manager().statusChanged(id, status);
        QCoreApplication::processEvents();
    }

    QVariantMap row(int index) const { return model->rows().at(index).toMap(); }
    // Returns -1 when no row has the key. Passing that on to row() would break the index
    // precondition of QList::at, so a key has to be known to exist, or the result checked first.
    int indexOf(const QString &key) const
    {
        for (int i = 0; i < model->rows().size(); ++i)
            if (row(i).value(u"key"_s).toString() == key)
                return i;
        return -1;
    }
};

} // namespace

TEST(DownloadsModel, RowsReadByStatus)
{
    TabFixture f;
    // 4,781,506 bytes are 4.56 MB, shown as 4.6, while the progress 0.456 is cut to 45 and not
    // rounded to 46.
    f.record(u"http://h/a.mkv"_s, u"Film A"_s, u"paused"_s, 0.456, 10 * 1048576, 4781506);
    f.record(u"http://h/b.mkv"_s, u"Film B"_s, u"paused"_s, 0.2, 1048576, 209715);
    f.record(u"http://h/c.mkv"_s, u"Film C"_s, u"paused"_s);
    f.record(u"http://h/d.mkv"_s, u"Film D"_s, u"completed"_s, 1.0);
    f.record(u"http://h/e.mkv"_s, u"Film E"_s, u"failed"_s);
    f.watched.insert(u"http://h/d.mkv"_s, {300, 1000});
    DownloadsModel &model = f.make();
    // Films A and C are stored as paused and get their tested status from these signals, so the
    // table also shows that rows follow the manager after the start. Film C, waiting to retry,
    // reads the same as a queued item and can be neither paused nor resumed.
    f.managerSays(u"http://h/a.mkv"_s, DownloadManager::Status::running);
    f.managerSays(u"http://h/c.mkv"_s, DownloadManager::Status::waitingToRetry);

    struct Case {
        QString key;
        QString line;
        QString sizeText;
        bool canPause, canResume, canDelete;
        int watched;
    };
    // The last column is the watched percentage: Film D stands at 300 of 1000, hence 30, and -1
    // means there is nothing to show. The size text stays empty for records whose total is 0.
    const QList<Case> cases = {
        {u"http://h/a.mkv"_s, u"%45"_s, u"4.6 MB / 10.0 MB"_s, true, false, true, -1},
        {u"http://h/b.mkv"_s, u"Paused"_s, u"0.2 MB / 1.0 MB"_s, false, true, true, -1},
        {u"http://h/c.mkv"_s, u"Queued"_s, {}, false, false, true, -1},
        {u"http://h/d.mkv"_s, u"Completed — tap to watch"_s, {}, false, false, true, 30},
        {u"http://h/e.mkv"_s, u"An Error Occurred"_s, {}, false, false, true, -1},
    };
    ASSERT_EQ(model.rows().size(), cases.size());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const QVariantMap row = f.row(f.indexOf(c.key));
        EXPECT_EQ(row.value(u"line"_s).toString(), c.line);
        EXPECT_EQ(row.value(u"sizeText"_s).toString(), c.sizeText);
        EXPECT_EQ(row.value(u"canPause"_s).toBool(), c.canPause);
        EXPECT_EQ(row.value(u"canResume"_s).toBool(), c.canResume);
        EXPECT_EQ(row.value(u"canDelete"_s).toBool(), c.canDelete);
        EXPECT_FALSE(row.value(u"canStop"_s).toBool());
        EXPECT_EQ(row.value(u"watched"_s).toInt(), c.watched);
    }
    EXPECT_FALSE(model.empty());
}

// Sets a finished download, a running recording and a queued download side by side. Activating the
// first one plays it, the other two answer with a message of their own.
TEST(DownloadsModel, SelectingPlaysACompletedItemOrSaysWhyNot)
{
    TabFixture f;
    FakeTsUpstream upstream(QByteArray(188 * 50, char(0x47)));
    f.record(u"http://h/done.mkv"_s, u"Done"_s, u"completed"_s, 1.0);
    f.record(u"http://h/wait.mkv"_s, u"Wait"_s, u"paused"_s);
    DownloadsModel &model = f.make();
    f.managerSays(u"http://h/wait.mkv"_s, DownloadManager::Status::enqueued);
    const QString live = upstream.url(u"/endless.ts"_s).toString();
    // The recording takes the stream's address as its id, and its row key is that id with rec_ in
    // front. The upstream is a local object, so it has to live as long as the recording runs.
    ASSERT_TRUE(syncWait(f.service->startRecording(live, u"Live"_s, {}, live)));
    // Attached after the setup, so messages sent earlier would not be counted.
    QSignalSpy toasts(&model, &DownloadsModel::toastInfo);

    model.activate(f.indexOf(u"http://h/done.mkv"_s));
    ASSERT_EQ(f.plays.size(), 1);
    const M3UChannel played = f.plays[0].first.at(0);
    EXPECT_EQ(played.url(), u"http://h/done.mkv"_s) << "the record's id: the player finds the file by it";
    EXPECT_EQ(played.group(), u"Downloads"_s);
    EXPECT_EQ(played.type(), StreamType::movie);

    model.activate(f.indexOf(u"rec_"_s + live));
    model.activate(f.indexOf(u"http://h/wait.mkv"_s));
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_EQ(toasts[0][1].toString(), u"Recording in progress. Please wait for it to stop before watching."_s);
    EXPECT_EQ(toasts[1][1].toString(), u"Please wait for the download to finish before watching this content."_s);
    // Still the one play from the finished item: neither refused row reached the player.
    EXPECT_EQ(f.plays.size(), 1);
}

// Names ending in S1E10 and the like are gathered under the text before them, so four records make
// two rows at first: the series Show and the film.
TEST(DownloadsModel, SeriesOpenInEpisodeOrderAndCloseWhenEmptied)
{
    TabFixture f;
    f.record(u"http://h/s1e10"_s, u"Show - S1E10"_s, u"completed"_s, 1.0);
    f.record(u"http://h/s1e2"_s, u"Show - S1E2"_s, u"completed"_s, 1.0);
    f.record(u"http://h/s2e1"_s, u"Show - S2E1"_s, u"paused"_s);
    f.record(u"http://h/film"_s, u"Film"_s, u"completed"_s, 1.0);
    DownloadsModel &model = f.make();
    f.managerSays(u"http://h/s2e1"_s, DownloadManager::Status::enqueued);
    ASSERT_EQ(model.rows().size(), 2);
    EXPECT_EQ(f.row(0).value(u"kind"_s).toString(), u"series"_s);
    // The count covers the two completed episodes. The third is enqueued and adds the second half
    // of the line.
    EXPECT_EQ(f.row(0).value(u"line"_s).toString(), u"2 episodes downloaded — downloading…"_s);
    EXPECT_EQ(f.row(1).value(u"title"_s).toString(), u"Film"_s);

    // On a series row this opens the series instead of playing, and rows() then lists its
    // episodes.
    model.activate(0);
    EXPECT_EQ(model.selectedSeries(), u"Show"_s);
    QStringList titles;
    for (const QVariant &row : model.rows())
        titles.append(row.toMap().value(u"title"_s).toString());
    // Ordered by number: sorted as text, S1E10 would come before S1E2.
    EXPECT_EQ(titles, (QStringList{u"Show - S1E2"_s, u"Show - S1E10"_s, u"Show - S2E1"_s}));

    // The rows below move up after a removal, so index 0 is the next episode each time. The three
    // passes match the three stored episodes.
    for (int i = 0; i < 3; ++i) {
        model.remove(0);
        QCoreApplication::processEvents();
    }
    // Removal finishes asynchronously. One turn of the event loop runs what is pending, the flush
    // waits for the box to write, and the last processEvents delivers what that set off.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    syncWait(f.downloads->flush());
    QCoreApplication::processEvents();
    EXPECT_EQ(model.selectedSeries(), QString()) << "back to the overview";
    ASSERT_EQ(model.rows().size(), 1);
    EXPECT_EQ(f.row(0).value(u"title"_s).toString(), u"Film"_s);
}

TEST(DownloadsModel, StoppingAScheduledRecordingFromItsRow)
{
    TabFixture f;
    FakeTsUpstream upstream(QByteArray(188 * 50, char(0x47)));
    DownloadsModel &model = f.make();
    // Waits for the first recorded bytes. The signal is connected before the recording starts, and
    // the timer ends the wait after 60 s if no progress comes, so a failure does not hang the run.
    QEventLoop firstBytes;
    QObject::connect(&f.service->manager(), &DownloadManager::recordingProgress, &firstBytes, &QEventLoop::quit);
    QTimer::singleShot(60'000, &firstBytes, &QEventLoop::quit);
    ASSERT_TRUE(syncWait(f.service->startRecording(u"schedule_p"_s, u"Plan"_s, {}, upstream.url(u"/endless.ts"_s).toString())));
    firstBytes.exec();
    const int index = f.indexOf(u"rec_schedule_p"_s);
    ASSERT_GE(index, 0);
    // A running recording offers stop in place of delete.
    EXPECT_TRUE(f.row(index).value(u"canStop"_s).toBool());
    EXPECT_FALSE(f.row(index).value(u"canDelete"_s).toBool());
    EXPECT_EQ(f.row(index).value(u"line"_s).toString(), u"REC"_s);
    // 3,725 s are 1 h, 2 min and 5 s. The clock is manual, so the running time is exact however
    // long the test really takes.
    f.clock.advance(3725'000);
    EXPECT_EQ(model.runningTime(f.row(index).value(u"startedMs"_s).toLongLong()), u"01:02:05"_s);

    model.stop(index);
    QEventLoop ended;
    QObject::connect(&f.service->manager(), &DownloadManager::recordingEnded, &ended, &QEventLoop::quit);
    QTimer::singleShot(60'000, &ended, &QEventLoop::quit);
    // If stop() has already finished, recordingEnded is past and waiting for it would last the
    // full 60 s.
    if (f.service->isRecording(u"schedule_p"_s))
        ended.exec();
    EXPECT_FALSE(f.service->isRecording(u"schedule_p"_s));
    // The row is looked up again because the list may have been rebuilt since index was taken.
    EXPECT_EQ(f.row(f.indexOf(u"rec_schedule_p"_s)).value(u"status"_s).toString(), u"completed"_s);
}

TEST(DownloadsModel, AnEmptyListSaysSo)
{
    TabFixture f;
    DownloadsModel &model = f.make();
    EXPECT_TRUE(model.rows().isEmpty());
    // The flag has to agree with the list. RowsReadByStatus checks the opposite case with five
    // rows.
    EXPECT_TRUE(model.empty());
}
