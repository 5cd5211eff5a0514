#include "screens/account/first_sync_gate_model.h"

#include "account/cloud_sync_service.h"
#include "app_context.h"
#include "platform/async/async.h"
#include "platform/async/guard.h"
#include "platform/async/time_limit.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "system/offline_probe.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {
FirstSyncGateModel::Services contextServices(AppContext *context)
{
    FirstSyncGateModel::Services services;
    services.scheduler = &Scheduler::system();
    if (!context)
        return services;
    CoreContext &core = context->core();
    services.scheduler = &core.scheduler();
    services.pullForFirstGate = [&core] { return core.cloudSync().pullForFirstGate(); };
    services.doneUsers = &core.cloudSync().firstPullDoneUsers();
    services.selfDeviceRegistered = [&core] { return core.cloudSync().selfDeviceRegistered(); };
    services.isOffline = [&core] {
        return OfflineProbe::isOffline(core.scheduler(), OfflineProbe::systemChecks(core.plugins()));
    };
    return services;
}
// Without a cloud sync service there is nothing to pull.
QCoro::Task<void> nothingToPull() { co_return; }
} // namespace

struct FirstSyncGateModel::Private {
    explicit Private(QObject *owner) : guards(owner) {}
    Services services;
    Guard::Source guards;
    bool started = false;
    bool fromContext = false; // services come from the engine's context at start
    QSet<QString> ownDoneUsers;
    QSet<QString> &doneUsers() { return services.doneUsers ? *services.doneUsers : ownDoneUsers; }
};

FirstSyncGateModel::FirstSyncGateModel(QObject *parent) : FirstSyncGateModel(Services{}, parent)
{
    d->fromContext = true;
}

FirstSyncGateModel::FirstSyncGateModel(Services services, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this))
{
    d->services = std::move(services);
    if (!d->services.scheduler)
        d->services.scheduler = &Scheduler::system();
}

FirstSyncGateModel::~FirstSyncGateModel() = default;

void FirstSyncGateModel::start(const QString &userId)
{
    if (d->started)
        return;
    d->started = true;
    if (d->fromContext)
        d->services = contextServices(AppContext::of(this));
    m_ready = d->doneUsers().contains(userId);
    m_blank = d->services.selfDeviceRegistered && d->services.selfDeviceRegistered();
    emit stateChanged();
    if (!m_ready)
        startDetached(run(userId), u"[boot] ilk bulut çekimi: "_s);
}

QCoro::Task<void> FirstSyncGateModel::run(QString userId)
{
    const Guard guard = d->guards.guard();
    Scheduler &scheduler = *d->services.scheduler;
    const qint64 startedMs = scheduler.clock().monotonicMs();

    if (m_blank) {
        bool offline = true;
        if (d->services.isOffline)
            offline = co_await d->services.isOffline();
        if (!guard)
            co_return;
        if (offline) {
            // Not marked done: the next gate of this user tries again once back online.
            logLine(u"[boot] çevrimdışı — ilk bulut çekimi atlandı"_s);
            setReady();
            co_return;
        }
        m_blank = false; // the loading page replaces the empty one while the pull runs
        emit stateChanged();
    }

    // The gate may be gone when the pull ends; the user still counts as done in the
    // context's set, which outlives it (the gate's own set goes with the gate).
    QSet<QString> *const contextDoneUsers = d->services.doneUsers;
    QCoro::Task<void> pull = d->services.pullForFirstGate ? d->services.pullForFirstGate() : nothingToPull();
    const TimeLimitOutcome outcome = co_await runWithin(scheduler, kPullLimitMs, std::move(pull));
    if (!outcome.finished())
        logLine(u"[boot] ilk bulut çekimi tamamlanamadı: "_s + outcome.error);
    if (guard)
        d->doneUsers().insert(userId);
    else if (contextDoneUsers)
        contextDoneUsers->insert(userId);
    logLine(u"[boot] ilk bulut çekimi ("_s + QString::number(scheduler.clock().monotonicMs() - startedMs) + u"ms)"_s);
    if (guard)
        setReady();
}

void FirstSyncGateModel::setReady()
{
    if (m_ready)
        return;
    m_ready = true;
    emit stateChanged();
}
