#pragma once

#include "models/tmdb_models.h"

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

    // The title's logo images; empty on failure.
    virtual QCoro::Task<QCborArray> getLogos(qint64 id, QString type) = 0;
};
