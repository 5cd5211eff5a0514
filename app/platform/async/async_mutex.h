#pragma once

#include <memory>
#include <qcoro/qcorotask.h>

// Serialises asynchronous read-modify-write sections (of one box, one file, one record).
// `lock()` hands the mutex out in the order it was asked for; the Lock releases it when
// destroyed, so an exception inside the section releases it too. A released mutex passes
// straight to the next waiter, which resumes from the event loop: no caller can slip in
// between, and a long queue never nests resumptions on one stack. UI thread only.
//
//     const AsyncMutex::Lock lock = co_await m_mutex.lock();
//     auto value = co_await read();
//     co_await write(change(value));
class AsyncMutex {
public:
    struct State;

    class Lock {
    public:
        Lock() = default;
        Lock(Lock &&other) noexcept;
        Lock &operator=(Lock &&other) noexcept;
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

        bool ownsLock() const { return m_state != nullptr; }
        void unlock();

    private:
        friend class AsyncMutex;
        explicit Lock(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    AsyncMutex();
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    QCoro::Task<Lock> lock();
    bool isLocked() const;

private:
    std::shared_ptr<State> d;
};
