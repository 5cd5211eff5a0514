#pragma once

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

// The application's only road to a native plugin: a named channel.
// `invoke` raises PlatformException with code "missing_plugin" when nothing answers
// the channel, and passes on whatever the plugin raises.
class MethodChannel {
public:
    explicit MethodChannel(QString name) : m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments = {}) const;

private:
    QString m_name;
};
