#pragma once

#include <memory>

class DeepLinksPlugin;
class LaunchScreenPlugin;
class PluginRegistry;
class QWindow;

// Registers the program's native plugins in their fixed order. The window manager plugin
// acts on `window`, the program's one top-level window; the deep-link plugin is made
// before the window, since a second start hands its link over and ends; the program shows
// the window through the launch screen plugin.
void registerPlugins(PluginRegistry &registry, QWindow *window, std::shared_ptr<DeepLinksPlugin> deepLinks,
                     std::shared_ptr<LaunchScreenPlugin> launchScreen);
