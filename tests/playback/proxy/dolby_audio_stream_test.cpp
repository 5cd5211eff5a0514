// Dolby audio in live streams made by ffmpeg, declared both ways, through the local stream
// proxy to the real libmpv: after the proxy every PMT declares the audio the DVB way with a
// valid CRC, and the player finds the audio track.
#include "playback/mpv_player.h"
#include "playback/proxy/pmt_rewriter.h"
#include "playback/proxy/ts_proxy_service.h"

#include "support/fake_ts_upstream.h"
#include "support/media_fixtures.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uchar kPrivateData = 0x06;
constexpr uchar kAc3Descriptor = 0x6A;
constexpr uchar kEnhancedAc3Descriptor = 0x7A;

struct AudioEntry {
    uchar streamType = 0;
    QList<uchar> descriptorTags;
};

struct Pmt {
    QByteArray section; // CRC included
    QList<AudioEntry> entries;
};

int pidOf(const char *packet)
{
    return ((uchar(packet[1]) & 0x1F) << 8) | uchar(packet[2]);
}

// The section that starts in a packet (payload unit start, no adaptation field in the muxer's
// PSI packets), CRC included.
QByteArray sectionIn(const QByteArray &stream, qsizetype offset)
{
    const char *p = stream.constData() + offset;
    if (!(uchar(p[1]) & 0x40) || (uchar(p[3]) & 0x30) != 0x10)
        return {};
    const int start = 5 + uchar(p[4]);
    const int length = ((uchar(p[start + 1]) & 0x0F) << 8) | uchar(p[start + 2]);
    return stream.mid(offset + start, 3 + length);
}

// Every PMT of the stream, found through the PAT.
QList<Pmt> pmtsOf(const QByteArray &stream)
{
    int pmtPid = -1;
    QList<Pmt> pmts;
    for (qsizetype offset = 0; offset + 188 <= stream.size(); offset += 188) {
        const int pid = pidOf(stream.constData() + offset);
        const QByteArray section = sectionIn(stream, offset);
        if (section.isEmpty())
            continue;
        if (pid == 0 && section.size() >= 16)
            pmtPid = ((uchar(section[10]) & 0x1F) << 8) | uchar(section[11]);
        if (pid != pmtPid || uchar(section[0]) != 0x02)
            continue;
        Pmt pmt{section, {}};
        const int programInfo = ((uchar(section[10]) & 0x0F) << 8) | uchar(section[11]);
        for (qsizetype i = 12 + programInfo; i + 5 <= section.size() - 4;) {
            AudioEntry entry{uchar(section[i]), {}};
            const int infoLength = ((uchar(section[i + 3]) & 0x0F) << 8) | uchar(section[i + 4]);
            for (qsizetype d = i + 5; d + 2 <= i + 5 + infoLength; d += 2 + uchar(section[d + 1]))
                entry.descriptorTags.append(uchar(section[d]));
            pmt.entries.append(entry);
            i += 5 + infoLength;
        }
        pmts.append(pmt);
    }
    return pmts;
}

// The body of the proxy's answer to the local URL, read until the proxy closes.
QByteArray fetchBody(const QString &local)
{
    const QUrl url(local);
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, quint16(url.port()));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + url.path(QUrl::FullyEncoded).toLatin1() + '?' + url.query(QUrl::FullyEncoded).toLatin1()
                 + " HTTP/1.1\r\n\r\n");
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 20000))
        return {};
    received += socket.readAll();
    return received.mid(received.indexOf("\r\n\r\n") + 4);
}

template <typename Predicate>
bool waitFor(Predicate done, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

struct DolbyCase {
    const char *name;
    MediaFixtures::Kind kind;
    uchar sourceType; // as ffmpeg declares it
    uchar descriptor; // what the DVB declaration carries
};

class DolbyAudioStream : public ::testing::TestWithParam<DolbyCase> {};

TEST_P(DolbyAudioStream, DeclaredTheDvbWayAfterTheProxyAndFoundByThePlayer)
{
    const DolbyCase &c = GetParam();
    QTemporaryDir media;
    TsProxyService proxy;
    const QByteArray source = readFile(MediaFixtures::path(media.path(), c.kind));
    ASSERT_FALSE(source.isEmpty());
    const QList<Pmt> sourcePmts = pmtsOf(source);
    ASSERT_FALSE(sourcePmts.isEmpty());
    ASSERT_EQ(sourcePmts.first().entries.size(), 2); // video, audio
    EXPECT_EQ(sourcePmts.first().entries[1].streamType, c.sourceType);

    FakeTsUpstream upstream(source);
    const QString local = syncWait(proxy.wrap(upstream.url(u"/live.ts"_s).toString(), QString()));
    ASSERT_NE(local, upstream.url(u"/live.ts"_s).toString());
    const QByteArray proxied = fetchBody(local);
    ASSERT_EQ(proxied.size(), source.size());
    const QList<Pmt> pmts = pmtsOf(proxied);
    ASSERT_EQ(pmts.size(), sourcePmts.size());
    for (const Pmt &pmt : pmts) {
        // The CRC over a section with its CRC leaves no remainder.
        EXPECT_EQ(PmtRewriter::crc32Mpeg(pmt.section), 0u);
        ASSERT_EQ(pmt.entries.size(), 2);
        EXPECT_EQ(pmt.entries[0].streamType, 0x1B); // H.264 untouched
        EXPECT_EQ(pmt.entries[1].streamType, kPrivateData);
        EXPECT_EQ(pmt.entries[1].descriptorTags.count(c.descriptor), 1);
    }
    if (c.sourceType == kPrivateData) {
        EXPECT_TRUE(proxied == source); // already declared the DVB way: nothing changes
    }

    auto player = MpvPlayer::create(PlayerConfiguration{});
    syncWait(player->setProperty(u"ao"_s, u"null"_s));
    syncWait(player->open(PlayerMedia::stream(local)));
    ASSERT_TRUE(waitFor([&] { return player->tracks().audio.size() == 3; }));
    EXPECT_TRUE(player->tracks().audio.at(2).isReal());
    syncWait(player->release());
}

INSTANTIATE_TEST_SUITE_P(
    Signallings, DolbyAudioStream,
    ::testing::Values(DolbyCase{"Ac3Atsc", MediaFixtures::Kind::ac3Atsc, 0x81, kAc3Descriptor},
                      DolbyCase{"Eac3Atsc", MediaFixtures::Kind::eac3Atsc, 0x87, kEnhancedAc3Descriptor},
                      DolbyCase{"Ac3Dvb", MediaFixtures::Kind::ac3Dvb, kPrivateData, kAc3Descriptor},
                      DolbyCase{"Eac3Dvb", MediaFixtures::Kind::eac3Dvb, kPrivateData, kEnhancedAc3Descriptor}),
    [](const ::testing::TestParamInfo<DolbyCase> &info) { return std::string(info.param.name); });
