/*
 * Finds out whether the machine is online, taking the cheapest evidence first. `isOnline` starts
 * from the kinds already reported and, when they are all "none" or the list is empty, asks the
 * monitor for the playlist source and then for a name lookup. `SystemMonitor` gets the kinds from
 * the connectivity channel and, once the system's network information exists, also announces
 * changes through `kindsChanged`.
 */
#include "system/connectivity_monitor.h"

#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/async/time_limit.h"
#include "platform/plugins/connectivity.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkInformation>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

class SystemMonitor : public Connectivity::Monitor {
public:
    SystemMonitor(const PluginRegistry &plugins, Scheduler &scheduler, QString probeHost,
                  std::function<QCoro::Task<bool>()> sourceAnswers)
        : m_plugins(plugins), m_scheduler(scheduler), m_probeHost(std::move(probeHost)),
          m_sourceAnswers(std::move(sourceAnswers))
    {
    }

    QCoro::Task<bool> sourceAnswers() override
    {
        if (!m_sourceAnswers)
            co_return false;
        co_return co_await m_sourceAnswers();
    }

    QCoro::Task<QStringList> currentKinds() override
    {
        // The monitor can be destroyed during the await. The local list can still be returned
        // then, but `follow` uses members and must be skipped.
        QPointer<SystemMonitor> guard(this);
        QStringList kinds;
        try {
            kinds = co_await Connectivity::check(m_plugins);
        } catch (...) {
            kinds = QStringList{u"none"_s};
        }
        if (guard)
            follow();
        co_return kinds;
    }

    QCoro::Task<bool> hasRealInternet() override
    {
        struct Lookup {
            OneShot done;
            QList<QHostAddress> addresses;
        };
        // Shared with the callback because a lookup can outlast the limit: an answer after 3.5 s
        // still finds its record, although this method gave up at 3 s.
        auto lookup = std::make_shared<Lookup>();
        auto resolve = [](QString host, std::shared_ptr<Lookup> into) -> QCoro::Task<void> {
            // A late answer only fills a record nobody reads any more.
            QHostInfo::lookupHost(host, QCoreApplication::instance(), [into](const QHostInfo &info) {
                if (info.error() == QHostInfo::NoError)
                    into->addresses = info.addresses();
                into->done.complete();
            });
            co_await into->done.wait();
        };
        // Named before the await: g++ destroys temporaries of an awaited full-expression twice.
        QCoro::Task<void> resolving = resolve(m_probeHost, lookup);
        const TimeLimitOutcome outcome = co_await runWithin(m_scheduler, Connectivity::kProbeLimitMs, std::move(resolving));
        co_return outcome.finished() && !lookup->addresses.isEmpty() && !lookup->addresses.first().isNull();
    }

private:
    // The connectivity channel loads the system's network information on its first check;
    // from then on its changes come here.
    void follow()
    {
        // Without an instance the flag stays false, so the next check tries again. Once connected,
        // the flag matters because the handler calls `currentKinds`, which comes back here: each
        // change would otherwise add one more connection and repeat the signal.
        if (m_following || !QNetworkInformation::instance())
            return;
        m_following = true;
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this, [this] {
            // The lambda captures nothing and takes the pointer as a parameter, because parameters
            // live in the coroutine frame while captures would go with the lambda object.
            startDetached(
                [](QPointer<SystemMonitor> self) -> QCoro::Task<void> {
                    const QStringList kinds = co_await self->currentKinds();
                    if (self)
                        emit self->kindsChanged(kinds);
                }(QPointer<SystemMonitor>(this)),
                u"Connectivity: "_s);
        });
    }

    const PluginRegistry &m_plugins;
    Scheduler &m_scheduler;
    QString m_probeHost;
    std::function<QCoro::Task<bool>()> m_sourceAnswers;
    bool m_following = false;
};

} // namespace

namespace Connectivity {

QCoro::Task<bool> isOnline(Monitor &monitor, QStringList kinds)
{
    for (const QString &kind : std::as_const(kinds)) {
        // One other kind is enough: "none" with "wifi" is online without any request.
        if (kind != u"none")
            co_return true;
    }
    // The source first: when it has just answered, that costs no request at all.
    if (co_await monitor.sourceAnswers())
        co_return true;
    co_return co_await monitor.hasRealInternet();
}

std::unique_ptr<Monitor> systemMonitor(const PluginRegistry &plugins, Scheduler &scheduler, QString probeHost,
                                       std::function<QCoro::Task<bool>()> sourceAnswers)
{
    return std::make_unique<SystemMonitor>(plugins, scheduler, std::move(probeHost), std::move(sourceAnswers));
}

} // namespace Connectivity
