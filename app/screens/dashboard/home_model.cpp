/*
 * Derives the home tab's sections from the catalogue state and fills the poster rows and hero
 * slider they show. Setup runs from the constructor when dependencies are given, or from
 * componentComplete() with the engine's context; both end in attach(), which makes the slider,
 * follows the catalogue and does the first rebuild(). Later catalogue changes either rebuild
 * everything or, when the watched lists are the same, pass on new title records alone. A press on
 * a card or hero page arrives as an index, is checked against the current items and opens a detail
 * page or the player.
 */
#include "screens/dashboard/home_model.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "layout/window_class.h"
#include "platform/navigation.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "screens/dashboard/dashboard_rules.h"
#include "screens/dashboard/poster_row_model.h"
#include "metadata/smart_name_matcher.h"
#include "system/core_context.h"
#include "widgets/hero_slider_model.h"
#include "ui/catalog_ref.h"
#include "ui/navigator.h"
#include "ui/catalog_ref.h"
#include "ui/player_launcher.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// The delegated constructor sees empty dependencies and attaches nothing. The flag set afterwards
// tells componentComplete() to fetch them from the context.
HomeModel::HomeModel(QObject *parent) : HomeModel(Dependencies{}, parent)
{
    m_fromContext = true;
}

HomeModel::HomeModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(dependencies)), m_favoriteMovies(new PosterRowModel(this)),
      m_favoriteSeries(new PosterRowModel(this)), m_recent(new PosterRowModel(this)),
      m_trendingMovies(new PosterRowModel(this)), m_trendingSeries(new PosterRowModel(this))
{
    // The rows are children of this model and live as long as it does, so the handlers can capture
    // the raw row pointer.
    for (PosterRowModel *row : {m_favoriteMovies, m_favoriteSeries, m_recent, m_trendingMovies, m_trendingSeries}) {
        connect(row, &PosterRowModel::activated, this, [this, row](int index) { openItem(row, index); });
        connect(row, &PosterRowModel::seeAllRequested, this, [this, row] {
            // The list goes to the page together with the row's owner, because its items are
            // pointers into catalogue lists that a later state may replace.
            const CatalogRef list(shareWithOwners(row->items(), {row->owner()}), row->isSeries(), row->title());
            open(u"CategoryDetailsScreen"_s, {{u"title"_s, row->title()},
                                              {u"items"_s, QVariant::fromValue(list)},
                                              {u"isSeries"_s, row->isSeries()},
                                              {u"kind"_s, row == m_recent ? u"recentlyAdded"_s : u"row"_s}});
        });
    }
    if (!m_fromContext && m_deps.channels)
        attach();
}

HomeModel::~HomeModel() = default;

// Does its work once: the flag is cleared before anything else. Without a context or its user
// state the model stays empty and follows nothing.
void HomeModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    m_deps.channels = &context->channels();
    m_deps.navigation = context->navigator();
    // The launcher is held weakly, so a press after it is gone does nothing; an empty list is
    // dropped as well.
    m_deps.play = [launcher = QPointer<PlayerLauncher>(context->playerLauncher())](QList<M3UChannel> channels, int index) {
        if (launcher && !channels.isEmpty())
            launcher->open(PlayerLauncher::pageProperties(channels, index));
    };
    CoreContext &core = context->core();
    m_deps.scheduler = &core.scheduler();
    m_deps.tmdb = &core.tmdb();
    m_deps.ratings = &core.ratingIndex();
    m_deps.match = [matcher = &core.nameMatcher()](QString name, QString type) {
        return matcher->match(std::move(name), std::move(type));
    };
    m_deps.store = [channels = QPointer<ChannelNotifier>(m_deps.channels)](const QString &key, const TmdbContent &record) {
        if (channels)
            channels->updateTmdbData(key, record);
    };
    attach();
}

void HomeModel::attach()
{
    // The slider must exist before the first rebuild, which fills it only when it is there.
    makeHero();
    connect(m_deps.channels, &ChannelNotifier::stateChanged, this, &HomeModel::catalogueChanged);
    rebuild();
}

void HomeModel::makeHero()
{
    if (m_hero || !m_deps.scheduler)
        return;
    HeroSliderModel::Dependencies deps;
    deps.scheduler = m_deps.scheduler;
    deps.tmdb = m_deps.tmdb;
    deps.match = m_deps.match;
    deps.store = m_deps.store;
    m_hero = new HeroSliderModel(deps, this);
    m_hero->setTvMode(m_tvMode);
    connect(m_hero, &HeroSliderModel::openRequested, this, [this](int page) {
        // The items are read at the time of the press, and the bounds check drops a page number
        // that no longer fits them.
        const std::vector<CatalogItem> &items = m_hero->items();
        if (page >= 0 && size_t(page) < items.size())
            openCatalogItem(items[size_t(page)], items, page);
    });
    emit heroChanged();
}

void HomeModel::setTvMode(bool tv)
{
    if (m_tvMode == tv)
        return;
    m_tvMode = tv;
    if (m_hero)
        m_hero->setTvMode(tv);
    emit layoutChanged();
}

// A new width is announced through layoutChanged, which covers the grid's columns: 600 gives two,
// 601 gives three. The sections are derived again only when the window enters or leaves the cover
// class.
void HomeModel::setWindowWidth(double width)
{
    if (qFuzzyCompare(m_width, width))
        return;
    // cover() reads the stored size, so the old answer has to be taken before the new width is
    // written.
    const bool wasCover = cover();
    m_width = width;
    emit layoutChanged();
    if (cover() != wasCover)
        rebuild();
}

void HomeModel::setWindowHeight(double height)
{
    if (qFuzzyCompare(m_height, height))
        return;
    const bool wasCover = cover();
    m_height = height;
    emit layoutChanged();
    if (cover() != wasCover)
        rebuild();
}

bool HomeModel::cover() const
{
    return WindowInfo::classify(QSizeF(m_width, m_height)) == WindowClass::cover;
}

// Compares the six lists the sections depend on with those of the last build. Any difference leads
// to a full rebuild; otherwise only changed title records are handed on, so the section list is
// not reset.
void HomeModel::catalogueChanged()
{
    const ChannelState &state = m_deps.channels->state();
    const Watched now{state.favoriteItems,  state.recentlyAddedItems, state.heroMovies,
                      state.trendingMovies, state.heroSeries,         state.trendingSeries};
    if (now == m_watched) {
        // A new record changes the cards' and the hero's pictures and names, not the sections.
        if (state.tmdbDataMapped != m_rowRecords)
            giveRowsArtwork(state.tmdbDataMapped);
        if (m_hero && state.tmdbDataMapped != m_records) {
            m_records = state.tmdbDataMapped;
            m_hero->setItems(Dashboard::heroItems(state, Dashboard::kHome), m_records,
                             std::make_shared<ItemOwners>(ItemOwners{state.heroMovies, state.heroSeries}));
        }
        return;
    }
    rebuild();
}

void HomeModel::rebuild()
{
    if (!m_deps.channels)
        return;
    const ChannelState &state = m_deps.channels->state();
    // Remembered at the start of the build, so the next catalogueChanged() compares against the
    // lists used here.
    m_watched = {state.favoriteItems,  state.recentlyAddedItems, state.heroMovies,
                 state.trendingMovies, state.heroSeries,         state.trendingSeries};
    ++m_builds;
    // The section list is replaced between the begin and end of the reset, as Qt requires;
    // otherwise a view could keep rows that no longer exist.
    beginResetModel();
    m_builtForCover = cover();
    m_home = HomeSections::build(state, m_builtForCover);
    endResetModel();
    // Rows and slider hold pointers to catalogue entries. This shared owner names the lists those
    // entries come from, so they outlast a newer catalogue state for as long as a row still shows
    // them.
    const ItemOwners owners{state.allChannels, state.allSeries, state.favoriteItems, state.recentlyAddedItems,
                            state.heroMovies,  state.heroSeries,  state.trendingMovies, state.trendingSeries};
    const auto owner = std::make_shared<ItemOwners>(owners);
    m_favoriteMovies->setItems(l10n().myMovies(), false, m_home.favoriteMovies, owner);
    m_favoriteSeries->setItems(l10n().mySeries(), true, m_home.favoriteSeries, owner);
    // This row is marked as not being a series row, yet its items can be either kind. Opening one
    // therefore goes by the item's own type, not by the row's flag.
    m_recent->setItems(l10n().recentlyAdded(), false,
                       std::vector<CatalogItem>(state.recentlyAddedItems->begin(), state.recentlyAddedItems->end()), owner);
    m_trendingMovies->setItems(l10n().trendingMovies(), false, m_home.trendingMovies, owner);
    m_trendingSeries->setItems(l10n().trendingSeries(), true, m_home.trendingSeries, owner);
    giveRowsArtwork(state.tmdbDataMapped);
    if (m_hero) {
        m_records = state.tmdbDataMapped;
        m_hero->setItems(m_builtForCover ? std::vector<CatalogItem>() : Dashboard::heroItems(state, Dashboard::kHome),
                         m_records, owner);
    }
    emit sectionsChanged();
}

// Remembers which records the cards received, which lets catalogueChanged() skip the rows when
// only other parts of the state moved.
void HomeModel::giveRowsArtwork(TmdbMap records)
{
    m_rowRecords = records;
    for (PosterRowModel *row : {m_favoriteMovies, m_favoriteSeries, m_recent, m_trendingMovies, m_trendingSeries})
        row->setArtwork({m_deps.tmdb, m_deps.ratings, records});
}

QString HomeModel::sectionName(HomeSections::Section section)
{
    using S = HomeSections::Section;
    switch (section) {
    case S::hero: return u"hero"_s;
    case S::continueWatching: return u"continueWatching"_s;
    case S::favoriteMovies: return u"favoriteMovies"_s;
    case S::favoriteSeries: return u"favoriteSeries"_s;
    case S::recentlyAdded: return u"recentlyAdded"_s;
    case S::trendingMovies: return u"trendingMovies"_s;
    case S::trendingSeries: return u"trendingSeries"_s;
    case S::bottomSpace: break;
    }
    return u"bottomSpace"_s;
}

// The tile positions for one line of a grid, using the column count for the current width. A line
// outside the grid gives an empty list, which differs from a line holding -1 for its empty slots.
QVariantList HomeModel::gridLine(int count, int line) const
{
    QVariantList tiles;
    const auto lines = HomeSections::gridLines(count, gridColumns());
    if (line < 0 || size_t(line) >= lines.size())
        return tiles;
    for (const std::optional<int> &at : lines[size_t(line)])
        tiles.append(at.value_or(-1));
    return tiles;
}

// A flat list: a valid parent has no children, so it reports zero rows.
int HomeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_home.sections.size());
}

QVariant HomeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != SectionRole)
        return {};
    return sectionName(m_home.sections[size_t(index.row())]);
}

QHash<int, QByteArray> HomeModel::roleNames() const
{
    return {{SectionRole, "kind"}};
}

// When pageUrl() finds no such page it returns the ScreenNotReady page, which then gets the
// requested name instead of properties meant for another screen.
void HomeModel::open(const QString &page, const QVariantMap &properties)
{
    if (!m_deps.navigation)
        return;
    const QString url = MainDashboardModel::pageUrl(page);
    m_deps.navigation->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, page}} : properties);
}

void HomeModel::openItem(PosterRowModel *row, int index)
{
    const std::vector<CatalogItem> &items = row->items();
    if (index < 0 || size_t(index) >= items.size())
        return;
    openCatalogItem(items[size_t(index)], items, index);
}

// Chooses by the item's own type: a series or a movie opens its detail page, and any other channel
// plays as a list of one from index 0. The row and index passed in are not used.
void HomeModel::openCatalogItem(const CatalogItem &item, const std::vector<CatalogItem> &, int)
{
    if (const auto *series = std::get_if<const TVSeries *>(&item)) {
        open(u"SeriesDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(**series))}});
        return;
    }
    const M3UChannel *channel = std::get<const M3UChannel *>(item);
    if (channel->type() == StreamType::movie) {
        open(u"MovieDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(*channel))}});
        return;
    }
    if (m_deps.play)
        m_deps.play({*channel}, 0);
}
