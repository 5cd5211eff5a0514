#pragma once

#include "catalogue/channel_state.h"
#include "metadata/tmdb_models.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Matching a page of popular TMDB titles against the local movies or series. Pure
// functions on plain data, run in background workers.
namespace TrendMatcher {

inline constexpr int kAcceptScore = 80;

// The local titles by position, looked up by compact title key and by leading words, so a
// TMDB title costs a few lookups plus a scan of the titles that can pass the prefix rule.
// Positions sharing a lookup key are chained through one array per map (no list per key).
// The prefix rule holds only when the shorter title is a word prefix of the longer, so a
// title of several words can only meet titles with its first two words or titles that are
// its first word alone; a one-word title meets titles beginning with it.
struct LocalTitleIndex {
    std::vector<QString> folded; // per position; empty when the cleaned title is
    std::vector<std::optional<QString>> years; // per position: the year field, else from the name
    QHash<QString, int> keyHead;    // compact key -> the last position with it
    QHash<QString, int> wordHead;   // first word of a title of several words
    QHash<QString, int> pairHead;   // first two words of a title of several words
    QHash<QString, int> singleHead; // a one-word title
    std::vector<int> keyNext;       // position -> the previous position with the same key, or -1
    std::vector<int> wordNext;      // chains both the first-word and the one-word map
    std::vector<int> pairNext;

    static LocalTitleIndex build(int count, const std::function<QString(int)> &nameOf,
                                 const std::function<std::optional<QString>(int)> &yearOf);
    static std::shared_ptr<const LocalTitleIndex> of(const ChannelList &movies);
    static std::shared_ptr<const LocalTitleIndex> of(const SeriesList &series);

    // Positions whose title matches `title` by key or by the prefix rule, ascending.
    std::vector<int> candidates(const QString &title) const;
};

// The cleaned, folded and key forms of a title.
QString cleanedTitle(const QString &title);

struct Payload {
    QList<TmdbContent> page;
    bool isMovie = true;
    ChannelList movies; // the local items of the kind matched
    SeriesList series;
    QSet<QString> usedKeys; // local keys matched earlier in the same run
    // The index of exactly these local items when one was built before; none: built here.
    std::shared_ptr<const LocalTitleIndex> index;
};

struct Result {
    std::vector<CatalogItem> matchedItems; // in match order; point into the payload's lists
    QHash<QString, TmdbContent> matchedData; // local key -> TMDB entry
    QList<QString> matchedKeys;              // local keys in match order
    QHash<qint64, QString> tmdbIdToKey;
    std::shared_ptr<const LocalTitleIndex> index; // the index used
};

// The local key: a movie's item key, a series' `seriesId`, else its name.
QString localKey(const CatalogItem &item);

// One page matched; each TMDB title takes at most one local item, and no local item is
// taken twice.
Result match(Payload payload);

} // namespace TrendMatcher
