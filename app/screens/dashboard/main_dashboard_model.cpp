/*
 * Runs the dashboard: tabs, bars and body, connectivity, the opening curtain, favourite rows, page
 * opening and the start task. componentComplete() fills the dependencies from the context,
 * attach() follows the notifiers and start() begins the timers and first connectivity check;
 * firstFrame() then runs the start task once. Changes in catalogue, profile, settings, window or
 * network meet in layoutChanged, after which the view's values are worked out afresh and the
 * curtain may lift. Much of the work is coroutines that can outlive the dashboard, so they hold a
 * QPointer to it and test that after a wait before touching members.
 */
#include "screens/dashboard/main_dashboard_model.h"

#include "account/cloud_sync_service.h"
#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "catalogue/launch/home_channel.h"
#include "catalogue/launch/launch_link.h"
#include "catalogue/launch/launch_target.h"
#include "catalogue/search/series_name_index.h"
#include "catalogue/home/episode_still_service.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_service.h"
#include "playback/watch_next_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "layout/window_class.h"
#include "platform/async/async.h"
#include "platform/async/time_limit.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/string_hash.h"
#include "playback/downloads/download_service.h"
#include "profiles/profile_provider.h"
#include "screens/dashboard/dashboard_rules.h"
#include "screens/dashboard/poster_row_model.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/connectivity_monitor.h"
#include "system/core_context.h"
#include "ui/catalog_ref.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"

#include <QDir>
#include <QFile>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

const QString kPageRoot = u"qrc:/qt/qml/Tivalo/screens/"_s;

// A null service, when downloads could not be provided, ends the task quietly; init() runs only on
// a real one.
QCoro::Task<void> startDownloadService(CoreContext *core)
{
    DownloadService *service = co_await core->downloads();
    if (service)
        co_await service->init();
}

// The monitor may ask after the notifier is gone. The weak pointer turns that case into the answer
// false.
QCoro::Task<bool> sourceAnswers(QPointer<ChannelNotifier> channels)
{
    if (!channels)
        co_return false;
    co_return co_await channels->activeSourceAnswers();
}

QString nameOf(Dashboard::TopBar bar)
{
    using T = Dashboard::TopBar;
    switch (bar) {
    case T::tv: return u"tv"_s;
    case T::desktop: return u"desktop"_s;
    case T::cover: return u"cover"_s;
    case T::mobile: return u"mobile"_s;
    case T::offline: return u"offline"_s;
    case T::none: break;
    }
    return u"none"_s;
}

} // namespace

// The delegated constructor runs with empty dependencies and attaches nothing; the flag set
// afterwards leaves the setup to componentComplete().
MainDashboardModel::MainDashboardModel(QObject *parent) : MainDashboardModel(Dependencies{}, parent)
{
    m_fromContext = true;
}

// With given dependencies the constructor attaches but does not start: timers and the connectivity
// check wait for a call to start(). The elapsed timer begins here, so the curtain's log line
// counts from construction.
MainDashboardModel::MainDashboardModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_currentTab(Dashboard::kHome),
      m_favoriteMovies(new PosterRowModel(this)), m_favoriteSeries(new PosterRowModel(this)),
      m_favoriteLive(new PosterRowModel(this))
{
    m_sinceMade.start();
    for (PosterRowModel *row : {m_favoriteMovies, m_favoriteSeries, m_favoriteLive}) {
        connect(row, &PosterRowModel::activated, this, [this, row](int index) { openRow(row, index); });
        connect(row, &PosterRowModel::seeAllRequested, this, [this, row] {
            const CatalogRef list(shareWithOwners(row->items(), {row->owner()}), row->isSeries(), row->title());
            open(u"CategoryDetailsScreen"_s, {{u"title"_s, row->title()},
                                              {u"items"_s, QVariant::fromValue(list)},
                                              {u"isSeries"_s, row->isSeries()},
                                              {u"kind"_s, u"row"_s}});
        });
        connect(row, &PosterRowModel::reorderRequested, this, [this, row] {
            // The sort page gets the row's list itself, kept alive with it.
            const CatalogRef items(shareWithOwners(row->items(), {row->owner()}), row->isSeries(), row->title());
            open(u"ReorderChannelsScreen"_s, {{u"category"_s, row->title()}, {u"items"_s, QVariant::fromValue(items)}});
        });
    }
    if (!m_fromContext && m_deps.scheduler)
        attach();
}

// Clears the player hook only if this dashboard set one, so a hook from elsewhere is left in
// place.
MainDashboardModel::~MainDashboardModel()
{
    // Timers run on the scheduler with this object as context: they die with it. Waits in
    // flight check `m_shown` through their guards.
    m_shown = false;
    // A player closed after the dashboard went publishes nothing.
    if (m_hookSet && m_deps.setPlayerClosedHook)
        m_deps.setPlayerClosedHook({});
}

// Fills the dependencies from the engine's context once, then attaches and starts. Without a
// context or its user state nothing is attached and start() is not called.
void MainDashboardModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    CoreContext &core = context->core();
    m_deps.scheduler = &core.scheduler();
    m_deps.channels = &context->channels();
    m_deps.settings = &context->settings();
    m_deps.profile = &context->profile();
    m_deps.settingsBox = context->settingsBox();
    m_deps.navigation = context->navigator();
    m_deps.tvMode = context->tvMode();
    // A panel on a network of its own (no other route, no name lookup) is still online.
    QPointer<ChannelNotifier> channels(&context->channels());
    // This object owns the monitor, while m_deps.connectivity is a plain pointer to it, so given
    // and context dependencies are used the same way.
    m_ownedConnectivity = Connectivity::systemMonitor(core.plugins(), core.scheduler(), QStringLiteral("example.com"),
                                                      [channels] { return sourceAnswers(channels); });
    m_deps.connectivity = m_ownedConnectivity.get();
    CloudSyncService *cloud = &core.cloudSync();
    m_deps.pullFromCloud = [cloud] { return ignoreOutcome(cloud->pullFromCloud()); };
    m_deps.syncAutomatically = [cloud] { startDetached(cloud->syncAutomatically(), u"CloudSync: "_s); };
    m_deps.startRealtime = [cloud] { cloud->startRealtime(); };
    m_deps.startDownloads = [core = &core] { return startDownloadService(core); };
    m_deps.watchNext = &core.watchNext();
    m_deps.openBox = [core = &core](QString name) { return core->openBox(std::move(name)); };
    m_deps.setPlayerClosedHook = [core = &core](std::function<void()> hook) { core->setPlayerClosedHook(std::move(hook)); };
    m_deps.backdropUrl = [tmdb = &core.tmdb()](const QString &path) { return tmdb->buildImageUrl(path, u"w780"_s, u"backdrop"_s); };
    m_deps.matchTitle = [matcher = &core.nameMatcher()](QString name, QString type, std::optional<QString> year) {
        SmartNameMatcher::MatchOptions options;
        options.year = std::move(year);
        return matcher->match(std::move(name), std::move(type), std::move(options));
    };
    m_deps.tmdb = &core.tmdb();
    m_deps.ratings = &core.ratingIndex();
    m_deps.tmdbDetails = [tmdb = &core.tmdb()](qint64 id, QString type) { return tmdb->getDetails(id, std::move(type)); };
    m_deps.tmdbLogos = [tmdb = &core.tmdb()](qint64 id, QString type) { return tmdb->getLogos(id, std::move(type)); };
    m_deps.episodeStill = [stills = &core.episodeStills()](std::optional<TmdbContent> record,
                                                           M3UChannel episode) -> QCoro::Task<std::optional<QString>> {
        // The stills are warmed first, because stillFor() is a plain call that does not wait for
        // anything. An episode whose season and number cannot be told has no still.
        co_await stills->warmForChannel(record, episode);
        const auto numbers = EpisodeStillService::seasonEpisodeOf(episode);
        if (!numbers)
            co_return std::nullopt;
        co_return stills->stillFor(record, numbers->first, numbers->second, u"original"_s);
    };
    // Every screen plays through the launcher: one player at a time, never two from a double
    // press.
    m_deps.play = [launcher = QPointer<PlayerLauncher>(context->playerLauncher())](std::vector<M3UChannel> channels,
                                                                                   int index) {
        if (!launcher || channels.empty())
            return;
        const QList<M3UChannel> list(channels.begin(), channels.end());
        launcher->open(PlayerLauncher::pageProperties(list, index));
    };
    // The boxes open asynchronously; the dashboard works without them meanwhile.
    QPointer<MainDashboardModel> guard(this);
    // The coroutine takes its pointers as parameters, not captures: parameters are kept in the
    // coroutine's own frame, whereas captures would go with the temporary lambda at its first
    // wait.
    startDetached(
        [](QPointer<MainDashboardModel> self, CoreContext *core) -> QCoro::Task<void> {
            // The dashboard can close, and the context go with it, while a box opens: nothing
            // after an open may touch either once the dashboard is gone.
            auto playlists = co_await core->openBox(QString(Storage::Boxes::playlists.name));
            if (!self)
                co_return;
            auto history = co_await core->openBox(QString(Storage::Boxes::historyTs.name));
            if (!self)
                co_return;
            auto favorites = co_await core->openBox(QString(Storage::Boxes::favorites.name));
            if (!self)
                co_return;
            // The three boxes are set together after the last one opened. Until then
            // hasPlaylists() is false and no channel counts as watched, so layoutChanged makes the
            // view read the empty state's texts again.
            self->m_deps.playlists = playlists;
            self->m_deps.historyTimes = history;
            self->m_deps.favorites = favorites;
            emit self->layoutChanged();
        }(guard, &core),
        u"[MainDashboard] "_s);
    // Attaching comes first, so connectivity changes are already followed when start() asks for
    // the current state.
    attach();
    start();
}

// Connects whichever notifiers were given; each one is optional.
void MainDashboardModel::attach()
{
    if (m_deps.channels) {
        connect(m_deps.channels, &ChannelNotifier::stateChanged, this, &MainDashboardModel::catalogueChanged);
        // Seeded with the present value, so a background load already running at this point still
        // reports its end in catalogueChanged().
        m_wasBackgroundLoading = m_deps.channels->state().isBackgroundLoading;
        rebuildFavorites();
    }
    if (m_deps.profile)
        connect(m_deps.profile, &ProfileNotifier::stateChanged, this, &MainDashboardModel::layoutChanged);
    if (m_deps.settings)
        connect(m_deps.settings, &SettingsNotifier::stateChanged, this, &MainDashboardModel::layoutChanged);
    if (m_deps.connectivity) {
        connect(m_deps.connectivity, &Connectivity::Monitor::kindsChanged, this, [this](const QStringList &kinds) {
            startDetached(connectivityChanged(kinds), u"[MainDashboard] "_s);
        });
    }
}

// Runs once and needs a scheduler. The main tabs are warmed one after another at 400, 800 and 1200
// ms, which spreads their building out; a tab the user opened earlier is skipped by warmTab().
void MainDashboardModel::start()
{
    if (m_started || !m_deps.scheduler)
        return;
    m_started = true;
    Scheduler &scheduler = *m_deps.scheduler;
    const std::pair<qint64, QString> warmUp[] = {{400, Dashboard::kLiveTv}, {800, Dashboard::kMovies}, {1200, Dashboard::kSeries}};
    for (const auto &[ms, tab] : warmUp)
        scheduler.singleShot(ms, this, [this, tab] { warmTab(tab); });
    // Whatever changes what the body shows may end the wait.
    connect(this, &MainDashboardModel::layoutChanged, this, &MainDashboardModel::maybeDropCurtain);
    // The catalogue may already be ready, in which case no later signal is certain to come, so the
    // curtain is tested at once.
    maybeDropCurtain();
    startDetached(checkConnectivity(), u"[MainDashboard] "_s);
    if (m_deps.startRealtime)
        m_deps.startRealtime();
}

// Further frames do nothing. The flag is set before the task is launched, so a second frame during
// one of its waits cannot start another.
void MainDashboardModel::firstFrame()
{
    if (m_startTaskRan)
        return;
    m_startTaskRan = true;
    startDetached(runStartTask(), u"[MainDashboard] "_s);
}

// Tries the start's destinations in order: a launch link, the setup page on a first run, the last
// watched channel. The first that applies ends the task; if none does, the hero's details are
// fetched. Downloads and the TV home channel are started on the side and not waited for.
QCoro::Task<void> MainDashboardModel::runStartTask()
{
    m_startTaskRan = true;
    if (!isShown())
        co_return;
    if (m_deps.startDownloads)
        startDetached(m_deps.startDownloads(), u"[MainDashboard] DownloadService init: "_s);
    if (!m_deps.channels)
        co_return;
    QPointer<MainDashboardModel> guard(this);
    if (m_deps.tvMode) {
        if (m_deps.setPlayerClosedHook) {
            // The hook can fire long after this task ended, so it carries the weak pointer. Each
            // closed player publishes the home channel again, since playing may have changed the
            // history.
            m_deps.setPlayerClosedHook([guard] {
                if (guard && guard->isShown())
                    startDetached(guard->publishTvHomeChannel(), u"[MainDashboard] "_s);
            });
            m_hookSet = true;
        }
        startDetached(publishTvHomeChannel(), u"[MainDashboard] "_s);
    }
    if (m_deps.watchNext) {
        const std::optional<QString> link = co_await m_deps.watchNext->consumeLaunchUri();
        if (!guard)
            co_return;
        // A handled link ends the start, even if it opened nothing. An unusable one leaves this
        // false and the usual start goes on.
        bool handled = false;
        if (link && isShown())
            handled = co_await handleLaunchLink(*link);
        if (handled)
            co_return;
        if (!guard || !isShown())
            co_return;
    }
    // Read after the link's wait, so the decisions below see the catalogue as it is now.
    const ChannelState &state = m_deps.channels->state();
    const SettingsState *settings = m_deps.settings ? &m_deps.settings->state() : nullptr;
    // Missing settings count as empty addresses, so then an empty catalogue alone decides for the
    // setup page.
    if (Dashboard::isFirstRun(settings ? settings->m3uUrl : QString(), settings ? settings->xtreamServer : QString(), state)) {
        open(u"SetupScreen"_s, {{u"isAdding"_s, false}});
        co_return;
    }
    if (m_deps.settingsBox && m_deps.settingsBox->get(QString(Storage::Settings::startOnLastChannel.name)).toBool()) {
        const QString stored = m_deps.settingsBox->get(QString(Storage::Settings::lastLiveChannel.name)).toString();
        const QString profileId = m_deps.profile && m_deps.profile->state() ? m_deps.profile->state()->id : u"default"_s;
        // While the box is still opening this is null, the test below says no to each URL, and the
        // start goes on to the hero's details.
        const std::shared_ptr<Box> history = m_deps.historyTimes;
        const auto watched = [&](const QString &url) {
            return history && history->contains(HistoryKey::of(profileId, url));
        };
        if (const std::optional<M3UChannel> channel = Dashboard::lastChannelToPlay(stored, state, watched)) {
            if (m_deps.play)
                m_deps.play({*channel}, 0);
            co_return;
        }
    }
    startHeroDetails();
}

// Asks for the first hero item of the current tab only. It runs at the end of the start task and
// again whenever a background load finishes.
void MainDashboardModel::startHeroDetails()
{
    if (!m_deps.channels)
        return;
    const std::vector<CatalogItem> hero = Dashboard::heroItems(m_deps.channels->state(), m_currentTab);
    if (!hero.empty())
        startDetached(fetchHeroFullDetails(heroItemOf(hero.front())), u"[MainDashboard] "_s);
}

// Takes the texts out of the catalogue entry, so the long fetch that follows carries values and
// not a pointer into lists that may be replaced meanwhile.
MainDashboardModel::HeroItem MainDashboardModel::heroItemOf(const CatalogItem &item)
{
    HeroItem hero;
    if (const auto *channel = std::get_if<const M3UChannel *>(&item)) {
        hero.key = (*channel)->key();
        hero.name = (*channel)->name();
        hero.year = (*channel)->year();
    } else {
        const TVSeries *series = std::get<const TVSeries *>(item);
        hero.isSeries = true;
        // A series without an id is known by its name, and that same key is used for the cache and
        // the published records.
        hero.key = series->seriesId() ? *series->seriesId() : series->name();
        hero.name = series->name();
        hero.year = series->year();
    }
    return hero;
}

// Completes one hero item's title record with logos and an overview. The record is looked for in
// the cache, then among the published ones, then by matching the name; only an incomplete one
// leads to a details request. The result goes to the cache first and then to the catalogue.
QCoro::Task<void> MainDashboardModel::fetchHeroFullDetails(HeroItem item)
{
    if (!m_deps.channels || !m_deps.tmdbDetails)
        co_return;
    QPointer<MainDashboardModel> guard(this);
    const QString type = item.isSeries ? u"tv"_s : u"movie"_s;
    std::shared_ptr<Box> cache = co_await box(m_deps.tmdbCache, QString(Storage::Boxes::tmdbCache.name));
    if (!guard)
        co_return;
    std::optional<TmdbContent> record;
    if (cache) {
        const QCborValue stored = cache->get(item.key);
        try {
            if (stored.isMap())
                record = TmdbContent::fromJson(stored.toMap());
        } catch (const std::exception &) {
            record.reset(); // an entry that does not read counts as none
        }
    }
    // An unreadable or absent cache entry falls back to the record already published under the
    // same key.
    if (!record) {
        if (const TmdbMap &mapped = m_deps.channels->state().tmdbDataMapped; mapped && mapped->contains(item.key))
            record = mapped->value(item.key);
    }
    const auto hasLogos = [](const TmdbContent &r) { return r.logos() && !r.logos()->isEmpty(); };
    const auto overviewLength = [](const TmdbContent &r) { return r.overview() ? r.overview()->size() : 0; };
    // Logos and more than 10 characters of overview are enough to stop. With logos and 8
    // characters the code goes on, but unless the record is a placeholder and gets matched anew,
    // the later test (more than 0) ends it.
    if (record && hasLogos(*record) && overviewLength(*record) > 10)
        co_return;
    // The movie page stores a placeholder (its id the key's hash, the playlist's plot as
    // overview) when a download starts without TMDB data: such a record is matched anew.
    if ((!record || record->id() == qint64(StringHash::hash30(item.key))) && m_deps.matchTitle) {
        QCoro::Task<std::optional<TmdbContent>> matching = m_deps.matchTitle(item.name, type, item.year);
        std::optional<TmdbContent> matched = co_await std::move(matching);
        if (!guard)
            co_return;
        if (matched)
            record = std::move(matched);
    }
    if (!record || (hasLogos(*record) && overviewLength(*record) > 0))
        co_return;
    // The id is kept apart because the record found so far is not used again: the fetched details
    // take its place.
    const qint64 id = record->id();
    QString failure;
    // Any exception in here, one from the cache write included, skips the publishing below it and
    // ends as a log line, so the detached task does not fail.
    try {
        QCoro::Task<std::optional<TmdbContent>> fetching = m_deps.tmdbDetails(id, type);
        std::optional<TmdbContent> full = co_await std::move(fetching);
        if (!guard || !full || !isShown())
            co_return;
        // Logos are requested separately only when the details came without them. An empty answer
        // leaves the details as they are, and they are still stored.
        if (!hasLogos(*full) && m_deps.tmdbLogos) {
            QCoro::Task<QList<TmdbImage>> asking = m_deps.tmdbLogos(id, type);
            QList<TmdbImage> logos = co_await std::move(asking);
            if (!guard)
                co_return;
            if (!logos.isEmpty()) {
                TmdbContent::Changes changes;
                changes.logos = std::move(logos);
                full = full->copyWith(std::move(changes));
            }
        }
        if (cache) {
            QCoro::Task<void> storing = cache->put(item.key, full->toJson());
            co_await std::move(storing);
            // The write is a wait like the others; the notifier is read through this object, so
            // the guard comes first.
            if (!guard)
                co_return;
        }
        m_deps.channels->updateTmdbData(item.key, *full);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = u"unknown error"_s;
    }
    if (!failure.isEmpty())
        logLine(u"Hero TMDB Update Error: "_s + failure);
}

// Without a profile the id is the word default, the same fallback the start task uses for its
// history keys.
QString MainDashboardModel::profileId() const
{
    return m_deps.profile && m_deps.profile->state() ? m_deps.profile->state()->id : u"default"_s;
}

// Polls until the catalogue has loaded, the limit is reached or the dashboard goes. The result
// says whether the dashboard is still shown, not whether loading finished. With a limit of 250 and
// a step of 100 it sleeps at 0, 100 and 200, so it can wait 300 ms in all.
QCoro::Task<bool> MainDashboardModel::waitForCatalogue(qint64 limitMs, qint64 stepMs)
{
    QPointer<MainDashboardModel> guard(this);
    // The guard stands first in the condition because it is evaluated again after each sleep,
    // before any member is read.
    for (qint64 waited = 0; guard && isShown() && m_deps.channels && m_deps.channels->state().isLoading
                            && waited < limitMs && m_deps.scheduler;
         waited += stepMs)
        co_await m_deps.scheduler->sleep(stepMs);
    co_return guard && isShown();
}

// A box that was handed in wins over opening one. With neither a box nor an opener the result is
// null, which callers have to allow for.
QCoro::Task<std::shared_ptr<Box>> MainDashboardModel::box(std::shared_ptr<Box> given, QString name)
{
    if (given || !m_deps.openBox)
        co_return given;
    co_return co_await m_deps.openBox(std::move(name));
}

// Returns true when the start should stop here and false when it should go on as if there had been
// no link. A play link is checked against the stored history entry first, so one without a key or
// with an unknown key falls back to the usual start without waiting for the catalogue.
QCoro::Task<bool> MainDashboardModel::handleLaunchLink(QString text)
{
    const std::optional<LaunchLink::Link> link = LaunchLink::parse(text);
    if (!link || !m_deps.channels)
        co_return false;
    QPointer<MainDashboardModel> guard(this);
    std::shared_ptr<Box> meta;
    bool waitForCatalogue = link->kind != LaunchLink::Kind::play;
    if (link->kind == LaunchLink::Kind::play) {
        if (!link->key)
            co_return false;
        meta = co_await box(m_deps.historyMeta, QString(Storage::Boxes::historyMeta.name));
        if (!guard)
            co_return false;
        const QCborValue entry = meta ? meta->get(*link->key) : QCborValue();
        if (!entry.isMap())
            co_return false;
        // Only an episode needs the catalogue's seasons; a movie is checked against what is
        // published now.
        waitForCatalogue = entry.toMap().value(u"type"_s).toInteger() == qint64(StreamType::series);
    } else if (link->kind == LaunchLink::Kind::search && (!link->q || link->q->isEmpty())) {
        // A search without words counts as handled: no page opens, and the remaining start steps
        // are skipped too.
        co_return true;
    }
    bool shown = true;
    // The local flag has the same name as the method, so the call needs this-> to reach it.
    if (waitForCatalogue)
        shown = co_await this->waitForCatalogue(kLinkCatalogueWaitMs, kLinkCatalogueStepMs);
    // With the dashboard gone or hidden there is nothing to open, and true keeps the caller from
    // trying the other start steps.
    if (!guard || !shown || !isShown())
        co_return true;
    co_return openLaunchTarget(*link, meta);
}

// Resolves the link against the catalogue, the settings' credentials and the history entry, then
// opens the matching page or the player. It does not wait anywhere, so nothing can change between
// resolving and opening.
bool MainDashboardModel::openLaunchTarget(const LaunchLink::Link &link, const std::shared_ptr<Box> &meta)
{
    // A local copy of the state: the resolver gets its address, so it must live until the target
    // has been opened.
    const ChannelState state = m_deps.channels->state();
    const std::shared_ptr<const SeriesNameIndex> index = SeriesNameIndex::build(state.allSeries);
    LaunchTarget::Input input;
    input.state = &state;
    input.seriesIndex = index.get();
    input.profileId = profileId();
    if (m_deps.settings) {
        const SettingsState &s = m_deps.settings->state();
        input.credentials = {s.xtreamServer, s.xtreamUsername, s.xtreamPassword};
    }
    // Links other than play arrive without a history box; they get an empty value instead of a
    // null access.
    input.historyEntry = [meta](const QString &key) { return meta ? meta->get(key) : QCborValue(); };
    const LaunchTarget::Target target = LaunchTarget::resolve(link, input);
    switch (target.kind) {
    case LaunchTarget::Kind::none:
        return false;
    // Nothing is opened, yet the link counts as handled, unlike the case above it.
    case LaunchTarget::Kind::ended:
        return true;
    case LaunchTarget::Kind::movieDetail:
        open(u"MovieDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(*target.movie))}});
        return true;
    case LaunchTarget::Kind::seriesDetail:
        open(u"SeriesDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(*target.series))}});
        return true;
    case LaunchTarget::Kind::search:
        open(u"SearchScreen"_s, {{u"initialQuery"_s, target.query}});
        return true;
    case LaunchTarget::Kind::play:
        if (m_deps.play)
            m_deps.play(std::vector<M3UChannel>(target.channels.begin(), target.channels.end()), target.index);
        return true;
    }
    return false;
}

// Gathers history, settings and catalogue into the programs of the TV home channel and publishes
// them. It runs at the start and after a player closes. If the catalogue is still loading when the
// wait ends, it goes on with what is there.
QCoro::Task<void> MainDashboardModel::publishTvHomeChannel()
{
    if (!m_deps.channels || !m_deps.watchNext)
        co_return;
    QPointer<MainDashboardModel> guard(this);
    const bool shown = co_await waitForCatalogue(kHomeChannelWaitMs, kHomeChannelStepMs);
    if (!shown)
        co_return;
    // Each box may open on a worker: the dashboard (and the context that opens boxes) can be
    // gone when it resumes, so it is checked after every wait before its members are read.
    std::shared_ptr<Box> history = co_await box(m_deps.history, QString(Storage::Boxes::history.name));
    if (!guard)
        co_return;
    std::shared_ptr<Box> meta = co_await box(m_deps.historyMeta, QString(Storage::Boxes::historyMeta.name));
    if (!guard)
        co_return;
    std::shared_ptr<Box> stamps = co_await box(m_deps.historyTimes, QString(Storage::Boxes::historyTs.name));
    if (!guard)
        co_return;
    std::shared_ptr<Box> durations = co_await box(m_deps.durations, QString(Storage::Boxes::durations.name));
    if (!guard || !isShown())
        co_return;
    HomeChannel::Sources sources;
    // The state is read after the last box has opened, so the build starts from the newest
    // catalogue.
    sources.state = m_deps.channels->state();
    sources.seriesIndex = SeriesNameIndex::build(sources.state.allSeries);
    sources.boxes = {history.get(), meta.get(), stamps.get(), durations.get()};
    sources.profileId = profileId();
    if (m_deps.settings) {
        const SettingsState &s = m_deps.settings->state();
        sources.credentials = {s.xtreamServer, s.xtreamUsername, s.xtreamPassword};
    }
    sources.backdropUrl = m_deps.backdropUrl;
    sources.episodeStill = m_deps.episodeStill;
    sources.episodeLabel = [](int season, int episode) { return l10n().seasonEpisode(season, episode); };
    WatchNextService *watchNext = m_deps.watchNext;
    // The boxes stay alive in this frame while the build reads them.
    const QCborArray programs = co_await HomeChannel::build(std::move(sources));
    // The service is used only while the dashboard is still there, and an empty build publishes
    // nothing.
    if (guard && !programs.isEmpty())
        co_await watchNext->publishHomeChannel(programs);
}

QStringList MainDashboardModel::mainTabs() const
{
    return Dashboard::mainTabs();
}

// The bottom bar has entries for the main tabs only, so on favourites or downloads it marks home
// as selected.
QString MainDashboardModel::bottomSelected() const
{
    return Dashboard::isMainTab(m_currentTab) ? m_currentTab : Dashboard::kHome;
}

QString MainDashboardModel::tabLabel(const QString &id)
{
    return Dashboard::tabLabel(id);
}

// Switching to the same tab sends no signals. A main tab is warmed before currentTabChanged goes
// out, so its page is already on the warm list when the view reacts.
void MainDashboardModel::setTab(const QString &id)
{
    if (m_currentTab == id)
        return;
    m_currentTab = id;
    if (Dashboard::isMainTab(id))
        warmTab(id);
    emit currentTabChanged();
    emit layoutChanged();
}

// Settings is a page of its own and not a tab body: it opens on top and the current tab stays as
// it was.
void MainDashboardModel::selectTab(const QString &id)
{
    if (id == Dashboard::kSettings) {
        openSettings();
        return;
    }
    setTab(id);
}

// From any other tab this returns to home; only a press on home itself asks to leave the app.
void MainDashboardModel::back()
{
    if (m_currentTab != Dashboard::kHome) {
        setTab(Dashboard::kHome);
        return;
    }
    emit exitRequested();
}

// Adds a main tab to the warm list once. Repeated calls, other ids and calls after the dashboard
// was hidden change nothing, so the timers and setTab() may overlap freely.
void MainDashboardModel::warmTab(const QString &id)
{
    if (!isShown() || !Dashboard::isMainTab(id) || m_warmTabs.contains(id))
        return;
    m_warmTabs.append(id);
    emit warmTabsChanged();
}

void MainDashboardModel::setWindowWidth(double width)
{
    if (qFuzzyCompare(m_width, width))
        return;
    m_width = width;
    emit layoutChanged();
}

void MainDashboardModel::setWindowHeight(double height)
{
    if (qFuzzyCompare(m_height, height))
        return;
    m_height = height;
    emit layoutChanged();
}

void MainDashboardModel::setTvMode(bool tv)
{
    if (m_deps.tvMode == tv)
        return;
    m_deps.tvMode = tv;
    emit layoutChanged();
}

namespace {
// Collects the window, mode, network and catalogue values the rules need. The getters below call
// it on each read and nothing is kept, so they agree with the present state. Without a notifier it
// reports neither loading nor data.
Dashboard::Chrome chromeOf(const MainDashboardModel &model, const ChannelNotifier *channels)
{
    Dashboard::ChromeInput in;
    in.width = model.windowWidth();
    in.windowClass = WindowInfo::classify(QSizeF(model.windowWidth(), model.windowHeight()));
    in.tvMode = model.tvMode();
    in.online = model.isOnline();
    if (channels) {
        const ChannelState &state = channels->state();
        in.loading = state.isLoading;
        // Channels or series alone are enough to count as data.
        in.hasData = !state.allChannels->empty() || !state.allSeries->empty();
    }
    in.tab = model.currentTab();
    return Dashboard::chromeFor(in);
}
} // namespace

// maybeDropCurtain() compares this text with the word loading, so renaming that value would affect
// the curtain as well as the view.
QString MainDashboardModel::body() const
{
    switch (chromeOf(*this, m_deps.channels).body) {
    case Dashboard::Body::loading: return u"loading"_s;
    case Dashboard::Body::empty: return u"empty"_s;
    case Dashboard::Body::content: break;
    }
    return u"content"_s;
}

QString MainDashboardModel::topBar() const
{
    return nameOf(chromeOf(*this, m_deps.channels).top);
}

QString MainDashboardModel::bottomBar() const
{
    switch (chromeOf(*this, m_deps.channels).bottom) {
    case Dashboard::BottomBar::glass: return u"glass"_s;
    case Dashboard::BottomBar::banner: return u"banner"_s;
    case Dashboard::BottomBar::none: break;
    }
    return u"none"_s;
}

int MainDashboardModel::contentTopInset() const
{
    return chromeOf(*this, m_deps.channels).contentTopInset;
}

// Uses the scheduler's clock, not the system's directly, so a given scheduler also decides the
// hour; without one the greeting is empty.
QString MainDashboardModel::greeting() const
{
    if (!m_deps.scheduler)
        return {};
    return Dashboard::greetingFor(m_deps.scheduler->clock().nowLocal().time().hour());
}

QString MainDashboardModel::profileName() const
{
    return m_deps.profile && m_deps.profile->state() ? m_deps.profile->state()->name : QString();
}

// An empty message from the catalogue is replaced by the general preparing text.
QString MainDashboardModel::loadingMessage() const
{
    const QString message = m_deps.channels ? m_deps.channels->state().loadingMessage : QString();
    return message.isEmpty() ? l10n().preparingContent() : message;
}

// False for an empty box and also while the box is still opening, so the empty view then offers to
// add a playlist.
bool MainDashboardModel::hasPlaylists() const
{
    return m_deps.playlists && !m_deps.playlists->isEmpty();
}

// Without a playlist the title invites the user to add one. With one, the catalogue's own error is
// shown if it has text, otherwise the general text for missing content.
QString MainDashboardModel::emptyTitle() const
{
    if (!hasPlaylists())
        return l10n().addPlaylist();
    const std::optional<QString> error = m_deps.channels ? m_deps.channels->state().errorMessage : std::nullopt;
    return error && !error->isEmpty() ? *error : l10n().contentNotFound();
}

QString MainDashboardModel::emptyLine() const
{
    return hasPlaylists() ? l10n().checkPlaylistUrlOrInternet() : l10n().addPlaylistToStart();
}

bool MainDashboardModel::hasFavorites() const
{
    return m_favoriteMovies->total() + m_favoriteSeries->total() + m_favoriteLive->total() > 0;
}

// Copies the box's entries into plain pairs, in the order of its keys, because the rule falls back
// to the first match and then to the first key. A box that has not opened yet gives no id.
std::optional<QString> MainDashboardModel::activePlaylistId() const
{
    if (!m_deps.playlists)
        return std::nullopt;
    QList<QPair<QString, QCborValue>> entries;
    for (const QString &key : m_deps.playlists->keys())
        entries.append({key, m_deps.playlists->get(key)});
    Dashboard::PlaylistSource source;
    if (m_deps.settings) {
        const SettingsState &s = m_deps.settings->state();
        source = {s.loginType, s.m3uUrl, s.xtreamServer, s.xtreamUsername};
    }
    std::optional<QString> profilePlaylist;
    if (m_deps.profile && m_deps.profile->state())
        profilePlaylist = m_deps.profile->state()->playlistId;
    return Dashboard::activePlaylistId(entries, profilePlaylist, source);
}

// Looks for the file in the compiled-in resources, area by area in name order, and returns the
// first hit as a qrc address. SearchScreen found in an area named search gives
// screens/search/SearchScreen.qml. A name without a file gives the ScreenNotReady page, so a
// caller gets a loadable address either way.
QString MainDashboardModel::pageUrl(const QString &name)
{
    // A screen's page is screens/<area>/<Name>.qml; the areas are the folders of screens/.
    const QString root = u":/qt/qml/Tivalo/screens/"_s;
    const QString file = name + u".qml"_s;
    for (const QString &area : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QFile::exists(root + area + u'/' + file))
            return kPageRoot + area + u'/' + file;
    }
    return kPageRoot + u"dashboard/ScreenNotReady.qml"_s;
}

void MainDashboardModel::open(const QString &page, const QVariantMap &properties)
{
    if (!m_deps.navigation)
        return;
    const QString url = pageUrl(page);
    // The fallback page receives the requested name and none of the properties, which were meant
    // for a different screen.
    m_deps.navigation->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, page}} : properties);
}

void MainDashboardModel::openSettings()
{
    open(m_deps.tvMode ? u"TvSettingsScreen"_s : u"SettingsScreen"_s);
}

// Must choose between the TV and the normal page just as openSettings() does; otherwise the page
// made ready is not the one that opens.
void MainDashboardModel::prepareSettings()
{
    if (m_deps.navigation)
        m_deps.navigation->prepare(pageUrl(m_deps.tvMode ? u"TvSettingsScreen"_s : u"SettingsScreen"_s));
}

void MainDashboardModel::prepareDetailPages()
{
    if (!m_deps.navigation)
        return;
    m_deps.navigation->prepare(pageUrl(u"MovieDetailScreen"_s));
    m_deps.navigation->prepare(pageUrl(u"SeriesDetailScreen"_s));
}

void MainDashboardModel::openSearch()
{
    open(u"SearchScreen"_s);
}

void MainDashboardModel::openProfiles()
{
    open(u"ProfileSelectionScreen"_s, {{u"isEditMode"_s, false}});
}

// The editor opens in its non-adding mode. Without playlists, or without an id to choose, it gets
// no editId.
void MainDashboardModel::openPlaylistEditor()
{
    QVariantMap properties{{u"isAdding"_s, false}};
    if (hasPlaylists()) {
        if (const std::optional<QString> id = activePlaylistId())
            properties.insert(u"editId"_s, *id);
    }
    open(u"SetupScreen"_s, properties);
}

void MainDashboardModel::tryAgain()
{
    startDetached(runTryAgain(), u"[MainDashboard] "_s);
}

// Pulls from the cloud first, so that the refresh can use what came in, and limits that wait to
// kCloudPullLimitMs.
QCoro::Task<void> MainDashboardModel::runTryAgain()
{
    QPointer<MainDashboardModel> guard(this);
    if (m_deps.pullFromCloud && m_deps.scheduler) {
        // A failed or slow pull is ignored; the refresh runs all the same.
        QCoro::Task<void> pull = m_deps.pullFromCloud();
        co_await runWithin(*m_deps.scheduler, kCloudPullLimitMs, std::move(pull));
    }
    // The pull may have taken its full limit, so the dashboard is checked again before the
    // notifier is read.
    if (!guard || !isShown() || !m_deps.channels)
        co_return;
    co_await m_deps.channels->forceRefresh();
}

// A series or a movie opens its detail page. Any other channel starts the player with the whole
// row, so the user can move on to its neighbours.
void MainDashboardModel::openRow(PosterRowModel *row, int index)
{
    const std::vector<CatalogItem> &items = row->items();
    if (index < 0 || size_t(index) >= items.size())
        return;
    const CatalogItem &item = items[size_t(index)];
    if (const auto *series = std::get_if<const TVSeries *>(&item)) {
        open(u"SeriesDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(**series))}});
        return;
    }
    const M3UChannel *channel = std::get<const M3UChannel *>(item);
    if (channel->type() == StreamType::movie) {
        open(u"MovieDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(*channel))}});
        return;
    }
    std::vector<M3UChannel> channels;
    channels.reserve(items.size());
    for (const CatalogItem &entry : items) {
        // Series are left out of the list while the index stays the row's own. The two agree
        // because the live row is filled with channels only; a mixed row would shift the position.
        if (const auto *c = std::get_if<const M3UChannel *>(&entry))
            channels.push_back(**c);
    }
    if (m_deps.play)
        m_deps.play(std::move(channels), index);
}

// Reacts to a box changed from elsewhere. Settings are read again at once, while sort orders and
// favourites lead to a delayed catalogue refresh; rebuilt is sent for any box name.
void MainDashboardModel::remoteChange(const QString &boxName)
{
    if (!isShown())
        return;
    if (boxName == Storage::Boxes::settings.name) {
        if (m_deps.settings)
            m_deps.settings->invalidate();
    } else if ((boxName == Storage::Boxes::sortOrders.name || boxName == Storage::Boxes::favorites.name) && m_deps.scheduler) {
        // Each further change restarts the delay, so a burst of changes ends in a single refresh.
        // Zero means that no timer is pending.
        if (m_remoteRefreshTimer)
            m_deps.scheduler->cancel(m_remoteRefreshTimer);
        m_remoteRefreshTimer = m_deps.scheduler->singleShot(kRemoteRefreshDelayMs, this, [this] {
            // Cleared before the work, so a later change does not try to cancel a timer that has
            // already run.
            m_remoteRefreshTimer = 0;
            if (!isShown())
                return;
            // A refresh function that was given takes the place of the notifier's own.
            if (m_deps.refreshCatalogue)
                m_deps.refreshCatalogue();
            else if (m_deps.channels)
                startDetached(m_deps.channels->refresh(), u"[MainDashboard] "_s);
        });
    }
    emit rebuilt();
}

// Watches for the moment a background load ends: only the step from loading to not loading shows
// the message and fetches the hero's details again. Other state changes pass without either.
void MainDashboardModel::catalogueChanged()
{
    const ChannelState &state = m_deps.channels->state();
    if (m_wasBackgroundLoading && !state.isBackgroundLoading) {
        emit toastSuccess(l10n().success(), l10n().playlistUpdated());
        startHeroDetails();
    }
    m_wasBackgroundLoading = state.isBackgroundLoading;
    // The rows are rebuilt only when the favourites list differs from the one they were made from,
    // since this signal also comes for unrelated changes.
    if (m_favoriteSource != state.favoriteItems)
        rebuildFavorites();
    emit layoutChanged();
}

// Sorts the favourites into movies, series and live channels in one pass, keeping their order
// within each row. The list itself goes along as the rows' owner, because the items are pointers.
void MainDashboardModel::rebuildFavorites()
{
    const ChannelState &state = m_deps.channels->state();
    m_favoriteSource = state.favoriteItems;
    std::vector<CatalogItem> movies, series, live;
    for (const CatalogItem &item : *state.favoriteItems) {
        if (const auto *channel = std::get_if<const M3UChannel *>(&item)) {
            if ((*channel)->type() == StreamType::movie)
                movies.push_back(item);
            else if ((*channel)->type() == StreamType::live)
                live.push_back(item);
            // an episode stored as a favourite belongs to no row
        } else {
            series.push_back(item);
        }
    }
    m_favoriteMovies->setItems(l10n().favoriteMovies(), false, std::move(movies), state.favoriteItems);
    m_favoriteSeries->setItems(l10n().favoriteSeries(), true, std::move(series), state.favoriteItems);
    m_favoriteLive->setItems(l10n().favoriteLiveTv(), false, std::move(live), state.favoriteItems);
    // The records are read once, when the rows are built.
    for (PosterRowModel *row : {m_favoriteMovies, m_favoriteSeries, m_favoriteLive})
        row->setArtwork({m_deps.tmdb, m_deps.ratings, state.tmdbDataMapped});
    emit favoritesChanged();
}

// Asks for the present network state once at the start. Both steps can wait, so the guard is
// tested after each.
QCoro::Task<void> MainDashboardModel::checkConnectivity()
{
    if (!m_deps.connectivity)
        co_return;
    QPointer<MainDashboardModel> guard(this);
    const QStringList kinds = co_await m_deps.connectivity->currentKinds();
    if (!guard)
        co_return;
    const bool online = co_await Connectivity::isOnline(*m_deps.connectivity, kinds);
    if (!guard || !isShown())
        co_return;
    // Passing false marks this as the first check and not a change, so an online result here does
    // not move the user off the downloads tab.
    applyOnline(online, false);
}

// Works out whether the reported networks really mean online, then applies it if it differs from
// the last known state. A repeated report of the same state triggers no second sync.
QCoro::Task<void> MainDashboardModel::connectivityChanged(QStringList kinds)
{
    if (!m_deps.connectivity)
        co_return;
    QPointer<MainDashboardModel> guard(this);
    Connectivity::Monitor *monitor = m_deps.connectivity;
    // Copied before the wait, so it can still be called when the dashboard is gone by the time the
    // answer comes.
    const std::function<void()> sync = m_deps.syncAutomatically;
    const bool online = co_await Connectivity::isOnline(*monitor, kinds);
    if (!guard) {
        // Back online after the dashboard closed: the cloud still catches up.
        if (online && sync)
            sync();
        co_return;
    }
    if (online == m_online)
        co_return;
    if (isShown())
        applyOnline(online, true);
    if (online && sync)
        sync();
}

// Going offline moves the user to downloads and notes that this was forced. On movies when the
// network drops, the user lands on downloads, and on home once it returns. Someone already on
// downloads is not marked by this and stays there.
void MainDashboardModel::applyOnline(bool online, bool fromChange)
{
    const bool changed = m_online != online;
    // Stored before any tab switch, because setTab() sends layoutChanged and the bars are then
    // worked out from this value.
    m_online = online;
    if (!online) {
        if (m_currentTab != Dashboard::kDownloads) {
            m_offlineForcedDownloads = true;
            setTab(Dashboard::kDownloads);
        }
    } else if (fromChange && m_offlineForcedDownloads && m_currentTab == Dashboard::kDownloads) {
        m_offlineForcedDownloads = false;
        setTab(Dashboard::kHome);
    }
    if (changed)
        emit onlineChanged();
    // Sent even when nothing changed, so the first check also gives the curtain a chance to lift.
    emit layoutChanged();
}

// Runs on each layoutChanged, but the lift happens once: after it the first condition returns at
// once, and a later reload does not bring the curtain back from here.
void MainDashboardModel::maybeDropCurtain()
{
    // The curtain covers only the wait for the catalogue's own rows (or its error, or its
    // empty view): trending rows and their posters fill in when they arrive, and a build
    // without a title service has none to wait for.
    if (!m_curtainVisible || !isShown() || body() == u"loading"_s)
        return;
    m_curtainVisible = false;
    logLine(u"Dashboard: curtain lifted %1 ms after opening"_s.arg(m_sinceMade.elapsed()));
    emit curtainChanged();
}

// The second step of the curtain's end: the lift starts the fade, and this call reports it
// finished. It is ignored while the curtain is still up, and a repeated call sends no second
// signal.
void MainDashboardModel::curtainFaded()
{
    if (m_curtainVisible || m_curtainRemoved || !isShown())
        return;
    m_curtainRemoved = true;
    emit curtainChanged();
}
