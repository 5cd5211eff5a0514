#pragma once

#include <QList>
#include <QStringList>

class QmlScene;
class QQuickItem;

// The controls a remote reaches from `start` with the four arrows alone: every control
// found is given the focus and each arrow is pressed on it in turn (through the window,
// so every key handler on the way takes part), until no new control turns up.
QList<QQuickItem *> arrowReach(QmlScene &scene, QQuickItem *start);

// The focusable controls of `group` (those directional focus can land on) that the arrows
// never reach from `start`, each named by its objectName, its accessible name or its type.
QStringList unreachedByArrows(QmlScene &scene, QQuickItem *group, QQuickItem *start);
