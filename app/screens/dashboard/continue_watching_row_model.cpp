/*
 * Builds a row of cards from four history boxes and the catalogue, and plays, opens or removes
 * what a card stands for. Changes in the boxes, the profile, the settings or the series list lead
 * to one refresh(), which collects the entries again, resets the model only if they differ and
 * starts look-ups for pictures. Playing first searches the catalogue in memory for the episode's
 * list; failing that, an Xtream login allows the provider to be asked, and the seasons it returns
 * stay in m_fetched for later searches. Coroutines hold a guard, as the model may be gone when
 * they resume.
 */
#include "screens/dashboard/continue_watching_row_model.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/home/continue_watching_art.h"
#include "catalogue/home/episode_still_service.h"
#include "catalogue/xtream/xtream_codes_service.h"
#include "catalogue/xtream/xtream_title_info.h"
#include "catalogue/search/series_name_index.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/image_file_cache.h"
#include "metadata/metadata_resolver.h"
#include "platform/async/async.h"
#include "platform/async/time_limit.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "ui/catalog_ref.h"
#include "playback/pending_channel_list.h"
#include "playback/watch_next_service.h"
#include "profiles/profile_provider.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"

#include <QPointer>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Handed to episodeDisplayTitle() as its formatter, so season and episode numbers appear in the
// wording of the app's language.
QString cardEpisodeLabel(int season, int episode)
{
    return l10n().seasonEpisode(season, episode);
}

// Opens the boxes one after another and hands them over together, in the order history,
// historyMeta, historyTs, durations. The callback unpacks them by position, so both orders must
// agree. The model is checked after each wait, so `done` runs only while it exists.
QCoro::Task<void> openHistoryBoxes(QPointer<ContinueWatchingRowModel> self, CoreContext *core,
                            std::function<void(std::array<std::shared_ptr<Box>, 4>)> done)
{
    std::array<std::shared_ptr<Box>, 4> boxes;
    const std::array<QString, 4> names{QString(Storage::Boxes::history.name), QString(Storage::Boxes::historyMeta.name),
                                       QString(Storage::Boxes::historyTs.name), QString(Storage::Boxes::durations.name)};
    for (size_t i = 0; i < boxes.size(); ++i) {
        boxes[i] = co_await core->openBox(names[i]);
        if (!self)
            co_return;
    }
    done(std::move(boxes));
}

// A list of one, built outside the coroutines (g++ 12 cannot keep an initializer list's
// array in a coroutine frame).
QList<M3UChannel> singleChannel(const M3UChannel &channel)
{
    QList<M3UChannel> list;
    list.append(channel);
    return list;
}

// Kept out of the coroutine: g++ 12 cannot hold the literals' temporaries in its frame.
void logOpen(const M3UChannel &channel, bool finished, const std::optional<EpisodeListPosition> &local,
             const QString &loginType)
{
    const QString count = local ? QString::number(local->channels.size()) + u" bölüm"_s : u"yok"_s;
    logLine(u"DevamEt: aç %1 finished=%2 local=%3 loginType=%4"_s.arg(channel.name(), finished ? u"true"_s : u"false"_s,
                                                                       count, loginType));
}

// The candidates are copied: the catalogue may be replaced while the provider answers.
std::vector<TVSeries> remoteCandidates(const SeriesNameIndex &index, const M3UChannel &channel,
                                       const ContinueWatchingArt::FetchedSeasons *fetched)
{
    std::vector<TVSeries> out;
    for (const TVSeries *series : ContinueWatchingArt::findSeriesCandidates(index, channel, fetched)) {
        // Each candidate may cost a request to the provider, hence the limit. Series without an id
        // cannot be asked for; they are passed over and do not count towards it.
        if (int(out.size()) >= ContinueWatchingRowModel::kRemoteCandidates)
            break;
        if (series->seriesId() && !series->seriesId()->isEmpty())
            out.push_back(*series);
    }
    return out;
}

void logCandidates(const M3UChannel &channel, size_t count)
{
    logLine(u"DevamEt: uzak çözüm — %1 aday (grup=\"%2\", sid=%3)"_s.arg(count).arg(channel.group(),
                                                                               channel.streamId().value_or(QString())));
}

void logResolved(const std::optional<EpisodeListPosition> &found)
{
    logLine(u"DevamEt: çözüldü %1 bölüm, indeks %2"_s.arg(found ? QString::number(found->channels.size()) : QString(),
                                                         found ? QString::number(found->index) : QString()));
}

// For season 3 with `withNext`, asks for seasons 3 and 4. A QCoro coroutine starts running when it
// is called, so both requests can be under way before the first is awaited.
QCoro::Task<void> ensureSeasonStills(std::function<QCoro::Task<void>(std::optional<TmdbContent>, int)> ensure,
                                     std::optional<TmdbContent> record, int season, bool withNext)
{
    QCoro::Task<void> first = ensure(record, season);
    if (!withNext) {
        co_await std::move(first);
        co_return;
    }
    QCoro::Task<void> next = ensure(record, season + 1);
    co_await std::move(first);
    co_await std::move(next);
}

// Takes the function and the id by value, so the coroutine's frame owns both for as long as the
// request runs.
QCoro::Task<QCborMap> askSeriesInfo(std::function<QCoro::Task<QCborMap>(QString)> seriesInfo, QString seriesId)
{
    co_return co_await seriesInfo(std::move(seriesId));
}

} // namespace

ContinueWatchingRowModel::ContinueWatchingRowModel(QObject *parent) : ContinueWatchingRowModel(Dependencies{}, parent)
{
    // Set once the delegated constructor has finished; componentComplete() is then the one to fill
    // the dependencies and attach.
    m_fromContext = true;
}

ContinueWatchingRowModel::ContinueWatchingRowModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(dependencies))
{
    // Dependencies given by the caller are ready for use, so listening and the first collection
    // start at once.
    if (!m_fromContext && m_deps.channels)
        attach();
}

ContinueWatchingRowModel::~ContinueWatchingRowModel() = default;

void ContinueWatchingRowModel::componentComplete()
{
    if (!m_fromContext)
        return;
    // Cleared so that a second call would not wire everything again.
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    // Without a user's state nothing is connected and nothing is collected.
    if (!context || !context->hasUserState())
        return;
    CoreContext &core = context->core();
    m_deps.channels = &context->channels();
    m_deps.profile = &context->profile();
    m_deps.settings = &context->settings();
    m_deps.scheduler = &core.scheduler();
    m_deps.art = &core.continueWatchingArt();
    m_tvMode = context->tvMode();
    // The launcher is not owned here and may go before a card is played, so it is held through a
    // guarded pointer and tested at each call.
    m_deps.play = [launcher = QPointer<PlayerLauncher>(context->playerLauncher())](QList<M3UChannel> channels,
                                                                                   int index) -> QCoro::Task<void> {
        if (!launcher || channels.isEmpty())
            co_return;
        co_await launcher->push(PlayerLauncher::pageProperties(channels, index));
    };
    m_deps.playWhileResolving = [launcher = QPointer<PlayerLauncher>(context->playerLauncher())](
                                    QList<M3UChannel> channels, int index,
                                    QCoro::Task<std::optional<QList<M3UChannel>>> fuller) -> QCoro::Task<void> {
        if (!launcher || channels.isEmpty())
            co_return;
        // The carrier lives with the launcher until the player has left; the page takes the
        // list's result as it starts.
        QPointer<PendingChannelList> pending = new PendingChannelList(std::move(fuller), launcher);
        co_await launcher->push(PlayerLauncher::pageProperties(channels, index, {}, pending));
        // The launcher is the carrier's parent and may have deleted it while push() was awaited;
        // the guarded pointer is then null.
        if (pending)
            pending->deleteLater();
    };
    m_deps.open = [navigation = context->navigator()](const QString &page, const QVariantMap &properties) {
        if (!navigation)
            return;
        const QString url = MainDashboardModel::pageUrl(page);
        // A page that resolves to the ScreenNotReady.qml placeholder receives its own name as its
        // one property, in place of the properties meant for the real page.
        navigation->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, page}} : properties);
    };
    m_deps.watchNextRemoved = [watchNext = &core.watchNext()](const QString &key) {
        startDetached(watchNext->remove(key), u"ContinueWatching: "_s);
    };
    m_deps.imageSource = [](const QString &url) { return ImageCacheSource::forUrl(url); };
    // The account is read at each look-up: a changed password is used at once.
    m_deps.seriesInfo = [xtream = &core.xtream(), settings = m_deps.settings](QString seriesId) -> QCoro::Task<QCborMap> {
        const SettingsState s = settings->state();
        const XtreamCodesService service(*xtream, s.xtreamServer, s.xtreamUsername, s.xtreamPassword);
        co_return co_await service.getSeriesInfo(std::move(seriesId));
    };
    m_deps.ensureStills = [stills = &core.episodeStills()](std::optional<TmdbContent> record, int season) {
        return stills->ensure(std::move(record), season);
    };
    QPointer<ContinueWatchingRowModel> guard(this);
    startDetached(openHistoryBoxes(guard, &core,
                            [guard](std::array<std::shared_ptr<Box>, 4> boxes) {
                                // The guard needs no test here, because openHistoryBoxes() calls
                                // back only while the model exists, with no wait in between.
                                guard->m_deps.history = boxes[0];
                                guard->m_deps.historyMeta = boxes[1];
                                guard->m_deps.historyTs = boxes[2];
                                guard->m_deps.durations = boxes[3];
                                guard->attach();
                            }),
                  u"ContinueWatching: "_s);
}

void ContinueWatchingRowModel::attach()
{
    // A box that was not supplied is skipped. A change in any of the others queues a refresh and
    // does not collect directly.
    for (const std::shared_ptr<Box> &box : {m_deps.history, m_deps.historyMeta, m_deps.historyTs, m_deps.durations}) {
        if (box)
            connect(box.get(), &Box::entryChanged, this, &ContinueWatchingRowModel::scheduleRefresh);
    }
    // Catalogue changes have a handler of their own, as those that leave the series list alone
    // need no new collection.
    if (m_deps.channels)
        connect(m_deps.channels, &ChannelNotifier::stateChanged, this, &ContinueWatchingRowModel::catalogueChanged);
    if (m_deps.profile)
        connect(m_deps.profile, &ProfileNotifier::stateChanged, this, &ContinueWatchingRowModel::scheduleRefresh);
    if (m_deps.settings)
        connect(m_deps.settings, &SettingsNotifier::stateChanged, this, &ContinueWatchingRowModel::scheduleRefresh);
    // Collects after the connections are made, so that a later change is not missed.
    refresh();
}

QString ContinueWatchingRowModel::typeFilter() const
{
    if (m_filter == StreamType::movie)
        return u"movie"_s;
    if (m_filter == StreamType::series)
        return u"series"_s;
    return {};
}

void ContinueWatchingRowModel::setTypeFilter(const QString &filter)
{
    // Any word other than the two below, an empty one included, leaves this without a value, which
    // means no filter.
    std::optional<StreamType> wanted;
    if (filter == u"movie"_s)
        wanted = StreamType::movie;
    else if (filter == u"series"_s)
        wanted = StreamType::series;
    if (wanted == m_filter)
        return;
    m_filter = wanted;
    refresh();
}

void ContinueWatchingRowModel::setTvMode(bool tv)
{
    if (m_tvMode == tv)
        return;
    m_tvMode = tv;
    emit layoutChanged();
}

void ContinueWatchingRowModel::setWindowWidth(double width)
{
    // Widths that differ only by rounding do not cause a new layout.
    if (qFuzzyCompare(m_width, width))
        return;
    m_width = width;
    emit layoutChanged();
}

void ContinueWatchingRowModel::scheduleRefresh()
{
    // The player writes the four boxes together and a removal deletes many keys: one
    // collection after the burst, on the next turn of the event loop.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refresh() in the meantime has cleared the flag and done the work, so the
            // queued call then ends here.
            if (m_refreshPending)
                refresh();
        },
        Qt::QueuedConnection);
}

void ContinueWatchingRowModel::catalogueChanged()
{
    const ChannelState &state = m_deps.channels->state();
    // refresh() keeps in m_series the list it last collected from. A different list may hold other
    // episodes for the same history, so the entries have to be collected anew.
    if (state.allSeries != m_series) {
        scheduleRefresh();
        return;
    }
    // A new TMDB record changes pictures, not entries.
    if (!m_entries.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {ImageRole});
}

QString ContinueWatchingRowModel::profileId() const
{
    return m_deps.profile && m_deps.profile->state() ? m_deps.profile->state()->id : u"default"_s;
}

// Rebuilds the name index only when it no longer covers the catalogue's series list. The notifier
// is used without a test, so callers check m_deps.channels first. The reference should not be kept
// across a wait, because a later call may replace the index.
const SeriesNameIndex &ContinueWatchingRowModel::seriesIndex()
{
    const SeriesList &series = m_deps.channels->state().allSeries;
    if (!m_index || !m_index->covers(series))
        m_index = SeriesNameIndex::build(series);
    return *m_index;
}

// Collects settings and raw pointers into the current state, the index and m_fetched, so the
// result is for use at once and not to be held across a wait.
ContinueWatching::Input ContinueWatchingRowModel::input() const
{
    ContinueWatching::Input in;
    in.state = m_deps.channels ? &m_deps.channels->state() : nullptr;
    // Taken as it stands and possibly null; refresh() calls seriesIndex() beforehand so that the
    // collection gets a current one.
    in.seriesIndex = m_index.get();
    in.fetched = &m_fetched;
    in.profileId = profileId();
    in.typeFilter = m_filter;
    if (m_deps.settings) {
        const SettingsState &s = m_deps.settings->state();
        in.xtreamLogin = s.loginType == u"xtream"_s;
        in.credentials = {s.xtreamServer, s.xtreamUsername, s.xtreamPassword};
    }
    return in;
}

// Gives raw pointers that stay valid while m_deps holds the boxes; one that is not open appears as
// null.
ContinueWatching::HistoryBoxes ContinueWatchingRowModel::boxes() const
{
    return {m_deps.history.get(), m_deps.historyMeta.get(), m_deps.historyTs.get(), m_deps.durations.get()};
}

void ContinueWatchingRowModel::refresh()
{
    // Cleared before collecting, so a change reported from here on queues a new refresh.
    m_refreshPending = false;
    if (!m_deps.channels)
        return;
    const ChannelState &state = m_deps.channels->state();
    // Called for its effect on m_index, which input() and the look-ups below read directly.
    seriesIndex();
    m_series = state.allSeries;
    std::vector<ContinueWatchingEntry> entries = ContinueWatching::collect(boxes(), input());
    ++m_collections;
    // A reset makes the view rebuild its cards, so it is left out when the new collection equals
    // the old one.
    const bool same = entries == m_entries;
    if (!same) {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }
    // Runs even when the entries are unchanged, since this refresh may have been caused by a new
    // catalogue, against which the pictures are to be looked up again.
    if (m_deps.art) {
        // The match may arrive after the model is gone. The callback therefore captures the
        // notifier and this weak pointer, which tells whether the model still exists without
        // touching it.
        const std::weak_ptr<int> alive = m_alive;
        ContinueWatchingArt *art = m_deps.art;
        ChannelNotifier *channels = m_deps.channels;
        for (const ContinueWatchingEntry &entry : m_entries) {
            art->ensureMovieMatch(state, entry.channel, [channels, alive](const QString &key, const TmdbContent &record) {
                if (!alive.expired())
                    channels->updateTmdbData(key, record);
            });
            // Stills belong to episodes; for anything else the work ends with the match above.
            if (entry.channel.type() != StreamType::series)
                continue;
            QPointer<ContinueWatchingRowModel> guard(this);
            startDetached(
                [](QPointer<ContinueWatchingRowModel> self, QCoro::Task<bool> warm) -> QCoro::Task<void> {
                    const bool loaded = co_await std::move(warm);
                    // The entries may have changed while the still was loading, so a row number
                    // remembered from before could be wrong; the pictures of all rows are
                    // announced instead.
                    if (loaded && self && self->rowCount() > 0)
                        emit self->dataChanged(self->index(0), self->index(self->rowCount() - 1), {ImageRole});
                }(guard, art->warmEpisodeStill(state, *m_index, entry.channel)),
                u"ContinueWatching: "_s);
        }
    }
    if (!same)
        emit entriesChanged();
}

int ContinueWatchingRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ContinueWatchingRowModel::data(const QModelIndex &index, int role) const
{
    // The title and picture roles dereference m_index, which is missing until the first refresh()
    // has built it.
    if (!index.isValid() || index.row() >= rowCount() || !m_index)
        return {};
    const ContinueWatchingEntry &entry = m_entries[size_t(index.row())];
    switch (role) {
    case TitleRole:
        // A card that waits for a next episode shows the title of the series, not that of the
        // stored episode.
        if (entry.needsNext)
            return ContinueWatching::seriesTitleOf(*m_index, entry.channel, &m_fetched);
        return MetadataResolver::episodeDisplayTitle(entry.channel.name(), cardEpisodeLabel);
    case ImageRole: {
        // Without the art service the channel's own logo is used. Either address then goes through
        // the imageSource hook if there is one.
        const QString url = m_deps.art ? m_deps.art->imageUrl(m_deps.channels->state(), *m_index, entry.channel)
                                       : entry.channel.logo();
        return m_deps.imageSource ? m_deps.imageSource(url) : url;
    }
    case LabelRole:
        return ContinueWatching::cardLabel(entry.pos, entry.dur);
    case ProgressRole:
        // The entry holds a fraction: 0.426 becomes 43, and a value such as 1.2 is held at 100.
        return int(std::clamp<double>(std::round(entry.pct * 100), 0, 100));
    case NeedsNextRole:
        return entry.needsNext;
    case KeyRole:
        return entry.key;
    default:
        return {};
    }
}

QHash<int, QByteArray> ContinueWatchingRowModel::roleNames() const
{
    return {{TitleRole, "title"},           {ImageRole, "image"},         {LabelRole, "label"},
            {ProgressRole, "progress"},     {NeedsNextRole, "needsNext"}, {KeyRole, "key"}};
}

// Returns a copy, so a caller can go on using the entry after a refresh has replaced m_entries. A
// row outside the list, which QML may pass, gives no value.
std::optional<ContinueWatchingEntry> ContinueWatchingRowModel::entryAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return m_entries[size_t(row)];
}

// Names the stored episode even on a card whose title role shows the series. An unknown row gives
// an empty title.
QString ContinueWatchingRowModel::dialogTitle(int row) const
{
    const std::optional<ContinueWatchingEntry> entry = entryAt(row);
    return entry ? MetadataResolver::episodeDisplayTitle(entry->channel.name(), cardEpisodeLabel) : QString();
}

void ContinueWatchingRowModel::activate(int row)
{
    const std::optional<ContinueWatchingEntry> entry = entryAt(row);
    if (!entry)
        return;
    // In TV mode a press only asks the view to offer its actions; playback then needs a call to
    // play().
    if (m_tvMode) {
        emit tvActionsRequested(row, dialogTitle(row));
        return;
    }
    play(row);
}

void ContinueWatchingRowModel::play(int row)
{
    if (const std::optional<ContinueWatchingEntry> entry = entryAt(row))
        startDetached(playEntry(*entry), u"ContinueWatching: "_s);
}

void ContinueWatchingRowModel::setOpening(bool opening)
{
    if (m_opening == opening)
        return;
    m_opening = opening;
    emit openingChanged();
}

void ContinueWatchingRowModel::setResolving(bool resolving)
{
    if (m_resolving == resolving)
        return;
    m_resolving = resolving;
    emit resolvingChanged();
}

QCoro::Task<void> ContinueWatchingRowModel::playEntry(ContinueWatchingEntry entry)
{
    // A further press while an opening is under way is dropped, so only one player is requested at
    // a time.
    if (m_opening)
        co_return;
    setOpening(true);
    QPointer<ContinueWatchingRowModel> guard(this);
    // The exception is put aside so that `opening` is switched off after success and failure
    // alike; it is then thrown again for the caller.
    std::exception_ptr failure;
    try {
        co_await playInner(std::move(entry));
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may have been destroyed while playInner() was waiting.
    if (guard)
        setOpening(false);
    if (failure)
        std::rethrow_exception(failure);
}

// Chooses what the player gets. An episode list found in memory is played as it is, moved on by
// one if the episode was finished. Without such a list, a finished Xtream episode waits for the
// provider to name the next one, an unfinished one plays at once while its season is fetched, and
// everything else plays alone.
QCoro::Task<void> ContinueWatchingRowModel::playInner(ContinueWatchingEntry entry)
{
    if (!m_deps.channels)
        co_return;
    const M3UChannel channel = entry.channel;
    // Position and duration are read again from the boxes under the current profile's key, as the
    // values on the card date from the last collection.
    const QString key = HistoryKey::of(profileId(), channel.url());
    const qint64 pos = m_deps.history ? ContinueWatching::integerOf(m_deps.history->get(key)) : 0;
    const qint64 dur = m_deps.durations ? ContinueWatching::integerOf(m_deps.durations->get(key)) : 0;
    const bool episode = channel.type() == StreamType::series;
    // An episode counts as finished when the time left is at most kEpisodeFinishedLeftMs. The test
    // for a positive duration matters: with nothing stored, 0 - 0 leaves no time and would look
    // like a finished episode.
    const bool finished = episode && dur > 0 && dur - pos <= ContinueWatching::kEpisodeFinishedLeftMs;
    const std::optional<EpisodeListPosition> local = ContinueWatching::resolveLocal(seriesIndex(), channel, &m_fetched);
    const QString loginType = m_deps.settings ? m_deps.settings->state().loginType : QString();
    logOpen(channel, finished, local, loginType);
    // This named lambda lives in the frame of playInner(), so its capture stays valid while the
    // coroutine it returns is awaited.
    const auto play = [this](QList<M3UChannel> channels, int index) -> QCoro::Task<void> {
        if (m_deps.play)
            co_await m_deps.play(std::move(channels), index);
    };
    if (!local) {
        if (finished && loginType == u"xtream"_s) {
            // Nothing useful can play until the next episode is known, so here the provider's
            // answer is waited for.
            co_await playNextRemote(channel);
            co_return;
        }
        // An episode of an Xtream series plays at once; its season is asked of the provider
        // meanwhile, so that next and previous work once the player has it.
        if (episode && loginType == u"xtream"_s && m_deps.playWhileResolving) {
            // Called before the player is pushed, so the request can already be running while the
            // player opens.
            QCoro::Task<std::optional<QList<M3UChannel>>> fuller = remoteSeason(QPointer(this), channel);
            co_await m_deps.playWhileResolving(singleChannel(channel), 0, std::move(fuller));
            co_return;
        }
        co_await play(singleChannel(channel), 0);
        co_return;
    }
    int index = local->index;
    // Of 10 episodes, a finished one at index 3 moves on to 4. The last, at index 9, has no
    // successor and is played again.
    if (finished && index + 1 < local->channels.size())
        ++index;
    co_await play(local->channels, index);
}

QCoro::Task<std::optional<QList<M3UChannel>>> ContinueWatchingRowModel::remoteSeason(
    QPointer<ContinueWatchingRowModel> self, M3UChannel channel)
{
    if (!self)
        co_return std::nullopt;
    const std::optional<EpisodeListPosition> found = co_await self->resolveRemote(std::move(channel));
    // A missing list and an empty one are reported alike, so the player is not handed an empty
    // list as a replacement.
    if (!found || found->channels.isEmpty())
        co_return std::nullopt;
    co_return found->channels;
}

// Asks the provider about the candidate series in turn and returns the first episode list that
// holds the channel, with its index in that list. A candidate that fails, answers in another shape
// or lacks the episode leads on to the next; no value is returned once all have been tried.
QCoro::Task<std::optional<EpisodeListPosition>> ContinueWatchingRowModel::resolveRemote(M3UChannel channel)
{
    // A supplied resolver replaces the whole look-up, the login test below included.
    if (m_deps.resolveRemote) {
        QCoro::Task<std::optional<EpisodeListPosition>> asked = m_deps.resolveRemote(std::move(channel));
        std::optional<EpisodeListPosition> answer = co_await std::move(asked);
        co_return answer;
    }
    if (channel.type() != StreamType::series || !m_deps.seriesInfo || !m_deps.settings || !m_deps.channels
        || m_deps.settings->state().loginType != u"xtream"_s)
        co_return std::nullopt;
    const std::vector<TVSeries> candidates = remoteCandidates(seriesIndex(), channel, &m_fetched);
    logCandidates(channel, candidates.size());
    if (candidates.empty())
        co_return std::nullopt;
    // Copies are taken before the first wait, because the model and its members may be gone when a
    // request returns.
    const SettingsState settings = m_deps.settings->state();
    const auto seriesInfo = m_deps.seriesInfo;
    const auto ensureStills = m_deps.ensureStills;
    Scheduler *scheduler = m_deps.scheduler;
    QPointer<ContinueWatchingRowModel> guard(this);
    for (const TVSeries &candidate : candidates) {
        // remoteCandidates() let through only series with a non-empty id, so there is a value to
        // read.
        const QString seriesId = *candidate.seriesId();
        QString failure;
        try {
            QCoro::Task<QCborMap> request = askSeriesInfo(seriesInfo, seriesId);
            const QCborMap info = co_await std::move(request);
            if (!guard)
                co_return std::nullopt;
            XtreamTitleInfo::EpisodeContext context;
            context.server = settings.xtreamServer;
            context.username = settings.xtreamUsername;
            context.password = settings.xtreamPassword;
            context.seriesName = candidate.name();
            context.seriesLogo = candidate.logo();
            context.untitledName = [](const QString &number) { return l10n().episode(number); };
            const QCborValue episodesValue = info.value(u"episodes"_s);
            XtreamTitleInfo::Episodes episodes = XtreamTitleInfo::readEpisodes(episodesValue, context);
            // Only a map of episodes is read further; for another shape the log notes its kind and
            // the next candidate is tried.
            if (episodes.shape != XtreamTitleInfo::Episodes::Shape::map) {
                logLine(u"DevamEt: %1 episodes tipi %2 — atlandı"_s.arg(seriesId, ContinueWatching::kindOf(episodesValue)));
                continue;
            }
            const int season = XtreamTitleInfo::seasonHolding(episodes, channel);
            // No season of this series holds the channel, so it was a wrong match. Leaving here
            // also keeps its seasons out of m_fetched, where they could mislead later searches.
            if (season <= 0) {
                logLine(u"DevamEt: %1 listesinde bölüm yok (%2 sezon)"_s.arg(seriesId,
                                                                             QString::number(episodes.seasons.size())));
                continue;
            }
            // The published catalogue is never changed: the row keeps what the provider said.
            m_fetched.insert(seriesId, episodes.seasons);
            std::optional<TmdbContent> record;
            // Read after the wait, so it reflects the catalogue as it is now. Without a record the
            // stills are still requested, with no value in its place.
            if (const TmdbMap &mapped = m_deps.channels->state().tmdbDataMapped; mapped && mapped->contains(seriesId))
                record = mapped->value(seriesId);
            if (ensureStills && scheduler) {
                // The following season is included only if the provider lists it: with seasons 1
                // and 2 and the episode in season 2, nothing is asked for season 3.
                const bool withNext = episodes.seasons.contains(season + 1);
                QCoro::Task<void> stills = ensureSeasonStills(ensureStills, record, season, withNext);
                // Pictures should not hold up playback for long, so the wait for them is bounded
                // by kStillsLimitMs.
                co_await runWithin(*scheduler, kStillsLimitMs, std::move(stills));
                if (!guard)
                    co_return std::nullopt;
            }
            std::optional<EpisodeListPosition> found = ContinueWatching::flattenFind(episodes.seasons, channel);
            logResolved(found);
            if (found)
                co_return found;
        } catch (const std::exception &error) {
            // An error is noted and not passed on, so that one failing candidate does not end the
            // search.
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = u"unknown error"_s;
        }
        if (!failure.isEmpty())
            logLine(u"DevamEt: aday %1 hata: %2"_s.arg(seriesId, failure));
    }
    co_return std::nullopt;
}

// Waits for the provider's episode list for at most kRemoteLimitMs, with `resolving` on meanwhile,
// and plays the episode after the given one. Without a scheduler or a source to ask, the look-up
// is left out and the fallbacks below apply.
QCoro::Task<void> ContinueWatchingRowModel::playNextRemote(M3UChannel channel)
{
    QPointer<ContinueWatchingRowModel> guard(this);
    // Shared with the fetch, so that a fetch outliving this coroutine would still write into valid
    // memory.
    auto result = std::make_shared<std::optional<EpisodeListPosition>>();
    if (m_deps.scheduler && (m_deps.resolveRemote || m_deps.seriesInfo)) {
        setResolving(true);
        // Has no captures: the model, the channel and the place for the result are parameters,
        // which the coroutine keeps in its own frame.
        auto fetch = [](QPointer<ContinueWatchingRowModel> self, M3UChannel item, auto into) -> QCoro::Task<void> {
            if (!self)
                co_return;
            *into = co_await self->resolveRemote(std::move(item));
        };
        QCoro::Task<void> fetching = fetch(guard, channel, result);
        co_await runWithin(*m_deps.scheduler, kRemoteLimitMs, std::move(fetching));
        // The model is gone, so neither its flag nor its hooks may be touched.
        if (!guard)
            co_return;
        setResolving(false);
    }
    const std::optional<EpisodeListPosition> &found = *result;
    // Of 8 episodes, index 7 has no successor because 7 + 1 reaches the size, while index 6 goes
    // on to 7. A look-up that produced nothing ends up here too.
    if (!found || found->index + 1 >= found->channels.size()) {
        // The provider knows no next episode: the series' page, else the episode again.
        if (const TVSeries *series = ContinueWatchingArt::findSeries(seriesIndex(), channel, &m_fetched)) {
            // The found series is only pointed to, so the page is handed a copy that does not
            // depend on the catalogue staying as it is.
            if (m_deps.open)
                m_deps.open(u"SeriesDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(*series))}});
            co_return;
        }
        if (m_deps.play)
            co_await m_deps.play(singleChannel(channel), 0);
        co_return;
    }
    if (m_deps.play)
        co_await m_deps.play(found->channels, found->index + 1);
}

void ContinueWatchingRowModel::openDetail(int row)
{
    const std::optional<ContinueWatchingEntry> entry = entryAt(row);
    if (!entry || !m_deps.open || !m_deps.channels)
        return;
    // An episode opens the page of its series, and nothing opens if that series cannot be found.
    // Any other type goes to the movie page.
    if (entry->channel.type() == StreamType::series) {
        if (const TVSeries *series = ContinueWatchingArt::findSeries(seriesIndex(), entry->channel, &m_fetched))
            m_deps.open(u"SeriesDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(*series))}});
        return;
    }
    m_deps.open(u"MovieDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(entry->channel))}});
}

void ContinueWatchingRowModel::remove(int row)
{
    const std::optional<ContinueWatchingEntry> entry = entryAt(row);
    if (!entry || !m_deps.channels)
        return;
    const ContinueWatching::Input in = input();
    // The keys are worked out before the first delete, because removalKeys() is given the very
    // boxes that the deletes change. The same list then serves all four boxes.
    const QStringList keys = ContinueWatching::removalKeys(boxes(), seriesIndex(), in.profileId, entry->key,
                                                           entry->channel, in.credentials);
    // The deletes reach the cloud through the boxes' own watchers; nothing waits for them.
    for (const std::shared_ptr<Box> &box : {m_deps.history, m_deps.historyMeta, m_deps.historyTs, m_deps.durations}) {
        if (box)
            startDetached(box->deleteAll(keys), u"ContinueWatching: "_s);
    }
    if (m_deps.watchNextRemoved) {
        // Each removed key is reported, not just that of the card, since one card may stand for
        // several stored entries.
        for (const QString &key : keys)
            m_deps.watchNextRemoved(key);
    }
    // Collects directly instead of waiting for the boxes' change signals. This also clears the
    // pending flag, so a refresh the deletes have already queued does not collect a second time.
    refresh();
}
