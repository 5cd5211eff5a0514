#include "screens/details/series_detail_model.h"

#include "catalogue/episode_still_service.h"
#include "catalogue/history_key.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "ui/player_launcher.h"

using namespace Qt::StringLiterals;

SeriesDetailModel::SeriesDetailModel(QObject *parent) : DetailPageModel(parent) {}

SeriesDetailModel::SeriesDetailModel(Dependencies dependencies, TVSeries series, QObject *parent)
    : DetailPageModel(std::move(dependencies), parent), m_direct(std::move(series))
{
    buildFrom(CatalogItem(&*m_direct));
}

DetailEngine *SeriesDetailModel::makeEngine(DetailEngine::Dependencies dependencies, const CatalogItem &item)
{
    const auto *series = std::get_if<const TVSeries *>(&item);
    if (!series || !*series)
        return nullptr;
    return new DetailEngine(std::move(dependencies), **series, this);
}

ChannelActionHelper::Item SeriesDetailModel::favoriteItem() const { return engine()->series(); }

QString SeriesDetailModel::itemLogo() const { return engine()->series().logo(); }

std::optional<DetailFormat::EpisodeRef> SeriesDetailModel::continueTarget() const
{
    if (!engine())
        return std::nullopt;
    const std::optional<DetailEngine::LastWatched> last = engine()->findLastWatchedEpisode();
    if (!last) {
        if (state().seasons.value(state().selectedSeason).isEmpty())
            return std::nullopt;
        return DetailFormat::EpisodeRef{state().selectedSeason, 0};
    }
    const QList<M3UChannel> episodes = state().seasons.value(last->season);
    if (last->position >= episodes.size())
        return std::nullopt;
    const QString key = HistoryKey::of(profileId(), episodes.at(last->position).url());
    return DetailFormat::continueTarget(state().seasons, {last->season, last->position},
                                        msIn(dependencies().history, key), msIn(dependencies().durations, key));
}

QString SeriesDetailModel::playLabel() const
{
    if (!engine())
        return l10n().startSeason1Episode1();
    const bool watched = engine()->findLastWatchedEpisode().has_value();
    const std::optional<DetailFormat::EpisodeRef> target = continueTarget();
    if (watched && target)
        return l10n().continueSE(target->season, target->position + 1);
    if (!state().seasons.value(state().selectedSeason).isEmpty())
        return l10n().startSeasonEpisode1(state().selectedSeason);
    return l10n().startSeason1Episode1();
}

QString SeriesDetailModel::genresLine() const
{
    if (!engine() || !state().tmdb || !state().tmdb->genres())
        return {};
    QStringList names;
    for (const TmdbGenre &genre : *state().tmdb->genres())
        names.append(genre.name);
    return names.join(u", "_s);
}

QVariantList SeriesDetailModel::seasonNumbers() const
{
    QVariantList out;
    if (!engine())
        return out;
    for (const int season : state().seasons.keys())
        out.append(season);
    return out;
}

int SeriesDetailModel::selectedSeason() const { return engine() ? state().selectedSeason : 1; }

void SeriesDetailModel::selectSeason(int season)
{
    if (engine())
        engine()->selectSeason(season);
}

QVariantList SeriesDetailModel::episodes() const
{
    QVariantList out;
    if (!engine())
        return out;
    for (const M3UChannel &episode : state().seasons.value(state().selectedSeason)) {
        out.append(QVariantMap{{u"name"_s, episode.name()},
                               {u"plot"_s, episode.plot().value_or(QString())},
                               {u"duration"_s, episode.duration().value_or(QString())}});
    }
    return out;
}

bool SeriesDetailModel::episodesFailed() const { return engine() && state().episodesFailed; }

QString SeriesDetailModel::summaryLine() const
{
    if (!engine())
        return {};
    QStringList parts;
    const std::optional<TmdbContent> &record = state().tmdb;
    if (record && record->hasGenres() && !record->genres()->first().name.isEmpty())
        parts.append(record->genres()->first().name);
    // The movie page's year rule: a release date written day first gives no year, not its
    // first four characters ("20-0").
    if (const std::optional<QString> year = DetailFormat::summaryYear(state().releaseDate))
        parts.append(*year);
    if (!state().seasons.isEmpty())
        parts.append(l10n().seasons(state().seasons.size()));
    return parts.join(u"   •   "_s);
}

QVariantList SeriesDetailModel::facts() const
{
    QVariantList out;
    if (!engine())
        return out;
    const std::optional<TmdbContent> &record = state().tmdb;
    if (record && record->firstAirDate() && !record->firstAirDate()->isEmpty()) {
        const QString &date = *record->firstAirDate();
        out.append(fact(u"event"_s, dependencies().shortDate ? dependencies().shortDate(date) : date));
    } else if (state().releaseDate && state().releaseDate->size() >= 4) {
        out.append(fact(u"event"_s, state().releaseDate->left(4)));
    }
    if (!state().seasons.isEmpty()) {
        qsizetype count = 0;
        for (const QList<M3UChannel> &season : state().seasons)
            count += season.size();
        out.append(fact(u"list"_s, l10n().seasons(state().seasons.size()) + u" · "_s + l10n().episodesCount(count)));
    }
    if (const QString genres = genresFact(); !genres.isEmpty())
        out.append(fact(u"film"_s, genres));
    if (sourceCount() > 1)
        out.append(fact(u"broadcast"_s, factsSourcesText(sourceCount())));
    return out;
}

bool SeriesDetailModel::loading() const { return engine() && state().isLoadingTmdb && !state().tmdb; }

int SeriesDetailModel::sourceCount() const { return engine() ? int(state().seriesSources.size()) : 0; }

QString SeriesDetailModel::sourceQuality() const
{
    return engine() ? engine()->qualityOf(engine()->series()).value_or(QString()) : QString();
}

bool SeriesDetailModel::sourceIs3D() const
{
    return engine() && StreamQuality::is3D(engine()->series().name(), engine()->series().group());
}

QString SeriesDetailModel::sourceName() const { return engine() ? engine()->series().name() : QString(); }

QString SeriesDetailModel::sourceGroup() const { return engine() ? engine()->series().group() : QString(); }

QVariantList SeriesDetailModel::sourceOptions() const
{
    QVariantList out;
    if (!engine())
        return out;
    for (const TVSeries &source : state().seriesSources) {
        const QString key = source.seriesId() ? *source.seriesId() : source.name();
        out.append(QVariantMap{{u"quality"_s, engine()->qualityOf(source).value_or(QString())},
                               {u"is3D"_s, StreamQuality::is3D(source.name(), source.group())},
                               {u"name"_s, source.name()},
                               {u"group"_s, source.group()},
                               {u"selected"_s, key == engine()->rawKey()}});
    }
    return out;
}

void SeriesDetailModel::play()
{
    if (const std::optional<DetailFormat::EpisodeRef> target = continueTarget())
        playFrom(*target);
}

void SeriesDetailModel::playEpisode(int position)
{
    if (!engine() || position < 0 || position >= state().seasons.value(state().selectedSeason).size())
        return;
    playFrom({state().selectedSeason, position});
}

// The whole series in one list, seasons ascending, from `start`: the player goes on into
// the following episodes and seasons.
void SeriesDetailModel::playFrom(DetailFormat::EpisodeRef start)
{
    if (!engine())
        return;
    const QMap<int, QList<M3UChannel>> &seasons = state().seasons;
    if (start.position < 0 || start.position >= seasons.value(start.season).size())
        return;
    int startIndex = 0;
    for (auto it = seasons.constBegin(); it != seasons.constEnd() && it.key() < start.season; ++it)
        startIndex += int(it->size());
    startIndex += start.position;
    QList<M3UChannel> flattened;
    if (EpisodeStillService *stills = dependencies().engine.stills) {
        const QHash<QString, int> &numbers = state().episodeNumbers;
        flattened = stills->flatten(
            seasons, state().tmdb,
            [&numbers](const M3UChannel &episode) -> std::optional<int> {
                if (!episode.streamId())
                    return std::nullopt;
                const auto it = numbers.constFind(*episode.streamId());
                return it == numbers.constEnd() ? std::nullopt : std::optional<int>(*it);
            },
            start.season);
    } else {
        for (const QList<M3UChannel> &season : seasons)
            flattened.append(season);
    }
    if (flattened.isEmpty() || startIndex >= flattened.size())
        return;
    openPlayer(PlayerLauncher::pageProperties(flattened, startIndex,
                                              engine()->episodeFallbacks(start.season, start.position)));
}

void SeriesDetailModel::chooseSource(int index)
{
    if (!engine())
        return;
    const std::optional<TVSeries> chosen = engine()->chooseSeriesSource(index);
    if (!chosen)
        return;
    // The chosen series in the tabs' value type, kept alive by a copy of its own.
    auto kept = std::make_shared<const TVSeries>(*chosen);
    const CatalogRef ref = CatalogRef::of(CatalogItem(kept.get()), ItemOwners{kept}, true);
    emit replaceRequested(MainDashboardModel::pageUrl(u"SeriesDetailScreen"_s),
                          QVariantMap{{u"item"_s, QVariant::fromValue(ref)}});
}

void SeriesDetailModel::retry()
{
    if (engine())
        startDetached(engine()->fetchDetails(), u"Detail page: "_s);
}
