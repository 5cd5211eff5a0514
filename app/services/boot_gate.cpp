/*
 * Static functions around one process-wide OneShot: waiters suspend on it until start-up completes
 * it.
 */
#include "services/boot_gate.h"

#include "platform/one_shot.h"

#include <memory>

namespace {
// Returns the pointer itself by reference, so `resetForTests` can put a new, uncompleted gate in
// its place.
std::unique_ptr<OneShot> &tmdbCache()
{
    static std::unique_ptr<OneShot> gate = std::make_unique<OneShot>();
    return gate;
}
} // namespace

QCoro::Task<void> BootGate::tmdbCacheReady()
{
    co_await tmdbCache()->wait();
}

bool BootGate::isTmdbCacheReady() { return tmdbCache()->isCompleted(); }

void BootGate::markTmdbCacheReady() { tmdbCache()->complete(); }

void BootGate::resetForTests() { tmdbCache() = std::make_unique<OneShot>(); }
