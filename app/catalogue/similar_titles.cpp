#include "catalogue/similar_titles.h"

#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_text.h"
#include "platform/async/worker.h"

#include <algorithm>

namespace {

template <typename Item, typename NameOf>
SimilarTitles::Result<Item> filterSimilarWith(const QList<TmdbContent> &similar, const QList<Item> &library,
                                       const SimilarTitles::Index &keys, NameOf nameOf)
{
    QStringList titles;
    titles.reserve(similar.size());
    for (const TmdbContent &title : similar)
        titles << nameOf(title);
    const QList<qsizetype> matches = SimilarTitles::firstMatches(keys, titles);
    SimilarTitles::Result<Item> result;
    for (qsizetype i = 0; i < similar.size(); ++i) {
        const qsizetype at = matches.at(i);
        if (at < 0 || at >= library.size())
            continue;
        result.available.append(similar.at(i));
        result.matched.insert(similar.at(i).id(), library.at(at));
    }
    return result;
}

QString similarMovieName(const TmdbContent &title)
{
    return title.title().value_or(title.originalTitle().value_or(QString()));
}

QString similarSeriesName(const TmdbContent &title)
{
    return title.name().value_or(title.originalName().value_or(QString()));
}

template <typename Item>
QStringList similarLibraryNames(const QList<Item> &items)
{
    QStringList names;
    names.reserve(items.size());
    for (const Item &item : items)
        names << item.name();
    return names;
}

} // namespace

QString SimilarTitles::libraryKey(const QString &name)
{
    return TmdbText::trLower(SmartNameMatcher::cleanIptvName(name));
}

QStringList SimilarTitles::libraryKeys(const QStringList &names)
{
    QStringList keys;
    keys.reserve(names.size());
    for (const QString &name : names)
        keys << libraryKey(name);
    return keys;
}

SimilarTitles::Index SimilarTitles::indexOf(QStringList keys)
{
    Index index;
    index.sorted.reserve(size_t(keys.size()));
    // QHash::insert replaces: walking back leaves the first position of each form.
    for (qsizetype i = keys.size() - 1; i >= 0; --i) {
        const QString &key = keys.at(i);
        if (key.isEmpty())
            continue;
        // The rule compares the texts' simple forms (folded, letters, digits and blanks).
        const QString form = TmdbText::swsForm(key);
        QString compact = form;
        compact.remove(u' ');
        index.firstByCompact.insert(compact, i);
        index.firstByText.insert(form, i);
        index.sorted.emplace_back(form, i);
    }
    std::sort(index.sorted.begin(), index.sorted.end());
    index.keys = std::move(keys);
    return index;
}

QList<qsizetype> SimilarTitles::firstMatches(const Index &index, const QStringList &titles)
{
    QList<qsizetype> matches;
    matches.reserve(titles.size());
    for (const QString &title : titles) {
        qsizetype found = -1;
        const QString cleaned = title.isEmpty() ? QString() : libraryKey(title);
        const auto consider = [&](qsizetype i) {
            if ((found < 0 || i < found) && TmdbText::preCleanedMatch(index.keys.at(i), cleaned))
                found = i;
        };
        if (!cleaned.isEmpty()) {
            const QString form = TmdbText::swsForm(cleaned);
            QString compact = form;
            compact.remove(u' ');
            if (const auto same = index.firstByCompact.constFind(compact); same != index.firstByCompact.constEnd())
                consider(*same);
            // Keys whose form is one of the title's word prefixes.
            for (qsizetype blank = form.indexOf(u' '); blank > 0; blank = form.indexOf(u' ', blank + 1)) {
                if (const auto prefix = index.firstByText.constFind(form.left(blank));
                    prefix != index.firstByText.constEnd())
                    consider(*prefix);
            }
            // Keys whose form begins with the title's and a blank: one run of the sorted forms.
            const QString start = form + u' ';
            auto it = std::lower_bound(index.sorted.begin(), index.sorted.end(), std::pair(start, qsizetype(-1)));
            for (; it != index.sorted.end() && it->first.startsWith(start); ++it) {
                // A form more than a third longer than the title's cannot pass the rule.
                if (it->first.size() * 3 > form.size() * 4 + 3)
                    continue;
                consider(it->second);
            }
        }
        matches << found;
    }
    return matches;
}

SimilarTitles::Result<M3UChannel> SimilarTitles::filterMovies(const QList<TmdbContent> &similar,
                                                             const QList<M3UChannel> &movies, const Index &keys)
{
    return filterSimilarWith(similar, movies, keys, similarMovieName);
}

SimilarTitles::Result<TVSeries> SimilarTitles::filterSeries(const QList<TmdbContent> &similar,
                                                           const QList<TVSeries> &series, const Index &keys)
{
    return filterSimilarWith(similar, series, keys, similarSeriesName);
}

template <typename Item>
QCoro::Task<std::shared_ptr<const SimilarTitles::Index>> SimilarTitles::keysFor(KeyedList<Item> &cache,
                                                                     const QList<Item> &library)
{
    const bool same = cache.keys && cache.list.constData() == library.constData()
                      && cache.list.size() == library.size();
    if (!same) {
        ++m_keyBuilds;
        Index index = co_await runInWorker(
            [](QList<Item> items) { return indexOf(libraryKeys(similarLibraryNames(items))); }, library);
        cache.list = library;
        cache.keys = std::make_shared<const Index>(std::move(index));
    }
    std::shared_ptr<const Index> kept = cache.keys; // a copy: co_return would move the member out
    co_return kept;
}

QCoro::Task<SimilarTitles::Result<M3UChannel>> SimilarTitles::movies(QList<TmdbContent> similar,
                                                                    QList<M3UChannel> library)
{
    const std::shared_ptr<const Index> keys = co_await keysFor(m_movies, library);
    struct Input {
        QList<TmdbContent> similar;
        QList<M3UChannel> library;
        std::shared_ptr<const Index> keys;
    };
    // Built apart from the await: a braced temporary inside a co_await is destroyed twice
    // by this compiler.
    Input input{std::move(similar), std::move(library), keys};
    Result<M3UChannel> result =
        co_await runInWorker([](Input input) { return filterMovies(input.similar, input.library, *input.keys); },
                             std::move(input));
    co_return result;
}

QCoro::Task<SimilarTitles::Result<TVSeries>> SimilarTitles::series(QList<TmdbContent> similar,
                                                                  QList<TVSeries> library)
{
    const std::shared_ptr<const Index> keys = co_await keysFor(m_series, library);
    struct Input {
        QList<TmdbContent> similar;
        QList<TVSeries> library;
        std::shared_ptr<const Index> keys;
    };
    // Built apart from the await: a braced temporary inside a co_await is destroyed twice
    // by this compiler.
    Input input{std::move(similar), std::move(library), keys};
    Result<TVSeries> result =
        co_await runInWorker([](Input input) { return filterSeries(input.similar, input.library, *input.keys); },
                             std::move(input));
    co_return result;
}
