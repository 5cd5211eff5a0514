#pragma once

#include "platform/plugin_registry.h"

// The credential store: the desktop's Secret Service through QtKeychain. Where no
// Secret Service answers (a bare window manager, a headless machine) entries fall back
// to an owner-only file in the application data folder; the fallback is logged once.
class SecureStoragePlugin : public MethodChannelHandler {
public:
    explicit SecureStoragePlugin(QString fallbackFolder, bool useKeychain = true);
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

private:
    QCoro::Task<std::optional<QString>> keychainRead(const QString &key, bool &available);
    QCoro::Task<bool> keychainWrite(const QString &key, const QString &value);
    QCoro::Task<bool> keychainDelete(const QString &key);
    std::optional<QString> fileRead(const QString &key) const;
    void fileWrite(const QString &key, const std::optional<QString> &value) const;
    void noteFallback();

    QString m_fallbackFolder;
    bool m_useKeychain;
    bool m_fallbackLogged = false;
};
