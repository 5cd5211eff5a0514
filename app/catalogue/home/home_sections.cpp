/*
 * Derives the home tab's layout from a catalogue state without changing it. build sorts the
 * favourites into two rows, fills the trending grids unless `cover` is set, and lists the sections
 * in display order. gridLines is independent of that state and turns a tile count into rows of
 * positions.
 */
#include "catalogue/home/home_sections.h"

namespace HomeSections {

namespace {

template <typename T>
std::vector<CatalogItem> homeGridTiles(const std::shared_ptr<const ItemRefList<T>> &trending,
                                    const std::shared_ptr<const ItemRefList<T>> &hero)
{
    // The hero list replaces an empty trending list as a whole; a trending list of three gives
    // three tiles and is not topped up.
    const ItemRefList<T> &source = trending->empty() ? *hero : *trending;
    std::vector<CatalogItem> tiles;
    const size_t count = std::min<size_t>(source.size(), kTrendingTiles);
    tiles.reserve(count);
    for (size_t i = 0; i < count; ++i)
        tiles.emplace_back(source[i]);
    return tiles;
}

} // namespace

Home build(const ChannelState &state, bool cover)
{
    Home home;
    for (const CatalogItem &item : *state.favoriteItems) {
        if (const auto *channel = std::get_if<const M3UChannel *>(&item)) {
            // A favourite channel that is not a movie goes into neither row.
            if ((*channel)->type() == StreamType::movie)
                home.favoriteMovies.push_back(item);
        } else {
            home.favoriteSeries.push_back(item);
        }
    }
    const bool recent = !state.recentlyAddedItems->empty();
    if (!cover) {
        home.trendingMovies = homeGridTiles(state.trendingMovies, state.heroMovies);
        home.trendingSeries = homeGridTiles(state.trendingSeries, state.heroSeries);
        home.sections.push_back(Section::hero);
    }
    home.sections.push_back(Section::continueWatching);
    // Favourite and recently added sections appear only when they have items, while
    // continueWatching is listed regardless.
    if (!home.favoriteMovies.empty())
        home.sections.push_back(Section::favoriteMovies);
    if (!home.favoriteSeries.empty())
        home.sections.push_back(Section::favoriteSeries);
    if (recent)
        home.sections.push_back(Section::recentlyAdded);
    if (!cover) {
        // The grids keep their places when empty (the view draws nothing there).
        home.sections.push_back(Section::trendingMovies);
        home.sections.push_back(Section::trendingSeries);
        home.sections.push_back(Section::bottomSpace);
    }
    return home;
}

std::vector<std::vector<std::optional<int>>> gridLines(int count, int columns)
{
    std::vector<std::vector<std::optional<int>>> lines;
    if (count <= 0 || columns <= 0)
        return lines;
    for (int start = 0; start < count; start += columns) {
        std::vector<std::optional<int>> line;
        for (int column = 0; column < columns; ++column) {
            const int at = start + column;
            // Ten tiles in four columns give 0–3, 4–7, and then 8, 9 and two empty slots.
            line.push_back(at < count ? std::optional<int>(at) : std::nullopt);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace HomeSections
