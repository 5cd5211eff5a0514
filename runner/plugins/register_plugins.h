#pragma once

class PluginRegistry;

// Registers the program's native plugins in their fixed order.
void registerPlugins(PluginRegistry &registry);
