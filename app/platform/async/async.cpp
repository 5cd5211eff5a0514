#include "platform/async/async.h"

#include "platform/log.h"

#include <exception>

namespace {
// A detached task has no owner to report to, so its failures go to this one process-wide
// hook; start-up points it at the error reporter and clears it again when it ends.
std::function<void(const QString &)> &failureHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

void fail(const QString &failurePrefix, const QString &error)
{
    logLine(failurePrefix + error);
    if (failureHook())
        failureHook()(error);
}

QCoro::Task<void> runDetached(QCoro::Task<void> task, QString failurePrefix)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        fail(failurePrefix, QString::fromUtf8(e.what()));
    } catch (...) {
        fail(failurePrefix, QStringLiteral("unknown error"));
    }
}
} // namespace

void startDetached(QCoro::Task<void> task, QString failurePrefix)
{
    // The wrapper's own task is dropped on purpose: QCoro keeps a started coroutine alive
    // until it completes.
    runDetached(std::move(task), std::move(failurePrefix));
}

void setDetachedFailureHook(std::function<void(const QString &error)> hook) { failureHook() = std::move(hook); }
