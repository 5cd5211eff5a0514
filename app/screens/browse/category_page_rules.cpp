/*
 * Works out how a see-all page looks and behaves from its kind, its title and its first item:
 * whether it counts as live, which sort it starts with, which chips it offers and how many columns
 * fit. The functions in the namespace keep no state, so equal arguments give equal answers. The
 * up-key pager does keep state: the time of the last press it acted on, against which the next
 * held-key repeat is measured.
 */
#include "screens/browse/category_page_rules.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace CategoryPageRules {

// Compares against wordOf, so the words live in one place; a kind left out of this list would read
// as none.
std::optional<CategoryPageKind> kindFromWord(const QString &word)
{
    for (CategoryPageKind kind : {CategoryPageKind::category, CategoryPageKind::favorites, CategoryPageKind::recentlyAdded,
                                  CategoryPageKind::recentlyWatched, CategoryPageKind::row}) {
        if (word == wordOf(kind))
            return kind;
    }
    return std::nullopt;
}

QString wordOf(CategoryPageKind kind)
{
    switch (kind) {
    case CategoryPageKind::category:
        return u"category"_s;
    case CategoryPageKind::favorites:
        return u"favoriteChannels"_s;
    case CategoryPageKind::recentlyAdded:
        return u"recentlyAdded"_s;
    case CategoryPageKind::recentlyWatched:
        return u"recentlyWatched"_s;
    case CategoryPageKind::row:
        return u"row"_s;
    }
    return u"category"_s;
}

CategoryPageKind kindFromTitle(const QString &title, const QString &favoriteChannelsText, const QString &recentlyAddedText)
{
    if (title == favoriteChannelsText || title == u"Favori Kanallar"_s || title == u"Favorite Channels"_s)
        return CategoryPageKind::favorites;
    if (title == recentlyAddedText)
        return CategoryPageKind::recentlyAdded;
    return CategoryPageKind::category;
}

bool isLive(CategoryPageKind kind, bool isSeries, bool firstIsLiveChannel)
{
    if (isSeries)
        return false;
    return firstIsLiveChannel || kind == CategoryPageKind::favorites;
}

SortMode initialSort(CategoryPageKind kind, bool live, bool isSeries, SortMode defaultMovieSort, SortMode defaultSeriesSort)
{
    // Tested before live, so a recently added page starts newest first even when its first item is
    // a live channel.
    if (kind == CategoryPageKind::recentlyAdded)
        return SortMode::newestFirst;
    if (live)
        return SortMode::defaultOrder;
    return isSeries ? defaultSeriesSort : defaultMovieSort;
}

Chips chipsFor(CategoryPageKind kind, bool live)
{
    Chips chips;
    const bool recent = kind == CategoryPageKind::recentlyAdded;
    chips.guide = live && kind == CategoryPageKind::category;
    // Order and sort exclude each other: a live row offers only order, a movie category only sort,
    // a recently added page neither.
    chips.order = live && !recent;
    chips.sort = !live && !recent;
    return chips;
}

int columns(double width)
{
    if (width > 800)
        return 5;
    if (width > 600)
        return 4;
    return 3;
}

std::optional<int> progressPercent(qint64 positionMs, qint64 durationMs)
{
    if (positionMs <= 0 || durationMs <= 0)
        return std::nullopt;
    // 59,999 of 60,000 ms gives 99, because the cast cuts the fraction off.
    const double fraction = std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
    return int(fraction * 100.0);
}

} // namespace CategoryPageRules

UpKeyPager::Answer UpKeyPager::onUp(bool isRepeat, bool hasFocus, bool canMoveUp, double offset, double maxOffset,
                                    qint64 nowMs)
{
    // A swallowed repeat leaves m_lastUpMs alone, so a held key acts again 220 ms after the last
    // handled press.
    if (isRepeat && nowMs - m_lastUpMs < kRepeatGuardMs)
        return {Action::swallow, offset};
    if (!hasFocus)
        return {Action::ignore, offset};
    if (canMoveUp) {
        m_lastUpMs = nowMs;
        return {Action::moveFocus, offset};
    }
    if (offset > 0) {
        m_lastUpMs = nowMs;
        // From offset 500 this goes to 180, from 200 to 0. The inner max keeps the upper bound
        // from falling below the lower one, which std::clamp requires.
        return {Action::scroll, std::clamp(offset - kStep, 0.0, std::max(0.0, maxOffset))};
    }
    return {Action::ignore, offset};
}
