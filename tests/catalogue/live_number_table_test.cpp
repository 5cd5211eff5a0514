/*
 * Checks the table that gives live channels their numbers. A channel's number is its 1-based place
 * in the given order, and a lookup by key returns that number or nothing. The different ways of
 * asking must agree for each key. Short written cases cover the rules for keys, and a large
 * generated line-up checks that lookups stay exact at size.
 */
#include "catalogue/live_number_table.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

M3UChannel liveChannel(const QString &url)
{
    M3UChannel::Fields fields;
    fields.name = url;
    fields.url = url;
    return M3UChannel(fields);
}

// `urls` as live channels, and the list of them in that order the table is made from.
struct Lineup {
    std::vector<M3UChannel> channels;
    LiveNumberTable::Channels order;

    // The pointers are taken in a second loop, after the last push_back, so the vector cannot move
    // its elements under them. `order` points into `channels`, which means a copied Lineup would
    // still refer to the first one's channels.
    explicit Lineup(const QStringList &urls)
    {
        channels.reserve(size_t(urls.size()));
        for (const QString &url : urls)
            channels.push_back(liveChannel(url));
        auto list = std::make_shared<ChannelRefList>();
        for (const M3UChannel &channel : channels)
            list->push_back(&channel);
        order = std::move(list);
    }
};

} // namespace

TEST(LiveNumberTable, NumbersFollowTheOrderAndAbsentKeysHaveNone)
{
    struct Case {
        const char *what;
        QStringList order;
        QList<std::pair<QString, std::optional<int>>> asked;
        qsizetype size;
    };
    const Case cases[] = {
        {"no channels", {}, {{u"http://h/1"_s, std::nullopt}, {u""_s, std::nullopt}}, 0},
        {"in order",
         {u"http://h/3"_s, u"http://h/1"_s, u"http://h/2"_s},
         {{u"http://h/3"_s, 1}, {u"http://h/1"_s, 2}, {u"http://h/2"_s, 3}, {u"http://h/4"_s, std::nullopt},
          {u"http://H/1"_s, std::nullopt}, {u""_s, std::nullopt}},
         3},
        {"a repeated key keeps its first number",
         {u"http://h/a"_s, u"http://h/b"_s, u"http://h/a"_s, u"http://h/c"_s},
         {{u"http://h/a"_s, 1}, {u"http://h/b"_s, 2}, {u"http://h/c"_s, 4}},
         3},
        {"an empty key is a key", {u""_s, u"http://h/x"_s}, {{u""_s, 1}, {u"http://h/x"_s, 2}}, 2},
    };
    // size() counts distinct keys, while numbers follow positions: for a, b, a, c the size is 3,
    // yet c has number 4. Numbers start at 1, so -1 as the fallback cannot be mistaken for one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Lineup lineup(c.order);
        const LiveNumberTable table(lineup.order);
        EXPECT_EQ(table.size(), c.size);
        EXPECT_EQ(table.isEmpty(), c.size == 0);
        for (const auto &[key, number] : c.asked) {
            EXPECT_EQ(table.find(key), number) << key.toStdString();
            EXPECT_EQ(table.contains(key), number.has_value()) << key.toStdString();
            EXPECT_EQ(table.value(key, -1), number.value_or(-1)) << key.toStdString();
        }
    }
    EXPECT_TRUE(LiveNumberTable().isEmpty());
    EXPECT_FALSE(LiveNumberTable().find(u"http://h/1"_s));
    EXPECT_TRUE(LiveNumberTable(nullptr).isEmpty());
}

// A catalogue's worth of channels: the table spans huge pages, every channel finds its own
// number among keys that differ in one character, and near keys that are not there find none.
TEST(LiveNumberTable, EveryChannelOfALargeLineupFindsItsNumber)
{
    constexpr int kChannels = 150'000;
    QStringList urls;
    urls.reserve(kChannels);
    for (int i = 0; i < kChannels; ++i)
        urls.append(u"http://h.example/ch"_s + QString::number(i) + u"/index.m3u8"_s);
    const Lineup lineup(urls);
    const LiveNumberTable table(lineup.order);
    ASSERT_EQ(table.size(), kChannels);
    // ASSERT stops at the first wrong answer; with two checks per channel, EXPECT could report up
    // to 300,000 failures.
    for (int i = 0; i < kChannels; ++i) {
        ASSERT_EQ(table.find(urls[i]), i + 1) << i;
        ASSERT_FALSE(table.contains(QString(u"http://h.example/ch"_s + QString::number(i) + u"/index.m3u"_s))) << i;
    }
}
