#include "screens/device_gate_model.h"

#include "platform/async.h"
#include "services/device_guard_service.h"

using namespace Qt::StringLiterals;

DeviceGateModel::DeviceGateModel(QObject *parent) : DeviceGateModel(DeviceGuardService::instance(), parent) {}

DeviceGateModel::DeviceGateModel(DeviceGuardService *guard, QObject *parent) : QObject(parent), m_guard(guard)
{
    if (!m_guard)
        return;
    connect(m_guard, &DeviceGuardService::gateStateChanged, this, &DeviceGateModel::allowedChanged);
    startDetached(m_guard->onSessionActive(), u"DeviceGuard: "_s);
}

DeviceGateModel::~DeviceGateModel() = default;

bool DeviceGateModel::allowed() const
{
    // Without a guard nothing could ever let the gate open; it must not block for ever.
    return !m_guard || m_guard->gateState() == DeviceGateState::allowed;
}
