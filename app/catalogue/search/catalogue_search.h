#pragma once

#include "catalogue/channel_state.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class SearchIndex;
class SlotTexts;

// What one search page searches: the catalogue's live channels, movies and series as the
// page opened on them, without the hidden groups, matched by their names and their stored
// TMDB titles. Built once per page; each query is one pass over the prepared name forms.
class CatalogueSearch {
public:
    // Positions in `channels()` (live, movies) and `series()`, in catalogue order.
    struct Results {
        std::vector<int> live;
        std::vector<int> movies;
        std::vector<int> series;
        bool operator==(const Results &) const = default;
    };

    // `forms` are the search forms of exactly these lists (the title index's); none: they are
    // built here.
    CatalogueSearch(ChannelList channels, SeriesList series, TextSet hiddenGroups, TmdbMap tmdb,
                    std::shared_ptr<const void> formsOwner, const SearchIndex *forms);
    ~CatalogueSearch();

    const ChannelList &channels() const { return m_channels; }
    const SeriesList &series() const { return m_series; }
    const TmdbMap &tmdb() const { return m_tmdb; }

    // The matches of `query` (as typed: lower-cased, not trimmed), narrowed to movies and
    // series of `genre` when one is given, with the alternative titles in force (lower-cased).
    // An empty query with a genre lists that genre's movies and series and no live channel;
    // an empty query without one finds nothing.
    Results find(const QString &query, std::optional<int> genre, const QStringList &alternatives) const;

    // The genre test of a movie or series: its TMDB record lists the genre, else its
    // category name holds one of the genre's keywords.
    bool matchesGenre(const TmdbContent *record, const QString &group, int genre) const;

    // The TMDB record of a movie (by raw URL) or series (by `seriesId`, else name); null when none.
    const TmdbContent *recordOfMovie(int position) const;
    const TmdbContent *recordOfSeries(int position) const;

    // The length at which an alternative title also takes part in the letters-and-digits comparison.
    static constexpr int kCompactMinLength = 6;

private:
    ChannelList m_channels;
    SeriesList m_series;
    TextSet m_hidden;
    TmdbMap m_tmdb;
    std::shared_ptr<const void> m_formsOwner;
    std::unique_ptr<SearchIndex> m_ownForms;
    const SearchIndex *m_forms = nullptr;
    // Per slot, what the result pass needs of an item without reading it: its kind, or
    // kNotSearched for items of a hidden group and episodes.
    enum SlotKind : quint8 { kNotSearched = 0, kLiveSlot, kMovieSlot, kSeriesSlot };
    std::vector<quint8> m_kinds;
    std::vector<const TmdbContent *> m_records;   // per slot
    std::unique_ptr<SlotTexts> m_tmdbLower;       // the records' four titles, lower-cased
    std::unique_ptr<SlotTexts> m_tmdbFolded;      // and folded, where that differs
};
