/*
 * Clears local data in a fixed order: values to keep are read first, then boxes are emptied, the
 * kept values go back, and caches, playlist files, the workspace and support files follow. Boxes
 * are emptied through the store that opens them, while loose files are matched by name. Each stage
 * catches standard exceptions itself, so a failed one does not keep the later ones from running.
 */
#include "system/local_wipe_service.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/temporary_workspace.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "storage/storage_schema.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kPlaylistsFolder = "/playlists"_L1;

QString describe(const std::exception &e)
{
    // An application error carries its own text; other exceptions offer only `what()`, read as
    // UTF-8.
    if (const auto *app = dynamic_cast<const AppError *>(&e))
        return app->message();
    return QString::fromUtf8(e.what());
}

bool isLazy(const QString &name)
{
    return name == Storage::Boxes::xtreamInfo.name || name == Storage::Boxes::xtreamTvArchive.name;
}

// Files of the box store: the box files, their SQLite companions and lock files.
bool isBoxStoreFile(const QString &name)
{
    for (const char *suffix : {".box", ".box-wal", ".box-shm", ".box-journal", ".lock"}) {
        if (name.endsWith(QLatin1StringView(suffix)))
            return true;
    }
    return false;
}

// Runs one clean-up step, logging its failure under `label`.
QCoro::Task<void> step(const std::function<QCoro::Task<void>()> &action, const QString &label)
{
    // Calling an empty `std::function` throws, so without this check a cache nobody supplied would
    // be logged as a failure.
    if (!action)
        co_return;
    try {
        co_await action();
    } catch (const std::exception &e) {
        logLine(u"LocalWipe: "_s + label + describe(e));
    }
}
} // namespace

LocalWipeService::LocalWipeService(Dependencies dependencies) : d(std::move(dependencies)) {}

QStringList LocalWipeService::wipedBoxes()
{
    namespace B = Storage::Boxes;
    QStringList names;
    // The order here is the order of clearing. `settings` comes first, so anything to be kept from
    // it must be read before the loop starts.
    for (const Storage::BoxSpec *spec :
         {&B::settings, &B::profiles, &B::playlists, &B::history, &B::historyMeta, &B::historyTs, &B::favorites,
          &B::durations, &B::sortOrders, &B::downloads, &B::recordingPlans, &B::backupJournal, &B::syncMeta,
          &B::channelTrackPrefs, &B::tmdbCache, &B::tmdbMappings, &B::xtreamInfo, &B::xtreamTvArchive,
          &B::customNames, &B::customGroups, &B::catalogCache, &B::feedbackOutbox})
        names.append(spec->name);
    return names;
}

bool LocalWipeService::isWipedSupportEntry(const QString &name)
{
    // This test must come before the prefixes: "catalog.box" starts with "catalog" but belongs to
    // the box store, so it stays, while "catalog.json" goes. Names containing ".db" stay even with
    // a matching prefix, such as "epg_1.db".
    if (isBoxStoreFile(name) || name.contains(u".db"))
        return false;
    return name.startsWith(u"epg_") || name.endsWith(u".tmp") || name.startsWith(u"catalog")
        || name.startsWith(u"tivalo_image_cache_v2");
}

QCoro::Task<std::shared_ptr<Box>> LocalWipeService::open(const QString &name)
{
    // A box that is already open is used as it is; only a closed one is opened, through the
    // protected store if there is one.
    if (std::shared_ptr<Box> box = d.boxes.openedBox(name))
        co_return box;
    ProtectedStore *store = d.protectedStore ? d.protectedStore() : nullptr;
    if (store && isLazy(name))
        co_return co_await store->openLazyCache(name);
    if (store)
        co_return co_await store->openBox(name);
    // Without a protected store the lazy choice travels as an option instead of through a separate
    // call.
    BoxOptions options;
    options.lazy = isLazy(name);
    co_return co_await d.boxes.openBox(name, options);
}

QCoro::Task<void> LocalWipeService::wipeEverything()
{
    // 1. The installation's identity survives the wipe.
    BoxEntries kept;
    try {
        if (const std::shared_ptr<Box> settings = d.boxes.openedBox(Storage::Boxes::settings.name)) {
            for (QLatin1StringView key : {Storage::Settings::deviceUuid.name, Storage::Settings::remoteDeviceCode.name}) {
                const QCborValue value = settings->get(key);
                // An absent key is skipped; otherwise the write-back would create an entry that
                // was not there before.
                if (!value.isUndefined() && !value.isNull())
                    kept.append({QString(key), value});
            }
        }
    } catch (const std::exception &) {
        // A failed read drops what was gathered so far, so step 3 writes back both reads' results
        // or nothing.
        kept.clear();
    }

    // 2. Every box, one after the other.
    for (const QString &name : wipedBoxes()) {
        // The `try` sits inside the loop, so a box that cannot be opened or cleared costs only
        // itself.
        try {
            const std::shared_ptr<Box> box = co_await open(name);
            co_await box->clear();
        } catch (const std::exception &e) {
            logLine(u"LocalWipe: "_s + name + u" temizlenemedi: "_s + describe(e));
        }
    }

    // 3. The identity back.
    if (!kept.isEmpty()) {
        if (const std::shared_ptr<Box> settings = d.boxes.openedBox(Storage::Boxes::settings.name)) {
            try {
                co_await settings->putAll(kept);
            } catch (const std::exception &e) {
                logLine(u"LocalWipe: kimlik anahtarları geri yazılamadı: "_s + describe(e));
            }
        }
    }

    // 4-6. Caches owned elsewhere.
    co_await step(d.clearCatalogCache, u"catalog_cache: "_s);
    co_await step(d.clearGuideCaches, u"epg: "_s);
    co_await step(d.clearImageFiles, u"görsel disk önbelleği: "_s);
    if (d.cleanupLegacyImages) {
        try {
            co_await d.cleanupLegacyImages();
        } catch (const std::exception &) {
        }
    }
    if (d.clearImageMemory) {
        try {
            d.clearImageMemory();
        } catch (const std::exception &) {
        }
    }

    // 7. Imported and restored playlist files.
    try {
        // A missing folder means there is nothing to remove; only a folder that exists and cannot
        // be removed counts as a failure.
        const QString folder = (co_await d.documentsFolder()) + kPlaylistsFolder;
        if (Files::existsNoFollow(folder) && !Files::removeNoFollow(folder))
            throw FileError(u"cannot remove "_s + folder);
    } catch (const std::exception &e) {
        logLine(u"LocalWipe: yerel listeler: "_s + describe(e));
    }

    // 8. The temporary workspace.
    try {
        co_await d.workspace.clear();
    } catch (const std::exception &e) {
        logLine(u"LocalWipe: geçici çalışma dizini: "_s + describe(e));
    }

    // 9. Cache files of the application-support folder, by their names.
    try {
        const QString support = co_await d.supportFolder();
        const QDir folder(support);
        // Listing a missing folder would just give an empty list, so the check turns that case
        // into a logged failure.
        if (!folder.exists())
            throw FileError(u"cannot list "_s + support);
        // Hidden and system entries are asked for explicitly, since Qt leaves them out by default;
        // the two dot entries must not reach the removal.
        const QFileInfoList entries =
            folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            // The name rules are written in lower case, so "EPG_1.xml" is compared as "epg_1.xml";
            // removal still uses the entry's original path.
            const QString name = entry.fileName().toLower();
            if (!name.isEmpty() && isWipedSupportEntry(name))
                Files::removeNoFollow(entry.filePath());
        }
    } catch (const std::exception &e) {
        logLine(u"LocalWipe: destek dizini: "_s + describe(e));
    }

    logLine(u"LocalWipe: yerel veri tamamen temizlendi"_s);
}
