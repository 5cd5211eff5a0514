#pragma once

#include <QString>
#include <optional>

class Box;
class M3UChannel;
struct UserProfile;
class TVSeries;

// Item keys of catalogue objects and their favourite marks for the current profile.
namespace ChannelActionHelper {

// A stream's item key (HistoryKey::forUrl of its URL); a series' `seriesId`, else its name.
QString getItemKey(const M3UChannel &item);
QString getItemKey(const TVSeries &series);

// Whether box `favorites` holds profile id + "_" + the item key, with "default" as the
// profile id while no profile is current (`profile` is the current one, as the profile
// notifier holds it). Reads the box directly, not the catalogue.
bool isItemFavorite(const std::optional<UserProfile> &profile, const Box &favorites, const M3UChannel &item);
bool isItemFavorite(const std::optional<UserProfile> &profile, const Box &favorites, const TVSeries &series);

} // namespace ChannelActionHelper
