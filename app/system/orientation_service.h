#pragma once

#include <QSizeF>
#include <qcoro/qcorotask.h>

// Landscape lock while the player is open on a small screen. A desktop window has no
// orientation to lock, so the requests complete at once and change nothing.
class OrientationService {
public:
    static QCoro::Task<void> enterPlayer();
    static QCoro::Task<void> exitPlayer();
    // True when the shorter side (logical pixels) is below 600: a screen worth locking.
    static bool lockable(QSizeF size);
};
