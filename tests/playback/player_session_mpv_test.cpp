#include "playback/player_session.h"

#include "platform/clock.h"
#include "playback/mpv_player.h"
#include "playback/proxy/ts_proxy_service.h"
#include "playback/session_stream_recovery.h"
#include "playback/stream_recovery.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/sync_wait.h"
#include "support/test_tls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// A live source: the file's bytes at the rate they play (25 pieces a second), chunked, with
// no Content-Length.
void serveLive(HttpTestServer &server, const QString &path, const QByteArray &bytes, double seconds)
{
    HttpTestResponse live;
    live.headers = {{"Content-Type", "video/mp2t"}};
    live.body = bytes;
    live.chunked = true;
    live.pieceIntervalMs = 40;
    live.pieceSize = int(double(bytes.size()) / (seconds * 25.0)) + 1;
    server.route("GET", path, live);
}

bool waitFor(const std::function<bool()> &done, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

M3UChannel channel(const QUrl &url, int n)
{
    M3UChannel::Fields fields;
    fields.name = u"Channel %1"_s.arg(n);
    fields.url = url.toString();
    fields.type = StreamType::live;
    return M3UChannel(fields);
}
// A real libmpv player with no sound output that decodes without a surface.
std::unique_ptr<Player> silentPlayer(const PlayerConfiguration &configuration)
{
    auto player = MpvPlayer::create(configuration);
    syncWait(player->setProperty(u"ao"_s, u"null"_s));
    player->decodeWithoutSurface();
    return player;
}

} // namespace

TEST(PlayerSessionWithLibmpv, PlaysALiveStreamThroughTheProxyAndChangesChannel)
{
    QTemporaryDir media;
    QFile file(MediaFixtures::path(media.path(), MediaFixtures::Kind::h264AacTs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    HttpTestServer server;
    serveLive(server, u"/live/1.ts"_s, bytes, 2.0);
    serveLive(server, u"/live/2.ts"_s, bytes, 2.0);

    ManualClock clock;
    ManualScheduler scheduler(clock);
    TsProxyService proxy;
    PlayerSession::Services services;
    services.scheduler = &scheduler;
    services.proxy = &proxy;
    services.createPlayer = silentPlayer;
    PlayerSession session({{channel(server.url(u"/live/1.ts"_s), 1), channel(server.url(u"/live/2.ts"_s), 2)}, 0, {}},
                          services);
    session.start();
    ASSERT_TRUE(waitFor([&] { return session.isFirstFrameReady(); })) << session.lastErrorText().toStdString();
    EXPECT_FALSE(session.showError());
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().first().path, u"/live/1.ts"_s);
    EXPECT_EQ(server.requests().first().header("User-Agent"), "Tivalo/1.0") << "fetched by the proxy for the player";
    ASSERT_TRUE(proxy.port().has_value()) << "the stream went through the local proxy";

    session.changeChannel(1);
    scheduler.advance(PlayerSession::kZapOpenDebounceMs);
    EXPECT_FALSE(session.isFirstFrameReady()) << "the change started a new open";
    ASSERT_TRUE(waitFor([&] { return session.isFirstFrameReady(); })) << session.lastErrorText().toStdString();
    EXPECT_EQ(session.currentIndex(), 1);
    EXPECT_EQ(server.requests().last().path, u"/live/2.ts"_s);
    ASSERT_TRUE(session.player());
    EXPECT_GT(session.player()->width().value_or(0), 0);

    bool released = false;
    auto closing = [&]() -> QCoro::Task<void> {
        co_await session.teardown();
        released = true;
    };
    auto task = closing();
    ASSERT_TRUE(waitFor([&] { return released; }, 10000));
    EXPECT_TRUE(session.player()->isReleased());
    proxy.shutdown();
}

TEST(PlayerSessionWithLibmpv, AnOpenThatFailsKeepsItsCauseAsTheLastError)
{
    // What the error overlay and the give-up report say is the stream's own failure, not a
    // line about the settings written before it.
    HttpTestServer server;
    server.route("GET", u"/movie/1.mp4"_s, HttpTestResponse{404, {}, "gone"});
    ManualClock clock;
    ManualScheduler scheduler(clock);
    PlayerSession::Services services;
    services.scheduler = &scheduler;
    services.createPlayer = silentPlayer;
    M3UChannel::Fields fields;
    fields.name = u"Film"_s;
    fields.url = server.url(u"/movie/1.mp4"_s).toString();
    fields.type = StreamType::movie;
    PlayerSession session({{M3UChannel(fields)}, 0, {}}, services);
    QStringList texts; // every last error the session held
    QObject::connect(&session, &PlayerSession::changed, [&] {
        if (!session.lastErrorText().isEmpty() && (texts.isEmpty() || texts.last() != session.lastErrorText()))
            texts.append(session.lastErrorText());
    });
    session.start();
    ASSERT_TRUE(waitFor([&] { return !texts.filter(u"Failed to open"_s).isEmpty(); })) << texts.join(u'\n').toStdString();
    waitFor([] { return false; }, 200); // lines that come late
    EXPECT_TRUE(texts.filter(u"Invalid parameter"_s).isEmpty()) << texts.join(u'\n').toStdString();
    syncWait(session.teardown());
}

// A channel that never plays: the session stays connecting, counts its tries and names what
// the last one ran into, for each way a source can be dead. The tries and their delays are
// the recovery routine's (its tests cover them); here libmpv and the local proxy report the
// real failures. A live stream's first tries go through the proxy, whose own answer is all
// libmpv sees; later ones go to the source, where libmpv names a refusal or an unknown host
// itself.
TEST(PlayerSessionWithLibmpv, NamesWhatEachKindOfDeadChannelRanInto)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    HttpTestServer server;
    HttpTestResponse notFound;
    notFound.status = 404;
    notFound.body = "no such channel";
    server.route("GET", u"/gone.ts"_s, notFound);
    HttpTestResponse silent;
    silent.delayMs = 600'000; // accepts, reads the request, never answers
    server.route("GET", u"/silent.ts"_s, silent);

    using enum StreamFailure::Kind;
    struct Case {
        const char *name;
        QUrl url;
        bool proxied;
        StreamFailure expected;
    };
    const QUrl closedUrl(u"http://127.0.0.1:%1/live.ts"_s.arg(closedPort));
    const QUrl unknownHost(u"http://channel.invalid/live.ts"_s);
    const Case cases[] = {
        {"closed port", closedUrl, true, StreamFailure{refused}},
        {"404", server.url(u"/gone.ts"_s), true, StreamFailure{httpError, 404}},
        {"no answer", server.url(u"/silent.ts"_s), true, StreamFailure{noAnswer}},
        {"unknown host", unknownHost, true, StreamFailure{hostUnknown}},
        {"closed port, direct", closedUrl, false, StreamFailure{refused}},
        {"unknown host, direct", unknownHost, false, StreamFailure{hostUnknown}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        ManualScheduler scheduler(clock);
        TsProxyService proxy(scheduler);
        PlayerSession::Services services;
        services.scheduler = &scheduler;
        services.createPlayer = silentPlayer;
        services.makeRecovery = SessionStreamRecovery::factory(nullptr, nullptr);
        if (c.proxied)
            services.proxy = &proxy;
        PlayerSession session({{channel(c.url, 1)}, 0, {}}, services);
        session.start();
        EXPECT_TRUE(session.isConnecting());
        EXPECT_FALSE(session.lastFailure()) << "nothing failed yet";
        if (c.expected.kind == noAnswer) {
            // The server took the request; the first-frame watchdog gives the try up.
            ASSERT_TRUE(waitFor([&] { return !server.requests().isEmpty() && session.player(); }));
            waitFor([] { return false; }, 300); // the open reaches libmpv
            scheduler.advance(StreamRecovery::kFirstFrameLiveMs);
        }
        ASSERT_TRUE(waitFor([&] { return session.lastFailure().has_value(); }, 20'000));
        // The proxy's word on its upstream may come a moment after libmpv gave the try up;
        // it still names that try.
        waitFor([&] { return *session.lastFailure() == c.expected; }, 5'000);
        EXPECT_EQ(*session.lastFailure(), c.expected);
        EXPECT_EQ(session.reconnectAttempts(), 1);
        EXPECT_TRUE(session.isConnecting()) << "still nothing played: connecting, not an error";
        EXPECT_FALSE(session.showError());
        syncWait(session.teardown());
        proxy.shutdown();
    }
}

// A stream server over https whose certificate no trusted CA signed: no try plays it, each
// names the refused certificate, and the session ends in the error overlay with that cause.
// A live channel's first tries go through the local proxy, which refuses the certificate
// itself; the later ones reach libmpv, which names it.
TEST(PlayerSessionWithLibmpv, ARefusedCertificateEndsInTheErrorOverlayWithItsCause)
{
    QTemporaryDir media;
    QFile file(MediaFixtures::path(media.path(), MediaFixtures::Kind::h264AacTs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    HttpTestServer server(TestTlsIdentity::make());
    server.route("GET", u"/alice/s3cret/1.ts"_s, HttpTestResponse{200, {{"Content-Type", "video/mp2t"}}, file.readAll()});
    const StreamType types[] = {StreamType::movie, StreamType::live};
    for (const StreamType type : types) {
        SCOPED_TRACE(type == StreamType::live ? "live" : "movie");
        ManualClock clock;
        ManualScheduler scheduler(clock);
        TsProxyService proxy(scheduler);
        PlayerSession::Services services;
        services.scheduler = &scheduler;
        services.proxy = &proxy;
        services.createPlayer = silentPlayer;
        services.makeRecovery = SessionStreamRecovery::factory(nullptr, nullptr);
        M3UChannel::Fields fields;
        fields.name = u"Film"_s;
        fields.url = server.url(u"/alice/s3cret/1.ts"_s).toString();
        fields.type = type;
        PlayerSession session({{M3UChannel(fields)}, 0, {}}, services);
        int failedTries = 0;
        QObject::connect(&session, &PlayerSession::changed, [&, attempts = 0]() mutable {
            if (session.reconnectAttempts() > attempts)
                ++failedTries;
            attempts = session.reconnectAttempts();
        });
        session.start();
        // Each failed try schedules the next one within 10 s, which the scheduler's time lets
        // start (short of the first-frame watchdog's 15 s: each try fails by its own word).
        for (int tries = 0; tries < StreamRecovery::kAttemptsPerSource; ++tries) {
            ASSERT_TRUE(waitFor([&] { return failedTries > tries; }, 20'000)) << tries;
            scheduler.advance(10'000);
        }
        ASSERT_TRUE(waitFor([&] { return session.showError(); }, 20'000));
        EXPECT_TRUE(session.showError());
        EXPECT_FALSE(session.isFirstFrameReady());
        ASSERT_TRUE(session.lastFailure());
        EXPECT_EQ(*session.lastFailure(), StreamFailure{StreamFailure::Kind::certificate});
        syncWait(session.teardown());
        proxy.shutdown();
    }
}
