#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class ToastService;

// The layer a toast is shown on. The application frame lays one over the navigator;
// `showing` tells the view when the current toast belongs to this layer.
class ToastHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)

public:
    explicit ToastHost(QQuickItem *parent = nullptr);
    ~ToastHost() override;

    bool showing() const;
    // Tests attach the layer to their own service; by default it is the `ToastService`
    // singleton of the engine that creates it.
    void setService(ToastService *service);

protected:
    void componentComplete() override;

signals:
    void showingChanged();

private:
    QPointer<ToastService> m_service;
    QMetaObject::Connection m_connection;
};
