/*
 * Handles arrow up by scrolling the surrounding vertical list when no focusable item lies higher
 * in it. keyPressEvent finds the focused item's list, asks focusableAboveInList, then animates to
 * targetOffset. A press it leaves ignored propagates further. componentComplete fills in the mode
 * and clock only where none were set before, so values given earlier win.
 */
#include "widgets/focus/tv_up_scroll_gate.h"

#include "app_context.h"
#include "platform/clock.h"
#include "widgets/focus/directional_focus.h"
#include "widgets/focus/vertical_scroller.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <algorithm>

namespace {
QRectF gateSceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Whether a focusable item lies above `focused` in the same vertical list.
bool focusableAboveInList(QQuickItem *focused, const VerticalScroller &list)
{
    const double top = gateSceneRect(focused).top();
    const QList<QQuickItem *> items = DirectionalFocus::focusableItems(DirectionalFocus::groupOf(focused));
    for (QQuickItem *item : items) {
        if (item == focused)
            continue;
        const QRectF rect = gateSceneRect(item);
        // Items without a size are skipped. The slack tolerates a small overlap: with the focused
        // top at 300, an item ending at 308 still counts as above.
        if (rect.width() <= 0 || rect.height() <= 0 || rect.bottom() > top + TvUpScrollGate::kAboveSlack)
            continue;
        if (VerticalScroller::enclosing(item) == list)
            return true;
    }
    return false;
}
} // namespace

TvUpScrollGate::TvUpScrollGate(QQuickItem *parent) : QQuickItem(parent) {}

void TvUpScrollGate::componentComplete()
{
    QQuickItem::componentComplete();
    if (!m_tvModeGiven) {
        // The interface mode of the context of the engine that built the item.
        if (AppContext *context = AppContext::of(this))
            setTvMode(context->tvMode());
    }
    if (!m_clock) {
        if (AppContext *context = AppContext::of(this))
            m_clock = &context->core().clock();
    }
}

void TvUpScrollGate::setTvMode(bool tvMode)
{
    m_tvModeGiven = true;
    if (m_tvMode == tvMode)
        return;
    m_tvMode = tvMode;
    emit tvModeChanged();
}

double TvUpScrollGate::targetOffset(double offset, double minOffset, double maxOffset)
{
    double target = offset - kScrollStep;
    // From 450 the step gives 50, which snaps to 0; from 470 it gives 70 and stays.
    if (target < kSnapToTop)
        target = 0;
    // std::clamp needs its low bound not above its high one, hence the inner max.
    return std::clamp(target, minOffset, std::max(minOffset, maxOffset));
}

void TvUpScrollGate::setClock(const Clock *clock) { m_clock = clock; }

void TvUpScrollGate::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
    if (!m_tvMode || event->key() != Qt::Key_Up)
        return;
    const qint64 now = (m_clock ? *m_clock : Clock::system()).epochMs();
    // Repeats of a held key are swallowed during the interval, so focus does not jump while the
    // list is still moving. A fresh press is never throttled.
    if (event->isAutoRepeat() && now - m_lastScrollMs < kRepeatIntervalMs) {
        event->accept();
        return;
    }
    QQuickItem *focused = window() ? window()->activeFocusItem() : nullptr;
    if (!focused)
        return;
    const VerticalScroller list = VerticalScroller::enclosing(focused);
    if (!list.isValid() || list.offset() <= 0)
        return;
    if (focusableAboveInList(focused, list))
        return;
    list.animateTo(targetOffset(list.offset(), 0, list.maxOffset()), kAnimationMs);
    m_lastScrollMs = now;
    event->accept();
}
