/*
 * Checks how the home page is put together from published channel state: which sections appear and
 * in what order, what fills the trending grids, and how grid cells are split into lines. A small
 * fixture owns generated movies and series and publishes rows that point into them. The tests
 * build a page from that state and compare it with the expected layout. The grid line test needs
 * no state, as it works on counts alone.
 */
#include "catalogue/home/home_sections.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace home_sections_test {

using HomeSections::Section;

// Owns the items that the rows refer to by pointer. A shelf must therefore outlive every page
// built from its state whose items are still read.
struct Shelf {
    std::shared_ptr<const std::vector<M3UChannel>> movies;
    std::shared_ptr<const std::vector<TVSeries>> shows;
    ChannelState state;

    Shelf(int movieCount, int showCount)
    {
        std::vector<M3UChannel> m;
        for (int i = 0; i < movieCount; ++i) {
            M3UChannel::Fields f;
            f.name = u"Film %1"_s.arg(i);
            f.url = u"http://127.0.0.1/movie/%1.mp4"_s.arg(i);
            f.type = StreamType::movie;
            m.emplace_back(f);
        }
        std::vector<TVSeries> s;
        for (int i = 0; i < showCount; ++i) {
            TVSeries::Fields f;
            f.name = u"Show %1"_s.arg(i);
            s.emplace_back(f);
        }
        // The vectors are complete and const before any row takes an address, so no later growth
        // can move the items and leave pointers dangling.
        movies = std::make_shared<const std::vector<M3UChannel>>(std::move(m));
        shows = std::make_shared<const std::vector<TVSeries>>(std::move(s));
    }

    // Publishes the rows: favourites (movie and series counts), recently added, hero and
    // trending lists (first n of each kind).
    void rows(int favMovies, int favShows, int recent, int heroMovies, int heroShows, int trendMovies, int trendShows)
    {
        // Counts are not checked against the shelf size, so none may exceed the number of movies
        // or series it was built with. Favourites go into one mixed list, movies first.
        std::vector<CatalogItem> favourites, added;
        for (int i = 0; i < favMovies; ++i)
            favourites.emplace_back(&(*movies)[size_t(i)]);
        for (int i = 0; i < favShows; ++i)
            favourites.emplace_back(&(*shows)[size_t(i)]);
        for (int i = 0; i < recent; ++i)
            added.emplace_back(&(*movies)[size_t(i)]);
        // Each call makes its own list but points at the same leading items, so the hero and
        // trending rows overlap.
        const auto firstMovies = [this](int n) {
            std::vector<const M3UChannel *> out;
            for (int i = 0; i < n; ++i)
                out.push_back(&(*movies)[size_t(i)]);
            return std::make_shared<const ChannelRefList>(out.begin(), out.end());
        };
        const auto firstShows = [this](int n) {
            std::vector<const TVSeries *> out;
            for (int i = 0; i < n; ++i)
                out.push_back(&(*shows)[size_t(i)]);
            return std::make_shared<const SeriesRefList>(out.begin(), out.end());
        };
        ChannelState::Changes changes;
        changes.favoriteItems = std::make_shared<const std::vector<CatalogItem>>(std::move(favourites));
        changes.recentlyAddedItems = std::make_shared<const std::vector<CatalogItem>>(std::move(added));
        changes.heroMovies = firstMovies(heroMovies);
        changes.heroSeries = firstShows(heroShows);
        changes.trendingMovies = firstMovies(trendMovies);
        changes.trendingSeries = firstShows(trendShows);
        // Every call sets all six lists, so a zero publishes an empty list and nothing from an
        // earlier call remains.
        state = state.copyWith(changes);
    }
};

TEST(HomeSectionsTest, SectionsAndTheirPositions)
{
    struct Case {
        const char *what;
        int favMovies, favShows, recent;
        bool cover;
        std::vector<Section> sections;
    };
    // Positions count from zero. Favourite series sit at 2 when there are no favourite movies and
    // move to 3 when there are. A row without items loses its section, while continue watching
    // appears in all four cases.
    const Case cases[] = {
        {"nothing but the fixed sections", 0, 0, 0, false,
         {Section::hero, Section::continueWatching, Section::trendingMovies, Section::trendingSeries, Section::bottomSpace}},
        {"favourite series only: at position 2", 0, 2, 0, false,
         {Section::hero, Section::continueWatching, Section::favoriteSeries, Section::trendingMovies,
          Section::trendingSeries, Section::bottomSpace}},
        {"everything", 1, 1, 3, false,
         {Section::hero, Section::continueWatching, Section::favoriteMovies, Section::favoriteSeries,
          Section::recentlyAdded, Section::trendingMovies, Section::trendingSeries, Section::bottomSpace}},
        {"cover window: no hero, no grids", 1, 0, 3, true,
         {Section::continueWatching, Section::favoriteMovies, Section::recentlyAdded}},
    };
    for (const Case &c : cases) {
        Shelf shelf(20, 20);
        // Hero and trending lists are filled in every case, so their absence from the cover window
        // comes from the flag and not from missing data.
        shelf.rows(c.favMovies, c.favShows, c.recent, 12, 12, 12, 12);
        const HomeSections::Home home = HomeSections::build(shelf.state, c.cover);
        EXPECT_EQ(home.sections, c.sections) << c.what;
        // The mixed favourites list must come back split by kind, in the cover window too.
        EXPECT_EQ(home.favoriteMovies.size(), size_t(c.favMovies)) << c.what;
        EXPECT_EQ(home.favoriteSeries.size(), size_t(c.favShows)) << c.what;
        if (c.cover) {
            EXPECT_TRUE(home.trendingMovies.empty()) << c.what;
        }
    }
}

TEST(HomeSectionsTest, TrendingGridsFallBackToTheHeroRows)
{
    Shelf shelf(20, 20);
    // Twelve hero movies but no trending ones, and seven trending series but no hero ones, so only
    // the movie grid needs the fallback.
    shelf.rows(0, 0, 0, 12, 0, 0, 7);
    const HomeSections::Home home = HomeSections::build(shelf.state, false);
    ASSERT_EQ(home.trendingMovies.size(), 10u); // hero movies stand in, first ten
    // Compares addresses: the page refers to the shelf's own movie and not to a copy.
    EXPECT_EQ(std::get<const M3UChannel *>(home.trendingMovies[0]), &(*shelf.movies)[0]);
    EXPECT_EQ(home.trendingSeries.size(), 7u);

    // With the hero row empty as well there is nothing to stand in, and the grid stays empty.
    shelf.rows(0, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(HomeSections::build(shelf.state, false).trendingMovies.empty());
}

TEST(HomeSectionsTest, GridLinesArePadded)
{
    // Seven cells in three columns give 0-2, 3-5 and a last line holding only 6. Padding keeps
    // that line three cells wide, with empty optionals marking the unused places.
    const auto lines = HomeSections::gridLines(7, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (std::vector<std::optional<int>>{0, 1, 2}));
    EXPECT_EQ(lines[2], (std::vector<std::optional<int>>{6, std::nullopt, std::nullopt}));
    // Four cells fill two lines of two exactly, so no extra blank line may follow; zero cells give
    // no line at all.
    EXPECT_EQ(HomeSections::gridLines(4, 2).size(), 2u);
    EXPECT_TRUE(HomeSections::gridLines(0, 3).empty());
}

} // namespace home_sections_test
