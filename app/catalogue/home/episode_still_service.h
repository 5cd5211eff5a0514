#pragma once

#include "catalogue/channel.h"
#include "metadata/tmdb_models.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class Scheduler;
class TmdbService;
class OneShot;

// Series episodes' TMDB stills and names. Seasons are loaded one at a time and kept for the
// life of the process; the screens then ask synchronously while they build their tiles. A
// playlist episode meets its TMDB episode by the season and episode numbers of its name.
// Under a non-English interface TMDB's placeholder names ("3. Bölüm", "Episode 3") and
// empty overviews are filled from the English season.
class EpisodeStillService {
public:
    static constexpr qint64 kSeasonLimitMs = 20'000;

    struct Dependencies {
        TmdbService *tmdb = nullptr;
        Scheduler *scheduler = nullptr;
        std::function<QString()> apiLanguage; // the interface's TMDB language ("tr-TR")
    };
    explicit EpisodeStillService(Dependencies dependencies);
    ~EpisodeStillService();

    // A trimmed name that is a bare number, "<n>. Bölüm", or "Episode <n>" in one of the
    // interface languages.
    static bool isPlaceholderName(const QString &name);

    // Loads the season once; callers asking while it loads share the load. Season 0 (the
    // specials) and a missing record do nothing; a load that finds no episode is not kept.
    QCoro::Task<void> ensure(std::optional<TmdbContent> record, int season);
    bool isLoaded(const TmdbContent &record, int season) const;

    std::optional<QString> stillFor(const std::optional<TmdbContent> &record, int season, int episode,
                                    const QString &size = QStringLiteral("w300")) const;
    // The season and episode of a series item's name.
    static std::optional<std::pair<int, int>> seasonEpisodeOf(const M3UChannel &item);
    std::optional<QString> stillForChannel(const std::optional<TmdbContent> &record, const M3UChannel &item,
                                           const QString &size = QStringLiteral("w300")) const;
    // True only when this call made the item's season available: the card is built again then.
    QCoro::Task<bool> warmForChannel(std::optional<TmdbContent> record, M3UChannel item);
    std::optional<TmdbEpisode> metaFor(const std::optional<TmdbContent> &record, int season, int episode) const;
    // The episode's own name, trimmed; none for an empty or placeholder name.
    std::optional<QString> episodeTitle(const std::optional<TmdbContent> &record, int season, int episode) const;
    // The provider's number, else the name's, else the position in its season plus one.
    static int episodeNumber(const M3UChannel &item, int index, std::optional<int> providerNumber);
    std::optional<QString> backdropFor(const std::optional<TmdbContent> &record) const;

    // Every season's episodes in one row, seasons in ascending order, each item given its
    // still (or the series' backdrop) unless it has its own picture. Starts loading
    // `prefetchSeason` and the season after it.
    QList<M3UChannel> flatten(const QMap<int, QList<M3UChannel>> &seasons, const std::optional<TmdbContent> &record,
                              const std::function<std::optional<int>(const M3UChannel &)> &episodeNumOf = {},
                              std::optional<int> prefetchSeason = std::nullopt);

    // The English fill of a non-English season: pure, for tests.
    static QList<TmdbEpisode> fillFromEnglish(const QList<TmdbEpisode> &local, const QList<TmdbEpisode> &english);

private:
    static QString seasonKey(qint64 tvId, int season);
    QCoro::Task<QList<TmdbEpisode>> fetchSeason(qint64 tvId, int season);
    QCoro::Task<QList<TmdbEpisode>> episodesWithin(qint64 tvId, int season, QString language);

    struct Load;
    Dependencies m_deps;
    QHash<QString, QHash<qint64, QString>> m_stills;
    QHash<QString, QHash<qint64, TmdbEpisode>> m_episodes;
    QHash<QString, std::shared_ptr<Load>> m_inFlight;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
