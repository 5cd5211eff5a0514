#pragma once

#include <qcoro/qcorotask.h>

// Tells the catalogue that the TMDB cache may be read: opened once by start-up after the
// cache has been opened, trimmed and migrated (or found unopenable), never closed again.
class BootGate {
public:
    // Completes when the start-up cache work is over (at once when it already is).
    static QCoro::Task<void> tmdbCacheReady();
    static bool isTmdbCacheReady();
    // Opens the gate; a second call does nothing.
    static void markTmdbCacheReady();
    static void resetForTests();
};
