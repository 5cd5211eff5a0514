#pragma once

#include "catalogue/channel.h"
#include "metadata/tmdb_models.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>
#include <qcoro/qcorotask.h>

// Keeps, of the similar titles TMDB lists for a detail page, those the library has, with the
// library item found for each. A library item's key is the Turkish lower case of its
// cleaned name; a TMDB title is taken by the first library item, in library order, whose
// key names the same work. The keys of one library list are built once (in a worker) and
// kept while that same list is shown; the filter itself runs in a worker as well.
class SimilarTitles {
public:
    template <typename Item>
    struct Result {
        QList<TmdbContent> available;   // in TMDB's order
        QHash<qint64, Item> matched;    // TMDB id -> library item
    };

    // The key of one library name; empty for a name that cleans to nothing.
    static QString libraryKey(const QString &name);
    static QStringList libraryKeys(const QStringList &names);

    // The library's keys with what finds a title's first match without walking them all:
    // two keys name the same work when their compact forms agree or when one, followed by
    // a blank, begins the other. So a title's match is a key of its compact form, a key equal
    // to one of its word prefixes, or a key that begins with the title and a blank. The keys'
    // simple forms are kept with three tables of (hash, position), sorted: of the compact
    // forms, of the whole forms, and of each form's word prefixes that a blank follows. A
    // search finds a hash's positions in order; the forms tell a collision apart. A large
    // library is indexed in parts side by side, each part a run of positions with its own
    // forms and tables, searched in order.
    struct Index {
        using Table = std::vector<quint64>; // (hash << 32) | position, ascending
        struct Part {
            qsizetype first = 0;       // the position of its first key
            std::u16string forms;      // its keys' simple forms one after another
            std::vector<quint32> ends; // where each of them ends in `forms`
            Table byCompact;
            Table byForm;
            Table byPrefix;
        };
        std::vector<Part> parts;

        qsizetype size() const;
        QStringView form(qsizetype position) const;
    };
    // The index of the library's names, from their keys (libraryKey) without keeping them.
    static Index libraryIndex(const QStringList &names);
    // For each title, the position of the first key it matches, or -1 (also for an empty title).
    static QList<qsizetype> firstMatches(const Index &index, const QStringList &titles);

    // The pure filters, on plain data.
    static Result<M3UChannel> filterMovies(const QList<TmdbContent> &similar, const QList<M3UChannel> &movies,
                                           const Index &index);
    static Result<TVSeries> filterSeries(const QList<TmdbContent> &similar, const QList<TVSeries> &series,
                                         const Index &index);

    // The same off the UI thread, the keys of the last library list seen kept for the next call.
    QCoro::Task<Result<M3UChannel>> movies(QList<TmdbContent> similar, QList<M3UChannel> library);
    QCoro::Task<Result<TVSeries>> series(QList<TmdbContent> similar, QList<TVSeries> library);

    // How often the keys were built (for tests and the benchmark).
    int keyBuilds() const { return m_keyBuilds; }

private:
    template <typename Item>
    struct KeyedList {
        QList<Item> list; // holds the list's storage, so its address names it while kept
        std::shared_ptr<const Index> keys;
    };
    template <typename Item>
    QCoro::Task<std::shared_ptr<const Index>> keysFor(KeyedList<Item> &cache, const QList<Item> &library);

    KeyedList<M3UChannel> m_movies;
    KeyedList<TVSeries> m_series;
    int m_keyBuilds = 0;
};
