#pragma once

#include <QtGlobal>
#include <optional>

class Clock;

// Guards the opening of player screens against double opens from double clicks and
// repeated remote-control presses: a push within 800 ms of the last accepted one, or while
// the last player screen is still open or closing, is refused. A refused push does not
// restart the 800 ms, so a burst is measured from the push that was accepted.
class PlayerLaunchGate {
public:
    static constexpr qint64 kMinimumIntervalMs = 800;

    explicit PlayerLaunchGate(const Clock &clock) : m_clock(clock) {}

    // Whether a push may go ahead now, given whether the last player screen is still on
    // the navigator.
    bool mayPush(bool lastPlayerActive) const;
    // A push went ahead now.
    void accepted();

private:
    const Clock &m_clock;
    std::optional<qint64> m_lastPushAt; // monotonic ms
};
