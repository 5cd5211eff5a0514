#pragma once

class PluginRegistry;
class QWindow;

// Registers the program's native plugins in their fixed order. The window manager plugin
// acts on `window`, the program's one top-level window.
void registerPlugins(PluginRegistry &registry, QWindow *window);
