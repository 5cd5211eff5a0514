/*
 * Exercises the lists of favourite and recently watched live channels against real boxes opened in
 * a temporary directory. Each box test writes records under keys that begin with the profile name,
 * asks the service for a list and compares the names, their order and sometimes the URLs. The
 * records mix good entries with other profiles, other stream types and malformed values, so a test
 * shows what is left out as well as what is kept. The last test covers the lookup by URL, whose
 * memo must not extend the life of the list it was built from.
 */
#include "catalogue/notifier/live_lists_service.h"

#include "catalogue/categories/category_order_service.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

M3UChannel item(const QString &name, const QString &url, StreamType type = StreamType::live)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = url;
    fields.type = type;
    return M3UChannel(fields);
}

QStringList namesOf(const ChannelList &list)
{
    QStringList names;
    for (const M3UChannel &entry : *list)
        names.append(entry.name());
    return names;
}

class LiveListsTest : public ::testing::Test {
protected:
    // The home directory has to be set before a box is opened. Each test gets a fresh directory,
    // so no record carries over.
    void SetUp() override
    {
        boxes.setHome(dir.path());
        favorites = syncWait(boxes.openBox(u"favorites"_s));
        historyTs = syncWait(boxes.openBox(u"history_ts"_s));
        sortOrders = syncWait(boxes.openBox(u"sort_orders"_s));
    }
    // Stores the whole channel JSON, so the URL keeps whatever host, port and password it had at
    // that time.
    void favourite(const QString &profile, const M3UChannel &channel)
    {
        syncWait(favorites->put(profile + u'_' + channel.key(), channel.toJson()));
    }
    // Declared first and so destroyed last, after the store and the box handles that use the
    // directory.
    QTemporaryDir dir;
    BoxStore boxes;
    std::shared_ptr<Box> favorites, historyTs, sortOrders;
    LiveListsService service;
    // Differs from the stored URLs in port (9090 against 8080) and password, so a freshened URL
    // can be told from a stored one.
    HistoryKey::XtreamCredentials account{u"http://tv.example:9090"_s, u"user"_s, u"newpass"_s};
};

} // namespace

TEST_F(LiveListsTest, FavouriteLiveChannelsAreTheProfilesLiveEntriesInTheSavedOrder)
{
    // B goes in before A, so the expected A, B cannot come from insertion order.
    favourite(u"p1"_s, item(u"B"_s, u"http://b/1"_s));
    favourite(u"p1"_s, item(u"A"_s, u"http://a/1"_s));
    favourite(u"p1"_s, item(u"Film"_s, u"http://a/movie/2"_s, StreamType::movie));
    favourite(u"p1"_s, item(u"NoUrl"_s, u""_s));
    favourite(u"p1"_s, item(u"X"_s, u"http://tv.example:8080/live/user/oldpass/7.ts"_s));
    const M3UChannel stored = item(u"Y"_s, u"http://tv.example:8080/live/user/oldpass/8.m3u8"_s);
    syncWait(favorites->put(u"p1_"_s + stored.key(), HistoryKey::storedItem(stored))); // no credentials stored
    favourite(u"p2"_s, item(u"Other"_s, u"http://o/1"_s));
    favourite(u"default"_s, item(u"Guest"_s, u"http://g/1"_s));
    // The name is a number, so this map is dropped like the plain text below, without disturbing
    // its neighbours.
    syncWait(favorites->put(u"p1_broken"_s, QCborMap{{u"type"_s, 0}, {u"url"_s, u"http://z"_s}, {u"name"_s, 5}}));
    syncWait(favorites->put(u"p1_text"_s, u"not a map"_s));

    // Ascending key order without a saved order.
    ChannelList list = LiveListsService::favoriteLiveChannels(u"p1"_s, *favorites, sortOrders.get(), account);
    EXPECT_EQ(namesOf(list), (QStringList{u"A"_s, u"B"_s, u"X"_s, u"Y"_s}));
    EXPECT_EQ(list->at(2).url(), u"http://tv.example:9090/live/user/newpass/7.ts"_s); // freshened
    EXPECT_EQ(list->at(3).url(), u"http://tv.example:9090/live/user/newpass/8.m3u8"_s); // rebuilt from the item key
    EXPECT_EQ(namesOf(LiveListsService::favoriteLiveChannels(u"default"_s, *favorites, nullptr, account)),
              QStringList{u"Guest"_s});

    // The saved order names X by its old URL and still matches after the URL is freshened. A and Y
    // are not in it and follow in key order, giving X, B, A, Y.
    syncWait(CategoryOrderService::saveChannelOrder(*sortOrders, u"p1"_s, CategoryOrderService::kFavoritesCategory,
                                                    {u"http://tv.example:8080/live/user/oldpass/7.ts"_s, u"http://b/1"_s}));
    list = LiveListsService::favoriteLiveChannels(u"p1"_s, *favorites, sortOrders.get(), account);
    EXPECT_EQ(namesOf(list), (QStringList{u"X"_s, u"B"_s, u"A"_s, u"Y"_s}));
}

TEST_F(LiveListsTest, RecentLiveChannelsAreTheTwentyNewestStillInTheCatalogue)
{
    std::vector<M3UChannel> channels;
    for (int i = 0; i < 25; ++i) {
        channels.push_back(item(u"C"_s + QString::number(i), u"http://c/"_s + QString::number(i)));
        syncWait(historyTs->put(u"p1_http://c/"_s + QString::number(i), 1000 + i));
    }
    channels.push_back(item(u"Movie"_s, u"http://c/movie"_s, StreamType::movie));
    // These three times are later than those of the 25 live channels. Counted by mistake, they
    // would take places among the twenty.
    syncWait(historyTs->put(u"p1_http://c/movie"_s, 5000));
    syncWait(historyTs->put(u"p1_http://gone"_s, 6000));
    syncWait(historyTs->put(u"p2_http://c/0"_s, 7000));
    const ChannelList list = std::make_shared<const std::vector<M3UChannel>>(channels);

    const ChannelList recent = service.recentLiveChannels(u"p1"_s, list, *historyTs);
    // Must stop the test on failure, because front and back of an empty vector are undefined.
    // Times run from 1000 to 1024, so the newest twenty are 1024 down to 1005, C24 to C5.
    ASSERT_EQ(recent->size(), 20u);
    EXPECT_EQ(recent->front().name(), u"C24"_s);
    EXPECT_EQ(recent->back().name(), u"C5"_s);
}

TEST_F(LiveListsTest, ZeroMissingAndWrongShapedTimesAreSkipped)
{
    const ChannelList list = std::make_shared<const std::vector<M3UChannel>>(std::vector<M3UChannel>{
        item(u"Zero"_s, u"http://z"_s), item(u"Null"_s, u"http://n"_s), item(u"Text"_s, u"http://t"_s),
        item(u"Real"_s, u"http://r"_s), item(u"X"_s, u"http://tv.example:8080/live/u/p/9.ts"_s)});
    syncWait(historyTs->put(u"p1_http://z"_s, 0));
    // A default-constructed QCborValue is undefined, neither a number nor a CBOR null.
    syncWait(historyTs->put(u"p1_http://n"_s, QCborValue()));
    syncWait(historyTs->put(u"p1_http://t"_s, u"1700000000000"_s));
    // Times held as doubles count too. X at 1.7e12 is later than this 1.5e12 and comes first.
    syncWait(historyTs->put(u"p1_http://r"_s, 1.5e12));
    syncWait(historyTs->put(u"p1_xt|tv.example|live|9"_s, 1.7e12)); // stored under the item key
    // Has to exist before the call below, whose log output it checks.
    LogCapture log;
    EXPECT_EQ(namesOf(service.recentLiveChannels(u"p1"_s, list, *historyTs)), (QStringList{u"X"_s, u"Real"_s}));
    EXPECT_TRUE(log.contains(u"history_ts"_s));
}

TEST_F(LiveListsTest, WithoutLiveChannelsNothingIsRead)
{
    const ChannelList movies = std::make_shared<const std::vector<M3UChannel>>(
        std::vector<M3UChannel>{item(u"M"_s, u"http://m"_s, StreamType::movie)});
    // The movie has a history time, so the empty result comes from its type and not from missing
    // history.
    syncWait(historyTs->put(u"p1_http://m"_s, 99));
    EXPECT_TRUE(service.recentLiveChannels(u"p1"_s, movies, *historyTs)->empty());
    EXPECT_TRUE(service.liveByUrl(movies)->isEmpty());
}

TEST_F(LiveListsTest, TheLiveIndexIsBuiltOncePerListAndDiesWithIt)
{
    std::weak_ptr<const std::vector<M3UChannel>> watched;
    {
        // Both entries share one URL, and the index keeps the earlier one.
        const ChannelList list = std::make_shared<const std::vector<M3UChannel>>(std::vector<M3UChannel>{
            item(u"First"_s, u"http://a"_s), item(u"Second"_s, u"http://a"_s)});
        watched = list;
        const auto index = service.liveByUrl(list);
        EXPECT_EQ(service.liveByUrl(list), index); // the memo, not a new index
        EXPECT_EQ(index->value(u"http://a"_s)->name(), u"First"_s);
    }
    // The service outlives the inner scope, so a strong reference in its memo would still hold the
    // list here.
    EXPECT_TRUE(watched.expired());
}
