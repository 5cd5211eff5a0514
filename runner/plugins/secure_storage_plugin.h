#pragma once

#include "platform/plugins/plugin_registry.h"

#include <QHash>
#include <functional>
#include <memory>

// The credential store: entries live in the Secret Service (`secretService`, a channel
// handler such as SecretServicePlugin). Where none answers (a bare window manager, a headless
// machine) they fall back to the owner-only file "secure_store.json" in the application data
// folder, so the program still runs; a copy of that folder then carries the entries. At the
// first start where a Secret Service answers, an entry read from the file moves there and
// leaves the file. Which store holds each entry is logged once per run, and again when that
// changes; so is an entry that neither the file nor an answering Secret Service holds.
class SecureStoragePlugin : public MethodChannelHandler {
public:
    using LogFunction = std::function<void(const QString &line)>;

    // `secretService` null: the file only. `log` empty: lines go to the "tivalo" log.
    SecureStoragePlugin(QString fallbackFolder, std::shared_ptr<MethodChannelHandler> secretService,
                        LogFunction log = {});
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments) override;

    static constexpr auto kFallbackFile = "secure_store.json";

private:
    enum class Store {
        SecretService,
        File,
        Unanswered, // no Secret Service answered, and the file holds no such entry
    };
    QCoro::Task<QVariant> read(QString key);
    QCoro::Task<bool> secretServiceAnswers(QString key);
    std::optional<QString> fileRead(const QString &key) const;
    void fileWrite(const QString &key, const std::optional<QString> &value) const;
    QString filePath() const;
    void noteStore(const QString &key, Store store);
    void log(const QString &line) const;

    QString m_fallbackFolder;
    std::shared_ptr<MethodChannelHandler> m_secretService;
    LogFunction m_log;
    QHash<QString, Store> m_logged; // each entry's store as last logged
};
