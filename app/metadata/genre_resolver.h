#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class BoxStore;
class Clock;
class TmdbLookup;

// Whether a category name or a provider genre text belongs to a TMDB genre, comparable
// title keys, and the title keys of every TMDB title of a genre (kept for 7 days per UI
// language in `tmdb_cache`).
class GenreResolver {
public:
    static constexpr qint64 kTitleCacheLifetimeMs = 604'800'000; // 7 days
    static constexpr int kDefaultPages = 8;
    static constexpr int kOriginalLanguagePages = 40;

    struct Dependencies {
        TmdbLookup *tmdb = nullptr;
        BoxStore *boxes = nullptr;    // `tmdb_cache` is used when it is open
        const Clock *clock = nullptr;
        std::function<QString()> language; // the effective UI language code
    };
    explicit GenreResolver(Dependencies dependencies);

    // The keywords of a TMDB genre id (lower case, without Turkish letters); empty when the
    // genre is not known.
    static QStringList keywordsOf(int genreId);
    // The name folded to plain Latin letters and lower-cased contains a keyword of the genre.
    static bool categoryMatches(int genreId, const QString &categoryName);
    static bool providerGenreMatches(int genreId, const std::optional<QString> &genre);
    // The cleaned title folded, lower-cased and trimmed.
    static QString keyOf(const QString &title);
    // "genre_titles_v2_<type>_<genre id>_<language>"
    static QString cacheKey(const QString &type, int genreId, const QString &language);

    // The title keys of the genre's TMDB titles: from the cache when it is under 7 days old,
    // else fetched (both discoveries together) and cached. When nothing can be fetched the
    // cached keys are used however old, and the cache stays as it is.
    QCoro::Task<QSet<QString>> discoverTitleKeys(int genreId, bool isSeries);

private:
    Dependencies m_deps;
};
