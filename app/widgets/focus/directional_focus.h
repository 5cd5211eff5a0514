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
class DirectionalFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DirectionalFocus is an attached property")
    QML_ATTACHED(DirectionalFocus)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool skip READ skip WRITE setSkip NOTIFY skipChanged)

public:
    explicit DirectionalFocus(QObject *parent = nullptr);
    static DirectionalFocus *qmlAttachedProperties(QObject *object);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool skip() const { return m_skip; }
    void setSkip(bool skip);

    // A page that has just opened: unless a control inside `scope` already has focus, the
    // control that asks for it (`autofocus: true`) gets it, else the first one in reading
    // order. Returns whether a control of `scope` has focus afterwards.
    Q_INVOKABLE bool focusFirstControl(QQuickItem *scope);

    // True when `item` carries `DirectionalFocus.skip: true`.
    static bool isSkipped(const QQuickItem *item);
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
};
