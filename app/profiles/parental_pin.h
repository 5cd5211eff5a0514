#pragma once

#include "profiles/pin_security.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class Clock;

// The device's parental PIN: four digits, stored hashed in the settings key
// `parental_pin_hash`; its checks share the PinSecurity scope "parental" (five misses lock it
// for 60 s), whichever dialog makes them.
class ParentalPin {
public:
    static constexpr auto kScope = "parental";

    ParentalPin(std::shared_ptr<Box> settings, PinSecurity::ChecksInProgress &running, const Clock &clock);

    // Whether a parental PIN is set.
    bool hasPin() const;
    // The stored value (a hash, or an older plain or SHA-256 form); empty when none.
    QString stored() const;

    // Hashes the PIN and stores it, replacing any earlier one.
    QCoro::Task<void> savePin(QString pin);

    // The typed text trimmed, when it is exactly four decimal digits.
    static std::optional<QString> fourDigits(const QString &typed);

    enum class Result { match, miss, blocked };
    // Checks a PIN against the stored one (also the older forms). A match of an older form
    // stores the PIN hashed in its place. `blocked` after a miss that started a lock-out
    // and during one. No PIN set: always a match.
    QCoro::Task<Result> check(QString pin);

    bool isBlocked() const;

private:
    std::shared_ptr<Box> m_settings;
    PinSecurity::ChecksInProgress &m_running;
    const Clock &m_clock;
};
