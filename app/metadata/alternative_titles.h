#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <list>
#include <optional>
#include <qcoro/qcorotask.h>

class TmdbLookup;

// Other titles of what a search asks for, from TMDB's movie and TV searches, so that a
// playlist name in one language is found by a query in another. Answers are remembered per
// lower-cased trimmed query for every search page of the process, the 256 most recently used
// ones; a failed search is not remembered, so the same query asks again.
class AlternativeTitles {
public:
    static constexpr int kMemoSize = 256;
    static constexpr int kResultsPerKind = 8;
    static constexpr int kMinLength = 3;

    explicit AlternativeTitles(TmdbLookup *tmdb) : m_tmdb(tmdb) {}

    // The remembered titles of `query` (trimmed), which become the most recently used.
    std::optional<QStringList> remembered(const QString &query);
    // Asks TMDB for `query` (trimmed), movies and TV at the same time; from the first eight
    // results of each kind (movies first) every title, original title, name and original name,
    // lower-cased and trimmed, at least three characters long, other than the query, each
    // once. The answer is remembered, also when empty. Raises when a search fails; without a
    // TMDB client there are no alternatives.
    QCoro::Task<QStringList> fetch(QString query);

    int rememberedCount() const { return int(m_memo.size()); }
    int requestCount() const { return m_requests; }

private:
    void remember(const QString &key, const QStringList &titles);

    TmdbLookup *m_tmdb;
    std::list<QString> m_order; // most recently used first
    struct Entry {
        QStringList titles;
        std::list<QString>::iterator place;
    };
    QHash<QString, Entry> m_memo;
    int m_requests = 0;
};
