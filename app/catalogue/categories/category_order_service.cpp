/*
 * Keeps a profile's category order, hidden categories and item orders as lists of texts in a
 * `Box`, and applies them to catalogue lists. Each key starts with the profile id and an
 * underscore; values are written through `toArray` and read back through `storedTexts`. The save
 * functions are coroutines that the caller awaits, while the filter and apply functions work only
 * on their arguments and never touch the box. Item orders are matched by `HistoryKey` form in
 * `orderBySaved`, which the apply overloads share; they differ in the container they rebuild and
 * in what keeps its items alive.
 */
#include "catalogue/categories/category_order_service.h"

#include "catalogue/history_key.h"
#include "platform/async/async.h"
#include "platform/log.h"
#include "storage/box_store.h"

#include <QCborArray>

using namespace Qt::StringLiterals;

namespace {

// A stored list of texts; a value of another shape reads as absent, with a log line.
std::optional<QStringList> storedTexts(const Box &box, const QString &key)
{
    const QCborValue value = box.get(key);
    // A key that was never written is the normal case, so it returns before the log line below.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isArray()) {
        QStringList list;
        // One entry that is not a text discards the whole list: ["a", 5, "b"] reads as absent, not
        // as ["a", "b"].
        bool texts = true;
        for (const QCborValue &entry : value.toArray()) {
            if (!entry.isString()) {
                texts = false;
                break;
            }
            list.append(entry.toString());
        }
        if (texts)
            return list;
    }
    logLine(u"CategoryOrderService: sort_orders["_s + key + u"] beklenmeyen biçimde, yok sayıldı"_s);
    return std::nullopt;
}

QCborArray toArray(const QStringList &texts)
{
    QCborArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

// With nothing hidden the caller gets the same shared list back, without a copy. Otherwise
// `categories` must not be null, and names are compared exactly, so `hidden` has to hold stored
// names, not shown ones.
template <typename Category>
std::shared_ptr<const std::vector<Category>> withoutHidden(const std::shared_ptr<const std::vector<Category>> &categories,
                                                          const QSet<QString> &hidden)
{
    if (hidden.isEmpty())
        return categories;
    auto kept = std::make_shared<std::vector<Category>>();
    for (const Category &category : *categories) {
        if (!hidden.contains(category.name))
            kept->push_back(category);
    }
    return kept;
}

// One overload per element type lets `orderBySaved` run over lists of values, of pointers and of
// mixed catalogue items.
QString keyOfItem(const M3UChannel &item) { return item.key(); }
QString keyOfItem(const M3UChannel *item) { return item->key(); }
QString keyOfItem(const TVSeries &item) { return seriesKeyOf(item); }
QString keyOfItem(const CatalogItem &item)
{
    if (const auto *channel = std::get_if<const M3UChannel *>(&item))
        return (*channel)->key();
    return seriesKeyOf(*std::get<const TVSeries *>(item));
}

// The order of `items` (indices) by the saved keys.
template <typename Items>
std::vector<size_t> orderBySaved(const Items &items, const QStringList &saved)
{
    // Insertion-ordered: each key at its first item's position, holding the last such item.
    QHash<QString, size_t> slotOf;
    // `slotOf` maps a key to a slot, and `placed` maps that slot to an index in `items`. For items
    // with keys A, B, A, `placed` becomes [2, 1]; with B saved, the result is [1, 2]: B first,
    // then the later A.
    std::vector<size_t> placed;
    placed.reserve(items.size());
    slotOf.reserve(qsizetype(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const QString key = keyOfItem(items[i]);
        const auto it = slotOf.constFind(key);
        if (it != slotOf.constEnd()) {
            placed[it.value()] = i;
        } else {
            slotOf.insert(key, placed.size());
            placed.push_back(i);
        }
    }
    std::vector<bool> taken(placed.size(), false);
    std::vector<size_t> order;
    order.reserve(placed.size());
    for (const QString &entry : saved) {
        // Saved entries are brought to key form here as well, so an entry stored as a plain URL
        // can still find its item.
        const auto it = slotOf.constFind(HistoryKey::forUrl(entry));
        // Skips entries whose item is no longer in the list, and repeats, including two entries
        // that reduce to the same key.
        if (it == slotOf.constEnd() || taken[it.value()])
            continue;
        taken[it.value()] = true;
        order.push_back(placed[it.value()]);
    }
    // Items the saved order does not mention follow in slot order, so new catalogue items still
    // appear.
    for (size_t slot = 0; slot < placed.size(); ++slot) {
        if (!taken[slot])
            order.push_back(placed[slot]);
    }
    return order;
}

// A list of references in the saved order, as a list of the same kind.
template <typename Refs>
Refs orderedRefs(const Refs &items, const std::optional<QStringList> &savedKeys)
{
    // Repeated keys are merged only when there is an order to apply; here the list goes back as it
    // came, repeats included.
    if (!savedKeys || savedKeys->isEmpty())
        return items;
    Refs result;
    const std::vector<size_t> order = orderBySaved(items, *savedKeys);
    result.reserve(order.size());
    for (size_t index : order)
        result.push_back(items[index]);
    return result;
}

// Copies the items themselves into a new list, so pointers into `items` do not point into the
// result. A null list comes back null.
template <typename T>
std::shared_ptr<const std::vector<T>> ordered(const std::shared_ptr<const std::vector<T>> &items,
                                              const std::optional<QStringList> &saved)
{
    if (!items || !saved || saved->isEmpty())
        return items;
    auto result = std::make_shared<std::vector<T>>();
    const std::vector<size_t> order = orderBySaved(*items, *saved);
    result->reserve(order.size());
    for (size_t index : order)
        result->push_back((*items)[index]);
    return result;
}

} // namespace

// Titles that may stand in the key of a saved favourites order. `getSavedChannelOrder` tries them
// in this sequence, and an order stored under a title removed from here would no longer be found.
const QStringList &CategoryOrderService::legacyFavoritesTitles()
{
    static const QStringList titles{
        u"Favori Kanallar"_s,   u"Favorite Channels"_s, u"Kanal-Favoriten"_s, u"Canales favoritos"_s,
        u"Chaînes favorites"_s, u"Canali preferiti"_s,  u"Ulubione kanały"_s, u"Canais favoritos"_s,
        u"Избранные каналы"_s,  u"القنوات المفضلة"_s,
    };
    return titles;
}

// Profile `default` and kind `x` give `default_category_order_x`. Changing the format would leave
// orders already stored unread.
QString CategoryOrderService::orderKey(const QString &profileId, const QString &kind)
{
    return profileId + u"_category_order_"_s + kind;
}

QString CategoryOrderService::hiddenKey(const QString &profileId, const QString &kind)
{
    return profileId + u"_category_hidden_"_s + kind;
}

std::optional<QStringList> CategoryOrderService::getSavedOrder(const Box &sortOrders, const QString &profileId,
                                                               const QString &kind)
{
    return storedTexts(sortOrders, orderKey(profileId, kind));
}

// The texts are taken by value so that the coroutine holds its own copies while suspended; the box
// is a reference and must outlive the task.
QCoro::Task<void> CategoryOrderService::saveOrder(Box &sortOrders, QString profileId, QString kind, QStringList names)
{
    co_await sortOrders.put(orderKey(profileId, kind), toArray(names));
}

QSet<QString> CategoryOrderService::getHiddenCategories(const Box &sortOrders, const QString &profileId,
                                                        const QString &kind)
{
    const std::optional<QStringList> names = storedTexts(sortOrders, hiddenKey(profileId, kind));
    // No stored list means nothing is hidden, which `filterHidden` answers with its input
    // unchanged.
    if (!names)
        return {};
    return QSet<QString>(names->begin(), names->end());
}

QCoro::Task<void> CategoryOrderService::saveHiddenCategories(Box &sortOrders, QString profileId, QString kind,
                                                             QStringList names)
{
    names.removeDuplicates();
    co_await sortOrders.put(hiddenKey(profileId, kind), toArray(names));
}

ChannelCategories CategoryOrderService::filterHidden(const ChannelCategories &categories, const QSet<QString> &hidden)
{
    return withoutHidden(categories, hidden);
}

SeriesCategories CategoryOrderService::filterHidden(const SeriesCategories &categories, const QSet<QString> &hidden)
{
    return withoutHidden(categories, hidden);
}

// A read that may also write, hence the non-const box: a favourites order found under a legacy
// title is moved to the current key. A stored empty list counts as found and ends the search.
std::optional<QStringList> CategoryOrderService::getSavedChannelOrder(Box &sortOrders, const QString &profileId,
                                                                      const QString &categoryName)
{
    const QString key = profileId + u'_' + categoryName;
    if (std::optional<QStringList> saved = storedTexts(sortOrders, key))
        return saved;
    if (categoryName != kFavoritesCategory)
        return std::nullopt;
    for (const QString &title : legacyFavoritesTitles()) {
        const QString legacyKey = profileId + u'_' + title;
        std::optional<QStringList> legacy = storedTexts(sortOrders, legacyKey);
        if (!legacy)
            continue;
        // The writes are not awaited; the caller gets the order at once, and the box must stay
        // alive until both finish. The put is started before the old key's deletion. Only the
        // first legacy order found is moved.
        startDetached(sortOrders.put(key, toArray(*legacy)), u"CategoryOrderService: "_s);
        startDetached(sortOrders.deleteKey(legacyKey), u"CategoryOrderService: "_s);
        return legacy;
    }
    return std::nullopt;
}

QCoro::Task<void> CategoryOrderService::saveChannelOrder(Box &sortOrders, QString profileId, QString categoryName,
                                                         QStringList ids)
{
    QStringList keys;
    keys.reserve(ids.size());
    // Stored in the same form that `orderBySaved` looks up. Repeated ids are kept here and skipped
    // when the order is applied.
    for (const QString &id : ids)
        keys.append(HistoryKey::forUrl(id));
    co_await sortOrders.put(profileId + u'_' + categoryName, toArray(keys));
}

ChannelList CategoryOrderService::applyChannelOrder(const ChannelList &items, const std::optional<QStringList> &savedKeys)
{
    return ordered(items, savedKeys);
}

SeriesList CategoryOrderService::applyChannelOrder(const SeriesList &items, const std::optional<QStringList> &savedKeys)
{
    return ordered(items, savedKeys);
}

// The result holds the same pointers as `items` and owns nothing, so the caller must keep the
// channels alive.
std::vector<const M3UChannel *> CategoryOrderService::applyChannelOrder(const std::vector<const M3UChannel *> &items,
                                                                       const std::optional<QStringList> &savedKeys)
{
    return orderedRefs(items, savedKeys);
}

ChannelRefList CategoryOrderService::applyChannelOrder(const ChannelRefList &items, const std::optional<QStringList> &savedKeys)
{
    return orderedRefs(items, savedKeys);
}

// Unlike `ordered`, this copies pointers and not the items behind them, so the new row needs an
// owner for what it points to.
CatalogItems CategoryOrderService::applyChannelOrder(const CatalogItems &items, const std::optional<QStringList> &savedKeys)
{
    if (!items || !savedKeys || savedKeys->isEmpty())
        return items;
    std::vector<CatalogItem> result;
    const std::vector<size_t> order = orderBySaved(*items, *savedKeys);
    result.reserve(order.size());
    for (size_t index : order)
        result.push_back((*items)[index]);
    // The row points into the lists the input row keeps alive.
    return shareWithOwners(std::move(result), ItemOwners{items});
}
