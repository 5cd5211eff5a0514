#pragma once

#include "catalogue/channel_state.h"
#include "metadata/tmdb_models.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class EpisodeStillService;
class SeriesNameIndex;
class TmdbService;

// The picture and TMDB record of a title the user has started: an episode is tied back to
// its series (whose record the catalogue holds), its own still is preferred, and a started
// movie without a record gets one background match per run of the application. Used by the
// continue-watching row, the player's watch-next poster and the TV home channel.
class ContinueWatchingArt {
public:
    using Seasons = QMap<int, QList<M3UChannel>>;
    // Seasons fetched from the provider during this run, by series id. The published
    // catalogue is immutable, so they are kept beside it and read wherever a series'
    // seasons are asked for.
    using FetchedSeasons = QHash<QString, Seasons>;
    // A TMDB match of a playlist title ("movie" or "tv") with an optional year.
    using Match = std::function<QCoro::Task<std::optional<TmdbContent>>(QString name, QString type,
                                                                        std::optional<QString> year)>;
    // Stores a record under an item key (ChannelNotifier::updateTmdbData).
    using Store = std::function<void(const QString &key, const TmdbContent &record)>;

    struct Dependencies {
        TmdbService *tmdb = nullptr;            // image addresses; none: the item's own logo
        EpisodeStillService *stills = nullptr;  // episode stills; none: no stills
        Match match;                            // none: movies are never matched
    };
    explicit ContinueWatchingArt(Dependencies dependencies);
    ~ContinueWatchingArt();
    ContinueWatchingArt(const ContinueWatchingArt &) = delete;
    ContinueWatchingArt &operator=(const ContinueWatchingArt &) = delete;

    // The seasons of a series: those fetched for its id this run, else its own.
    static const Seasons &seasonsOf(const TVSeries &series, const FetchedSeasons *fetched);

    // The series an item may belong to: those named like its group, then those named like
    // itself, each once; series with loaded seasons first, else in that order.
    static std::vector<const TVSeries *> findSeriesCandidates(const SeriesNameIndex &index, const M3UChannel &item,
                                                              const FetchedSeasons *fetched = nullptr);
    static const TVSeries *findSeries(const SeriesNameIndex &index, const M3UChannel &item,
                                      const FetchedSeasons *fetched = nullptr);

    // The record under the item's key; for an episode without one, its series' record.
    static std::optional<TmdbContent> tmdbFor(const ChannelState &state, const SeriesNameIndex &index,
                                              const M3UChannel &item);

    // The episode's still, else the record's backdrop at `backdropSize` (else its poster at
    // "w500"), else the item's logo. "w300" asks for a w300 still, any other size for the
    // original.
    QString imageUrl(const ChannelState &state, const SeriesNameIndex &index, const M3UChannel &item,
                     const QString &backdropSize = QStringLiteral("w300")) const;
    // Loads the season of an episode's still; true when this call made it available.
    QCoro::Task<bool> warmEpisodeStill(const ChannelState &state, const SeriesNameIndex &index, const M3UChannel &item);
    // imageUrl at "w780" once the episode's still is loaded (the player's watch-next poster).
    QCoro::Task<QString> imageUrlAsync(ChannelState state, std::shared_ptr<const SeriesNameIndex> index,
                                       M3UChannel item);

    // Starts one TMDB match of a started movie that has no record: never twice at once,
    // never again in this run once it found nothing or failed.
    void ensureMovieMatch(const ChannelState &state, const M3UChannel &item, Store store);
    bool isMatching(const QString &url) const { return m_inFlight.contains(url); }
    bool hasFailed(const QString &url) const { return m_failed.contains(url); }

private:
    QCoro::Task<void> matchMovie(M3UChannel item, Store store);

    Dependencies m_deps;
    QSet<QString> m_inFlight;
    QSet<QString> m_failed;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
