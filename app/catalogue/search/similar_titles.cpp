#include "catalogue/search/similar_titles.h"

#include "metadata/smart_name_matcher.h"
#include "metadata/title_patterns.h"
#include "metadata/tmdb_text.h"
#include "platform/async/worker.h"

#include <QThread>
#include <algorithm>
#include <array>
#include <thread>
#include <utility>

namespace {

using Table = SimilarTitles::Index::Table;

// Up to eight threads for a list long enough to be worth them: a library has up to some
// 100,000 names, each cleaned on its own, and the user waits for them on a first detail page.
// No more threads than the cores this process may use: more would only take turns, and each
// part costs its own tables and a search more per title.
size_t chunksFor(qsizetype count)
{
    return count < 4096 ? 1 : size_t(std::clamp(QThread::idealThreadCount(), 1, 8));
}

// Runs `work(chunk, from, to)` over [0, count) in `chunks` threads.
template <typename Work>
void inChunks(qsizetype count, size_t chunks, Work work)
{
    const qsizetype size = (count + qsizetype(chunks) - 1) / qsizetype(chunks);
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < qsizetype(chunks); ++t)
        helpers.emplace_back(work, size_t(t), std::min(count, t * size), std::min(count, (t + 1) * size));
    work(size_t(0), qsizetype(0), std::min(count, size));
    for (std::thread &helper : helpers)
        helper.join();
}

// Orders a table whose entries come in ascending position by hash, so by the whole entry:
// a least-significant-digit radix sort of the hash's bits keeps the positions' order within
// each digit, and costs three passes over the table.
void sortByHash(Table &table)
{
    constexpr int kDigitBits = 11;
    constexpr int kDigits = 3; // 11 + 11 + 10 bits of the 32-bit hash
    constexpr size_t kRadix = size_t(1) << kDigitBits;
    std::vector<std::array<quint32, kRadix>> counts(kDigits, std::array<quint32, kRadix>{});
    for (const quint64 entry : table) {
        const quint32 hash = quint32(entry >> 32);
        for (int digit = 0; digit < kDigits; ++digit)
            ++counts[size_t(digit)][(hash >> (digit * kDigitBits)) & (kRadix - 1)];
    }
    Table buffer(table.size());
    for (int digit = 0; digit < kDigits; ++digit) {
        std::array<quint32, kRadix> &count = counts[size_t(digit)];
        // A digit that every entry shares leaves the order as it is.
        if (std::find(count.begin(), count.end(), quint32(table.size())) != count.end())
            continue;
        quint32 start = 0;
        for (quint32 &slot : count)
            start += std::exchange(slot, start);
        const int shift = 32 + digit * kDigitBits;
        for (const quint64 entry : table)
            buffer[count[(entry >> shift) & (kRadix - 1)]++] = entry;
        table.swap(buffer);
    }
}

// FNV-1a over UTF-16 units: the same text hashes alike wherever it is met, so a word prefix
// hashed on its way through a longer form equals that prefix hashed as a form of its own.
constexpr quint32 kHashBasis = 2166136261u;
constexpr quint32 kHashPrime = 16777619u;

struct FormHashes {
    quint32 form = kHashBasis;
    quint32 compact = kHashBasis;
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

quint64 entryOf(quint32 hash, qsizetype position)
{
    return (quint64(hash) << 32) | quint64(position);
}

// Hands the positions under `hash` to `visit` in order, part after part, until it returns true.
template <typename Visit>
void forEachAt(const SimilarTitles::Index &index, Table SimilarTitles::Index::Part::*table, quint32 hash,
               Visit visit)
{
    for (const SimilarTitles::Index::Part &part : index.parts) {
        const Table &entries = part.*table;
        for (auto it = std::lower_bound(entries.begin(), entries.end(), entryOf(hash, 0));
             it != entries.end() && quint32(*it >> 32) == hash; ++it) {
            if (visit(qsizetype(*it & 0xffff'ffffu)))
                return;
        }
    }
}

// The simple form of one library name's key: cleaned, Turkish lower case, simple form.
class FormWriter {
public:
    // Appends the form of `name` to `forms`; false for a name whose key is empty.
    bool append(QStringView name, std::u16string &forms)
    {
        const QStringView cleaned = m_cleaner.clean(name);
        if (cleaned.isEmpty())
            return false;
        m_lower.resize(size_t(cleaned.size()));
        QStringView lowered(m_lower.data(), cleaned.size());
        QString unicodeLower;
        if (!TmdbText::trLowerTo(cleaned, m_lower.data())) {
            unicodeLower = lowered.toString().toLower();
            lowered = unicodeLower;
        }
        const size_t start = forms.size();
        forms.resize(start + size_t(lowered.size()));
        forms.resize(start + size_t(TmdbText::swsFormTo(lowered, forms.data() + start)));
        return true;
    }

private:
    TitlePatterns::Cleaner m_cleaner;
    std::u16string m_lower;
};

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
    inChunks(names.size(), chunksFor(names.size()), [&](size_t, qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            keys[i] = libraryKey(names.at(i));
    });
    return keys;
}

qsizetype SimilarTitles::Index::size() const
{
    return parts.empty() ? 0 : parts.back().first + qsizetype(parts.back().ends.size());
}

QStringView SimilarTitles::Index::form(qsizetype position) const
{
    auto part = std::upper_bound(parts.begin(), parts.end(), position,
                                 [](qsizetype at, const Part &p) { return at < p.first; });
    Q_ASSERT(part != parts.begin());
    --part;
    const qsizetype i = position - part->first;
    const quint32 begin = i == 0 ? 0 : part->ends[size_t(i - 1)];
    return QStringView(part->forms.data() + begin, qsizetype(part->ends[size_t(i)] - begin));
}

SimilarTitles::Index SimilarTitles::libraryIndex(const QStringList &names)
{
    Q_ASSERT(names.size() <= qsizetype(0xffff'ffffu)); // positions are kept in 32 bits
    Index index;
    index.parts.resize(chunksFor(names.size()));
    inChunks(names.size(), index.parts.size(), [&](size_t chunk, qsizetype from, qsizetype to) {
        Index::Part &part = index.parts[chunk];
        part.first = from;
        part.ends.reserve(size_t(to - from));
        part.byCompact.reserve(size_t(to - from));
        part.byForm.reserve(size_t(to - from));
        FormWriter writer;
        for (qsizetype i = from; i < to; ++i) {
            const size_t start = part.forms.size();
            // The rule compares the keys' simple forms (folded, letters, digits and blanks).
            if (writer.append(names.at(i), part.forms)) {
                const QStringView form(part.forms.data() + start, qsizetype(part.forms.size() - start));
                const FormHashes hashes =
                    hashesOf(form, [&](quint32 prefix) { part.byPrefix.push_back(entryOf(prefix, i)); });
                part.byCompact.push_back(entryOf(hashes.compact, i));
                part.byForm.push_back(entryOf(hashes.form, i));
            }
            part.ends.push_back(quint32(part.forms.size()));
        }
        for (Table *table : {&part.byCompact, &part.byForm, &part.byPrefix})
            sortByHash(*table);
    });
    // A part past the end of a short list holds nothing.
    while (!index.parts.empty() && index.parts.back().ends.empty())
        index.parts.pop_back();
    return index;
}

QList<qsizetype> SimilarTitles::firstMatches(const Index &index, const QStringList &titles)
{
    QList<qsizetype> matches;
    matches.reserve(titles.size());
    for (const QString &title : titles) {
        qsizetype found = -1;
        const QString cleaned = title.isEmpty() ? QString() : libraryKey(title);
        const QString form = TmdbText::swsForm(cleaned);
        const auto consider = [&](qsizetype i) {
            if ((found < 0 || i < found) && TmdbText::simpleFormsMatch(index.form(i), form))
                found = i;
        };
        // An empty key matches nothing; a key whose simple form is empty is still a key.
        if (!cleaned.isEmpty()) {
            std::vector<std::pair<qsizetype, quint32>> prefixes; // (length, hash) of each word prefix
            const FormHashes hashes = hashesOf(form, [&](quint32 hash) { prefixes.emplace_back(0, hash); });
            for (qsizetype blank = form.indexOf(u' '), n = 0; blank > 0; blank = form.indexOf(u' ', blank + 1))
                prefixes[size_t(n++)].first = blank;
            // The first key of the same compact form.
            forEachAt(index, &Index::Part::byCompact, hashes.compact, [&](qsizetype i) {
                if (!TmdbText::sameCompactForms(index.form(i), form))
                    return false;
                consider(i);
                return true;
            });
            // The first key whose form is one of the title's word prefixes.
            for (const auto &[length, hash] : prefixes) {
                const QStringView prefix = QStringView(form).left(length);
                forEachAt(index, &Index::Part::byForm, hash, [&](qsizetype i) {
                    if (index.form(i) != prefix)
                        return false;
                    consider(i);
                    return true;
                });
            }
            // Keys whose form begins with the title's and a blank, in order: the first that
            // passes the rule is the one.
            forEachAt(index, &Index::Part::byPrefix, hashes.form, [&](qsizetype i) {
                if (found >= 0 && i > found)
                    return true;
                const QStringView candidate = index.form(i);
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
            [](QList<Item> items) { return libraryIndex(similarLibraryNames(items)); }, library);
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
