#include "platform/plugin_registry.h"

namespace {
PluginRegistry *g_registry = nullptr;
}

void PluginRegistry::registerPlugin(const QString &channel, std::shared_ptr<MethodChannelHandler> handler)
{
    for (auto &entry : m_plugins) {
        if (entry.first == channel) {
            entry.second = std::move(handler);
            return;
        }
    }
    m_plugins.append({channel, std::move(handler)});
}

std::shared_ptr<MethodChannelHandler> PluginRegistry::handler(const QString &channel) const
{
    for (const auto &entry : m_plugins) {
        if (entry.first == channel)
            return entry.second;
    }
    return nullptr;
}

QStringList PluginRegistry::channels() const
{
    QStringList names;
    for (const auto &entry : m_plugins)
        names.append(entry.first);
    return names;
}

PluginRegistry *PluginRegistry::instance() { return g_registry; }

void PluginRegistry::setInstance(PluginRegistry *registry) { g_registry = registry; }
