#pragma once

#include <QList>
#include <QString>

// The built-in genre tables of TMDB: the ids the genre chips of the movies and series tabs
// offer, in their order, with the Turkish and the English name.
struct TmdbGenreDef {
    int id = 0;
    QString turkish;
    QString english;

    // The name in the interface language: Turkish for "tr", English for every other.
    QString name(const QString &languageCode) const;
};

namespace TmdbGenres {

const QList<TmdbGenreDef> &movieGenres(); // 18
const QList<TmdbGenreDef> &tvGenres();    // 13

} // namespace TmdbGenres
