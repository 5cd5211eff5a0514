#pragma once

#include "metadata/person_details.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class BoxStore;
class Clock;
class Scheduler;
class TmdbService;

// A TMDB person with every movie and TV credit, for the actor page: one request through the
// shared TMDB client, the raw answer kept for 7 days in `tmdb_cache` under
// "person_<language>_<id>" with its `cached_at` in UTC. Those entries are never read as titles.
class PersonService {
public:
    static constexpr qint64 kCacheLifetimeMs = 7LL * 24 * 3'600'000;
    static constexpr qint64 kRequestLimitMs = 15'000;

    struct Dependencies {
        TmdbService *tmdb = nullptr;
        BoxStore *boxes = nullptr; // `tmdb_cache` is used when it is open
        const Clock *clock = nullptr;
        Scheduler *scheduler = nullptr;
        std::function<QString()> apiLanguage; // the interface's TMDB language ("tr-TR")
    };
    explicit PersonService(Dependencies dependencies);

    static QString cacheKey(const QString &language, qint64 id);
    static bool isPersonKey(const QString &key) { return key.startsWith(u"person_"); }

    // The person in `language` (the interface's when empty): from the cache while it is
    // younger than 7 days, else fetched and cached. None when nothing can be had.
    QCoro::Task<std::optional<PersonDetails>> getPerson(qint64 id, QString language = {});
    // The English biography, for pages whose own is empty; none when it is blank too.
    QCoro::Task<std::optional<QString>> getBiographyEnglish(qint64 id);

private:
    std::optional<PersonDetails> fromCache(const QString &key) const;
    Dependencies m_deps;
};
