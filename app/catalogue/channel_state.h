#pragma once

#include "catalogue/channel.h"
#include "catalogue/live_number_table.h"
#include "metadata/tmdb_models.h"
#include "platform/huge_page_arena.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// The lists of the published catalogue. Every list is immutable once published and shared
// between states: replacing one field of the state copies a pointer, never a list.
using ChannelList = std::shared_ptr<const std::vector<M3UChannel>>;
using SeriesList = std::shared_ptr<const std::vector<TVSeries>>;

// The rows and categories point at the items of the lists above instead of copying them, so
// a category shows the very item that `allChannels` holds. Each such list keeps the lists it
// points into alive (makeChannelRefs and friends), so its pointers stay valid for as long as
// any state holds it, also after `allChannels` was replaced.
//
// A list of item pointers is an ordinary vector whose room may be carved, with the other such
// lists of one categorisation, from one block (HugePageArena::Slab) that it keeps alive: a
// large catalogue's hundreds of category lists then fill a few huge pages instead of fresh
// heap pages each. A default-made list, and any copy, has room of its own on the heap.
template <typename T>
using ItemRefList = std::vector<const T *, HugePageArena::SlabAllocator<const T *>>;
using ChannelRefList = ItemRefList<M3UChannel>;
using SeriesRefList = ItemRefList<TVSeries>;
using ChannelRefs = std::shared_ptr<const ChannelRefList>;
using SeriesRefs = std::shared_ptr<const SeriesRefList>;

// A row item of either kind (history, favourites, recently added).
using CatalogItem = std::variant<const M3UChannel *, const TVSeries *>;
using CatalogItems = std::shared_ptr<const std::vector<CatalogItem>>;

template <typename T>
struct Category {
    QString name;
    ItemRefList<T> items;
};
using ChannelCategory = Category<M3UChannel>;
using SeriesCategory = Category<TVSeries>;
// Categories in their display order; names are unique within one list.
using ChannelCategories = std::shared_ptr<const std::vector<ChannelCategory>>;
using SeriesCategories = std::shared_ptr<const std::vector<SeriesCategory>>;

using TmdbMap = std::shared_ptr<const QHash<QString, TmdbContent>>;
using LiveNumbers = std::shared_ptr<const LiveNumberTable>;
using TextSet = std::shared_ptr<const QSet<QString>>;

// What keeps pointed-at items alive: the owning lists of a reference list.
using ItemOwners = std::vector<std::shared_ptr<const void>>;

// Shares `value` together with `owners`: the returned pointer keeps both alive.
template <typename T>
std::shared_ptr<const T> shareWithOwners(T value, ItemOwners owners)
{
    struct Block {
        T value;
        ItemOwners owners;
    };
    auto block = std::make_shared<Block>(Block{std::move(value), std::move(owners)});
    return std::shared_ptr<const T>(block, &block->value);
}

// The item's series key: its `seriesId`, or its `name` when it has none.
inline const QString &seriesKeyOf(const TVSeries &series)
{
    return series.seriesId() ? *series.seriesId() : series.name();
}

// The category list with that name, or null.
const ChannelCategory *findCategory(const ChannelCategories &categories, const QString &name);
const SeriesCategory *findCategory(const SeriesCategories &categories, const QString &name);

// The one published catalogue: immutable, replaced whole through `copyWith`. No published
// list, map or set is changed in place; every pointer field is non-null.
struct ChannelState {
    bool isLoading = true;
    QString loadingMessage;
    ChannelList allChannels;
    SeriesList allSeries;
    ChannelCategories liveByCategory;
    ChannelRefs orderedLiveChannels;
    ChannelCategories orderedLiveByCategory;
    LiveNumbers liveChannelNumbers;
    ChannelCategories moviesByCategory;
    SeriesCategories seriesByCategory;
    ChannelRefs heroMovies;
    SeriesRefs heroSeries;
    ChannelRefs trendingMovies;
    SeriesRefs trendingSeries;
    TmdbMap tmdbDataMapped;
    qint64 tmdbRevision = 0;
    bool isBackgroundLoading = false;
    bool isOfflineMode = false;
    std::optional<QString> errorMessage;
    TextSet hiddenGroups;
    CatalogItems historyItems;
    CatalogItems favoriteItems;
    CatalogItems recentlyAddedItems;
    std::optional<QString> discoveredEpgUrl;
    qint64 uiRevision = 0;

    // The first state: loading with `loadingMessage`, every collection empty.
    explicit ChannelState(QString loadingMessage = {});

    // One optional argument per field; an absent one keeps the field. `errorMessage` tells an
    // omitted argument (keep) from one given as absent (clear): give `std::optional<QString>{}`
    // to clear it. For every other field absent means omitted, so `discoveredEpgUrl` stays
    // once found.
    struct Changes {
        std::optional<bool> isLoading;
        std::optional<QString> loadingMessage;
        ChannelList allChannels;
        SeriesList allSeries;
        ChannelCategories liveByCategory;
        ChannelRefs orderedLiveChannels;
        ChannelCategories orderedLiveByCategory;
        LiveNumbers liveChannelNumbers;
        ChannelCategories moviesByCategory;
        SeriesCategories seriesByCategory;
        ChannelRefs heroMovies;
        SeriesRefs heroSeries;
        ChannelRefs trendingMovies;
        SeriesRefs trendingSeries;
        TmdbMap tmdbDataMapped;
        std::optional<qint64> tmdbRevision;
        std::optional<bool> isBackgroundLoading;
        std::optional<bool> isOfflineMode;
        std::optional<std::optional<QString>> errorMessage;
        TextSet hiddenGroups;
        CatalogItems historyItems;
        CatalogItems favoriteItems;
        CatalogItems recentlyAddedItems;
        std::optional<QString> discoveredEpgUrl;
        std::optional<qint64> uiRevision;
    };
    ChannelState copyWith(const Changes &changes) const;

    // The number shown for a live channel: its entry in `liveChannelNumbers`; when that map
    // is empty, the channel's own `chno`.
    std::optional<qint64> liveNumberOf(const M3UChannel &channel) const;

    // Lists and maps compare by identity (the same shared list), the rest by value.
    bool operator==(const ChannelState &other) const;
};
