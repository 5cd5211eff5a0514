/*
 * Turns download items into the rows and short texts of a downloads list, keeping no state between
 * calls. Both list functions recognise an episode only by parsing its name through `episodeOf`, so
 * the series text it returns is the key that ties a series row to its episodes. The text helpers
 * work on plain numbers and clamp out-of-range input.
 */
#include "playback/downloads/downloads_list.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace DownloadsList {

std::optional<EpisodeName> episodeOf(const QString &name)
{
    // The greedy first group makes the last matching suffix count: "A - S1E2 - S3E4" gives series
    // "A - S1E2", season 3, episode 4.
    static const QRegularExpression kEpisode(u"^(.*) - S(\\d+)E(\\d+)$"_s);
    const QRegularExpressionMatch match = kEpisode.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool seasonOk = false;
    bool episodeOk = false;
    EpisodeName episode{match.captured(1), match.captured(2).toInt(&seasonOk), match.captured(3).toInt(&episodeOk)};
    if (!seasonOk || !episodeOk)
        return std::nullopt; // digits beyond an int: not a name we made
    return episode;
}

QList<Row> overview(const QList<DownloadItem> &items)
{
    QMap<QString, Row> series; // QString's order is by UTF-16 code units: case-sensitive
    QList<Row> singles;
    for (const DownloadItem &item : items) {
        const auto episode = episodeOf(item.name);
        if (!episode) {
            Row row;
            row.item = item;
            singles.append(row);
            continue;
        }
        // Creates a default row at the series' first episode and returns the same row for later
        // ones, so the counts accumulate.
        Row &row = series[episode->series];
        row.isSeries = true;
        row.seriesName = episode->series;
        if (item.status == u"completed"_s)
            ++row.completed;
        if (item.status == u"downloading"_s || item.status == u"queued"_s)
            row.active = true;
        // Episodes without a logo are passed over until one has it.
        if (row.logo.isEmpty())
            row.logo = item.logo;
    }
    QList<Row> rows = series.values();
    rows += singles;
    return rows;
}

QList<DownloadItem> episodes(const QList<DownloadItem> &items, const QString &series)
{
    QList<std::pair<qint64, DownloadItem>> found;
    for (const DownloadItem &item : items) {
        const auto episode = episodeOf(item.name);
        // Widened before multiplying, so a large season cannot overflow an int. S2E5 sorts as
        // 2005.
        if (episode && episode->series == series)
            found.append({qint64(episode->season) * 1000 + episode->episode, item});
    }
    // Stable, so items with equal keys keep their order from `items`.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<DownloadItem> result;
    for (const auto &[order, item] : found)
        result.append(item);
    return result;
}

QString percentText(double progress)
{
    const double clamped = std::clamp(progress, 0.0, 1.0);
    // The small addend offsets binary rounding: 0.29 * 100 comes out just below 29 and would
    // otherwise show as 28.
    return u"%"_s + QString::number(int(std::floor(clamped * 100.0 + 1e-9)));
}

QString megabytesText(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

QString runningTimeText(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const auto two = [](qint64 value) { return QString::number(value).rightJustified(2, u'0'); };
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    if (hours == 0)
        return two(minutes) + u':' + two(rest);
    return two(hours) + u':' + two(minutes) + u':' + two(rest);
}

std::optional<int> watchedPercent(qint64 positionMs, qint64 durationMs)
{
    if (positionMs == 0 || durationMs == 0)
        return std::nullopt;
    // A position past the end gives 100.
    return int(std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0) * 100.0);
}

} // namespace DownloadsList
