#pragma once

#include "widgets/focus/focus_direction.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

// Moves keyboard focus with the arrow keys to the nearest focusable item in the pressed
// direction, which Qt Quick does not do by itself. Used from QML as an attached object:
//
//   DirectionalFocus.enabled: true   on an item makes it a traversal group: arrow presses
//                                    (and their auto-repeats) that no item on the way
//                                    from the focused item up to the group accepted move
//                                    focus among the group's focusable descendants.
//   DirectionalFocus.skip: true      keeps traversal from ever landing on an item.
//   DirectionalFocus.dialog: true    marks an item laid over the page as a dialog or sheet
//                                    (a Popup is one without it): see below.
//
// Focusable means visible, enabled, with a size, and taking focus by keyboard
// (`activeFocusOnTab`, which Controls set from their focus policy). The newly focused
// item is scrolled into view in every scrolling view around it. Focus moves with the
// Tab reason, so views show their keyboard highlight. A ListView or GridView that focus
// enters inside a group gives up its own arrow-key navigation.
//
// A remote cannot be trapped, so in a window with a group:
// - An open popup (Popup, Dialog) is a group of its own: arrows move among its controls
//   and never out of it, and the remote's Back key closes it wherever Escape does.
// - In TV mode a choice (ComboBox) is passed over like a button: arrows move on, the
//   select key opens its list, and its value changes only in the list.
// - Focus resting on no control (a page, a scope) is no dead end: the first arrow press
//   goes to the first control in reading order.
// - A dialog gives the keyboard back to the control that opened it. The control that had
//   the focus when focus entered a dialog (a Popup, or an item marked `dialog`) is its
//   opener; once the dialog closes (a popup's focus falls on no control, a marked item is
//   hidden or destroyed with the focus inside it or dropped from it onto no control), the
//   opener gets the focus back, as it had it (a Control's focus reason is kept). A dialog
//   opened from another dialog falls back on the outer one's opener when its own is gone
//   with the outer dialog; when every opener is gone (a deleted row, a popped page), the
//   page the first opener stood on (else the page now on top of its stack) gets its first
//   control. Focus moved away deliberately while the dialog closes stays where it was put.
class DirectionalFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DirectionalFocus is an attached property")
    QML_ATTACHED(DirectionalFocus)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool skip READ skip WRITE setSkip NOTIFY skipChanged)
    Q_PROPERTY(bool dialog READ isDialog WRITE setDialog NOTIFY dialogChanged)

public:
    explicit DirectionalFocus(QObject *parent = nullptr);
    static DirectionalFocus *qmlAttachedProperties(QObject *object);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool skip() const { return m_skip; }
    void setSkip(bool skip);
    bool isDialog() const { return m_dialog; }
    void setDialog(bool dialog);

    // A page that has just opened: unless a control inside `scope` already has focus, the
    // control that asks for it (`autofocus: true`) gets it, else the first one in reading
    // order. Returns whether a control of `scope` has focus afterwards.
    Q_INVOKABLE bool focusFirstControl(QQuickItem *scope);

    // True when `item` carries `DirectionalFocus.skip: true`.
    static bool isSkipped(const QQuickItem *item);
    // The dialog `item` lies in: its nearest ancestor (or itself) that is a popup's item
    // or carries `DirectionalFocus.dialog: true`; null on a page.
    static QQuickItem *dialogOf(QQuickItem *item);
    // The control a page opening (or a page given back the focus) starts on: the one inside
    // `scope` that asks for it (`autofocus: true`), else the first in reading order.
    static QQuickItem *firstControl(QQuickItem *scope);
    // The traversal group of `item`: its nearest ancestor (or itself) with
    // `DirectionalFocus.enabled` or that is a popup, else the root of its window's items.
    static QQuickItem *groupOf(QQuickItem *item);
    // Every item of `group` that traversal can land on, in tree order.
    static QList<QQuickItem *> focusableItems(QQuickItem *group);
    // The item of `group` an arrow press starts from when no control has focus: the first
    // in reading order among those in the window's view (among all when none is).
    static QQuickItem *firstFocusable(QQuickItem *group);
    // One step from `from` in `direction` inside its group, as an arrow press would do.
    // Returns false when nothing lies that way (focus stays).
    static bool moveFocus(QQuickItem *from, FocusDirection direction);
    // Scrolls every scrolling view around `item` just enough to show it whole.
    static void ensureVisible(QQuickItem *item);
    // Whether the window's focus is on a control (an item that takes focus by keyboard),
    // not on a page, a scope or nothing.
    static bool controlHasFocus(const QQuickWindow *window);

    static std::optional<FocusDirection> directionForKey(int key);

signals:
    void enabledChanged();
    void skipChanged();
    void dialogChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow(QQuickWindow *window);
    void adoptFocused();
    bool arrowInGroup(QQuickItem *group, const QKeyEvent *key);
    bool choiceKey(QQuickItem *choice, QEvent::Type type, const QKeyEvent *key);

    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_focusConnection;
    int m_openingKey = 0; // the select key that opened a choice's list, until released
    bool m_enabled = false;
    bool m_skip = false;
    bool m_dialog = false;
};
