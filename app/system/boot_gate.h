#pragma once

#include "platform/async/one_shot.h"

#include <qcoro/qcorotask.h>

// Tells the catalogue that the TMDB cache may be read: opened once by start-up after the
// cache has been opened, trimmed and migrated (or found unopenable), never closed again.
class BootGate {
public:
    // Completes when the start-up cache work is over (at once when it already is).
    QCoro::Task<void> tmdbCacheReady();
    bool isTmdbCacheReady() const;
    // Opens the gate; a second call does nothing.
    void markTmdbCacheReady();

private:
    OneShot m_tmdbCache;
};
