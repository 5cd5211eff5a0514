#pragma once

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

class PluginRegistry;

// The application's only road to a native plugin: a named channel.
// `invoke` raises PlatformException with code "missing_plugin" when nothing answers
// the channel, and passes on whatever the plugin raises. The registry is the one the
// program handed the application, or a test's own.
class MethodChannel {
public:
    MethodChannel(const PluginRegistry &plugins, QString name) : m_plugins(plugins), m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments = {}) const;

private:
    const PluginRegistry &m_plugins;
    QString m_name;
};
