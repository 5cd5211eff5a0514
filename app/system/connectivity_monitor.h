#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

class PluginRegistry;
class Scheduler;

namespace Connectivity {

// What the dashboard asks about the network: the connection kinds the platform reports
// ("ethernet", "wifi", "mobile", "other", or just "none") and, when it reports none, whether
// a name lookup still works. Tests stand in their own.
class Monitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<QStringList> currentKinds() = 0;
    // A lookup of a well-known public host through the system resolver, at most 3 s; true
    // when it gives at least one non-empty address. Every failure is false.
    virtual QCoro::Task<bool> hasRealInternet() = 0;

signals:
    void kindsChanged(const QStringList &kinds);
};

inline constexpr qint64 kProbeLimitMs = 3000;

// Online when any reported kind is not "none"; otherwise as the name lookup says. A machine
// that reports no connection is still online when the lookup succeeds.
QCoro::Task<bool> isOnline(Monitor &monitor, QStringList kinds);

// The platform's report through the connectivity channel (the system's network information),
// its changes, and a lookup of `probeHost` on the scheduler's time.
std::unique_ptr<Monitor> systemMonitor(const PluginRegistry &plugins, Scheduler &scheduler,
                                       QString probeHost = QStringLiteral("example.com"));

} // namespace Connectivity
