/*
 * Registers this item with a toast service for as long as both exist and passes the service's
 * changes on as its own showing state. The service comes from setService or, failing that, from
 * the engine once the component is complete. Whether the layer is showing is asked of the service
 * each time, not stored here.
 */
#include "widgets/toast_host.h"

#include "widgets/toast_service.h"

#include <QQmlEngine>

ToastHost::ToastHost(QQuickItem *parent) : QQuickItem(parent) {}

void ToastHost::componentComplete()
{
    QQuickItem::componentComplete();
    // A service set before completion is kept.
    if (m_service)
        return;
    if (QQmlEngine *engine = qmlEngine(this))
        setService(engine->singletonInstance<ToastService *>(qmlTypeId("Tivalo", 1, 0, "ToastService")));
}

ToastHost::~ToastHost()
{
    // The QPointer is null if the service was destroyed first.
    if (m_service)
        m_service->removeHost(this);
}

bool ToastHost::showing() const { return m_service && m_service->host() == this; }

void ToastHost::setService(ToastService *service)
{
    if (m_service) {
        // Disconnected before removeHost, which may remove the current toast and emit
        // toastChanged; the switch is announced once, at the end.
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
