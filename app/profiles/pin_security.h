#pragma once

#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class Clock;

// Salted PBKDF2 hashes of profile and parental PINs, their checking, and a per-scope
// lock-out after five misses kept in the settings box ("pin_attempts_<scope>_count" and
// "pin_attempts_<scope>_until"). A scope is a profile id or "parental".
namespace PinSecurity {

inline constexpr auto kHashPrefix = "pbkdf2-sha256:";

// "pbkdf2-sha256:<salt>:<key>" with 16 random salt bytes and a 32-byte key, in a worker.
QCoro::Task<QString> hash(QString pin);

// Whether `pin` matches `stored`, in a worker. A stored value without the hash prefix is a
// legacy value: the plain PIN, or with `legacyHash` its lower-case hex SHA-256.
QCoro::Task<bool> matches(QString pin, QString stored, bool legacyHash = false);

// Checks an entered PIN and records the attempt. False for a wrong PIN, during a lock-out
// (nothing is counted or hashed) and while another check of the same scope runs.
// Every fifth consecutive miss locks the scope for 60 s; a match clears both keys.
// `running` holds the scopes whose check runs; one set per settings box (the context
// keeps the application's), touched on the UI thread only.
using ChecksInProgress = QSet<QString>;
QCoro::Task<bool> check(QString pin, QString stored, Box &settings, QString scope, ChecksInProgress &running,
                        bool legacyHash, const Clock &clock);
QCoro::Task<bool> check(QString pin, QString stored, Box &settings, QString scope, ChecksInProgress &running,
                        bool legacyHash = false);

// True while the scope's lock-out lasts at `nowMs` (the system time when not given).
bool isBlocked(Box &settings, const QString &scope, std::optional<qint64> nowMs = std::nullopt);

// Hashes every plain PIN in the settings key `profiles` (written back only when one
// changed) and deletes `current_profile`, so no profile is current after start-up.
QCoro::Task<void> migrateProfiles(Box &settings);

// The blocking halves of `hash` and `matches`, for code that already runs in a worker.
QString hashBlocking(const QString &pin);
bool matchesBlocking(const QString &pin, const QString &stored, bool legacyHash);

} // namespace PinSecurity
