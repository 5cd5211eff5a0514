#pragma once

#include <QString>
#include <optional>

// What a failed try to open a stream ran into, as the player names it to the user while it
// is still connecting: the server refused, its name did not resolve, it answered with an
// HTTP error, it never answered, its TLS certificate was refused, or something else broke.
struct StreamFailure {
    enum class Kind : quint8 { refused, hostUnknown, httpError, noAnswer, certificate, other };
    Kind kind = Kind::other;
    int httpStatus = 0; // for httpError, when the line names it

    bool operator==(const StreamFailure &) const = default;

    // The failure a line of the player's log tells of, or none when it tells none.
    static std::optional<StreamFailure> fromLogLine(const QString &text);
};
