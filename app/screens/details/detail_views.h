#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// The rules the detail views draw by, for QML: the rating stars, the quality chips'
// tints and the lean-back shell's arrow-up (focus to the control above, else the page
// 360 px higher, never past its ends).
class DetailViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr double kUpScrollStep = 360;
    // The margin of every card of a row of trailers, cast or similar titles, at both sides.
    static constexpr double kRowCardMargin = 8;

    explicit DetailViews(QObject *parent = nullptr);

    // Five of "filled", "half" and "outlined", for a rating on TMDB's ten-point scale.
    Q_INVOKABLE QStringList stars(double rating) const;
    // The rating with one decimal; "" for none.
    Q_INVOKABLE QString ratingText(double rating) const;
    Q_INVOKABLE QColor chipFill(const QString &label) const;
    Q_INVOKABLE QColor chipBorder(const QString &label) const;
    Q_INVOKABLE QColor chipText(const QString &label) const;
    // Moves focus from `from` to the nearest focusable control above it; true when it moved.
    Q_INVOKABLE bool moveFocusUp(QQuickItem *from) const;
    // Where one arrow-up press scrolls a page that is at `offset`.
    Q_INVOKABLE double upScrollTarget(double offset, double maxOffset) const;
    // The side inset of a row's card list when the row's heading is inset by `inset`: the
    // cards' own margin less, never below 0, so that from an inset of 8 on the first card
    // lines up with the heading.
    Q_INVOKABLE double rowListInset(double inset) const;
    // Where the first card of such a row starts, from the row's edge.
    Q_INVOKABLE double rowFirstCardStart(double inset) const;
    // The person page's credit grids: 14 px from each side, cells 12 px apart, the fewest
    // columns that keep every cell at most 140 px wide; a cell's width is 0.52 of its height.
    Q_INVOKABLE int creditColumns(double width) const;
    Q_INVOKABLE double creditCellWidth(double width) const;
};
