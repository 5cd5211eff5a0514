/*
 * Looks up a query's alternative titles and keeps the answers in a least-recently-used memo. The
 * hash finds an entry by key, and the list holds the same keys in order of use, each entry
 * pointing at its own list node. Both must change together. The fetch doesn't consult the memo, so
 * a caller that wants to avoid a request asks for the remembered answer first.
 */
#include "metadata/alternative_titles.h"

#include "metadata/tmdb_lookup.h"

#include <QSet>
#include <stdexcept>

using namespace Qt::StringLiterals;

std::optional<QStringList> AlternativeTitles::remembered(const QString &query)
{
    const QString key = query.trimmed().toLower();
    const auto found = m_memo.find(key);
    if (found == m_memo.end())
        return std::nullopt;
    // Splicing moves the node without copying it, and the iterator stored in the entry stays
    // valid.
    m_order.splice(m_order.begin(), m_order, found->place);
    return found->titles;
}

void AlternativeTitles::remember(const QString &key, const QStringList &titles)
{
    // Two overlapping fetches of one query both end here. The second must reuse the existing node:
    // a second node for the same key would later evict an entry still in use.
    const auto found = m_memo.find(key);
    if (found != m_memo.end()) {
        found->titles = titles;
        m_order.splice(m_order.begin(), m_order, found->place);
        return;
    }
    m_order.push_front(key);
    m_memo.insert(key, Entry{titles, m_order.begin()});
    while (int(m_memo.size()) > kMemoSize) {
        // The hash entry goes first, because its key is read from the list node dropped next.
        m_memo.remove(m_order.back());
        m_order.pop_back();
    }
}

QCoro::Task<QStringList> AlternativeTitles::fetch(QString query)
{
    const QString trimmed = query.trimmed();
    const QString key = trimmed.toLower();
    if (!m_tmdb)
        co_return QStringList{};
    // Counts fetches, not searches: one call adds one although it starts two.
    ++m_requests;
    // Both searches start before either is awaited: they run at the same time.
    const QString movie = u"movie"_s;
    const QString tv = u"tv"_s;
    const QString noYear;
    QCoro::Task<std::optional<QList<TmdbContent>>> movies = m_tmdb->search(trimmed, movie, noYear);
    QCoro::Task<std::optional<QList<TmdbContent>>> shows = m_tmdb->search(trimmed, tv, noYear);
    const std::optional<QList<TmdbContent>> movieResults = co_await std::move(movies);
    const std::optional<QList<TmdbContent>> showResults = co_await std::move(shows);
    if (!movieResults || !showResults)
        throw std::runtime_error("TMDB search failed");
    QStringList titles;
    QSet<QString> seen;
    for (const QList<TmdbContent> *results : {&*movieResults, &*showResults}) {
        const qsizetype count = std::min<qsizetype>(results->size(), kResultsPerKind);
        for (qsizetype i = 0; i < count; ++i) {
            const TmdbContent &entry = results->at(i);
            for (const std::optional<QString> *title : {&entry.title(), &entry.originalTitle(), &entry.name(), &entry.originalName()}) {
                if (!*title)
                    continue;
                const QString text = (*title)->toLower().trimmed();
                if (text.size() < kMinLength || text == key || seen.contains(text))
                    continue;
                seen.insert(text);
                titles.append(text);
            }
        }
    }
    remember(key, titles);
    co_return titles;
}
