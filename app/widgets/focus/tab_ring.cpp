/*
 * Confines Tab traversal to one item's subtree by filtering key presses at its window. Enabling a
 * ring installs it as an event filter on the item's current window and keeps it following the item
 * from window to window; disabling undoes both. A filtered Tab press goes to `step`, which walks
 * the window's focus chain to the next control inside the item, and the press is swallowed only
 * when this ring is the innermost enabled one around the focus.
 */
#include "widgets/focus/tab_ring.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace {
// The innermost enabled ring whose item holds `item`.
const TabRing *ringAround(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        const auto *ring = qobject_cast<const TabRing *>(
            qmlAttachedPropertiesObject<TabRing>(const_cast<QQuickItem *>(at), false));
        // A disabled ring is passed over, so an enabled one further out still acts.
        if (ring && ring->isEnabled())
            return ring;
    }
    return nullptr;
}

bool isTabKey(const QKeyEvent *key)
{
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    return tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}
} // namespace

TabRing::TabRing(QObject *parent) : QObject(parent), m_item(qobject_cast<QQuickItem *>(parent)) {}

TabRing *TabRing::qmlAttachedProperties(QObject *object) { return new TabRing(object); }

void TabRing::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (m_item) {
        if (enabled) {
            connect(m_item, &QQuickItem::windowChanged, this, &TabRing::watchWindow);
            watchWindow(m_item->window());
        } else {
            disconnect(m_item, &QQuickItem::windowChanged, this, &TabRing::watchWindow);
            watchWindow(nullptr);
        }
    }
    emit enabledChanged();
}

void TabRing::watchWindow(QQuickWindow *window)
{
    // The old window must drop the filter before `m_window` is overwritten, or it would keep
    // sending its keys here.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window && m_enabled)
        m_window->installEventFilter(this);
}

bool TabRing::holds(const QQuickItem *item) const
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (at == m_item)
            return true;
    }
    return false;
}

bool TabRing::step(bool forward)
{
    QQuickItem *from = m_window ? m_window->activeFocusItem() : nullptr;
    // Nested rings filter the same window, so the last test leaves the key to the innermost one.
    if (!m_enabled || !m_item || !m_item->isVisible() || !from || ringAround(from) != this)
        return false;
    QQuickItem *next = from->nextItemInFocusChain(forward);
    // The chain runs through the whole window; the first control found inside is the next
    // one, wrapping round the ring's ends. The chain is a loop, so the walk ends at `from`.
    for (int steps = 0; next && next != from && !holds(next) && steps < 1000; ++steps)
        next = next->nextItemInFocusChain(forward);
    if (next && holds(next))
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // True even when no other control was found: the key is used up and the focus stays put
    // instead of leaving the ring.
    return true;
}

bool TabRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Going backward can arrive as Backtab or as Tab with Shift; both give false here.
        if (isTabKey(key) && step(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}
