#pragma once

#include <QtGlobal>
#include <optional>

// How a list of catalogue items is ordered. Stored everywhere by its index (0 to 5).
enum class SortMode { defaultOrder, nameAZ, nameZA, ratingDesc, newestFirst, oldestFirst };

inline constexpr qint64 kSortModeCount = 6;

constexpr qint64 sortModeIndex(SortMode mode) { return qint64(mode); }

// The mode stored under `index`; nothing for an index outside 0 to 5.
constexpr std::optional<SortMode> sortModeFromIndex(qint64 index)
{
    if (index < 0 || index >= kSortModeCount)
        return std::nullopt;
    return SortMode(index);
}
