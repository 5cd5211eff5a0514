#pragma once

#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class PluginRegistry;
class Scheduler;

// Tells whether the device is offline, for the first-sync gate: first the platform's
// connectivity report, then a name lookup of a well-known public host.
class OfflineProbe {
public:
    struct Checks {
        // The connection kinds of the device; "none" (or nothing at all) means no connection.
        std::function<QCoro::Task<QStringList>()> connectionKinds;
        std::function<QCoro::Task<QList<QHostAddress>>(QString host)> lookup;
    };
    // The platform's connectivity channel and the system resolver.
    static Checks systemChecks(const PluginRegistry &plugins);

    // True when no connection of any kind is reported, or the lookup finds no address (or an
    // empty one) within 2 s. Every failure counts as offline.
    static QCoro::Task<bool> isOffline(Scheduler &scheduler, Checks checks);

    // A host that resolves whenever the device is online.
    static constexpr auto kProbeHost = "example.com";
    static constexpr qint64 kLookupLimitMs = 2000;
};
