/*
 * Scrolls a list so that the section the focus has just entered sits mid-viewport in TV mode.
 * Joining a window subscribes to its focus changes; each change is compared with the remembered
 * `m_holdsFocus`, and only a step from outside to inside asks for centring. That request waits for
 * the event loop, then measures the section against the enclosing scroller and animates to a
 * clamped offset.
 */
#include "widgets/focus/tv_focus_center.h"

#include "app_context.h"
#include "widgets/focus/vertical_scroller.h"

#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cmath>

TvFocusCenter::TvFocusCenter(QQuickItem *parent) : QQuickItem(parent) {}

void TvFocusCenter::componentComplete()
{
    QQuickItem::componentComplete();
    if (!m_tvModeGiven) {
        // The interface mode of the context of the engine that built the item.
        if (AppContext *context = AppContext::of(this))
            setTvMode(context->tvMode());
    }
}

void TvFocusCenter::setTvMode(bool tvMode)
{
    m_tvModeGiven = true;
    if (m_tvMode == tvMode)
        return;
    m_tvMode = tvMode;
    emit tvModeChanged();
}

std::optional<double> TvFocusCenter::centringTarget(double sectionTop, double sectionHeight, double viewportHeight,
                                                    double offset, double maxOffset)
{
    // `sectionTop` is relative to the viewport, so the difference adds to the current offset. With
    // top 500, height 200, viewport 800 and offset 300, delta is 200 and the target 500, or 450 if
    // `maxOffset` is 450.
    const double delta = sectionTop + sectionHeight / 2 - viewportHeight / 2;
    if (std::abs(delta) < kDeadZone)
        return std::nullopt;
    // The inner max keeps the upper bound from falling below 0, which `std::clamp` does not allow.
    return std::clamp(offset + delta, 0.0, std::max(0.0, maxOffset));
}

void TvFocusCenter::centerInScrollable(QQuickItem *section, bool tvMode)
{
    if (!tvMode || !section)
        return;
    // Wait for the layout that the focus change may have started.
    QTimer::singleShot(0, section, [guard = QPointer<QQuickItem>(section)] {
        QQuickItem *item = guard.data();
        if (!item || !item->window() || item->height() <= 0)
            return;
        const VerticalScroller list = VerticalScroller::enclosing(item);
        if (!list.isValid())
            return;
        const double top = item->mapToItem(list.item(), QPointF(0, 0)).y();
        const auto target =
            centringTarget(top, item->height(), list.viewportHeight(), list.offset(), list.maxOffset());
        if (target)
            list.animateTo(*target, kAnimationMs);
    });
}

void TvFocusCenter::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    if (m_connection)
        disconnect(m_connection);
    m_window = value.window;
    // Forgetting the old state lets focus found inside at the next change count as an entry.
    m_holdsFocus = false;
    if (m_window)
        m_connection = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &TvFocusCenter::focusItemChanged);
}

void TvFocusCenter::focusItemChanged()
{
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    const bool holds = focused && (focused == this || isAncestorOf(focused));
    const bool entered = holds && !m_holdsFocus;
    // Updated outside TV mode too, so turning the mode on while focus is inside does not make the
    // next move between cards an entry.
    m_holdsFocus = holds;
    if (entered)
        centerInScrollable(this, m_tvMode);
}

// The window announces a focus change while the item base class takes this item out of it,
// when this class is already gone: stop listening first.
TvFocusCenter::~TvFocusCenter()
{
    if (m_connection)
        disconnect(m_connection);
}
