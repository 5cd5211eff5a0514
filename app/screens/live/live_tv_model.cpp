/*
 * Feeds the live TV tab: a list of category rows, each a ChannelRowModel of channel cards, plus
 * separate favourites and recently watched rows. LiveTvModel reads the channel notifier's state,
 * gets saved orders and lists through source functions, and keeps the last state to tell which
 * changes matter. rebuild resets the model and drops the rows, rowAt makes them again on demand,
 * and rebuildLists replaces just the two extra rows. Rows report presses by signals that
 * connectRow turns into playback, actions or a page. They hold pointers to channels and to two URL
 * sets owned by LiveTvModel.
 */
#include "screens/live/live_tv_model.h"

#include "app_context.h"
#include "catalogue/categories/category_names.h"
#include "catalogue/categories/category_order_service.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "catalogue/notifier/live_lists_service.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/image_file_cache.h"
#include "platform/async/async.h"
#include "platform/navigation.h"
#include "playback/downloads/download_service.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/catalog_ref.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"
#include "widgets/toast_service.h"

#include <QQuickItem>

#include <QJSEngine>

using namespace Qt::StringLiterals;

namespace {

// Returns pointers into the list, so the caller must keep that list alive as long as the result. A
// null list gives no channels; a null hidden set keeps all of them.
std::vector<const M3UChannel *> withoutHiddenGroups(const ChannelList &list, const TextSet &hidden)
{
    std::vector<const M3UChannel *> out;
    if (!list)
        return out;
    for (const M3UChannel &channel : *list) {
        if (!hidden || !hidden->contains(channel.group()))
            out.push_back(&channel);
    }
    return out;
}

// A live recording started from a card: the channel's URL is its id, limits the service's.
QCoro::Task<bool> startLiveRecording(CoreContext *core, M3UChannel channel)
{
    // The channel is taken by value, so its strings survive in the coroutine's frame while the
    // service is awaited.
    DownloadService *service = co_await core->downloads();
    if (!service)
        co_return false;
    co_return co_await service->startRecording(channel.url(), channel.name(), channel.logo(), channel.url());
}

} // namespace

QCoro::Task<void> LiveTvModel::openBoxes(QPointer<LiveTvModel> self, CoreContext *core, std::shared_ptr<Boxes> boxes)
{
    // The screen can close, and the context go with it, while a box opens: nothing after an
    // open may touch either once the screen is gone.
    auto sortOrders = co_await core->openBox(QString(Storage::Boxes::sortOrders.name));
    if (!self)
        co_return;
    auto favorites = co_await core->openBox(QString(Storage::Boxes::favorites.name));
    if (!self)
        co_return;
    auto history = co_await core->openBox(QString(Storage::Boxes::historyTs.name));
    if (!self)
        co_return;
    // Filled in only after all three opens, so the source functions see either no box or the full
    // set, not a mixture.
    boxes->sortOrders = sortOrders;
    boxes->favorites = favorites;
    boxes->historyTimes = history;
    // A saved order or hidden list takes effect at once; the favourites and recently watched
    // rows follow their own boxes.
    connect(sortOrders.get(), &Box::entryChanged, self, &LiveTvModel::rebuild);
    connect(favorites.get(), &Box::entryChanged, self, &LiveTvModel::rebuildLists);
    connect(history.get(), &Box::entryChanged, self, &LiveTvModel::rebuildLists);
    // The tab was first built without these boxes, so it is built again now that orders and lists
    // can be read.
    self->rebuild();
}

// The items are bare pointers; owner is the shared handle to the list they point into, held so
// that the channels outlive the row. Category rows pass no owner, as their channels come from the
// state given beside it. A cap of 0 means no limit.
ChannelRowModel::ChannelRowModel(QString title, std::vector<const M3UChannel *> items, int cap, const ChannelState &state,
                                 std::shared_ptr<const void> owner, QObject *parent)
    : QAbstractListModel(parent), m_title(std::move(title)), m_items(std::move(items)), m_cap(cap), m_state(state),
      m_owner(std::move(owner))
{
}

void ChannelRowModel::setRecordingIds(const QSet<QString> *ids)
{
    // Only the pointer is stored: the set belongs to the caller and must outlive its use here.
    // After changing its content the caller has to call this again, as dataChanged is what makes
    // the cards read it anew.
    m_recording = ids;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {RecRole, NumberRole});
}

void ChannelRowModel::setFavoriteUrls(const QSet<QString> *urls)
{
    m_favorites = urls;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {FavoriteRole});
}

int ChannelRowModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The cap limits what the view shows, not items(): with a cap of 3, five items give 3 rows and
    // two give 2, while a cap of 0 gives all five.
    return m_cap > 0 ? int(std::min<size_t>(m_items.size(), size_t(m_cap))) : int(m_items.size());
}

QVariant ChannelRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const M3UChannel &channel = *m_items[size_t(index.row())];
    switch (role) {
    case NameRole:
        return channel.name();
    case ImageRole:
        return ImageCacheSource::forUrl(channel.logo());
    case NumberRole: {
        const std::optional<qint64> number = m_state.liveNumberOf(channel);
        return number ? *number : 0;
    }
    case RecRole:
        return m_recording && LiveTv::isRecording(*m_recording, channel);
    case FavoriteRole:
        return m_favorites && m_favorites->contains(channel.url());
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelRowModel::roleNames() const
{
    return {{NameRole, "name"}, {ImageRole, "image"}, {NumberRole, "number"}, {RecRole, "rec"}, {FavoriteRole, "favorite"}};
}

LiveTvModel::LiveTvModel(QObject *parent) : LiveTvModel(Dependencies{}, parent)
{
    // Set after the delegated constructor has run with empty dependencies, so nothing is attached
    // yet; componentComplete fills them in and attaches.
    m_fromContext = true;
}

LiveTvModel::LiveTvModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(dependencies)),
      m_actions(new ItemActionsModel(m_deps.actions, this))
{
    if (!m_fromContext && m_deps.channels)
        attach();
}

LiveTvModel::~LiveTvModel() = default;

// Fills the dependencies from the app context, once, and just for an instance made by the engine.
// attach comes last because its first rebuild already calls the source functions set here.
void LiveTvModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    m_deps.channels = &context->channels();
    m_deps.profile = &context->profile();
    m_deps.navigation = context->navigator();
    // The saved orders, hidden categories and live lists of the profile, from their boxes.
    // They open asynchronously: the tab shows the catalogue order until they are there.
    auto boxes = std::make_shared<Boxes>();
    m_boxes = boxes;
    ChannelNotifier *channels = m_deps.channels;
    std::shared_ptr<Box> settingsBox = context->settingsBox();
    // Each source holds the shared Boxes and looks for its box at the time of the call, so the
    // same function answers empty before the boxes open and with saved data after.
    m_deps.sources.savedCategoryOrder = [boxes](const QString &profileId) {
        return boxes->sortOrders ? CategoryOrderService::getSavedOrder(*boxes->sortOrders, profileId, u"live"_s).value_or(QStringList())
                                 : QStringList();
    };
    m_deps.sources.hiddenCategories = [boxes](const QString &profileId) {
        return boxes->sortOrders ? CategoryOrderService::getHiddenCategories(*boxes->sortOrders, profileId, u"live"_s)
                                 : QSet<QString>();
    };
    m_deps.sources.savedChannelOrder = [boxes](const QString &profileId, const QString &category) {
        return boxes->sortOrders
                   ? CategoryOrderService::getSavedChannelOrder(*boxes->sortOrders, profileId, category).value_or(QStringList())
                   : QStringList();
    };
    // The state is not used here: the list is built from the favourites box, so its channels need
    // not belong to the catalogue, and rebuildLists passes the list itself as the row's owner.
    m_deps.sources.favoriteLive = [boxes, settingsBox](const ChannelState &, const QString &profileId) -> ChannelList {
        if (!boxes->favorites || !settingsBox)
            return {};
        return LiveListsService::favoriteLiveChannels(profileId, *boxes->favorites, boxes->sortOrders.get(),
                                                      HistoryKey::credentialsIn(*settingsBox));
    };
    m_deps.sources.recentLive = [boxes, channels](const ChannelState &state, const QString &profileId) -> ChannelList {
        if (!boxes->historyTimes)
            return {};
        return channels->liveLists().recentLiveChannels(profileId, state.allChannels, *boxes->historyTimes);
    };
    startDetached(openBoxes(QPointer<LiveTvModel>(this), &context->core(), boxes), u"[LiveTv] "_s);
    // Every screen plays through the launcher: one player at a time, never two from a double
    // press.
    m_deps.play = [launcher = QPointer<PlayerLauncher>(context->playerLauncher())](std::vector<M3UChannel> channels,
                                                                                   int index) {
        if (!launcher || channels.empty())
            return;
        const QList<M3UChannel> list(channels.begin(), channels.end());
        launcher->open(PlayerLauncher::pageProperties(list, index));
    };
    QPointer<ToastService> toasts(&context->toasts());
    QPointer<Navigator> nav(context->navigator());
    m_deps.showInfo = [toasts, nav](const QString &title, const QString &message) {
        if (toasts)
            toasts->showInfo(nav ? nav->toastContext() : nullptr, title, message);
    };
    ItemActionsModel::Dependencies &actions = m_deps.actions;
    actions.channels = m_deps.channels;
    actions.profile = m_deps.profile;
    // Asked at each use rather than stored, as the box is null until openBoxes has filled it in.
    actions.favorites = [boxes] { return boxes->favorites.get(); };
    CoreContext *core = &context->core();
    actions.isRecording = [core](const QString &url) {
        DownloadService *service = core->downloadsIfMade();
        return service && service->isRecording(url);
    };
    actions.startRecording = [core](M3UChannel channel) { return startLiveRecording(core, std::move(channel)); };
    actions.stopRecording = [core](const QString &url) {
        if (DownloadService *service = core->downloadsIfMade())
            startDetached(service->stopRecording(url), u"[LiveTv] "_s);
    };
    actions.showSuccess = [toasts, nav](const QString &title, const QString &message) {
        if (toasts)
            toasts->showSuccess(nav ? nav->toastContext() : nullptr, title, message);
    };
    actions.showError = [toasts, nav](const QString &title, const QString &message) {
        if (toasts)
            toasts->showError(nav ? nav->toastContext() : nullptr, title, message);
    };
    // m_actions was made in the constructor, when these functions were still empty, so it has to
    // be given them here.
    m_actions->setDependencies(actions);
    startDetached(followRecordings(QPointer<LiveTvModel>(this), core), u"[LiveTv] "_s);
    attach();
}

QCoro::Task<void> LiveTvModel::followRecordings(QPointer<LiveTvModel> self, CoreContext *core)
{
    DownloadService *service = co_await core->downloads();
    if (!self || !service)
        co_return;
    // Collects the whole set again on every itemsChanged, so a recording that has ended drops out
    // without being tracked.
    const auto update = [self, service] {
        QSet<QString> urls;
        for (const DownloadItem &item : service->items())
            if (item.status == u"recording"_s)
                urls.insert(item.url);
        if (self)
            self->setRecordingIds(std::move(urls));
    };
    // The model is the receiver, so Qt drops the connection when it is destroyed.
    connect(service, &DownloadService::itemsChanged, self, update);
    // Recordings already running may raise no further signal, so the first set is read directly.
    update();
}

void LiveTvModel::attach()
{
    connect(m_deps.channels, &ChannelNotifier::stateChanged, this, [this] {
        const ChannelState &next = m_deps.channels->state();
        // Only these three rebuild the tab: metadata and loading flags leave it alone.
        if (next.allChannels == m_state.allChannels && next.hiddenGroups == m_state.hiddenGroups
            && next.liveByCategory == m_state.liveByCategory) {
            // A change of favourites or history alone replaces just the two extra rows, with no
            // model reset, so the category rows stay as they are. m_state is updated first because
            // rebuildLists works from it.
            if (next.favoriteItems != m_state.favoriteItems || next.historyItems != m_state.historyItems) {
                m_state = next;
                rebuildLists();
            }
            return;
        }
        rebuild();
    });
    if (m_deps.profile)
        connect(m_deps.profile, &ProfileNotifier::stateChanged, this, &LiveTvModel::rebuild);
    // Row titles are texts of the interface language (the fallback group's, the favourite and
    // recent rows'): a rebuild gives them in the new one.
    connect(AppLocale::notifier(), &AppLocale::effectiveChanged, this, &LiveTvModel::rebuild);
    rebuild();
}

// Gathers afresh what categoriesFor needs to know about the profile. With no profile the sources
// are still asked, with the view's default id. A kid profile is restricted even without a parental
// lock.
LiveTv::ProfileView LiveTvModel::profileView() const
{
    LiveTv::ProfileView view;
    if (m_deps.profile && m_deps.profile->state()) {
        const UserProfile &profile = *m_deps.profile->state();
        view.profileId = profile.id;
        view.restricted = profile.type == ProfileType::kid || profile.isParentalLocked;
    }
    if (m_deps.sources.savedCategoryOrder)
        view.savedCategoryOrder = m_deps.sources.savedCategoryOrder(view.profileId);
    if (m_deps.sources.hiddenCategories)
        view.hiddenCategories = m_deps.sources.hiddenCategories(view.profileId);
    return view;
}

void LiveTvModel::rebuild()
{
    beginResetModel();
    // Views may still hold the old rows until they have seen the reset.
    for (ChannelRowModel *row : std::as_const(m_rows))
        row->deleteLater();
    m_rows.clear();
    // The categories are derived from m_state and visible holds pointers, so both are replaced
    // together inside the reset. Without a notifier the tab is built from an empty state.
    m_state = m_deps.channels ? m_deps.channels->state() : ChannelState();
    m_categories = LiveTv::categoriesFor(m_state, profileView());
    endResetModel();
    rebuildLists();
    emit rowsChanged();
}

void LiveTvModel::rebuildLists()
{
    const QString profileId = profileView().profileId;
    const ChannelList favoriteList = m_deps.sources.favoriteLive ? m_deps.sources.favoriteLive(m_state, profileId) : nullptr;
    const ChannelList recentList = m_deps.sources.recentLive ? m_deps.sources.recentLive(m_state, profileId) : nullptr;
    std::vector<const M3UChannel *> favorites = withoutHiddenGroups(favoriteList, m_state.hiddenGroups);
    std::vector<const M3UChannel *> recent = withoutHiddenGroups(recentList, m_state.hiddenGroups);
    // Cut after the hidden groups are taken out: if the limit were 10, thirteen recent channels of
    // which three are hidden would still fill 10 places, where cutting first could leave 7.
    if (recent.size() > size_t(LiveTv::kMaxRecent))
        recent.resize(LiveTv::kMaxRecent);
    // Refilled before favorites is moved into its row below. The set is changed in place, so the
    // pointers held by rows stay good, but the category rows need the setFavoriteUrls pass at the
    // end to announce it.
    m_favoriteUrls.clear();
    for (const M3UChannel *channel : favorites)
        m_favoriteUrls.insert(channel->url());

    if (m_favorites)
        m_favorites->deleteLater();
    // The list goes along as owner because these pointers lead into favoriteList, a local handle
    // that may be the last one. An empty list gives a null row, not an empty one.
    m_favorites = favorites.empty() ? nullptr : new ChannelRowModel(l10n().favoriteChannels(), std::move(favorites), 0, m_state, favoriteList, this);
    if (m_favorites)
        connectRow(m_favorites, u"__favorites__"_s);
    if (m_recent)
        m_recent->deleteLater();
    m_recent = recent.empty() ? nullptr : new ChannelRowModel(l10n().recentlyWatched(), std::move(recent), 0, m_state, recentList, this);
    if (m_recent) {
        connectRow(m_recent, {});
        // connectRow has linked see-all to the general page with kind category; without this
        // disconnect one press would open two pages. The row's other signals stay connected.
        disconnect(m_recent, &ChannelRowModel::seeAllRequested, this, nullptr);
        connect(m_recent, &ChannelRowModel::seeAllRequested, this, &LiveTvModel::showRecentLiveChannels);
    }
    for (ChannelRowModel *row : std::as_const(m_rows))
        row->setFavoriteUrls(&m_favoriteUrls);
    emit favoritesChanged();
    emit recentChanged();
}

// Gives a row the shared URL sets and wires its signals. orderKey is "__favorites__" for the
// favourites row and empty for the rest: it selects the page kind and is passed to the sort page
// only when set.
void LiveTvModel::connectRow(ChannelRowModel *row, const QString &orderKey)
{
    row->setRecordingIds(&m_recordingIds);
    row->setFavoriteUrls(&m_favoriteUrls);
    // The index counts visible cards, yet it is valid for items() too, since the cap cuts just the
    // tail. The player gets the whole row, channels beyond the cap included.
    connect(row, &ChannelRowModel::activated, this, [this, row](int index) {
        if (!m_deps.play || index < 0 || size_t(index) >= row->items().size())
            return;
        // Copied by value, so playback does not depend on a row that the next rebuild deletes.
        std::vector<M3UChannel> channels;
        channels.reserve(row->items().size());
        for (const M3UChannel *channel : row->items())
            channels.push_back(*channel);
        m_deps.play(std::move(channels), index);
    });
    connect(row, &ChannelRowModel::actionsRequested, this, [this, row](int index) {
        if (index >= 0 && size_t(index) < row->items().size())
            m_actions->openFor(*row->items()[size_t(index)]);
    });
    connect(row, &ChannelRowModel::seeAllRequested, this, [this, row, orderKey] {
        // The page gets the row's whole list and its kind, never a title to look up again.
        const std::vector<CatalogItem> items(row->items().begin(), row->items().end());
        const CatalogRef list(shareWithOwners(items, row->owners()), false, row->title());
        open(u"CategoryDetailsScreen"_s, {{u"title"_s, row->title()},
                                          {u"items"_s, QVariant::fromValue(list)},
                                          {u"isSeries"_s, false},
                                          {u"kind"_s, orderKey == u"__favorites__"_s ? u"favoriteChannels"_s : u"category"_s}});
    });
    connect(row, &ChannelRowModel::reorderRequested, this, [this, row, orderKey] {
        // The sort page gets the row's whole list, kept alive with it.
        const std::vector<CatalogItem> items(row->items().begin(), row->items().end());
        QVariantMap properties{{u"category"_s, row->title()},
                               {u"items"_s, QVariant::fromValue(CatalogRef(shareWithOwners(items, row->owners()), false, row->title()))}};
        if (!orderKey.isEmpty())
            properties.insert(u"orderKey"_s, orderKey);
        open(u"ReorderChannelsScreen"_s, properties);
    });
}

// Makes a category's row the first time it is asked for and returns the same one until rebuild
// clears m_rows. A row number outside the visible categories gives null.
ChannelRowModel *LiveTvModel::rowAt(int row)
{
    if (row < 0 || size_t(row) >= m_categories.visible.size())
        return nullptr;
    if (ChannelRowModel *built = m_rows.value(row))
        return built;
    const ChannelCategory &category = *m_categories.visible[size_t(row)];
    const QString profileId = profileView().profileId;
    const QStringList saved = m_deps.sources.savedChannelOrder ? m_deps.sources.savedChannelOrder(profileId, category.name)
                                                                : QStringList();
    auto *model = new ChannelRowModel(category.name,
                                      LiveTv::rowList(category, m_memo.find(m_state.orderedLiveByCategory, category.name), saved),
                                      LiveTv::kMaxCards, m_state, {}, this);
    // The stored name stays the row's title, because saved channel orders are looked up by it and
    // the sort page receives it as the category; the label carries the display form.
    model->setLabel(CategoryNames::shown(StreamType::live, category.name));
    connectRow(model, {});
    // Without this QML could take ownership of an object handed to it and delete it while m_rows
    // still points to it.
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    m_rows.insert(row, model);
    return model;
}

void LiveTvModel::setRecordingIds(QSet<QString> urls)
{
    // The set keeps its address, so the rows' pointers stay good; passing it again is what makes
    // each row announce its badges. The favourites and recent rows are not in m_rows and may be
    // null.
    m_recordingIds = std::move(urls);
    for (ChannelRowModel *row : std::as_const(m_rows))
        row->setRecordingIds(&m_recordingIds);
    for (ChannelRowModel *row : {m_favorites, m_recent})
        if (row)
            row->setRecordingIds(&m_recordingIds);
}

void LiveTvModel::setFavoriteUrls(QSet<QString> urls)
{
    m_favoriteUrls = std::move(urls);
    for (ChannelRowModel *row : std::as_const(m_rows))
        row->setFavoriteUrls(&m_favoriteUrls);
}

void LiveTvModel::setWindowWidth(double width)
{
    if (qFuzzyCompare(m_width, width))
        return;
    m_width = width;
    emit layoutChanged();
}

void LiveTvModel::open(const QString &page, const QVariantMap &properties)
{
    if (!m_deps.navigation)
        return;
    // A page that resolves to the ScreenNotReady placeholder receives its own name as screenName,
    // not the properties.
    const QString url = MainDashboardModel::pageUrl(page);
    m_deps.navigation->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, page}} : properties);
}

void LiveTvModel::openMultiview()
{
    // The page gets the channels themselves, kept alive with the lists they point into.
    const std::vector<const M3UChannel *> channels = LiveTv::multiviewChannels(m_categories);
    const std::vector<CatalogItem> items(channels.begin(), channels.end());
    const CatalogRef list(shareWithOwners(items, ItemOwners{m_state.allChannels, m_state.liveByCategory}), false);
    open(u"MultiviewSelectionScreen"_s, {{u"channels"_s, QVariant::fromValue(list)}});
}

void LiveTvModel::openGuide()
{
    open(u"EpgGridScreen"_s);
}

void LiveTvModel::showRecentLiveChannels()
{
    // With nothing watched the user gets a message instead of an empty page; if showInfo is unset,
    // nothing happens.
    if (!m_recent || m_recent->total() == 0) {
        if (m_deps.showInfo)
            m_deps.showInfo(l10n().recentlyWatched(), l10n().noLiveChannelsWatchedYet());
        return;
    }
    const std::vector<CatalogItem> items(m_recent->items().begin(), m_recent->items().end());
    const QString title = l10n().recentlyWatchedLiveChannels();
    const CatalogRef list(shareWithOwners(items, m_recent->owners()), false, title);
    open(u"CategoryDetailsScreen"_s, {{u"title"_s, title},
                                      {u"items"_s, QVariant::fromValue(list)},
                                      {u"isSeries"_s, false},
                                      {u"kind"_s, u"recentlyWatched"_s}});
}

void LiveTvModel::openCustomGroups()
{
    open(u"CustomGroupsScreen"_s);
}

void LiveTvModel::openCategoryOrder()
{
    // The page follows `orderedNames` while it is open, so a later publish reaches it.
    open(u"ReorderCategoriesScreen"_s, {{u"categories"_s, m_categories.ordered},
                                        {u"categorySource"_s, QVariant::fromValue<QObject *>(this)},
                                        {u"type"_s, u"live"_s}});
}

QString LiveTvModel::orderTip(const QString &name)
{
    return l10n().order(name);
}

int LiveTvModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_categories.visible.size());
}

QVariant LiveTvModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_categories.visible.size())
        return {};
    const ChannelCategory &category = *m_categories.visible[size_t(index.row())];
    switch (role) {
    case NameRole:
        return CategoryNames::shown(StreamType::live, category.name);
    case TotalRole:
        // Counts the whole category, so it can exceed the number of cards its row shows, which is
        // capped at kMaxCards.
        return int(category.items.size());
    case OrderTipRole:
        return orderTip(CategoryNames::shown(StreamType::live, category.name));
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveTvModel::roleNames() const
{
    return {{NameRole, "name"}, {TotalRole, "total"}, {OrderTipRole, "orderTip"}};
}
