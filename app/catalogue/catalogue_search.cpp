/*
 * Searches one catalogue of channels, films and series by text, by genre or by both. The
 * constructor gives each title a slot, channels first and series after them, and fills tables by
 * slot: whether it is shown, its TMDB record, and that record's titles in searchable forms. `find`
 * marks the slots whose texts match, then walks them in catalogue order and keeps those that pass
 * the hidden, text and genre tests. Results are positions in the channel and series lists, so they
 * mean something only with the lists given here.
 */
#include "catalogue/catalogue_search.h"

#include "catalogue/search_index.h"
#include "metadata/genre_resolver.h"

CatalogueSearch::CatalogueSearch(ChannelList channels, SeriesList series, TextSet hiddenGroups, TmdbMap tmdb,
                                 std::shared_ptr<const void> formsOwner, const SearchIndex *forms)
    : m_channels(std::move(channels)), m_series(std::move(series)), m_hidden(std::move(hiddenGroups)),
      m_tmdb(std::move(tmdb)), m_formsOwner(std::move(formsOwner)), m_forms(forms)
{
    // A given index must cover these same lists in the same order, as its marks are read by slot;
    // `m_formsOwner` is held along with the bare pointer. Without one, an index is built and owned
    // here.
    if (!m_forms) {
        m_ownForms = std::make_unique<SearchIndex>(SearchIndex::build(m_channels, m_series));
        m_forms = m_ownForms.get();
    }
    const int channelCount = m_channels ? int(m_channels->size()) : 0;
    const int seriesCount = m_series ? int(m_series->size()) : 0;
    // With 3 channels and 2 series there are 5 slots, and the series at position 1 has slot 3 + 1
    // = 4.
    const size_t slotTotal = size_t(channelCount) + size_t(seriesCount);
    m_shown.assign(slotTotal, 1);
    m_records.assign(slotTotal, nullptr);
    m_tmdbLower = std::make_unique<SlotTexts>();
    m_tmdbFolded = std::make_unique<SlotTexts>();
    const bool anyHidden = m_hidden && !m_hidden->isEmpty();
    const bool anyRecords = m_tmdb && !m_tmdb->isEmpty();
    const auto addRecord = [this](int slot, const QString &key) {
        const auto found = m_tmdb->constFind(key);
        if (found == m_tmdb->constEnd())
            return;
        // Points into the table of `m_tmdb`, so that table must not change while this object
        // lives.
        m_records[size_t(slot)] = &*found;
        const TmdbContent &record = *found;
        for (const std::optional<QString> *title : {&record.title(), &record.originalTitle(), &record.name(), &record.originalName()}) {
            if (!*title || (*title)->isEmpty())
                continue;
            const QByteArray lower = SearchIndex::lowerForm(**title);
            const QByteArray folded = SearchIndex::foldedForm(**title);
            m_tmdbLower->append(lower, slot);
            // A folded form equal to the lower one is not stored twice, which is why `find` also
            // looks for the folded query among the lower forms.
            if (folded != lower)
                m_tmdbFolded->append(folded, slot);
        }
    };
    for (int i = 0; i < channelCount; ++i) {
        const M3UChannel &item = m_channels->at(size_t(i));
        if (anyHidden && m_hidden->contains(item.group()))
            m_shown[size_t(i)] = 0;
        // Live channels get no record, so they can't be found by a TMDB title.
        if (anyRecords && item.type() == StreamType::movie)
            addRecord(i, item.url());
    }
    for (int i = 0; i < seriesCount; ++i) {
        const TVSeries &item = m_series->at(size_t(i));
        const int slot = channelCount + i;
        if (anyHidden && m_hidden->contains(item.group()))
            m_shown[size_t(slot)] = 0;
        if (anyRecords)
            addRecord(slot, seriesKeyOf(item));
    }
    m_tmdbLower->squeeze();
    m_tmdbFolded->squeeze();
}

CatalogueSearch::~CatalogueSearch() = default;

const TmdbContent *CatalogueSearch::recordOfMovie(int position) const
{
    return m_records[size_t(position)];
}

const TmdbContent *CatalogueSearch::recordOfSeries(int position) const
{
    // Series slots follow the channels', so the position is shifted by the channel count.
    return m_records[m_channels ? m_channels->size() + size_t(position) : size_t(position)];
}

namespace {

bool recordHasGenre(const TmdbContent *record, int genre)
{
    if (record) {
        if (record->genres()) {
            for (const TmdbGenre &entry : *record->genres()) {
                if (entry.id == genre)
                    return true;
            }
        }
        // A record may carry full genre entries, bare ids or both; a match in either is enough.
        if (record->genreIds() && record->genreIds()->contains(qint64(genre)))
            return true;
    }
    return false;
}

} // namespace

bool CatalogueSearch::matchesGenre(const TmdbContent *record, const QString &group, int genre) const
{
    return recordHasGenre(record, genre) || GenreResolver::categoryMatches(genre, group);
}

CatalogueSearch::Results CatalogueSearch::find(const QString &query, std::optional<int> genre,
                                               const QStringList &alternatives) const
{
    Results results;
    // No text and no genre gives an empty result, not the whole catalogue.
    if (query.isEmpty() && !genre)
        return results;
    const int channelCount = m_channels ? int(m_channels->size()) : 0;
    const int seriesCount = m_series ? int(m_series->size()) : 0;
    const size_t slotTotal = size_t(channelCount) + size_t(seriesCount);

    std::vector<char> nameHits;
    std::vector<char> tmdbHits;
    if (!query.isEmpty()) {
        // Lower case as typed, and the Turkish-aware folded form: "istanbul" finds "İSTANBUL",
        // whose plain lower case is "i̇stanbul".
        const QByteArray lower = SearchIndex::lowerForm(query);
        const QByteArray folded = SearchIndex::foldedForm(query);
        // Names and alternatives mark the same table, so a slot hit by either one counts.
        nameHits.assign(slotTotal, 0);
        m_forms->markNames(lower, folded, nameHits);
        if (!alternatives.isEmpty()) {
            // An alternative of six letters and digits or more is also compared without the
            // other characters; that comparison finds everything the plain one would.
            std::vector<QByteArray> plain;
            std::vector<QByteArray> compact;
            for (const QString &alternative : alternatives) {
                const QByteArray alnum = SearchIndex::alnumForm(alternative);
                // Decoded before counting: a letter such as "ş" takes two bytes in UTF-8, and a
                // byte count would let shorter texts through.
                if (QString::fromUtf8(alnum).size() >= kCompactMinLength) {
                    compact.push_back(alnum);
                    compact.push_back(SearchIndex::cheapForm(alternative));
                } else {
                    plain.push_back(SearchIndex::lowerForm(alternative));
                    plain.push_back(SearchIndex::foldedForm(alternative));
                }
            }
            m_forms->markAlternatives(plain, compact, nameHits);
        }
        // Testing the lower forms is enough, as each folded form was added after its lower one. If
        // there are none, `tmdbHits` stays empty and `hit` must check that before indexing it.
        if (!m_tmdbLower->isEmpty()) {
            tmdbHits.assign(slotTotal, 0);
            m_tmdbLower->markContaining(lower, tmdbHits);
            if (folded != lower)
                m_tmdbLower->markContaining(folded, tmdbHits);
            m_tmdbFolded->markContaining(folded, tmdbHits);
        }
    }
    const bool everyName = query.isEmpty();
    const auto hit = [&](size_t slot) {
        // In a search by genre alone `nameHits` is empty too; `everyName` comes first so that it
        // is not indexed.
        return everyName || nameHits[slot] || (!tmdbHits.empty() && tmdbHits[slot]);
    };
    // The genre test by category name once per category.
    QHash<QString, bool> groupMatches;
    const auto genreOk = [&](size_t slot, const QString &group) {
        if (!genre)
            return true;
        if (recordHasGenre(m_records[slot], *genre))
            return true;
        // With 5,000 films in 40 categories, the name test runs at most 40 times.
        auto found = groupMatches.constFind(group);
        if (found == groupMatches.constEnd())
            found = groupMatches.insert(group, GenreResolver::categoryMatches(*genre, group));
        return *found;
    };
    for (int i = 0; i < channelCount; ++i) {
        const size_t slot = size_t(i);
        if (!m_shown[slot])
            continue;
        const M3UChannel &item = m_channels->at(slot);
        if (item.type() == StreamType::live) {
            // Live channels are matched by name or alternative only: a chosen genre doesn't filter
            // them, and a search by genre alone lists none.
            if (!everyName && nameHits[slot])
                results.live.push_back(i);
        } else if (item.type() == StreamType::movie) {
            // Entries of the channel list that are neither live nor films end up in no result.
            if (hit(slot) && genreOk(slot, item.group()))
                results.movies.push_back(i);
        }
    }
    for (int i = 0; i < seriesCount; ++i) {
        const size_t slot = size_t(channelCount) + size_t(i);
        if (m_shown[slot] && hit(slot) && genreOk(slot, m_series->at(size_t(i)).group()))
            results.series.push_back(i);
    }
    return results;
}
