#pragma once

#include <QList>
#include <QString>
#include <span>

// A TMDB genre as the genre chips and filters show it: TMDB's own id, so it can be sent to
// discover queries and compared with a title's genre ids, and its name in every interface
// language. The names are built in; TMDB is never asked for them.
struct TmdbGenreDef {
    int id = 0;
    const char16_t *trName = u"";
    const char16_t *enName = u"";

    // The name in `language` (an interface language code): Turkish and English from the
    // entry, the others from the built-in tables, English where a table has no name.
    QString name(const QString &language) const;
    // The name in the interface language in force.
    QString name() const;
};

class TmdbGenres {
public:
    // In the order of the movies' and the series' genre rows (18 and 13 entries).
    static std::span<const TmdbGenreDef> movie();
    static std::span<const TmdbGenreDef> tv();
    // The movie table then the TV table, each id once (the first entry), sorted by name in
    // `language`, comparing UTF-16 code units: 'Çocuk' sorts after every Latin capital.
    static QList<TmdbGenreDef> combined(const QString &language);
    static QList<TmdbGenreDef> combined();
};
