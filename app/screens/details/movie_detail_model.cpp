/*
 * Supplies the movie's part of the shared detail page: the engine to build, the progress, facts
 * and sources to show, and the play and download actions. Values are read from the engine, its
 * state and the history boxes when asked for, not cached here. Progress and download state are
 * keyed by the movie's own URL, so they hold when another source is chosen, while playback uses
 * the active source. The favourite, logo and source-entry getters need an engine to exist; the
 * other getters answer with a neutral value without one.
 */
#include "screens/details/movie_detail_model.h"

#include "screens/details/detail_format.h"

#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "platform/async/async.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "storage/box_store.h"
#include "ui/player_launcher.h"

using namespace Qt::StringLiterals;

MovieDetailModel::MovieDetailModel(QObject *parent) : DetailPageModel(parent) {}

MovieDetailModel::MovieDetailModel(Dependencies dependencies, M3UChannel movie, QObject *parent)
    : DetailPageModel(std::move(dependencies), parent), m_direct(std::move(movie))
{
    // The item carries a pointer, so it is taken from the member; the `movie` parameter has been
    // moved from and ends with this constructor.
    buildFrom(CatalogItem(&*m_direct));
}

DetailEngine *MovieDetailModel::makeEngine(DetailEngine::Dependencies dependencies, const CatalogItem &item)
{
    const auto *movie = std::get_if<const M3UChannel *>(&item);
    // Two cases give no engine: the item holds another kind of content, or it holds a null movie
    // pointer.
    if (!movie || !*movie)
        return nullptr;
    return new DetailEngine(std::move(dependencies), **movie, this);
}

ChannelActionHelper::Item MovieDetailModel::favoriteItem() const { return engine()->movie(); }

QString MovieDetailModel::itemLogo() const { return engine()->movie().logo(); }

double MovieDetailModel::progress() const
{
    if (!engine())
        return 0;
    // One key serves both boxes, so position and duration belong to the same profile and movie.
    const QString key = HistoryKey::of(profileId(), engine()->movie().url());
    return DetailFormat::progressShare(msIn(dependencies().history, key), msIn(dependencies().durations, key))
        .value_or(0);
}

QString MovieDetailModel::remainingText() const
{
    // Also covers a missing engine, for which progress() is 0, so engine() can be used below. A
    // 7,200,000 ms film at 1,800,000 passes 5,400,000 on to the label.
    if (progress() <= 0)
        return {};
    const QString key = HistoryKey::of(profileId(), engine()->movie().url());
    return DetailFormat::remainingLabel(msIn(dependencies().durations, key) - msIn(dependencies().history, key));
}

std::optional<QString> MovieDetailModel::runtimeText() const
{
    if (!engine() || !state().tmdb)
        return std::nullopt;
    return DetailFormat::runtimeText(state().tmdb->runtime());
}

QVariantList MovieDetailModel::facts() const
{
    QVariantList out;
    if (!engine())
        return out;
    // The append order is the order of the list. Date and runtime need TMDB data, but the director
    // comes from the state and can appear without it.
    addDateFact(out, state().tmdb ? state().tmdb->releaseDate() : std::nullopt);
    if (const std::optional<QString> runtime = runtimeText())
        out.append(fact(u"clock"_s, *runtime));
    addGenresFact(out);
    // Trimmed before the test, so a name of spaces adds no fact.
    if (const QString director = state().director.value_or(QString()).trimmed(); !director.isEmpty())
        out.append(fact(u"camera"_s, l10n().director(director)));
    addSourcesFact(out);
    return out;
}

// Ends as soon as TMDB data is there, even if the loading flag is still set.
bool MovieDetailModel::loading() const { return engine() && state().isLoadingDetails && !state().tmdb; }

int MovieDetailModel::sourceCount() const { return engine() ? int(state().movieSources.size()) : 0; }

DetailPageModel::SourceEntry MovieDetailModel::activeSourceEntry() const
{
    const M3UChannel active = engine()->activeSource();
    return {active.name(), active.group(), engine()->qualityOf(active).value_or(QString()), true};
}

QList<DetailPageModel::SourceEntry> MovieDetailModel::sourceEntries() const
{
    QList<SourceEntry> out;
    const QString active = engine()->activeSource().url();
    // Entries keep the order of movieSources. The active one is recognised by URL, so two entries
    // sharing that URL are both marked.
    for (const M3UChannel &source : state().movieSources)
        out.append({source.name(), source.group(), engine()->qualityOf(source).value_or(QString()),
                    source.url() == active});
    return out;
}

void MovieDetailModel::play()
{
    if (!engine())
        return;
    // The player gets a list of one, hence index 0; the other sources to try travel separately as
    // fallbacks.
    openPlayer(PlayerLauncher::pageProperties({engine()->activeSource()}, 0, engine()->movieFallbacks()));
}

void MovieDetailModel::chooseSource(int index)
{
    if (engine())
        engine()->chooseMovieSource(index);
}

QString MovieDetailModel::downloadState() const
{
    // Looked up by the movie's URL, the same one downloadMovie() passes first to startDownload,
    // whichever source was picked.
    return engine() ? DetailDownloads::buttonState(downloadItem(engine()->movie().url())).state : u"idle"_s;
}

double MovieDetailModel::downloadProgress() const
{
    return engine() ? DetailDownloads::buttonState(downloadItem(engine()->movie().url())).progress : 0.0;
}

void MovieDetailModel::tapDownload()
{
    // The tap goes to the button's own handling first; a new download begins only when that
    // returns true.
    if (engine() && tapDownloadButton(engine()->movie().url()))
        startDetached(downloadMovie(), u"Detail page: "_s);
}

QCoro::Task<void> MovieDetailModel::downloadMovie()
{
    // Checked before asking, so no question is put to the user when nothing could start.
    if (!engine() || !dependencies().startDownload)
        co_return;
    const M3UChannel active = engine()->activeSource();
    DetailDownloads::Questions questions;
    const QList<M3UChannel> sources = state().movieSources;
    // With one source or none listed, the active source is offered alone, so the list is never
    // empty.
    questions.sources = sources.size() > 1 ? sources : QList<M3UChannel>{active};
    questions.currentUrl = active.url();
    questions.sizeMessage = [](const QString &size) { return l10n().thisContentIsApproximatelyDoYou(size); };
    questions.unknownSizeMessage = l10n().theSizeOfThisContentCould();
    // The coroutine suspends here until the user answers; no answer ends it with nothing started
    // or written.
    const std::optional<M3UChannel> answer = co_await askDownloadSource(std::move(questions));
    if (!answer)
        co_return;
    const M3UChannel chosen = *answer;

    const M3UChannel &movie = engine()->movie();
    // The movie's URL identifies the download, while name, address and logo come from the chosen
    // source.
    dependencies().startDownload(movie.url(), chosen.name(), chosen.url(), chosen.logo());
    if (!state().tmdb) {
        if (const std::optional<TmdbContent> stand =
                DetailDownloads::placeholderRecord(movie.url(), movie.name(), state().plot))
            dependencies().engine.catalogue->updateTmdbData(movie.url(), *stand);
    } else {
        prefetchArtwork(*state().tmdb, true);
    }
    if (dependencies().showSuccess)
        dependencies().showSuccess(l10n().downloadStarted(), l10n().downloadStartedInTheBackground(movie.name()));
}
