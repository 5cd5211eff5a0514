/*
 * Bounds a scroll position, testing finiteness explicitly because a NaN would pass the plain
 * comparisons.
 */
#include "widgets/focus/safe_scroll_offset.h"

#include <cmath>

double safeScrollOffset(double value, std::optional<double> max)
{
    if (!std::isfinite(value) || value < 0)
        return 0;
    if (!max || !std::isfinite(*max) || *max <= 0)
        return value;
    return value > *max ? *max : value;
}
