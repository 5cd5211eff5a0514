/*
 * Answers QML's drawing questions from the arguments alone, with no state kept between calls.
 * Stars, ratings and chip tints come from DetailFormat and are turned into strings and colours,
 * while the row and credit-grid arithmetic is done here. Paired values build on each other, the
 * cell width on the column count and the card start on the list inset, so they can't disagree.
 */
#include "screens/details/detail_views.h"

#include "screens/details/detail_format.h"
#include "widgets/focus/directional_focus.h"
#include "widgets/focus/safe_scroll_offset.h"

#include <QQuickItem>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

DetailViews::DetailViews(QObject *parent) : QObject(parent) {}

QStringList DetailViews::stars(double rating) const
{
    QStringList out;
    for (const DetailFormat::Star star : DetailFormat::stars(rating))
        out.append(star == DetailFormat::Star::filled ? u"filled"_s
                   : star == DetailFormat::Star::half  ? u"half"_s
                                                       : u"outlined"_s);
    return out;
}

QString DetailViews::ratingText(double rating) const { return DetailFormat::ratingText(rating).value_or(QString()); }

QColor DetailViews::chipFill(const QString &label) const
{
    return QColor::fromRgba(DetailFormat::chipColours(label).fill);
}

QColor DetailViews::chipBorder(const QString &label) const
{
    return QColor::fromRgba(DetailFormat::chipColours(label).border);
}

QColor DetailViews::chipText(const QString &label) const
{
    return QColor::fromRgba(DetailFormat::chipColours(label).text);
}

bool DetailViews::moveFocusUp(QQuickItem *from) const
{
    return from && DirectionalFocus::moveFocus(from, FocusDirection::Up);
}

double DetailViews::upScrollTarget(double offset, double maxOffset) const
{
    // The raw step may be negative (200 - 360 = -160); the helper bounds it.
    return safeScrollOffset(offset - kUpScrollStep, maxOffset);
}

double DetailViews::rowListInset(double inset) const { return std::max(0.0, inset - kRowCardMargin); }

// An inset of 24 gives 16 + 8 = 24; one of 4 gives 0 + 8 = 8.
double DetailViews::rowFirstCardStart(double inset) const { return rowListInset(inset) + kRowCardMargin; }

int DetailViews::creditColumns(double width) const
{
    // n cells and n - 1 gaps in the width less the sides: n * 140 + (n - 1) * 12 >= inner.
    const double inner = std::max(0.0, width - 28);
    // Width 400 leaves 372 inside: 384 / 152 = 2.53, so 3 columns. Width 320 leaves 292 and gives
    // exactly 2.
    return std::max(1, int(std::ceil((inner + 12) / (140.0 + 12))));
}

double DetailViews::creditCellWidth(double width) const
{
    const int columns = creditColumns(width);
    const double inner = std::max(0.0, width - 28);
    // The gaps come off before dividing: width 400 gives (372 - 24) / 3 = 116.
    return std::max(0.0, (inner - 12.0 * (columns - 1)) / columns);
}
