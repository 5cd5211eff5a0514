#pragma once

#include "catalogue/channel_state.h"

#include <QCborValue>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// What one categorisation needs, read from the boxes and settings in one go on the UI side
// so the worker sees one consistent snapshot. Plain data only.
struct CategorizePayload {
    ChannelList catalogItems; // may hold broken streams and episode items
    SeriesList catalogSeries;
    QSet<QString> brokenUrls;
    QString profileId; // "default" without a profile
    // The profile's entries of box `sort_orders`, by their full box key.
    QHash<QString, QStringList> sortOrders;
    QStringList favoriteBoxKeys; // every key of box `favorites`, ascending
    QStringList historyBoxKeys;  // every key of box `history`
    // The profile's entries of box `history_meta` and `history_ts`, by their full box key.
    QHash<QString, QCborValue> historyMeta;
    QHash<QString, qint64> historyTimes;
    QSet<QString> hiddenCategories;
    bool filterAdult = false;
};

// The categorised catalogue, ready to publish: every category and row points into
// `channels` and `series` (or, for history, into lists of its own) and keeps them alive.
struct CategorizedCatalog {
    ChannelList channels; // the catalogue items without the broken streams
    SeriesList series;
    ChannelCategories liveByCategory;
    ChannelRefs orderedLiveChannels;
    ChannelCategories orderedLiveByCategory;
    LiveNumbers liveNumbers;
    ChannelCategories moviesByCategory;
    SeriesCategories seriesByCategory;
    CatalogItems favoriteItems;
    CatalogItems historyItems;
    CatalogItems recentlyAddedItems;
    TextSet hiddenGroups;
    QString profileId;
    quint64 generation = 0; // set by the notifier: which request this answers
};

namespace CatalogCategorizer {

inline constexpr int kRecentlyAddedLimit = 40;
inline constexpr int kNewestCandidates = 20;

// Groups, orders, numbers and filters the catalogue for one profile. A pure function on its
// payload, run in a background worker. Where two items share a key, every row and category
// shows the later one.
CategorizedCatalog categorize(CategorizePayload payload);

// The items of one category in the profile's saved item order (`sortOrders` at the profile
// prefix and the category name): saved entries first, by item key, then the rest in their
// order. Without a saved order the items come back unchanged; with one, each key is listed
// once, at its first place, holding the later item.
std::vector<const M3UChannel *> sortItems(const QString &category, std::vector<const M3UChannel *> items,
                                          const CategorizePayload &payload);
std::vector<const TVSeries *> sortItems(const QString &category, std::vector<const TVSeries *> items,
                                        const CategorizePayload &payload);

// The favourites row alone, as the categorisation builds it, for a change of the
// favourites box between categorisations. Run in a background worker.
struct FavoritesInput {
    ChannelList channels; // the published catalogue
    SeriesList series;
    QStringList favoriteBoxKeys; // ascending
    QString profileId;
    QSet<QString> hidden; // the published hidden categories
};
CatalogItems favoritesOf(FavoritesInput input);

} // namespace CatalogCategorizer
