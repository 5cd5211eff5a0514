#pragma once

#include <QStringList>

class QQuickItem;

// The shown texts under `item` that are drawn against the far (right) end of their box: in a
// screen laid out left to right, an Arabic text left to align itself by its script goes
// there, away from the icon, badge or button it belongs to.
QStringList farEndTexts(const QQuickItem *item);
