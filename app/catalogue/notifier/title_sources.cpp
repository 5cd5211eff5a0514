/*
 * Finds the other catalogue entries of one movie or series. findMovies and findSeries turn away a
 * title whose cleaned key is empty, fetch candidate positions from the index by cheap key, and
 * hand them with two accessor lambdas to the shared template, which tests identity, then title,
 * then hidden group. Index and state are only read, and positions from the one subscript the lists
 * of the other, so both must describe the same catalogue.
 */
#include "catalogue/notifier/title_sources.h"

#include "catalogue/notifier/title_index.h"
#include "metadata/tmdb_text.h"
#include "storage/item_key.h"

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace TitleSources {

namespace {

std::optional<qint64> tmdbIdUnder(const ChannelState &state, const QString &key)
{
    // A missing map and a missing key both answer nothing, which sends the caller to the year
    // comparison.
    if (!state.tmdbDataMapped)
        return std::nullopt;
    const auto it = state.tmdbDataMapped->constFind(key);
    if (it == state.tmdbDataMapped->constEnd())
        return std::nullopt;
    return it->id();
}

// The length in UTF-16 code units of valid UTF-8 text, without decoding it.
qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const uchar byte = uchar(c);
        // Continuation bytes add nothing, and a lead byte from 0xF0 up stands for a surrogate
        // pair: "aş" is three bytes but two units.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

template <typename Item, typename KeyAt, typename YearAt>
std::vector<int> find(const std::vector<Item> &items, const std::vector<int> &candidates, const ChannelState &state,
                      const Title &title, KeyAt cleanedKeyAt, YearAt yearAt)
{
    std::vector<int> out;
    const QString own = TitleIndex::cleanedKeyOf(title.name);
    const QByteArray ownUtf8 = own.toUtf8();
    const int ownYear = TitleIndex::yearOf(title.year, title.name);
    for (const int position : candidates) {
        if (position < 0 || size_t(position) >= items.size())
            continue;
        const Item &item = items[size_t(position)];
        // The identity first: an integer or one hash look-up, cheaper than the titles.
        const std::optional<qint64> theirs = title.tmdbId ? tmdbIdUnder(state, tmdbKeyOf(item)) : std::nullopt;
        // A known id decides alone: equal ids pass whatever the years say, and different ids
        // reject even equal titles. Otherwise 1999 against 2000 rejects, while a year of 0 on
        // either side passes.
        if (theirs) {
            if (*theirs != *title.tmdbId)
                continue;
        } else {
            const int year = yearAt(position);
            if (ownYear != 0 && year != 0 && year != ownYear)
                continue;
        }
        // Equal keys match without decoding; keys whose lengths differ by 4 or more never
        // nearly match; only the rest go through the edit distance.
        const QByteArrayView theirKey = cleanedKeyAt(position);
        // The length is measured in UTF-16 units because own.size() counts those; byte counts
        // would make keys with non-ASCII letters look longer than they are.
        if (theirKey != ownUtf8) {
            if (std::abs(utf16Length(theirKey) - own.size()) >= 4
                || !TmdbText::titlesNearMatch(QString::fromUtf8(theirKey), own))
                continue;
        }
        if (state.hiddenGroups && state.hiddenGroups->contains(item.group()))
            continue;
        out.push_back(position);
    }
    return out;
}

} // namespace

QString tmdbKeyOf(const M3UChannel &movie) { return movie.key(); }
QString tmdbKeyOf(const TVSeries &series) { return ItemKey::forUrl(seriesKeyOf(series)); }

std::vector<int> findMovies(const TitleIndex &index, const ChannelState &state, const Title &title)
{
    // An empty cleaned key would equal that of any candidate also cleaned to nothing, so it ends
    // the search here.
    if (!state.allChannels || TitleIndex::cleanedKeyOf(title.name).isEmpty())
        return {};
    const std::vector<int> candidates = index.movieSourceCandidates(TitleIndex::cheapKeyOf(title.name).toUtf8());
    return find(*state.allChannels, candidates, state, title,
                [&](int position) { return index.movieCleanedKey(position); },
                [&](int position) { return index.movieYear(position); });
}

std::vector<int> findSeries(const TitleIndex &index, const ChannelState &state, const Title &title)
{
    if (!state.allSeries || TitleIndex::cleanedKeyOf(title.name).isEmpty())
        return {};
    const std::vector<int> candidates = index.seriesSourceCandidates(TitleIndex::cheapKeyOf(title.name).toUtf8());
    // The accessors take positions in allSeries; the index itself adds its channel count to reach
    // the slot.
    return find(*state.allSeries, candidates, state, title,
                [&](int position) { return index.seriesCleanedKey(position); },
                [&](int position) { return index.seriesYear(position); });
}

} // namespace TitleSources
