/*
 * Builds the first catalogue state, derives later ones from it and compares them. A new state
 * starts as a copy that shares the old lists, then takes the fields a Changes object gives; the
 * old state stays as it was. The constructor fills the pointer fields and copyWith skips null
 * ones, so liveNumberOf can dereference its table unchecked. A field added to the struct must also
 * be handled in copyWith and operator==, or its changes get lost or go unnoticed.
 */
#include "catalogue/channel_state.h"

namespace {
// Makes a new object on each call, so two separately constructed states compare unequal, while a
// copy equals its source.
template <typename T>
std::shared_ptr<const T> empty()
{
    return std::make_shared<const T>();
}

// Null means omitted. An empty list is a non-null pointer, so giving one does replace the field.
template <typename Field>
void take(Field &field, const Field &given)
{
    if (given)
        field = given;
}

// First match of a linear scan, or null when there is none or the list pointer is null. The result
// points into the shared list and is valid only while something holds that list.
template <typename Categories>
auto *findIn(const Categories &categories, const QString &name)
{
    using Entry = typename Categories::element_type::value_type;
    const Entry *found = nullptr;
    if (categories) {
        for (const Entry &category : *categories) {
            if (category.name == name) {
                found = &category;
                break;
            }
        }
    }
    return found;
}
} // namespace

const ChannelCategory *findCategory(const ChannelCategories &categories, const QString &name)
{
    return findIn(categories, name);
}

const SeriesCategory *findCategory(const SeriesCategories &categories, const QString &name)
{
    return findIn(categories, name);
}

ChannelState::ChannelState(QString message)
    : loadingMessage(std::move(message)),
      allChannels(empty<std::vector<M3UChannel>>()),
      allSeries(empty<std::vector<TVSeries>>()),
      liveByCategory(empty<std::vector<ChannelCategory>>()),
      orderedLiveChannels(empty<ChannelRefList>()),
      orderedLiveByCategory(empty<std::vector<ChannelCategory>>()),
      liveChannelNumbers(empty<LiveNumberTable>()),
      moviesByCategory(empty<std::vector<ChannelCategory>>()),
      seriesByCategory(empty<std::vector<SeriesCategory>>()),
      heroMovies(empty<ChannelRefList>()),
      heroSeries(empty<SeriesRefList>()),
      trendingMovies(empty<ChannelRefList>()),
      trendingSeries(empty<SeriesRefList>()),
      tmdbDataMapped(empty<QHash<QString, TmdbContent>>()),
      hiddenGroups(empty<QSet<QString>>()),
      historyItems(empty<std::vector<CatalogItem>>()),
      favoriteItems(empty<std::vector<CatalogItem>>()),
      recentlyAddedItems(empty<std::vector<CatalogItem>>())
{
}

ChannelState ChannelState::copyWith(const Changes &c) const
{
    ChannelState next = *this;
    // This tests for presence, not for the value: a given false is stored.
    if (c.isLoading)
        next.isLoading = *c.isLoading;
    if (c.loadingMessage)
        next.loadingMessage = *c.loadingMessage;
    take(next.allChannels, c.allChannels);
    take(next.allSeries, c.allSeries);
    take(next.liveByCategory, c.liveByCategory);
    take(next.orderedLiveChannels, c.orderedLiveChannels);
    take(next.orderedLiveByCategory, c.orderedLiveByCategory);
    take(next.liveChannelNumbers, c.liveChannelNumbers);
    take(next.moviesByCategory, c.moviesByCategory);
    take(next.seriesByCategory, c.seriesByCategory);
    take(next.heroMovies, c.heroMovies);
    take(next.heroSeries, c.heroSeries);
    take(next.trendingMovies, c.trendingMovies);
    take(next.trendingSeries, c.trendingSeries);
    take(next.tmdbDataMapped, c.tmdbDataMapped);
    if (c.tmdbRevision)
        next.tmdbRevision = *c.tmdbRevision;
    if (c.isBackgroundLoading)
        next.isBackgroundLoading = *c.isBackgroundLoading;
    if (c.isOfflineMode)
        next.isOfflineMode = *c.isOfflineMode;
    // Only the outer optional is tested, so an empty inner one passes and overwrites the old
    // message.
    if (c.errorMessage)
        next.errorMessage = *c.errorMessage;
    take(next.hiddenGroups, c.hiddenGroups);
    take(next.historyItems, c.historyItems);
    take(next.favoriteItems, c.favoriteItems);
    take(next.recentlyAddedItems, c.recentlyAddedItems);
    if (c.discoveredEpgUrl)
        next.discoveredEpgUrl = c.discoveredEpgUrl;
    if (c.uiRevision)
        next.uiRevision = *c.uiRevision;
    return next;
}

std::optional<qint64> ChannelState::liveNumberOf(const M3UChannel &channel) const
{
    // A channel's own number counts only while the whole table is empty. Once it is filled, a
    // channel with chno 7 but no entry gets no number rather than 7.
    if (liveChannelNumbers->isEmpty())
        return channel.chno();
    if (const std::optional<int> number = liveChannelNumbers->find(channel.key()))
        return *number;
    return std::nullopt;
}

// Shared pointers compare by address, so no list is walked, and a rebuilt list with equal content
// still counts as a change.
bool ChannelState::operator==(const ChannelState &o) const
{
    return isLoading == o.isLoading && loadingMessage == o.loadingMessage && allChannels == o.allChannels
        && allSeries == o.allSeries && liveByCategory == o.liveByCategory && orderedLiveChannels == o.orderedLiveChannels
        && orderedLiveByCategory == o.orderedLiveByCategory && liveChannelNumbers == o.liveChannelNumbers
        && moviesByCategory == o.moviesByCategory && seriesByCategory == o.seriesByCategory
        && heroMovies == o.heroMovies && heroSeries == o.heroSeries && trendingMovies == o.trendingMovies
        && trendingSeries == o.trendingSeries && tmdbDataMapped == o.tmdbDataMapped && tmdbRevision == o.tmdbRevision
        && isBackgroundLoading == o.isBackgroundLoading && isOfflineMode == o.isOfflineMode
        && errorMessage == o.errorMessage && hiddenGroups == o.hiddenGroups && historyItems == o.historyItems
        && favoriteItems == o.favoriteItems && recentlyAddedItems == o.recentlyAddedItems
        && discoveredEpgUrl == o.discoveredEpgUrl && uiRevision == o.uiRevision;
}
