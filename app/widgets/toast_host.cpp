#include "widgets/toast_host.h"

#include "widgets/toast_service.h"

ToastHost::ToastHost(QQuickItem *parent) : QQuickItem(parent) { setService(&ToastService::instance()); }

ToastHost::~ToastHost()
{
    if (m_service)
        m_service->removeHost(this);
}

bool ToastHost::showing() const { return m_service && m_service->host() == this; }

void ToastHost::setService(ToastService *service)
{
    if (m_service) {
        disconnect(m_connection);
        m_service->removeHost(this);
    }
    m_service = service;
    if (m_service) {
        m_service->addHost(this);
        m_connection = connect(m_service, &ToastService::toastChanged, this, &ToastHost::showingChanged);
    }
    emit showingChanged();
}
