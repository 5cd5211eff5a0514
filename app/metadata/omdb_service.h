#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// An IMDb rating of a title.
struct ImdbRating {
    double rating = 0;
    std::optional<qint64> votes;

    bool operator==(const ImdbRating &) const = default;
};

// The external rating look-up. It is switched off: the detail screens may ask, but no rating
// ever comes back, no request is sent and nothing is cached, so they show TMDB's own vote
// average, as for titles without an IMDb id.
class OmdbService {
public:
    static QCoro::Task<std::optional<ImdbRating>> getRating(QString imdbId);
};
