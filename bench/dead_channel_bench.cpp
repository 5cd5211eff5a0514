// How long a user waits before the player gives up on a dead channel, for each kind of
// death: a closed port, an answer of 404, a server that takes the request and never answers,
// and a name that does not resolve. The session runs as the application runs it: real
// libmpv (no video or audio output), the local TS proxy for the first tries, the reconnect
// and watchdog routine on the system's timers. The four channels are opened side by side,
// so the whole run lasts as long as the slowest (about a minute and a half).
//
// Prints "dead_channel_<kind>: <ms> ms" (the time from the open to the error overlay) and,
// beside it, what the connecting panel named last. Not a Google Benchmark loop: one wait
// each is the figure, and a second run would only repeat the reconnect delays.
#include "platform/clock.h"
#include "playback/mpv_player.h"
#include "playback/player_session.h"
#include "playback/proxy/ts_proxy_service.h"
#include "playback/session_stream_recovery.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
struct Dead {
    const char *kind;
    QUrl url;
    std::unique_ptr<PlayerSession> session{};
    QElapsedTimer since{};
    double waitedMs = -1;
};

const char *failureName(const std::optional<StreamFailure> &failure)
{
    if (!failure)
        return "none";
    switch (failure->kind) {
    case StreamFailure::Kind::refused: return "refused";
    case StreamFailure::Kind::hostUnknown: return "host unknown";
    case StreamFailure::Kind::httpError: return "HTTP error";
    case StreamFailure::Kind::noAnswer: return "no answer";
    case StreamFailure::Kind::certificate: return "certificate";
    case StreamFailure::Kind::other: return "other";
    }
    return "?";
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 closedPort = closed.serverPort();
    closed.close();
    HttpTestServer server;
    HttpTestResponse notFound;
    notFound.status = 404;
    notFound.body = "no such channel";
    server.route("GET", u"/gone.ts"_s, notFound);
    HttpTestResponse silent;
    silent.delayMs = 3'600'000;
    server.route("GET", u"/silent.ts"_s, silent);

    TsProxyService proxy(Scheduler::system());
    PlayerSession::Services services;
    services.scheduler = &Scheduler::system();
    services.proxy = &proxy;
    services.createPlayer = [](const PlayerConfiguration &configuration) -> std::unique_ptr<Player> {
        auto player = MpvPlayer::create(configuration);
        syncWait(player->setProperty(u"ao"_s, u"null"_s));
        player->decodeWithoutSurface();
        return player;
    };
    services.makeRecovery = SessionStreamRecovery::factory(nullptr, nullptr);

    Dead dead[] = {
        {"closed_port", QUrl(u"http://127.0.0.1:%1/live.ts"_s.arg(closedPort))},
        {"404", server.url(u"/gone.ts"_s)},
        {"no_answer", server.url(u"/silent.ts"_s)},
        {"dns_failure", QUrl(u"http://channel.invalid/live.ts"_s)},
    };
    for (Dead &d : dead) {
        M3UChannel::Fields fields;
        fields.name = QString::fromLatin1(d.kind);
        fields.url = d.url.toString();
        fields.type = StreamType::live;
        d.session = std::make_unique<PlayerSession>(PlayerSession::Inputs{{M3UChannel(fields)}, 0, {}}, services);
        d.since.start();
        d.session->start();
    }
    QDeadlineTimer deadline(10 * 60 * 1000);
    auto allDone = [&] {
        bool done = true;
        for (Dead &d : dead) {
            if (d.waitedMs < 0 && d.session->showError())
                d.waitedMs = double(d.since.nsecsElapsed()) / 1e6;
            done = done && d.waitedMs >= 0;
        }
        return done;
    };
    while (!allDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    for (Dead &d : dead) {
        std::printf("dead_channel_%s: %.0f ms (last failure named: %s)\n", d.kind, d.waitedMs,
                    failureName(d.session->lastFailure()));
        syncWait(d.session->teardown());
    }
    proxy.shutdown();
    return 0;
}
