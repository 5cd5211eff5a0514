#include "catalogue/notifier/channel_provider.h"

#include "catalogue/background_sync_service.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/categories/catalog_categorizer.h"
#include "catalogue/snapshot/catalog_snapshot.h"
#include "catalogue/m3u/local_playlist_service.h"
#include "catalogue/m3u/m3u_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/tmdb_cache_maintenance.h"
#include "platform/async/async.h"
#include "platform/async/debouncer.h"
#include "platform/async/one_shot.h"
#include "platform/async/single_flight.h"
#include "platform/async/worker.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/body_checks.h"
#include "platform/net/http_client.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QCborMap>
#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kHourMs = 3'600'000;

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

// A list of texts stored by this or another device. A value of another shape (synced from
// a different version) reads as absent, with a log line.
std::optional<QStringList> textList(const QCborValue &value, const QString &what)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isArray()) {
        QStringList list;
        bool allTexts = true;
        for (const QCborValue &entry : value.toArray()) {
            if (!entry.isString()) {
                allTexts = false;
                break;
            }
            list.append(entry.toString());
        }
        if (allTexts)
            return list;
    }
    logLine(u"ChannelProvider: "_s + what + u" beklenmeyen biçimde, yok sayıldı"_s);
    return std::nullopt;
}

qint64 integerSetting(const Box &settings, QLatin1StringView key, qint64 fallback)
{
    const QCborValue value = settings.get(key);
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return qint64(value.toDouble());
    return fallback;
}

std::optional<QString> textSetting(const Box &settings, QLatin1StringView key)
{
    const QCborValue value = settings.get(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// An M3U address in the form that tells two sources apart: trimmed, scheme and host in
// lower case, the rest as written.
QString normalisedPlaylistAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return trimmed;
    QUrl normal = url;
    normal.setScheme(url.scheme().toLower());
    normal.setHost(url.host().toLower());
    return normal.toString();
}

// Seals the end of a staged download and flushes it to disk.
void commitStaged(std::shared_ptr<ProtectedFile::Writer> writer) { writer->commit(); }

M3UService::Playlist parseWholeFile(ProtectedFile file) { return M3UService::readPlaylistFile(file); }

// A playlist file parsed in a worker; none (and a log line) when it cannot be read or is
// not authentic.
QCoro::Task<std::optional<M3UService::Playlist>> readPlaylistFile(ProtectedFile file)
{
    try {
        // Made outside the co_await expression: GCC 12 mishandles temporaries inside it.
        QCoro::Task<M3UService::Playlist> parse = runInWorker(parseWholeFile, std::move(file));
        co_return co_await std::move(parse);
    } catch (...) {
        logLine(u"ChannelProvider: M3U ayrıştırma başarısız: "_s + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

ChannelList moviesOf(const ChannelList &items)
{
    auto movies = std::make_shared<std::vector<M3UChannel>>();
    for (const M3UChannel &item : *items) {
        if (item.type() == StreamType::movie)
            movies->push_back(item);
    }
    return movies;
}

// Up to `count` of the candidates, drawn uniformly at random with a freshly seeded generator.
template <typename T>
ItemRefList<T> drawRandom(ItemRefList<T> candidates, size_t count)
{
    std::mt19937 generator(std::random_device{}());
    const size_t take = std::min(count, candidates.size());
    for (size_t i = 0; i < take; ++i) {
        std::uniform_int_distribution<size_t> pick(i, candidates.size() - 1);
        std::swap(candidates[i], candidates[pick(generator)]);
    }
    candidates.resize(take);
    return candidates;
}

ChannelRefs randomHeroMovies(const ChannelList &channels, const QSet<QString> &hidden)
{
    ChannelRefList candidates;
    for (const M3UChannel &item : *channels) {
        if (item.type() == StreamType::movie && !item.logo().isEmpty() && !hidden.contains(item.group()))
            candidates.push_back(&item);
    }
    return shareWithOwners(drawRandom(std::move(candidates), ChannelNotifier::kHeroCount), ItemOwners{channels});
}

SeriesRefs randomHeroSeries(const SeriesList &series, const QSet<QString> &hidden)
{
    SeriesRefList candidates;
    for (const TVSeries &entry : *series) {
        if (!entry.logo().isEmpty() && !hidden.contains(entry.group()))
            candidates.push_back(&entry);
    }
    return shareWithOwners(drawRandom(std::move(candidates), ChannelNotifier::kHeroCount), ItemOwners{series});
}

// A hero row without the items of hidden categories; the old row keeps its owners.
template <typename T>
std::shared_ptr<const ItemRefList<T>> withoutHidden(const std::shared_ptr<const ItemRefList<T>> &row, const QSet<QString> &hidden)
{
    ItemRefList<T> kept;
    for (const T *item : *row) {
        if (!hidden.contains(item->group()))
            kept.push_back(item);
    }
    if (kept.size() == row->size())
        return row;
    return shareWithOwners(std::move(kept), ItemOwners{row});
}

template <typename T>
std::shared_ptr<const ItemRefList<T>> refsTo(const std::shared_ptr<const std::vector<T>> &items)
{
    ItemRefList<T> refs;
    refs.reserve(items->size());
    for (const T &item : *items)
        refs.push_back(&item);
    return shareWithOwners(std::move(refs), ItemOwners{items});
}

std::vector<M3UChannel> decodeChannelsFile(ProtectedFile file) { return CatalogSnapshot::decodeChannelsFromFile(file); }
std::vector<TVSeries> decodeSeriesFile(ProtectedFile file) { return CatalogSnapshot::decodeSeriesFromFile(file); }
QByteArray encodeChannels(ChannelList items) { return CatalogSnapshot::encodeChannels(*items); }
QByteArray encodeSeries(SeriesList series) { return CatalogSnapshot::encodeSeries(*series); }

// The changes that take every item of the shown catalogue off the screen: its lists,
// categories, channel numbers and rows. Guide address, TMDB data and hidden groups are no
// items and stay.
ChannelState::Changes withoutItems()
{
    const ChannelState blank;
    ChannelState::Changes changes;
    changes.allChannels = blank.allChannels;
    changes.allSeries = blank.allSeries;
    changes.liveByCategory = blank.liveByCategory;
    changes.orderedLiveChannels = blank.orderedLiveChannels;
    changes.orderedLiveByCategory = blank.orderedLiveByCategory;
    changes.liveChannelNumbers = blank.liveChannelNumbers;
    changes.moviesByCategory = blank.moviesByCategory;
    changes.seriesByCategory = blank.seriesByCategory;
    changes.heroMovies = blank.heroMovies;
    changes.heroSeries = blank.heroSeries;
    changes.trendingMovies = blank.trendingMovies;
    changes.trendingSeries = blank.trendingSeries;
    changes.historyItems = blank.historyItems;
    changes.favoriteItems = blank.favoriteItems;
    changes.recentlyAddedItems = blank.recentlyAddedItems;
    return changes;
}

ChannelState::Changes loadFailure(const QString &message)
{
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.isBackgroundLoading = false;
    changes.errorMessage = std::optional<QString>(message);
    return changes;
}

// The state changes that publish a categorised catalogue; hero and trending rows are the
// caller's, since fast boot and a fresh categorisation keep them by different rules.
ChannelState::Changes changesFrom(const CategorizedCatalog &data)
{
    ChannelState::Changes changes;
    changes.allChannels = data.channels;
    changes.allSeries = data.series;
    changes.liveByCategory = data.liveByCategory;
    changes.orderedLiveChannels = data.orderedLiveChannels;
    changes.orderedLiveByCategory = data.orderedLiveByCategory;
    changes.liveChannelNumbers = data.liveNumbers;
    changes.moviesByCategory = data.moviesByCategory;
    changes.seriesByCategory = data.seriesByCategory;
    changes.favoriteItems = data.favoriteItems;
    changes.historyItems = data.historyItems;
    changes.recentlyAddedItems = data.recentlyAddedItems;
    changes.hiddenGroups = data.hiddenGroups;
    return changes;
}

} // namespace

struct ChannelNotifier::Private {
    Dependencies deps;
    ChannelState state;
    ChannelList movieItems = std::make_shared<const std::vector<M3UChannel>>();
    SeriesList seriesItems = std::make_shared<const std::vector<TVSeries>>();
    std::optional<QString> categorizedProfileId;
    // The source key of the catalogue published last; none before a load or a fast boot
    // published one.
    std::optional<QString> shownSource;
    quint64 latestGeneration = 0;
    OneShot bootDone;
    std::unique_ptr<SingleFlight<void>> loads;
    std::unique_ptr<Debouncer> favoritesDebounce;
    QMetaObject::Connection favoritesSubscription;
    bool built = false;
    // The source that answered last and when (epoch ms).
    QString answeredSource;
    qint64 answeredAtMs = 0;
};

ChannelNotifier::ChannelNotifier(Dependencies dependencies, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->deps = std::move(dependencies);
    d->state = ChannelState(l10n().loadingContent());
    d->loads = std::make_unique<SingleFlight<void>>([this]() { return initDataInner(); });
}

ChannelNotifier::~ChannelNotifier()
{
    // Disposal: the favourites watch and its pending recomputation end with the notifier.
    QObject::disconnect(d->favoritesSubscription);
    d->favoritesDebounce.reset();
}

const ChannelState &ChannelNotifier::state() const { return d->state; }
const ChannelNotifier::Dependencies &ChannelNotifier::dependencies() const { return d->deps; }
void ChannelNotifier::setSourceItems(const ChannelList &channels, const SeriesList &series)
{
    d->movieItems = moviesOf(channels);
    d->seriesItems = series;
}

const ChannelList &ChannelNotifier::movieItems() const { return d->movieItems; }
const SeriesList &ChannelNotifier::seriesItems() const { return d->seriesItems; }

void ChannelNotifier::publish(const ChannelState::Changes &changes)
{
    d->state = d->state.copyWith(changes);
    emit stateChanged();
}

QCoro::Task<void> ChannelNotifier::bootDone() const
{
    co_await d->bootDone.wait();
}

void ChannelNotifier::build()
{
    if (d->built)
        return;
    d->built = true;
    // The first state is already published; the start-up work runs from the event loop, so
    // whoever built the notifier sees the first state before anything else happens.
    QMetaObject::invokeMethod(
        this, [this] { startDetached(fastBoot(), u"ChannelProvider: fastBoot: "_s); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (d->deps.boxes)
                startDetached(openCustomBoxes(), u"ChannelProvider: "_s);
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, [this] { watchFavorites(); }, Qt::QueuedConnection);
}

void ChannelNotifier::watchFavorites()
{
    if (d->favoritesSubscription || !d->deps.boxes || !d->deps.scheduler)
        return;
    std::shared_ptr<Box> favorites = d->deps.boxes->openedBox(Storage::Boxes::favorites.name);
    if (!favorites)
        return;
    d->favoritesDebounce = std::make_unique<Debouncer>(*d->deps.scheduler, kFavoritesDebounceMs);
    d->favoritesSubscription = connect(favorites.get(), &Box::entryChanged, this, [this] {
        d->favoritesDebounce->call([this] { startDetached(recomputeFavorites(), u"ChannelProvider: "_s); });
    });
}

QCoro::Task<void> ChannelNotifier::recomputeFavorites()
{
    QPointer<ChannelNotifier> self(this);
    std::shared_ptr<Box> favorites = d->deps.boxes ? d->deps.boxes->openedBox(Storage::Boxes::favorites.name) : nullptr;
    if (!favorites || (d->state.allChannels->empty() && d->state.allSeries->empty()))
        co_return;
    QStringList keys = favorites->keys();
    keys.sort();
    const std::optional<UserProfile> profile = activeOrLastProfile();
    QString profileId = profile ? profile->id : u"default"_s;
    CatalogItems row = co_await favoritesRow(std::move(keys), std::move(profileId), *d->state.hiddenGroups);
    if (!self)
        co_return;
    // Nothing to show and nothing shown: the state stays as it is.
    if (row->empty() && d->state.favoriteItems->empty())
        co_return;
    ChannelState::Changes changes;
    changes.favoriteItems = std::move(row);
    changes.uiRevision = d->state.uiRevision + 1;
    publish(changes);
}

std::optional<UserProfile> ChannelNotifier::activeOrLastProfile() const
{
    std::optional<UserProfile> profile;
    if (d->deps.profile)
        profile = d->deps.profile->state();
    if (!profile) {
        const QCborValue stored = d->deps.settings->get(Storage::Settings::currentProfile.name);
        if (stored.isMap())
            profile = UserProfile::fromJson(stored.toMap());
    }
    return profile;
}

// ---- Source identity ----

QString ChannelNotifier::activeSourceKey() const
{
    const SettingsState &settings = d->deps.settingsNotifier->state();
    if (settings.loginType == u"xtream")
        return settings.xtreamServer.trimmed().toLower() + u'|' + settings.xtreamUsername.trimmed();
    const QByteArray digest = QCryptographicHash::hash(normalisedPlaylistAddress(settings.m3uUrl).toUtf8(),
                                                       QCryptographicHash::Sha256);
    return u"m3u|"_s + QString::fromLatin1(digest.toHex());
}

void ChannelNotifier::noteSourceAnswered(const QString &sourceKey)
{
    d->answeredSource = sourceKey;
    d->answeredAtMs = d->deps.clock->epochMs();
}

QCoro::Task<bool> ChannelNotifier::activeSourceAnswers()
{
    QPointer<ChannelNotifier> self(this);
    if (!d->deps.settingsNotifier || !d->deps.clock)
        co_return false;
    const QString sourceKey = activeSourceKey();
    if (d->answeredSource == sourceKey && d->deps.clock->epochMs() - d->answeredAtMs < kSourceAnswerFreshMs)
        co_return true;
    // The host alone: the answer's status does not matter, and the address's path and query
    // may carry the account.
    const SettingsState &settings = d->deps.settingsNotifier->state();
    QString address = settings.loginType == u"xtream" ? settings.xtreamServer.trimmed() : settings.m3uUrl.trimmed();
    if (address.isEmpty() || !d->deps.http || (settings.loginType != u"xtream" && LocalPlaylistService::isLocalPath(address)))
        co_return false;
    if (settings.loginType == u"xtream" && !address.startsWith(u"http://"_s, Qt::CaseInsensitive)
        && !address.startsWith(u"https://"_s, Qt::CaseInsensitive))
        address.prepend(u"http://"_s);
    const QUrl source(address);
    QUrl host;
    host.setScheme(source.scheme());
    host.setHost(source.host());
    host.setPort(source.port());
    host.setPath(u"/"_s);
    if (!HttpClient::isFetchable(host))
        co_return false;
    HttpRequest request;
    request.method = "HEAD";
    request.url = host;
    request.timeoutMs = kSourceProbeLimitMs;
    request.maxRedirects = 0;
    const HttpResponse response = co_await d->deps.http->send(std::move(request));
    // A redirect is an answer too (it is not followed).
    const bool answered = response.status > 0 || response.error == HttpError::TooManyRedirects;
    if (answered && self)
        noteSourceAnswered(sourceKey);
    co_return answered;
}

bool ChannelNotifier::catalogMatchesActiveSource() const
{
    // The catalogue shown is known better than the snapshot's mark, which is written only
    // after the snapshot files (a switch in between would otherwise pass for no change).
    if (d->shownSource)
        return *d->shownSource == activeSourceKey();
    const std::optional<QString> stamp = textSetting(*d->deps.settings, Storage::Settings::cachedXtreamSource.name);
    return !stamp || *stamp == activeSourceKey();
}

// ---- Fast boot ----

QCoro::Task<void> ChannelNotifier::fastBoot()
{
    QPointer<ChannelNotifier> self(this);
    const qint64 started = d->deps.clock->monotonicMs();
    if (d->deps.tmdbCacheReady)
        co_await d->deps.tmdbCacheReady();
    if (!self)
        co_return;
    std::exception_ptr failure;
    try {
        co_await fastBootInner();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    logLine(u"[boot] fastBoot bitti ("_s + QString::number(d->deps.clock->monotonicMs() - started) + u"ms)"_s);
    d->bootDone.complete();
    if (d->deps.backgroundSync)
        d->deps.backgroundSync->start(); // not awaited: a pass runs in the background
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ChannelNotifier::fastBootInner()
{
    QPointer<ChannelNotifier> self(this);
    CatalogCache &cache = *d->deps.cache;

    // The trending rows; any failure leaves them (and the hero copies) empty.
    ChannelRefs trendingMovies = std::make_shared<const ChannelRefList>();
    SeriesRefs trendingSeries = std::make_shared<const SeriesRefList>();
    try {
        std::optional<ProtectedFile> moviesFile = co_await cache.filePath(CatalogCache::kTrendingMovies);
        std::optional<ProtectedFile> seriesFile = co_await cache.filePath(CatalogCache::kTrendingSeries);
        std::optional<QCoro::Task<std::vector<M3UChannel>>> movies;
        std::optional<QCoro::Task<std::vector<TVSeries>>> series;
        if (moviesFile)
            movies.emplace(runInWorker(decodeChannelsFile, *moviesFile));
        if (seriesFile)
            series.emplace(runInWorker(decodeSeriesFile, *seriesFile));
        if (movies)
            trendingMovies = refsTo(ChannelList(std::make_shared<const std::vector<M3UChannel>>(co_await std::move(*movies))));
        if (series)
            trendingSeries = refsTo(SeriesList(std::make_shared<const std::vector<TVSeries>>(co_await std::move(*series))));
    } catch (...) {
        trendingMovies = std::make_shared<const ChannelRefList>();
        trendingSeries = std::make_shared<const SeriesRefList>();
    }
    if (!self)
        co_return;
    ChannelRefs heroMovies = trendingMovies;
    SeriesRefs heroSeries = trendingSeries;

    std::optional<ProtectedFile> channelsFile = co_await cache.filePath(CatalogCache::kChannels);
    std::optional<ProtectedFile> seriesFile = co_await cache.filePath(CatalogCache::kSeries);
    if (!self)
        co_return;

    // The TMDB entries found before, so a restart shows the same artwork without fetching.
    // Named before the await: g++ 12 destroys a temporary built inside an awaited
    // expression twice.
    std::shared_ptr<Box> tmdbBox = d->deps.boxes ? d->deps.boxes->openedBox(Storage::Boxes::tmdbCache.name) : nullptr;
    QHash<QString, TmdbContent> tmdbCached = co_await TmdbCacheMaintenance::readAll(std::move(tmdbBox));
    if (!self)
        co_return;
    TmdbMap tmdbData = d->state.tmdbDataMapped;
    if (!tmdbCached.isEmpty()) {
        auto merged = std::make_shared<QHash<QString, TmdbContent>>(std::move(tmdbCached));
        for (auto it = d->state.tmdbDataMapped->constBegin(); it != d->state.tmdbDataMapped->constEnd(); ++it)
            merged->insert(it.key(), it.value()); // entries published meanwhile are newer
        tmdbData = std::move(merged);
    }

    // The trending rows were matched against the catalogue of the snapshot's source: under
    // another source they would show its items.
    const bool ownSnapshot = catalogMatchesActiveSource();
    if (!ownSnapshot) {
        trendingMovies = std::make_shared<const ChannelRefList>();
        trendingSeries = std::make_shared<const SeriesRefList>();
        heroMovies = trendingMovies;
        heroSeries = trendingSeries;
    }
    ChannelState::Changes metadataOnly;
    metadataOnly.trendingMovies = trendingMovies;
    metadataOnly.trendingSeries = trendingSeries;
    metadataOnly.tmdbDataMapped = tmdbData;
    if (!channelsFile || !seriesFile || !ownSnapshot) {
        metadataOnly.heroMovies = heroMovies;
        metadataOnly.heroSeries = heroSeries;
        publish(metadataOnly);
    } else {
        try {
            // Both files at once, each in a worker of its own.
            QCoro::Task<std::vector<M3UChannel>> channelsTask = runInWorker(decodeChannelsFile, *channelsFile);
            QCoro::Task<std::vector<TVSeries>> seriesTask = runInWorker(decodeSeriesFile, *seriesFile);
            ChannelList channels = std::make_shared<const std::vector<M3UChannel>>(co_await std::move(channelsTask));
            SeriesList series = std::make_shared<const std::vector<TVSeries>>(co_await std::move(seriesTask));
            if (!self)
                co_return;
            CategorizedCatalog data = co_await calculateCategories(channels, series);
            if (!self)
                co_return;
            d->movieItems = moviesOf(data.channels);
            d->seriesItems = data.series;
            if (heroMovies->empty())
                heroMovies = randomHeroMovies(data.channels, *data.hiddenGroups);
            if (heroSeries->empty())
                heroSeries = randomHeroSeries(data.series, *data.hiddenGroups);
            ChannelState::Changes changes = changesFrom(data);
            changes.heroMovies = heroMovies;
            changes.heroSeries = heroSeries;
            changes.trendingMovies = trendingMovies;
            changes.trendingSeries = trendingSeries;
            changes.tmdbDataMapped = tmdbData;
            changes.isLoading = false;
            // The guide address the snapshot's playlist named: the playlist itself is not read
            // again while the snapshot is fresh. An older snapshot kept none.
            changes.discoveredEpgUrl = textSetting(*d->deps.settings, Storage::Settings::cachedEpgUrl.name);
            d->shownSource = textSetting(*d->deps.settings, Storage::Settings::cachedXtreamSource.name);
            publish(changes);
            logLine(u"[boot] katalog önbellekten yayınlandı ("_s + QString::number(data.channels->size()) + u" öğe)"_s);
        } catch (...) {
            if (!self)
                co_return;
            // A damaged, truncated or foreign snapshot: dropped, and the next load fetches.
            logLine(u"ChannelProvider: önbellek çözülemedi, temizleniyor: "_s + errorText(std::current_exception()));
            startDetached(cache.remove(CatalogCache::kChannels), u"ChannelProvider: "_s);
            startDetached(cache.remove(CatalogCache::kSeries), u"ChannelProvider: "_s);
            d->deps.settings->put(Storage::Settings::xtreamLastUpdate.name, 0);
            metadataOnly.heroMovies = heroMovies;
            metadataOnly.heroSeries = heroSeries;
            publish(metadataOnly);
        }
    }

    checkAutoRefresh();
    startDetached(initData(), u"ChannelProvider: "_s);
}

void ChannelNotifier::checkAutoRefresh()
{
    Box &settings = *d->deps.settings;
    const qint64 interval = integerSetting(settings, Storage::Settings::updateInterval.name, 72);
    if (interval <= 0)
        return;
    const qint64 now = d->deps.clock->epochMs();
    if (now - integerSetting(settings, Storage::Settings::playlistLastRefreshTs.name, 0) < interval * kHourMs)
        return;
    logLine(u"ChannelProvider: Otomatik yenileme tetiklendi ("_s + QString::number(interval) + u" saatlik aralık doldu)."_s);
    settings.put(Storage::Settings::xtreamLastUpdate.name, 0);
    settings.put(Storage::Settings::m3uLastUpdate.name, 0);
    settings.put(Storage::Settings::playlistLastRefreshTs.name, now);
}

// ---- Loads ----

QCoro::Task<void> ChannelNotifier::initData(bool force)
{
    co_await d->loads->run(force);
}

QCoro::Task<void> ChannelNotifier::forceRefresh()
{
    Box &settings = *d->deps.settings;
    settings.put(Storage::Settings::xtreamLastUpdate.name, 0);
    settings.put(Storage::Settings::m3uLastUpdate.name, 0);
    settings.put(Storage::Settings::lastTrendingUpdate.name, 0);
    settings.put(Storage::Settings::playlistLastRefreshTs.name, d->deps.clock->epochMs());
    ChannelState::Changes changes;
    changes.isLoading = true;
    changes.loadingMessage = l10n().updating();
    publish(changes);
    co_await initData(true);
}

QCoro::Task<void> ChannelNotifier::initDataInner()
{
    QPointer<ChannelNotifier> self(this);
    try {
        const SettingsState settings = d->deps.settingsNotifier->state();
        ChannelState::Changes cleared;
        cleared.errorMessage = std::optional<QString>();
        publish(cleared);
        if (settings.loginType == u"xtream") {
            if (settings.xtreamServer.isEmpty()) {
                ChannelState::Changes changes;
                changes.isLoading = false;
                changes.errorMessage = std::optional<QString>(l10n().serverInfoMissing());
                publish(changes);
            } else if (d->deps.loadXtream) {
                co_await d->deps.loadXtream(*this, settings);
            } else {
                logLine(u"ChannelProvider: Xtream yükleyicisi yok"_s);
                publish(loadFailure(l10n().connectionErrorCheckInternet()));
            }
        } else if (settings.m3uUrl.isEmpty()) {
            ChannelState::Changes changes;
            changes.isLoading = false;
            changes.errorMessage = std::optional<QString>(l10n().urlNotFound());
            publish(changes);
        } else {
            co_await loadChannels(settings.m3uUrl, settings.updateIntervalHours);
        }
    } catch (...) {
        // No failure of a load escapes: it would end a detached task with nothing shown.
        if (self) {
            logLine(u"ChannelProvider: yükleme başarısız: "_s + errorText(std::current_exception()));
            publish(loadFailure(l10n().playlistEmptyOrInvalid()));
        }
    }
}

QCoro::Task<std::optional<ProtectedFile>> ChannelNotifier::fetchPlaylist(QString url, bool *staged,
                                                                        std::optional<QString> *failure)
{
    QPointer<ChannelNotifier> self(this);
    *staged = false;
    const qint64 limit = d->deps.maxPlaylistBytes;
    // The user learns why the playlist does not update, also when the cache stands in.
    auto tooLarge = [&](qint64 size) {
        constexpr qint64 kMiB = 1 << 20;
        ChannelState::Changes changes;
        changes.errorMessage = std::optional<QString>(l10n().playlistTooLarge(int((size + kMiB - 1) / kMiB), int(limit / kMiB)));
        publish(changes);
        *failure = changes.errorMessage->value();
    };

    if (LocalPlaylistService::isLocalPath(url)) {
        try {
            if (!d->deps.openLocalPlaylist)
                throw std::runtime_error("local playlists cannot be read here");
            ProtectedFile file = co_await d->deps.openLocalPlaylist(url);
            if (!self)
                co_return std::nullopt;
            co_return file;
        } catch (const LocalPlaylistError &error) {
            if (!self)
                co_return std::nullopt;
            logLine(u"ChannelProvider: M3U Fetch Başarısız: "_s + error.message());
            // A path synced from another device, or one that leads out of the playlist
            // folder, is not read: the user picks the file again.
            if (error.reason() == LocalPlaylistError::Reason::tooLarge)
                tooLarge(error.size());
            else
                *failure = l10n().playlistNotOnThisDevice();
            co_return std::nullopt;
        } catch (...) {
            if (!self)
                co_return std::nullopt;
            logLine(u"ChannelProvider: M3U Fetch Başarısız: "_s + errorText(std::current_exception()));
            co_return std::nullopt;
        }
    }

    // The body is sealed piece by piece into a staging file beside the offline copy as it
    // arrives: a large playlist is never held in memory whole.
    struct Staging {
        std::optional<ProtectedFile> file;
        std::shared_ptr<ProtectedFile::Writer> writer; // done with the request: no one else holds it
        QString error;
    };
    auto staging = std::make_shared<Staging>();
    try {
        // Loads run one at a time: a staged file found now was left by an ended process, or
        // is still on its way into the offline copy (a copy reads its open file to the end;
        // a move not yet made leaves the older copy in place).
        d->deps.cache->removeStaged(CatalogCache::kM3uData);
        staging->file = d->deps.cache->stagingFile(CatalogCache::kM3uData);
    } catch (...) {
        logLine(u"ChannelProvider: M3U Fetch Başarısız: "_s + errorText(std::current_exception()));
        co_return std::nullopt;
    }
    HttpRequest request;
    request.url = QUrl(url.trimmed());
    // A slow link must still be able to fetch a large playlist: the limits are on silence and
    // on the whole exchange, generously.
    request.inactivityTimeoutMs = kPlaylistInactivityTimeoutMs;
    request.timeoutMs = kPlaylistTotalTimeoutMs;
    request.maxBodyBytes = limit;
    request.onBodyChunk = [staging](const QByteArray &chunk) {
        try {
            if (!staging->writer)
                staging->writer = std::make_shared<ProtectedFile::Writer>(*staging->file);
            staging->writer->append(chunk);
            return true;
        } catch (...) {
            staging->error = errorText(std::current_exception());
            staging->writer.reset();
            return false;
        }
    };
    const HttpResponse response = co_await d->deps.http->send(std::move(request));
    if (!self)
        co_return std::nullopt;
    if (response.status > 0)
        noteSourceAnswered(activeSourceKey());
    if (!staging->error.isEmpty()) {
        logLine(u"ChannelProvider: M3U Fetch Başarısız: the playlist could not be stored: "_s + staging->error);
        co_return std::nullopt;
    }
    if (response.error != HttpError::None) {
        QString reason = response.errorMessage;
        if (response.error == HttpError::BodyTooLarge) {
            const qint64 declared = response.header("Content-Length").toLongLong();
            const qint64 size = std::max(declared, response.bodyBytes);
            reason = u"the playlist ("_s + QString::number(size) + u" bytes or more) is larger than the limit of "_s
                + QString::number(limit) + u" bytes"_s;
            tooLarge(size);
        } else {
            *failure = l10n().connectionErrorCheckInternet();
        }
        logLine(u"ChannelProvider: M3U Fetch Başarısız: "_s + reason);
        co_return std::nullopt;
    }
    if (response.status != 200) {
        // An answer without the playlist: the cached text stands in, and the catalogue is
        // marked as not fresh.
        logLine(u"ChannelProvider: M3U HTTP "_s + QString::number(response.status) + u", önbellek kullanılıyor"_s);
        *failure = l10n().playlistHttpError(response.status);
        co_return std::nullopt;
    }
    try {
        // An empty body made no file: an empty one stands for it.
        if (!staging->writer)
            staging->writer = std::make_shared<ProtectedFile::Writer>(*staging->file);
        // The flush of a large file takes a while: not on this thread.
        QCoro::Task<void> commit = runInWorker(commitStaged, staging->writer);
        co_await std::move(commit);
        staging->writer.reset();
    } catch (...) {
        if (!self)
            co_return std::nullopt;
        logLine(u"ChannelProvider: M3U Fetch Başarısız: the playlist could not be stored: "_s
                + errorText(std::current_exception()));
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;
    *staged = true;
    co_return staging->file;
}

QCoro::Task<void> ChannelNotifier::loadChannels(QString url, qint64 updateIntervalHours)
{
    QPointer<ChannelNotifier> self(this);
    Box &settings = *d->deps.settings;
    // The catalogue is marked as the source it was loaded for, even when the settings
    // change while it loads.
    const QString sourceKey = activeSourceKey();
    // The offline copy is read only when it is used, and then piece by piece.
    std::optional<ProtectedFile> cached = co_await d->deps.cache->filePath(CatalogCache::kM3uData);
    if (!self)
        co_return;
    const qint64 lastUpdate = integerSetting(settings, Storage::Settings::m3uLastUpdate.name, 0);
    const std::optional<QString> cachedUrl = textSetting(settings, Storage::Settings::cachedM3uUrl.name);
    // The cached text stands in only for the very playlist it was read from: another
    // profile's list (or one of unknown origin) must never show in place of a failing one.
    if (!cachedUrl || normalisedPlaylistAddress(*cachedUrl) != normalisedPlaylistAddress(url))
        cached.reset();
    const qint64 now = d->deps.clock->epochMs();
    bool fetch = updateIntervalHours == 0 || now - lastUpdate > updateIntervalHours * kHourMs || !cached;
    const bool shown = !d->state.allChannels->empty();

    if (!fetch && shown) {
        // The catalogue shown stays; the guide its playlist named (kept with the snapshot)
        // loads as after a download.
        startDetached(loadTrending(), u"ChannelProvider: "_s);
        startDetached(loadEpg(), u"ChannelProvider: EPG: "_s);
        co_return;
    }

    std::optional<M3UService::Playlist> parsed;
    std::optional<ProtectedFile> source; // what `parsed` was read from, when fresh
    bool staged = false;                  // `source` is a download staged beside the cache
    std::optional<QString> failure;       // what the user must learn instead of the generic text
    if (!fetch) {
        ChannelState::Changes loading;
        loading.isLoading = true;
        loading.loadingMessage = l10n().loadingFromCache();
        publish(loading);
        parsed = co_await readPlaylistFile(*cached);
        if (!self)
            co_return;
        // A copy that cannot be read (damaged, tampered with) is as good as none: fetch.
        if (!parsed) {
            cached.reset();
            fetch = true;
        }
    }
    if (fetch) {
        ChannelState::Changes loading;
        if (shown) {
            loading.isBackgroundLoading = true;
        } else {
            loading.isLoading = true;
            loading.loadingMessage = l10n().loadingContent();
        }
        publish(loading);
        source = co_await fetchPlaylist(url, &staged, &failure);
        if (!self)
            co_return;
        if (source) {
            parsed = co_await readPlaylistFile(*source);
            if (!self)
                co_return;
        }
        if (parsed && staged && parsed->webPage) {
            // A portal or login page where the list should be: the address is wrong, not the
            // list, and the page must not replace the cached one.
            logLine(u"ChannelProvider: M3U Fetch Başarısız: a web page, not a playlist"_s);
            failure = l10n().playlistIsWebPage();
            parsed.reset();
        } else if (parsed && staged && !parsed->complete) {
            // A body that ends inside an entry was cut off on its way, whatever the transfer
            // said: the cached playlist is more whole than this one.
            logLine(u"ChannelProvider: M3U Fetch Başarısız: the playlist ends inside an entry"_s);
            parsed.reset();
        }
        if (!parsed || parsed->items->empty()) {
            if (staged)
                QFile::remove(source->path());
            source.reset();
        }
        if (!parsed && cached) {
            // The source could not give the playlist: its cached text stands in, and the
            // catalogue is marked as not fresh.
            ChannelState::Changes offline;
            offline.isOfflineMode = true;
            publish(offline);
            parsed = co_await readPlaylistFile(*cached);
            if (!self)
                co_return;
        }
    }

    if (!parsed) {
        publish(loadFailure(failure.value_or(l10n().playlistEmptyOrInvalid())));
        co_return;
    }

    try {
        if (parsed->items->empty()) {
            // Nothing playable: the text is not kept as this playlist's cache either.
            logLine(u"ChannelProvider: M3U ayrıştırma başarısız: the playlist holds no entries"_s);
            publish(loadFailure(parsed->onlyOtherStreams ? l10n().playlistHasNoHttpStreams()
                                                         : l10n().playlistEmptyOrInvalid()));
            co_return;
        }
        if (source) {
            startDetached(d->deps.cache->putFile(CatalogCache::kM3uData, *source, parsed->wasUtf8),
                          u"ChannelProvider: "_s);
            settings.put(Storage::Settings::cachedM3uUrl.name, url);
            settings.put(Storage::Settings::m3uLastUpdate.name, now);
        }
        const std::optional<QString> epgUrl = parsed->epgUrl;
        if (epgUrl) {
            ChannelState::Changes epg;
            epg.discoveredEpgUrl = epgUrl;
            publish(epg);
        }
        const ChannelList items = parsed->items;
        const SeriesList series = parsed->series;
        parsed.reset();
        d->movieItems = moviesOf(items);
        d->seriesItems = series;
        CategorizedCatalog data = co_await calculateCategories(items, series);
        if (!self)
            co_return;
        const bool published = co_await applyData(items, series, std::move(data), sourceKey);
        if (!self || !published)
            co_return;
        startDetached(persistCatalogCache(items, series, sourceKey, epgUrl), u"Katalog önbelleği yazılamadı: "_s);
        startDetached(loadTrending(), u"ChannelProvider: "_s);
        startDetached(loadEpg(), u"ChannelProvider: EPG: "_s);
    } catch (...) {
        if (!self)
            co_return;
        logLine(u"ChannelProvider: M3U ayrıştırma başarısız: "_s + errorText(std::current_exception()));
        publish(loadFailure(l10n().playlistEmptyOrInvalid()));
    }
}

QCoro::Task<void> ChannelNotifier::persistCatalogCache(ChannelList channels, SeriesList series, QString sourceKey,
                                                       std::optional<QString> epgUrl)
{
    QPointer<ChannelNotifier> self(this);
    CatalogCache *cache = d->deps.cache;
    std::shared_ptr<Box> settings = d->deps.settings;
    try {
        QCoro::Task<QByteArray> channelsText = runInWorker(encodeChannels, channels);
        QCoro::Task<QByteArray> seriesText = runInWorker(encodeSeries, series);
        QByteArray channelsJson = co_await std::move(channelsText);
        QByteArray seriesJson = co_await std::move(seriesText);
        if (!self)
            co_return;
        co_await cache->putUtf8(CatalogCache::kChannels, std::move(channelsJson));
        if (!self)
            co_return;
        co_await cache->putUtf8(CatalogCache::kSeries, std::move(seriesJson));
        if (!self)
            co_return;
        if (epgUrl)
            settings->put(Storage::Settings::cachedEpgUrl.name, *epgUrl);
        else
            settings->deleteKey(Storage::Settings::cachedEpgUrl.name);
        settings->put(Storage::Settings::cachedXtreamSource.name, sourceKey);
    } catch (...) {
        logLine(u"Katalog önbelleği yazılamadı: "_s + errorText(std::current_exception()));
    }
}

// ---- Categorising ----

QCoro::Task<CategorizedCatalog> ChannelNotifier::calculateCategories(ChannelList channels, SeriesList series)
{
    QPointer<ChannelNotifier> self(this);
    const quint64 generation = ++d->latestGeneration;
    Box &settings = *d->deps.settings;

    // The profile: the active one, else the last one stored.
    const std::optional<UserProfile> profile = activeOrLastProfile();

    CategorizePayload payload;
    payload.catalogItems = std::move(channels);
    payload.catalogSeries = std::move(series);
    payload.profileId = profile ? profile->id : u"default"_s;
    payload.filterAdult = profile && (profile->type == ProfileType::kid || profile->isParentalLocked);
    const QString prefix = payload.profileId + u'_';
    if (const auto broken = textList(settings.get(Storage::Settings::brokenStreams.name), Storage::Settings::brokenStreams.name))
        payload.brokenUrls = QSet<QString>(broken->begin(), broken->end());
    if (const auto hidden = textList(settings.get(Storage::Settings::hiddenCategories.name), Storage::Settings::hiddenCategories.name))
        payload.hiddenCategories = QSet<QString>(hidden->begin(), hidden->end());

    auto openBox = [&](const QString &name) -> std::shared_ptr<Box> {
        if (!d->deps.boxes)
            return nullptr;
        std::shared_ptr<Box> box = d->deps.boxes->openedBox(name);
        return box && !box->isLazy() ? box : nullptr;
    };
    if (auto box = openBox(Storage::Boxes::sortOrders.name)) {
        for (const auto &[key, value] : box->entries()) {
            if (!key.startsWith(prefix))
                continue;
            if (const auto order = textList(value, u"sort_orders["_s + key + u']'))
                payload.sortOrders.insert(key, *order);
        }
    }
    if (auto box = openBox(Storage::Boxes::favorites.name)) {
        payload.favoriteBoxKeys = box->keys();
        payload.favoriteBoxKeys.sort();
    }
    if (auto box = openBox(Storage::Boxes::history.name))
        payload.historyBoxKeys = box->keys();
    if (auto box = openBox(Storage::Boxes::historyMeta.name)) {
        for (const auto &[key, value] : box->entries()) {
            if (key.startsWith(prefix))
                payload.historyMeta.insert(key, value);
        }
    }
    if (auto box = openBox(Storage::Boxes::historyTs.name)) {
        qsizetype wrongShape = 0;
        for (const auto &[key, value] : box->entries()) {
            if (!key.startsWith(prefix))
                continue;
            if (value.isInteger() || value.isDouble())
                payload.historyTimes.insert(key, value.isInteger() ? value.toInteger() : qint64(value.toDouble()));
            else if (!value.isUndefined() && !value.isNull())
                ++wrongShape; // synced from another version: read as absent
        }
        if (wrongShape > 0)
            logLine(u"ChannelProvider: history_ts içinde sayı olmayan "_s + QString::number(wrongShape)
                    + u" kayıt yok sayıldı"_s);
    }

    CategorizedCatalog data = co_await runInWorker(CatalogCategorizer::categorize, std::move(payload));
    data.generation = generation;
    if (self && generation == d->latestGeneration)
        d->categorizedProfileId = data.profileId;
    co_return data;
}

QCoro::Task<bool> ChannelNotifier::applyData(ChannelList channels, SeriesList series,
                                             std::optional<CategorizedCatalog> categorized,
                                             std::optional<QString> sourceKey)
{
    QPointer<ChannelNotifier> self(this);
    if (!categorized) {
        categorized = co_await calculateCategories(std::move(channels), std::move(series));
        if (!self)
            co_return false;
    }
    CategorizedCatalog &data = *categorized;
    // A slower, older categorisation (say, for the profile chosen before) never replaces a
    // newer one.
    if (data.generation != d->latestGeneration) {
        logLine(u"ChannelProvider: eski kategorilendirme atlandı"_s);
        co_return false;
    }
    // Hero rows point into the catalogue shown; another source's must not survive into this one.
    const bool sameSource = !sourceKey || (d->shownSource && *d->shownSource == *sourceKey);
    const QSet<QString> &hidden = *data.hiddenGroups;
    ChannelRefs heroMovies = sameSource ? withoutHidden(d->state.heroMovies, hidden) : std::make_shared<const ChannelRefList>();
    if (heroMovies->empty())
        heroMovies = randomHeroMovies(data.channels, hidden);
    SeriesRefs heroSeries = sameSource ? withoutHidden(d->state.heroSeries, hidden) : std::make_shared<const SeriesRefList>();
    if (heroSeries->empty())
        heroSeries = randomHeroSeries(data.series, hidden);

    ChannelState::Changes changes = changesFrom(data);
    changes.heroMovies = heroMovies;
    changes.heroSeries = heroSeries;
    changes.isLoading = false;
    changes.isBackgroundLoading = false;
    if (sourceKey)
        d->shownSource = *sourceKey;
    publish(changes);
    co_return true;
}

// ---- Refresh ----

QCoro::Task<void> ChannelNotifier::refresh(bool onlyIfProfileChanged)
{
    QPointer<ChannelNotifier> self(this);
    co_await d->bootDone.wait();
    if (!self)
        co_return;
    const bool empty = d->state.allChannels->empty() && d->state.allSeries->empty();
    if (!catalogMatchesActiveSource()) {
        logLine(u"ChannelProvider: seçilen profilin listesi farklı — katalog atılıyor"_s);
        d->deps.settings->put(Storage::Settings::xtreamLastUpdate.name, 0);
        // The trending rows go with the catalogue; the next load matches them anew.
        d->deps.settings->put(Storage::Settings::lastTrendingUpdate.name, 0);
        d->movieItems = std::make_shared<const std::vector<M3UChannel>>();
        d->seriesItems = std::make_shared<const std::vector<TVSeries>>();
        d->categorizedProfileId.reset();
        d->shownSource.reset();
        // A categorisation of the old source still running must not bring it back.
        ++d->latestGeneration;
        // Every row, category and number of the other source leaves the screen, not only the
        // item lists: if the new source then fails, nothing of the old one may show.
        ChannelState::Changes changes = withoutItems();
        changes.isLoading = true;
        changes.loadingMessage = l10n().loadingContent();
        publish(changes);
        co_await initData(true);
        co_return;
    }
    if (empty) {
        // Nothing to categorise: the first load failed or had no source yet; load now.
        co_await initData(true);
        co_return;
    }
    if (onlyIfProfileChanged) {
        const QString id = d->deps.profile && d->deps.profile->state() ? d->deps.profile->state()->id : u"default"_s;
        if (d->categorizedProfileId && *d->categorizedProfileId == id) {
            logLine(u"ChannelProvider: refresh atlandı (kategoriler zaten \""_s + id + u"\" profili için hesaplı)"_s);
            co_return;
        }
    }
    co_await applyData(d->state.allChannels, d->state.allSeries);
}
