/*
 * Groups a list's series by folded name in one pass; lookups then expect a name already folded as
 * keyOf does it.
 */
#include "catalogue/search/series_name_index.h"

#include "metadata/smart_name_matcher.h"

std::shared_ptr<const SeriesNameIndex> SeriesNameIndex::build(SeriesList series)
{
    auto index = std::make_shared<SeriesNameIndex>();
    index->m_series = std::move(series);
    // A null list leaves the map empty, so every lookup misses.
    if (index->m_series) {
        index->m_byName.reserve(qsizetype(index->m_series->size()));
        for (const TVSeries &one : *index->m_series)
            index->m_byName[keyOf(one.name())].push_back(&one);
    }
    return index;
}

QString SeriesNameIndex::keyOf(QStringView name)
{
    return SmartNameMatcher::foldedTitle(name);
}

const std::vector<const TVSeries *> &SeriesNameIndex::find(const QString &folded) const
{
    // Static, since a miss returns a reference that must outlive the call.
    static const std::vector<const TVSeries *> kNone;
    const auto it = m_byName.constFind(folded);
    return it == m_byName.constEnd() ? kNone : *it;
}
