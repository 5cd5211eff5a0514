#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class PluginRegistry;
class Scheduler;

namespace Connectivity {

// What the dashboard asks about the network: the connection kinds the platform reports
// ("ethernet", "wifi", "mobile", "other", or just "none") and, when it reports none, whether
// the active playlist source still answers or a name lookup still works. Tests stand in
// their own.
class Monitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<QStringList> currentKinds() = 0;
    // A lookup of a well-known public host through the system resolver, at most 3 s; true
    // when it gives at least one non-empty address. Every failure is false.
    virtual QCoro::Task<bool> hasRealInternet() = 0;
    // Whether the active playlist source answers (a panel on a network of its own, without
    // a route or names to the internet). Without a source: false.
    virtual QCoro::Task<bool> sourceAnswers() = 0;

signals:
    void kindsChanged(const QStringList &kinds);
};

inline constexpr qint64 kProbeLimitMs = 3000;

// Online when any reported kind is not "none"; otherwise while the active source answers,
// and else as the name lookup says. Offline only when the source and the lookup both fail:
// the catalogue and its streams come from the source, so a source that answers is network
// enough.
QCoro::Task<bool> isOnline(Monitor &monitor, QStringList kinds);

// The platform's report through the connectivity channel (the system's network information),
// its changes, a lookup of `probeHost` on the scheduler's time, and `sourceAnswers` (none:
// no source to ask).
std::unique_ptr<Monitor> systemMonitor(const PluginRegistry &plugins, Scheduler &scheduler,
                                       QString probeHost = QStringLiteral("example.com"),
                                       std::function<QCoro::Task<bool>()> sourceAnswers = {});

} // namespace Connectivity
