#pragma once

#include "catalogue/channel.h"
#include "metadata/tmdb_models.h"
#include "screens/details/detail_format.h"

#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// The rules of the series page's seasons-and-episodes block: the progress of one episode,
// the watched mark, the date and running-time texts, where the whole-series player list
// starts and which episode the rail offers next. Pure; the page model and its tests share
// them.
namespace EpisodeRules {

// What the history boxes hold for one episode; missing entries read as 0.
struct Progress {
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    bool operator==(const Progress &) const = default;
};

// The share watched, clamped to 0..1; 0 without a duration.
double progressShare(Progress progress);
// The tile's bar: shown only when both the position and the duration are above 0; its red
// share in whole percent.
bool showsBar(Progress progress);
int progressPercent(Progress progress);
// Watched: a duration above 0 and at least 95 % of it played.
constexpr qint64 kWatchedPercent = 95;
bool watched(Progress progress);
// Started: a position above 0.
inline bool started(Progress progress) { return progress.positionMs > 0; }

// A date text as the block shows it: "YYYY-MM-DD…" that is a real day gives `locale`'s
// short date of it; one of that shape that is no day ("2023-13-45") its first four
// characters; any other text its first four characters, a text shorter than that itself.
QString fmtDate(const QString &text, const QLocale &locale);

// The length a watched mark stores when none is known: a duration text that begins with
// "h:m:s" gives that time; any other text (also a bare "42") one hour.
constexpr qint64 kUnknownDurationMs = 3'600'000;
qint64 watchedDurationMs(const std::optional<QString> &durationText);

// The index of (season, position) in the series flattened in ascending season order: the
// episodes of the seasons before it plus the position; 0 for a season the series lacks.
int flattenOffset(const QMap<int, QList<M3UChannel>> &seasons, int season, int position);
// The player's start index in a flattened list of `size` episodes.
int startIndex(int offset, qsizetype size);

// The episode the rail opens on: the last-watched episode, or the one after it when at
// most a minute of it is left (the one after found by URL in the first season holding it;
// the last episode of all stays). None when the last-watched episode is not in `seasons`.
std::optional<DetailFormat::EpisodeRef> resumeTarget(const QMap<int, QList<M3UChannel>> &seasons,
                                                     std::optional<DetailFormat::EpisodeRef> lastWatched,
                                                     Progress progress);
// The rail's first card for the selected season: the target's position when it lies in
// that season, else 0.
int railInitialIndex(std::optional<DetailFormat::EpisodeRef> target, int selectedSeason);

// A rail card's subtitle: the TMDB air date (when it has at least 10 characters) through
// `formatDate`, then the running time (TMDB's above 0, else the episode's own duration
// text), joined by " · "; empty without either.
QString railSubtitle(const std::optional<TmdbEpisode> &meta, const std::optional<QString> &durationText,
                     const std::function<QString(const QString &)> &formatDate);

} // namespace EpisodeRules
