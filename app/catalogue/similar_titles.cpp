#include "catalogue/similar_titles.h"

#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_text.h"
#include "platform/async/worker.h"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

namespace {

using Table = SimilarTitles::Index::Table;

// Up to eight threads for a list long enough to be worth them: a library has up to some
// 100,000 names, each cleaned on its own, and the user waits for them on a first detail page.
size_t chunksFor(qsizetype count)
{
    return count < 4096 ? 1 : size_t(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// Runs `work(chunk, from, to)` over [0, count) in chunksFor(count) threads.
template <typename Work>
void inChunks(qsizetype count, Work work)
{
    const qsizetype chunks = qsizetype(chunksFor(count));
    const qsizetype size = (count + chunks - 1) / chunks;
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < chunks; ++t)
        helpers.emplace_back(work, size_t(t), std::min(count, t * size), std::min(count, (t + 1) * size));
    work(size_t(0), qsizetype(0), std::min(count, size));
    for (std::thread &helper : helpers)
        helper.join();
}

// Orders a table by hash, positions ascending among equal hashes, for a table whose pairs
// come in ascending position: a least-significant-digit radix sort keeps that order within
// each digit, and costs a few passes over the table where a comparison sort of some 50,000
// pairs per thread cost a good tenth of the key build.
void sortByHash(Table &table)
{
    constexpr int kDigitBits = 8;
    constexpr int kDigits = 64 / kDigitBits;
    constexpr size_t kRadix = size_t(1) << kDigitBits;
    std::array<std::array<size_t, kRadix>, kDigits> counts{};
    for (const auto &entry : table) {
        for (int digit = 0; digit < kDigits; ++digit)
            ++counts[size_t(digit)][(entry.first >> (digit * kDigitBits)) & (kRadix - 1)];
    }
    Table buffer(table.size());
    for (int digit = 0; digit < kDigits; ++digit) {
        std::array<size_t, kRadix> &count = counts[size_t(digit)];
        // A digit that every pair shares leaves the order as it is.
        if (std::find(count.begin(), count.end(), table.size()) != count.end())
            continue;
        size_t start = 0;
        for (size_t &slot : count)
            start += std::exchange(slot, start);
        const int shift = digit * kDigitBits;
        for (const auto &entry : table)
            buffer[count[(entry.first >> shift) & (kRadix - 1)]++] = entry;
        table.swap(buffer);
    }
}

// One table from tables sorted each, merged two by two.
Table merged(std::vector<Table> runs)
{
    while (runs.size() > 1) {
        std::vector<Table> next((runs.size() + 1) / 2);
        for (size_t i = 0; i + 1 < runs.size(); i += 2) {
            Table &out = next[i / 2];
            out.resize(runs[i].size() + runs[i + 1].size());
            std::merge(runs[i].begin(), runs[i].end(), runs[i + 1].begin(), runs[i + 1].end(), out.begin());
        }
        if (runs.size() % 2)
            next.back() = std::move(runs.back());
        runs = std::move(next);
    }
    return runs.empty() ? Table() : std::move(runs.front());
}

// FNV-1a over UTF-16 units: the same text hashes alike wherever it is met, so a word prefix
// hashed on its way through a longer form equals that prefix hashed as a form of its own.
constexpr quint64 kHashBasis = 14695981039346656037ull;
constexpr quint64 kHashPrime = 1099511628211ull;

struct FormHashes {
    quint64 form = kHashBasis;
    quint64 compact = kHashBasis;
};

// The hashes of a simple form and of its compact form; `atBlank(hash)` is given the hash of
// each word prefix that a blank follows.
template <typename AtBlank>
FormHashes hashesOf(QStringView form, AtBlank atBlank)
{
    FormHashes hashes;
    for (const QChar c : form) {
        const char16_t unit = c.unicode();
        if (unit == u' ')
            atBlank(hashes.form);
        else
            hashes.compact = (hashes.compact ^ unit) * kHashPrime;
        hashes.form = (hashes.form ^ unit) * kHashPrime;
    }
    return hashes;
}

bool sameCompactForm(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        while (i < a.size() && a[i] == u' ')
            ++i;
        while (j < b.size() && b[j] == u' ')
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i++] != b[j++])
            return false;
    }
}

// Hands the positions under `hash` to `visit` in order, until it returns true.
template <typename Visit>
void forEachAt(const Table &table, quint64 hash, Visit visit)
{
    for (auto it = std::lower_bound(table.begin(), table.end(), std::pair(hash, qsizetype(-1)));
         it != table.end() && it->first == hash; ++it) {
        if (visit(it->second))
            return;
    }
}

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
    QStringList keys(names.size());
    inChunks(names.size(), [&](size_t, qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            keys[i] = libraryKey(names.at(i));
    });
    return keys;
}

SimilarTitles::Index SimilarTitles::indexOf(QStringList keys)
{
    Index index;
    index.forms = QStringList(keys.size());
    struct Runs {
        Table compact;
        Table form;
        Table prefix;
    };
    std::vector<Runs> runs(chunksFor(keys.size()));
    inChunks(keys.size(), [&](size_t chunk, qsizetype from, qsizetype to) {
        Runs &run = runs[chunk];
        for (qsizetype i = from; i < to; ++i) {
            const QString &key = keys.at(i);
            if (key.isEmpty())
                continue;
            // The rule compares the texts' simple forms (folded, letters, digits and blanks).
            QString form = TmdbText::swsForm(key);
            const FormHashes hashes = hashesOf(form, [&](quint64 prefix) { run.prefix.emplace_back(prefix, i); });
            run.compact.emplace_back(hashes.compact, i);
            run.form.emplace_back(hashes.form, i);
            index.forms[i] = std::move(form);
        }
        for (Table *table : {&run.compact, &run.form, &run.prefix})
            sortByHash(*table);
    });
    std::vector<Table> compact;
    std::vector<Table> form;
    std::vector<Table> prefix;
    for (Runs &run : runs) {
        compact.push_back(std::move(run.compact));
        form.push_back(std::move(run.form));
        prefix.push_back(std::move(run.prefix));
    }
    index.byCompact = merged(std::move(compact));
    index.byForm = merged(std::move(form));
    index.byPrefix = merged(std::move(prefix));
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
            std::vector<std::pair<qsizetype, quint64>> prefixes; // (length, hash) of each word prefix
            const FormHashes hashes = hashesOf(form, [&](quint64 hash) { prefixes.emplace_back(0, hash); });
            for (qsizetype blank = form.indexOf(u' '), n = 0; blank > 0; blank = form.indexOf(u' ', blank + 1))
                prefixes[size_t(n++)].first = blank;
            // The first key of the same compact form.
            forEachAt(index.byCompact, hashes.compact, [&](qsizetype i) {
                if (!sameCompactForm(index.forms.at(i), form))
                    return false;
                consider(i);
                return true;
            });
            // The first key whose form is one of the title's word prefixes.
            for (const auto &[length, hash] : prefixes) {
                const QStringView prefix = QStringView(form).left(length);
                forEachAt(index.byForm, hash, [&](qsizetype i) {
                    if (index.forms.at(i) != prefix)
                        return false;
                    consider(i);
                    return true;
                });
            }
            // Keys whose form begins with the title's and a blank, in order: the first that
            // passes the rule is the one.
            forEachAt(index.byPrefix, hashes.form, [&](qsizetype i) {
                if (found >= 0 && i > found)
                    return true;
                const QString &candidate = index.forms.at(i);
                // A form more than a third longer than the title's cannot pass the rule.
                if (candidate.size() * 3 > form.size() * 4 + 3 || candidate.size() <= form.size()
                    || candidate[form.size()] != u' ' || !candidate.startsWith(form))
                    return false;
                consider(i);
                return found >= 0;
            });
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
