#pragma once

#include "catalogue/channel_state.h"

#include <optional>
#include <vector>

// The home tab's decisions over the published catalogue: which sections it shows in which
// order, the favourite rows, the trending grids (with the hero rows standing in for empty
// trending lists) and their lines.
namespace HomeSections {

enum class Section {
    hero,
    continueWatching,
    favoriteMovies,
    favoriteSeries,
    recentlyAdded,
    trendingMovies,
    trendingSeries,
    bottomSpace,
};

inline constexpr int kTrendingTiles = 10;
inline constexpr int kRowCards = 7; // a see-all card follows when a row has more

struct Home {
    std::vector<Section> sections;
    std::vector<CatalogItem> favoriteMovies;
    std::vector<CatalogItem> favoriteSeries;
    // The first ten of each grid's list: the trending one, else the hero one.
    std::vector<CatalogItem> trendingMovies;
    std::vector<CatalogItem> trendingSeries;
};

// The sections of a window (`cover`: the reduced variant without hero and trending grids).
Home build(const ChannelState &state, bool cover);

// A grid's lines of `columns` tiles: item positions, the last line padded with empty slots
// (none) so its tiles keep their width.
std::vector<std::vector<std::optional<int>>> gridLines(int count, int columns);

} // namespace HomeSections
