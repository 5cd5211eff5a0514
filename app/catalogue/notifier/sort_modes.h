#pragma once

#include "catalogue/channel_state.h"
#include "storage/sort_mode.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <unordered_map>

class RatingIndex;

// The labels and the orders of the sort modes. Every order returns a new list and never
// changes the one it is given. A limit asks for the first `limit` items of the order only,
// which the date and rating orders pick in one pass instead of sorting everything.
namespace SortModeExtension {

QString label(SortMode mode);

// `ratings` gives the effective ratings of `ratingDesc` (null: no table, so only the items'
// own ratings count).
ChannelList apply(SortMode mode, const std::vector<M3UChannel> &items, bool isSeries, const RatingIndex *ratings,
                  std::optional<int> limit = std::nullopt);
SeriesList apply(SortMode mode, const std::vector<TVSeries> &items, bool isSeries, const RatingIndex *ratings,
                 std::optional<int> limit = std::nullopt);

// The same orders as positions in `items`, for a list held by pointers: nothing is copied.
std::vector<size_t> order(SortMode mode, const std::vector<const M3UChannel *> &items, bool isSeries,
                          const RatingIndex *ratings);
std::vector<size_t> order(SortMode mode, const std::vector<const TVSeries *> &items, bool isSeries,
                          const RatingIndex *ratings);

} // namespace SortModeExtension

// Sorted copies of large lists, remembered per list object (by identity) so that screens
// that rebuild often do not sort the same list again. An entry never keeps its list
// alive: once the list is gone the entry is dropped, so a new catalogue starts with an
// empty memo. Its key is the mode with the rating table's version, so a rating order
// computed before the table loaded is not served after it. Sorted lists are shared.
// UI thread only.
class SortMemo {
public:
    explicit SortMemo(const RatingIndex *ratings = nullptr);
    ~SortMemo();
    SortMemo(const SortMemo &) = delete;
    SortMemo &operator=(const SortMemo &) = delete;

    // `defaultOrder` gives `items` itself.
    ChannelList apply(const ChannelList &items, SortMode mode, bool isSeries);
    SeriesList apply(const SeriesList &items, SortMode mode, bool isSeries);

    // Lists with a live memo entry (entries of dead lists are dropped as they are found).
    qsizetype size() const;

private:
    struct Entry {
        std::weak_ptr<const void> list;
        QHash<qint64, std::shared_ptr<const void>> sorted;
    };
    Entry &entryFor(const std::shared_ptr<const void> &list);
    qint64 keyOf(SortMode mode) const;

    const RatingIndex *m_ratings;
    std::unordered_map<const void *, Entry> m_entries;
    size_t m_sweepAt = 16;
};
