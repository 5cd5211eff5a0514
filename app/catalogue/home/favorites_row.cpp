/*
 * Finds a profile's favourites in the catalogue by hash lookup. build walks both lists once and
 * records the first and last position of each key, and rowOf turns the profile's box keys into
 * positions and those into items. Positions only fit the lists they were taken from, so isFor has
 * to hold before rowOf gets the index.
 */
#include "catalogue/home/favorites_row.h"

#include "storage/item_key.h"

namespace FavoritesRow {

std::shared_ptr<const Index> build(const ChannelList &channels, const SeriesList &series)
{
    auto index = std::make_shared<Index>();
    index->channels = channels;
    index->series = series;
    index->channelSlots.reserve(qsizetype(channels->size()));
    for (qsizetype i = 0; i < qsizetype(channels->size()); ++i) {
        // A new slot starts at -1, so `first` is set once while `last` moves on: a key at
        // positions 2, 5 and 9 ends as 2 and 9.
        Index::Slot &slot = index->channelSlots[(*channels)[size_t(i)].key()];
        if (slot.first < 0)
            slot.first = i;
        slot.last = i;
    }
    index->seriesSlots.reserve(qsizetype(series->size()));
    for (qsizetype i = 0; i < qsizetype(series->size()); ++i) {
        Index::Slot &slot = index->seriesSlots[seriesKeyOf((*series)[size_t(i)])];
        if (slot.first < 0)
            slot.first = i;
        slot.last = i;
    }
    return index;
}

bool isFor(const Index &index, const ChannelList &channels, const SeriesList &series)
{
    // Expiry is tested first because an expired pointer locks to null and would equal a null list.
    return !index.channels.expired() && !index.series.expired() && index.channels.lock() == channels
        && index.series.lock() == series;
}

CatalogItems rowOf(const Index &index, const ChannelList &channels, const SeriesList &series, const QStringList &boxKeys,
                   const QString &profileId, const QSet<QString> &hidden)
{
    const QString prefix = profileId + u'_';
    std::vector<CatalogItem> row;
    for (const QString &boxKey : boxKeys) {
        if (!boxKey.startsWith(prefix))
            continue;
        const QString rest = boxKey.sliced(prefix.size());
        const auto channel = index.channelSlots.constFind(ItemKey::forUrl(rest));
        // The first item with the key decides on the URL and the hidden group, the last one is
        // shown. A hidden channel ends the search, so no series is tried for its key.
        if (channel != index.channelSlots.constEnd() && !(*channels)[size_t(channel->first)].url().isEmpty()) {
            if (!hidden.contains((*channels)[size_t(channel->first)].group()))
                row.emplace_back(&(*channels)[size_t(channel->last)]);
            continue;
        }
        const auto entry = index.seriesSlots.constFind(rest);
        if (entry != index.seriesSlots.constEnd() && !(*series)[size_t(entry->first)].name().isEmpty()) {
            if (!hidden.contains((*series)[size_t(entry->first)].group()))
                row.emplace_back(&(*series)[size_t(entry->last)]);
        }
    }
    return shareWithOwners(std::move(row), ItemOwners{channels, series});
}

} // namespace FavoritesRow
