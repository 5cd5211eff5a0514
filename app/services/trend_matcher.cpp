/*
 * Pairs the TMDB entries of one page with local movies or series. LocalTitleIndex folds each local
 * name once, into a blank-free key and a first-word bucket. match() asks it for candidates by an
 * entry's title and original title, scores them by title, year and, for series, animation, and
 * takes the best one that reaches kAcceptScore. The index holds positions, not items, so an index
 * passed in with the payload must come from the same list in the same order.
 */
#include "services/trend_matcher.h"

#include "services/smart_name_matcher.h"
#include "services/tmdb_text.h"

#include <QCborArray>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace TrendMatcher {
namespace {

QString firstWord(const QString &folded)
{
    const qsizetype blank = folded.indexOf(u' ');
    return blank < 0 ? folded : folded.left(blank);
}

// Text that is not a whole number gives 0, so against a local year of 2021 the gap is 2021 and
// match() drops the candidate.
int yearNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The part of the date before the first "-"; an absent or empty date gives no year.
std::optional<QString> tmdbYear(const TmdbContent &entry, bool isMovie)
{
    const std::optional<QString> date = isMovie ? entry.releaseDate() : entry.firstAirDate();
    if (!date || date->trimmed().isEmpty())
        return std::nullopt;
    return date->section(u'-', 0, 0);
}

// The item's own year field wins; the name is searched only when that field is absent or empty.
std::optional<QString> localYear(const std::optional<QString> &field, const QString &name)
{
    if (field && !field->isEmpty())
        return field;
    return SmartNameMatcher::extractYear(name);
}

bool isAnimatedGroup(const QString &group)
{
    const QString lower = group.toLower();
    return lower.contains(u"anime"_s) || lower.contains(u"çizgi"_s) || lower.contains(u"animasyon"_s);
}

bool hasGenre(const TmdbContent &entry, qint64 genre)
{
    for (const QCborValue &id : entry.toJson().value("genre_ids"_L1).toArray()) {
        if (id.isInteger() && id.toInteger() == genre)
            return true;
    }
    return false;
}

} // namespace

QString cleanedTitle(const QString &title)
{
    return TmdbService::trLower(SmartNameMatcher::cleanIptvName(title.toLower()));
}

// `folded` and `years` get one slot per item, even for a name that cleans to nothing, so a
// position means the same in the list and in both vectors. Such a nameless item enters neither map
// and can never become a candidate.
LocalTitleIndex LocalTitleIndex::build(int count, const std::function<QString(int)> &nameOf,
                                       const std::function<std::optional<QString>(int)> &yearOf)
{
    LocalTitleIndex index;
    index.folded.resize(size_t(count));
    index.years.resize(size_t(count));
    index.byKey.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString cleaned = cleanedTitle(nameOf(i));
        index.years[size_t(i)] = yearOf(i);
        if (cleaned.isEmpty())
            continue;
        const QString folded = TmdbService::swsForm(cleaned);
        index.folded[size_t(i)] = folded;
        // Without blanks, "spider man" and "spiderman" share one key and meet as an exact hit.
        QString key = folded;
        key.remove(u' ');
        index.byKey[key].push_back(i);
        // The prefix rule is then tried only on names that share the first word, not on the whole
        // list.
        index.byFirstWord[firstWord(folded)].push_back(i);
    }
    return index;
}

std::shared_ptr<const LocalTitleIndex> LocalTitleIndex::of(const ChannelList &movies)
{
    const std::vector<M3UChannel> &items = *movies;
    return std::make_shared<const LocalTitleIndex>(build(
        int(items.size()), [&](int i) { return items[size_t(i)].name(); },
        [&](int i) { return localYear(items[size_t(i)].year(), items[size_t(i)].name()); }));
}

std::shared_ptr<const LocalTitleIndex> LocalTitleIndex::of(const SeriesList &series)
{
    const std::vector<TVSeries> &items = *series;
    return std::make_shared<const LocalTitleIndex>(build(
        int(items.size()), [&](int i) { return items[size_t(i)].name(); },
        [&](int i) { return localYear(items[size_t(i)].year(), items[size_t(i)].name()); }));
}

std::vector<int> LocalTitleIndex::candidates(const QString &title) const
{
    if (title.isEmpty())
        return {};
    const QString cleaned = cleanedTitle(title);
    if (cleaned.isEmpty())
        return {};
    const QString folded = TmdbService::swsForm(cleaned);
    QString key = folded;
    key.remove(u' ');
    std::vector<int> result;
    if (const auto it = byKey.constFind(key); it != byKey.constEnd())
        result = it.value();
    if (const auto it = byFirstWord.constFind(firstWord(folded)); it != byFirstWord.constEnd()) {
        for (int position : it.value()) {
            // `this->` is needed: the local `folded` is the searched title and hides the member.
            if (TmdbService::prefixRuleMatch(this->folded[size_t(position)], folded))
                result.push_back(position);
        }
    }
    // A name can be found by key and by prefix. The result must leave here ascending and free of
    // duplicates, because match() runs a binary search on it.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

QString localKey(const CatalogItem &item)
{
    if (const auto *channel = std::get_if<const M3UChannel *>(&item))
        return (*channel)->key();
    return seriesKeyOf(*std::get<const TVSeries *>(item));
}

Result match(Payload payload)
{
    Result result;
    const bool isMovie = payload.isMovie;
    // A caller without an index gets one built here; it goes back in the result, so it can be used
    // again for the same list.
    if (!payload.index)
        payload.index = isMovie ? LocalTitleIndex::of(payload.movies) : LocalTitleIndex::of(payload.series);
    const LocalTitleIndex &index = *payload.index;
    result.index = payload.index;
    // The items are pointers into the payload's list and end up in `matchedItems`, so that list
    // must outlive the result.
    auto itemAt = [&](int position) -> CatalogItem {
        if (isMovie)
            return &(*payload.movies)[size_t(position)];
        return &(*payload.series)[size_t(position)];
    };
    QSet<QString> matchedHere;
    const QString expectedType = isMovie ? u"movie"_s : u"tv"_s;
    for (const TmdbContent &entry : payload.page) {
        const QCborValue mediaType = entry.toJson().value("media_type"_L1);
        // An entry without a media type is taken to be of the expected one.
        if (mediaType.isString() && mediaType.toString() != expectedType)
            continue;
        const QString title = (isMovie ? entry.title() : entry.name()).value_or(QString()).toLower();
        const QString alternative = (isMovie ? entry.originalTitle() : entry.originalName()).value_or(QString()).toLower();
        const std::vector<int> fromTitle = index.candidates(title);
        // `fromTitle` stays separate so the scoring can tell a title hit from one found only
        // through the original title.
        std::vector<int> all = fromTitle;
        if (!alternative.isEmpty()) {
            const std::vector<int> fromAlternative = index.candidates(alternative);
            all.insert(all.end(), fromAlternative.begin(), fromAlternative.end());
            std::sort(all.begin(), all.end());
            all.erase(std::unique(all.begin(), all.end()), all.end());
        }
        const bool animated = !isMovie && hasGenre(entry, 16);
        const std::optional<QString> yearTmdb = tmdbYear(entry, isMovie);
        std::optional<int> best;
        int bestScore = 0;
        for (int position : all) {
            const CatalogItem item = itemAt(position);
            const QString key = localKey(item);
            // Each local key serves one entry at most, so on a page the earlier entry has first
            // choice.
            if (payload.usedKeys.contains(key) || matchedHere.contains(key))
                continue;
            const std::optional<QString> &yearLocal = index.years[size_t(position)];
            const bool bothYears = yearTmdb && yearLocal;
            // Years one apart still match. When either year is unknown, the year neither excludes
            // the candidate nor adds to its score.
            const int gap = bothYears ? std::abs(yearNumber(*yearTmdb) - yearNumber(*yearLocal)) : 0;
            if (bothYears && gap > 1)
                continue;
            // A series found by title, with agreeing animation and the same year, gets 100 + 40 +
            // 25 = 165. One found only by original title, with differing animation and a year
            // apart, gets 85 - 60 + 10 = 35. A movie tops out at 100 + 20 = 120.
            int score = std::binary_search(fromTitle.begin(), fromTitle.end(), position) ? 100 : 85;
            if (!isMovie) {
                const bool animation = isAnimatedGroup(std::get<const TVSeries *>(item)->group());
                score += animation == animated ? 40 : -60;
            }
            if (bothYears) {
                if (gap == 0)
                    score += isMovie ? 20 : 25;
                else
                    score += 10;
            }
            // Positions ascend and only a higher score replaces the best, so a tie goes to the
            // item that comes first in the list.
            if (!best || score > bestScore) {
                best = position;
                bestScore = score;
            }
        }
        if (best && bestScore >= kAcceptScore) {
            const CatalogItem item = itemAt(*best);
            const QString key = localKey(item);
            result.matchedData.insert(key, entry);
            result.matchedItems.push_back(item);
            result.matchedKeys.append(key);
            matchedHere.insert(key);
            result.tmdbIdToKey.insert(entry.id(), key);
        }
    }
    return result;
}

} // namespace TrendMatcher
