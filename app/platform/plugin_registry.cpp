/*
 * Holds one process-wide registry pointer without owning it; null until set.
 */
#include "platform/plugin_registry.h"

namespace {
PluginRegistry *g_registry = nullptr;
}

PluginRegistry *PluginRegistry::instance() { return g_registry; }

void PluginRegistry::setInstance(PluginRegistry *registry) { g_registry = registry; }
