// The guide reader on generated guides. Prints, in one run: a bare expat pass that only
// counts `programme` elements against the reader filling a guide store over the same bytes
// (cold: each the first parse of a fresh process; warm: the median of repeated runs in this
// one); the same for the gzip copy against a bare inflate plus the bare pass; a loopback
// download from the request to the finished store; the memory of the store and the peak of
// the process that read it, for the 61 MB guide and for a 1 GB one (`--no-large` leaves that
// out); the channel index of 5,000 ids with their names, built and resolved against.
// `--xmltv FILE` prints the counts and the reading time of any guide file; `--index` the
// index figures of 5,000 ids alone; `--write FILE` writes the 61 MB guide there and prints the
// time it was made for, so that `--cold bare|store FILE TIME` can be run (and profiled) by hand.
#include "guide/epg_channel_matcher.h"
#include "guide/xmltv_download.h"
#include "guide/xmltv_reader.h"
#include "bench_figures.h"
#include "guide_generator.h"
#include "loopback_host_thread.h"
#include "platform/clock.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <expat.h>
#include <vector>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kPiece = 64 * 1024;

// What the reader is measured against: expat over the same bytes, only counting programmes.
qint64 bareExpatCount(QByteArrayView bytes)
{
    qint64 count = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &count);
    XML_SetStartElementHandler(parser, [](void *user, const XML_Char *name, const XML_Char **) {
        if (std::strcmp(name, "programme") == 0)
            ++*static_cast<qint64 *>(user);
    });
    for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
        const qsizetype take = std::min(kPiece, bytes.size() - at);
        XML_Parse(parser, bytes.data() + at, int(take), 0);
    }
    XML_Parse(parser, nullptr, 0, 1);
    XML_ParserFree(parser);
    return count;
}

qint64 bareInflate(QByteArrayView bytes)
{
    z_stream zs{};
    inflateInit2(&zs, 16 + MAX_WBITS);
    std::vector<unsigned char> out(kPiece);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = uInt(bytes.size());
    qint64 total = 0;
    for (;;) {
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        total += qint64(out.size() - zs.avail_out);
        if (rc != Z_OK)
            break;
    }
    inflateEnd(&zs);
    return total;
}

template <typename Fn>
double warmMedian(int runs, Fn fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        times.push_back(msSince(timer));
    }
    return median(times);
}

// One cold measure in this fresh process: the file's bytes are read first (not timed).
int runColdChild(const QString &mode, const QString &path, qint64 now)
{
    const QByteArray bytes = readWhole(path);
    // The file's pages are made resident before the clock starts, so that neither pass is
    // charged for the other's share of the read.
    volatile unsigned char sink = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 4096)
        sink = sink + uchar(bytes[i]);
    QElapsedTimer timer;
    timer.start();
    qint64 count = 0;
    if (mode == u"bare")
        count = bareExpatCount(bytes);
    else if (mode == u"inflate")
        count = bareInflate(bytes);
    else
        count = XmltvReader::readBytes(bytes, now).guide->programmeCount();
    std::printf("%.1f %lld\n", msSince(timer), count);
    return 0;
}

// Reads a guide file as a download would (streamed, never whole) and reports the memory.
int runPeakChild(const QString &path, qint64 now)
{
    const qint64 before = statusKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const EpgParseResult result = XmltvReader::readFile(path, now);
    const double ms = msSince(timer);
    std::printf("%.1f %lld %lld %lld %lld %d\n", ms, qint64(result.guide->programmeCount()),
                qint64(result.guide->memoryBytes()), before, statusKiB("VmHWM:"), result.complete ? 1 : 0);
    return 0;
}

int runFile(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const EpgParseResult result = XmltvReader::readFile(path, Clock::system().epochMs());
    const double ms = msSince(timer);
    std::printf("file: %s\nbytes: %lld (document %lld)\ntime: %.1f ms\nprogrammes: %lld in %d channels (refused %lld)\n"
                "named channels: %lld\nstore: %.1f MB\npeak RSS: %.1f MB\ncomplete: %s%s\n",
                qPrintable(path), result.inputBytes, result.documentBytes, ms, qint64(result.guide->programmeCount()),
                result.guide->channelCount(), qint64(result.refusedProgrammes), qint64(result.guide->displayNames().size()),
                double(result.guide->memoryBytes()) / 1e6, double(statusKiB("VmHWM:")) / 1024,
                result.complete ? "yes" : "no", result.error.isEmpty() ? "" : qPrintable(u" ("_s + result.error + u')'));
    return 0;
}

QList<QByteArray> runChild(const QStringList &arguments)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(600'000);
    return child.readAllStandardOutput().trimmed().split(' ');
}

void compareCold(const char *label, const QString &baseMode, const QString &storeMode, const QString &path, qint64 now,
                 const QString &secondBaseMode = {})
{
    std::vector<double> bases;
    std::vector<double> stores;
    for (int i = 0; i < 5; ++i) {
        double base = runChild({u"--cold"_s, baseMode, path, QString::number(now)}).value(0).toDouble();
        if (!secondBaseMode.isEmpty()) // bare inflate, then the bare pass over the inflated bytes
            base += runChild({u"--cold"_s, secondBaseMode, path + u".plain"_s, QString::number(now)}).value(0).toDouble();
        bases.push_back(base);
        stores.push_back(runChild({u"--cold"_s, storeMode, path, QString::number(now)}).value(0).toDouble());
    }
    auto list = [](const std::vector<double> &values) {
        QStringList texts;
        for (double value : values)
            texts.append(QString::number(value, 'f', 0));
        return texts.join(u" / "_s).toStdString();
    };
    std::printf("%s_cold: bare %s ms, store %s ms, ratio of medians %.2f (runs alternate)\n", label, list(bases).c_str(),
                list(stores).c_str(), median(stores) / median(bases));
}

// The channel index of 5,000 ids with their names, and of the guide's 2,000 ids and names
// when `plain` is given.
void indexFigures(const QByteArray *plain, qint64 now)
{
    QStringList ids;
    QList<std::pair<QString, QStringList>> names;
    PlaylistGenerator::Random random(11);
    for (int i = 0; i < 5000; ++i) {
        const QString id = QString::fromLatin1(GuideGenerator::channelId(i));
        ids.append(id);
        names.append({id, {PlaylistGenerator::words(random, 2) + u" TV"_s, PlaylistGenerator::words(random, 1) + u" HD"_s}});
    }
    EpgChannelIndex index;
    const double buildCold = warmMedian(1, [&] { index = EpgChannelIndex::build(ids, names); });
    const double buildWarm = warmMedian(7, [&] { index = EpgChannelIndex::build(ids, names); });
    const QSet<QString> known(ids.begin(), ids.end());
    const EpgChannelIndex::Exists exists = [&known](const QString &id) { return known.contains(id); };
    QStringList queries;
    for (int i = 0; i < 1000; ++i)
        queries.append(names[i * 5].second.first().toUpper() + u" FHD"_s);
    int found = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < 100; ++round) {
        for (const QString &query : queries)
            found += index.resolve(exists, query, std::nullopt) ? 1 : 0;
    }
    const double resolveUs = double(timer.nsecsElapsed()) / 1e3 / 100'000;
    timer.restart();
    for (int round = 0; round < 100; ++round) {
        for (const QString &id : ids.mid(0, 1000))
            found += index.resolve(exists, u"x"_s, id.toLower()) ? 1 : 0;
    }
    const double resolveIdUs = double(timer.nsecsElapsed()) / 1e3 / 100'000;
    std::printf("index_5000: build first %.1f ms, median %.1f ms; resolve by name %.2f µs, by a tvg-id in another case %.2f µs "
                "(%d found)\n",
                buildCold, buildWarm, resolveUs, resolveIdUs, found);
    if (!plain)
        return;
    const auto guide = XmltvReader::readBytes(*plain, now).guide;
    const double guideIndex = warmMedian(5, [&] { EpgChannelIndex::build(*guide); });
    std::printf("index_of_the_guide: %d ids, build median %.1f ms\n", guide->channelCount(), guideIndex);

}

void measure(bool large)
{
    QTemporaryDir dir;
    const qint64 now = Clock::system().epochMs();
    const QString plainPath = dir.filePath(u"guide.xml"_s);
    const QString gzipPath = dir.filePath(u"guide.xml.gz"_s);
    qint64 generated = 0;
    {
        QFile file(plainPath);
        file.open(QIODevice::WriteOnly);
        generated = GuideGenerator::write(file, GuideGenerator::standard(), now);
    }
    GuideGenerator::gzipFile(plainPath, gzipPath);
    QFile::link(plainPath, gzipPath + u".plain"_s);
    const QByteArray plain = readWhole(plainPath);
    const QByteArray packed = readWhole(gzipPath);
    std::printf("guide: %.1f MB, %lld programmes in %d channels; gzip %.1f MB\n", double(plain.size()) / 1e6, generated,
                GuideGenerator::standard().channels, double(packed.size()) / 1e6);

    // Cold: each figure the first parse of a fresh process.
    compareCold("plain", u"bare"_s, u"store"_s, plainPath, now);
    compareCold("gzip", u"inflate"_s, u"store"_s, gzipPath, now, u"bare"_s);

    // Warm: medians of repeated runs in this process.
    qint64 kept = 0;
    const double bare = warmMedian(5, [&] { bareExpatCount(plain); });
    const double store = warmMedian(5, [&] { kept = XmltvReader::readBytes(plain, now).guide->programmeCount(); });
    std::printf("plain_warm: bare %.0f ms, store %.0f ms (%lld programmes kept), ratio %.2f\n", bare, store, kept, store / bare);
    const double inflateOnly = warmMedian(5, [&] { bareInflate(packed); });
    const double gzipStore = warmMedian(5, [&] { XmltvReader::readBytes(packed, now); });
    std::printf("gzip_warm: inflate %.0f + bare %.0f = %.0f ms, store %.0f ms, ratio %.2f\n", inflateOnly, bare,
                inflateOnly + bare, gzipStore, gzipStore / (inflateOnly + bare));

    // Loopback: the request to the finished store, against the parse alone.
    // The host writes on a thread of its own, as a real server would be another process.
    LoopbackHostThread host([&plain, &packed](HttpTestServer &server) {
        server.route("GET", u"/guide.xml"_s, HttpTestResponse{.body = plain});
        server.route("GET", u"/guide.xml.gz"_s, HttpTestResponse{.body = packed});
    });
    for (const QString &route : {u"/guide.xml"_s, u"/guide.xml.gz"_s}) {
        std::vector<double> times;
        bool complete = true;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            XmltvDownload::Request request;
            request.url = host.url(route);
            request.nowMs = now;
            const EpgParseResult result = syncWait(XmltvDownload::fetch(request), 600'000);
            times.push_back(msSince(timer));
            complete = complete && result.complete;
        }
        std::printf("loopback%s: first %.0f ms, median %.0f ms (parse alone %.0f ms)%s\n",
                    route.endsWith(u".gz") ? "_gzip" : "", times[0], median(times), route.endsWith(u".gz") ? gzipStore : store,
                    complete ? "" : " INCOMPLETE");
    }

    // Memory: the store, and the peak of a fresh process that streamed the file into it.
    const QList<QByteArray> peak = runChild({u"--peak"_s, plainPath, QString::number(now)});
    const double storeMb = peak.value(2).toDouble() / 1e6;
    const double baseMb = peak.value(3).toDouble() / 1024;
    const double hwmMb = peak.value(4).toDouble() / 1024;
    std::printf("memory_61mb: store %.1f MB; process %.1f MB before, peak %.1f MB (growth %.1f MB = %.2f× the store)\n",
                storeMb, baseMb, hwmMb, hwmMb - baseMb, (hwmMb - baseMb) / storeMb);

    indexFigures(&plain, now);

    if (!large)
        return;
    const QString largePath = dir.filePath(u"large.xml"_s);
    qint64 largeCount = 0;
    {
        QFile file(largePath);
        file.open(QIODevice::WriteOnly);
        largeCount = GuideGenerator::write(file, GuideGenerator::large(), now);
    }
    const QList<QByteArray> big = runChild({u"--peak"_s, largePath, QString::number(now)});
    std::printf("large_guide: %.2f GB, %lld programmes; read in %.0f ms, %lld kept, store %.1f MB allocated, process peak %.1f MB\n",
                double(QFileInfo(largePath).size()) / 1e9, largeCount, big.value(0).toDouble(), big.value(1).toLongLong(),
                big.value(2).toDouble() / 1e6, big.value(4).toDouble() / 1024);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == u"--cold")
        return runColdChild(args[2], args[3], args[4].toLongLong());
    if (args.size() == 4 && args[1] == u"--peak")
        return runPeakChild(args[2], args[3].toLongLong());
    if (args.size() == 3 && args[1] == u"--xmltv")
        return runFile(args[2]);
    if (args.size() == 3 && args[1] == u"--write") {
        const qint64 now = Clock::system().epochMs();
        QFile file(args[2]);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        GuideGenerator::write(file, GuideGenerator::standard(), now);
        std::printf("%lld\n", now);
        return 0;
    }
    if (args.size() == 2 && args[1] == u"--index") { // the index figures of 5,000 ids alone
        indexFigures(nullptr, Clock::system().epochMs());
        return 0;
    }
    measure(!args.contains(u"--no-large"_s));
    return 0;
}
