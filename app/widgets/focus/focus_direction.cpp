#include "widgets/focus/focus_direction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The rectangles seen along the direction of travel: `near`/`far` are positions along
// it (growing in the direction of travel), `start`/`end` the extent across it.
struct Span {
    double nearEdge;
    double farEdge;
    double start;
    double end;
    double centreAlong;
    double centreAcross;
};

Span along(const QRectF &r, FocusDirection direction)
{
    switch (direction) {
    case FocusDirection::Down:
        return {r.top(), r.bottom(), r.left(), r.right(), r.center().y(), r.center().x()};
    case FocusDirection::Up:
        return {-r.bottom(), -r.top(), r.left(), r.right(), -r.center().y(), r.center().x()};
    case FocusDirection::Right:
        return {r.left(), r.right(), r.top(), r.bottom(), r.center().x(), r.center().y()};
    case FocusDirection::Left:
        return {-r.right(), -r.left(), r.top(), r.bottom(), -r.center().x(), r.center().y()};
    }
    return {};
}

// Pixels of slack for layouts whose neighbours touch or overlap by a hair.
constexpr double kEdgeSlack = 1.0;
} // namespace

int nearestInDirection(const QRectF &focused, const QList<QRectF> &candidates, FocusDirection direction)
{
    const Span from = along(focused, direction);

    // A candidate lies in the direction when its centre is past the focused item's
    // leading edge: a neighbour beside it in the same row never counts as "below".
    // Left and right follow the focused item's row: when something ahead shares it (overlaps
    // across by more than a hair), only those count, so a bar's next button wins over a
    // row of chips just below the bar that happens to start nearer. Up and down keep to
    // the nearest row, whatever it holds.
    const bool horizontal = direction == FocusDirection::Left || direction == FocusDirection::Right;
    QList<int> ahead;
    QList<int> sameRow;
    for (int i = 0; i < candidates.size(); ++i) {
        const QRectF &rect = candidates.at(i);
        if (rect.width() <= 0 || rect.height() <= 0)
            continue;
        const Span to = along(rect, direction);
        if (to.centreAlong < from.farEdge - kEdgeSlack)
            continue;
        ahead.append(i);
        if (horizontal && std::min(from.end, to.end) - std::max(from.start, to.start) > kEdgeSlack)
            sameRow.append(i);
    }
    if (!sameRow.isEmpty())
        ahead = sameRow;
    if (ahead.isEmpty())
        return -1;
    double lineEnd = std::numeric_limits<double>::infinity();
    for (int i : ahead)
        lineEnd = std::min(lineEnd, along(candidates.at(i), direction).farEdge);

    int best = -1;
    bool bestOverlaps = false;
    double bestGap = 0;
    double bestCentreOffset = 0;
    for (int i : ahead) {
        const Span to = along(candidates.at(i), direction);
        // The nearest line: every candidate that starts before the closest one ends.
        if (to.nearEdge >= lineEnd - kEdgeSlack && to.farEdge > lineEnd)
            continue;
        const double overlap = std::min(from.end, to.end) - std::max(from.start, to.start);
        const bool overlaps = overlap > 0;
        const double gap = overlaps ? 0.0 : std::max(to.start - from.end, from.start - to.end);
        const double centreOffset = std::abs(to.centreAcross - (from.start + from.end) / 2);
        const bool better = best < 0 || (overlaps && !bestOverlaps)
                            || (overlaps == bestOverlaps
                                && (gap < bestGap || (gap == bestGap && centreOffset < bestCentreOffset)));
        if (better) {
            best = i;
            bestOverlaps = overlaps;
            bestGap = gap;
            bestCentreOffset = centreOffset;
        }
    }
    return best;
}

int firstInReadingOrder(const QList<QRectF> &candidates)
{
    int highest = -1;
    for (int i = 0; i < candidates.size(); ++i) {
        const QRectF &rect = candidates.at(i);
        if (rect.width() > 0 && rect.height() > 0 && (highest < 0 || rect.top() < candidates.at(highest).top()))
            highest = i;
    }
    if (highest < 0)
        return -1;
    const double lineEnd = candidates.at(highest).bottom();
    int first = highest;
    for (int i = 0; i < candidates.size(); ++i) {
        const QRectF &rect = candidates.at(i);
        if (rect.width() > 0 && rect.height() > 0 && rect.top() < lineEnd - kEdgeSlack
            && rect.left() < candidates.at(first).left())
            first = i;
    }
    return first;
}
