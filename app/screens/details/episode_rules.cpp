/*
 * Computes over the values passed in, turning missing or malformed input into a fallback instead
 * of an error. The progress functions read one position and duration pair. What resumeTarget()
 * returns is what railInitialIndex() takes to pick a card, and flattenOffset() with startIndex()
 * turns a season and position into an index in the flattened list.
 */
#include "screens/details/episode_rules.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

#include <QDate>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace EpisodeRules {

double progressShare(Progress progress)
{
    if (progress.durationMs <= 0)
        return 0;
    // Converted to double first, as integer division would give 0 for a part-watched episode. A
    // position past the end clamps to 1.
    return std::clamp(double(progress.positionMs) / double(progress.durationMs), 0.0, 1.0);
}

bool showsBar(Progress progress) { return progress.positionMs > 0 && progress.durationMs > 0; }

// Truncates, so two thirds reads as 66 and 100 appears only at the full duration.
int progressPercent(Progress progress) { return int(progressShare(progress) * 100); }

// For an hour, 57 minutes is the threshold: 3,420,000 * 100 equals 3,600,000 * 95.
bool watched(Progress progress)
{
    // Scaled rather than divided, so that exactly 95 % counts however a division would round.
    return progress.durationMs > 0
        && double(progress.positionMs) * 100.0 >= double(progress.durationMs) * double(kWatchedPercent);
}

QString fmtDate(const QString &text, const QLocale &locale)
{
    // Anchored at the start only, so a date followed by a time also matches; left(10) then cuts
    // the time off before parsing.
    static const QRegularExpression dayShape(u"^\\d{4}-\\d{2}-\\d{2}"_s);
    if (dayShape.match(text).hasMatch()) {
        const QDate day = QDate::fromString(text.left(10), u"yyyy-MM-dd"_s);
        return day.isValid() ? locale.toString(day, QLocale::ShortFormat) : text.left(4);
    }
    return text.size() < 4 ? text : text.left(4);
}

qint64 watchedDurationMs(const std::optional<QString> &durationText)
{
    // Needs two colons: "1:02:03" gives 3,723,000 ms, while "45:00" doesn't match and counts as an
    // hour.
    static const QRegularExpression clock(u"^(\\d+):(\\d+):(\\d+)"_s);
    if (!durationText)
        return kUnknownDurationMs;
    const QRegularExpressionMatch match = clock.match(*durationText);
    if (!match.hasMatch())
        return kUnknownDurationMs;
    bool okH = false, okM = false, okS = false;
    const qint64 h = match.captured(1).toLongLong(&okH);
    const qint64 m = match.captured(2).toLongLong(&okM);
    const qint64 s = match.captured(3).toLongLong(&okS);
    // Runs too long to be a time fall back to the hour rather than overflow.
    constexpr qint64 kLimit = std::numeric_limits<qint32>::max();
    // The flags catch digit runs too long for 64 bits. The limit on each part then keeps the
    // multiplication below within qint64.
    if (!okH || !okM || !okS || h > kLimit || m > kLimit || s > kLimit)
        return kUnknownDurationMs;
    return ((h * 3600) + (m * 60) + s) * 1000;
}

int flattenOffset(const QMap<int, QList<M3UChannel>> &seasons, int season, int position)
{
    if (!seasons.contains(season))
        return 0;
    qsizetype before = 0;
    // QMap iterates in ascending key order, so the loop can stop at the wanted season. With 10
    // episodes in season 1, season 2 position 3 gives 13.
    for (auto it = seasons.constBegin(); it != seasons.constEnd() && it.key() < season; ++it)
        before += it->size();
    return int(before) + position;
}

int startIndex(int offset, qsizetype size)
{
    // An empty list must leave here: std::clamp with an upper bound of -1 below its lower bound is
    // undefined.
    if (size <= 0)
        return 0;
    return std::clamp(offset, 0, int(size) - 1);
}

std::optional<DetailFormat::EpisodeRef> resumeTarget(const QMap<int, QList<M3UChannel>> &seasons,
                                                     std::optional<DetailFormat::EpisodeRef> lastWatched,
                                                     Progress progress)
{
    if (!lastWatched || !seasons.contains(lastWatched->season))
        return std::nullopt;
    // The saved position may not fit the current list: position 5 in a season of 5 episodes is
    // rejected before continueTarget() sees it.
    if (lastWatched->position < 0 || lastWatched->position >= seasons.value(lastWatched->season).size())
        return std::nullopt;
    return DetailFormat::continueTarget(seasons, *lastWatched, progress.positionMs, progress.durationMs);
}

int railInitialIndex(std::optional<DetailFormat::EpisodeRef> target, int selectedSeason)
{
    return target && target->season == selectedSeason ? target->position : 0;
}

QString railSubtitle(const std::optional<TmdbEpisode> &meta, const std::optional<QString> &durationText,
                     const std::function<QString(const QString &)> &formatDate)
{
    QStringList parts;
    if (meta && meta->airDate && meta->airDate->size() >= 10)
        parts.append(formatDate ? formatDate(*meta->airDate) : *meta->airDate);
    // A TMDB runtime of 0 counts as missing and lets the episode's own text step in.
    if (meta && meta->runtime && *meta->runtime > 0)
        parts.append(l10n().min(*meta->runtime));
    else if (durationText && !durationText->isEmpty())
        parts.append(l10n().min(*durationText));
    return parts.join(u" · "_s);
}

} // namespace EpisodeRules
