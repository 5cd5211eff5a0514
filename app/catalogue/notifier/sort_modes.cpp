/*
 * Turns a sort mode into a sequence of item positions, then either copies the items in that
 * sequence or returns the positions themselves. Names, ratings and dates are gathered into arrays
 * first, so the comparators only read by index. SortMemo sits on top and keeps sorted copies per
 * list object, under a key made of the mode and the rating table's version. Its entries are found
 * by list address, with a weak pointer beside each to tell a living list from a reused address.
 */
#include "catalogue/notifier/sort_modes.h"

#include "catalogue/rating_index.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace {

// The first `limit` indices of `count` in the order `before`, in one pass: a buffer kept
// sorted that never holds more than `limit` entries. An entry equal to ones already held
// goes behind them, so equals keep their input order.
template <typename Before>
std::vector<size_t> selectTopN(size_t count, size_t limit, Before before)
{
    std::vector<size_t> buffer;
    if (limit == 0)
        return buffer;
    buffer.reserve(limit + 1);
    for (size_t i = 0; i < count; ++i) {
        // Once full, an item that does not come before the last held one cannot be in the result
        // and costs a single comparison. With limit 2 and ascending values 5, 3, 4, the buffer
        // goes from positions [1, 0] to [1, 2] as the 4 pushes out the 5.
        if (buffer.size() == limit) {
            if (!before(i, buffer.back()))
                continue;
            buffer.pop_back();
        }
        // `upper_bound` lands behind equal entries; `lower_bound` would put a later equal item in
        // front of an earlier one.
        const auto at = std::upper_bound(buffer.begin(), buffer.end(), i,
                                         [&](size_t item, size_t held) { return before(item, held); });
        buffer.insert(at, i);
    }
    return buffer;
}

// Indices of all items, or of the first `limit`, in the order `before`.
template <typename Before>
std::vector<size_t> sortWith(size_t count, std::optional<int> limit, Before before)
{
    // An absent or negative limit, or one that covers all items, means a full sort.
    if (limit && *limit >= 0 && size_t(*limit) < count)
        return selectTopN(count, size_t(*limit), before);
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), before);
    return order;
}

// Cuts an order that needed no comparisons. A negative limit is ignored, one beyond the end
// changes nothing, and 0 gives an empty order.
std::vector<size_t> capped(std::vector<size_t> order, std::optional<int> limit)
{
    if (limit && *limit >= 0 && size_t(*limit) < order.size())
        order.resize(size_t(*limit));
    return order;
}

// An absent date becomes -1; callers test for `> 0`, so stored zero and negative dates count as
// undated too.
qint64 dateOf(const M3UChannel &item) { return item.dateAdded().value_or(-1); }
qint64 dateOf(const TVSeries &item) { return item.dateAdded().value_or(-1); }

// Every name lower-cased, laid end to end in one buffer: comparing two of them orders the
// names as comparing their QString::toLower() would (UTF-16 units), without a string made
// per name. ASCII names, most of a playlist, are lowered here ("I" to "i": the lower case is
// the same in every language); others take QString::toLower, whose special cases ("İ" to
// "i̇") change lengths.
class LowerNames {
public:
    // Calls `at` twice for each item, once to measure and once to copy. The text is copied, so the
    // items are not needed afterwards.
    template <typename At>
    LowerNames(size_t count, At at)
    {
        m_ends.reserve(count);
        // Only an estimate for the reserve, as `toLower` may change a name's length; the buffer
        // grows if it falls short.
        qsizetype total = 0;
        for (size_t i = 0; i < count; ++i)
            total += at(i).name().size();
        m_text.reserve(size_t(total));
        for (size_t i = 0; i < count; ++i) {
            const QString &name = at(i).name();
            const char16_t *units = reinterpret_cast<const char16_t *>(name.utf16());
            const qsizetype length = name.size();
            qsizetype ascii = 0;
            // A single unit outside ASCII sends the whole name through `toLower`, because its case
            // rules can depend on neighbouring characters.
            while (ascii < length && units[ascii] < 0x80)
                ++ascii;
            if (ascii == length) {
                for (qsizetype k = 0; k < length; ++k) {
                    const char16_t c = units[k];
                    m_text.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c);
                }
            } else {
                const QString lower = name.toLower();
                m_text.insert(m_text.end(), reinterpret_cast<const char16_t *>(lower.utf16()),
                              reinterpret_cast<const char16_t *>(lower.utf16()) + lower.size());
            }
            m_ends.push_back(m_text.size());
        }
    }

    // The view points into `m_text` and lasts as long as this object.
    std::u16string_view at(size_t i) const
    {
        const size_t begin = i == 0 ? 0 : m_ends[i - 1];
        return {m_text.data() + begin, m_ends[i] - begin};
    }

private:
    std::vector<char16_t> m_text;
    // Entry i is where name i ends and name i + 1 begins. "Ab" and "C" give the text "abc" with
    // ends 2 and 3, so `at(1)` starts at 2 and has length 1; an empty name repeats the end before
    // it.
    std::vector<size_t> m_ends;
};

// The order of `count` items, item i being `at(i)`.
template <typename At>
std::vector<size_t> orderOf(SortMode mode, size_t count, At at, bool isSeries, const RatingIndex *ratings,
                            std::optional<int> limit)
{
    switch (mode) {
    case SortMode::defaultOrder: {
        std::vector<size_t> order(count);
        std::iota(order.begin(), order.end(), size_t(0));
        return capped(std::move(order), limit);
    }
    case SortMode::nameAZ:
    case SortMode::nameZA: {
        const LowerNames names(count, at);
        if (mode == SortMode::nameAZ)
            return sortWith(count, limit, [&](size_t a, size_t b) { return names.at(a) < names.at(b); });
        // The operands are swapped rather than the result negated: "not less" would be true for
        // equal names in both directions, which `std::sort` does not allow.
        return sortWith(count, limit, [&](size_t a, size_t b) { return names.at(b) < names.at(a); });
    }
    case SortMode::ratingDesc: {
        std::vector<double> values;
        values.reserve(count);
        // Each rating is looked up once here instead of in every comparison. Items without one get
        // -1.0 and so sort behind any rating of zero or more.
        for (size_t i = 0; i < count; ++i)
            values.push_back(RatingIndex::effectiveRating(ratings, at(i), isSeries).value_or(-1.0));
        return sortWith(count, limit, [&](size_t a, size_t b) { return values[a] > values[b]; });
    }
    case SortMode::newestFirst:
    case SortMode::oldestFirst: {
        std::vector<qint64> dates;
        dates.reserve(count);
        // One positive date is enough to sort by date; the playlist order is used only when no
        // item has one.
        bool anyDated = false;
        for (size_t i = 0; i < count; ++i) {
            dates.push_back(dateOf(at(i)));
            anyDated = anyDated || dates.back() > 0;
        }
        const bool newest = mode == SortMode::newestFirst;
        if (!anyDated) {
            // No usable dates: the playlist's own order, its last entries first for "newest".
            std::vector<size_t> order(count);
            std::iota(order.begin(), order.end(), size_t(0));
            // The reversal has to come before the cap: three undated items give 2, 1, 0, and a
            // limit of 2 keeps 2, 1.
            if (newest)
                std::reverse(order.begin(), order.end());
            return capped(std::move(order), limit);
        }
        // A total order: dated before undated, then by date, then by input position.
        auto before = [&](size_t a, size_t b) {
            const bool datedA = dates[a] > 0;
            const bool datedB = dates[b] > 0;
            // Checked before the direction matters, so undated items come last in both modes;
            // otherwise their -1 would lead the oldest-first order.
            if (datedA != datedB)
                return datedA;
            // Ties fall back to input position, also for newest first, so the full sort and the
            // limited selection agree.
            if (!datedA || dates[a] == dates[b])
                return a < b;
            return newest ? dates[a] > dates[b] : dates[a] < dates[b];
        };
        return sortWith(count, limit, before);
    }
    }
    // Reached only by a mode value with no case above; the order is then empty.
    return {};
}

// The lambda's explicit reference return type matters: without it, `at(i)` would return a copy of
// the item on each call.
template <typename T>
std::vector<size_t> orderOf(SortMode mode, const std::vector<T> &items, bool isSeries, const RatingIndex *ratings,
                            std::optional<int> limit)
{
    return orderOf(mode, items.size(), [&items](size_t i) -> const T & { return items[i]; }, isSeries, ratings, limit);
}

// The pointers are dereferenced unchecked, so none may be null.
template <typename T>
std::vector<size_t> orderOf(SortMode mode, const std::vector<const T *> &items, bool isSeries, const RatingIndex *ratings)
{
    return orderOf(mode, items.size(), [&items](size_t i) -> const T & { return *items[i]; }, isSeries, ratings,
                   std::nullopt);
}

// Copies the chosen items, leaving `items` untouched. Each position in `order` must be below
// `items.size()`.
template <typename T>
std::shared_ptr<const std::vector<T>> pick(const std::vector<T> &items, const std::vector<size_t> &order)
{
    auto result = std::make_shared<std::vector<T>>();
    result->reserve(order.size());
    for (size_t index : order)
        result->push_back(items[index]);
    return result;
}

} // namespace

namespace SortModeExtension {

QString label(SortMode mode)
{
    const AppLocalizations &texts = l10n();
    switch (mode) {
    case SortMode::defaultOrder:
        return texts.defaultLabel();
    case SortMode::nameAZ:
        return texts.nameAZ();
    case SortMode::nameZA:
        return texts.nameZA();
    case SortMode::ratingDesc:
        return texts.ratingHighLow();
    case SortMode::newestFirst:
        return texts.newestFirst();
    case SortMode::oldestFirst:
        return texts.oldestFirst();
    }
    // A value outside the listed modes is labelled as the default order.
    return texts.defaultLabel();
}

ChannelList apply(SortMode mode, const std::vector<M3UChannel> &items, bool isSeries, const RatingIndex *ratings,
                  std::optional<int> limit)
{
    return pick(items, orderOf(mode, items, isSeries, ratings, limit));
}

SeriesList apply(SortMode mode, const std::vector<TVSeries> &items, bool isSeries, const RatingIndex *ratings,
                 std::optional<int> limit)
{
    return pick(items, orderOf(mode, items, isSeries, ratings, limit));
}

// The positions refer to `items` as passed, so they stop matching once the caller reorders or
// shortens that vector.
std::vector<size_t> order(SortMode mode, const std::vector<const M3UChannel *> &items, bool isSeries,
                          const RatingIndex *ratings)
{
    return orderOf(mode, items, isSeries, ratings);
}

std::vector<size_t> order(SortMode mode, const std::vector<const TVSeries *> &items, bool isSeries,
                          const RatingIndex *ratings)
{
    return orderOf(mode, items, isSeries, ratings);
}

} // namespace SortModeExtension

// The rating table is not owned and is read on later calls, so it must outlive the memo.
SortMemo::SortMemo(const RatingIndex *ratings) : m_ratings(ratings) {}
SortMemo::~SortMemo() = default;

// With mode index 3 and table version 7 the key is 3007. A new version gives a new key, so an
// older rating order is no longer found; having no table counts as version 0.
qint64 SortMemo::keyOf(SortMode mode) const
{
    return sortModeIndex(mode) * 1000 + (m_ratings ? m_ratings->version() : 0);
}

// The reference points into the map. Rehashing does not move map elements, and a sweep cannot
// erase this one while the caller holds the list.
SortMemo::Entry &SortMemo::entryFor(const std::shared_ptr<const void> &list)
{
    auto it = m_entries.find(list.get());
    if (it != m_entries.end()) {
        // Another list at the same address once the first one died: start afresh.
        if (it->second.list.expired())
            it->second = Entry{list, {}};
        return it->second;
    }
    // Dead entries are cleared only when the map reaches the threshold, which is then set to twice
    // the survivors, 16 at least: 40 live lists put the next sweep at 80 entries.
    if (m_entries.size() >= m_sweepAt) {
        std::erase_if(m_entries, [](const auto &pair) { return pair.second.list.expired(); });
        m_sweepAt = std::max<size_t>(16, m_entries.size() * 2);
    }
    return m_entries.emplace(list.get(), Entry{list, {}}).first->second;
}

ChannelList SortMemo::apply(const ChannelList &items, SortMode mode, bool isSeries)
{
    if (mode == SortMode::defaultOrder || !items)
        return items;
    Entry &entry = entryFor(items);
    const qint64 key = keyOf(mode);
    // The cast back from `void` is sound because a live address belongs to one list of one type,
    // and an entry whose list died was reset by `entryFor`.
    if (const auto it = entry.sorted.constFind(key); it != entry.sorted.constEnd())
        return std::static_pointer_cast<const std::vector<M3UChannel>>(it.value());
    ChannelList sorted = SortModeExtension::apply(mode, *items, isSeries, m_ratings);
    // Orders for earlier rating versions stay beside this one until the entry itself is reset or
    // swept.
    entry.sorted.insert(key, sorted);
    return sorted;
}

// Same steps as for channels; both kinds share one map, since two living lists never have the same
// address.
SeriesList SortMemo::apply(const SeriesList &items, SortMode mode, bool isSeries)
{
    if (mode == SortMode::defaultOrder || !items)
        return items;
    Entry &entry = entryFor(items);
    const qint64 key = keyOf(mode);
    if (const auto it = entry.sorted.constFind(key); it != entry.sorted.constEnd())
        return std::static_pointer_cast<const std::vector<TVSeries>>(it.value());
    SeriesList sorted = SortModeExtension::apply(mode, *items, isSeries, m_ratings);
    entry.sorted.insert(key, sorted);
    return sorted;
}

// Counts without erasing, so dead entries may still sit in the map after this call.
qsizetype SortMemo::size() const
{
    qsizetype live = 0;
    for (const auto &pair : m_entries)
        live += pair.second.list.expired() ? 0 : 1;
    return live;
}
