/*
 * Reads the engine's properties and words them for the stats panel. read starts one lookup per
 * fact, awaits them all and passes the texts to formatted, which builds the rows with the format
 * functions. A lookup that finds nothing yields kNotAvailable, and the format functions test for
 * that text, so a missing fact travels through as an ordinary value and no error path is needed.
 */
#include "playback/playback_stats.h"

#include "platform/json.h"
#include "playback/player_engine.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace PlaybackStats {
namespace {
// None for a text that is not a number, which the bitrate and frame rate formatters take as a sign
// to hand the text back unchanged.
std::optional<double> statsNumberOf(const QString &text)
{
    return Json::lenientDouble(QCborValue(text));
}

// One decimal is kept: 1260 ms reads "1.3" and 40 ms reads "0.0".
QString statsSeconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); }
} // namespace

QString formatBitrate(const QString &text)
{
    const std::optional<double> bits = statsNumberOf(text);
    if (!bits || *bits <= 0)
        return text;
    // A kilobit is 1000 bits here, and the result is rounded to the nearest whole one, so a
    // reading of 400 becomes "0 kbps".
    return QString::number(std::llround(*bits / 1000.0)) + u" kbps"_s;
}

QString formatFps(const QString &text)
{
    // Zero counts as a number here, unlike in formatBitrate: a reading of 0 gives "0.00".
    const std::optional<double> fps = statsNumberOf(text);
    if (!fps)
        return text;
    return QString::number(*fps, 'f', 2);
}

QString formatResolution(const QString &width, const QString &height)
{
    // One unknown side makes the whole size unknown, so a row such as "1920xN/A" cannot appear.
    if (width == kNotAvailable || height == kNotAvailable)
        return kNotAvailable;
    return width + u'x' + height;
}

QString formatAudioCodec(const QString &codec, const QString &channels)
{
    if (channels == kNotAvailable)
        return codec;
    return codec + u" ("_s + channels + u" ch)"_s;
}

QString formatCache(const QString &cacheDuration, const QString &cacheStateJson)
{
    if (!cacheDuration.isEmpty() && cacheDuration != kNotAvailable)
        return cacheDuration + u" s"_s;
    if (!cacheStateJson.isEmpty() && cacheStateJson != kNotAvailable) {
        QCborValue state;
        try {
            state = Json::parse(QStringView(cacheStateJson));
        } catch (...) {
            return kNotAvailable; // not the node libmpv describes
        }
        // A document that is not a map becomes an empty map here, so the member is simply
        // undefined and no exception arises.
        const QCborValue seconds = state.toMap().value(u"cache-duration"_s);
        const std::optional<double> duration = Json::lenientDouble(seconds);
        // The parsed number only decides whether the value is usable; the text shown is taken from
        // the member itself, without rounding.
        if (duration && *duration >= 0)
            return Json::textOf(seconds).value_or(kNotAvailable) + u" s"_s;
    }
    return kNotAvailable;
}

QString rebufferSummary(int count, qint64 lastMs, qint64 totalMs)
{
    if (count == 0)
        return u"—"_s;
    return QString::number(count) + u" × · "_s + statsSeconds(lastMs) + u"s · Σ "_s + statsSeconds(totalMs) + u's';
}

// Names are tried one at a time, and the next is asked for only after the previous one came back
// empty or failed. The list is taken by value because the coroutine can outlast the caller's
// temporary; the player is a reference and must stay alive until the task ends.
QCoro::Task<QString> propertyOrFallback(Player &player, QStringList names)
{
    for (const QString &name : names) {
        try {
            const QString value = co_await player.getProperty(name);
            if (!value.isEmpty())
                co_return value;
        } catch (...) {
            // An unreadable property is one without a value: try the next.
        }
    }
    co_return kNotAvailable;
}

// Outside the coroutine: GCC cannot keep a braced list's array in a coroutine frame.
Values formatted(const QString &width, const QString &height, const QString &fps, const QString &bitrate,
                 const QString &dropped, const QString &videoCodec, const QString &audioCodec,
                 const QString &channels, const QString &cacheDuration, const QString &cacheState)
{
    return Values{
        qMakePair(u"resolution"_s, formatResolution(width, height)),
        qMakePair(u"fps"_s, formatFps(fps)),
        qMakePair(u"bitrate"_s, formatBitrate(bitrate)),
        qMakePair(u"dropped"_s, dropped),
        qMakePair(u"videoCodec"_s, videoCodec),
        qMakePair(u"audioCodec"_s, formatAudioCodec(audioCodec, channels)),
        qMakePair(u"cache"_s, formatCache(cacheDuration, cacheState)),
    };
}

QCoro::Task<Values> read(Player &player)
{
    // Started before the first wait, so the nine reads are in libmpv's queue together.
    auto videoCodec = propertyOrFallback(player, QStringList() << u"video-codec"_s << u"hwdec-current"_s);
    auto width = propertyOrFallback(player, QStringList() << u"width"_s << u"video-params/w"_s);
    auto height = propertyOrFallback(player, QStringList() << u"height"_s << u"video-params/h"_s);
    auto fps = propertyOrFallback(player, QStringList() << u"estimated-vf-fps"_s << u"container-fps"_s);
    auto bitrate = propertyOrFallback(player, QStringList() << u"video-bitrate"_s);
    auto dropped = propertyOrFallback(player, QStringList() << u"frame-drop-count"_s << u"decoder-frame-drop-count"_s);
    auto cache = propertyOrFallback(player, QStringList() << u"demuxer-cache-duration"_s);
    auto audioCodec = propertyOrFallback(player, QStringList() << u"audio-codec"_s);
    auto channels = propertyOrFallback(player, QStringList() << u"audio-params/channel-count"_s);

    // Every lookup is already under way, so the order of these waits does not change the result.
    // Each task must still be awaited, since its text is available only through it.
    const QString videoCodecText = co_await videoCodec;
    const QString widthText = co_await width;
    const QString heightText = co_await height;
    const QString fpsText = co_await fps;
    const QString bitrateText = co_await bitrate;
    const QString droppedText = co_await dropped;
    const QString cacheText = co_await cache;
    const QString audioCodecText = co_await audioCodec;
    const QString channelsText = co_await channels;
    // The second source of the cache row only when the first has nothing: no tenth read a
    // second on streams that publish the duration.
    QString cacheState;
    if (cacheText == kNotAvailable)
        cacheState = co_await propertyOrFallback(player, QStringList() << u"demuxer-cache-state"_s);

    // An N/A duration is passed as an empty text; formatCache treats both alike and goes on to the
    // state document. When the duration is known, cacheState is empty and is not looked at.
    co_return formatted(widthText, heightText, fpsText, bitrateText, droppedText, videoCodecText, audioCodecText,
                        channelsText, cacheText == kNotAvailable ? QString() : cacheText, cacheState);
}
} // namespace PlaybackStats
