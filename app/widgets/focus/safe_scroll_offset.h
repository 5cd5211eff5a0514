#pragma once

#include <optional>

// Clamps a scroll target into a range a scrolling view accepts: a non-finite or
// negative value becomes 0, and a value past a usable `max` (finite and positive)
// becomes `max`. A missing or unusable `max` leaves the value as it is.
double safeScrollOffset(double value, std::optional<double> max = std::nullopt);
