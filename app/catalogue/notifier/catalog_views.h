#pragma once

#include "catalogue/channel_state.h"

#include <QObject>

class ChannelNotifier;
class RatingIndex;

// The derived lists of the published catalogue: the movies in catalogue order and the 30
// newest movies and series. Each follows only the list it reads (by identity), so revisions,
// flags and TMDB data never re-sort the rows.
class CatalogViews : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecentLimit = 30;

    explicit CatalogViews(ChannelNotifier &notifier, QObject *parent = nullptr);

    const ChannelList &movieChannels() const { return m_movies; }
    const ChannelList &recentMovies() const { return m_recentMovies; }
    const SeriesList &recentSeries() const { return m_recentSeries; }

    // How often each was computed (a recomputation that is not needed is a bug).
    int movieRecomputeCount() const { return m_movieCount; }
    int seriesRecomputeCount() const { return m_seriesCount; }

    static ChannelList moviesOf(const ChannelList &channels);
    static ChannelList newestMovies(const ChannelList &movies, const RatingIndex *ratings = nullptr);
    static SeriesList newestSeries(const SeriesList &series, const RatingIndex *ratings = nullptr);

signals:
    void moviesChanged();
    void seriesChanged();

private:
    void update();

    ChannelNotifier &m_notifier;
    ChannelList m_channels;
    SeriesList m_series;
    ChannelList m_movies;
    ChannelList m_recentMovies;
    SeriesList m_recentSeries;
    int m_movieCount = 0;
    int m_seriesCount = 0;
};
