#pragma once

#include <QEasingCurve>

// The animation curves of the application's views, shared by C++ and QML (through
// `Theme.easeOut` and `BrandClock.easeInOut`).
namespace MotionCurves {
// Fast start, slow end: cubic Bézier (0, 0) (0.58, 1).
QEasingCurve easeOut();
// Slow start and end: cubic Bézier (0.42, 0) (0.58, 1).
QEasingCurve easeInOut();
} // namespace MotionCurves
