#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Runs a task that nobody awaits. A failure is written to the log as `failurePrefix`
// followed by the error's text, never lost and never thrown at the event loop.
void startDetached(QCoro::Task<void> task, QString failurePrefix);
