#include "platform/async.h"

#include "platform/log.h"

#include <exception>

namespace {
QCoro::Task<void> runDetached(QCoro::Task<void> task, QString failurePrefix)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        logLine(failurePrefix + QString::fromUtf8(e.what()));
    } catch (...) {
        logLine(failurePrefix + QStringLiteral("unknown error"));
    }
}
} // namespace

void startDetached(QCoro::Task<void> task, QString failurePrefix)
{
    // The wrapper's own task is dropped on purpose: QCoro keeps a started coroutine alive
    // until it completes.
    runDetached(std::move(task), std::move(failurePrefix));
}
