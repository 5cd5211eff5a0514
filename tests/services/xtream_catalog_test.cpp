// The catalogue worker's reading of a panel's stream lists: many batches in list order on
// several threads, and the escapes simdjson refuses.
#include "platform/format_error.h"
#include "services/xtream_catalog.h"
#include "support/fake_xtream_server.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

XtreamParseInput inputOf(const XtreamPanelData &panel)
{
    XtreamParseInput input;
    input.liveBytes = panel.liveStreams;
    input.vodBytes = panel.vodStreams;
    input.seriesBytes = panel.series;
    input.liveCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(panel.liveCategories));
    input.vodCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(panel.vodCategories));
    input.seriesCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(panel.seriesCategories));
    input.baseUrl = u"http://panel.example"_s;
    input.username = u"u"_s;
    input.password = u"p"_s;
    return input;
}

} // namespace

TEST(XtreamCatalog, ListsOfManyBatchesKeepTheirOrder)
{
    // Several thousand elements a list: built in batches, on several threads where there are cores.
    const XtreamParseOutput out = XtreamCatalog::parse(inputOf(XtreamPanelData::generated(9000, 5000, 4500)));
    ASSERT_EQ(out.channels.size(), 14000u);
    ASSERT_EQ(out.series.size(), 4500u);
    ASSERT_EQ(out.archive.size(), 9000u);
    EXPECT_EQ(out.skippedElements, 0);
    for (size_t i = 0; i < out.channels.size(); ++i) {
        const bool live = i < 9000;
        const M3UChannel &c = out.channels[i];
        const QString id = QString::number(live ? 100000 + qsizetype(i) : 500000 + qsizetype(i) - 9000);
        ASSERT_EQ(c.streamId(), id) << i;
        ASSERT_EQ(c.type(), live ? StreamType::live : StreamType::movie) << i;
        ASSERT_TRUE(c.url().startsWith(live ? u"http://panel.example/live/u/p/"_s + id + u".ts"_s
                                            : u"http://panel.example/movie/u/p/"_s + id + u"."_s))
            << c.url().toStdString();
        ASSERT_EQ(c.key(), u"xt|panel.example|"_s + (live ? u"live|"_s : u"movie|"_s) + id);
    }
    for (size_t i = 0; i < out.series.size(); ++i)
        ASSERT_EQ(out.series[i].seriesId(), QString::number(700000 + qsizetype(i))) << i;
    EXPECT_EQ(out.channels[0].group(), u"Live 0"_s);
    EXPECT_EQ(out.channels[0].dateAdded(), 1600000000);
    EXPECT_EQ(out.archive[0], (XtreamArchiveEntry{u"100000"_s, 3}));
    EXPECT_EQ(out.archive[1], (XtreamArchiveEntry{u"100001"_s, 0}));
}

TEST(XtreamCatalog, LoneSurrogateEscapesReadAsReplacementCharacters)
{
    struct Case {
        const char *what;
        QByteArray live;
        QStringList names;
        bool fails = false;
    };
    const Case cases[] = {
        {"in a name", R"([{"stream_id":1,"name":"A\ud800B"},{"stream_id":2,"name":"\udc00"}])", {u"A\uFFFDB"_s, u"\uFFFD"_s}, false},
        {"in a key", R"([{"stream_id":1,"name\ud800":"x","name":"Y"}])", {u"Y"_s}, false},
        {"a pair stays one character", R"([{"stream_id":1,"name":"\ud83d\ude00"}])", {u"\U0001F600"_s}, false},
        {"after many elements", QByteArray(R"([)") + QByteArray(R"({"stream_id":7,"name":"n"},)").repeated(5000)
                                    + R"({"stream_id":8,"name":"\ud800"}])",
         {}, false},
        {"in a text that is no JSON", R"([{"stream_id":1,"name":"\ud800"}] x)", {}, true},
    };
    for (const Case &c : cases) {
        XtreamParseInput input;
        input.liveBytes = c.live;
        input.vodBytes = "[]";
        input.seriesBytes = "[]";
        input.baseUrl = u"http://panel.example"_s;
        if (c.fails) {
            EXPECT_THROW(XtreamCatalog::parse(input), FormatError) << c.what;
            continue;
        }
        const XtreamParseOutput out = XtreamCatalog::parse(input);
        if (c.names.isEmpty()) {
            ASSERT_EQ(out.channels.size(), 5001u) << c.what; // no element of the first walk is left twice
            EXPECT_EQ(out.channels.back().name(), u"\uFFFD"_s) << c.what;
            continue;
        }
        QStringList names;
        for (const M3UChannel &channel : out.channels)
            names.append(channel.name());
        EXPECT_EQ(names, c.names) << c.what;
    }
}
