/*
 * Decides on monotonic time whether a player screen may open; `accepted` sets the stamp `mayPush`
 * measures from.
 */
#include "playback/player_launch_gate.h"

#include "platform/clock.h"

bool PlayerLaunchGate::mayPush(bool lastPlayerActive) const
{
    const qint64 now = m_clock.monotonicMs();
    if (m_lastPushAt && now - *m_lastPushAt < kMinimumIntervalMs)
        return false;
    return !lastPlayerActive;
}

void PlayerLaunchGate::accepted()
{
    m_lastPushAt = m_clock.monotonicMs();
}
