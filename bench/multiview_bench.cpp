// The multiview wall in a real window (run it under Xvfb, with Mesa's software GL, e.g.
// `tests/smoke/xvfb_run.sh 1280x720 build/bench/multiview_bench [--1080p] [--seconds N]`):
// four tiles, each playing its own loopback copy of an H.264/AAC MPEG-TS at 25 fps with
// software decoding (1280x720 at a constant 3 Mbit/s, or 1920x1080 at 6 Mbit/s with
// --1080p), for 60 s once every tile shows its picture. The sound goes to the null output
// (the machine has no sound device), so the wall runs as the program runs it otherwise.
// Prints every UI frame's time over the play (scroll_frames.h: worst, p99, median), each
// tile's dropped frames as the engine counts them (`frame-drop-count`: frames the output
// left out to keep up; `decoder-frame-drop-count`: frames the decoder skipped), the
// process's CPU over the play, and the memory the four tiles add (RSS after they opened
// less RSS before, per tile).
// --plain-tiles creates the tiles with the player screen's engine options (without the
// tile's own), the figure to compare with; --tile-option NAME=VALUE (repeatable) adds an
// engine option to every tile, for trying one.
#include "playback/mpv_player.h"
#include "scroll_frames.h"
#include "screens/live/multiview_model.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"
#include "widgets/application_look.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTiles = 4;

// The stream the tiles play: long enough for the measured play and the opening before it.
QString makeStream(const QString &folder, bool fullHd, int seconds)
{
    const QString path = folder + (fullHd ? u"/wall_1080p.ts"_s : u"/wall_720p.ts"_s);
    const QString size = fullHd ? u"1920x1080"_s : u"1280x720"_s;
    const QString rate = fullHd ? u"6M"_s : u"3M"_s;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // Constant rate with a one-second buffer, a key frame every two seconds, as broadcast
    // streams are sent.
    ffmpeg.start(u"ffmpeg"_s,
                 {u"-nostdin"_s, u"-y"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                  u"testsrc2=size=%1:rate=25:duration=%2"_s.arg(size).arg(seconds), u"-f"_s, u"lavfi"_s, u"-i"_s,
                  u"sine=frequency=440:duration=%1:sample_rate=48000"_s.arg(seconds), u"-c:v"_s, u"libx264"_s,
                  u"-preset"_s, u"veryfast"_s, u"-g"_s, u"50"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-b:v"_s, rate,
                  u"-maxrate"_s, rate, u"-bufsize"_s, rate, u"-x264-params"_s, u"nal-hrd=cbr"_s, u"-c:a"_s, u"aac"_s,
                  u"-f"_s, u"mpegts"_s, path});
    if (!ffmpeg.waitForFinished(600'000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAll().constData());
        return {};
    }
    return path;
}

qint64 rssKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool fullHd = false;
    bool plainTiles = false;
    QList<QPair<QString, QString>> extraOptions;
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--1080p") == 0)
            fullHd = true;
        else if (std::strcmp(argv[i], "--plain-tiles") == 0)
            plainTiles = true;
        else if (std::strcmp(argv[i], "--tile-option") == 0 && i + 1 < argc) {
            const QString option = QString::fromLocal8Bit(argv[++i]);
            const qsizetype equals = option.indexOf(u'=');
            if (equals <= 0) {
                std::fprintf(stderr, "--tile-option takes NAME=VALUE\n");
                return 1;
            }
            extraOptions.append({option.left(equals), option.mid(equals + 1)});
        }
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(5, std::atoi(argv[++i]));
    }

    QTemporaryDir folder;
    const QString streamPath = makeStream(folder.path(), fullHd, seconds + 30);
    if (streamPath.isEmpty())
        return 1;
    QFile file(streamPath);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray stream = file.readAll();
    HttpTestServer server;
    std::vector<M3UChannel> channels;
    for (int tile = 0; tile < kTiles; ++tile) {
        const QString path = u"/live/%1.ts"_s.arg(tile);
        server.route("GET", path, HttpTestResponse{200, {{"Content-Type", "video/mp2t"}}, stream});
        M3UChannel::Fields f;
        f.name = u"Channel %1"_s.arg(tile + 1);
        f.url = server.url(path).toString();
        f.group = u"News"_s;
        f.type = StreamType::live;
        channels.emplace_back(f);
    }

    MultiviewModel::Dependencies deps;
    // The null sound output: this machine has no sound device, and a tile without sound or
    // picture would end its item. The picture comes from the tile's video surface.
    deps.playerFactory = [&](const PlayerConfiguration &tileConfig) -> std::unique_ptr<Player> {
        PlayerConfiguration config = tileConfig;
        if (plainTiles)
            config.engineOptions.clear();
        config.engineOptions.append(extraOptions);
        auto player = MpvPlayer::create(config);
        syncWait(player->setProperty(u"ao"_s, u"null"_s));
        player->decodeWithoutSurface();
        return player;
    };
    MultiviewModel wall(deps);
    wall.setChannelList(std::move(channels));

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *screen = ScrollFrames::showTab(engine, window, "import QtQuick\nimport Tivalo\nMultiviewScreen {}\n",
                                               {{u"wall"_s, QVariant::fromValue(&wall)}, {u"tvMode"_s, false}}, false);
    if (!screen)
        return 1;
    const qint64 rssBefore = rssKiB();
    wall.start();
    const QDeadlineTimer opening(60'000);
    while (!(wall.openFinished() && wall.rowCount() == kTiles) && !opening.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int tile = 0; tile < kTiles; ++tile) {
        if (!wall.isReady(tile)) {
            std::fprintf(stderr, "tile %d did not open\n", tile + 1);
            return 1;
        }
    }
    const qint64 rssOpen = rssKiB();
    // Frames dropped while the wall opened (a tile decodes and draws while the next one opens),
    // so that the play's own drops can be told from them.
    const auto dropCount = [&](int tile, const QString &name) {
        return syncWait(wall.adapter(tile)->player()->getProperty(name)).toLongLong();
    };
    std::array<qint64, kTiles> openingDrops{};
    for (int tile = 0; tile < kTiles; ++tile)
        openingDrops[size_t(tile)] = dropCount(tile, u"frame-drop-count"_s);

    double cpuStart = 0;
    QElapsedTimer playing;
    bool started = false;
    const auto step = [&] {
        if (!started) {
            started = true;
            cpuStart = processCpuSeconds();
            playing.start();
        }
        return playing.elapsed() < qint64(seconds) * 1000;
    };
    const char *label = fullHd ? "multiview 4 x 1080p25" : "multiview 4 x 720p25";
    std::printf("%s: tiles with %s engine options%s\n", label, plainTiles ? "the player screen's" : "their own",
                extraOptions.isEmpty() ? "" : " and those given");
    const int code = ScrollFrames::runSteps(app, window, step, label,
                                            u"%1 s of play, every frame"_s.arg(seconds));
    const double cpu = processCpuSeconds() - cpuStart;
    const double wallSeconds = double(playing.elapsed()) / 1000.0;
    const qint64 rssEnd = rssKiB();
    std::printf("%s: CPU %.0f %% of one core over %.1f s (%d cores available); RSS %.1f MB before the tiles, "
                "+%.1f MB per tile opened, +%.1f MB per tile at the end\n",
                label, 100.0 * cpu / wallSeconds, wallSeconds, QThread::idealThreadCount(), double(rssBefore) / 1024.0,
                double(rssOpen - rssBefore) / 1024.0 / kTiles, double(rssEnd - rssBefore) / 1024.0 / kTiles);
    for (int tile = 0; tile < kTiles; ++tile) {
        Player *player = wall.adapter(tile)->player();
        const auto read = [&](const QString &name) { return syncWait(player->getProperty(name)); };
        // The picture's size, and the size the engine draws it at (the tile's surface).
        std::printf("  tile %d: frame-drop-count %lld (%lld of them while the wall opened), decoder-frame-drop-count %s, "
                    "hwdec-current %s, %s x %s drawn at %s x %s\n",
                    tile + 1, dropCount(tile, u"frame-drop-count"_s), openingDrops[size_t(tile)],
                    qPrintable(read(u"decoder-frame-drop-count"_s)),
                    qPrintable(read(u"hwdec-current"_s)), qPrintable(read(u"width"_s)), qPrintable(read(u"height"_s)),
                    qPrintable(read(u"osd-width"_s)), qPrintable(read(u"osd-height"_s)));
    }
    wall.stop();
    const QDeadlineTimer closing(20'000);
    while (!closing.hasExpired() && !wall.adapter(0)->isDisposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return code;
}
