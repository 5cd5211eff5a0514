#pragma once

#include "metadata/tmdb_models.h"

#include <QCborArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The TMDB requests title matching needs. The TMDB client implements it; tests use an
// in-process fake. A request that fails (network error, time-out, an HTTP status other
// than 200) answers nothing, which is not the same as an empty list: matching must not
// remember a miss that only an offline moment caused.
class TmdbLookup {
public:
    virtual ~TmdbLookup() = default;

    // "/search/<type>" (type "movie" or "tv") in the UI's TMDB language; the release or
    // first-air year only when `year` is not empty. The first page, in TMDB's order.
    virtual QCoro::Task<std::optional<QList<TmdbContent>>> search(QString query, QString type, QString year) = 0;

    // "/discover/<type>" for titles released on exactly `date`, pages 1 to 3 by popularity,
    // stopping at the first empty or failed page. Nothing when the first page fails.
    virtual QCoro::Task<std::optional<QList<TmdbContent>>> discoverByExactDate(QString type, QString date) = 0;

    // The full record (images, credits, videos, similar titles, external ids); nothing on failure.
    virtual QCoro::Task<std::optional<TmdbContent>> getDetails(qint64 id, QString type) = 0;

    // The title's logo images, best first; empty on failure.
    virtual QCoro::Task<QList<TmdbImage>> getLogos(qint64 id, QString type) = 0;

    // The pages of the popular-titles discovery of `type` ("movie" or "tv"): up to 6 pages,
    // the non-empty ones in page order. An empty page ends the scan; a failed page is
    // skipped, and three failures in a row end the scan. A lookup without this request
    // answers no pages.
    virtual QCoro::Task<QList<QList<TmdbContent>>> trendingPages(QString type);

    // `entries` with their missing logos, taglines and textless posters completed, at most a
    // few detail fetches a call and spaced out; the same length and order. An entry that
    // cannot be completed comes back unchanged; a lookup without it gives them all back.
    virtual QCoro::Task<QList<TmdbContent>> enrichTrending(QList<TmdbContent> entries, QString type);

    // The titles (title, else name, then the original title when it differs) of the
    // discovery of one genre: at most `pages` pages, asked ten at a time; only titles first
    // made in `originalLanguage` when that is not empty. A failed page counts as empty, and
    // an empty page ends the scan after its group of ten. A lookup without it finds nothing.
    virtual QCoro::Task<QStringList> discoverGenreTitles(QString type, int genreId, int pages, QString originalLanguage);
};
