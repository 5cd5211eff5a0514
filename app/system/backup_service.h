#pragma once

#include "system/backup_codec.h"
#include "system/calling_screen.h"

#include <QCborMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class BoxStore;
class Clock;
class CloudSyncService;
class ProtectedStore;
class TemporaryWorkspace;

// What the preview dialog shows before a restore.
struct BackupPreview {
    qint64 playlists = 0;
    qint64 profiles = 0;
    qint64 localFiles = 0;
};

// The screen a backup flow runs from: its dialogs, the file picker and the share sheet.
class BackupScreen : public CallingScreen {
public:
    // The password dialog; `confirm` asks for it twice and for at least 12 characters.
    // Nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> askPassword(bool confirm) = 0;
    // The preview dialog: true only when the user chose to restore.
    virtual QCoro::Task<bool> confirmRestore(BackupPreview preview) = 0;
    // The file picker, for one ".json" file; nothing when no file was picked.
    virtual QCoro::Task<std::optional<QString>> pickBackupFile() = 0;
    // Hands the file to the system's share sheet (on the desktop: a save-file dialog) and
    // completes when it is done with it.
    virtual QCoro::Task<void> share(QString path, QString subject) = 0;
};

// The snapshot of an export: the plain document and the referenced local playlist files
// that no longer exist (left out, so that a stale path never blocks every backup).
struct BackupSnapshot {
    BackupDocument document;
    QStringList missingFiles;
};

// Export and import of backups. At most one of the two runs at a time; both hold cloud sync
// still (`CloudSyncService::withLocalRestore`) while they copy or replace boxes.
class BackupService {
public:
    struct Dependencies {
        std::function<QCoro::Task<std::shared_ptr<Box>>(QString name)> openBox;
        std::function<const ProtectedStore *()> protectedStore; // null until start-up built it
        std::function<QCoro::Task<QString>()> documentsFolder;
        BoxStore &boxes;
        CloudSyncService &cloudSync;
        const Clock &clock;
        TemporaryWorkspace &workspace;
    };

    explicit BackupService(Dependencies dependencies);

    bool isBusy() const { return m_busy; }

    // Password, snapshot, sealing in a worker, a file in the workspace handed to the share
    // sheet, then the file deleted. Failures end in the `secureBackupFailed` toast.
    QCoro::Task<void> exportBackup(std::shared_ptr<BackupScreen> screen);
    // File, password when sealed, opening in a worker, preview, restored playlist files,
    // journaled box restore. True when restored, false when it failed or another backup
    // operation runs, nothing when the user cancelled.
    QCoro::Task<std::optional<bool>> importBackup(std::shared_ptr<BackupScreen> screen);

    // The plain document of the current data (take it inside `withLocalRestore`).
    QCoro::Task<BackupSnapshot> snapshot();

    // The ten synchronised boxes and `sync_meta`, the boxes a restore (and its recovery)
    // covers, in order.
    static QStringList restoredBoxNames();
    // Every text in `value` equal to a key of `moves` replaced by its value; map keys become
    // texts. Lists and maps are walked through.
    static QCborValue relocate(const QCborValue &value, const QHash<QString, QString> &moves);

private:
    QCoro::Task<void> restoreBoxes(QCborMap document);

    Dependencies d;
    bool m_busy = false;
};
