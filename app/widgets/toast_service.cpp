/*
 * Keeps a single current toast, the list of layers that can show one, and the timer that ends it.
 * A show call first removes the current toast, then looks for a layer from the caller's context,
 * and only then stores the new content and starts the timer. The timeout, the close call and the
 * removal of the showing layer all end in remove(), which leaves the service ready for the next
 * toast. Views learn of each step through toastChanged.
 */
#include "widgets/toast_service.h"

#include "app_context.h"
#include "platform/clock.h"
#include "widgets/theme.h"

#include <QJSEngine>
#include <QQuickItem>

using namespace Qt::StringLiterals;

ToastService::ToastService(Scheduler &scheduler, QObject *parent) : QObject(parent), m_scheduler(scheduler) {}

ToastService::~ToastService()
{
    // The pending callback captures this, so it must not outlive the service.
    if (m_timer)
        m_scheduler.cancel(m_timer);
}

ToastService *ToastService::create(QQmlEngine *engine, QJSEngine *)
{
    if (AppContext *context = AppContext::attachedTo(engine)) {
        QJSEngine::setObjectOwnership(&context->toasts(), QJSEngine::CppOwnership);
        return &context->toasts();
    }
    // An engine without a context (a view shown on its own) gets a service of its own.
    return new ToastService(Scheduler::system());
}

void ToastService::showSuccess(QObject *context, const QString &title, const QString &message)
{
    show(context, Kind::Success, title, message);
}

void ToastService::showError(QObject *context, const QString &title, const QString &message)
{
    show(context, Kind::Error, title, message);
}

void ToastService::showInfo(QObject *context, const QString &title, const QString &message)
{
    show(context, Kind::Info, title, message);
}

void ToastService::close() { remove(); }

QColor ToastService::accent() const
{
    switch (m_kind) {
    case Kind::Success:
        return Theme::greenAccent();
    case Kind::Error:
        return Theme::redAccent();
    case Kind::Info:
        return Theme::blueAccent();
    }
    return Theme::blueAccent();
}

QString ToastService::icon() const
{
    // Outlined marks in a circle: check, error, information.
    switch (m_kind) {
    case Kind::Success:
        return u"\ue92d"_s;
    case Kind::Error:
        return u"\ue001"_s;
    case Kind::Info:
        return u"\ue88f"_s;
    }
    return {};
}

void ToastService::addHost(QQuickItem *host)
{
    if (host && !m_hosts.contains(host))
        m_hosts.append(host);
}

void ToastService::removeHost(QQuickItem *host)
{
    m_hosts.removeAll(host);
    // A toast cannot stay without its layer, so it ends here; removing another layer leaves it
    // alone.
    if (host && m_host == host)
        remove();
}

// The outer loop climbs from the item itself, so the closest layer wins whatever the order of
// registration. In the second search the first registered match wins. A context that is null or
// not a QQuickItem yields no layer.
QQuickItem *ToastService::hostFor(QObject *context) const
{
    auto *item = qobject_cast<QQuickItem *>(context);
    if (!item)
        return nullptr;
    // The nearest layer around the context ...
    for (QQuickItem *up = item; up; up = up->parentItem()) {
        for (const QPointer<QQuickItem> &host : m_hosts) {
            if (host == up)
                return host;
        }
    }
    // ... else the layer that the context itself holds (the frame or its navigator).
    for (const QPointer<QQuickItem> &host : m_hosts) {
        // Entries whose item has been destroyed read as null and are skipped.
        if (host && item->isAncestorOf(host))
            return host;
    }
    return nullptr;
}

void ToastService::show(QObject *context, Kind kind, const QString &title, const QString &message)
{
    // Done before the layer is looked up, so the old toast goes even when the new one has nowhere
    // to appear. A replacement therefore emits toastChanged twice: once with shown false, once
    // with the new toast.
    remove();
    QQuickItem *host = hostFor(context);
    if (!host)
        return;
    m_host = host;
    m_kind = kind;
    m_title = title;
    m_message = message;
    m_shown = true;
    ++m_serial;
    m_timer = m_scheduler.singleShot(kShowMs, this, [this] {
        // This timer has already fired; zeroing its id keeps remove() from cancelling it.
        m_timer = 0;
        remove();
    });
    emit toastChanged();
}

void ToastService::remove()
{
    if (m_timer)
        m_scheduler.cancel(m_timer);
    m_timer = 0;
    if (!m_shown)
        return;
    // State is cleared before the signal, so a handler reading shown or host sees no toast. Kind,
    // title and message keep their last values.
    m_shown = false;
    m_host.clear();
    emit toastChanged();
}
