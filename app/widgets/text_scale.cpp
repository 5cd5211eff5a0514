/*
 * Derives a text scale from the primary screen's logical DPI and, as a separate step, limits a
 * factor to the supported range: 120 DPI gives 1.25, while 144 DPI gives 1.5, which clamps to 1.3.
 */
#include "widgets/text_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kMinTextScale = 1.0;
constexpr double kMaxTextScale = 1.3;
constexpr double kUnscaledDpi = 96.0;
} // namespace

double clampTextScale(double platformFactor)
{
    // Tested first because NaN would pass through std::clamp unchanged; infinity also ends at 1.0,
    // not at the maximum.
    if (!std::isfinite(platformFactor))
        return kMinTextScale;
    return std::clamp(platformFactor, kMinTextScale, kMaxTextScale);
}

double platformTextScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || screen->logicalDotsPerInchY() <= 0)
        return 1.0;
    return screen->logicalDotsPerInchY() / kUnscaledDpi;
}
