// The notifier's read-side memos, the user's organisation (custom names and groups), the
// TMDB entries and the trending rows.

#include "catalogue/notifier/channel_provider.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/snapshot/catalog_snapshot.h"
#include "catalogue/notifier/catalog_views.h"
#include "catalogue/home/favorites_row.h"
#include "catalogue/notifier/live_lists_service.h"
#include "catalogue/notifier/sort_modes.h"
#include "catalogue/notifier/title_index.h"
#include "catalogue/home/trend_matcher.h"
#include "guide/epg_hand_off.h"
#include "metadata/tmdb_lookup.h"
#include "platform/async/async.h"
#include "platform/async/async_mutex.h"
#include "platform/async/worker.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/item_key.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QCborMap>
#include <QPointer>

using namespace Qt::StringLiterals;

// Holds the caches and flags behind the notifier's views in one object that views() creates on
// first use. Changes to groups, names, TMDB entries and trending rows end in publish(), and
// changes that live outside the published state only raise a revision number. Raw stream URLs pass
// through ItemKey::forUrl before they are stored, so old and new forms of a key meet in one entry.
// Coroutines hold a QPointer to the notifier because it can be destroyed while they are suspended.
// Trending runs match TMDB pages against the local lists in a worker, publish, enrich, publish
// again and then store the rows.
struct ChannelNotifier::ViewsState {
    explicit ViewsState(const RatingIndex *ratings) : sortMemo(ratings) {}

    SortMemo sortMemo;
    LiveListsService liveLists;
    std::unique_ptr<TitleIndexKeeper> titleIndex;

    // Name key -> stored custom name; absent until the custom boxes were opened.
    std::optional<QHash<QString, QString>> names;
    QMetaObject::Connection namesWatch;
    AsyncMutex groupsMutex; // one writer of `custom_groups` at a time

    // Entries accepted by updateTmdbData but not yet in the published map, under their item keys;
    // flushTmdb empties it in one swap.
    QHash<QString, TmdbContent> pendingTmdb;
    bool tmdbFlushScheduled = false;

    // Lets a recent run count as done even when it matched nothing and both rows stayed empty.
    bool trendingLoaded = false;
    bool trendingBusy = false;
    // The title index of the local list matched last, per kind, reused while that very
    // list is the one being matched.
    struct IndexMemo {
        // Weak, so the memo does not keep a replaced catalogue alive. An expired pointer locks to
        // null, so a new list that reuses the old address is not mistaken for the old one.
        std::weak_ptr<const void> list;
        std::shared_ptr<const TrendMatcher::LocalTitleIndex> index;
    };
    IndexMemo movieIndex;
    IndexMemo seriesIndex;
    // The favourites index of the published lists.
    std::shared_ptr<const FavoritesRow::Index> favorites;
    // The movies of the published catalogue, derived once per `allChannels` list.
    std::weak_ptr<const void> moviesSource;
    // Must be held here between pages: the movie index memo points weakly at this derived list,
    // and deriving a fresh one for each page would make that memo miss every time.
    ChannelList movies;
};

// What one kind's matching run found. The items are bare pointers into catalogue lists, so they
// are valid only while `owners` travels with them; `items` and `keys` run in parallel, one key per
// item.
struct ChannelNotifier::TrendMatch {
    QString type;
    bool isMovie = true;
    std::vector<CatalogItem> items;
    QList<QString> keys; // local keys in match order
    QHash<QString, TmdbContent> data;
    // Leads from a TMDB id back to the local key, so that enriched entries, which come back
    // without local keys, find their place in `data`.
    QHash<qint64, QString> idToKey;
    ItemOwners owners; // the lists the items point into
};

namespace {

// Rethrows the exception to learn its type, so the pointer must not be null. Call it with
// std::current_exception() inside a catch block.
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

// The current form of a stored name key: an Xtream stream URL becomes its item key.
QString currentNameKey(const QString &key) { return ItemKey::forUrl(key); }

// The arguments are taken by value because the task is started detached and runs on after its
// caller has returned.
QCoro::Task<void> writeQuietly(std::shared_ptr<Box> box, QString key, QCborValue value)
{
    try {
        co_await box->put(key, value);
    } catch (...) {
        // The entry is still published; the next fast boot simply lacks it.
    }
}

// A missing text and an empty one both count as absent, so either may be filled from another
// record.
bool isEmptyText(const std::optional<QString> &text) { return !text || text->isEmpty(); }

} // namespace

// Creates the state on first use. Const readers such as resolveDisplayName cannot call this and
// test m_views themselves, treating a null pointer as nothing loaded yet.
ChannelNotifier::ViewsState &ChannelNotifier::views()
{
    if (!m_views)
        m_views = std::make_shared<ViewsState>(dependencies().ratings);
    return *m_views;
}

SortMemo &ChannelNotifier::sortMemo() { return views().sortMemo; }
LiveListsService &ChannelNotifier::liveLists() { return views().liveLists; }

TitleIndexKeeper &ChannelNotifier::titleIndex()
{
    ViewsState &v = views();
    if (!v.titleIndex)
        v.titleIndex = std::make_unique<TitleIndexKeeper>(*this);
    return *v.titleIndex;
}

// Prefers a box that is already open and falls back to the injected opener. With neither it throws
// StateError, which reaches the caller at its co_await.
QCoro::Task<std::shared_ptr<Box>> ChannelNotifier::userBox(QString name)
{
    const Dependencies &deps = dependencies();
    if (deps.boxes) {
        if (std::shared_ptr<Box> box = deps.boxes->openedBox(name))
            co_return box;
    }
    if (!deps.openBox)
        throw StateError(u"box "_s + name + u" is not open"_s);
    co_return co_await deps.openBox(name);
}

// ---- Favourites row ----

QCoro::Task<CatalogItems> ChannelNotifier::favoritesRow(QStringList boxKeys, QString profileId, QSet<QString> hidden)
{
    QPointer<ChannelNotifier> self(this);
    // Both lists are held for the whole call, so the index and the row are made from the same pair
    // even if a new catalogue is published while the worker builds.
    const ChannelList channels = state().allChannels;
    const SeriesList series = state().allSeries;
    std::shared_ptr<const FavoritesRow::Index> index = views().favorites;
    if (!index || !FavoritesRow::isFor(*index, channels, series)) {
        // Once per catalogue, in a worker; every later change of the box only looks keys up.
        index = co_await runInWorker(
            [](std::pair<ChannelList, SeriesList> lists) { return FavoritesRow::build(lists.first, lists.second); },
            std::make_pair(channels, series));
        if (!self)
            co_return std::make_shared<const std::vector<CatalogItem>>();
        // If the catalogue changed during the build, this index belongs to the older lists; the
        // isFor check on the next call then has it rebuilt.
        views().favorites = index;
    }
    co_return FavoritesRow::rowOf(*index, channels, series, boxKeys, profileId, hidden);
}

// ---- Custom names and groups ----

QCoro::Task<void> ChannelNotifier::openCustomBoxes()
{
    QPointer<ChannelNotifier> self(this);
    const Dependencies &deps = dependencies();
    // Without an opener both boxes must already be open. With only the names box open, the later
    // userBox call for the groups would throw.
    const bool openable = deps.openBox || (deps.boxes && deps.boxes->isBoxOpen(Storage::Boxes::customNames.name)
                                           && deps.boxes->isBoxOpen(Storage::Boxes::customGroups.name));
    if (!openable)
        co_return; // a notifier without the user's boxes (tests, tools) has no organisation
    std::shared_ptr<Box> names = co_await userBox(Storage::Boxes::customNames.name);
    if (!self)
        co_return;
    std::shared_ptr<Box> groups = co_await userBox(Storage::Boxes::customGroups.name);
    if (!self)
        co_return;

    // Names and group items keyed by a raw Xtream URL move to the item key: the URL holds
    // the account's credentials and changes with them.
    BoxEntries moved;
    QStringList legacy;
    for (const auto &[key, value] : names->entries()) {
        const QString current = currentNameKey(key);
        if (current == key)
            continue;
        legacy.append(key);
        // A name already stored under the item key wins over the one under the raw URL; the raw
        // entry is still listed for deletion.
        if (!names->contains(current))
            moved.append({current, value});
    }
    BoxEntries rewritten;
    for (const auto &[key, value] : groups->entries()) {
        if (!value.isMap())
            continue;
        QCborMap map = value.toMap();
        const QCborArray items = map.value("items"_L1).toArray();
        QCborArray fresh;
        QSet<QString> seen;
        bool changed = false;
        for (const QCborValue &item : items) {
            // Entries that are not strings cannot be converted and are carried over untouched, in
            // their place.
            if (!item.isString()) {
                fresh.append(item);
                continue;
            }
            const QString current = currentNameKey(item.toString());
            changed = changed || current != item.toString();
            // Two forms of one item collapse into the first. If url1 converts to k1, the items
            // [url1, k1, k2] become [k1, k2], and the group is marked for rewriting.
            if (seen.contains(current)) {
                changed = true;
                continue;
            }
            seen.insert(current);
            fresh.append(current);
        }
        if (changed) {
            map.insert("items"_L1, fresh);
            rewritten.append({key, map});
        }
    }
    // The new keys are written before the old ones are deleted. A stop in between leaves both
    // forms, and the next run finds the item key present and only deletes the raw one; the reverse
    // order could lose the name.
    if (!moved.isEmpty())
        co_await names->putAll(moved);
    if (!legacy.isEmpty())
        co_await names->deleteAll(legacy);
    if (!rewritten.isEmpty())
        co_await groups->putAll(rewritten);
    if (!self)
        co_return;
    if (!legacy.isEmpty() || !rewritten.isEmpty())
        logLine(u"ChannelProvider: "_s + QString::number(legacy.size()) + u" ad ve "_s + QString::number(rewritten.size())
                + u" grup öğe anahtarına taşındı"_s);

    ViewsState &v = views();
    // Read from the box after the move, so the in-memory names start out with the converted keys.
    QHash<QString, QString> cache;
    for (const auto &[key, value] : names->entries()) {
        if (value.isString())
            cache.insert(key, value.toString());
    }
    v.names = std::move(cache);
    // This method can run again; without the disconnect each further call would leave one more
    // handler on the box.
    QObject::disconnect(v.namesWatch);
    // Keeps the in-memory names in step with the box. renameChannel writes only to the box and
    // relies on this handler to change what the display name lookups return.
    v.namesWatch = connect(names.get(), &Box::entryChanged, this,
                           [this](const QString &key, const QCborValue &value, bool deleted) {
                               ViewsState &state = views();
                               if (!state.names)
                                   return;
                               if (deleted || !value.isString())
                                   state.names->remove(key);
                               else
                                   state.names->insert(key, value.toString());
                           });
    ChannelState::Changes changes;
    // Names and groups are not part of the published state, so the raised revision is what shows
    // its observers that they changed.
    changes.uiRevision = state().uiRevision + 1;
    publish(changes);
}

std::vector<CustomGroup> ChannelNotifier::customGroups() const
{
    std::vector<CustomGroup> groups;
    const Dependencies &deps = dependencies();
    // A synchronous read cannot wait for a box to open, so until the groups box is open the result
    // is an empty list.
    std::shared_ptr<Box> box = deps.boxes ? deps.boxes->openedBox(Storage::Boxes::customGroups.name) : nullptr;
    if (!box)
        return groups;
    for (const auto &[key, value] : box->entries()) {
        if (!value.isMap())
            continue;
        std::optional<CustomGroup> group = CustomGroup::fromMap(key, value.toMap());
        if (!group)
            continue;
        // Items still in the older raw-URL form read as their item keys.
        QStringList items;
        // The conversion is made on the returned copy alone and the box is left as it is. The
        // first occurrence of an item keeps its position and later duplicates are dropped.
        for (const QString &item : group->items) {
            const QString current = currentNameKey(item);
            if (!items.contains(current))
                items.append(current);
        }
        group->items = std::move(items);
        groups.push_back(std::move(*group));
    }
    return groups;
}

QCoro::Task<QString> ChannelNotifier::createCustomGroup(QString name, QString type)
{
    QPointer<ChannelNotifier> self(this);
    // Held from the id search to the end of the write, so two overlapping creations cannot both
    // find the same id free.
    AsyncMutex::Lock lock = co_await views().groupsMutex.lock();
    std::shared_ptr<Box> box = co_await userBox(Storage::Boxes::customGroups.name);
    if (!self)
        co_return QString();
    // Two groups made within one millisecond must not share an id (the second would
    // overwrite the first): the next free millisecond is taken.
    qint64 stamp = dependencies().clock->epochMs();
    QString id = u"cg_"_s + QString::number(stamp);
    // If cg_1000 and cg_1001 exist and the clock reads 1000, the loop settles on cg_1002.
    while (box->contains(id))
        id = u"cg_"_s + QString::number(++stamp);
    CustomGroup group;
    group.id = id;
    group.name = name.trimmed().isEmpty() ? u"Grup"_s : name.trimmed();
    group.type = type;
    co_await box->put(id, group.toMap());
    // The group is already stored at this point, so its id is returned even when the notifier is
    // gone and nothing can be published.
    if (!self)
        co_return id;
    ChannelState::Changes changes;
    changes.uiRevision = state().uiRevision + 1;
    publish(changes);
    co_return id;
}

QCoro::Task<void> ChannelNotifier::addToCustomGroup(QString groupId, QString key)
{
    return changeCustomGroupMembers(std::move(groupId), std::move(key), true);
}

QCoro::Task<void> ChannelNotifier::removeFromCustomGroup(QString groupId, QString key)
{
    return changeCustomGroupMembers(std::move(groupId), std::move(key), false);
}

// Adds the item to the group's members (once) or removes it, under the groups' lock so
// that two overlapping changes to one group never lose either.
QCoro::Task<void> ChannelNotifier::changeCustomGroupMembers(QString groupId, QString key, bool add)
{
    QPointer<ChannelNotifier> self(this);
    AsyncMutex::Lock lock = co_await views().groupsMutex.lock();
    std::shared_ptr<Box> box = co_await userBox(Storage::Boxes::customGroups.name);
    if (!self)
        co_return;
    const QCborValue stored = box->get(groupId);
    // An unknown group id ends the call without a write or a publish, so adding a member never
    // creates a group.
    if (!stored.isMap())
        co_return;
    // The whole stored map is edited and only its items are replaced, so the group's other fields
    // pass through unchanged.
    QCborMap entry = stored.toMap();
    QCborArray items = entry.value("items"_L1).toArray();
    const QString current = currentNameKey(key);
    qsizetype at = -1;
    for (qsizetype i = 0; i < items.size() && at < 0; ++i) {
        // Both sides are converted before comparing, so a member still stored as a raw URL is
        // found by its item key and is neither added twice nor missed on removal.
        if (items.at(i).isString() && currentNameKey(items.at(i).toString()) == current)
            at = i;
    }
    // Adding a present member or removing an absent one leaves the items as they were; the entry
    // is still written back and the revision still rises.
    if (add && at < 0)
        items.append(current);
    else if (!add && at >= 0)
        items.removeAt(at);
    entry.insert("items"_L1, items);
    co_await box->put(groupId, entry);
    if (!self)
        co_return;
    ChannelState::Changes changes;
    changes.uiRevision = state().uiRevision + 1;
    publish(changes);
}

QCoro::Task<void> ChannelNotifier::deleteCustomGroup(QString groupId)
{
    QPointer<ChannelNotifier> self(this);
    // Deletion takes the same lock as member changes. Otherwise a change that had already read the
    // group could write it back after the delete and revive it.
    AsyncMutex::Lock lock = co_await views().groupsMutex.lock();
    std::shared_ptr<Box> box = co_await userBox(Storage::Boxes::customGroups.name);
    if (!self)
        co_return;
    co_await box->deleteKey(groupId);
    if (!self)
        co_return;
    ChannelState::Changes changes;
    changes.uiRevision = state().uiRevision + 1;
    publish(changes);
}

QCoro::Task<void> ChannelNotifier::renameChannel(QString key, QString name)
{
    QPointer<ChannelNotifier> self(this);
    std::shared_ptr<Box> box = co_await userBox(Storage::Boxes::customNames.name);
    if (!self)
        co_return;
    const QString current = currentNameKey(key);
    const QString trimmed = name.trimmed();
    // A blank name removes the custom one, so the item shows its original name again.
    if (trimmed.isEmpty())
        co_await box->deleteKey(current);
    else
        co_await box->put(current, trimmed);
    // A name stored under the older raw-URL key would come back as the fallback.
    if (current != key && box->contains(key))
        co_await box->deleteKey(key);
    if (!self)
        co_return;
    ChannelState::Changes changes;
    changes.uiRevision = state().uiRevision + 1;
    publish(changes);
}

// Tries the item key first and then the key as given, which covers names still stored under a raw
// URL. The fallback is returned while the names are not loaded, when nothing is stored, or when
// the stored name is blank.
QString ChannelNotifier::resolveDisplayName(const QString &key, const QString &fallback) const
{
    if (!m_views || !m_views->names)
        return fallback;
    const QHash<QString, QString> &names = *m_views->names;
    const QString current = currentNameKey(key);
    auto found = names.constFind(current);
    if (found == names.constEnd() && current != key)
        found = names.constFind(key);
    if (found == names.constEnd() || found->trimmed().isEmpty())
        return fallback;
    return found.value();
}

// Same rule as resolveDisplayName, but it uses the key the channel already carries instead of
// converting its URL, with the raw URL as second try and the playlist name as fallback.
QString ChannelNotifier::displayNameFor(const M3UChannel &channel) const
{
    if (!m_views || !m_views->names)
        return channel.name();
    const QHash<QString, QString> &names = *m_views->names;
    auto found = names.constFind(channel.key());
    if (found == names.constEnd() && channel.key() != channel.url())
        found = names.constFind(channel.url());
    if (found == names.constEnd() || found->trimmed().isEmpty())
        return channel.name();
    return found.value();
}

QString ChannelNotifier::displayNameForSeries(const TVSeries &series) const
{
    return resolveDisplayName(seriesKeyOf(series), series.name());
}

// ---- TMDB entries ----

void ChannelNotifier::updateTmdbData(const QString &key, const TmdbContent &content)
{
    // An update takes two paths: it is written to the open cache box at once, while its
    // publication waits in pendingTmdb for flushTmdb. The published map therefore lags behind by
    // up to one flush interval.
    ViewsState &v = views();
    const QString current = ItemKey::forUrl(key);
    std::optional<TmdbContent> existing;
    if (const auto it = state().tmdbDataMapped->constFind(current); it != state().tmdbDataMapped->constEnd())
        existing = it.value();
    else if (const auto pending = v.pendingTmdb.constFind(current); pending != v.pendingTmdb.constEnd())
        existing = pending.value();
    TmdbContent entry = content;
    // Stand-in records of downloads carry ids of 0 or less, which name no TMDB title: they
    // never take over another record's fields.
    if (existing && content.id() > 0 && existing->id() == content.id()) {
        // Collects only what the new content lacks; a field it does bring wins over the held one.
        // A sparse record of the same title thus does not wipe out logos, cast or genres fetched
        // earlier.
        TmdbContent::Changes kept;
        if (!entry.hasLogos())
            kept.logos = existing->logos();
        if (isEmptyText(entry.tagline()))
            kept.tagline = existing->tagline();
        if (!entry.textlessPosterPath())
            kept.textlessPosterPath = existing->textlessPosterPath();
        if (!entry.hasCast() && existing->hasCast())
            kept.cast = existing->cast();
        if (!entry.hasGenres() && existing->hasGenres())
            kept.genres = existing->genres();
        entry = entry.copyWith(std::move(kept));
    }
    // Stamped after the merge, so the entry carries the time of this update and not one taken from
    // either source.
    entry = entry.copyWith({.cachedAt = dependencies().clock->nowUtc()});
    v.pendingTmdb.insert(current, entry);
    if (const Dependencies &deps = dependencies(); deps.boxes) {
        if (std::shared_ptr<Box> box = deps.boxes->openedBox(Storage::Boxes::tmdbCache.name))
            startDetached(writeQuietly(box, current, entry.toJson()), u"ChannelProvider: "_s);
    }
    // A flush already under way will carry this entry too. Thirty updates within one interval cost
    // one copy of the map and one publish instead of thirty.
    if (v.tmdbFlushScheduled)
        return;
    v.tmdbFlushScheduled = true;
    if (Scheduler *scheduler = dependencies().scheduler)
        scheduler->singleShot(kTmdbFlushMs, this, [this] { flushTmdb(); });
    else
        QMetaObject::invokeMethod(this, [this] { flushTmdb(); }, Qt::QueuedConnection);
}

void ChannelNotifier::flushTmdb()
{
    ViewsState &v = views();
    v.tmdbFlushScheduled = false;
    if (v.pendingTmdb.isEmpty())
        return;
    QHash<QString, TmdbContent> taken;
    taken.swap(v.pendingTmdb);
    // The published map is shared with its readers, so it is copied and the copy changed; a reader
    // holding the old pointer keeps a consistent map.
    auto map = std::make_shared<QHash<QString, TmdbContent>>(*state().tmdbDataMapped);
    for (auto it = taken.constBegin(); it != taken.constEnd(); ++it)
        map->insert(it.key(), it.value());
    ChannelState::Changes changes;
    changes.tmdbDataMapped = std::move(map);
    changes.tmdbRevision = state().tmdbRevision + 1;
    publish(changes);
}

TmdbContent ChannelNotifier::mergeTmdbEntry(const std::optional<TmdbContent> &existing, TmdbContent incoming,
                                            const QDateTime &time)
{
    // Only an entry without a time gets the current one; a time it already carries is kept, so
    // merging does not make old data look fresh.
    if (!incoming.cachedAt())
        incoming = incoming.copyWith({.cachedAt = time});
    // An existing entry with neither genres nor cast is replaced whole. One that has either is
    // kept, and the incoming entry only fills its gaps: with genres but no tagline held, just the
    // tagline and other missing extras are taken over.
    if (!existing || (!existing->hasGenres() && !existing->hasCast()))
        return incoming;
    TmdbContent::Changes taken;
    if (!existing->hasLogos())
        taken.logos = incoming.logos();
    if (isEmptyText(existing->tagline()) && !isEmptyText(incoming.tagline()))
        taken.tagline = incoming.tagline();
    if (!existing->textlessPosterPath() && incoming.textlessPosterPath())
        taken.textlessPosterPath = incoming.textlessPosterPath();
    TmdbContent kept = existing->copyWith(std::move(taken));
    return kept;
}

// Publishes the merged entries and the row in one change, so observers never see a row whose
// metadata is still to come. The bare pointers in `items` must point into lists held by `owners`.
void ChannelNotifier::updateProgressiveMatches(const std::vector<CatalogItem> &items,
                                               const QHash<QString, TmdbContent> &entries, bool isMovie,
                                               ItemOwners owners)
{
    const QDateTime now = dependencies().clock->nowUtc();
    const ChannelState &current = state();
    auto map = std::make_shared<QHash<QString, TmdbContent>>(*current.tmdbDataMapped);
    QHash<QString, TmdbContent> merged;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString key = ItemKey::forUrl(it.key());
        std::optional<TmdbContent> held;
        // Looked up in the copy being filled, not in the published map, so two raw keys that
        // convert to one item key are merged with each other as well.
        if (const auto found = map->constFind(key); found != map->constEnd())
            held = found.value();
        const TmdbContent entry = mergeTmdbEntry(held, it.value(), now);
        merged.insert(key, entry);
        map->insert(key, entry);
    }

    ChannelState::Changes changes;
    changes.tmdbDataMapped = std::move(map);
    QSet<QString> seen;
    if (isMovie) {
        ChannelRefList row;
        for (const CatalogItem &item : items) {
            const auto *channel = std::get_if<const M3UChannel *>(&item);
            // Skips items of the other kind and repeats of a key, so the row holds each title once
            // in match order, up to kTrendingRowSize.
            if (!channel || seen.contains((*channel)->key()))
                continue;
            seen.insert((*channel)->key());
            row.push_back(*channel);
            if (row.size() == size_t(kTrendingRowSize))
                break;
        }
        // Ties the lists to the row, so its pointers stay valid after the catalogue they came from
        // has been replaced.
        ChannelRefs refs = shareWithOwners(std::move(row), owners);
        changes.trendingMovies = refs;
        changes.heroMovies = refs;
    } else {
        SeriesRefList row;
        for (const CatalogItem &item : items) {
            const auto *series = std::get_if<const TVSeries *>(&item);
            if (!series || seen.contains(seriesKeyOf(**series)))
                continue;
            seen.insert(seriesKeyOf(**series));
            row.push_back(*series);
            if (row.size() == size_t(kTrendingRowSize))
                break;
        }
        SeriesRefs refs = shareWithOwners(std::move(row), std::move(owners));
        changes.trendingSeries = refs;
        changes.heroSeries = refs;
    }
    publish(changes);

    if (const Dependencies &deps = dependencies(); deps.boxes) {
        if (std::shared_ptr<Box> box = deps.boxes->openedBox(Storage::Boxes::tmdbCache.name)) {
            // Writes only the entries merged in this call, not the whole map, and only when the
            // cache box is already open.
            for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
                startDetached(writeQuietly(box, it.key(), it.value().toJson()), u"ChannelProvider: "_s);
        }
    }
}

// ---- Guide hand-off ----

QCoro::Task<void> ChannelNotifier::loadEpg()
{
    const Dependencies &deps = dependencies();
    // Both the guide and the settings are needed; with either absent the call ends without
    // loading.
    if (!deps.guide || !deps.settingsNotifier)
        co_return;
    const SettingsState settings = deps.settingsNotifier->state();
    co_await EpgHandOff::loadEpg(*deps.guide, settings, state().discoveredEpgUrl);
}

// ---- Trending rows ----

void ChannelNotifier::forceTrendingUpdate()
{
    // With nothing loaded there is nothing to match: a run would stamp the time and hold
    // empty rows for 48 hours.
    if (state().allChannels->empty() && state().allSeries->empty())
        return;
    // Clears the flag only. loadTrending still skips the run when the stored stamp is under 48
    // hours old and either trending row has items.
    views().trendingLoaded = false;
    startDetached(loadTrending(), u"ChannelProvider: "_s);
}

QCoro::Task<void> ChannelNotifier::loadTrending()
{
    QPointer<ChannelNotifier> self(this);
    const Dependencies &deps = dependencies();
    ViewsState &v = views();
    const qint64 now = deps.clock->epochMs();
    const QCborValue stamp = deps.settings->get(Storage::Settings::lastTrendingUpdate.name);
    // A missing stamp or one of another type counts as 0, which puts the last run at the epoch and
    // makes a new one due.
    const qint64 last = stamp.isInteger() ? stamp.toInteger() : stamp.isDouble() ? qint64(stamp.toDouble()) : 0;
    const double hours = double(now - last) / 3'600'000.0;
    // Age alone does not skip a run: there must also be a finished run in this session or a row to
    // show. At 30 hours with a filled row it is skipped; at 172,800,000 ms, exactly 48.0 hours, it
    // goes ahead.
    if (hours < 48 && (v.trendingLoaded || !state().trendingMovies->empty() || !state().trendingSeries->empty())) {
        logLine(u"v2.3: Trend yükleme atlandı (son güncelleme: "_s + QString::number(hours, 'f', 1) + u" saat önce)"_s);
        co_return;
    }
    if (v.trendingBusy) {
        logLine(u"v2.3: Trend yükleme atlandı (zaten devam ediyor)"_s);
        co_return;
    }
    if (!deps.tmdb)
        co_return;
    // No await lies between the busy test and this line, so a second call cannot slip past the
    // test before the flag is set.
    v.trendingBusy = true;
    try {
        TrendMatch movies = co_await matchTrendingType(u"movie"_s);
        if (!self)
            co_return;
        TrendMatch series = co_await matchTrendingType(u"tv"_s);
        if (!self)
            co_return;
        // The plain matches go out early only where the row is empty. A row already on show stays
        // until the enriched result replaces it.
        if (state().trendingMovies->empty())
            publishTrendMatch(movies);
        if (state().trendingSeries->empty())
            publishTrendMatch(series);
        co_await enrichAndPublishTrend(std::move(movies));
        if (!self)
            co_return;
        co_await enrichAndPublishTrend(std::move(series));
        if (!self)
            co_return;
        if (!state().trendingMovies->empty() || !state().trendingSeries->empty())
            startDetached(persistTrendingRows(state().trendingMovies, state().trendingSeries), u"ChannelProvider: "_s);
        // Reached only when the run did not throw, and it stores the time the run began, so the 48
        // hours count from its start.
        deps.settings->put(Storage::Settings::lastTrendingUpdate.name, now);
        v.trendingLoaded = true;
        logLine(u"v2.3: Trendler başarıyla yüklendi (movies="_s + QString::number(state().trendingMovies->size())
                + u", series="_s + QString::number(state().trendingSeries->size()) + u')');
    } catch (...) {
        // An unexpected failure ends the run; the next one may start at once.
        if (!self)
            co_return;
        logLine(u"ChannelProvider: trend yüklemesi başarısız: "_s + errorText(std::current_exception()));
    }
    ViewsState &after = views();
    after.trendingBusy = false;
    // The next run is 48 hours away: the title indexes and the movie list go (the published
    // rows keep what they point into).
    after.movieIndex = {};
    after.seriesIndex = {};
    after.movies.reset();
    after.moviesSource.reset();
}

QCoro::Task<ChannelNotifier::TrendMatch> ChannelNotifier::matchTrendingType(QString type)
{
    QPointer<ChannelNotifier> self(this);
    TrendMatch match;
    match.type = type;
    match.isMovie = type == u"movie";
    QSet<QString> used;
    const QList<QList<TmdbContent>> pages = co_await dependencies().tmdb->trendingPages(type);
    for (const QList<TmdbContent> &page : pages) {
        if (!self)
            co_return match;
        ViewsState::IndexMemo &memo = match.isMovie ? views().movieIndex : views().seriesIndex;
        TrendMatcher::Payload payload;
        payload.page = page;
        payload.isMovie = match.isMovie;
        // Keys matched on earlier pages are handed to the worker so that it can leave them out.
        payload.usedKeys = used;
        // The lists are read again for every page: a load that ends meanwhile is seen.
        std::shared_ptr<const void> list;
        if (match.isMovie) {
            ViewsState &v = views();
            // The movie list is derived again only when another channel list has been published
            // since the last page.
            if (!v.movies || v.moviesSource.lock() != state().allChannels) {
                v.moviesSource = state().allChannels;
                v.movies = CatalogViews::moviesOf(state().allChannels);
            }
            payload.movies = v.movies;
            list = payload.movies;
        } else {
            payload.series = state().allSeries;
            list = payload.series;
        }
        if (memo.index && memo.list.lock() == list)
            payload.index = memo.index;
        const qint64 started = dependencies().clock->monotonicMs();
        TrendMatcher::Result result = co_await runInWorker(TrendMatcher::match, std::move(payload));
        if (!self)
            co_return match;
        logLine(u"Trend eşleştirme ("_s + type + u"): "_s + QString::number(dependencies().clock->monotonicMs() - started)
                + u"ms ("_s + QString::number(page.size()) + u" TMDB öğesi)"_s);
        {
            // Fetched again through views() after the await instead of using the reference taken
            // before it, and stored with the very list the worker was given.
            ViewsState::IndexMemo &current = match.isMovie ? views().movieIndex : views().seriesIndex;
            current.list = list;
            current.index = result.index;
        }
        if (!result.matchedItems.empty()) {
            // Pages may be matched against different lists when a load ends in between, so the
            // list of each page with matches is kept alive.
            match.owners.push_back(list);
            for (size_t i = 0; i < result.matchedItems.size(); ++i) {
                const QString &key = result.matchedKeys[qsizetype(i)];
                match.items.push_back(result.matchedItems[i]);
                match.keys.append(key);
                match.data.insert(key, result.matchedData.value(key));
                used.insert(key);
            }
            for (auto it = result.tmdbIdToKey.constBegin(); it != result.tmdbIdToKey.constEnd(); ++it) {
                // The first key found for a TMDB id stays; a later page does not redirect it.
                if (!match.idToKey.contains(it.key()))
                    match.idToKey.insert(it.key(), it.value());
            }
        }
        // Tested only after a whole page, so there may be more items than the row takes: 7 matches
        // and then 6 give 13, and updateProgressiveMatches cuts the surplus.
        if (match.items.size() >= size_t(kTrendingRowSize)) {
            logLine(u"v2.1: "_s + type + u" için 10 eşleşme bulundu, tarama durduruluyor."_s);
            break;
        }
    }
    co_return match;
}

void ChannelNotifier::publishTrendMatch(const TrendMatch &match)
{
    // An empty match must not be published, since it would replace a filled row with an empty one.
    if (match.items.empty())
        return;
    updateProgressiveMatches(match.items, match.data, match.isMovie, match.owners);
}

QCoro::Task<void> ChannelNotifier::enrichAndPublishTrend(TrendMatch match)
{
    QPointer<ChannelNotifier> self(this);
    if (match.items.empty())
        co_return;
    try {
        QList<TmdbContent> entries;
        for (const QString &key : match.keys)
            entries.append(match.data.value(key));
        const qint64 started = dependencies().clock->monotonicMs();
        const QList<TmdbContent> enriched = co_await dependencies().tmdb->enrichTrending(entries, match.type);
        if (!self)
            co_return;
        logLine(u"Trend zenginleştirme ("_s + match.type + u"): "_s
                + QString::number(dependencies().clock->monotonicMs() - started) + u"ms ("_s
                + QString::number(enriched.size()) + u" öğe)"_s);
        for (const TmdbContent &entry : enriched) {
            // Enriched entries are placed by TMDB id, not by position, so the service may drop or
            // reorder some. An id without a local key is ignored, and a title that was not
            // enriched keeps its matched entry.
            const auto it = match.idToKey.constFind(entry.id());
            if (it != match.idToKey.constEnd())
                match.data.insert(it.value(), entry);
        }
    } catch (...) {
        if (!self)
            co_return;
        logLine(u"Trend zenginleştirme hatası ("_s + match.type + u"): "_s + errorText(std::current_exception()));
    }
    // Also reached after a failed enrichment, so the plain matches are still published.
    publishTrendMatch(match);
}

QCoro::Task<void> ChannelNotifier::persistTrendingRows(ChannelRefs movies, SeriesRefs series)
{
    // Runs detached: the notifier (and the cache its context owns) may be gone at any await,
    // so the cache is asked for again after each one.
    QPointer<ChannelNotifier> self(this);
    if (!dependencies().cache)
        co_return;
    try {
        // The records are copied out of the shared rows, so the workers own their input and do not
        // depend on the catalogue lists.
        std::vector<M3UChannel> movieRow;
        for (const M3UChannel *item : *movies)
            movieRow.push_back(*item);
        std::vector<TVSeries> seriesRow;
        for (const TVSeries *item : *series)
            seriesRow.push_back(*item);
        const QByteArray movieJson = co_await runInWorker(
            [](std::vector<M3UChannel> row) { return CatalogSnapshot::encodeChannels(row); }, std::move(movieRow));
        const QByteArray seriesJson = co_await runInWorker(
            [](std::vector<TVSeries> row) { return CatalogSnapshot::encodeSeries(row); }, std::move(seriesRow));
        if (!self || !dependencies().cache)
            co_return;
        co_await dependencies().cache->putUtf8(QString(CatalogCache::kTrendingMovies), movieJson);
        if (!self || !dependencies().cache)
            co_return;
        co_await dependencies().cache->putUtf8(QString(CatalogCache::kTrendingSeries), seriesJson);
    } catch (...) {
        logLine(u"Trend satırları yazılamadı: "_s + errorText(std::current_exception()));
    }
}

void ChannelNotifier::setSeriesSeasons(const QString &seriesId, SeriesSeasons seasons)
{
    // The address of the current series list is stored as a mark of the catalogue these seasons
    // belong to; it is only compared, not followed.
    m_loadedSeasons.insert(seriesId, LoadedSeasons{state().allSeries.get(),
                                                   std::make_shared<const SeriesSeasons>(std::move(seasons))});
}

std::shared_ptr<const ChannelNotifier::SeriesSeasons> ChannelNotifier::seriesSeasons(const QString &seriesId) const
{
    const auto it = m_loadedSeasons.constFind(seriesId);
    // Once another series list is published the marks differ and null is returned, so seasons
    // loaded for an earlier catalogue are not served and the caller has to load them again.
    if (it == m_loadedSeasons.constEnd() || it->list != state().allSeries.get())
        return nullptr;
    return it->seasons;
}
