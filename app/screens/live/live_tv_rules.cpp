/*
 * Turns the published live catalogue into what the tab shows. categoriesFor() filters and orders
 * the categories, while rowList() settles the channel order inside one of them, from a published
 * list such as OrderedMemo::find() returns or from the saved order. The results hold bare pointers
 * into the lists passed in, so whoever keeps a result must keep those lists alive too.
 */
#include "screens/live/live_tv_rules.h"

#include "catalogue/categories/category_order_service.h"
#include "profiles/parental_filter.h"

using namespace Qt::StringLiterals;

namespace LiveTv {

namespace {
struct NamedRef {
    QString name;
    const ChannelCategory *category;
};
} // namespace

Categories categoriesFor(const ChannelState &state, const ProfileView &profile)
{
    std::vector<NamedRef> candidates;
    candidates.reserve(state.liveByCategory->size());
    for (const ChannelCategory &category : *state.liveByCategory) {
        // Dropped before ordering, so such a name reaches neither `ordered` nor `visible`; a
        // hidden category still appears in `ordered`.
        if (profile.restricted && ParentalFilter::isAdultName(category.name))
            continue;
        candidates.push_back({category.name, &category});
    }
    const std::vector<NamedRef> ordered = CategoryOrderService::applyOrder(std::move(candidates), profile.savedCategoryOrder);
    Categories out;
    out.ordered.reserve(qsizetype(ordered.size()));
    out.visible.reserve(ordered.size());
    for (const NamedRef &entry : ordered) {
        out.ordered.append(entry.name);
        if (!profile.hiddenCategories.contains(entry.name))
            out.visible.push_back(entry.category);
    }
    return out;
}

const ChannelCategory *OrderedMemo::find(const ChannelCategories &ordered, const QString &name)
{
    if (!ordered || ordered->empty())
        return nullptr;
    // An expired key locks to null, which never equals the non-null `ordered`, so the index is
    // rebuilt even when a new list lands at the old address.
    if (m_key.lock() != ordered) {
        m_index.clear();
        m_index.reserve(qsizetype(ordered->size()));
        for (const ChannelCategory &category : *ordered)
            m_index.insert(category.name, &category);
        m_key = ordered;
    }
    return m_index.value(name, nullptr);
}

std::vector<const M3UChannel *> rowList(const ChannelCategory &category, const ChannelCategory *published,
                                        const QStringList &savedChannelOrder)
{
    if (published && published->items.size() == category.items.size())
        return {published->items.begin(), published->items.end()};
    if (savedChannelOrder.isEmpty())
        return {category.items.begin(), category.items.end()};
    // Saved channels first in the saved order, the others after them as they come.
    QHash<QString, qsizetype> rank;
    // An entry saved twice gets its later position, as insert() replaces the earlier one.
    for (qsizetype i = 0; i < savedChannelOrder.size(); ++i)
        rank.insert(savedChannelOrder[i], i);
    std::vector<const M3UChannel *> out(category.items.begin(), category.items.end());
    // With two saved entries the ranks are 0 and 1, and a channel found by neither URL nor key
    // gets 2, the list's size. Equal ranks keep catalogue order because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [&](const M3UChannel *a, const M3UChannel *b) {
        const qsizetype ra = rank.value(a->url(), rank.value(a->key(), savedChannelOrder.size()));
        const qsizetype rb = rank.value(b->url(), rank.value(b->key(), savedChannelOrder.size()));
        return ra < rb;
    });
    return out;
}

std::vector<const M3UChannel *> multiviewChannels(const Categories &categories)
{
    std::vector<const M3UChannel *> out;
    for (const ChannelCategory *category : categories.visible)
        out.insert(out.end(), category->items.begin(), category->items.end());
    return out;
}

bool isRecording(const QSet<QString> &recordingUrls, const M3UChannel &channel)
{
    return recordingUrls.contains(channel.url());
}

} // namespace LiveTv
