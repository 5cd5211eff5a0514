#include "screens/browse/category_details_model.h"

#include "catalogue/categories/category_order_service.h"
#include "catalogue/channel_action_helper.h"
#include "catalogue/history_key.h"
#include "catalogue/notifier/live_lists_service.h"
#include "catalogue/notifier/sort_modes.h"
#include "platform/clock.h"
#include "platform/navigation.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/profile_fixture.h"
#include "support/sync_wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records each push and reports success, so a test can count opened pages without any real screen.
// The records are not cleared when a fixture builds another model.
class SeeAllNavigation : public Navigation {
public:
    QStringList pages;
    QList<QVariantMap> properties;
    bool exists() const override { return true; }
    QObject *toastContext() const override { return nullptr; }
    bool push(const QString &page, const QVariantMap &props = {}) override
    {
        pages.append(page);
        properties.append(props);
        return true;
    }
    void resetToAuthGate() override {}
};

// The URL is derived from name and type alone: a live "Live 0" ends in live-0.ts, a movie in .mp4.
// Building the same channel twice therefore gives the same URL, and so the same history key, which
// lets tests address a card's stored data through a freshly built copy. Two channels of equal name
// and type would collide.
M3UChannel seeAllChannel(const QString &name, StreamType type, std::optional<qint64> added = std::nullopt)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://example.test/"_s + name.toLower().replace(u' ', u'-') + (type == StreamType::live ? u".ts"_s : u".mp4"_s);
    f.group = u"Group"_s;
    f.type = type;
    f.dateAdded = added;
    return M3UChannel(f);
}

TVSeries seeAllSeries(const QString &name)
{
    TVSeries::Fields f;
    f.name = name;
    f.group = u"Shows"_s;
    f.seriesId = u"s-"_s + name;
    return TVSeries(f);
}

class CategoryDetailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The boxes must be open before a model is built, because make() passes their raw pointers
        // on, and before any test seeds favourites.
        sortOrders = syncWait(user.store.openBox(QString(Storage::Boxes::sortOrders.name)));
        favorites = syncWait(user.store.openBox(QString(Storage::Boxes::favorites.name)));
        history = syncWait(user.store.openBox(QString(Storage::Boxes::history.name)));
        durations = syncWait(user.store.openBox(QString(Storage::Boxes::durations.name)));
    }

    // The catalogue items are bare pointers into the channel vector. The vector is const, so its
    // elements never move, and it is handed over as an owner so that it lives as long as the items
    // that point into it.
    CatalogRef refOf(std::vector<M3UChannel> channels)
    {
        auto list = std::make_shared<const std::vector<M3UChannel>>(std::move(channels));
        std::vector<CatalogItem> items;
        for (const M3UChannel &channel : *list)
            items.emplace_back(&channel);
        return CatalogRef(shareWithOwners(std::move(items), {list}), false);
    }

    // Same ownership scheme as for channels, but the flag given to CatalogRef is true here,
    // marking the content as series.
    CatalogRef refOf(std::vector<TVSeries> series)
    {
        auto list = std::make_shared<const std::vector<TVSeries>>(std::move(series));
        std::vector<CatalogItem> items;
        for (const TVSeries &entry : *list)
            items.emplace_back(&entry);
        return CatalogRef(shareWithOwners(std::move(items), {list}), true);
    }

    // Builds and starts a model, replacing the one from an earlier call, so references returned
    // before are dangling afterwards. Title, items, series flag and kind are all set before
    // start(). The title also serves as the key under which a category's saved order is looked up.
    CategoryDetailsModel &make(const QString &title, CatalogRef items, bool isSeries, const QString &kind)
    {
        CategoryDetailsModel::Dependencies deps;
        deps.navigation = &navigation;
        // The same id is used by addFavorite() and by the history keys in the tests; with a
        // different one the model would not find the seeded data.
        deps.profileId = [] { return u"p1"_s; };
        deps.sortOrders = sortOrders.get();
        deps.favorites = favorites.get();
        deps.history = history.get();
        deps.durations = durations.get();
        deps.liveFavorites = [this](const QString &profileId) {
            return LiveListsService::favoriteLiveChannels(profileId, *favorites, sortOrders.get(), {});
        };
        // Keeps only the names and index of the latest playback call, which is enough to check
        // that the whole list is passed and not just the chosen channel.
        deps.play = [this](std::vector<M3UChannel> list, int index) {
            played.clear();
            for (const M3UChannel &channel : list)
                played.append(channel.name());
            playedIndex = index;
        };
        deps.sortChannels = [](SortMode mode, const std::vector<const M3UChannel *> &list) {
            return SortModeExtension::order(mode, list, false, nullptr);
        };
        deps.sortSeries = [](SortMode mode, const std::vector<const TVSeries *> &list) {
            return SortModeExtension::order(mode, list, true, nullptr);
        };
        // The two defaults differ on purpose of the checks: a model that took the series setting
        // for movies, or the reverse, would fail the initial sort cases.
        deps.defaultMovieSort = SortMode::nameZA;
        deps.defaultSeriesSort = SortMode::nameAZ;
        deps.clock = &user.clock;
        deps.favoriteChannelsText = u"Lieblingssender"_s;
        deps.recentlyAddedText = u"Recently Added"_s;
        model = std::make_unique<CategoryDetailsModel>(deps);
        model->setTitle(title);
        model->setItems(items);
        model->setIsSeries(isSeries);
        model->setKindWord(kind);
        model->start();
        // Attached after start(), so it watches the changes that follow. In Warning mode a broken
        // model contract is logged and does not by itself fail the test.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        return *model;
    }

    // Reads the cards in shown order through the public model interface, so it sees what a view
    // would see, including any sorting the model does on demand.
    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < model->rowCount(); ++i)
            out.append(model->data(model->index(i), CategoryDetailsModel::NameRole).toString());
        return out;
    }

    // This is a toggle: a second call with the same channel removes the favourite again, and the
    // favourites test relies on that for its removals.
    void addFavorite(const M3UChannel &channel)
    {
        UserProfile profile;
        profile.id = u"p1"_s;
        ChannelActionHelper::toggleFavorite(profile, *favorites, channel);
    }

    // Members are destroyed in reverse order, so the tester and the model go before the
    // navigation, the boxes and the profile fixture whose pointers the model holds. Keep the model
    // declared after them.
    ProfileFixture user;
    std::shared_ptr<Box> sortOrders;
    std::shared_ptr<Box> favorites;
    std::shared_ptr<Box> history;
    std::shared_ptr<Box> durations;
    SeeAllNavigation navigation;
    QStringList played;
    int playedIndex = -1;
    std::unique_ptr<CategoryDetailsModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

std::vector<M3UChannel> liveList(int count)
{
    std::vector<M3UChannel> out;
    for (int i = 0; i < count; ++i)
        out.push_back(seeAllChannel(u"Live %1"_s.arg(i), StreamType::live));
    return out;
}

std::vector<M3UChannel> movieList()
{
    return {seeAllChannel(u"Beta"_s, StreamType::movie, 200), seeAllChannel(u"Alpha"_s, StreamType::movie, 300),
            seeAllChannel(u"Gamma"_s, StreamType::movie, 100)};
}

} // namespace

TEST_F(CategoryDetailsTest, PageKindInitialSortAndChips)
{
    struct Case {
        const char *what;
        QString title;
        QString kind;
        bool live;   // the handed list holds live channels
        bool series;
        CategoryPageKind expectedKind;
        SortMode sort;
        CategoryPageRules::Chips chips; // guide, order, sort
    };
    // The kind word wins over the title, and the title counts only when the kind is empty. The
    // Turkish row hands over movies and still expects a favourites page, so the content of the
    // list does not decide the kind either.
    const Case cases[] = {
        {"live category", u"News"_s, u"category"_s, true, false, CategoryPageKind::category, SortMode::defaultOrder, {true, true, false}},
        {"favourites", u"Lieblingssender"_s, u"favoriteChannels"_s, true, false, CategoryPageKind::favorites, SortMode::defaultOrder, {false, true, false}},
        {"recently watched live", u"Recently Watched Live Channels"_s, u"recentlyWatched"_s, true, false, CategoryPageKind::recentlyWatched, SortMode::defaultOrder, {false, true, false}},
        {"recently added", u"Recently Added"_s, u"recentlyAdded"_s, false, false, CategoryPageKind::recentlyAdded, SortMode::newestFirst, {false, false, false}},
        {"movie category", u"Action"_s, u"category"_s, false, false, CategoryPageKind::category, SortMode::nameZA, {false, false, true}},
        {"series category", u"Drama"_s, u"category"_s, false, true, CategoryPageKind::category, SortMode::nameAZ, {false, false, true}},
        // A provider group that is called like the favourites page stays a category.
        {"group named Favorite Channels", u"Favorite Channels"_s, u"category"_s, true, false, CategoryPageKind::category, SortMode::defaultOrder, {true, true, false}},
        // Without a kind, the title decides.
        {"no kind, English favourites title", u"Favorite Channels"_s, QString(), true, false, CategoryPageKind::favorites, SortMode::defaultOrder, {false, true, false}},
        {"no kind, Turkish favourites title", u"Favori Kanallar"_s, QString(), false, false, CategoryPageKind::favorites, SortMode::defaultOrder, {false, true, false}},
        {"no kind, recently added title", u"Recently Added"_s, QString(), false, false, CategoryPageKind::recentlyAdded, SortMode::newestFirst, {false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The vector types are spelled out to pick the right refOf() overload.
        CatalogRef items = c.series ? refOf(std::vector<TVSeries>{seeAllSeries(u"B"_s), seeAllSeries(u"A"_s)})
                                    : refOf(c.live ? liveList(3) : movieList());
        CategoryDetailsModel &page = make(c.title, items, c.series, c.kind);
        EXPECT_EQ(page.kind(), c.expectedKind);
        EXPECT_EQ(page.sortMode(), c.sort);
        EXPECT_EQ(CategoryPageRules::chipsFor(page.kind(), page.live()), c.chips);
        EXPECT_EQ(page.showGuide(), c.chips.guide);
    }
}

TEST_F(CategoryDetailsTest, SavedOrderThenSortAndBoxEventsSortAgain)
{
    CategoryDetailsModel &page = make(u"Action"_s, refOf(movieList()), false, u"category"_s);
    EXPECT_EQ(names(), (QStringList{u"Gamma"_s, u"Beta"_s, u"Alpha"_s})); // name Z-A, the settings' default
    // Default order without a saved one is the order of the handed list: Beta, Alpha, Gamma.
    page.chooseSort(int(SortMode::defaultOrder));
    EXPECT_EQ(names(), (QStringList{u"Beta"_s, u"Alpha"_s, u"Gamma"_s}));
    // Taken after names() has read the list, so that a further read without any change must leave
    // the counter where it is.
    const int runs = page.sortRuns();
    names();
    EXPECT_EQ(page.sortRuns(), runs); // cached

    // A saved order (written by the reorder screen) shows at once.
    const QStringList order{HistoryKey::forUrl(movieList()[2].url()), HistoryKey::forUrl(movieList()[1].url())};
    syncWait(CategoryOrderService::saveChannelOrder(*sortOrders, u"p1"_s, u"Action"_s, order));
    EXPECT_EQ(names(), (QStringList{u"Gamma"_s, u"Alpha"_s, u"Beta"_s}));
    EXPECT_GT(page.sortRuns(), runs);
    // The sort applies over the saved order; oldest first by date added.
    page.chooseSort(int(SortMode::oldestFirst));
    EXPECT_EQ(names(), (QStringList{u"Gamma"_s, u"Beta"_s, u"Alpha"_s}));
    EXPECT_EQ(page.count(), 3);
}

TEST_F(CategoryDetailsTest, FavouritesPageReadsTheBoxNotTheHandedList)
{
    const std::vector<M3UChannel> channels = liveList(4);
    addFavorite(channels[2]);
    addFavorite(channels[0]);
    addFavorite(seeAllChannel(u"A Movie"_s, StreamType::movie)); // not live: left out
    // The handed list holds just Live 0, so Live 2 can appear only if the model reads the
    // favourites box.
    CategoryDetailsModel &page = make(u"Lieblingssender"_s, refOf(liveList(1)), false, u"favoriteChannels"_s);
    EXPECT_EQ(page.orderKey(), u"__favorites__"_s);
    QStringList shown = names();
    // Sorted before comparing, so this test does not fix the order in which favourites are shown.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (QStringList{u"Live 0"_s, u"Live 2"_s}));
    EXPECT_TRUE(model->data(model->index(0), CategoryDetailsModel::FavoriteRole).toBool());
    // Removing a favourite takes its card away at once; the count follows the shown list.
    addFavorite(channels[2]);
    EXPECT_EQ(names(), (QStringList{u"Live 0"_s}));
    EXPECT_EQ(page.count(), 1);
    // No live favourites: an empty favourites page.
    addFavorite(channels[0]);
    // The handed list still holds one channel, so a count of 0 also shows that the page does not
    // fall back to it.
    EXPECT_EQ(page.count(), 0);
    EXPECT_TRUE(page.favoritesPage());
}

TEST_F(CategoryDetailsTest, ColumnsProgressAndTheFifthLiveCard)
{
    CategoryDetailsModel &page = make(u"News"_s, refOf(liveList(6)), false, u"category"_s);
    // The steps lie just above 800 and just above 600: 801 gives five columns, 800 gives four, 601
    // gives four and 600 gives three.
    EXPECT_EQ(page.columnsFor(900), 5);
    EXPECT_EQ(page.columnsFor(801), 5);
    EXPECT_EQ(page.columnsFor(800), 4);
    EXPECT_EQ(page.columnsFor(700), 4);
    EXPECT_EQ(page.columnsFor(601), 4);
    EXPECT_EQ(page.columnsFor(600), 3);
    EXPECT_TRUE(page.liveGrid());

    struct Case {
        qint64 position;
        std::optional<qint64> duration;
        int percent;
    };
    // -1 means no progress to show, either because the position is 0 or because no duration is
    // stored. Otherwise the percentage is cut, not rounded (999 of 1000 gives 99), and capped at
    // 100 (5000 of 1000).
    const Case cases[] = {{0, 1000, -1}, {500, std::nullopt, -1}, {250, 1000, 25}, {999, 1000, 99}, {5000, 1000, 100}};
    const QString key = HistoryKey::of(u"p1"_s, liveList(1)[0].url());
    for (const Case &c : cases) {
        syncWait(history->put(key, c.position));
        if (c.duration)
            syncWait(durations->put(key, *c.duration));
        else
            syncWait(durations->deleteKey(key));
        EXPECT_EQ(model->data(model->index(0), CategoryDetailsModel::ProgressRole).toInt(), c.percent)
            << c.position << " of " << c.duration.value_or(0);
    }
    // A durations change redraws that card only.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    syncWait(durations->put(key, 2000));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 0);

    // Activating the fifth card of a live grid plays it with all six channels as the list and 4 as
    // the start index.
    page.activate(4);
    EXPECT_EQ(playedIndex, 4);
    EXPECT_EQ(played.size(), 6);
    EXPECT_EQ(played.value(4), u"Live 4"_s);
}

TEST_F(CategoryDetailsTest, MoviesAndSeriesOpenTheirDetailPages)
{
    make(u"Action"_s, refOf(movieList()), false, u"category"_s);
    model->activate(0);
    EXPECT_EQ(navigation.pages.size(), 1);
    EXPECT_EQ(model->lastRequest().page, u"MovieDetailScreen"_s);
    EXPECT_TRUE(played.isEmpty());
    // This replaces the first model, so lastRequest() below belongs to the series page alone,
    // while the navigation keeps its earlier record.
    make(u"Drama"_s, refOf(std::vector<TVSeries>{seeAllSeries(u"B"_s)}), true, u"category"_s);
    model->activate(0);
    EXPECT_EQ(model->lastRequest().page, u"SeriesDetailScreen"_s);
    const CatalogRef opened = model->lastRequest().properties.value(u"item"_s).value<CatalogRef>();
    // Has to stop the test on an empty list, since the next line dereferences the first item.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(std::get<const TVSeries *>(*opened.first())->name(), u"B"_s);
}

TEST(UpKeyPager, PagesUpWhenNothingIsAboveAndSwallowsFastRepeats)
{
    UpKeyPager pager;
    using A = UpKeyPager::Action;
    // Focus moves while something lies above.
    EXPECT_EQ(pager.onUp(false, true, true, 900, 2000, 10'000).action, A::moveFocus);
    // A repeat within 220 ms of that press is swallowed, also at 219 ms.
    EXPECT_EQ(pager.onUp(true, true, true, 900, 2000, 10'219).action, A::swallow);
    // Nothing above: a scrolled grid goes up 320 px.
    UpKeyPager::Answer answer = pager.onUp(true, true, false, 900, 2000, 10'220);
    EXPECT_EQ(answer.action, A::scroll);
    EXPECT_EQ(answer.targetOffset, 580);
    // 200 goes to 0, not below.
    answer = pager.onUp(false, true, false, 200, 2000, 10'300);
    EXPECT_EQ(answer.action, A::scroll);
    EXPECT_EQ(answer.targetOffset, 0);
    // A fresh press (not a repeat) is never swallowed; at the top nothing happens.
    EXPECT_EQ(pager.onUp(false, true, false, 0, 2000, 10'310).action, A::ignore);
    // With the second argument false the press is ignored, even though something lies above and
    // the grid is scrolled to 500.
    EXPECT_EQ(pager.onUp(false, false, true, 500, 2000, 20'000).action, A::ignore);
    // Each page has its own: another pager does not swallow.
    UpKeyPager other;
    // A repeat 1 ms after the first pager's press at 10'300; that pager's waiting time has no
    // effect on this one.
    EXPECT_EQ(other.onUp(true, true, true, 900, 2000, 10'301).action, A::moveFocus);
}
