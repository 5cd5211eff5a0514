#pragma once

#include "catalogue/channel.h"

#include <QString>
#include <optional>
#include <variant>

class Box;
struct UserProfile;

// Item keys of catalogue objects, their favourite marks for the current profile, and the
// keys and kinds the item action sheet hands to renames and custom groups.
namespace ChannelActionHelper {

// The item an action sheet acts on: a live channel or movie, or a series.
using Item = std::variant<M3UChannel, TVSeries>;

// A stream's item key (HistoryKey::forUrl of its URL); a series' `seriesId`, else its name.
QString getItemKey(const M3UChannel &item);
QString getItemKey(const TVSeries &series);

// Whether box `favorites` holds profile id + "_" + the item key, with "default" as the
// profile id while no profile is current (`profile` is the current one, as the profile
// notifier holds it). Reads the box directly, not the catalogue.
bool isItemFavorite(const std::optional<UserProfile> &profile, const Box &favorites, const M3UChannel &item);
bool isItemFavorite(const std::optional<UserProfile> &profile, const Box &favorites, const TVSeries &series);
bool isItemFavorite(const std::optional<UserProfile> &profile, const Box &favorites, const Item &item);

// The key of custom names and custom-group items: a channel's or movie's URL as it is (the
// catalogue turns it into its item key), a series' `seriesId`, else its name.
QString nameKey(const Item &item);
// "live" for a live channel, "series" for a series, "movie" for anything else: the type a
// custom group created from the sheet gets.
QString itemType(const Item &item);
// Whether the item is a live channel (only those can be recorded).
bool isLiveChannel(const Item &item);

// Adds the item to the profile's favourites, or removes it when it is there; true when it
// was added. A channel or movie is stored credential-free (its Xtream Codes URL in item-key
// form), a series as its JSON map. The box changes at once; its disk write is not awaited.
bool toggleFavorite(const std::optional<UserProfile> &profile, Box &favorites, const Item &item);

} // namespace ChannelActionHelper
