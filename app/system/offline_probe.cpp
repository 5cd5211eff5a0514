/*
 * Decides in two stages, the cheap one first: the reported connection kinds, then a time-limited
 * host lookup that runs only if some kind other than "none" was reported. Both come in as
 * functions, so a caller can replace them.
 */
#include "system/offline_probe.h"

#include "platform/async/one_shot.h"
#include "platform/async/time_limit.h"
#include "platform/plugins/connectivity.h"

#include <QHostInfo>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<QList<QHostAddress>> systemLookup(QString host)
{
    struct Lookup {
        OneShot done;
        QList<QHostAddress> addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    // The resolver answers through the event loop; a late answer only fills a dropped record.
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [lookup](const QHostInfo &info) {
        if (info.error() == QHostInfo::NoError)
            lookup->addresses = info.addresses();
        // Completed on a failed lookup too, with the list left empty; otherwise the waiting
        // coroutine would not resume.
        lookup->done.complete();
    });
    co_await lookup->done.wait();
    co_return lookup->addresses;
}

// Parameters are taken by value because the coroutine may outlive the call; the shared list stays
// valid for a late write.
QCoro::Task<void> resolveInto(std::function<QCoro::Task<QList<QHostAddress>>(QString host)> lookup, QString host,
                              std::shared_ptr<QList<QHostAddress>> out)
{
    *out = co_await lookup(std::move(host));
}

bool reportsNoConnection(const QStringList &kinds)
{
    // One real kind is enough: {"none", "wifi"} gives false, {"none"} gives true.
    for (const QString &kind : kinds) {
        if (kind != u"none")
            return false;
    }
    return true; // an empty report counts as none too
}
} // namespace

OfflineProbe::Checks OfflineProbe::systemChecks(const PluginRegistry &plugins)
{
    // The registry is captured by reference and must outlive the returned checks.
    return {[&plugins]() { return Connectivity::check(plugins); }, [](QString host) { return systemLookup(std::move(host)); }};
}

QCoro::Task<bool> OfflineProbe::isOffline(Scheduler &scheduler, Checks checks)
{
    try {
        const QStringList kinds = co_await checks.connectionKinds();
        if (reportsNoConnection(kinds))
            co_return true;
    } catch (...) {
        co_return true;
    }
    auto addresses = std::make_shared<QList<QHostAddress>>();
    const TimeLimitOutcome outcome =
        co_await runWithin(scheduler, kLookupLimitMs, resolveInto(checks.lookup, QString::fromLatin1(kProbeHost), addresses));
    if (!outcome.finished() || addresses->isEmpty())
        co_return true;
    co_return addresses->first().isNull();
}
