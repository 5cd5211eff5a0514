#pragma once

#include <QList>
#include <QRectF>

// The four directions of a remote's arrow keys.
enum class FocusDirection { Left, Right, Up, Down };

// Picks the candidate that an arrow press in `direction` should move focus to, from the
// rectangle of the focused item; all rectangles in one coordinate space. Returns the
// index into `candidates`, or -1 when nothing lies in that direction.
//
// Left and right stay on the focused item's row when anything ahead shares it. Otherwise
// only the nearest line of candidates counts (the next row for up and down, the next
// column for left and right), so a move never jumps over a row to reach an item that
// happens to be aligned with the focused one. Within that line the candidate that
// overlaps the focused item across the direction of travel wins; without overlap, the
// one closest to it sideways.
int nearestInDirection(const QRectF &focused, const QList<QRectF> &candidates, FocusDirection direction);

// The candidate where reading starts: on the highest line (every rectangle that starts
// above the bottom of the highest one), the leftmost. Returns -1 when there is none.
int firstInReadingOrder(const QList<QRectF> &candidates);
