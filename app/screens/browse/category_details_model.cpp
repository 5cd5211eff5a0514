/*
 * Serves one category page as a list model: its channels or series in display order, with name,
 * image, rating, favourite mark and progress. Made by the engine, it gathers its services in
 * componentComplete(), opens its boxes in openBoxes() and then calls start(); until then it
 * reports no rows. Reads go through shown(), which sorts on demand and caches the result in
 * m_sorted, while invalidate() drops that cache whenever the sort mode or a relevant box entry
 * changes. The list holds pointers, so each rebuilt list also carries the owners of the items it
 * points to.
 */
#include "screens/browse/category_details_model.h"

#include "app_context.h"
#include "catalogue/categories/category_order_service.h"
#include "catalogue/channel_action_helper.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "catalogue/notifier/live_lists_service.h"
#include "catalogue/notifier/sort_modes.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/navigation.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "screens/actions/item_actions_model.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"
#include "widgets/artwork.h"
#include "widgets/toast_service.h"

using namespace Qt::StringLiterals;

namespace {

// Stands in for the title as the key of the favourites page's saved order, so that order does not
// depend on the title's wording.
const QString kFavoritesOrderKey = u"__favorites__"_s;

// The channel behind an item, or null when the item is a series. Callers use null as the sign to
// read the item as a TVSeries pointer.
const M3UChannel *channelOf(const CatalogItem &item)
{
    const auto *channel = std::get_if<const M3UChannel *>(&item);
    return channel ? *channel : nullptr;
}

} // namespace

// Here m_deps is still empty; the flag tells componentComplete() to fill it from the application
// context.
CategoryDetailsModel::CategoryDetailsModel(QObject *parent)
    : QAbstractListModel(parent), m_fromContext(true), m_actions(new ItemActionsModel({}, this))
{
}

// With services handed in, m_fromContext is not set by this constructor, so the context lookup in
// componentComplete() leaves them alone.
CategoryDetailsModel::CategoryDetailsModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(dependencies)), m_actions(new ItemActionsModel({}, this))
{
}

CategoryDetailsModel::~CategoryDetailsModel() = default;

CategoryPageKind CategoryDetailsModel::kind() const
{
    // A kind that was set explicitly wins; otherwise it is derived from the title by comparison
    // with the translated texts in m_deps, which therefore have to be filled first.
    if (m_givenKind)
        return *m_givenKind;
    return CategoryPageRules::kindFromTitle(m_title, m_deps.favoriteChannelsText, m_deps.recentlyAddedText);
}

bool CategoryDetailsModel::live() const
{
    bool firstLive = false;
    // Looks at the given items and not at shown(), because start() calls this to pick the sort
    // mode before a list has been sorted with it.
    if (const std::optional<CatalogItem> first = m_items.first()) {
        const M3UChannel *channel = channelOf(*first);
        firstLive = channel && channel->type() == StreamType::live;
    }
    return CategoryPageRules::isLive(kind(), m_isSeries, firstLive);
}

bool CategoryDetailsModel::liveGrid() const
{
    // Unlike live(), this judges by the first item actually displayed, which on the favourites
    // page comes from the favourites box and not from m_items. An empty list is no live grid.
    const std::vector<CatalogItem> &list = shown();
    if (m_isSeries || list.empty())
        return false;
    const M3UChannel *channel = channelOf(list.front());
    return channel && channel->type() == StreamType::live;
}

QString CategoryDetailsModel::orderKey() const
{
    return favoritesPage() ? kFavoritesOrderKey : m_title;
}

void CategoryDetailsModel::componentComplete()
{
    if (!m_fromContext)
        return;
    // Cleared at once, so a second call cannot gather the services or open the boxes again.
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    CoreContext *core = &context->core();
    ChannelNotifier *channels = &context->channels();
    ProfileNotifier *profile = &context->profile();
    m_deps.navigation = context->navigator();
    m_deps.clock = &core->clock();
    // Asks for the profile at each call instead of storing the id, so keys built later follow a
    // change of profile. Without a profile the id is "default".
    m_deps.profileId = [profile] {
        const std::optional<UserProfile> &current = profile->state();
        return current ? current->id : u"default"_s;
    };
    // The default sort modes and the two texts are copied once; start() and kind() work with these
    // copies.
    const SettingsState &settings = context->settings().state();
    m_deps.defaultMovieSort = settings.defaultMovieSort;
    m_deps.defaultSeriesSort = settings.defaultSeriesSort;
    m_deps.favoriteChannelsText = l10n().favoriteChannels();
    m_deps.recentlyAddedText = l10n().recentlyAdded();
    // The launcher is held weakly because this function may be called after it has gone; a tap
    // then does nothing.
    m_deps.play = [launcher = QPointer<PlayerLauncher>(context->playerLauncher())](std::vector<M3UChannel> list, int index) {
        if (!launcher || list.empty())
            return;
        const QList<M3UChannel> channelList(list.begin(), list.end());
        launcher->open(PlayerLauncher::pageProperties(channelList, index));
    };
    m_deps.nameOf = [channels](const CatalogItem &item) {
        if (const M3UChannel *channel = channelOf(item))
            return channels->displayNameFor(*channel);
        return channels->displayNameForSeries(*std::get<const TVSeries *>(item));
    };
    TmdbService *tmdb = &core->tmdb();
    // The TMDB record is looked up by URL for a channel and by series key for a series. Without a
    // record the choice is made from an empty optional and the item's own logo.
    m_deps.imageOf = [tmdb, channels](const CatalogItem &item) {
        const ChannelState &state = channels->state();
        const M3UChannel *channel = channelOf(item);
        const QString key = channel ? channel->url() : seriesKeyOf(*std::get<const TVSeries *>(item));
        const auto found = state.tmdbDataMapped->constFind(key);
        const std::optional<TmdbContent> record
            = found == state.tmdbDataMapped->constEnd() ? std::nullopt : std::optional<TmdbContent>(*found);
        TmdbService::ImageChoice choice;
        choice.preferredType = u"poster"_s;
        choice.posterSize = u"w342"_s;
        const QString logo = channel ? channel->logo() : std::get<const TVSeries *>(item)->logo();
        return ImageCacheSource::forUrl(tmdb->getBestImageUrl(record, logo, choice));
    };
    RatingIndex *ratings = &core->ratingIndex();
    // Capturing this is sound because the function is stored in this object's own m_deps. The
    // rating is given with one decimal, so 7.46 becomes "7.5", and an item without a rating gives
    // an empty string.
    m_deps.ratingOf = [ratings, channels, this](const CatalogItem &item) {
        const ChannelState &state = channels->state();
        const M3UChannel *channel = channelOf(item);
        const QString key = channel ? channel->url() : seriesKeyOf(*std::get<const TVSeries *>(item));
        const auto found = state.tmdbDataMapped->constFind(key);
        const std::optional<TmdbContent> record
            = found == state.tmdbDataMapped->constEnd() ? std::nullopt : std::optional<TmdbContent>(*found);
        const std::optional<double> rating
            = channel ? RatingBadgeRules::resolve(ratings, *channel, m_isSeries, record)
                      : RatingBadgeRules::resolve(ratings, *std::get<const TVSeries *>(item), true, record);
        return rating ? QString::number(*rating, 'f', 1) : QString();
    };
    // Returns positions into the given list rather than items; ensureSorted() maps them back to
    // pointers.
    m_deps.sortChannels = [ratings](SortMode mode, const std::vector<const M3UChannel *> &list) {
        return SortModeExtension::order(mode, list, false, ratings);
    };
    m_deps.sortSeries = [ratings](SortMode mode, const std::vector<const TVSeries *> &list) {
        return SortModeExtension::order(mode, list, true, ratings);
    };
    ItemActionsModel::Dependencies actions;
    actions.channels = channels;
    actions.profile = profile;
    QPointer<CategoryDetailsModel> self(this);
    // The box is fetched at each call, because at this point openBoxes() has not run and
    // m_deps.favorites is still null.
    actions.favorites = [self]() -> Box * { return self ? self->m_deps.favorites : nullptr; };
    QPointer<ToastService> toasts(&context->toasts());
    QPointer<Navigator> nav(context->navigator());
    actions.showSuccess = [toasts, nav](const QString &title, const QString &message) {
        if (toasts)
            toasts->showSuccess(nav ? nav->toastContext() : nullptr, title, message);
    };
    m_actions->setDependencies(actions);
    startDetached(openBoxes(self, core), u"[CategoryDetails] "_s);
}

// Works through self instead of this, because the page may be destroyed during any of the waits.
// The boxes are opened one after another and handed over together once the last one is there.
QCoro::Task<void> CategoryDetailsModel::openBoxes(QPointer<CategoryDetailsModel> self, CoreContext *core)
{
    std::vector<std::shared_ptr<Box>> boxes;
    // The order matters: positions 0 to 3 are read below as sort orders, favourites, history and
    // durations.
    for (const QLatin1StringView name : {Storage::Boxes::sortOrders.name, Storage::Boxes::favorites.name,
                                         Storage::Boxes::history.name, Storage::Boxes::durations.name}) {
        const QString boxName(name);
        std::shared_ptr<Box> box = co_await core->openBox(boxName);
        if (!self)
            co_return;
        boxes.push_back(std::move(box));
    }
    // The page keeps shared ownership here, since m_deps holds plain pointers to the same boxes.
    self->m_heldBoxes = boxes;
    self->m_deps.sortOrders = boxes[0].get();
    self->m_deps.favorites = boxes[1].get();
    self->m_deps.history = boxes[2].get();
    self->m_deps.durations = boxes[3].get();
    Box *settingsBox = nullptr;
    if (AppContext *context = AppContext::of(self))
        settingsBox = context->settingsBox().get();
    Box *favorites = boxes[1].get();
    Box *sortOrders = boxes[0].get();
    self->m_deps.liveFavorites = [favorites, sortOrders, settingsBox](const QString &profileId) {
        // Without a settings box the credentials are a default-constructed value of the same type.
        const auto credentials = settingsBox ? HistoryKey::credentialsIn(*settingsBox) : decltype(HistoryKey::credentialsIn(*settingsBox)){};
        return LiveListsService::favoriteLiveChannels(profileId, *favorites, sortOrders, credentials);
    };
    // Comes last because start() connects to the boxes and lets the views read rows, both of which
    // need the pointers set above.
    self->start();
}

// Runs once; the guard also keeps follow() from connecting the same signals twice. The sort mode
// is set before the reset, so the first list the views read is already in that order.
void CategoryDetailsModel::start()
{
    if (m_started)
        return;
    m_started = true;
    m_sort = CategoryPageRules::initialSort(kind(), live(), m_isSeries, m_deps.defaultMovieSort, m_deps.defaultSeriesSort);
    follow();
    beginResetModel();
    m_sorted.reset();
    endResetModel();
    emit pageChanged();
    emit sortChanged();
    emit listChanged();
}

void CategoryDetailsModel::follow()
{
    // Any saved order change may concern this page: the list is sorted again.
    if (m_deps.sortOrders)
        connect(m_deps.sortOrders, &Box::entryChanged, this, &CategoryDetailsModel::invalidate);
    if (m_deps.favorites) {
        connect(m_deps.favorites, &Box::entryChanged, this, [this] {
            // On the favourites page the entry decides which rows exist, so the list is rebuilt.
            // Elsewhere the rows stay and just their favourite marks are read again.
            if (favoritesPage()) {
                invalidate();
                return;
            }
            if (rowCount() > 0)
                emit dataChanged(index(0), index(rowCount() - 1), {FavoriteRole});
        });
    }
    // Each card's progress follows its own durations entry: only its row changes.
    const auto progressChanged = [this](const QString &key) {
        // Sorting first matters after invalidate(): m_rowOfProgressKey still holds row numbers of
        // the old list until ensureSorted() clears it.
        ensureSorted();
        const auto rows = m_rowOfProgressKey.constFind(key);
        // The map knows the rows whose progress has been read since the last sort. A row not read
        // yet needs no signal, as it gets the current value when it is first read.
        if (rows == m_rowOfProgressKey.constEnd())
            return;
        emit dataChanged(index(*rows), index(*rows), {ProgressRole});
    };
    if (m_deps.durations)
        connect(m_deps.durations, &Box::entryChanged, this, [progressChanged](const QString &key) { progressChanged(key); });
}

// Does not sort by itself: the cache is dropped inside a model reset, and the next read through
// shown() builds the new list. Several changes without a read between them thus cost one sort.
void CategoryDetailsModel::invalidate()
{
    beginResetModel();
    m_sorted.reset();
    endResetModel();
    emit listChanged();
}

// The items before the saved order and sort mode are applied. The favourites page asks for its
// list anew at each call; other pages return the items they were given.
CatalogItems CategoryDetailsModel::baseItems() const
{
    if (favoritesPage() && m_deps.liveFavorites) {
        const QString profile = m_deps.profileId ? m_deps.profileId() : u"default"_s;
        const ChannelList favorites = m_deps.liveFavorites(profile);
        std::vector<CatalogItem> items;
        if (favorites) {
            items.reserve(favorites->size());
            for (const M3UChannel &channel : *favorites)
                items.emplace_back(&channel);
        }
        // The items point into the favourites list, so that list travels along as owner; otherwise
        // the pointers would dangle when the local handle goes.
        return shareWithOwners(std::move(items), {favorites});
    }
    return m_items.items();
}

// Fills the cache in two stages: first the order saved for this profile and page, then the chosen
// sort mode on top of it. With defaultOrder the second stage is skipped and the saved order
// stands.
void CategoryDetailsModel::ensureSorted() const
{
    if (m_sorted)
        return;
    ++m_sortRuns;
    const CatalogItems base = baseItems();
    const QString profile = m_deps.profileId ? m_deps.profileId() : u"default"_s;
    std::optional<QStringList> saved;
    if (m_deps.sortOrders)
        saved = CategoryOrderService::getSavedChannelOrder(*m_deps.sortOrders, profile, orderKey());
    // Missing base items become an empty list and not null, because shown() dereferences the
    // result without a check.
    CatalogItems ordered = base ? CategoryOrderService::applyChannelOrder(base, saved)
                                : std::make_shared<const std::vector<CatalogItem>>();
    if (m_sort != SortMode::defaultOrder && ordered && !ordered->empty()) {
        // Sorted by pointer: the page's items stay where their owners hold them.
        std::vector<CatalogItem> items;
        if (m_isSeries && m_deps.sortSeries) {
            std::vector<const TVSeries *> list;
            list.reserve(ordered->size());
            for (const CatalogItem &item : *ordered) {
                if (const auto *series = std::get_if<const TVSeries *>(&item))
                    list.push_back(*series);
            }
            // The answer is a list of positions: for items a, b, c the order 2, 0, 1 gives c, a,
            // b. Each position has to be valid in list, which holds just the series.
            const std::vector<size_t> order = m_deps.sortSeries(m_sort, list);
            items.reserve(order.size());
            for (size_t position : order)
                items.emplace_back(list[position]);
            // The previous list is passed on as owner, so whatever keeps the items alive stays
            // referenced by the new one.
            ordered = shareWithOwners(std::move(items), {ordered});
        } else if (!m_isSeries && m_deps.sortChannels) {
            std::vector<const M3UChannel *> list;
            list.reserve(ordered->size());
            for (const CatalogItem &item : *ordered) {
                if (const M3UChannel *channel = channelOf(item))
                    list.push_back(channel);
            }
            const std::vector<size_t> order = m_deps.sortChannels(m_sort, list);
            items.reserve(order.size());
            for (size_t position : order)
                items.emplace_back(list[position]);
            ordered = shareWithOwners(std::move(items), {ordered});
        }
    }
    m_sorted = ordered;
    // The row numbers belong to the previous order; reads of ProgressRole fill the map again.
    m_rowOfProgressKey.clear();
}

// The reference points into the cached list, so it must not be used after an invalidate(), which
// may free that list.
const std::vector<CatalogItem> &CategoryDetailsModel::shown() const
{
    ensureSorted();
    return *m_sorted;
}

// Empty for a series, which data() takes as no progress. The row must be valid, as it is not
// checked here.
QString CategoryDetailsModel::progressKeyOf(int row) const
{
    const M3UChannel *channel = channelOf(shown()[size_t(row)]);
    if (!channel)
        return {};
    const QString profile = m_deps.profileId ? m_deps.profileId() : u"default"_s;
    return HistoryKey::of(profile, channel->url());
}

int CategoryDetailsModel::rowCount(const QModelIndex &parent) const
{
    // Answering 0 before start() also avoids sorting while boxes and sort mode are not set yet.
    if (parent.isValid() || !m_started)
        return 0;
    return int(shown().size());
}

QVariant CategoryDetailsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CatalogItem &item = shown()[size_t(index.row())];
    switch (role) {
    case NameRole:
        if (m_deps.nameOf)
            return m_deps.nameOf(item);
        return channelOf(item) ? channelOf(item)->name() : std::get<const TVSeries *>(item)->name();
    case ImageRole:
        return m_deps.imageOf ? m_deps.imageOf(item) : QString();
    case RatingRole:
        // A live grid shows no ratings, so the lookup is skipped there.
        return liveGrid() || !m_deps.ratingOf ? QString() : m_deps.ratingOf(item);
    case FavoriteRole: {
        if (!m_deps.favorites)
            return false;
        const QString profile = m_deps.profileId ? m_deps.profileId() : u"default"_s;
        const QString key = channelOf(item) ? ChannelActionHelper::getItemKey(*channelOf(item))
                                            : ChannelActionHelper::getItemKey(*std::get<const TVSeries *>(item));
        // Entries are keyed by profile and item: profile "p1" and item key "k" give "p1_k". The
        // same item can thus be a favourite in one profile and not in another.
        return m_deps.favorites->contains(profile + u'_' + key);
    }
    case ProgressRole: {
        const QString key = progressKeyOf(index.row());
        if (key.isEmpty())
            return -1;
        // Remembers where this key is shown, so that a later change of its durations entry can
        // refresh this one row.
        m_rowOfProgressKey.insert(key, index.row());
        const qint64 position = m_deps.history ? m_deps.history->get(key).toInteger() : 0;
        const qint64 duration = m_deps.durations ? m_deps.durations->get(key).toInteger() : 0;
        // -1 stands for no progress to show: the rules gave no percentage, or the item is a series
        // and left above.
        return CategoryPageRules::progressPercent(position, duration).value_or(-1);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryDetailsModel::roleNames() const
{
    return {{NameRole, "name"}, {ImageRole, "image"}, {FavoriteRole, "favorite"}, {RatingRole, "rating"},
            {ProgressRole, "progress"}};
}

// The index comes from the view, so one that matches no sort mode is ignored and the present order
// stays.
void CategoryDetailsModel::chooseSort(int mode)
{
    const std::optional<SortMode> chosen = sortModeFromIndex(mode);
    if (!chosen)
        return;
    m_sort = *chosen;
    emit sortChanged();
    invalidate();
}

void CategoryDetailsModel::open(const QString &page, const QVariantMap &properties)
{
    // Recorded before the navigation check, so the request can be read even when there is nothing
    // to navigate with.
    m_lastRequest = {page, properties};
    if (!m_deps.navigation)
        return;
    const QString url = MainDashboardModel::pageUrl(page);
    // A page that resolves to the placeholder screen gets just the requested page's name; the
    // properties meant for the real screen are left out.
    m_deps.navigation->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, page}} : properties);
}

void CategoryDetailsModel::activate(int index)
{
    if (index < 0 || index >= rowCount())
        return;
    const CatalogItem &item = shown()[size_t(index)];
    const M3UChannel *channel = channelOf(item);
    if (!channel) {
        // The reference takes m_sorted along as owner, so the detail screen's item outlives a
        // later rebuild of this list.
        open(u"SeriesDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::of(item, {m_sorted}, true))}});
        return;
    }
    if (channel->type() == StreamType::movie) {
        open(u"MovieDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::of(item, {m_sorted}, false))}});
        return;
    }
    if (!m_deps.play)
        return;
    // The whole list as displayed, so the player can zap through it.
    std::vector<M3UChannel> list;
    list.reserve(shown().size());
    int at = 0;
    for (size_t i = 0; i < shown().size(); ++i) {
        if (const M3UChannel *entry = channelOf(shown()[i])) {
            // The player's list leaves series out, so the start position can differ from the row.
            // With the rows series, channel A, channel B, a tap on row 2 starts at position 1.
            if (int(i) == index)
                at = int(list.size());
            list.push_back(*entry);
        }
    }
    m_deps.play(std::move(list), at);
}

// The item is handed over by value, so an open sheet keeps its own copy when the list is rebuilt
// under it.
void CategoryDetailsModel::showActions(int index)
{
    if (index < 0 || index >= rowCount())
        return;
    const CatalogItem &item = shown()[size_t(index)];
    if (const M3UChannel *channel = channelOf(item))
        m_actions->openFor(*channel);
    else
        m_actions->openFor(*std::get<const TVSeries *>(item));
}

void CategoryDetailsModel::openGuide()
{
    open(u"EpgGridScreen"_s, {{u"groupFilter"_s, m_title}});
}

// Hands over the base items, not the displayed ones, so the chosen sort mode does not leak into
// the order being edited. The order key is the one ensureSorted() reads with.
void CategoryDetailsModel::openReorder()
{
    // A saved order comes back through box `sort_orders`, which sorts the page again.
    const CatalogRef base(baseItems(), m_isSeries, m_title);
    open(u"ReorderChannelsScreen"_s,
         {{u"category"_s, m_title}, {u"items"_s, QVariant::fromValue(base)}, {u"orderKey"_s, orderKey()}});
}

QVariantMap CategoryDetailsModel::upKey(bool isRepeat, bool hasFocus, bool canMoveUp, double offset, double maxOffset)
{
    const qint64 now = m_deps.clock ? m_deps.clock->epochMs() : Clock::system().epochMs();
    const UpKeyPager::Answer answer = m_pager.onUp(isRepeat, hasFocus, canMoveUp, offset, maxOffset, now);
    // Indexed by the numeric value of the pager's action, so the words must keep the order of that
    // enum; value 3 gives "scroll".
    static const QString words[] = {u"ignore"_s, u"swallow"_s, u"moveFocus"_s, u"scroll"_s};
    return {{u"action"_s, words[int(answer.action)]},
            {u"offset"_s, answer.targetOffset},
            {u"durationMs"_s, UpKeyPager::kAnimationMs}};
}
