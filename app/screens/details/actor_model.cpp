/*
 * Matches a person's TMDB credits against the user's catalogue and feeds the result to the person
 * page. ActorModel takes one snapshot of the catalogue, then load() runs as a coroutine: it
 * fetches the person, may ask for an English biography, has ActorLibrary built in a worker if
 * there is none yet, and turns the credits into catalogue positions. Those positions are valid
 * only for the lists held by that same library, which is where openMovie and openSeries look them
 * up. Person, biography and credits are stored together after the last wait, so the page does not
 * see a half-finished load.
 */
#include "screens/details/actor_model.h"

#include "screens/dashboard/main_dashboard_model.h"
#include "screens/details/detail_engine.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/notifier/title_index.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/person_service.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "platform/async/worker.h"
#include "platform/log.h"
#include "system/core_context.h"
#include "ui/catalog_ref.h"

using namespace Qt::StringLiterals;

// ---- ActorLibrary ----

ActorLibrary ActorLibrary::build(ChannelList channels, SeriesList series, TmdbMap tmdb,
                                 std::shared_ptr<const TitleIndex> index)
{
    ActorLibrary library;
    library.m_channels = std::move(channels);
    library.m_series = std::move(series);
    library.m_index = std::move(index);
    // Dereferenced even when both lists are null, so the caller must pass an index.
    const TitleIndex &titles = *library.m_index;

    // Movies by item key and by folded name; later items replace earlier ones.
    if (library.m_channels) {
        const std::vector<M3UChannel> &all = *library.m_channels;
        library.m_movieByKey.reserve(qsizetype(all.size()));
        library.m_movieByName.reserve(qsizetype(all.size()));
        for (int position = 0; position < int(all.size()); ++position) {
            if (all[size_t(position)].type() != StreamType::movie)
                continue;
            library.m_movieByKey.insert(all[size_t(position)].key(), position);
            // The title index is asked by position in the full channel list, not by a count of
            // movies: a movie listed after three live channels has position 3. The stored key is a
            // view into the index's bytes, so it stays valid only while m_index is held.
            library.m_movieByName.insert(titles.movieCleanedKey(position), position);
        }
    }
    // Series by identity and by folded name; later replaces earlier.
    if (library.m_series) {
        const std::vector<TVSeries> &all = *library.m_series;
        library.m_seriesByIdentity.reserve(qsizetype(all.size()));
        library.m_seriesByName.reserve(qsizetype(all.size()));
        for (int position = 0; position < int(all.size()); ++position) {
            const TVSeries &item = all[size_t(position)];
            // These strings are compared with the record map's keys further down, so both sides
            // must form a series key the same way.
            library.m_seriesByIdentity.insert(item.seriesId() ? *item.seriesId() : item.name(), position);
            library.m_seriesByName.insert(titles.seriesCleanedKey(position), position);
        }
    }
    // Library items by TMDB id, movies and series apart. Of two items with a record of the
    // same id, the one listed first in the catalogue wins: the record map has no order of
    // its own. Records with an id of 0 or less (placeholders) are left out.
    if (tmdb) {
        for (auto it = tmdb->constBegin(); it != tmdb->constEnd(); ++it) {
            const qint64 id = it.value().id();
            if (id <= 0)
                continue;
            // Keeps the lowest position whatever order the hash yields. If items at positions 12,
            // 4 and 9 share an id, the table holds 12, then 4, and stays at 4.
            const auto take = [id](QHash<qint64, int> &table, int position) {
                auto found = table.find(id);
                if (found == table.end())
                    table.insert(id, position);
                else if (position < *found)
                    *found = position;
            };
            // The key is tried as a movie first, so a key that fits both tables counts as a movie
            // only. A record that fits neither is skipped.
            if (const auto movie = library.m_movieByKey.constFind(it.key()); movie != library.m_movieByKey.constEnd())
                take(library.m_movieByTmdbId, *movie);
            else if (const auto show = library.m_seriesByIdentity.constFind(it.key());
                     show != library.m_seriesByIdentity.constEnd())
                take(library.m_seriesByTmdbId, *show);
        }
    }
    return library;
}

std::optional<ActorLibrary::Found> ActorLibrary::find(const PersonCredit &credit) const
{
    const bool movie = credit.isMovie();
    if (credit.id > 0) {
        // The credit's kind picks the table, since the same number can mean a movie and a series.
        // A match by id is returned without comparing years; an id missing from the table falls
        // through to the title.
        const QHash<qint64, int> &byId = movie ? m_movieByTmdbId : m_seriesByTmdbId;
        if (const auto it = byId.constFind(credit.id); it != byId.constEnd())
            return Found{!movie, *it};
    }
    const QString folded = TitleIndex::cleanedKeyOf(credit.title);
    // The length is taken before the UTF-8 conversion, so an accented letter is not counted by its
    // bytes. An empty title ends here too.
    if (folded.size() <= 2)
        return std::nullopt;
    // The view used for the lookup borrows these bytes, so the array needs a name that outlives
    // the search.
    const QByteArray key = folded.toUtf8();
    const QHash<QByteArrayView, int> &byName = movie ? m_movieByName : m_seriesByName;
    const auto it = byName.constFind(QByteArrayView(key));
    if (it == byName.constEnd())
        return std::nullopt;
    const int position = *it;
    const int itemYear = movie ? m_index->movieYear(position) : m_index->seriesYear(position);
    const std::optional<QString> creditYear = credit.year();
    // Years reject a match only when both are known: an item of 1999 against a credit of "2001"
    // fails, while an item year of 0 or a credit without a year is accepted.
    if (itemYear > 0 && creditYear && !creditYear->isEmpty() && QString::number(itemYear) != *creditYear)
        return std::nullopt;
    return Found{!movie, position};
}

QList<ActorLibrary::Credit> ActorLibrary::libraryCredits(const QList<PersonCredit> &credits) const
{
    QList<Credit> out;
    for (const PersonCredit &credit : credits) {
        // Credits without a match are dropped, so an index into the result is not an index into
        // `credits`.
        if (const std::optional<Found> found = find(credit))
            out.append(Credit{credit, found->position});
    }
    return out;
}

QList<qsizetype> ActorLibrary::tableSizes() const
{
    return {m_movieByKey.size(), m_seriesByIdentity.size(), m_movieByTmdbId.size() + m_seriesByTmdbId.size(),
            m_movieByName.size(), m_seriesByName.size()};
}

// ---- ActorCreditListModel ----

QVariant ActorCreditListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TitleRole:
        return row.title;
    case YearRole:
        return row.year;
    case PosterRole:
        return row.poster;
    default:
        return {};
    }
}

QHash<int, QByteArray> ActorCreditListModel::roleNames() const
{
    return {{TitleRole, "title"}, {YearRole, "year"}, {PosterRole, "poster"}};
}

void ActorCreditListModel::setRows(QList<Row> rows)
{
    // Has to be compared before the move replaces the old rows. The signal waits until after the
    // reset, so a handler reading count gets the new value.
    const bool countChange = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChange)
        emit countChanged();
}

// ---- ActorModel ----

ActorModel::ActorModel(QObject *parent)
    : QObject(parent), m_fromContext(true), m_movies(new ActorCreditListModel(this)),
      m_series(new ActorCreditListModel(this))
{
}

// Everything is supplied here, so the snapshot is taken at once. m_fromContext stays false, which
// keeps a later componentComplete() from replacing these dependencies.
ActorModel::ActorModel(Dependencies dependencies, qint64 personId, QString name, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_completed(true), m_personId(personId),
      m_name(std::move(name)), m_movies(new ActorCreditListModel(this)), m_series(new ActorCreditListModel(this))
{
    takeSnapshot();
}

ActorModel::~ActorModel() { m_closed = true; }

void ActorModel::componentComplete()
{
    m_completed = true;
    // Must run before takeSnapshot(), which reads the catalogue pointer that this call fills in.
    if (m_fromContext)
        fromContext();
    takeSnapshot();
}

void ActorModel::start()
{
    // The flag is not cleared again, so further loads go through retry() or load().
    if (m_started)
        return;
    m_started = true;
    startLoading();
}

void ActorModel::fromContext()
{
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    // The dependencies then stay empty: no snapshot is taken, and load() ends in the error state
    // because there is no person service.
    if (!context || !context->hasUserState())
        return;
    CoreContext &core = context->core();
    m_deps.catalogue = &context->channels();
    m_deps.titles = &context->channels().titleIndex();
    TmdbService *tmdb = &core.tmdb();
    // Without a key `people` stays null, and load() reports an error without sending a request.
    if (tmdb->hasKey())
        m_deps.people = &core.people();
    m_deps.turkish = [] { return AppLocale::isTurkish(); };
    // The lambda keeps a bare pointer to the client, which therefore has to outlive every use of
    // imageUrl.
    m_deps.imageUrl = [tmdb](const QString &path, const QString &size, const QString &kind) {
        return tmdb->buildImageUrl(path, size, kind);
    };
}

// May be called twice, from the constructor with dependencies and from componentComplete(); the
// second call keeps the first snapshot.
void ActorModel::takeSnapshot()
{
    // The catalogue as it is when the page opens; later changes do not change the lists.
    if (!m_snapshot && m_deps.catalogue)
        m_snapshot.emplace(m_deps.catalogue->state());
}

// Does not start a load. load() reads the id when it runs, so the id has to be set before start().
void ActorModel::setPersonId(qint64 id)
{
    if (id == m_personId)
        return;
    m_personId = id;
    emit inputsChanged();
}

void ActorModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit inputsChanged();
}

void ActorModel::startLoading()
{
    if (!m_running && !m_closed)
        startDetached(load(), u"ActorScreen: "_s);
}

QCoro::Task<void> ActorModel::load()
{
    // Repeats the test in startLoading() because load() is public and can be called directly.
    if (m_running || m_closed)
        co_return;
    // The page can be destroyed during any wait below. This pointer lives in the coroutine's own
    // frame, so it can be tested afterwards without touching the page.
    QPointer<ActorModel> self(this);
    // Set before the first wait so that a second call returns at once. Each later exit with the
    // page still alive must clear it, or retry() would do nothing from then on.
    m_running = true;
    // A first load starts with these values already, and so does one begun by retry(); the signal
    // is sent only when something changes.
    if (!m_isLoading || m_hasError) {
        m_isLoading = true;
        m_hasError = false;
        emit stateChanged();
    }

    std::optional<PersonDetails> person;
    // A page without a person (no id, or no TMDB) has nothing to ask for.
    if (m_deps.people && m_personId > 0) {
        // A failure is only logged here. `person` stays empty, and the check below turns that into
        // the error state, just as when nothing could be asked.
        try {
            person = co_await m_deps.people->getPerson(m_personId);
        } catch (const std::exception &failure) {
            logLine(u"ActorScreen person error: "_s + QString::fromUtf8(failure.what()));
        } catch (...) {
            logLine(u"ActorScreen person error"_s);
        }
    }
    // This test has to precede the one of m_closed, which is itself a member of the page.
    if (!self)
        co_return;
    if (m_closed) {
        m_running = false;
        co_return;
    }
    if (!person) {
        m_running = false;
        m_isLoading = false;
        m_hasError = true;
        emit stateChanged();
        co_return;
    }

    std::optional<QString> biography = person->biography;
    // `people` needs no null test inside this block, since a person was obtained through it.
    if ((!biography || biography->trimmed().isEmpty()) && m_deps.turkish && m_deps.turkish()) {
        // Clears a text of mere spaces, so a failed request leaves no biography. That failure is
        // logged but does not put the page in the error state.
        biography.reset();
        try {
            biography = co_await m_deps.people->getBiographyEnglish(m_personId);
        } catch (const std::exception &failure) {
            logLine(u"ActorScreen biography error: "_s + QString::fromUtf8(failure.what()));
        } catch (...) {
            logLine(u"ActorScreen biography error"_s);
        }
        if (!self)
            co_return;
        if (m_closed) {
            m_running = false;
            co_return;
        }
    }

    // The lookup tables, once per page, in a worker: the snapshot's title index when the
    // keeper has it, else one built for the snapshot there too.
    if (!m_library && m_snapshot) {
        std::shared_ptr<const TitleIndex> index;
        if (m_deps.titles) {
            // A null result means no index is at hand yet, so the coroutine waits for one.
            index = m_deps.titles->current();
            if (!index)
                index = co_await m_deps.titles->ready();
            if (!self)
                co_return;
        }
        struct Input {
            ChannelList channels;
            SeriesList series;
            TmdbMap tmdb;
            std::shared_ptr<const TitleIndex> index;
        };
        // The catalogue may have moved on since the snapshot, and an index of other lists would
        // give wrong positions. Such an index is passed as null, and the worker then builds one
        // that fits.
        Input input{m_snapshot->allChannels, m_snapshot->allSeries, m_snapshot->tmdbDataMapped,
                    index && index->covers(m_snapshot->allChannels, m_snapshot->allSeries) ? index : nullptr};
        // Captures nothing and gets all its data through `in`, so the worker does not touch the
        // page, which may be gone before it finishes.
        auto buildTables = [](Input in) {
            if (!in.index)
                in.index = std::make_shared<const TitleIndex>(TitleIndex::build(in.channels, in.series));
            // The lists are moved away only now, after the index above has been built from them.
            return std::make_shared<const ActorLibrary>(
                ActorLibrary::build(std::move(in.channels), std::move(in.series), std::move(in.tmdb), std::move(in.index)));
        };
        std::shared_ptr<const ActorLibrary> library = co_await runInWorker(buildTables, std::move(input));
        if (!self)
            co_return;
        if (m_closed) {
            m_running = false;
            co_return;
        }
        // Kept for the life of the page, so a retry skips this block. Without a snapshot it stays
        // null and both grids stay empty.
        m_library = std::move(library);
    }

    // No wait follows from here on, so all results change in one step before stateChanged is sent.
    m_person = std::move(person);
    m_biography = biography && !biography->trimmed().isEmpty() ? biography : std::nullopt;
    if (m_library) {
        m_movieCredits = m_library->libraryCredits(m_person->movieCredits());
        m_seriesCredits = m_library->libraryCredits(m_person->tvCredits());
    }
    // Needs the credits set just above, and runs before the signal so that the grids are filled
    // when hasContent turns true.
    fillGrids();
    m_running = false;
    m_isLoading = false;
    m_hasError = false;
    emit stateChanged();
}

void ActorModel::retry()
{
    if (m_running || m_closed)
        return;
    // The spinner replaces the error view at once.
    m_isLoading = true;
    m_hasError = false;
    emit stateChanged();
    startLoading();
}

void ActorModel::toggleBiography()
{
    m_biographyExpanded = !m_biographyExpanded;
    emit biographyChanged();
}

// Nothing sets the flag back, so loading, retrying and opening pages have no effect after this.
void ActorModel::close() { m_closed = true; }

QString ActorModel::imageOf(const std::optional<QString> &path, const QString &kind) const
{
    // An empty imageUrl has to be caught as well, because calling an empty std::function throws.
    const std::optional<QString> safe = DetailEngine::safeImagePath(path);
    if (!safe || !m_deps.imageUrl)
        return {};
    return m_deps.imageUrl(*safe, u"w342"_s, kind);
}

void ActorModel::fillGrids()
{
    // Makes one row per credit in the same order. openMovie() and openSeries() depend on this, as
    // they use the grid row as an index into the credit lists.
    const auto rowsOf = [this](const QList<ActorLibrary::Credit> &credits) {
        QList<ActorCreditListModel::Row> rows;
        rows.reserve(credits.size());
        for (const ActorLibrary::Credit &entry : credits)
            rows.append({entry.credit.title, entry.credit.year().value_or(QString()),
                         imageOf(entry.credit.posterPath, u"poster"_s)});
        return rows;
    };
    m_movies->setRows(rowsOf(m_movieCredits));
    m_series->setRows(rowsOf(m_seriesCredits));
}

QString ActorModel::personName() const { return m_person ? m_person->name : QString(); }

QString ActorModel::department() const
{
    if (!m_person || !m_person->knownForDepartment || m_person->knownForDepartment->isEmpty())
        return {};
    if (*m_person->knownForDepartment == u"Acting")
        return l10n().acting();
    return *m_person->knownForDepartment;
}

QString ActorModel::birthLine() const
{
    if (!m_person)
        return {};
    QStringList parts;
    // A missing part leaves no stray separator: with only a birthday, the line is the birthday
    // alone.
    for (const std::optional<QString> &part : {m_person->birthday, m_person->placeOfBirth}) {
        if (part && !part->isEmpty())
            parts.append(*part);
    }
    return parts.join(u" • "_s);
}

QString ActorModel::photoUrl() const { return m_person ? imageOf(m_person->profilePath, u"profile"_s) : QString(); }

void ActorModel::openMovie(int row)
{
    if (m_closed || !m_library || row < 0 || row >= m_movieCredits.size())
        return;
    const ChannelList &channels = m_library->channels();
    // Two different indexes: `row` counts credits in the grid, `position` counts channels in the
    // catalogue, so row 2 may stand for position 4810.
    const int position = m_movieCredits.at(row).position;
    if (!channels || position < 0 || position >= int(channels->size()))
        return;
    // The item is a bare pointer into the list, so the list is handed over as its owner along with
    // it. It comes from the library rather than the live catalogue, because the position was
    // worked out there.
    const CatalogRef ref = CatalogRef::of(CatalogItem(&(*channels)[size_t(position)]), ItemOwners{channels}, false);
    emit openRequested(MainDashboardModel::pageUrl(u"MovieDetailScreen"_s), {{u"item"_s, QVariant::fromValue(ref)}});
}

void ActorModel::openSeries(int row)
{
    if (m_closed || !m_library || row < 0 || row >= m_seriesCredits.size())
        return;
    const SeriesList &series = m_library->series();
    // This position counts in the series list, so it must not be used with channels().
    const int position = m_seriesCredits.at(row).position;
    if (!series || position < 0 || position >= int(series->size()))
        return;
    const CatalogRef ref = CatalogRef::of(CatalogItem(&(*series)[size_t(position)]), ItemOwners{series}, true);
    emit openRequested(MainDashboardModel::pageUrl(u"SeriesDetailScreen"_s), {{u"item"_s, QVariant::fromValue(ref)}});
}
