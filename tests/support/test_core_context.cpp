/*
 * Wires a CoreContext to a temporary folder, in-memory plugins and a manual clock and scheduler,
 * all held in one Private.
 */
#include "support/test_core_context.h"

#include "platform/clock.h"
#include "support/in_memory_plugins.h"
#include "system/core_context.h"

#include <QTemporaryDir>

// The scheduler is built from the clock, so it follows it. The core comes last and is destroyed
// first, before the objects its config points to.
struct TestCoreContext::Private {
    QTemporaryDir dir;
    TestPlugins plugins;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    std::unique_ptr<CoreContext> core;
};

TestCoreContext::TestCoreContext() : d(std::make_unique<Private>())
{
    CoreContext::Config config;
    config.plugins = &d->plugins.registry;
    config.clock = &d->clock;
    config.scheduler = &d->scheduler;
    config.home = d->dir.path();
    d->core = std::make_unique<CoreContext>(config);
}

TestCoreContext::~TestCoreContext() = default;

CoreContext &TestCoreContext::core() const { return *d->core; }
TestPlugins &TestCoreContext::plugins() const { return d->plugins; }
ManualClock &TestCoreContext::clock() const { return d->clock; }
ManualScheduler &TestCoreContext::scheduler() const { return d->scheduler; }
QString TestCoreContext::home() const { return d->dir.path(); }
