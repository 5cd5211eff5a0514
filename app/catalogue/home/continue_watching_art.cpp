/*
 * Finds the catalogue series behind a history item, chooses the picture for its card and requests
 * missing movie records in the background. A picture is sought through the item's TMDB record: an
 * episode still first, then the service's best image, with the item's own logo when there is no
 * record or service. `imageUrlAsync` warms the still before making that same choice.
 * `ensureMovieMatch` starts a detached lookup whose result reaches the caller through the `Store`
 * callback. Both coroutines watch `m_alive` through a weak pointer, because the object may be
 * destroyed while they wait.
 */
#include "catalogue/home/continue_watching_art.h"

#include "catalogue/home/episode_still_service.h"
#include "catalogue/search/series_name_index.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"

using namespace Qt::StringLiterals;

namespace {

// Lets `warmEpisodeStill`, which is not a coroutine itself, return a task on its early exit too.
QCoro::Task<bool> readyFlag(bool value)
{
    co_return value;
}

} // namespace

ContinueWatchingArt::ContinueWatchingArt(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

ContinueWatchingArt::~ContinueWatchingArt() = default;

// A fetched entry replaces the catalogue's seasons even when it is empty. The result is a
// reference into `series` or `fetched`, so it must not outlive them.
const ContinueWatchingArt::Seasons &ContinueWatchingArt::seasonsOf(const TVSeries &series, const FetchedSeasons *fetched)
{
    if (fetched && series.seriesId()) {
        const auto it = fetched->constFind(*series.seriesId());
        if (it != fetched->constEnd())
            return *it;
    }
    return series.seasons;
}

// Looks up the folded group name before the item's own name, so series found by group come first
// among equals.
std::vector<const TVSeries *> ContinueWatchingArt::findSeriesCandidates(const SeriesNameIndex &index,
                                                                        const M3UChannel &item,
                                                                        const FetchedSeasons *fetched)
{
    QStringList keys;
    if (!item.group().isEmpty())
        keys.append(SeriesNameIndex::keyOf(item.group()));
    const QString own = SeriesNameIndex::keyOf(item.name());
    if (!keys.contains(own))
        keys.append(own);
    std::vector<const TVSeries *> found;
    for (const QString &key : std::as_const(keys)) {
        for (const TVSeries *series : index.find(key)) {
            // Both names can lead to the same series, which is listed once.
            if (std::find(found.begin(), found.end(), series) == found.end())
                found.push_back(series);
        }
    }
    // Series with episodes move to the front and order is otherwise kept: with seasons only in B
    // and D, the list A, B, C, D becomes B, D, A, C.
    std::stable_partition(found.begin(), found.end(),
                          [fetched](const TVSeries *series) { return !seasonsOf(*series, fetched).isEmpty(); });
    return found;
}

const TVSeries *ContinueWatchingArt::findSeries(const SeriesNameIndex &index, const M3UChannel &item,
                                                const FetchedSeasons *fetched)
{
    const std::vector<const TVSeries *> candidates = findSeriesCandidates(index, item, fetched);
    return candidates.empty() ? nullptr : candidates.front();
}

// A record stored for the item itself wins over that of its series. `state.tmdbDataMapped` is
// dereferenced at once and must be set.
std::optional<TmdbContent> ContinueWatchingArt::tmdbFor(const ChannelState &state, const SeriesNameIndex &index,
                                                        const M3UChannel &item)
{
    const QHash<QString, TmdbContent> &records = *state.tmdbDataMapped;
    if (const auto it = records.constFind(item.key()); it != records.constEnd())
        return *it;
    if (item.type() != StreamType::series)
        return std::nullopt;
    const TVSeries *series = findSeries(index, item);
    if (!series)
        return std::nullopt;
    if (const auto it = records.constFind(seriesKeyOf(*series)); it != records.constEnd())
        return *it;
    return std::nullopt;
}

QString ContinueWatchingArt::imageUrl(const ChannelState &state, const SeriesNameIndex &index, const M3UChannel &item,
                                      const QString &backdropSize) const
{
    const std::optional<TmdbContent> record = tmdbFor(state, index, item);
    if (!record)
        return item.logo();
    if (m_deps.stills) {
        // Only a "w300" request keeps its size; any other, such as the "w780" of `imageUrlAsync`,
        // asks for the original still.
        const QString stillSize = backdropSize == u"w300"_s ? u"w300"_s : u"original"_s;
        if (const std::optional<QString> still = m_deps.stills->stillForChannel(record, item, stillSize))
            return *still;
    }
    if (!m_deps.tmdb)
        return item.logo();
    TmdbService::ImageChoice choice;
    choice.backdropSize = backdropSize;
    choice.posterSize = u"w500"_s;
    choice.preferredType = u"backdrop"_s;
    return m_deps.tmdb->getBestImageUrl(record, item.logo(), choice);
}

QCoro::Task<bool> ContinueWatchingArt::warmEpisodeStill(const ChannelState &state, const SeriesNameIndex &index,
                                                        const M3UChannel &item)
{
    if (item.type() != StreamType::series || !m_deps.stills)
        return readyFlag(false);
    return m_deps.stills->warmForChannel(tmdbFor(state, index, item), item);
}

// The arguments are taken by value because the coroutine outlives the call: its own copies and the
// shared index stay valid across the wait.
QCoro::Task<QString> ContinueWatchingArt::imageUrlAsync(ChannelState state, std::shared_ptr<const SeriesNameIndex> index,
                                                        M3UChannel item)
{
    const std::weak_ptr<int> alive = m_alive;
    co_await warmEpisodeStill(state, *index, item);
    // After the wait `this` may be gone, so the flag is tested before any member is used. The logo
    // comes from the coroutine's own copy of the item.
    if (alive.expired())
        co_return item.logo();
    co_return imageUrl(state, *index, item, u"w780"_s);
}

void ContinueWatchingArt::ensureMovieMatch(const ChannelState &state, const M3UChannel &item, Store store)
{
    if (item.type() != StreamType::movie || !m_deps.match)
        return;
    const QString &url = item.url();
    // Stored records are looked up by item key, but running and failed lookups by URL.
    if (state.tmdbDataMapped->contains(item.key()) || m_inFlight.contains(url) || m_failed.contains(url))
        return;
    // Must come before the start: a QCoro task runs at once up to its first suspension, and a
    // lookup finishing there would remove the URL before it was added, leaving it marked as
    // running.
    m_inFlight.insert(url);
    startDetached(matchMovie(item, std::move(store)), u"ContinueWatchingArt: "_s);
}

QCoro::Task<void> ContinueWatchingArt::matchMovie(M3UChannel item, Store store)
{
    const std::weak_ptr<int> alive = m_alive;
    const QString url = item.url();
    std::optional<TmdbContent> record;
    bool failed = false;
    try {
        record = co_await m_deps.match(item.name(), u"movie"_s, SmartNameMatcher::extractYear(item.name()));
    } catch (...) {
        // An exception is turned into a plain failure, so the clean-up below still runs.
        failed = true;
    }
    if (alive.expired())
        co_return;
    // Clears the running mark on success and failure alike, once the object is known to exist.
    m_inFlight.remove(url);
    if (record && !failed) {
        if (store)
            store(item.key(), *record);
    } else {
        // An empty result counts as a failure too; `ensureMovieMatch` then skips this URL as long
        // as it stays in the set.
        m_failed.insert(url);
    }
}
