#pragma once

#include "widgets/focus/focus_direction.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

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

    // True when `item` carries `DirectionalFocus.skip: true`.
    static bool isSkipped(const QQuickItem *item);
    // The traversal group of `item`: its nearest ancestor (or itself) with
    // `DirectionalFocus.enabled`, else the root of its window's items.
    static QQuickItem *groupOf(QQuickItem *item);
    // Every item of `group` that traversal can land on, in tree order.
    static QList<QQuickItem *> focusableItems(QQuickItem *group);
    // One step from `from` in `direction` inside its group, as an arrow press would do.
    // Returns false when nothing lies that way (focus stays).
    static bool moveFocus(QQuickItem *from, FocusDirection direction);
    // Scrolls every scrolling view around `item` just enough to show it whole.
    static void ensureVisible(QQuickItem *item);

    static std::optional<FocusDirection> directionForKey(int key);

signals:
    void enabledChanged();
    void skipChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow(QQuickWindow *window);
    void adoptViews();

    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_focusConnection;
    bool m_enabled = false;
    bool m_skip = false;
};
