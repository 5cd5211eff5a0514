/*
 * Builds the shared easing curves once, on first use, and returns copies, so a caller changing its
 * curve leaves the others untouched.
 */
#include "widgets/motion_curves.h"

#include <QPointF>

namespace MotionCurves {
namespace {
QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // An easing spline must end at (1, 1).
    curve.addCubicBezierSegment(c1, c2, QPointF(1.0, 1.0));
    return curve;
}
} // namespace

QEasingCurve easeOut()
{
    static const QEasingCurve curve = bezier({0.0, 0.0}, {0.58, 1.0});
    return curve;
}

QEasingCurve easeInOut()
{
    static const QEasingCurve curve = bezier({0.42, 0.0}, {0.58, 1.0});
    return curve;
}
} // namespace MotionCurves
