#include "services/history_key.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(HistoryKey, ForUrlTable)
{
    struct Case {
        QString url;
        QString key; // empty: the URL is its own key
    };
    const Case cases[] = {
        // Port, credentials and extension do not enter the key; the host is lowered.
        {u"http://Panel.Example.com:8080/live/user/pass/12345.ts"_s, u"xt|panel.example.com|live|12345"_s},
        {u"http://panel.example.com/live/user/pass/12345"_s, u"xt|panel.example.com|live|12345"_s},
        {u"https://panel.example.com:443/movie/u/p/777.mkv?token=abc#frag"_s, u"xt|panel.example.com|movie|777"_s},
        {u"http://panel.example.com/series/u/p/42.mp4"_s, u"xt|panel.example.com|series|42"_s},
        {u"http://panel.example.com/live/u/p/1#x"_s, u"xt|panel.example.com|live|1"_s},
        {u"http://PANEL.example.com/live/u%20x/p@q/99?"_s, u"xt|panel.example.com|live|99"_s},
        // Full Unicode lower case of the host: the dotted capital I keeps its dot.
        {u"http://İSTANBUL.tv/live/u/p/5"_s, u"xt|i\u0307stanbul.tv|live|5"_s},
        // Capital scheme or kind, a non-numeric id, user information, extra or missing segments.
        {u"HTTP://panel.example.com/live/u/p/1.ts"_s, {}},
        {u"http://panel.example.com/LIVE/u/p/1.ts"_s, {}},
        {u"http://panel.example.com/live/u/p/abc.ts"_s, {}},
        {u"http://me:secret@panel.example.com/live/u/p/1.ts"_s, {}},
        {u"http://panel.example.com/live/u/p/extra/1.ts"_s, {}},
        {u"http://panel.example.com/live/u/1.ts"_s, {}},
        {u"http://panel.example.com/live//p/1.ts"_s, {}},
        // Ports must be digits; an extension needs letters or digits and ends the URL.
        {u"http://panel.example.com:/live/u/p/1.ts"_s, {}},
        {u"http://panel.example.com:80a/live/u/p/1.ts"_s, {}},
        {u"http://panel.example.com/live/u/p/1."_s, {}},
        {u"http://panel.example.com/live/u/p/1.ts.m3u8"_s, {}},
        {u"http://panel.example.com/live/u/p/1_"_s, {}},
        // A query may not span lines.
        {u"http://panel.example.com/live/u/p/1?x=/a\nb"_s, {}},
        // Other schemes and plain M3U URLs (the query stays in the key).
        {u"ftp://panel.example.com/live/u/p/1.ts"_s, {}},
        {u"http:/panel.example.com/live/u/p/1.ts"_s, {}},
        {u"http://example.com/stream.m3u8?id=5"_s, {}},
        {u""_s, {}},
    };
    for (const Case &c : cases) {
        const QString expected = c.key.isEmpty() ? c.url : c.key;
        EXPECT_EQ(HistoryKey::forUrl(c.url), expected) << c.url.toStdString();
        EXPECT_EQ(HistoryKey::xtreamKey(c.url).has_value(), !c.key.isEmpty()) << c.url.toStdString();
    }
}

TEST(HistoryKey, ParseXtreamUrlGivesItsParts)
{
    const QString url = u"https://Host.tv:8000/movie/user/pass/321.mkv?x=1"_s;
    const auto parts = HistoryKey::parseXtreamUrl(url);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->host.toString(), u"Host.tv"_s);
    EXPECT_EQ(parts->kind.toString(), u"movie"_s);
    EXPECT_EQ(parts->id.toString(), u"321"_s);
    EXPECT_EQ(parts->extension.toString(), u"mkv"_s);
}

TEST(HistoryKey, OfScopesTheKeyPerProfile)
{
    EXPECT_EQ(HistoryKey::of(u"default"_s, u"http://example.com/a.m3u8"_s), u"default_http://example.com/a.m3u8"_s);
    EXPECT_EQ(HistoryKey::of(u"1700000000000"_s, u"http://h.tv:80/live/u/p/7.ts"_s), u"1700000000000_xt|h.tv|live|7"_s);
}
