/*
 * Turns one monotonic start time into phases and positions for the loading animations. Engines
 * with a context share its clock, while others get one of their own. The result of phase() is what
 * pulse() and segmentLeft() expect.
 */
#include "widgets/brand/brand_clock.h"

#include "app_context.h"
#include "platform/clock.h"
#include "widgets/motion_curves.h"

#include <QJSEngine>
#include <cmath>
#include <numbers>

BrandClock::BrandClock(const Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_startMs(clock.monotonicMs())
{
}

BrandClock *BrandClock::create(QQmlEngine *engine, QJSEngine *)
{
    if (AppContext *context = AppContext::attachedTo(engine)) {
        // Without this the engine could delete the clock that the context still hands out.
        QJSEngine::setObjectOwnership(&context->brandClock(), QJSEngine::CppOwnership);
        return &context->brandClock();
    }
    // An engine without a context (a view shown on its own) gets a clock of its own.
    return new BrandClock(Clock::system());
}

qint64 BrandClock::elapsedMs() const { return m_clock.monotonicMs() - m_startMs; }

double BrandClock::phase(int periodMs) const
{
    if (periodMs <= 0)
        return 0;
    return double(elapsedMs() % periodMs) / periodMs;
}

double BrandClock::pulse(double phase) { return (1 - std::cos(2 * std::numbers::pi * phase)) / 2; }

double BrandClock::easeInOut(double t) { return MotionCurves::easeInOut().valueForProgress(t); }

double BrandClock::segmentLeft(double phase, double barWidth)
{
    const double eased = easeInOut(phase);
    // For a bar 100 wide, eased 0 gives -36, 0.5 gives 32 (the segment centred) and 1 gives 100.
    return -kSegmentFraction * barWidth + eased * (1 + kSegmentFraction) * barWidth;
}
