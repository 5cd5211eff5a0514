/*
 * Derives item keys and type words, and looks up, adds and removes favourites in a box the caller
 * passes in. Lookup and toggle both go from the item to its item key and then through favoriteKey,
 * so they agree on what counts as marked.
 */
#include "catalogue/channel_action_helper.h"

#include "catalogue/channel.h"
#include "catalogue/history_key.h"
#include "platform/async/async.h"
#include "profiles/profile.h"
#include "storage/box_store.h"

using namespace Qt::StringLiterals;

namespace {
QString favoriteKey(const std::optional<UserProfile> &current, const QString &itemKey)
{
    // Without a current profile, item key "abc" gives "default_abc". Marks already stored are
    // found only as long as this form stays the same.
    const QString profileId = current ? current->id : u"default"_s;
    return profileId + u'_' + itemKey;
}

bool isFavorite(const std::optional<UserProfile> &current, const Box &favorites, const QString &itemKey)
{
    return favorites.contains(favoriteKey(current, itemKey));
}

QString itemKeyOf(const ChannelActionHelper::Item &item)
{
    // The generic lambda lets overload resolution pick the getItemKey for the type held.
    return std::visit([](const auto &value) { return ChannelActionHelper::getItemKey(value); }, item);
}
} // namespace

namespace ChannelActionHelper {

QString getItemKey(const M3UChannel &item)
{
    return item.key();
}

QString getItemKey(const TVSeries &series)
{
    return series.seriesId().value_or(series.name());
}

bool isItemFavorite(const std::optional<UserProfile> &profile, const Box &favorites, const M3UChannel &item)
{
    return isFavorite(profile, favorites, getItemKey(item));
}

bool isItemFavorite(const std::optional<UserProfile> &profile, const Box &favorites, const TVSeries &series)
{
    return isFavorite(profile, favorites, getItemKey(series));
}

bool isItemFavorite(const std::optional<UserProfile> &profile, const Box &favorites, const Item &item)
{
    return isFavorite(profile, favorites, itemKeyOf(item));
}

QString nameKey(const Item &item)
{
    if (const auto *channel = std::get_if<M3UChannel>(&item))
        return channel->url();
    return getItemKey(std::get<TVSeries>(item));
}

QString itemType(const Item &item)
{
    // Series are ruled out first: isLiveChannel is false for them too, so they would come out as
    // "movie".
    if (std::holds_alternative<TVSeries>(item))
        return u"series"_s;
    return isLiveChannel(item) ? u"live"_s : u"movie"_s;
}

bool isLiveChannel(const Item &item)
{
    const auto *channel = std::get_if<M3UChannel>(&item);
    return channel && channel->type() == StreamType::live;
}

bool toggleFavorite(const std::optional<UserProfile> &profile, Box &favorites, const Item &item)
{
    const QString key = favoriteKey(profile, itemKeyOf(item));
    // The branch taken here also decides the return value, which neither waits for the detached
    // write nor reports its failure.
    if (favorites.contains(key)) {
        startDetached(favorites.deleteKey(key), u"[Favorites] "_s);
        return false;
    }
    const QCborMap stored = std::holds_alternative<M3UChannel>(item) ? HistoryKey::storedItem(std::get<M3UChannel>(item))
                                                                      : std::get<TVSeries>(item).toJson();
    startDetached(favorites.put(key, stored), u"[Favorites] "_s);
    return true;
}

} // namespace ChannelActionHelper
