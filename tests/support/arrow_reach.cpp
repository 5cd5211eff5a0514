#include "support/arrow_reach.h"

#include "support/qml_scene.h"
#include "widgets/focus/directional_focus.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

QList<QQuickItem *> arrowReach(QmlScene &scene, QQuickItem *start)
{
    QList<QPointer<QQuickItem>> found{start};
    for (qsizetype i = 0; i < found.size(); ++i) {
        for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
            QQuickItem *from = found.at(i);
            if (!from)
                break;
            from->forceActiveFocus(Qt::TabFocusReason);
            scene.settle();
            scene.tap(key);
            scene.settle();
            QQuickItem *now = scene.focusItem();
            if (now && !found.contains(now))
                found.append(now);
        }
    }
    QList<QQuickItem *> reached;
    for (const QPointer<QQuickItem> &item : std::as_const(found)) {
        if (item)
            reached.append(item);
    }
    return reached;
}

QStringList unreachedByArrows(QmlScene &scene, QQuickItem *group, QQuickItem *start)
{
    const QList<QQuickItem *> reached = arrowReach(scene, start);
    QStringList missing;
    const QList<QQuickItem *> controls = DirectionalFocus::focusableItems(group);
    for (QQuickItem *control : controls) {
        if (reached.contains(control))
            continue;
        QString name = control->objectName();
        if (name.isEmpty()) {
            if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control))
                name = accessible->text(QAccessible::Name);
        }
        if (name.isEmpty())
            name = QString::fromLatin1(control->metaObject()->className());
        missing.append(name);
    }
    return missing;
}
