/*
 * Checks the home page's list model against a channel notifier: which sections it lists, when it
 * rebuilds them, what its cards open or play, and which image and rating they carry. The fixture
 * publishes a small catalogue and then builds the model, so a test starts from a loaded state and
 * causes further changes by publishing again. Published rows hold pointers into the catalogue
 * vectors, which is why those vectors are passed along as owners. Page pushes and plays are
 * recorded instead of carried out, and the tests read the records.
 */
#include "screens/dashboard/home_model.h"

#include "catalogue/notifier/channel_provider.h"
#include "platform/clock.h"
#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "platform/navigation.h"
#include "screens/dashboard/poster_row_model.h"
#include "ui/catalog_ref.h"
#include "widgets/hero_slider_model.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace home_model_test {

class OpenedPages : public Navigation {
public:
    QStringList pages;
    QList<QVariantMap> properties;
    bool exists() const override { return true; }
    QObject *toastContext() const override { return nullptr; }
    bool push(const QString &page, const QVariantMap &given = {}) override
    {
        // Keeps what follows the last slash, so "a/b/MovieDetailScreen.qml" is stored as
        // "MovieDetailScreen.qml" and the tests do not depend on the page's directory. The entry
        // at the same index in properties belongs to the same push.
        pages.append(page.section(u'/', -1));
        properties.append(given);
        return true;
    }
    void resetToAuthGate() override {}
};

struct HomeFixture {
    ManualClock clock;
    // Takes the clock above, which must stay declared first because members are initialised in
    // declaration order.
    ManualScheduler scheduler{clock};
    ChannelNotifier channels{ChannelNotifier::Dependencies{}};
    OpenedPages navigation;
    QList<QStringList> plays;
    std::unique_ptr<HomeModel> model;

    std::unique_ptr<TmdbService> tmdb;

    // Both switches must be chosen at construction, as they decide which dependencies the model is
    // built with: withHero hands over the scheduler, withTmdb a metadata service. Without withTmdb
    // the service pointer is null.
    explicit HomeFixture(bool withHero = false, bool withTmdb = false)
    {
        if (withTmdb) {
            TmdbService::Config config{u"key"_s, u"http://127.0.0.1:9/3"_s, u"http://img.test/t/p/"_s};
            config.maxPerSecond = 0;
            tmdb = std::make_unique<TmdbService>(config, scheduler, nullptr);
        }
        std::vector<M3UChannel> items;
        // Films 0 to 9 are movies, 10 and 11 are live channels. The tests count on these
        // positions, for example when they activate card 10 to see a live channel play.
        for (int i = 0; i < 12; ++i) {
            M3UChannel::Fields f;
            f.name = u"Film %1"_s.arg(i);
            f.url = u"http://127.0.0.1/movie/%1.mp4"_s.arg(i);
            f.type = i < 10 ? StreamType::movie : StreamType::live;
            items.emplace_back(f);
        }
        TVSeries::Fields s;
        s.name = u"Show"_s;
        ChannelState::Changes changes;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(std::move(items));
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::vector<TVSeries>{TVSeries(s)});
        changes.isLoading = false;
        // Published before the model exists, so its first build already sees a loaded catalogue.
        channels.publish(changes);
        HomeModel::Dependencies deps;
        deps.channels = &channels;
        deps.navigation = &navigation;
        // Notes the name of the first channel in the played list, which therefore must not be
        // empty.
        deps.play = [this](QList<M3UChannel> list, int) { plays.append({list.front().name()}); };
        if (withHero)
            deps.scheduler = &scheduler;
        deps.tmdb = tmdb.get();
        model = std::make_unique<HomeModel>(deps);
    }

    QStringList kinds() const
    {
        QStringList out;
        for (int i = 0; i < model->rowCount(); ++i)
            out.append(model->data(model->index(i), HomeModel::SectionRole).toString());
        return out;
    }

    // Replaces all three rows in a single publish; a count of 0 publishes an empty row and does
    // not leave the old one. The movie and trending counts index the catalogue directly, so they
    // must not exceed its 12 channels, and above 10 they would take in the live ones.
    void publishRows(int favouriteMovies, bool favouriteSeries, int recent, int trending)
    {
        const ChannelState &state = channels.state();
        std::vector<CatalogItem> favourites, added;
        for (int i = 0; i < favouriteMovies; ++i)
            favourites.emplace_back(&(*state.allChannels)[size_t(i)]);
        if (favouriteSeries)
            favourites.emplace_back(&state.allSeries->front());
        // Wraps after the last channel, so a count of 13 would list Film 0 twice instead of
        // reading past the end.
        for (int i = 0; i < recent; ++i)
            added.emplace_back(&(*state.allChannels)[size_t(i % 12)]);
        ChannelRefList hot;
        for (int i = 0; i < trending; ++i)
            hot.push_back(&(*state.allChannels)[size_t(i)]);
        ChannelState::Changes changes;
        // Favourites can point into both vectors, so both are named as owners; the other two rows
        // point only at channels.
        changes.favoriteItems = shareWithOwners(std::move(favourites), {state.allChannels, state.allSeries});
        changes.recentlyAddedItems = shareWithOwners(std::move(added), {state.allChannels});
        changes.trendingMovies = shareWithOwners(std::move(hot), {state.allChannels});
        channels.publish(changes);
    }
};

TEST(HomeModelTest, SectionsFollowOnlyTheWatchedRows)
{
    HomeFixture f;
    QAbstractItemModelTester tester(f.model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Favourites and recently added have no section while they are empty, whereas both trending
    // sections are listed even without titles.
    EXPECT_EQ(f.kinds(), (QStringList{u"hero"_s, u"continueWatching"_s, u"trendingMovies"_s, u"trendingSeries"_s,
                                      u"bottomSpace"_s}));
    const int builds = f.model->builds();
    // A flag that no section depends on must not cost a rebuild, so the counter has to stand
    // still.
    ChannelState::Changes unrelated;
    unrelated.isBackgroundLoading = true;
    f.channels.publish(unrelated);
    EXPECT_EQ(f.model->builds(), builds);

    // Three rows change here, yet they arrive in one publish and must count as one build. With no
    // favourite movies, only the series section appears.
    f.publishRows(0, true, 8, 7);
    EXPECT_EQ(f.model->builds(), builds + 1);
    EXPECT_EQ(f.kinds(), (QStringList{u"hero"_s, u"continueWatching"_s, u"favoriteSeries"_s, u"recentlyAdded"_s,
                                      u"trendingMovies"_s, u"trendingSeries"_s, u"bottomSpace"_s}));
    EXPECT_EQ(f.model->trendingMovies()->count(), 7);
    // Seven tiles on a wide window: lines of three, the last padded with two empty slots.
    EXPECT_EQ(f.model->gridLine(7, 2), (QVariantList{6, -1, -1}));
    EXPECT_EQ(f.model->recentlyAdded()->total(), 8);
}

TEST(HomeModelTest, CoverWindowShowsTheReducedList)
{
    HomeFixture f;
    f.publishRows(2, false, 3, 5);
    // 400 by 400 counts as a cover window. Its list leaves out the hero, the trending rows and the
    // bottom space, although five trending titles were published.
    f.model->setWindowWidth(400);
    f.model->setWindowHeight(400);
    ASSERT_TRUE(f.model->cover());
    EXPECT_EQ(f.kinds(), (QStringList{u"continueWatching"_s, u"favoriteMovies"_s, u"recentlyAdded"_s}));
    f.model->setWindowWidth(1280);
    f.model->setWindowHeight(720);
    EXPECT_EQ(f.kinds().first(), u"hero"_s);
}

TEST(HomeModelTest, CardsOpenTheirPage)
{
    HomeFixture f;
    // Twelve recent items repeat the catalogue's order, so card 0 is the movie Film 0 and card 10
    // the live channel Film 10. Three activations thus give two pushed pages and one play.
    f.publishRows(0, true, 12, 0);
    f.model->favoriteSeries()->activate(0);
    f.model->recentlyAdded()->activate(0);
    f.model->recentlyAdded()->activate(10); // a live channel plays
    ASSERT_EQ(f.navigation.pages.size(), 2);
    EXPECT_EQ(f.navigation.pages[0], u"SeriesDetailScreen.qml"_s);
    // The page gets the series itself, not a name to look up again.
    const CatalogRef series = f.navigation.properties[0].value(u"item"_s).value<CatalogRef>();
    ASSERT_EQ(series.count(), 1);
    EXPECT_TRUE(series.isSeries());
    EXPECT_EQ(*std::get<const TVSeries *>(*series.first()), f.channels.state().allSeries->front());
    EXPECT_EQ(f.navigation.pages[1], u"MovieDetailScreen.qml"_s);
    const CatalogRef movie = f.navigation.properties[1].value(u"item"_s).value<CatalogRef>();
    ASSERT_EQ(movie.count(), 1);
    EXPECT_FALSE(movie.isSeries());
    ASSERT_EQ(f.plays.size(), 1);
    EXPECT_EQ(f.plays[0], QStringList{u"Film 10"_s});
}

TEST(HomeModelTest, HeroShowsTheMixedHeroRowsAndOpensTheShownTitle)
{
    HomeFixture f(true);
    ASSERT_NE(f.model->hero(), nullptr);
    const ChannelState &state = f.channels.state();
    ChannelState::Changes changes;
    changes.heroMovies = shareWithOwners(ChannelRefList{&(*state.allChannels)[0], &(*state.allChannels)[1]},
                                         {state.allChannels});
    changes.heroSeries = shareWithOwners(SeriesRefList{&state.allSeries->front()}, {state.allSeries});
    f.channels.publish(changes);
    HeroSliderModel &hero = *f.model->hero();
    ASSERT_EQ(hero.count(), 3);
    EXPECT_EQ((QStringList{hero.titleAt(0), hero.titleAt(1), hero.titleAt(2)}),
              (QStringList{u"Film 0"_s, u"Show"_s, u"Film 1"_s}));
    // Slide 1 is the series between the two films, so activating it shows that the page follows
    // the current slide and not the first one.
    hero.setIndex(1);
    hero.activate();
    ASSERT_EQ(f.navigation.pages.size(), 1);
    EXPECT_TRUE(f.navigation.pages[0] == u"SeriesDetailScreen.qml"_s || f.navigation.pages[0] == u"ScreenNotReady.qml"_s);
}

TEST(HomeModelTest, CardsShowTheirTmdbPosterAndRating)
{
    HomeFixture f(false, true);
    f.publishRows(3, false, 0, 0);
    PosterRowModel *row = f.model->favoriteMovies();
    ASSERT_EQ(row->count(), 3);
    const auto image = [&](int i) { return row->data(row->index(i), PosterRowModel::ImageRole).toString(); };
    const auto rating = [&](int i) { return row->data(row->index(i), PosterRowModel::RatingRole).toDouble(); };
    EXPECT_EQ(image(0), ImageCacheSource::forUrl(QString()));
    EXPECT_EQ(rating(0), 0.0);

    // Records arrive under the items' keys: the poster at w342, else the backdrop; TMDB's
    // average as the rating, none for an average of 0.
    const ChannelState &state = f.channels.state();
    QHash<QString, TmdbContent> records;
    // The third film gets no record on purpose, to show that its card keeps the image it had.
    records.insert((*state.allChannels)[0].key(),
                   *TmdbContent::fromJsonBytes(R"({"id":5,"poster_path":"/p.jpg","vote_average":7.5})"));
    records.insert((*state.allChannels)[1].key(),
                   *TmdbContent::fromJsonBytes(R"({"id":6,"backdrop_path":"/b.jpg","vote_average":0})"));
    int changed = 0;
    QObject::connect(row, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    ChannelState::Changes changes;
    changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(records);
    f.channels.publish(changes);
    // The number of signals is left open, since one dataChanged can cover several cards.
    EXPECT_GE(changed, 1);
    EXPECT_EQ(image(0), ImageCacheSource::forUrl(u"http://img.test/t/p/w342/p.jpg"_s));
    EXPECT_DOUBLE_EQ(rating(0), 7.5);
    EXPECT_EQ(image(1), ImageCacheSource::forUrl(u"http://img.test/t/p/w1280/b.jpg"_s));
    EXPECT_EQ(rating(1), 0.0);
    EXPECT_EQ(image(2), ImageCacheSource::forUrl(QString()));
}

} // namespace home_model_test
