/*
 * Reduces the reported display features and an optional hinge angle to at most one rectangle, from
 * which the tabletop answer is read.
 */
#include "layout/fold_posture.h"

namespace {
constexpr double kNearlyClosedBelowDegrees = 160;

bool isHingeOrFold(const DisplayFeature &feature)
{
    return feature.type == DisplayFeature::Type::hinge || feature.type == DisplayFeature::Type::fold;
}
} // namespace

const FoldPosture &FoldPosture::none()
{
    static const FoldPosture value;
    return value;
}

FoldPosture FoldPosture::of(const QList<DisplayFeature> &features, std::optional<double> hingeAngle)
{
    // Without an angle only a half-opened state can select a feature; 159 degrees counts as nearly
    // closed, exactly 160 does not.
    const bool nearlyClosed = hingeAngle && *hingeAngle < kNearlyClosedBelowDegrees;
    for (const DisplayFeature &feature : features) {
        if (!isHingeOrFold(feature))
            continue;
        if (nearlyClosed || feature.state == DisplayFeature::State::halfOpened)
            return FoldPosture(feature.bounds);
    }
    return none();
}

FoldPosture FoldPosture::of(std::optional<double> hingeAngle) { return of({}, hingeAngle); }

// A square rectangle is not tabletop.
bool FoldPosture::tabletop() const { return m_bounds && m_bounds->width() > m_bounds->height(); }
