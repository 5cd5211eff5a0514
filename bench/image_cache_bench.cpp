// 1,000 channel logos already in the persistent image cache, served to the views at 220 px
// through the image provider: the time until the last one is decoded, in a fresh process
// (cold: the index read, the files opened and decoded for the first time), and the longest
// time the UI thread was kept from its event loop meanwhile (a 1 ms timer measures the gaps).
// A second round in the same process gives the warm figure.
//
//   image_cache_bench            prepares the cache in a temporary folder and runs 3 cold children
//   image_cache_bench --serve D  one child over the cache in folder D
//   image_cache_bench --prepare D  only prepares the cache in folder D (for a profiler)
#include "metadata/image_file_cache.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "ui/cached_image_provider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickImageResponse>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLogos = 1000;

QString urlOf(int i)
{
    return u"http://logos.example/channel/%1.png"_s.arg(i);
}

ImageCacheConfig configIn(const QString &dir)
{
    ImageCacheConfig config;
    config.folder = QDir(dir).filePath(u"tivalo_image_cache_v2"_s);
    config.indexFile = QDir(dir).filePath(u"tivalo_image_cache_v2.json"_s);
    return config;
}

void prepare(const QString &dir)
{
    const ImageCacheConfig config = configIn(dir);
    QDir().mkpath(config.folder);
    std::vector<ImageCacheEntry> entries;
    const qint64 now = Clock::system().epochMs();
    for (int i = 0; i < kLogos; ++i) {
        // A logo as playlists carry them: 400 px, a coloured shape and text on transparency.
        QImage logo(400, 400, QImage::Format_ARGB32);
        logo.fill(Qt::transparent);
        QPainter painter(&logo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 200, 220));
        painter.drawEllipse(20 + i % 40, 20, 340, 300);
        painter.setPen(Qt::white);
        painter.setFont(QFont(u"Sans"_s, 48, QFont::Bold));
        painter.drawText(QRect(0, 300, 400, 100), Qt::AlignCenter, u"CH %1"_s.arg(i));
        painter.end();
        const QString name = u"%1.img"_s.arg(i);
        logo.save(QDir(config.folder).filePath(name), "PNG");
        entries.push_back({urlOf(i), name, now, QFileInfo(QDir(config.folder).filePath(name)).size()});
    }
    QFile index(config.indexFile);
    index.open(QIODevice::WriteOnly);
    index.write(ImageCacheIndex::encode(entries));
}

struct Round {
    double totalMs = 0;
    double longestStallMs = 0; // wall time between heartbeats: the UI thread's work plus waiting for a core
    double longestBusyMs = 0;  // the UI thread's own CPU time between heartbeats: its work alone
    int failed = 0;
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Round serveAll(CachedImageProvider &provider)
{
    Round round;
    QElapsedTimer total;
    total.start();
    int pending = kLogos;
    QElapsedTimer gap;
    gap.start();
    QTimer heartbeat;
    heartbeat.setInterval(1);
    heartbeat.setTimerType(Qt::PreciseTimer);
    qint64 cpuAtBeat = threadCpuNs();
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        round.longestStallMs = std::max(round.longestStallMs, double(gap.nsecsElapsed()) / 1e6 - 1.0);
        gap.restart();
        const qint64 cpu = threadCpuNs();
        round.longestBusyMs = std::max(round.longestBusyMs, double(cpu - cpuAtBeat) / 1e6);
        cpuAtBeat = cpu;
    });
    heartbeat.start();
    std::vector<QQuickImageResponse *> responses;
    for (int i = 0; i < kLogos; ++i) {
        QQuickImageResponse *response =
            provider.requestImageResponse(ImageCacheSource::forUrl(urlOf(i)).mid(14), QSize(220, 0));
        QObject::connect(response, &QQuickImageResponse::finished, [&, response] {
            if (!response->errorString().isEmpty())
                ++round.failed;
            if (--pending == 0)
                QCoreApplication::exit(0);
        });
        responses.push_back(response);
    }
    QCoreApplication::exec();
    round.totalMs = double(total.nsecsElapsed()) / 1e6;
    heartbeat.stop();
    qDeleteAll(responses);
    return round;
}

int serve(const QString &dir)
{
    HttpClient http;
    const ImageCacheConfig config = configIn(dir);
    ImageFileCache cache(http, Scheduler::system(), config);
    CachedImageProvider provider(cache);
    const Round cold = serveAll(provider);
    const Round warm = serveAll(provider);
    std::printf("cold: %.1f ms, longest UI stall %.1f ms (UI thread busy %.1f ms), failed %d | warm: %.1f ms, "
                "longest UI stall %.1f ms (busy %.1f ms); %d decode threads\n",
                cold.totalMs, cold.longestStallMs, cold.longestBusyMs, cold.failed, warm.totalMs, warm.longestStallMs,
                warm.longestBusyMs, provider.decodeThreads());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"--serve")
        return serve(args[2]);
    if (args.size() == 3 && args[1] == u"--prepare") {
        prepare(args[2]);
        return 0;
    }
    QTemporaryDir dir;
    prepare(dir.path());
    std::printf("1,000 cached 400 px PNG logos served at 220 px (%d cores available)\n", QThread::idealThreadCount());
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {u"--serve"_s, dir.path()});
        child.waitForFinished(120'000);
    }
    return 0;
}
