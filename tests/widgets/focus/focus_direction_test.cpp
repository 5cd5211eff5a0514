#include "widgets/focus/focus_direction.h"

#include <gtest/gtest.h>

namespace {
// A grid of 100 x 60 cells with 20 pixels between them, `columns` wide; cell i at row
// i / columns.
QList<QRectF> grid(int count, int columns, double left = 0)
{
    QList<QRectF> cells;
    for (int i = 0; i < count; ++i)
        cells.append(QRectF(left + (i % columns) * 120, (i / columns) * 80, 100, 60));
    return cells;
}

int move(const QList<QRectF> &items, int from, FocusDirection direction)
{
    QList<QRectF> others = items;
    others.removeAt(from);
    const int index = nearestInDirection(items.at(from), others, direction);
    if (index < 0)
        return -1;
    return index >= from ? index + 1 : index;
}
} // namespace

TEST(FocusDirection, WalksAGridCellByCell)
{
    const QList<QRectF> cells = grid(12, 4); // rows 0-3, 4-7, 8-11
    struct Case {
        int from;
        FocusDirection direction;
        int expected;
    };
    const Case cases[] = {
        {5, FocusDirection::Right, 6}, {5, FocusDirection::Left, 4}, {5, FocusDirection::Up, 1},
        {5, FocusDirection::Down, 9},  {0, FocusDirection::Left, -1}, {0, FocusDirection::Up, -1},
        {3, FocusDirection::Right, -1}, {11, FocusDirection::Down, -1}, {8, FocusDirection::Up, 4},
        {2, FocusDirection::Down, 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(move(cells, c.from, c.direction), c.expected) << "from " << c.from << " dir " << int(c.direction);
}

TEST(FocusDirection, DownNeverJumpsOverTheNextRow)
{
    // Row 0: one card at the far right; row 1: two cards at the left; row 2: a wide
    // banner that spans the full width, aligned with the card above.
    const QList<QRectF> items = {QRectF(600, 0, 100, 60), QRectF(0, 80, 100, 60), QRectF(120, 80, 100, 60),
                                 QRectF(0, 160, 720, 60)};
    EXPECT_EQ(move(items, 0, FocusDirection::Down), 2) << "the nearest card of the next row, not the banner";
    EXPECT_EQ(move(items, 2, FocusDirection::Down), 3);
    EXPECT_EQ(move(items, 3, FocusDirection::Up), 2) << "of the row above, the card nearer the banner's middle";
}

TEST(FocusDirection, AcrossRowsOfDifferentSizesPicksTheOverlappingItem)
{
    // Posters above small tiles: down from the second poster lands on the tile under
    // its middle, up from a tile on the poster above it.
    const QList<QRectF> items = {QRectF(0, 0, 200, 300),   QRectF(220, 0, 200, 300),  QRectF(440, 0, 200, 300),
                                 QRectF(0, 340, 120, 70),  QRectF(140, 340, 120, 70), QRectF(280, 340, 120, 70),
                                 QRectF(420, 340, 120, 70), QRectF(560, 340, 120, 70)};
    EXPECT_EQ(move(items, 1, FocusDirection::Down), 5);
    EXPECT_EQ(move(items, 6, FocusDirection::Up), 2);
    EXPECT_EQ(move(items, 3, FocusDirection::Up), 0);
}

TEST(FocusDirection, ShorterRowAndSideNeighbours)
{
    // The last row has two cards; down from the fourth column goes to the nearer one.
    QList<QRectF> cells = grid(6, 4);
    EXPECT_EQ(move(cells, 3, FocusDirection::Down), 5);
    // Items of slightly different heights side by side are neighbours, not "below".
    const QList<QRectF> bar = {QRectF(0, 10, 42, 42), QRectF(60, 8, 100, 46), QRectF(180, 6, 46, 50)};
    EXPECT_EQ(move(bar, 0, FocusDirection::Down), -1);
    EXPECT_EQ(move(bar, 0, FocusDirection::Right), 1);
    EXPECT_EQ(move(bar, 2, FocusDirection::Left), 1);
}

TEST(FocusDirection, LeftAndRightStayOnTheRowWhenItGoesOn)
{
    // A bar with Back at the left and Search at the far right, and a row of day chips
    // just below it that starts nearer to Back than Search does.
    const QList<QRectF> items = {QRectF(0, 0, 48, 48),    QRectF(1100, 0, 48, 48), QRectF(60, 56, 90, 36),
                                 QRectF(160, 56, 90, 36), QRectF(260, 56, 90, 36)};
    EXPECT_EQ(move(items, 0, FocusDirection::Right), 1) << "along the bar, not down to a chip";
    EXPECT_EQ(move(items, 1, FocusDirection::Left), 0);
    EXPECT_EQ(move(items, 2, FocusDirection::Right), 3) << "the chips still walk their own row";
    EXPECT_EQ(move(items, 4, FocusDirection::Right), 1) << "at the row's end, the nearest item ahead";
    EXPECT_EQ(move(items, 2, FocusDirection::Left), 0);
    EXPECT_EQ(move(items, 1, FocusDirection::Down), 4) << "down still takes the nearest row";
}

TEST(FocusDirection, IgnoresEmptyRectangles)
{
    const QList<QRectF> items = {QRectF(0, 0, 100, 60), QRectF(0, 80, 0, 60), QRectF(0, 160, 100, 60)};
    EXPECT_EQ(move(items, 0, FocusDirection::Down), 2);
}

// Where an arrow starts when no control has focus: the leftmost of the top line, also when
// the items of that line are not aligned at the top.
TEST(FocusDirection, ReadingStartsAtTheLeftOfTheTopLine)
{
    struct Case {
        const char *what;
        QList<QRectF> rects;
        int expected;
    };
    const Case cases[] = {
        {"a grid", grid(6, 3, 40), 0},
        {"a grid listed backwards", {QRectF(240, 80, 100, 60), QRectF(120, 0, 100, 60), QRectF(0, 0, 100, 60)}, 2},
        {"a tall button centred beside a short one", {QRectF(300, 10, 100, 40), QRectF(20, 0, 46, 60)}, 1},
        {"a lower line starts further left", {QRectF(200, 0, 100, 40), QRectF(0, 60, 100, 40)}, 0},
        {"empty rectangles do not count", {QRectF(0, 0, 0, 0), QRectF(50, 50, 10, 10)}, 1},
        {"nothing", {}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(firstInReadingOrder(c.rects), c.expected) << c.what;
}
