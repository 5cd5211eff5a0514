#pragma once

#include "catalogue/channel_state.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

// The favourites row from the keys of box `favorites`, through an index of the catalogue
// that is built once per catalogue (in a worker) and then serves every change of the box:
// a recomputation is one lookup per favourite instead of a pass over the catalogue. The
// index does not keep the catalogue alive.
namespace FavoritesRow {

struct Index {
    struct Slot {
        qsizetype first = -1;
        qsizetype last = -1;
    };
    std::weak_ptr<const std::vector<M3UChannel>> channels;
    std::weak_ptr<const std::vector<TVSeries>> series;
    QHash<QString, Slot> channelSlots; // item key -> first and last channel with it
    QHash<QString, Slot> seriesSlots;  // series key -> first and last series with it
};

std::shared_ptr<const Index> build(const ChannelList &channels, const SeriesList &series);

// Whether `index` was built from exactly these lists.
bool isFor(const Index &index, const ChannelList &channels, const SeriesList &series);

// The profile's favourites ("<profile>_" keys, in the order given) that are in the
// catalogue and not in a hidden category: a channel by the item key of the rest of the key
// (its URL not empty), else a series by its key (its name not empty); each shows the last
// catalogue item with its key, as the categorised rows do. `channels` and `series` are the
// lists the index was built from; the row keeps them alive.
CatalogItems rowOf(const Index &index, const ChannelList &channels, const SeriesList &series, const QStringList &boxKeys,
                   const QString &profileId, const QSet<QString> &hidden);

} // namespace FavoritesRow
