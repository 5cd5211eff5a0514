/*
 * Answers the series page from the engine's state and the history boxes as they stand at the
 * moment of the call. The per-episode methods find their episode through selectedEpisode(), which
 * is null without an engine, so holding an episode also means that engine() can be used. The
 * page's change signals end in refreshEpisodeList(), and the list gets its cells back through
 * episodeField(). Both ways of playing meet in playFrom(), which turns the seasons into one
 * playlist. Positions count from 0 within a season, and the labels add 1. Downloads run as
 * detached coroutines that copy what they need before they wait for an answer.
 */
#include "screens/details/series_detail_model.h"

#include "catalogue/home/episode_still_service.h"
#include "catalogue/history_key.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/metadata_resolver.h"
#include "platform/clock.h"
#include "catalogue/notifier/channel_provider.h"
#include <QPointer>
#include "screens/details/episode_list_model.h"
#include "platform/async/async.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "ui/player_launcher.h"

using namespace Qt::StringLiterals;

// The list is handed a callback instead of episode data: a row and a role come back to
// episodeField(), which looks them up in the season selected at that moment.
SeriesDetailModel::SeriesDetailModel(QObject *parent)
    : DetailPageModel(parent),
      m_episodeList(new EpisodeListModel([this](int row, int role) { return episodeField(row, role); }, this))
{
}

SeriesDetailModel::SeriesDetailModel(Dependencies dependencies, TVSeries series, QObject *parent)
    : DetailPageModel(std::move(dependencies), parent),
      m_episodeList(new EpisodeListModel([this](int row, int role) { return episodeField(row, role); }, this)),
      m_direct(std::move(series))
{
    // The item points into m_direct, because the argument has been moved from and would not
    // outlive the constructor. Calling this here, and not in the base constructor, lets virtual
    // calls reach this class's overrides and finds m_episodeList already made.
    buildFrom(CatalogItem(&*m_direct));
}

DetailEngine *SeriesDetailModel::makeEngine(DetailEngine::Dependencies dependencies, const CatalogItem &item)
{
    // The item is a variant of pointers. Another alternative, or a null series pointer, gives no
    // engine, which is why the reading methods test engine() before they touch the state.
    const auto *series = std::get_if<const TVSeries *>(&item);
    if (!series || !*series)
        return nullptr;
    return new DetailEngine(std::move(dependencies), **series, this);
}

ChannelActionHelper::Item SeriesDetailModel::favoriteItem() const { return engine()->series(); }

QString SeriesDetailModel::itemLogo() const { return engine()->series().logo(); }

// Starts from the last watched episode, or from the selected season's first one when nothing was
// watched. With season 2 selected and unwatched, the result is {2, 0}; position 0 is the first
// episode.
std::optional<DetailFormat::EpisodeRef> SeriesDetailModel::continueTarget() const
{
    if (!engine())
        return std::nullopt;
    const std::optional<DetailEngine::LastWatched> last = engine()->findLastWatchedEpisode();
    if (!last) {
        if (state().seasons.value(state().selectedSeason).isEmpty())
            return std::nullopt;
        return DetailFormat::EpisodeRef{state().selectedSeason, 0};
    }
    // value() gives an empty list for a season that is no longer known, so the size test below
    // also covers a last watched season that has gone.
    const QList<M3UChannel> episodes = state().seasons.value(last->season);
    if (last->position >= episodes.size())
        return std::nullopt;
    const QString key = HistoryKey::of(profileId(), episodes.at(last->position).url());
    // Position and duration are both in milliseconds. A position of 2,650,000 in an episode of
    // 2,700,000 leaves 50 seconds, which is within the last minute and so moves the target on to
    // the next episode.
    return DetailFormat::continueTarget(state().seasons, {last->season, last->position},
                                        msIn(dependencies().history, key), msIn(dependencies().durations, key));
}

QString SeriesDetailModel::playLabel() const
{
    if (!engine())
        return l10n().startSeason1Episode1();
    // Asked separately because continueTarget() also names an episode when nothing was watched.
    // For an unwatched series with season 2 selected the target is {2, 0}, yet the label has to
    // say start and not continue.
    const bool watched = engine()->findLastWatchedEpisode().has_value();
    const std::optional<DetailFormat::EpisodeRef> target = continueTarget();
    // The target's position counts from 0: {1, 3} reads as season 1, episode 4.
    if (watched && target)
        return l10n().continueSE(target->season, target->position + 1);
    if (!state().seasons.value(state().selectedSeason).isEmpty())
        return l10n().startSeasonEpisode1(state().selectedSeason);
    return l10n().startSeason1Episode1();
}

QString SeriesDetailModel::genresLine() const
{
    // The record and its genres are both optional, so the record has to be tested before its
    // genres are asked for.
    if (!engine() || !state().tmdb || !state().tmdb->genres())
        return {};
    QStringList names;
    for (const TmdbGenre &genre : *state().tmdb->genres())
        names.append(genre.name);
    return names.join(u", "_s);
}

QVariantList SeriesDetailModel::seasonNumbers() const
{
    QVariantList out;
    if (!engine())
        return out;
    // The seasons are a QMap, whose keys come out ascending, so the numbers need no sorting.
    for (const int season : state().seasons.keys())
        out.append(season);
    return out;
}

int SeriesDetailModel::selectedSeason() const { return engine() ? state().selectedSeason : 1; }

void SeriesDetailModel::selectSeason(int season)
{
    if (engine())
        engine()->selectSeason(season);
}

QVariantList SeriesDetailModel::episodes() const
{
    QVariantList out;
    if (!engine())
        return out;
    // value() returns a list of its own, which the loop keeps alive to its end; an unknown season
    // gives an empty one and no rows.
    for (const M3UChannel &episode : state().seasons.value(state().selectedSeason)) {
        out.append(QVariantMap{{u"name"_s, episode.name()},
                               {u"plot"_s, episode.plot().value_or(QString())},
                               {u"duration"_s, episode.duration().value_or(QString())}});
    }
    return out;
}

// True for a failed fetch even when seasons are known; episodesError() is the narrower question,
// whether there is nothing to show instead.
bool SeriesDetailModel::episodesFailed() const { return engine() && state().episodesFailed; }

std::optional<QString> SeriesDetailModel::summaryLength() const
{
    if (state().seasons.isEmpty())
        return std::nullopt;
    return l10n().seasons(state().seasons.size());
}

QVariantList SeriesDetailModel::facts() const
{
    QVariantList out;
    if (!engine())
        return out;
    addDateFact(out, state().tmdb ? state().tmdb->firstAirDate() : std::nullopt);
    if (!state().seasons.isEmpty()) {
        // Summed over the whole series, not the selected season: seasons of 10 and 8 episodes give
        // 2 seasons and 18 episodes.
        qsizetype count = 0;
        for (const QList<M3UChannel> &season : state().seasons)
            count += season.size();
        out.append(fact(u"list"_s, l10n().seasons(state().seasons.size()) + u" · "_s + l10n().episodesCount(count)));
    }
    addGenresFact(out);
    addSourcesFact(out);
    return out;
}

// Once a record is there the page no longer counts as loading, so fetching it again does not bring
// the loading state back over details already shown.
bool SeriesDetailModel::loading() const { return engine() && state().isLoadingTmdb && !state().tmdb; }

int SeriesDetailModel::sourceCount() const { return engine() ? int(state().seriesSources.size()) : 0; }

DetailPageModel::SourceEntry SeriesDetailModel::activeSourceEntry() const
{
    const TVSeries &series = engine()->series();
    return {series.name(), series.group(), engine()->qualityOf(series).value_or(QString()), true};
}

QList<DetailPageModel::SourceEntry> SeriesDetailModel::sourceEntries() const
{
    QList<SourceEntry> out;
    for (const TVSeries &source : state().seriesSources) {
        // A series without an id is known by its name. The result is compared with the engine's
        // rawKey() to mark the source this page shows.
        const QString key = source.seriesId() ? *source.seriesId() : source.name();
        out.append({source.name(), source.group(), engine()->qualityOf(source).value_or(QString()),
                    key == engine()->rawKey()});
    }
    return out;
}

void SeriesDetailModel::play()
{
    if (const std::optional<DetailFormat::EpisodeRef> target = continueTarget())
        playFrom(*target);
}

void SeriesDetailModel::playEpisode(int position, bool fromStart)
{
    // Looked up first, so that a position outside the season returns before the history is
    // written.
    const M3UChannel *episode = selectedEpisode(position);
    if (!episode)
        return;
    // Written before the player opens, so that it reads 0 and starts at the beginning.
    if (fromStart && dependencies().history)
        startDetached(dependencies().history->put(HistoryKey::of(profileId(), episode->url()), qint64(0)),
                      u"Detail page: "_s);
    playFrom({state().selectedSeason, position});
}

// The whole series in one list, seasons ascending, from `start`: the player goes on into
// the following episodes and seasons.
void SeriesDetailModel::playFrom(DetailFormat::EpisodeRef start)
{
    if (!engine())
        return;
    // flattenEpisodes() does not check the position itself, so it is checked here. An unknown
    // season has size 0 and is refused as well, even for position 0.
    if (start.position < 0 || start.position >= state().seasons.value(start.season).size())
        return;
    const Flattened flat = flattenEpisodes(start.season, start.position);
    if (flat.list.isEmpty())
        return;
    // The list covers the whole series, while the fallback sources belong to the starting episode
    // alone.
    openPlayer(PlayerLauncher::pageProperties(flat.list, flat.startIndex,
                                              engine()->episodeFallbacks(start.season, start.position)));
}

SeriesDetailModel::Flattened SeriesDetailModel::flattenEpisodes(int season, int position)
{
    Flattened out;
    if (!engine())
        return out;
    const QMap<int, QList<M3UChannel>> &seasons = state().seasons;
    // With the stills service the list comes back with its artwork; without it the episodes are
    // joined as they are, and playing works the same.
    if (EpisodeStillService *stills = dependencies().engine.stills) {
        const QHash<QString, int> &numbers = state().episodeNumbers;
        out.list = stills->flatten(
            seasons, state().tmdb,
            [&numbers](const M3UChannel &episode) -> std::optional<int> {
                // No stream id, or an id without a known number, is reported as no value, which
                // keeps it apart from a real number 0.
                if (!episode.streamId())
                    return std::nullopt;
                const auto it = numbers.constFind(*episode.streamId());
                return it == numbers.constEnd() ? std::nullopt : std::optional<int>(*it);
            },
            season);
    } else {
        // The map is walked in ascending season order, the order in which the player is to go on
        // from one season to the next.
        for (const QList<M3UChannel> &episodes : seasons)
            out.list.append(episodes);
    }
    // The episodes of the earlier seasons come first: after a season of 10 episodes, position 3 of
    // season 2 stands at index 13.
    out.startIndex = EpisodeRules::startIndex(EpisodeRules::flattenOffset(seasons, season, position), out.list.size());
    return out;
}

// Returns a reference, so the empty case needs a list that outlives the call, hence the static
// one. Otherwise it refers to the engine's own list, which can change with the page state;
// setWatched() and the download coroutines therefore take copies before they write or wait.
const QList<M3UChannel> &SeriesDetailModel::selectedEpisodes() const
{
    static const QList<M3UChannel> none;
    if (!engine())
        return none;
    const auto it = state().seasons.constFind(state().selectedSeason);
    return it == state().seasons.constEnd() ? none : *it;
}

// The pointer leads into the season's list and is meant for use at once, not for keeping. Null
// stands for no engine, an unknown season or a position outside the list.
const M3UChannel *SeriesDetailModel::selectedEpisode(int position) const
{
    const QList<M3UChannel> &episodes = selectedEpisodes();
    if (position < 0 || position >= episodes.size())
        return nullptr;
    return &episodes.at(position);
}

bool SeriesDetailModel::episodesError() const { return engine() && state().seasons.isEmpty() && state().episodesFailed; }

bool SeriesDetailModel::seasonEmpty() const
{
    return engine() && !state().seasons.isEmpty() && selectedEpisodes().isEmpty();
}

// With an engine, exactly one of episodesError(), seasonEmpty() and this is true. No seasons and a
// failed fetch is the error, no seasons without a failure shows the still empty list, and known
// seasons with nothing in the selected one is the empty state.
bool SeriesDetailModel::showsEpisodeList() const
{
    if (!engine() || episodesError())
        return false;
    return state().seasons.isEmpty() || !selectedEpisodes().isEmpty();
}

EpisodeRules::Progress SeriesDetailModel::progressOf(const M3UChannel &episode) const
{
    const QString key = HistoryKey::of(profileId(), episode.url());
    return {msIn(dependencies().history, key), msIn(dependencies().durations, key)};
}

QHash<QString, EpisodeRules::Progress> SeriesDetailModel::progressMap() const
{
    QHash<QString, EpisodeRules::Progress> map;
    const QList<M3UChannel> &episodes = selectedEpisodes();
    map.reserve(episodes.size());
    // Progress is stored by URL, so two episodes with the same URL share one entry and lose
    // nothing by it.
    for (const M3UChannel &episode : episodes)
        map.insert(episode.url(), progressOf(episode));
    return map;
}

std::optional<DetailFormat::EpisodeRef> SeriesDetailModel::resumeTarget() const
{
    if (!engine())
        return std::nullopt;
    const std::optional<DetailEngine::LastWatched> last = engine()->findLastWatchedEpisode();
    // Unlike continueTarget(), this does not fall back to a first episode: a series nobody has
    // started has nothing to resume.
    if (!last)
        return std::nullopt;
    const QList<M3UChannel> episodes = state().seasons.value(last->season);
    if (last->position < 0 || last->position >= episodes.size())
        return std::nullopt;
    return EpisodeRules::resumeTarget(state().seasons, DetailFormat::EpisodeRef{last->season, last->position},
                                      progressOf(episodes.at(last->position)));
}

int SeriesDetailModel::railInitialIndex() const
{
    // The target can lie in another season than the one shown, so the selected season is passed
    // along with it.
    return engine() ? EpisodeRules::railInitialIndex(resumeTarget(), state().selectedSeason) : 0;
}

// The lookups of titles, stills and details use this number instead of the position, since a
// provider's list can have gaps. An episode at position 2 that the provider numbers 5 is looked up
// as 5, not as 3.
int SeriesDetailModel::episodeNumberAt(int position) const
{
    const M3UChannel *episode = selectedEpisode(position);
    if (!episode)
        return position + 1;
    std::optional<int> provider;
    if (episode->streamId()) {
        const auto it = state().episodeNumbers.constFind(*episode->streamId());
        if (it != state().episodeNumbers.constEnd())
            provider = *it;
    }
    return EpisodeStillService::episodeNumber(*episode, position, provider);
}

std::optional<TmdbEpisode> SeriesDetailModel::episodeMeta(int position) const
{
    EpisodeStillService *stills = dependencies().engine.stills;
    if (!stills || !engine() || !state().tmdb)
        return std::nullopt;
    return stills->metaFor(state().tmdb, state().selectedSeason, episodeNumberAt(position));
}

QString SeriesDetailModel::episodeTitleLine(int position) const
{
    // The visible number is the place in the list, while the title below is looked up by
    // episodeNumberAt(). The two can differ when the provider numbers its episodes otherwise.
    QString line = l10n().episode2(position + 1);
    EpisodeStillService *stills = dependencies().engine.stills;
    if (stills && engine()) {
        const std::optional<QString> title =
            stills->episodeTitle(state().tmdb, state().selectedSeason, episodeNumberAt(position));
        // An empty title counts as none, or the line would end in a bare separator.
        if (title && !title->isEmpty())
            line += u" · "_s + *title;
    }
    return line;
}

// Tries the episode's TMDB still first. Failing that, it finds a picture from the provider, and
// with a TMDB record the series' backdrop can still take that picture's place.
QString SeriesDetailModel::episodeThumb(int position) const
{
    const M3UChannel *episode = selectedEpisode(position);
    if (!episode)
        return {};
    if (EpisodeStillService *stills = dependencies().engine.stills) {
        if (const std::optional<QString> still =
                stills->stillFor(state().tmdb, state().selectedSeason, episodeNumberAt(position)))
            return *still;
    }
    // The episode's own picture, else the series' logo.
    QString own = episode->stillUrl().value_or(QString());
    if (own.isEmpty())
        own = episode->logo();
    // The series can be asked without testing engine(), because an episode was found above.
    if (own.isEmpty())
        own = engine()->series().logo();
    if (!state().tmdb)
        return own;
    // A function given with the dependencies decides before the stills service is asked. It
    // receives the provider's picture too, so it can fall back to it.
    if (dependencies().episodeBackdrop)
        return dependencies().episodeBackdrop(state().tmdb, own);
    if (EpisodeStillService *stills = dependencies().engine.stills)
        return stills->backdropFor(state().tmdb).value_or(own);
    return own;
}

QString SeriesDetailModel::railSubtitle(int position) const
{
    const M3UChannel *episode = selectedEpisode(position);
    if (!episode)
        return {};
    return EpisodeRules::railSubtitle(episodeMeta(position), episode->duration(),
                                      [this](const QString &date) { return fmtDate(date); });
}

QString SeriesDetailModel::episodeOverview(int position) const
{
    const M3UChannel *episode = selectedEpisode(position);
    if (!episode)
        return {};
    const std::optional<TmdbEpisode> meta = episodeMeta(position);
    // A record with an empty overview is treated like no record, so the provider's plot is shown
    // instead of a blank text.
    if (meta && meta->overview && !meta->overview->isEmpty())
        return *meta->overview;
    return episode->plot().value_or(QString());
}

QString SeriesDetailModel::fmtDate(const QString &text) const
{
    // A date function among the dependencies takes the place of the formatting by the interface
    // language.
    return dependencies().shortDate ? dependencies().shortDate(text)
                                    : EpisodeRules::fmtDate(text, QLocale(AppLocale::effective()));
}

int SeriesDetailModel::seasonEpisodeCount(int season) const
{
    return engine() ? int(state().seasons.value(season).size()) : 0;
}

QString SeriesDetailModel::seasonChipLabel(int season) const
{
    const QString label = l10n().season(season);
    const int count = seasonEpisodeCount(season);
    // A count of 0 is left out, which also covers an unknown season and a page without an engine.
    if (!leanBack() || count == 0)
        return label;
    return label + u"  "_s + l10n().episodesCount(count);
}

QVariant SeriesDetailModel::episodeField(int row, int role) const
{
    // A row outside the selected season yields an invalid QVariant, for example when the list
    // still has more rows than a season just selected.
    const M3UChannel *episode = selectedEpisode(row);
    if (!episode)
        return {};
    switch (role) {
    case EpisodeListModel::PositionRole:
        return row;
    case EpisodeListModel::NumberRole:
        // The place in the list, as in the label, not the number used for TMDB lookups.
        return row + 1;
    case EpisodeListModel::LabelRole:
        return l10n().episode2(row + 1);
    case EpisodeListModel::TitleRole: {
        // Gives an empty string instead of an invalid value when there is no title, so the role
        // stays text for the tiles.
        EpisodeStillService *stills = dependencies().engine.stills;
        return stills ? stills->episodeTitle(state().tmdb, state().selectedSeason, episodeNumberAt(row))
                            .value_or(QString())
                      : QString();
    }
    case EpisodeListModel::TitleLineRole:
        return episodeTitleLine(row);
    case EpisodeListModel::SubtitleRole:
        return railSubtitle(row);
    case EpisodeListModel::OverviewRole:
        return episodeOverview(row);
    case EpisodeListModel::PlotRole:
        return episode->plot().value_or(QString());
    case EpisodeListModel::DurationRole: {
        const QString text = episode->duration().value_or(QString());
        // Without a duration the text stays empty; the minutes pattern would otherwise show its
        // unit with no number.
        return text.isEmpty() ? QString() : l10n().min(text);
    }
    case EpisodeListModel::ImageRole:
        return episodeThumb(row);
    case EpisodeListModel::ProgressRole:
        return EpisodeRules::progressShare(progressOf(*episode));
    case EpisodeListModel::ShowsBarRole:
        return EpisodeRules::showsBar(progressOf(*episode));
    case EpisodeListModel::WatchedRole:
        return EpisodeRules::watched(progressOf(*episode));
    case EpisodeListModel::StartedRole:
        return EpisodeRules::started(progressOf(*episode));
    case EpisodeListModel::NameRole:
        return episode->name();
    case EpisodeListModel::DownloadStateRole:
        // Download items are found by the episode's URL, the same key tapEpisodeDownload() uses.
        return DetailDownloads::buttonState(downloadItem(episode->url())).state;
    case EpisodeListModel::DownloadProgressRole:
        return DetailDownloads::buttonState(downloadItem(episode->url())).progress;
    default:
        return {};
    }
}

void SeriesDetailModel::engineReady()
{
    // Connected before the first refresh at the end, which fills the list from the state that is
    // already there.
    connect(this, &DetailPageModel::changed, this, &SeriesDetailModel::refreshEpisodeList);
    connect(this, &DetailPageModel::layoutChanged, this, &SeriesDetailModel::refreshEpisodeList);
    // Download progress touches two roles only, so just these are refreshed and titles, pictures
    // and progress bars are not read again. The list is the connection's context, which ends the
    // connection with it.
    connect(this, &DetailPageModel::downloadsChanged, m_episodeList, [this] {
        m_episodeList->refreshRoles({EpisodeListModel::DownloadStateRole, EpisodeListModel::DownloadProgressRole});
    });
    // A newly stored duration alters the watched share, so it is passed on as changed(), which
    // also reaches refreshEpisodeList() through the connection above.
    if (dependencies().durations)
        connect(dependencies().durations.get(), &Box::entryChanged, this, [this] { emit changed(); });
    refreshEpisodeList();
}

// Another season, or another number of episodes in it, builds the list anew for the rail,
// which starts again at its initial card; the scrolling layout's tiles stay and take the
// new season's rows in place, so a switch redraws the tiles in view instead of making them
// again. Otherwise the shown rows redraw.
void SeriesDetailModel::refreshEpisodeList()
{
    const int count = int(selectedEpisodes().size());
    const int season = engine() ? state().selectedSeason : 0;
    // The count alone would miss a switch between two seasons of 10 episodes each, so the season
    // listed last is compared too.
    if (season != m_listedSeason || count != m_episodeList->count()) {
        m_listedSeason = season;
        if (leanBack())
            m_episodeList->reset(count);
        else
            m_episodeList->replace(count);
    } else {
        m_episodeList->refresh();
    }
}

QString SeriesDetailModel::episodeMenuTitle(int position) const
{
    const M3UChannel *episode = selectedEpisode(position);
    return episode ? MetadataResolver::humanizeEpisode(episode->name()) : QString();
}

QVariantList SeriesDetailModel::episodeMenu(int position) const
{
    const M3UChannel *episode = selectedEpisode(position);
    if (!episode)
        return {};
    const EpisodeRules::Progress progress = progressOf(*episode);
    const bool started = EpisodeRules::started(progress);
    const bool watched = EpisodeRules::watched(progress);
    auto row = [](const QString &key, const QString &label, const QString &icon, bool autofocus = false) {
        return QVariantMap{{u"key"_s, key}, {u"label"_s, label}, {u"icon"_s, icon}, {u"autofocus"_s, autofocus}};
    };
    QVariantList rows;
    rows.append(row(u"play"_s, started ? l10n().resume() : l10n().play(), u"play"_s, true));
    // Starting over is offered only for an episode with progress; for others the first row already
    // plays from the beginning.
    if (started)
        rows.append(row(u"restart"_s, l10n().playFromStart(), u"replay"_s));
    rows.append(row(u"download"_s, l10n().download(), u"download"_s));
    // Both labels carry the key "watched". chooseEpisodeMenu() reads the progress again and sets
    // the opposite state.
    rows.append(watched ? row(u"watched"_s, l10n().markAsUnwatched(), u"remove_done"_s)
                        : row(u"watched"_s, l10n().markAsWatched(), u"done_all"_s));
    return rows;
}

void SeriesDetailModel::chooseEpisodeMenu(int position, const QString &key)
{
    // The menu was open while the page could close: a late choice does nothing.
    if (!engine() || !engine()->isOpen())
        return;
    const M3UChannel *episode = selectedEpisode(position);
    if (!episode)
        return;
    if (key == u"play")
        playEpisode(position);
    else if (key == u"restart")
        playEpisode(position, true);
    else if (key == u"download") {
        // The signal announces the choice and the download is started right after it, so a
        // receiver must not start it a second time.
        emit episodeDownloadRequested(position);
        startEpisodeDownload(position);
    }
    else if (key == u"watched")
        setWatched(position, !EpisodeRules::watched(progressOf(*episode)));
}

void SeriesDetailModel::setWatched(int position, bool watched)
{
    const M3UChannel *found = selectedEpisode(position);
    if (!found)
        return;
    // A copy, because the writes below and their change signals can lead to the page state being
    // read anew or replaced while the episode is still needed.
    const M3UChannel episode = *found;
    const QString key = HistoryKey::of(profileId(), episode.url());
    const Dependencies &deps = dependencies();
    // Not awaited: the boxes hold the change at once and write it to disk after.
    const auto write = [](const std::shared_ptr<Box> &, QCoro::Task<void> task) {
        startDetached(std::move(task), u"Detail page: "_s);
    };
    if (watched) {
        // A real duration is kept if there is one. With neither a stored nor a readable duration,
        // position and duration both become one hour, 3,600,000 ms, so the episode counts as
        // watched to its end.
        qint64 duration = msIn(deps.durations, key);
        if (duration < 1)
            duration = EpisodeRules::watchedDurationMs(episode.duration());
        if (deps.durations)
            write(deps.durations, deps.durations->put(key, duration));
        if (deps.history)
            write(deps.history, deps.history->put(key, duration));
        // The stored form keeps an Xtream account's password out of the record.
        if (deps.historyMeta)
            write(deps.historyMeta, deps.historyMeta->put(key, HistoryKey::storedItem(episode)));
        if (deps.historyTs && deps.engine.clock)
            write(deps.historyTs, deps.historyTs->put(key, deps.engine.clock->epochMs()));
    } else {
        // The durations box is left out on purpose of the reset: the length stays known, and
        // marking the episode watched again finds it.
        for (const std::shared_ptr<Box> &box : {deps.history, deps.historyTs, deps.historyMeta}) {
            if (box)
                write(box, box->deleteKey(key));
        }
    }
    // The boxes are written in either case; only the signal depends on the page still being open.
    if (engine() && engine()->isOpen())
        emit changed();
}

void SeriesDetailModel::chooseSource(int index)
{
    if (!engine())
        return;
    const std::optional<TVSeries> chosen = engine()->chooseSeriesSource(index);
    if (!chosen)
        return;
    // The chosen series in the tabs' value type, kept alive by a copy of its own.
    auto kept = std::make_shared<const TVSeries>(*chosen);
    // The item holds a bare pointer, so the owner travels with it in the reference; otherwise the
    // series would be gone once this method returns.
    const CatalogRef ref = CatalogRef::of(CatalogItem(kept.get()), ItemOwners{kept}, true);
    // This page keeps its own series and asks to be replaced by a new page for the chosen one.
    emit replaceRequested(MainDashboardModel::pageUrl(u"SeriesDetailScreen"_s),
                          QVariantMap{{u"item"_s, QVariant::fromValue(ref)}});
}

void SeriesDetailModel::retry()
{
    if (engine())
        startDetached(engine()->fetchDetails(), u"Detail page: "_s);
}

void SeriesDetailModel::startEpisodeDownload(int position)
{
    startDetached(downloadEpisode(position), u"Detail page: "_s);
}

void SeriesDetailModel::tapEpisodeDownload(int position)
{
    const M3UChannel *episode = selectedEpisode(position);
    // tapDownloadButton() handles pause and resume itself and returns true when the download flow
    // has to start.
    if (episode && tapDownloadButton(episode->url()))
        startEpisodeDownload(position);
}

void SeriesDetailModel::startSeasonDownload() { startDetached(downloadSeason(), u"Detail page: "_s); }

QCoro::Task<void> SeriesDetailModel::downloadEpisode(int position)
{
    const M3UChannel *found = selectedEpisode(position);
    if (!found || !dependencies().startDownload)
        co_return;
    // Episode and season are fixed before the question is shown, since the selection can change
    // while it is open and the download must still carry the right name.
    const M3UChannel episode = *found;
    const int season = state().selectedSeason;

    // The source: the episode itself, or one of its other sources.
    DetailDownloads::Questions questions;
    // The shown episode stands first, followed by its other sources; with no others the list has
    // one entry.
    questions.sources = QList<M3UChannel>{episode};
    questions.sources.append(engine()->episodeFallbacks(season, position));
    questions.currentUrl = episode.url();
    questions.sizeMessage = [](const QString &size) { return l10n().thisEpisodeIsApproximatelyDoYou(size); };
    questions.unknownSizeMessage = l10n().theSizeOfThisEpisodeCould();
    const std::optional<M3UChannel> answer = co_await askDownloadSource(std::move(questions));
    if (!answer)
        co_return;
    const M3UChannel chosen = *answer;

    const TVSeries &series = engine()->series();
    dependencies().startDownload(chosen.url(), DetailDownloads::episodeName(series.name(), season, position),
                                 chosen.url(), series.logo());
    ChannelNotifier *catalogue = dependencies().engine.catalogue;
    // The record is filed under the chosen source's URL, the one being downloaded. Without a TMDB
    // record, one made from the series' name and plot may stand in for it offline.
    if (!state().tmdb) {
        if (const std::optional<TmdbContent> stand =
                DetailDownloads::placeholderRecord(chosen.url(), series.name(), state().plot))
            catalogue->updateTmdbData(chosen.url(), *stand);
    } else {
        catalogue->updateTmdbData(chosen.url(), *state().tmdb);
        prefetchArtwork(*state().tmdb, true);
    }
    if (dependencies().showSuccess)
        dependencies().showSuccess(l10n().downloadStarted(), l10n().episodeDownloadStartedInTheBackground(position + 1));
}

QCoro::Task<void> SeriesDetailModel::downloadSeason()
{
    if (!engine() || !dependencies().startDownload)
        co_return;
    // List and season are copied before the question, so what is downloaded is what was confirmed,
    // even if another season is selected meanwhile.
    const QList<M3UChannel> episodes = selectedEpisodes();
    const int season = state().selectedSeason;
    if (episodes.isEmpty())
        co_return;
    QPointer<SeriesDetailModel> self(this);
    const QString title = l10n().downloadWholeSeason();
    const QString message = l10n().allEpisodesOfSeasonWillBe(episodes.size(), season);
    const std::optional<bool> yes = co_await downloadDialog()->confirm(title, message);
    // The page can be destroyed while the dialog is open. `self` has to be tested before engine(),
    // which is reached through this object; a dismissed dialog and a no both end here.
    if (!yes || !*yes || !self || !engine() || !engine()->isOpen())
        co_return;
    const TVSeries &series = engine()->series();
    ChannelNotifier *catalogue = dependencies().engine.catalogue;
    // Names are built from the position in the season, as in downloadEpisode(), so an episode gets
    // the same name either way.
    for (int i = 0; i < episodes.size(); ++i) {
        const QString url = episodes.at(i).url();
        dependencies().startDownload(url, DetailDownloads::episodeName(series.name(), season, i), url, series.logo());
        if (state().tmdb)
            catalogue->updateTmdbData(url, *state().tmdb);
    }
    // Once after the loop, because the episodes share the series' one record.
    if (state().tmdb)
        prefetchArtwork(*state().tmdb, false);
    if (dependencies().showSuccess)
        dependencies().showSuccess(l10n().queued(), l10n().episodesWillDownloadOneByOne(episodes.size()));
}
