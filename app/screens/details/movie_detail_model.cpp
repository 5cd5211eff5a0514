#include "screens/details/movie_detail_model.h"

#include "screens/details/detail_format.h"

#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "metadata/image_file_cache.h"
#include "platform/async/async.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "storage/box_store.h"
#include "ui/player_launcher.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> firstFourOf(const std::optional<QString> &text)
{
    if (!text || text->size() < 4)
        return std::nullopt;
    return text->left(4);
}

} // namespace

MovieDetailModel::MovieDetailModel(QObject *parent) : DetailPageModel(parent) {}

MovieDetailModel::MovieDetailModel(Dependencies dependencies, M3UChannel movie, QObject *parent)
    : DetailPageModel(std::move(dependencies), parent), m_direct(std::move(movie))
{
    buildFrom(CatalogItem(&*m_direct));
}

DetailEngine *MovieDetailModel::makeEngine(DetailEngine::Dependencies dependencies, const CatalogItem &item)
{
    const auto *movie = std::get_if<const M3UChannel *>(&item);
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
    const QString key = HistoryKey::of(profileId(), engine()->movie().url());
    return DetailFormat::progressShare(msIn(dependencies().history, key), msIn(dependencies().durations, key))
        .value_or(0);
}

QString MovieDetailModel::remainingText() const
{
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

QString MovieDetailModel::summaryLine() const
{
    if (!engine())
        return {};
    QStringList parts;
    const std::optional<TmdbContent> &record = state().tmdb;
    if (record && record->hasGenres() && !record->genres()->first().name.isEmpty())
        parts.append(record->genres()->first().name);
    if (const std::optional<QString> year = DetailFormat::summaryYear(state().releaseDate))
        parts.append(*year);
    if (const std::optional<QString> runtime = runtimeText())
        parts.append(*runtime);
    return parts.join(u"   •   "_s);
}

QVariantList MovieDetailModel::facts() const
{
    QVariantList out;
    if (!engine())
        return out;
    const std::optional<TmdbContent> &record = state().tmdb;
    if (record && record->releaseDate() && !record->releaseDate()->isEmpty()) {
        const QString &date = *record->releaseDate();
        out.append(fact(u"event"_s, dependencies().shortDate ? dependencies().shortDate(date) : date));
    } else if (const std::optional<QString> year = firstFourOf(state().releaseDate)) {
        out.append(fact(u"event"_s, *year));
    }
    if (const std::optional<QString> runtime = runtimeText())
        out.append(fact(u"clock"_s, *runtime));
    if (const QString genres = genresFact(); !genres.isEmpty())
        out.append(fact(u"film"_s, genres));
    if (const QString director = state().director.value_or(QString()).trimmed(); !director.isEmpty())
        out.append(fact(u"camera"_s, l10n().director(director)));
    if (sourceCount() > 1)
        out.append(fact(u"broadcast"_s, factsSourcesText(sourceCount())));
    return out;
}

bool MovieDetailModel::loading() const { return engine() && state().isLoadingDetails && !state().tmdb; }

int MovieDetailModel::sourceCount() const { return engine() ? int(state().movieSources.size()) : 0; }

QString MovieDetailModel::sourceQuality() const
{
    return engine() ? engine()->qualityOf(engine()->activeSource()).value_or(QString()) : QString();
}

bool MovieDetailModel::sourceIs3D() const
{
    if (!engine())
        return false;
    const M3UChannel active = engine()->activeSource();
    return StreamQuality::is3D(active.name(), active.group());
}

QString MovieDetailModel::sourceName() const { return engine() ? engine()->activeSource().name() : QString(); }

QString MovieDetailModel::sourceGroup() const { return engine() ? engine()->activeSource().group() : QString(); }

QVariantList MovieDetailModel::sourceOptions() const
{
    QVariantList out;
    if (!engine())
        return out;
    const QString active = engine()->activeSource().url();
    for (const M3UChannel &source : state().movieSources) {
        out.append(QVariantMap{{u"quality"_s, engine()->qualityOf(source).value_or(QString())},
                               {u"is3D"_s, StreamQuality::is3D(source.name(), source.group())},
                               {u"name"_s, source.name()},
                               {u"group"_s, source.group()},
                               {u"selected"_s, source.url() == active}});
    }
    return out;
}

void MovieDetailModel::play()
{
    if (!engine())
        return;
    openPlayer(PlayerLauncher::pageProperties({engine()->activeSource()}, 0, engine()->movieFallbacks()));
}

void MovieDetailModel::chooseSource(int index)
{
    if (engine())
        engine()->chooseMovieSource(index);
}

QString MovieDetailModel::downloadState() const
{
    return engine() ? DetailDownloads::buttonState(downloadItem(engine()->movie().url())).state : u"idle"_s;
}

double MovieDetailModel::downloadProgress() const
{
    return engine() ? DetailDownloads::buttonState(downloadItem(engine()->movie().url())).progress : 0.0;
}

void MovieDetailModel::tapDownload()
{
    if (engine() && tapDownloadButton(engine()->movie().url()))
        startDetached(downloadMovie(), u"Detail page: "_s);
}

QCoro::Task<void> MovieDetailModel::downloadMovie()
{
    if (!engine() || !dependencies().startDownload)
        co_return;
    QPointer<MovieDetailModel> self(this);
    const auto shown = [&self] { return self && self->engine() && self->engine()->isOpen(); };

    const M3UChannel active = engine()->activeSource();
    DetailDownloads::Questions questions;
    const QList<M3UChannel> sources = state().movieSources;
    questions.sources = sources.size() > 1 ? sources : QList<M3UChannel>{active};
    questions.currentUrl = active.url();
    questions.stillShown = shown;
    questions.contentLength = dependencies().contentLength;
    questions.sizeMessage = [](const QString &size) { return l10n().thisContentIsApproximatelyDoYou(size); };
    questions.unknownSizeMessage = l10n().theSizeOfThisContentCould();
    QCoro::Task<std::optional<M3UChannel>> asking =
        DetailDownloads::askSourceAndSize(m_downloadDialog, std::move(questions));
    const std::optional<M3UChannel> answer = co_await std::move(asking);
    if (!answer || !shown())
        co_return;
    const M3UChannel chosen = *answer;

    const M3UChannel &movie = engine()->movie();
    dependencies().startDownload(movie.url(), chosen.name(), chosen.url(), chosen.logo());
    if (!state().tmdb) {
        if (const std::optional<TmdbContent> stand =
                DetailDownloads::placeholderRecord(movie.url(), movie.name(), state().plot))
            dependencies().engine.catalogue->updateTmdbData(movie.url(), *stand);
    } else {
        prefetchArtwork(*state().tmdb);
    }
    if (dependencies().showSuccess)
        dependencies().showSuccess(l10n().downloadStarted(), l10n().downloadStartedInTheBackground(movie.name()));
}

// The record's poster (w780), backdrop (w1280) and first logo (w500) into the image cache,
// so the download shows offline; failures are dropped.
void MovieDetailModel::prefetchArtwork(const TmdbContent &record) const
{
    const DetailEngine::Dependencies &e = dependencies().engine;
    if (!e.images || !e.imageUrl)
        return;
    QStringList urls;
    if (const std::optional<QString> poster = DetailEngine::safeImagePath(record.posterPath()))
        urls.append(e.imageUrl(*poster, u"w780"_s, u"poster"_s));
    if (const std::optional<QString> backdrop = DetailEngine::safeImagePath(record.backdropPath()))
        urls.append(e.imageUrl(*backdrop, u"w1280"_s, u"backdrop"_s));
    if (record.hasLogos()) {
        if (const std::optional<QString> logo = DetailEngine::safeImagePath(record.logos()->first().filePath))
            urls.append(e.imageUrl(*logo, u"w500"_s, u"logo"_s));
    }
    ImageFileCache *images = e.images;
    for (const QString &url : urls) {
        if (url.isEmpty())
            continue;
        startDetached([](ImageFileCache *cache, QString address) -> QCoro::Task<void> {
            co_await cache->download(address);
        }(images, url), u"Image prefetch error: "_s);
    }
}
