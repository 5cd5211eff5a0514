// The player over the real libmpv, with no video or audio output, on small ffmpeg-made files
// and the loopback test server.
#include "playback/mpv_player.h"

#include "platform/log.h"
#include "platform/mpv_library.h"
#include "playback/player_stream_properties.h"
#include "playback/stream_failure.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/sync_wait.h"
#include "support/test_tls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <mpv/client.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Lets the engine's events arrive until `done` holds; false when it never does.
template <typename Predicate>
bool waitFor(Predicate done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

PlayerConfiguration headless()
{
    PlayerConfiguration configuration;
    configuration.videoOutput = u"null"_s;
    return configuration;
}

class MpvPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_media = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        delete s_media;
        s_media = nullptr;
    }
    static QString media(MediaFixtures::Kind kind) { return MediaFixtures::path(s_media->path(), kind); }

    std::unique_ptr<MpvPlayer> makePlayer()
    {
        auto player = MpvPlayer::create(headless());
        syncWait(player->setProperty(u"ao"_s, u"null"_s));
        player->decodeWithoutSurface();
        return player;
    }

    static PlayerMedia download(const QString &file, bool play = true)
    {
        PlayerMedia item;
        item.url = QUrl::fromLocalFile(file).toString();
        item.origin = MediaOrigin::download;
        item.play = play;
        return item;
    }

    static inline QTemporaryDir *s_media = nullptr;
};

TEST_F(MpvPlayerTest, ReportsWidthTracksAndEndOfFileOfLocalFiles)
{
    for (auto kind : {MediaFixtures::Kind::h264AacTs, MediaFixtures::Kind::h264AacMp4}) {
        SCOPED_TRACE(int(kind));
        auto player = makePlayer();
        QList<std::optional<int>> widths;
        QObject::connect(player.get(), &Player::widthChanged, [&](std::optional<int> w) { widths.append(w); });
        syncWait(player->open(download(media(kind))));
        ASSERT_TRUE(waitFor([&] { return player->width().has_value(); }));
        EXPECT_EQ(player->width(), 320);
        EXPECT_EQ(player->height(), 240);
        EXPECT_EQ(widths.first(), 320) << "the first width reported is the picture's";
        ASSERT_TRUE(waitFor([&] { return player->tracks().audio.size() == 3; }));
        EXPECT_EQ(player->tracks().video.size(), 3);
        EXPECT_TRUE(player->isPlaying());
        EXPECT_NEAR(double(player->durationMs()), 2000.0, 150.0);

        syncWait(player->seek(1900));
        ASSERT_TRUE(waitFor([&] { return player->isCompleted(); }));
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(player->isBuffering());

        // Stopping goes back to a stopped player's values; a new open reports a fresh width.
        syncWait(player->stop());
        EXPECT_EQ(player->width(), std::nullopt);
        EXPECT_EQ(player->tracks(), PlayerTracks::initial());
        EXPECT_FALSE(player->isCompleted());
        widths.clear();
        syncWait(player->open(download(media(kind), false)));
        ASSERT_TRUE(waitFor([&] { return player->width().has_value(); }));
        EXPECT_EQ(widths, QList<std::optional<int>>{320});
        EXPECT_FALSE(player->isPlaying()) << "opened paused";
        syncWait(player->release());
    }
}

// A surface drawn by a software rasteriser keeps the bilinear scalers, also against a write
// made before it came: the convolution scalers of an open left such a picture black for whole
// runs on a loaded machine. A GPU's surface takes what the open asks for.
TEST_F(MpvPlayerTest, ASoftwareSurfaceKeepsTheScalersBilinear)
{
    struct Case {
        bool software;
        QString scale;
        QString dscale;
    };
    const Case cases[] = {{true, u"bilinear"_s, u"bilinear"_s}, {false, u"spline36"_s, u"mitchell"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.software);
        auto player = MpvPlayer::create(headless());
        syncWait(player->setProperty(u"dscale"_s, u"mitchell"_s));
        player->videoSurfaceReady(c.software);
        syncWait(player->setProperty(u"scale"_s, u"spline36"_s));
        syncWait(player->setProperty(u"deinterlace"_s, u"no"_s));
        EXPECT_EQ(syncWait(player->getProperty(u"scale"_s)), c.scale);
        EXPECT_EQ(syncWait(player->getProperty(u"dscale"_s)), c.dscale);
        EXPECT_EQ(syncWait(player->getProperty(u"deinterlace"_s)), u"no"_s);
        syncWait(player->release());
    }
}

TEST_F(MpvPlayerTest, ListsLanguageTaggedTracksAndSwitchesAudio)
{
    auto player = makePlayer();
    syncWait(player->open(download(media(MediaFixtures::Kind::threeAudioTracks))));
    ASSERT_TRUE(waitFor([&] { return player->tracks().audio.size() == 5; }));
    QStringList languages;
    for (const PlayerTrack &track : player->tracks().audio)
        languages.append(track.language);
    EXPECT_EQ(languages, (QStringList{u""_s, u""_s, u"eng"_s, u"tur"_s, u"ger"_s}));
    EXPECT_EQ(player->tracks().audio.first(), PlayerTrack::automatic());
    EXPECT_EQ(player->tracks().audio.at(1), PlayerTrack::none());

    const PlayerTrack german = player->tracks().audio.at(4);
    syncWait(player->setAudioTrack(german));
    ASSERT_TRUE(waitFor([&] { return player->currentTracks().audio.id == german.id; }));
    EXPECT_EQ(syncWait(player->getProperty(u"aid"_s)), german.id);
}

TEST_F(MpvPlayerTest, AddsSubtitleFilesWithNonAsciiPathsAndReportsTheirText)
{
    for (auto kind : {MediaFixtures::Kind::subtitleSrt, MediaFixtures::Kind::subtitleAss}) {
        SCOPED_TRACE(int(kind));
        auto player = makePlayer();
        syncWait(player->open(download(media(MediaFixtures::Kind::h264AacTs), false)));
        ASSERT_TRUE(waitFor([&] { return player->width().has_value(); }));
        syncWait(player->addSubtitleFile({QUrl::fromLocalFile(media(kind)).toString(), u"Türkçe"_s, u"tur"_s}));
        ASSERT_TRUE(waitFor([&] { return player->tracks().subtitle.size() == 3; }));
        EXPECT_EQ(player->tracks().subtitle.at(2).title, u"Türkçe"_s);
        EXPECT_EQ(player->tracks().subtitle.at(2).language, u"tur"_s);
        EXPECT_EQ(player->currentTracks().subtitle.id, player->tracks().subtitle.at(2).id);
        syncWait(player->play());
        ASSERT_TRUE(waitFor([&] { return !player->subtitleText().isEmpty(); }));
        EXPECT_TRUE(player->subtitleText() == u"Merhaba dünya"_s || player->subtitleText() == u"Şarkı sözü"_s)
            << player->subtitleText().toStdString();
    }
}

TEST_F(MpvPlayerTest, ReportsAnErrorForAnAddressThatFails)
{
    HttpTestServer server;
    server.route("GET", u"/live/user/s3cret/1.ts"_s, HttpTestResponse{404, {}, "gone"});
    auto player = makePlayer();
    QStringList errors;
    QStringList logText;
    QObject::connect(player.get(), &Player::errorOccurred, [&](const QString &text) { errors.append(text); });
    QObject::connect(player.get(), &Player::logMessage, [&](const PlayerLogLine &line) { logText.append(line.text); });
    PlayerMedia item;
    item.url = server.url(u"/live/user/s3cret/1.ts"_s).toString();
    syncWait(player->open(item));
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }));
    EXPECT_FALSE(player->width().has_value());
    // libmpv's lines name the address; its credentials never reach the streams.
    EXPECT_FALSE(errors.join(u'\n').contains(u"s3cret"_s));
    EXPECT_FALSE(logText.join(u'\n').contains(u"s3cret"_s));
}

// libmpv's most common error line, "stream: Failed to open <url>.", for the two addresses
// that carry an account: the local proxy's (the upstream in base64url and the access proof)
// and the short form of M3U exports, whose id the sentence's full stop follows. Nothing
// listens on the port, so libmpv gives up at once.
TEST_F(MpvPlayerTest, TheFailedToOpenLineKeepsNoCredential)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const QString base = u"http://127.0.0.1:%1"_s.arg(closedPort);
    const QByteArray upstream = "http://tv.example:8080/live/alice77/s3cret99/123.ts";
    const QString encodedUpstream = QString::fromLatin1(upstream.toBase64(QByteArray::Base64UrlEncoding));
    const QString proof = u"0123456789abcdef0123456789abcdef"_s;
    struct Case {
        QString url;
        QStringList secrets;
    };
    const Case cases[] = {
        {base + u"/ts?u="_s + encodedUpstream + u"&t="_s + proof + u"&ua=Tivalo%2F1.0"_s,
         {encodedUpstream, encodedUpstream.left(24), proof, u"alice77"_s, u"s3cret99"_s}},
        {base + u"/alice77/s3cret99/123.ts"_s, {u"alice77"_s, u"s3cret99"_s}},
    };
    for (const Case &c : cases) {
        LogCapture capture;
        auto player = makePlayer();
        QStringList errors;
        QStringList lines;
        QObject::connect(player.get(), &Player::errorOccurred, [&](const QString &text) { errors.append(text); });
        QObject::connect(player.get(), &Player::logMessage,
                         [&](const PlayerLogLine &line) { lines.append(line.prefix + u": "_s + line.text); });
        PlayerMedia item;
        item.url = c.url;
        syncWait(player->open(item));
        ASSERT_TRUE(waitFor([&] { return lines.join(u'\n').contains(u"Failed to open"_s); })) << lines.join(u'\n').toStdString();
        const QString seen = errors.join(u'\n') + u'\n' + lines.join(u'\n') + u'\n' + capture.lines().join(u'\n');
        for (const QString &secret : c.secrets)
            EXPECT_FALSE(seen.contains(secret)) << secret.toStdString() << " in:\n" << seen.toStdString();
    }
}

TEST_F(MpvPlayerTest, RefusesLocalAndEngineAddressesFromTheCatalogue)
{
    auto player = makePlayer();
    const QString local = QUrl::fromLocalFile(media(MediaFixtures::Kind::h264AacTs)).toString();
    const QStringList refused{local, media(MediaFixtures::Kind::h264AacTs),
        u"av://lavfi:testsrc"_s, u"lavf://file:"_s + local, u"edl://"_s + local, u"memory://abc"_s};
    for (const QString &url : refused) {
        SCOPED_TRACE(url.toStdString());
        PlayerMedia item;
        item.url = url;
        EXPECT_THROW(syncWait(player->open(item)), PlayerError);
    }
    PlayerMedia injected;
    injected.url = u"http://127.0.0.1:9/a.ts"_s;
    injected.headers = {{u"Referer"_s, u"http://a/\r\nX-Evil: 1"_s}};
    EXPECT_THROW(syncWait(player->open(injected)), PlayerError);
    // Nothing was loaded.
    QCoreApplication::processEvents();
    EXPECT_FALSE(player->width().has_value());
    EXPECT_EQ(syncWait(player->getProperty(u"path"_s)), QString());
}

TEST_F(MpvPlayerTest, HlsPlaylistCannotPointASegmentAtALocalFile)
{
    // A hostile playlist on a stream server: its segment names a local file that would
    // play (a valid MPEG-TS with a .ts name).
    const QString local = media(MediaFixtures::Kind::h264AacTs);
    HttpTestServer server;
    const QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                "#EXTINF:2.0,\n"
        + QUrl::fromLocalFile(local).toEncoded() + "\n#EXTINF:2.0,\n" + local.toUtf8() + "\n#EXT-X-ENDLIST\n";
    server.route("GET", u"/list.m3u8"_s,
        HttpTestResponse{200, {{"Content-Type", "application/vnd.apple.mpegurl"}}, playlist});
    auto player = makePlayer();
    bool failed = false;
    QObject::connect(player.get(), &Player::errorOccurred, [&] { failed = true; });
    PlayerMedia item;
    item.url = server.url(u"/list.m3u8"_s).toString();
    syncWait(player->open(item));
    EXPECT_TRUE(waitFor([&] { return failed || player->width().has_value() || player->isCompleted(); }));
    waitFor([] { return false; }, 500);
    EXPECT_FALSE(player->width().has_value()) << "a local file was played through the playlist";
    // The plain path resolves against the playlist's address: it is asked of the server.
    bool askedServer = false;
    for (const HttpTestRequest &request : server.requests())
        askedServer = askedServer || request.path == local;
    EXPECT_TRUE(askedServer);
}

// A stream over https plays only from a server whose certificate chains to a trusted CA and
// names the address asked: the system's CA bundle unless the configuration names another CA
// file (here a test CA). An HLS playlist's segments are checked as the playlist is. A refused
// certificate is reported as such, never played past.
TEST_F(MpvPlayerTest, PlaysHttpsOnlyFromAServerWhoseCertificateChecksOut)
{
    QFile file(media(MediaFixtures::Kind::h264AacTs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const TestTlsIdentity ca = TestTlsIdentity::make();
    HttpTestServer trusted(TestTlsIdentity::issuedBy(ca));
    HttpTestServer selfSigned(TestTlsIdentity::make());
    HttpTestServer otherHost(TestTlsIdentity::issuedBy(ca, "DNS:tv.example"));
    auto playlist = [](const QUrl &segment) -> QByteArray {
        return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n"
            + segment.toEncoded() + "\n#EXT-X-ENDLIST\n";
    };
    for (HttpTestServer *server : {&trusted, &selfSigned, &otherHost})
        server->route("GET", u"/live/alice/s3cret/1.ts"_s, HttpTestResponse{200, {{"Content-Type", "video/mp2t"}}, bytes});
    const HttpTestHeaders hls{{"Content-Type", "application/vnd.apple.mpegurl"}};
    trusted.route("GET", u"/good.m3u8"_s, HttpTestResponse{200, hls, playlist(trusted.url(u"/live/alice/s3cret/1.ts"_s))});
    trusted.route("GET", u"/bad.m3u8"_s, HttpTestResponse{200, hls, playlist(selfSigned.url(u"/live/alice/s3cret/1.ts"_s))});

    QTemporaryDir folder;
    const QString caFile = folder.filePath(u"test-ca.pem"_s);
    QFile caOut(caFile);
    ASSERT_TRUE(caOut.open(QIODevice::WriteOnly));
    caOut.write(ca.certificate.toPem());
    caOut.close();

    struct Case {
        const char *name;
        QString caFile; // empty: the default, the system's bundle
        QUrl url;
        bool plays;
    };
    const Case cases[] = {
        {"self-signed, system CAs", {}, selfSigned.url(u"/live/alice/s3cret/1.ts"_s), false},
        {"test CA's, system CAs", {}, trusted.url(u"/live/alice/s3cret/1.ts"_s), false},
        {"self-signed, test CA", caFile, selfSigned.url(u"/live/alice/s3cret/1.ts"_s), false},
        {"test CA's for another host", caFile, otherHost.url(u"/live/alice/s3cret/1.ts"_s), false},
        {"test CA's, test CA", caFile, trusted.url(u"/live/alice/s3cret/1.ts"_s), true},
        {"HLS, test CA's throughout", caFile, trusted.url(u"/good.m3u8"_s), true},
        {"HLS, a segment on a self-signed server", caFile, trusted.url(u"/bad.m3u8"_s), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlayerConfiguration configuration = headless();
        if (!c.caFile.isEmpty())
            configuration.tlsCaFile = c.caFile;
        auto player = MpvPlayer::create(configuration);
        syncWait(player->setProperty(u"ao"_s, u"null"_s));
        player->decodeWithoutSurface();
        QStringList errors;
        QObject::connect(player.get(), &Player::errorOccurred, [&](const QString &text) { errors.append(text); });
        QStringList errorLines; // what the player session reads the failure from
        QObject::connect(player.get(), &Player::logMessage, [&](const PlayerLogLine &line) {
            if (line.level == u"error"_s)
                errorLines.append(line.text);
        });
        PlayerMedia item;
        item.url = c.url.toString();
        syncWait(player->open(item));
        ASSERT_TRUE(waitFor([&] { return !errors.isEmpty() || player->width().has_value() || player->isCompleted(); }));
        EXPECT_EQ(player->width().has_value(), c.plays) << errors.join(u'\n').toStdString();
        if (c.plays)
            continue;
        waitFor([] { return false; }, 300); // lines that come late
        bool namedCertificate = false;
        for (const QString &line : std::as_const(errorLines)) {
            const std::optional<StreamFailure> failure = StreamFailure::fromLogLine(line);
            namedCertificate = namedCertificate || (failure && failure->kind == StreamFailure::Kind::certificate);
        }
        EXPECT_TRUE(namedCertificate) << errorLines.join(u'\n').toStdString();
        EXPECT_FALSE((errors + errorLines).join(u'\n').contains(u"s3cret"_s));
    }
}

TEST_F(MpvPlayerTest, TwoPlayersPlayAtOnce)
{
    auto first = makePlayer();
    auto second = makePlayer();
    // The files last two seconds: on a busy machine a player starved that long would end its
    // file before it is ever seen playing. Both play theirs in a loop.
    syncWait(first->setProperty(u"loop-file"_s, u"inf"_s));
    syncWait(second->setProperty(u"loop-file"_s, u"inf"_s));
    syncWait(first->open(download(media(MediaFixtures::Kind::h264AacTs))));
    syncWait(second->open(download(media(MediaFixtures::Kind::threeAudioTracks))));
    ASSERT_TRUE(waitFor([&] { return first->width().has_value() && second->width().has_value(); }));
    // Each is seen playing with its position moving while the other is open; each is noted
    // when seen rather than both asked at one later moment.
    bool firstPlayed = false;
    bool secondPlayed = false;
    EXPECT_TRUE(waitFor([&] {
        firstPlayed = firstPlayed || (first->isPlaying() && first->positionMs() > 0);
        secondPlayed = secondPlayed || (second->isPlaying() && second->positionMs() > 0);
        return firstPlayed && secondPlayed;
    }));
    EXPECT_TRUE(firstPlayed);
    EXPECT_TRUE(secondPlayed);
}

TEST_F(MpvPlayerTest, ReleaseWhileAServerHoldsTheConnectionDoesNotFreezeTheUiThread)
{
    HttpTestServer server;
    HttpTestResponse stuck;
    stuck.headers = {{"Content-Type", "video/mp2t"}};
    stuck.body = QByteArray(188 * 10, '\x47');
    stuck.chunked = true;
    stuck.stallAfter = 188;
    server.route("GET", u"/stuck.ts"_s, stuck);
    auto player = makePlayer();
    PlayerMedia item;
    item.url = server.url(u"/stuck.ts"_s).toString();
    syncWait(player->open(item));
    ASSERT_TRUE(waitFor([&] { return !server.requests().isEmpty(); }));

    // The teardown a closing screen runs: volume off, stop, release, each bounded.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    syncWait(player->setVolume(0), 500);
    syncWait(player->stop(), 2000);
    syncWait(player->release(), 500);
    EXPECT_LT(elapsed.elapsed(), 2500);
    EXPECT_TRUE(player->isReleased());
    EXPECT_THROW(syncWait(player->play()), PlayerError);
    waitFor([] { return false; }, 100);
    EXPECT_GT(ticks, 0) << "the UI thread's timers kept running";
    player.reset();
}

TEST_F(MpvPlayerTest, ReportsVideoAndAudioParametersOfHdrClips)
{
    struct Case {
        MediaFixtures::Kind kind;
        QString gamma;
        qint64 channels;
    };
    for (const Case &c : {Case{MediaFixtures::Kind::hdr10, u"pq"_s, 6}, Case{MediaFixtures::Kind::hlg, u"hlg"_s, 8}}) {
        SCOPED_TRACE(c.gamma.toStdString());
        auto player = makePlayer();
        syncWait(player->open(download(media(c.kind))));
        ASSERT_TRUE(waitFor([&] { return player->width().has_value() && !player->audioParams().isEmpty(); }));
        EXPECT_EQ(player->videoParams().value(u"gamma"_s).toString(), c.gamma);
        EXPECT_EQ(player->videoParams().value(u"primaries"_s).toString(), u"bt.2020"_s);
        EXPECT_EQ(player->videoParams().value(u"pixelformat"_s).toString(), u"yuv420p10"_s);
        EXPECT_EQ(player->audioParams().value(u"channel-count"_s).toLongLong(), c.channels);
    }
}

TEST_F(MpvPlayerTest, NamesEachItemsFirstPictureOnceFromFramesDrawnAfterItsStart)
{
    // The video surface reports every frame it draws; the frame the old item left in its
    // queue may be drawn after the new item was asked for, and only a frame drawn after the
    // new item started shows its picture.
    auto player = makePlayer();
    QList<qint64> shown;
    QObject::connect(player.get(), &MpvPlayer::pictureShown, [&](qint64 at) { shown.append(at); });
    player->videoFrameRendered(MpvPlayer::steadyNowNs());
    EXPECT_TRUE(shown.isEmpty()) << "nothing was opened";

    for (auto kind : {MediaFixtures::Kind::h264AacTs, MediaFixtures::Kind::h264AacMp4}) {
        SCOPED_TRACE(int(kind));
        shown.clear();
        const qint64 beforeOpen = MpvPlayer::steadyNowNs();
        syncWait(player->open(download(media(kind))));
        ASSERT_TRUE(waitFor([&] { return player->width().has_value(); }));
        player->videoFrameRendered(beforeOpen);
        EXPECT_TRUE(shown.isEmpty()) << "drawn before the open: the item before's frame";
        const qint64 drawn = MpvPlayer::steadyNowNs();
        player->videoFrameRendered(drawn);
        player->videoFrameRendered(drawn + 40'000'000);
        EXPECT_EQ(shown, QList<qint64>{drawn}) << "the first picture, once";
    }
    syncWait(player->release());
    player->videoFrameRendered(MpvPlayer::steadyNowNs());
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(MpvPlayerTest, TakesEveryValueWrittenAtAnOpen)
{
    // Each value goes to libmpv on its own, so a refusal names its property; a refused
    // value also logs an error line, which would stand in for the real cause of a failed
    // open.
    auto player = makePlayer();
    QStringList errorLines;
    QObject::connect(player.get(), &Player::logMessage, [&](const PlayerLogLine &line) {
        if (line.level == u"error"_s || line.level == u"fatal"_s)
            errorLines.append(line.prefix + u": "_s + line.text);
    });
    const auto setString = reinterpret_cast<decltype(&mpv_set_property_string)>(MpvLibrary::symbol("mpv_set_property_string"));
    const auto errorString = reinterpret_cast<decltype(&mpv_error_string)>(MpvLibrary::symbol("mpv_error_string"));
    ASSERT_TRUE(setString && errorString);
    struct Table {
        const char *what;
        bool live;
        MediaOrigin origin;
    };
    for (const Table &table : {Table{"live", true, MediaOrigin::catalogue}, Table{"other", false, MediaOrigin::catalogue},
                               Table{"download", false, MediaOrigin::download}}) {
        QList<PlayerStreamProperties::Setting> settings = PlayerStreamProperties::perOpen(table.live, 32, table.origin);
        settings.append(PlayerStreamProperties::audioBoostFilter(3.5));
        for (const PlayerStreamProperties::Setting &setting : settings) {
            const int rc = setString(player->engineHandle().get(), setting.first.toUtf8().constData(),
                                     setting.second.toUtf8().constData());
            EXPECT_GE(rc, 0) << table.what << ": " << setting.first.toStdString() << "=" << setting.second.toStdString()
                             << ": " << errorString(rc);
        }
    }
    // A round trip through the player's own queue: every line logged before it has arrived.
    syncWait(player->getProperty(u"pause"_s));
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(errorLines.isEmpty()) << errorLines.join(u'\n').toStdString();
}

TEST_F(MpvPlayerTest, PlaysThroughTheVolumeBoostFilter)
{
    // libavfilter checks a filter's options only when the audio chain is built, so the boost
    // is played through: a chain libmpv cannot build logs an error line and disables itself
    // (the second case shows that the check sees it).
    const struct {
        const char *what;
        QString chain;
        bool errorExpected;
    } cases[] = {
        {"the boost", PlayerStreamProperties::audioBoostFilter(3.5).second, false},
        {"no boost", PlayerStreamProperties::audioBoostFilter(0).second, false},
        {"a chain libavfilter refuses", u"volume=loudness=3dB"_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto player = makePlayer();
        QStringList errorLines;
        QObject::connect(player.get(), &Player::logMessage, [&](const PlayerLogLine &line) {
            if (line.level == u"error"_s || line.level == u"fatal"_s)
                errorLines.append(line.prefix + u": "_s + line.text);
        });
        bool refused = false;
        try {
            syncWait(player->setProperty(u"af"_s, c.chain));
        } catch (const PlayerError &) {
            refused = true; // refused before it was used
        }
        if (!refused) {
            syncWait(player->open(download(media(MediaFixtures::Kind::h264AacTs))));
            ASSERT_TRUE(waitFor([&] { return player->isCompleted() || !errorLines.isEmpty(); }));
            syncWait(player->getProperty(u"pause"_s)); // every line logged so far has arrived
            refused = !errorLines.isEmpty();
        }
        EXPECT_EQ(refused, c.errorExpected) << errorLines.join(u'\n').toStdString();
        if (!c.errorExpected) {
            const QString chain = syncWait(player->getProperty(u"af"_s));
            if (c.chain.isEmpty())
                EXPECT_EQ(chain, QString());
            else
                // libmpv gives the value back in its escaped form ("volume=volume=%6%3.50dB").
                EXPECT_TRUE(chain.startsWith(u"volume=volume="_s) && chain.endsWith(u"3.50dB"_s)) << chain.toStdString();
        }
        syncWait(player->release());
    }
}

TEST_F(MpvPlayerTest, RefusesARateOfZeroOrLess)
{
    auto player = makePlayer();
    EXPECT_THROW(syncWait(player->setRate(0)), PlayerError);
    EXPECT_THROW(syncWait(player->setRate(-1)), PlayerError);
    syncWait(player->setRate(1.5));
    EXPECT_EQ(syncWait(player->getProperty(u"speed"_s)), u"1.500000"_s);
}
} // namespace

TEST(MpvErrorLines, WhichLinesArePlaybackErrors)
{
    struct Line {
        const char *prefix, *level, *text;
        bool error;
    };
    struct Case {
        const char *what;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {"a missing hardware decoder, then software decoding",
         {{"ffmpeg/video", "error", "h264_v4l2m2m: Could not find a valid device", false},
          {"ffmpeg/video", "error", "h264_v4l2m2m: can't configure decoder", false},
          {"vd", "error", "Could not open codec.", false},
          {"vd", "warn", "Falling back to software decoding.", false}}},
        {"a decoder that fails after the fallback is an error again",
         {{"ffmpeg/video", "error", "hevc_cuvid: CUDA not available", false},
          {"vd", "error", "Could not open codec.", false},
          {"vd", "error", "Could not open codec.", true}}},
        {"a codec that cannot open on its own",
         {{"vd", "error", "Could not open codec.", true}}},
        {"the modules and levels that count",
         {{"file", "error", "Failed to open http://a/b.", true},
          {"stream", "fatal", "No protocol handler found", true},
          {"ffmpeg", "error", "tcp: Connection refused", true},
          {"ffmpeg", "error", "AVHWDeviceContext: Cannot load libcuda.so.1", false},
          {"ad", "warn", "Audio decoder hiccup", false}}},
        {"no sound device: the picture plays on",
         {{"cplayer", "error", "Could not open/initialize audio device -> no sound.", false},
          {"cplayer", "error", "Failed to recognize file format.", true}}},
    };
    for (const Case &c : cases) {
        MpvErrorLines lines;
        for (const Line &line : c.lines) {
            EXPECT_EQ(lines.isError(QString::fromLatin1(line.prefix), QString::fromLatin1(line.level),
                                    QString::fromLatin1(line.text)),
                      line.error)
                << c.what << ": " << line.prefix << ": " << line.text;
        }
    }
}

// FFmpeg's lines reach the players through one engine handle and are handed to the player
// whose address they name: the host with the port FFmpeg connected to, or the host alone.
TEST(FfmpegLines, NameTheAddressOfThePlayerTheyConcern)
{
    struct Case {
        const char *text;
        const char *address;
        bool named;
    };
    const Case cases[] = {
        {"tcp: Connection to tcp://127.0.0.1:8080 failed: Connection refused", "http://127.0.0.1:8080/a.ts", true},
        {"tcp: Connection to tcp://127.0.0.1:8080 failed: Connection refused", "http://127.0.0.1:8081/a.ts", false},
        {"tcp: Connection to tcp://127.0.0.10:8080 failed: Connection refused", "http://127.0.0.1:8080/a.ts", false},
        {"tcp: Connection to tcp://127.0.0.1:8080 failed: Connection refused", "http://127.0.0.10:8080/a.ts", false},
        // The scheme's usual port, which FFmpeg writes out.
        {"tcp: Connection to tcp://tv.example:80 failed: Connection timed out", "http://tv.example/live/1.ts", true},
        {"tcp: Connection to tcp://tv.example:443 failed: Connection timed out", "https://tv.example/live/1.ts", true},
        {"tcp: Connection to tcp://tv.example:80 failed: Connection timed out", "https://tv.example/live/1.ts", false},
        {"tcp: Connection to tcp://TV.Example:80 failed: Connection refused", "http://tv.example/1.ts", true},
        {"tcp: Connection to tcp://[::1]:8080 failed: Connection refused", "http://[::1]:8080/a.ts", true},
        {"tcp: Connection to tcp://[::1]:8080 failed: Connection refused", "http://[::1]:9090/a.ts", false},
        // A host without a port: every port of that host.
        {"tcp: Failed to resolve hostname tv.example: Name or service not known", "http://tv.example:8080/a.ts", true},
        {"Failed to open tv.example.", "http://tv.example/a.ts", true},
        {"tcp: Failed to resolve hostname a.tv.example: Name or service not known", "http://tv.example/a.ts", false},
        {"tcp: Failed to resolve hostname tv.example.org: Name or service not known", "http://tv.example/a.ts", false},
        {"tcp: Failed to resolve hostname mytv.example: Name or service not known", "http://tv.example/a.ts", false},
        {"http: HTTP error 404 Not Found", "http://tv.example/a.ts", false},
        {"tcp: Connection refused", "/media/film.mkv", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ffmpegLineNamesAddress(QString::fromLatin1(c.text), QUrl(QString::fromLatin1(c.address))), c.named)
            << c.text << " / " << c.address;
    }
}
