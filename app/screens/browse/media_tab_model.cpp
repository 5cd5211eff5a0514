/*
 * Builds the movies or series tab as a list of sections: four fixed ones, the user's own list and
 * the recent titles when they have items, one per visible category, and an end row. rebuild()
 * takes a snapshot of the channel state and works out the sections; rowAt() then makes a section's
 * title row on first request and keeps it until the next rebuild. Lighter changes, such as a name
 * or a picture, only repaint the cards of rows already made. The category pointers lead into the
 * snapshot, so the two must be renewed together. A tab made by the engine gets its dependencies in
 * componentComplete(), before attach() connects and builds.
 */
#include "screens/browse/media_tab_model.h"

#include "app_context.h"
#include "catalogue/notifier/catalog_views.h"
#include "catalogue/categories/category_names.h"
#include "catalogue/categories/category_order_service.h"
#include "catalogue/channel_action_helper.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/notifier/sort_modes.h"
#include "catalogue/notifier/title_index.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/genre_resolver.h"
#include "metadata/image_file_cache.h"
#include "metadata/tmdb_genres.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "platform/async/pending_answer.h"
#include "platform/navigation.h"
#include "profiles/parental_pin.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "screens/actions/title_actions_model.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "widgets/toast_service.h"

#include <QJSEngine>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// The pointer leads into the state's own map, so it must not outlive that state. Null covers both
// a missing map and an unknown key.
const TmdbContent *tmdbRecord(const ChannelState &state, const QString &rawKey)
{
    if (!state.tmdbDataMapped)
        return nullptr;
    const auto it = state.tmdbDataMapped->constFind(rawKey);
    return it == state.tmdbDataMapped->constEnd() ? nullptr : &it.value();
}

bool listsGenre(const TmdbContent *record, int genreId)
{
    if (!record)
        return false;
    // A record may carry full genre objects, bare ids or both; a match in either is enough.
    if (const auto &genres = record->genres())
        for (const TmdbGenre &genre : *genres)
            if (genre.id == genreId)
                return true;
    if (const auto &ids = record->genreIds())
        return ids->contains(qint64(genreId));
    return false;
}

// Must give the same key the TMDB map is filled under: the address for a channel, seriesKeyOf()
// for a series. The item must hold a non-null pointer.
QString rawKeyOf(const CatalogItem &item)
{
    if (const auto *channel = std::get_if<const M3UChannel *>(&item))
        return (*channel)->url();
    return seriesKeyOf(*std::get<const TVSeries *>(item));
}

// T is the pointed-to type without const: a vector of const TVSeries pointers yields a list of
// TVSeries. The items are copied, so the list no longer depends on where the pointers led.
template <typename Refs, typename T = std::remove_const_t<std::remove_pointer_t<typename Refs::value_type>>>
std::shared_ptr<const std::vector<T>> copiedList(const Refs &items)
{
    auto list = std::make_shared<std::vector<T>>();
    list->reserve(items.size());
    for (const T *item : items)
        list->push_back(*item);
    return list;
}

} // namespace

// ---- TitleRowModel ----

TitleRowModel::TitleRowModel(Content content, NameOf nameOf, ImageOf imageOf, FavoriteOf favoriteOf, QObject *parent)
    : QAbstractListModel(parent), m_content(std::move(content)), m_nameOf(std::move(nameOf)),
      m_imageOf(std::move(imageOf)), m_favoriteOf(std::move(favoriteOf))
{
}

int TitleRowModel::total() const
{
    // A row holds movies or series, and movies win if both are set. This is the full size, before
    // the card limit in rowCount().
    if (m_content.movies)
        return int(m_content.movies->size());
    return m_content.series ? int(m_content.series->size()) : 0;
}

CatalogItem TitleRowModel::itemAt(int index) const
{
    // Checks no bounds, so callers must test the index first. The result points into the row's
    // list and is good only while something holds that list.
    if (m_content.movies)
        return &(*m_content.movies)[size_t(index)];
    return &(*m_content.series)[size_t(index)];
}

void TitleRowModel::refreshCards()
{
    // An empty row has no last index to name, so the data signal is left out; the revision below
    // still goes up.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {NameRole, ImageRole, FavoriteRole, RatingRole});
    ++m_revision;
    emit cardsChanged();
}

int TitleRowModel::rowCount(const QModelIndex &parent) const
{
    // Only the number of cards is capped; total() still reports the full size.
    return parent.isValid() ? 0 : std::min(total(), kMaxCards);
}

QVariant TitleRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CatalogItem item = itemAt(index.row());
    switch (role) {
    case NameRole:
        // The callbacks are optional: without them the name and image are empty and nothing is
        // marked as a favourite.
        return m_nameOf ? m_nameOf(item) : QString();
    case ImageRole:
        return m_imageOf ? m_imageOf(item) : QString();
    case FavoriteRole:
        return m_favoriteOf && m_favoriteOf(item);
    case RatingRole: {
        const std::optional<QString> rating = std::holds_alternative<const M3UChannel *>(item)
                                                  ? std::get<const M3UChannel *>(item)->rating()
                                                  : std::get<const TVSeries *>(item)->rating();
        return rating.value_or(QString());
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> TitleRowModel::roleNames() const
{
    return {{NameRole, "name"}, {ImageRole, "image"}, {FavoriteRole, "favorite"}, {RatingRole, "rating"}};
}

// ---- MediaTabModel ----

MediaTabModel::MediaTabModel(QObject *parent) : MediaTabModel(MediaKind::movies, Dependencies{}, parent)
{
    // The delegated constructor has seen no channels and so has not attached; this flag tells
    // componentComplete() to do it.
    m_fromContext = true;
}

MediaTabModel::MediaTabModel(MediaKind kind, Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_kind(kind), m_deps(std::move(dependencies)), m_pin(std::make_unique<PendingAnswer>())
{
    // Reads from m_deps, because the parameter has been moved from. For a tab made by the engine
    // these are still empty, and componentComplete() replaces them.
    ItemActionsModel::Dependencies actions;
    actions.channels = m_deps.channels;
    actions.profile = m_deps.profile;
    actions.showSuccess = m_deps.showSuccess;
    m_actions = new TitleActionsModel(actions, this);
    if (m_deps.channels)
        attach();
}

MediaTabModel::~MediaTabModel() = default;

QString MediaTabModel::kindWord() const
{
    return isSeries() ? u"series"_s : u"movies"_s;
}

void MediaTabModel::setKindWord(const QString &word)
{
    const MediaKind kind = word == u"series"_s ? MediaKind::series : MediaKind::movies;
    if (kind == m_kind)
        return;
    // Changed before the signal, because genres() picks its list by the kind. Until there are
    // channels nothing is rebuilt; attach() does that later.
    m_kind = kind;
    emit genresChanged();
    if (m_deps.channels)
        rebuild();
}

QCoro::Task<void> MediaTabModel::openBoxes(QPointer<MediaTabModel> self, CoreContext *core)
{
    // The page can be destroyed while a box is opening, so self is tested after each wait before
    // any member is touched.
    auto sortOrders = co_await core->openBox(QString(Storage::Boxes::sortOrders.name));
    if (!self)
        co_return;
    auto favorites = co_await core->openBox(QString(Storage::Boxes::favorites.name));
    if (!self)
        co_return;
    // Both boxes are stored together once both are open. Until then no saved order or hidden set
    // applies and no card is marked as a favourite.
    self->m_sortOrders = sortOrders;
    self->m_favorites = favorites;
    // A saved order or hidden set written by the sort and show/hide screens shows at once.
    connect(sortOrders.get(), &Box::entryChanged, self, &MediaTabModel::rebuild);
    // A change in this box only affects the marks on the cards, so the sections and their rows
    // stay.
    connect(favorites.get(), &Box::entryChanged, self, &MediaTabModel::refreshRows);
    self->rebuild();
}

void MediaTabModel::componentComplete()
{
    if (!m_fromContext)
        return;
    // Cleared at once, so a second call cannot connect everything twice.
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    CoreContext *core = &context->core();
    m_deps.channels = &context->channels();
    m_deps.profile = &context->profile();
    m_deps.navigation = context->navigator();
    m_deps.titleIndex = &m_deps.channels->titleIndex();
    QPointer<MediaTabModel> self(this);
    Sources &s = m_deps.sources;
    // Looks the box up at each call, because openBoxes() sets it later. It returns null when the
    // model is gone, so the callers below reach self->kindWord() only with a live model.
    const auto sortOrders = [self]() -> Box * { return self ? self->m_sortOrders.get() : nullptr; };
    s.savedCategoryOrder = [sortOrders, self](const QString &profileId) -> std::optional<QStringList> {
        Box *box = sortOrders();
        return box ? CategoryOrderService::getSavedOrder(*box, profileId, self->kindWord()) : std::nullopt;
    };
    s.hiddenCategories = [sortOrders, self](const QString &profileId) {
        Box *box = sortOrders();
        return box ? CategoryOrderService::getHiddenCategories(*box, profileId, self->kindWord()) : QSet<QString>();
    };
    // Parented to this model, so the raw pointer held by the two lambdas stays good for the
    // model's life.
    auto *views = new CatalogViews(*m_deps.channels, this);
    s.recentMovies = [views] { return views->recentMovies(); };
    s.recentSeries = [views] { return views->recentSeries(); };
    connect(views, &CatalogViews::moviesChanged, this, &MediaTabModel::rebuild);
    connect(views, &CatalogViews::seriesChanged, this, &MediaTabModel::rebuild);
    SettingsNotifier *settings = &context->settings();
    s.defaultSort = [settings, self] {
        const SettingsState &state = settings->state();
        return self && self->isSeries() ? state.defaultSeriesSort : state.defaultMovieSort;
    };
    // Other settings raise this signal too; only a new default sort for the current kind is worth
    // a rebuild.
    connect(settings, &SettingsNotifier::stateChanged, this, [this] {
        if (m_deps.sources.defaultSort && m_deps.sources.defaultSort() != m_sort)
            rebuild();
    });
    ProfileNotifier *profile = m_deps.profile;
    s.isFavorite = [self, profile](const CatalogItem &item) {
        if (!self || !self->m_favorites)
            return false;
        if (const auto *channel = std::get_if<const M3UChannel *>(&item))
            return ChannelActionHelper::isItemFavorite(profile->state(), *self->m_favorites, **channel);
        return ChannelActionHelper::isItemFavorite(profile->state(), *self->m_favorites, *std::get<const TVSeries *>(item));
    };
    TmdbService *tmdb = &core->tmdb();
    s.imageOf = [tmdb](const std::optional<TmdbContent> &record, const QString &logo) {
        TmdbService::ImageChoice choice;
        choice.preferredType = u"poster"_s;
        choice.posterSize = u"w342"_s;
        return ImageCacheSource::forUrl(tmdb->getBestImageUrl(record, logo, choice));
    };
    // The lambda below holds the only lasting reference, so the PIN object lives as long as the
    // sources do.
    auto pin = std::make_shared<ParentalPin>(context->settingsBox(), core->pinChecks(), core->clock());
    s.hasParentalPin = [pin] { return pin->hasPin(); };
    s.verifyPin = [self]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        // The question is asked before the signal goes out, so a handler that calls answerPin()
        // straight away answers a question already put.
        QCoro::Task<bool> answer = self->m_pin->ask();
        emit self->pinRequested();
        co_return co_await std::move(answer);
    };
    GenreResolver *genres = &core->genres();
    s.discoverTitleKeys = [genres](int genreId, bool series) { return genres->discoverTitleKeys(genreId, series); };
    s.language = [] { return AppLocale::effective(); };
    // Weak pointers, because the callback may run after the toast service or the navigator has
    // gone.
    QPointer<ToastService> toasts(&context->toasts());
    QPointer<Navigator> nav(context->navigator());
    m_deps.showSuccess = [toasts, nav](const QString &title, const QString &message) {
        if (toasts)
            toasts->showSuccess(nav ? nav->toastContext() : nullptr, title, message);
    };
    // The constructor gave the actions model empty dependencies; without this step its menus would
    // have no channels or profile to work on.
    ItemActionsModel::Dependencies actions;
    actions.channels = m_deps.channels;
    actions.profile = m_deps.profile;
    actions.showSuccess = m_deps.showSuccess;
    m_actions->setDependencies(actions);
    // Not awaited: attach() builds the tab from the catalogue right away, and openBoxes() rebuilds
    // it once the saved order and marks can be read.
    startDetached(openBoxes(self, core), u"[MediaTab] "_s);
    attach();
}

void MediaTabModel::attach()
{
    connect(m_deps.channels, &ChannelNotifier::stateChanged, this, [this] {
        const ChannelState &next = m_deps.channels->state();
        const bool series = isSeries();
        // Compares shared pointers, not contents, so it is cheap and a newly published list counts
        // as a change. Only the lists of the current kind matter: new movies do not rebuild the
        // series tab.
        const bool listChanged = series ? next.allSeries != m_state.allSeries : next.allChannels != m_state.allChannels;
        const bool categoriesChanged = series ? next.seriesByCategory != m_state.seriesByCategory
                                              : next.moviesByCategory != m_state.moviesByCategory;
        if (listChanged || categoriesChanged || next.favoriteItems != m_state.favoriteItems
            || next.hiddenGroups != m_state.hiddenGroups) {
            rebuild();
            return;
        }
        // Names (renames raise `uiRevision`) and TMDB pictures change on the cards only.
        if (next.uiRevision != m_state.uiRevision || next.tmdbRevision != m_state.tmdbRevision
            || next.tmdbDataMapped != m_state.tmdbDataMapped) {
            // Replaced before the repaint, because the cards look up their TMDB record in m_state.
            // The category pointers stay good, since this branch is reached only when the category
            // map is the same one.
            m_state = next;
            refreshRows();
        }
    });
    if (m_deps.profile)
        connect(m_deps.profile, &ProfileNotifier::stateChanged, this, &MediaTabModel::rebuild);
    // Genre names and section titles depend on the language, so both are announced again.
    connect(AppLocale::notifier(), &AppLocale::effectiveChanged, this, [this] {
        emit genresChanged();
        rebuild();
    });
    // The first build; the connections above only report later changes.
    rebuild();
}

QString MediaTabModel::profileId() const
{
    if (m_deps.profile && m_deps.profile->state())
        return m_deps.profile->state()->id;
    // Without a profile, the saved order and hidden set are looked up under this fixed id.
    return u"default"_s;
}

bool MediaTabModel::restrictedProfile() const
{
    if (!m_deps.profile || !m_deps.profile->state())
        return false;
    const UserProfile &profile = *m_deps.profile->state();
    return profile.type == ProfileType::kid || profile.isParentalLocked;
}

ChannelList MediaTabModel::categoryList(const ChannelCategory &category)
{
    // The look-up inserts a null entry for a new name, which is filled on first use. Later calls
    // return the same list until rebuild() sees another category map.
    ChannelList &list = m_movieLists[category.name];
    if (!list)
        list = copiedList(category.items);
    return list;
}

SeriesList MediaTabModel::categoryList(const SeriesCategory &category)
{
    SeriesList &list = m_seriesLists[category.name];
    if (!list)
        list = copiedList(category.items);
    return list;
}

void MediaTabModel::rebuild()
{
    beginResetModel();
    // Deleted later, not at once, because a rebuild may start while a row is still handling a
    // signal or is bound to a view.
    for (TitleRowModel *row : std::as_const(m_rows))
        row->deleteLater();
    m_rows.clear();
    // From here the old category pointers may lead into a state that has been released. Nothing
    // may read them until they are cleared and filled again below.
    m_state = m_deps.channels ? m_deps.channels->state() : ChannelState();
    m_sort = m_deps.sources.defaultSort ? m_deps.sources.defaultSort() : SortMode::defaultOrder;
    const QString profile = profileId();
    const std::optional<QStringList> saved = m_deps.sources.savedCategoryOrder ? m_deps.sources.savedCategoryOrder(profile)
                                                                               : std::nullopt;
    const QSet<QString> hidden = m_deps.sources.hiddenCategories ? m_deps.sources.hiddenCategories(profile) : QSet<QString>();
    m_visibleNames.clear();
    m_orderedNames.clear();
    m_movieCategories.clear();
    m_seriesCategories.clear();
    m_ownMovies.reset();
    m_ownSeries.reset();
    m_recentMovies.reset();
    m_recentSeries.reset();

    // The category lists are kept while the published category map is the same one.
    const std::shared_ptr<const void> categoriesNow =
        isSeries() ? std::shared_ptr<const void>(m_state.seriesByCategory) : std::shared_ptr<const void>(m_state.moviesByCategory);
    // Held weakly, so an old map is not kept alive just for this test. Once it has expired lock()
    // gives null, so a new map at the same address is not taken for the old one.
    if (m_listsOf.lock() != categoriesNow) {
        m_movieLists.clear();
        m_seriesLists.clear();
        m_listsOf = categoriesNow;
    }

    // Puts the categories in the saved order and splits them. With A, B, C and B hidden,
    // m_orderedNames gets A, B, C for the sort and show/hide pages, while visible and
    // m_visibleNames get A, C. Those two must stay in step, as data() and rowAt() use the same
    // position in each.
    const auto order = [&](auto &categories, auto &visible) {
        using Entry = std::remove_cvref_t<decltype(categories->front())>;
        struct Named {
            QString name;
            const Entry *entry;
        };
        std::vector<Named> entries;
        entries.reserve(categories->size());
        for (const Entry &category : *categories)
            entries.push_back({category.name, &category});
        // Without a saved order an empty one is applied. The entries point into the snapshot's
        // map, so moving them around copies no category.
        entries = CategoryOrderService::applyOrder(std::move(entries), saved.value_or(QStringList()));
        for (const Named &named : entries) {
            m_orderedNames.append(named.name);
            if (!hidden.contains(named.name)) {
                visible.push_back(named.entry);
                m_visibleNames.append(named.name);
            }
        }
    };
    std::vector<CatalogItem> own;
    if (isSeries()) {
        order(m_state.seriesByCategory, m_seriesCategories);
        std::vector<const TVSeries *> mine;
        // Favourites of both kinds share one list, so the series are picked out here.
        for (const CatalogItem &item : *m_state.favoriteItems)
            if (const auto *series = std::get_if<const TVSeries *>(&item))
                mine.push_back(*series);
        // Left null when there is nothing to show: the section functions test the pointer, so an
        // empty list would get a section without cards.
        if (!mine.empty())
            m_ownSeries = copiedList(mine);
        SeriesList recent = m_deps.sources.recentSeries ? m_deps.sources.recentSeries() : nullptr;
        if (recent && !recent->empty())
            m_recentSeries = recent;
    } else {
        order(m_state.moviesByCategory, m_movieCategories);
        std::vector<const M3UChannel *> mine;
        // A channel here can also be a live one, so the stream type is checked as well.
        for (const CatalogItem &item : *m_state.favoriteItems)
            if (const auto *channel = std::get_if<const M3UChannel *>(&item); channel && (*channel)->type() == StreamType::movie)
                mine.push_back(*channel);
        if (!mine.empty())
            m_ownMovies = copiedList(mine);
        ChannelList recent = m_deps.sources.recentMovies ? m_deps.sources.recentMovies() : nullptr;
        if (recent && !recent->empty())
            m_recentMovies = recent;
    }
    // Ends the reset before sectionsChanged is raised, so listeners read the finished sections.
    endResetModel();
    emit sectionsChanged();
}

void MediaTabModel::refreshRows()
{
    // Rows not made yet need no repaint, as they read the current names and marks when they are
    // first shown.
    for (TitleRowModel *row : std::as_const(m_rows))
        row->refreshCards();
}

int MediaTabModel::firstCategorySection() const
{
    const bool hasOwn = isSeries() ? bool(m_ownSeries) : bool(m_ownMovies);
    const bool hasRecent = isSeries() ? bool(m_recentSeries) : bool(m_recentMovies);
    // The four fixed sections take 0 to 3. With both optional sections the categories start at 6,
    // with one of them at 5, with none at 4.
    return 4 + (hasOwn ? 1 : 0) + (hasRecent ? 1 : 0);
}

int MediaTabModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const size_t categories = isSeries() ? m_seriesCategories.size() : m_movieCategories.size();
    // The extra one is the end row: an own list, no recent titles and three categories give 5 + 3
    // + 1 = 9.
    return firstCategorySection() + int(categories) + 1;
}

MediaTabModel::Section MediaTabModel::sectionAt(int index) const
{
    switch (index) {
    case 0: return Section::hero;
    case 1: return Section::genres;
    case 2: return Section::controls;
    case 3: return Section::continueWatching;
    default: break;
    }
    const bool hasOwn = isSeries() ? bool(m_ownSeries) : bool(m_ownMovies);
    const bool hasRecent = isSeries() ? bool(m_recentSeries) : bool(m_recentMovies);
    // next moves on only past a section that exists, because && skips the comparison otherwise.
    // With both, 4 is the own list and 5 the recent titles; without an own list, 4 is the recent
    // titles.
    int next = 4;
    if (hasOwn && index == next++)
        return Section::ownList;
    if (hasRecent && index == next++)
        return Section::recent;
    const int first = firstCategorySection();
    const int categories = int(isSeries() ? m_seriesCategories.size() : m_movieCategories.size());
    if (index >= first && index < first + categories)
        return Section::category;
    return Section::end;
}

QVariant MediaTabModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Section section = sectionAt(index.row());
    // Indexed by the enum's value, so a change to the order of Section needs the same change here.
    static const char *const kNames[] = {"hero", "genres", "controls", "continue", "ownList", "recent", "category", "end"};
    if (role == SectionRole)
        return QString::fromLatin1(kNames[int(section)]);
    if (role != TitleRole)
        return {};
    switch (section) {
    case Section::ownList:
        return isSeries() ? l10n().mySeriesList() : l10n().myMovieList();
    case Section::recent:
        return l10n().recentlyAdded();
    case Section::category:
        // Section 7 with the categories starting at 5 reads visible name 2. The value() call gives
        // an empty name instead of failing when the position is out of range.
        return CategoryNames::shown(isSeries() ? StreamType::series : StreamType::movie,
                                    m_visibleNames.value(index.row() - firstCategorySection()));
    default:
        return QString();
    }
}

QHash<int, QByteArray> MediaTabModel::roleNames() const
{
    return {{SectionRole, "sectionKind"}, {TitleRole, "title"}};
}

QVariantList MediaTabModel::genres() const
{
    // The injected language wins; the names are resolved on each call, so genresChanged is enough
    // to refresh them.
    const QString language = m_deps.sources.language ? m_deps.sources.language() : AppLocale::effective();
    QVariantList out;
    for (const TmdbGenreDef &genre : isSeries() ? TmdbGenres::tv() : TmdbGenres::movie())
        out.append(QVariantMap{{u"id"_s, genre.id}, {u"name"_s, genre.name(language)}});
    return out;
}

void MediaTabModel::setTvMode(bool tv)
{
    if (tv == m_tvMode)
        return;
    m_tvMode = tv;
    emit layoutChanged();
}

void MediaTabModel::setWindowWidth(double width)
{
    // A difference of rounding size does not set off a new layout.
    if (qFuzzyCompare(width, m_width))
        return;
    m_width = width;
    emit layoutChanged();
}

void MediaTabModel::setControlsShown(bool shown)
{
    if (shown == m_controlsShown)
        return;
    // showHide() reads this after the PIN question, so hiding the controls in the meantime keeps
    // its page from opening.
    m_controlsShown = shown;
    emit controlsShownChanged();
}

// Takes movies or series and leaves the other null. The typed list is what the row shows, sorted
// if asked; received keeps the caller's order and goes to the see-all page, which sorts for
// itself.
TitleRowModel *MediaTabModel::makeRow(QString title, ChannelList movies, SeriesList series, CatalogItems received, bool sort,
                                      QString label)
{
    if (sort && m_deps.channels) {
        if (movies)
            movies = m_deps.channels->sortMemo().apply(movies, m_sort, false);
        if (series)
            series = m_deps.channels->sortMemo().apply(series, m_sort, true);
    }
    TitleRowModel::Content content{std::move(title), std::move(movies), std::move(series), std::move(received),
                                   std::move(label)};
    // The callbacks below hold the model weakly and read it at call time, so a repaint picks up
    // renamed titles, new pictures and new marks without a new row.
    QPointer<MediaTabModel> self(this);
    auto nameOf = [self](const CatalogItem &item) -> QString {
        ChannelNotifier *channels = self ? self->m_deps.channels : nullptr;
        if (const auto *channel = std::get_if<const M3UChannel *>(&item))
            return channels ? channels->displayNameFor(**channel) : (*channel)->name();
        const TVSeries &series = *std::get<const TVSeries *>(item);
        return channels ? channels->displayNameForSeries(series) : series.name();
    };
    auto imageOf = [self](const CatalogItem &item) -> QString {
        if (!self)
            return {};
        // The record points into m_state, so it is copied into the optional before being handed
        // on. Without a record the image callback still gets the logo to fall back on.
        const TmdbContent *record = tmdbRecord(self->m_state, rawKeyOf(item));
        const QString logo = std::holds_alternative<const M3UChannel *>(item) ? std::get<const M3UChannel *>(item)->logo()
                                                                             : std::get<const TVSeries *>(item)->logo();
        if (self->m_deps.sources.imageOf)
            return self->m_deps.sources.imageOf(record ? std::optional<TmdbContent>(*record) : std::nullopt, logo);
        return logo.isEmpty() ? QString() : ImageCacheSource::forUrl(logo);
    };
    auto favoriteOf = [self](const CatalogItem &item) {
        return self && self->m_deps.sources.isFavorite && self->m_deps.sources.isFavorite(item);
    };
    auto *row = new TitleRowModel(std::move(content), nameOf, imageOf, favoriteOf, this);
    // Tells the QML engine not to collect the row; otherwise a collected row would leave a
    // dangling pointer in m_rows.
    QJSEngine::setObjectOwnership(row, QJSEngine::CppOwnership);
    connectRow(row);
    return row;
}

// Makes the row on first request and returns the same one afterwards. Caching by section number
// works because rebuild() empties m_rows whenever the numbers may shift. Sections without titles
// give null and are not cached.
TitleRowModel *MediaTabModel::rowAt(int section)
{
    if (section < 0 || section >= rowCount())
        return nullptr;
    if (TitleRowModel *built = m_rows.value(section))
        return built;
    const Section kind = sectionAt(section);
    const bool series = isSeries();
    // The items are pointers into the list, so the list is passed along as their owner and lives
    // as long as they are held.
    const auto itemsOf = [](const auto &list) {
        std::vector<CatalogItem> items;
        items.reserve(list->size());
        for (const auto &item : *list)
            items.emplace_back(&item);
        return shareWithOwners(std::move(items), {list});
    };
    TitleRowModel *row = nullptr;
    switch (kind) {
    case Section::ownList:
        row = series ? makeRow(l10n().mySeriesList(), nullptr, m_ownSeries, itemsOf(m_ownSeries), true)
                     : makeRow(l10n().myMovieList(), m_ownMovies, nullptr, itemsOf(m_ownMovies), true);
        break;
    case Section::recent:
        // The newest titles keep their own order, whatever the default sort.
        row = series ? makeRow(l10n().recentlyAdded(), nullptr, m_recentSeries, itemsOf(m_recentSeries), false)
                     : makeRow(l10n().recentlyAdded(), m_recentMovies, nullptr, itemsOf(m_recentMovies), false);
        break;
    case Section::category: {
        // With the categories starting at 5, section 7 is category 2.
        const size_t at = size_t(section - firstCategorySection());
        if (series) {
            const SeriesCategory &category = *m_seriesCategories[at];
            const SeriesList list = categoryList(category);
            // The row's title is the name as the catalogue has it; the form meant for display is
            // passed separately as the label.
            row = makeRow(category.name, nullptr, list, itemsOf(list), true,
                          CategoryNames::shown(StreamType::series, category.name));
        } else {
            const ChannelCategory &category = *m_movieCategories[at];
            const ChannelList list = categoryList(category);
            row = makeRow(category.name, list, nullptr, itemsOf(list), true,
                          CategoryNames::shown(StreamType::movie, category.name));
        }
        break;
    }
    default:
        return nullptr;
    }
    m_rows.insert(section, row);
    return row;
}

void MediaTabModel::connectRow(TitleRowModel *row)
{
    // These connections end when the row is destroyed, so the raw row pointer in the lambdas is
    // not used after that.
    connect(row, &TitleRowModel::activated, this, [this, row](int index) { openTitle(row, index); });
    connect(row, &TitleRowModel::actionsRequested, this, [this, row](int index) {
        // The index comes from the view and itemAt() does not check it.
        if (index < 0 || index >= row->count())
            return;
        const CatalogItem item = row->itemAt(index);
        if (const auto *channel = std::get_if<const M3UChannel *>(&item))
            m_actions->openFor(**channel);
        else
            m_actions->openFor(*std::get<const TVSeries *>(item));
    });
    connect(row, &TitleRowModel::seeAllRequested, this, [this, row] {
        // Hands over received with its owners, so the opened page keeps its titles even if this
        // tab rebuilds and drops the row.
        open(u"CategoryDetailsScreen"_s,
             {{u"title"_s, row->title()},
              {u"items"_s, QVariant::fromValue(CatalogRef(row->content().received, isSeries(), row->title()))},
              {u"isSeries"_s, isSeries()},
              {u"kind"_s, isRecentRow(row) ? u"recentlyAdded"_s : u"category"_s}});
    });
}

bool MediaTabModel::isRecentRow(const TitleRowModel *row) const
{
    // Recognises the row by list identity, which holds because recent rows are made without
    // sorting. The null tests matter: in a series row the movie list is null and would otherwise
    // equal an unset m_recentMovies.
    const TitleRowModel::Content &content = row->content();
    return (m_recentMovies && content.movies == m_recentMovies) || (m_recentSeries && content.series == m_recentSeries);
}

void MediaTabModel::openTitle(const TitleRowModel *row, int index)
{
    if (index < 0 || index >= row->count())
        return;
    // The item points into the row's list, so that list travels with it; otherwise a rebuild could
    // free the title while its detail page is open.
    const ItemOwners owners{row->content().movies ? std::shared_ptr<const void>(row->content().movies)
                                                  : std::shared_ptr<const void>(row->content().series)};
    open(isSeries() ? u"SeriesDetailScreen"_s : u"MovieDetailScreen"_s,
         {{u"item"_s, QVariant::fromValue(CatalogRef::of(row->itemAt(index), owners, isSeries()))}});
}

void MediaTabModel::open(const QString &page, const QVariantMap &properties)
{
    // Recorded before the navigation test, so the request can be read back even when there is
    // nothing to navigate with.
    m_lastRequest = {page, properties};
    if (!m_deps.navigation)
        return;
    const QString url = MainDashboardModel::pageUrl(page);
    // A page that resolves to the placeholder gets only its own name, not the properties meant for
    // the real page.
    m_deps.navigation->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, page}} : properties);
}

void MediaTabModel::openSort()
{
    // The page follows `orderedNames` while it is open: a catalogue published after it opened
    // (the tab's first load, a refresh) reaches its list.
    open(u"ReorderCategoriesScreen"_s, {{u"categories"_s, m_orderedNames},
                                        {u"categorySource"_s, QVariant::fromValue<QObject *>(this)},
                                        {u"type"_s, kindWord()}});
}

void MediaTabModel::openShowHide()
{
    startDetached(showHide(), u"[MediaTab] "_s);
}

void MediaTabModel::answerPin(bool verified)
{
    m_pin->answer(verified);
}

QCoro::Task<void> MediaTabModel::showHide()
{
    QPointer<MediaTabModel> self(this);
    // Any restricted profile (kid or parentally locked) passes the parental PIN first.
    if (restrictedProfile() && m_deps.sources.hasParentalPin && m_deps.sources.hasParentalPin()) {
        // Not inside a conditional expression: GCC 12 mishandles a co_await there.
        bool verified = false;
        // Without a way to ask, verified stays false and the page does not open.
        if (m_deps.sources.verifyPin) {
            QCoro::Task<bool> answer = m_deps.sources.verifyPin();
            verified = co_await std::move(answer);
        }
        // The model may have been destroyed during the wait, so self is tested before any member
        // is read below.
        if (!self || !verified)
            co_return;
    }
    // The user may have left the controls while the PIN was being entered; the page must not open
    // over something else.
    if (!m_controlsShown)
        co_return;
    open(u"HideCategoriesScreen"_s, {{u"categories"_s, m_orderedNames},
                                     {u"categorySource"_s, QVariant::fromValue<QObject *>(this)},
                                     {u"type"_s, kindWord()}});
}

void MediaTabModel::openGenre(int genreId)
{
    startDetached(filterGenre(genreId), u"[MediaTab] "_s);
}

QCoro::Task<void> MediaTabModel::filterGenre(int genreId)
{
    // One look-up at a time: a chip pressed while another is running is ignored, not queued.
    if (m_busy)
        co_return;
    QPointer<MediaTabModel> self(this);
    m_busy = true;
    emit busyChanged();
    QSet<QString> keys;
    if (m_deps.sources.discoverTitleKeys) {
        try {
            QCoro::Task<QSet<QString>> lookup = m_deps.sources.discoverTitleKeys(genreId, isSeries());
            keys = co_await std::move(lookup);
        } catch (...) {
            keys.clear(); // the other rules still find titles
        }
    }
    // The look-up can outlast the page. The busy flag is cleared only after this test, as it
    // belongs to the model.
    if (!self)
        co_return;
    m_busy = false;
    emit busyChanged();
    QString name;
    // An id missing from the list of the current kind leaves the name empty; the titles are still
    // collected by id.
    for (const TmdbGenreDef &genre : isSeries() ? TmdbGenres::tv() : TmdbGenres::movie())
        if (genre.id == genreId)
            name = genre.name(m_deps.sources.language ? m_deps.sources.language() : AppLocale::effective());
    const CatalogItems titles = genreTitles(genreId, keys);
    const QString title = isSeries() ? l10n().series2(name) : l10n().movies2(name);
    open(u"CategoryDetailsScreen"_s, {{u"title"_s, title},
                                      {u"items"_s, QVariant::fromValue(CatalogRef(titles, isSeries(), title))},
                                      {u"isSeries"_s, isSeries()},
                                      {u"kind"_s, u"category"_s}});
}

// Keeps a title as soon as one rule matches: the provider's own genre text (series only), its TMDB
// record, its group name, or a key found by the genre look-up. The result follows catalogue order,
// not relevance.
CatalogItems MediaTabModel::genreTitles(int genreId, const QSet<QString> &titleKeys)
{
    // The whole library without the hidden groups: a kid profile never reaches an adult
    // group's title through a chip.
    const ChannelState &state = m_deps.channels ? m_deps.channels->state() : m_state;
    std::shared_ptr<const TitleIndex> index = m_deps.titleIndex ? m_deps.titleIndex->current() : nullptr;
    // The index gives keys by position, so one built from other lists would return the keys of
    // other titles. It is dropped then, and keys are worked out from the names.
    if (index && !index->covers(state.allChannels, state.allSeries))
        index.reset();
    // Converted once here, so that the index's byte keys can be compared without turning each one
    // into a QString.
    const QSet<QByteArray> utf8 = TitleIndex::utf8Keys(titleKeys);
    const auto keyed = [&](QByteArrayView key, const QString &name) {
        if (titleKeys.isEmpty())
            return false;
        // fromRawData() wraps the index's bytes without copying them, which is enough for a
        // look-up that keeps nothing.
        if (index)
            return utf8.contains(QByteArray::fromRawData(key.data(), key.size()));
        return titleKeys.contains(GenreResolver::keyOf(name));
    };
    // One answer per group text: the shown library numbers the groups of the list once, so
    // each title costs an array look-up here, not a hash of its group text.
    std::vector<signed char> groupAnswers;
    // An answer is -1 until asked, then 0 or 1. A thousand titles in one group cost one
    // categoryMatches() call and 999 array reads.
    const auto groupMatches = [&](int group, const QStringList &names) {
        signed char &answer = groupAnswers[size_t(group)];
        if (answer < 0)
            answer = GenreResolver::categoryMatches(genreId, names[group]) ? 1 : 0;
        return answer == 1;
    };
    // Tested first in the conditions below, so without TMDB records no key is built or looked up
    // for each title.
    const bool anyTmdb = state.tmdbDataMapped && !state.tmdbDataMapped->isEmpty();
    std::vector<CatalogItem> kept;
    if (isSeries()) {
        const std::vector<TVSeries> &all = *state.allSeries;
        // positions and groups run in parallel: with positions {0, 4} and groups {1, 0}, the
        // second title is all[4] and its group is names[0].
        const std::vector<int> &positions = m_library.seriesPositions(state);
        const std::vector<int> &groups = m_library.seriesGroups(state);
        const QStringList &names = m_library.seriesGroupNames(state);
        // One slot per group name, sized before the loop because groupMatches() indexes it
        // unchecked.
        groupAnswers.assign(size_t(names.size()), -1);
        for (size_t k = 0; k < positions.size(); ++k) {
            const int position = positions[k];
            const TVSeries &series = all[size_t(position)];
            // The key test comes last, so a name is turned into a key only when the other rules
            // have failed and there is no index.
            if (GenreResolver::providerGenreMatches(genreId, series.genre())
                || (anyTmdb && listsGenre(tmdbRecord(state, seriesKeyOf(series)), genreId)) || groupMatches(groups[k], names)
                || keyed(index ? index->seriesGenreKey(position) : QByteArrayView(), series.name()))
                kept.emplace_back(&series);
        }
        // The kept items point into allSeries, so that list becomes their owner and outlasts a
        // newly published catalogue.
        return shareWithOwners(std::move(kept), {state.allSeries});
    }
    const std::vector<M3UChannel> &all = *state.allChannels;
    const std::vector<int> &positions = m_library.moviePositions(state);
    const std::vector<int> &groups = m_library.movieGroups(state);
    const QStringList &names = m_library.movieGroupNames(state);
    groupAnswers.assign(size_t(names.size()), -1);
    // Room for an eighth of the library, 1,000 places for 8,000 movies; a larger result simply
    // grows the vector.
    kept.reserve(positions.size() / 8);
    for (size_t k = 0; k < positions.size(); ++k) {
        const int position = positions[k];
        const M3UChannel &movie = all[size_t(position)];
        if ((anyTmdb && listsGenre(tmdbRecord(state, movie.url()), genreId)) || groupMatches(groups[k], names)
            || keyed(index ? index->movieGenreKey(position) : QByteArrayView(), movie.name()))
            kept.emplace_back(&movie);
    }
    return shareWithOwners(std::move(kept), {state.allChannels});
}
