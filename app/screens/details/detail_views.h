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
};
