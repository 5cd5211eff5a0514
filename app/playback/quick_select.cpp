/*
 * Computes what the quick-select panel shows and where it scrolls. For live channels, categories
 * are put in saved order, then filtered and combined with recents and favourites, and one is
 * picked as active. For episodes, the season read from each item's name decides the header rows,
 * and the offset functions walk those same rows adding up fixed heights. Categories hold pointers
 * to channels, not copies, so the channels must outlive them.
 */
#include "playback/quick_select.h"

#include "catalogue/categories/category_order_service.h"
#include "metadata/metadata_resolver.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace QuickSelect {
namespace {
// Also drops null pointers, which the URL comparisons later on would dereference. The order is
// kept.
std::vector<const M3UChannel *> withoutGroups(const std::vector<const M3UChannel *> &list, const QSet<QString> &groups)
{
    std::vector<const M3UChannel *> out;
    out.reserve(list.size());
    for (const M3UChannel *channel : list) {
        if (channel && !groups.contains(channel->group()))
            out.push_back(channel);
    }
    return out;
}

bool holdsUrl(const std::vector<const M3UChannel *> &channels, const QString &url)
{
    return std::any_of(channels.begin(), channels.end(), [&](const M3UChannel *c) { return c->url() == url; });
}
} // namespace

double panelWidth(bool tvMode, double windowWidth)
{
    if (tvMode)
        return 560;
    // A window 500 wide gives 450; one 1000 wide would give 900 and is held to 520.
    return std::clamp(windowWidth * 0.9, 300.0, 520.0);
}

std::vector<ChannelCategory> applySavedOrders(
    const std::vector<ChannelCategory> &categories, const QStringList &savedOrder,
    const std::function<std::optional<QStringList>(const QString &category)> &savedChannelOrder)
{
    std::vector<ChannelCategory> ordered = CategoryOrderService::applyOrder(categories, savedOrder);
    if (!savedChannelOrder)
        return ordered;
    for (ChannelCategory &category : ordered) {
        const std::optional<QStringList> keys = savedChannelOrder(category.name);
        // A category with no saved order, or an empty one, keeps its items as they are.
        if (keys && !keys->isEmpty())
            category.items = CategoryOrderService::applyChannelOrder(category.items, keys);
    }
    return ordered;
}

void orderChannels(Category &category, const std::optional<QStringList> &savedKeys)
{
    if (savedKeys && !savedKeys->isEmpty())
        category.channels = CategoryOrderService::applyChannelOrder(category.channels, savedKeys);
}

// Order plays no part: the lengths are compared first, then each special channel's URL is looked
// up among the session's.
bool sameSet(const QList<M3UChannel> &session, const std::vector<const M3UChannel *> &special)
{
    if (session.isEmpty() || qsizetype(special.size()) != session.size())
        return false;
    QSet<QString> urls;
    urls.reserve(session.size());
    for (const M3UChannel &channel : session)
        urls.insert(channel.url());
    return std::all_of(special.begin(), special.end(), [&](const M3UChannel *c) { return urls.contains(c->url()); });
}

Categories prepareCategories(const std::vector<ChannelCategory> &ordered, const QSet<QString> &hiddenCategories,
                             const std::vector<const M3UChannel *> &recents,
                             const std::vector<const M3UChannel *> &favourites, const QSet<QString> &hiddenGroups,
                             const QList<M3UChannel> &session, const QString &playingUrl,
                             const QString &recentsName, const QString &favouritesName)
{
    Categories result;
    std::vector<const M3UChannel *> shownRecents = withoutGroups(recents, hiddenGroups);
    std::vector<const M3UChannel *> shownFavourites = withoutGroups(favourites, hiddenGroups);
    // Noted before the lists are moved into the result, after which they can no longer be asked.
    const bool hasRecents = !shownRecents.empty();
    const bool hasFavourites = !shownFavourites.empty();
    if (hasRecents)
        result.list.push_back({recentsName, std::move(shownRecents)});
    if (hasFavourites)
        result.list.push_back({favouritesName, std::move(shownFavourites)});
    // The boundary between special and ordered categories, which the searches below rely on.
    const int specials = int(result.list.size());
    result.list.reserve(result.list.size() + ordered.size());
    for (const ChannelCategory &category : ordered) {
        if (category.items.empty() || hiddenCategories.contains(category.name))
            continue;
        result.list.push_back({category.name, {category.items.begin(), category.items.end()}});
    }

    // These follow the order of insertion above: favourites are at 1 behind recents, or at 0 when
    // there are none.
    const int recentsAt = hasRecents ? 0 : -1;
    const int favouritesAt = hasFavourites ? (hasRecents ? 1 : 0) : -1;
    if (recentsAt >= 0 && sameSet(session, result.list[size_t(recentsAt)].channels)) {
        result.active = recentsAt;
    } else if (favouritesAt >= 0 && sameSet(session, result.list[size_t(favouritesAt)].channels)) {
        result.active = favouritesAt;
    } else {
        // The ordered categories are searched first, so a playing channel that is also a favourite
        // opens its own category. The loop ends at the first hit, as `active` is then no longer
        // negative.
        for (int i = specials; i < int(result.list.size()) && result.active < 0; ++i) {
            if (holdsUrl(result.list[size_t(i)].channels, playingUrl))
                result.active = i;
        }
        for (int i = 0; i < specials && result.active < 0; ++i) {
            if (holdsUrl(result.list[size_t(i)].channels, playingUrl))
                result.active = i;
        }
        // With an empty list `active` stays -1.
        if (result.active < 0 && !result.list.empty())
            result.active = 0;
    }
    return result;
}

// Resolves the name anew on each call; nothing is cached.
int seasonOf(const M3UChannel &item)
{
    return MetadataResolver::resolve(item.name()).season.value_or(0);
}

// A header is added whenever the season differs from the last header's. Seasons 1, 1, none, 2 give
// header 1, items 0 to 2, header 2, item 3. Unsorted items can repeat a header: 1, 2, 1 gives
// three.
QList<Row> rows(const QList<M3UChannel> &items)
{
    QList<Row> out;
    out.reserve(items.size() + 8);
    int lastHeader = 0;
    for (int i = 0; i < items.size(); ++i) {
        const int season = seasonOf(items.at(i));
        // An item without a season emits no header and does not end the current season.
        if (season > 0 && season != lastHeader) {
            out.append({-1, season});
            lastHeader = season;
        }
        out.append({i, 0});
    }
    return out;
}

QList<int> seasons(const QList<M3UChannel> &items)
{
    QSet<int> found;
    for (const M3UChannel &item : items) {
        const int season = seasonOf(item);
        if (season > 0)
            found.insert(season);
    }
    // A QSet has no defined order, so the sort is needed.
    QList<int> sorted(found.begin(), found.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

double offsetFor(bool live, const QList<Row> &episodeRows, int index, double visibleHeight)
{
    // All live rows are equally high, so no walk is needed: index 10 in a height of 400 gives 760
    // - 200 + 38 = 598. Early rows give negative offsets.
    if (live)
        return index * kChannelRowHeight - visibleHeight / 2 + kChannelRowHeight / 2;
    double before = 0;
    for (const Row &row : episodeRows) {
        // The second test keeps an index of -1 from matching a header row, whose index is also -1.
        if (row.index == index && index >= 0)
            return before - visibleHeight / 2 + kEpisodeRowHeight / 2;
        before += row.index < 0 ? kHeaderRowHeight : kEpisodeRowHeight;
    }
    return 0;
}

// Adds up the rows above the header: after one header and two episodes, the next season starts at
// 36 + 2 * 90 = 216.
double seasonOffset(const QList<Row> &episodeRows, int season)
{
    double before = 0;
    for (const Row &row : episodeRows) {
        if (row.index < 0 && row.season == season)
            return before;
        before += row.index < 0 ? kHeaderRowHeight : kEpisodeRowHeight;
    }
    return before;
}

std::optional<Trailing> trailing(const QString &duration, qint64 positionMs, qint64 lengthMs, bool watched)
{
    if (positionMs >= 1 && lengthMs >= 1 && !watched) {
        const qint64 left = std::max<qint64>(0, lengthMs - positionMs);
        // Rounds up to whole minutes: 60,001 ms left shows 2. A position at or past the end shows
        // 1, not 0.
        const qint64 minutes = std::clamp<qint64>((left + 59'999) / 60'000, 1, 999);
        return Trailing{u"minutesLeft"_s, QString::number(minutes)};
    }
    if (duration.isEmpty())
        return std::nullopt;
    // Built once and reused. There is no end anchor, so text after the seconds is ignored.
    static const QRegularExpression clock(u"^(\\d+):(\\d+):(\\d+)"_s);
    const QRegularExpressionMatch match = clock.match(duration);
    // Text in another form is passed on unchanged as the value.
    if (!match.hasMatch())
        return Trailing{u"min"_s, duration};
    // Seconds are dropped: "01:30:45" gives 90, and "00:00:30" gives 0 and so no text.
    const qint64 minutes = match.captured(1).toLongLong() * 60 + match.captured(2).toLongLong();
    if (minutes <= 0)
        return std::nullopt;
    return Trailing{u"min"_s, QString::number(minutes)};
}
} // namespace QuickSelect
