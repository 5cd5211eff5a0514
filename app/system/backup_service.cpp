/*
 * Copies the synchronised boxes and the playlist files they refer to into a sealed backup file,
 * and puts such a backup back. An export gathers a snapshot while cloud sync is held, seals it
 * after the hold ends, shares a temporary file and deletes it. An import reads and opens the text,
 * asks for confirmation, writes the playlist files under new names, points the document at those
 * names and only then replaces the boxes in a journaled transaction. Both flows share one busy
 * flag and check again after their dialogs that the screen is still shown.
 */
#include "system/backup_service.h"

#include "account/cloud_sync_service.h"
#include "catalogue/history_key.h"
#include "catalogue/m3u/local_playlist_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/worker.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/format_error.h"
#include "platform/log.h"
#include "platform/temporary_workspace.h"
#include "profiles/pin_security.h"
#include "storage/box_store.h"
#include "storage/protected_file.h"
#include "storage/protected_store.h"
#include "storage/storage_schema.h"
#include "system/backup_codec.h"
#include "system/backup_transaction.h"

#include <QCborArray>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kVersion = "version"_L1;
constexpr auto kExportedAt = "exported_at"_L1;
constexpr auto kEntryType = "type"_L1;
constexpr auto kPlaylistsFolder = "/playlists"_L1;
constexpr auto kShareSubject = "Tivalo"_L1;

// Clears the busy flag however a flow ends.
struct BusyGuard {
    // A reference to the service's own flag, so the service must outlive the coroutine that holds
    // the guard.
    bool &busy;
    ~BusyGuard() { busy = false; }
};

QString localFileOf(const QString &path)
{
    if (path.startsWith(u"file://"_s))
        return QUrl(path).toLocalFile();
    return path;
}

QCborMap withoutDeviceLocalKeys(const QCborMap &settings)
{
    QCborMap kept;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        if (!Storage::isDeviceLocalSettingsKey(it.key().toString()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

// Counts the entries of a map or a list; an absent member or a value of another kind counts as 0,
// so the preview needs no checks of its own.
qint64 countOf(const QCborValue &value)
{
    if (value.isMap())
        return value.toMap().size();
    if (value.isArray())
        return value.toArray().size();
    return 0;
}

// The app's own exceptions carry a QString message, which is preferred; others fall back to the
// bytes of `what()`, read as UTF-8. The result goes to the log only, while the user sees a fixed
// text.
QString describe(const std::exception &e)
{
    if (const auto *app = dynamic_cast<const AppError *>(&e))
        return app->message();
    if (const auto *format = dynamic_cast<const FormatError *>(&e))
        return format->message();
    return QString::fromUtf8(e.what());
}

// `lstat` looks at the link itself where `stat` would follow it. A path that does not exist, or
// cannot be examined, gives false.
bool isSymbolicLink(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// False for a link that leads to a folder, as well as for a missing path.
bool isRealFolder(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// All that the worker needs to write one playlist file, held by value so that it never reaches
// back into the service or the key store.
struct RestoredFile {
    QString path;
    QByteArray key;
    QByteArray content;
};
} // namespace

BackupService::BackupService(Dependencies dependencies) : d(std::move(dependencies)) {}

QStringList BackupService::restoredBoxNames()
{
    QStringList names;
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes())
        names.append(spec->name);
    // Must stay last: `restoreBoxes` finds this box as the last of the list.
    names.append(Storage::Boxes::syncMeta.name);
    return names;
}

// Walks the value recursively and replaces whole texts only: with a move from "/a/x.m3u", the text
// "/a/x.m3u" changes but "see /a/x.m3u" does not. Map keys are never looked up in `moves`.
QCborValue BackupService::relocate(const QCborValue &value, const QHash<QString, QString> &moves)
{
    if (value.isString()) {
        const auto moved = moves.constFind(value.toString());
        return moved == moves.cend() ? value : QCborValue(*moved);
    }
    if (value.isArray()) {
        QCborArray list;
        for (const QCborValue &element : value.toArray())
            list.append(relocate(element, moves));
        return list;
    }
    if (value.isMap()) {
        // A copy, so the edits below leave the caller's value untouched.
        QCborMap map = value.toMap();
        bool textKeys = true;
        for (auto it = map.cbegin(); it != map.cend() && textKeys; ++it)
            textKeys = it.key().isString();
        if (textKeys) {
            // Values replaced in place: rebuilding a large map key by key costs quadratic time.
            for (auto it = map.begin(); it != map.end(); ++it)
                it.value() = relocate(it.value(), moves);
            return map;
        }
        QCborMap rebuilt;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // A number key 7 becomes the text "7". If the map also holds a "7", the entry met
            // later replaces the earlier one.
            const QString key = it.key().isString() ? it.key().toString() : it.key().toVariant().toString();
            rebuilt.insert(key, relocate(it.value(), moves));
        }
        return rebuilt;
    }
    return value;
}

// Opening each box suspends, so other work can run between two boxes; holding cloud sync around
// the call keeps it from changing some of them halfway through the copy.
QCoro::Task<BackupSnapshot> BackupService::snapshot()
{
    BackupSnapshot result;
    QCborMap &document = result.document.members;
    document.insert(kVersion, 2);
    document.insert(kExportedAt, d.clock.nowLocal().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s));
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
        const std::shared_ptr<Box> box = co_await d.openBox(spec->name);
        QCborMap copy = BackupTransaction::mapOf(box->entries());
        // Settings that belong to this device alone never enter a backup.
        if (spec->name == Storage::Boxes::settings.name)
            copy = withoutDeviceLocalKeys(copy);
        document.insert(spec->name, copy);
    }

    // The local playlist files the settings and the playlist entries refer to, in order of
    // discovery, without repeats.
    QStringList paths;
    // Keeps the first occurrence of each path, so a file named by both the settings and an entry
    // is read, counted and carried once.
    const auto collect = [&paths](const QCborValue &url) {
        if (url.isString() && LocalPlaylistService::isLocalPath(url.toString()) && !paths.contains(url.toString()))
            paths.append(url.toString());
    };
    collect(document.value(Storage::Boxes::settings.name).toMap().value(Storage::Settings::m3uUrl.name));
    const QCborMap playlists = document.value(Storage::Boxes::playlists.name).toMap();
    for (auto it = playlists.cbegin(); it != playlists.cend(); ++it) {
        const QCborMap entry = it.value().toMap();
        if (entry.value(kEntryType) == QCborValue(u"m3u"_s))
            collect(entry.value(Storage::PlaylistEntry::m3uUrl));
    }

    // The files travel as their plain content; the sealing writes their base64. Only files
    // in the playlist folder are ours to carry: a stored path that leads elsewhere counts as
    // missing.
    QList<BackupLocalFile> files;
    qint64 total = 0;
    QString folder;
    if (!paths.isEmpty())
        folder = (co_await d.documentsFolder()) + kPlaylistsFolder;
    for (const QString &path : std::as_const(paths)) {
        const QFileInfo info(localFileOf(path));
        if (!info.isFile()) {
            result.missingFiles.append(path);
            continue;
        }
        // The limit applies to the sum and is checked before the file is read: 40 MiB followed by
        // 30 MiB makes 70 MiB, over the 64 MiB allowed, and the whole export fails.
        total += info.size();
        if (total > BackupCodec::kMaxPayloadBytes)
            throw FormatError(u"Backup too large"_s);
        const ProtectedFile file = ProtectedFile::at(d.protectedStore(), info.filePath());
        QByteArray content;
        try {
            content = co_await LocalPlaylistService::readLocalM3u(path, file.key(), BackupCodec::kMaxPayloadBytes, folder);
        } catch (const LocalPlaylistError &error) {
            // An oversized file ends the export, whereas any other playlist error only puts the
            // path on the missing list.
            if (error.reason() == LocalPlaylistError::Reason::tooLarge)
                throw;
            result.missingFiles.append(path);
            continue;
        }
        // The path is kept exactly as stored, because an import finds the references to move by
        // comparing whole texts.
        files.append({path, std::move(content)});
    }
    // Set even when the list is empty, since an export always carries it.
    result.document.localFiles = std::move(files);
    BackupCodec::validate(result.document);
    co_return result;
}

QCoro::Task<void> BackupService::exportBackup(std::shared_ptr<BackupScreen> screen)
{
    if (m_busy)
        co_return;
    const std::optional<QString> password = co_await screen->askPassword(true);
    // The flag is not yet set while the dialog is open, so another flow may have started
    // meanwhile; hence the second look at `m_busy`.
    if (!password || !screen->isShown() || m_busy)
        co_return;
    m_busy = true;
    const BusyGuard guard{m_busy};

    // Declared outside the `try` so that the removal at the end sees it after a success and after
    // a failure.
    QString file;
    try {
        BackupSnapshot taken;
        // Named before the await: GCC 12 destroys a lambda temporary of an awaited call twice.
        std::function<QCoro::Task<void>()> takeSnapshot = [this, &taken]() -> QCoro::Task<void> {
            taken = co_await snapshot();
        };
        co_await d.cloudSync.withLocalRestore(std::move(takeSnapshot));
        if (!taken.missingFiles.isEmpty())
            logLine(u"Backup: missing local playlist files left out: "_s + taken.missingFiles.join(u", "_s));
        // Only the document is moved out; `taken.missingFiles` is still needed for the toast.
        const QByteArray sealed = co_await BackupCodec::encrypt(std::move(taken.document), *password);
        const QString folder = co_await d.workspace.directory();
        file = folder + u"/tivalo_backup_"_s + QString::number(d.clock.epochMs()) + u".json"_s;
        // An empty result means success, any other text is the error. `file` is already set, so a
        // failed write is cleaned up too.
        const QString written = Files::writeAtomic(file, sealed);
        if (!written.isEmpty())
            throw FileError(written);
        if (screen->isShown()) {
            // Completes once the share sheet is done with the file, which is why the file can be
            // deleted afterwards.
            co_await screen->share(file, kShareSubject);
            if (!taken.missingFiles.isEmpty() && screen->isShown())
                screen->showToast(NoticeKind::info, l10n().info(),
                                  l10n().secureBackupMissingFiles(taken.missingFiles.join(u", "_s)));
        }
    } catch (const std::exception &e) {
        logLine(u"Backup: export failed: "_s + describe(e));
        if (screen->isShown())
            screen->showToast(NoticeKind::error, l10n().error(), l10n().secureBackupFailed());
    }
    if (!file.isEmpty())
        QFile::remove(file);
}

QCoro::Task<std::optional<bool>> BackupService::importBackup(std::shared_ptr<BackupScreen> screen)
{
    if (m_busy)
        co_return false;
    // Set before the first dialog, unlike in the export, so the picker already blocks a second
    // flow.
    m_busy = true;
    const BusyGuard guard{m_busy};

    const std::optional<QString> picked = co_await screen->pickBackupFile();
    if (!picked || !screen->isShown())
        co_return std::nullopt;

    QStringList restoredFiles;
    try {
        const QFileInfo info(*picked);
        if (info.size() > BackupCodec::kMaxTextBytes)
            throw FormatError(u"Backup too large"_s);
        // Capped again although the size was just checked, as the file can grow between the check
        // and the read.
        std::optional<QByteArray> text = Files::readCapped(*picked, BackupCodec::kMaxTextBytes);
        if (!text)
            throw FileError(u"Cannot read the backup file"_s);

        // Recognising the envelope parses the whole text: a worker's job for a large file.
        const bool sealed = co_await runInWorker([](QByteArray utf8) { return BackupCodec::isEncrypted(utf8); }, *text);
        std::optional<QString> password;
        if (sealed) {
            if (!screen->isShown())
                co_return false;
            password = co_await screen->askPassword(false);
            if (!password)
                co_return std::nullopt;
        }
        // Moved in so that the text can be read in place instead of copied. For a plain document
        // `password` holds nothing.
        BackupDocument opened = co_await BackupCodec::decode(std::move(*text), password);
        if (!screen->isShown())
            co_return false;
        QCborMap document = std::move(opened.members);
        const QList<BackupLocalFile> localFiles = opened.localFiles.value_or(QList<BackupLocalFile>());
        opened.localFiles.reset();

        BackupPreview preview;
        preview.playlists = countOf(document.value(Storage::Boxes::playlists.name));
        preview.profiles =
            countOf(document.value(Storage::Boxes::settings.name).toMap().value(Storage::Settings::profiles.name));
        preview.localFiles = localFiles.size();
        // Up to here nothing on the device has changed, so a cancel needs no clean-up.
        if (!co_await screen->confirmRestore(preview))
            co_return std::nullopt;

        QHash<QString, QString> moves;
        if (!localFiles.isEmpty()) {
            const QString folder = (co_await d.documentsFolder()) + kPlaylistsFolder;
            // Looked at before the folder is created or used, and looked at again below once it
            // should exist.
            if (isSymbolicLink(folder))
                throw FileError(u"Unsafe playlist directory"_s);
            if (!Files::makePrivateFolder(folder) || !isRealFolder(folder))
                throw FileError(u"Unsafe playlist directory"_s);
            const QByteArray key = ProtectedFile::at(d.protectedStore(), folder).key();
            // With a clock at 5000 ms the stamp is "5000000", and the first file becomes
            // "restored_5000000_0.m3u".
            const QString stamp = QString::number(d.clock.epochMs() * 1000);
            // The file names come from the import time and the entry's index alone: a
            // backup's paths only say which references move.
            QList<RestoredFile> jobs;
            for (qsizetype i = 0; i < localFiles.size(); ++i) {
                const BackupLocalFile &entry = localFiles.at(i);
                const QString target = folder + u"/restored_"_s + stamp + u'_' + QString::number(i) + u".m3u"_s;
                // Noted before anything is written, so a failure partway through the worker's loop
                // still removes the files already there.
                restoredFiles.append(target);
                jobs.append({target, key, entry.content});
                moves.insert(entry.path, target);
            }
            co_await runInWorker(
                [](QList<RestoredFile> files) {
                    for (const RestoredFile &file : files)
                        ProtectedFile(file.path, file.key).write(file.content);
                },
                std::move(jobs));
            // Runs after the files are written, so the boxes never receive a path whose file is
            // still to come.
            document = relocate(document, moves).toMap();
        }

        std::function<QCoro::Task<void>()> restore = [this, &document]() -> QCoro::Task<void> {
            co_await restoreBoxes(document);
        };
        co_await d.cloudSync.withLocalRestore(std::move(restore));
        // Returns past the clean-up below: the restored boxes now refer to these files.
        co_return true;
    } catch (const std::exception &e) {
        logLine(u"Backup: import failed: "_s + describe(e));
    }
    // Reached only after a failure. Some names may never have been written, hence the check for
    // existence.
    for (const QString &path : std::as_const(restoredFiles)) {
        if (QFileInfo::exists(path))
            QFile::remove(path);
    }
    co_return false;
}

QCoro::Task<void> BackupService::restoreBoxes(QCborMap document)
{
    BackupTransaction::NamedBoxes boxes;
    for (const QString &name : restoredBoxNames())
        boxes.append({name, co_await d.openBox(name)});
    const std::shared_ptr<Box> journal = co_await d.openBox(Storage::Boxes::backupJournal.name);
    // `syncedBoxes` must contain the settings box, since the commit below dereferences this
    // pointer.
    std::shared_ptr<Box> settings;
    BackupTransaction::Replacements replacements;
    for (const auto &[name, box] : std::as_const(boxes)) {
        if (name == Storage::Boxes::settings.name)
            settings = box;
        const QCborValue member = document.value(name);
        // A box that the document lacks, or holds as something other than a map, gets no
        // replacement. `sync_meta` is never taken from the backup and is added after the loop.
        if (name == Storage::Boxes::syncMeta.name || !member.isMap())
            continue;
        BoxEntries entries;
        const QCborMap map = member.toMap();
        const bool isSettings = name == Storage::Boxes::settings.name;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString key = it.key().toString();
            // Device-local keys found in a backup are dropped: if such a key is 1 in the backup
            // and 2 here, only the 2 is put back below.
            if (!isSettings || !Storage::isDeviceLocalSettingsKey(key))
                entries.append({key, it.value()});
        }
        if (isSettings) {
            // This device keeps its own values of the device-local keys.
            for (const auto &[key, value] : box->entries()) {
                if (Storage::isDeviceLocalSettingsKey(key))
                    entries.append({key, value});
            }
        }
        replacements.append({name, std::move(entries)});
    }
    // `sync_meta` is rewritten unchanged, which puts it under the journal: the commit
    // changes it.
    const std::shared_ptr<Box> syncMeta = boxes.last().second;
    replacements.append({QString(Storage::Boxes::syncMeta.name), syncMeta->entries()});

    Box *settingsBox = settings.get(); // held by `boxes` for the whole restore
    // Handed to the transaction to run as part of the restore. The order matters: profiles and
    // history keys are migrated first, so cloud sync is told of the import only when the boxes
    // hold their migrated form.
    BackupTransaction::CommitAction commit = [this, settingsBox]() -> QCoro::Task<void> {
        co_await PinSecurity::migrateProfiles(*settingsBox);
        HistoryKey::migrateBoxes(d.boxes);
        co_await d.cloudSync.onBackupImported();
    };
    co_await BackupTransaction::restore(boxes, journal, replacements, std::move(commit));
}
