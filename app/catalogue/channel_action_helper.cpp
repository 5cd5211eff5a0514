#include "catalogue/channel_action_helper.h"

#include "catalogue/channel.h"
#include "profiles/profile.h"
#include "storage/box_store.h"

using namespace Qt::StringLiterals;

namespace {
bool isFavorite(const std::optional<UserProfile> &current, const Box &favorites, const QString &itemKey)
{
    const QString profileId = current ? current->id : u"default"_s;
    return favorites.contains(QString(profileId + u'_' + itemKey));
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

} // namespace ChannelActionHelper
