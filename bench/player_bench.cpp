// Player figures through MpvPlayer with no video or audio output: from `open` to the first
// frame (the first width report) of a local 720p MPEG-TS file, and of a live 720p MPEG-TS
// stream that a loopback server sends at its real rate with no Content-Length, opened with
// the live per-open properties. The first run of each is the cold figure (a fresh process).
#include "line_reporter.h"
#include "playback/mpv_player.h"
#include "playback/player_stream_properties.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
QTemporaryDir *g_media = nullptr;

QString media720p()
{
    return MediaFixtures::path(g_media->path(), MediaFixtures::Kind::ts720p);
}

std::unique_ptr<MpvPlayer> headlessPlayer()
{
    auto player = MpvPlayer::create(PlayerConfiguration{});
    syncWait(player->setProperty(u"ao"_s, u"null"_s));
    player->decodeWithoutSurface();
    return player;
}

// Milliseconds from the open to the first width report.
double openToFirstFrame(MpvPlayer &player, const PlayerMedia &media)
{
    bool framed = false;
    auto connection = QObject::connect(&player, &Player::widthChanged, [&](std::optional<int> width) {
        if (width && *width > 0)
            framed = true;
    });
    QElapsedTimer clock;
    clock.start();
    syncWait(player.open(media));
    QDeadlineTimer deadline(10000);
    while (!framed && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    if (!framed)
        std::fprintf(stderr, "no first frame within 10 s\n");
    return ms;
}

void localFile(benchmark::State &state)
{
    PlayerMedia media;
    media.url = QUrl::fromLocalFile(media720p()).toString();
    media.origin = MediaOrigin::download;
    for (auto _ : state) {
        state.PauseTiming();
        auto player = headlessPlayer();
        state.ResumeTiming();
        state.SetIterationTime(openToFirstFrame(*player, media) / 1000.0);
        state.PauseTiming();
        syncWait(player->release());
        state.ResumeTiming();
    }
}

// A live source: the file's bytes at the rate they play (25 pieces a second), chunked.
void serveLive(HttpTestServer &server, const QByteArray &bytes, double seconds)
{
    HttpTestResponse live;
    live.headers = {{"Content-Type", "video/mp2t"}};
    live.body = bytes;
    live.chunked = true;
    live.pieceIntervalMs = 40;
    live.pieceSize = int(double(bytes.size()) / (seconds * 25.0)) + 1;
    server.route("GET", u"/live/1.ts"_s, live);
}

void liveStream(benchmark::State &state)
{
    QFile file(media720p());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    HttpTestServer server;
    serveLive(server, bytes, 4.0);
    PlayerMedia media;
    media.url = server.url(u"/live/1.ts"_s).toString();
    for (auto _ : state) {
        state.PauseTiming();
        auto player = headlessPlayer();
        for (const auto &[name, value] : PlayerStreamProperties::perOpen(true, 32))
            syncWait(player->setProperty(name, value));
        state.ResumeTiming();
        state.SetIterationTime(openToFirstFrame(*player, media) / 1000.0);
        state.PauseTiming();
        syncWait(player->release());
        state.ResumeTiming();
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir media;
    g_media = &media;
    media720p(); // made before any figure is taken
    using benchmark::kMillisecond;
    // The cold figures first: one open each in this fresh process.
    benchmark::RegisterBenchmark("player_local_720p_first_frame_cold", localFile)->Unit(kMillisecond)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("player_live_720p_first_frame_cold", liveStream)->Unit(kMillisecond)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("player_local_720p_first_frame", localFile)->Unit(kMillisecond)->UseManualTime()->Iterations(10);
    benchmark::RegisterBenchmark("player_live_720p_first_frame", liveStream)->Unit(kMillisecond)->UseManualTime()->Iterations(10);
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
