/*
 * Finds the TMDB record for a decorated playlist title and remembers the outcome in a box. The
 * title is cleaned and turned into a box key; without a usable stored answer, TMDB is searched in
 * up to three spellings. The hits then pass title rules that go from strict to loose, with a
 * lookup by exact release date as the last resort. A match is completed with details and logos
 * before it is stored, a miss as a small dated record. A failed search request stores nothing, so
 * an outage is not mistaken for a miss.
 */
#include "metadata/smart_name_matcher.h"

#include "metadata/title_patterns.h"
#include "metadata/tmdb_lookup.h"
#include "metadata/tmdb_text.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>
#include <QCborValue>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// original title, else original name, else title, else name, else "N/A".
QString alternativeTitle(const TmdbContent &content)
{
    // A text that is present but empty ends the search too, so callers that cannot use an empty
    // title test for it.
    for (const std::optional<QString> &text :
         {content.originalTitle(), content.originalName(), content.title(), content.name()}) {
        if (text)
            return *text;
    }
    return u"N/A"_s;
}

std::optional<QString> yearOf(const TmdbContent &content)
{
    std::optional<QString> date = content.releaseDate();
    if (!date)
        date = content.firstAirDate();
    // The year is the text before the first dash: "2019-05-01" gives "2019". A shorter text cannot
    // hold one.
    if (!date || date->size() < 4)
        return std::nullopt;
    return date->left(4);
}

// An absent hint and an empty one both count as not given. Without this test an absent hint would
// equal a candidate's absent field, since two empty optionals compare equal, and earn points.
bool given(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// The weights make the stronger hint decide alone: an equal date (8) outranks year and language
// together (4 + 2 = 6), and an equal year (4) outranks the language (2).
int score(const TmdbContent &candidate, const std::optional<QString> &langHint,
          const std::optional<QString> &releaseDate, const std::optional<QString> &year)
{
    int points = 0;
    if (given(releaseDate)) {
        std::optional<QString> date = candidate.releaseDate();
        if (!date)
            date = candidate.firstAirDate();
        if (date == releaseDate)
            points += 8;
    }
    if (given(year) && yearOf(candidate) == year)
        points += 4;
    if (given(langHint) && candidate.originalLanguage() == langHint)
        points += 2;
    return points;
}

// Keeps the letters unfolded, unlike `foldedTitle`; this is the form handed to `preCleanedMatch`.
QString cleanedLower(QStringView text)
{
    return TmdbText::trLower(SmartNameMatcher::cleanIptvName(text));
}

// Keeps a failed request apart from an answer without a match: the caller may remember the second
// as a miss, but must not remember the first.
struct DateAnchor {
    bool failed = false; // the discover request failed
    std::optional<TmdbContent> match;
};

// Titles released on exactly `releaseDate` whose folded title is at least 70 % similar.
QCoro::Task<DateAnchor> matchByExactDate(TmdbLookup &tmdb, QString type, std::optional<QString> releaseDate,
                                         QString folded)
{
    DateAnchor anchor;
    // Ten characters is the length of a full date such as "2019-05-01". Without one, or without a
    // title to compare, the result is "no match" and not "failed", so the caller goes on as after
    // an unsuccessful search.
    if (!releaseDate || releaseDate->size() != 10 || folded.isEmpty())
        co_return anchor;
    const std::optional<QList<TmdbContent>> results = co_await tmdb.discoverByExactDate(type, *releaseDate);
    if (!results) {
        anchor.failed = true;
        co_return anchor;
    }
    // Points into `results`, which lives in this coroutine until it returns; the winner is copied
    // into the anchor before that.
    const TmdbContent *best = nullptr;
    double bestSimilarity = -1.0;
    for (const TmdbContent &result : *results) {
        for (const QString &candidate : {result.displayName(), alternativeTitle(result)}) {
            if (candidate.isEmpty())
                continue;
            const double similarity = TmdbText::titleSimilarity(SmartNameMatcher::foldedTitle(candidate), folded);
            // Each result counts with the better of its two titles, and an equal similarity keeps
            // the earlier result.
            if (similarity > bestSimilarity) {
                bestSimilarity = similarity;
                best = &result;
            }
        }
    }
    // `best` stays null when there are no results or their titles are all empty.
    if (best && bestSimilarity >= 0.7) {
        logLine(QString(u"TMDB tarih çapası: "_s + *releaseDate + u" → "_s + best->displayName() + u" (benzerlik "_s
                        + QString::number(bestSimilarity, 'f', 2) + u')'));
        anchor.match = *best;
    }
    co_return anchor;
}

// The first result that one of the title rules accepts for the working query.
std::optional<TmdbContent> chooseResult(const QList<TmdbContent> &results, const QString &workingQuery,
                                        const SmartNameMatcher::MatchOptions &options, const std::optional<QString> &year)
{
    // `results` must not be empty, because the last rule reads its first element. Each rule sees
    // the whole list before a looser one is tried, so an exact hit at the end beats a near hit at
    // the front.
    const QString folded = SmartNameMatcher::foldedTitle(workingQuery);

    // Exact rule: the display or alternative title folds to the query.
    QList<TmdbContent> exact;
    // All exact hits are gathered instead of taking the first, so that remakes sharing a title can
    // be told apart by date, year and language.
    for (const TmdbContent &result : results) {
        if (SmartNameMatcher::foldedTitle(result.displayName()) == folded
            || SmartNameMatcher::foldedTitle(alternativeTitle(result)) == folded)
            exact.append(result);
    }
    if (!exact.isEmpty())
        return SmartNameMatcher::pickBestExact(exact, options.langHint, options.releaseDate, year);

    // Pre-cleaned rule.
    const QString query = cleanedLower(workingQuery);
    // From here on the order of the results decides: the first one accepted is returned, and the
    // hints are no longer consulted.
    if (!query.isEmpty()) {
        for (const TmdbContent &result : results) {
            const QString display = cleanedLower(result.displayName());
            if (!display.isEmpty() && TmdbText::preCleanedMatch(query, display))
                return result;
            const QString alternative = cleanedLower(alternativeTitle(result));
            if (!alternative.isEmpty() && TmdbText::preCleanedMatch(query, alternative))
                return result;
        }
    }

    // Near rule.
    for (const TmdbContent &result : results) {
        if (TmdbText::titlesNearMatch(SmartNameMatcher::foldedTitle(result.displayName()), folded)
            || TmdbText::titlesNearMatch(SmartNameMatcher::foldedTitle(alternativeTitle(result)), folded))
            return result;
    }

    // First-result rule: one title begins the other and is at least half as long.
    const QString first = SmartNameMatcher::foldedTitle(results.first().displayName());
    // Every text starts with an empty one, so empty titles are kept out. For the query "matrix", a
    // first result "matrix 2" passes with 6 / 8 = 0.75, while "matrix reloaded" fails with 6 / 15
    // = 0.4.
    if (!folded.isEmpty() && !first.isEmpty()) {
        const double ratio = double(std::min(folded.size(), first.size())) / double(std::max(folded.size(), first.size()));
        if (ratio >= 0.5 && (first.startsWith(folded) || folded.startsWith(first)))
            return results.first();
    }
    return std::nullopt;
}

} // namespace

QString SmartNameMatcher::cleanIptvName(QStringView title)
{
    return TitlePatterns::clean(title);
}

std::optional<QString> SmartNameMatcher::extractYear(QStringView title)
{
    // Needs the raw title, since cleaning removes years. Blanking first keeps a number in the
    // rating prefix from posing as the year: "IMDB Top 2000 Some Title 2010" gives "2010", not
    // "2000".
    return TitlePatterns::firstYear(TitlePatterns::blankRatingPrefixes(title));
}

QString SmartNameMatcher::collapseTrailingDoubles(QStringView text)
{
    return TitlePatterns::collapseTrailingDoubles(text);
}

// TMDB titles go through this as well as playlist titles, so whatever cleaning drops from one side
// is dropped from the other before they are compared.
QString SmartNameMatcher::foldedTitle(QStringView text)
{
    return TmdbText::foldTr(TmdbText::trLower(cleanIptvName(text)));
}

TmdbContent SmartNameMatcher::pickBestExact(const QList<TmdbContent> &exact, const std::optional<QString> &langHint,
                                            const std::optional<QString> &releaseDate,
                                            const std::optional<QString> &year)
{
    // The assertion is gone in release builds, so the caller has to check for an empty list
    // itself.
    Q_ASSERT(!exact.isEmpty());
    if (exact.size() == 1)
        return exact.first();
    qsizetype best = 0;
    int bestScore = score(exact[0], langHint, releaseDate, year);
    // With year "2010" and language "tr", an English hit of 2010 scores 4 and a Turkish one of
    // 2010 scores 6 and replaces it; a third hit with 6 changes nothing.
    for (qsizetype i = 1; i < exact.size(); ++i) {
        const int points = score(exact[i], langHint, releaseDate, year);
        if (points > bestScore) { // a tie keeps the earlier hit
            best = i;
            bestScore = points;
        }
    }
    return exact[best];
}

// Only references are kept, so the three objects must outlive the matcher and any task of it that
// is still running.
SmartNameMatcher::SmartNameMatcher(TmdbLookup &tmdb, BoxStore &boxes, const Clock &clock)
    : m_tmdb(tmdb), m_boxes(boxes), m_clock(clock)
{
}

SmartNameMatcher::~SmartNameMatcher() = default;

QCoro::Task<std::shared_ptr<Box>> SmartNameMatcher::openMappingsBox()
{
    if (m_box && m_box->isOpen())
        co_return std::shared_ptr<Box>(m_box); // a copy: QCoro's task moves from a non-const lvalue

    const QString name = QString(Storage::Boxes::tmdbMappings.name);
    // A box the store already holds open is shared rather than opened again. The result is kept
    // for later calls, which use it as long as it reports itself open.
    std::shared_ptr<Box> box = m_boxes.openedBox(name);
    if (!box)
        box = co_await m_boxes.openBox(name);
    m_box = box;
    co_return box;
}

QCoro::Task<std::optional<TmdbContent>> SmartNameMatcher::match(QString name, QString type, MatchOptions options)
{
    // The await has to stand inside the `try`: a BoxError from the inner coroutine surfaces here.
    // The arguments are taken by value because the work outlives the caller's expression once it
    // suspends.
    try {
        co_return co_await matchUnguarded(std::move(name), std::move(type), std::move(options));
    } catch (const BoxError &error) {
        logLine(QString(u"SmartNameMatcher: eşleme kutusu kullanılamadı: "_s + error.message()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<TmdbContent>> SmartNameMatcher::matchUnguarded(QString name, QString type,
                                                                         MatchOptions options)
{
    const QString cleaned = cleanIptvName(name);
    // A title made of decoration only, such as "[TR] 1080p", ends here before the box is opened,
    // and no miss is stored for it.
    if (cleaned.isEmpty())
        co_return std::nullopt;
    std::optional<QString> year = options.year;
    if (!year)
        year = extractYear(name);

    std::shared_ptr<Box> box = co_await openMappingsBox();
    // "[TR] Karanlık Vadi 2019" as a movie with hint "tr" gives "movie_karanlık vadi_2019_tr". A
    // given release date takes the place of the year, and absent parts leave their slot empty.
    // Changing this form makes the stored records unreachable.
    const QString key = QString(type + u'_' + cleaned.toLower() + u'_'
                                + options.releaseDate.value_or(year.value_or(QString())) + u'_'
                                + options.langHint.value_or(QString()));

    // A remembered answer.
    const QCborValue stored = box->get(key);
    // The box holds two kinds of map under such a key: a TMDB record, or a miss marked by
    // "nomatch". Anything else counts as nothing stored.
    if (stored.isMap()) {
        const QCborMap record = stored.toMap();
        const QCborValue noMatch = record.value("nomatch"_L1);
        if (noMatch.isUndefined()) {
            // A record without genres was stored from a poor answer: search again.
            const std::optional<TmdbContent> content = TmdbContent::fromJson(record);
            if (content && content->hasGenres())
                co_return content;
        } else {
            const QCborValue versionValue = record.value("v"_L1);
            // The number is accepted as integer or double. A miss without a version counts as
            // version 1, which is below the current one and is therefore dropped.
            const qint64 version = versionValue.isInteger() ? versionValue.toInteger()
                : versionValue.isDouble()                   ? qint64(versionValue.toDouble())
                                                            : 1;
            // Raising `kNoMatchVersion` makes earlier misses be searched again, while stored
            // matches stay valid.
            if (version < kNoMatchVersion) {
                co_await box->deleteKey(key);
            } else if (collapseTrailingDoubles(cleaned) == cleaned) {
                // Titles whose trailing doubles collapse are searched again every time.
                const qint64 missedAt = noMatch.isDouble() ? qint64(noMatch.toDouble()) : noMatch.toInteger();
                // A miss of six days (518,400,000 ms) still holds; at exactly seven days the title
                // is searched again. The expired record is not deleted, as the new outcome is
                // written under the same key.
                if (m_clock.epochMs() - missedAt < kNoMatchLifetimeMs)
                    co_return std::nullopt;
            }
        }
    }

    // Search: the cleaned title, then the raw name, then the collapsed title. A failed
    // request ends the match without remembering anything.
    const QString searchYear = year.value_or(QString());
    // Follows the spelling that produced the results, because the title rules must compare the
    // hits with what was really searched.
    QString workingQuery = cleaned;
    std::optional<QList<TmdbContent>> results = co_await m_tmdb.search(cleaned, type, searchYear);
    if (!results)
        co_return std::nullopt;
    // An empty list means TMDB answered without hits, unlike the absent list of a failed request.
    // Only then is another spelling tried, and only if it differs from the one already sent.
    if (results->isEmpty() && cleaned != name) {
        workingQuery = name;
        results = co_await m_tmdb.search(name, type, searchYear);
        if (!results)
            co_return std::nullopt;
    }
    if (results->isEmpty()) {
        const QString collapsed = collapseTrailingDoubles(cleaned);
        if (collapsed != cleaned && !collapsed.isEmpty()) {
            workingQuery = collapsed;
            results = co_await m_tmdb.search(collapsed, type, searchYear);
            if (!results)
                co_return std::nullopt;
        }
    }

    std::optional<TmdbContent> chosen;
    bool announce = true;
    if (results->isEmpty()) {
        const DateAnchor anchor = co_await matchByExactDate(m_tmdb, type, options.releaseDate, foldedTitle(cleaned));
        if (anchor.failed)
            co_return std::nullopt;
        chosen = anchor.match;
        // The date lookup has written its own log line for a match.
        announce = false;
    } else {
        chosen = chooseResult(*results, workingQuery, options, year);
        // Hits that no title rule accepts get a second chance by date, which can also bring up a
        // record the search did not list.
        if (!chosen) {
            const DateAnchor anchor =
                co_await matchByExactDate(m_tmdb, type, options.releaseDate, foldedTitle(workingQuery));
            if (anchor.failed)
                co_return std::nullopt;
            chosen = anchor.match;
        }
    }

    if (chosen) {
        if (announce)
            logLine(QString(u"TMDB Match Found: "_s + name + u" (+ "_s + year.value_or(QString()) + u") -> "_s
                            + chosen->displayName()));
        const TmdbContent finalized = co_await finalizeMatch(box, key, *chosen, type);
        co_return finalized;
    }

    // Only hits that were turned down are logged; a search without hits stays silent.
    if (!results->isEmpty())
        logLine(QString(u"TMDB Match REJECTED (güvenilir eşleşme yok): "_s + name));
    // Reached only when the search and date requests made were answered. The time and version
    // stored here are what the check at the start reads back.
    QCborMap noMatch;
    noMatch.insert("nomatch"_L1, m_clock.epochMs());
    noMatch.insert("v"_L1, kNoMatchVersion);
    co_await box->put(key, noMatch);
    co_return std::nullopt;
}

QCoro::Task<TmdbContent> SmartNameMatcher::finalizeMatch(std::shared_ptr<Box> box, QString key, TmdbContent candidate,
                                                         QString type)
{
    // When the details cannot be fetched, the search hit itself is stored and returned. If it
    // lacks genres, the next `match` for the same key ignores it and searches again.
    const std::optional<TmdbContent> details = co_await m_tmdb.getDetails(candidate.id(), type);
    TmdbContent record = details ? *details : candidate;
    if (!record.hasLogos()) {
        // Awaited apart: GCC 12 mis-builds a co_await inside a braced initialiser.
        QList<TmdbImage> logos = co_await m_tmdb.getLogos(record.id(), type);
        record = record.copyWith({.logos = std::move(logos)});
    }
    // Stamped last, so the time belongs to the completed record and replaces any stamp it carried.
    record = record.copyWith({.cachedAt = m_clock.nowUtc()});
    co_await box->put(key, record.toJson());
    co_return record;
}

std::optional<QString> SmartNameMatcher::languageHintFromGroup(const QString &group)
{
    if (group.isEmpty())
        return std::nullopt;
    struct Hint {
        const char16_t *code;
        std::initializer_list<const char16_t *> words;
    };
    // Order matters, since the first language with a word anywhere in the group wins: "TR |
    // Korean" gives "tr" through "tr |", although "korean" is in it too. New words must be written
    // in lower case and folded form, or they never match.
    const Hint hints[] = {
        {u"tr", {u"turk", u"turkce", u"yerli", u"tr |", u"| tr", u"tr-"}},
        {u"ko", {u"kore", u"korean", u"kdrama", u"k-drama"}},
        {u"ja", {u"japon", u"japanese"}},
        {u"hi", {u"hint", u"bollywood", u"hindistan"}},
        {u"es", {u"ispanyol", u"spanish", u"latin", u"meksika"}},
        {u"ar", {u"arap", u"arabic"}},
        {u"ru", {u"rus |", u"rusca", u"russian"}},
        {u"de", {u"alman", u"german"}},
        {u"fr", {u"fransiz", u"french"}},
        {u"it", {u"italyan", u"italian"}},
    };
    const QString folded = TmdbText::foldTr(TmdbText::trLower(group));
    for (const Hint &hint : hints) {
        for (const char16_t *word : hint.words) {
            if (folded.contains(QString::fromUtf16(word)))
                return QString::fromUtf16(hint.code);
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<TmdbContent>> SmartNameMatcher::matchByTmdbId(qint64 id, QString type)
{
    std::shared_ptr<Box> box;
    // Unlike in `match`, a box that cannot be opened does not end the lookup; it goes on without a
    // cache and `box` stays null.
    try {
        box = co_await openMappingsBox();
    } catch (const BoxError &error) {
        logLine(QString(u"SmartNameMatcher: eşleme kutusu kullanılamadı: "_s + error.message()));
    }
    // Gives "movie_id_603", with two underscores. Keys of `match` have at least three, and
    // cleaning leaves none inside the title, so the two kinds cannot collide in the shared box.
    const QString key = type + u"_id_"_s + QString::number(id);
    if (box) {
        const QCborValue stored = box->get(key);
        if (stored.isMap()) {
            const std::optional<TmdbContent> content = TmdbContent::fromJson(stored.toMap());
            if (content && content->hasGenres())
                co_return content;
        }
    }
    std::optional<TmdbContent> details = co_await m_tmdb.getDetails(id, type);
    // There is no search hit to fall back on here, and the failure is not remembered, so the next
    // call asks again.
    if (!details)
        co_return std::nullopt;
    TmdbContent result = *details;
    if (!result.hasLogos()) {
        QList<TmdbImage> logos = co_await m_tmdb.getLogos(id, type);
        result = result.copyWith({.logos = std::move(logos)});
    }
    result = result.copyWith({.cachedAt = m_clock.nowUtc()});
    if (box)
        co_await box->put(key, result.toJson());
    co_return result;
}
