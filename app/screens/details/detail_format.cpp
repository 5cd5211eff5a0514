/*
 * Turns raw ratings, times, counts, dates and season lists into the labels, colours and positions
 * a detail page shows. The functions keep no state between calls; wording that can be translated
 * comes from `l10n()`. Where a value is missing or out of range, the functions returning an
 * optional give none.
 */
#include "screens/details/detail_format.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace DetailFormat {

namespace {

// The share, expected within 0 to 1, becomes the top byte: 0.14 gives 36 (0x24). The mask clears
// that byte in `rgb` first, so the two cannot mix.
quint32 withAlpha(quint32 rgb, double share)
{
    return (quint32(std::lround(share * 255)) << 24) | (rgb & 0xFFFFFFu);
}

} // namespace

QList<Star> stars(double rating)
{
    // Halving maps ten points to five stars, and a remainder never rounds up to a full star: 7.8
    // gives 3.9, so three filled, one half, one outlined.
    const double s = std::clamp(rating / 2, 0.0, 5.0);
    const int full = int(std::floor(s));
    const bool half = s - full >= 0.5;
    QList<Star> out;
    for (int i = 0; i < 5; ++i)
        out.append(i < full ? Star::filled : (i == full && half ? Star::half : Star::outlined));
    return out;
}

std::optional<QString> ratingText(std::optional<double> rating)
{
    // The negated comparison also turns away NaN, which `<= 0` would let through.
    if (!rating || !(*rating > 0))
        return std::nullopt;
    return QString::number(*rating, 'f', 1);
}

ChipColours chipColours(const QString &label)
{
    if (label == u"4K" || label == u"8K")
        return {withAlpha(0xFFC53D, 0.14), withAlpha(0xFFC53D, 0.85), 0xFFFFE08A};
    if (label == u"3D")
        return {withAlpha(0x5AC8FA, 0.14), withAlpha(0x5AC8FA, 0.85), 0xFFBFEBFF};
    return {withAlpha(0xFFFFFF, 0.08), withAlpha(0xFFFFFF, 0.45), 0xFFFFFFFF};
}

std::optional<double> progressShare(qint64 positionMs, qint64 durationMs)
{
    if (positionMs <= 0 || durationMs <= 0)
        return std::nullopt;
    // A position past the end is clamped to 1.0 and so falls to the upper limit below.
    const double share = std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
    if (share < 0.02 || share > 0.95)
        return std::nullopt;
    return share;
}

QString remainingLabel(qint64 remainingMs)
{
    const qint64 ms = std::max<qint64>(0, remainingMs);
    const qint64 hours = ms / 3'600'000;
    // Whole minutes less those already counted as hours: 3,900,000 ms is 65 minutes, so 1 hour and
    // 5.
    const qint64 minutes = ms / 60'000 - 60 * hours;
    return hours >= 1 ? l10n().hMLeft(hours, minutes) : l10n().mLeft(minutes);
}

std::optional<QString> runtimeText(std::optional<qint64> minutes)
{
    if (!minutes || *minutes <= 0)
        return std::nullopt;
    const qint64 h = *minutes / 60;
    const qint64 m = *minutes % 60;
    if (h > 0 && m > 0)
        return l10n().hM(h, m);
    // At least one part is zero here, and never both, since the total is 1 or more.
    return h == 0 ? l10n().m(m) : l10n().h(h);
}

QString voteCount(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    return QString::number(double(count) / 1000.0, 'f', 1) + u'K';
}

QString ratingLabel(std::optional<qint64> votes)
{
    if (!votes || *votes < 1)
        return u"TMDB"_s;
    return l10n().tmdbVotes(voteCount(*votes));
}

std::optional<QString> summaryYear(const std::optional<QString> &releaseDate)
{
    if (!releaseDate || releaseDate->size() < 4)
        return std::nullopt;
    const QString piece = releaseDate->section(u'-', 0, 0).section(u' ', 0, 0);
    if (piece.size() < 4)
        return std::nullopt;
    return piece.left(4);
}

EpisodeRef continueTarget(const QMap<int, QList<M3UChannel>> &seasons, EpisodeRef lastWatched, qint64 positionMs,
                          qint64 durationMs)
{
    // An unknown duration counts as unfinished.
    if (durationMs <= 0 || durationMs - positionMs > kFinishedLeftMs)
        return lastWatched;
    // The episodes from the last-watched one on, in season order.
    const QList<M3UChannel> own = seasons.value(lastWatched.season);
    std::optional<QString> nextUrl;
    if (lastWatched.position + 1 < own.size()) {
        nextUrl = own.at(lastWatched.position + 1).url();
    } else {
        // `upperBound` starts at the first season numbered above the watched one; empty seasons
        // are passed over.
        for (auto it = seasons.upperBound(lastWatched.season); it != seasons.constEnd() && !nextUrl; ++it) {
            if (!it->isEmpty())
                nextUrl = it->first().url();
        }
    }
    if (!nextUrl)
        return lastWatched;
    for (auto it = seasons.constBegin(); it != seasons.constEnd(); ++it) {
        for (int i = 0; i < it->size(); ++i) {
            if (it->at(i).url() == *nextUrl)
                return {it.key(), i};
        }
    }
    // The URL came from these same seasons, so the search above finds it first.
    return lastWatched;
}

} // namespace DetailFormat
