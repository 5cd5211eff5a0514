/*
 * Produces two lists of live channels for a profile: favourites rebuilt from stored box entries,
 * and recent views found by matching history keys against an index of the current catalogue.
 * Favourites use no object state, while the recent list goes through an index memoised by the
 * address of the channel list. The memo holds lists weakly and the index holds bare pointers into
 * a list, so a caller must hold the list for as long as it uses the index.
 */
#include "catalogue/notifier/live_lists_service.h"

#include "catalogue/categories/category_order_service.h"
#include "platform/log.h"
#include "storage/box_store.h"

#include <QCborMap>
#include <algorithm>

using namespace Qt::StringLiterals;

LiveListsService::LiveListsService() : m_empty(std::make_shared<const LiveIndex>()) {}
LiveListsService::~LiveListsService() = default;

ChannelList LiveListsService::favoriteLiveChannels(const QString &profileId, const Box &favorites, Box *sortOrders,
                                                   const HistoryKey::XtreamCredentials &credentials)
{
    const QString prefix = profileId + u'_';
    QStringList keys = favorites.keys();
    // This order is what the caller sees when there is no `sortOrders` box, so it must not depend
    // on how the box enumerates its keys.
    keys.sort();
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    for (const QString &key : keys) {
        if (!key.startsWith(prefix))
            continue;
        const QCborValue value = favorites.get(key);
        if (!value.isMap())
            continue;
        const QCborMap map = value.toMap();
        const QCborValue type = map.value("type"_L1);
        const QCborValue url = map.value("url"_L1);
        // A missing or wrongly typed field drops that one entry, not the whole list.
        if (!type.isInteger() || type.toInteger() != 0 || !url.isString() || url.toString().isEmpty())
            continue;
        // Stored with the credential-free item key as its URL, or (older) a full URL: either
        // way rebuilt for the current account.
        std::optional<M3UChannel> channel = HistoryKey::readStoredItem(map, credentials);
        if (!channel)
            continue;
        channels->push_back(std::move(*channel));
    }
    ChannelList result = std::move(channels);
    if (result->empty() || !sortOrders)
        return result;
    return CategoryOrderService::applyChannelOrder(
        result, CategoryOrderService::getSavedChannelOrder(*sortOrders, profileId, CategoryOrderService::kFavoritesCategory));
}

ChannelList LiveListsService::recentLiveChannels(const QString &profileId, const ChannelList &channels,
                                                 const Box &historyTs)
{
    const std::shared_ptr<const LiveIndex> index = liveByUrl(channels);
    if (index->isEmpty())
        return std::make_shared<const std::vector<M3UChannel>>();
    const QString prefix = profileId + u'_';
    std::vector<std::pair<qint64, const M3UChannel *>> watched;
    qsizetype wrongShape = 0;
    for (const auto &[key, value] : historyTs.entries()) {
        if (!key.startsWith(prefix))
            continue;
        // The profile prefix has to go before the key is normalised: for profile "p1", "p1_abc" is
        // looked up as "abc".
        const auto it = index->constFind(HistoryKey::forUrl(key.mid(prefix.size())));
        if (it == index->constEnd())
            continue;
        // Stays 0 for absent and wrongly shaped times, which the `time > 0` test then drops
        // together with zero and negative ones.
        qint64 time = 0;
        if (value.isInteger())
            time = value.toInteger();
        else if (value.isDouble())
            time = qint64(value.toDouble());
        else if (!value.isUndefined() && !value.isNull())
            ++wrongShape;
        if (time > 0)
            watched.emplace_back(time, it.value());
    }
    if (wrongShape > 0)
        logLine(u"LiveListsService: history_ts içinde sayı olmayan "_s + QString::number(wrongShape)
                + u" kayıt yok sayıldı"_s);
    // Only the newest `keep` entries get ordered: with 500 watched channels, 20 are sorted to the
    // front and the rest stay in no particular order.
    const size_t keep = std::min(watched.size(), size_t(kRecentLimit));
    std::partial_sort(watched.begin(), watched.begin() + qsizetype(keep), watched.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
    auto result = std::make_shared<std::vector<M3UChannel>>();
    result->reserve(keep);
    for (size_t i = 0; i < keep; ++i)
        result->push_back(*watched[i].second);
    return result;
}

std::shared_ptr<const LiveListsService::LiveIndex> LiveListsService::liveByUrl(const ChannelList &channels)
{
    if (!channels || channels->empty())
        return m_empty;
    // The address alone proves nothing, since a new list can reuse the memory of a dead one; the
    // weak pointer tells the two apart.
    auto it = m_memo.find(channels.get());
    if (it != m_memo.end() && !it->second.list.expired())
        return it->second.index;
    auto index = std::make_shared<LiveIndex>();
    for (const M3UChannel &channel : *channels) {
        if (channel.type() == StreamType::live && !index->contains(channel.key()))
            index->insert(channel.key(), &channel);
    }
    // A dead list's entry sits at this address and is overwritten, because `emplace` would leave
    // it unchanged.
    if (it != m_memo.end()) {
        it->second = Entry{channels, index};
        return index;
    }
    if (m_memo.size() >= m_sweepAt) {
        std::erase_if(m_memo, [](const auto &pair) { return pair.second.list.expired(); });
        // The threshold follows the survivors, so sweeps stay rare: 10 live entries keep it at 16,
        // 30 raise it to 60.
        m_sweepAt = std::max<size_t>(16, m_memo.size() * 2);
    }
    m_memo.emplace(channels.get(), Entry{channels, index});
    return index;
}
