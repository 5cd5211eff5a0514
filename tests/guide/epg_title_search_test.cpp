// Guide search on the stores' lower-cased titles.
#include "guide/epg_title_search.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Each row is channel, start in ms, title and description. Every programme lasts 1800'000 ms, half
// an hour, so rows of one channel set that far apart touch without overlapping.
std::shared_ptr<const EpgGuideStore> searchStore(const QList<std::tuple<const char *, qint64, const char *, const char *>> &rows)
{
    EpgGuideStoreBuilder builder;
    for (const auto &[channel, startMs, title, description] : rows)
        builder.addProgramme(channel, startMs, startMs + 1800'000, title, description);
    return builder.build();
}

QStringList hitTitlesOf(const QList<EpgTitleSearch::Hit> &hits)
{
    QStringList titles;
    for (const EpgTitleSearch::Hit &hit : hits)
        titles.append(QString::number(hit.channel) + u':' + hit.program.title);
    return titles;
}
} // namespace

TEST(EpgTitleSearch, MatchesTitlesAlikeInEitherCaseAndNeverDescriptions)
{
    const auto store = searchStore({
        {"a", 0, "Evening News", "the day"},
        {"a", 1800'000, "Weather", "news of the sky"},
        {"b", 0, "ÇAY SAATİ", ""},
        {"b", 1800'000, "late news", ""},
    });
    // A hit's channel is the position in this list, not the store's index: "b" answers as 0 and
    // "a" as 2, and the entry with a null store still takes up position 1. The entries hold raw
    // pointers, so the store must outlive the search.
    const QList<EpgTitleSearch::Channel> channels = {
        {store.get(), store->indexOf(u"b"_s), 0},
        {nullptr, -1, 0}, // a channel without a guide
        {store.get(), store->indexOf(u"a"_s), 0},
    };
    struct Case {
        QString query;
        QStringList found;
    };
    // "sky" stands only in a description and finds nothing, while "g n" matches across the space
    // in "Evening News". An empty query finds nothing rather than everything.
    const QList<Case> cases = {
        {u"news"_s, {u"0:late news"_s, u"2:Evening News"_s}},
        {u"NEWS"_s, {u"0:late news"_s, u"2:Evening News"_s}},
        {u"sky"_s, {}},
        {u"çay"_s, {u"0:ÇAY SAATİ"_s}},
        {u"g n"_s, {u"2:Evening News"_s}},
        {u"x"_s, {}},
        {u""_s, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hitTitlesOf(EpgTitleSearch::find(channels, EpgTitleSearch::needleOf(c.query), 200)), c.found)
            << c.query.toStdString();
}

TEST(EpgTitleSearch, StopsAtTheCapInChannelOrderAndAppliesTheShift)
{
    // The first channel alone has 250 matches, so the cap of 200 is reached inside it and "Match
    // early" is left out although it starts at 0.
    EpgGuideStoreBuilder builder;
    for (int i = 0; i < 250; ++i)
        builder.addProgramme("first", qint64(i) * 1800'000, qint64(i + 1) * 1800'000, "Match " + std::to_string(i), "");
    builder.addProgramme("second", 0, 1800'000, "Match early", "");
    const auto store = builder.build();
    const QList<EpgTitleSearch::Channel> channels = {
        {store.get(), store->indexOf(u"first"_s), 60'000},
        {store.get(), store->indexOf(u"second"_s), 0},
    };
    const QList<EpgTitleSearch::Hit> hits = EpgTitleSearch::find(channels, "match", 200);
    ASSERT_EQ(hits.size(), 200);
    EXPECT_EQ(hits.first().program.title, u"Match 0"_s);
    EXPECT_EQ(hits.last().program.title, u"Match 199"_s);
    // The shift moves both ends: the stored 0 to 1800'000 comes back as 60'000 to 1'860'000.
    EXPECT_EQ(hits.first().program.startMs, 60'000);
    EXPECT_EQ(hits.first().program.endMs, 1800'000 + 60'000);
    for (const EpgTitleSearch::Hit &hit : hits)
        EXPECT_EQ(hit.channel, 0);
}
