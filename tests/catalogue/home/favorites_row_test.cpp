/*
 * Checks that a favourites row read from a prebuilt index equals the row the categoriser computes
 * from the same lists, keys, profile and hidden groups. The index is built once from the two
 * lists, confirmed to belong to them, and then used to resolve the keys. Rows mix channels and
 * series, so both are reduced to names before they are compared.
 */
#include "catalogue/home/favorites_row.h"

#include "catalogue/categories/catalog_categorizer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

M3UChannel channel(const QString &name, const QString &url, const QString &group = u"G"_s)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = url;
    fields.group = group;
    return M3UChannel(fields);
}

TVSeries series(const QString &name, std::optional<QString> id, const QString &group = u"S"_s)
{
    TVSeries::Fields fields;
    fields.name = name;
    fields.seriesId = id;
    fields.group = group;
    return TVSeries(fields);
}

// Each item is a variant of two pointers; whatever is not a channel must be a series, or std::get
// throws.
QStringList namesOf(const CatalogItems &row)
{
    QStringList names;
    for (const CatalogItem &item : *row) {
        if (const auto *c = std::get_if<const M3UChannel *>(&item))
            names.append((*c)->name());
        else
            names.append(std::get<const TVSeries *>(item)->name());
    }
    return names;
}

} // namespace

// The indexed row is the row the categorisation builds: repeated keys show the last item,
// hidden groups and other profiles are left out, an Xtream URL finds its item by key, a
// series is found by id or by name.
TEST(FavoritesRow, EqualsTheCategorisedRow)
{
    const ChannelList channels = std::make_shared<const std::vector<M3UChannel>>(std::vector<M3UChannel>{
        channel(u"A first"_s, u"http://a"_s), channel(u"B"_s, u"http://b"_s, u"Hidden"_s),
        channel(u"X"_s, u"http://tv.example:8080/live/u/p/3.ts"_s), channel(u"A last"_s, u"http://a"_s)});
    const SeriesList list = std::make_shared<const std::vector<TVSeries>>(
        std::vector<TVSeries>{series(u"Dark"_s, u"77"_s), series(u"Named"_s, std::nullopt)});
    // The third key differs from X's URL in port and in the segment before 3.ts, yet must still
    // find it. The "gone" key matches no item and must be skipped without leaving a gap.
    QStringList keys{u"p1_http://a"_s, u"p1_http://b"_s, u"p1_http://tv.example:9999/live/u/new/3.ts"_s, u"p1_77"_s,
                     u"p1_Named"_s, u"p1_http://gone"_s, u"p2_http://a"_s};
    // The row follows key order: "p1_77" sorts before "p1_Named", and both before "p1_http", which
    // puts the series ahead of the channels.
    keys.sort();
    const QSet<QString> hidden{u"Hidden"_s};

    CatalogCategorizer::FavoritesInput input{channels, list, keys, u"p1"_s, hidden};
    const CatalogItems expected = CatalogCategorizer::favoritesOf(input);
    const auto index = FavoritesRow::build(channels, list);
    ASSERT_TRUE(FavoritesRow::isFor(*index, channels, list));
    const CatalogItems row = FavoritesRow::rowOf(*index, channels, list, keys, u"p1"_s, hidden);
    EXPECT_EQ(namesOf(row), namesOf(expected));
    EXPECT_EQ(namesOf(row), (QStringList{u"Dark"_s, u"Named"_s, u"A last"_s, u"X"_s}));
    // An equal copy at another address is rejected, so an index belongs to the list objects it was
    // built from, not to their contents.
    EXPECT_FALSE(FavoritesRow::isFor(*index, std::make_shared<const std::vector<M3UChannel>>(*channels), list));
}
