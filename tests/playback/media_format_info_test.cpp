/*
 * Checks how raw video and audio parameters become the format facts shown to the user. The helpers
 * build maps shaped like the engine's, fromMpv reads them into a value, and the tests compare its
 * badges and summaries, its equality and hash, and the class each badge text falls into. No player
 * is needed, as the maps are the only input.
 */
#include "playback/media_format_info.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The defaults describe an ordinary SDR picture, so a case names gamma or primaries only when it
// departs from that.
QVariantMap video(int w, int h, const QString &pixelFormat, const QString &gamma = u"bt.1886"_s,
    const QString &primaries = u"bt.709"_s)
{
    return {{u"w"_s, w}, {u"h"_s, h}, {u"pixelformat"_s, pixelFormat}, {u"gamma"_s, gamma}, {u"primaries"_s, primaries}};
}

QVariantMap audio(int channels)
{
    return {{u"channel-count"_s, channels}};
}
} // namespace

TEST(MediaFormatInfo, BadgesAndSummariesFollowTheStreamsFacts)
{
    struct Case {
        const char *what;
        QVariantMap video;
        QVariantMap audio;
        QStringList badges;
        QString hdrSummary;
        QString audioSummary;
    };
    // Badges are the short form and leave out what the summaries keep: 8-bit gets no badge, HDR
    // rows show their depth only in the summary, and four channels give "4 ch" but no badge.
    // Missing facts drop out, so a 576-line picture has no resolution badge and a vaapi surface no
    // depth.
    const Case cases[] = {
        {"4K HDR10 5.1", video(3840, 2160, u"yuv420p10le"_s, u"pq"_s, u"bt.2020"_s), audio(6),
            {u"4K"_s, u"HDR10→SDR"_s, u"5.1"_s}, u"HDR10 · 10-bit · BT.2020 · → SDR (tone-map)"_s, u"5.1"_s},
        {"FHD 10-bit SDR stereo", video(1920, 1080, u"yuv420p10"_s), audio(2), {u"FHD"_s, u"10-bit"_s, u"STEREO"_s},
            u"SDR · 10-bit"_s, u"2.0"_s},
        {"720p 8-bit mono", video(1280, 720, u"yuv420p"_s), audio(1), {u"HD"_s, u"MONO"_s}, u"SDR · 8-bit"_s, u"1.0"_s},
        {"PAL without audio", video(720, 576, u"nv12"_s), {}, {}, u"SDR · 8-bit"_s, u"N/A"_s},
        {"1440x1080 is FHD by height", video(1440, 1080, u"yuv420p"_s), audio(8), {u"FHD"_s, u"7.1"_s},
            u"SDR · 8-bit"_s, u"7.1"_s},
        {"1440p is FHD", video(2560, 1440, u"yuv420p"_s), audio(4), {u"FHD"_s}, u"SDR · 8-bit"_s, u"4 ch"_s},
        {"HLG", video(1920, 1080, u"yuv420p10le"_s, u"hlg"_s, u"bt.2020"_s), audio(2),
            {u"FHD"_s, u"HLG→SDR"_s, u"STEREO"_s}, u"HLG · 10-bit · BT.2020 · → SDR (tone-map)"_s, u"2.0"_s},
        {"gamma containing 2084", video(1920, 1080, u"p010"_s, u"SMPTE2084"_s), {}, {u"FHD"_s, u"HDR10→SDR"_s},
            u"HDR10 · 10-bit · → SDR (tone-map)"_s, u"N/A"_s},
        {"hardware surface has no depth", video(1920, 1080, u"vaapi"_s), audio(2), {u"FHD"_s, u"STEREO"_s}, u"SDR"_s,
            u"2.0"_s},
        {"12-bit 4:4:4", video(1280, 720, u"yuv444p12"_s), {}, {u"HD"_s, u"12-bit"_s}, u"SDR · 12-bit"_s, u"N/A"_s},
        {"16-bit", video(640, 480, u"p016le"_s), {}, {u"16-bit"_s}, u"SDR · 16-bit"_s, u"N/A"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MediaFormatInfo info = MediaFormatInfo::fromMpv(c.video, c.audio);
        EXPECT_EQ(info.badges(), c.badges);
        EXPECT_EQ(info.hdrSummary(), c.hdrSummary);
        EXPECT_EQ(info.audioSummary(), c.audioSummary);
        // An upper limit for each row, whatever facts come together.
        EXPECT_LE(info.badges().size(), 4);
    }
}

TEST(MediaFormatInfo, ReadsTheHardwarePixelFormatWhenNoOtherIsGiven)
{
    // There is no pixelformat key here, so the depth must come from the hardware format, and
    // upper-case P010 must read as 10 bits just like p010.
    QVariantMap params{{u"w"_s, 1920}, {u"h"_s, 1080}, {u"hw-pixelformat"_s, u"P010"_s}};
    EXPECT_EQ(MediaFormatInfo::fromMpv(params, {}).bitDepth(), 10);
    EXPECT_EQ(MediaFormatInfo::fromMpv({}, {}), MediaFormatInfo()) << "no parameters: nothing known";
}

TEST(MediaFormatInfo, EqualFactsAreEqualValues)
{
    const MediaFormatInfo a = MediaFormatInfo::fromMpv(video(1920, 1080, u"yuv420p"_s), audio(2));
    const MediaFormatInfo b = MediaFormatInfo::fromMpv(video(1920, 1080, u"yuv420p"_s), audio(2));
    EXPECT_EQ(a, b);
    // Equal values must hash alike, or a hash container would fail to find them.
    EXPECT_EQ(qHash(a), qHash(b));
    // Only the channel count differs, 6 against 2, so audio takes part in the comparison.
    EXPECT_NE(a, MediaFormatInfo::fromMpv(video(1920, 1080, u"yuv420p"_s), audio(6)));
}

TEST(MediaFormatInfo, BadgeClasses)
{
    EXPECT_EQ(badgeClassOf(u"HDR10→SDR"_s), FormatBadgeClass::accent);
    EXPECT_EQ(badgeClassOf(u"HLG"_s), FormatBadgeClass::accent);
    // The match is on the particular text: HDR10→SDR is an accent, HLG→SDR is not, although plain
    // HLG is.
    EXPECT_EQ(badgeClassOf(u"HLG→SDR"_s), FormatBadgeClass::other);
    EXPECT_EQ(badgeClassOf(u"FHD"_s), FormatBadgeClass::resolution);
    EXPECT_EQ(badgeClassOf(u"10-bit"_s), FormatBadgeClass::other);
    EXPECT_EQ(textOf(HdrType::hlg), u"HdrType.hlg"_s);
}
