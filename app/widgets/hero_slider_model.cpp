/*
 * Keeps the slider's pages and decides when their artwork is matched, decoded ahead and advanced.
 * Arrow keys and timer ticks both go through setIndex, which also prepares the following page.
 * Titles and records are replaced together by setItems; a finished match is handed to the store
 * callback and does not change the records here. The visibility setters each update one flag and
 * let syncTimer start or cancel the advance. Page lookups check their range, so callers may ask
 * for the page after the last.
 */
#include "widgets/hero_slider_model.h"

#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "ui/route_observer.h"

#include <QPointer>
#include <QQuickItem>

using namespace Qt::StringLiterals;

HeroSliderModel::HeroSliderModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.scheduler);
}

HeroSliderModel::~HeroSliderModel()
{
    // The periodic callback captures this model, so it is cancelled here. The scheduler must
    // therefore outlive the model.
    if (m_timer)
        m_deps.scheduler->cancel(m_timer);
}

QString HeroSliderModel::keyOf(const CatalogItem &item)
{
    if (const auto *series = std::get_if<const TVSeries *>(&item))
        return seriesKeyOf(**series);
    return std::get<const M3UChannel *>(item)->key();
}

void HeroSliderModel::setItems(std::vector<CatalogItem> items, TmdbMap records, std::shared_ptr<const void> owner)
{
    m_items = std::move(items);
    m_records = std::move(records);
    // The items are raw pointers, and the owner is held just to keep what it owns alive. It is
    // replaced after the items, so the old owner is not released while the old pointers are still
    // in the list.
    m_owner = std::move(owner);
    ++m_revision;
    emit itemsChanged();
    if (m_index >= count()) {
        m_index = 0;
        emit indexChanged();
    }
    syncTimer();
}

std::optional<QString> HeroSliderModel::backgroundUrl(int page) const
{
    if (page < 0 || page >= count())
        return std::nullopt;
    const CatalogItem &item = m_items[size_t(page)];
    const auto *series = std::get_if<const TVSeries *>(&item);
    const QString own = series ? (*series)->logo() : std::get<const M3UChannel *>(item)->logo();
    std::optional<TmdbContent> record;
    if (m_records) {
        if (const auto it = m_records->constFind(keyOf(item)); it != m_records->constEnd())
            record = *it;
    }
    // Without a record or an image service, the title's own picture is the answer, even if its
    // address is empty; callers test for that.
    if (!record || !m_deps.tmdb)
        return own;
    TmdbService::ImageChoice choice;
    if (m_landscape) {
        choice.preferredType = u"backdrop"_s;
        choice.posterSize = u"w500"_s;
        return m_deps.tmdb->getBestImageUrl(record, own, choice);
    }
    if (record->textlessPosterPath() && !record->textlessPosterPath()->isEmpty())
        return m_deps.tmdb->buildImageUrl(record->textlessPosterPath(), u"w780"_s, u"poster"_s);
    choice.preferredType = u"poster"_s;
    choice.posterSize = u"w780"_s;
    return m_deps.tmdb->getBestImageUrl(record, own, choice);
}

QString HeroSliderModel::imageAt(int page) const
{
    const std::optional<QString> url = backgroundUrl(page);
    return url && !url->isEmpty() ? ImageCacheSource::forUrl(*url) : QString();
}

QString HeroSliderModel::titleAt(int page) const
{
    if (page < 0 || page >= count())
        return {};
    const CatalogItem &item = m_items[size_t(page)];
    if (const auto *series = std::get_if<const TVSeries *>(&item))
        return (*series)->name();
    return std::get<const M3UChannel *>(item)->name();
}

const TmdbContent *HeroSliderModel::recordAt(int page) const
{
    if (page < 0 || page >= count() || !m_records)
        return nullptr;
    // The returned pointer points into the record map, so use it at once and do not keep it across
    // setItems.
    const auto it = m_records->constFind(keyOf(m_items[size_t(page)]));
    return it == m_records->constEnd() ? nullptr : &*it;
}

QString HeroSliderModel::taglineAt(int page) const
{
    const TmdbContent *record = recordAt(page);
    if (!record)
        return {};
    if (record->tagline() && !record->tagline()->isEmpty())
        return *record->tagline();
    return record->overview().value_or(QString());
}

QVariantList HeroSliderModel::logosAt(int page) const
{
    QVariantList out;
    const TmdbContent *record = recordAt(page);
    if (!record || !record->logos())
        return out;
    for (const TmdbImage &logo : *record->logos())
        out.append(logo.toJson().toVariantMap());
    return out;
}

QString HeroSliderModel::originalLanguageAt(int page) const
{
    const TmdbContent *record = recordAt(page);
    return record ? record->originalLanguage().value_or(QString()) : QString();
}

void HeroSliderModel::precache(int page, bool holdAhead)
{
    const std::optional<QString> url = backgroundUrl(page);
    if (!url || url->isEmpty())
        return;
    if (m_deps.precache)
        m_deps.precache(*url, decodeWidth());
    if (!holdAhead)
        return;
    const QString source = ImageCacheSource::forUrl(*url);
    // The signal is sent only when the address changes, so preparing the same page again does not
    // disturb the picture already held.
    if (source != m_aheadImage) {
        m_aheadImage = source;
        emit aheadImageChanged();
    }
}

void HeroSliderModel::firstFrame()
{
    ensureEnriched(0);
    ensureEnriched(1);
    // The shown page decodes its own picture, so the picture held ahead is the next page's
    // from the start: holding the shown one first and letting it go a moment later cancelled
    // its decode half-way, and the page then decoded it a second time.
    precache(0, false);
    precache(1);
}

void HeroSliderModel::setIndex(int page)
{
    if (page < 0 || page >= count())
        return;
    // Setting the current page again sends no signal but still runs the steps below, which gives a
    // failed match another try.
    if (page != m_index) {
        m_index = page;
        emit indexChanged();
    }
    ensureEnriched(page);
    ensureEnriched(page + 1);
    // On the last page there is nothing to prepare, and aheadImage keeps its previous value.
    precache(page + 1);
}

void HeroSliderModel::ensureEnriched(int page)
{
    if (page < 0 || page >= count() || !m_deps.match)
        return;
    const CatalogItem &item = m_items[size_t(page)];
    const QString key = keyOf(item);
    if (m_records) {
        // A record without logos does not count as matched, so its title is looked up again on a
        // later visit.
        if (const auto it = m_records->constFind(key); it != m_records->constEnd() && it->hasLogos())
            return;
    }
    if (m_enriching.contains(key))
        return;
    // The key goes in before the task is created, because a QCoro task starts running at once. If
    // it finished without suspending, a later insert would leave the key in the set and block
    // further matches.
    m_enriching.insert(key);
    const auto *series = std::get_if<const TVSeries *>(&item);
    const QString name = series ? (*series)->name() : std::get<const M3UChannel *>(item)->name();
    startDetached(enrich(key, name, series ? u"tv"_s : u"movie"_s), u"HeroSlider: "_s);
}

// The arguments are taken by value so that they live in the coroutine's frame: the caller's
// strings, and the item itself, may be gone when the match returns.
QCoro::Task<void> HeroSliderModel::enrich(QString key, QString name, QString type)
{
    const std::weak_ptr<int> alive = m_alive;
    std::optional<TmdbContent> result;
    try {
        result = co_await m_deps.match(name, type);
    } catch (...) {
        // A failed match leaves the page as it is; the next visit tries again.
    }
    // The model may have been destroyed during the wait. The weak pointer is a local copy, so it
    // can be tested without touching the model, and this test must stay ahead of any member
    // access.
    if (alive.expired())
        co_return;
    // The key is released after success and failure alike; otherwise a failed title could never be
    // tried again.
    m_enriching.remove(key);
    if (result && m_deps.store)
        m_deps.store(key, *result);
}

bool HeroSliderModel::arrowPressed(bool right, bool autoRepeat)
{
    if (m_items.empty())
        return false;
    if (autoRepeat)
        return true;
    const int target = m_index + (right ? 1 : -1);
    // At either end the key is still taken but the page stays: left on page 0 gives target -1, and
    // the press does not go on to other handlers. Only an empty slider lets it through.
    if (target >= 0 && target < count())
        setIndex(target);
    return true;
}

void HeroSliderModel::setShown(bool shown)
{
    m_shown = shown;
    syncTimer();
}

void HeroSliderModel::setWindowActive(bool active)
{
    m_windowActive = active;
    syncTimer();
}

void HeroSliderModel::setCovered(bool covered)
{
    m_covered = covered;
    syncTimer();
}

void HeroSliderModel::followRoutes(RouteObserver *routes, QQuickItem *view)
{
    // Dropping the old connections first lets this be called again for another view without the
    // former one still changing the covered state.
    disconnect(m_pushed);
    disconnect(m_popped);
    if (!routes || !view)
        return;
    // The view can be destroyed before the model. The lambda then sees a null pointer and matches
    // no page.
    const QPointer<QQuickItem> item(view);
    // The page is whichever of the view's ancestors the navigator reports.
    const auto holds = [item](QObject *page) {
        for (QQuickItem *it = item; it; it = it->parentItem()) {
            if (it == page)
                return true;
        }
        return false;
    };
    m_pushed = connect(routes, &RouteObserver::didPushNext, this, [this, holds](QObject *page) {
        if (holds(page))
            setCovered(true);
    });
    m_popped = connect(routes, &RouteObserver::didPopNext, this, [this, holds](QObject *page) {
        if (holds(page))
            setCovered(false);
    });
    // The signals report later changes only, so the present state is read once by asking about the
    // view and its ancestors until one is covered.
    bool covered = false;
    for (QQuickItem *it = view; it && !covered; it = it->parentItem())
        covered = routes->isCovered(it);
    setCovered(covered);
}

void HeroSliderModel::syncTimer()
{
    const bool wanted = m_shown && m_windowActive && !m_covered;
    // Calls that change nothing leave a running timer alone, so new items do not restart the wait.
    // After a cancel, the full interval begins again.
    if (wanted && !m_timer) {
        m_timer = m_deps.scheduler->periodic(kAdvanceMs, this, [this] { tick(); });
    } else if (!wanted && m_timer) {
        m_deps.scheduler->cancel(m_timer);
        m_timer = 0;
    }
}

void HeroSliderModel::tick()
{
    // The timer also runs while the list is empty, and the remainder below would then divide by
    // zero.
    if (m_items.empty())
        return;
    // Unlike the arrow keys, the timer wraps: with 5 pages, index 4 is followed by 0.
    setIndex((m_index + 1) % count());
}
