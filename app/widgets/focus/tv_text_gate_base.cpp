#include "widgets/focus/tv_text_gate_base.h"

#include "app_context.h"
#include "widgets/focus/directional_focus.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqml.h>

namespace {
bool isGateSelectKey(int key)
{
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

TvTextGateBase::TvTextGateBase(QQuickItem *parent) : QQuickItem(parent) {}

void TvTextGateBase::setTvMode(bool tvMode)
{
    m_tvModeGiven = true;
    if (m_tvMode == tvMode)
        return;
    m_tvMode = tvMode;
    applyMode();
    emit tvModeChanged();
    emit focusStateChanged();
}

void TvTextGateBase::setAutofocus(bool autofocus)
{
    if (m_autofocus == autofocus)
        return;
    m_autofocus = autofocus;
    emit autofocusChanged();
}

void TvTextGateBase::setField(QQuickItem *field)
{
    if (m_field == field)
        return;
    if (m_field) {
        m_field->removeEventFilter(this);
        disconnect(m_field, nullptr, this, nullptr);
    }
    m_field = field;
    if (m_field) {
        m_field->installEventFilter(this);
        connect(m_field, &QQuickItem::activeFocusChanged, this, &TvTextGateBase::focusStateChanged);
    }
    applyMode();
    emit fieldChanged();
    emit focusStateChanged();
}

bool TvTextGateBase::fieldFocused() const { return m_field && m_field->hasActiveFocus(); }

void TvTextGateBase::applyMode()
{
    // In TV mode the gate takes the focus that arrow keys bring, and traversal passes
    // over the field inside it.
    setActiveFocusOnTab(m_tvMode);
    if (m_field) {
        auto *attached = qobject_cast<DirectionalFocus *>(qmlAttachedPropertiesObject<DirectionalFocus>(m_field, true));
        if (attached)
            attached->setSkip(m_tvMode);
    }
}

void TvTextGateBase::componentComplete()
{
    QQuickItem::componentComplete();
    if (!m_tvModeGiven) {
        // The interface mode of the context of the engine that built the item.
        if (AppContext *context = AppContext::of(this))
            setTvMode(context->tvMode());
    }
    applyMode();
    if (!m_autofocus)
        return;
    QTimer::singleShot(0, this, [this] {
        QQuickWindow *w = window();
        if (!w || !isVisible())
            return;
        QQuickItem *current = w->activeFocusItem();
        if (current && current != w->contentItem())
            return;
        if (m_tvMode)
            forceActiveFocus(Qt::OtherFocusReason);
        else if (m_field)
            m_field->forceActiveFocus(Qt::OtherFocusReason);
    });
}

void TvTextGateBase::focusInEvent(QFocusEvent *event)
{
    QQuickItem::focusInEvent(event);
    m_outerFocused = true;
    emit focusStateChanged();
}

void TvTextGateBase::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    m_outerFocused = false;
    emit focusStateChanged();
}

void TvTextGateBase::keyPressEvent(QKeyEvent *event)
{
    // Reached when the gate itself has focus, or when a key went unaccepted by the field.
    const bool submitKey = m_fieldSelectKey && isGateSelectKey(event->key());
    m_fieldSelectKey = false;
    if (submitKey) {
        // The select key that submitted the field, passed on by it: not a request to enter
        // the field again. A field that gave its focus up hands it back to the gate.
        if (fieldFocused()) {
            event->ignore();
            return;
        }
        QQuickItem *focused = window() ? window()->activeFocusItem() : nullptr;
        if (!focused || focused == this || focused->isAncestorOf(this))
            forceActiveFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    if (m_tvMode && !event->isAutoRepeat() && !fieldFocused() && isGateSelectKey(event->key()) && m_field) {
        m_field->forceActiveFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    event->ignore();
}

bool TvTextGateBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || !m_tvMode || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!key->isAutoRepeat() && isGateSelectKey(key->key()) && fieldFocused()) {
        // A text field submits on this key and passes it on to its parents, so the gate
        // would read it as a select press. Marked here; the mark lasts for this delivery.
        m_fieldSelectKey = true;
        QTimer::singleShot(0, this, [this] { m_fieldSelectKey = false; });
        return false;
    }
    if (key->isAutoRepeat() || (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) || !fieldFocused())
        return false;
    // Leave the field for the gate, then take one step from the gate once the focus
    // change has settled, as if the arrow had been pressed on the gate.
    const FocusDirection direction = key->key() == Qt::Key_Up ? FocusDirection::Up : FocusDirection::Down;
    forceActiveFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, [this, direction] {
        if (window() && hasActiveFocus())
            DirectionalFocus::moveFocus(this, direction);
    });
    return true;
}
