#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

// Tells a coroutine, after each co_await, whether it may still act: its owner (a screen's
// view-model, a service) must still exist and no newer session may have begun. The owner
// keeps a Guard::Source; each asynchronous step takes a Guard before its first co_await
// and returns as soon as the Guard has gone stale, so a late answer never touches a closed
// screen or a newer session.
//
//     const Guard guard = m_guards.guard();
//     const auto answer = co_await fetch();
//     if (!guard)
//         co_return;
class Guard {
public:
    class Source {
    public:
        // `owner` may be null when only sessions matter.
        explicit Source(QObject *owner = nullptr);
        ~Source();
        Source(const Source &) = delete;
        Source &operator=(const Source &) = delete;

        Guard guard() const;
        // Begins a new session: every Guard taken before goes stale.
        void invalidate();

    private:
        QPointer<QObject> m_owner;
        bool m_hasOwner;
        std::shared_ptr<quint64> m_generation;
    };

    Guard() = default; // never valid

    bool isValid() const;
    explicit operator bool() const { return isValid(); }

private:
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
    std::shared_ptr<const quint64> m_current;
    quint64 m_generation = 0;
};
