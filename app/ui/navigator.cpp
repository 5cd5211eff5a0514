/*
 * Turns navigation calls into signals for the attached page stack to carry out. A weak pointer to
 * that view decides whether requests go out, so none is emitted before attach or after the view's
 * destruction. True from a request means that it was emitted, not that a page is shown.
 */
#include "ui/navigator.h"

#include "platform/clock.h"
#include "ui/route_observer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <algorithm>

using namespace Qt::StringLiterals;

Navigator::Navigator(const Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_routeObserver(new RouteObserver(this))
{
}

Navigator::~Navigator() = default;

void Navigator::attach(QQuickItem *view)
{
    if (m_view == view)
        return;
    // Otherwise the old view's destruction would still announce a change of exists.
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    // Qt clears QPointers before it emits destroyed, so exists already answers false when
    // listeners read it.
    if (view)
        connect(view, &QObject::destroyed, this, &Navigator::existsChanged);
    emit existsChanged();
}

bool Navigator::exists() const { return !m_view.isNull(); }

QQuickItem *Navigator::element() const { return m_view.data(); }

QObject *Navigator::toastContext() const { return m_view.data(); }

bool Navigator::push(const QString &page, const QVariantMap &properties)
{
    if (!exists())
        return false;
    emit pushRequested(page, properties, 0, 0);
    return true;
}

bool Navigator::pushFaded(const QString &page, const QVariantMap &properties, int fadeInMs, int fadeOutMs)
{
    if (!exists())
        return false;
    emit pushRequested(page, properties, std::max(fadeInMs, 0), std::max(fadeOutMs, 0));
    return true;
}

bool Navigator::replaceAll(const QString &page, const QVariantMap &properties)
{
    if (!exists())
        return false;
    emit replaceAllRequested(page, properties);
    return true;
}

bool Navigator::pop()
{
    if (!exists())
        return false;
    emit popRequested();
    return true;
}

void Navigator::prepare(const QString &page)
{
    QQmlEngine *engine = m_view ? qmlEngine(m_view) : nullptr;
    if (!engine)
        return;
    // The entry reads as null once its component has gone with an earlier view; the page is then
    // loaded again for the current one.
    if (const QPointer<QQmlComponent> held = m_prepared.value(page))
        return;
    // Asynchronous: the files are read, compiled and linked off the GUI thread; the page
    // stack's own synchronous load of the same address finds them in the engine's cache.
    m_prepared.insert(page, new QQmlComponent(engine, QUrl(page), QQmlComponent::Asynchronous, m_view));
}

bool Navigator::isPrepared(const QString &page) const
{
    const QPointer<QQmlComponent> held = m_prepared.value(page);
    return held && held->isReady();
}

void Navigator::resetToAuthGate()
{
    const qint64 now = m_clock.monotonicMs();
    // After a reset at 1,000 ms, a call at 1,399 is ignored and one at 1,400 goes through; ignored
    // calls do not extend the wait.
    if (m_lastResetMs && now - *m_lastResetMs < kResetDebounceMs)
        return;
    const QString gate = QString::fromLatin1(kAuthGatePage);
    if (!exists()) {
        // Auth events and links can come before the first frame; the deferred reset records
        // no time, so it never swallows the reset that follows it.
        if (m_frameHook) {
            // The callback may outlive the navigator, hence the weak pointer; replaceAll checks
            // again whether a view is attached by then.
            QPointer<Navigator> self(this);
            m_frameHook([self, gate] {
                if (self)
                    self->replaceAll(gate);
            });
        }
        return;
    }
    // Recorded before the signal goes out, so a reset asked for again from a directly connected
    // slot is already debounced.
    m_lastResetMs = now;
    replaceAll(gate);
}

void Navigator::setFrameHook(FrameHook hook) { m_frameHook = std::move(hook); }
