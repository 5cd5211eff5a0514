#include "widgets/focus/directional_focus.h"

#include "widgets/focus/vertical_scroller.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace {
DirectionalFocus *existingAttached(const QQuickItem *item)
{
    return qobject_cast<DirectionalFocus *>(
        qmlAttachedPropertiesObject<DirectionalFocus>(const_cast<QQuickItem *>(item), false));
}

bool isTraversable(const QQuickItem *item)
{
    return item->activeFocusOnTab() && item->width() > 0 && item->height() > 0
           && !DirectionalFocus::isSkipped(item);
}

void collect(QQuickItem *item, QList<QQuickItem *> &out)
{
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        // Hidden and disabled subtrees hold nothing focusable; this also leaves out the
        // pages a StackView keeps below the current one.
        if (!child->isVisible() || !child->isEnabled() || child->opacity() <= 0)
            continue;
        if (isTraversable(child))
            out.append(child);
        collect(child, out);
    }
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Scrolls one view along one axis so that [start, end) of its content is shown.
void reveal(QQuickItem *flickable, const char *position, double viewport, double start, double end)
{
    const double current = flickable->property(position).toDouble();
    double target = current;
    if (end - start > viewport || start < current)
        target = start;
    else if (end > current + viewport)
        target = end - viewport;
    if (target != current)
        flickable->setProperty(position, target);
}
} // namespace

DirectionalFocus::DirectionalFocus(QObject *parent) : QObject(parent), m_item(qobject_cast<QQuickItem *>(parent)) {}

DirectionalFocus *DirectionalFocus::qmlAttachedProperties(QObject *object) { return new DirectionalFocus(object); }

void DirectionalFocus::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (m_item) {
        if (enabled) {
            m_item->installEventFilter(this);
            connect(m_item, &QQuickItem::windowChanged, this, &DirectionalFocus::watchWindow);
            watchWindow(m_item->window());
        } else {
            m_item->removeEventFilter(this);
            disconnect(m_item, &QQuickItem::windowChanged, this, &DirectionalFocus::watchWindow);
            watchWindow(nullptr);
        }
    }
    emit enabledChanged();
}

void DirectionalFocus::watchWindow(QQuickWindow *window)
{
    disconnect(m_focusConnection);
    if (window && m_enabled)
        m_focusConnection = connect(window, &QQuickWindow::activeFocusItemChanged, this, &DirectionalFocus::adoptViews);
}

void DirectionalFocus::adoptViews()
{
    // ListView and GridView move their current item with the arrow keys, which would
    // take the keys before the handlers around the view (the TV arrow-up handler) and
    // the group see them. Inside a group the arrows belong to directional focus, so the
    // views that focus enters stop using them.
    QQuickWindow *window = m_item ? m_item->window() : nullptr;
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    if (!focused || !m_item->isAncestorOf(focused))
        return;
    for (QQuickItem *up = focused->parentItem(); up && up != m_item; up = up->parentItem()) {
        if (up->inherits("QQuickItemView"))
            up->setProperty("keyNavigationEnabled", false);
    }
}

void DirectionalFocus::setSkip(bool skip)
{
    if (m_skip == skip)
        return;
    m_skip = skip;
    emit skipChanged();
}

bool DirectionalFocus::isSkipped(const QQuickItem *item)
{
    const DirectionalFocus *attached = existingAttached(item);
    return attached && attached->m_skip;
}

std::optional<FocusDirection> DirectionalFocus::directionForKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return FocusDirection::Left;
    case Qt::Key_Right:
        return FocusDirection::Right;
    case Qt::Key_Up:
        return FocusDirection::Up;
    case Qt::Key_Down:
        return FocusDirection::Down;
    default:
        return std::nullopt;
    }
}

QQuickItem *DirectionalFocus::groupOf(QQuickItem *item)
{
    QQuickItem *top = item;
    for (QQuickItem *up = item; up; up = up->parentItem()) {
        const DirectionalFocus *attached = existingAttached(up);
        if (attached && attached->m_enabled)
            return up;
        top = up;
    }
    return top;
}

QList<QQuickItem *> DirectionalFocus::focusableItems(QQuickItem *group)
{
    QList<QQuickItem *> items;
    if (group)
        collect(group, items);
    return items;
}

bool DirectionalFocus::moveFocus(QQuickItem *from, FocusDirection direction)
{
    if (!from)
        return false;
    QList<QQuickItem *> candidates = focusableItems(groupOf(from));
    // The focused item and whatever contains it (a card around a button) are never
    // targets: moving "down" into one's own container is no move.
    candidates.removeIf([from](QQuickItem *c) { return c == from || c->isAncestorOf(from); });
    QList<QRectF> rects;
    rects.reserve(candidates.size());
    for (const QQuickItem *candidate : std::as_const(candidates))
        rects.append(sceneRect(candidate));
    const int index = nearestInDirection(sceneRect(from), rects, direction);
    if (index < 0)
        return false;
    QQuickItem *target = candidates.at(index);
    target->forceActiveFocus(Qt::TabFocusReason);
    ensureVisible(target);
    return true;
}

void DirectionalFocus::ensureVisible(QQuickItem *item)
{
    for (QQuickItem *flickable = VerticalScroller::enclosingFlickable(item); flickable;
         flickable = VerticalScroller::enclosingFlickable(flickable)) {
        auto *content = flickable->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const QRectF rect = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        reveal(flickable, "contentX", flickable->width(), rect.left(), rect.right());
        reveal(flickable, "contentY", flickable->height(), rect.top(), rect.bottom());
    }
}

bool DirectionalFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_enabled || watched != m_item)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const auto direction = directionForKey(key->key());
    if (!direction || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QQuickWindow *window = m_item->window();
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    if (!focused || (focused != m_item && !m_item->isAncestorOf(focused)))
        return false;
    return moveFocus(focused, *direction);
}
