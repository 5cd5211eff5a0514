#pragma once

#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// Runs a task to completion on a nested event loop and hands back its result, or raises
// what it raised. Unlike QCoro::waitFor it passes exceptions on and gives up after
// `timeoutMs` (a hung task fails the test instead of hanging the suite).
namespace syncwait_detail {
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<void> driveVoid(QCoro::Task<void> task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline void runLoop(bool &done, QEventLoop &loop, int timeoutMs)
{
    if (done)
        return;
    bool timedOut = false;
    QTimer::singleShot(timeoutMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    if (!done && timedOut)
        throw std::runtime_error("syncWait: the task did not finish in time");
}
} // namespace syncwait_detail

template <typename T>
T syncWait(QCoro::Task<T> task, int timeoutMs = 20000)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto driver = syncwait_detail::drive<T>(std::move(task), result, error, done, loop);
    syncwait_detail::runLoop(done, loop, timeoutMs);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void syncWait(QCoro::Task<void> task, int timeoutMs = 20000)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    auto driver = syncwait_detail::driveVoid(std::move(task), error, done, loop);
    syncwait_detail::runLoop(done, loop, timeoutMs);
    if (error)
        std::rethrow_exception(error);
}
