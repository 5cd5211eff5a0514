/*
 * Reads and moves a vertical Flickable through its QML properties, translating between contentY
 * and an offset counted from the resting top. enclosing climbs the parent chain and wraps the
 * first view that scrollsVertically accepts, or returns an invalid scroller. The wrapper does not
 * own the view: once the view is destroyed, the getters give 0 and the scrolling calls do nothing.
 */
#include "widgets/focus/vertical_scroller.h"

#include "widgets/motion_curves.h"

#include <QPropertyAnimation>
#include <QQuickItem>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const char *const kAnimationName = "tivaloScrollAnimation";

double number(const QObject *object, const char *name) { return object->property(name).toDouble(); }

// The content position at which the view rests at its top.
double topPosition(const QQuickItem *flickable)
{
    // The origin can differ from 0, and the top margin lies before it. With originY -100 and
    // topMargin 20, offset 0 is contentY -120.
    return number(flickable, "originY") - number(flickable, "topMargin");
}
} // namespace

VerticalScroller::VerticalScroller(QQuickItem *flickable) : m_flickable(flickable) {}

bool VerticalScroller::isFlickable(const QQuickItem *item)
{
    return item && item->inherits("QQuickFlickable");
}

bool VerticalScroller::scrollsVertically(const QQuickItem *flickable)
{
    // ListView: orientation; GridView: flow (TopToBottom lays columns and scrolls
    // sideways); any Flickable: its flick direction (1 is horizontal only).
    const QVariant orientation = flickable->property("orientation");
    if (orientation.isValid())
        return orientation.toInt() == Qt::Vertical;
    const QVariant flow = flickable->property("flow");
    if (flow.isValid() && flickable->inherits("QQuickGridView"))
        return flow.toInt() == 0;
    const int direction = flickable->property("flickableDirection").toInt();
    constexpr int kHorizontalFlick = 1;
    constexpr int kAutoFlickDirection = 0;
    // With automatic direction, a view counts as horizontal only when its content is wider than
    // the view and not taller. Content that fits both ways counts as vertical.
    if (direction == kAutoFlickDirection)
        return number(flickable, "contentHeight") > flickable->height()
               || number(flickable, "contentWidth") <= flickable->width();
    return direction != kHorizontalFlick;
}

QQuickItem *VerticalScroller::enclosingFlickable(const QQuickItem *item)
{
    for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (isFlickable(up))
            return up;
    }
    return nullptr;
}

VerticalScroller VerticalScroller::enclosing(const QQuickItem *item)
{
    for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (isFlickable(up) && scrollsVertically(up))
            return VerticalScroller(up);
    }
    return {};
}

double VerticalScroller::viewportHeight() const { return m_flickable ? m_flickable->height() : 0.0; }

double VerticalScroller::offset() const
{
    return m_flickable ? number(m_flickable, "contentY") - topPosition(m_flickable) : 0.0;
}

double VerticalScroller::maxOffset() const
{
    if (!m_flickable)
        return 0.0;
    // Content 1000 high with margins of 20 and 20 in a view 600 high gives 440. Content that fits
    // gives a negative extent, raised to 0.
    const double extent = number(m_flickable, "contentHeight") + number(m_flickable, "topMargin")
                          + number(m_flickable, "bottomMargin") - m_flickable->height();
    return std::max(0.0, extent);
}

void VerticalScroller::jumpTo(double offset) const
{
    if (m_flickable)
        m_flickable->setProperty("contentY", topPosition(m_flickable) + offset);
}

void VerticalScroller::animateTo(double offset, int durationMs) const
{
    if (!m_flickable)
        return;
    auto *running = m_flickable->findChild<QPropertyAnimation *>(QLatin1StringView(kAnimationName),
                                                                 Qt::FindDirectChildrenOnly);
    // Two animations writing contentY would fight. Stopping alone only schedules deletion, so the
    // old one is deleted at once and the next lookup by name cannot find it.
    if (running) {
        running->stop();
        delete running;
    }
    auto *animation = new QPropertyAnimation(m_flickable, "contentY", m_flickable);
    animation->setObjectName(QLatin1StringView(kAnimationName));
    animation->setDuration(durationMs);
    animation->setEasingCurve(MotionCurves::easeOut());
    // Starting from the current position lets a replaced scroll continue from where it had got to,
    // without a jump.
    animation->setStartValue(number(m_flickable, "contentY"));
    animation->setEndValue(topPosition(m_flickable) + offset);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
