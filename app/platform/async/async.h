#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

// Runs a task that nobody awaits. A failure is written to the log as `failurePrefix`
// followed by the error's text, never lost and never thrown at the event loop.
void startDetached(QCoro::Task<void> task, QString failurePrefix);

// Receives the text of every failure of a detached task after it was logged (start-up points
// it at the error reporter). Empty by default.
void setDetachedFailureHook(std::function<void(const QString &error)> hook);
