#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// A native plugin: answers the method calls made on its channel.
class MethodChannelHandler {
public:
    virtual ~MethodChannelHandler() = default;
    virtual QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) = 0;
};

// The error a plugin raises; `code` is stable, `message` is for the log.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, QString message)
        : std::runtime_error(QString(code + QStringLiteral(": ") + message).toStdString()), m_code(std::move(code)), m_message(std::move(message)) {}
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

// The channels the program offers, in the order the runner registered them.
// The runner owns the registry; the application library is handed a reference to it at
// start-up (AppHost) and passes it to each plugin client; tests build their own with
// in-memory plugins.
//
// Defined here in full: the program builds the registry and the library only calls it
// through the pointer it is handed, so neither keeps a copy of its own.
class PluginRegistry {
public:
    void registerPlugin(const QString &channel, std::shared_ptr<MethodChannelHandler> handler)
    {
        for (auto &entry : m_plugins) {
            if (entry.first == channel) {
                entry.second = std::move(handler);
                return;
            }
        }
        m_plugins.append({channel, std::move(handler)});
    }

    std::shared_ptr<MethodChannelHandler> handler(const QString &channel) const
    {
        for (const auto &entry : m_plugins) {
            if (entry.first == channel)
                return entry.second;
        }
        return nullptr;
    }

    QStringList channels() const
    {
        QStringList names;
        for (const auto &entry : m_plugins)
            names.append(entry.first);
        return names;
    }

private:
    QList<std::pair<QString, std::shared_ptr<MethodChannelHandler>>> m_plugins;
};
