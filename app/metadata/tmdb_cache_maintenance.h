#pragma once

#include "metadata/tmdb_models.h"

#include <QCborValue>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Box;

// What start-up does to the `tmdb_cache` box once per start: the size trim and the
// one-time cache migrations, each guarded by its flag in the `settings` box.
namespace TmdbCacheMaintenance {
inline constexpr int kPruneThreshold = 1800;        // a box this size or smaller is left alone
inline constexpr int kContentEntriesKept = 1500;    // the newest content entries that survive
inline constexpr qint64 kAuxEntryMaxAgeMs = 2'592'000'000LL; // 30 days

// Trims the box: auxiliary entries (genre title lists, persons) older than 30 days go, and of the content entries only the
// 1,500 newest by `cached_at` stay. Never throws; a failure is logged.
void prune(Box &tmdbCache, qint64 nowMs);

// Entries are keyed by the item's key: a movie's item key ("xt|..." for an Xtream stream,
// else its URL), a series' id or name. Older versions keyed movies by the raw stream URL,
// which holds the account's credentials.
bool isMovieKey(const QString &key);

// Moves entries under a raw Xtream stream URL to the item key (an entry already under the
// item key stays). Safe to run at every start. Returns how many keys moved.
QCoro::Task<int> moveUrlKeys(Box &tmdbCache);

// Every readable entry of the box by key, parsed in a background worker; entries that are
// not TMDB records (auxiliary entries, persons included) or do not convert are skipped, legacy raw-URL keys
// read as their item keys. Never fails: an error gives an empty map.
QCoro::Task<QHash<QString, TmdbContent>> readAll(std::shared_ptr<Box> tmdbCache);
QHash<QString, TmdbContent> parse(QHash<QString, QCborValue> entries);

// Runs the one-time migrations in order, each once by its flag. `clearMatcherCache` empties
// the title matcher's cache box. A failing migration logs its failure line and keeps its flag
// unset, so it runs again at the next start; the ones after it still run.
QCoro::Task<void> runMigrations(Box &settings, Box &tmdbCache, std::function<QCoro::Task<void>()> clearMatcherCache);
} // namespace TmdbCacheMaintenance
