#include "account/device_guard_service.h"

DeviceGuardService::DeviceGuardService(std::function<QString()> currentUserId, std::function<void()> onNewSession,
                                       QObject *parent)
    : QObject(parent), m_currentUserId(std::move(currentUserId)), m_onNewSession(std::move(onNewSession))
{
}

DeviceGuardService::~DeviceGuardService() = default;

QCoro::Task<void> DeviceGuardService::onSessionActive()
{
    const QString userId = m_currentUserId ? m_currentUserId() : QString();
    if (userId.isEmpty())
        co_return;
    if (userId == m_lastUserId && m_state == DeviceGateState::allowed)
        co_return;
    const bool fresh = userId != m_lastUserId;
    m_lastUserId = userId;
    if (fresh && m_onNewSession)
        m_onNewSession();
    setState(DeviceGateState::allowed);
}

void DeviceGuardService::onAppPaused() {}

void DeviceGuardService::onAppResumed() {}

void DeviceGuardService::setState(DeviceGateState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit gateStateChanged();
}
