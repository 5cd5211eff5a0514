#pragma once

#include <QList>
#include <QString>

#include <memory>

class DeepLinksPlugin;
class LaunchScreenPlugin;
class PluginRegistry;
class QWindow;

// One place of the program's fixed plugin order. The order is that of the thirteen native
// plugins the window's engine registers, then this build's own; a place this build fills
// without a channel (the work is done in the core, in the UI library, or not at all) keeps
// its row, with an empty channel and the reason, so the order stays readable as a whole.
struct PluginPlace {
    QString role;
    QString channel; // empty: no channel in this build
    QString instead;  // where the role lives when it has no channel
};

// The table registerPlugins follows; the runner's tests compare it with the registry.
QList<PluginPlace> pluginOrder();

// Registers the program's native plugins in the order of pluginOrder(). The window manager
// plugin acts on `window`, the program's one top-level window; the deep-link plugin is made
// before the window, since a second start hands its link over and ends; the program shows
// the window through the launch screen plugin. `tv`: the user started the program as a TV
// (tvModeRequested), the TV detection plugin's answer.
void registerPlugins(PluginRegistry &registry, QWindow *window, std::shared_ptr<DeepLinksPlugin> deepLinks,
                     std::shared_ptr<LaunchScreenPlugin> launchScreen, bool tv);
