/*
 * Turns a parsed launch link into what should be opened, by looking it up in the current catalogue
 * state. Detail links search the movie or series list, search links only carry their query over,
 * and play links go through the stored history entry before they reach the catalogue. A failed
 * lookup leaves the target at its starting kind, which differs between play links and the other
 * two.
 */
#include "catalogue/launch/launch_target.h"

#include "catalogue/home/continue_watching.h"
#include "catalogue/search/series_name_index.h"

using namespace Qt::StringLiterals;

namespace LaunchTarget {

namespace {

bool hidden(const ChannelState &state, const QString &group)
{
    return state.hiddenGroups->contains(group);
}

// The returned pointers refer to elements of the state's lists, so the target must not outlive
// them.
Target detail(const LaunchLink::Link &link, const ChannelState &state)
{
    Target target;
    target.kind = Kind::ended;
    if (link.stype == u"movie"_s && link.url) {
        // The link names the movie by its stream address or its item key: both give the key.
        const QString key = HistoryKey::forUrl(*link.url);
        for (const M3UChannel &item : *state.allChannels) {
            if (item.type() == StreamType::movie && item.key() == key) {
                target.kind = Kind::movieDetail;
                target.movie = &item;
                break;
            }
        }
    } else if (link.stype == u"series"_s) {
        const QString sid = link.sid.value_or(QString());
        for (const TVSeries &series : *state.allSeries) {
            // An empty id is never compared, so a link with "sid=" can match by name only. The
            // first series in list order that fits either test is taken.
            if ((!sid.isEmpty() && series.seriesId() == sid) || (link.name && *link.name == series.name())) {
                target.kind = Kind::seriesDetail;
                target.series = &series;
                break;
            }
        }
    }
    return target;
}

// Each early return hands back the default target, whose kind is `none`, so the start goes on.
Target play(const LaunchLink::Link &link, const Input &input)
{
    Target target;
    const ChannelState &state = *input.state;
    if (!link.key || !link.key->startsWith(input.profileId + u'_') || !input.historyEntry)
        return target;
    const QCborValue entry = input.historyEntry(*link.key);
    if (!entry.isMap())
        return target;
    const std::optional<M3UChannel> stored = HistoryKey::readStoredItem(entry.toMap(), input.credentials);
    // The key is computed again from the stored address and must equal the link's key, so an entry
    // filed under a key that does not belong to its content is refused.
    if (!stored || HistoryKey::of(input.profileId, stored->url()) != *link.key)
        return target;
    if (stored->type() != StreamType::series) {
        for (const M3UChannel &item : *state.allChannels) {
            // A hidden copy does not end the search: a later item with the same key in a visible
            // group can still be played.
            if (item.key() == stored->key() && !hidden(state, item.group())) {
                target.kind = Kind::play;
                target.channels = {item};
                return target;
            }
        }
        return target;
    }
    // An episode: the first series of its name in the catalogue that lists it.
    if (!input.seriesIndex)
        return target;
    // Both names go through the same folding, so they are compared by that key and not letter by
    // letter.
    const QString folded = SeriesNameIndex::keyOf(stored->name());
    bool seriesShown = false;
    for (const TVSeries &series : *state.allSeries) {
        if (hidden(state, series.group()) || SeriesNameIndex::keyOf(series.name()) != folded)
            continue;
        seriesShown = true;
        // On success the target gets the whole episode list and the position in it. A visible
        // series without this episode only sets seriesShown, and the search goes on to the next
        // one of that name.
        if (std::optional<EpisodeListPosition> found = ContinueWatching::flattenFind(series.seasons, *stored)) {
            target.kind = Kind::play;
            target.channels = std::move(found->channels);
            target.index = found->index;
            return target;
        }
    }
    // The series is in the catalogue without its seasons loaded: the episode plays alone.
    for (const TVSeries *series : ContinueWatchingArt::findSeriesCandidates(*input.seriesIndex, *stored))
        seriesShown = seriesShown || !hidden(state, series->group());
    // At least one matching series must be in a visible group. The stored item is then the only
    // channel, at index 0.
    if (seriesShown) {
        target.kind = Kind::play;
        target.channels = {*stored};
    }
    return target;
}

} // namespace

Target resolve(const LaunchLink::Link &link, const Input &input)
{
    if (!input.state)
        return {};
    switch (link.kind) {
    case LaunchLink::Kind::detail:
        return detail(link, *input.state);
    case LaunchLink::Kind::search: {
        Target target;
        // A missing or empty query keeps this kind, so no search is opened.
        target.kind = Kind::ended;
        if (link.q && !link.q->isEmpty()) {
            target.kind = Kind::search;
            target.query = *link.q;
        }
        return target;
    }
    case LaunchLink::Kind::play:
        return play(link, input);
    }
    return {};
}

} // namespace LaunchTarget
