/*
 * Supplies a detail page with display values computed from a loading engine and hands the user's
 * actions to injected callbacks. The engine is made at most once, when an item and a catalogue are
 * both there; before that, getters that need it return empty values and a start request is
 * remembered. Engine changes, box writes and new download lists arrive as signals and leave as
 * change notifications, after which bindings read the getters again. Closing sets a flag that the
 * actions on the player, the favourites and other pages check, and work that outlives a suspension
 * checks that the page still exists.
 */
#include "screens/details/detail_page_model.h"

#include "screens/details/detail_downloads.h"
#include "screens/details/detail_format.h"
#include "screens/details/detail_links.h"
#include "screens/details/episode_rules.h"

#include "account/cloud_sync_service.h"
#include "playback/downloads/download_service.h"
#include "ui/navigator.h"
#include "widgets/toast_service.h"
#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/search/similar_titles.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "layout/window_class.h"
#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "platform/async/time_limit.h"
#include "platform/clock.h"
#include "profiles/profile_provider.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/player_launcher.h"

#include <QDate>
#include <QDesktopServices>
#include <QLocale>
#include <QPointer>
#include <algorithm>

using namespace Qt::StringLiterals;

// The services are fetched in componentComplete(), so m_completed stays false here and an item set
// before then is stored without building anything.
DetailPageModel::DetailPageModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

// With the services handed in there is no completion to wait for: m_completed starts true, and
// setItem() builds the engine at once.
DetailPageModel::DetailPageModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_completed(true)
{
}

DetailPageModel::~DetailPageModel() { m_closed = true; }

void DetailPageModel::componentComplete()
{
    m_completed = true;
    // The services must come before build(), which gives up when there is no catalogue.
    if (m_fromContext)
        fromContext();
    build();
}

void DetailPageModel::setItem(const CatalogRef &item)
{
    // The item is fixed once an engine exists: a later assignment is dropped without a signal. To
    // show another title, a new page has to be opened.
    if (m_engine || item == m_item)
        return;
    m_item = item;
    // Before completion the item is only kept; componentComplete() builds from it later.
    if (m_completed)
        build();
    // Sent here as well as in buildFrom(), because bindings to `item` must update even when no
    // engine could be made.
    emit itemChanged();
}

// The services of the application's context. The page keeps one SimilarTitles worker of its
// own; the boxes are the ones the start-up opened.
void DetailPageModel::fromContext()
{
    // Cleared first, so the look-up is made at most once, even when it ends early below.
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    // Without a context or its user state the dependencies stay empty. build() then finds no
    // catalogue and the page never becomes ready.
    if (!context || !context->hasUserState())
        return;
    CoreContext &core = context->core();
    DetailEngine::Dependencies &e = m_deps.engine;
    e.catalogue = &context->channels();
    e.settings = &context->settings();
    e.titles = &context->channels().titleIndex();
    e.xtream = &core.xtream();
    e.profile = &context->profile();
    e.boxes = &core.boxStore();
    e.clock = &core.clock();
    TmdbService *tmdb = &core.tmdb();
    // Without a key the engine gets no name matcher, no TMDB service and no textless poster
    // look-up. The image address builder further down is set in either case.
    if (tmdb->hasKey()) {
        e.matcher = &core.nameMatcher();
        e.tmdb = tmdb;
        e.textlessPoster = [tmdb](qint64 id, QString type) { return tmdb->getTextlessPoster(id, std::move(type)); };
    }
    // The engine receives a raw pointer, so ownership stays with the page's m_similar.
    m_similar = std::make_shared<SimilarTitles>();
    e.similar = m_similar.get();
    e.stills = &core.episodeStills();
    e.images = &core.imageCache();
    e.imageUrl = [tmdb](const QString &path, const QString &size, const QString &kind) {
        return tmdb->buildImageUrl(path, size, kind);
    };
    e.untitledEpisode = [](const QString &number) { return l10n().episode(number); };
    BoxStore &boxes = core.boxStore();
    m_deps.favorites = boxes.openedBox(QString(Storage::Boxes::favorites.name));
    m_deps.history = boxes.openedBox(QString(Storage::Boxes::history.name));
    m_deps.durations = boxes.openedBox(QString(Storage::Boxes::durations.name));
    m_deps.historyMeta = boxes.openedBox(QString(Storage::Boxes::historyMeta.name));
    m_deps.historyTs = boxes.openedBox(QString(Storage::Boxes::historyTs.name));
    m_deps.scheduler = &core.scheduler();
    CloudSyncService *cloud = &core.cloudSync();
    m_deps.pushToCloud = [cloud] { return ignoreOutcome(cloud->pushToCloud()); };
    // Held weakly, because the callback may be called after the launcher is gone; it then answers
    // false, as for a refused player.
    QPointer<PlayerLauncher> launcher(context->playerLauncher());
    m_deps.openPlayer = [launcher](const QVariantMap &properties) { return launcher && launcher->open(properties); };
    m_deps.bestImage = [tmdb](const std::optional<TmdbContent> &record, const QString &fallback, const QString &type) {
        TmdbService::ImageChoice choice;
        choice.preferredType = type;
        return tmdb->getBestImageUrl(record, fallback, choice);
    };
    // Downloads go through the service once it is made; the core outlives every page.
    CoreContext *coreRef = &core;
    m_deps.startDownload = [coreRef](const QString &id, const QString &name, const QString &url, const QString &logo) {
        // The inner lambda captures nothing and takes its values as parameters. A coroutine copies
        // by-value parameters into its frame, while captures would die with the temporary lambda
        // at the first suspension, before the service is there.
        startDetached(
            [](CoreContext *c, QString itemId, QString itemName, QString itemUrl, QString itemLogo) -> QCoro::Task<void> {
                DownloadService *service = co_await c->downloads();
                if (service)
                    co_await service->startDownload(itemId, itemName, itemUrl, itemLogo);
            }(coreRef, id, name, url, logo),
            u"Detail page download: "_s);
    };
    // This coroutine does have a capture, so coreRef is read only before the first suspension.
    // `url` comes by value because it is needed after it, and must live in the coroutine's frame.
    m_deps.contentLength = [coreRef](QString url) -> QCoro::Task<std::optional<qint64>> {
        DownloadService *service = co_await coreRef->downloads();
        if (!service)
            co_return std::nullopt;
        co_return co_await service->getContentLength(url);
    };
    QPointer<ToastService> toasts(&context->toasts());
    QPointer<Navigator> nav(context->navigator());
    m_deps.pauseDownload = [coreRef](const QString &id) {
        startDetached(
            [](CoreContext *c, QString itemId) -> QCoro::Task<void> {
                DownloadService *service = co_await c->downloads();
                if (service)
                    co_await service->pauseDownload(itemId);
            }(coreRef, id),
            u"Detail page download: "_s);
    };
    // The page goes in as a QPointer, since it can be destroyed before the download service is
    // made.
    startDetached(followDownloads(QPointer<DetailPageModel>(this), coreRef), u"Detail page download: "_s);
    m_deps.showSuccess = [toasts, nav](const QString &title, const QString &message) {
        // Both pointers are weak: without the toast service nothing is shown, and without the
        // navigator the toast gets a null context.
        if (toasts)
            toasts->showSuccess(nav ? nav->toastContext() : nullptr, title, message);
    };
    m_deps.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    m_deps.people = tmdb->hasKey();
    // The effective locale is asked for on each call, not kept, so dates formatted after a
    // language change follow the new language.
    m_deps.shortDate = [](const QString &date) { return EpisodeRules::fmtDate(date, QLocale(AppLocale::effective())); };
    m_deps.episodeBackdrop = [tmdb](const std::optional<TmdbContent> &record, const QString &fallback) {
        TmdbService::ImageChoice choice;
        choice.preferredType = u"backdrop"_s;
        choice.backdropSize = u"w300"_s;
        choice.posterSize = u"w500"_s;
        return tmdb->getBestImageUrl(record, fallback, choice);
    };
}

// The download buttons follow the service's published list from the moment it is made.
QCoro::Task<void> DetailPageModel::followDownloads(QPointer<DetailPageModel> self, CoreContext *core)
{
    DownloadService *service = co_await core->downloads();
    // The wait may have outlasted the page, so `self` is tested before it is used.
    if (!self || !service)
        co_return;
    DetailPageModel *page = self.data();
    // The page is the connection's context object: Qt drops the connection when the page is
    // destroyed, which is why the lambda can hold a plain pointer.
    connect(service, &DownloadService::itemsChanged, page, [page, service] { page->setDownloadItems(service->items()); });
    // The signal reports later changes only, so the list as it stands now is taken over by hand.
    page->setDownloadItems(service->items());
}

void DetailPageModel::setDownloadItems(const QList<DownloadItem> &items)
{
    QHash<QString, DownloadItem> byId;
    byId.reserve(items.size());
    // When an id occurs twice, the later item replaces the earlier one.
    for (const DownloadItem &item : items)
        byId.insert(item.id, item);
    // Compared by id and content, so a list that was only reordered redraws nothing.
    if (byId == m_downloads)
        return;
    m_downloads = std::move(byId);
    emit downloadsChanged();
}

// The pointer leads into m_downloads and holds only until setDownloadItems() stores another list.
// Look the item up again instead of keeping it.
const DownloadItem *DetailPageModel::downloadItem(const QString &id) const
{
    const auto it = m_downloads.constFind(id);
    return it == m_downloads.constEnd() ? nullptr : &*it;
}

bool DetailPageModel::tapDownloadButton(const QString &id)
{
    const DownloadItem *item = downloadItem(id);
    // `item` is null for an unknown id. The pause and resume branches dereference it, so
    // tapAction() must choose those two for an existing item only.
    switch (DetailDownloads::tapAction(item)) {
    case DetailDownloads::Tap::ask:
        return true;
    case DetailDownloads::Tap::pause:
        if (m_deps.pauseDownload)
            m_deps.pauseDownload(item->id);
        return false;
    case DetailDownloads::Tap::resume:
        if (m_deps.startDownload)
            m_deps.startDownload(item->id, item->name, item->url, item->logo);
        return false;
    case DetailDownloads::Tap::nothing:
        return false;
    }
    return false;
}

QCoro::Task<std::optional<M3UChannel>> DetailPageModel::askDownloadSource(DetailDownloads::Questions questions)
{
    // The questions can stay open for as long as the user likes, and the page may be destroyed
    // meanwhile. The check therefore goes through a weak pointer, not through `this`.
    QPointer<DetailPageModel> self(this);
    const auto shown = [self] { return self && self->engine() && self->engine()->isOpen(); };
    // The same check serves twice: the question flow gets it to ask while it runs, and it is asked
    // once more below when the answer is there.
    questions.stillShown = shown;
    questions.contentLength = m_deps.contentLength;
    QCoro::Task<std::optional<M3UChannel>> asking =
        DetailDownloads::askSourceAndSize(m_downloadDialog, std::move(questions));
    std::optional<M3UChannel> answer = co_await std::move(asking);
    // An answer that arrives after the page closed is dropped, so the caller starts no download
    // for it.
    if (!answer || !shown())
        co_return std::nullopt;
    co_return answer;
}

void DetailPageModel::prefetchArtwork(const TmdbContent &record, bool withLogo) const
{
    const DetailEngine::Dependencies &e = m_deps.engine;
    if (!e.images || !e.imageUrl)
        return;
    QStringList urls;
    // A path that safeImagePath() refuses is left out, and the other pictures are still fetched.
    if (const std::optional<QString> poster = DetailEngine::safeImagePath(record.posterPath()))
        urls.append(e.imageUrl(*poster, u"w780"_s, u"poster"_s));
    if (const std::optional<QString> backdrop = DetailEngine::safeImagePath(record.backdropPath()))
        urls.append(e.imageUrl(*backdrop, u"w1280"_s, u"backdrop"_s));
    // hasLogos() has to come before first(), which must not be called on an empty list.
    if (withLogo && record.hasLogos()) {
        if (const std::optional<QString> logo = DetailEngine::safeImagePath(record.logos()->first().filePath))
            urls.append(e.imageUrl(*logo, u"w500"_s, u"logo"_s));
    }
    ImageFileCache *images = e.images;
    for (const QString &url : urls) {
        if (url.isEmpty())
            continue;
        // Each picture loads in a detached task of its own, so a failing one does not stop the
        // others and the caller does not wait. The address is a by-value parameter because the
        // loop's `url` is gone by the time the task resumes.
        startDetached([](ImageFileCache *cache, QString address) -> QCoro::Task<void> {
            co_await cache->download(address);
        }(images, url), u"Image prefetch error: "_s);
    }
}

void DetailPageModel::build()
{
    // Reached from both componentComplete() and setItem(), in whichever order completion and item
    // arrive. The call that finds everything in place builds; the others return here.
    if (m_engine || !m_deps.engine.catalogue)
        return;
    if (const std::optional<CatalogItem> first = m_item.first())
        buildFrom(*first);
}

void DetailPageModel::buildFrom(const CatalogItem &item)
{
    // The guard is repeated because a derived page can call this directly, without passing through
    // build().
    if (m_engine || !m_deps.engine.catalogue)
        return;
    // None when the item is not of the page's kind. The page then stays unready, and since
    // m_engine is still null, another item can be set.
    m_engine = makeEngine(m_deps.engine, item);
    if (!m_engine)
        return;
    // The picture addresses are computed from the engine's record, so they are announced along
    // with the texts.
    connect(m_engine, &DetailEngine::changed, this, [this] {
        emit changed();
        emit imagesChanged();
    });
    watchBoxes();
    // Runs before the signals, so a derived page has finished its own set-up when bindings read
    // the getters again.
    engineReady();
    emit itemChanged();
    emit changed();
    emit imagesChanged();
    emit favoriteChanged();
    // Makes up for a start() that came before the engine existed.
    if (m_startRequested)
        start();
}

// The signals are not filtered by key: a write to any entry of these boxes makes the bindings read
// again. That costs a little work but needs no knowledge of the keys.
void DetailPageModel::watchBoxes()
{
    if (m_deps.favorites)
        connect(m_deps.favorites.get(), &Box::entryChanged, this, [this] { emit favoriteChanged(); });
    // The progress and the play label follow the player's writes.
    if (m_deps.history)
        connect(m_deps.history.get(), &Box::entryChanged, this, [this] { emit changed(); });
}

QString DetailPageModel::title() const
{
    if (!m_engine)
        return {};
    return m_engine->kind() == DetailEngine::Kind::movie ? m_engine->movie().name() : m_engine->series().name();
}

void DetailPageModel::setTvMode(bool tv)
{
    if (tv == m_tvMode)
        return;
    m_tvMode = tv;
    emit layoutChanged();
    emit imagesChanged();
}

void DetailPageModel::setWindowWidth(double width)
{
    // A view not laid out yet reports 0; the layout stays what it was until it has a size.
    if (width <= 0 || width == m_width)
        return;
    m_width = width;
    emit layoutChanged();
    // The width also decides which picture heroUrl() gives: at 700 px it is still the poster,
    // above that the backdrop.
    emit imagesChanged();
}

void DetailPageModel::setWindowHeight(double height)
{
    if (height <= 0 || height == m_height)
        return;
    // No imagesChanged here: heroUrl() chooses by width, not by height.
    m_height = height;
    emit layoutChanged();
}

double DetailPageModel::heroHeight() const
{
    // On a wide window a height of 720 gives 360, while 500 is raised from 250 to 300 and 1200 is
    // cut from 600 to 480. On a narrow one a height of 800 gives 304 for the cover class and 440
    // for the others.
    if (heroWide())
        return std::clamp(m_height / 2, 300.0, 480.0);
    const bool cover = WindowInfo::classify(QSizeF(m_width, m_height)) == WindowClass::cover;
    return m_height * (cover ? 0.38 : 0.55);
}

bool DetailPageModel::leanBack() const { return DetailFormat::leanBack(m_tvMode, m_width); }

QString DetailPageModel::backdropUrl() const
{
    if (!m_engine)
        return {};
    const QString logo = itemLogo();
    // The item's logo serves twice: as the result when there is no record or no chooser, and as
    // the fallback the chooser gets.
    if (!state().tmdb || !m_deps.bestImage)
        return logo;
    return m_deps.bestImage(state().tmdb, logo, u"backdrop"_s);
}

// Goes down a list of choices: the backdrop on a wide window, then the record's textless poster at
// w780, then the best poster, then the item's own logo.
QString DetailPageModel::heroUrl() const
{
    if (!m_engine)
        return {};
    if (heroWide())
        return backdropUrl();
    const std::optional<TmdbContent> &record = state().tmdb;
    if (record && record->textlessPosterPath() && !record->textlessPosterPath()->isEmpty()
        && m_deps.engine.imageUrl) {
        // A refused path does not end the search: control falls through to the best poster below.
        if (const std::optional<QString> path = DetailEngine::safeImagePath(record->textlessPosterPath()))
            return m_deps.engine.imageUrl(*path, u"w780"_s, u"poster"_s);
    }
    if (!record || !m_deps.bestImage)
        return itemLogo();
    return m_deps.bestImage(record, itemLogo(), u"poster"_s);
}

QVariantList DetailPageModel::logos() const
{
    QVariantList out;
    if (!m_engine || !state().tmdb || !state().tmdb->logos())
        return out;
    for (const TmdbImage &logo : *state().tmdb->logos()) {
        // A logo whose path an address cannot safely take is left out.
        if (DetailEngine::safeImagePath(logo.filePath))
            out.append(logo.toJson().toVariantMap());
    }
    return out;
}

QString DetailPageModel::originalLanguage() const
{
    if (!m_engine || !state().tmdb)
        return {};
    return state().tmdb->originalLanguage().value_or(QString());
}

QString DetailPageModel::description() const
{
    if (!m_engine)
        return {};
    // An empty overview counts as a missing one, so the plot in the engine's state is shown
    // instead of a blank text.
    if (state().tmdb && state().tmdb->overview() && !state().tmdb->overview()->isEmpty())
        return *state().tmdb->overview();
    return state().plot.value_or(QString());
}

QString DetailPageModel::directorLine() const
{
    if (!m_engine || !state().director || state().director->isEmpty())
        return {};
    return l10n().director(*state().director);
}

QString DetailPageModel::castLine() const
{
    if (!m_engine || !state().cast || state().cast->isEmpty())
        return {};
    return l10n().cast(*state().cast);
}

double DetailPageModel::rating() const
{
    if (!m_engine || !state().tmdb)
        return 0;
    // 0 stands for "no rating": a missing average, a zero and a negative one all end up there.
    const double average = state().tmdb->voteAverage().value_or(0);
    return average > 0 ? average : 0;
}

QString DetailPageModel::badgeValue() const { return DetailFormat::ratingText(rating()).value_or(QString()); }

QString DetailPageModel::badgeLabel() const
{
    // A rating above 0 also proves that the engine and its TMDB record exist, so the record can be
    // read below without another check. Keep this test first.
    if (rating() <= 0)
        return {};
    return DetailFormat::ratingLabel(state().tmdb->voteCount());
}

QStringList DetailPageModel::qualities() const
{
    if (!m_engine)
        return {};
    const QList<QString> all = m_engine->allQualities();
    return QStringList(all.begin(), all.end());
}

// Unknown parts are left out before joining, so no stray separator appears: a genre and a year
// without a length give "Drama   •   2014".
QString DetailPageModel::summaryLine() const
{
    if (!m_engine)
        return {};
    QStringList parts;
    const std::optional<TmdbContent> &record = state().tmdb;
    // Only the first genre is considered. If its name is empty the line has no genre, even when a
    // second one has a name; addGenresFact() does go on to the next.
    if (record && record->hasGenres() && !record->genres()->first().name.isEmpty())
        parts.append(record->genres()->first().name);
    // A release date written day first gives no year, not its first four characters ("20-0").
    if (const std::optional<QString> year = DetailFormat::summaryYear(state().releaseDate))
        parts.append(*year);
    if (const std::optional<QString> length = summaryLength())
        parts.append(*length);
    return parts.join(u"   •   "_s);
}

void DetailPageModel::addDateFact(QVariantList &facts, const std::optional<QString> &recordDate) const
{
    // Without a shortDate function the record's date is shown as it came.
    if (recordDate && !recordDate->isEmpty())
        facts.append(fact(u"event"_s, m_deps.shortDate ? m_deps.shortDate(*recordDate) : *recordDate));
    else if (state().releaseDate && state().releaseDate->size() >= 4)
        facts.append(fact(u"event"_s, state().releaseDate->left(4)));
}

void DetailPageModel::addGenresFact(QVariantList &facts) const
{
    if (!state().tmdb || !state().tmdb->genres())
        return;
    QStringList names;
    for (const TmdbGenre &genre : *state().tmdb->genres()) {
        if (!genre.name.isEmpty())
            names.append(genre.name);
        // Counts the names kept, not the genres read: with the names "", A, B, C, D the loop stops
        // after C and the row reads "A · B · C".
        if (names.size() == 3)
            break;
    }
    if (!names.isEmpty())
        facts.append(fact(u"film"_s, names.join(u" · "_s)));
}

void DetailPageModel::addSourcesFact(QVariantList &facts) const
{
    if (sourceCount() > 1)
        facts.append(fact(u"broadcast"_s, sourcesLabel()));
}

QString DetailPageModel::sourcesLabel() const { return l10n().sources(sourceCount()); }

QString DetailPageModel::sourceQuality() const { return m_engine ? activeSourceEntry().quality : QString(); }

bool DetailPageModel::sourceIs3D() const
{
    if (!m_engine)
        return false;
    const SourceEntry active = activeSourceEntry();
    // Worked out from the source's name and group texts, the same way as in sourceOptions(), so
    // the pill and the picker agree.
    return StreamQuality::is3D(active.name, active.group);
}

QString DetailPageModel::sourceName() const { return m_engine ? activeSourceEntry().name : QString(); }

QString DetailPageModel::sourceGroup() const { return m_engine ? activeSourceEntry().group : QString(); }

QVariantList DetailPageModel::sourceOptions() const
{
    QVariantList out;
    if (!m_engine)
        return out;
    // The rows keep the order of sourceEntries(), because chooseSource() gets the index of a row
    // back.
    for (const SourceEntry &source : sourceEntries()) {
        out.append(QVariantMap{{u"quality"_s, source.quality},
                               {u"is3D"_s, StreamQuality::is3D(source.name, source.group)},
                               {u"name"_s, source.name},
                               {u"group"_s, source.group},
                               {u"selected"_s, source.selected}});
    }
    return out;
}

bool DetailPageModel::isLeaving() const { return m_leaving; }

QString DetailPageModel::profileId() const
{
    const ProfileNotifier *profile = m_deps.engine.profile;
    if (profile && profile->state())
        return profile->state()->id;
    // Used when there is no profile service or it has no current profile, so callers get a
    // non-empty id.
    return u"default"_s;
}

QVariantMap DetailPageModel::fact(const QString &icon, const QString &text)
{
    return {{u"icon"_s, icon}, {u"text"_s, text}};
}

qint64 DetailPageModel::msIn(const std::shared_ptr<Box> &box, const QString &key)
{
    if (!box)
        return 0;
    const QCborValue value = box->get(key);
    // A CBOR number can be stored as an integer or as a double, so both are accepted. A double
    // loses its fraction: 1500.9 becomes 1500.
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return qint64(value.toDouble());
    return 0;
}

bool DetailPageModel::favorite() const
{
    if (!m_engine || !m_deps.favorites)
        return false;
    // Read on each call, so the answer follows the current profile. Without one an empty optional
    // is passed on, and the helper decides what that means.
    const std::optional<UserProfile> profile
        = m_deps.engine.profile ? m_deps.engine.profile->state() : std::optional<UserProfile>();
    return ChannelActionHelper::isItemFavorite(profile, *m_deps.favorites, favoriteItem());
}

void DetailPageModel::toggleFavorite()
{
    if (!m_engine || !m_deps.favorites || m_closed)
        return;
    const std::optional<UserProfile> profile
        = m_deps.engine.profile ? m_deps.engine.profile->state() : std::optional<UserProfile>();
    // The box changes at once; its notification redraws the button. No toast, no push: the
    // cloud sync watches the box.
    ChannelActionHelper::toggleFavorite(profile, *m_deps.favorites, favoriteItem());
}

void DetailPageModel::openPlayer(const QVariantMap &properties) const
{
    // The callback's answer is dropped here, so a derived page does not learn that the player was
    // refused.
    if (m_deps.openPlayer && !m_closed)
        m_deps.openPlayer(properties);
}

void DetailPageModel::start()
{
    // The request is only noted; buildFrom() calls start() again once it has an engine.
    if (!m_engine) {
        m_startRequested = true;
        return;
    }
    startDetached(m_engine->start(), u"Detail page: "_s);
}

void DetailPageModel::back() { startDetached(leave(), u"Detail page: "_s); }

// Sequence: mark as leaving, push, check that the page is still there, unmark, ask for the pop.
// The check must follow the push, since anything can happen to the page during that wait.
QCoro::Task<void> DetailPageModel::leave()
{
    // m_leaving is raised before the first suspension, so a second back request during the push
    // ends here and starts no second push or pop.
    if (m_leaving || m_closed)
        co_return;
    QPointer<DetailPageModel> self(this);
    m_leaving = true;
    emit leavingChanged();
    if (m_deps.pushToCloud) {
        // A failing or slow push does not keep the user on the page.
        QCoro::Task<void> push = m_deps.pushToCloud();
        if (m_deps.scheduler) {
            // The wait is limited to kLeavePushLimitMs, 2000 ms. Without a scheduler, in the
            // branch below, the push is awaited to its end however long it takes.
            co_await runWithin(*m_deps.scheduler, kLeavePushLimitMs, std::move(push));
        } else {
            try {
                co_await std::move(push);
            } catch (...) {
                // Leaving goes on whatever the push did.
            }
        }
    }
    // `self` comes first: m_closed is a member and may be read only while the page exists.
    if (!self || m_closed)
        co_return;
    // Lowered before the pop is requested, so a further back request works should the page stay
    // open after all.
    m_leaving = false;
    emit leavingChanged();
    emit popRequested();
}

void DetailPageModel::close()
{
    // Set before the engine closes, so anything the engine triggers while closing already finds
    // the page closed.
    m_closed = true;
    if (m_engine)
        m_engine->close();
}

QVariantList DetailPageModel::trailers() const
{
    QVariantList out;
    if (!m_engine)
        return out;
    for (const TmdbVideo &video : m_engine->state().trailers) {
        const std::optional<QUrl> thumb = DetailLinks::trailerThumbUrl(video.key);
        if (!thumb)
            continue; // an unsafe key gets no card
        out.append(QVariantMap{{u"name"_s, video.name}, {u"thumb"_s, thumb->toString()}});
    }
    return out;
}

bool DetailPageModel::openTrailer(int index) const
{
    if (!m_engine || !m_deps.openUrl)
        return false;
    // `index` counts the cards shown, not the record's videos. With an unsafe key first and then B
    // and C, index 0 opens B and index 1 opens C. This holds because both builders apply the same
    // key check, so trailers() skips the same videos.
    int shown = 0;
    for (const TmdbVideo &video : m_engine->state().trailers) {
        const std::optional<QUrl> url = DetailLinks::trailerWatchUrl(video.key);
        if (!url)
            continue;
        // Compares first and counts up afterwards. A negative index or one past the last card
        // matches nothing, and the result is false.
        if (shown++ == index)
            return m_deps.openUrl(*url);
    }
    return false;
}

QVariantList DetailPageModel::castMembers() const
{
    QVariantList out;
    // Without TMDB no person page can load: the page shows no cast row at all.
    if (!m_engine || !m_deps.people)
        return out;
    // No member is skipped, even without a photo, because openCast() uses the row's index directly
    // on this same list.
    for (const TmdbCast &member : m_engine->state().tmdbCast) {
        QString photo;
        if (const std::optional<QString> path = DetailEngine::safeImagePath(member.profilePath);
            path && m_deps.engine.imageUrl)
            photo = m_deps.engine.imageUrl(*path, u"w185"_s, u"profile"_s);
        out.append(QVariantMap{{u"personId"_s, member.id},
                               {u"name"_s, member.name},
                               {u"character"_s, member.character.value_or(QString())},
                               {u"photo"_s, photo}});
    }
    return out;
}

void DetailPageModel::openCast(int index)
{
    if (!m_engine || m_closed || !m_deps.people)
        return;
    const QList<TmdbCast> &cast = m_engine->state().tmdbCast;
    // The list may have changed since the row was drawn, so the index is checked against the
    // current one.
    if (index < 0 || index >= cast.size())
        return;
    const TmdbCast &member = cast.at(index);
    emit pushRequested(MainDashboardModel::pageUrl(u"ActorScreen"_s),
                       QVariantMap{{u"personId"_s, member.id}, {u"name"_s, member.name}});
}

bool DetailPageModel::similarAreSeries() const
{
    return m_engine && m_engine->kind() == DetailEngine::Kind::series;
}

QVariantList DetailPageModel::similarTitles() const
{
    QVariantList out;
    if (!m_engine)
        return out;
    const DetailState &s = m_engine->state();
    const bool series = similarAreSeries();
    // Titles without a library match stay in the list with matched false and an empty fallback.
    // Leaving them out would shift the rows against the index that openSimilar() takes.
    for (const TmdbContent &record : s.availableSimilar) {
        QString fallback;
        bool matched = false;
        if (series) {
            // Matches are looked up by TMDB id in the map of the page's own kind, so a series page
            // does not consult the movie matches, nor a movie page the series ones.
            if (const auto it = s.matchedSimilarSeries.constFind(record.id()); it != s.matchedSimilarSeries.constEnd()) {
                matched = true;
                fallback = it->logo();
            }
        } else if (const auto it = s.matchedSimilarMovies.constFind(record.id()); it != s.matchedSimilarMovies.constEnd()) {
            matched = true;
            fallback = it->logo();
        }
        // The title falls back to the record's name, and to "" when it has neither.
        out.append(QVariantMap{{u"tmdbId"_s, record.id()},
                               {u"title"_s, record.title().value_or(record.name().value_or(QString()))},
                               {u"content"_s, record.toJson().toVariantMap()},
                               {u"fallback"_s, fallback},
                               {u"matched"_s, matched}});
    }
    return out;
}

bool DetailPageModel::openSimilar(int index)
{
    if (!m_engine || m_closed)
        return false;
    const DetailState &s = m_engine->state();
    // similarTitles() gives one row per record in the same order, so the index applies to the
    // engine's list as it is.
    if (index < 0 || index >= s.availableSimilar.size())
        return false;
    const qint64 id = s.availableSimilar.at(index).id();
    // The matched item goes in the tabs' value type, kept alive by a copy of its own. The
    // new page replaces this one: back then returns to the page that opened this one.
    if (similarAreSeries()) {
        const auto it = s.matchedSimilarSeries.constFind(id);
        if (it == s.matchedSimilarSeries.constEnd())
            return false;
        emit replaceRequested(MainDashboardModel::pageUrl(u"SeriesDetailScreen"_s),
                              QVariantMap{{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(*it))}});
        return true;
    }
    // Reached on movie pages only, as the series branch above returns in both of its outcomes.
    const auto it = s.matchedSimilarMovies.constFind(id);
    if (it == s.matchedSimilarMovies.constEnd())
        return false;
    emit replaceRequested(MainDashboardModel::pageUrl(u"MovieDetailScreen"_s),
                          QVariantMap{{u"item"_s, QVariant::fromValue(CatalogRef::copyOf(*it))}});
    return true;
}
