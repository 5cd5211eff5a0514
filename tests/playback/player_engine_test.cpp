/*
 * Checks which addresses and headers may reach a player, and that FakePlayer keeps to the same
 * address rule. Streams must be network addresses, downloads must be local files, and header text
 * must not break out of its line. The last test drives the fake through open, width, release and
 * play and compares its record of calls, which other playback tests rely on.
 */
#include "playback/player_engine.h"

#include "support/fake_player.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PlayerAddress, AcceptsOnlyNetworkStreamsFromTheCatalogue)
{
    struct Case {
        QString url;
        bool accepted;
    };
    const Case cases[] = {
        {u"http://host/live/1.ts"_s, true},
        {u"HTTPS://host/a.m3u8"_s, true},
        {u"rtmp://host/app/stream"_s, true},
        {u"rtsp://host:554/cam"_s, true},
        {u"udp://@239.0.0.1:1234"_s, true},
        {u"rtp://239.0.0.1:5004"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"/etc/passwd"_s, false},
        {u"av://lavfi:testsrc"_s, false},
        {u"lavf://http://host/a"_s, false},
        {u"edl://a.ts"_s, false},
        {u"data:text/plain,abc"_s, false},
        {u"http:///no-host"_s, false},
        {u""_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlayerAddress::isAcceptedStreamUrl(c.url), c.accepted) << c.url.toStdString();
}

TEST(PlayerAddress, RefusesDownloadsThatAreNotLocalFilesAndUnsafeHeaders)
{
    PlayerMedia download = PlayerMedia::download(u"file:///home/u/tivalo_1.ts"_s);
    EXPECT_TRUE(PlayerAddress::refusalOf(download).isEmpty());
    // The same address would pass as a stream; as a download it is refused.
    download.url = u"http://host/a.ts"_s;
    EXPECT_FALSE(PlayerAddress::refusalOf(download).isEmpty());

    struct Case {
        PlayerHeader header;
        bool safe;
    };
    // A CR or LF would end the header and start another, here X-Evil. NUL and DEL are refused in
    // values too, and a name may not be empty or hold a space or colon.
    const Case cases[] = {
        {{u"User-Agent"_s, u"Tivalo/1.0 (Linux)"_s}, true},
        {{u"Referer"_s, u"http://a/b?c=d,e"_s}, true},
        {{u"Referer"_s, u"http://a/\r\nX-Evil: 1"_s}, false},
        {{u"User-Agent"_s, u"a\nb"_s}, false},
        {{u"User-Agent"_s, u"a"_s + QChar(0) + u"b"_s}, false},
        {{u"User-Agent"_s, u"a\x7f"_s}, false},
        {{u"Bad Name"_s, u"x"_s}, false},
        {{u"X:Y"_s, u"x"_s}, false},
        {{u""_s, u"x"_s}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlayerAddress::isSafeHeader(c.header), c.safe) << c.header.value.toStdString();
}

TEST(FakePlayer, RecordsCallsAndReportsLikeThePlayer)
{
    FakePlayer player;
    int widths = 0;
    QObject::connect(&player, &Player::widthChanged, [&] { ++widths; });
    const PlayerMedia item = PlayerMedia::stream(u"http://host/a.ts"_s);
    syncWait(player.open(item));
    player.emitWidth(1280, 720);
    EXPECT_EQ(player.width(), 1280);
    syncWait(player.open(item));
    EXPECT_EQ(player.width(), std::nullopt) << "every open reports a fresh width";
    // One change for emitWidth, one for the second open clearing the width; the first open had
    // none to clear.
    EXPECT_EQ(widths, 2);
    EXPECT_THROW(syncWait(player.open(PlayerMedia::stream(u"file:///etc/passwd"_s))), PlayerError);
    syncWait(player.setVolume(0));
    syncWait(player.release());
    // The refused open leaves no entry in the record.
    EXPECT_EQ(player.calls(), (QStringList{u"open http://host/a.ts"_s, u"open http://host/a.ts"_s, u"setVolume 0"_s, u"release"_s}));
    EXPECT_THROW(syncWait(player.play()), PlayerError);
}
