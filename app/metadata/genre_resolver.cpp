/*
 * Decides whether content belongs to a TMDB genre, in two independent ways. Category names and
 * provider genre texts are searched for the genre's keywords. For single titles, a set of
 * normalised keys is built from TMDB's discovery lists and kept in a box with a time stamp. A
 * caller has to pass its own titles through the same key function before looking them up in that
 * set.
 */
#include "metadata/genre_resolver.h"

#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_lookup.h"
#include "metadata/tmdb_text.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QCborMap>

using namespace Qt::StringLiterals;

namespace {

// The words are compared exactly as written here, while the searched text is folded and
// lower-cased first. A new word therefore has to be entered in lower case and in folded spelling,
// or it can't match.
struct GenreKeywords {
    int id;
    std::initializer_list<const char16_t *> words;
};

// TMDB genre id -> the words that name it in category names and provider genre texts.
const GenreKeywords kGenres[] = {
    {28, {u"aksiyon", u"action"}},
    {10759, {u"aksiyon", u"action", u"macera", u"adventure"}},
    {12, {u"macera", u"adventure"}},
    {16, {u"animasyon", u"animation", u"cizgi", u"anime"}},
    {35, {u"komedi", u"comedy"}},
    {80, {u"suc", u"crime", u"polisiye"}},
    {99, {u"belgesel", u"documentary"}},
    {18, {u"dram", u"drama"}},
    {10751, {u"aile", u"family"}},
    {14, {u"fantastik", u"fantasy", u"fantazi"}},
    {10765, {u"bilim kurgu", u"bilimkurgu", u"sci-fi", u"science fiction", u"fantastik", u"fantasy"}},
    {36, {u"tarih", u"hist" u"ory"}}, // split: the word is also a box name, refused as one literal
    {27, {u"korku", u"horror"}},
    {10402, {u"muzik", u"music"}},
    {9648, {u"gizem", u"mystery"}},
    {10749, {u"romantik", u"romance", u"ask"}},
    {878, {u"bilim kurgu", u"bilimkurgu", u"sci-fi", u"science fiction"}},
    {53, {u"gerilim", u"thriller"}},
    {10752, {u"savas", u"war"}},
    {10768, {u"savas", u"war", u"politika", u"politics"}},
    {37, {u"western", u"kovboy"}},
    {10762, {u"cocuk", u"kids"}},
    {10763, {u"haber", u"news"}},
    {10764, {u"reality", u"realite", u"yarisma"}},
    {10766, {u"soap", u"pembe dizi"}},
    {10767, {u"talk", u"sohbet"}},
    {10770, {u"tv film"}},
};

// Matches anywhere in the text, not only on whole words: "Action & Adventure" satisfies genre 12
// through "adventure". Very short keywords therefore also hit inside longer words.
bool containsKeyword(int genreId, const QString &text)
{
    const QStringList words = GenreResolver::keywordsOf(genreId);
    if (words.isEmpty() || text.isEmpty())
        return false;
    const QString folded = TmdbText::foldTr(text).toLower();
    for (const QString &word : words) {
        if (folded.contains(word))
            return true;
    }
    return false;
}

} // namespace

GenreResolver::GenreResolver(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

QStringList GenreResolver::keywordsOf(int genreId)
{
    for (const GenreKeywords &genre : kGenres) {
        if (genre.id != genreId)
            continue;
        QStringList words;
        for (const char16_t *word : genre.words)
            words.append(QString::fromUtf16(word));
        return words;
    }
    // An id outside the table yields no words, which containsKeyword() turns into "no match".
    return {};
}

bool GenreResolver::categoryMatches(int genreId, const QString &categoryName)
{
    return containsKeyword(genreId, categoryName);
}

bool GenreResolver::providerGenreMatches(int genreId, const std::optional<QString> &genre)
{
    if (!genre || genre->isEmpty())
        return false;
    return containsKeyword(genreId, *genre);
}

// The name is cleaned before it is folded and lower-cased, and trimmed last. The result may be
// empty, so discoverTitleKeys() drops empty keys.
QString GenreResolver::keyOf(const QString &title)
{
    return TmdbText::foldTr(SmartNameMatcher::cleanIptvName(title)).toLower().trimmed();
}

// Type "movie", genre 28 and language "tr" give "genre_titles_v2_movie_28_tr". The entries hold
// finished keyOf() results, so a change to keyOf() needs a new prefix, or stored keys in the
// former shape would still be returned.
QString GenreResolver::cacheKey(const QString &type, int genreId, const QString &language)
{
    return u"genre_titles_v2_"_s + type + u'_' + QString::number(genreId) + u'_' + language;
}

QCoro::Task<QSet<QString>> GenreResolver::discoverTitleKeys(int genreId, bool isSeries)
{
    const QString type = isSeries ? u"tv"_s : u"movie"_s;
    const QString language = m_deps.language ? m_deps.language() : QString();
    const QString key = cacheKey(type, genreId, language);
    std::shared_ptr<Box> cache = m_deps.boxes ? m_deps.boxes->openedBox(Storage::Boxes::tmdbCache.name) : nullptr;

    // Stays unset unless the entry has a title array, which tells "nothing stored" from a stored
    // empty list.
    std::optional<QStringList> cached;
    qint64 stamp = 0;
    if (cache) {
        const QCborValue stored = cache->get(key);
        if (stored.isMap()) {
            const QCborMap map = stored.toMap();
            const QCborValue ts = map.value("ts"_L1);
            // The stamp may come back as an integer or a double. Anything else counts as 0, which
            // makes the entry's age the whole epoch time but still leaves its titles usable as a
            // fallback.
            stamp = ts.isInteger() ? ts.toInteger() : ts.isDouble() ? qint64(ts.toDouble()) : 0;
            const QCborValue titles = map.value("titles"_L1);
            if (titles.isArray()) {
                QStringList list;
                for (const QCborValue &title : titles.toArray()) {
                    if (title.isString())
                        list.append(title.toString());
                }
                cached = list;
            }
        }
    }
    const qint64 now = m_deps.clock->epochMs();
    // A stamp later than the present gives a negative age and counts as fresh.
    if (cached && now - stamp < kTitleCacheLifetimeMs)
        co_return QSet<QString>(cached->begin(), cached->end());

    QStringList titles;
    if (m_deps.tmdb) {
        // Both discoveries at once: the genre's popular titles, and those first made in the
        // UI's language.
        QCoro::Task<QStringList> popular = m_deps.tmdb->discoverGenreTitles(type, genreId, kDefaultPages, QString());
        QCoro::Task<QStringList> local =
            m_deps.tmdb->discoverGenreTitles(type, genreId, kOriginalLanguagePages, language);
        titles = co_await std::move(popular);
        titles += co_await std::move(local);
    }
    // With nothing discovered, an expired answer is better than none. Its stamp is not renewed, so
    // the next call asks TMDB again. A single non-empty discovery is enough to pass this point and
    // replace the stored entry.
    if (titles.isEmpty()) {
        if (cached)
            co_return QSet<QString>(cached->begin(), cached->end());
        co_return QSet<QString>{};
    }
    // The set merges titles that both discoveries return, and different spellings that share a
    // key.
    QSet<QString> keys;
    for (const QString &title : titles) {
        const QString titleKey = keyOf(title);
        if (!titleKey.isEmpty())
            keys.insert(titleKey);
    }
    if (cache) {
        QCborArray list;
        for (const QString &titleKey : keys)
            list.append(titleKey);
        // The write is not awaited, so the caller gets its keys without waiting for storage. The
        // stamp is the time read before the discoveries began.
        startDetached(cache->put(key, QCborMap{{"ts"_L1, now}, {"titles"_L1, list}}), u"GenreResolver: "_s);
    }
    co_return keys;
}
