#pragma once

#include <QList>
#include <QRectF>
#include <optional>

// A hinge, fold or cut-out that a folding display reports, in the view's logical pixels.
struct DisplayFeature {
    enum class Type { unknown, fold, hinge, cutout };
    enum class State { unknown, flat, halfOpened };

    Type type = Type::unknown;
    State state = State::unknown;
    QRectF bounds;
};

// Whether the device stands half folded with a horizontal hinge (tabletop posture), for
// the player's layout.
class FoldPosture {
public:
    FoldPosture() = default;
    explicit FoldPosture(QRectF bounds) : m_bounds(bounds) { }

    // The shared value for "no fold".
    static const FoldPosture &none();

    // Picks the first hinge or fold in the half-opened posture; when the hinge angle
    // (degrees) says the device is nearly closed, the first hinge or fold whatever its state.
    static FoldPosture of(const QList<DisplayFeature> &features, std::optional<double> hingeAngle);
    // The desktop reports no display features, so this is always `none()` here.
    static FoldPosture of(std::optional<double> hingeAngle);

    const std::optional<QRectF> &bounds() const { return m_bounds; }
    // True when the chosen hinge runs horizontally (wider than tall).
    bool tabletop() const;

    bool operator==(const FoldPosture &) const = default;

private:
    std::optional<QRectF> m_bounds;
};
