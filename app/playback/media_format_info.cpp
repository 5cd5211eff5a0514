/*
 * Reduces libmpv's parameter maps to a few stream facts, then words those facts as badges and
 * summary lines. fromMpv() does all the reading of the maps; the later methods work from the
 * stored fields alone. A missing number becomes 0 and an unrecognised transfer curve becomes SDR,
 * and the texts leave out a depth of 0 or show "N/A" for no audio.
 */
#include "playback/media_format_info.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace {
// "p", two digits and an optional "le"/"be" at the end: yuv420p10le gives 10.
int depthFromSuffix(const QString &format)
{
    QStringView rest(format);
    if (rest.endsWith(u"le"_s) || rest.endsWith(u"be"_s))
        rest.chop(2);
    if (rest.size() < 3)
        return 0;
    const QStringView tail = rest.right(3);
    // isDigit() also accepts digits of other scripts, so the bound at '9' keeps each subtraction
    // below within 0 to 9. "yuv420p" ends in "20p" and fails on its first character.
    if (tail.at(0) != u'p' || !tail.at(1).isDigit() || !tail.at(2).isDigit() || tail.at(1).unicode() > '9'
        || tail.at(2).unicode() > '9')
        return 0;
    return (tail.at(1).unicode() - '0') * 10 + (tail.at(2).unicode() - '0');
}

int bitDepthOf(const QString &format)
{
    if (const int depth = depthFromSuffix(format))
        return depth;
    // "p010le" ends in "010" once "le" is cut, not in "p" and two digits, so these names need
    // their own test.
    if (format == u"p010"_s || format == u"p010le"_s)
        return 10;
    if (format == u"p016"_s || format == u"p016le"_s)
        return 16;
    if (format == u"yuv420p"_s || format == u"nv12"_s || format == u"yuv444p"_s || format == u"yuv422p"_s)
        return 8;
    return 0;
}

// A missing key gives an invalid QVariant, whose conversion fails, so absent sizes and channel
// counts read as 0.
int wholeNumber(const QVariant &value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? int(number) : 0;
}
} // namespace

QString displayNameOf(HdrType type)
{
    switch (type) {
    case HdrType::hdr10:
        return u"HDR10"_s;
    case HdrType::hlg:
        return u"HLG"_s;
    case HdrType::sdr:
        break;
    }
    return u"SDR"_s;
}

QString textOf(HdrType type)
{
    switch (type) {
    case HdrType::hdr10:
        return u"HdrType.hdr10"_s;
    case HdrType::hlg:
        return u"HdrType.hlg"_s;
    case HdrType::sdr:
        break;
    }
    return u"HdrType.sdr"_s;
}

MediaFormatInfo::MediaFormatInfo(
    int width, int height, HdrType hdrType, int bitDepth, bool bt2020, int audioChannels, bool toneMapped)
    : m_width(width)
    , m_height(height)
    , m_hdrType(hdrType)
    , m_bitDepth(bitDepth)
    , m_bt2020(bt2020)
    , m_audioChannels(audioChannels)
    , m_toneMapped(toneMapped)
{
}

MediaFormatInfo MediaFormatInfo::fromMpv(const QVariantMap &video, const QVariantMap &audio)
{
    const QString gamma = video.value(u"gamma"_s).toString().toLower();
    const QString primaries = video.value(u"primaries"_s).toString().toLower();
    const QString pixelFormat = (video.contains(u"pixelformat"_s) ? video.value(u"pixelformat"_s)
                                                                  : video.value(u"hw-pixelformat"_s))
                                    .toString()
                                    .toLower();
    HdrType hdr = HdrType::sdr;
    // The PQ curve is accepted under both names, "pq" and one holding "2084", such as "smpte2084".
    if (gamma == u"pq"_s || gamma.contains(u"2084"_s))
        hdr = HdrType::hdr10;
    else if (gamma == u"hlg"_s)
        hdr = HdrType::hlg;
    const int channels = audio.isEmpty() ? 0 : wholeNumber(audio.value(u"channel-count"_s));
    // The player always tone-maps HDR to SDR.
    return MediaFormatInfo(wholeNumber(video.value(u"w"_s)), wholeNumber(video.value(u"h"_s)), hdr,
        bitDepthOf(pixelFormat), primaries.contains(u"2020"_s), channels, hdr != HdrType::sdr);
}

bool MediaFormatInfo::isFullHd() const
{
    // One side is enough, so cropped pictures keep their class: 1920x800 passes by width,
    // 1440x1080 by height. The upper limits leave larger pictures to the 4K badge.
    return m_width < 3000 && m_height < 2000 && (m_width >= 1900 || m_height >= 1000);
}

bool MediaFormatInfo::isHd() const
{
    return m_width < 3000 && m_height < 2000 && !isFullHd() && (m_width >= 1200 || m_height >= 700);
}

std::optional<QString> MediaFormatInfo::channelLayout() const
{
    switch (m_audioChannels) {
    case 0:
        return std::nullopt;
    case 1:
        return u"1.0"_s;
    case 2:
        return u"2.0"_s;
    case 6:
        return u"5.1"_s;
    case 8:
        return u"7.1"_s;
    default:
        return QString::number(m_audioChannels) + u" ch"_s;
    }
}

QStringList MediaFormatInfo::badges() const
{
    QStringList list;
    if (m_width >= 3000 || m_height >= 2000)
        list.append(u"4K"_s);
    else if (isFullHd())
        list.append(u"FHD"_s);
    else if (isHd())
        list.append(u"HD"_s);
    if (m_hdrType != HdrType::sdr)
        list.append(displayNameOf(m_hdrType).toUpper() + (m_toneMapped ? u"→SDR"_s : QString()));
    // Requires SDR, so it excludes the HDR badge above: a 10-bit HDR10 stream shows "HDR10→SDR"
    // without "10-bit".
    if (m_bitDepth >= 10 && m_hdrType == HdrType::sdr)
        list.append(QString::number(m_bitDepth) + u"-bit"_s);
    // channelLayout() is empty only for 0 channels, so it has a value here. Counts of 3 to 5 get
    // no badge, though audioSummary() still gives "4 ch" for four.
    if (m_audioChannels >= 6)
        list.append(*channelLayout());
    else if (m_audioChannels == 2)
        list.append(u"STEREO"_s);
    else if (m_audioChannels == 1)
        list.append(u"MONO"_s);
    return list;
}

// A full HDR10 stream gives "HDR10 · 10-bit · BT.2020 · → SDR (tone-map)", a default-constructed
// info just "SDR".
QString MediaFormatInfo::hdrSummary() const
{
    QStringList parts{displayNameOf(m_hdrType)};
    if (m_bitDepth >= 1)
        parts.append(QString::number(m_bitDepth) + u"-bit"_s);
    if (m_bt2020)
        parts.append(u"BT.2020"_s);
    if (m_toneMapped)
        parts.append(u"→ SDR (tone-map)"_s);
    return parts.join(u" · "_s);
}

QString MediaFormatInfo::audioSummary() const
{
    return channelLayout().value_or(u"N/A"_s);
}

// Equal infos hash alike. Two that differ only in the tone-mapped flag, possible through the
// public constructor, collide and operator== tells them apart.
size_t qHash(const MediaFormatInfo &info, size_t seed)
{
    // The tone-mapped flag follows from the HDR kind, so it adds nothing to the hash.
    return qHashMulti(seed, info.width(), info.height(), int(info.hdrType()), info.bitDepth(), info.isBt2020(),
        info.audioChannels());
}

FormatBadgeClass badgeClassOf(const QString &badge)
{
    if (badge.startsWith(u"HDR"_s) || badge == u"HLG"_s)
        return FormatBadgeClass::accent;
    // Whole texts are compared, so "HD" does not claim "HDR10". Texts such as "10-bit", "5.1" and
    // "STEREO" fall through to other.
    if (badge == u"4K"_s || badge == u"FHD"_s || badge == u"HD"_s)
        return FormatBadgeClass::resolution;
    return FormatBadgeClass::other;
}
