/*
 * Runs one player page over one playback session: it gathers the services, builds the session, and
 * turns its values and signals into properties and signals for the page. Control starts in
 * `componentComplete`, which awaits the application's services and fills `m_setup`, or with a
 * caller that hands the setup in; both paths end in `start`, which creates the session once. From
 * then on requests go page or screen model, controller, session, while changes come back as
 * `stateChanged`, `playbackChanged` and their siblings. `m_session` is the shared pivot: it is
 * null before creation and again during destruction, so the getters and requests check it first.
 */
#include "screens/player/player_page_controller.h"

#include "catalogue/categories/category_order_service.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/channel_state.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "screens/player/options_sheet_model.h"
#include "screens/player/player_file_picker.h"
#include "screens/player/quick_select_model.h"
#include "screens/player/stats_model.h"
#include "screens/player/subtitle_style_model.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/string_catalogue.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "playback/pending_channel_list.h"
#include "profiles/profile_provider.h"
#include "screens/player/player_screen_model.h"
#include "system/player_session_services.h"
#include "ui/app_lifecycle.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"
#include "widgets/toast_service.h"

#include <QCborMap>
#include <QDateTime>
#include <QQuickItem>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

QString typeName(StreamType type)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a stream type is added. The return after the switch covers a value outside the
    // enumeration.
    switch (type) {
    case StreamType::live: return u"live"_s;
    case StreamType::movie: return u"movie"_s;
    case StreamType::series: return u"series"_s;
    }
    return u"live"_s;
}

QVariant programmeValue(const std::optional<EpgProgram> &programme)
{
    // No programme gives an invalid QVariant rather than a map with empty fields, so the page can
    // test the value itself.
    if (!programme)
        return {};
    return QVariantMap{{u"title"_s, programme->title},
                       {u"start"_s, QDateTime::fromMSecsSinceEpoch(programme->startMs)},
                       {u"end"_s, QDateTime::fromMSecsSinceEpoch(programme->endMs)}};
}

// A text of the string table by its key, in the interface's language.
QString textOf(const QString &key)
{
    const int index = StringCatalogue::keyIndex(key);
    // An unknown key is returned as it is, so the caller still has some text to show.
    if (index < 0)
        return key;
    // A language the table doesn't have yields a negative index; the clamp turns it into 0, the
    // table's first language.
    return StringCatalogue::text(std::max(0, StringCatalogue::languageIndex(l10n().languageCode())), index);
}

// The catalogue's live numbers, read from its current state at each use. The highest number
// is worked out once per published list (compared by identity), not per key press.
ChannelZapping::CatalogueNumbering liveNumberingOf(ChannelNotifier &channels)
{
    struct Highest {
        const void *list = nullptr;
        const void *numbers = nullptr;
        int value = 0;
    };
    // Shared by the copies of the `highest` function, since copying a std::function copies its
    // captures: every copy of the numbering then uses the same cached result.
    auto cache = std::make_shared<Highest>();
    ChannelZapping::CatalogueNumbering numbering;
    numbering.highest = [&channels, cache] {
        const ChannelState &state = channels.state();
        if (!state.orderedLiveChannels)
            return 0;
        // Both pointers are compared because either can be replaced alone: the same channels with
        // new numbers need a new maximum as much as a new list does.
        if (cache->list != state.orderedLiveChannels.get() || cache->numbers != state.liveChannelNumbers.get()) {
            cache->list = state.orderedLiveChannels.get();
            cache->numbers = state.liveChannelNumbers.get();
            cache->value = 0;
            for (const M3UChannel *channel : *state.orderedLiveChannels)
                cache->value = std::max<qint64>(cache->value, state.liveNumberOf(*channel).value_or(0));
            // The result never exceeds 9999: with channels numbered 12, 480 and 12000, the loop
            // finds 12000 and the cache keeps 9999. Channels without a number count as 0.
            cache->value = std::min(cache->value, 9999);
        }
        return cache->value;
    };
    // Returns the position together with the URL. The position counts channels without a number
    // too, so it is a valid index into the list `m_setup.orderedLiveChannels` copies from the same
    // state. If the third channel has number 7, looking up 7 gives position 2. When two channels
    // share a number, the first one wins.
    numbering.find = [&channels](int number) -> std::optional<std::pair<int, QString>> {
        const ChannelState &state = channels.state();
        if (!state.orderedLiveChannels)
            return std::nullopt;
        int position = 0;
        for (const M3UChannel *channel : *state.orderedLiveChannels) {
            if (state.liveNumberOf(*channel) == number)
                return std::pair<int, QString>{position, channel->url()};
            ++position;
        }
        return std::nullopt;
    };
    return numbering;
}

} // namespace

// Used when QML creates the object. There is no scheduler or service yet; both come in
// `componentComplete`. The screen model and file picker are made here because the page reads them
// as constant properties, before any session exists.
PlayerPageController::PlayerPageController(QObject *parent)
    : QObject(parent), m_fromContext(true), m_screen(new PlayerScreenModel(this)),
      m_filePicker(new PlayerFilePicker(this))
{
}

// Leaves `m_fromContext` false, so `componentComplete` does nothing and the caller has to set the
// inputs and call `start` itself.
PlayerPageController::PlayerPageController(Scheduler &scheduler, Setup setup, QObject *parent)
    : QObject(parent), m_scheduler(&scheduler), m_setup(std::move(setup)), m_screen(new PlayerScreenModel(this)),
      m_filePicker(new PlayerFilePicker(this))
{
    m_screen->setScheduler(scheduler);
}

// Cuts every path back to the page before the session is released, then hands the session over.
// The order matters: the session is a QObject child of this controller, so without the new parent
// it would be deleted together with it, in the middle of its asynchronous teardown.
PlayerPageController::~PlayerPageController()
{
    for (const QMetaObject::Connection &c : std::as_const(m_playerConnections))
        disconnect(c);
    // The screen model lets go of the session first, while the session is still whole, and is then
    // told that the page is closing.
    m_screen->setSession(nullptr);
    m_screen->closing();
    if (!m_session)
        return;
    PlayerSession *session = m_session;
    // Cleared before the teardown so that a getter called while it runs finds no session and
    // returns its default.
    m_session = nullptr;
    disconnect(session, nullptr, this, nullptr);
    // The teardown releases the player asynchronously; the session lives on, away from the
    // page, until it has finished.
    session->setParent(m_setup.keeper);
    // A session that has finished its teardown may have sent `tornDown` already, so waiting for
    // the signal could leave it undeleted.
    if (session->isTornDown()) {
        session->deleteLater();
        return;
    }
    // Connected before `dispose` is called, so the deletion still happens if the teardown ends
    // within that call.
    connect(session, &PlayerSession::tornDown, session, &QObject::deleteLater);
    session->dispose();
}

// QML calls this once the element's properties are set, so the channels, start index and
// alternates given by the page are in place before the services are requested.
void PlayerPageController::componentComplete()
{
    if (!m_fromContext)
        return;
    m_context = AppContext::of(this);
    if (!m_context)
        return; // a bare scene: no session, the page shows its defaults
    m_scheduler = &m_context->scheduler();
    m_screen->setScheduler(*m_scheduler);
    // The launcher goes before the services the session uses when the application ends.
    m_setup.keeper = m_context->playerLauncher();
    updateItems();
    startDetached(startFromContext(), u"Player: "_s);
}

QCoro::Task<void> PlayerPageController::startFromContext()
{
    // The page can be closed and the application can end while the services are being built. Both
    // weak pointers are checked after the await, before any member is touched, because resuming in
    // a deleted controller would access freed memory.
    QPointer<PlayerPageController> self(this);
    QPointer<AppContext> context = m_context;
    PlayerSession::Services services = co_await PlayerSessionServices::fromContext(context->core());
    if (!self || !context)
        co_return;
    // The view's side of the services.
    if (context->hasUserState()) {
        ProfileNotifier *profile = &context->profile();
        // The profile is read at each call rather than captured once, so a later change of profile
        // is seen. With no profile loaded the id is empty.
        services.activeProfileId = [profile] { return profile->state() ? profile->state()->id : QString(); };
    }
    // Holds the context weakly: a toast requested after the application context has gone is
    // dropped.
    services.successToast = [context](QString titleKey, QString messageKey) {
        if (context)
            context->toasts().showSuccess(context->navigator()->toastContext(), textOf(titleKey), textOf(messageKey));
    };
    services.popRoute = [navigator = QPointer<Navigator>(context->navigator())] {
        if (navigator)
            navigator->pop();
    };
    services.tvMode = context->tvMode();
    services.guide = context->programGuide();
    services.successToastWith = [context](QString titleKey, QString messageKey, QStringList args) {
        if (!context)
            return;
        const int language = std::max(0, StringCatalogue::languageIndex(l10n().languageCode()));
        const int key = StringCatalogue::keyIndex(messageKey);
        QString message = messageKey;
        if (key >= 0) {
            message = StringCatalogue::text(language, key);
            // Placeholders count from 1: with the arguments "A" and "B", "{1}" becomes "A" and
            // "{2}" becomes "B". A message key missing from the table is shown unchanged, without
            // any replacement.
            for (int i = 0; i < args.size(); ++i)
                message.replace(u"{%1}"_s.arg(i + 1), args.at(i));
        }
        context->toasts().showSuccess(context->navigator()->toastContext(), textOf(titleKey), message);
    };
    m_setup.toast = [context](bool success, QString titleKey, QString messageKey) {
        if (!context)
            return;
        if (success)
            context->toasts().showSuccess(context->navigator()->toastContext(), textOf(titleKey), textOf(messageKey));
        else
            context->toasts().showError(context->navigator()->toastContext(), textOf(titleKey), textOf(messageKey));
    };
    m_setup.settings = &context->settings();
    m_setup.numbering = liveNumberingOf(context->channels());
    m_setup.liveNumberOf = [channels = &context->channels()](const M3UChannel &channel) {
        return int(channels->state().liveNumberOf(channel).value_or(0));
    };
    // Builds the panel's categories from the catalogue's state at the moment of the call, so
    // nothing here goes stale when the catalogue is reloaded. It works in two ways: from the
    // published, already ordered categories, or from the unordered ones with the saved orders
    // applied.
    m_setup.prepareQuickSelect = [channels = &context->channels(), context](const QList<M3UChannel> &session,
                                                                             const QString &playingUrl) {
        const ChannelState &state = channels->state();
        // History and favourites can mix kinds of items. Only entries that hold a non-null channel
        // of live type are kept, in their original order; a missing list gives an empty one.
        const auto liveOf = [](const CatalogItems &items) {
            std::vector<const M3UChannel *> live;
            if (!items)
                return live;
            for (const CatalogItem &item : *items) {
                if (const auto *channel = std::get_if<const M3UChannel *>(&item);
                    channel && *channel && (*channel)->type() == StreamType::live)
                    live.push_back(*channel);
            }
            return live;
        };
        // The profile's saved orders and hidden categories, when their box is open.
        const std::shared_ptr<Box> sortOrders =
            context ? context->core().boxStore().openedBox(QString(Storage::Boxes::sortOrders.name)) : nullptr;
        const QString profileId = context && context->hasUserState() && context->profile().state()
                                      ? context->profile().state()->id
                                      : QString();
        // Starts from the catalogue's hidden groups and adds the categories hidden in the saved
        // settings, so either source is enough to hide a category.
        QSet<QString> hiddenCategories = state.hiddenGroups ? *state.hiddenGroups : QSet<QString>();
        if (sortOrders)
            hiddenCategories.unite(CategoryOrderService::getHiddenCategories(*sortOrders, profileId, u"live"_s));
        // Declared outside the branches because `ordered` may point at it until the categories
        // have been prepared.
        std::vector<ChannelCategory> fallback;
        const std::vector<ChannelCategory> *ordered = nullptr;
        const bool published = state.orderedLiveByCategory && !state.orderedLiveByCategory->empty();
        if (published) {
            ordered = state.orderedLiveByCategory.get();
        } else if (state.liveByCategory) {
            // Nothing published in order yet: the saved category order is applied here, and
            // each category's saved channel order once it is shown.
            fallback = QuickSelect::applySavedOrders(
                *state.liveByCategory,
                sortOrders ? CategoryOrderService::getSavedOrder(*sortOrders, profileId, u"live"_s).value_or(QStringList())
                           : QStringList(),
                {});
            ordered = &fallback;
        }
        // Gives the conditional below an object to refer to when there are no categories. As both
        // sides are then const vectors, the chosen one is passed by reference without a copy.
        static const std::vector<ChannelCategory> none;
        const QSet<QString> hiddenGroups = state.hiddenGroups ? *state.hiddenGroups : QSet<QString>();
        QuickSelect::Categories categories = QuickSelect::prepareCategories(
            ordered ? *ordered : none, hiddenCategories, liveOf(state.historyItems), liveOf(state.favoriteItems),
            hiddenGroups, session, playingUrl, l10n().recentlyWatched(), l10n().favoriteChannels());
        if (!published && sortOrders) {
            // The saved channel order is looked up per category, when this function is called for
            // it, instead of for the whole catalogue up front. It captures the box by shared
            // pointer, which keeps the box object alive as long as the categories hold the
            // function.
            categories.orderChannels = [sortOrders, profileId](QuickSelect::Category &category) {
                QuickSelect::orderChannels(category, CategoryOrderService::getSavedChannelOrder(*sortOrders, profileId,
                                                                                                category.name));
            };
        }
        return categories;
    };
    // Copies the channels out of the catalogue's pointers, so the resulting list stays usable
    // after the catalogue publishes another one.
    m_setup.orderedLiveChannels = [channels = &context->channels()] {
        QList<M3UChannel> list;
        const ChannelRefs &ordered = channels->state().orderedLiveChannels;
        if (!ordered)
            return list;
        list.reserve(qsizetype(ordered->size()));
        for (const M3UChannel *channel : *ordered)
            list.append(*channel);
        return list;
    };
    // Set last, just before `start`, which refuses to run while `m_setup.services.scheduler` is
    // missing. An earlier call to `start` therefore can't build a session from a half-filled
    // setup.
    m_setup.services = std::move(services);
    start();
}

// A list set here takes precedence over the JSON properties, which `start` converts only if
// `m_channels` is still empty. It has to be called before `start`: the session receives its own
// inputs at creation.
void PlayerPageController::setInputs(QList<M3UChannel> channels, int initialIndex, QList<M3UChannel> fallbackSources)
{
    m_channels = std::move(channels);
    m_initialIndex = initialIndex;
    m_fallbacks = std::move(fallbackSources);
    updateItems();
}

void PlayerPageController::start()
{
    // Returns without setting `m_started` when something is missing, so a later call can still
    // succeed. After a successful call, further ones do nothing.
    if (m_started || !m_scheduler || !m_setup.services.scheduler)
        return;
    m_started = true;
    if (!m_channels) {
        m_channels = PlayerLauncher::channelsOf(m_channelInput);
        m_fallbacks = PlayerLauncher::channelsOf(m_fallbackInput);
    }
    createSession(m_setup.services);
}

// Wires everything up before the session runs: signals, panels, screen model, and only then
// `session->start()`. Whatever the session emits while starting thus reaches a complete page.
// `m_channels` must hold a value here, which `start` ensures.
void PlayerPageController::createSession(PlayerSession::Services services)
{
    PlayerSession::Inputs inputs{*m_channels, m_initialIndex, m_fallbacks};
    m_session = new PlayerSession(std::move(inputs), std::move(services), this);
    PlayerSession *session = m_session;
    // Attached before the session starts. An object of another type, or one deleted meanwhile,
    // fails the cast and the given list is used alone.
    if (const auto *pending = qobject_cast<const PendingChannelList *>(m_pendingInput.data()))
        session->attachLazyChannels(pending->result());
    // The session's general change signal also covers a replaced channel list, hence the item
    // update first: handlers of `stateChanged` then read an index that matches the items.
    connect(session, &PlayerSession::changed, this, [this] {
        updateItems();
        emit stateChanged();
    });
    for (auto signal : {&PlayerSession::bufferingChanged, &PlayerSession::reconnectingChanged,
                        &PlayerSession::firstFrameReadyChanged, &PlayerSession::zapVeilChanged})
        connect(session, signal, this, &PlayerPageController::stateChanged);
    connect(session, &PlayerSession::formatInfoChanged, this, &PlayerPageController::formatChanged);
    connect(session, &PlayerSession::programInfoChanged, this, &PlayerPageController::programmesChanged);
    connect(session, &PlayerSession::playerChanged, this, &PlayerPageController::attachPlayer);
    connect(session, &PlayerSession::focusPlayPauseRequested, this, &PlayerPageController::focusPlayPauseRequested);
    connect(session, &PlayerSession::openTimed, this, [this](const QString &label, qint64 elapsedMs) {
        const std::optional<M3UChannel> item = m_session ? m_session->currentItem() : std::nullopt;
        logLine(u"Player: playing \"%1\" (%2, first frame after %3 ms)"_s.arg(item ? item->name() : QString(), label,
                                                                              QString::number(elapsedMs)));
    });

    // The screen's requests go to the session and its player.
    connect(m_screen, &PlayerScreenModel::changeChannelRequested, this, &PlayerPageController::changeChannel);
    connect(m_screen, &PlayerScreenModel::playOrPauseRequested, this, &PlayerPageController::playOrPause);
    connect(m_screen, &PlayerScreenModel::pauseRequested, this, &PlayerPageController::pause);
    connect(m_screen, &PlayerScreenModel::resumeRequested, this, &PlayerPageController::resume);
    connect(m_screen, &PlayerScreenModel::seekRequested, this, [this](qint64 ms) { seek(double(ms)); });
    connect(m_screen, &PlayerScreenModel::exitRequested, this, &PlayerPageController::exit);

    // Created before the options sheet, which takes a pointer to it.
    m_stats = new StatsModel(*session, this);
    OptionsSheetModel::Setup sheet;
    // The page's own dialog unless the setup brings a picker.
    sheet.filePicker = m_setup.filePicker ? m_setup.filePicker : static_cast<FilePicker *>(m_filePicker);
    sheet.toast = m_setup.toast;
    m_options = new OptionsSheetModel(*session, m_stats, std::move(sheet), this);
    m_subtitleStyle = new SubtitleStyleModel(*session, m_setup.settings, this);
    m_quickSelect = new QuickSelectModel(*session, m_setup.prepareQuickSelect, session->services().tvMode, this);
    m_quickSelect->setNumbering(m_setup.liveNumberOf);
    // The screen's key handling and the panel's own buttons open and close the one panel:
    // each side follows the other.
    m_screen->setProperty("quickSelectAvailable", true);
    // Comparing both sides first is what ends the exchange. A key press sets the screen's flag,
    // this opens the panel, the panel's `changed` sets the same flag again, and any further
    // `stateChanged` finds both sides equal and stops.
    connect(m_screen, &PlayerScreenModel::stateChanged, m_quickSelect, [this] {
        if (!m_quickSelect || m_screen->quickSelectOpen() == m_quickSelect->isOpen())
            return;
        if (m_screen->quickSelectOpen())
            m_quickSelect->openPanel();
        else
            m_quickSelect->closePanel();
    });
    connect(m_quickSelect, &QuickSelectModel::changed, m_screen, [this] {
        if (m_quickSelect)
            m_screen->setQuickSelectOpen(m_quickSelect->isOpen());
    });
    connect(session, &PlayerSession::firstFrameReadyChanged, this, [this] {
        // A session can report a first picture again, for example after a change of channel; the
        // flag limits the preparation to one per page.
        if (m_quickSelectPrepared || !m_session || !m_session->isFirstFrameReady())
            return;
        // Set before the delay rather than after it, so another first picture within that second
        // doesn't schedule a second run.
        m_quickSelectPrepared = true;
        m_session->scheduler().singleShot(kPrepareQuickSelectMs, m_quickSelect, [panel = m_quickSelect] {
            panel->prepareAhead();
        });
    });
    connect(session, &PlayerSession::playbackOptionsChanged, this, &PlayerPageController::stateChanged);

    // A typed number of a catalogue channel outside the player's list plays it from the
    // catalogue's live list.
    m_screen->setCatalogueNumbering(m_setup.numbering);
    // The live list is fetched at the moment of playing, from the same catalogue state that the
    // number lookup searches, and the index refers to that list.
    connect(m_screen, &PlayerScreenModel::playFromCatalogueRequested, this, [this](int index) {
        if (m_session && m_setup.orderedLiveChannels)
            m_session->playFromList(m_setup.orderedLiveChannels(), index);
    });

    m_screen->setSession(session);
    updateItems();
    // Announced before the session starts, so the page can bind to the panels and `ready` ahead of
    // the first playback changes.
    emit sessionChanged();
    emit stateChanged();
    session->start();
    // Picks up a player that already exists after the start; one created later arrives through
    // `playerChanged`.
    attachPlayer();
}

int PlayerPageController::pictureFit() const
{
    return m_session ? int(m_session->pictureFit()) : 0;
}

void PlayerPageController::openOptions(const QString &page)
{
    if (m_options)
        m_options->openOn(page);
}

void PlayerPageController::diagnose()
{
    if (!m_context || !m_context->navigator())
        return;
    const QString name = u"PlaybackDiagnosticsScreen"_s;
    const QString url = MainDashboardModel::pageUrl(name);
    // When the name resolves to the placeholder page, that page is told which screen was asked
    // for; the real page gets no properties.
    m_context->navigator()->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, name}}
                                                                             : QVariantMap());
}

void PlayerPageController::cycleAspectRatio()
{
    if (m_session)
        m_session->cycleAspectRatio();
}

// Moves the playback connections to the session's current player. The old ones are dropped first,
// so a replaced player that still lives can't trigger updates for the new one.
void PlayerPageController::attachPlayer()
{
    for (const QMetaObject::Connection &c : std::as_const(m_playerConnections))
        disconnect(c);
    m_playerConnections.clear();
    Player *player = m_session ? m_session->player() : nullptr;
    if (player) {
        m_playerConnections = {
            connect(player, &Player::playingChanged, this, &PlayerPageController::playbackChanged),
            connect(player, &Player::positionChanged, this, &PlayerPageController::playbackChanged),
            connect(player, &Player::durationChanged, this, &PlayerPageController::playbackChanged),
            connect(player, &Player::widthChanged, this, &PlayerPageController::playbackChanged),
        };
    }
    // Both signals are sent even without a player, so the page's bindings drop to null and zero
    // instead of keeping the last player's values.
    emit playerChanged();
    emit playbackChanged();
}

void PlayerPageController::updateItems()
{
    // The session's list wins once there is one. Before that only a list given through `setInputs`
    // or converted by `start` is shown; otherwise the items are empty.
    const QList<M3UChannel> &list =
        m_session ? m_session->channels() : (m_channels ? *m_channels : QList<M3UChannel>{});
    // The items are rebuilt only for another list: a list that changed is another shared
    // block, since the copy kept here detaches it.
    if (list.constData() == m_itemsSource.constData() && list.size() == m_itemsSource.size())
        return;
    m_itemsSource = list;
    m_items.clear();
    m_items.reserve(list.size());
    for (const M3UChannel &channel : list) {
        m_items.append(QVariantMap{{u"name"_s, channel.name()},
                                   {u"url"_s, channel.url()},
                                   {u"logo"_s, channel.logo()},
                                   {u"type"_s, typeName(channel.type())},
                                   {u"stillUrl"_s, channel.stillUrl().value_or(QString())}});
    }
    emit itemsChanged();
}

QObject *PlayerPageController::player() const { return m_session ? m_session->player() : nullptr; }

// Gives 0 when nothing is playing, for movies and series, for a live channel without a number, and
// when the setup has no numbering.
int PlayerPageController::liveNumber() const
{
    const std::optional<M3UChannel> item = m_session ? m_session->currentItem() : std::nullopt;
    if (!item || item->type() != StreamType::live || !m_setup.liveNumberOf)
        return 0;
    return m_setup.liveNumberOf(*item);
}

void PlayerPageController::setWindow(QObject *window)
{
    if (window == m_window)
        return;
    m_window = window;
    // The old watcher goes before a new one is made, so only one window at a time can pause or
    // resume the session. A null window, or an object that isn't a QWindow, leaves no watcher at
    // all.
    delete m_lifecycle;
    m_lifecycle = nullptr;
    if (auto *qwindow = qobject_cast<QWindow *>(window)) {
        m_lifecycle = new AppLifecycle(this);
        m_lifecycle->watch(qwindow);
        connect(m_lifecycle, &AppLifecycle::stateChanged, this, &PlayerPageController::lifecycleChanged);
    }
    emit inputsChanged();
}

int PlayerPageController::currentIndex() const
{
    // Before the session exists the start index is clamped to the items: 5 with three items gives
    // 2, and any index with no items gives 0, since min(5, -1) is -1 and max raises it to 0.
    return m_session ? m_session->currentIndex() : std::max(0, std::min(m_initialIndex, int(m_items.size()) - 1));
}
bool PlayerPageController::showError() const { return m_session && m_session->showError(); }
bool PlayerPageController::reconnecting() const { return m_session && m_session->isReconnecting(); }
int PlayerPageController::reconnectAttempts() const { return m_session ? m_session->reconnectAttempts() : 0; }
bool PlayerPageController::zapVeil() const { return m_session && m_session->zapVeil(); }
bool PlayerPageController::zapHudVisible() const { return m_session && m_session->zapHudVisible(); }
bool PlayerPageController::nextEpisodePromptVisible() const { return m_session && m_session->nextEpisodePromptVisible(); }
double PlayerPageController::nextEpisodeDeadlineMs() const
{
    // Passed as a double because that is QML's number type; present-day epoch milliseconds are far
    // below 2^53, so no precision is lost.
    return m_session && m_session->autoNextAt() ? double(*m_session->autoNextAt()) : 0;
}
bool PlayerPageController::buffering() const { return m_session && m_session->isBuffering(); }
bool PlayerPageController::firstFrameReady() const { return m_session && m_session->isFirstFrameReady(); }
bool PlayerPageController::playing() const { return m_session && m_session->isPlaying(); }
double PlayerPageController::positionMs() const { return m_session ? double(m_session->currentPositionMs()) : 0; }
double PlayerPageController::durationMs() const { return m_session ? double(m_session->currentDurationMs()) : 0; }
int PlayerPageController::videoWidth() const
{
    const Player *p = m_session ? m_session->player() : nullptr;
    // The size is optional in the player; until it is known the page sees 0.
    return p ? p->width().value_or(0) : 0;
}
int PlayerPageController::videoHeight() const
{
    const Player *p = m_session ? m_session->player() : nullptr;
    return p ? p->height().value_or(0) : 0;
}
QStringList PlayerPageController::badges() const
{
    return m_session && m_session->formatInfo() ? m_session->formatInfo()->badges() : QStringList{};
}
QVariant PlayerPageController::currentProgramme() const
{
    return m_session ? programmeValue(m_session->nowProgram()) : QVariant();
}
QVariant PlayerPageController::nextProgramme() const
{
    return m_session ? programmeValue(m_session->nextProgram()) : QVariant();
}

void PlayerPageController::changeChannel(int index)
{
    if (m_session)
        m_session->changeChannel(index);
}

void PlayerPageController::playOrPause()
{
    // Before the first picture there is nothing to pause: the opening goes on.
    if (!m_session || !m_session->player() || m_session->isConnecting())
        return;
    if (m_session->isPlaying()) {
        // Progress is saved before the pause is launched, because the pause is a detached task
        // that may finish after this method has returned.
        m_session->saveProgress();
        startDetached(m_session->pausePlayback(), u"Player: "_s);
    } else {
        startDetached(m_session->resumePlayback(), u"Player: "_s);
    }
}

void PlayerPageController::pause()
{
    // Unlike `playOrPause` this never resumes: calling it on a paused or still connecting session
    // changes nothing.
    if (m_session && m_session->isPlaying() && !m_session->isConnecting()) {
        m_session->saveProgress();
        startDetached(m_session->pausePlayback(), u"Player: "_s);
    }
}

void PlayerPageController::resume()
{
    if (m_session)
        startDetached(m_session->resumePlayback(), u"Player: "_s);
}

void PlayerPageController::seek(double ms)
{
    // The page's value is a double; the conversion cuts the fraction, so 1500.9 becomes 1500.
    // Range handling is left to the session.
    if (m_session)
        m_session->safeSeek(qint64(ms));
}

void PlayerPageController::retry()
{
    if (m_session)
        m_session->retry();
}

void PlayerPageController::exit()
{
    // The closing check makes a repeated exit request harmless: once the session is closing,
    // neither branch runs.
    if (m_session && !m_session->isClosing()) {
        m_screen->closing();
        m_session->handleExit();
    } else if (!m_session && m_context) {
        // Nothing was opened yet: the page just leaves.
        m_context->navigator()->pop();
    }
}

void PlayerPageController::setWindowModes(bool fullScreen, bool floating)
{
    // Window modes reported before the session exists are not remembered.
    if (!m_session)
        return;
    m_session->setFullScreen(fullScreen);
    m_session->setFloating(floating);
}

void PlayerPageController::lifecycleChanged(LifecycleState state)
{
    if (!m_session)
        return;
    // Only these two steps matter to playback; any other life-cycle state leaves the session as it
    // is.
    if (state == LifecycleState::Paused)
        m_session->applicationPaused();
    else if (state == LifecycleState::Resumed)
        m_session->applicationResumed();
}
