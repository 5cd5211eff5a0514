/*
 * Checks the live TV tab's model, and the QML screen drawn from it, against a catalogue built in
 * memory. Published turns group names and sizes into one state change and sends it through a
 * ChannelNotifier; TabFixture hangs a LiveTvModel on that notifier, with its data sources and
 * actions replaced by lambdas over the fixture's own fields. A test publishes and fills those
 * fields, calls make(), then reads rows back or looks at the recorded pushes, plays and toasts.
 * The lambdas read the fields when called, so a field changed after make() counts once the model
 * asks again, as on rebuild().
 */
#include "screens/live/live_tv_model.h"

#include "catalogue/categories/category_names.h"
#include "catalogue/notifier/channel_provider.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/navigation.h"
#include "profiles/profile.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "ui/catalog_ref.h"

#include <QAbstractItemModelTester>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Opens nothing, but push() answers true, so the caller goes on as if the page had opened. pages
// and properties grow together: the same index in both describes one push.
class RecordingNavigation : public Navigation {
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

// The URL is built from the name, so differently named channels never share one. Tests rely on
// this when they write a recording id or a saved channel order by hand: "News-2" is always
// ".../live/News-2".
M3UChannel live(const QString &name, const QString &group, std::optional<qint64> chno = std::nullopt)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1:9/live/"_s + name;
    f.group = group;
    f.chno = chno;
    return M3UChannel(f);
}

// A published catalogue: `groups` in order, each with `sizes` channels; channels named
// "<group>-<i>".
struct Published {
    ChannelNotifier notifier{ChannelNotifier::Dependencies{}};

    // Fills in a whole state and publishes it once. With News 25, Adult 10, Kids 1 and Adult
    // hidden, it holds 36 channels, two categories (News, Kids) and three favourites.
    void publish(const QList<QPair<QString, int>> &groups, const QSet<QString> &hidden = {},
                 const std::function<void(ChannelState::Changes &, const ChannelList &)> &more = {})
    {
        auto channels = std::make_shared<std::vector<M3UChannel>>();
        for (const auto &[group, size] : groups)
            for (int i = 0; i < size; ++i)
                channels->push_back(live(u"%1-%2"_s.arg(group).arg(i), group, i + 1));
        // The vector must be complete by now: the categories and favourites below store pointers
        // to its elements, and a later push_back could move them.
        const ChannelList list = channels;
        std::vector<ChannelCategory> categories;
        for (const auto &[group, size] : groups) {
            // A hidden group loses its category only. Its channels stay in allChannels and can
            // still be favourites, which is what lets a test see the model drop them.
            if (hidden.contains(group))
                continue;
            ChannelCategory category{group, {}};
            for (const M3UChannel &c : *list)
                if (c.group() == group)
                    category.items.push_back(&c);
            categories.push_back(std::move(category));
        }
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = list;
        // The categories hold bare pointers into the list, so the list is passed along as an
        // owner.
        changes.liveByCategory = shareWithOwners(std::move(categories), {list});
        changes.hiddenGroups = std::make_shared<const QSet<QString>>(hidden);
        std::vector<CatalogItem> favorites;
        for (const M3UChannel &c : *list)
            if (c.name().endsWith(u"-0"_s))
                favorites.emplace_back(&c);
        changes.favoriteItems = shareWithOwners(std::move(favorites), {list});
        // Runs after the defaults are set, so a test can replace any of them, and gets the same
        // list, so pointers it stores refer to the published channels.
        if (more)
            more(changes, list);
        notifier.publish(changes);
    }
};

// The model is declared last and so destroyed first, before the notifier and navigation it points
// to. Its lambdas capture `this`, so the fixture has to stay where it is while the model lives.
struct TabFixture {
    Published catalogue;
    ProfileNotifier *profile = nullptr;
    RecordingNavigation navigation;
    QStringList savedOrder;
    QSet<QString> hiddenForProfile;
    QStringList savedChannelOrder;
    std::vector<std::pair<std::vector<M3UChannel>, int>> plays;
    QStringList toasts;
    std::unique_ptr<LiveTvModel> model;

    // Builds the model over what has been published so far. A second call destroys the earlier
    // model, and with it the reference returned before.
    LiveTvModel &make()
    {
        LiveTvModel::Dependencies deps;
        deps.channels = &catalogue.notifier;
        deps.navigation = &navigation;
        deps.sources.savedCategoryOrder = [this](const QString &) { return savedOrder; };
        deps.sources.hiddenCategories = [this](const QString &) { return hiddenForProfile; };
        deps.sources.savedChannelOrder = [this](const QString &, const QString &) { return savedChannelOrder; };
        // Copies the favourites out without filtering, so any channel missing from the favourites
        // row was removed by the model. std::get throws for an item that is not a channel;
        // publish() puts in channels only.
        deps.sources.favoriteLive = [](const ChannelState &state, const QString &) {
            auto out = std::make_shared<std::vector<M3UChannel>>();
            for (const CatalogItem &item : *state.favoriteItems)
                out->push_back(*std::get<const M3UChannel *>(item));
            return ChannelList(out);
        };
        // Every published channel counts as recently watched, in catalogue order, so limits and
        // filters on that row are the model's own.
        deps.sources.recentLive = [](const ChannelState &state, const QString &) { return state.allChannels; };
        deps.play = [this](std::vector<M3UChannel> list, int index) { plays.emplace_back(std::move(list), index); };
        deps.showInfo = [this](const QString &title, const QString &message) { toasts.append(title + u": "_s + message); };
        model = std::make_unique<LiveTvModel>(deps);
        return *model;
    }

    // Reads the names through data(), as a view does. make() must have run, as model is null until
    // then.
    QStringList rowNames() const
    {
        QStringList names;
        for (int i = 0; i < model->rowCount(); ++i)
            names.append(model->data(model->index(i), LiveTvModel::NameRole).toString());
        return names;
    }
};

} // namespace

TEST(LiveTvTab, VisibleCategoriesFollowProfileOrderAndHiddenLists)
{
    // `rows` is what the tab shows; `sortList` is what the category order page offers. They differ
    // only for a group hidden by the profile.
    struct Case {
        const char *name;
        bool restricted;
        QStringList savedOrder;
        QSet<QString> hiddenForProfile;
        QStringList rows;
        QStringList sortList;
    };
    // "Gone" is a saved name without a group: it yields no row, and groups absent from the saved
    // order follow in catalogue order. The restricted profile loses "Adult Night" from both lists.
    const Case cases[] = {
        {"catalogue order", false, {}, {}, {u"News"_s, u"Adult Night"_s, u"Sports"_s}, {u"News"_s, u"Adult Night"_s, u"Sports"_s}},
        {"saved names first", false, {u"Sports"_s, u"Gone"_s}, {}, {u"Sports"_s, u"News"_s, u"Adult Night"_s},
         {u"Sports"_s, u"News"_s, u"Adult Night"_s}},
        {"restricted profile", true, {}, {}, {u"News"_s, u"Sports"_s}, {u"News"_s, u"Sports"_s}},
        {"hidden for the profile stays in the sort list", false, {}, {u"News"_s}, {u"Adult Night"_s, u"Sports"_s},
         {u"News"_s, u"Adult Night"_s, u"Sports"_s}},
    };
    for (const Case &c : cases) {
        TabFixture f;
        f.catalogue.publish({{u"News"_s, 2}, {u"Adult Night"_s, 2}, {u"Sports"_s, 3}});
        f.savedOrder = c.savedOrder;
        f.hiddenForProfile = c.hiddenForProfile;
        // The same inputs go through the plain functions first and then through the model, so a
        // failure shows which of the two went wrong.
        LiveTv::ProfileView view{u"p"_s, c.restricted, c.savedOrder, c.hiddenForProfile};
        const LiveTv::Categories categories = LiveTv::categoriesFor(f.catalogue.notifier.state(), view);
        EXPECT_EQ(categories.ordered, c.sortList) << c.name;
        QStringList rows;
        for (const ChannelCategory *category : categories.visible)
            rows.append(category->name);
        EXPECT_EQ(rows, c.rows) << c.name;
        // Multiview gets the channels of exactly those rows, in row order.
        const auto multiview = LiveTv::multiviewChannels(categories);
        // Summed from the visible rows: 2 + 2 + 3 = 7 in catalogue order, 2 + 3 = 5 once News or
        // Adult Night is gone.
        qsizetype expected = 0;
        for (const ChannelCategory *category : categories.visible)
            expected += qsizetype(category->items.size());
        ASSERT_EQ(qsizetype(multiview.size()), expected) << c.name;
        if (!multiview.empty()) {
            EXPECT_EQ(multiview.front()->group(), c.rows.first()) << c.name;
        }
        // The fixture gives the model no profile, so the restricted case is covered by the
        // functions above alone.
        if (!c.restricted) {
            LiveTvModel &model = f.make();
            EXPECT_EQ(f.rowNames(), c.rows) << c.name;
            model.openCategoryOrder();
            ASSERT_EQ(f.navigation.properties.size(), 1) << c.name;
            // The multiview page gets those channels themselves, in row order.
            model.openMultiview();
            ASSERT_EQ(f.navigation.properties.size(), 2) << c.name;
            EXPECT_TRUE(f.navigation.pages.last().endsWith(u"MultiviewSelectionScreen.qml"_s)) << c.name;
            const CatalogRef picked = f.navigation.properties.last().value(u"channels"_s).value<CatalogRef>();
            ASSERT_EQ(qsizetype(picked.count()), expected) << c.name;
            if (expected > 0) {
                // Compares addresses, not contents: the page must receive the very channel objects
                // of the catalogue, not equal copies.
                EXPECT_EQ(std::get<const M3UChannel *>(picked.items()->front()), multiview.front()) << c.name;
            }
        }
    }
}

// 45 channels lie above the cap and 3 below it, so count() and total() part for the first row
// only.
TEST(LiveTvTab, RowsCapAtThirtyAndThePlayerGetsTheWholeList)
{
    TabFixture f;
    f.catalogue.publish({{u"Big"_s, 45}, {u"Small"_s, 3}});
    LiveTvModel &model = f.make();
    // Watches the model's signals and indexes for the whole test; in Warning mode a broken model
    // rule is logged instead of ending the process.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ChannelRowModel *big = model.rowAt(0);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->count(), 30);
    EXPECT_EQ(big->total(), 45);
    EXPECT_EQ(model.rowAt(1)->count(), 3);
    EXPECT_EQ(model.rowAt(0), big); // built once
    // Two groups make rows 0 and 1; the index just past them gives null.
    EXPECT_EQ(model.rowAt(2), nullptr);

    // The shown channels are the first 30 of the list, so a card's index is also its index in the
    // full list given to the player.
    big->activate(2);
    ASSERT_EQ(f.plays.size(), 1u);
    EXPECT_EQ(f.plays[0].first.size(), 45u);
    EXPECT_EQ(f.plays[0].second, 2);
    EXPECT_EQ(f.plays[0].first[2].name(), u"Big-2"_s);

    // The order button hands the sort page the row's whole list, not a name to look up.
    big->reorder();
    ASSERT_FALSE(f.navigation.properties.isEmpty());
    const CatalogRef items = f.navigation.properties.last().value(u"items"_s).value<CatalogRef>();
    EXPECT_EQ(items.count(), 45);
    EXPECT_EQ(f.navigation.properties.last().value(u"category"_s).toString(), u"Big"_s);
}

// A published order is used only while it has as many channels as the category; otherwise the
// order saved by the user decides.
TEST(LiveTvTab, APublishedOrderOfAnotherLengthGivesWayToTheSavedOrder)
{
    const auto firstNames = [](ChannelRowModel *row) {
        QStringList names;
        for (int i = 0; i < std::min(3, row->count()); ++i)
            names.append(row->data(row->index(i), ChannelRowModel::NameRole).toString());
        return names;
    };
    // Same length: the reversed order 3, 2, 1, 0 wins and the saved one is ignored. One short: 3
    // entries against 4 channels, so News-2 comes first from the saved order and the rest follow
    // as in the catalogue: 0, 1, 3.
    for (const bool sameLength : {true, false}) {
        TabFixture f;
        f.catalogue.publish({{u"News"_s, 4}}, {}, [&](ChannelState::Changes &c, const ChannelList &list) {
            // The published order: reversed, and one channel short when told.
            ChannelRefList reversed;
            for (auto it = list->rbegin(); it != list->rend(); ++it)
                reversed.push_back(&*it);
            // The last entry of the reversed list is News-0, so that is the channel the published
            // order lacks.
            if (!sameLength)
                reversed.pop_back();
            c.orderedLiveByCategory = shareWithOwners(std::vector<ChannelCategory>{{u"News"_s, reversed}}, {list});
        });
        // A saved channel order lists URLs, not names.
        f.savedChannelOrder = {u"http://127.0.0.1:9/live/News-2"_s};
        LiveTvModel &model = f.make();
        const QStringList expected = sameLength ? QStringList{u"News-3"_s, u"News-2"_s, u"News-1"_s}
                                                : QStringList{u"News-2"_s, u"News-0"_s, u"News-1"_s};
        EXPECT_EQ(firstNames(model.rowAt(0)), expected) << sameLength;
    }
}

TEST(LiveTvTab, TheCornerShowsRecWhileARecordingRunsElseTheNumber)
{
    TabFixture f;
    f.catalogue.publish({{u"News"_s, 3}});
    LiveTvModel &model = f.make();
    ChannelRowModel *row = model.rowAt(0);
    // Mirrors the card's corner: the recording marker takes precedence, and the number is read
    // only without it.
    const auto corner = [&](int i) {
        const QModelIndex at = row->index(i);
        return row->data(at, ChannelRowModel::RecRole).toBool() ? u"REC"_s
                                                                 : row->data(at, ChannelRowModel::NumberRole).toString();
    };
    EXPECT_EQ(corner(0), u"1"_s); // the playlist's own number without catalogue numbers
    // The downloads list's recordings by URL: one started from a card and one a plan started
    // look alike; other ids carry no marker.
    model.setRecordingIds({u"http://127.0.0.1:9/live/News-1"_s, u"rec_http://127.0.0.1:9/live/News-2"_s, u"plan_42"_s});
    // Only an id equal to the whole URL marks a channel, so News-1 changes while News-2, whose URL
    // appears behind a prefix, keeps its number.
    EXPECT_EQ(corner(0), u"1"_s);
    EXPECT_EQ(corner(1), u"REC"_s);
    EXPECT_EQ(corner(2), u"3"_s);
    // An empty list clears the marker, and the number it covered shows again.
    model.setRecordingIds({});
    EXPECT_EQ(corner(1), u"2"_s);
}

TEST(LiveTvTab, FavouriteAndRecentRowsDropHiddenGroupsOnly)
{
    TabFixture f;
    f.catalogue.publish({{u"News"_s, 25}, {u"Adult"_s, 10}, {u"Kids"_s, 1}}, {u"Adult"_s});
    f.hiddenForProfile = {u"Kids"_s};
    LiveTvModel &model = f.make();
    ASSERT_TRUE(model.favorites());
    // News-0 and Kids-0 (hidden for the profile only) stay; Adult-0 (a hidden group) goes.
    EXPECT_EQ(model.favorites()->total(), 2);
    ASSERT_TRUE(model.recent());
    // Of 36 channels, Adult's 10 go and 26 remain, yet total() stops at 20: this row's list itself
    // is cut, while a category row keeps its full total.
    EXPECT_EQ(model.recent()->total(), 20);
    EXPECT_EQ(f.rowNames(), QStringList{u"News"_s});

    // With channels to show, the page opens and no message appears; the empty catalogue below
    // gives the reverse.
    model.showRecentLiveChannels();
    EXPECT_TRUE(f.toasts.isEmpty());
    ASSERT_EQ(f.navigation.pages.size(), 1);

    TabFixture empty;
    empty.catalogue.publish({});
    LiveTvModel &none = empty.make();
    EXPECT_FALSE(none.hasCategories());
    // Without favourites there is no row object at all, rather than an empty one, so callers have
    // to test for null.
    EXPECT_EQ(none.favorites(), nullptr);
    none.showRecentLiveChannels();
    EXPECT_EQ(empty.toasts, QStringList{l10n().recentlyWatched() + u": "_s + l10n().noLiveChannelsWatchedYet()});
    EXPECT_TRUE(empty.navigation.pages.isEmpty());
}

TEST(LiveTvTab, TheListKeepsItsHeaderInViewWhileRowsArrive)
{
    // The header (the room for the top bar, the quick actions, the channel rows) must stay at
    // the top of a list that shows its start, whatever arrives later.
    TabFixture f;
    f.catalogue.publish({{u"A"_s, 3}, {u"B"_s, 3}, {u"C"_s, 3}, {u"D"_s, 3}, {u"E"_s, 3}}, {},
                        [](ChannelState::Changes &changes, const ChannelList &list) {
                            // Starts without favourites, so that their row can arrive later and
                            // make the header taller.
                            changes.favoriteItems = shareWithOwners(std::vector<CatalogItem>{}, {list});
                        });
    LiveTvModel &model = f.make();
    // Declared after the fixture and so destroyed before it: the QML bindings go away while the
    // model still exists. The context property has to be set before load(), as the loaded text
    // refers to it.
    QmlScene scene;
    scene.engine()->rootContext()->setContextProperty(u"liveModel"_s, &model);
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nLiveTvScreen { live: liveModel; tvMode: false }\n"), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    QQuickItem *rows = scene.item(u"live_tv_rows"_s);
    ASSERT_NE(rows, nullptr);
    scene.settle();
    // A ListView puts its header above the first row, at negative positions, so contentY alone
    // does not tell whether the start is in view. With a header of 200, originY and contentY are
    // both -200 at the top, and the difference is 0.
    const auto offset = [&] { return rows->property("contentY").toDouble() - rows->property("originY").toDouble(); };
    EXPECT_EQ(offset(), 0);
    const double headerBefore = -rows->property("originY").toDouble();

    // The favourites row arrives (the header grows), then the rows are rebuilt in a saved order.
    f.catalogue.publish({{u"A"_s, 3}, {u"B"_s, 3}, {u"C"_s, 3}, {u"D"_s, 3}, {u"E"_s, 3}});
    scene.settle();
    // Proves that the header did grow; otherwise the unchanged offset would say nothing.
    EXPECT_GT(-rows->property("originY").toDouble(), headerBefore);
    EXPECT_EQ(offset(), 0);
    f.savedOrder = {u"E"_s, u"D"_s};
    // Changing the fixture's field sends no signal, so the rebuild is asked for by hand.
    model.rebuild();
    scene.settle();
    EXPECT_EQ(offset(), 0);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// Group and channel names are the playlist's: markup in them is drawn as the text it is, and
// the picture it names is never fetched, on the desktop and in TV mode.
TEST(LiveTvTab, PlaylistNamesAreDrawnAsPlainText)
{
    // Stands in for the picture's host and records what is asked of it, so a name drawn as rich
    // text would show up as a request.
    HttpTestServer pictures;
    const QString group = markupName(pictures.url().toString(QUrl::StripTrailingSlash), u"News"_s);
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv);
        TabFixture f;
        f.catalogue.publish({{group, 3}, {u"Sports"_s, 2}});
        LiveTvModel &model = f.make();
        QmlScene scene;
        scene.engine()->rootContext()->setContextProperty(u"liveModel"_s, &model);
        const QByteArray qml = "import QtQuick\nimport Tivalo\nLiveTvScreen { live: liveModel; tvMode: "
                               + QByteArray(tv ? "true" : "false") + " }\n";
        ASSERT_NE(scene.load(qml), nullptr) << scene.warnings().join(u'\n').toStdString();
        QTest::qWait(200); // pictures a rich text asked for would be on their way by now
        scene.settle();
        // Checks the items themselves as well: a text item could accept markup without having
        // fetched anything yet.
        EXPECT_EQ(richTextItems(scene.window()->contentItem()), QStringList());
        EXPECT_TRUE(pictures.requests().isEmpty());
    }
}

// A row shows its category's name without the blanks a panel pads it with, and the group of
// channels under no listed category in the interface's language; the pages a row opens, and
// saved orders, keep the stored name.
TEST(LiveTvTab, RowsShowTheirCategoriesShownNames)
{
    struct Case {
        QString language;
        QString fallback;
    };
    const Case cases[] = {{u"en"_s, u"Live TV"_s}, {u"de"_s, u"Live-TV"_s}, {u"tr"_s, u"Canlı TV"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        // The language is set for the whole process, and before the model is built, so this part
        // covers names chosen at construction; the part after the loop covers a change under a
        // living model.
        AppLocale::init(c.language);
        TabFixture f;
        f.catalogue.publish({{u"  News "_s, 2}, {CategoryNames::kLiveFallback, 3}});
        LiveTvModel &model = f.make();
        EXPECT_EQ(f.rowNames(), (QStringList{u"News"_s, c.fallback}));
        EXPECT_EQ(model.data(model.index(1), LiveTvModel::OrderTipRole).toString(), l10n().order(c.fallback));
        ChannelRowModel *fallback = model.rowAt(1);
        ASSERT_TRUE(fallback);
        // label() is for display, title() is the stored name. Saved orders are matched by the
        // stored one, so translating or trimming it would lose a row's place.
        EXPECT_EQ(fallback->label(), c.fallback);
        EXPECT_EQ(fallback->title(), CategoryNames::kLiveFallback);
        EXPECT_EQ(model.rowAt(0)->label(), u"News"_s);
        EXPECT_EQ(model.rowAt(0)->title(), u"  News "_s);
        // The order screen gets the stored names.
        EXPECT_EQ(model.categories().ordered, (QStringList{u"  News "_s, CategoryNames::kLiveFallback}));
    }

    // The tab shown while the interface changes its language follows it.
    AppLocale::init(u"en"_s);
    TabFixture f;
    f.catalogue.publish({{u"  News "_s, 2}, {CategoryNames::kLiveFallback, 3}});
    LiveTvModel &model = f.make();
    ASSERT_EQ(model.rowAt(1)->label(), u"Live TV"_s);
    AppLocale::init(u"de"_s);
    // No rebuild() is called here: the model has to notice the change of language by itself.
    EXPECT_EQ(f.rowNames(), (QStringList{u"News"_s, u"Live-TV"_s}));
    EXPECT_EQ(model.data(model.index(1), LiveTvModel::OrderTipRole).toString(), l10n().order(u"Live-TV"_s));
    // The row is asked for again after the change; no row pointer is kept across it.
    ASSERT_TRUE(model.rowAt(1));
    EXPECT_EQ(model.rowAt(1)->label(), u"Live-TV"_s);
    EXPECT_EQ(model.rowAt(1)->title(), CategoryNames::kLiveFallback);
    ASSERT_TRUE(model.recent());
    EXPECT_EQ(model.recent()->label(), l10n().recentlyWatched());
    // Puts the process-wide language back for the tests that run afterwards.
    AppLocale::init(QString());
}
