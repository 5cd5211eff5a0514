#pragma once

#include "catalogue/channel.h"
#include "catalogue/channel_state.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The quick-select panel's arithmetic: its categories and which is active, the rows of an
// episode list with their season headers, the scroll offsets that centre a row or bring a
// season to the top, and the trailing text of an episode row. Pure functions over plain data.
namespace QuickSelect {
inline constexpr double kChannelRowHeight = 76;
inline constexpr double kEpisodeRowHeight = 90;
inline constexpr double kHeaderRowHeight = 36;
inline constexpr double kCategoryRowHeight = 44;

// The panel's width: 560 in TV mode, else 90 % of the window, held to 300..520.
double panelWidth(bool tvMode, double windowWidth);

struct Category {
    QString name;
    std::vector<const M3UChannel *> channels;
};

struct Categories {
    std::vector<Category> list; // the special ones first, then the ordered ones
    int active = -1;            // index into `list`; -1: none
    // Puts a category's channels in their saved order before they are first shown: on the
    // fallback path only the shown categories are ordered, since the counts and the active
    // category do not depend on the order. None: the channels are in order already.
    std::function<void(Category &)> orderChannels;
};

// The channels of `category` in the saved channel order `savedKeys` (item keys or URLs).
void orderChannels(Category &category, const std::optional<QStringList> &savedKeys);

// The live categories of the panel. `ordered` are the catalogue's live categories in the
// profile's order; categories named in `hiddenCategories` and empty ones are left out.
// Recents and favourites leave out channels of the catalogue's hidden groups, as the live
// tab's rows do, and come first when not empty. The active category: the recents or the
// favourites when the session's list is the same set, else the first ordered category, then
// the first special one, holding the playing URL, else the first one.
Categories prepareCategories(const std::vector<ChannelCategory> &ordered, const QSet<QString> &hiddenCategories,
                             const std::vector<const M3UChannel *> &recents,
                             const std::vector<const M3UChannel *> &favourites, const QSet<QString> &hiddenGroups,
                             const QList<M3UChannel> &session, const QString &playingUrl,
                             const QString &recentsName, const QString &favouritesName);

// The live categories when the catalogue has published no ordered ones: `categories` in the
// profile's saved category order, each one's channels in its saved channel order (none:
// as they are).
std::vector<ChannelCategory> applySavedOrders(
    const std::vector<ChannelCategory> &categories, const QStringList &savedOrder,
    const std::function<std::optional<QStringList>(const QString &category)> &savedChannelOrder);

// The session list and a special list hold the same channels (by URL): false for an empty
// session or lists of different lengths.
bool sameSet(const QList<M3UChannel> &session, const std::vector<const M3UChannel *> &special);

// One row of an episode list: a season header (index -1) or an item (its index).
struct Row {
    int index = -1;
    int season = 0;
    bool operator==(const Row &) const = default;
};
int seasonOf(const M3UChannel &item); // 0: none
QList<Row> rows(const QList<M3UChannel> &items);
// The distinct seasons above 0 in ascending order; fewer than 2 means no chip row.
QList<int> seasons(const QList<M3UChannel> &items);

// The offset that centres row `index` in a list `visibleHeight` high (not yet clamped).
double offsetFor(bool live, const QList<Row> &episodeRows, int index, double visibleHeight);
// The offset that brings `season`'s header to the top (the sum of all rows when it has none).
double seasonOffset(const QList<Row> &episodeRows, int season);

// The trailing text of an episode row: "{n} min left" from the watch progress, else the
// minutes of the item's duration text. Key and argument of the string table; none: no text.
struct Trailing {
    QString key; // "minutesLeft" or "min"
    QString value;
    bool operator==(const Trailing &) const = default;
};
std::optional<Trailing> trailing(const QString &duration, qint64 positionMs, qint64 lengthMs, bool watched);
} // namespace QuickSelect
