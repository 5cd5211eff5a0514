// The zap: a player session over libmpv (no video or audio output, frames decoded) playing
// live 720p H.264 MPEG-TS streams that a loopback server sends at their real rate with no
// Content-Length, through the local MPEG-TS proxy. Two figures: from the session's open of a
// live item to its first frame, and from a channel change to the first frame of the next
// channel. The change figure includes the 180 ms debounce that lets a burst of changes open
// only the last channel; `zap_change_open_to_first_frame` is the same change measured from
// the moment the debounce ends and the open begins. The first run of each is the cold figure
// (a fresh process: libmpv loaded, the proxy's worker started by this open);
// `zap_open_live_first_frame_direct` opens the source without the proxy, for comparison.
#include "line_reporter.h"
#include "platform/clock.h"
#include "playback/mpv_player.h"
#include "playback/player_session.h"
#include "playback/proxy/ts_proxy_service.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
constexpr int kChannels = 8;

struct World {
    QTemporaryDir media;
    HttpTestServer server;
    TsProxyService proxy;
    QByteArray bytes;

    World()
    {
        QFile file(MediaFixtures::path(media.path(), MediaFixtures::Kind::ts720p));
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
        for (int i = 0; i < kChannels; ++i) {
            HttpTestResponse live;
            live.headers = {{"Content-Type", "video/mp2t"}};
            live.body = bytes;
            live.chunked = true;
            live.pieceIntervalMs = 40;
            live.pieceSize = int(double(bytes.size()) / (4.0 * 25.0)) + 1; // 4 s of video
            server.route("GET", u"/live/%1.ts"_s.arg(i), live);
        }
    }

    QList<M3UChannel> channels() const
    {
        QList<M3UChannel> list;
        for (int i = 0; i < kChannels; ++i) {
            M3UChannel::Fields fields;
            fields.name = u"Channel %1"_s.arg(i);
            fields.url = server.url(u"/live/%1.ts"_s.arg(i)).toString();
            fields.type = StreamType::live;
            list.append(M3UChannel(fields));
        }
        return list;
    }
};

World *g_world = nullptr;

PlayerSession::Services services(bool proxied = true)
{
    PlayerSession::Services s;
    s.scheduler = &Scheduler::system();
    s.proxy = proxied ? &g_world->proxy : nullptr;
    s.createPlayer = [](const PlayerConfiguration &configuration) -> std::unique_ptr<Player> {
        auto player = MpvPlayer::create(configuration);
        syncWait(player->setProperty(u"ao"_s, u"null"_s));
        player->decodeWithoutSurface();
        return player;
    };
    return s;
}

bool waitForFirstFrame(PlayerSession &session)
{
    QDeadlineTimer deadline(10000);
    while (!session.isFirstFrameReady() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    if (!session.isFirstFrameReady())
        std::fprintf(stderr, "no first frame within 10 s\n");
    return session.isFirstFrameReady();
}

void releaseSession(PlayerSession &session)
{
    syncWait(session.teardown());
}

// From `start` (the open of the first item) to its first frame.
void open(benchmark::State &state, bool proxied)
{
    for (auto _ : state) {
        state.PauseTiming();
        PlayerSession session({g_world->channels(), 0, {}}, services(proxied));
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        session.start();
        waitForFirstFrame(session);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        releaseSession(session);
        state.ResumeTiming();
    }
}

// From `changeChannel` to the next channel's first frame, or from the end of the debounce.
void change(benchmark::State &state, bool fromOpen)
{
    for (auto _ : state) {
        state.PauseTiming();
        PlayerSession session({g_world->channels(), 0, {}}, services());
        session.start();
        waitForFirstFrame(session);
        // Let the first channel play a moment, as a viewer would before zapping.
        QDeadlineTimer settle(300);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        qint64 openedAtNs = -1;
        const quint64 before = session.openGeneration();
        session.changeChannel(1);
        QDeadlineTimer deadline(10000);
        while (!(session.openGeneration() > before && session.isFirstFrameReady()) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            if (openedAtNs < 0 && session.openGeneration() > before)
                openedAtNs = clock.nsecsElapsed();
        }
        const qint64 total = clock.nsecsElapsed();
        state.SetIterationTime(double(fromOpen ? total - openedAtNs : total) / 1e9);
        state.PauseTiming();
        releaseSession(session);
        state.ResumeTiming();
    }
}

void openLive(benchmark::State &state) { open(state, true); }
void openLiveDirect(benchmark::State &state) { open(state, false); }
void changeChannel(benchmark::State &state) { change(state, false); }
void changeOpen(benchmark::State &state) { change(state, true); }
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    World world;
    g_world = &world;
    using benchmark::kMillisecond;
    // The cold figure first: the first open in this fresh process.
    benchmark::RegisterBenchmark("zap_open_live_first_frame_cold", openLive)->Unit(kMillisecond)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("zap_open_live_first_frame", openLive)->Unit(kMillisecond)->UseManualTime()->Iterations(10);
    // The same open straight from the source, to name what the local proxy costs.
    benchmark::RegisterBenchmark("zap_open_live_first_frame_direct", openLiveDirect)->Unit(kMillisecond)->UseManualTime()->Iterations(10);
    benchmark::RegisterBenchmark("zap_change_first_frame", changeChannel)->Unit(kMillisecond)->UseManualTime()->Iterations(10);
    benchmark::RegisterBenchmark("zap_change_open_to_first_frame", changeOpen)->Unit(kMillisecond)->UseManualTime()->Iterations(10);
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    world.proxy.shutdown();
    return 0;
}
