#pragma once

#include <QObject>
#include <optional>

// The hinge angle of a folding device, in degrees, for the fold posture. Nothing on the
// desktop reports one, so it stays unknown for the whole run.
class HingeAngleService : public QObject {
    Q_OBJECT
public:
    HingeAngleService() = default;

    std::optional<double> angle() const { return m_angle; }

signals:
    void angleChanged();

private:
    std::optional<double> m_angle;
};
