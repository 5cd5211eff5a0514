#include "catalogue/channel.h"

#include <QCborArray>
#include <QCborValue>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QStringList keysOf(const QCborMap &map)
{
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys << it.key().toString();
    return keys;
}

int nullCount(const QCborMap &map)
{
    int count = 0;
    for (auto it = map.begin(); it != map.end(); ++it)
        count += it.value().isNull() ? 1 : 0;
    return count;
}

M3UChannel fullChannel()
{
    M3UChannel::Fields f;
    f.name = u"Karanlık Vadi S01E02"_s;
    f.url = u"http://panel.tv:8080/series/user/pass/901.mkv"_s;
    f.logo = u"http://img/x.png"_s;
    f.group = u"Diziler"_s;
    f.type = StreamType::series;
    f.streamId = u"901"_s;
    f.categoryId = u"12"_s;
    f.plot = u"Bir vadi."_s;
    f.cast = u"A, B"_s;
    f.director = u"C"_s;
    f.rating = u"7.5"_s;
    f.year = u"2019"_s;
    f.duration = u"00:45:00"_s;
    f.tvgId = u""_s; // present but empty stays present
    f.dateAdded = 1700000000;
    f.chno = 12;
    return M3UChannel(std::move(f));
}

} // namespace

TEST(M3UChannel, EmptyMapReadsAsEmptyLiveItem)
{
    const auto item = M3UChannel::fromJson(QCborMap());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->type(), StreamType::live);
    EXPECT_EQ(item->name(), u""_s);
    EXPECT_EQ(item->url(), u""_s);
    EXPECT_EQ(item->logo(), u""_s);
    EXPECT_EQ(item->group(), u""_s);
    EXPECT_FALSE(item->group().isNull());
    EXPECT_FALSE(item->streamId());
    EXPECT_FALSE(item->tvgId());
    EXPECT_FALSE(item->dateAdded());
    EXPECT_FALSE(item->chno());
}

TEST(M3UChannel, JsonHasSixteenKeysInOrderWithNulls)
{
    M3UChannel::Fields f;
    f.name = u"TRT 1"_s;
    f.url = u"http://example.com/trt1.m3u8"_s;
    f.group = u"Ulusal"_s;
    const QCborMap json = M3UChannel(std::move(f)).toJson();
    EXPECT_EQ(keysOf(json), (QStringList{u"name"_s, u"url"_s, u"logo"_s, u"group"_s, u"type"_s, u"streamId"_s,
                                         u"categoryId"_s, u"plot"_s, u"cast"_s, u"director"_s, u"rating"_s,
                                         u"year"_s, u"duration"_s, u"tvgId"_s, u"dateAdded"_s, u"chno"_s}));
    EXPECT_EQ(nullCount(json), 11);
    EXPECT_EQ(json.value("type"_L1).toInteger(-1), 0);
    EXPECT_EQ(json.value("logo"_L1).toString(u"x"_s), u""_s);
}

TEST(M3UChannel, RoundTripKeepsEveryFieldButTheStill)
{
    const M3UChannel original = fullChannel().copyWith(u"http://img/still.jpg"_s);
    ASSERT_EQ(original.stillUrl(), u"http://img/still.jpg"_s);
    const QCborMap json = original.toJson();
    EXPECT_FALSE(json.contains("stillUrl"_L1));
    EXPECT_EQ(json.value("type"_L1).toInteger(), 2);
    EXPECT_TRUE(json.value("dateAdded"_L1).isInteger());

    const auto back = M3UChannel::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJson(), json);
    EXPECT_FALSE(back->stillUrl());
    EXPECT_EQ(back->tvgId(), u""_s);
    EXPECT_EQ(back->key(), u"xt|panel.tv|series|901"_s);
}

// The detail texts share the item's one text block: any subset of them, empty ones and
// long ones come back exactly, and a text handed out outlives its item.
TEST(M3UChannel, DetailTextsComeBackExactly)
{
    const QString longPlot(70'000, u'ç'); // longer than a 16-bit length
    std::vector<M3UChannel::Fields> cases;
    M3UChannel::Fields none;
    none.name = u"TRT 1"_s;
    none.url = u"http://example.com/trt1.m3u8"_s;
    cases.push_back(none);
    for (std::optional<QString> M3UChannel::Fields::*text :
         {&M3UChannel::Fields::streamId, &M3UChannel::Fields::categoryId, &M3UChannel::Fields::plot,
          &M3UChannel::Fields::cast, &M3UChannel::Fields::director, &M3UChannel::Fields::rating,
          &M3UChannel::Fields::year, &M3UChannel::Fields::duration, &M3UChannel::Fields::stillUrl}) {
        M3UChannel::Fields alone = none;
        alone.*text = u"x"_s;
        cases.push_back(alone);
        M3UChannel::Fields empty = none;
        empty.*text = u""_s;
        cases.push_back(empty);
    }
    M3UChannel::Fields all = fullChannel().fields();
    all.plot = longPlot;
    all.stillUrl = u"http://img/still.jpg"_s;
    cases.push_back(all);
    M3UChannel::Fields gaps = none;
    gaps.streamId = u"7"_s;
    gaps.year = u""_s;
    gaps.stillUrl = u"s"_s;
    cases.push_back(gaps);

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const M3UChannel item(cases[i]);
        EXPECT_EQ(item.fields(), cases[i]);
        EXPECT_EQ(item, M3UChannel(cases[i]));
        EXPECT_EQ(item.copyWith(std::nullopt).stillUrl(), std::nullopt);
        EXPECT_EQ(item.copyWith(u"t"_s).fields().streamId, cases[i].streamId);
        if (cases[i].year) {
            EXPECT_FALSE(item.year()->isNull());
        }
    }
    std::optional<QString> plot;
    {
        const M3UChannel item(all);
        plot = item.plot();
    }
    EXPECT_EQ(plot, longPlot);
}

TEST(M3UChannel, ReadingRules)
{
    struct Case {
        const char *what;
        QCborMap map;
        bool ok;
        std::optional<qint64> dateAdded = std::nullopt;
        std::optional<qint64> chno = std::nullopt;
        StreamType type = StreamType::live;
    };
    const Case cases[] = {
        {"number written as text", {{u"dateAdded"_s, u"1700000000"_s}, {u"chno"_s, u" 7 "_s}}, true, 1700000000, 7},
        {"text that is no number", {{u"dateAdded"_s, u"yesterday"_s}}, true},
        {"fractional number", {{u"dateAdded"_s, 12.5}, {u"chno"_s, 3.0}}, true},
        {"boolean", {{u"chno"_s, true}}, true},
        {"nulls", {{u"name"_s, QCborValue(QCborValue::Null)}, {u"type"_s, QCborValue(QCborValue::Null)}}, true},
        {"type 2 is series", {{u"type"_s, 2}}, true, std::nullopt, std::nullopt, StreamType::series},
        {"type 3 is out of range", {{u"type"_s, 3}}, false},
        {"type -1 is out of range", {{u"type"_s, -1}}, false},
        {"type as text", {{u"type"_s, u"1"_s}}, false},
        {"type as double", {{u"type"_s, 1.0}}, false},
        {"name not text", {{u"name"_s, 5}}, false},
        {"optional text not text", {{u"plot"_s, QCborArray{1}}}, false},
    };
    for (const Case &c : cases) {
        QString error;
        const auto item = M3UChannel::fromJson(c.map, &error);
        ASSERT_EQ(item.has_value(), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty()) << c.what;
            continue;
        }
        EXPECT_EQ(item->dateAdded(), c.dateAdded) << c.what;
        EXPECT_EQ(item->chno(), c.chno) << c.what;
        EXPECT_EQ(item->type(), c.type) << c.what;
        EXPECT_EQ(item->name(), u""_s) << c.what;
    }
}

TEST(M3UChannel, KeyIsComputedOnceFromTheUrl)
{
    M3UChannel::Fields f;
    f.url = u"http://example.com/a.m3u8?x=1"_s;
    const M3UChannel plain(f);
    EXPECT_EQ(plain.key(), plain.url());
    f.url = u"http://Panel.TV/live/u/p/55.ts"_s;
    EXPECT_EQ(M3UChannel(f).key(), u"xt|panel.tv|live|55"_s);
    EXPECT_EQ(M3UChannel(f).copyWith(u"s"_s).key(), u"xt|panel.tv|live|55"_s);
}

TEST(TVSeries, RoundTripKeepsThirteenFieldsAndNoSeasons)
{
    TVSeries::Fields f;
    f.name = u"Karanlık Vadi"_s;
    f.logo = u"http://img/k.png"_s;
    f.group = u"Yerli Dizi"_s;
    f.seriesId = u"77"_s;
    f.genre = u"Dram"_s;
    f.releaseDate = u"2019-05-24"_s;
    f.dateAdded = 1600000000;
    TVSeries series(f);
    series.seasons[1].append(M3UChannel());
    const QCborMap json = series.toJson();
    EXPECT_EQ(keysOf(json), (QStringList{u"name"_s, u"logo"_s, u"group"_s, u"seriesId"_s, u"categoryId"_s, u"plot"_s,
                                         u"cast"_s, u"director"_s, u"rating"_s, u"year"_s, u"genre"_s,
                                         u"releaseDate"_s, u"dateAdded"_s}));
    EXPECT_EQ(nullCount(json), 6);
    const auto back = TVSeries::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJson(), json);
    EXPECT_TRUE(back->seasons.isEmpty());

    EXPECT_EQ(TVSeries::fromJson({{u"dateAdded"_s, u"42"_s}})->dateAdded(), 42);
    EXPECT_FALSE(TVSeries::fromJson({{u"genre"_s, 3}}));
}

// Items built in one room hold their texts there and equal the items built alone, with their
// detail texts or without; the room's block lives while any of them does, and an item that no
// longer fits takes a block of its own.
TEST(M3UChannel, ItemsBuiltInARoomShareItsBlock)
{
    struct Entry {
        QString name;
        QString url;
        QString logo;
        std::optional<QString> tvgId;
        std::optional<M3UChannel::DetailTexts> details;
    };
    M3UChannel::DetailTexts some;
    some.streamId = u"55";
    some.plot = u"Uzun bir özet";
    some.duration = u"";
    some.dateAdded = 1700000000;
    M3UChannel::DetailTexts every{u"1", u"2", u"plot", u"cast", u"director", u"7.5", u"2020", u"01:30:00", 42};
    const Entry entries[] = {
        {u"TRT 1"_s, u"http://Panel.TV:8080/live/u/p/55.ts"_s, u"http://img/1.png"_s, u"trt1.tr"_s, some},
        {u"Şov"_s, u"http://example.com/a.m3u8"_s, u""_s, std::nullopt, std::nullopt},
        {u"Köln"_s, u"http://KÖ.example/movie/u/p/7.mkv"_s, u"l"_s, u""_s, every}, // a host outside ASCII
    };
    const auto textsOf = [](const Entry &e) {
        M3UChannel::EntryTexts texts{e.name, e.url, e.logo, std::nullopt};
        if (e.tvgId)
            texts.tvgId = QStringView(*e.tvgId);
        return texts;
    };
    qsizetype length = 0;
    for (const Entry &e : entries)
        length += e.details ? M3UChannel::textLength(textsOf(e), *e.details) : M3UChannel::textLength(textsOf(e));
    std::vector<M3UChannel> built;
    {
        M3UChannel::TextRoom room(QString(length, Qt::Uninitialized));
        for (const Entry &e : entries) {
            if (e.details)
                built.emplace_back(textsOf(e), u"G"_s, StreamType::live, 5, *e.details, room);
            else
                built.emplace_back(textsOf(e), u"G"_s, StreamType::live, 5, room);
        }
        EXPECT_EQ(room.left(), 0);
        built.emplace_back(textsOf(entries[0]), u"G"_s, StreamType::live, 5, *entries[0].details, room); // full
    }
    for (size_t i = 0; i < built.size(); ++i) {
        SCOPED_TRACE(i);
        const Entry &e = entries[i % 3];
        const M3UChannel alone = e.details ? M3UChannel(textsOf(e), u"G"_s, StreamType::live, 5, *e.details)
                                           : M3UChannel(textsOf(e), u"G"_s, StreamType::live, 5);
        EXPECT_EQ(built[i], alone);
        EXPECT_EQ(built[i].key(), alone.key());
        EXPECT_EQ(built[i].tvgId(), alone.tvgId());
        EXPECT_EQ(built[i].plot(), alone.plot());
        EXPECT_EQ(built[i].dateAdded(), alone.dateAdded());
    }
    EXPECT_EQ(built[2].director(), u"director"_s);
    EXPECT_EQ(built[0].duration(), u""_s);
    EXPECT_EQ(built[0].cast(), std::nullopt);
    const QString &block = built[0].name();
    EXPECT_TRUE(built[1].url().isSharedWith(block));
    EXPECT_TRUE(built[2].logo().isSharedWith(block));
    EXPECT_FALSE(built[3].name().isSharedWith(block));
    const QString name = built[2].name();
    const QString key = built[0].key();
    built.clear();
    EXPECT_EQ(name, u"Köln"_s);
    EXPECT_EQ(key, u"xt|panel.tv|live|55"_s);
}
