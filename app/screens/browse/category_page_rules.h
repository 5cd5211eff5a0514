#pragma once

#include "storage/sort_mode.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// What a see-all page shows. Callers name it; the page title is read only when a caller
// gave none, so a provider group that happens to be called "Favorite Channels" stays a
// category.
enum class CategoryPageKind {
    category,        // a live, movie or series category, or a genre's titles
    favorites,       // the live favourite channels, read from box `favorites`
    recentlyAdded,   // the newest titles, newest first
    recentlyWatched, // the recently watched live channels
    row,             // any other row handed over (the home screen's and dashboard's)
};

namespace CategoryPageRules {

// The caller's word ("category", "favoriteChannels", "recentlyAdded", "recentlyWatched", "row").
std::optional<CategoryPageKind> kindFromWord(const QString &word);
QString wordOf(CategoryPageKind kind);
// The fallback for callers that name no kind: the favourites page by its title in the
// current language (`favoriteChannels`), "Favorite Channels" or "Favori Kanallar"; the
// recently added page by `recentlyAdded`; anything else is a category.
CategoryPageKind kindFromTitle(const QString &title, const QString &favoriteChannelsText,
                               const QString &recentlyAddedText);

// A live page: never for series; a list whose first item is a live channel; the favourites
// page also when empty.
bool isLive(CategoryPageKind kind, bool isSeries, bool firstIsLiveChannel);

SortMode initialSort(CategoryPageKind kind, bool live, bool isSeries, SortMode defaultMovieSort,
                     SortMode defaultSeriesSort);

struct Chips {
    bool guide = false; // only a real live category has a guide
    bool order = false;
    bool sort = false;
    bool operator==(const Chips &) const = default;
};
Chips chipsFor(CategoryPageKind kind, bool live);

// Grid columns for the body's available width: 5 above 800, 4 above 600, else 3.
int columns(double width);

// The watched share of a channel card in whole percent, truncated; none when the position
// or the duration is 0 (or below). Beyond the duration: 100.
std::optional<int> progressPercent(qint64 positionMs, qint64 durationMs);

} // namespace CategoryPageRules

// The up key of a see-all page's grid, one per page: focus moves up while something lies
// above the focused card; otherwise a scrolled grid pages back up by 320 px in 200 ms.
// Held-key repeats closer than 220 ms to the last handled press are swallowed.
class UpKeyPager {
public:
    static constexpr int kStep = 320;
    static constexpr int kAnimationMs = 200;
    static constexpr int kRepeatGuardMs = 220;

    enum class Action { ignore, swallow, moveFocus, scroll };
    struct Answer {
        Action action = Action::ignore;
        double targetOffset = 0; // for `scroll`
    };

    Answer onUp(bool isRepeat, bool hasFocus, bool canMoveUp, double offset, double maxOffset, qint64 nowMs);

private:
    qint64 m_lastUpMs = 0;
};
