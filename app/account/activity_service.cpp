/*
 * Lets a ping through a row of gates before anything is sent: an open settings box, a configured
 * backend, enough time since the last accepted ping and no other ping running. What passes reads
 * the device context, calls the remote procedure under a time limit and stores its time in the
 * settings box only once the backend accepted it. A failed ping leaves the stored time alone, so
 * the next one is not held back by it.
 */
#include "account/activity_service.h"

#include "platform/async/time_limit.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
struct EventSpec {
    QLatin1StringView wireName;
    QLatin1StringView keySuffix; // after the family prefix "activity_"
    qint64 gapMs;
};

EventSpec specOf(ActivityEvent event)
{
    if (event == ActivityEvent::watch)
        return {"watch"_L1, "last_watch_ms"_L1, 300'000};
    return {"open"_L1, "last_open_ms"_L1, 1'800'000};
}

// Reads the time of the last accepted ping whichever number form the box returns: 1500.9 becomes
// 1500. What cannot be read counts as 0, which makes the ping long overdue.
qint64 storedTime(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return qint64(std::trunc(value.toDouble()));
    return Json::lenientInt(value).value_or(0);
}

// Sets the flag for the life of one ping.
struct InFlight {
    // A reference, so the destructor clears the caller's own flag on an early co_return or an
    // exception too.
    bool &flag;
    explicit InFlight(bool &f) : flag(f) { flag = true; }
    ~InFlight() { flag = false; }
};
} // namespace

ActivityService::ActivityService(BackendClient *backend, BoxStore &boxes, const Clock &clock, Scheduler &scheduler,
                                 ContextReader context)
    : m_backend(backend), m_boxes(boxes), m_clock(clock), m_scheduler(scheduler), m_context(std::move(context))
{
}

QCoro::Task<void> ActivityService::ping(ActivityEvent event, bool force)
{
    const std::shared_ptr<Box> settings = m_boxes.openedBox(Storage::Boxes::settings.name);
    if (!settings)
        co_return;
    // A build without a hosted backend has nobody to tell.
    if (!m_backend || !m_backend->isConfigured())
        co_return;
    const EventSpec spec = specOf(event);
    const QString key = QString(Storage::Settings::activity.prefix) + spec.keySuffix;
    // Taken before the context is read and the request sent; this same value is stored on success,
    // so the gap runs from the start of the ping.
    const qint64 now = m_clock.epochMs();
    const qint64 last = storedTime(settings->get(key));
    // A watch ping 200'000 ms after the last one is skipped, one after 300'000 ms goes out.
    // `force` lifts only this gate, not the in-flight one below.
    if (!force && now - last < spec.gapMs)
        co_return;
    if (m_inFlight)
        co_return;
    // No co_await stands between the test above and this line, so a second ping cannot slip in
    // before the flag is set.
    const InFlight flight(m_inFlight);

    QString failure;
    try {
        DeviceContext context;
        if (m_context)
            context = co_await m_context();
        if (context.deviceId.isEmpty())
            co_return;
        QCborMap params;
        params.insert(u"p_device_id"_s, context.deviceId);
        params.insert(u"p_event"_s, QString(spec.wireName));
        params.insert(u"p_platform"_s, context.platform);
        params.insert(u"p_is_tv"_s, context.isTv);
        params.insert(u"p_app_version"_s, context.appVersion);
        params.insert(u"p_build_number"_s, context.buildNumber);
        params.insert(u"p_os_version"_s, context.osVersion);
        params.insert(u"p_device_model"_s, context.deviceModel);
        params.insert(u"p_locale"_s, context.locale);

        auto result = std::make_shared<BackendResult>();
        BackendClient *backend = m_backend;
        const TimeLimitOutcome outcome = co_await runWithin(
            m_scheduler, kTimeoutMs, [](BackendClient *client, QCborMap p, std::shared_ptr<BackendResult> out) -> QCoro::Task<void> {
                *out = co_await client->rpc(u"tivalo_ping"_s, std::move(p));
            }(backend, std::move(params), result));
        // The outcome comes first: after a time-out `result` has not been filled in yet.
        if (!outcome.finished())
            failure = outcome.error;
        else if (!result->ok)
            failure = result->error.isEmpty() ? u"HTTP "_s + QString::number(result->status) : result->error;
        else
            co_await settings->put(key, now);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        logLine(u"Activity: ping atlandı: "_s + failure);
}
