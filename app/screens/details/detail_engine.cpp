/*
 * Gathers what a movie's or series' detail page shows: provider details, the TMDB record, similar
 * titles, other sources, quality labels and episode stills. The constructor fills m_state from the
 * playlist entry and the catalogue; start() then probes the entry's quality, waits for the
 * provider, launches the TMDB step and searches for sources. That order matters, because the TMDB
 * lookup uses the id and release date the provider step stores. Steps write to m_state and emit
 * changed(), and those resuming after a wait first check that the engine still exists and is not
 * closed. Background work goes through runDetached(), whose counter decides when idle() is
 * emitted.
 */
#include "screens/details/detail_engine.h"

#include "screens/details/detail_format.h"

#include "catalogue/notifier/channel_provider.h"
#include "catalogue/home/episode_still_service.h"
#include "catalogue/history_key.h"
#include "catalogue/search/similar_titles.h"
#include "catalogue/notifier/title_index.h"
#include "catalogue/notifier/title_sources.h"
#include "catalogue/xtream/xtream_codes_service.h"
#include "catalogue/xtream/xtream_title_info.h"
#include "metadata/image_file_cache.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_lookup.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/item_key.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QPointer>
#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Rethrowing is how the exception behind the pointer is reached. The pointer must not be null, so
// callers test it first.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

QList<TmdbVideo> youtubeVideos(const TmdbContent &record)
{
    QList<TmdbVideo> out;
    if (record.videos()) {
        for (const TmdbVideo &video : *record.videos()) {
            if (video.site.toLower() == u"youtube")
                out.append(video);
        }
    }
    return out;
}

// Also true for a map without any season, so "nothing loaded" and "seasons listed but empty" are
// one case for the callers.
bool allSeasonsEmpty(const QMap<int, QList<M3UChannel>> &seasons)
{
    return std::all_of(seasons.begin(), seasons.end(), [](const QList<M3UChannel> &list) { return list.isEmpty(); });
}

bool nonEmpty(const std::optional<QString> &text) { return text && !text->isEmpty(); }

// The identity of a series: its id, or its name when it has none. m_rawKey, the quality maps and
// the comparisons between sources all rely on this same choice, so a change here must suit them
// all.
QString rawKeyOf(const TVSeries &series) { return series.seriesId() ? *series.seriesId() : series.name(); }

QString rawKeyOfEntry(const std::variant<M3UChannel, TVSeries> &entry)
{
    if (const M3UChannel *movie = std::get_if<M3UChannel>(&entry))
        return movie->url();
    return rawKeyOf(std::get<TVSeries>(entry));
}

} // namespace

std::optional<QString> DetailEngine::yearHintOf(const std::optional<QString> &releaseDate)
{
    return DetailFormat::summaryYear(releaseDate);
}

std::optional<QString> DetailEngine::safeImagePath(const std::optional<QString> &path)
{
    // Needs a slash and at least one more character, so "/" alone is refused.
    if (!path || path->size() < 2 || !path->startsWith(u'/'))
        return std::nullopt;
    // "/ab_1.jpg" passes, while "/a/b.jpg" fails at its second slash. One refused character drops
    // the whole path; nothing is escaped or cut out.
    for (qsizetype i = 1; i < path->size(); ++i) {
        const char16_t c = path->at(i).unicode();
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'.'
                        || c == u'_' || c == u'-';
        if (!ok)
            return std::nullopt;
    }
    return path;
}

DetailEngine::DetailEngine(Dependencies dependencies, M3UChannel movie, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_kind(Kind::movie), m_movie(std::move(movie))
{
    // Must be set before initState(), which looks up the catalogue record by this key.
    m_rawKey = m_movie.url();
    initState();
}

DetailEngine::DetailEngine(Dependencies dependencies, TVSeries series, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_kind(Kind::series), m_series(std::move(series))
{
    // Reads the member, because the parameter has already been moved from; it too must come before
    // initState().
    m_rawKey = rawKeyOf(m_series);
    initState();
}

DetailEngine::~DetailEngine() = default;

void DetailEngine::initState()
{
    // The start of the times mark() reports.
    m_openedAtMs = m_deps.clock ? m_deps.clock->epochMs() : 0;
    if (m_kind == Kind::movie) {
        m_state.plot = m_movie.plot();
        m_state.cast = m_movie.cast();
        m_state.director = m_movie.director();
        m_state.rating = m_movie.rating();
        m_state.releaseDate = m_movie.year();
        m_state.duration = m_movie.duration();
    } else {
        m_state.plot = m_series.plot();
        m_state.cast = m_series.cast();
        m_state.director = m_series.director();
        m_state.rating = m_series.rating();
        // An empty release date counts as missing and the year takes its place. The result also
        // becomes the year hint of the TMDB lookup.
        m_state.releaseDate = nonEmpty(m_series.releaseDate()) ? m_series.releaseDate() : m_series.year();
        // Episodes loaded by an earlier page of this series come from the side map.
        m_state.seasons = m_series.seasons;
        if (m_series.seriesId()) {
            // The stored copy replaces the entry's own seasons as a whole and brings the episode
            // numbers that episodeFallbacks() matches by.
            if (const auto loaded = m_deps.catalogue->seriesSeasons(*m_series.seriesId())) {
                m_state.seasons = loaded->seasons;
                m_state.episodeNumbers = loaded->episodeNumbers;
            }
        }
        if (!m_state.seasons.isEmpty()) {
            // QMap is sorted by key, so this is the lowest season number; a season with watch
            // history then takes precedence over it.
            m_state.selectedSeason = m_state.seasons.firstKey();
            if (const std::optional<LastWatched> last = findLastWatchedEpisode(); last && m_state.seasons.contains(last->season))
                m_state.selectedSeason = last->season;
        }
    }
    // A record already in the catalogue is shown at once, whatever its age. fetchTmdbData()
    // decides later whether it must be looked up again.
    if (const std::optional<TmdbContent> record = catalogueRecord()) {
        m_state.tmdb = record;
        m_state.tmdbCast = record->cast().value_or(QList<TmdbCast>());
        m_state.trailers = youtubeVideos(*record);
    }
}

std::optional<TmdbContent> DetailEngine::catalogueRecord() const
{
    const TmdbMap &map = m_deps.catalogue->state().tmdbDataMapped;
    if (!map)
        return std::nullopt;
    // Series go through the same key function, although their raw key is an id or a name and not
    // an address.
    const auto it = map->constFind(ItemKey::forUrl(m_rawKey));
    if (it == map->constEnd())
        return std::nullopt;
    // Returned as a copy, so the caller's record outlives later changes to the catalogue's map.
    return *it;
}

bool DetailEngine::xtreamLogin() const
{
    // Code that runs behind this test can use m_deps.xtream and m_deps.settings without checking
    // them again.
    return m_deps.xtream && m_deps.settings && m_deps.settings->state().loginType == u"xtream";
}

QString DetailEngine::profileId() const
{
    // The id becomes the prefix of the history keys read in findLastWatchedEpisode(), so it
    // decides whose watch history counts.
    if (m_deps.profile && m_deps.profile->state())
        return m_deps.profile->state()->id;
    return u"default"_s;
}

void DetailEngine::mark(const QString &label)
{
    // Without a clock each mark reports 0 ms.
    const qint64 elapsed = m_deps.clock ? m_deps.clock->epochMs() - m_openedAtMs : 0;
    logLine((m_kind == Kind::movie ? u"[detay] film · "_s : u"[detay] dizi · "_s) + label + u" +"_s
            + QString::number(elapsed) + u"ms"_s);
    emit marked(label);
}

// Sets the flag and cancels nothing: running tasks go on to their next check and stop there, and
// pumpProbes() starts no further probe.
void DetailEngine::close() { m_closed = true; }

void DetailEngine::runDetached(QCoro::Task<void> task, QString failurePrefix)
{
    // Counted before the wrapper runs, because a task that is already finished brings the count
    // down again inside startDetached(). idle() can therefore be emitted several times in the
    // engine's life, each time the count returns to 0.
    ++m_running;
    // The lambda takes its data as parameters, not captures: parameters are moved into the
    // coroutine frame, while captures would vanish with the temporary closure at the first
    // suspension. The other coroutine lambdas here follow the same rule.
    startDetached(
        [](QPointer<DetailEngine> owner, QCoro::Task<void> inner) -> QCoro::Task<void> {
            // Counts the task as done when its frame ends, however it ends.
            struct Done {
                QPointer<DetailEngine> engine;
                ~Done()
                {
                    // If the engine was destroyed while the task waited, there is no counter left
                    // to lower and no signal to send.
                    if (engine && --engine->m_running == 0)
                        emit engine->idle();
                }
            } done{owner};
            co_await std::move(inner);
        }(this, std::move(task)),
        std::move(failurePrefix));
}

QCoro::Task<void> DetailEngine::start()
{
    // A repeated call returns at once, so the lookups are not started twice.
    if (m_started)
        co_return;
    m_started = true;
    QPointer<DetailEngine> self(this);
    mark(u"ilk kare"_s);
    // The page's own entry is probed before anything is waited for. findSources() may offer the
    // same entry again later, and prefetchQualities() then skips it by its key.
    if (m_kind == Kind::movie)
        prefetchQualities({m_movie});
    else
        prefetchQualities({m_series});
    // Awaited and not detached: the TMDB step below reads the provider's TMDB id and release date
    // from m_state.
    co_await fetchDetails();
    if (!self || m_closed)
        co_return;
    mark(u"sağlayıcı"_s);
    // Detached so that the source search does not wait for TMDB. Once a record is there, the step
    // runs findSources() again, which can then match by the TMDB id as well.
    runDetached(
        [](QPointer<DetailEngine> engine) -> QCoro::Task<void> {
            co_await engine->fetchTmdbData();
            if (!engine)
                co_return;
            if (!engine->m_closed)
                engine->mark(u"tmdb"_s);
            // Emitted whether or not a record was found, and on a closed engine too, so a listener
            // learns that the step is over.
            emit engine->tmdbStepEnded();
        }(self),
        u"Detail TMDB step: "_s);
    // The detached step runs up to its first real wait inside runDetached() and may emit signals
    // there, so a slot can already have closed or deleted the engine.
    if (!self || m_closed)
        co_return;
    co_await findSources();
    if (!self || m_closed)
        co_return;
    mark(u"kaynaklar"_s);
}

// ---- Provider information ----

QCoro::Task<void> DetailEngine::fetchDetails()
{
    if (m_kind == Kind::movie)
        co_await fetchMovieDetails();
    else
        co_await fetchSeriesDetails();
}

QCoro::Task<void> DetailEngine::fetchMovieDetails()
{
    const std::optional<QString> streamId = m_movie.streamId();
    // Without an Xtream login or a stream id there is nothing to ask, and the playlist's data
    // stays.
    if (!xtreamLogin() || !streamId)
        co_return;
    // With both texts present no request is made, even if the director or duration is missing. The
    // provider's TMDB id then stays unset and the TMDB step matches by name.
    if (nonEmpty(m_state.plot) && nonEmpty(m_state.cast))
        co_return;
    QPointer<DetailEngine> self(this);
    m_state.isLoadingDetails = true;
    emit changed();
    const SettingsState &settings = m_deps.settings->state();
    const XtreamCodesService service(*m_deps.xtream, settings.xtreamServer, settings.xtreamUsername,
                                     settings.xtreamPassword);
    // Stays empty when the request fails; the code below then only takes the loading flag back.
    std::optional<QCborMap> answer;
    try {
        answer = co_await service.getVodInfo(*streamId);
    } catch (...) {
        // The page keeps its playlist data.
    }
    if (!self || m_closed)
        co_return;
    if (answer)
        takeProviderDetails(XtreamTitleInfo::readMovieInfo(*answer));
    m_state.isLoadingDetails = false;
    emit changed();
}

// The provider's fields over the page's own: each one the answer holds replaces the
// playlist's; an answer without an info object changes nothing. Series answers carry no
// duration.
void DetailEngine::takeProviderDetails(const XtreamTitleInfo::Details &info)
{
    if (!info.hasInfo)
        return;
    // These tests ask whether a value is present, not whether it has text, so a present but empty
    // one would replace the page's own as well.
    if (info.tmdbId)
        m_state.providerTmdbId = info.tmdbId;
    if (info.plot)
        m_state.plot = info.plot;
    if (info.cast)
        m_state.cast = info.cast;
    if (info.director)
        m_state.director = info.director;
    if (info.rating)
        m_state.rating = info.rating;
    if (info.releaseDate)
        m_state.releaseDate = info.releaseDate;
    if (info.duration)
        m_state.duration = info.duration;
}

QCoro::Task<void> DetailEngine::fetchSeriesDetails()
{
    const std::optional<QString> seriesId = m_series.seriesId();
    if (!xtreamLogin() || !seriesId)
        co_return;
    // The request is skipped only when there is a plot and at least one season has an episode.
    // Seasons taken over from an earlier page with the plot still missing lead to a new request.
    if (!m_state.seasons.isEmpty() && nonEmpty(m_state.plot) && !allSeasonsEmpty(m_state.seasons))
        co_return;
    QPointer<DetailEngine> self(this);
    // Clears the mark of an earlier failure before trying again.
    m_state.episodesFailed = false;
    emit changed();
    // A copy, not a reference: the login values are used again after the wait to read the
    // episodes, and they must be the ones the request was made with.
    const SettingsState settings = m_deps.settings->state();
    const XtreamCodesService service(*m_deps.xtream, settings.xtreamServer, settings.xtreamUsername,
                                     settings.xtreamPassword);
    QCborMap answer;
    std::exception_ptr failure;
    try {
        answer = co_await service.getSeriesInfo(*seriesId);
    } catch (...) {
        // Keeping the exception for later lets the check for a living engine come before m_state
        // is touched.
        failure = std::current_exception();
    }
    if (!self || m_closed)
        co_return;
    if (failure) {
        logLine(u"Error fetching Series Details: "_s + errorText(failure));
        // The page reports a failure only if it has no episode to show; episodes it already had
        // stay usable.
        m_state.episodesFailed = allSeasonsEmpty(m_state.seasons);
        emit changed();
        co_return;
    }

    const XtreamTitleInfo::Details info = XtreamTitleInfo::readSeriesInfo(answer);
    // The title's details are taken over before the episodes are looked at, so they count even if
    // the episodes turn out unreadable.
    takeProviderDetails(info);
    XtreamTitleInfo::EpisodeContext context{settings.xtreamServer, settings.xtreamUsername, settings.xtreamPassword,
                                            m_series.name(), m_series.logo(), m_deps.untitledEpisode};
    XtreamTitleInfo::Episodes episodes = XtreamTitleInfo::readEpisodes(answer.value(u"episodes"_s), context);
    for (const QString &line : std::as_const(episodes.problems))
        logLine(line);
    if (episodes.shape == XtreamTitleInfo::Episodes::Shape::map) {
        m_state.seasons = std::move(episodes.seasons);
        // Numbers are merged by stream id, unlike the seasons, which are replaced: a new number
        // overwrites the old one, and ids absent from the answer keep theirs.
        for (auto it = episodes.episodeNumbers.constBegin(); it != episodes.episodeNumbers.constEnd(); ++it)
            m_state.episodeNumbers.insert(it.key(), it.value());
        // An empty map is not published, so it cannot overwrite seasons already stored for this
        // series.
        if (!m_state.seasons.isEmpty()) {
            prefetchStills();
            publishSeasons();
            // The last watched season wins. Without one the current selection stays if it still
            // exists, else the lowest season is taken: with seasons 2 and 3, no history and season
            // 1 selected, the result is 2.
            const std::optional<LastWatched> last = findLastWatchedEpisode();
            if (last && m_state.seasons.contains(last->season))
                m_state.selectedSeason = last->season;
            else if (!m_state.seasons.contains(m_state.selectedSeason))
                m_state.selectedSeason = m_state.seasons.firstKey();
        }
    } else if (episodes.shape == XtreamTitleInfo::Episodes::Shape::list) {
        // A plain list leaves the page without seasons, but it does not count as a failed request.
        m_state.seasons.clear();
    }
    // An answer counts as failed when it has neither an info object nor episodes in one of the two
    // known shapes, and the page has no episodes from before.
    if (!info.hasInfo && episodes.shape == XtreamTitleInfo::Episodes::Shape::other)
        m_state.episodesFailed = allSeasonsEmpty(m_state.seasons);
    emit changed();
}

void DetailEngine::publishSeasons()
{
    if (!m_series.seriesId())
        return;
    // Stored under the series id, where initState() of a later page and episodeFallbacks() of
    // another source's page find it. A series without an id cannot be shared this way.
    m_deps.catalogue->setSeriesSeasons(*m_series.seriesId(), {m_state.seasons, m_state.episodeNumbers});
}

std::optional<DetailEngine::LastWatched> DetailEngine::findLastWatchedEpisode() const
{
    const std::shared_ptr<Box> box
        = m_deps.boxes ? m_deps.boxes->openedBox(QString(Storage::Boxes::historyTs.name)) : nullptr;
    // Without a history box no episode counts as watched, and callers keep their default season.
    if (!box)
        return std::nullopt;
    const QString prefix = profileId() + u'_';
    LastWatched best;
    // Looks up every loaded episode in the history, season by season, and keeps the one with the
    // latest time.
    for (auto season = m_state.seasons.constBegin(); season != m_state.seasons.constEnd(); ++season) {
        for (int position = 0; position < season->size(); ++position) {
            const QCborValue value = box->get(prefix + HistoryKey::forUrl(season->at(position).url()));
            // A missing value, or one that is not an integer, reads as 0, which means not watched.
            const qint64 at = value.isInteger() ? value.toInteger() : 0;
            // Strictly greater, so on equal times the earlier episode stays: times of 300, 500 and
            // 500 pick the second.
            if (at > best.watchedAt)
                best = LastWatched{season.key(), position, at};
        }
    }
    if (best.watchedAt <= 0)
        return std::nullopt;
    return best;
}

// ---- TMDB ----

QCoro::Task<void> DetailEngine::fetchTmdbData()
{
    // Without a matcher not even a cached record is processed here; the page keeps what
    // initState() took from the catalogue.
    if (!m_deps.matcher)
        co_return;
    QPointer<DetailEngine> self(this);
    const std::optional<TmdbContent> cached = catalogueRecord();
    const auto fresh = [&](const TmdbContent &record) {
        // A record without genres is looked up again, however recent it is.
        if (!record.hasGenres())
            return false;
        // A record that carries no caching time does not expire.
        if (!record.cachedAt())
            return true;
        const qint64 ageMs = m_deps.clock->epochMs() - record.cachedAt()->toMSecsSinceEpoch();
        // The division drops the part of a day, so a record stays fresh until kFreshDays + 1 full
        // days have passed.
        return ageMs / 86'400'000 <= kFreshDays;
    };
    // A fresh record replaces the lookup. Similar titles, sources and stills follow from it, but
    // the logo, poster and image steps run only after a newly matched record.
    if (cached && fresh(*cached)) {
        if (m_closed)
            co_return;
        runDetached(filterSimilar(*cached), u"Detail similar titles: "_s);
        runDetached(findSources(), u"Detail sources: "_s);
        // Must come before prefetchStills(), which takes the record from m_state.tmdb and returns
        // at once if there is none.
        showRecord(*cached);
        if (m_kind == Kind::series)
            prefetchStills();
        co_return;
    }

    if (m_kind == Kind::series && !m_closed) {
        // Raised for series only; the matching condition at the end of this method lowers it,
        // after a failure too.
        m_state.isLoadingTmdb = true;
        emit changed();
    }
    std::exception_ptr failure;
    std::optional<TmdbContent> record;
    try {
        // The provider's id first; a lookup that finds nothing falls back to the name, one
        // that fails ends the step.
        if (m_state.providerTmdbId) {
            record = co_await m_deps.matcher->matchByTmdbId(*m_state.providerTmdbId, typeWord());
            if (!self || m_closed)
                co_return;
        }
        if (!record) {
            SmartNameMatcher::MatchOptions options;
            // By now the release date may be the provider's, which replaced the playlist's in
            // takeProviderDetails().
            options.year = yearHintOf(m_state.releaseDate);
            options.releaseDate = m_state.releaseDate;
            options.langHint = SmartNameMatcher::languageHintFromGroup(
                m_kind == Kind::movie ? m_movie.group() : m_series.group());
            const QString name = m_kind == Kind::movie ? m_movie.name() : m_series.name();
            record = co_await m_deps.matcher->match(name, typeWord(), options);
        }
    } catch (...) {
        // Covers both lookups, so an error from the id lookup skips the name lookup and is logged
        // below.
        failure = std::current_exception();
    }
    // Tests only that the engine exists, so a failure is logged even on a closed page; the branch
    // that uses the record checks m_closed itself.
    if (!self)
        co_return;
    if (failure) {
        logLine((m_kind == Kind::movie ? u"Content Detail TMDB Error: "_s : u"Series Detail TMDB Error: "_s)
                + errorText(failure));
    } else if (record && !m_closed) {
        // The catalogue comes first because findSources() is started before showRecord(): on a
        // page that had no record yet, it looks for the TMDB id through catalogueRecord().
        m_deps.catalogue->updateTmdbData(m_rawKey, *record);
        emit tmdbHandedOver(*record);
        runDetached(filterSimilar(*record), u"Detail similar titles: "_s);
        runDetached(findSources(), u"Detail sources: "_s);
        showRecord(*record);
        if (m_kind == Kind::series)
            prefetchStills();
        // The three tasks get their own copy of the record and run independently, so a slow or
        // failing one does not hold up the others.
        runDetached(enrichLogos(*record), u"Detail logos: "_s);
        runDetached(enrichTextlessPoster(*record), u"Detail textless poster: "_s);
        runDetached(prefetchImages(*record), u"Image prefetch error: "_s);
    }
    // Checked again, because the signals and tasks started above can run slots that close or
    // delete the engine.
    if (self && m_kind == Kind::series && !m_closed) {
        m_state.isLoadingTmdb = false;
        emit changed();
    }
}

void DetailEngine::showRecord(const TmdbContent &record)
{
    m_state.tmdb = record;
    // A record without a cast clears the list, so names from a previously shown record do not
    // linger.
    m_state.tmdbCast = record.cast().value_or(QList<TmdbCast>());
    m_state.trailers = youtubeVideos(record);
    emit changed();
}

QCoro::Task<void> DetailEngine::filterSimilar(TmdbContent record)
{
    if (!m_deps.similar)
        co_return;
    // Recommendations are preferred, and the similar titles are used only when there are none. The
    // pointer refers into record, which the coroutine frame owns because it was passed by value.
    const std::vector<TmdbContent> *list = record.recommendations() && !record.recommendations()->empty()
                                               ? record.recommendations()
                                               : record.similar();
    if (!list || list->empty())
        co_return;
    const QList<TmdbContent> similar(list->begin(), list->end());
    const ChannelState &state = m_deps.catalogue->state();
    const QSet<QString> hidden = state.hiddenGroups ? *state.hiddenGroups : QSet<QString>();
    QPointer<DetailEngine> self(this);
    if (m_kind == Kind::movie) {
        // The library is collected before the wait, while the reference to the catalogue's state
        // is known to match. Hidden groups and entries that are not movies are left out, so they
        // cannot turn up as available titles.
        QList<M3UChannel> library;
        if (state.allChannels) {
            for (const M3UChannel &item : *state.allChannels) {
                if (item.type() == StreamType::movie && !hidden.contains(item.group()))
                    library.append(item);
            }
        }
        SimilarTitles::Result<M3UChannel> result = co_await m_deps.similar->movies(similar, std::move(library));
        if (!self || m_closed)
            co_return;
        m_state.availableSimilar = std::move(result.available);
        m_state.matchedSimilarMovies = std::move(result.matched);
    } else {
        // As for movies, titles from hidden groups are left out before the matching starts.
        QList<TVSeries> library;
        if (state.allSeries) {
            for (const TVSeries &item : *state.allSeries) {
                if (!hidden.contains(item.group()))
                    library.append(item);
            }
        }
        SimilarTitles::Result<TVSeries> result = co_await m_deps.similar->series(similar, std::move(library));
        if (!self || m_closed)
            co_return;
        m_state.availableSimilar = std::move(result.available);
        m_state.matchedSimilarSeries = std::move(result.matched);
    }
    emit changed();
}

QCoro::Task<void> DetailEngine::enrichLogos(TmdbContent record)
{
    if (record.hasLogos() || !m_deps.tmdb)
        co_return;
    QPointer<DetailEngine> self(this);
    QList<TmdbImage> logos;
    try {
        logos = co_await m_deps.tmdb->getLogos(record.id(), typeWord());
    } catch (...) {
        // Logos are an extra: a failure leaves the record as it is and is not logged.
        co_return;
    }
    if (!self || m_closed || logos.isEmpty())
        co_return;
    // The catalogue entry is addressed by the page's raw key, but the shown record is changed only
    // if its TMDB id is still the same; late logos of one record cannot land on another.
    m_deps.catalogue->updateTmdbData(m_rawKey, record.copyWith({.logos = logos}));
    // Only the logos join what is shown: a textless poster that came first stays.
    if (m_state.tmdb && m_state.tmdb->id() == record.id())
        m_state.tmdb = m_state.tmdb->copyWith({.logos = logos});
    emit changed();
}

QCoro::Task<void> DetailEngine::enrichTextlessPoster(TmdbContent record)
{
    if (record.textlessPosterPath() || !m_deps.textlessPoster)
        co_return;
    QPointer<DetailEngine> self(this);
    std::optional<QString> path;
    try {
        path = co_await m_deps.textlessPoster(record.id(), typeWord());
    } catch (...) {
        // A failure leaves the catalogue untouched, unlike an answer without a usable path, which
        // is recorded below.
        co_return;
    }
    if (!self || m_closed)
        co_return;
    // A path an image address cannot safely take counts as none.
    path = safeImagePath(path);
    if (!path) {
        // Having no poster is recorded too, as an empty path, while the shown record stays
        // unchanged and the page gets no signal.
        m_deps.catalogue->updateTmdbData(m_rawKey, record.copyWith({.textlessPosterPath = QString()}));
        co_return;
    }
    m_deps.catalogue->updateTmdbData(m_rawKey, record.copyWith({.textlessPosterPath = *path}));
    if (m_state.tmdb && m_state.tmdb->id() == record.id())
        m_state.tmdb = m_state.tmdb->copyWith({.textlessPosterPath = *path});
    emit changed();
    // The cache pointer and the address are held in locals because the code after the wait no
    // longer uses the engine, which may be gone by then. The cache itself must outlive the
    // download.
    if (ImageFileCache *images = m_deps.images; images && m_deps.imageUrl) {
        const QString url = m_deps.imageUrl(*path, u"w780"_s, u"poster"_s);
        if (!(co_await images->cachedFile(url)))
            startDetached([](ImageFileCache *cache, QString address) -> QCoro::Task<void> {
                co_await cache->download(address);
            }(images, url), u"Image prefetch error: "_s);
    }
}

QCoro::Task<void> DetailEngine::prefetchImages(TmdbContent record)
{
    if (!m_deps.images || !m_deps.imageUrl)
        co_return;
    QList<QString> urls;
    const auto add = [&](const std::optional<QString> &path, const QString &size, const QString &kind) {
        // A path that safeImagePath() refuses adds no address, and the rest of the list goes on.
        if (const std::optional<QString> safe = safeImagePath(path))
            urls.append(m_deps.imageUrl(*safe, size, kind));
    };
    add(record.textlessPosterPath(), u"w780"_s, u"poster"_s);
    add(record.posterPath(), u"w780"_s, u"poster"_s);
    add(record.backdropPath(), u"w1280"_s, u"backdrop"_s);
    if (record.cast()) {
        // Ten at most: a cast of 4 adds 4 pictures, a cast of 25 adds the first 10.
        for (qsizetype i = 0; i < std::min<qsizetype>(10, record.cast()->size()); ++i)
            add(record.cast()->at(i).profilePath, u"w185"_s, u"profile"_s);
    }
    if (record.similar()) {
        for (size_t i = 0; i < std::min<size_t>(10, record.similar()->size()); ++i)
            add((*record.similar())[i].posterPath(), u"w342"_s, u"poster"_s);
    }
    // All addresses are built before the first wait, so the loop below works on locals alone and
    // needs no check for a living engine.
    ImageFileCache *images = m_deps.images;
    for (const QString &url : std::as_const(urls)) {
        // Downloads start without being waited for and bypass runDetached(), so idle() can be
        // emitted while they are still running.
        if (!(co_await images->cachedFile(url)))
            startDetached([](ImageFileCache *cache, QString address) -> QCoro::Task<void> {
                co_await cache->download(address);
            }(images, url), u"Image prefetch error: "_s);
    }
}

void DetailEngine::prefetchStills()
{
    // Returning here is normal when the provider's episodes arrive before the TMDB record;
    // fetchTmdbData() calls this again after showRecord().
    if (!m_state.tmdb || !m_deps.stills)
        return;
    // A copy, so the waiting task keeps asking about the same title even if m_state.tmdb is
    // replaced.
    const TmdbContent record = *m_state.tmdb;
    const int season = m_state.selectedSeason;
    if (!m_deps.stills->isLoaded(record, season)) {
        QPointer<DetailEngine> self(this);
        runDetached(
            [](QPointer<DetailEngine> engine, EpisodeStillService *stills, TmdbContent shown,
               int number) -> QCoro::Task<void> {
                co_await stills->ensure(shown, number);
                // The page is told only if the season is still selected and its stills really
                // loaded. If the user has moved on, the newly selected season has its own task.
                if (engine && !engine->m_closed && engine->m_state.selectedSeason == number
                    && stills->isLoaded(shown, number))
                    emit engine->changed();
            }(self, m_deps.stills, record, season),
            u"Episode stills: "_s);
    }
    // The following season is fetched ahead, without a signal because it is not on screen. With
    // seasons 1 and 3 and season 1 selected, season 2 does not exist and nothing is fetched.
    if (m_state.seasons.contains(season + 1))
        runDetached(m_deps.stills->ensure(record, season + 1), u"Episode stills: "_s);
}

void DetailEngine::selectSeason(int season)
{
    if (m_kind != Kind::series || m_closed || !m_state.seasons.contains(season) || season == m_state.selectedSeason)
        return;
    // Set before prefetchStills(), which reads the selection to decide which seasons to load.
    m_state.selectedSeason = season;
    prefetchStills();
    emit changed();
}

// ---- Sources and quality labels ----

QCoro::Task<void> DetailEngine::findSources()
{
    const QString name = m_kind == Kind::movie ? m_movie.name() : m_series.name();
    // A name that leaves no cleaned key cannot be searched for, so the sources stay as they are.
    if (TitleIndex::cleanedKeyOf(name).isEmpty())
        co_return;
    QPointer<DetailEngine> self(this);
    TitleIndexKeeper &keeper = m_deps.titles ? *m_deps.titles : m_deps.catalogue->titleIndex();
    std::shared_ptr<const TitleIndex> index = keeper.current();
    // Waits only if no index is ready; the shared pointer then keeps this index alive for the rest
    // of the search.
    if (!index)
        index = co_await keeper.ready();
    if (!self || m_closed || !index)
        co_return;
    const ChannelState &state = m_deps.catalogue->state();
    // The index answers with positions in the catalogue's lists. If it was built from other lists,
    // the positions could name the wrong titles or lie past the end, so the search gives up.
    if (!index->covers(state.allChannels, state.allSeries))
        co_return;

    TitleSources::Title title;
    title.name = name;
    title.year = m_kind == Kind::movie ? m_movie.year() : m_series.year();
    // The shown record supplies the id; the catalogue's is the substitute while the page shows
    // none.
    if (m_state.tmdb)
        title.tmdbId = m_state.tmdb->id();
    else if (const std::optional<TmdbContent> record = catalogueRecord())
        title.tmdbId = record->id();

    QList<std::variant<M3UChannel, TVSeries>> probes;
    if (m_kind == Kind::movie) {
        const std::vector<int> found = TitleSources::findMovies(*index, state, title);
        QList<M3UChannel> sources;
        for (const int position : found)
            sources.append((*state.allChannels)[size_t(position)]);
        // A single source is no choice, so the list stays empty below two, and that also clears an
        // earlier result. Other methods read an empty list as "only the page's own entry".
        m_state.movieSources = sources.size() >= 2 ? sources : QList<M3UChannel>();
        if (sources.size() >= 2) {
            for (const M3UChannel &source : std::as_const(sources))
                probes.append(source);
        } else {
            // Without alternatives the page's own movie is still offered for probing, so it gets a
            // label either way.
            probes.append(m_movie);
        }
    } else {
        const std::vector<int> found = TitleSources::findSeries(*index, state, title);
        QList<TVSeries> sources;
        for (const int position : found)
            sources.append((*state.allSeries)[size_t(position)]);
        // The same rule of two as for movies; episodeFallbacks() therefore has nothing to go
        // through when there is no second source.
        m_state.seriesSources = sources.size() >= 2 ? sources : QList<TVSeries>();
        if (sources.size() >= 2) {
            for (const TVSeries &source : std::as_const(sources))
                probes.append(source);
        } else {
            probes.append(m_series);
        }
    }
    emit changed();
    // Entries already labelled or queued are skipped there, so running this search twice costs no
    // second request.
    prefetchQualities(probes);
}

void DetailEngine::prefetchQualities(const QList<std::variant<M3UChannel, TVSeries>> &entries)
{
    for (const auto &entry : entries) {
        const QString key = rawKeyOfEntry(entry);
        // A key stays in probingSources after its probe has ended, so an entry is queued once at
        // most.
        if (m_state.sourceQualities.contains(key) || m_state.probingSources.contains(key))
            continue;
        const M3UChannel *movie = std::get_if<M3UChannel>(&entry);
        const TVSeries *series = std::get_if<TVSeries>(&entry);
        const bool hasId = movie ? movie->streamId().has_value() : series->seriesId().has_value();
        // Only entries the provider can be asked about join the queue. The rest get their label at
        // once from their group and name.
        if (xtreamLogin() && hasId) {
            m_state.probingSources.insert(key);
            m_probeQueue.append(entry);
        } else {
            m_state.sourceQualities.insert(key, movie ? StreamQuality::resolve(movie->group(), movie->name())
                                                      : StreamQuality::resolve(series->group(), series->name()));
        }
    }
    pumpProbes();
}

void DetailEngine::pumpProbes()
{
    // If the limit were 2 and five entries waited, two would start here, and each one that ends
    // would call this method again to start the next. Nothing starts on a closed engine.
    while (m_probesInFlight < kMaxProbesInFlight && !m_probeQueue.isEmpty() && !m_closed) {
        // Counted before the probe begins, because one that ends without waiting lowers the count
        // and re-enters this method from inside the loop.
        ++m_probesInFlight;
        // Remembers the highest number of probes that ran at the same time.
        m_maxProbesInFlight = std::max(m_maxProbesInFlight, m_probesInFlight);
        runDetached(probe(m_probeQueue.takeFirst()), u"Detail quality probe: "_s);
    }
}

QCoro::Task<void> DetailEngine::probe(std::variant<M3UChannel, TVSeries> entry)
{
    QPointer<DetailEngine> self(this);
    // Settings, service and ids are used unchecked below: prefetchQualities() queues an entry only
    // after xtreamLogin() and the id test have passed. The copy keeps the login values steady
    // during the wait.
    const SettingsState settings = m_deps.settings->state();
    const XtreamCodesService service(*m_deps.xtream, settings.xtreamServer, settings.xtreamUsername,
                                     settings.xtreamPassword);
    StreamQuality::Dimensions found;
    try {
        if (const M3UChannel *movie = std::get_if<M3UChannel>(&entry)) {
            const QCborMap answer = co_await service.getVodInfo(*movie->streamId());
            found = StreamQuality::dimensionsOf(QVariant::fromValue(answer));
        } else {
            const QCborMap answer = co_await service.getSeriesInfo(*std::get<TVSeries>(entry).seriesId());
            const QCborValue episodes = answer.value(u"episodes"_s);
            QList<QCborValue> seasons;
            if (episodes.isMap()) {
                for (auto it = episodes.toMap().constBegin(); it != episodes.toMap().constEnd(); ++it)
                    seasons.append(it.value());
            } else if (episodes.isArray()) {
                const QCborArray list = episodes.toArray();
                seasons = QList<QCborValue>(list.begin(), list.end());
            }
            // The first episode with a width or height of at least 1 speaks for the whole series.
            // If the first episode gives 0 x 0 and the second 1920 x 1080, the result is 1920 x
            // 1080 and later episodes are not read.
            for (const QCborValue &season : std::as_const(seasons)) {
                if (!season.isArray())
                    continue;
                for (const QCborValue &episode : season.toArray()) {
                    const StreamQuality::Dimensions d = StreamQuality::dimensionsOf(QVariant::fromValue(episode.toMap()));
                    if (d.width.value_or(0) >= 1 || d.height.value_or(0) >= 1) {
                        found = d;
                        break;
                    }
                }
                // The inner break leaves one season only; this one ends the search across seasons.
                if (found.width || found.height)
                    break;
            }
        }
    } catch (...) {
        // No dimensions: the label comes from the names.
    }
    if (!self)
        co_return;
    // The slot is given back after failures and on a closed engine too, and before pumpProbes()
    // below counts the free ones.
    --m_probesInFlight;
    if (!m_closed) {
        const M3UChannel *movie = std::get_if<M3UChannel>(&entry);
        const TVSeries *series = std::get_if<TVSeries>(&entry);
        // Measured dimensions are passed along with the group and name; after a failed request
        // they are empty and the names alone decide.
        m_state.sourceQualities.insert(
            rawKeyOfEntry(entry),
            StreamQuality::resolve(movie ? movie->group() : series->group(), movie ? movie->name() : series->name(),
                                   found.width, found.height));
        emit changed();
    }
    pumpProbes();
}

StreamQuality::Label DetailEngine::qualityOf(const M3UChannel &movie) const
{
    // A stored label wins. While a probe is queued or running there is none, so the page does not
    // show a guess that may change a moment later; an entry never offered for probing is judged by
    // its names.
    if (const auto it = m_state.sourceQualities.constFind(movie.url()); it != m_state.sourceQualities.constEnd())
        return *it;
    if (m_state.probingSources.contains(movie.url()))
        return std::nullopt;
    return StreamQuality::resolve(movie.group(), movie.name());
}

StreamQuality::Label DetailEngine::qualityOf(const TVSeries &series) const
{
    // Same order of answers as for movies, but under the series' raw key, which is what
    // prefetchQualities() and probe() store by.
    const QString key = rawKeyOf(series);
    if (const auto it = m_state.sourceQualities.constFind(key); it != m_state.sourceQualities.constEnd())
        return *it;
    if (m_state.probingSources.contains(key))
        return std::nullopt;
    return StreamQuality::resolve(series.group(), series.name());
}

QList<QString> DetailEngine::allQualities() const
{
    QList<StreamQuality::Label> labels;
    bool threeD = false;
    if (m_kind == Kind::movie) {
        // With fewer than two sources the list is empty, and the active source alone supplies the
        // label.
        const QList<M3UChannel> entries = m_state.movieSources.size() >= 2 ? m_state.movieSources
                                                                            : QList<M3UChannel>{activeSource()};
        for (const M3UChannel &entry : entries) {
            labels.append(qualityOf(entry));
            // One 3D entry is enough to mark the whole title.
            threeD = threeD || StreamQuality::is3D(entry.name(), entry.group());
        }
    } else {
        const QList<TVSeries> entries = m_state.seriesSources.size() >= 2 ? m_state.seriesSources
                                                                           : QList<TVSeries>{m_series};
        for (const TVSeries &entry : entries) {
            labels.append(qualityOf(entry));
            threeD = threeD || StreamQuality::is3D(entry.name(), entry.group());
        }
    }
    // 3D is appended after the sorting, so it comes last whatever the other labels are.
    QList<QString> out = StreamQuality::distinctSorted(labels);
    if (threeD)
        out.append(u"3D"_s);
    return out;
}

// The movie the page was opened with until chooseMovieSource() picks another. m_movie itself stays
// unchanged, so the raw key and the TMDB record remain tied to it.
M3UChannel DetailEngine::activeSource() const { return m_state.selectedSource.value_or(m_movie); }

bool DetailEngine::chooseMovieSource(int index)
{
    if (index < 0 || index >= m_state.movieSources.size())
        return false;
    const M3UChannel &chosen = m_state.movieSources.at(index);
    // Picking the source already in use returns false, so true means that the source really
    // changed.
    if (chosen.url() == activeSource().url())
        return false;
    m_state.selectedSource = chosen;
    emit changed();
    return true;
}

// Unlike a movie source, the chosen series is only returned and not stored: its raw key and
// seasons differ from the ones this engine was built around.
std::optional<TVSeries> DetailEngine::chooseSeriesSource(int index) const
{
    if (index < 0 || index >= m_state.seriesSources.size())
        return std::nullopt;
    const TVSeries &chosen = m_state.seriesSources.at(index);
    if (rawKeyOf(chosen) == m_rawKey)
        return std::nullopt;
    return chosen;
}

QList<M3UChannel> DetailEngine::movieFallbacks() const
{
    QList<M3UChannel> out;
    // Compares with the active source, not with m_movie: after a switch, the original movie
    // becomes one of the fallbacks if it is in the source list. The order of the sources is kept.
    const QString active = activeSource().url();
    for (const M3UChannel &source : m_state.movieSources) {
        if (source.url() != active)
            out.append(source);
    }
    return out;
}

QList<M3UChannel> DetailEngine::episodeFallbacks(int season, int position) const
{
    QList<M3UChannel> out;
    const QList<M3UChannel> own = m_state.seasons.value(season);
    // An unknown season yields an empty list, so any position in it is refused here as well.
    if (position < 0 || position >= own.size())
        return out;
    // Gives no number if the episode has no stream id or the table does not list it.
    const auto numberOf = [](const M3UChannel &episode, const QHash<QString, int> &numbers) -> std::optional<int> {
        if (episode.streamId()) {
            if (const auto it = numbers.constFind(*episode.streamId()); it != numbers.constEnd())
                return *it;
        }
        return std::nullopt;
    };
    const std::optional<int> wanted = numberOf(own.at(position), m_state.episodeNumbers);
    for (const TVSeries &source : m_state.seriesSources) {
        if (rawKeyOf(source) == m_rawKey)
            continue;
        QMap<int, QList<M3UChannel>> seasons = source.seasons;
        QHash<QString, int> numbers;
        if (source.seriesId()) {
            // Uses only seasons some page has already loaded, so no request is made. Without them
            // the source's own seasons serve, with no numbers, and the match goes by position.
            if (const auto loaded = m_deps.catalogue->seriesSeasons(*source.seriesId())) {
                seasons = loaded->seasons;
                numbers = loaded->episodeNumbers;
            }
        }
        const QList<M3UChannel> episodes = seasons.value(season);
        std::optional<M3UChannel> match;
        // Numbers are trusted only if the wanted episode and all of the other source's episodes in
        // this season have one. If this page lists episodes 1, 2 and 4, and the other 1 to 4,
        // position 2 means episode 4 here but episode 3 there; matching by number finds the right
        // one.
        bool numbersKnown = wanted.has_value() && !episodes.isEmpty()
                            && std::all_of(episodes.begin(), episodes.end(),
                                           [&](const M3UChannel &e) { return numberOf(e, numbers).has_value(); });
        if (numbersKnown) {
            for (const M3UChannel &episode : episodes) {
                // If no number matches, this source contributes nothing; the position is not tried
                // instead.
                if (numberOf(episode, numbers) == wanted) {
                    match = episode;
                    break;
                }
            }
        } else if (position < episodes.size()) {
            match = episodes.at(position);
        }
        // An address already collected from another source is not listed twice.
        if (match && std::none_of(out.begin(), out.end(), [&](const M3UChannel &e) { return e.url() == match->url(); }))
            out.append(*match);
    }
    return out;
}
