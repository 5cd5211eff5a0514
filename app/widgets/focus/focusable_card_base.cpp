#include "widgets/focus/focusable_card_base.h"

#include "app_context.h"
#include "platform/clock.h"
#include "widgets/active_notifier.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickWindow>
#include <QTimer>

namespace {
bool isSelectKey(int key)
{
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}
// When the select key was last let go in a window, on any of its cards: the release and the
// repeat's press that follows it can land on two cards when the focus moves in between.
constexpr auto kSelectReleaseProperty = "_tivaloSelectReleaseMs";
} // namespace

FocusableCardBase::FocusableCardBase(QQuickItem *parent)
    : QQuickItem(parent), m_scheduler(&Scheduler::system())
{
    setActiveFocusOnTab(true);
    // The right button opens what a long press opens (a card's action sheet).
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptTouchEvents(false); // touches arrive as mouse presses
}

FocusableCardBase::~FocusableCardBase()
{
    cancelHoldTimer();
    cancelMouseHold();
}

void FocusableCardBase::changeState(const std::function<void()> &change)
{
    change();
    if (m_activeNotifier)
        m_activeNotifier->setValue(active());
    emit stateChanged();
}

void FocusableCardBase::setTvMode(bool tvMode)
{
    m_tvModeGiven = true;
    if (m_tvMode != tvMode)
        changeState([&] { m_tvMode = tvMode; });
}

void FocusableCardBase::setAutofocus(bool autofocus)
{
    if (m_autofocus == autofocus)
        return;
    m_autofocus = autofocus;
    emit autofocusChanged();
}

void FocusableCardBase::setTvRedTint(bool tint)
{
    if (m_tvRedTint != tint)
        changeState([&] { m_tvRedTint = tint; });
}

void FocusableCardBase::setHoverHighlight(bool highlight)
{
    if (m_hoverHighlight == highlight)
        return;
    setAcceptHoverEvents(highlight);
    changeState([&] {
        m_hoverHighlight = highlight;
        if (!highlight)
            m_hovered = false;
    });
}

void FocusableCardBase::setActiveNotifier(ActiveNotifier *notifier)
{
    if (m_activeNotifier != notifier)
        changeState([&] { m_activeNotifier = notifier; });
}

void FocusableCardBase::setScheduler(Scheduler *scheduler)
{
    cancelHoldTimer();
    cancelMouseHold();
    m_scheduler = scheduler ? scheduler : &Scheduler::system();
}

bool FocusableCardBase::keyboardFocused() const { return m_focused && !m_tvMode && m_keyboardFocus; }

bool FocusableCardBase::active() const
{
    const bool hoverActive = m_hoverHighlight && !m_tvMode && m_hovered;
    return (m_focused && m_tvMode) || hoverActive || keyboardFocused();
}

bool FocusableCardBase::showsTint() const { return !m_activeNotifier && m_focused && m_tvMode && m_tvRedTint; }

bool FocusableCardBase::showsFrame() const { return !m_activeNotifier && active(); }

bool FocusableCardBase::hasLongPress() const
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&FocusableCardBase::longPress);
    return isSignalConnected(signal);
}

void FocusableCardBase::componentComplete()
{
    QQuickItem::componentComplete();
    if (!m_tvModeGiven) {
        // The interface mode of the context of the engine that built the item.
        if (AppContext *context = AppContext::of(this))
            setTvMode(context->tvMode());
    }
    if (!m_autofocus)
        return;
    // Like a page's first focus: granted only when nothing else has taken focus by the
    // time the page has been built.
    QTimer::singleShot(0, this, [this] {
        QQuickWindow *w = window();
        if (!w || !isVisible())
            return;
        QQuickItem *current = w->activeFocusItem();
        if (!current || current == w->contentItem())
            forceActiveFocus(Qt::OtherFocusReason);
    });
}

void FocusableCardBase::cancelHoldTimer()
{
    if (m_holdTimer)
        m_scheduler->cancel(m_holdTimer);
    m_holdTimer = 0;
}

void FocusableCardBase::cancelMouseHold()
{
    if (m_mouseTimer)
        m_scheduler->cancel(m_mouseTimer);
    m_mouseTimer = 0;
}

void FocusableCardBase::keyPressEvent(QKeyEvent *event)
{
    // The keyboard's context-menu keys (Menu, Shift+F10) open what a long press opens, so a
    // card's actions are reachable without a mouse on the desktop too.
    const bool menuKey = event->key() == Qt::Key_Menu
                         || (event->key() == Qt::Key_F10 && event->modifiers().testFlag(Qt::ShiftModifier));
    if (menuKey && hasLongPress()) {
        event->accept();
        if (!event->isAutoRepeat())
            emit longPress();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        // The keyboard's other activation key, in either mode.
        event->accept();
        if (!event->isAutoRepeat())
            emit tap();
        return;
    }
    if (!isSelectKey(event->key())) {
        event->ignore();
        return;
    }
    event->accept();
    if (!m_tvMode) {
        // The desktop activation: Enter acts at once, and holding it does not repeat.
        if (!event->isAutoRepeat())
            emit tap();
        return;
    }
    if (event->isAutoRepeat())
        return; // a held remote key repeats; it neither taps nor restarts the hold
    if (const QVariant released = window() ? window()->property(kSelectReleaseProperty) : QVariant(); released.isValid()) {
        const qint64 since = m_scheduler->clock().monotonicMs() - released.toLongLong();
        if (since >= 0 && since < kRepeatGapMs)
            return;
    }
    m_holdDown = true;
    m_holdFired = false;
    cancelHoldTimer();
    m_holdTimer = m_scheduler->singleShot(kSelectHoldMs, this, [this] {
        m_holdTimer = 0;
        m_holdFired = true;
        emit longPress();
    });
}

void FocusableCardBase::keyReleaseEvent(QKeyEvent *event)
{
    if (!isSelectKey(event->key()) || !m_tvMode) {
        event->ignore();
        return;
    }
    event->accept();
    // Auto-repeat arrives as release and press pairs; only the real release ends a press.
    if (event->isAutoRepeat())
        return;
    if (window())
        window()->setProperty(kSelectReleaseProperty, m_scheduler->clock().monotonicMs());
    cancelHoldTimer();
    if (!m_holdDown)
        return;
    m_holdDown = false;
    if (!m_holdFired)
        emit tap();
}

void FocusableCardBase::focusInEvent(QFocusEvent *event)
{
    QQuickItem::focusInEvent(event);
    changeState([&] {
        m_focused = true;
        m_keyboardFocus = isKeyboardReason(event->reason());
    });
}

void FocusableCardBase::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    changeState([&] {
        m_focused = false;
        m_keyboardFocus = false;
    });
}

void FocusableCardBase::hoverEnterEvent(QHoverEvent *event)
{
    event->accept();
    changeState([&] { m_hovered = true; });
}

void FocusableCardBase::hoverLeaveEvent(QHoverEvent *event)
{
    event->accept();
    changeState([&] { m_hovered = false; });
}

void FocusableCardBase::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    emit pressedChanged();
}

void FocusableCardBase::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // Taken only by a card that has something to open; otherwise it goes on to whatever
        // lies under the card.
        if (!hasLongPress()) {
            event->ignore();
            return;
        }
        event->accept();
        cancelMouseHold();
        m_mouseHoldFired = true; // its release is no tap
        emit longPress();
        return;
    }
    event->accept();
    setPressed(true);
    m_mouseHoldFired = false;
    cancelMouseHold();
    if (hasLongPress()) {
        m_mouseTimer = m_scheduler->singleShot(kMouseLongPressMs, this, [this] {
            m_mouseTimer = 0;
            m_mouseHoldFired = true;
            emit longPress();
        });
    }
}

void FocusableCardBase::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::RightButton)
        return;
    const bool wasPressed = m_pressed;
    setPressed(false);
    cancelMouseHold();
    if (wasPressed && !m_mouseHoldFired && contains(event->position()))
        emit tap();
}

void FocusableCardBase::mouseUngrabEvent()
{
    // A flick of the list around the card took the press over.
    setPressed(false);
    cancelMouseHold();
}
