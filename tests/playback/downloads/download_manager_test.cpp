// The download manager over real loopback HTTP, real files and a real SQLite task table.
#include "playback/downloads/download_manager.h"

#include "support/generated_body_server.h"
#include "support/slow_loris_server.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using Status = DownloadManager::Status;

namespace {

constexpr int kHangGuardMs = 120'000; // only a hung test trips it

struct ManagerBench {
    QTemporaryDir dir;
    QString folder = dir.filePath(u"downloads"_s);
    std::atomic<qint64> freeBytes{qint64(1) << 50};
    std::atomic<int> probes{0};

    ManagerBench() { QDir().mkpath(folder); }

    DownloadManager::Options options()
    {
        DownloadManager::Options options;
        options.databasePath = dir.filePath(u"tasks.sqlite"_s);
        options.folders = {folder};
        options.freeBytes = [this](const QString &) {
            ++probes;
            return freeBytes.load();
        };
        options.spaceCheckEveryBytes = 64 * 1024;
        options.spaceCheckEveryMs = 1'000'000; // the byte count decides, never the clock
        return options;
    }

    QString file(const QString &name = u"tivalo_a.mkv"_s) const { return folder + u'/' + name; }

    DownloadTask task(const QString &id, const QUrl &url, const QString &name = u"tivalo_a.mkv"_s) const
    {
        DownloadTask task;
        task.id = id;
        task.url = url.toString();
        task.filePath = file(name);
        task.displayName = id;
        return task;
    }
};

// Runs the event loop until `id` reaches `status` (or any status in `also`), and returns
// the status reached.
Status waitForStatus(DownloadManager &manager, const QString &id, QList<Status> statuses)
{
    if (auto task = manager.task(id); task && statuses.contains(task->status))
        return task->status;
    QEventLoop loop;
    Status reached = Status::running;
    bool seen = false;
    QObject::connect(&manager, &DownloadManager::statusChanged, &loop, [&](const QString &changed, Status status) {
        if (changed == id && statuses.contains(status)) {
            reached = status;
            seen = true;
            loop.quit();
        }
    });
    QTimer::singleShot(kHangGuardMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(seen) << "no status change of " << id.toStdString();
    return reached;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

TEST(DownloadManager, DownloadsAWholeFileThroughItsPartFile)
{
    ManagerBench bench;
    GeneratedBodyServer server(3 * 1024 * 1024 + 17);
    DownloadManager manager(bench.options());
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(manager.enqueue(bench.task(u"movie"_s, server.url())));
    ASSERT_EQ(waitForStatus(manager, u"movie"_s, {Status::complete, Status::failed, Status::paused}), Status::complete);

    EXPECT_EQ(fileBytes(bench.file()), server.body());
    EXPECT_FALSE(QFile::exists(bench.file() + u".part"_s));
    EXPECT_EQ(QFileInfo(bench.file()).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(server.rangeHeaders(), QList<QByteArray>{QByteArray()});
    const auto task = manager.task(u"movie"_s);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->expectedSize, server.size());
    EXPECT_EQ(task->progress(), 1.0);
}

// A body cut off short of its length is not a complete file: it resumes from where the
// .part ends, and the server proves with If-Range that it is the same body.
TEST(DownloadManager, CutOffBodyResumesWithRangeAndIfRange)
{
    ManagerBench bench;
    GeneratedBodyServer server(2 * 1024 * 1024);
    const qint64 cut = 33'554'432 % server.size() + 700'001; // anywhere, no size heuristic
    server.cutNextAt(cut);
    DownloadManager manager(bench.options());
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(manager.enqueue(bench.task(u"movie"_s, server.url())));
    ASSERT_EQ(waitForStatus(manager, u"movie"_s, {Status::complete, Status::failed, Status::paused}), Status::complete);

    EXPECT_EQ(fileBytes(bench.file()), server.body());
    const QList<QByteArray> ranges = server.rangeHeaders();
    // On a loaded machine an attempt can fail before its first byte reached the .part; the
    // retry then asks for the whole body again (no Range), which is right too. What counts:
    // the last request resumes.
    ASSERT_GE(ranges.size(), 2) << QByteArrayList(ranges).join(" | ").toStdString();
    for (qsizetype i = 0; i + 1 < ranges.size(); ++i)
        EXPECT_TRUE(ranges[i].isEmpty()) << QByteArrayList(ranges).join(" | ").toStdString();
    const QByteArray resume = ranges.last();
    // The cut may drop bytes still in the server's buffers: the resume asks for what the
    // .part lacks, never more than was sent.
    ASSERT_TRUE(resume.startsWith("bytes=") && resume.endsWith('-')) << resume.toStdString();
    const qint64 from = resume.mid(6, resume.size() - 7).toLongLong();
    EXPECT_GT(from, 0);
    EXPECT_LE(from, cut);
    const HttpTestRequest resumed = server.server().requests().last();
    EXPECT_EQ(resumed.header("If-Range"), "\"v1\"");
}

// What a resume may send, by the validator the first answer carried, and what the file
// must then hold when the server changed the file meanwhile or ignores ranges. Without a
// validator the resume asks from 64 KiB before the .part's end: only when those bytes equal
// the .part's tail and the length is the one first named does it splice, else it starts over.
TEST(DownloadManager, NeverSplicesAChangedOrUnprovenBody)
{
    enum class Change { none, bytes, length };
    struct Case {
        const char *name;
        QByteArray etag;
        QByteArray lastModified;
        Change change;    // what differs on the server at the resume
        bool ignoreRange; // the server answers 200 to a range
        QByteArray expectedIfRange;
        bool resumeBack; // the resume asks from before the .part's end
        bool startsOver; // after the resume's answer, a plain request from byte 0
    };
    const QList<Case> cases = {
        {"same etag", "\"v1\"", {}, Change::none, false, "\"v1\"", false, false},
        {"changed etag", "\"v1\"", {}, Change::bytes, false, "\"v1\"", false, false},
        {"weak etag falls back to date", "W/\"v1\"", "Tue, 15 Dec 2026 06:00:00 GMT", Change::none, false,
         "Tue, 15 Dec 2026 06:00:00 GMT", false, false},
        {"server ignores range", "\"v1\"", {}, Change::none, true, "\"v1\"", false, false},
        {"no validator, same body", {}, {}, Change::none, false, {}, true, false},
        {"no validator, changed bytes", {}, {}, Change::bytes, false, {}, true, true},
        {"no validator, other length", {}, {}, Change::length, false, {}, true, true},
        {"no validator, server ignores range", {}, {}, Change::none, true, {}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManagerBench bench;
        GeneratedBodyServer server(1024 * 1024 + 3);
        server.setEtag(c.etag);
        server.setLastModified(c.lastModified);
        server.cutNextAt(400'000);
        auto options = bench.options();
        options.retriesAfterCutOff = 0; // the cut ends the first run as failed
        DownloadManager manager(options);
        ASSERT_TRUE(manager.start());
        ASSERT_TRUE(manager.enqueue(bench.task(u"movie"_s, server.url())));
        ASSERT_EQ(waitForStatus(manager, u"movie"_s, {Status::complete, Status::failed, Status::paused}), Status::failed);
        const qint64 kept = QFileInfo(bench.file() + u".part"_s).size();
        ASSERT_GT(kept, 0);
        ASSERT_LE(kept, 400'000);
        const qsizetype requestsBefore = server.rangeHeaders().size();

        if (c.change == Change::bytes)
            server.change(7, c.etag.isEmpty() ? QByteArray() : "\"v2\"");
        else if (c.change == Change::length)
            server.resize(server.size() + 4096); // the same bytes as far as the old file went
        server.setIgnoreRange(c.ignoreRange);
        ASSERT_TRUE(manager.enqueue(bench.task(u"movie"_s, server.url())));
        ASSERT_EQ(waitForStatus(manager, u"movie"_s, {Status::complete, Status::failed, Status::paused}), Status::complete);

        EXPECT_EQ(fileBytes(bench.file()), server.body()) << "a spliced or broken file";
        const QList<QByteArray> ranges = server.rangeHeaders().mid(requestsBefore);
        QList<QByteArray> expectedRanges = {
            "bytes=" + QByteArray::number(c.resumeBack ? std::max<qint64>(0, kept - 64 * 1024) : kept) + '-'};
        if (c.startsOver)
            expectedRanges.append(QByteArray());
        EXPECT_EQ(ranges, expectedRanges) << QByteArrayList(ranges).join(" | ").toStdString();
        const QList<HttpTestRequest> requests = server.server().requests();
        EXPECT_EQ(requests[requests.size() - ranges.size()].header("If-Range"), c.expectedIfRange);
    }
}

// With or without a validator, a paused download goes on from its .part.
TEST(DownloadManager, PauseKeepsThePartAndResumeFinishesIt)
{
    for (const QByteArray &etag : {QByteArray("\"v1\""), QByteArray()}) {
        SCOPED_TRACE(etag.isEmpty() ? "no validator" : "etag");
        ManagerBench bench;
        GeneratedBodyServer server(8 * 1024 * 1024);
        server.setEtag(etag);
        DownloadManager manager(bench.options());
        bool paused = false;
        QObject::connect(&manager, &DownloadManager::progressChanged, &manager,
                         [&](const QString &id, double progress) {
                             if (!paused && progress > 0) { // bytes are on disk
                                 paused = true;
                                 manager.pause(id);
                             }
                         });
        ASSERT_TRUE(manager.start());
        ASSERT_TRUE(manager.enqueue(bench.task(u"movie"_s, server.url())));
        ASSERT_EQ(waitForStatus(manager, u"movie"_s, {Status::complete, Status::paused}), Status::paused);
        const qint64 kept = QFileInfo(bench.file() + u".part"_s).size();
        EXPECT_GT(kept, 0);
        EXPECT_FALSE(QFile::exists(bench.file()));

        ASSERT_TRUE(manager.resume(u"movie"_s));
        ASSERT_EQ(waitForStatus(manager, u"movie"_s, {Status::complete, Status::failed}), Status::complete);
        EXPECT_EQ(fileBytes(bench.file()), server.body());
        const qint64 from = etag.isEmpty() ? std::max<qint64>(0, kept - 64 * 1024) : kept;
        EXPECT_EQ(server.rangeHeaders().last(), "bytes=" + QByteArray::number(from) + '-');
    }
}

// A task's URL may carry an Xtream Codes account: with a key the table keeps it sealed, and a
// manager started again over the same table and key still resumes from it.
TEST(DownloadManager, KeepsTheAccountOutOfTheTaskTable)
{
    ManagerBench bench;
    GeneratedBodyServer server(8 * 1024 * 1024);
    QUrl url = server.url();
    url.setQuery(u"username=alice&password=s3cretPass"_s);
    DownloadManager::Options options = bench.options();
    options.urlKey = QByteArray(32, '\x5a');
    qint64 kept = 0;
    {
        DownloadManager manager(options);
        bool paused = false;
        QObject::connect(&manager, &DownloadManager::progressChanged, &manager, [&](const QString &id, double progress) {
            if (!paused && progress > 0) {
                paused = true;
                manager.pause(id);
            }
        });
        ASSERT_TRUE(manager.start());
        ASSERT_TRUE(manager.enqueue(bench.task(u"movie"_s, url)));
        ASSERT_EQ(waitForStatus(manager, u"movie"_s, {Status::complete, Status::paused}), Status::paused);
        kept = QFileInfo(bench.file() + u".part"_s).size();
    }
    for (const QString &suffix : {QString(), u"-wal"_s}) {
        const QByteArray stored = fileBytes(options.databasePath + suffix);
        EXPECT_FALSE(stored.contains("s3cretPass")) << "in tasks.sqlite" << suffix.toStdString();
        EXPECT_FALSE(stored.contains("alice")) << "in tasks.sqlite" << suffix.toStdString();
    }

    DownloadManager again(options);
    ASSERT_TRUE(again.start());
    ASSERT_EQ(again.task(u"movie"_s)->url, url.toString());
    ASSERT_TRUE(again.resume(u"movie"_s));
    ASSERT_EQ(waitForStatus(again, u"movie"_s, {Status::complete, Status::failed}), Status::complete);
    EXPECT_EQ(fileBytes(bench.file()), server.body());
    EXPECT_EQ(server.rangeHeaders().last(), "bytes=" + QByteArray::number(kept) + '-');
}

TEST(DownloadManager, CancelAndDeleteRemoveThePartFile)
{
    ManagerBench bench;
    GeneratedBodyServer server(1024 * 1024);
    server.cutNextAt(300'000);
    auto options = bench.options();
    options.retriesAfterCutOff = 0;
    DownloadManager manager(options);
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(manager.enqueue(bench.task(u"movie"_s, server.url())));
    waitForStatus(manager, u"movie"_s, {Status::failed});
    ASSERT_TRUE(QFile::exists(bench.file() + u".part"_s));

    manager.cancel(u"movie"_s);
    EXPECT_EQ(manager.task(u"movie"_s)->status, Status::canceled);
    EXPECT_FALSE(QFile::exists(bench.file() + u".part"_s));
    EXPECT_FALSE(manager.pause(u"movie"_s)) << "a canceled task cannot be paused";

    manager.deleteRecord(u"movie"_s);
    EXPECT_FALSE(manager.task(u"movie"_s));
}

// A transfer has no deadline, whatever its size; one that trickles, each byte within the
// inactivity time-out, falls below the floor under its pace and fails.
TEST(DownloadManager, ATrickleFailsBelowTheLeastRate)
{
    for (const SlowLorisServer::Drip drip : {SlowLorisServer::Drip::Head, SlowLorisServer::Drip::Body}) {
        ManagerBench bench;
        SlowLorisServer server(drip, 20);
        auto options = bench.options();
        options.retriesAfterCutOff = 0;
        options.minRate = {.bytes = 1024, .windowMs = 400};
        DownloadManager manager(options);
        ASSERT_TRUE(manager.start());
        ASSERT_TRUE(manager.enqueue(bench.task(u"movie"_s, server.url(u"/movie.mkv"_s))));
        EXPECT_EQ(waitForStatus(manager, u"movie"_s, {Status::failed, Status::complete}), Status::failed);
        EXPECT_GT(server.bytesDripped(), 5);
    }
}

TEST(DownloadManager, RefusesFilesOutsideItsFoldersAndLinkedFolders)
{
    ManagerBench bench;
    const QString linked = bench.dir.filePath(u"linked"_s);
    ASSERT_TRUE(QFile::link(bench.folder, linked));
    const QStringList folders = {bench.folder, linked};
    struct Case {
        QString path;
        bool accepted;
    };
    const QList<Case> cases = {
        {bench.folder + u"/tivalo_1.mp4"_s, true},
        {bench.folder + u"/../tivalo_1.mp4"_s, false},
        {bench.folder + u"/sub/tivalo_1.mp4"_s, false},
        {bench.folder + u"/.hidden"_s, false},
        {bench.folder + u"/"_s, false},
        {linked + u"/tivalo_1.mp4"_s, false},
        {u"tivalo_1.mp4"_s, false},
        {bench.dir.filePath(u"tivalo_1.mp4"_s), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DownloadManager::isInsideFolders(c.path, folders), c.accepted) << c.path.toStdString();
}

// The disk never fills: a start needs the remaining length plus the start reserve, a running
// transfer pauses under the running reserve, and each says how much was free.
TEST(DownloadManager, FreeSpaceRefusesAStartAndPausesARunningTransfer)
{
    {
        ManagerBench bench;
        bench.freeBytes = 512LL * 1024 * 1024 + 1024 * 1024 - 1; // one byte short
        GeneratedBodyServer server(1024 * 1024);
        DownloadManager manager(bench.options());
        ASSERT_TRUE(manager.start());
        ASSERT_TRUE(manager.enqueue(bench.task(u"movie"_s, server.url())));
        ASSERT_EQ(waitForStatus(manager, u"movie"_s, {Status::paused, Status::complete}), Status::paused);
        const auto task = manager.task(u"movie"_s);
        EXPECT_EQ(task->reason, DownloadStopReason::notEnoughSpaceToStart);
        EXPECT_EQ(task->freeBytes, bench.freeBytes.load());
        EXPECT_FALSE(QFile::exists(bench.file()));
    }
    {
        ManagerBench bench;
        GeneratedBodyServer server(4 * 1024 * 1024);
        auto options = bench.options();
        // Room at the start; the first check during the transfer finds the disk nearly full.
        options.freeBytes = [&bench](const QString &) {
            return ++bench.probes == 1 ? qint64(1) << 40 : 256LL * 1024 * 1024 - 1;
        };
        DownloadManager manager(options);
        ASSERT_TRUE(manager.start());
        ASSERT_TRUE(manager.enqueue(bench.task(u"movie"_s, server.url())));
        ASSERT_EQ(waitForStatus(manager, u"movie"_s, {Status::paused, Status::complete}), Status::paused);
        const auto task = manager.task(u"movie"_s);
        EXPECT_EQ(task->reason, DownloadStopReason::lowSpace);
        EXPECT_EQ(task->freeBytes, 256LL * 1024 * 1024 - 1);
        const qint64 kept = QFileInfo(bench.file() + u".part"_s).size();
        EXPECT_GT(kept, 0);
        EXPECT_EQ(task->receivedBytes, kept);
        EXPECT_EQ(fileBytes(bench.file() + u".part"_s), server.body().left(kept)) << "what was written is kept";
    }
}

// ---- a download survives its process being killed ----------------------------------------

namespace {
constexpr auto kKillDirVariable = "TIVALO_DOWNLOAD_KILL_DIR";
constexpr auto kKillUrlVariable = "TIVALO_DOWNLOAD_KILL_URL";
constexpr auto kKillSmallUrlVariable = "TIVALO_DOWNLOAD_KILL_SMALL_URL";
constexpr auto kKillChild = "DownloadManagerKillChild.DISABLED_DownloadsUntilDone";
constexpr auto kFsizeChild = "DownloadManagerKillChild.DISABLED_StopsAtTheFileSizeLimit";
constexpr qint64 kKillBodyBytes = 64LL * 1024 * 1024;
// Each kill loses what was in flight (the client's read-ahead and the socket buffers, some MiB
// on a loaded machine), which the bound on the bytes fetched must leave room for: the runs
// that count the bytes are killed twice; one more run is killed ten times over a body four
// times larger and checks the file alone.
constexpr int kKillsPerDownload = 2;
constexpr int kManyKills = 10;
// `make bench` runs the kill test with a 4 GiB body through this variable.
constexpr auto kKillBytesVariable = "TIVALO_DOWNLOAD_KILL_BYTES";

qint64 killBodyBytes()
{
    bool ok = false;
    const qint64 bytes = qEnvironmentVariable(kKillBytesVariable).toLongLong(&ok);
    return ok && bytes > 0 ? bytes : kKillBodyBytes;
}

DownloadManager::Options childOptions(const QString &dir)
{
    DownloadManager::Options options;
    options.databasePath = dir + u"/tasks.sqlite"_s;
    options.folders = {dir + u"/files"_s};
    options.freeBytes = [](const QString &) { return qint64(1) << 50; };
    return options;
}

void report(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

QProcess *startChild(const char *test, const QProcessEnvironment &environment)
{
    auto *child = new QProcess;
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(),
                 {u"--gtest_filter="_s + QString::fromLatin1(test), u"--gtest_also_run_disabled_tests"_s});
    return child;
}
} // namespace

// The child: runs only when the parent starts it. It reports every task it finds at start,
// then queues what is missing and runs until the big download completes.
TEST(DownloadManagerKillChild, DISABLED_DownloadsUntilDone)
{
    const QString dir = qEnvironmentVariable(kKillDirVariable);
    ASSERT_FALSE(dir.isEmpty());
    DownloadManager manager(childOptions(dir));
    ASSERT_TRUE(manager.start());
    for (const DownloadTask &task : manager.allTasks())
        report("task " + task.id.toUtf8() + ' ' + QByteArray::number(int(task.status)) + ' '
               + QByteArray::number(task.receivedBytes));
    const auto make = [&](const QString &id, const QString &url, const QString &name) {
        DownloadTask task;
        task.id = id;
        task.url = url;
        task.filePath = dir + u"/files/"_s + name;
        return task;
    };
    if (!manager.task(u"small"_s)) {
        ASSERT_TRUE(manager.enqueue(make(u"small"_s, qEnvironmentVariable(kKillSmallUrlVariable), u"small.mp4"_s)));
        ASSERT_TRUE(manager.enqueue(make(u"held"_s, qEnvironmentVariable(kKillSmallUrlVariable), u"held.mp4"_s)));
        ASSERT_TRUE(manager.pause(u"held"_s));
        ASSERT_TRUE(manager.enqueue(make(u"big"_s, qEnvironmentVariable(kKillUrlVariable), u"big.mkv"_s)));
    }
    report("started");
    const Status end = waitForStatus(manager, u"big"_s, {Status::complete, Status::failed, Status::paused});
    report("end " + QByteArray::number(int(end)));
}

// Killed at random points, a download resumes from its .part each time: under If-Range when
// the server names a validator, else from a little before the .part's end, checked against
// it. Either way the file comes out whole and hardly more than the file is fetched.
TEST(DownloadManagerKill, ResumesToAByteIdenticalFileAfterSigkill)
{
    struct Case {
        const char *name;
        QByteArray etag;
        QByteArray lastModified;
        qint64 resumeBack; // how far before the .part's end a resume asks
        int kills = kKillsPerDownload;
        qint64 bodyScale = 1;
        bool boundsTheBytesFetched = true;
    };
    const QList<Case> cases = {
        {"etag", "\"v1\"", {}, 0},
        {"last-modified", {}, "Tue, 15 Dec 2026 06:00:00 GMT", 0},
        {"no validator", {}, {}, 64 * 1024},
        {"etag, ten kills", "\"v1\"", {}, 0, kManyKills, 4, false},
    };
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator random(seed);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A size given for the bench is taken as it is by every run.
        const qint64 bodyBytes = qEnvironmentVariableIsSet(kKillBytesVariable) ? killBodyBytes()
                                                                                : kKillBodyBytes * c.bodyScale;
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(u"files"_s));
        GeneratedBodyServer big(bodyBytes, 3);
        big.setEtag(c.etag);
        big.setLastModified(c.lastModified);
        GeneratedBodyServer small(1000, 4);
        QList<qint64> killPoints;
        for (int i = 0; i < c.kills; ++i)
            killPoints.append(qint64(random.bounded(quint64(bodyBytes - 1)) + 1));
        std::sort(killPoints.begin(), killPoints.end());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kKillDirVariable), dir.path());
        environment.insert(QString::fromLatin1(kKillUrlVariable), big.url().toString());
        environment.insert(QString::fromLatin1(kKillSmallUrlVariable), small.url().toString());
        const QString part = dir.filePath(u"files/big.mkv.part"_s);

        std::unique_ptr<QProcess> child;
        qint64 killAt = -1;
        // The server sends nothing more once it killed the child, so what was fetched is what
        // the child could have had, not what a dying process let through.
        big.setOnPosition([&](qint64 position) {
            if (killAt >= 0 && position >= killAt && child && child->state() == QProcess::Running) {
                killAt = -1;
                child->kill(); // SIGKILL
                return false;
            }
            return true;
        });

        for (int round = 0; round <= killPoints.size(); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const qint64 partBefore = QFileInfo::exists(part) ? QFileInfo(part).size() : -1;
            const qsizetype requestsBefore = big.rangeHeaders().size();
            killAt = round < killPoints.size() ? killPoints[round] : -1;
            child.reset(startChild(kKillChild, environment));
            ASSERT_TRUE(child->waitForStarted(10000));
            QEventLoop loop;
            QObject::connect(child.get(), &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(kHangGuardMs * 5, &loop, &QEventLoop::quit);
            loop.exec();
            ASSERT_EQ(child->state(), QProcess::NotRunning) << "the child hung";
            const QByteArray output = child->readAllStandardOutput();

            // A kill can land while the child still lists its tasks (the big one runs from
            // its start); the records are checked when it got through them.
            if (round > 0 && output.contains("started")) {
                // The other records come back as they were.
                EXPECT_TRUE(
                    output.contains(QByteArray("task small " + QByteArray::number(int(Status::complete)) + " 1000")))
                    << output.toStdString();
                EXPECT_TRUE(output.contains(QByteArray("task held " + QByteArray::number(int(Status::paused)) + ' ')))
                    << output.toStdString();
                EXPECT_EQ(fileBytes(dir.filePath(u"files/small.mp4"_s)), small.body());
            }
            // Every resume asks for what the .part lacks (and, without a validator, the
            // overlap that proves the .part belongs to the same body).
            if (partBefore > 0 && big.rangeHeaders().size() > requestsBefore) {
                EXPECT_EQ(big.rangeHeaders()[requestsBefore],
                          "bytes=" + QByteArray::number(std::max<qint64>(0, partBefore - c.resumeBack)) + '-');
            }
            if (round < killPoints.size() && child->exitStatus() == QProcess::CrashExit)
                continue;
            ASSERT_TRUE(output.contains(QByteArray("end " + QByteArray::number(int(Status::complete)))))
                << output.toStdString();
            break;
        }
        QFile file(dir.filePath(u"files/big.mkv"_s));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        ASSERT_TRUE(hash.addData(&file));
        EXPECT_EQ(hash.result().toHex(), big.sha256());
        EXPECT_FALSE(QFile::exists(part));
        // Each kill loses what was in flight, and each resume without a validator fetches the
        // overlap again; starting over from 0 would fetch several times the file.
        if (c.boundsTheBytesFetched) {
            EXPECT_LT(big.server().bodyBytesSent(), bodyBytes + bodyBytes / 5)
                << "fetched " << big.server().bodyBytesSent() << " for " << bodyBytes;
        }
    }
}

// The child of the file-size test: the process may not write files beyond 300,000 bytes.
TEST(DownloadManagerKillChild, DISABLED_StopsAtTheFileSizeLimit)
{
    const QString dir = qEnvironmentVariable(kKillDirVariable);
    ASSERT_FALSE(dir.isEmpty());
    rlimit limit{300'000, 300'000};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    DownloadManager manager(childOptions(dir));
    ASSERT_TRUE(manager.start());
    DownloadTask task;
    task.id = u"big"_s;
    task.url = qEnvironmentVariable(kKillUrlVariable);
    task.filePath = dir + u"/files/big.mkv"_s;
    ASSERT_TRUE(manager.enqueue(task));
    const Status end = waitForStatus(manager, u"big"_s, {Status::complete, Status::failed, Status::paused});
    report("end " + QByteArray::number(int(end)) + " reason " + QByteArray::number(int(manager.task(u"big"_s)->reason)));
}

TEST(DownloadManagerKill, AFileSizeLimitPausesAndKeepsWhatWasWritten)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(u"files"_s));
    GeneratedBodyServer big(1024 * 1024, 5);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kKillDirVariable), dir.path());
    environment.insert(QString::fromLatin1(kKillUrlVariable), big.url().toString());
    std::unique_ptr<QProcess> child(startChild(kFsizeChild, environment));
    ASSERT_TRUE(child->waitForStarted(10000));
    QEventLoop loop;
    QObject::connect(child.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kHangGuardMs, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(child->exitStatus(), QProcess::NormalExit) << "a file size signal killed the child";
    const QByteArray output = child->readAllStandardOutput();
    EXPECT_TRUE(output.contains(QByteArray("end " + QByteArray::number(int(Status::paused)) + " reason "
                                           + QByteArray::number(int(DownloadStopReason::writeFailed)))))
        << output.toStdString();
    const QString part = dir.filePath(u"files/big.mkv.part"_s);
    EXPECT_EQ(QFileInfo(part).size(), 300'000);
    EXPECT_EQ(fileBytes(part), big.body().left(300'000));
}
