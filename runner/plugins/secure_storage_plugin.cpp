/*
 * Keeps credentials in one of two stores, trying the Secret Service first and using a JSON file
 * when that throws or was not given. A read can also move an entry: one found only in the file is
 * copied to an answering Secret Service, checked and then taken out of the file. File changes go
 * through fileWrite, which rewrites the whole file, and noteStore remembers each key's last logged
 * store to keep repeats out of the log.
 */
#include "plugins/secure_storage_plugin.h"

#include "plugins/private_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
Q_LOGGING_CATEGORY(lcSecureStorage, "tivalo", QtInfoMsg)

QVariantMap argumentsFor(const QString &key)
{
    QVariantMap arguments;
    arguments.insert(u"key"_s, key);
    return arguments;
}
} // namespace

SecureStoragePlugin::SecureStoragePlugin(QString fallbackFolder, std::shared_ptr<MethodChannelHandler> secretService,
                                         LogFunction log)
    : m_fallbackFolder(std::move(fallbackFolder)), m_secretService(std::move(secretService)), m_log(std::move(log))
{
}

QCoro::Task<QVariant> SecureStoragePlugin::handle(QString method, QVariantMap arguments)
{
    // Checked before the method name, so a call without a key gets "invalid_argument" even when
    // its method is unknown.
    const QString key = arguments.value(u"key"_s).toString();
    if (key.isEmpty())
        throw PlatformException(u"invalid_argument"_s, u"empty key"_s);

    if (method == u"read")
        co_return co_await read(key);
    if (method == u"write") {
        const QString value = arguments.value(u"value"_s).toString();
        // Stays false when there is no Secret Service or its write throws; both cases lead to the
        // file.
        bool stored = false;
        if (m_secretService) {
            try {
                co_await m_secretService->handle(u"write"_s, arguments);
                stored = true;
            } catch (const PlatformException &) {
            }
        }
        if (stored) {
            // A leftover file copy would be returned once the Secret Service stops answering.
            // Looking first avoids touching the folder when there is nothing to remove.
            if (fileRead(key))
                fileWrite(key, std::nullopt);
            noteStore(key, Store::SecretService);
            co_return QVariant();
        }
        fileWrite(key, value);
        noteStore(key, Store::File);
        co_return QVariant();
    }
    if (method == u"delete") {
        // C++ allows no co_await inside a catch block, so the exception is kept here and the check
        // that needs one runs after it.
        std::optional<PlatformException> refused;
        if (m_secretService) {
            try {
                co_await m_secretService->handle(u"delete"_s, argumentsFor(key));
            } catch (const PlatformException &e) {
                refused = e;
            }
        }
        // A store that is there but refuses (a locked keyring) must say so: a caller that
        // believes a session token is gone would otherwise find it back at the next start.
        // One that does not answer at all holds nothing of ours; the file does.
        if (refused && co_await secretServiceAnswers(key))
            throw *refused;
        // Reached when the Secret Service deleted the entry, did not answer or was not given.
        if (fileRead(key))
            fileWrite(key, std::nullopt);
        co_return QVariant();
    }
    throw PlatformException(u"not_implemented"_s, method);
}

// Looks in the Secret Service, then in the file. An entry in the file is returned whether or not
// its move succeeds, so a failing Secret Service write does not cost the caller the value.
QCoro::Task<QVariant> SecureStoragePlugin::read(QString key)
{
    // Separates "answered, no such entry" from "no answer"; `stored` is empty in both cases. Only
    // the first allows a move, and only the second is logged as unanswered.
    bool answered = false;
    QVariant stored;
    if (m_secretService) {
        try {
            stored = co_await m_secretService->handle(u"read"_s, argumentsFor(key));
            answered = true;
        } catch (const PlatformException &) {
        }
    }
    if (answered && stored.isValid() && !stored.isNull()) {
        noteStore(key, Store::SecretService);
        co_return stored.toString();
    }
    // An entry written while no Secret Service answered lives in the file.
    const std::optional<QString> inFile = fileRead(key);
    if (!inFile) {
        if (!answered)
            noteStore(key, Store::Unanswered);
        co_return QVariant();
    }
    if (answered) {
        // A Secret Service answers now: the entry moves there, and leaves the file once it
        // reads back the same.
        bool moved = false;
        // The order matters: write, read back, compare, and only then remove the file copy. If a
        // step throws or the texts differ, `moved` stays false, the file keeps the entry and a
        // later read tries again.
        try {
            QVariantMap arguments = argumentsFor(key);
            arguments.insert(u"value"_s, *inFile);
            co_await m_secretService->handle(u"write"_s, arguments);
            const QVariant back = co_await m_secretService->handle(u"read"_s, argumentsFor(key));
            moved = back.isValid() && back.toString() == *inFile;
        } catch (const PlatformException &) {
        }
        if (moved) {
            fileWrite(key, std::nullopt);
            log(u"SecureStorage: moved "_s + key + u" from the owner-only file into the Secret Service"_s);
        }
        noteStore(key, moved ? Store::SecretService : Store::File);
    } else {
        noteStore(key, Store::File);
    }
    co_return *inFile;
}

// Probes with a read, which throws when the store is unavailable but answers null for a missing
// entry, so true does not mean the key exists. Needs `m_secretService` to be set; the caller
// ensures this, as `refused` is filled only after a call to it.
QCoro::Task<bool> SecureStoragePlugin::secretServiceAnswers(QString key)
{
    try {
        co_await m_secretService->handle(u"read"_s, argumentsFor(key));
        co_return true;
    } catch (const PlatformException &) {
        co_return false;
    }
}

QString SecureStoragePlugin::filePath() const
{
    return QDir(m_fallbackFolder).filePath(QString::fromLatin1(kFallbackFile));
}

// No value means there is no such entry, or the file cannot be opened or parsed. An entry stored
// as an empty string still comes back as a value, so callers must test the optional and not the
// text.
std::optional<QString> SecureStoragePlugin::fileRead(const QString &key) const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject entries = QJsonDocument::fromJson(file.read(1 << 20)).object();
    if (!entries.contains(key))
        return std::nullopt;
    return entries.value(key).toString();
}

// Sets the entry, or removes it when `value` is empty, and keeps the others. With {"a":"1"} in the
// file, setting b to "2" writes both entries, while removing a leaves none and deletes the file.
// Failures to delete, open or commit raise "io_error".
void SecureStoragePlugin::fileWrite(const QString &key, const std::optional<QString> &value) const
{
    // QSaveFile does not create folders, and its temporary file is made in this one.
    makeOwnerOnlyFolder(m_fallbackFolder);
    const QString path = filePath();
    QJsonObject entries;
    {
        // The inner block closes the old file before it is replaced or removed.
        QFile current(path);
        if (current.open(QIODevice::ReadOnly))
            entries = QJsonDocument::fromJson(current.read(1 << 20)).object();
    }
    if (value)
        entries.insert(key, *value);
    else
        entries.remove(key);

    if (entries.isEmpty()) {
        // The last entry left: the file goes. unlink() removes a link itself, never what it
        // points to.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            throw PlatformException(u"io_error"_s, u"secure store file cannot be removed"_s);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformException(u"io_error"_s, u"secure store file cannot be opened"_s);
    // Set before the content is written, so the credentials are not readable by others even for a
    // moment.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    // Only commit() puts the new file in place of the old one, which stays whole if this fails. It
    // also reports an earlier failed write, so write() needs no check of its own.
    if (!file.commit())
        throw PlatformException(u"io_error"_s, u"secure store file cannot be written"_s);
}

// Logs a key's store at first sight and on a change: File, File, SecretService gives two lines.
// The lines name the key and at most the file's path, and must not carry the value.
void SecureStoragePlugin::noteStore(const QString &key, Store store)
{
    const auto logged = m_logged.constFind(key);
    if (logged != m_logged.cend() && *logged == store)
        return;
    m_logged.insert(key, store);
    switch (store) {
    case Store::SecretService:
        log(u"SecureStorage: "_s + key + u" is kept in the Secret Service"_s);
        break;
    case Store::File:
        log(u"SecureStorage: no Secret Service answered; "_s + key + u" is kept in the owner-only file "_s
            + filePath());
        break;
    case Store::Unanswered:
        // The entry may well be in the Secret Service (it moves there once one answers): its
        // absence from the file says nothing, and nothing is changed because of it.
        log(u"SecureStorage: no Secret Service answered, and the owner-only file "_s + filePath() + u" holds no "_s
            + key + u"; it was reported missing and no stored data was changed. If it was kept in the Secret "_s
            + u"Service, unlock the keyring (or start the Secret Service) and start Tivalo again: what it protects "_s
            + u"opens then."_s);
        break;
    }
}

// A log function given at construction takes the line in place of Qt's logging.
void SecureStoragePlugin::log(const QString &line) const
{
    if (m_log)
        m_log(line);
    else
        qCInfo(lcSecureStorage).noquote() << line;
}
