/*
 * Runs a MediaTabModel against a real ChannelNotifier and checks its sections, rows, page requests
 * and title actions. A test fills a TabCatalogue and publishes it to the notifier, sets fixture
 * fields for the profile, recents, sort or PIN, and then has make() build the model. The model's
 * sources are lambdas that read those fields when called, so a later change shows at the next
 * rebuild or action, while the choice of title index is fixed in make(). Page openings land in a
 * recording navigation, and the titles handed over are read back from the model's last request.
 */
#include "screens/browse/media_tab_model.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/categories/category_names.h"
#include "catalogue/categories/custom_group.h"
#include "catalogue/notifier/title_index.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "platform/navigation.h"
#include "platform/net/http_client.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "screens/actions/title_actions_model.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/profile_fixture.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"

#include <QAbstractItemModelTester>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the app's navigation: a push is written down and reported as successful, and no
// page is created. It says a navigator exists but offers no toast context, so toasts have to
// arrive through the showSuccess callback that make() installs.
class TabNavigation : public Navigation {
public:
    QStringList pages;
    QList<QVariantMap> properties;
    bool exists() const override { return true; }
    QObject *toastContext() const override { return nullptr; }
    bool push(const QString &page, const QVariantMap &props = {}) override
    {
        // Both lists grow in the same call, so one index names the page and its properties until a
        // test clears one list alone.
        pages.append(page);
        properties.append(props);
        return true;
    }
    void resetToAuthGate() override {}
};

// Builds a catalogue entry of the given type, a movie unless told otherwise. The address depends
// only on name and group, so the same pair gives the same address and therefore counts as the same
// title. Live and series entries get a /movie/ path too: what tells the kinds apart in these tests
// is the type field, not the address.
M3UChannel tabMovie(const QString &name, const QString &group, StreamType type = StreamType::movie,
                    std::optional<qint64> added = std::nullopt)
{
    M3UChannel::Fields f;
    f.name = name;
    // Xtream-shaped addresses: what is stored must be the item key, never this URL.
    f.url = u"http://panel.test:8080/movie/user/pass/"_s + QString::number(qHash(name + group)) + u".mp4"_s;
    f.group = group;
    f.type = type;
    f.dateAdded = added;
    return M3UChannel(f);
}

// Builds a series whose id is its name behind "s-", so "Show" becomes "s-Show"; the custom group
// test expects exactly that string as the stored key. Leaving out the genre means the provider
// named none, which is different from a genre that fails to match.
TVSeries tabSeries(const QString &name, const QString &group, std::optional<QString> genre = std::nullopt)
{
    TVSeries::Fields f;
    f.name = name;
    f.group = group;
    f.seriesId = u"s-"_s + name;
    f.genre = std::move(genre);
    return TVSeries(f);
}

// A loaded catalogue as the categoriser publishes it: categories of the kinds' items in
// list order, minus the hidden groups (which stay in the whole lists).
struct TabCatalogue {
    std::vector<M3UChannel> channels;
    std::vector<TVSeries> series;
    QSet<QString> hiddenGroups;
    // Matched by name against both lists, whatever the type or group, so a live channel or a title
    // in a hidden group can be a favourite as well.
    QStringList favoriteNames;
    QHash<QString, TmdbContent> tmdb;

    // Copies both vectors, derives categories and favourites as pointers into the copies, and
    // publishes all of it as one change. Because of the copy, a test may alter its TabCatalogue
    // afterwards without touching what the notifier holds; it has to publish again for a change to
    // count.
    void publishTo(ChannelNotifier &notifier) const
    {
        // The shared vectors must exist before the first pointer is taken and are const from then
        // on, so their elements keep their addresses.
        const ChannelList list = std::make_shared<const std::vector<M3UChannel>>(channels);
        const SeriesList seriesList = std::make_shared<const std::vector<TVSeries>>(series);
        std::vector<ChannelCategory> movieCategories;
        std::vector<SeriesCategory> seriesCategories;
        for (const M3UChannel &item : *list) {
            // Live and series entries get no movie category but stay in allChannels. Tests rely on
            // this to show that the tab filters by kind itself when it searches the whole list.
            if (item.type() != StreamType::movie || hiddenGroups.contains(item.group()))
                continue;
            // A plain search by name keeps the categories in the order in which their groups first
            // appear: Action, Drama, Action gives Action with two items, then Drama with one. A
            // sorted or hashed map would lose that order, which the category tests expect.
            auto it = std::find_if(movieCategories.begin(), movieCategories.end(),
                                   [&](const ChannelCategory &c) { return c.name == item.group(); });
            // insert returns the place of the new element, so the iterator is good for the push
            // below even if the vector had to move its storage.
            if (it == movieCategories.end())
                it = movieCategories.insert(movieCategories.end(), ChannelCategory{item.group(), {}});
            it->items.push_back(&item);
        }
        for (const TVSeries &item : *seriesList) {
            if (hiddenGroups.contains(item.group()))
                continue;
            auto it = std::find_if(seriesCategories.begin(), seriesCategories.end(),
                                   [&](const SeriesCategory &c) { return c.name == item.group(); });
            if (it == seriesCategories.end())
                it = seriesCategories.insert(seriesCategories.end(), SeriesCategory{item.group(), {}});
            it->items.push_back(&item);
        }
        // Favourites come out in catalogue order, channels before series, not in the order of
        // favoriteNames. Hidden groups are not filtered here.
        std::vector<CatalogItem> favorites;
        for (const M3UChannel &item : *list)
            if (favoriteNames.contains(item.name()))
                favorites.emplace_back(&item);
        for (const TVSeries &item : *seriesList)
            if (favoriteNames.contains(item.name()))
                favorites.emplace_back(&item);
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = list;
        changes.allSeries = seriesList;
        // The item pointers are good only as long as the vectors they lead into, so each derived
        // list is shared together with its vectors. Favourites may point into both vectors and
        // therefore name both as owners.
        changes.moviesByCategory = shareWithOwners(std::move(movieCategories), {list});
        changes.seriesByCategory = shareWithOwners(std::move(seriesCategories), {seriesList});
        changes.favoriteItems = shareWithOwners(std::move(favorites), {list, seriesList});
        changes.hiddenGroups = std::make_shared<const QSet<QString>>(hiddenGroups);
        changes.tmdbDataMapped = std::make_shared<const QHash<QString, TmdbContent>>(tmdb);
        notifier.publish(changes);
    }
};

// Holds the services under the model, the values its sources report, and the records of what it
// asked for. A test may call make() several times; the notifier, the recorded pages and the toasts
// carry over from one model to the next, so loops clear what they count.
class MediaTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        favorites = syncWait(user.store.openBox(QString(Storage::Boxes::favorites.name)));
        ChannelNotifier::Dependencies deps;
        deps.settings = user.settingsBox;
        deps.settingsNotifier = user.settings.get();
        deps.boxes = &user.store;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &user.clock;
        deps.scheduler = &user.scheduler;
        deps.openBox = [this](QString name) { return user.store.openBox(std::move(name)); };
        channels = std::make_unique<ChannelNotifier>(std::move(deps));
        // Waiting here means a test body starts with these boxes already open and can write names
        // and groups straight away.
        syncWait(channels->openCustomBoxes());
    }

    // Builds a fresh model of the given kind over the current fields and replaces the previous
    // one. Row pointers taken from an earlier model must not be used after this call.
    MediaTabModel &make(MediaKind kind)
    {
        MediaTabModel::Dependencies deps;
        deps.channels = channels.get();
        deps.profile = user.profile.get();
        deps.navigation = &navigation;
        // Read once, at construction: a test that flips useIndex must call make() again. With null
        // the model has to find genre titles without the index, and the genre test expects the
        // same result either way.
        deps.titleIndex = useIndex ? &channels->titleIndex() : nullptr;
        MediaTabModel::Sources &s = deps.sources;
        // Gives the same order for whichever profile is asked about, and notes the id so a test
        // can check which profile the model had in mind. An unset savedOrder means nothing was
        // saved.
        s.savedCategoryOrder = [this](const QString &profileId) -> std::optional<QStringList> {
            profileIds.append(profileId);
            return savedOrder;
        };
        s.hiddenCategories = [this](const QString &) { return profileHidden; };
        s.recentMovies = [this] { return recentMovies; };
        s.recentSeries = [this] { return recentSeries; };
        s.defaultSort = [this] { return sort; };
        s.hasParentalPin = [this] { return pinExists; };
        // Counts the question before waiting, so a prompt that is still open or ends in a refusal
        // counts as asked. The wait gives a test the time to change the tab between question and
        // answer.
        s.verifyPin = [this]() -> QCoro::Task<bool> {
            ++pinAsked;
            // Taken when the question is asked, so a new gate must be in place before showHide()
            // runs and must not be replaced while the prompt is waiting.
            OneShot *gate = pinGate.get();
            const bool answered = co_await gate->wait();
            co_return answered && pinAnswer;
        };
        // Ignores the genre and kind and answers with whatever titleKeys holds. Since this is a
        // coroutine, the exception for a failed look-up is stored in the task and surfaces where
        // the model awaits it, not at the call.
        s.discoverTitleKeys = [this](int, bool) -> QCoro::Task<QSet<QString>> {
            if (lookupFails)
                throw std::runtime_error("offline");
            co_return QSet<QString>(titleKeys); // a copy: co_return moves from what it names
        };
        s.language = [] { return u"en"_s; };
        deps.showSuccess = [this](const QString &title, const QString &message) { toasts.append(title + u": "_s + message); };
        model = std::make_unique<MediaTabModel>(kind, deps);
        // In Warning mode a broken row or signal sequence is logged and does not fail the test by
        // itself, so look at the log when a change to the model misbehaves.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        return *model;
    }

    // Reads the section names from top to bottom; a position in this list is the index that
    // rowAt() and firstCategorySection() use.
    QStringList sectionKinds() const
    {
        QStringList kinds;
        for (int i = 0; i < model->rowCount(); ++i)
            kinds.append(model->data(model->index(i), MediaTabModel::SectionRole).toString());
        return kinds;
    }

    // A null row gives an empty list, the same as a row without cards. Tests that need to tell
    // these apart assert the row pointer first.
    static QStringList cardNames(TitleRowModel *row)
    {
        QStringList names;
        for (int i = 0; row && i < row->rowCount(); ++i)
            names.append(row->data(row->index(i), TitleRowModel::NameRole).toString());
        return names;
    }

    // The titles handed to the last page opened.
    QStringList openedNames() const { return openedNamesOf(u"items"_s); }
    // Reads the titles out of the CatalogRef stored under one property: "items" for a category
    // page, "item" for a detail page. A property that is missing or of another type converts to a
    // default CatalogRef, so an empty result alone does not prove that a page opened; check the
    // page name too.
    QStringList openedNamesOf(const QString &property) const
    {
        QStringList names;
        const CatalogRef ref = model->lastRequest().properties.value(property).value<CatalogRef>();
        if (!ref.items())
            return names;
        // An item points at either a channel or a series, and the names are read while the
        // reference is still held.
        for (const CatalogItem &item : *ref.items())
            names.append(std::holds_alternative<const M3UChannel *>(item) ? std::get<const M3UChannel *>(item)->name()
                                                                          : std::get<const TVSeries *>(item)->name());
        return names;
    }

    // Members are destroyed in reverse order, and that matters here: the tester goes before the
    // model it watches, the model before the notifier, and the notifier before the http client,
    // cache and profile fixture it was given by pointer. Keep new members on the right side of
    // what they use.
    ProfileFixture user;
    std::shared_ptr<Box> favorites;
    HttpClient http{user.scheduler};
    CatalogCache cache{user.dir.path(), QByteArray(32, '\x5c'), &user.store};
    std::unique_ptr<ChannelNotifier> channels;
    TabNavigation navigation;
    // Unset stands for a profile without a saved order, which is not the same as a saved empty
    // list.
    std::optional<QStringList> savedOrder;
    QSet<QString> profileHidden;
    QStringList profileIds;
    // A null list is how a test says there are no recent titles; the model is expected to leave
    // the whole section out.
    ChannelList recentMovies;
    SeriesList recentSeries;
    SortMode sort = SortMode::defaultOrder;
    bool pinExists = false;
    bool pinAnswer = false;
    int pinAsked = 0;
    std::unique_ptr<OneShot> pinGate = std::make_unique<OneShot>();
    QSet<QString> titleKeys;
    bool lookupFails = false;
    bool useIndex = true;
    QStringList toasts;
    std::unique_ptr<MediaTabModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// The four fixed sections take indexes 0 to 3, and "continue" is among them even without any
// history. Each optional row then pushes the categories down by one: none gives 4, one gives 5,
// both give 6, with the own list always ahead of the recent titles.
TEST_F(MediaTabTest, SectionListAndIndexMapping)
{
    struct Case {
        const char *name;
        bool own;
        bool recent;
        QStringList kinds;
        int firstCategory;
    } cases[] = {
        {"neither", false, false, {"hero", "genres", "controls", "continue", "category", "category", "end"}, 4},
        {"own list", true, false, {"hero", "genres", "controls", "continue", "ownList", "category", "category", "end"}, 5},
        {"recent", false, true, {"hero", "genres", "controls", "continue", "recent", "category", "category", "end"}, 5},
        {"both", true, true,
         {"hero", "genres", "controls", "continue", "ownList", "recent", "category", "category", "end"}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TabCatalogue catalogue;
        catalogue.channels = {tabMovie(u"A"_s, u"Action"_s), tabMovie(u"B"_s, u"Drama"_s),
                              tabMovie(u"Live"_s, u"News"_s, StreamType::live)};
        if (c.own)
            catalogue.favoriteNames = {u"A"_s, u"Live"_s}; // a live favourite is not a movie
        catalogue.publishTo(*channels);
        // A one-element list holding a copy of B. Its content is not checked here, only that a
        // list with something in it brings the section.
        recentMovies = c.recent ? std::make_shared<const std::vector<M3UChannel>>(1, catalogue.channels[1]) : nullptr;
        make(MediaKind::movies);
        EXPECT_EQ(sectionKinds(), c.kinds);
        EXPECT_EQ(model->firstCategorySection(), c.firstCategory);
        EXPECT_EQ(model->data(model->index(c.firstCategory), MediaTabModel::TitleRole).toString(), u"Action"_s);
        // Every index outside the rows (the end strip) has no cards.
        EXPECT_EQ(model->rowAt(model->rowCount() - 1), nullptr);
        EXPECT_EQ(model->rowAt(0), nullptr);
        if (c.own) {
            EXPECT_EQ(cardNames(model->rowAt(4)), QStringList{u"A"_s});
        }
    }
}

// The saved order comes first, here Kids and Comedy, and "Gone" drops out because the catalogue
// has no such group. Groups the order does not mention follow as the catalogue lists them: Action,
// then Drama. The tab leaves out Drama, which the profile hides, while XXX is missing from both
// lists because it was never published as a category.
TEST_F(MediaTabTest, VisibleCategoriesFollowSavedOrderAndProfileHiddenSet)
{
    TabCatalogue catalogue;
    for (const QString &group : {u"Action"_s, u"Drama"_s, u"Comedy"_s, u"Kids"_s, u"XXX"_s})
        catalogue.channels.push_back(tabMovie(group + u" film"_s, group));
    catalogue.hiddenGroups = {u"XXX"_s}; // device-wide or parental: not a category at all
    catalogue.publishTo(*channels);
    savedOrder = QStringList{u"Kids"_s, u"Gone"_s, u"Comedy"_s};
    profileHidden = {u"Drama"_s};
    make(MediaKind::movies);
    EXPECT_EQ(model->categoryNames(), (QStringList{u"Kids"_s, u"Comedy"_s, u"Action"_s}));
    // The sort and show/hide screens get every category, the profile's hidden ones in place.
    EXPECT_EQ(model->orderedNames(), (QStringList{u"Kids"_s, u"Comedy"_s, u"Action"_s, u"Drama"_s}));
    // This test selects no profile, so the order must be asked for under the id "default".
    EXPECT_TRUE(profileIds.contains(u"default"_s));

    model->openSort();
    ASSERT_EQ(navigation.pages.size(), 1);
    EXPECT_EQ(model->lastRequest().page, u"ReorderCategoriesScreen"_s);
    // The sort page must receive the full list, Drama included. Given only the visible names, it
    // could not place a category that the profile shows again later.
    EXPECT_EQ(model->lastRequest().properties.value(u"categories"_s).toStringList(), model->orderedNames());
    EXPECT_EQ(model->lastRequest().properties.value(u"type"_s).toString(), u"movies"_s);
}

// Seven titles are the last count that fits a row, so both sides of that limit are tried. With
// eight, the row still holds seven cards, T0 to T6, and T7 can be reached only through the see-all
// page, which gets all eight.
TEST_F(MediaTabTest, RowsShowSevenCardsAndSeeAllOnlyBeyondSeven)
{
    for (int n : {7, 8}) {
        SCOPED_TRACE(n);
        TabCatalogue catalogue;
        for (int i = 0; i < n; ++i)
            catalogue.channels.push_back(tabMovie(u"T%1"_s.arg(i), u"Action"_s));
        catalogue.publishTo(*channels);
        make(MediaKind::movies);
        TitleRowModel *row = model->rowAt(model->firstCategorySection());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->rowCount(), 7);
        EXPECT_EQ(row->hasSeeAll(), n > 7);
        // A card opens the title's detail page with the title itself.
        row->activate(6);
        EXPECT_EQ(model->lastRequest().page, u"MovieDetailScreen"_s);
        EXPECT_EQ(openedNamesOf(u"item"_s), QStringList{u"T6"_s});
        // See-all hands the whole row, as received, to the category page.
        row->seeAll();
        EXPECT_EQ(openedNames().size(), n);
        navigation.properties.clear();
        navigation.pages.clear();
    }
}

// One model goes through all windows, so each setter has to bring the sizes up to date. TV mode
// outranks width: 500 would count as narrow otherwise. The pair 601 and 600 pins the step in strip
// and card size just above 600, and 900 against 601 shows that the fixed layout starts at a
// greater width than the larger cards do.
TEST_F(MediaTabTest, RowGeometryByWindow)
{
    struct Case {
        const char *name;
        bool tv;
        double width;
        bool fixed;
        int strip;
        int card;
    } cases[] = {
        {"TV", true, 500, true, 150, 120},
        {"900", false, 900, true, 260, 160},
        {"601", false, 601, false, 260, 160},
        {"600", false, 600, false, 180, 120},
    };
    make(MediaKind::movies);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->setTvMode(c.tv);
        model->setWindowWidth(c.width);
        EXPECT_EQ(model->fixedLayout(), c.fixed);
        EXPECT_EQ(model->stripHeight(), c.strip);
        EXPECT_EQ(model->cardWidth(), c.card);
    }
}

// A title belongs to a genre in one of three ways, and one entry stands for each: a keyword in its
// group name, its key among the looked-up ones, or the genre in its TMDB data. The other entries
// would match too but are of another type or in a hidden group, except for "Nothing", which
// matches in no way at all.
TEST_F(MediaTabTest, GenreChipsKeepOnlyShownTitlesOfTheTabsKind)
{
    TabCatalogue catalogue;
    catalogue.channels = {
        tabMovie(u"Live Action News"_s, u"Action TV"_s, StreamType::live), // keyword in a live group
        tabMovie(u"Episode S01E01"_s, u"Action Series"_s, StreamType::series),
        tabMovie(u"Category Hit"_s, u"Action Movies"_s),
        tabMovie(u"Keyed Hit (2010)"_s, u"Misc"_s),
        tabMovie(u"Tmdb Hit"_s, u"Misc"_s),
        tabMovie(u"Nothing"_s, u"Misc"_s),
        tabMovie(u"Adult Keyed"_s, u"XXX Adult"_s), // hidden group, keyed title
        tabMovie(u"Adult Action"_s, u"XXX Action"_s),
    };
    catalogue.hiddenGroups = {u"XXX Adult"_s, u"XXX Action"_s};
    TmdbContent::Changes tmdbGenres;
    tmdbGenres.genres = QList<TmdbGenre>{TmdbGenre{28, u"Action"_s}};
    // TMDB data is found by the title's address. Index 4 is "Tmdb Hit", so adding an entry above
    // it in the list means changing this number.
    catalogue.tmdb.insert(catalogue.channels[4].url(), TmdbContent().copyWith(tmdbGenres));
    catalogue.publishTo(*channels);
    // Keys are lower case and carry no year: "keyed hit" has to find "Keyed Hit (2010)". The
    // second key matches a title in a hidden group, which shows that a successful look-up does not
    // bring hidden titles back.
    titleKeys = {u"keyed hit"_s, u"adult keyed"_s};

    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "through the title index" : "without the index");
        useIndex = indexed;
        make(MediaKind::movies);
        if (indexed) {
            // The index must be complete before it is asked, or the result would depend on how far
            // it had got.
            ASSERT_TRUE(syncWait(channels->titleIndex().ready()));
        }
        syncWait(model->filterGenre(28));
        EXPECT_EQ(model->lastRequest().page, u"CategoryDetailsScreen"_s);
        // The order is that of the catalogue, not of the way a title was matched.
        EXPECT_EQ(openedNames(), (QStringList{u"Category Hit"_s, u"Keyed Hit (2010)"_s, u"Tmdb Hit"_s}));
    }

    // No title of the genre and a failed look-up: the page still opens, empty.
    lookupFails = true;
    syncWait(model->filterGenre(37));
    EXPECT_TRUE(openedNames().isEmpty());
    EXPECT_EQ(model->lastRequest().properties.value(u"title"_s).toString(), l10n().movies2(u"Western"_s));
}

// "Comedy, Family" must match as one genre out of several, and "Funny" matches through its group
// although it has no genre. "Night Comedy" has the right genre but sits in a hidden group, and
// "Plain" matches nowhere. No title keys are set, so these hits cannot come from the look-up.
TEST_F(MediaTabTest, SeriesChipsMatchProviderGenresAndNeverHiddenSeries)
{
    TabCatalogue catalogue;
    catalogue.series = {tabSeries(u"Family Show"_s, u"Misc"_s, u"Comedy, Family"_s), tabSeries(u"Plain"_s, u"Misc"_s),
                        tabSeries(u"Funny"_s, u"Comedy Series"_s), tabSeries(u"Night Comedy"_s, u"Adult"_s, u"Comedy"_s)};
    catalogue.hiddenGroups = {u"Adult"_s};
    catalogue.publishTo(*channels);
    make(MediaKind::series);
    syncWait(model->filterGenre(35));
    EXPECT_EQ(openedNames(), (QStringList{u"Family Show"_s, u"Funny"_s}));
    EXPECT_TRUE(model->lastRequest().properties.value(u"isSeries"_s).toBool());
}

// Rows 4, 5 and 6 are the own list, the recent titles and the one category. Sorting by name
// changes the first and the last; the recent row keeps the order it was given, Charlie, Alpha,
// Bravo, since its order is what makes it a list of recent titles.
TEST_F(MediaTabTest, DefaultSortReordersRowsButNotRecentlyAdded)
{
    TabCatalogue catalogue;
    catalogue.channels = {tabMovie(u"Charlie"_s, u"Action"_s), tabMovie(u"Alpha"_s, u"Action"_s),
                          tabMovie(u"Bravo"_s, u"Action"_s)};
    catalogue.favoriteNames = {u"Charlie"_s, u"Alpha"_s};
    catalogue.publishTo(*channels);
    recentMovies = std::make_shared<const std::vector<M3UChannel>>(catalogue.channels);
    make(MediaKind::movies);
    const auto rows = [this] {
        return QList<QStringList>{cardNames(model->rowAt(4)), cardNames(model->rowAt(5)), cardNames(model->rowAt(6))};
    };
    EXPECT_EQ(rows(), (QList<QStringList>{{u"Charlie"_s, u"Alpha"_s},
                                          {u"Charlie"_s, u"Alpha"_s, u"Bravo"_s},
                                          {u"Charlie"_s, u"Alpha"_s, u"Bravo"_s}}));
    sort = SortMode::nameAZ;
    // The source is read during a rebuild, so assigning the field alone would leave the rows as
    // they were.
    model->rebuild();
    EXPECT_EQ(rows(), (QList<QStringList>{{u"Alpha"_s, u"Charlie"_s},
                                          {u"Charlie"_s, u"Alpha"_s, u"Bravo"_s},
                                          {u"Alpha"_s, u"Bravo"_s, u"Charlie"_s}}));
    // The same category list object at the next rebuild: the memo answers.
    TitleRowModel *before = model->rowAt(6);
    // Keeping a shared pointer holds the sorted list in memory, so an equal pointer after the
    // rebuild means the same list was used again and not a new one that happened to land at the
    // same address.
    const ChannelList sortedBefore = before->content().movies;
    model->rebuild();
    EXPECT_EQ(model->rowAt(6)->content().movies, sortedBefore);
}

// The PIN is asked for only when the profile is a kid's or locked and a PIN exists at all. The
// page then opens if nothing was asked, or if the answer was right and the tab's controls are
// still shown by the time it arrives.
TEST_F(MediaTabTest, ShowHideAsksThePinOfEveryRestrictedProfile)
{
    enum Answer { yes, no, dismissed, gone };
    struct Case {
        const char *name;
        bool kid;
        bool locked;
        bool pin;
        Answer answer;
        bool asked;
        bool opened;
    } cases[] = {
        {"adult, PIN set", false, false, true, yes, false, true},
        {"kid, no PIN", true, false, false, yes, false, true},
        {"locked, no PIN", false, true, false, yes, false, true},
        {"kid, PIN, right", true, false, true, yes, true, true},
        {"kid, PIN, wrong", true, false, true, no, true, false},
        {"kid, PIN, dismissed", true, false, true, dismissed, true, false},
        {"locked, PIN, right", false, true, true, yes, true, true},
        {"locked, PIN, wrong", false, true, true, no, true, false},
        {"locked, PIN, dismissed", false, true, true, dismissed, true, false},
        {"locked, PIN, row gone meanwhile", false, true, true, gone, true, false},
    };
    TabCatalogue catalogue;
    catalogue.channels = {tabMovie(u"A"_s, u"Action"_s)};
    catalogue.publishTo(*channels);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserProfile profile = ProfileFixture::makeProfile(u"p1"_s);
        profile.type = c.kid ? ProfileType::kid : ProfileType::adult;
        profile.isParentalLocked = c.locked;
        syncWait(user.profile->selectProfile(profile));
        pinExists = c.pin;
        // "gone" gives the right PIN, so only the vanished controls can stop the page. A wrong PIN
        // and a dismissed prompt both reach the model as false.
        pinAnswer = c.answer == yes || c.answer == gone;
        pinAsked = 0;
        navigation.pages.clear();
        make(MediaKind::series);
        // The previous case has completed its gate, so each case needs a fresh one, set before
        // showHide() takes hold of it.
        pinGate = std::make_unique<OneShot>();
        // The task starts running at the call and, where a PIN is needed, stops at the gate. What
        // follows up to complete() therefore happens while the prompt is open.
        QCoro::Task<void> task = model->showHide();
        if (c.answer == gone)
            model->setControlsShown(false);
        // Also called when no PIN was needed; nobody is waiting then. Where there is a prompt,
        // leaving this out would hang the syncWait below.
        pinGate->complete();
        syncWait(std::move(task));
        EXPECT_EQ(pinAsked, c.asked ? 1 : 0);
        EXPECT_EQ(navigation.pages.size(), c.opened ? 1 : 0);
        if (c.opened) {
            EXPECT_EQ(model->lastRequest().properties.value(u"type"_s).toString(), u"series"_s);
        }
    }
}

namespace {

// The names the tab's cards show, as drawn.
QStringList shownCardNames(QQuickItem *item)
{
    QStringList names;
    if (item->isVisible() && item->property("titleName").isValid() && item->inherits("FocusableCardBase"))
        names.append(item->property("titleName").toString());
    for (QQuickItem *child : item->childItems())
        names.append(shownCardNames(child));
    return names;
}

} // namespace

TEST_F(MediaTabTest, RenameShowsOnTheCardAtOnce)
{
    TabCatalogue catalogue;
    catalogue.channels = {tabMovie(u"Original"_s, u"Action"_s)};
    catalogue.publishTo(*channels);
    make(MediaKind::movies);
    // The tab as drawn: its rows keep their cards while the list reuses them, and the cards
    // must still follow the row's names.
    QmlScene scene;
    // The name has to be known to the engine before the scene is loaded, because the loaded text
    // refers to it. The scene is a local of the test and so is gone before the fixture destroys
    // the model it draws.
    scene.engine()->rootContext()->setContextProperty(u"tabModel"_s, model.get());
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nMediaTabScreen { kind: \"movies\"; media: tabModel }",
                         1280, 720),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    EXPECT_TRUE(shownCardNames(scene.window()->contentItem()).contains(u"Original"_s));
    TitleRowModel *row = model->rowAt(4);
    ASSERT_TRUE(row);
    // Set up before the rename, so the signal that tells the drawn card to read its name again is
    // counted.
    QSignalSpy changed(row, &QAbstractItemModel::dataChanged);
    row->showActions(0);
    // The title sheet offers rename and group only.
    QStringList actions;
    for (const ActionTileModel::Tile &tile : model->actions()->tiles()->tiles())
        actions.append(tile.action);
    EXPECT_EQ(actions, (QStringList{u"rename"_s, u"group"_s}));
    syncWait(channels->renameChannel(catalogue.channels[0].url(), u"  Mine  "_s));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(cardNames(row), QStringList{u"Mine"_s});
    scene.settle();
    // Read from the drawn scene, not from the model: the row could hold the new name while a
    // reused card still showed the old one.
    const QStringList shown = shownCardNames(scene.window()->contentItem());
    EXPECT_TRUE(shown.contains(u"Mine"_s)) << shown.join(u", "_s).toStdString();
    EXPECT_FALSE(shown.contains(u"Original"_s));
    // Stored under the item key, not the Xtream URL with its credentials.
    EXPECT_EQ(channels->resolveDisplayName(catalogue.channels[0].key(), {}), u"Mine"_s);
}

TEST_F(MediaTabTest, TitleActionsGroupsAndNames)
{
    TabCatalogue catalogue;
    catalogue.channels = {tabMovie(u"Film"_s, u"Action"_s)};
    catalogue.series = {tabSeries(u"Show"_s, u"Drama"_s)};
    catalogue.publishTo(*channels);
    for (MediaKind kind : {MediaKind::movies, MediaKind::series}) {
        const bool series = kind == MediaKind::series;
        SCOPED_TRACE(series ? "series" : "movies");
        // Groups live in the notifier, which serves both rounds. Those left from the movie round
        // would add rows to the series round, and the count of one below would fail.
        for (const CustomGroup &group : channels->customGroups())
            syncWait(channels->deleteCustomGroup(group.id));
        toasts.clear();
        make(kind);
        TitleRowModel *row = model->rowAt(4);
        ASSERT_TRUE(row);
        row->showActions(0);
        TitleActionsModel *actions = model->actions();
        // No groups yet: only the create row, nothing to divide.
        actions->choose(1);
        EXPECT_EQ(actions->groups()->count(), 1);
        // A blank name keeps the dialog; a padded one is stored trimmed, with the tab's type.
        EXPECT_FALSE(actions->createGroup(u"   "_s));
        syncWait(actions->createGroupAndAdd(u"  Watch  "_s.trimmed()));
        const std::vector<CustomGroup> groups = channels->customGroups();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].name, u"Watch"_s);
        // The stored type is the singular "movie", although the category pages get "movies" for
        // the same tab.
        EXPECT_EQ(groups[0].type, series ? u"series"_s : u"movie"_s);
        // A series is filed under its own id, while a movie is filed under the key derived from
        // its channel.
        const QString key = series ? u"s-Show"_s : catalogue.channels[0].key();
        EXPECT_EQ(groups[0].items, QStringList{key});
        // Adding it again changes nothing and still confirms.
        syncWait(actions->addToGroup(groups[0].id));
        EXPECT_EQ(channels->customGroups()[0].items, QStringList{key});
        // One toast comes from creating the group with the title in it and one from the repeated
        // add.
        EXPECT_EQ(toasts.size(), 2);
    }
}

// The group of titles a panel filed under no listed category is shown in the interface's
// language on both tabs; the row keeps the stored name as its key.
TEST_F(MediaTabTest, FallbackCategoriesShowTheInterfaceLanguage)
{
    struct Case {
        QString language;
        QString movies;
        QString series;
    };
    const Case cases[] = {{u"en"_s, u"Movies"_s, u"Series"_s},
                          {u"de"_s, u"Filme"_s, u"Serien"_s},
                          {u"tr"_s, u"Filmler"_s, u"Diziler"_s}};
    TabCatalogue catalogue;
    catalogue.channels = {tabMovie(u"A"_s, CategoryNames::kMovieFallback)};
    catalogue.series = {tabSeries(u"S"_s, CategoryNames::kSeriesFallback)};
    catalogue.publishTo(*channels);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        // The language is switched before the model is built, so the titles checked below belong
        // to the language of this case.
        AppLocale::init(c.language);
        for (const auto &[kind, stored, shown] : {std::tuple{MediaKind::movies, CategoryNames::kMovieFallback, c.movies},
                                                  std::tuple{MediaKind::series, CategoryNames::kSeriesFallback, c.series}}) {
            make(kind);
            const int at = model->firstCategorySection();
            EXPECT_EQ(model->data(model->index(at), MediaTabModel::TitleRole).toString(), shown);
            TitleRowModel *row = model->rowAt(at);
            ASSERT_TRUE(row);
            // The two names must stay apart: under "de" the label reads "Filme" while title()
            // still gives the stored fallback name, which is how the category is found again in
            // any language.
            EXPECT_EQ(row->label(), shown);
            EXPECT_EQ(row->title(), stored);
        }
    }
    // The language is set through a static call and not in the fixture, so Turkish, the last case,
    // would otherwise stay on for the tests that follow.
    AppLocale::init(QString());
}
