/*
 * Fetches the episode list of a TMDB season once and then answers questions about stills and names
 * from memory. ensure registers the load in m_inFlight, fetchSeason gets the list in the interface
 * language and merges the English one into it where needed, and the result goes into m_stills and
 * m_episodes under the same key. The lookups are synchronous and start no request, so they give
 * none until the season has been loaded. A coroutine that touches members after a wait first
 * checks a weak pointer to m_alive, which expires when the service is destroyed.
 */
#include "catalogue/home/episode_still_service.h"

#include "metadata/metadata_resolver.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/async/time_limit.h"

#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

// One running fetch, shared by the caller that started it and those waiting on `done`. Each holds
// a shared_ptr, so the load outlives its removal from m_inFlight.
struct EpisodeStillService::Load {
    OneShot done;
};

namespace {

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

EpisodeStillService::EpisodeStillService(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

EpisodeStillService::~EpisodeStillService() = default;

bool EpisodeStillService::isPlaceholderName(const QString &name)
{
    // The pattern is anchored at both ends: "Episode 4" matches, "Episode 4: Home" does not. An
    // empty name does not match either, so episodeTitle tests for that separately. With Unicode
    // properties on, \d also accepts digits of other scripts.
    static const QRegularExpression placeholder(
        u"^\\s*(?:\\d+\\s*\\.?\\s*(?:bölüm|bolum)|(?:episode|episodio|épisode|folge|odcinek|episódio|серия|эпизод|الحلقة)\\s*\\d+|\\d+)\\s*$"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return placeholder.match(name.trimmed()).hasMatch();
}

QString EpisodeStillService::seasonKey(qint64 tvId, int season)
{
    // Series 12, season 3 gives "12/3". The slash keeps it apart from series 1, season 23.
    return QString::number(tvId) + u'/' + QString::number(season);
}

QCoro::Task<void> EpisodeStillService::ensure(std::optional<TmdbContent> record, int season)
{
    if (!record || season <= 0)
        co_return;
    const QString key = seasonKey(record->id(), season);
    if (m_stills.contains(key))
        co_return;
    // The local shared_ptr keeps the load alive during the wait, and nothing of the service is
    // read afterwards, so a waiter can resume even when the service is gone.
    if (const std::shared_ptr<Load> running = m_inFlight.value(key)) {
        co_await running->done.wait();
        co_return;
    }
    const auto load = std::make_shared<Load>();
    // Registered before the first suspension: another ensure for this season may run while this
    // one waits, and must find the load instead of fetching again.
    m_inFlight.insert(key, load);
    const std::weak_ptr<int> alive = m_alive;
    const QList<TmdbEpisode> episodes = co_await fetchSeason(record->id(), season);
    // The service was destroyed during the fetch, so its maps must not be touched. The load
    // belongs to this coroutine too, and completing it still releases the waiters.
    if (alive.expired()) {
        load->done.complete();
        co_return;
    }
    if (!episodes.isEmpty()) {
        QHash<qint64, QString> stills;
        QHash<qint64, TmdbEpisode> metas;
        for (const TmdbEpisode &episode : episodes) {
            metas.insert(episode.episodeNumber, episode);
            if (episode.stillPath && !episode.stillPath->isEmpty())
                stills.insert(episode.episodeNumber, *episode.stillPath);
        }
        // Stored even when no episode has a still: isLoaded asks for this entry, so a season
        // without pictures counts as loaded and is not fetched again.
        m_stills.insert(key, stills);
        m_episodes.insert(key, metas);
    }
    // Results are stored and the registration is dropped before the waiters are released, so a
    // resumed caller finds the season in its final state. After an empty fetch the next ensure
    // starts a new one.
    m_inFlight.remove(key);
    load->done.complete();
}

QCoro::Task<QList<TmdbEpisode>> EpisodeStillService::episodesWithin(qint64 tvId, int season, QString language)
{
    // The list is shared with the request, so the request has a valid place to write to even if
    // this coroutine has already returned. The lambda captures nothing for the same reason: its
    // parameters live in its own coroutine frame.
    auto episodes = std::make_shared<QList<TmdbEpisode>>();
    co_await runWithin(*m_deps.scheduler, kSeasonLimitMs,
                       [](TmdbService &tmdb, qint64 tvId, int season, QString language,
                          std::shared_ptr<QList<TmdbEpisode>> episodes) -> QCoro::Task<void> {
                           *episodes = co_await tmdb.getEpisodes(tvId, season, language);
                       }(*m_deps.tmdb, tvId, season, language, episodes));
    co_return *episodes; // what came within the limit; empty after a time-out
}

QCoro::Task<QList<TmdbEpisode>> EpisodeStillService::fetchSeason(qint64 tvId, int season)
{
    const QString language = m_deps.apiLanguage ? m_deps.apiLanguage() : u"en-US"_s;
    const std::weak_ptr<int> alive = m_alive;
    QList<TmdbEpisode> local = co_await episodesWithin(tvId, season, language);
    // One episode with a placeholder name or a blank overview is enough to ask for the whole
    // English season.
    const bool needsFill = std::any_of(local.cbegin(), local.cend(), [](const TmdbEpisode &episode) {
        return isPlaceholderName(episode.name) || isBlank(episode.overview);
    });
    // The expiry check has to come before the second request, which reads m_deps. Both requests
    // have their own time limit, so a filled season may take up to twice kSeasonLimitMs.
    if (local.isEmpty() || language.toLower().startsWith(u"en"_s) || !needsFill || alive.expired())
        co_return local;
    const QList<TmdbEpisode> english = co_await episodesWithin(tvId, season, u"en-US"_s);
    if (english.isEmpty())
        co_return local;
    co_return fillFromEnglish(local, english);
}

QList<TmdbEpisode> EpisodeStillService::fillFromEnglish(const QList<TmdbEpisode> &local,
                                                        const QList<TmdbEpisode> &english)
{
    QHash<qint64, TmdbEpisode> byNumber;
    for (const TmdbEpisode &episode : english)
        byNumber.insert(episode.episodeNumber, episode); // a later duplicate wins
    QList<TmdbEpisode> filled;
    filled.reserve(local.size());
    for (const TmdbEpisode &own : local) {
        const auto found = byNumber.constFind(own.episodeNumber);
        const bool placeholder = isPlaceholderName(own.name);
        // An episode that has both a real name and an overview is taken as it is, even if its
        // still or air date is missing.
        if (found == byNumber.constEnd() || (!placeholder && !isBlank(own.overview))) {
            filled.append(own);
            continue;
        }
        const TmdbEpisode &en = *found;
        TmdbEpisode merged;
        merged.id = own.id;
        merged.episodeNumber = own.episodeNumber;
        merged.seasonNumber = own.seasonNumber;
        // The English name replaces only a placeholder, and only with a real name: "3. Bölüm"
        // becomes "Home", but stays "3. Bölüm" if the English one is "Episode 3". The local
        // episodes also decide the result's length and order, so English-only episodes are left
        // out.
        merged.name = placeholder && !isPlaceholderName(en.name) ? en.name : own.name;
        merged.overview = isBlank(own.overview) ? en.overview : own.overview;
        merged.stillPath = own.stillPath ? own.stillPath : en.stillPath;
        merged.voteAverage = own.voteAverage ? own.voteAverage : en.voteAverage;
        merged.airDate = own.airDate ? own.airDate : en.airDate;
        merged.runtime = own.runtime ? own.runtime : en.runtime;
        filled.append(std::move(merged));
    }
    return filled;
}

bool EpisodeStillService::isLoaded(const TmdbContent &record, int season) const
{
    return m_stills.contains(seasonKey(record.id(), season));
}

std::optional<QString> EpisodeStillService::stillFor(const std::optional<TmdbContent> &record, int season,
                                                     int episode, const QString &size) const
{
    if (!record)
        return std::nullopt;
    const auto stills = m_stills.constFind(seasonKey(record->id(), season));
    if (stills == m_stills.constEnd())
        return std::nullopt;
    const auto path = stills->constFind(episode);
    if (path == stills->constEnd())
        return std::nullopt;
    const QString url = m_deps.tmdb->buildImageUrl(*path, size, u"still"_s);
    // An empty address is turned into none, so that callers such as flatten go on to their next
    // choice of picture.
    return url.isEmpty() ? std::nullopt : std::optional(url);
}

std::optional<std::pair<int, int>> EpisodeStillService::seasonEpisodeOf(const M3UChannel &item)
{
    if (item.type() != StreamType::series)
        return std::nullopt;
    const IPTVMetadata meta = MetadataResolver::resolve(item.name());
    // Both numbers are required, as a still is looked up by season and episode together.
    if (!meta.season || !meta.episode)
        return std::nullopt;
    return std::pair(*meta.season, *meta.episode);
}

std::optional<QString> EpisodeStillService::stillForChannel(const std::optional<TmdbContent> &record,
                                                            const M3UChannel &item, const QString &size) const
{
    const std::optional<std::pair<int, int>> at = seasonEpisodeOf(item);
    if (!at)
        return std::nullopt;
    return stillFor(record, at->first, at->second, size);
}

QCoro::Task<bool> EpisodeStillService::warmForChannel(std::optional<TmdbContent> record, M3UChannel item)
{
    const std::optional<std::pair<int, int>> at = seasonEpisodeOf(item);
    // False for a season that is already loaded, since the lookups could answer before this call.
    // A call that waits for someone else's load still returns true.
    if (!at || !record || isLoaded(*record, at->first))
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    co_await ensure(record, at->first);
    // The expiry test comes first because isLoaded reads a member of the service.
    co_return !alive.expired() && isLoaded(*record, at->first);
}

std::optional<TmdbEpisode> EpisodeStillService::metaFor(const std::optional<TmdbContent> &record, int season,
                                                        int episode) const
{
    if (!record)
        return std::nullopt;
    const auto metas = m_episodes.constFind(seasonKey(record->id(), season));
    if (metas == m_episodes.constEnd())
        return std::nullopt;
    const auto found = metas->constFind(episode);
    return found == metas->constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<QString> EpisodeStillService::episodeTitle(const std::optional<TmdbContent> &record, int season,
                                                         int episode) const
{
    const std::optional<TmdbEpisode> meta = metaFor(record, season, episode);
    if (!meta)
        return std::nullopt;
    const QString name = meta->name.trimmed();
    if (name.isEmpty() || isPlaceholderName(name))
        return std::nullopt;
    return name;
}

int EpisodeStillService::episodeNumber(const M3UChannel &item, int index, std::optional<int> providerNumber)
{
    // A provider number of 0 is accepted, as only its absence is tested. The last resort counts
    // from one: index 2 gives episode 3.
    if (providerNumber)
        return *providerNumber;
    if (const std::optional<int> fromName = MetadataResolver::resolve(item.name()).episode)
        return *fromName;
    return index + 1;
}

std::optional<QString> EpisodeStillService::backdropFor(const std::optional<TmdbContent> &record) const
{
    if (!record || !record->backdropPath() || record->backdropPath()->isEmpty())
        return std::nullopt;
    const QString url = m_deps.tmdb->buildImageUrl(record->backdropPath(), u"w300"_s, u"backdrop"_s);
    return url.isEmpty() ? std::nullopt : std::optional(url);
}

QList<M3UChannel> EpisodeStillService::flatten(const QMap<int, QList<M3UChannel>> &seasons,
                                               const std::optional<TmdbContent> &record,
                                               const std::function<std::optional<int>(const M3UChannel &)> &episodeNumOf,
                                               std::optional<int> prefetchSeason)
{
    QList<M3UChannel> row;
    for (auto season = seasons.constBegin(); season != seasons.constEnd(); ++season) { // ascending keys
        const QList<M3UChannel> &items = season.value();
        for (qsizetype index = 0; index < items.size(); ++index) {
            const M3UChannel &item = items.at(index);
            const std::optional<QString> own = item.stillUrl();
            if (own && !own->isEmpty()) {
                row.append(item);
                continue;
            }
            std::optional<int> number = episodeNumOf ? episodeNumOf(item) : std::nullopt;
            // The fallback uses the position within this season's list, which starts again at 0
            // for each season.
            if (!number)
                number = episodeNumber(item, int(index), std::nullopt);
            std::optional<QString> picture = stillFor(record, season.key(), *number);
            if (!picture)
                picture = backdropFor(record);
            // Without a still or a backdrop the item goes in unchanged, so the row has as many
            // entries as the seasons have episodes.
            row.append(picture ? item.copyWith(picture) : item);
        }
    }
    // The row is already built from what was loaded before, so seasons fetched here show up in a
    // later call. A `prefetchSeason` of 2 asks for seasons 2 and 3; ensure returns at once for
    // those already kept.
    if (prefetchSeason && record) {
        for (const int season : {*prefetchSeason, *prefetchSeason + 1})
            startDetached(ensure(record, season), u"Episode stills: "_s);
    }
    return row;
}
