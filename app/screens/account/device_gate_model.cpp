#include "screens/account/device_gate_model.h"

#include "account/device_guard_service.h"
#include "app_context.h"
#include "platform/async/async.h"

using namespace Qt::StringLiterals;

DeviceGateModel::DeviceGateModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

DeviceGateModel::DeviceGateModel(DeviceGuardService *guard, QObject *parent) : QObject(parent) { attach(guard); }

void DeviceGateModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (context && context->hasUserState())
        attach(&context->deviceGuard());
    emit allowedChanged();
}

void DeviceGateModel::attach(DeviceGuardService *guard)
{
    m_guard = guard;
    if (!m_guard)
        return;
    connect(m_guard, &DeviceGuardService::gateStateChanged, this, &DeviceGateModel::allowedChanged);
    startDetached(m_guard->onSessionActive(), u"DeviceGuard: "_s);
}

DeviceGateModel::~DeviceGateModel() = default;

bool DeviceGateModel::allowed() const
{
    if (m_fromContext) // the guard comes with the context once the component is complete
        return false;
    // Without a guard nothing could ever let the gate open; it must not block for ever.
    return !m_guard || m_guard->gateState() == DeviceGateState::allowed;
}
