#pragma once

#include "platform/async/one_shot.h"
#include "storage/protected_file.h"
#include "storage/storage_schema.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class BoxStore;

// The catalogue snapshot files: one protected file "catalog_cache_<key>.bin" per snapshot
// key in the application-support folder, each sealing UTF-8 text. The first use moves the
// entries of the older lazy box `catalog_cache` into files (once per instance, so once per
// process). Reading, writing and sealing run in background workers; nothing here raises to
// its caller: failures are logged and read as "no snapshot".
class CatalogCache {
public:
    // The snapshot keys are the schema's names of the cache entries.
    static constexpr QLatin1StringView kM3uData = Storage::Settings::cachedM3uData.name;
    static constexpr QLatin1StringView kChannels = Storage::Settings::xtreamCacheChannels.name;
    static constexpr QLatin1StringView kSeries = Storage::Settings::xtreamCacheSeries.name;
    static constexpr QLatin1StringView kTrendingMovies = Storage::Settings::trendMovies.name;
    static constexpr QLatin1StringView kTrendingSeries = Storage::Settings::trendSeries.name;
    // The snapshot keys in their fixed order (clearing and the migration use it).
    static const QStringList &keys();

    // `directory`: the application-support folder; `fileKey`: the protected store's file
    // key; `legacyBoxes`: the store that may hold the old `catalog_cache` box (none: nothing
    // to move).
    CatalogCache(QString directory, QByteArray fileKey, BoxStore *legacyBoxes = nullptr);

    QString pathOf(const QString &key) const;

    QCoro::Task<void> putString(QString key, QString text);
    // The same for text already in UTF-8 (a downloaded playlist), without a round trip
    // through UTF-16.
    QCoro::Task<void> putUtf8(QString key, QByteArray utf8);
    QCoro::Task<std::optional<QString>> getString(QString key);
    // The stored text as UTF-8 bytes (checked to be valid UTF-8).
    QCoro::Task<std::optional<QByteArray>> getUtf8(QString key);
    // A handle on the key's file for a worker to read, or nothing when there is none.
    QCoro::Task<std::optional<ProtectedFile>> filePath(QString key);
    // A new protected file beside the key's, for a download on its way to becoming the key's
    // text (see putFile). `removeStaged` removes every such file of the key (what a failed
    // download or an ended process left), as `remove` does.
    ProtectedFile stagingFile(const QString &key) const;
    bool isStagingOf(const QString &key, const QString &path) const;
    void removeStaged(const QString &key) const;
    // Makes the text of `source` the key's, as UTF-8 (`utf8` false: the source is Latin-5 and
    // is re-encoded). A staging file of the key is moved into place (converted, and then
    // removed, when it is Latin-5); any other file (a local playlist) is copied piece by
    // piece, so a large text is never held in memory.
    QCoro::Task<void> putFile(QString key, ProtectedFile source, bool utf8);
    QCoro::Task<void> remove(QString key);
    QCoro::Task<void> clear();

private:
    QCoro::Task<void> migrateLegacyBoxIfNeeded();
    ProtectedFile fileOf(const QString &key) const;

    QString m_directory;
    QByteArray m_fileKey;
    BoxStore *m_legacyBoxes;
    bool m_migrationStarted = false;
    OneShot m_migrationDone;
};
