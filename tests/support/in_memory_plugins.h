#pragma once

#include "platform/plugins/plugin_registry.h"
#include "support/in_memory_window_plugins.h"

#include <QHash>
#include <QTemporaryDir>
#include <memory>

// The credential store kept in memory; `failing` makes every call raise, as an
// unreachable store does.
class InMemorySecureStorage : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

    QHash<QString, QString> entries;
    bool failing = false;
    bool dropWrites = false; // accepts writes but keeps nothing (a store that loses entries)
    bool refuseDeletes = false; // deletions raise, as a locked keyring does
};

// The desktop's notification pop-ups, recorded: what is on screen by id, and every call.
class InMemoryNotifications : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

    struct Shown {
        QString title;
        QString body;
        bool operator==(const Shown &) const = default;
    };
    QHash<int, Shown> shown;
    QStringList calls; // "show <id>" / "cancel <id>"
    bool failing = false;
};

// The browser, recorded: every address handed to it; `opens` false answers as a desktop
// without a browser does.
class RecordingUrlLauncher : public MethodChannelHandler {
public:
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

    QStringList opened;
    bool opens = true;
};

// Application folders inside one temporary folder.
class TempAppDirs : public MethodChannelHandler {
public:
    TempAppDirs();
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;
    QString documents() const;
    QString support() const;
    QString temporary() const;

private:
    QTemporaryDir m_root;
};

// A registry with the in-memory plugins. Each test that reaches a plugin makes its own and
// hands `registry` to what it builds.
class TestPlugins {
public:
    TestPlugins();

    PluginRegistry registry;
    std::shared_ptr<InMemorySecureStorage> secureStorage = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<TempAppDirs> appDirs = std::make_shared<TempAppDirs>();
    std::shared_ptr<InMemoryScreenInfo> screenInfo = std::make_shared<InMemoryScreenInfo>();
    std::shared_ptr<InMemoryWindowManager> windowManager = std::make_shared<InMemoryWindowManager>();
    std::shared_ptr<InMemoryNotifications> notifications = std::make_shared<InMemoryNotifications>();
    std::shared_ptr<RecordingUrlLauncher> urlLauncher = std::make_shared<RecordingUrlLauncher>();
};
