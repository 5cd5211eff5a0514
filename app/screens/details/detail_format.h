#pragma once

#include "catalogue/channel.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>
#include <optional>

// The rules both detail pages show their state by: the layout, the rating stars and chip
// tints, the watch progress, the running time, vote counts, the summary year and the
// series' continue target. Pure; the view-models and their tests share them.
namespace DetailFormat {

// The lean-back layout: TV mode, or a desktop window at least 900 logical pixels wide.
constexpr double kLeanBackWidth = 900;
inline bool leanBack(bool tvMode, double windowWidth) { return tvMode || windowWidth >= kLeanBackWidth; }

// The five stars of a rating on TMDB's ten-point scale.
enum class Star { filled, half, outlined };
QList<Star> stars(double rating);
// The rating with exactly one decimal ("8.0"); none for a rating of 0 or below.
std::optional<QString> ratingText(std::optional<double> rating);

// A quality chip's colours (0xAARRGGBB): gold for "4K" and "8K", blue for "3D", white else.
struct ChipColours {
    quint32 fill;
    quint32 border;
    quint32 text;
    bool operator==(const ChipColours &) const = default;
};
ChipColours chipColours(const QString &label);

// The share watched, shown between 2 % and 95 % (both included); none otherwise, also
// without a position or duration.
std::optional<double> progressShare(qint64 positionMs, qint64 durationMs);
// "1h 5m left" or "59m left" (seconds dropped; a negative time counts as 0).
QString remainingLabel(qint64 remainingMs);
// "2h 16m", "2h" or "45m"; none for no runtime or one of 0 minutes or less.
std::optional<QString> runtimeText(std::optional<qint64> minutes);
// Below 1,000 the number as it is; else thousands with one decimal and "K" (1234: "1.2K").
QString voteCount(qint64 count);
// The rating badge's label: "TMDB", or "TMDB • 1.2K votes" with at least one vote.
QString ratingLabel(std::optional<qint64> votes);
// The year of the summary line, for movies and series alike: of a release date of at least
// 4 characters, the part before the first "-", of that the part before the first blank, its
// first four characters when it has as many ("20-01-2008" gives none, not "20-0").
std::optional<QString> summaryYear(const std::optional<QString> &releaseDate);

// Where the series' play button starts.
struct EpisodeRef {
    int season = 0;
    int position = 0;
    bool operator==(const EpisodeRef &) const = default;
};
// The watched last episode moves on to the next one (in the seasons' key order, found by
// URL in the first season holding it) when at most 60,000 ms of it are left; the last
// episode of all stays.
EpisodeRef continueTarget(const QMap<int, QList<M3UChannel>> &seasons, EpisodeRef lastWatched, qint64 positionMs,
                          qint64 durationMs);
constexpr qint64 kFinishedLeftMs = 60'000;

} // namespace DetailFormat
