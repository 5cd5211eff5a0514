#include "catalogue/search/catalogue_search.h"

#include "catalogue/search/search_index.h"
#include "metadata/genre_resolver.h"

#include <cstring>

CatalogueSearch::CatalogueSearch(ChannelList channels, SeriesList series, TextSet hiddenGroups, TmdbMap tmdb,
                                 std::shared_ptr<const void> formsOwner, const SearchIndex *forms)
    : m_channels(std::move(channels)), m_series(std::move(series)), m_hidden(std::move(hiddenGroups)),
      m_tmdb(std::move(tmdb)), m_formsOwner(std::move(formsOwner)), m_forms(forms)
{
    if (!m_forms) {
        m_ownForms = std::make_unique<SearchIndex>(SearchIndex::build(m_channels, m_series));
        m_forms = m_ownForms.get();
    }
    const int channelCount = m_channels ? int(m_channels->size()) : 0;
    const int seriesCount = m_series ? int(m_series->size()) : 0;
    const size_t slotTotal = size_t(channelCount) + size_t(seriesCount);
    m_kinds.assign(slotTotal, kNotSearched);
    m_records.assign(slotTotal, nullptr);
    m_tmdbLower = std::make_unique<SlotTexts>();
    m_tmdbFolded = std::make_unique<SlotTexts>();
    // Hidden groups are tested once per category, not once per item.
    const std::vector<quint32> &groupOfSlot = m_forms->groupOfSlot();
    std::vector<char> hiddenGroup(m_forms->groups().size(), 0);
    if (m_hidden && !m_hidden->isEmpty()) {
        for (size_t group = 0; group < hiddenGroup.size(); ++group)
            hiddenGroup[group] = m_hidden->contains(m_forms->groups()[group]) ? 1 : 0;
    }
    const bool anyRecords = m_tmdb && !m_tmdb->isEmpty();
    const auto addRecord = [this](int slot, const QString &key) {
        const auto found = m_tmdb->constFind(key);
        if (found == m_tmdb->constEnd())
            return;
        m_records[size_t(slot)] = &*found;
        const TmdbContent &record = *found;
        for (const std::optional<QString> *title : {&record.title(), &record.originalTitle(), &record.name(), &record.originalName()}) {
            if (!*title || (*title)->isEmpty())
                continue;
            const QByteArray lower = SearchIndex::lowerForm(**title);
            const QByteArray folded = SearchIndex::foldedForm(**title);
            m_tmdbLower->append(lower, slot);
            if (folded != lower)
                m_tmdbFolded->append(folded, slot);
        }
    };
    for (int i = 0; i < channelCount; ++i) {
        const M3UChannel &item = m_channels->at(size_t(i));
        const StreamType type = item.type();
        if (type != StreamType::live && type != StreamType::movie)
            continue;
        if (!hiddenGroup[groupOfSlot[size_t(i)]])
            m_kinds[size_t(i)] = type == StreamType::live ? kLiveSlot : kMovieSlot;
        if (anyRecords && type == StreamType::movie)
            addRecord(i, item.url());
    }
    for (int i = 0; i < seriesCount; ++i) {
        const TVSeries &item = m_series->at(size_t(i));
        const int slot = channelCount + i;
        if (!hiddenGroup[groupOfSlot[size_t(slot)]])
            m_kinds[size_t(slot)] = kSeriesSlot;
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
        if (record->genreIds() && record->genreIds()->contains(qint64(genre)))
            return true;
    }
    return false;
}

// The length of a UTF-8 text in UTF-16 units, as QString counts it, without decoding it.
qsizetype alternativeUtf16Length(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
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
    if (query.isEmpty() && !genre)
        return results;
    const size_t channelCount = m_channels ? m_channels->size() : 0;
    const size_t slotTotal = m_kinds.size();

    // One mark per slot for every way a query finds an item: its name, an alternative title,
    // or one of its TMDB titles. Only movies and series have TMDB records, so a live channel's
    // mark is always a name's.
    std::vector<char> marks;
    if (!query.isEmpty()) {
        // Lower case as typed, and the Turkish-aware folded form: "istanbul" finds "İSTANBUL",
        // whose plain lower case is "i̇stanbul".
        const QByteArray lower = SearchIndex::lowerForm(query);
        const QByteArray folded = SearchIndex::foldedForm(query);
        marks.assign(slotTotal, 0);
        m_forms->markNames(lower, folded, marks);
        if (!alternatives.isEmpty()) {
            // An alternative of six letters and digits or more is also compared without the
            // other characters; that comparison finds everything the plain one would.
            std::vector<QByteArray> plain;
            std::vector<QByteArray> compact;
            for (const QString &alternative : alternatives) {
                QByteArray alnum = SearchIndex::alnumForm(alternative);
                if (alternativeUtf16Length(alnum) >= kCompactMinLength) {
                    compact.push_back(std::move(alnum));
                    compact.push_back(SearchIndex::cheapForm(alternative));
                } else {
                    plain.push_back(SearchIndex::lowerForm(alternative));
                    plain.push_back(SearchIndex::foldedForm(alternative));
                }
            }
            m_forms->markAlternatives(plain, compact, marks);
        }
        if (!m_tmdbLower->isEmpty()) {
            m_tmdbLower->markContaining(lower, marks);
            if (folded != lower)
                m_tmdbLower->markContaining(folded, marks);
            m_tmdbFolded->markContaining(folded, marks);
        }
    }
    // The genre test by category name once per category: -1 not made yet, else its answer.
    std::vector<qint8> groupMatches;
    if (genre)
        groupMatches.assign(m_forms->groups().size(), -1);
    const std::vector<quint32> &groupOfSlot = m_forms->groupOfSlot();
    const auto genreOk = [&](size_t slot) {
        if (!genre)
            return true;
        if (recordHasGenre(m_records[slot], *genre))
            return true;
        const quint32 group = groupOfSlot[slot];
        qint8 &verdict = groupMatches[group];
        if (verdict < 0)
            verdict = GenreResolver::categoryMatches(*genre, m_forms->groups()[group]) ? 1 : 0;
        return verdict == 1;
    };
    // A found slot into its list; live channels only by a typed query, never by genre alone.
    const auto take = [&](size_t slot) {
        switch (m_kinds[slot]) {
        case kLiveSlot:
            if (!marks.empty())
                results.live.push_back(int(slot));
            break;
        case kMovieSlot:
            if (genreOk(slot))
                results.movies.push_back(int(slot));
            break;
        case kSeriesSlot:
            if (genreOk(slot))
                results.series.push_back(int(slot - channelCount));
            break;
        default:
            break;
        }
    };
    if (marks.empty()) {
        for (size_t slot = 0; slot < slotTotal; ++slot) {
            if (m_kinds[slot] >= kMovieSlot)
                take(slot);
        }
        return results;
    }
    // Most slots are unmarked: eight of them are passed over by one test.
    const char *marked = marks.data();
    size_t slot = 0;
    for (; slot + 8 <= slotTotal; slot += 8) {
        quint64 eight;
        std::memcpy(&eight, marked + slot, sizeof eight);
        if (!eight)
            continue;
        for (size_t k = slot; k < slot + 8; ++k) {
            if (marked[k])
                take(k);
        }
    }
    for (; slot < slotTotal; ++slot) {
        if (marked[slot])
            take(slot);
    }
    return results;
}
