#include "support/arrow_reach.h"

#include "support/qml_scene.h"
#include "widgets/focus/directional_focus.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

QString controlName(QQuickItem *control)
{
    QString name = control->objectName();
    if (name.isEmpty()) {
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control))
            name = accessible->text(QAccessible::Name);
    }
    if (name.isEmpty())
        name = QString::fromLatin1(control->metaObject()->className());
    return name;
}

struct Reach {
    QList<QQuickItem *> alive;
    // Names of reached controls that are gone since: a list view drops the delegates that
    // scroll far out of sight and makes new ones when they come back.
    QStringList gone;
};

Reach reachFrom(QmlScene &scene, QQuickItem *start)
{
    QList<QPointer<QQuickItem>> found{start};
    QStringList names{controlName(start)};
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
            if (now && !found.contains(now)) {
                found.append(now);
                names.append(controlName(now));
            }
        }
    }
    Reach reach;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (found.at(i))
            reach.alive.append(found.at(i));
        else
            reach.gone.append(names.at(i));
    }
    return reach;
}

} // namespace

QList<QQuickItem *> arrowReach(QmlScene &scene, QQuickItem *start) { return reachFrom(scene, start).alive; }

QStringList unreachedByArrows(QmlScene &scene, QQuickItem *group, QQuickItem *start)
{
    const Reach reach = reachFrom(scene, start);
    QStringList missing;
    const QList<QQuickItem *> controls = DirectionalFocus::focusableItems(group);
    for (QQuickItem *control : controls) {
        // A control made anew in place of a reached one that its list dropped counts as reached.
        if (reach.alive.contains(control) || reach.gone.contains(controlName(control)))
            continue;
        missing.append(controlName(control));
    }
    return missing;
}
