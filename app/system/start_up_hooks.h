#pragma once

#include <qcoro/qcorotask.h>

// Start-up hooks that have nothing to do on this platform: there is no analytics SDK, no
// advertising SDK and no media-capability probe on the desktop.
class AnalyticsService {
public:
    QCoro::Task<void> initialize();
};

class AdService {
public:
    QCoro::Task<void> init();
};

class MediaCapabilitiesService {
public:
    // No capability data on this platform.
    QCoro::Task<void> load();
};

// Platform credential sign-in (passkeys) has nothing to register on the desktop; overlapping
// calls share one completed future.
class RestoreCredentialService {
public:
    QCoro::Task<void> ensureRegistered();
};
