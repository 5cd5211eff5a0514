#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class BackendClient;
class BoxStore;
class Clock;
class Scheduler;

enum class ActivityEvent { open, watch };

// What the backend is told about the device with each ping.
struct DeviceContext {
    QString deviceId;
    QString platform;
    bool isTv = false;
    QString appVersion;
    QString buildNumber;
    QString osVersion;
    QString deviceModel;
    QString locale;
};

// The anonymous activity ping: tells the hosted backend (remote procedure `tivalo_ping`)
// that this device opened the application or started watching. After an accepted ping,
// unforced pings of that kind stay silent for 30 minutes (open) or 5 minutes (watch). One
// ping at a time: a ping asked for while one runs is dropped. Guests ping too.
class ActivityService {
public:
    using ContextReader = std::function<QCoro::Task<DeviceContext>()>;

    // `backend` may be null or unconfigured (no hosted backend): pings then do nothing.
    ActivityService(BackendClient *backend, BoxStore &boxes, const Clock &clock, Scheduler &scheduler,
                    ContextReader context);

    // Completes when the ping was sent, skipped or failed; never throws.
    QCoro::Task<void> ping(ActivityEvent event, bool force = false);
    bool isInFlight() const { return m_inFlight; }

    static constexpr qint64 kTimeoutMs = 8'000;

private:
    BackendClient *m_backend;
    BoxStore &m_boxes;
    const Clock &m_clock;
    Scheduler &m_scheduler;
    ContextReader m_context;
    bool m_inFlight = false;
};
