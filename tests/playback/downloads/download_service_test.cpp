// DownloadService over its real manager: loopback HTTP servers, real files, a real box and
// a real task table; time limits and throttles on the manual clock.
#include "playback/downloads/download_service.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "support/fake_ts_upstream.h"
#include "support/generated_body_server.h"
#include "support/sync_wait.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Each test builds a ServiceBench, creates the service with make(), drives it against local HTTP
// servers and then compares what the service lists, what the boxes store and what lies on disk.
// Network traffic runs in real time on the event loop, while recording limits, plan times and the
// progress throttle follow the bench's manual clock, so a test waits for bytes or a status first
// and moves that clock afterwards. Records that init() is meant to settle go into the boxes before
// it runs; records it must not touch go in later.
constexpr int kServiceHangGuardMs = 60'000; // only a hung test trips it

// Packets of a live MPEG-TS stream: each 188 bytes, starting with the sync byte.
QByteArray liveTransportStream(int packets)
{
    QByteArray stream;
    for (int i = 0; i < packets; ++i) {
        // The filler byte changes from packet to packet, so a lost, repeated or swapped packet
        // shows up when recordings are compared byte for byte. Packet 1 is the sync byte and then
        // 187 bytes of 1; the pattern starts over at packet 251.
        QByteArray packet(188, char(i % 251));
        packet[0] = char(0x47);
        stream += packet;
    }
    return stream;
}

// Member order matters here. The scheduler takes the clock by reference, and the service receives
// pointers to the scheduler and the HTTP client plus callbacks into the bench, so it is declared
// last and destroyed first. The temporary folder is declared first and outlives everything that
// has files open in it.
struct ServiceBench {
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    HttpClient http;
    BoxStore store;
    std::shared_ptr<Box> downloads;
    std::shared_ptr<Box> plans;
    // 2^50 bytes, so checks for free space pass unless a test lowers the value. It is atomic so
    // that a read through the callback stays well defined whichever thread makes it.
    std::atomic<qint64> freeBytes{qint64(1) << 50};
    QStringList notices;
    std::unique_ptr<DownloadService> service;

    ServiceBench()
    {
        // The home has to be set and its folder created before the first box is opened, since the
        // boxes live below it.
        store.setHome(dir.filePath(u"boxes"_s));
        QDir().mkpath(store.home());
        downloads = syncWait(store.openBox(u"downloads"_s));
        plans = syncWait(store.openBox(u"recording_plans"_s));
    }

    QString downloadsFolder() const { return dir.filePath(u"docs/downloads"_s); }
    QString recordingsFolder() const { return dir.filePath(u"docs/recordings"_s); }

    DownloadService &make()
    {
        // The old service goes before the new one is built, so two of them never share the boxes
        // and the task database. A reference from an earlier make() dangles after this line.
        service.reset();
        DownloadService::Dependencies deps;
        deps.downloads = downloads;
        deps.plans = plans;
        deps.scheduler = &scheduler;
        deps.http = &http;
        deps.downloadsFolder = downloadsFolder();
        deps.recordingsFolder = recordingsFolder();
        deps.taskDatabasePath = dir.filePath(u"tasks.sqlite"_s);
        // The value is read anew on every call, so assigning freeBytes in the middle of a test
        // takes effect without building another service.
        deps.freeBytes = [this](const QString &) { return freeBytes.load(); };
        deps.notifyCompleted = [this](const QString &key, const QString &name) { notices.append(key + u": "_s + name); };
        service = std::make_unique<DownloadService>(deps);
        return *service;
    }

    // Returns a copy of the listed item, or nothing if the id is not listed. make() must have run
    // before, because the service pointer is followed unchecked.
    std::optional<DownloadItem> item(const QString &id) const
    {
        for (const DownloadItem &item : service->items())
            if (item.id == id)
                return item;
        return std::nullopt;
    }

    // Runs the event loop until `id` has `status` in `items`.
    bool waitForItem(const QString &id, const QString &status)
    {
        const auto reached = [&] {
            const auto found = item(id);
            return found && found->status == status;
        };
        // The status may have been reached before this call. Without this check the loop would
        // wait for a signal that has already gone by, and end at the guard.
        if (reached())
            return true;
        QEventLoop loop;
        // The loop is the context object, so the connection ends with it and the lambda cannot run
        // after the locals it captures are gone.
        QObject::connect(service.get(), &DownloadService::itemsChanged, &loop, [&] {
            if (reached())
                loop.quit();
        });
        // This timer runs on real time, not on the manual clock, so it still fires when the test's
        // own time stands still.
        QTimer::singleShot(kServiceHangGuardMs, &loop, &QEventLoop::quit);
        loop.exec();
        // The loop also ends when the guard fires, so the status is looked up once more to tell
        // arrival from a timeout.
        return reached();
    }
};

// A file that cannot be opened reads like an empty one, so a comparison with non-empty expected
// bytes fails in both cases.
QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DownloadService, DownloadsATitleAndRecordsItsCompletion)
{
    ServiceBench bench;
    // 2,097,157 bytes: the 5 extra bytes leave a short last piece for any power-of-two buffer
    // above one byte, so a lost tail would show in the size and the content.
    GeneratedBodyServer server(2 * 1024 * 1024 + 5);
    DownloadService &service = bench.make();
    syncWait(service.init());
    // The id differs from the address that is fetched, so the test also shows that records are
    // keyed by the id and not by the URL.
    const QString id = server.url().toString() + u"?ext=.mkv"_s;
    syncWait(service.startDownload(id, u"Film"_s, server.url().toString(), {}));
    // The record must exist as soon as startDownload() has finished, before the transfer has
    // completed.
    ASSERT_TRUE(bench.item(id));
    ASSERT_TRUE(bench.waitForItem(id, u"completed"_s));

    const DownloadItem item = *bench.item(id);
    EXPECT_EQ(item.name, u"Film"_s);
    EXPECT_EQ(item.progress, 1.0);
    EXPECT_EQ(item.totalSize, server.size());
    EXPECT_EQ(item.downloadedSize, server.size());
    EXPECT_EQ(QFileInfo(item.filePath).absolutePath(), bench.downloadsFolder());
    EXPECT_EQ(readAllOf(item.filePath), server.body());
    EXPECT_EQ(bench.notices, QStringList{id + u": Film"_s});

    // A finished title is left alone; once its file is gone it can be fetched again.
    const qsizetype requests = server.rangeHeaders().size();
    syncWait(service.startDownload(id, u"Film"_s, server.url().toString(), {}));
    EXPECT_EQ(bench.item(id)->status, u"completed"_s);
    ASSERT_TRUE(QFile::remove(item.filePath));
    syncWait(service.startDownload(id, u"Film"_s, server.url().toString(), {}));
    ASSERT_TRUE(bench.waitForItem(id, u"completed"_s));
    // Exactly one more request than before: the start with the file in place sent none, and the
    // start after its removal sent one. The next check reads the old path, so the new download has
    // to land under the same name.
    EXPECT_EQ(server.rangeHeaders().size(), requests + 1);
    EXPECT_EQ(readAllOf(item.filePath), server.body());
}

// Progress reaches the box at most every 500 ms per task, clamped, and never from a status
// signal below zero.
TEST(DownloadService, ProgressWritesAreThrottledAndClamped)
{
    ServiceBench bench;
    DownloadService &service = bench.make();
    syncWait(service.init());
    // Both records go in after init() on purpose. The manager has no task for them, and init()
    // would turn such "downloading" records into failed ones.
    syncWait(bench.downloads->put(u"a"_s, QCborMap{{u"id"_s, u"a"_s}, {u"status"_s, u"downloading"_s}}));
    syncWait(bench.downloads->put(u"b"_s, QCborMap{{u"id"_s, u"b"_s}, {u"status"_s, u"downloading"_s}}));
    DownloadManager &manager = service.manager();
    // Reads the box and not the item list, so it sees what was really written. A record without a
    // progress field reads as 0.0.
    const auto stored = [&](const QString &key) {
        return bench.downloads->get(key).toMap().value(u"progress"_s).toDouble();
    };

    emit manager.progressChanged(u"a"_s, -1, 1000);
    EXPECT_EQ(stored(u"a"_s), 0.0) << "a status signal is not progress";
    emit manager.progressChanged(u"a"_s, 0.2, 1000);
    EXPECT_EQ(stored(u"a"_s), 0.2);
    EXPECT_EQ(bench.downloads->get(u"a"_s).toMap().value(u"downloadedSize"_s).toInteger(), 200);
    // 300 ms after the write of 0.2 the next value, 0.4, is dropped, and the box keeps 0.2.
    bench.clock.advance(300);
    emit manager.progressChanged(u"a"_s, 0.4, 1000);
    EXPECT_EQ(stored(u"a"_s), 0.2) << "300 ms after the last write";
    emit manager.progressChanged(u"b"_s, 0.5, 1000);
    EXPECT_EQ(stored(u"b"_s), 0.5) << "each task has its own throttle";
    // 300 + 200 makes exactly 500 ms since the write of 0.2, and that is enough. It also shows
    // that the dropped 0.4 did not start a new interval.
    bench.clock.advance(200);
    // 1.3 lies beyond the end and is stored as 1.0.
    emit manager.progressChanged(u"a"_s, 1.3, 1000);
    EXPECT_EQ(stored(u"a"_s), 1.0);
    EXPECT_EQ(bench.item(u"a"_s)->progress, 1.0) << "items follow the write";
}

// After a restart the records agree with what the manager still knows.
TEST(DownloadService, ReconcilesRecordsWithTheTaskTableAtStart)
{
    ServiceBench bench;
    // These records carry no id field, yet the checks below find them by id, so the key of the box
    // has to serve as the id.
    const auto record = [](const QString &status) { return QCborMap{{u"status"_s, status}}; };
    syncWait(bench.downloads->put(u"queued-unknown"_s, record(u"queued"_s)));
    syncWait(bench.downloads->put(u"downloading-unknown"_s, record(u"downloading"_s)));
    syncWait(bench.downloads->put(u"paused-unknown"_s, record(u"paused"_s)));
    syncWait(bench.downloads->put(u"completed-unknown"_s, record(u"completed"_s)));
    // The name is a number where text is expected, which makes the record unreadable as an item.
    syncWait(bench.downloads->put(u"damaged"_s, QCborMap{{u"name"_s, 12}}));
    // Capturing starts before the service exists, so the warning logged while it loads the records
    // is not missed.
    LogCapture log;
    DownloadService &service = bench.make();
    syncWait(service.init());

    struct Case {
        QString key;
        QString status;
    };
    // The task table of a fresh folder is empty, so the manager knows none of these. Queued and
    // downloading records need a task to go on and become failed, while paused and completed ones
    // can stand without one.
    const QList<Case> cases = {
        {u"queued-unknown"_s, u"failed"_s},
        {u"downloading-unknown"_s, u"failed"_s},
        {u"paused-unknown"_s, u"paused"_s},
        {u"completed-unknown"_s, u"completed"_s},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(bench.item(c.key)) << c.key.toStdString();
        EXPECT_EQ(bench.item(c.key)->status, c.status) << c.key.toStdString();
    }
    EXPECT_FALSE(bench.item(u"damaged"_s)) << "a record of the wrong shape is skipped...";
    EXPECT_EQ(service.items().size(), 4) << "...without hiding the others";
    // The text is matched as the service logs it, so rewording that message there means changing
    // it here too.
    EXPECT_TRUE(log.contains(u"okunamayan kayıt atlandı"_s));
}

TEST(DownloadService, PauseWithoutARecordMakesAPausedOne)
{
    ServiceBench bench;
    DownloadService &service = bench.make();
    syncWait(service.init());
    syncWait(service.pauseDownload(u"x"_s));
    const QCborMap map = bench.downloads->get(u"x"_s).toMap();
    EXPECT_EQ(map.value(u"id"_s).toString(), u"x"_s);
    EXPECT_EQ(map.value(u"status"_s).toString(), u"paused"_s);
    EXPECT_EQ(map.value(u"progress"_s).toDouble(), 0.0);
    EXPECT_TRUE(map.contains(u"timestamp"_s));
    // Exactly the four fields checked above, so a new field in the paused record needs a change
    // here.
    EXPECT_EQ(map.size(), 4);
}

TEST(DownloadService, ContentLengthOfAHeadRequest)
{
    ServiceBench bench;
    HttpTestServer server;
    // This head carries no Content-Length, since the body would run until the connection closes;
    // the length is then unknown, not 0.
    server.route("HEAD", u"/none"_s, [](const HttpTestRequest &, HttpTestReply &reply) {
        reply.writeHeadUntilClose(200, {});
        reply.end();
    });
    server.route("HEAD", u"/one"_s, HttpTestResponse{200, {}, QByteArray(1048576, 'x')});
    server.route("HEAD", u"/two"_s, [](const HttpTestRequest &, HttpTestReply &reply) {
        // Two Content-Length headers give no length, even though both say 5.
        reply.writeHead(200, {{"Content-Length", "5"}, {"Content-Length", "5"}});
        reply.end();
    });
    // init() is not called: asking for a length works without it.
    DownloadService &service = bench.make();
    struct Case {
        QString path;
        std::optional<qint64> length;
    };
    for (const Case &c : QList<Case>{{u"/none"_s, std::nullopt}, {u"/one"_s, 1048576}, {u"/two"_s, std::nullopt}})
        EXPECT_EQ(syncWait(service.getContentLength(server.url(c.path).toString())), c.length) << c.path.toStdString();
}

// Paths from outside never choose where a file goes or which file is deleted.
TEST(DownloadService, RemovesOnlyItsOwnFilesAndNeverThroughALink)
{
    ServiceBench bench;
    DownloadService &service = bench.make();
    syncWait(service.init());
    // The file lies in the bench's root, two levels above docs/downloads, so the "climbing" path
    // below resolves to this same file.
    const QString victim = bench.dir.filePath(u"victim.txt"_s);
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // The link's own path is inside the downloads folder, so a check of the path text alone would
    // accept it. The folder must exist by now, as nothing in this test creates it.
    const QString link = bench.downloadsFolder() + u"/tivalo_link.mp4"_s;
    ASSERT_TRUE(QFile::link(victim, link));
    const QString own = bench.downloadsFolder() + u"/tivalo_own.mp4"_s;
    QFile ownFile(own);
    ASSERT_TRUE(ownFile.open(QIODevice::WriteOnly));
    ownFile.close();

    struct Case {
        QString key;
        QString filePath;
    };
    const QList<Case> cases = {
        {u"outside"_s, victim},
        {u"climbing"_s, bench.downloadsFolder() + u"/../../victim.txt"_s},
        {u"link"_s, link},
        {u"own"_s, own},
    };
    // Written straight into the box, so the service meets paths it did not choose itself.
    for (const Case &c : cases)
        syncWait(bench.downloads->put(c.key, QCborMap{{u"filePath"_s, c.filePath}, {u"status"_s, u"completed"_s}}));
    for (const Case &c : cases)
        syncWait(service.removeDownload(c.key));

    EXPECT_EQ(readAllOf(victim), "keep me");
    // exists() follows a link and says false for a dangling one, so isSymLink() is asked as well.
    EXPECT_FALSE(QFileInfo(link).isSymLink() || QFile::exists(link)) << "the link itself goes";
    EXPECT_FALSE(QFile::exists(own));
    // The records go in all four cases, including those whose file has to stay.
    EXPECT_TRUE(bench.downloads->keys().isEmpty());
    EXPECT_TRUE(service.items().isEmpty());
}

// ---- recordings ------------------------------------------------------------------------------

TEST(DownloadServiceRecording, RecordsTheBytesTheServerSent)
{
    ServiceBench bench;
    FakeTsUpstream upstream(liveTransportStream(2000));
    DownloadService &service = bench.make();
    syncWait(service.init());
    ASSERT_TRUE(syncWait(service.startRecording(u"chan"_s, u"News: 24/7 (HD)"_s, {}, upstream.url(u"/live.ts"_s).toString())));
    EXPECT_TRUE(service.isRecording(u"chan"_s));
    // The item's key is "rec_" plus the channel id, while isRecording() and stopRecording() take
    // the bare id.
    const QString key = u"rec_chan"_s;
    ASSERT_TRUE(bench.waitForItem(key, u"completed"_s));
    const DownloadItem item = *bench.item(key);
    // A run of unsuitable characters becomes one underscore: ": " , "/" and " (" each turn into
    // "_". The double underscore is the replaced ")" followed by the separator. The digits stay
    // predictable because this test does not move the clock.
    EXPECT_EQ(QFileInfo(item.filePath).fileName(), u"News_24_7_HD__1700000000000.ts"_s);
    EXPECT_EQ(readAllOf(item.filePath), upstream.stream());
    EXPECT_EQ(item.totalSize, upstream.stream().size());
    EXPECT_EQ(item.downloadedSize, upstream.stream().size());
    EXPECT_FALSE(service.isRecording(u"chan"_s));
}

// A connection lost without a stop is not a lost recording: what arrived stays.
TEST(DownloadServiceRecording, ADroppedStreamKeepsWhatArrived)
{
    ServiceBench bench;
    // A body that announces its length and is cut off short of it: a network error, not
    // the end of the stream.
    const QByteArray stream = liveTransportStream(2000);
    HttpTestServer server;
    HttpTestResponse cut{200, {{"Content-Type", "video/mp2t"}}, stream};
    // Pieces of 9,400 bytes, cut after 188,000 of 376,000: the server stops after 20 pieces,
    // halfway through the announced length.
    cut.pieceSize = 188 * 50;
    cut.cutAfter = 188 * 1000;
    server.route("GET", u"/cut.ts"_s, cut);
    DownloadService &service = bench.make();
    syncWait(service.init());
    LogCapture log;
    ASSERT_TRUE(syncWait(service.startRecording(u"chan"_s, u"Chan"_s, {}, server.url(u"/cut.ts"_s).toString())));
    ASSERT_TRUE(bench.waitForItem(u"rec_chan"_s, u"completed"_s));
    EXPECT_TRUE(log.contains(u"kayıt akışı hatası"_s)) << "the stream ended in an error";
    const DownloadItem item = *bench.item(u"rec_chan"_s);
    const QByteArray recorded = readAllOf(item.filePath);
    // Needed before the comparison below, because an empty recording would equal the first 0 bytes
    // of the stream and pass.
    ASSERT_FALSE(recorded.isEmpty());
    // Bytes still in flight when the server cut may be lost; what was written is exact.
    EXPECT_LE(recorded.size(), 188 * 1000);
    EXPECT_EQ(recorded, stream.left(recorded.size()));
    EXPECT_EQ(item.totalSize, recorded.size());
    EXPECT_EQ(item.downloadedSize, recorded.size());
}

TEST(DownloadServiceRecording, StartsAreRefusedOutsideTheLimits)
{
    ServiceBench bench;
    FakeTsUpstream upstream(liveTransportStream(100));
    DownloadService &service = bench.make();
    syncWait(service.init());
    const QString url = upstream.url(u"/endless.ts"_s).toString();
    constexpr qint64 kTwelveHours = 12LL * 3600 * 1000;
    // The last two arguments are the limits in bytes and in milliseconds. Twelve hours plus 1 ms
    // is refused, as is a zero for either limit; exactly twelve hours is accepted further down.
    EXPECT_FALSE(syncWait(service.startRecording(u"a"_s, u"A"_s, {}, url, 1000, kTwelveHours + 1)));
    EXPECT_FALSE(syncWait(service.startRecording(u"a"_s, u"A"_s, {}, url, 0, 1000)));
    EXPECT_FALSE(syncWait(service.startRecording(u"a"_s, u"A"_s, {}, url, 1000, 0)));
    QEventLoop firstBytes;
    QObject::connect(&service.manager(), &DownloadManager::recordingProgress, &firstBytes, &QEventLoop::quit);
    QTimer::singleShot(kServiceHangGuardMs, &firstBytes, &QEventLoop::quit);
    ASSERT_TRUE(syncWait(service.startRecording(u"a"_s, u"A"_s, {}, url, 1LL << 40, kTwelveHours)));
    // The running recording blocks another channel as well as a second start of its own.
    EXPECT_FALSE(syncWait(service.startRecording(u"b"_s, u"B"_s, {}, url))) << "one recording at a time";
    EXPECT_FALSE(syncWait(service.startRecording(u"a"_s, u"A"_s, {}, url)));
    // A recording stopped before its first byte ends as failed, so bytes have to arrive before the
    // stop for the status expected below.
    firstBytes.exec();
    syncWait(service.stopRecording(u"a"_s));
    ASSERT_TRUE(bench.waitForItem(u"rec_a"_s, u"completed"_s));

    // One byte below 512 MiB, which is too little to start. No recording is running any more, so
    // free space is the only thing left to refuse the next start.
    bench.freeBytes = 512LL * 1024 * 1024 - 1;
    // The spy is created after the earlier refusals, so the single notice counted below belongs to
    // the refusal for space.
    QSignalSpy noticed(&service, &DownloadService::noticed);
    EXPECT_FALSE(syncWait(service.startRecording(u"b"_s, u"B"_s, {}, url)));
    ASSERT_EQ(noticed.size(), 1);
    const auto notice = noticed.at(0).at(0).value<DownloadService::Notice>();
    EXPECT_EQ(notice.reason, DownloadStopReason::notEnoughSpaceToStart);
    EXPECT_EQ(notice.freeBytes, 512LL * 1024 * 1024 - 1);
}

TEST(DownloadServiceRecording, SizeLimitCutsTheLastChunk)
{
    ServiceBench bench;
    HttpTestServer server;
    HttpTestResponse pieces{200, {{"Content-Type", "video/mp2t"}}, liveTransportStream(20)};
    pieces.untilClose = true;
    // With pieces of 600 bytes the limit of 1000 falls 400 bytes into the second one, so part of
    // what arrives has to be dropped. It is no packet boundary either, as five packets end at 940.
    pieces.pieceSize = 600;
    server.route("GET", u"/live.ts"_s, pieces);
    DownloadService &service = bench.make();
    syncWait(service.init());
    ASSERT_TRUE(syncWait(service.startRecording(u"c"_s, u"C"_s, {}, server.url(u"/live.ts"_s).toString(), 1000)));
    ASSERT_TRUE(bench.waitForItem(u"rec_c"_s, u"completed"_s));
    const DownloadItem item = *bench.item(u"rec_c"_s);
    EXPECT_EQ(readAllOf(item.filePath), liveTransportStream(20).left(1000));
    EXPECT_EQ(item.totalSize, 1000);
    EXPECT_EQ(item.downloadedSize, 1000);
}

TEST(DownloadServiceRecording, NothingUsableFailsAndLeavesNoFile)
{
    struct Case {
        const char *name;
        HttpTestResponse response;
        bool stopAtOnce;
    };
    HttpTestResponse slow{200, {{"Content-Type", "video/mp2t"}}, liveTransportStream(10)};
    slow.delayMs = 30'000; // the stop comes long before the head
    // The playlist is served without a content type, so it can be recognised by its body alone.
    // The html page and the error status are told by their heads.
    const QList<Case> cases = {
        {"an html page", HttpTestResponse{200, {{"Content-Type", "text/html"}}, "<html>not a stream</html>"}, false},
        {"an hls playlist", HttpTestResponse{200, {}, "#EXTM3U\n#EXTINF:6,\nseg.ts\n"}, false},
        {"an error status", HttpTestResponse{404, {}, "no"}, false},
        {"a stop before the first byte", slow, true},
    };
    // A fresh bench for each case, since all of them use the same channel id and would otherwise
    // find the record of the case before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceBench bench;
        HttpTestServer server;
        server.route("GET", u"/s.ts"_s, c.response);
        DownloadService &service = bench.make();
        syncWait(service.init());
        // The start succeeds even for a useless reply, because it does not wait for the response.
        // The failure arrives later as the item's status.
        ASSERT_TRUE(syncWait(service.startRecording(u"c"_s, u"C"_s, {}, server.url(u"/s.ts"_s).toString())));
        const QString path = bench.item(u"rec_c"_s)->filePath;
        if (c.stopAtOnce)
            syncWait(service.stopRecording(u"c"_s));
        ASSERT_TRUE(bench.waitForItem(u"rec_c"_s, u"failed"_s));
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(DownloadServiceRecording, TheDurationLimitStopsLikeAUser)
{
    ServiceBench bench;
    FakeTsUpstream upstream(liveTransportStream(100));
    DownloadService &service = bench.make();
    syncWait(service.init());
    // The byte limit is passed at its default just to reach the duration, which is 60 seconds
    // here.
    ASSERT_TRUE(syncWait(service.startRecording(u"d"_s, u"D"_s, {}, upstream.url(u"/endless.ts"_s).toString(),
                                                DownloadService::kDefaultRecordingMaxBytes, 60'000)));
    // Wait for bytes on disk, then let the limit's time pass on the manual clock.
    const QString path = bench.item(u"rec_d"_s)->filePath;
    QEventLoop loop;
    QObject::connect(&service.manager(), &DownloadManager::recordingProgress, &loop, &QEventLoop::quit);
    QTimer::singleShot(kServiceHangGuardMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Without bytes on disk the limit would end the recording as failed instead of completed.
    ASSERT_GT(QFileInfo(path).size(), 0);
    // 59,999 ms leaves it running, and the 1 ms after that reaches the limit of 60,000 exactly.
    bench.scheduler.advance(59'999);
    EXPECT_TRUE(service.isRecording(u"d"_s));
    bench.scheduler.advance(1);
    ASSERT_TRUE(bench.waitForItem(u"rec_d"_s, u"completed"_s));
    EXPECT_GT(bench.item(u"rec_d"_s)->totalSize, 0);
    EXPECT_EQ(bench.item(u"rec_d"_s)->totalSize, QFileInfo(path).size());
}

TEST(DownloadServiceRecording, RemovingARunningRecordingLeavesNothingBehind)
{
    ServiceBench bench;
    FakeTsUpstream upstream(liveTransportStream(100));
    DownloadService &service = bench.make();
    syncWait(service.init());
    ASSERT_TRUE(syncWait(service.startRecording(u"r"_s, u"R"_s, {}, upstream.url(u"/endless.ts"_s).toString())));
    // The path has to be read now, as the record is gone after the removal.
    const QString path = bench.item(u"rec_r"_s)->filePath;
    syncWait(service.removeDownload(u"rec_r"_s));
    EXPECT_FALSE(bench.item(u"rec_r"_s));
    QEventLoop loop;
    QObject::connect(&service.manager(), &DownloadManager::recordingEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(kServiceHangGuardMs, &loop, &QEventLoop::quit);
    // The recording may already have ended while the removal was awaited. Waiting regardless would
    // then miss the signal and sit until the guard fires.
    if (service.isRecording(u"r"_s))
        loop.exec();
    EXPECT_FALSE(service.isRecording(u"r"_s));
    EXPECT_FALSE(QFile::exists(path));
    // The end of the recording comes after its record was removed, so its final update must not
    // create the record again.
    EXPECT_FALSE(bench.downloads->contains(u"rec_r"_s)) << "nothing is written back";
}

// A recording cut short by the end of its process is still a recording.
TEST(DownloadServiceRecording, RecordingsLeftByAnEndedProcessAreSettled)
{
    ServiceBench bench;
    // The files have to be there before the service starts, so the test creates the folder itself.
    QDir().mkpath(bench.recordingsFolder());
    const QString withBytes = bench.recordingsFolder() + u"/A_1.ts"_s;
    QFile file(withBytes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(liveTransportStream(3));
    file.close();
    syncWait(bench.downloads->put(u"rec_a"_s, QCborMap{{u"status"_s, u"recording"_s}, {u"filePath"_s, withBytes}}));
    // No file is ever written at this path, so there is nothing to keep and the record becomes
    // failed.
    syncWait(bench.downloads->put(u"rec_b"_s, QCborMap{{u"status"_s, u"recording"_s},
                                                       {u"filePath"_s, QString(bench.recordingsFolder() + u"/B_1.ts"_s)}}));
    DownloadService &service = bench.make();
    syncWait(service.init());
    EXPECT_EQ(bench.item(u"rec_a"_s)->status, u"completed"_s);
    // The stored record had no size, so these 564 bytes must come from the file itself.
    EXPECT_EQ(bench.item(u"rec_a"_s)->totalSize, 3 * 188);
    EXPECT_EQ(bench.item(u"rec_a"_s)->downloadedSize, 3 * 188);
    EXPECT_EQ(bench.item(u"rec_b"_s)->status, u"failed"_s);
}

TEST(DownloadService, SignOutRemovesEverythingAndItsFiles)
{
    ServiceBench bench;
    GeneratedBodyServer server(100'000);
    FakeTsUpstream upstream(liveTransportStream(100));
    DownloadService &service = bench.make();
    syncWait(service.init());
    syncWait(service.startDownload(u"m"_s, u"M"_s, server.url().toString(), {}));
    ASSERT_TRUE(bench.waitForItem(u"m"_s, u"completed"_s));
    const QString moviePath = bench.item(u"m"_s)->filePath;
    // Still running when the sign-out comes, so both a finished download and a live recording have
    // to be cleared.
    ASSERT_TRUE(syncWait(service.startRecording(u"r"_s, u"R"_s, {}, upstream.url(u"/endless.ts"_s).toString())));
    syncWait(service.removeAllForSignOut());
    EXPECT_TRUE(bench.downloads->keys().isEmpty());
    EXPECT_TRUE(service.items().isEmpty());
    EXPECT_FALSE(QFile::exists(moviePath));
    EXPECT_TRUE(service.manager().allTasks().isEmpty());
}

// ---- recording plans -------------------------------------------------------------------------

namespace {
// Builds a plan that is ready to schedule: it ends lengthMs after its start, and its byte limit is
// kMinBytes. Tests that expect a plan to go on recording rely on the stream not reaching that
// limit first.
RecordingPlan planFor(const QString &id, const QUrl &url, const QDateTime &start, qint64 lengthMs)
{
    RecordingPlan plan;
    plan.id = id;
    plan.name = u"Plan "_s + id;
    plan.url = url.toString();
    plan.status = u"scheduled"_s;
    plan.start = RecordingPlan::fromMs(start.toMSecsSinceEpoch());
    plan.end = plan.start + RecordingPlan::fromMs(lengthMs);
    plan.maxBytes = RecordingPlan::kMinBytes;
    return plan;
}

// Reads the status from the box and not from the service's list, so it checks what was stored. An
// unknown id gives an empty string.
QString planStatus(const ServiceBench &bench, const QString &id)
{
    return bench.plans->get(id).toMap().value(u"status"_s).toString();
}
} // namespace

TEST(DownloadServicePlans, ALateStartRecordsUntilTheEndAndAMissedOneIsMarked)
{
    ServiceBench bench;
    FakeTsUpstream upstream(liveTransportStream(100));
    DownloadService &service = bench.make();
    syncWait(service.init());
    const QDateTime now = bench.clock.nowUtc();
    const QUrl url = upstream.url(u"/endless.ts"_s);

    QEventLoop firstBytes;
    QObject::connect(&service.manager(), &DownloadManager::recordingProgress, &firstBytes, &QEventLoop::quit);
    QTimer::singleShot(60'000, &firstBytes, &QEventLoop::quit);
    ASSERT_TRUE(syncWait(service.scheduleRecording(planFor(u"late"_s, url, now.addSecs(-30), 3600'000))));
    // A plan records under "schedule_" plus its id, so its item is found under
    // "rec_schedule_late".
    EXPECT_TRUE(service.isRecording(u"schedule_late"_s));
    firstBytes.exec();
    EXPECT_EQ(planStatus(bench, u"late"_s), u"recording"_s);
    // The time left until the plan's end bounds it: 59 min 30 s.
    bench.scheduler.advance(3570'000 - 1);
    EXPECT_TRUE(service.isRecording(u"schedule_late"_s));
    bench.scheduler.advance(1);
    ASSERT_TRUE(bench.waitForItem(u"rec_schedule_late"_s, u"completed"_s));
    // The plan takes over the result of its finished recording at this check at the latest, so the
    // status is read after it.
    syncWait(service.checkPlans());
    EXPECT_EQ(planStatus(bench, u"late"_s), u"completed"_s);

    // 30 seconds late was still recorded, but 120 seconds late is missed although the plan would
    // run for another 58 minutes. Scheduling still reports success, because the plan is stored.
    // The time is asked for again, as the scheduler has moved on since `now` was taken.
    ASSERT_TRUE(syncWait(service.scheduleRecording(planFor(u"missed"_s, url, bench.clock.nowUtc().addSecs(-120), 3600'000))));
    EXPECT_FALSE(service.isRecording(u"schedule_missed"_s));
    EXPECT_EQ(planStatus(bench, u"missed"_s), u"missed"_s);
}

TEST(DownloadServicePlans, OnlyLivePlansBlockOverlappingOnes)
{
    ServiceBench bench;
    DownloadService &service = bench.make();
    syncWait(service.init());
    // Nothing has to listen here: the plans start at least half an hour ahead and this test does
    // not move the clock.
    const QUrl url(u"http://127.0.0.1:9/live.ts"_s);
    const QDateTime hour = bench.clock.nowUtc().addSecs(3600);
    ASSERT_TRUE(syncWait(service.scheduleRecording(planFor(u"a"_s, url, hour, 3600'000))));
    // Put into the box directly, because the test needs a plan that is already marked as missed.
    syncWait(bench.plans->put(u"old"_s, planFor(u"old"_s, url, hour.addSecs(3 * 3600), 3600'000).toJson(u"missed"_s)));

    struct Case {
        const char *name;
        RecordingPlan plan;
        bool stored;
    };
    // In minutes from `hour`, plan a runs from 0 to 60. b (30 to 90) overlaps it, while c (60 to
    // 120) and d (-30 to 0) merely touch it, so a shared edge is no overlap. e starts at 180
    // together with the missed "old", which does not block. The second "old" is at a free time and
    // fails on its id alone.
    const QList<Case> cases = {
        {"overlaps a scheduled plan", planFor(u"b"_s, url, hour.addSecs(1800), 3600'000), false},
        {"touches its end", planFor(u"c"_s, url, hour.addSecs(3600), 3600'000), true},
        {"touches its start", planFor(u"d"_s, url, hour.addSecs(-1800), 1800'000), true},
        {"overlaps only a missed plan", planFor(u"e"_s, url, hour.addSecs(3 * 3600), 1800'000), true},
        {"an id already stored", planFor(u"old"_s, url, hour.addSecs(6 * 3600), 1800'000), false},
        {"not a transport stream", planFor(u"f"_s, QUrl(u"http://h/x.m3u8"_s), hour.addSecs(9 * 3600), 60'000), false},
    };
    // The order of the cases counts, since a plan accepted here stays stored and can block those
    // after it.
    for (const Case &c : cases)
        EXPECT_EQ(syncWait(service.scheduleRecording(c.plan)), c.stored) << c.name;
    QStringList order;
    for (const RecordingPlan &plan : service.plans())
        order.append(plan.id);
    // "old" and e both start at minute 180, and "old" is expected first. The refused b and f are
    // absent.
    EXPECT_EQ(order, (QStringList{u"d"_s, u"a"_s, u"c"_s, u"old"_s, u"e"_s})) << "by start";
}

TEST(DownloadServicePlans, APlanDueDuringALiveRecordingFails)
{
    ServiceBench bench;
    FakeTsUpstream upstream(liveTransportStream(100));
    DownloadService &service = bench.make();
    syncWait(service.init());
    const QUrl url = upstream.url(u"/endless.ts"_s);
    ASSERT_TRUE(syncWait(service.startRecording(u"live"_s, u"Live"_s, {}, url.toString())));
    // The plan is due at once. It is stored, so scheduling returns true, but the live recording
    // holds the one place and the plan ends as failed without disturbing it.
    ASSERT_TRUE(syncWait(service.scheduleRecording(planFor(u"p"_s, url, bench.clock.nowUtc(), 600'000))));
    EXPECT_EQ(planStatus(bench, u"p"_s), u"failed"_s);
    EXPECT_TRUE(service.isRecording(u"live"_s));
}

TEST(DownloadServicePlans, CancellingARecordingPlanKeepsWhatItRecorded)
{
    ServiceBench bench;
    FakeTsUpstream upstream(liveTransportStream(100));
    DownloadService &service = bench.make();
    syncWait(service.init());
    QEventLoop firstBytes;
    QObject::connect(&service.manager(), &DownloadManager::recordingProgress, &firstBytes, &QEventLoop::quit);
    QTimer::singleShot(60'000, &firstBytes, &QEventLoop::quit);
    ASSERT_TRUE(syncWait(service.scheduleRecording(
        planFor(u"p"_s, upstream.url(u"/endless.ts"_s), bench.clock.nowUtc(), 600'000))));
    // Cancelling before any bytes would leave nothing to keep, and the recording would end as
    // failed.
    firstBytes.exec();
    // Cancelling removes the plan from the box and stops its recording, whose item stays and
    // settles as completed on its own afterwards.
    syncWait(service.cancelPlan(u"p"_s));
    EXPECT_FALSE(bench.plans->contains(u"p"_s));
    EXPECT_TRUE(service.plans().isEmpty());
    ASSERT_TRUE(bench.waitForItem(u"rec_schedule_p"_s, u"completed"_s));
    EXPECT_GT(bench.item(u"rec_schedule_p"_s)->totalSize, 0);
}
