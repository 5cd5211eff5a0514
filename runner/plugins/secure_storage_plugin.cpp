#include "plugins/secure_storage_plugin.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kService = "tivalo";
constexpr auto kFallbackFile = "secure_store.json";
} // namespace

SecureStoragePlugin::SecureStoragePlugin(QString fallbackFolder, bool useKeychain)
    : m_fallbackFolder(std::move(fallbackFolder)), m_useKeychain(useKeychain)
{
}

QCoro::Task<QVariant> SecureStoragePlugin::handle(QString method, QVariantMap arguments)
{
    const QString key = arguments.value(u"key"_s).toString();
    if (key.isEmpty())
        throw PlatformException(u"invalid_argument"_s, u"empty key"_s);

    if (method == u"read") {
        bool available = false;
        if (m_useKeychain) {
            auto value = co_await keychainRead(key, available);
            if (value)
                co_return *value;
        }
        if (!available)
            noteFallback();
        // An entry written while the keychain was away lives in the file.
        auto value = fileRead(key);
        co_return value ? QVariant(*value) : QVariant();
    }
    if (method == u"write") {
        const QString value = arguments.value(u"value"_s).toString();
        if (m_useKeychain && co_await keychainWrite(key, value)) {
            if (fileRead(key))
                fileWrite(key, std::nullopt);
            co_return QVariant();
        }
        noteFallback();
        fileWrite(key, value);
        co_return QVariant();
    }
    if (method == u"delete") {
        // A store that is there but refuses (a locked keyring) must say so: a caller that
        // believes a session token is gone would otherwise find it back at the next start.
        if (m_useKeychain && !co_await keychainDelete(key))
            throw PlatformException(u"unavailable"_s, u"the credential store refused the deletion"_s);
        if (fileRead(key))
            fileWrite(key, std::nullopt);
        co_return QVariant();
    }
    throw PlatformException(u"not_implemented"_s, method);
}

QCoro::Task<std::optional<QString>> SecureStoragePlugin::keychainRead(const QString &key, bool &available)
{
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
    job.setAutoDelete(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    available = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    if (job.error() != QKeychain::NoError)
        co_return std::nullopt;
    co_return job.textData();
}

QCoro::Task<bool> SecureStoragePlugin::keychainWrite(const QString &key, const QString &value)
{
    QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(value);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error() == QKeychain::NoError;
}

QCoro::Task<bool> SecureStoragePlugin::keychainDelete(const QString &key)
{
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kService));
    job.setAutoDelete(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    // Nothing to delete, or no keychain at all (the file fallback holds the entries then).
    co_return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound
        || job.error() == QKeychain::NoBackendAvailable;
}

std::optional<QString> SecureStoragePlugin::fileRead(const QString &key) const
{
    QFile file(QDir(m_fallbackFolder).filePath(QString::fromLatin1(kFallbackFile)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject entries = QJsonDocument::fromJson(file.read(1 << 20)).object();
    if (!entries.contains(key))
        return std::nullopt;
    return entries.value(key).toString();
}

void SecureStoragePlugin::fileWrite(const QString &key, const std::optional<QString> &value) const
{
    if (QDir().mkpath(m_fallbackFolder))
        QFile::setPermissions(m_fallbackFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = QDir(m_fallbackFolder).filePath(QString::fromLatin1(kFallbackFile));
    QJsonObject entries;
    {
        QFile current(path);
        if (current.open(QIODevice::ReadOnly))
            entries = QJsonDocument::fromJson(current.read(1 << 20)).object();
    }
    if (value)
        entries.insert(key, *value);
    else
        entries.remove(key);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformException(u"io_error"_s, u"secure store file cannot be opened"_s);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    if (!file.commit())
        throw PlatformException(u"io_error"_s, u"secure store file cannot be written"_s);
}

void SecureStoragePlugin::noteFallback()
{
    if (m_fallbackLogged)
        return;
    m_fallbackLogged = true;
    std::fprintf(stderr, "tivalo: no Secret Service answered; secure entries are kept in an owner-only file\n");
}
