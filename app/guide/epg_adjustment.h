#pragma once

#include <QString>
#include <optional>

// The user's correction of one playlist channel's guide: the guide channel picked by hand
// (none: the matched one) and a shift of its programmes.
struct EpgAdjustment {
    static constexpr int kMaxShiftMinutes = 1440;

    std::optional<QString> channel;
    int minutes = 0; // -kMaxShiftMinutes..kMaxShiftMinutes

    bool isValid() const { return minutes >= -kMaxShiftMinutes && minutes <= kMaxShiftMinutes; }
    bool operator==(const EpgAdjustment &) const = default;
};
