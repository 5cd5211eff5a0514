#include "catalogue/search/series_name_index.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace series_name_index_test {

TVSeries namedSeries(const QString &name)
{
    TVSeries::Fields fields;
    fields.name = name;
    return TVSeries(fields);
}

// Turkish capitals and small letters, dotted or dotless, spell one name: an episode written
// "IŞIK" finds the series listed as "ışık" and "İşik" too, in catalogue order.
TEST(SeriesNameIndex, TurkishCaseAndDotsFoldToOneName)
{
    const SeriesList list = std::make_shared<const std::vector<TVSeries>>(std::vector<TVSeries>{
        namedSeries(u"IŞIK"_s), namedSeries(u"Karanlık"_s), namedSeries(u"ışık"_s), namedSeries(u"İşik"_s)});
    const std::shared_ptr<const SeriesNameIndex> index = SeriesNameIndex::build(list);
    EXPECT_EQ(index->nameCount(), 2);
    for (const QString &name : {u"IŞIK"_s, u"ışık"_s, u"İşik"_s}) {
        EXPECT_EQ(SeriesNameIndex::keyOf(name), u"isik"_s) << name.toStdString();
        const std::vector<const TVSeries *> expected{&list->at(0), &list->at(2), &list->at(3)};
        EXPECT_EQ(index->find(SeriesNameIndex::keyOf(name)), expected) << name.toStdString();
    }
}

} // namespace series_name_index_test
