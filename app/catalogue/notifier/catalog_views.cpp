/*
 * Keeps the movie list and the newest-first rows in step with the notifier's state. Each
 * `stateChanged` compares the published list pointers with those held from the last pass, and only
 * a replaced list is filtered or sorted again and announced.
 */
#include "catalogue/notifier/catalog_views.h"

#include "catalogue/notifier/channel_provider.h"
#include "catalogue/notifier/sort_modes.h"

CatalogViews::CatalogViews(ChannelNotifier &notifier, QObject *parent) : QObject(parent), m_notifier(notifier)
{
    // Runs before the connection, so the getters never hand out null lists.
    update();
    connect(&notifier, &ChannelNotifier::stateChanged, this, &CatalogViews::update);
}

ChannelList CatalogViews::moviesOf(const ChannelList &channels)
{
    auto movies = std::make_shared<std::vector<M3UChannel>>();
    for (const M3UChannel &item : *channels) {
        if (item.type() == StreamType::movie)
            movies->push_back(item);
    }
    return movies;
}

ChannelList CatalogViews::newestMovies(const ChannelList &movies, const RatingIndex *ratings)
{
    // An empty catalogue gives an empty list, not null.
    if (movies->empty())
        return std::make_shared<const std::vector<M3UChannel>>();
    return SortModeExtension::apply(SortMode::newestFirst, *movies, false, ratings, kRecentLimit);
}

SeriesList CatalogViews::newestSeries(const SeriesList &series, const RatingIndex *ratings)
{
    if (series->empty())
        return std::make_shared<const std::vector<TVSeries>>();
    return SortModeExtension::apply(SortMode::newestFirst, *series, true, ratings, kRecentLimit);
}

void CatalogViews::update()
{
    const ChannelState &state = m_notifier.state();
    // Holding the old list also keeps its address from being reused by a new one, which would pass
    // for unchanged.
    if (!m_movies || state.allChannels != m_channels) {
        m_channels = state.allChannels;
        m_movies = moviesOf(m_channels);
        m_recentMovies = newestMovies(m_movies);
        ++m_movieCount;
        // Slots run here still see the previous series row.
        emit moviesChanged();
    }
    if (!m_recentSeries || state.allSeries != m_series) {
        m_series = state.allSeries;
        m_recentSeries = newestSeries(m_series);
        ++m_seriesCount;
        emit seriesChanged();
    }
}
