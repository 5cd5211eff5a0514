/*
 * Passes waiting, asking and opening on to a single one-shot.
 */
#include "system/boot_gate.h"

QCoro::Task<void> BootGate::tmdbCacheReady() { co_await m_tmdbCache.wait(); }

bool BootGate::isTmdbCacheReady() const { return m_tmdbCache.isCompleted(); }

void BootGate::markTmdbCacheReady() { m_tmdbCache.complete(); }
