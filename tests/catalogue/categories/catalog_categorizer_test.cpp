/*
 * Checks how a flat list of channels and a list of series become categories, rows and channel
 * numbers. Most tests build a payload from one shared fixture, change the setting under test, run
 * CatalogCategorizer::categorize and compare names in order. Saved orders, favourites and history
 * reach the payload under keys that start with the profile id and an underscore, so a key of
 * another profile must have no effect. The result refers to its items by pointer, so it has to
 * stay alive while its lists are read. Two tables at the start cover the adult name check and the
 * saved order on their own.
 */
#include "catalogue/categories/catalog_categorizer.h"

#include "catalogue/categories/category_order_service.h"
#include "profiles/parental_filter.h"

#include <QCborMap>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Leaving out dateAdded makes an undated item, which the recently added row treats differently
// from a dated one.
M3UChannel channel(const QString &name, const QString &url, const QString &group, StreamType type,
                   std::optional<qint64> dateAdded = std::nullopt, const QString &logo = {})
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = url;
    fields.group = group;
    fields.type = type;
    fields.logo = logo;
    fields.dateAdded = dateAdded;
    return M3UChannel(fields);
}

// A series without an id is found by its name instead, as the favourites test does with "Dizi B".
TVSeries series(const QString &name, const QString &group, std::optional<QString> id = std::nullopt,
                std::optional<qint64> dateAdded = std::nullopt)
{
    TVSeries::Fields fields;
    fields.name = name;
    fields.group = group;
    fields.seriesId = std::move(id);
    fields.dateAdded = dateAdded;
    return TVSeries(std::move(fields));
}

// A small catalogue with what the categorisation must tell apart: a channel listed in two
// categories, an adult category by a short word, a place name holding "sex", a "new"
// movie category, dated and undated movies, an episode and two series.
struct Fixture {
    // Positions matter here: tests take item 0 for "Haber 1", 6 for "Film A" and 7 for the "Film
    // B" in "Filmler". "Spor 1" and "Film B" each appear twice with the same URL, once per
    // category, and the counts expected below include both entries.
    ChannelList channels = std::make_shared<const std::vector<M3UChannel>>(std::vector<M3UChannel>{
        channel(u"Haber 1"_s, u"http://h/live/1"_s, u"Haber"_s, StreamType::live),
        channel(u"Spor 1"_s, u"http://h/live/2"_s, u"Spor"_s, StreamType::live),
        channel(u"Spor 1"_s, u"http://h/live/2"_s, u"Popüler"_s, StreamType::live),
        channel(u"Haber 2"_s, u"http://h/live/3"_s, u"Haber"_s, StreamType::live),
        channel(u"Gece"_s, u"http://h/live/4"_s, u"XXX Kanallar"_s, StreamType::live),
        channel(u"Sussex TV"_s, u"http://h/live/5"_s, u"Sussex"_s, StreamType::live),
        channel(u"Film A"_s, u"http://h/movie/a.mp4"_s, u"Filmler"_s, StreamType::movie, 100),
        channel(u"Film B"_s, u"http://h/movie/b.mp4"_s, u"Filmler"_s, StreamType::movie, 300),
        channel(u"Film C"_s, u"http://h/movie/c.mp4"_s, u"Yeni Eklenenler"_s, StreamType::movie),
        channel(u"Film B"_s, u"http://h/movie/b.mp4"_s, u"Yeni Eklenenler"_s, StreamType::movie, 300),
        channel(u"Film D"_s, u"http://h/movie/d.mp4"_s, u"Kanal +18"_s, StreamType::movie, 500),
        channel(u"Dizi A S01E01"_s, u"http://h/series/a1.mkv"_s, u"Diziler"_s, StreamType::series),
    });
    SeriesList allSeries = std::make_shared<const std::vector<TVSeries>>(std::vector<TVSeries>{
        series(u"Dizi A"_s, u"Diziler"_s, u"s1"_s, 200),
        series(u"Dizi B"_s, u"Yetişkin Dizi"_s),
    });

    // Hands over the fixture's lists with a profile id and leaves the other settings at their
    // defaults, so a test states just what it changes. As used below, those defaults hide nothing.
    CategorizePayload payload(const QString &profileId = u"p1"_s) const
    {
        CategorizePayload p;
        p.catalogItems = channels;
        p.catalogSeries = allSeries;
        p.profileId = profileId;
        return p;
    }
};

// Keeps the order of the categories, so comparing the result checks order as well as content.
QStringList names(const ChannelCategories &categories)
{
    QStringList out;
    for (const ChannelCategory &category : *categories)
        out.append(category.name);
    return out;
}

// Follows pointers into a catalogue, so the result that owns the items must still exist when this
// is called.
QStringList itemNames(const ChannelRefList &items)
{
    QStringList out;
    for (const M3UChannel *item : items)
        out.append(item->name());
    return out;
}

QStringList rowNames(const CatalogItems &row)
{
    QStringList out;
    for (const CatalogItem &item : *row) {
        // A row mixes channels and series, and std::get throws on the wrong alternative, so the
        // kind has to be tested first.
        if (std::holds_alternative<const M3UChannel *>(item))
            out.append(std::get<const M3UChannel *>(item)->name());
        else
            out.append(std::get<const TVSeries *>(item)->name());
    }
    return out;
}

} // namespace

TEST(ParentalFilterTest, TellsAdultNames)
{
    struct Case {
        QString name;
        bool adult;
    };
    // Short words count only when they stand alone: "Sex" is adult, while "Sussex", "Essex Sports"
    // and "xxx2" are not. In the same way "A118+" must not match through the "18+" inside it.
    // "porn_hub" shows that an underscore does not shield a word, and "yetişkin dizi" that case is
    // ignored.
    const Case cases[] = {
        {u"XXX Kanallar"_s, true},     {u"Kanal +18"_s, true},     {u"18+ Movies"_s, true},
        {u"Sussex"_s, false},          {u"Essex Sports"_s, false}, {u"Sex"_s, true},
        {u"Yetişkin"_s, true},         {u"yetişkin dizi"_s, true}, {u"Erotik Filmler"_s, true},
        {u"Для взрослых"_s, true},     {u"xxx2"_s, false},         {u"porn_hub"_s, true},
        {u"Haberler"_s, false},        {u"NSFW"_s, true},          {u"A118+"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParentalFilter::isAdultName(c.name), c.adult) << c.name.toStdString();
}

TEST(CategoryOrderServiceTest, AppliesSavedOrder)
{
    // Has nothing but a name, so applyOrder must work on that member alone and not on a real
    // category type.
    struct Entry {
        QString name;
    };
    struct Case {
        QStringList saved;
        QStringList expected;
    };
    // Saved names come first in their saved order and the rest follow in their original order:
    // saved c, a over a, b, c, d gives c, a, b, d. Names that match no entry, such as x and y, are
    // skipped and leave no gap.
    const Case cases[] = {
        {{}, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {{u"c"_s, u"a"_s}, {u"c"_s, u"a"_s, u"b"_s, u"d"_s}},
        {{u"x"_s, u"d"_s, u"y"_s}, {u"d"_s, u"a"_s, u"b"_s, u"c"_s}},
        {{u"d"_s, u"c"_s, u"b"_s, u"a"_s}, {u"d"_s, u"c"_s, u"b"_s, u"a"_s}},
    };
    for (const Case &c : cases) {
        std::vector<Entry> entries{{u"a"_s}, {u"b"_s}, {u"c"_s}, {u"d"_s}};
        QStringList got;
        for (const Entry &e : CategoryOrderService::applyOrder(entries, c.saved))
            got.append(e.name);
        EXPECT_EQ(got, c.expected) << c.saved.join(u',').toStdString();
    }
}

TEST(CatalogCategorizerTest, AdultCategoriesAreHiddenOnlyForRestrictedProfiles)
{
    const Fixture f;
    CategorizePayload kid = f.payload();
    kid.filterAdult = true;
    const CategorizedCatalog kidResult = CatalogCategorizer::categorize(kid);
    // One set gathers the hidden names of all three kinds: a live, a movie and a series category.
    EXPECT_EQ(*kidResult.hiddenGroups, (QSet<QString>{u"XXX Kanallar"_s, u"Kanal +18"_s, u"Yetişkin Dizi"_s}));
    EXPECT_EQ(names(kidResult.liveByCategory), (QStringList{u"Haber"_s, u"Spor"_s, u"Popüler"_s, u"Sussex"_s}));
    // Of the two series categories "Diziler" remains, as "Yetişkin Dizi" is adult.
    ASSERT_EQ(kidResult.seriesByCategory->size(), 1u);

    const CategorizedCatalog adultResult = CatalogCategorizer::categorize(f.payload());
    EXPECT_TRUE(adultResult.hiddenGroups->isEmpty());
    // The four categories seen by the restricted profile plus "XXX Kanallar" make five.
    EXPECT_EQ(names(adultResult.liveByCategory).size(), 5);
}

TEST(CatalogCategorizerTest, HiddenCategoryLeavesEveryRowButStaysInTheCatalogue)
{
    const Fixture f;
    CategorizePayload p = f.payload();
    p.hiddenCategories = {u"Filmler"_s, u"Diziler"_s};
    // The keys are profile id, underscore and item key. The series is stored by its id, s1, and
    // the movie by its URL.
    p.favoriteBoxKeys = {u"p1_http://h/movie/a.mp4"_s, u"p1_s1"_s};
    p.historyBoxKeys = {u"p1_http://h/movie/b.mp4"_s};
    // The stored metadata is that of the entry in "Filmler". "Film B" is also listed in "Yeni
    // Eklenenler", which stays visible, yet the history is expected to be empty.
    p.historyMeta.insert(u"p1_http://h/movie/b.mp4"_s, f.channels->at(7).toJson());
    const CategorizedCatalog r = CatalogCategorizer::categorize(p);
    // Hiding takes items out of the categories and rows but not out of the catalogue list, unlike
    // a broken stream, which leaves that list too.
    EXPECT_EQ(r.channels->size(), f.channels->size());
    EXPECT_EQ(findCategory(r.moviesByCategory, u"Filmler"_s), nullptr);
    EXPECT_EQ(findCategory(r.seriesByCategory, u"Diziler"_s), nullptr);
    EXPECT_TRUE(r.favoriteItems->empty());
    EXPECT_TRUE(r.historyItems->empty());
    // "Film A" is in no other category, so hiding "Filmler" must remove it here. "Film B" has a
    // second, visible category, and the loop makes no claim about it.
    for (const QString &name : rowNames(r.recentlyAddedItems))
        EXPECT_NE(name, u"Film A"_s);
    EXPECT_TRUE(r.hiddenGroups->contains(u"Filmler"_s));
}

TEST(CatalogCategorizerTest, LiveCategoryOrderFollowsTheSavedOrder)
{
    const Fixture f;
    struct Case {
        QStringList saved;
        QStringList expected;
    };
    // The first row has to stay the one without a saved order, because its expected list also
    // serves below as the playlist order. In the third row "Nowhere" matches nothing, so "Popüler"
    // moves to the front and the other four keep their order.
    const Case cases[] = {
        {{}, {u"Haber"_s, u"Spor"_s, u"Popüler"_s, u"XXX Kanallar"_s, u"Sussex"_s}},
        {{u"Sussex"_s, u"Spor"_s}, {u"Sussex"_s, u"Spor"_s, u"Haber"_s, u"Popüler"_s, u"XXX Kanallar"_s}},
        {{u"Nowhere"_s, u"Popüler"_s}, {u"Popüler"_s, u"Haber"_s, u"Spor"_s, u"XXX Kanallar"_s, u"Sussex"_s}},
        {{u"Haber"_s, u"Spor"_s}, {u"Haber"_s, u"Spor"_s, u"Popüler"_s, u"XXX Kanallar"_s, u"Sussex"_s}}, // as it was
    };
    for (const Case &c : cases) {
        CategorizePayload p = f.payload();
        // No category has this name, so the set of hidden categories is not empty and yet nothing
        // may disappear.
        p.hiddenCategories = {u"Nothing"_s};
        // Without a saved order the key is left out altogether, so the first row tests an absent
        // record and not an empty list.
        if (!c.saved.isEmpty())
            p.sortOrders.insert(u"p1_category_order_live"_s, c.saved);
        const CategorizedCatalog r = CatalogCategorizer::categorize(p);
        EXPECT_EQ(names(r.orderedLiveByCategory), c.expected) << c.saved.join(u',').toStdString();
        // Categories of the map stay in playlist order.
        EXPECT_EQ(names(r.liveByCategory), cases[0].expected);
    }
}

TEST(CatalogCategorizerTest, ChannelInTwoCategoriesGetsOneNumber)
{
    const Fixture f;
    CategorizePayload p = f.payload();
    // Puts "Popüler" first, so "Spor 1" is met there before its own category "Spor" comes up.
    p.sortOrders.insert(u"p1_category_order_live"_s, {u"Popüler"_s});
    const CategorizedCatalog r = CatalogCategorizer::categorize(p);
    // "Spor 1" takes number 1 through "Popüler" and is passed over when "Spor" is reached. "Haber
    // 1", "Haber 2", "Gece" and "Sussex TV" then get 2 to 5, with no number lost to the repeat.
    EXPECT_EQ(itemNames(*r.orderedLiveChannels),
              (QStringList{u"Spor 1"_s, u"Haber 1"_s, u"Haber 2"_s, u"Gece"_s, u"Sussex TV"_s}));
    EXPECT_EQ(r.liveNumbers->value(u"http://h/live/2"_s), 1);
    EXPECT_EQ(r.liveNumbers->value(u"http://h/live/5"_s), 5);
    // Number n is the n-th ordered channel's, and nothing else is numbered.
    EXPECT_EQ(r.liveNumbers->size(), qsizetype(r.orderedLiveChannels->size()));
    for (size_t i = 0; i < r.orderedLiveChannels->size(); ++i)
        EXPECT_EQ(r.liveNumbers->value((*r.orderedLiveChannels)[i]->key()), int(i) + 1) << i;
    EXPECT_FALSE(r.liveNumbers->contains(u"http://h/movie/a.mp4"_s));
    // Sharing one number must not cost the channel a place: it is still listed in both categories.
    EXPECT_EQ(findCategory(r.liveByCategory, u"Spor"_s)->items.size(), 1u);
    EXPECT_EQ(findCategory(r.liveByCategory, u"Popüler"_s)->items.size(), 1u);
    // The categories show the catalogue's own items.
    EXPECT_EQ(findCategory(r.liveByCategory, u"Haber"_s)->items[0], &r.channels->at(0));
}

TEST(CatalogCategorizerTest, SavedItemOrderPutsListedItemsFirst)
{
    std::vector<M3UChannel> list;
    for (int i = 1; i <= 5; ++i)
        list.push_back(channel(u"K"_s + QString::number(i), u"http://x/"_s + QString::number(i), u"G"_s, StreamType::live));
    // Repeats the URL of "K2", and therefore its key, under another name.
    list.push_back(channel(u"K2 again"_s, u"http://x/2"_s, u"G"_s, StreamType::live));
    CategorizePayload p;
    p.profileId = u"p"_s;
    p.catalogItems = std::make_shared<const std::vector<M3UChannel>>(list);

    // Without a saved order the repeated key stays twice (both showing the later item).
    CategorizedCatalog r = CatalogCategorizer::categorize(p);
    EXPECT_EQ(itemNames(findCategory(r.liveByCategory, u"G"_s)->items),
              (QStringList{u"K1"_s, u"K2 again"_s, u"K3"_s, u"K4"_s, u"K5"_s, u"K2 again"_s}));

    // An item order is stored under profile id, underscore and category name, here "p" and "G",
    // without the "category_order" part that the order of categories has.
    p.sortOrders.insert(u"p_G"_s, {u"http://x/4"_s, u"http://x/2"_s, u"http://x/gone"_s});
    r = CatalogCategorizer::categorize(p);
    // The saved keys bring "K4" and then the later item of the repeated key, "K2 again"; the key
    // ending in "gone" is skipped. "K1", "K3" and "K5" follow, so the six entries shrink to five
    // once an order applies.
    EXPECT_EQ(itemNames(findCategory(r.liveByCategory, u"G"_s)->items),
              (QStringList{u"K4"_s, u"K2 again"_s, u"K1"_s, u"K3"_s, u"K5"_s}));
}

TEST(CatalogCategorizerTest, FavouritesOfTheProfileThatAreInTheCatalogue)
{
    const Fixture f;
    CategorizePayload p = f.payload();
    // The row follows the order of these keys. "Dizi B" has no id and is found by name, "Dizi A"
    // by s1. The key ending in "gone" is not in the catalogue and the last one belongs to profile
    // p2, so both drop out.
    p.favoriteBoxKeys = {u"p1_Dizi B"_s, u"p1_http://h/gone"_s, u"p1_http://h/live/3"_s, u"p1_s1"_s,
                         u"p2_http://h/live/1"_s};
    const CategorizedCatalog r = CatalogCategorizer::categorize(p);
    EXPECT_EQ(rowNames(r.favoriteItems), (QStringList{u"Dizi B"_s, u"Haber 2"_s, u"Dizi A"_s}));
}

TEST(CatalogCategorizerTest, HistoryIsOrderedByWatchTime)
{
    const Fixture f;
    CategorizePayload p = f.payload();
    const QString a = u"p1_http://h/movie/a.mp4"_s;
    const QString b = u"p1_http://h/movie/b.mp4"_s;
    const QString s = u"p1_s1"_s;
    // Listed in an order that differs from the watch times, so a row that merely kept the key
    // order would fail. The p2 key must be ignored.
    p.historyBoxKeys = {a, b, s, u"p2_http://h/live/1"_s};
    p.historyMeta.insert(a, f.channels->at(6).toJson());
    p.historyMeta.insert(b, f.channels->at(7).toJson());
    p.historyMeta.insert(s, f.allSeries->at(0).toJson());
    // Latest first: 3000 for "Film A", 2000 for the series and 1000 for "Film B".
    p.historyTimes.insert(a, 3000);
    p.historyTimes.insert(b, 1000);
    p.historyTimes.insert(s, 2000);
    const CategorizedCatalog r = CatalogCategorizer::categorize(p);
    EXPECT_EQ(rowNames(r.historyItems), (QStringList{u"Film A"_s, u"Dizi A"_s, u"Film B"_s}));
}

TEST(CatalogCategorizerTest, RecentlyAddedTakesNewestThenNewCategoriesOnce)
{
    const Fixture f;
    // By date the row runs 500 "Film D", 300 "Film B", 200 "Dizi A", 100 "Film A", so movies and
    // series are sorted together. "Film D" is in an adult category and appears because this
    // payload does not filter those.
    const CategorizedCatalog r = CatalogCategorizer::categorize(f.payload());
    // Film B is among the newest and in "Yeni Eklenenler": listed once; undated Film C last.
    EXPECT_EQ(rowNames(r.recentlyAddedItems),
              (QStringList{u"Film D"_s, u"Film B"_s, u"Dizi A"_s, u"Film A"_s, u"Film C"_s}));
}

TEST(CatalogCategorizerTest, RecentlyAddedFallsBackToTheFirstMoviesOfEachCategory)
{
    std::vector<M3UChannel> list;
    // None of these movies has a date and neither group name marks new arrivals, so both usual
    // sources of the row are empty.
    for (const QString &group : {u"Aksiyon"_s, u"Dram"_s}) {
        for (int i = 1; i <= 3; ++i)
            list.push_back(channel(group + QString::number(i), u"http://m/"_s + group + QString::number(i), group,
                                   StreamType::movie));
    }
    CategorizePayload p;
    p.profileId = u"p"_s;
    p.catalogItems = std::make_shared<const std::vector<M3UChannel>>(list);
    const CategorizedCatalog r = CatalogCategorizer::categorize(p);
    // Two of the three movies are taken from each group, in playlist order, and the groups follow
    // one another without mixing.
    EXPECT_EQ(rowNames(r.recentlyAddedItems), (QStringList{u"Aksiyon1"_s, u"Aksiyon2"_s, u"Dram1"_s, u"Dram2"_s}));
}

TEST(CatalogCategorizerTest, BrokenStreamIsInNoList)
{
    const Fixture f;
    CategorizePayload p = f.payload();
    // Both URLs occur twice in the fixture, so four of the twelve entries must go and eight
    // remain.
    p.brokenUrls = {u"http://h/live/2"_s, u"http://h/movie/b.mp4"_s};
    // The broken channel is also a favourite, so an empty favourites row shows that it was removed
    // there and not merely absent.
    p.favoriteBoxKeys = {u"p1_http://h/live/2"_s};
    const CategorizedCatalog r = CatalogCategorizer::categorize(p);
    for (const M3UChannel &item : *r.channels)
        EXPECT_FALSE(p.brokenUrls.contains(item.url()));
    EXPECT_EQ(r.channels->size(), f.channels->size() - 4);
    // "Spor" held nothing but the broken channel, and a category left without items is dropped.
    EXPECT_EQ(findCategory(r.liveByCategory, u"Spor"_s), nullptr);
    EXPECT_FALSE(r.liveNumbers->contains(u"http://h/live/2"_s));
    EXPECT_TRUE(r.favoriteItems->empty());
    EXPECT_FALSE(rowNames(r.recentlyAddedItems).contains(u"Film B"_s));
}
