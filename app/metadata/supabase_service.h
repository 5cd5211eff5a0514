#pragma once

#include <QCborMap>
#include <QDateTime>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class BackendClient;
class Clock;

// Reads of the TMDB cache that the hosted backend keeps for all users, so the TMDB client
// can skip a request when a fresh copy exists. Read only: others write these rows, so every
// value is checked for its kind before use. Without a hosted backend (a guest build) every
// read answers none at once, without a network attempt. Errors are logged, never raised.
class SupabaseService {
public:
    static constexpr int kMaxAgeDays = 7;

    // `backend` may be null.
    SupabaseService(BackendClient *backend, const Clock &clock);

    // `data_json` of the row of `table` ("tmdb_cache_movies" or "tmdb_cache_tv") for the id
    // and TMDB language; none without a row, for a row more than 7 whole days old, or on any
    // error (two rows, a `last_updated` that cannot be read, a `data_json` that is no map).
    QCoro::Task<std::optional<QCborMap>> getCache(QString table, qint64 tmdbId, QString language);

    // `data_json` of the image row of the id and type ("movie" or "tv"), whatever its age.
    QCoro::Task<std::optional<QCborMap>> getImageCache(qint64 tmdbId, QString type);

    // A hosted `last_updated` text: "2026-12-01T10:00:00Z", "...+00:00", six fraction
    // digits, a blank for the "T"; without a zone it is UTC. Nothing when unreadable.
    static std::optional<QDateTime> parseLastUpdated(const QString &text);

private:
    BackendClient *m_backend;
    const Clock &m_clock;
};
