/*
 * Builds the subtitle style from stored settings and holds the colour choices. fromSettings starts
 * from the schema's fallbacks and replaces one field at a time, so a damaged value costs just its
 * own field. Missing and null values stay silent, while a present but unusable one is logged.
 */
#include "playback/subtitle_style.h"

#include "platform/json.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
namespace S = Storage::Settings;

void logWrongKind(QLatin1StringView key, const QCborValue &value)
{
    logLine(u"Altyazı stili: %1 beklenmeyen türde, varsayılan kullanıldı (%2)"_s.arg(QString(key),
        Json::writeText(value).left(40)));
}
} // namespace

// Rounds halves away from zero: 6.5 shows as 7.
int SubtitleStyle::shownBottomPercent() const { return int(std::lround(bottomPercent)); }

SubtitleStyle SubtitleStyle::fromSettings(const Box *settings)
{
    SubtitleStyle style;
    style.bottomPercent = S::subtitleBottomPct.fallback;
    style.sizePercent = int(S::subtitleSizePercent.fallback);
    style.textArgb = S::subtitleTextColor.fallbackArgb;
    style.backgroundArgb = S::subtitleBackgroundColor.fallbackArgb;
    // Without a box the caller still gets a complete style, made of the fallbacks.
    if (!settings)
        return style;

    const QCborValue bottom = settings->get(QString(S::subtitleBottomPct.name));
    // Integers and doubles both count; 55 becomes 40, while NaN or infinity is logged and keeps
    // the fallback.
    if (bottom.isInteger() || bottom.isDouble()) {
        const double value = bottom.toDouble();
        if (std::isfinite(value))
            style.bottomPercent = std::clamp(value, 0.0, kMaxBottomPercent);
        else
            logWrongKind(S::subtitleBottomPct.name, bottom);
    } else if (!bottom.isUndefined() && !bottom.isNull()) {
        logWrongKind(S::subtitleBottomPct.name, bottom);
    }

    const QCborValue size = settings->get(QString(S::subtitleSizePercent.name));
    // Range-checked before narrowing to int; 0 or 1001 is logged, not clamped.
    if (size.isInteger() && size.toInteger() > 0 && size.toInteger() <= 1000)
        style.sizePercent = int(size.toInteger());
    else if (!size.isUndefined() && !size.isNull())
        logWrongKind(S::subtitleSizePercent.name, size);

    const auto colour = [&](QLatin1StringView key, quint32 &out) {
        const QCborValue value = settings->get(QString(key));
        // Checked in 64 bits before the cast, or 0x100000000 would wrap to 0.
        if (value.isInteger() && value.toInteger() >= 0 && value.toInteger() <= 0xFFFFFFFFLL)
            out = quint32(value.toInteger());
        else if (!value.isUndefined() && !value.isNull())
            logWrongKind(key, value);
    };
    colour(S::subtitleTextColor.name, style.textArgb);
    colour(S::subtitleBackgroundColor.name, style.backgroundArgb);
    return style;
}

const QList<quint32> &SubtitleStyle::textColours()
{
    static const QList<quint32> colours{0xFFFFFFFF, 0xFFFFEB3B, 0xFF4DD0E1, 0xFF9CCC65};
    return colours;
}

const QList<quint32> &SubtitleStyle::backgroundColours()
{
    // The top byte is alpha: fully transparent, 60 % black (0x99 is 153 of 255), opaque black.
    static const QList<quint32> colours{0x00000000, 0x99000000, 0xFF000000};
    return colours;
}
