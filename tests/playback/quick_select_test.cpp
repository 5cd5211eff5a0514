/*
 * Checks the calculations behind a channel panel without showing one: its width, the categories it
 * offers and the one it opens on, the layout of its rows and the text at a row's end. The helpers
 * build small channel lists and turn them into lists of pointers, which is the form the category
 * functions take. Those pointers aim into the QList they came from, so that list has to outlive
 * every category built from it and stay unchanged. Saved orders are applied first, and the
 * resulting categories can then go on to prepareCategories. In the same way, the rows made from a
 * list of episodes are the input for the scroll offsets.
 */
#include "playback/quick_select.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The URL comes from the name with spaces turned into underscores, so "Show S01E01" ends in
// "Show_S01E01". Two channels of the same name would share a URL, and the tests tell the playing
// channel by its URL, so names within a test must differ.
M3UChannel qsChannel(const QString &name, const QString &group = u"News"_s, StreamType type = StreamType::live)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = u"http://tv.example/"_s + QString(name).replace(u' ', u'_');
    fields.group = group;
    fields.type = type;
    return M3UChannel(fields);
}

// Keeps the addresses of the list's own elements, so pass a named list: pointers into a temporary
// would dangle once the statement ends.
std::vector<const M3UChannel *> qsRefs(const QList<M3UChannel> &list)
{
    std::vector<const M3UChannel *> refs;
    for (const M3UChannel &channel : list)
        refs.push_back(&channel);
    return refs;
}

// The same, as a category's list.
ChannelRefList qsItems(const QList<M3UChannel> &list)
{
    const std::vector<const M3UChannel *> refs = qsRefs(list);
    return {refs.begin(), refs.end()};
}

// Keeps the panel's order, so comparing the names checks the sequence as well as the selection.
QStringList qsNames(const QuickSelect::Categories &categories)
{
    QStringList names;
    for (const QuickSelect::Category &category : categories.list)
        names.append(category.name);
    return names;
}
} // namespace

// With the first argument true, the panel is 560 wide even for a window of 300. With false it
// fills a window of 300, leaves 40 free at 400 and takes only 520 of 1000.
TEST(QuickSelectPanel, WidthByModeAndWindow)
{
    EXPECT_EQ(QuickSelect::panelWidth(false, 300), 300);
    EXPECT_EQ(QuickSelect::panelWidth(false, 1000), 520);
    EXPECT_EQ(QuickSelect::panelWidth(false, 400), 360);
    EXPECT_EQ(QuickSelect::panelWidth(true, 300), 560);
}

TEST(QuickSelectCategories, ActiveCategoryTable)
{
    const QList<M3UChannel> news{qsChannel(u"A"_s), qsChannel(u"B"_s)};
    const QList<M3UChannel> sport{qsChannel(u"C"_s, u"Sport"_s), qsChannel(u"D"_s, u"Sport"_s)};
    const QList<M3UChannel> other{qsChannel(u"Z"_s, u"Other"_s)};
    // The category without channels appears in none of the expected lists: empty ones are dropped.
    const std::vector<ChannelCategory> ordered{{u"News"_s, qsItems(news)}, {u"Sport"_s, qsItems(sport)}, {u"Empty"_s, {}}};
    // D and A also sit in Sport and News, so the playing channel alone does not settle which
    // category is active.
    const QList<M3UChannel> favourites{sport[1], news[0]};

    struct Case {
        const char *what;
        QList<M3UChannel> session;
        QString playing;
        QList<M3UChannel> recents;
        QList<M3UChannel> favs;
        QStringList names;
        QString active;
    };
    // A session equal to the favourites or the recents opens on that list, although its channel is
    // in an ordered category too. News and Sport joined match no single list, so the playing C
    // decides for Sport. A is both a favourite and in News, and News wins. Z is found nowhere,
    // which leaves the first category.
    const Case cases[] = {
        {"favourites session", favourites, sport[1].url(), {}, favourites,
         {u"Favorite Channels"_s, u"News"_s, u"Sport"_s}, u"Favorite Channels"_s},
        {"recents session", {news[1]}, news[1].url(), {news[1]}, favourites,
         {u"Recently Watched"_s, u"Favorite Channels"_s, u"News"_s, u"Sport"_s}, u"Recently Watched"_s},
        {"by the playing channel", news + sport, sport[0].url(), {}, {}, {u"News"_s, u"Sport"_s}, u"Sport"_s},
        {"ordered before special", news, news[0].url(), {}, favourites,
         {u"Favorite Channels"_s, u"News"_s, u"Sport"_s}, u"News"_s},
        {"channel in no category", other, other[0].url(), {}, {}, {u"News"_s, u"Sport"_s}, u"News"_s},
    };
    for (const Case &c : cases) {
        const QuickSelect::Categories categories = QuickSelect::prepareCategories(
            ordered, {}, qsRefs(c.recents), qsRefs(c.favs), {}, c.session, c.playing, u"Recently Watched"_s,
            u"Favorite Channels"_s);
        EXPECT_EQ(qsNames(categories), c.names) << c.what;
        // Must stop here on failure: -1 cast to size_t would index far outside the list.
        ASSERT_GE(categories.active, 0) << c.what;
        EXPECT_EQ(categories.list[size_t(categories.active)].name, c.active) << c.what;
    }

    const QuickSelect::Categories none =
        QuickSelect::prepareCategories({}, {}, {}, {}, {}, news, news[0].url(), u"R"_s, u"F"_s);
    EXPECT_TRUE(none.list.empty());
    // With no categories there is no active one even while a channel plays, so a caller has to
    // check for -1 before indexing.
    EXPECT_EQ(none.active, -1);
}

// The live tab leaves hidden groups out of its recents and favourites; so does the panel.
TEST(QuickSelectCategories, HiddenGroupsAndCategoriesAreLeftOut)
{
    const QList<M3UChannel> news{qsChannel(u"A"_s), qsChannel(u"B"_s)};
    const QList<M3UChannel> adult{qsChannel(u"X"_s, u"Adult"_s)};
    const std::vector<ChannelCategory> ordered{{u"News"_s, qsItems(news)}, {u"Adult"_s, qsItems(adult)}};
    // The categories point into the lists they were given: these outlive them.
    const QList<M3UChannel> favorites{adult[0], news[1]};
    // The only recent channel is X from the hidden group, so the recents category disappears
    // altogether. The favourites lose X but keep B, and so stay.
    const QuickSelect::Categories categories = QuickSelect::prepareCategories(
        ordered, {u"Adult"_s}, qsRefs(adult), qsRefs(favorites), {u"Adult"_s}, news, news[1].url(),
        u"Recently Watched"_s, u"Favorite Channels"_s);
    EXPECT_EQ(qsNames(categories), (QStringList{u"Favorite Channels"_s, u"News"_s}));
    ASSERT_EQ(categories.list[0].channels.size(), 1u);
    EXPECT_EQ(categories.list[0].channels[0]->url(), news[1].url());
}

// Before the catalogue publishes its ordered live lists, the panel orders the categories and
// each category's channels by the profile's saved orders itself.
TEST(QuickSelectCategories, TheFallbackAppliesTheSavedOrders)
{
    const QList<M3UChannel> news{qsChannel(u"n1"_s), qsChannel(u"n2"_s), qsChannel(u"n3"_s)};
    const QList<M3UChannel> sport{qsChannel(u"s1"_s, u"Sport"_s), qsChannel(u"s2"_s, u"Sport"_s)};
    const QList<M3UChannel> film{qsChannel(u"f1"_s, u"Film"_s)};
    const std::vector<ChannelCategory> byCategory{
        {u"News"_s, qsItems(news)}, {u"Sport"_s, qsItems(sport)}, {u"Film"_s, qsItems(film)}};
    // An empty optional means that no order is saved for the category, which then keeps the order
    // it came in.
    const auto channelOrder = [&](const QString &category) -> std::optional<QStringList> {
        // Saved as URLs or item keys; a key without a channel is passed over.
        if (category == u"News"_s)
            return QStringList{news[2].url(), u"http://tv.example/gone"_s, news[0].key()};
        return std::nullopt;
    };
    const auto namesOf = [](const ChannelRefList &channels) {
        QStringList names;
        for (const M3UChannel *channel : channels)
            names.append(channel->name());
        return names;
    };

    // "Gone" names no category and adds nothing to the result.
    const std::vector<ChannelCategory> ordered =
        QuickSelect::applySavedOrders(byCategory, {u"Film"_s, u"Gone"_s, u"News"_s}, channelOrder);
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].name, u"Film"_s);
    EXPECT_EQ(ordered[1].name, u"News"_s);
    EXPECT_EQ(ordered[2].name, u"Sport"_s) << "unsaved categories follow in their order";
    // The saved n3 comes first by its URL, the missing one is skipped, n1 follows by its key, and
    // n2, which was not saved, goes to the end.
    EXPECT_EQ(namesOf(ordered[1].items), (QStringList{u"n3"_s, u"n1"_s, u"n2"_s}));
    EXPECT_EQ(namesOf(ordered[2].items), (QStringList{u"s1"_s, u"s2"_s}));

    // Nothing saved: the catalogue's own order, and the panel's categories follow it.
    const std::vector<ChannelCategory> unchanged = QuickSelect::applySavedOrders(byCategory, {}, {});
    ASSERT_EQ(unchanged.size(), 3u);
    EXPECT_EQ(unchanged[0].name, u"News"_s);
    EXPECT_EQ(namesOf(unchanged[0].items), (QStringList{u"n1"_s, u"n2"_s, u"n3"_s}));
    const QuickSelect::Categories categories = QuickSelect::prepareCategories(
        ordered, {}, {}, {}, {}, sport, sport[1].url(), u"R"_s, u"F"_s);
    EXPECT_EQ(qsNames(categories), (QStringList{u"Film"_s, u"News"_s, u"Sport"_s}));
    // The session's s2 is in Sport, third after Film and News.
    EXPECT_EQ(categories.active, 2);
}

TEST(QuickSelectRows, SeasonHeadersOffsetsAndJumps)
{
    const QList<M3UChannel> episodes{
        qsChannel(u"Show S01E01"_s, u"Show"_s, StreamType::series), qsChannel(u"Show S01E02"_s, u"Show"_s, StreamType::series),
        qsChannel(u"Extra"_s, u"Show"_s, StreamType::series), qsChannel(u"Show S02E01"_s, u"Show"_s, StreamType::series),
        qsChannel(u"Show S03E01"_s, u"Show"_s, StreamType::series)};
    const QList<QuickSelect::Row> rows = QuickSelect::rows(episodes);
    // A header row has index -1 and its season number; an episode row has its index in the list
    // and 0. "Extra" carries no season mark and stays under season 1 without a header of its own.
    EXPECT_EQ(rows, (QList<QuickSelect::Row>{{-1, 1}, {0, 0}, {1, 0}, {2, 0}, {-1, 2}, {3, 0}, {-1, 3}, {4, 0}}));
    EXPECT_EQ(QuickSelect::seasons(episodes), (QList<int>{1, 2, 3}));

    struct Case {
        bool live;
        int index;
        double height;
        double expected;
    };
    // The offset centres a row: its top, less half the view, plus half the row. Live rows are 76
    // high, episodes 90 and headers 36. Episode 3 has two headers and three episodes above it, so
    // 342 - 200 + 45 = 187. Negative results are not raised to 0, while an index without a row
    // gives 0. The live offset needs no row entry: index 10 works although there are only five
    // episodes.
    const Case cases[] = {
        {true, 0, 400, -162},           // 0 - 200 + 38
        {true, 10, 400, 598},           // 760 - 200 + 38
        {false, 0, 400, 36 - 200 + 45}, // after the first header
        {false, 3, 400, 36 + 3 * 90 + 36 - 200 + 45},
        {false, 99, 400, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(QuickSelect::offsetFor(c.live, rows, c.index, c.height), c.expected) << c.index;

    EXPECT_DOUBLE_EQ(QuickSelect::seasonOffset(rows, 1), 0);
    // Unlike the row offset this is the header's top, not centred: 36 + 270 + 36 + 90 = 432.
    EXPECT_DOUBLE_EQ(QuickSelect::seasonOffset(rows, 3), 36 + 3 * 90 + 36 + 90);
    // A season that is not there gives the full height of the rows, 558.
    EXPECT_DOUBLE_EQ(QuickSelect::seasonOffset(rows, 7), 3 * 36 + 5 * 90);

    const QList<M3UChannel> unmarked{qsChannel(u"Pilot"_s, u"S"_s, StreamType::series),
                                     qsChannel(u"Finale"_s, u"S"_s, StreamType::series)};
    // Without season marks there are no headers, only the episodes by index.
    EXPECT_EQ(QuickSelect::rows(unmarked), (QList<QuickSelect::Row>{{0, 0}, {1, 0}}));
    EXPECT_TRUE(QuickSelect::seasons(unmarked).isEmpty());
}

TEST(QuickSelectRows, TrailingTexts)
{
    using T = QuickSelect::Trailing;
    // Position and length are in milliseconds; an empty expected value means the row shows no
    // trailing text.
    struct Case {
        const char *what;
        QString duration;
        qint64 position;
        qint64 length;
        bool watched;
        std::optional<T> expected;
    };
    // Time left is rounded up to whole minutes: 630,000 ms is 10.5 minutes and gives 11, and a
    // single second still gives 1. A watched item ignores the 100,000 ms it has left and shows its
    // duration, 90 minutes. A bare "45" is read as minutes, while 40 seconds yields no text at
    // all.
    const Case cases[] = {
        {"10 m 30 s left", {}, 6'000'000 - 630'000, 6'000'000, false, T{u"minutesLeft"_s, u"11"_s}},
        {"seconds left", {}, 5'999'000, 6'000'000, false, T{u"minutesLeft"_s, u"1"_s}},
        {"watched uses the duration", u"01:30:00"_s, 5'900'000, 6'000'000, true, T{u"min"_s, u"90"_s}},
        {"01:30:00", u"01:30:00"_s, 0, 0, false, T{u"min"_s, u"90"_s}},
        {"00:00:40", u"00:00:40"_s, 0, 0, false, std::nullopt},
        {"45", u"45"_s, 0, 0, false, T{u"min"_s, u"45"_s}},
        {"nothing", {}, 0, 0, false, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuickSelect::trailing(c.duration, c.position, c.length, c.watched), c.expected) << c.what;
}
