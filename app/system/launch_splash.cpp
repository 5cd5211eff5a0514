/*
 * Keeps a held flag and signals only when a hold ends.
 */
#include "system/launch_splash.h"


void LaunchSplash::hold() { m_held = true; }

void LaunchSplash::release()
{
    if (!m_held)
        return;
    m_held = false;
    Q_EMIT released();
}
