/*
 * Pairs a page of TMDB entries with playlist titles. LocalTitleIndex cleans and folds each local
 * title once and links the positions into hash chains; candidates looks a TMDB title up in a few
 * of those chains instead of comparing it with the whole list. match then scores the candidates by
 * title, year and, for series, animation, and accepts at most one item per entry. Index positions
 * refer to the list the index was built from, so both must be passed together.
 */
#include "catalogue/home/trend_matcher.h"

#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_text.h"

#include <QCborArray>
#include <algorithm>
#include <thread>

using namespace Qt::StringLiterals;

namespace TrendMatcher {
namespace {

// The first two words of a folded title of several words (blanks are single).
QString firstTwoWords(const QString &folded, qsizetype firstBlank)
{
    // For "the dark knight" the first blank is at 3 and the second at 8, which gives "the dark". A
    // title of exactly two words is returned whole.
    const qsizetype second = folded.indexOf(u' ', firstBlank + 1);
    return second < 0 ? folded : folded.left(second);
}

int yearNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Text that is not a number reads as year 0, which is far from any real year in match's gap
    // test.
    return ok ? value : 0;
}

// The part of the date before the first "-"; an absent date gives no year. A date that is
// present but empty is a year all the same, one that reads as 0, so a local title with a
// year never takes it.
std::optional<QString> tmdbYear(const TmdbContent &entry, bool isMovie)
{
    const std::optional<QString> date = isMovie ? entry.releaseDate() : entry.firstAirDate();
    if (!date)
        return std::nullopt;
    // "2019-05-01" gives "2019".
    return date->section(u'-', 0, 0);
}

std::optional<QString> localYear(const std::optional<QString> &field, const QString &name)
{
    // The item's own year field goes first; the year in its name is used only when that field is
    // absent or empty.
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

// The chain head under `key`, -1 (no position) when the key is new.
int &headOf(QHash<QString, int> &heads, const QString &key)
{
    // The reference points into the hash, so it must be used before the next insertion into the
    // same hash.
    auto it = heads.find(key);
    if (it == heads.end())
        it = heads.insert(key, -1);
    return it.value();
}

} // namespace

QString cleanedTitle(const QString &title)
{
    // Both build and candidates go through this function. A change here affects the two sides
    // alike, which they need for their keys to meet.
    return TmdbText::trLower(SmartNameMatcher::cleanIptvName(title.toLower()));
}

LocalTitleIndex LocalTitleIndex::build(int count, const std::function<QString(int)> &nameOf,
                                       const std::function<std::optional<QString>(int)> &yearOf)
{
    // Chains are stored as a head per key and a `next` position per title, ending at -1. If titles
    // 3, 8 and 12 share a key, the head is 12, next[12] is 8, next[8] is 3 and next[3] is -1.
    LocalTitleIndex index;
    index.folded.resize(size_t(count));
    index.years.resize(size_t(count));
    index.keyNext.assign(size_t(count), -1);
    index.wordNext.assign(size_t(count), -1);
    std::vector<QString> keys(static_cast<size_t>(count));
    // char and not bool, because vector<bool> packs its elements into bits and threads writing
    // neighbouring positions would race.
    std::vector<char> entered(static_cast<size_t>(count), 0); // the cleaned title is not empty

    // The title cleaning is most of the work and independent per title: it runs on a few
    // threads, each over its own range of positions.
    auto clean = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            // Both callbacks run on several threads at once for long lists, so they must not
            // change shared state. Each thread writes only to the slots of its own range, which is
            // why the vectors get their full size beforehand.
            index.years[size_t(i)] = yearOf(i);
            const QString cleaned = cleanedTitle(nameOf(i));
            if (cleaned.isEmpty())
                continue;
            QString folded = TmdbText::swsForm(cleaned);
            QString key = folded;
            key.remove(u' ');
            keys[size_t(i)] = std::move(key);
            index.folded[size_t(i)] = std::move(folded);
            entered[size_t(i)] = 1;
        }
    };
    // hardware_concurrency may return 0, which the clamp raises to 1. The chunk is rounded up so
    // no title is left over: 4097 titles on 8 threads give chunks of 513, and the last range is
    // cut at 4097.
    const int threads = count < 4096 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> helpers;
    const int chunk = (count + threads - 1) / threads;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(clean, std::min(count, t * chunk), std::min(count, (t + 1) * chunk));
    clean(0, std::min(count, chunk));
    // The loop below reads `keys`, `entered` and the folded titles, so the helpers must have
    // finished first.
    for (std::thread &helper : helpers)
        helper.join();

    index.pairNext.assign(size_t(count), -1);
    index.keyHead.reserve(count);
    index.wordHead.reserve(count / 2);
    index.pairHead.reserve(count / 2);
    index.singleHead.reserve(count / 8);
    for (int i = 0; i < count; ++i) {
        // A title with nothing left after cleaning joins no chain and cannot become a candidate.
        if (!entered[size_t(i)])
            continue;
        const QString &folded = index.folded[size_t(i)];
        int &keyHead = headOf(index.keyHead, keys[size_t(i)]);
        index.keyNext[size_t(i)] = keyHead;
        keyHead = i;
        const qsizetype blank = folded.indexOf(u' ');
        // A one-word title goes into singleHead, the others into wordHead. No title is in both, so
        // the two sets of chains can share wordNext.
        if (blank < 0) {
            int &single = headOf(index.singleHead, folded);
            index.wordNext[size_t(i)] = single;
            single = i;
            continue;
        }
        int &wordHead = headOf(index.wordHead, folded.left(blank));
        index.wordNext[size_t(i)] = wordHead;
        wordHead = i;
        int &pairHead = headOf(index.pairHead, firstTwoWords(folded, blank));
        index.pairNext[size_t(i)] = pairHead;
        pairHead = i;
    }
    return index;
}

std::shared_ptr<const LocalTitleIndex> LocalTitleIndex::of(const ChannelList &movies)
{
    // The callbacks refer to the list only while build runs. The finished index holds positions
    // and text but no pointers to items, so it does not keep the list alive.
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
    const QString folded = TmdbText::swsForm(cleaned);
    QString key = folded;
    key.remove(u' ');
    std::vector<int> result;
    // Keys have their blanks removed, so "spider man" and "spiderman" find each other here,
    // although their first words differ.
    if (const auto it = keyHead.constFind(key); it != keyHead.constEnd()) {
        for (int position = it.value(); position >= 0; position = keyNext[size_t(position)])
            result.push_back(position);
    }
    auto scan = [&](const QHash<QString, int> &heads, const std::vector<int> &next, const QString &lookup) {
        const auto it = heads.constFind(lookup);
        if (it == heads.constEnd())
            return;
        for (int position = it.value(); position >= 0; position = next[size_t(position)]) {
            // A shared first word or pair only narrows the search; prefixRuleMatch decides on the
            // whole folded titles.
            if (TmdbText::prefixRuleMatch(this->folded[size_t(position)], folded))
                result.push_back(position);
        }
    };
    const qsizetype blank = folded.indexOf(u' ');
    if (blank < 0) {
        // A one-word title: the titles beginning with that word.
        scan(wordHead, wordNext, folded);
        scan(singleHead, wordNext, folded);
    } else {
        // Several words: the titles with the same first two words, and its first word alone.
        scan(pairHead, pairNext, firstTwoWords(folded, blank));
        scan(singleHead, wordNext, folded.left(blank));
    }
    // A title can be reached through its key and through a word chain, so duplicates are removed.
    // match also relies on the ascending order for its binary search.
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
    // An index built here is handed back in the result, so the caller can pass it in again for the
    // same list.
    if (!payload.index)
        payload.index = isMovie ? LocalTitleIndex::of(payload.movies) : LocalTitleIndex::of(payload.series);
    const LocalTitleIndex &index = *payload.index;
    result.index = payload.index;
    auto itemAt = [&](int position) -> CatalogItem {
        // The items are pointers into the payload's lists, so matchedItems are valid only as long
        // as those lists exist.
        if (isMovie)
            return &(*payload.movies)[size_t(position)];
        return &(*payload.series)[size_t(position)];
    };
    QSet<QString> matchedHere;
    const QString expectedType = isMovie ? u"movie"_s : u"tv"_s;
    for (const TmdbContent &entry : payload.page) {
        const QCborValue mediaType = entry.toJson().value("media_type"_L1);
        // Only an entry that names a different type is skipped; one without a media type is taken
        // to fit.
        if (mediaType.isString() && mediaType.toString() != expectedType)
            continue;
        const QString title = (isMovie ? entry.title() : entry.name()).value_or(QString()).toLower();
        const QString alternative = (isMovie ? entry.originalTitle() : entry.originalName()).value_or(QString()).toLower();
        const std::vector<int> fromTitle = index.candidates(title);
        std::vector<int> all = fromTitle;
        if (!alternative.isEmpty()) {
            const std::vector<int> fromAlternative = index.candidates(alternative);
            all.insert(all.end(), fromAlternative.begin(), fromAlternative.end());
            // Merged and sorted again so that a title found under both names is scored once and in
            // list order.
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
            // A local key is given out once: neither keys used before this call nor those matched
            // earlier on this page can be taken again.
            if (payload.usedKeys.contains(key) || matchedHere.contains(key))
                continue;
            const std::optional<QString> &yearLocal = index.years[size_t(position)];
            const bool bothYears = yearTmdb && yearLocal;
            const int gap = bothYears ? std::abs(yearNumber(*yearTmdb) - yearNumber(*yearLocal)) : 0;
            // Years may differ by one. A missing year on either side does not exclude the item but
            // earns no points.
            if (bothYears && gap > 1)
                continue;
            // A hit on the main title counts more than one found only through the original title.
            // A series found by its main title, with agreeing animation and the same year, gets
            // 100 + 40 + 25 = 165; one found by its original title, with disagreeing animation and
            // a gap of one year, gets 85 - 60 + 10 = 35.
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
            // Strictly greater, so among equal scores the item that comes first in the list wins.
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
            // Recorded at once, so a later entry of the page has to choose another item or stay
            // unmatched.
            matchedHere.insert(key);
            result.tmdbIdToKey.insert(entry.id(), key);
        }
    }
    return result;
}

} // namespace TrendMatcher
