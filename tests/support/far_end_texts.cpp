/*
 * Walks the item tree depth first, parents before children, skipping whole subtrees under an
 * invisible item.
 */
#include "support/far_end_texts.h"

#include <QQuickItem>

QStringList farEndTexts(const QQuickItem *item)
{
    QStringList out;
    if (!item->isVisible())
        return out;
    // A text that fills its box has no far end; the spare pixel absorbs rounding of the measured
    // width.
    if (item->inherits("QQuickText") && item->property("effectiveHorizontalAlignment").toInt() == Qt::AlignRight
        && item->width() > item->property("contentWidth").toDouble() + 1)
        out.append(item->property("text").toString());
    for (const QQuickItem *child : item->childItems())
        out.append(farEndTexts(child));
    return out;
}
