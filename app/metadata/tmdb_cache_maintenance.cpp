/*
 * Trims, migrates and reads the `tmdb_cache` box. runMigrations walks a table of one-time steps,
 * skips those whose flag is already set in `settings`, and then lets moveUrlKeys rename what is
 * left under raw stream URLs. prune picks its victims in one pass over the entries and starts the
 * deletes without waiting for them. readAll only reads: it copies the entries and hands them to
 * parse in a worker, where both key forms fold into one. The key prefix test in isMovieKey decides
 * what the partial migrations spare.
 */
#include "metadata/tmdb_cache_maintenance.h"

#include "metadata/person_service.h"

#include "platform/async/async.h"
#include "platform/async/worker.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/item_key.h"
#include "storage/storage_schema.h"

#include <QCborMap>
#include <QDateTime>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace TmdbCacheMaintenance {
namespace {
// `cached_at` is written as UTC ISO-8601 with "Z"; older entries may carry an offset or no
// zone (taken as UTC). Entries whose text is empty or unreadable sort first, as the oldest.
qint64 cachedAtInstant(const QString &text)
{
    if (text.isEmpty())
        return std::numeric_limits<qint64>::min();
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        return std::numeric_limits<qint64>::min();
    // Text without a zone parses as local time. setTimeSpec relabels it without shifting the
    // clock, so 12:00 stays 12:00 and becomes UTC; a conversion would move it by the machine's
    // offset.
    if (when.timeSpec() == Qt::LocalTime)
        when.setTimeSpec(Qt::UTC);
    return when.toMSecsSinceEpoch();
}

// Collects whatever isMovieKey refuses, which takes in more than series: an entry under any other
// kind of key is listed too. The result is a separate list, so callers can delete from the box
// while walking it.
QStringList nonUrlKeys(const Box &tmdbCache)
{
    QStringList keys;
    for (const QString &key : tmdbCache.keys()) {
        if (!isMovieKey(key))
            keys.append(key);
    }
    return keys;
}

// A stored value that is not a boolean counts as unset, so the migration runs.
bool flagSet(const Box &settings, const QString &flag) { return settings.get(flag).toBool(false); }

// The write is started but not awaited: the migration goes on, and returns its line, without
// knowing whether the flag was stored.
void setFlag(Box &settings, const QString &flag)
{
    startDetached(settings.put(flag, true), u"Settings write failed ("_s + flag + u"): "_s);
}

void resetTrendingFetch(Box &settings)
{
    startDetached(settings.put(Storage::Settings::lastTrendingUpdate.name, 0),
                  u"Settings write failed (last_trending_update): "_s);
}

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }
} // namespace

// The test is a case-sensitive prefix match, and "http" covers "https" as well. A key such as
// "12345" or a plain name gives false.
bool isMovieKey(const QString &key)
{
    return key.startsWith(u"http") || key.startsWith(u"xt|");
}

// The task holds only a reference, so the box must outlive it. The result counts the raw keys
// removed, including those whose entry was dropped because the item key already had one: three raw
// keys, one of them already present in the new form, write two entries and return 3.
QCoro::Task<int> moveUrlKeys(Box &tmdbCache)
{
    BoxEntries moved;
    QStringList legacy;
    for (const QString &key : tmdbCache.keys()) {
        const std::optional<QString> current = ItemKey::xtreamKey(key);
        if (!current)
            continue;
        legacy.append(key);
        if (!tmdbCache.contains(*current))
            moved.append({*current, tmdbCache.get(key)});
    }
    // The copies are written before the old keys are deleted. If the write throws, the raw entries
    // are still there and the next run can repeat the move.
    if (!moved.isEmpty())
        co_await tmdbCache.putAll(moved);
    if (!legacy.isEmpty())
        co_await tmdbCache.deleteAll(legacy);
    co_return int(legacy.size());
}

QHash<QString, TmdbContent> parse(QHash<QString, QCborValue> entries)
{
    QHash<QString, TmdbContent> parsed;
    QSet<QString> fromItemKey;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // A person's answer has an id and a name too, but it names no title.
        if (!it.value().isMap() || PersonService::isPersonKey(it.key()))
            continue;
        std::optional<TmdbContent> content = TmdbContent::fromJson(it.value().toMap());
        if (!content)
            continue;
        const QString key = ItemKey::forUrl(it.key());
        const bool current = key == it.key();
        // An entry under the item key wins over one under the raw URL.
        if (!current && fromItemKey.contains(key))
            continue;
        // A QHash has no fixed order, so both cases must work. If the item key comes first, this
        // set makes the later raw URL skip; if the raw URL comes first, the insert below
        // overwrites it.
        if (current)
            fromItemKey.insert(key);
        parsed.insert(key, *content);
    }
    return parsed;
}

// Takes the shared pointer by value so that the box stays alive while the task is suspended.
QCoro::Task<QHash<QString, TmdbContent>> readAll(std::shared_ptr<Box> tmdbCache)
{
    try {
        if (!tmdbCache || !tmdbCache->isOpen())
            co_return QHash<QString, TmdbContent>{};
        // The worker gets its own hash and never touches the box itself.
        QHash<QString, QCborValue> raw;
        for (const auto &[key, value] : tmdbCache->entries()) {
            if (!value.isUndefined() && !value.isNull())
                raw.insert(key, value);
        }
        co_return co_await runInWorker(parse, std::move(raw));
    } catch (...) {
        co_return QHash<QString, TmdbContent>{};
    }
}

void prune(Box &tmdbCache, qint64 nowMs)
{
    try {
        // The threshold counts every entry, while the limit below counts only content. The gap
        // between 1,800 and 1,500 keeps a box that was just trimmed from being trimmed again after
        // a few new entries.
        if (tmdbCache.size() <= kPruneThreshold)
            return;
        QStringList expired;
        QList<std::pair<qint64, QString>> content;
        for (const auto &[key, value] : tmdbCache.entries()) {
            if (!value.isMap())
                continue;
            const QCborMap map = value.toMap();
            if (PersonService::isPersonKey(key)) {
                // Auxiliary, aged by its own stamp; never counted among the titles kept.
                if (nowMs - cachedAtInstant(map.value(u"cached_at"_s).toString()) > kAuxEntryMaxAgeMs)
                    expired.append(key);
                continue;
            }
            // Having `cached_at` is what makes an entry content; from here on only its rank by age
            // matters, not its age. The `continue` also keeps it out of `expired`, so the two
            // delete lists never share a key.
            if (map.contains(u"cached_at"_s)) {
                content.append({cachedAtInstant(map.value(u"cached_at"_s).toString()), key});
                continue;
            }
            // Other auxiliary entries carry their time in `ts` as milliseconds. One without a
            // numeric `ts` is kept, and so is one exactly 30 days old, since the comparison is
            // strict.
            const QCborValue ts = map.value(u"ts"_s);
            if ((ts.isInteger() || ts.isDouble()) && nowMs - qint64(ts.toDouble()) > kAuxEntryMaxAgeMs)
                expired.append(key);
        }
        if (!expired.isEmpty()) {
            startDetached(tmdbCache.deleteAll(expired), u"tmdb_cache budama hatası: "_s);
            logLine(u"tmdb_cache: "_s + QString::number(expired.size()) + u" süresi geçmiş yardımcı kayıt silindi"_s);
        }
        if (content.size() > kContentEntriesKept) {
            // Oldest first, so the surplus is at the front: with 1,620 content entries, indexes 0
            // to 119 are deleted and 1,500 stay.
            std::stable_sort(content.begin(), content.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            QStringList oldest;
            for (qsizetype i = 0; i < content.size() - kContentEntriesKept; ++i)
                oldest.append(content[i].second);
            startDetached(tmdbCache.deleteAll(oldest), u"tmdb_cache budama hatası: "_s);
            logLine(u"tmdb_cache budandı: "_s + QString::number(oldest.size()) + u" eski kayıt silindi"_s);
        }
    } catch (const std::exception &e) {
        logLine(u"tmdb_cache budama hatası: "_s + errorText(e));
    }
}

namespace {
struct Migration {
    QLatin1StringView flag;
    // Null means the step runs without a catch, so its exception leaves runMigrations and ends the
    // loop.
    const char16_t *failurePrefix;
    // A coroutine lambda keeps its captures in the closure, not in its own frame. The table must
    // therefore outlive each run, which holds because runMigrations awaits every call while the
    // array is in scope.
    std::function<QCoro::Task<QString>(Box &settings, Box &tmdbCache, std::function<QCoro::Task<void>()> &clear)> run;
};

// Returns the number of keys listed before the delete; movie entries stay.
QCoro::Task<int> deleteNonUrlKeys(Box &tmdbCache)
{
    const QStringList keys = nonUrlKeys(tmdbCache);
    co_await tmdbCache.deleteAll(keys);
    co_return int(keys.size());
}

// Leaves the flag and the log line to the caller, which sets the flag only after both clears have
// succeeded.
QCoro::Task<QString> clearBoth(Box &settings, Box &tmdbCache, std::function<QCoro::Task<void>()> &clear)
{
    co_await clear();
    co_await tmdbCache.clear();
    co_return QString();
}
} // namespace

QCoro::Task<void> runMigrations(Box &settings, Box &tmdbCache, std::function<QCoro::Task<void>()> clearMatcherCache)
{
    namespace K = Storage::Settings;
    const QStringList legacyTrendKeys{K::trendMovies.name, K::trendSeries.name, K::heroMovies.name, K::heroSeries.name};

    // Each migration returns its success line (empty: no line).
    const Migration migrations[] = {
        {Storage::Settings::tmdbCacheV2Migrated.name, u"TMDB cache migration error: ",
         [](Box &settings, Box &cache, auto &clear) -> QCoro::Task<QString> {
             co_await cache.clear();
             co_await clear();
             // The flag comes after the awaited clears. If one of them throws, this line is not
             // reached and the migration is tried again at the next start; the other migrations
             // keep the same order.
             setFlag(settings, Storage::Settings::tmdbCacheV2Migrated.name);
             resetTrendingFetch(settings);
             co_return u"TMDB cache migrated: old data cleared for logo fix."_s;
         }},
        {Storage::Settings::tmdbCacheV3MatchingFix.name, u"TMDB v3 migration error: ",
         [legacyTrendKeys](Box &settings, Box &cache, auto &clear) -> QCoro::Task<QString> {
             co_await cache.clear();
             co_await clear();
             co_await settings.deleteAll(legacyTrendKeys);
             resetTrendingFetch(settings);
             setFlag(settings, Storage::Settings::tmdbCacheV3MatchingFix.name);
             co_return u"v2.0: TMDB cache cleared for matching fix."_s;
         }},
        {Storage::Settings::tmdbCacheV4SeriesIdFix.name, u"TMDB v4 migration error: ",
         [](Box &settings, Box &cache, auto &) -> QCoro::Task<QString> {
             const int n = co_await deleteNonUrlKeys(cache);
             setFlag(settings, Storage::Settings::tmdbCacheV4SeriesIdFix.name);
             co_return u"v4: "_s + QString::number(n) + u" hatalı dizi cache kaydı temizlendi."_s;
         }},
        {Storage::Settings::trendingRegion.name, nullptr,
         [](Box &settings, Box &, auto &) -> QCoro::Task<QString> {
             const QStringList trendKeys{K::trendMovies.name, K::trendSeries.name}; // not inside co_await: GCC 12
             // Removes only the two trend lists; the hero lists, which the v3 step deletes as
             // well, stay.
             co_await settings.deleteAll(trendKeys);
             resetTrendingFetch(settings);
             setFlag(settings, Storage::Settings::trendingRegion.name);
             co_return QString();
         }},
        {Storage::Settings::matchFixV6.name, u"v6 migration error: ",
         [](Box &settings, Box &cache, auto &clear) -> QCoro::Task<QString> {
             co_await clear();
             const int n = co_await deleteNonUrlKeys(cache);
             setFlag(settings, Storage::Settings::matchFixV6.name);
             co_return u"v6: matcher cache + "_s + QString::number(n) + u" dizi kaydı temizlendi."_s;
         }},
        {Storage::Settings::matchFixV7.name, u"v7 migration error: ",
         [](Box &settings, Box &cache, auto &clear) -> QCoro::Task<QString> {
             co_await clear();
             co_await deleteNonUrlKeys(cache);
             setFlag(settings, Storage::Settings::matchFixV7.name);
             co_return u"v7: aksan katlamalı eşleştirme için cache temizlendi."_s;
         }},
        {Storage::Settings::matchFixV8.name, u"v8 migration error: ",
         [](Box &settings, Box &cache, auto &clear) -> QCoro::Task<QString> {
             co_await clear();
             for (const QString &key : nonUrlKeys(cache))
                 co_await cache.deleteKey(key);
             setFlag(settings, Storage::Settings::matchFixV8.name);
             co_return u"v8: TMDB isim çarpışması (Doğu/De Oost vb.) için dizi cache'i temizlendi."_s;
         }},
        {Storage::Settings::matchFixV9.name, u"v9 migration error: ",
         [](Box &settings, Box &cache, auto &clear) -> QCoro::Task<QString> {
             co_await clearBoth(settings, cache, clear);
             setFlag(settings, Storage::Settings::matchFixV9.name);
             co_return u"v9: background_sync_service isim-tabanlı tip tahmini kaynaklı yanlış eşleşmeler için tüm TMDB cache'i temizlendi."_s;
         }},
        {Storage::Settings::matchFixV10.name, u"v10 migration error: ",
         [](Box &settings, Box &cache, auto &clear) -> QCoro::Task<QString> {
             co_await clearBoth(settings, cache, clear);
             setFlag(settings, Storage::Settings::matchFixV10.name);
             resetTrendingFetch(settings);
             co_return u"v10: aynı adlı yapım karışması (KARMA) için TMDB cache temizlendi."_s;
         }},
    };

    // Table order is run order. With the flags up to v8 set, only the v9 and v10 steps run.
    for (const Migration &migration : migrations) {
        const QString flag = QString(migration.flag);
        if (flagSet(settings, flag))
            continue;
        if (!migration.failurePrefix) {
            // Not guarded: its failure goes to the caller like any unguarded step.
            co_await migration.run(settings, tmdbCache, clearMatcherCache);
            continue;
        }
        // The try sits inside the loop, so a failure ends this migration alone and the next one
        // still gets its turn.
        try {
            const QString line = co_await migration.run(settings, tmdbCache, clearMatcherCache);
            if (!line.isEmpty())
                logLine(line);
        } catch (const std::exception &e) {
            logLine(QString::fromUtf16(migration.failurePrefix) + errorText(e));
        }
    }

    // Not a one-time step: entries under a raw Xtream URL may also arrive from a restore.
    try {
        // Comes after the migrations, so it renames only the entries they left. With no raw keys
        // it writes nothing and returns 0, and no line is logged.
        const int moved = co_await moveUrlKeys(tmdbCache);
        if (moved > 0)
            logLine(u"tmdb_cache: "_s + QString::number(moved) + u" kayıt öğe anahtarına taşındı"_s);
    } catch (const std::exception &e) {
        logLine(u"tmdb_cache key move error: "_s + errorText(e));
    }
}

} // namespace TmdbCacheMaintenance
