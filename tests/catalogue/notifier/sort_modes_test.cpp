/*
 * Checks how channel lists are sorted by name, rating and date, with and without a limit, and how
 * sorted results are remembered. The sort tests build small or random lists, apply a mode and
 * compare the resulting names with an expected order or with the head of a full sort. The memo
 * tests compare shared pointers as well as names, since a repeated request must return the same
 * object. They also check that a loaded rating table replaces a remembered result and that a
 * remembered result goes away with its source list.
 */
#include "catalogue/notifier/sort_modes.h"

#include "catalogue/rating_index.h"
#include "support/sync_wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Date and rating stay absent unless given, which lets a test tell a missing date from a stored 0.
M3UChannel movie(const QString &name, std::optional<qint64> date = std::nullopt,
                 std::optional<QString> rating = std::nullopt)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = u"http://h/movie/"_s + name;
    fields.type = StreamType::movie;
    fields.dateAdded = date;
    fields.rating = rating;
    return M3UChannel(fields);
}

QStringList namesOf(const ChannelList &list)
{
    QStringList names;
    for (const M3UChannel &item : *list)
        names.append(item.name());
    return names;
}

ChannelList listOf(std::vector<M3UChannel> items) { return std::make_shared<const std::vector<M3UChannel>>(std::move(items)); }

// Kept by hand, so a new mode is covered by the empty-list test only once it is added here.
const SortMode kAllModes[] = {SortMode::defaultOrder, SortMode::nameAZ,      SortMode::nameZA,
                              SortMode::ratingDesc,   SortMode::newestFirst, SortMode::oldestFirst};

} // namespace

TEST(SortModes, EveryModeOfAnEmptyListIsEmpty)
{
    const std::vector<M3UChannel> none;
    for (SortMode mode : kAllModes) {
        EXPECT_TRUE(SortModeExtension::apply(mode, none, false, nullptr)->empty());
        EXPECT_TRUE(SortModeExtension::apply(mode, none, false, nullptr, 30)->empty());
    }
}

// The date orders are total: the first `limit` of the one-pass selection equal the first
// `limit` of a full sort, for random lists with repeated, missing, zero and negative dates.
TEST(SortModes, DateTopNEqualsTheHeadOfTheFullSortOverRandomLists)
{
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(20261214);
    // At most 44 different values for up to 1000 items force many equal dates, where an unstable
    // selection would show. 40 stands for a missing date, and -3 to 0 are the undated values that
    // are present.
    std::uniform_int_distribution<int> dates(-3, 40);
    std::uniform_int_distribution<int> sizes(0, 1000);
    for (int round = 0; round < 60; ++round) {
        std::vector<M3UChannel> items;
        // The first round is always 1000 items, so at least one list is far longer than the limit
        // of 30.
        const int size = round == 0 ? 1000 : sizes(random);
        for (int i = 0; i < size; ++i) {
            const int date = dates(random);
            items.push_back(movie(u"m"_s + QString::number(i), date == 40 ? std::nullopt : std::optional<qint64>(date)));
        }
        for (SortMode mode : {SortMode::newestFirst, SortMode::oldestFirst}) {
            const QStringList full = namesOf(SortModeExtension::apply(mode, items, false, nullptr));
            ASSERT_EQ(full.size(), size);
            // Covers nothing, one item, a usual cut and the whole list. A random list can be
            // shorter than 30, hence the min in the comparison below.
            for (int limit : {0, 1, 30, size}) {
                const QStringList top = namesOf(SortModeExtension::apply(mode, items, false, nullptr, limit));
                EXPECT_EQ(top, full.mid(0, std::min(limit, size))) << "round " << round << " limit " << limit;
            }
        }
    }
}

TEST(SortModes, DateOrdersTable)
{
    // dated and undated mixed: dated first by date, equal dates in input order, then the
    // undated (absent, 0, negative) in input order.
    const std::vector<M3UChannel> mixed{movie(u"a"_s, 5), movie(u"b"_s),     movie(u"c"_s, 9), movie(u"d"_s, 0),
                                        movie(u"e"_s, 5), movie(u"f"_s, -4), movie(u"g"_s, 9)};
    // With no usable date at all, newest first reverses the input, while the undated tail of a
    // mixed list keeps its input order.
    const std::vector<M3UChannel> undated{movie(u"a"_s), movie(u"b"_s, 0), movie(u"c"_s, -1)};
    struct Case {
        const char *what;
        const std::vector<M3UChannel> *items;
        SortMode mode;
        // Empty means the whole list is returned.
        std::optional<int> limit;
        QStringList expected;
    };
    // In the mixed list c and g share 9, and a and e share 5. Newest first gives c, g, a, e and
    // then the undated b, d, f. For the undated list the top 2 are c and b, the end of the input,
    // so a limit cannot simply take the first items given.
    const Case cases[] = {
        {"newest, mixed", &mixed, SortMode::newestFirst, {}, {u"c"_s, u"g"_s, u"a"_s, u"e"_s, u"b"_s, u"d"_s, u"f"_s}},
        {"oldest, mixed", &mixed, SortMode::oldestFirst, {}, {u"a"_s, u"e"_s, u"c"_s, u"g"_s, u"b"_s, u"d"_s, u"f"_s}},
        {"newest, mixed, top 3", &mixed, SortMode::newestFirst, 3, {u"c"_s, u"g"_s, u"a"_s}},
        {"newest, no dates: reversed", &undated, SortMode::newestFirst, {}, {u"c"_s, u"b"_s, u"a"_s}},
        {"oldest, no dates: as given", &undated, SortMode::oldestFirst, {}, {u"a"_s, u"b"_s, u"c"_s}},
        {"newest, no dates, top 2", &undated, SortMode::newestFirst, 2, {u"c"_s, u"b"_s}},
        {"default, top 2", &mixed, SortMode::defaultOrder, 2, {u"a"_s, u"b"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(namesOf(SortModeExtension::apply(c.mode, *c.items, false, nullptr, c.limit)), c.expected) << c.what;
}

TEST(SortModes, NameOrdersIgnoreCaseAndRatingPutsUnratedLast)
{
    const std::vector<M3UChannel> items{movie(u"beta"_s, {}, u"7.5"_s), movie(u"ALPHA"_s, {}, u"8"_s),
                                        movie(u"alpha"_s, {}, u"6.1"_s), movie(u"Çay"_s), movie(u"Zed"_s, {}, u"9.2"_s)};
    const QStringList az = namesOf(SortModeExtension::apply(SortMode::nameAZ, items, false, nullptr));
    EXPECT_EQ(az[0].toLower(), u"alpha"_s); // equal names in either order
    EXPECT_EQ(az[1].toLower(), u"alpha"_s);
    // The lower case ç is U+00E7, above z at U+007A, so Çay follows Zed.
    EXPECT_EQ(az.mid(2), (QStringList{u"beta"_s, u"Zed"_s, u"Çay"_s})); // code units of the lower case
    const QStringList za = namesOf(SortModeExtension::apply(SortMode::nameZA, items, false, nullptr));
    EXPECT_EQ(za.first(), u"Çay"_s);
    // "8" is a whole number, so no rating: it sorts with the unrated.
    const QStringList rated = namesOf(SortModeExtension::apply(SortMode::ratingDesc, items, false, nullptr));
    // Only 9.2, 7.5 and 6.1 count as ratings. The order of the two unrated names, ALPHA and Çay,
    // is left unchecked.
    EXPECT_EQ(rated.mid(0, 3), (QStringList{u"Zed"_s, u"beta"_s, u"alpha"_s}));
}

// Names are ordered by the code units of their lower case, where ASCII names (lowered in
// place) meet names whose lower case changes length ("İ" gives "i" and a combining dot) or
// leaves ASCII; the order of a list held by pointers is the same.
TEST(SortModes, NameOrdersFollowTheLowerCaseCodeUnitsOfEveryScript)
{
    const QStringList given{u"İzmir"_s, u"izmir x"_s, u"Iz"_s, u"ÇAY"_s, u"cay"_s, u"Zeta"_s, u"ÄPFEL"_s,
                            u"apfel!"_s, u"A b"_s, u"Ω"_s, u"STRASSE"_s, u"straße"_s, QString()};
    // The null name lowers to an empty string and comes first. İzmir lowers to i, U+0307 and zmir;
    // U+0307 is above z, so it follows both Iz and izmir x. STRASSE precedes straße because s is
    // below ß.
    const QStringList ascending{QString(), u"A b"_s, u"apfel!"_s, u"cay"_s, u"Iz"_s, u"izmir x"_s, u"İzmir"_s,
                                u"STRASSE"_s, u"straße"_s, u"Zeta"_s, u"ÄPFEL"_s, u"ÇAY"_s, u"Ω"_s};
    std::vector<M3UChannel> items;
    for (const QString &name : given)
        items.push_back(movie(name));
    // Filled only after items is complete, since growth of the vector would leave earlier pointers
    // dangling.
    std::vector<const M3UChannel *> pointers;
    for (const M3UChannel &item : items)
        pointers.push_back(&item);
    const struct {
        SortMode mode;
        QStringList expected;
    } cases[] = {
        {SortMode::nameAZ, ascending},
        {SortMode::nameZA, QStringList(ascending.rbegin(), ascending.rend())},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(namesOf(SortModeExtension::apply(c.mode, items, false, nullptr)), c.expected);
        QStringList byPointer;
        // The result holds positions in the pointer list, not channels, so each one is looked up
        // to get its name.
        for (size_t position : SortModeExtension::order(c.mode, pointers, false, nullptr))
            byPointer.append(pointers[position]->name());
        EXPECT_EQ(byPointer, c.expected);
    }
}

TEST(SortModes, LabelsAreTheSortTexts)
{
    EXPECT_EQ(SortModeExtension::label(SortMode::nameAZ), u"Name (A-Z)"_s);
    EXPECT_EQ(SortModeExtension::label(SortMode::ratingDesc), u"Rating (High → Low)"_s);
    EXPECT_EQ(SortModeExtension::label(SortMode::newestFirst), u"Newest First"_s);
}

TEST(SortMemo, ServesTheSameSortedListUntilTheRatingTableChanges)
{
    QTemporaryDir dir;
    const QString table = dir.filePath(u"ratings.tsv"_s);
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("m\tAlpha\t\t-\t9.1\n");
    // Closing flushes the row to disk before the index reads the file.
    file.close();
    RatingIndex ratings(table);
    // Given the address of ratings, so it is declared after it and destroyed first.
    SortMemo memo(&ratings);

    const ChannelList items = listOf({movie(u"Beta"_s, 2, u"7.5"_s), movie(u"Alpha"_s, 1)});
    EXPECT_EQ(memo.apply(items, SortMode::defaultOrder, false), items); // the very list
    // The table is not loaded yet, so Beta leads with its own 7.5 and Alpha, which has no rating
    // of its own, comes last.
    const ChannelList first = memo.apply(items, SortMode::ratingDesc, false);
    EXPECT_EQ(namesOf(first), (QStringList{u"Beta"_s, u"Alpha"_s}));
    EXPECT_EQ(memo.apply(items, SortMode::ratingDesc, false), first); // identical object

    syncWait(ratings.ensureLoaded());
    const ChannelList after = memo.apply(items, SortMode::ratingDesc, false);
    // Holding first keeps its address in use, so a different pointer really means a new list.
    EXPECT_NE(after, first);
    // The loaded row gives Alpha 9.1, which now beats Beta's 7.5.
    EXPECT_EQ(namesOf(after), (QStringList{u"Alpha"_s, u"Beta"_s}));
}

TEST(SortMemo, NeverKeepsAListAlive)
{
    SortMemo memo;
    std::weak_ptr<const std::vector<M3UChannel>> watched;
    {
        ChannelList items = listOf({movie(u"b"_s, 1), movie(u"a"_s, 2)});
        watched = items;
        // The returned list is dropped at once, yet the memo still counts one entry while items is
        // alive.
        memo.apply(items, SortMode::nameAZ, false);
        EXPECT_EQ(memo.size(), 1);
    }
    EXPECT_TRUE(watched.expired());
    // The entry is gone as soon as its source list is, without another apply call.
    EXPECT_EQ(memo.size(), 0);
    // A new list (possibly at the same address) starts with an empty memo.
    const ChannelList next = listOf({movie(u"z"_s, 1), movie(u"y"_s, 2)});
    // A leftover entry matched by address alone would return a and b here.
    EXPECT_EQ(namesOf(memo.apply(next, SortMode::nameAZ, false)), (QStringList{u"y"_s, u"z"_s}));
}
