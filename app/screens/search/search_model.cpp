/*
 * Searches a snapshot of the catalogue and shows the hits as three rows: movies, series and live
 * channels. start takes the snapshot through prepare, which builds m_search; setText and
 * toggleGenre change the query or genre and lead to recompute, which replaces the rows. When
 * movies and series give few hits, recompute asks for alternative titles, and their arrival runs
 * it once more. The rows hold positions into the lists of m_search rather than copies, and opening
 * or playing a card follows those positions back. Work that pauses holds the model by QPointer,
 * since the page may close first.
 */
#include "screens/search/search_model.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/search/search_index.h"
#include "catalogue/notifier/title_index.h"
#include "l10n/app_locale.h"
#include "metadata/alternative_titles.h"
#include "metadata/image_file_cache.h"
#include "metadata/tmdb_genres.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "platform/async/debouncer.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "system/core_context.h"
#include "ui/catalog_ref.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

// The row shares ownership of the search, so its positions stay meaningful for as long as the row
// lives.
SearchResultRowModel::SearchResultRowModel(Kind kind, std::shared_ptr<const CatalogueSearch> search,
                                           std::vector<int> positions, ImageOf imageOf, QObject *parent)
    : QAbstractListModel(parent), m_kind(kind), m_search(std::move(search)), m_positions(std::move(positions)),
      m_imageOf(std::move(imageOf))
{
}

QString SearchResultRowModel::nameAt(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const int position = m_positions[size_t(index)];
    // Movies and live rows both index the channel list, and only series have a list of their own.
    // With positions {7, 2}, index 1 of a live row names channel 2.
    return m_kind == Kind::series ? m_search->series()->at(size_t(position)).name()
                                  : m_search->channels()->at(size_t(position)).name();
}

int SearchResultRowModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant SearchResultRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const int position = m_positions[size_t(index.row())];
    switch (role) {
    case NameRole:
        return nameAt(index.row());
    case ImageRole: {
        if (!m_imageOf)
            return QString();
        if (m_kind == Kind::series)
            return m_imageOf(m_search->recordOfSeries(position), m_search->series()->at(size_t(position)).logo());
        // Only movies have a record to look up here; a live channel passes null and leaves its
        // logo as the sole source.
        return m_imageOf(m_kind == Kind::movies ? m_search->recordOfMovie(position) : nullptr,
                         m_search->channels()->at(size_t(position)).logo());
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchResultRowModel::roleNames() const
{
    return {{NameRole, "name"}, {ImageRole, "image"}};
}

SearchModel::SearchModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

SearchModel::SearchModel(Dependencies dependencies, QObject *parent) : QObject(parent), m_deps(std::move(dependencies))
{
}

SearchModel::~SearchModel() = default;

void SearchModel::componentComplete()
{
    // Dependencies given to the other constructor are kept, and in that case start has to be
    // called by the owner.
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    CoreContext *core = &context->core();
    m_deps.channels = &context->channels();
    m_deps.titleIndex = &m_deps.channels->titleIndex();
    m_deps.scheduler = &context->scheduler();
    m_deps.alternatives = &core->alternativeTitles();
    m_deps.navigation = context->navigator();
    // The launcher is held weakly because this function may be called after it is gone; the call
    // then does nothing.
    m_deps.play = [launcher = QPointer<PlayerLauncher>(context->playerLauncher())](std::vector<M3UChannel> channels,
                                                                                   int index) {
        if (!launcher || channels.empty())
            return;
        const QList<M3UChannel> list(channels.begin(), channels.end());
        launcher->open(PlayerLauncher::pageProperties(list, index));
    };
    TmdbService *tmdb = &core->tmdb();
    m_deps.imageOf = [tmdb](const TmdbContent *record, const QString &logo) {
        TmdbService::ImageChoice choice;
        choice.preferredType = u"poster"_s;
        choice.posterSize = u"w342"_s;
        // The record is copied into an optional, and a null record becomes an empty one, leaving
        // the choice to the logo.
        const std::optional<TmdbContent> entry = record ? std::optional<TmdbContent>(*record) : std::nullopt;
        return ImageCacheSource::forUrl(tmdb->getBestImageUrl(entry, logo, choice));
    };
    // A function rather than a value, so genres asks for the language in force at each call.
    m_deps.language = [] { return AppLocale::effective(); };
    start();
}

void SearchModel::start()
{
    // Without channels m_started stays false, so a later call can still start the search.
    if (m_started || !m_deps.channels)
        return;
    m_started = true;
    // Without a scheduler there is no debouncer, and setText applies each text at once.
    if (m_deps.scheduler)
        m_debounce = std::make_unique<Debouncer>(*m_deps.scheduler, kDebounceMs);
    const QString initial = m_initialQuery.trimmed();
    if (!initial.isEmpty()) {
        // The link's query goes into the field and is searched at once, without the debounce.
        m_text = initial;
        // Only the query is set here; the search itself runs at the end of prepare, when m_search
        // exists.
        m_query = initial;
        emit textChanged();
    }
    startDetached(prepare(QPointer<SearchModel>(this)), u"[Search] "_s);
}

// Works through self instead of this because it may wait for the title index, during which the
// page can close.
QCoro::Task<void> SearchModel::prepare(QPointer<SearchModel> self)
{
    // The catalogue as the page opened on it: later changes do not recompute the results.
    const ChannelState state = self->m_deps.channels->state();
    std::shared_ptr<const TitleIndex> index;
    if (TitleIndexKeeper *keeper = self->m_deps.titleIndex) {
        index = keeper->current();
        // An index that is ready is used at once; otherwise the search waits for the one being
        // built, and self has to be tested again after that.
        if (!index)
            index = co_await keeper->ready();
        if (!self)
            co_return;
    }
    // The index may belong to other lists than the snapshot taken before the wait. Its positions
    // would then point at wrong titles, so it is used only if it covers both lists, and the search
    // is built without it otherwise.
    const bool covered = index && index->covers(state.allChannels, state.allSeries);
    self->m_search = std::make_shared<const CatalogueSearch>(state.allChannels, state.allSeries, state.hiddenGroups,
                                                             state.tmdbDataMapped, covered ? index : nullptr,
                                                             covered ? &index->searchForms() : nullptr);
    emit self->readyChanged();
    // Text entered during the wait found no m_search and could not be computed, so that is made up
    // for here.
    if (self->active())
        self->recompute();
}

void SearchModel::setText(const QString &text)
{
    // The field's text changes at once, while m_query follows only when the debouncer lets it
    // through. The same text given again emits no textChanged but still searches.
    if (text != m_text) {
        m_text = text;
        emit textChanged();
    }
    const auto apply = [this, text] {
        m_query = text; // as typed: the trailing blanks take part in the plain comparison
        recompute();
    };
    if (m_debounce)
        m_debounce->call(apply);
    else
        apply();
}

void SearchModel::toggleGenre(int genreId)
{
    // Choosing the genre in force clears it, and another one replaces it: 5 sets 5, 5 again
    // clears, 5 then 9 leaves 9.
    if (m_genre == genreId)
        m_genre.reset();
    else
        m_genre = genreId;
    recompute();
}

void SearchModel::recompute()
{
    if (!m_search) {
        // The page is still taking the catalogue; it computes once that is done.
        emit resultsChanged();
        return;
    }
    ++m_recomputes;
    const QString trimmed = m_query.trimmed();
    // Alternatives count only for the query they were fetched for. Both sides are trimmed, so
    // typing a blank after "dune" keeps them in force.
    const QStringList inForce = m_alternativesQuery == trimmed ? m_alternatives : QStringList();
    CatalogueSearch::Results results = m_search->find(m_query, m_genre, inForce);
    const auto replace = [this](SearchResultRowModel *&row, SearchResultRowModel::Kind kind, std::vector<int> positions) {
        if (row)
            row->deleteLater();
        row = new SearchResultRowModel(kind, m_search, std::move(positions), m_deps.imageOf, this);
    };
    // Counted before the vectors are moved out below. Live hits are left out, as alternative
    // titles are sought for movies and series.
    const size_t titleHits = results.movies.size() + results.series.size();
    replace(m_movies, SearchResultRowModel::Kind::movies, std::move(results.movies));
    replace(m_series, SearchResultRowModel::Kind::series, std::move(results.series));
    replace(m_live, SearchResultRowModel::Kind::live, std::move(results.live));
    emit resultsChanged();
    // Comes after resultsChanged, so the plain hits are shown first and the alternatives can only
    // add a second pass.
    if (active() && titleHits < size_t(kFewHits))
        maybeFetchAlternatives(m_query);
}

bool SearchModel::noResults() const
{
    // Needs an active search, so a page on which nothing has been asked does not report an empty
    // result.
    return active() && (!m_movies || m_movies->count() == 0) && (!m_series || m_series->count() == 0)
        && (!m_live || m_live->count() == 0);
}

void SearchModel::maybeFetchAlternatives(const QString &query)
{
    const QString trimmed = query.trimmed();
    // The last test ends the cycle: a recompute caused by the fetched titles may again find few
    // hits, but its query is already recorded and no second fetch starts.
    if (!m_deps.alternatives || trimmed.size() < AlternativeTitles::kMinLength || m_alternativesQuery == trimmed)
        return;
    // Recorded before the fetch starts, because the coroutine runs at once up to its first pause.
    // The titles of the former query are cleared with it, so the pair never mixes two queries.
    m_alternativesQuery = trimmed;
    m_alternatives.clear();
    startDetached(fetchAlternatives(QPointer<SearchModel>(this), m_deps.alternatives, trimmed), u"[Search] "_s);
}

QCoro::Task<void> SearchModel::fetchAlternatives(QPointer<SearchModel> self, AlternativeTitles *source, QString trimmed)
{
    if (std::optional<QStringList> remembered = source->remembered(trimmed)) {
        // No test of self is needed yet, as nothing has paused since the call.
        self->m_alternatives = *remembered;
        // Once round the event loop: the recompute that asked is over before this one runs.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
        self->recompute();
        emit self->alternativesSettled();
        co_return;
    }
    QStringList titles;
    try {
        titles = co_await source->fetch(trimmed);
    } catch (const std::exception &error) {
        logLine(u"Arama: TMDB yedeği başarısız ("_s + trimmed + u"): "_s + QString::fromUtf8(error.what()));
        if (self) {
            // Forget the query so that the next recompute for it asks again.
            if (self->m_alternativesQuery == trimmed)
                self->m_alternativesQuery.reset();
            emit self->alternativesSettled();
        }
        co_return;
    }
    // A closed page leaves the titles remembered and nothing else.
    if (!self)
        co_return;
    // Titles for a query that is no longer current are not applied. An empty answer keeps the
    // query recorded, so it is not asked again while that query stands.
    if (!titles.isEmpty() && self->m_alternativesQuery == trimmed) {
        self->m_alternatives = titles;
        self->recompute();
    }
    // Sent on each path that ends with the model alive, whether titles came, were missing or
    // failed.
    emit self->alternativesSettled();
}

QVariantList SearchModel::genres() const
{
    const QString language = m_deps.language ? m_deps.language() : AppLocale::effective();
    QVariantList out;
    for (const TmdbGenreDef &genre : TmdbGenres::combined(language))
        out.append(QVariantMap{{u"id"_s, genre.id}, {u"name"_s, genre.name(language)}});
    return out;
}

void SearchModel::open(const QString &page, const QVariantMap &properties)
{
    // Recorded before the navigation test, so the request can be read even where no navigator is
    // set.
    m_lastRequest = {page, properties};
    if (!m_deps.navigation)
        return;
    const QString url = MainDashboardModel::pageUrl(page);
    // A page that resolves to the placeholder gets only its own name to show, as the item
    // properties are meant for the real page.
    m_deps.navigation->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, page}} : properties);
}

void SearchModel::openMovie(int index)
{
    if (!m_movies || index < 0 || index >= m_movies->count())
        return;
    // The card's index goes through the row's positions: with positions {42, 8}, card 0 is channel
    // 42. The row and m_search belong together, since recompute builds the rows from it.
    const M3UChannel *item = &m_search->channels()->at(size_t(m_movies->positions()[size_t(index)]));
    open(u"MovieDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::of(item, {m_search->channels()}, false))}});
}

void SearchModel::openSeries(int index)
{
    if (!m_series || index < 0 || index >= m_series->count())
        return;
    // Series positions refer to the series list, so the reference is made over that list and with
    // the series flag set.
    const TVSeries *item = &m_search->series()->at(size_t(m_series->positions()[size_t(index)]));
    open(u"SeriesDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::of(item, {m_search->series()}, true))}});
}

void SearchModel::playLive(int index)
{
    if (!m_live || index < 0 || index >= m_live->count() || !m_deps.play)
        return;
    // The whole live row, from the chosen card.
    std::vector<M3UChannel> channels;
    channels.reserve(m_live->positions().size());
    // The copies keep the row's order, so the card's index fits the new list unchanged: positions
    // {9, 4, 6} with index 1 pass three channels and start at channel 4.
    for (int position : m_live->positions())
        channels.push_back(m_search->channels()->at(size_t(position)));
    m_deps.play(std::move(channels), index);
}
