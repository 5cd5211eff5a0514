#include "playback/player_stream_properties.h"

#include "platform/json.h"

#include <QCborArray>
#include <QCborMap>
#include <QUrl>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace PlayerStreamProperties {
namespace {
QString number(qint64 value)
{
    return QString::number(value);
}
} // namespace

qint64 bufferBytes(qint64 bufferSizeMB, bool live)
{
    const qint64 bytes = bufferSizeMB * 1'048'576;
    return live ? std::max(bytes, kLiveMinimumBufferBytes) : bytes;
}

QString protocolWhitelist(MediaOrigin origin)
{
    if (origin == MediaOrigin::download)
        return u"file"_s;
    return u"http,https,tcp,tls,crypto,httpproxy,udp,rtp,rtmp,rtsp"_s;
}

QString demuxerLavfOptions(MediaOrigin origin, bool live)
{
    QString text = u"seg_max_retry=5,strict=experimental,protocol_whitelist=["_s + protocolWhitelist(origin) + u"]"_s;
    if (!live)
        text += u",fflags=+genpts+discardcorrupt"_s;
    return text;
}

QList<Setting> creationOptions(const PlayerConfiguration &configuration)
{
    const QString buffer = number(configuration.bufferBytes);
    QList<Setting> options{
        {u"config"_s, u"no"_s},
        {u"load-scripts"_s, u"no"_s},
        {u"ytdl"_s, u"no"_s},
        {u"load-stats-overlay"_s, u"no"_s},
        {u"load-osd-console"_s, u"no"_s},
        {u"input-default-bindings"_s, u"no"_s},
        {u"input-vo-keyboard"_s, u"no"_s},
        {u"input-terminal"_s, u"no"_s},
        {u"terminal"_s, u"no"_s},
        {u"vid"_s, u"no"_s},
        {u"idle"_s, u"yes"_s},
        {u"pause"_s, u"yes"_s},
        {u"keep-open"_s, u"yes"_s},
        {u"audio-display"_s, u"no"_s},
        {u"network-timeout"_s, u"5"_s},
        {u"scale"_s, u"bilinear"_s},
        {u"dscale"_s, u"bilinear"_s},
        {u"dither"_s, u"no"_s},
        {u"cache"_s, u"yes"_s},
        // In memory: without configuration files libmpv has no cache folder, and a disk
        // cache fails with an error line at every open.
        {u"cache-on-disk"_s, u"no"_s},
        {u"hr-seek"_s, u"yes"_s},
        {u"hr-seek-framedrop"_s, u"no"_s},
        {u"correct-downscaling"_s, u"no"_s},
        {u"linear-downscaling"_s, u"no"_s},
        {u"sigmoid-upscaling"_s, u"no"_s},
        {u"hdr-compute-peak"_s, u"no"_s},
        // A frame reaches the video surface at its display time, as the surface's render
        // never waits for it (see the video item).
        {u"video-timing-offset"_s, u"0"_s},
        {u"subs-fallback"_s, u"yes"_s},
        {u"subs-with-matching-audio"_s, u"yes"_s},
        {u"osc"_s, u"no"_s},
        {u"osd-level"_s, u"0"_s},
        {u"demuxer-max-bytes"_s, buffer},
        {u"demuxer-max-back-bytes"_s, buffer},
        {u"vo"_s, configuration.videoOutput},
        {u"demuxer-lavf-o"_s, u"seg_max_retry=5,strict=experimental,protocol_whitelist=["_s
                + protocolWhitelist(MediaOrigin::catalogue) + u"]"_s},
        {u"sub-ass"_s, u"no"_s},
        {u"sub-visibility"_s, u"no"_s},
        {u"secondary-sub-visibility"_s, u"no"_s},
        // libmpv takes any certificate by default; an https address carries the account's
        // credentials, so its server must prove it is the one named (HLS segments too: the
        // network options reach every connection a demuxer opens).
        {u"tls-verify"_s, u"yes"_s},
        {u"tls-ca-file"_s, configuration.tlsCaFile},
    };
    options.append(configuration.engineOptions);
    return options;
}

QList<Setting> perOpen(bool live, qint64 bufferSizeMB, MediaOrigin origin)
{
    auto pick = [live](const char16_t *liveValue, const char16_t *otherValue) {
        return QString::fromUtf16(live ? liveValue : otherValue);
    };
    return {
        {u"hwdec"_s, u"auto"_s},
        {u"scale"_s, u"spline36"_s},
        {u"cscale"_s, u"spline36"_s},
        {u"dscale"_s, u"mitchell"_s},
        {u"correct-downscaling"_s, u"yes"_s},
        {u"dither-depth"_s, u"auto"_s},
        {u"tone-mapping"_s, u"bt.2390"_s},
        {u"tone-mapping-mode"_s, u"hybrid"_s},
        // This libmpv knows only "yes" and "no" here (it refuses "auto" with a fatal line),
        // and "yes" runs the deinterlacer over every frame, progressive ones too: a softer
        // picture at twice the frame rate for the progressive streams most channels send.
        {u"deinterlace"_s, u"no"_s},
        {u"volume-max"_s, u"300"_s},
        {u"cache"_s, u"yes"_s},
        {u"cache-on-disk"_s, u"no"_s},
        {u"demuxer-max-bytes"_s, number(bufferBytes(bufferSizeMB, live))},
        {u"demuxer-max-back-bytes"_s, pick(u"0", u"25000000")},
        {u"demuxer-readahead-secs"_s, pick(u"5", u"10")},
        {u"network-timeout"_s, pick(u"10", u"15")},
        {u"stream-lavf-o"_s, u"reconnect=1,reconnect_streamed=1,reconnect_at_eof=1,reconnect_delay_max=5"_s},
        // A live stream arrives at its playing rate: every byte probed and every second
        // analysed is waited for before the first picture, so live items probe little.
        {u"demuxer-lavf-probesize"_s, pick(u"32768", u"5000000")},
        {u"demuxer-lavf-analyzeduration"_s, pick(u"0.1", u"5")},
        {u"demuxer-lavf-probe-info"_s, u"yes"_s},
        {u"aid"_s, u"auto"_s},
        {u"cache-pause-initial"_s, u"no"_s},
        {u"demuxer-lavf-o"_s, demuxerLavfOptions(origin, live)},
        {u"video-sync"_s, u"audio"_s},
        {u"framedrop"_s, u"vo"_s},
        // Frame-threaded decoding holds back one frame per thread before the first picture
        // comes out, a frame time each on a live stream; other items decode with every core.
        {u"vd-lavc-threads"_s, pick(u"2", u"0")},
    };
}

bool isSoftwareRenderer(const QString &glRenderer)
{
    static const QStringList kSoftware = {u"llvmpipe"_s, u"softpipe"_s, u"swrast"_s, u"software rasterizer"_s,
                                          u"microsoft basic render driver"_s, u"gdi generic"_s,
                                          u"apple software renderer"_s};
    const QString name = glRenderer.toLower();
    for (const QString &software : kSoftware) {
        if (name.contains(software))
            return true;
    }
    return false;
}

QString onSoftwareSurface(const QString &name, const QString &value)
{
    if (name == u"scale"_s || name == u"cscale"_s || name == u"dscale"_s)
        return u"bilinear"_s;
    return value;
}

Setting audioBoostFilter(double boostDb)
{
    // libmpv 0.35 has no gain property of its own; its bridge to libavfilter takes the
    // filter's options by name.
    if (!std::isfinite(boostDb) || boostDb <= 0)
        return {u"af"_s, QString()};
    const double gain = std::min(boostDb, kMaxAudioBoostDb);
    return {u"af"_s, u"volume=volume="_s + QString::number(gain, 'f', 2) + u"dB"_s};
}
} // namespace PlayerStreamProperties

namespace PlayerStreamProperties {
bool hasExternalSubtitle(const QString &trackListJson, const QString &path)
{
    QCborValue list;
    try {
        list = Json::parse(QStringView(trackListJson));
    } catch (...) {
        return false;
    }
    if (!list.isArray())
        return false;
    const QUrl url(path);
    const QString local = url.isLocalFile() ? url.toLocalFile() : path;
    for (const QCborValue &entry : list.toArray()) {
        const QCborMap track = entry.toMap();
        if (track.value(u"type"_s).toString() != u"sub"_s || !track.value(u"external"_s).toBool())
            continue;
        const QString file = track.value(u"external-filename"_s).toString();
        if (file == path || file == local)
            return true;
    }
    return false;
}
} // namespace PlayerStreamProperties
