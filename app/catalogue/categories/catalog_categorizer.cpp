#include "catalogue/categories/catalog_categorizer.h"

#include "catalogue/categories/category_order_service.h"
#include "catalogue/history_key.h"
#include "platform/huge_page_arena.h"
#include "profiles/parental_filter.h"

#include <QCborMap>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString &keyOf(const M3UChannel *item) { return item->key(); }
const QString &keyOf(const TVSeries *series) { return seriesKeyOf(*series); }

bool hasSavedOrder(const QString &category, const CategorizePayload &payload)
{
    const auto saved = payload.sortOrders.constFind(payload.profileId + u'_' + category);
    return saved != payload.sortOrders.constEnd() && !saved->isEmpty();
}

template <typename T>
std::vector<const T *> sortByOrder(const QString &category, std::vector<const T *> items, const CategorizePayload &payload)
{
    const auto saved = payload.sortOrders.constFind(payload.profileId + u'_' + category);
    if (saved == payload.sortOrders.constEnd() || saved->isEmpty())
        return items;
    // Each key once, at its first place, holding the latest item with that key.
    QHash<QString, size_t> slotOf;
    slotOf.reserve(qsizetype(items.size()));
    std::vector<const T *> unique;
    unique.reserve(items.size());
    for (const T *item : items) {
        const auto it = slotOf.constFind(keyOf(item));
        if (it != slotOf.constEnd()) {
            unique[it.value()] = item;
        } else {
            slotOf.insert(keyOf(item), unique.size());
            unique.push_back(item);
        }
    }
    std::vector<bool> taken(unique.size(), false);
    std::vector<const T *> result;
    result.reserve(unique.size());
    for (const QString &entry : *saved) {
        const auto it = slotOf.constFind(HistoryKey::forUrl(entry));
        if (it == slotOf.constEnd() || taken[it.value()])
            continue;
        taken[it.value()] = true;
        result.push_back(unique[it.value()]);
    }
    for (size_t i = 0; i < unique.size(); ++i) {
        if (!taken[i])
            result.push_back(unique[i]);
    }
    return result;
}

// Finds items by key and maps every item to the latest item with its key. An open-addressing
// table of item positions: the keys stay on the items (no copies, no nodes), and each key is
// hashed once. For 200,000 items this is a few times cheaper than a QHash of key copies.
template <typename T>
class KeyIndex {
public:
    explicit KeyIndex(const std::vector<T> &items) : m_items(items)
    {
        size_t capacity = 16;
        while (capacity < items.size() * 2)
            capacity *= 2;
        m_mask = capacity - 1;
        // Both tables are made once at their size (a few megabytes for a large catalogue) and
        // live only while categorising: on huge pages they take a few faults, not hundreds.
        m_slots = HugePageArena::list<uint32_t>(qsizetype(capacity));
        m_slots.resize(qsizetype(capacity), kEmpty);
        m_last = HugePageArena::list<uint32_t>(qsizetype(items.size()));
        m_last.resize(qsizetype(items.size()));
        uint32_t *const table = m_slots.data();
        uint32_t *const last = m_last.data();
        for (uint32_t i = 0; i < uint32_t(items.size()); ++i) {
            const QString &key = keyOf(&items[i]);
            size_t slot = size_t(qHash(QStringView(key))) & m_mask;
            for (;; slot = (slot + 1) & m_mask) {
                const uint32_t first = table[slot];
                if (first == kEmpty) {
                    table[slot] = i;
                    last[i] = i;
                    break;
                }
                if (keyOf(&items[first]) == key) {
                    // A repeated key: the first occurrence remembers the latest.
                    last[first] = i;
                    last[i] = first;
                    m_hasRepeats = true;
                    m_repeat.push_back(i);
                    break;
                }
            }
        }
        // Every occurrence points at the latest item with its key.
        for (uint32_t i : m_repeat)
            last[i] = last[last[i]];
    }

    const T *first(const QString &key) const
    {
        if (m_items.empty())
            return nullptr;
        for (size_t slot = size_t(qHash(QStringView(key))) & m_mask;; slot = (slot + 1) & m_mask) {
            const uint32_t first = m_slots[slot];
            if (first == kEmpty)
                return nullptr;
            if (keyOf(&m_items[first]) == key)
                return &m_items[first];
        }
    }

    const T *latest(const T *item) const
    {
        if (!m_hasRepeats)
            return item;
        return &m_items[m_last[size_t(item - m_items.data())]];
    }

private:
    static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();

    const std::vector<T> &m_items;
    QList<uint32_t> m_slots; // first position of each key
    QList<uint32_t> m_last;  // the first occurrence: the latest position; a repeat: the first
    std::vector<uint32_t> m_repeat;
    size_t m_mask = 0;
    bool m_hasRepeats = false;
};

template <typename T>
struct Grouping {
    std::vector<Category<T>> categories;
    QHash<QString, size_t> indexOf;

    // The index of the category `name` (made when new), counted for reserveCounted.
    size_t place(const QString &name)
    {
        // Items of one group share one group text and mostly come in runs: the last group
        // found answers most lookups without hashing the name.
        size_t index;
        if (name.constData() == m_lastText && name.size() == m_lastSize) {
            index = m_lastIndex;
        } else {
            auto it = indexOf.constFind(name);
            if (it == indexOf.constEnd()) {
                index = categories.size();
                indexOf.insert(name, index);
                categories.push_back(Category<T>{name, {}});
                m_counts.push_back(0);
            } else {
                index = it.value();
            }
            m_lastText = name.constData();
            m_lastSize = name.size();
            m_lastIndex = index;
        }
        ++m_counts[index];
        return index;
    }

    // The items `place` counted, over every category.
    size_t placed() const
    {
        size_t sum = 0;
        for (size_t count : m_counts)
            sum += count;
        return sum;
    }

    // Makes each category's list once, in `slab`, at the size `place` counted for it.
    void reserveCounted(const std::shared_ptr<HugePageArena::Slab> &slab)
    {
        for (size_t i = 0; i < categories.size(); ++i) {
            categories[i].items = ItemRefList<T>(HugePageArena::SlabAllocator<const T *>(slab));
            categories[i].items.reserve(m_counts[i]);
        }
    }

private:
    std::vector<size_t> m_counts;
    const QChar *m_lastText = nullptr;
    qsizetype m_lastSize = -1;
    size_t m_lastIndex = 0;
};

// Whether a group is hidden, remembering the answer for the last group text asked about.
class HiddenTest {
public:
    explicit HiddenTest(const QSet<QString> &hidden) : m_hidden(hidden) {}

    bool operator()(const QString &group)
    {
        if (m_hidden.isEmpty())
            return false;
        if (group.constData() != m_lastText || group.size() != m_lastSize) {
            m_lastText = group.constData();
            m_lastSize = group.size();
            m_lastAnswer = m_hidden.contains(group);
        }
        return m_lastAnswer;
    }

private:
    const QSet<QString> &m_hidden;
    const QChar *m_lastText = nullptr;
    qsizetype m_lastSize = -1;
    bool m_lastAnswer = false;
};

// The favourites of the profile (box keys that begin with `prefix`, in the order given)
// that are in the catalogue and not in a hidden category: an item by its item key, else a
// series by its series key; each shows the latest item with its key.
std::vector<CatalogItem> collectFavorites(const KeyIndex<M3UChannel> &items, const KeyIndex<TVSeries> &seriesIndex,
                                          const QStringList &boxKeys, const QString &prefix, const QSet<QString> &hidden)
{
    std::vector<CatalogItem> favorites;
    for (const QString &boxKey : boxKeys) {
        if (!boxKey.startsWith(prefix))
            continue;
        const QString rest = boxKey.sliced(prefix.size());
        if (const M3UChannel *item = items.first(HistoryKey::forUrl(rest)); item && !item->url().isEmpty()) {
            if (!hidden.contains(item->group()))
                favorites.emplace_back(items.latest(item));
        } else if (const TVSeries *entry = seriesIndex.first(rest); entry && !entry->name().isEmpty()) {
            if (!hidden.contains(entry->group()))
                favorites.emplace_back(seriesIndex.latest(entry));
        }
    }
    return favorites;
}

qint64 dateOf(const CatalogItem &item)
{
    const std::optional<qint64> date = std::holds_alternative<const M3UChannel *>(item)
        ? std::get<const M3UChannel *>(item)->dateAdded()
        : std::get<const TVSeries *>(item)->dateAdded();
    return date.value_or(0);
}

bool containsNewWord(const QString &categoryName)
{
    const QString lower = categoryName.toLower();
    return lower.contains(u"yeni") || lower.contains(u"new") || lower.contains(u"eklenen");
}

} // namespace

namespace CatalogCategorizer {

std::vector<const M3UChannel *> sortItems(const QString &category, std::vector<const M3UChannel *> items,
                                          const CategorizePayload &payload)
{
    return sortByOrder(category, std::move(items), payload);
}

std::vector<const TVSeries *> sortItems(const QString &category, std::vector<const TVSeries *> items,
                                        const CategorizePayload &payload)
{
    return sortByOrder(category, std::move(items), payload);
}

CategorizedCatalog categorize(CategorizePayload payload)
{
    CategorizedCatalog out;
    out.profileId = payload.profileId;
    const QString prefix = payload.profileId + u'_';

    // 1. Items without the broken streams; the same list when nothing is broken.
    ChannelList input = payload.catalogItems ? payload.catalogItems : std::make_shared<const std::vector<M3UChannel>>();
    ChannelList kept = input;
    if (!payload.brokenUrls.isEmpty()) {
        const bool anyBroken = std::any_of(input->begin(), input->end(),
                                           [&](const M3UChannel &item) { return payload.brokenUrls.contains(item.url()); });
        if (anyBroken) {
            auto filtered = std::make_shared<std::vector<M3UChannel>>();
            filtered->reserve(input->size());
            for (const M3UChannel &item : *input) {
                if (!payload.brokenUrls.contains(item.url()))
                    filtered->push_back(item);
            }
            kept = std::move(filtered);
        }
    }
    SeriesList series = payload.catalogSeries ? payload.catalogSeries : std::make_shared<const std::vector<TVSeries>>();
    out.channels = kept;
    out.series = series;
    const ItemOwners owners{kept, series};

    // 2. Hidden categories: the device-wide ones, plus the adult ones for a restricted profile.
    QSet<QString> hidden = payload.hiddenCategories;
    if (payload.filterAdult) {
        QSet<QString> tested;
        auto test = [&](const QString &group) {
            if (tested.contains(group))
                return;
            tested.insert(group);
            if (ParentalFilter::isAdultName(group))
                hidden.insert(group);
        };
        for (const M3UChannel &item : *kept)
            test(item.group());
        for (const TVSeries &entry : *series)
            test(entry.group());
    }

    const KeyIndex<M3UChannel> items(*kept);
    const KeyIndex<TVSeries> seriesIndex(*series);

    // 3 and 6. Live and movie categories in order of first appearance. Each item's category
    // is found first, so that every category's list is made once at its size instead of
    // growing by copies.
    Grouping<M3UChannel> live;
    Grouping<M3UChannel> movies;
    HiddenTest isHidden(hidden);
    constexpr uint32_t kNoPlace = std::numeric_limits<uint32_t>::max();
    QList<uint32_t> placeOf = HugePageArena::list<uint32_t>(qsizetype(kept->size()));
    for (const M3UChannel &item : *kept) {
        uint32_t place = kNoPlace;
        if (item.type() != StreamType::series && !isHidden(item.group()))
            place = uint32_t((item.type() == StreamType::live ? live : movies).place(item.group()));
        placeOf.append(place);
    }
    Grouping<TVSeries> seriesGroups;
    QList<uint32_t> seriesPlaceOf;
    seriesPlaceOf.reserve(qsizetype(series->size()));
    for (const TVSeries &entry : *series)
        seriesPlaceOf.append(hidden.contains(entry.group()) ? kNoPlace : uint32_t(seriesGroups.place(entry.group())));
    // Every category list and the ordered live channels (at most the live items) are carved
    // from one block sized from these counts: hundreds of lists, a few huge pages.
    const size_t livePlaced = live.placed();
    const auto slab = std::make_shared<HugePageArena::Slab>(
        (2 * livePlaced + movies.placed() + seriesGroups.placed()) * sizeof(const void *));
    live.reserveCounted(slab);
    movies.reserveCounted(slab);
    seriesGroups.reserveCounted(slab);
    for (size_t i = 0; i < kept->size(); ++i) {
        const M3UChannel &item = (*kept)[i];
        if (placeOf.at(qsizetype(i)) != kNoPlace)
            (item.type() == StreamType::live ? live : movies).categories[placeOf.at(qsizetype(i))].items.push_back(&item);
    }
    placeOf = {};
    for (size_t i = 0; i < series->size(); ++i) {
        if (seriesPlaceOf.at(qsizetype(i)) != kNoPlace)
            seriesGroups.categories[seriesPlaceOf.at(qsizetype(i))].items.push_back(&(*series)[i]);
    }
    seriesPlaceOf = {};
    // A saved item order rewrites its category's list in place (it holds each item at most once).
    auto applySavedOrder = [&](auto &categories) {
        for (auto &category : categories) {
            if (!hasSavedOrder(category.name, payload))
                continue;
            using Ref = typename std::decay_t<decltype(category.items)>::value_type;
            const auto sorted = sortItems(category.name, std::vector<Ref>(category.items.begin(), category.items.end()), payload);
            category.items.assign(sorted.begin(), sorted.end());
        }
    };
    applySavedOrder(live.categories);
    applySavedOrder(movies.categories);
    applySavedOrder(seriesGroups.categories);

    // 4. The saved live category order. Where it leaves the order as it is (no saved order,
    // the common case), the ordered categories are the live categories themselves, published
    // once instead of as a copy of every category's list.
    std::optional<std::vector<ChannelCategory>> reordered;
    if (const QStringList saved = payload.sortOrders.value(prefix + u"category_order_live"_s); !saved.isEmpty()) {
        std::vector<ChannelCategory> ordered = CategoryOrderService::applyOrder(live.categories, saved);
        const bool same = std::equal(ordered.begin(), ordered.end(), live.categories.begin(), live.categories.end(),
                                     [](const ChannelCategory &a, const ChannelCategory &b) { return a.name == b.name; });
        if (!same)
            reordered = std::move(ordered);
    }
    const std::vector<ChannelCategory> &orderedLive = reordered ? *reordered : live.categories;

    // 5. Numbers from 1 in display order; a channel in two categories keeps its first number.
    // Items with one key share their latest item, so its position tells a key already
    // numbered without hashing the key; the table of numbers is made once the order is known.
    ChannelRefList orderedChannels{HugePageArena::SlabAllocator<const M3UChannel *>(slab)};
    size_t liveCount = 0;
    for (const ChannelCategory &category : orderedLive)
        liveCount += category.items.size();
    orderedChannels.reserve(liveCount);
    std::vector<bool> numbered(kept->size(), false);
    for (const ChannelCategory &category : orderedLive) {
        for (const M3UChannel *item : category.items) {
            const size_t at = size_t(items.latest(item) - kept->data());
            if (numbered[at])
                continue;
            numbered[at] = true;
            orderedChannels.push_back(item);
        }
    }
    numbered = {};

    // Every published place shows the latest item with its key.
    auto resolveChannels = [&](std::vector<ChannelCategory> &categories) {
        for (ChannelCategory &category : categories) {
            for (const M3UChannel *&item : category.items)
                item = items.latest(item);
        }
    };
    resolveChannels(live.categories);
    if (reordered)
        resolveChannels(*reordered);
    resolveChannels(movies.categories);
    for (const M3UChannel *&item : orderedChannels)
        item = items.latest(item);
    for (SeriesCategory &category : seriesGroups.categories) {
        for (const TVSeries *&entry : category.items)
            entry = seriesIndex.latest(entry);
    }
    auto resolve = [&](const CatalogItem &item) -> CatalogItem {
        if (std::holds_alternative<const M3UChannel *>(item))
            return items.latest(std::get<const M3UChannel *>(item));
        return seriesIndex.latest(std::get<const TVSeries *>(item));
    };

    // 8. Favourites of this profile that are in the catalogue and not hidden, by box key.
    std::vector<CatalogItem> favorites = collectFavorites(items, seriesIndex, payload.favoriteBoxKeys, prefix, hidden);

    // 9. History, latest watched first (by `history_ts`, then by key), read from its records.
    QStringList historyKeys;
    for (const QString &boxKey : payload.historyBoxKeys) {
        if (boxKey.startsWith(prefix) && payload.historyMeta.contains(boxKey))
            historyKeys.append(boxKey);
    }
    std::sort(historyKeys.begin(), historyKeys.end(), [&](const QString &a, const QString &b) {
        const qint64 ta = payload.historyTimes.value(a, 0);
        const qint64 tb = payload.historyTimes.value(b, 0);
        return ta != tb ? ta > tb : a > b;
    });
    auto historyChannels = std::make_shared<std::vector<M3UChannel>>();
    auto historySeries = std::make_shared<std::vector<TVSeries>>();
    std::vector<std::pair<bool, size_t>> historyOrder; // (is series, index)
    for (const QString &boxKey : historyKeys) {
        const QCborValue value = payload.historyMeta.value(boxKey);
        if (!value.isMap())
            continue;
        const QCborMap map = value.toMap();
        if (map.contains("seriesId"_L1) || map.contains("seasons"_L1)) {
            std::optional<TVSeries> entry = TVSeries::fromJson(map);
            if (entry && !hidden.contains(entry->group())) {
                historyOrder.emplace_back(true, historySeries->size());
                historySeries->push_back(std::move(*entry));
            }
        } else {
            std::optional<M3UChannel> item = M3UChannel::fromJson(map);
            if (item && !hidden.contains(item->group())) {
                historyOrder.emplace_back(false, historyChannels->size());
                historyChannels->push_back(std::move(*item));
            }
        }
    }
    std::vector<CatalogItem> history;
    history.reserve(historyOrder.size());
    for (const auto &[isSeries, index] : historyOrder) {
        if (isSeries)
            history.emplace_back(&(*historySeries)[index]);
        else
            history.emplace_back(&(*historyChannels)[index]);
    }

    // 10. Recently added: the 20 newest dated titles, then the movies of the "new"
    // categories, each title once.
    std::vector<CatalogItem> dated;
    HiddenTest isHiddenMovie(hidden);
    for (const M3UChannel &item : *kept) {
        if (item.type() == StreamType::movie && item.dateAdded().value_or(0) > 0 && !isHiddenMovie(item.group()))
            dated.emplace_back(&item);
    }
    for (const TVSeries &entry : *series) {
        if (!hidden.contains(entry.group()) && entry.dateAdded().value_or(0) > 0)
            dated.emplace_back(&entry);
    }
    const size_t newest = std::min<size_t>(dated.size(), kNewestCandidates);
    std::partial_sort(dated.begin(), dated.begin() + qsizetype(newest), dated.end(),
                      [](const CatalogItem &a, const CatalogItem &b) { return dateOf(a) > dateOf(b); });
    dated.resize(newest);

    std::vector<CatalogItem> recent;
    QSet<QString> seenUrls;
    QSet<QString> seenSeries;
    auto addIfNew = [&](const CatalogItem &item) {
        if (std::holds_alternative<const M3UChannel *>(item)) {
            const QString &url = std::get<const M3UChannel *>(item)->url();
            if (seenUrls.contains(url))
                return;
            seenUrls.insert(url);
        } else {
            const QString &key = seriesKeyOf(*std::get<const TVSeries *>(item));
            if (seenSeries.contains(key))
                return;
            seenSeries.insert(key);
        }
        recent.push_back(item);
    };
    for (const CatalogItem &item : dated)
        addIfNew(item);
    for (const ChannelCategory &category : movies.categories) {
        if (!containsNewWord(category.name))
            continue;
        for (const M3UChannel *item : category.items)
            addIfNew(item);
    }
    if (recent.empty()) {
        for (const ChannelCategory &category : movies.categories) {
            for (size_t i = 0; i < std::min<size_t>(2, category.items.size()); ++i)
                addIfNew(category.items[i]);
        }
    }
    std::stable_sort(recent.begin(), recent.end(), [](const CatalogItem &a, const CatalogItem &b) {
        const qint64 da = dateOf(a);
        const qint64 db = dateOf(b);
        if ((da > 0) != (db > 0))
            return da > 0;
        return da > 0 && da > db;
    });
    if (recent.size() > size_t(kRecentlyAddedLimit))
        recent.resize(kRecentlyAddedLimit);
    for (CatalogItem &item : recent)
        item = resolve(item);

    out.liveByCategory = shareWithOwners(std::move(live.categories), owners);
    out.orderedLiveByCategory = reordered ? shareWithOwners(std::move(*reordered), owners) : out.liveByCategory;
    out.orderedLiveChannels = shareWithOwners(std::move(orderedChannels), owners);
    out.liveNumbers = std::make_shared<const LiveNumberTable>(out.orderedLiveChannels);
    out.moviesByCategory = shareWithOwners(std::move(movies.categories), owners);
    out.seriesByCategory = shareWithOwners(std::move(seriesGroups.categories), owners);
    out.favoriteItems = shareWithOwners(std::move(favorites), owners);
    out.historyItems = shareWithOwners(std::move(history), ItemOwners{historyChannels, historySeries});
    out.recentlyAddedItems = shareWithOwners(std::move(recent), owners);
    out.hiddenGroups = std::make_shared<const QSet<QString>>(std::move(hidden));
    return out;
}

CatalogItems favoritesOf(FavoritesInput input)
{
    const ChannelList channels = input.channels ? input.channels : std::make_shared<const std::vector<M3UChannel>>();
    const SeriesList series = input.series ? input.series : std::make_shared<const std::vector<TVSeries>>();
    const KeyIndex<M3UChannel> items(*channels);
    const KeyIndex<TVSeries> seriesIndex(*series);
    return shareWithOwners(collectFavorites(items, seriesIndex, input.favoriteBoxKeys, input.profileId + u'_', input.hidden),
                           ItemOwners{channels, series});
}

} // namespace CatalogCategorizer
