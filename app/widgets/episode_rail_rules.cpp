#include "widgets/episode_rail_rules.h"

#include "widgets/focus/safe_scroll_offset.h"

#include <QtGlobal>
#include <cmath>

using namespace Qt::StringLiterals;

namespace EpisodeRailLayout {

double offsetFor(int position, double viewportWidth)
{
    return safeScrollOffset(position * kStride - (viewportWidth - kCardWidth) / 2);
}

double scrollTarget(int position, double viewportWidth, double maxExtent)
{
    // A strip with nothing to scroll has no usable maximum: it stays where it starts
    // rather than taking the unlimited offset.
    if (!std::isfinite(maxExtent) || maxExtent <= 0)
        return 0;
    return safeScrollOffset(offsetFor(position, viewportWidth), maxExtent);
}

int clampIndex(int index, int count) { return qBound(0, index, qMax(0, count - 1)); }

int barPercent(double progress, bool watched)
{
    if (watched)
        return 100;
    if (!std::isfinite(progress))
        return 0;
    return int(qBound(0.0, std::round(progress * 100), 100.0));
}

QString cardTitle(const QString &label, const QString &title)
{
    return title.isEmpty() ? label : label + u" · "_s + title;
}

} // namespace EpisodeRailLayout
