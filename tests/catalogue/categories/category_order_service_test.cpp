/*
 * Checks how category orders, hidden categories and channel orders are written to the
 * "sort_orders" box, read back and applied to lists. Records are kept per profile under keys that
 * begin with the profile id, and a value of the wrong shape must read as if it were not there.
 * Channel orders hold item keys instead of stream URLs, but applying an order still accepts a raw
 * URL. Reading the favourites order may also write, because it moves a record kept under an older
 * title to its present key.
 */
#include "catalogue/categories/category_order_service.h"

#include "platform/log.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

M3UChannel channel(const QString &name, const QString &url)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = url;
    return M3UChannel(fields);
}

// Reads the names in list order, so a comparison checks both order and repeats.
QStringList namesOf(const ChannelList &list)
{
    QStringList names;
    for (const M3UChannel &item : *list)
        names.append(item.name());
    return names;
}

// Builds the stored form of an order, so a test can put an older record straight into the box
// without going through the service.
QCborArray texts(const QStringList &list)
{
    QCborArray array;
    for (const QString &text : list)
        array.append(text);
    return array;
}

// Gives each test a box in a fresh temporary directory. The members are destroyed in reverse, so
// the box and the store go before the directory is removed.
class CategoryOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store needs its home before a box is opened, as that decides where the box lives.
        boxes.setHome(dir.path());
        box = syncWait(boxes.openBox(u"sort_orders"_s));
    }
    QTemporaryDir dir;
    BoxStore boxes;
    std::shared_ptr<Box> box;
};

// Has the item key xt|tv.example|live|101: the port, user name, password and extension are not
// part of it.
const QString kXtreamUrl = u"http://tv.example:8080/live/user/secret/101.ts"_s;

} // namespace

TEST_F(CategoryOrderTest, OrdersAndHiddenSetsAreKeptPerProfileAndKind)
{
    syncWait(CategoryOrderService::saveOrder(*box, u"p1"_s, u"live"_s, {u"Spor"_s, u"Haber"_s}));
    // The same name is given twice on purpose; the stored array must hold it once, as the size of
    // 1 below shows.
    syncWait(CategoryOrderService::saveHiddenCategories(*box, u"p1"_s, u"movies"_s, {u"Yetişkin"_s, u"Yetişkin"_s}));
    syncWait(CategoryOrderService::saveOrder(*box, u"default"_s, u"live"_s, {u"Belgesel"_s}));

    EXPECT_EQ(CategoryOrderService::getSavedOrder(*box, u"p1"_s, u"live"_s), (QStringList{u"Spor"_s, u"Haber"_s}));
    // This profile has hidden movie categories but no movie order, so the two records must not be
    // mistaken for each other. An absent order reads as no value, while an absent hidden set reads
    // as an empty set.
    EXPECT_FALSE(CategoryOrderService::getSavedOrder(*box, u"p1"_s, u"movies"_s));
    EXPECT_FALSE(CategoryOrderService::getSavedOrder(*box, u"p2"_s, u"live"_s));
    EXPECT_EQ(CategoryOrderService::getSavedOrder(*box, u"default"_s, u"live"_s), QStringList{u"Belgesel"_s});
    EXPECT_EQ(CategoryOrderService::getHiddenCategories(*box, u"p1"_s, u"movies"_s), QSet<QString>{u"Yetişkin"_s});
    EXPECT_TRUE(CategoryOrderService::getHiddenCategories(*box, u"p2"_s, u"movies"_s).isEmpty());
    EXPECT_TRUE(CategoryOrderService::getHiddenCategories(*box, u"p1"_s, u"live"_s).isEmpty());
    EXPECT_EQ(box->get(u"p1_category_hidden_movies"_s).toArray().size(), 1);
    EXPECT_TRUE(box->contains(u"p1_category_order_live"_s));
}

TEST_F(CategoryOrderTest, AWrongShapedSyncedValueReadsAsAbsentWithALogLine)
{
    // Has to exist before the reads below, as they are what writes the log lines.
    LogCapture log;
    // Three wrong shapes: a text in place of a list, a list of numbers in place of names, and a
    // map in place of a list.
    syncWait(box->put(u"p1_category_order_live"_s, u"Spor"_s));
    syncWait(box->put(u"p1_category_hidden_live"_s, QCborArray{1, 2}));
    syncWait(box->put(u"p1_Spor"_s, QCborMap{}));
    EXPECT_FALSE(CategoryOrderService::getSavedOrder(*box, u"p1"_s, u"live"_s));
    EXPECT_TRUE(CategoryOrderService::getHiddenCategories(*box, u"p1"_s, u"live"_s).isEmpty());
    EXPECT_FALSE(CategoryOrderService::getSavedChannelOrder(*box, u"p1"_s, u"Spor"_s));
    // The log line names the record as box name and key in brackets, which lets a maintainer find
    // the entry.
    EXPECT_TRUE(log.contains(u"sort_orders[p1_category_order_live]"_s));
    EXPECT_TRUE(log.contains(u"sort_orders[p1_Spor]"_s));
}

TEST_F(CategoryOrderTest, FilterHiddenKeepsTheListWhenNothingIsHidden)
{
    auto categories = std::make_shared<const std::vector<ChannelCategory>>(
        std::vector<ChannelCategory>{{u"A"_s, {}}, {u"B"_s, {}}, {u"C"_s, {}}});
    // Compares the shared pointers, not the contents: with nothing hidden the same list comes back
    // uncopied.
    EXPECT_EQ(CategoryOrderService::filterHidden(categories, {}), categories);
    const ChannelCategories unknown = CategoryOrderService::filterHidden(categories, {u"Z"_s});
    // Any name in the hidden set leads to a new list, even if it matches no category and all three
    // are kept.
    EXPECT_NE(unknown, categories);
    EXPECT_EQ(unknown->size(), 3u);
    const ChannelCategories filtered = CategoryOrderService::filterHidden(categories, {u"B"_s});
    ASSERT_EQ(filtered->size(), 2u);
    EXPECT_EQ((*filtered)[0].name, u"A"_s);
    EXPECT_EQ((*filtered)[1].name, u"C"_s);
}

TEST_F(CategoryOrderTest, ApplyChannelOrderTable)
{
    // "A" and "A2" share a URL and so a key. Once an order applies, the later one is shown, in the
    // place of the first, and the five entries become four.
    const ChannelList items = std::make_shared<const std::vector<M3UChannel>>(std::vector<M3UChannel>{
        channel(u"A"_s, u"http://a/1"_s), channel(u"X"_s, kXtreamUrl), channel(u"B"_s, u"http://a/2"_s),
        channel(u"A2"_s, u"http://a/1"_s), channel(u"C"_s, u"http://a/3"_s)});
    const QString xtreamKey = u"xt|tv.example|live|101"_s;
    struct Case {
        const char *what;
        std::optional<QStringList> saved;
        QStringList expected;
    };
    // In the second row the keys place "X" and "C" first, then "A2" and "B" follow in list order.
    // In the third the unknown key is skipped and the second mention of "B" adds nothing.
    const Case cases[] = {
        {"raw URL places the Xtream channel", QStringList{kXtreamUrl}, {u"X"_s, u"A2"_s, u"B"_s, u"C"_s}},
        {"item key places it too", QStringList{xtreamKey, u"http://a/3"_s}, {u"X"_s, u"C"_s, u"A2"_s, u"B"_s}},
        {"unknown and repeated keys are skipped", QStringList{u"http://none"_s, u"http://a/2"_s, u"http://a/2"_s},
         {u"B"_s, u"A2"_s, u"X"_s, u"C"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(namesOf(CategoryOrderService::applyChannelOrder(items, c.saved)), c.expected) << c.what;
    // A missing order and an empty one both return the very same list, so the repeated key is not
    // merged in that case.
    EXPECT_EQ(CategoryOrderService::applyChannelOrder(items, std::nullopt), items);
    EXPECT_EQ(CategoryOrderService::applyChannelOrder(items, QStringList{}), items);
}

TEST_F(CategoryOrderTest, SaveChannelOrderStoresItemKeys)
{
    // The Xtream URL is turned into its item key on saving. The bare number and the plain URL have
    // no such form and are stored as they are.
    syncWait(CategoryOrderService::saveChannelOrder(*box, u"p1"_s, u"Spor"_s, {kXtreamUrl, u"12345"_s, u"http://a/1"_s}));
    EXPECT_EQ(CategoryOrderService::getSavedChannelOrder(*box, u"p1"_s, u"Spor"_s),
              (QStringList{u"xt|tv.example|live|101"_s, u"12345"_s, u"http://a/1"_s}));
    EXPECT_FALSE(box->get(u"p1_Spor"_s).toArray().toVariantList().contains(kXtreamUrl)); // no credentials stored
}

TEST_F(CategoryOrderTest, TheLegacyFavouritesOrderIsMovedOnceAndTheFirstTitleWins)
{
    // Profile p1 has an order under two older titles. The one written second must win, so the
    // choice does not depend on the order of writing.
    syncWait(box->put(u"p1_Kanal-Favoriten"_s, texts({u"http://a/3"_s})));
    syncWait(box->put(u"p1_Favorite Channels"_s, texts({u"http://a/1"_s, u"http://a/2"_s})));
    syncWait(box->put(u"p2_Favori Kanallar"_s, texts({u"http://other"_s})));

    // This read also starts the move to the present key, p1___favorites__.
    const auto first = CategoryOrderService::getSavedChannelOrder(*box, u"p1"_s, CategoryOrderService::kFavoritesCategory);
    EXPECT_EQ(first, (QStringList{u"http://a/1"_s, u"http://a/2"_s}));
    // Waits for pending writes to finish before the keys in the box are examined.
    syncWait(box->flush());
    EXPECT_FALSE(box->contains(u"p1_Favorite Channels"_s));
    EXPECT_TRUE(box->contains(u"p1_Kanal-Favoriten"_s)); // only the winner moves
    EXPECT_TRUE(box->contains(u"p1___favorites__"_s));
    // The second read must give the same order from the new key, although the record under the
    // losing title is still there.
    EXPECT_EQ(CategoryOrderService::getSavedChannelOrder(*box, u"p1"_s, CategoryOrderService::kFavoritesCategory), first);
    EXPECT_TRUE(box->contains(u"p2_Favori Kanallar"_s)); // another profile's record stays
}
