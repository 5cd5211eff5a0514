#pragma once

#include "playback/downloads/download_item.h"

#include <QList>
#include <QString>
#include <optional>

// What the downloads tab shows of `DownloadService::items`, as pure functions: episodes
// grouped behind their series, rows ordered, and the texts of a row's status line.
namespace DownloadsList {

// "<series> - S<season>E<episode>" exactly as the series detail screen names an episode
// download (case-sensitive, the whole name).
struct EpisodeName {
    QString series;
    int season = 0;
    int episode = 0;
};
std::optional<EpisodeName> episodeOf(const QString &name);

struct Row {
    bool isSeries = false;
    QString seriesName;     // series rows
    int completed = 0;      // series rows: episodes completed
    bool active = false;    // series rows: one of them downloading or queued
    QString logo;           // series rows: the first episode logo there is
    DownloadItem item;      // item rows
    bool operator==(const Row &) const = default;
};

// The overview: one row per series, by name in character-code order, then every other item
// in `items` order.
QList<Row> overview(const QList<DownloadItem> &items);
// The episodes of one series, by season × 1000 + episode.
QList<DownloadItem> episodes(const QList<DownloadItem> &items, const QString &series);

// "%" and the whole percentage, the fraction dropped ("%45" for 0.456).
QString percentText(double progress);
// Bytes in MB with one decimal ("12.3").
QString megabytesText(qint64 bytes);
// "MM:SS" below an hour, "HH:MM:SS" from one hour on.
QString runningTimeText(qint64 seconds);
// Whole percent of a completed item watched, or none when position or duration is 0.
std::optional<int> watchedPercent(qint64 positionMs, qint64 durationMs);

} // namespace DownloadsList
