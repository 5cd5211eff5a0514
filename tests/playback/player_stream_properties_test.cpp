/*
 * Checks the name and value strings that configure the playback engine: the list written at each
 * open, the list given at creation, the audio gain filter, and the changes for software rendering.
 * The tests build these lists for live and other streams, for several buffer sizes and for two
 * player configurations, then look values up by name. No stream is opened; the checks are
 * comparisons of text. Order matters too, because some tests read a setting by its position.
 */
#include "playback/player_stream_properties.h"

#include "playback/live_player_adapter.h"

#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;
namespace Props = PlayerStreamProperties;

namespace {
// The loop runs to the end, so when a name occurs twice the later value wins. A name that is not
// in the list gives a null string, which compares equal to an empty one.
QString valueOf(const QList<Props::Setting> &settings, const QString &name)
{
    QString found;
    for (const auto &setting : settings) {
        if (setting.first == name)
            found = setting.second;
    }
    return found;
}
} // namespace

TEST(PlayerStreamProperties, WritesLiveOrOtherValuesAtEveryOpen)
{
    const auto live = Props::perOpen(true, 32);
    const auto movie = Props::perOpen(false, 32);
    ASSERT_EQ(live.size(), movie.size());
    // The size check above must stop the test on a mismatch, because this loop uses one index for
    // both lists.
    for (qsizetype i = 0; i < live.size(); ++i)
        EXPECT_EQ(live[i].first, movie[i].first) << "same order";
    EXPECT_EQ(live.first().first, u"hwdec"_s);
    // Pins a position, not just a value: a setting added or removed before index 24 makes this
    // fail.
    EXPECT_EQ(live.at(24), (Props::Setting{u"framedrop"_s, u"vo"_s}));

    struct Case {
        QString name;
        QString liveValue;
        QString otherValue;
    };
    // Both lists are built with the same buffer argument, so the differences here come from the
    // live flag alone. The last row shows a setting that is equal for both.
    const Case cases[] = {
        {u"demuxer-max-back-bytes"_s, u"0"_s, u"25000000"_s},
        {u"demuxer-readahead-secs"_s, u"5"_s, u"10"_s},
        {u"network-timeout"_s, u"10"_s, u"15"_s},
        {u"demuxer-lavf-analyzeduration"_s, u"0.1"_s, u"5"_s},
        {u"demuxer-lavf-probesize"_s, u"32768"_s, u"5000000"_s},
        {u"vd-lavc-threads"_s, u"2"_s, u"0"_s},
        {u"cache-on-disk"_s, u"no"_s, u"no"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(valueOf(live, c.name), c.liveValue) << c.name.toStdString();
        EXPECT_EQ(valueOf(movie, c.name), c.otherValue) << c.name.toStdString();
    }
}

TEST(PlayerStreamProperties, BufferBytesHaveALiveMinimum)
{
    // The second argument counts MiB. A live stream asked for 32 MiB (33554432 bytes) is raised to
    // 48 MiB (50331648), while 64 MiB is above that minimum and stays 67108864. Other streams have
    // no such minimum: 16 MiB stays 16777216.
    EXPECT_EQ(valueOf(Props::perOpen(true, 32), u"demuxer-max-bytes"_s), u"50331648"_s);
    EXPECT_EQ(valueOf(Props::perOpen(true, 64), u"demuxer-max-bytes"_s), u"67108864"_s);
    EXPECT_EQ(valueOf(Props::perOpen(false, 16), u"demuxer-max-bytes"_s), u"16777216"_s);
}

TEST(PlayerStreamProperties, RemoteItemsReachNoLocalFilesAndKeepTheSegmentCheck)
{
    const QString remoteLive = valueOf(Props::perOpen(true, 32), u"demuxer-lavf-o"_s);
    const QString remoteMovie = valueOf(Props::perOpen(false, 32), u"demuxer-lavf-o"_s);
    EXPECT_EQ(remoteLive,
        u"seg_max_retry=5,strict=experimental,protocol_whitelist=[http,https,tcp,tls,crypto,httpproxy,udp,rtp,rtmp,rtsp]"_s);
    EXPECT_EQ(remoteMovie, remoteLive + u",fflags=+genpts+discardcorrupt"_s);
    // A download swaps the whole network list for the file protocol alone, and as a non-live item
    // it keeps the fflags part.
    EXPECT_EQ(Props::demuxerLavfOptions(MediaOrigin::download, false),
        u"seg_max_retry=5,strict=experimental,protocol_whitelist=[file],fflags=+genpts+discardcorrupt"_s);
    // The checks look for substrings, so any option whose text merely contains one of these words
    // fails as well. The creation list is included because its value is set before the first open.
    for (const auto &settings : {Props::perOpen(true, 32), Props::creationOptions({})}) {
        const QString lavf = valueOf(settings, u"demuxer-lavf-o"_s);
        EXPECT_FALSE(lavf.contains(u"allowed_extensions"_s));
        EXPECT_FALSE(lavf.contains(u"file"_s));
        EXPECT_FALSE(lavf.contains(u"data"_s));
    }
}

TEST(PlayerStreamProperties, CreationKeepsConfigurationScriptsAndBindingsOff)
{
    PlayerConfiguration configuration;
    // 8 MiB is below the live minimum, yet it must come out unchanged for both the forward and the
    // back buffer: creation applies no minimum.
    configuration.bufferBytes = 8'388'608;
    const auto options = Props::creationOptions(configuration);
    for (const QString &name : {u"config"_s, u"load-scripts"_s, u"ytdl"_s, u"load-stats-overlay"_s, u"osc"_s,
             u"input-default-bindings"_s, u"vid"_s, u"sub-ass"_s, u"sub-visibility"_s})
        EXPECT_EQ(valueOf(options, name), u"no"_s) << name.toStdString();
    EXPECT_EQ(valueOf(options, u"vo"_s), u"null"_s);
    EXPECT_EQ(valueOf(options, u"demuxer-max-bytes"_s), u"8388608"_s);
    EXPECT_EQ(valueOf(options, u"demuxer-max-back-bytes"_s), u"8388608"_s);
    EXPECT_EQ(valueOf(options, u"pause"_s), u"yes"_s);
}

// Every player checks https certificates against the system's CA bundle: the player
// screen's and the multiview wall's, whose own engine options come after the common ones.
TEST(PlayerStreamProperties, EveryPlayerChecksCertificatesAgainstTheSystemsCaBundle)
{
    for (const PlayerConfiguration &configuration : {PlayerConfiguration{}, LivePlayerAdapter::configuration()}) {
        const auto options = Props::creationOptions(configuration);
        // With a repeated name, valueOf returns the last entry, so an adapter option that replaced
        // the common one would show up here.
        EXPECT_EQ(valueOf(options, u"tls-verify"_s), u"yes"_s);
        EXPECT_EQ(valueOf(options, u"tls-ca-file"_s), u"/etc/ssl/certs/ca-certificates.crt"_s);
    }
}

TEST(PlayerStreamProperties, AVolumeBoostIsAGainInTheAudioFilterChain)
{
    // Gains are written with two decimals and capped at 20 dB, so 45 becomes 20.00. Zero, negative
    // and non-finite input gives an empty chain; infinity is not treated as a large gain to be
    // capped. The name stays "af" in every case, so writing the pair also clears an earlier
    // filter.
    const struct {
        double boostDb;
        QString chain;
    } cases[] = {
        {3.5, u"volume=volume=3.50dB"_s},
        {6.0, u"volume=volume=6.00dB"_s},
        {9.0, u"volume=volume=9.00dB"_s},
        {0.0, u""_s},
        {-2.5, u""_s},
        {std::numeric_limits<double>::quiet_NaN(), u""_s},
        {std::numeric_limits<double>::infinity(), u""_s},
        {45.0, u"volume=volume=20.00dB"_s},
    };
    for (const auto &c : cases) {
        const Props::Setting filter = Props::audioBoostFilter(c.boostDb);
        EXPECT_EQ(filter.first, u"af"_s);
        EXPECT_EQ(filter.second, c.chain) << c.boostDb;
    }
}

TEST(PlayerStreamProperties, SoftwareRasterisersAreToldFromGpus)
{
    struct Case {
        const char *renderer;
        bool software;
    };
    // The Radeon entry contains "LLVM" just as the llvmpipe one does, so that word alone cannot
    // decide. An empty name counts as no software renderer.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Microsoft Basic Render Driver", true},
        {"GDI Generic", true},
        {"Apple Software Renderer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"virgl (Mesa 22.3)", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Props::isSoftwareRenderer(QString::fromLatin1(c.renderer)), c.software) << c.renderer;
}

TEST(PlayerStreamProperties, ASoftwareSurfaceKeepsBilinearScalersAndEveryOtherWrite)
{
    // Running over the full live list shows that the three scalers are replaced and that every
    // other pair of that list passes through unchanged.
    for (const auto &[name, value] : Props::perOpen(true, 32)) {
        const bool scaler = name == u"scale"_s || name == u"cscale"_s || name == u"dscale"_s;
        EXPECT_EQ(Props::onSoftwareSurface(name, value), scaler ? u"bilinear"_s : value) << name.toStdString();
    }
}
