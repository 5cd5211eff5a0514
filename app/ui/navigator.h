#pragma once

#include "platform/navigation.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <QtQml/qqmlregistration.h>

class Clock;
class QQmlComponent;
class QQuickItem;
class RouteObserver;

// The application's one navigator. The root view's page stack (a StackView) attaches
// itself when it is built and carries out what the navigator asks for; until then the
// navigator does not exist, and handlers that may run before the first frame (incoming
// links, auth events) wait for it. Pages are QML files of the application's module.
class Navigator : public QObject, public Navigation {
    Q_OBJECT
    Q_MOC_INCLUDE(<QQuickItem>)
    Q_MOC_INCLUDE("ui/route_observer.h")
    QML_ELEMENT
    QML_UNCREATABLE("the navigator belongs to the application")
    Q_PROPERTY(bool exists READ exists NOTIFY existsChanged)
    Q_PROPERTY(RouteObserver *routeObserver READ routeObserver CONSTANT)

public:
    static constexpr qint64 kResetDebounceMs = 400;

    explicit Navigator(const Clock &clock, QObject *parent = nullptr);
    ~Navigator() override;

    // The page stack view; it stays attached until it is destroyed.
    Q_INVOKABLE void attach(QQuickItem *view);
    bool exists() const override;
    // The page stack view itself: the context for toasts of handlers without a screen.
    QQuickItem *element() const;
    QObject *toastContext() const override;
    RouteObserver *routeObserver() const { return m_routeObserver; }

    // Each does nothing, and answers false, while the navigator does not exist.
    Q_INVOKABLE bool push(const QString &page, const QVariantMap &properties = {}) override;
    // Pushes `page` with a transition of its own: it fades in from black over `fadeInMs` and
    // back out to black over `fadeOutMs` when it is popped (the player's pages).
    bool pushFaded(const QString &page, const QVariantMap &properties, int fadeInMs, int fadeOutMs);
    Q_INVOKABLE bool replaceAll(const QString &page, const QVariantMap &properties = {});
    Q_INVOKABLE bool pop();

    // Loads and compiles `page` and the types it uses on the QML type loader's thread, in
    // the page stack's engine, and holds the compiled page while the page stack lives: its
    // first push then only makes its objects. A page asked for again is not loaded twice.
    void prepare(const QString &page) override;
    // Whether `page` was prepared and is compiled, ready to be made.
    bool isPrepared(const QString &page) const;

    // Replaces the whole page stack by a new auth gate (without the launch intro). A call
    // within 400 ms of the last reset does nothing: sign-out from elsewhere asks twice.
    // Before the navigator exists the reset waits for the end of the next frame.
    Q_INVOKABLE void resetToAuthGate() override;

    // Runs a callback once at the end of the next frame of the application's window.
    using FrameHook = std::function<void(std::function<void()> callback)>;
    void setFrameHook(FrameHook hook);

signals:
    void existsChanged();
    // Fades of 0 ms: the page stack's own transition.
    void pushRequested(const QString &page, const QVariantMap &properties, int fadeInMs, int fadeOutMs);
    void replaceAllRequested(const QString &page, const QVariantMap &properties);
    void popRequested();

private:
    const Clock &m_clock;
    RouteObserver *m_routeObserver;
    QPointer<QQuickItem> m_view;
    // Owned by the page stack view: they go with it and with its engine.
    QHash<QString, QPointer<QQmlComponent>> m_prepared;
    std::optional<qint64> m_lastResetMs;
    FrameHook m_frameHook;
};
