#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Box;
class BoxStore;
class ProtectedStore;
class TemporaryWorkspace;

// Removes all of a user's local data from the device while keeping the installation's
// identity (the device id and the remote-playlist code): the last step of signing out with
// clearing of local data. Never fails: each step logs what it could not clear ("LocalWipe: "
// lines) and the wipe goes on with the next one.
class LocalWipeService {
public:
    struct Dependencies {
        BoxStore &boxes;
        std::function<ProtectedStore *()> protectedStore; // null: plain boxes only
        std::function<QCoro::Task<QString>()> documentsFolder;
        std::function<QCoro::Task<QString>()> supportFolder;
        TemporaryWorkspace &workspace;
        // The caches owned elsewhere; an empty one is skipped.
        std::function<QCoro::Task<void>()> clearCatalogCache;
        std::function<QCoro::Task<void>()> clearGuideCaches;
        std::function<QCoro::Task<void>()> clearImageFiles;
        std::function<QCoro::Task<void>()> cleanupLegacyImages;
        std::function<void()> clearImageMemory;
    };

    explicit LocalWipeService(Dependencies dependencies);

    QCoro::Task<void> wipeEverything();

    // The clearing of decoded pictures held in memory, which only the interface knows.
    void setClearImageMemory(std::function<void()> clear) { d.clearImageMemory = std::move(clear); }

    // The boxes cleared, in order.
    static QStringList wipedBoxes();
    // Whether an entry of the application-support folder (its name, lower case) is deleted.
    static bool isWipedSupportEntry(const QString &name);

private:
    QCoro::Task<std::shared_ptr<Box>> open(const QString &name);

    Dependencies d;
};
