// Figures of the guide service (cold: the first run of a fresh process; warm: the median of
// repeated runs in this process):
// - disk: a source's disk file read back into its store, against a bare simdjson On-Demand
//   pass over the same bytes that only counts the programme arrays (same run, alternating);
// - load: the generated guide served by a loopback host, `load` to installed with its disk
//   file written: wall time, peak RSS of the process, and the longest gap of a 1 ms timer on
//   the UI thread while it ran (the host runs on a thread of its own);
// - now/next for 2,000 playlist channels against a 5,000-id guide, cold (memos empty after an
//   install) and warm, beside 2,000 plain QHash look-ups of the same ids.
// `epg_service_bench --large` adds the load of the 1 GB guide (minutes; not in `make bench`);
// `--now-next` prints the now/next figure alone, `--disk` the disk figures alone; `--write FOLDER` writes the 61 MB guide's disk
// file there and prints the time it was made for, so that `--cold bare|store FILE TIME` (one
// read in a fresh process) and `--warm bare|store FILE TIME` (twenty in one) can be run (and
// profiled) by hand.
#include "bench_figures.h"
#include "guide_generator.h"
#include "loopback_host_thread.h"
#include "stall_meter.h"

#include "guide/epg_disk_form.h"
#include "guide/epg_guide.h"
#include "guide/epg_service.h"
#include "guide/xmltv_reader.h"
#include "platform/clock.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <simdjson.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The calling thread's processor time: on a loaded machine the wall time of a short pass is
// mostly waiting for a processor.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What the disk reader is measured against: simdjson On-Demand over the same bytes, counting
// the programme arrays of every channel and touching nothing else.
qint64 bareSimdjsonCount(const QByteArray &bytes)
{
    static simdjson::ondemand::parser parser;
    simdjson::padded_string padded(bytes.constData(), size_t(bytes.size()));
    simdjson::ondemand::document doc = parser.iterate(padded);
    qint64 count = 0;
    for (auto channel : doc["c"].get_object()) {
        for (auto programme : channel.value().get_array()) {
            (void)programme;
            ++count;
        }
    }
    return count;
}

int runColdChild(const QString &mode, const QString &path, qint64 now)
{
    const QByteArray bytes = readWhole(path);
    volatile unsigned char sink = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 4096)
        sink = sink + uchar(bytes[i]);
    QElapsedTimer timer;
    timer.start();
    qint64 count = 0;
    if (mode == u"bare")
        count = bareSimdjsonCount(bytes);
    else
        count = EpgDiskForm::decode(bytes, now).guide->programmeCount();
    std::printf("%.1f %lld\n", msSince(timer), count);
    return 0;
}

QList<QByteArray> runChild(const QStringList &arguments, const QStringList &cpus = {})
{
    QProcess child;
    if (cpus.isEmpty())
        child.start(QCoreApplication::applicationFilePath(), arguments);
    else
        child.start(u"taskset"_s, QStringList{u"-c"_s, cpus.join(u',')} << QCoreApplication::applicationFilePath() << arguments);
    child.waitForFinished(3'600'000);
    return child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
}

void diskFigures(const QString &folder, qint64 now)
{
    const QString xml = QDir(folder).filePath(u"guide.xml"_s);
    {
        QFile file(xml);
        file.open(QIODevice::WriteOnly);
        GuideGenerator::write(file, GuideGenerator::standard(), now);
    }
    const auto store = XmltvReader::readFile(xml, now).guide;
    const QString disk = QDir(folder).filePath(u"epg_cache_v2_1.json"_s);
    EpgDiskForm::writeFile(*store, disk);
    const QByteArray bytes = readWhole(disk);
    std::printf("disk file: %.1f MB, %lld programmes in %d channels\n", double(bytes.size()) / 1e6,
                qint64(store->programmeCount()), store->channelCount());
    for (const QStringList &cpus : {QStringList{}, QStringList{u"6"_s, u"7"_s}}) {
        std::vector<double> bares, reads;
        for (int i = 0; i < 5; ++i) {
            bares.push_back(runChild({u"--cold"_s, u"bare"_s, disk, QString::number(now)}, cpus).value(0).toDouble());
            reads.push_back(runChild({u"--cold"_s, u"store"_s, disk, QString::number(now)}, cpus).value(0).toDouble());
        }
        std::printf("disk_cold%s: bare simdjson %.0f ms, disk form into store %.0f ms (medians of 5), ratio %.2f\n",
                    cpus.isEmpty() ? "" : " (taskset -c 6,7)", median(bares), median(reads), median(reads) / median(bares));
    }
    std::vector<double> bares, reads, bareCpu, readCpu, lowerCpu;
    for (int i = 0; i < 11; ++i) {
        QElapsedTimer timer;
        double cpu = threadCpuMs();
        timer.start();
        bareSimdjsonCount(bytes);
        bares.push_back(msSince(timer));
        bareCpu.push_back(threadCpuMs() - cpu);
        cpu = threadCpuMs();
        timer.restart();
        const EpgParseResult read = EpgDiskForm::decode(bytes, now);
        reads.push_back(msSince(timer));
        readCpu.push_back(threadCpuMs() - cpu);
        // What the service's worker does next, so that the guide search finds them made.
        cpu = threadCpuMs();
        read.guide->prepareTitleSearch();
        lowerCpu.push_back(threadCpuMs() - cpu);
    }
    std::printf("disk_warm: bare simdjson %.1f ms, disk form into store %.1f ms, ratio %.2f (medians of 11; processor "
                "%.1f / %.1f ms, ratio %.2f); the search's lower-case titles made after: processor %.1f ms, with the read "
                "%.2f of the bare pass\n",
                median(bares), median(reads), median(reads) / median(bares), median(bareCpu), median(readCpu),
                median(readCpu) / median(bareCpu), median(lowerCpu), (median(readCpu) + median(lowerCpu)) / median(bareCpu));
    QFile::remove(xml);
}

// Serves a file from disk in pieces as the peer takes them, so the host holds no guide.
void serveFile(HttpTestServer &server, const QString &route, const QString &path)
{
    server.route("GET", route, [path](const HttpTestRequest &, HttpTestReply &reply) {
        auto *file = new QFile(path, &reply);
        file->open(QIODevice::ReadOnly);
        reply.writeHead(200, {}, file->size());
        QPointer<HttpTestReply> guard(&reply);
        auto pump = [guard, file] {
            if (!guard)
                return;
            const QByteArray piece = file->read(64 * 1024);
            if (piece.isEmpty())
                guard->end();
            else
                guard->write(piece);
        };
        QObject::connect(&reply, &HttpTestReply::drained, &reply, pump);
        pump();
    });
}

struct LoadFigures {
    double wallMs = 0;
    double longestGapMs = 0;
    double longestBusyMs = 0;
    double idleGapMs = 0;
    double peakMb = 0;
    qint64 programmes = 0;
};

// One load of `xml` through the service, in this process.
LoadFigures loadOnce(const QString &xml, const QString &support, qint64 now)
{
    LoopbackHostThread host([xml](HttpTestServer &server) { serveFile(server, u"/guide.xml"_s, xml); });
    ManualClock clock(now);
    ManualScheduler scheduler(clock);
    EpgService::Dependencies deps;
    deps.clock = &clock;
    deps.scheduler = &scheduler;
    deps.supportDir = [support]() -> QCoro::Task<QString> { co_return support; };
    EpgService service(std::move(deps));

    // The UI thread's pulse: a 1 ms timer; the longest gap between two ticks is the longest
    // stall the load caused, and the UI thread's own processor time in it tells work from
    // waiting for a processor.
    QElapsedTimer timer;
    timer.start();
    auto meter = std::make_unique<StallMeter>();
    const auto guide = syncWait(service.load({host.url(u"/guide.xml"_s).toString()}), 3'600'000);
    const QString disk = QDir(support).filePath(EpgService::diskFileName(host.url(u"/guide.xml"_s).toString()));
    // Installed with its disk file written.
    while (!QFile::exists(disk))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    LoadFigures figures;
    figures.wallMs = msSince(timer);
    figures.longestGapMs = meter->longestMs();
    figures.longestBusyMs = meter->longestBusyMs();
    // The anchor: the same pulse as long again with nothing to do, so a gap the machine's
    // other work causes is told from one the load causes.
    meter = std::make_unique<StallMeter>();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < qint64(figures.wallMs))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    figures.idleGapMs = meter->longestMs();
    meter.reset();
    figures.peakMb = double(statusKiB("VmHWM:")) / 1024;
    figures.programmes = guide->programmeCount();
    return figures;
}

int runLoadChild(const QString &xml, qint64 now)
{
    QTemporaryDir support;
    const LoadFigures f = loadOnce(xml, support.path(), now);
    std::printf("%.0f %.1f %.0f %lld %.1f %.1f\n", f.wallMs, f.longestGapMs, f.peakMb, f.programmes, f.longestBusyMs,
                f.idleGapMs);
    return 0;
}

void loadFigures(const QString &folder, qint64 now, const GuideGenerator::Shape &shape, const char *label)
{
    const QString xml = QDir(folder).filePath(u"load.xml"_s);
    {
        QFile file(xml);
        file.open(QIODevice::WriteOnly);
        GuideGenerator::write(file, shape, now);
    }
    const double mb = double(QFileInfo(xml).size()) / 1e6;
    for (const QStringList &cpus : {QStringList{}, QStringList{u"6"_s, u"7"_s}}) {
        const QList<QByteArray> f = runChild({u"--load"_s, xml, QString::number(now)}, cpus);
        std::printf("load_%s%s: %.0f MB guide, %s programmes installed; wall %s ms, longest UI gap %s ms (UI thread busy "
                    "at most %s ms of it; idle for as long after: %s ms), peak RSS %s MB\n",
                    label, cpus.isEmpty() ? "" : " (taskset -c 6,7)", mb, f.value(3).constData(), f.value(0).constData(),
                    f.value(1).constData(), f.value(4).constData(), f.value(5).constData(), f.value(2).constData());
    }
    QFile::remove(xml);
}

void nowNextFigures(const QString &folder, qint64 now)
{
    GuideGenerator::Shape shape;
    shape.channels = 5000;
    shape.days = 2;
    const QString xml = QDir(folder).filePath(u"ids.xml"_s);
    {
        QFile file(xml);
        file.open(QIODevice::WriteOnly);
        GuideGenerator::write(file, shape, now);
    }
    LoopbackHostThread host([xml](HttpTestServer &server) { serveFile(server, u"/ids.xml"_s, xml); });
    ManualClock clock(now);
    ManualScheduler scheduler(clock);
    EpgService::Dependencies deps;
    deps.clock = &clock;
    deps.scheduler = &scheduler;
    const QString support = QDir(folder).filePath(u"support"_s);
    QDir().mkpath(support);
    deps.supportDir = [support]() -> QCoro::Task<QString> { co_return support; };
    EpgService service(std::move(deps));
    const auto guide = syncWait(service.load({host.url(u"/ids.xml"_s).toString()}), 600'000);

    // 2,000 playlist channels: half by their guide id, half by a display-name-like name.
    QStringList names;
    QList<std::optional<QString>> tvgIds;
    for (int i = 0; i < 2000; ++i) {
        const QString id = QString::fromLatin1(GuideGenerator::channelId(i * 2));
        names.append(u"Kanal "_s + QString::number(i));
        tvgIds.append(i % 2 ? std::optional<QString>(id) : std::nullopt);
        if (i % 2 == 0)
            names.last() = id.section(u'.', 0, 0);
    }
    auto pass = [&] {
        int found = 0;
        for (int i = 0; i < 2000; ++i)
            found += service.nowNext(names[i], tvgIds[i], now).now.has_value();
        return found;
    };
    QElapsedTimer timer;
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const long faultsBefore = usage.ru_minflt + usage.ru_majflt;
    const double cpuBefore = threadCpuMs();
    timer.start();
    const int found = pass();
    const double cold = msSince(timer);
    const double coldCpu = threadCpuMs() - cpuBefore;
    getrusage(RUSAGE_THREAD, &usage);
    const long coldFaults = usage.ru_minflt + usage.ru_majflt - faultsBefore;
    std::vector<double> warm;
    for (int r = 0; r < 7; ++r) {
        timer.restart();
        pass();
        warm.push_back(msSince(timer));
    }
    QHash<QString, int> plain;
    for (const QString &id : guide->channelIds())
        plain.insert(id, int(plain.size()));
    std::vector<double> anchor;
    volatile int sink = 0;
    for (int r = 0; r < 7; ++r) {
        timer.restart();
        for (int i = 0; i < 2000; ++i)
            sink = sink + plain.value(QString::fromLatin1(GuideGenerator::channelId(i * 2)));
        anchor.push_back(msSince(timer));
    }
    std::printf("now_next: 2,000 channels against %lld ids (%d found): cold %.2f ms (processor %.2f ms, %ld page faults), "
                "warm %.3f ms; 2,000 QHash look-ups %.3f ms\n",
                qint64(guide->channelCount()), found, cold, coldCpu, coldFaults, median(warm), median(anchor));
    QFile::remove(xml);
}

double loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    file.open(QIODevice::ReadOnly);
    return file.readAll().split(' ').value(0).toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == u"--cold")
        return runColdChild(args[2], args[3], args[4].toLongLong());
    if (args.size() == 5 && args[1] == u"--warm") {
        for (int i = 0; i < 19; ++i)
            runColdChild(args[2], args[3], args[4].toLongLong());
        return runColdChild(args[2], args[3], args[4].toLongLong());
    }
    if (args.size() == 4 && args[1] == u"--load")
        return runLoadChild(args[2], args[3].toLongLong());
    QTemporaryDir dir;
    const qint64 now = Clock::system().epochMs();
    if (args.size() == 3 && args[1] == u"--write") {
        const QString xml = QDir(args[2]).filePath(u"guide.xml"_s);
        {
            QFile file(xml);
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            GuideGenerator::write(file, GuideGenerator::standard(), now);
        }
        EpgDiskForm::writeFile(*XmltvReader::readFile(xml, now).guide, QDir(args[2]).filePath(u"epg_cache_v2_1.json"_s));
        QFile::remove(xml);
        std::printf("%lld\n", now);
        return 0;
    }
    std::printf("load average at start: %.2f\n", loadAverage());
    if (args.contains(u"--now-next"_s)) { // that figure alone
        nowNextFigures(dir.path(), now);
        return 0;
    }
    diskFigures(dir.path(), now);
    if (args.contains(u"--disk"_s)) // those figures alone
        return 0;
    nowNextFigures(dir.path(), now);
    loadFigures(dir.path(), now, GuideGenerator::standard(), "61mb");
    if (args.contains(u"--large"_s))
        loadFigures(dir.path(), now, GuideGenerator::large(), "1gb");
    std::printf("load average at end: %.2f\n", loadAverage());
    return 0;
}
