#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

class Box;
class BoxCipher;
class BoxStore;
class PluginRegistry;

// Keeps the user's boxes encrypted at rest under one device key per installation, held only
// in the secure credential store. The key gives the box cipher (for the 14 protected boxes
// and the lazy caches) and the file key (for ProtectedFile). Boxes that an earlier version
// kept plain move into the folder "encrypted_v1" one at a time; a plain box is deleted only
// once its encrypted copy and its completion marker are on disk.
//
// Errors raise: StateError for the documented states, the secure store's PlatformException,
// BoxError and FileError from the files underneath.
class ProtectedStore {
public:
    static constexpr auto kKeyEntryPrefix = "tivalo_hive_key_v1_";
    static constexpr auto kEncryptedFolder = "encrypted_v1";
    static constexpr auto kMarkerSuffix = ".complete";

    ~ProtectedStore();

    // Reads the device key (or creates it when none exists and no protected data is on disk)
    // through the credential store's channel, and builds a store that opens its boxes
    // through `boxes` (plain boxes from its home folder). Start-up builds the application's
    // one with the documents directory and "main"; the context owns it.
    static QCoro::Task<std::unique_ptr<ProtectedStore>> create(const PluginRegistry &plugins, QString documentsDirectory,
                                                               QString suffix, BoxStore &boxes);

    static const QStringList &protectedBoxNames();
    static bool isProtectedBox(const QString &name);

    const QByteArray &fileKey() const;
    const QString &documentsDirectory() const;
    QString encryptedDirectory() const;
    const BoxCipher &boxCipher() const;

    // The open box of that name: encrypted in "encrypted_v1" for the protected set (migrating
    // a plain box of that name first), plain from the box store's home folder otherwise.
    QCoro::Task<std::shared_ptr<Box>> openBox(QString name);
    // An encrypted lazy box of that name in "encrypted_v1"; a plain leftover of that name is
    // a cache and is deleted, not copied.
    QCoro::Task<std::shared_ptr<Box>> openLazyCache(QString name);

private:
    struct Private;
    explicit ProtectedStore(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};
