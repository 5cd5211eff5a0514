#include "account/cloud_sync_service.h"

#include "account/push_batch.h"
#include "account/sync_records.h"
#include "catalogue/history_key.h"
#include "platform/async/async.h"
#include "platform/async/async_mutex.h"
#include "platform/async/single_flight.h"
#include "platform/async/time_limit.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/net/realtime_client.h"
#include "profiles/playlist_entry.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <qcoro/qcorotimer.h>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;
using namespace SyncRecords;

namespace {
constexpr int kSliceRows = 500;
constexpr int kPullPageRows = 1000;
constexpr qsizetype kStageTurnRows = 250;
constexpr qsizetype kSettleTurnRows = 500;
constexpr qsizetype kBookkeepingTurnEntries = 1500;
constexpr qsizetype kScanTurnKeys = 500;
constexpr qint64 kSliceLimitMs = 30'000;
constexpr qint64 kPullLimitMs = 30'000;
constexpr qint64 kAutoPushQuietMs = 2'000;
constexpr qint64 kLogoutPushLimitMs = 10'000;
constexpr qint64 kRevocationCheckLimitMs = 15'000;
// A commit that started before the last row we saw may become visible after it: every
// incremental pull reads this far back again, and the apply rule drops what it already has.
constexpr qint64 kPullOverlapMs = 10'000;
// A realtime change of a box is announced once no further one has come for this long, so a
// burst that arrives over several socket reads is announced once; a stream that never pauses
// is announced at the latest this long after its first unannounced change.
constexpr qint64 kAnnounceQuietMs = 3;
constexpr qint64 kAnnounceLongestHoldMs = 250;
// A pulled value is outside input: nothing of ours comes near this size in one entry.
constexpr qsizetype kMaxRemoteValueBytes = 1024 * 1024;
constexpr qsizetype kMaxRemoteKeyChars = 1024;

const QString kSyncTable = u"sync_data"_s;
const QString kDevicesTable = u"registered_devices"_s;
const QString kPullProcedure = u"sync_pull_page"_s;

std::optional<qint64> wholeNumber(const QCborValue &v)
{
    if (v.isInteger())
        return v.toInteger();
    if (v.isDouble() && std::isfinite(v.toDouble()) && std::fabs(v.toDouble()) < 9.2e18)
        return static_cast<qint64>(v.toDouble());
    return std::nullopt;
}

// Whether a pulled value of a known setting has the shape its readers expect; anything else
// is read as absent rather than stored.
bool settingHasItsShape(const QString &key, const QCborValue &value)
{
    const Storage::SettingKey *setting = Storage::findSetting(key);
    if (!setting || value.isNull())
        return true;
    switch (setting->kind) {
    case Storage::Kind::text:
        return value.isString();
    case Storage::Kind::integer:
    case Storage::Kind::colour:
    case Storage::Kind::sortMode:
        return value.isInteger() || (value.isDouble() && wholeNumber(value).has_value() &&
                                     double(*wholeNumber(value)) == value.toDouble());
    case Storage::Kind::real:
        return value.isInteger() || value.isDouble();
    case Storage::Kind::boolean:
        return value.isBool();
    case Storage::Kind::textList: {
        if (!value.isArray())
            return false;
        for (const QCborValue &item : value.toArray()) {
            if (!item.isString())
                return false;
        }
        return true;
    }
    case Storage::Kind::value:
        return value.isMap() || value.isArray();
    }
    return true;
}

// The profile list is one setting: a remote list that meets a pending local one is merged by
// profile id, the local record winning for its id, so neither device's new profile is lost.
QCborArray mergeProfiles(const QCborValue &remote, const QCborValue &local)
{
    QCborArray merged = remote.isArray() ? remote.toArray() : QCborArray();
    const QCborArray mine = local.isArray() ? local.toArray() : QCborArray();
    for (const QCborValue &profile : mine) {
        const QCborValue id = profile.toMap().value(u"id"_s);
        bool replaced = false;
        for (qsizetype i = 0; i < merged.size(); ++i) {
            if (merged.at(i).toMap().value(u"id"_s) == id) {
                merged[i] = profile;
                replaced = true;
            }
        }
        if (!replaced)
            merged.append(profile);
    }
    return merged;
}

} // namespace

struct CloudSyncService::Private {
    CloudSyncService *q;
    BoxStore &boxes;
    Dependencies deps;
    AsyncMutex syncLock;
    bool localRestore = false;
    bool fullScanDone = false;
    bool syncing = false;
    bool realtimeOn = false;
    QString realtimeUser;    // whose channel is joined
    QString revocationTopic; // this device's revocation channel while watched
    QSet<QString> firstPullDoneUsers;
    RemoteSessionEndedHook remoteSessionEnded;
    QHash<QString, QSet<QString>> dirtyKeys;
    QList<QMetaObject::Connection> watchers;
    quint64 debounceTimer = 0;
    // Entries whose pulled value is being put: their change notifications are the apply's
    // own echo, not a local change.
    QSet<QString> applying;
    int lastApplied = 0; // rows the last stageRows put in memory
    QString playlistsFolder; // learnt before the first apply
    std::unique_ptr<SingleFlight<SyncOutcome>> push;
    std::unique_ptr<SingleFlight<void>> firstPull;
    std::unique_ptr<SingleFlight<DeviceRegisterResult>> registration;
    std::unique_ptr<SingleFlight<void>> remoteSignOut;
    QString revokedDeviceId;
    // A box's realtime changes not yet announced.
    struct PendingAnnouncement {
        qint64 firstMs = 0; // the first of them
        qint64 lastMs = 0;  // the latest of them
        quint64 timer = 0;
    };
    QHash<QString, PendingAnnouncement> pendingAnnouncements;

    Private(CloudSyncService *owner, BoxStore &b, Dependencies d) : q(owner), boxes(b), deps(std::move(d)) {}

    qint64 now() const { return deps.clock ? deps.clock->epochMs() : Clock::system().epochMs(); }
    qint64 monotonic() const { return deps.clock ? deps.clock->monotonicMs() : Clock::system().monotonicMs(); }
    Scheduler &scheduler() const { return deps.scheduler ? *deps.scheduler : Scheduler::system(); }
    std::optional<QString> userId() const
    {
        if (!deps.backend || !deps.backend->isConfigured())
            return std::nullopt;
        const auto &session = deps.backend->currentSession();
        if (!session || session->userId.isEmpty())
            return std::nullopt;
        return session->userId;
    }
    std::shared_ptr<Box> box(QLatin1StringView name) const { return boxes.openedBox(name); }
    std::shared_ptr<Box> box(const QString &name) const { return boxes.openedBox(name); }
    std::shared_ptr<Box> meta() const { return boxes.openedBox(Storage::Boxes::syncMeta.name); }

    void setSyncing(bool on)
    {
        if (syncing == on)
            return;
        syncing = on;
        Q_EMIT q->isSyncingChanged();
    }

    // Announces a box at once, taking in a realtime announcement of it still due.
    void announce(const QString &boxName);
    // Announces a box that realtime changed once its changes pause (or have waited long enough).
    void announceWhenQuiet(const QString &boxName);
    void announceIfQuiet(const QString &boxName);
    void onBoxChanged(const QString &boxName, const QString &key, const QCborValue &value, bool deleted);
    // Each push tells what it achieved; its own callers get that, not what a push run
    // after it (the follow-up) says.
    QCoro::Task<SyncOutcome> doPush();
    QCoro::Task<SyncOutcome> pushLocked();
    QCoro::Task<SyncOutcome> pullLocked(bool full);
    bool isPendingLocally(const std::shared_ptr<Box> &meta, const QString &boxName, const QString &key,
                          const std::shared_ptr<Box> &target) const;
    bool acceptsRemoteValue(const QString &boxName, const QString &key, const QCborValue &value) const;
    struct Applied {
        QString box;
        QString key;
        QCborValue value; // undefined: deleted
        qint64 stamp = 0;
        std::optional<qint64> eventTime;
        bool keepDirty = false; // a merged profile list still to be pushed
        QString hash;           // of `value`; empty for a deletion
    };
    std::optional<Applied> decide(const QCborMap &row);
    // Applied values are put in memory at once (readers and announcements see them) and
    // settled later: made durable, then described by their bookkeeping. Until then the
    // bookkeeping they will get stands here, so the apply rule and the pending test see it.
    struct Unsettled {
        quint64 serial = 0;
        qint64 stamp = 0;
        std::optional<qint64> eventTime;
        QString hash; // empty: applied as deleted
        bool keepDirty = false;
    };
    QHash<QString, Unsettled> unsettled;
    QList<std::pair<quint64, Applied>> staged; // put in memory, in order, not yet settled
    quint64 stageSerial = 0;
    QCoro::Task<void> learnPlaylistsFolder();
    // Flushes the named boxes at once, each on its own writer: one disk sync's wait, not one
    // per box. Waits for every one; raises the first failure.
    QCoro::Task<void> flushSideBySide(const QSet<QString> &names);
    // Decides each row and puts the accepted ones in memory; returns the boxes changed.
    QList<QString> stageRows(const QList<QCborMap> &rows);
    // Makes every staged value durable (the boxes flushed side by side), then writes their
    // bookkeeping. Values staged while it waits are settled too before it returns.
    QCoro::Task<void> settleStaged();
    // The stamps, event times and hashes of settled entries, and their overlay let go.
    void writeBookkeeping(const QList<std::pair<quint64, Applied>> &settled);
    // Set while a realtime turn, holding the sync lock, waits for the disk: events arriving
    // meanwhile are staged at once, and announced without waiting for the disk.
    bool realtimeSettling = false;
    bool realtimeStagingPosted = false;
    // Stages up to one turn's worth of queued events, up to the first removal, and has their
    // boxes announced once the changes pause.
    void stageQueuedRealtime();
    // Stages what is queued once the event loop has run, and goes on in turns.
    void postRealtimeStaging();
    QCoro::Task<void> onLogoutLocked();
    QCoro::Task<DeviceRegisterResult> doRegister();
    QCoro::Task<void> checkSelfRevokedOnce(QString deviceId);
    QCoro::Task<void> watchOwnDeviceRevocation();
    QCoro::Task<void> applyRealtimeDelete(QCborMap oldRecord);
    QList<RealtimeChange> realtimeQueue; // events waiting for the sync lock
    QCoro::Task<void> signOutRevokedDevice(QString deviceId);
};

CloudSyncService::CloudSyncService(BoxStore &boxes, QObject *parent) : CloudSyncService(boxes, Dependencies{}, parent) {}

CloudSyncService::CloudSyncService(BoxStore &boxes, Dependencies dependencies, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, boxes, std::move(dependencies)))
{
    d->push = std::make_unique<SingleFlight<SyncOutcome>>([this] { return d->doPush(); });
    if (RealtimeClient *realtime = d->deps.realtime) {
        connect(realtime, &RealtimeClient::resumed, this, [this](const QString &topic) {
            if (topic == u"sync_data_"_s + d->realtimeUser)
                onRealtimeResumed();
        });
    }
    if (BackendClient *backend = d->deps.backend) {
        // Every fresh access token goes to the joined channels, or the server drops them when
        // the old one expires.
        connect(backend, &BackendClient::authStateChanged, this,
                [this](AuthEvent, const std::optional<BackendSession> &session) {
                    if (d->deps.realtime && session && d->realtimeOn)
                        d->deps.realtime->setAccessToken(session->accessToken);
                });
    }
    d->registration = std::make_unique<SingleFlight<DeviceRegisterResult>>([this] { return d->doRegister(); });
    d->remoteSignOut = std::make_unique<SingleFlight<void>>([this] { return d->signOutRevokedDevice(d->revokedDeviceId); });
}

CloudSyncService::~CloudSyncService()
{
    stopAutoPush();
    for (const auto &a : std::as_const(d->pendingAnnouncements))
        d->scheduler().cancel(a.timer);
}

bool CloudSyncService::isDeviceLocalSettingsKey(const QString &key)
{
    return Storage::isDeviceLocalSettingsKey(key);
}

bool CloudSyncService::isSyncing() const { return d->syncing; }
bool CloudSyncService::isLocalRestoreRunning() const { return d->localRestore; }
bool CloudSyncService::fullScanDone() const { return d->fullScanDone; }
QSet<QString> &CloudSyncService::firstPullDoneUsers() { return d->firstPullDoneUsers; }

void CloudSyncService::Private::announce(const QString &boxName)
{
    const auto pending = pendingAnnouncements.constFind(boxName);
    if (pending != pendingAnnouncements.cend()) {
        scheduler().cancel(pending->timer);
        pendingAnnouncements.erase(pending);
    }
    Q_EMIT q->remoteChanges(boxName);
}

void CloudSyncService::Private::announceWhenQuiet(const QString &boxName)
{
    const qint64 t = monotonic();
    auto pending = pendingAnnouncements.find(boxName);
    if (pending != pendingAnnouncements.end()) {
        pending->lastMs = t; // its timer looks again when it falls due
        return;
    }
    pending = pendingAnnouncements.insert(boxName, PendingAnnouncement{t, t, 0});
    pending->timer = scheduler().singleShot(kAnnounceQuietMs, q, [this, boxName] { announceIfQuiet(boxName); });
}

void CloudSyncService::Private::announceIfQuiet(const QString &boxName)
{
    const auto pending = pendingAnnouncements.find(boxName);
    if (pending == pendingAnnouncements.end())
        return;
    const qint64 t = monotonic();
    // Events still waiting to be staged may be of this box: they keep it from being quiet.
    const qint64 quietAt = realtimeQueue.isEmpty() ? pending->lastMs + kAnnounceQuietMs : t + kAnnounceQuietMs;
    const qint64 due = std::min(quietAt, pending->firstMs + kAnnounceLongestHoldMs);
    if (t < due) {
        pending->timer = scheduler().singleShot(due - t, q, [this, boxName] { announceIfQuiet(boxName); });
        return;
    }
    pendingAnnouncements.erase(pending);
    Q_EMIT q->remoteChanges(boxName);
}

// ---- auto-push ----

void CloudSyncService::startAutoPush()
{
    if (!d->watchers.isEmpty())
        return;
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
        const std::shared_ptr<Box> box = d->box(spec->name);
        if (!box)
            continue;
        const QString name = spec->name;
        d->watchers.append(connect(box.get(), &Box::entryChanged, this,
                                   [this, name](const QString &key, const QCborValue &value, bool deleted) {
                                       d->onBoxChanged(name, key, value, deleted);
                                   }));
    }
    logLine(u"CloudSync: Anlık senkron (auto-push) aktif."_s);
}

void CloudSyncService::stopAutoPush()
{
    for (const QMetaObject::Connection &c : std::as_const(d->watchers))
        disconnect(c);
    d->watchers.clear();
    if (d->debounceTimer)
        d->scheduler().cancel(d->debounceTimer);
    d->debounceTimer = 0;
    d->dirtyKeys.clear();
    d->fullScanDone = false;
}

bool CloudSyncService::isAutoPushOn() const { return !d->watchers.isEmpty(); }

void CloudSyncService::Private::onBoxChanged(const QString &boxName, const QString &key, const QCborValue &value,
                                             bool deleted)
{
    if (!shouldSync(boxName, key))
        return;
    const QString id = entryId(boxName, key);
    if (applying.contains(id))
        return;
    const std::shared_ptr<Box> m = meta();
    if (!m)
        return;
    // The hash last sent or applied; an apply not yet settled has its own.
    QString lastHash;
    bool hasHash = false;
    if (const auto it = unsettled.constFind(id); it != unsettled.cend()) {
        lastHash = it->hash;
        hasHash = !lastHash.isEmpty();
    } else {
        const QCborValue stored = m->get(kHashPrefix + id);
        lastHash = stored.toString();
        hasHash = !stored.isUndefined();
    }
    if (deleted ? !hasHash : lastHash == hashOf(value))
        return;
    startDetached(m->put(kLocalMarkPrefix + id, now()), u"CloudSync: "_s);
    dirtyKeys[boxName].insert(key);
    if (debounceTimer)
        scheduler().cancel(debounceTimer);
    debounceTimer = scheduler().singleShot(kAutoPushQuietMs, q, [this] {
        debounceTimer = 0;
        startDetached(ignoreOutcome(q->pushToCloud()), u"CloudSync: "_s);
    });
}

// ---- push ----

QCoro::Task<SyncOutcome> CloudSyncService::pushToCloud()
{
    if (d->localRestore)
        co_return SyncOutcome::failed; // held back: nothing went up
    if (d->push->isRunning()) // one follow-up for all; nobody waits for it
        startDetached(ignoreOutcome(d->push->run(true)), u"Cloud Sync Push Error: "_s);
    try {
        co_return co_await d->push->run(false);
    } catch (const std::exception &e) {
        logLine(u"Cloud Sync Push Error: "_s + QString::fromUtf8(e.what()));
        co_return SyncOutcome::failed;
    }
}

QCoro::Task<SyncOutcome> CloudSyncService::Private::doPush()
{
    const AsyncMutex::Lock lock = co_await syncLock.lock();
    co_return co_await pushLocked();
}

QCoro::Task<SyncOutcome> CloudSyncService::Private::pushLocked()
{
    const std::optional<QString> user = userId();
    if (!user)
        co_return SyncOutcome::notSignedIn;
    const std::shared_ptr<Box> m = meta();
    if (!m)
        co_return SyncOutcome::failed;
    const bool watching = !watchers.isEmpty();
    const bool full = !(fullScanDone && watching);
    QHash<QString, QSet<QString>> pending;
    if (full) {
        dirtyKeys.clear();
    } else {
        for (auto it = dirtyKeys.constBegin(); it != dirtyKeys.constEnd(); ++it) {
            if (!it.value().isEmpty())
                pending.insert(it.key(), it.value());
        }
        dirtyKeys.clear();
        if (pending.isEmpty()) {
            logLine(u"CloudSync: Push — birikmiş değişiklik yok."_s);
            co_return SyncOutcome::done;
        }
    }
    bool succeeded = false;
    try {
        const qint64 stamp = now();
        PushBatch batch(*user, stamp);
        if (full) {
            // In slices of keys with the event loop between them: the whole scan at once
            // would hold the UI thread for longer than a frame.
            for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
                const std::shared_ptr<Box> store = box(spec->name);
                const QStringList keys = store ? store->keys() : QStringList();
                for (qsizetype start = 0; start < keys.size(); start += kScanTurnKeys) {
                    batch.scanKeys(boxes, spec->name, keys.mid(start, kScanTurnKeys));
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                }
            }
            batch.addVanished(boxes);
        } else {
            batch.addPending(boxes, pending);
        }
        const qsizetype rowCount = batch.rowCount();
        const QList<std::pair<QString, QString>> &deletions = batch.deletions;
        if (rowCount == 0) {
            logLine(u"CloudSync: Push — değişiklik yok."_s);
            if (full && watching)
                fullScanDone = true;
            co_return SyncOutcome::done;
        }

        // What we send must already be on this disk: otherwise a crash after the server
        // took it would leave the server newer than the device that wrote it.
        co_await flushSideBySide(batch.readBoxes);

        QHash<QString, qint64> returned;
        for (qsizetype start = 0; start < rowCount; start += kSliceRows) {
            const QCborArray slice = batch.rows(start, kSliceRows);
            // Shared with the request: one still running at the limit goes on by itself and
            // writes its answer after this frame has given up on it.
            auto result = std::make_shared<BackendResult>();
            BackendClient *backend = deps.backend;
            const TimeLimitOutcome outcome = co_await runWithin(
                scheduler(), kSliceLimitMs,
                [](BackendClient *b, QString table, QCborArray body,
                   std::shared_ptr<BackendResult> out) -> QCoro::Task<void> {
                    *out = co_await b->insert(table, body, true, u"user_id,box,key"_s);
                }(backend, kSyncTable, slice, result));
            if (!outcome.finished())
                throw std::runtime_error(outcome.error.toStdString());
            if (!result->ok)
                throw std::runtime_error(result->error.toStdString());
            for (const QCborValue &stored : result->data.toArray()) {
                const QCborMap r = stored.toMap();
                if (const auto ts = wholeNumber(r.value(u"updated_at"_s)))
                    returned.insert(entryId(r.value(u"box"_s).toString(), r.value(u"key"_s).toString()), *ts);
            }
        }

        BoxEntries bookkeeping;
        QStringList dropped;
        for (qsizetype i = 0; i < batch.live.size(); ++i) {
            if (i > 0 && i % kScanTurnKeys == 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            const PushBatch::Live &record = batch.live.at(i);
            const QString id = entryId(record.box, record.key);
            bookkeeping.append({kHashPrefix + id, QString::number(record.hash)}); // as hashOf writes it
            bookkeeping.append({kStampPrefix + id, returned.value(id, stamp)});
            // A change made while the upload ran is newer than what went up: it stays marked.
            const std::optional<qint64> mark = wholeNumber(m->get(kLocalMarkPrefix + id));
            if (mark && *mark > stamp)
                dirtyKeys[record.box].insert(record.key);
            else if (mark)
                dropped.append(kLocalMarkPrefix + id);
            if (record.eventTime)
                bookkeeping.append({kEventPrefix + id, *record.eventTime});
        }
        for (const auto &[boxName, key] : std::as_const(deletions)) {
            const QString id = entryId(boxName, key);
            dropped << kHashPrefix + id << kStampPrefix + id << kEventPrefix + id << kLocalMarkPrefix + id;
        }
        // A few writes in turns: thousands of entries cost a few transactions, not thousands,
        // and the UI thread is never held for long.
        for (qsizetype start = 0; start < bookkeeping.size(); start += kBookkeepingTurnEntries) {
            if (start > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            startDetached(m->putAll(bookkeeping.mid(start, kBookkeepingTurnEntries)), u"CloudSync: "_s);
        }
        if (!dropped.isEmpty())
            startDetached(m->deleteAll(dropped), u"CloudSync: "_s);
        if (!deletions.isEmpty())
            logLine(u"CloudSync: "_s + QString::number(deletions.size()) + u" anahtar buluttan silindi."_s);
        if (full && watching)
            fullScanDone = true;
        succeeded = true;
        if (const std::shared_ptr<Box> settings = box(Storage::Boxes::settings.name))
            startDetached(settings->put(Storage::Settings::lastCloudSync.name, now()), u"CloudSync: "_s);
        logLine(u"CloudSync: Push tamam — "_s + QString::number(rowCount) + u" anahtar gönderildi."_s);
        co_await m->flush();
    } catch (const std::exception &e) {
        logLine(u"Cloud Sync Push Error: "_s + QString::fromUtf8(e.what()));
        if (!succeeded) {
            for (auto it = pending.constBegin(); it != pending.constEnd(); ++it)
                dirtyKeys[it.key()].unite(it.value());
        }
    }
    co_return succeeded ? SyncOutcome::done : SyncOutcome::failed;
}

// ---- pull ----

QCoro::Task<SyncOutcome> CloudSyncService::pullFromCloud(bool full)
{
    try {
        const AsyncMutex::Lock lock = co_await d->syncLock.lock();
        co_return co_await d->pullLocked(full);
    } catch (const std::exception &e) {
        logLine(u"Cloud Sync Pull Error: "_s + QString::fromUtf8(e.what()));
    }
    co_return SyncOutcome::failed;
}

bool CloudSyncService::Private::acceptsRemoteValue(const QString &boxName, const QString &key,
                                                   const QCborValue &value) const
{
    if (value.toCbor().size() > kMaxRemoteValueBytes)
        return false;
    if (boxName == Storage::Boxes::settings.name)
        return settingHasItsShape(key, value);
    if (boxName == Storage::Boxes::playlists.name) {
        if (!PlaylistRecord::isValid(value))
            return false;
        const QCborMap entry = value.toMap();
        if (entry.value(u"id"_s).toString() != key)
            return false;
        // A local file named by another device is never opened here: only this install's
        // own playlists folder may be read, and only an existing file inside it.
        if (PlaylistRecord::kindOf(entry) == PlaylistRecord::Kind::m3u) {
            const QString url = entry.value(Storage::PlaylistEntry::m3uUrl).toString();
            if (PlaylistRecord::locate(url, playlistsFolder) == PlaylistRecord::Location::notOnDevice)
                return false;
        }
    }
    return true;
}

bool CloudSyncService::Private::isPendingLocally(const std::shared_ptr<Box> &m, const QString &boxName,
                                                 const QString &key, const std::shared_ptr<Box> &target) const
{
    const QString id = entryId(boxName, key);
    if (const auto it = unsettled.constFind(id); it != unsettled.cend()) {
        // Applied moments ago: pending only when changed here since, or a merged list still
        // ours to send.
        if (it->keepDirty)
            return true;
        if (!target || !target->contains(key))
            return !it->hash.isEmpty();
        return it->hash != hashOf(target->get(key));
    }
    if (m->contains(kLocalMarkPrefix + id))
        return true;
    // A mark can be lost in a crash; the hash cannot lie: a value that is not the one last
    // sent or applied was changed here.
    const QCborValue lastHash = m->get(kHashPrefix + id);
    if (lastHash.isUndefined() || !target)
        return false;
    if (!target->contains(key))
        return true; // deleted here since
    return lastHash.toString() != hashOf(target->get(key));
}

std::optional<CloudSyncService::Private::Applied> CloudSyncService::Private::decide(const QCborMap &row)
{
    const QCborValue boxValue = row.value(u"box"_s);
    const QCborValue keyValue = row.value(u"key"_s);
    if (!boxValue.isString() || !keyValue.isString())
        return std::nullopt;
    const QString boxName = boxValue.toString();
    const QString remoteKey = keyValue.toString();
    if (!isSyncedBox(boxName) || remoteKey.isEmpty() || remoteKey.size() > kMaxRemoteKeyChars)
        return std::nullopt;
    const QString key = HistoryKey::migrateLegacyKey(remoteKey).value_or(remoteKey);
    const bool legacy = key != remoteKey;
    if (!shouldSync(boxName, key))
        return std::nullopt;
    const std::shared_ptr<Box> m = meta();
    const std::shared_ptr<Box> target = box(boxName);
    if (!m || !target)
        return std::nullopt;
    const qint64 stamp = wholeNumber(row.value(u"updated_at"_s)).value_or(0);
    const RemoteValue remote = readEnvelope(row.value(u"value"_s));
    if (remote.deleted && legacy)
        return std::nullopt;
    const QString id = entryId(boxName, key);
    Applied out{boxName, key, remote.deleted ? QCborValue() : remote.value, stamp, remote.eventTime, false, {}};
    const auto pending = unsettled.constFind(id);
    const bool settling = pending != unsettled.cend();
    if (remote.eventTime) {
        const qint64 known = settling && pending->eventTime ? *pending->eventTime
                                                            : wholeNumber(m->get(kEventPrefix + id)).value_or(0);
        if (known >= *remote.eventTime)
            return std::nullopt;
    } else {
        const qint64 known = settling ? pending->stamp : wholeNumber(m->get(kStampPrefix + id)).value_or(0);
        if (known >= stamp)
            return std::nullopt;
        if (isPendingLocally(m, boxName, key, target)) {
            if (boxName == Storage::Boxes::settings.name && key == Storage::Settings::profiles.name && !remote.deleted &&
                target->contains(key)) {
                out.value = mergeProfiles(remote.value, target->get(key));
                out.keepDirty = true;
            } else {
                return std::nullopt;
            }
        }
    }
    if (!remote.deleted && !acceptsRemoteValue(boxName, key, out.value))
        return std::nullopt;
    return out;
}

QCoro::Task<void> CloudSyncService::Private::learnPlaylistsFolder()
{
    if (playlistsFolder.isEmpty() && deps.playlistsFolder)
        playlistsFolder = co_await deps.playlistsFolder();
}

QCoro::Task<void> CloudSyncService::Private::flushSideBySide(const QSet<QString> &names)
{
    std::vector<QCoro::Task<void>> flushes;
    for (const QString &name : names) {
        if (const std::shared_ptr<Box> target = box(name))
            flushes.push_back(target->flush());
    }
    // Each flush is awaited even after one failed: a dropped one would leave its box
    // resuming a waiter that is gone.
    std::exception_ptr failure;
    for (QCoro::Task<void> &flush : flushes) {
        try {
            co_await std::move(flush);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

QList<QString> CloudSyncService::Private::stageRows(const QList<QCborMap> &rows)
{
    QList<QString> changedBoxes;
    lastApplied = 0;
    for (const QCborMap &row : rows) {
        std::optional<Applied> a = decide(row);
        if (!a)
            continue;
        const std::shared_ptr<Box> target = box(a->box);
        const QString id = entryId(a->box, a->key);
        // The box tells its watchers synchronously: only that echo is suppressed, so a local
        // change made a moment later still counts as one.
        applying.insert(id);
        if (a->value.isUndefined()) {
            startDetached(target->deleteKey(a->key), u"CloudSync: "_s);
        } else {
            a->hash = hashOf(a->value);
            startDetached(target->put(a->key, a->value), u"CloudSync: "_s);
        }
        applying.remove(id);
        const quint64 serial = ++stageSerial;
        unsettled.insert(id, {serial, a->stamp, a->eventTime, a->hash, a->keepDirty});
        if (!changedBoxes.contains(a->box))
            changedBoxes.append(a->box);
        staged.append({serial, std::move(*a)});
        ++lastApplied;
    }
    return changedBoxes;
}

QCoro::Task<void> CloudSyncService::Private::settleStaged()
{
    while (!staged.isEmpty()) {
        const QList<std::pair<quint64, Applied>> batch = std::exchange(staged, {});
        std::exception_ptr failure;
        // The values are durable before the bookkeeping that says they were applied: a crash in
        // between leaves a value without its stamp, which the next pull simply applies again.
        QSet<QString> touched;
        for (const auto &[serial, a] : batch)
            touched.insert(a.box);
        try {
            co_await flushSideBySide(touched);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // No bookkeeping for what may not be on disk: the next pull applies it again.
            staged.clear();
            unsettled.clear();
            std::rethrow_exception(failure);
        }
        // The bookkeeping goes in turns too: thousands of entries at once would hold the UI
        // thread for longer than a frame. Each turn's entries are all durable already.
        for (qsizetype start = 0; start < batch.size(); start += kSettleTurnRows) {
            if (start > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            writeBookkeeping(batch.mid(start, kSettleTurnRows));
        }
    }
}

void CloudSyncService::Private::writeBookkeeping(const QList<std::pair<quint64, Applied>> &settled)
{
    const std::shared_ptr<Box> m = meta();
    BoxEntries puts;
    QStringList drops;
    for (const auto &[serial, a] : settled) {
        const QString id = entryId(a.box, a.key);
        if (const auto it = unsettled.constFind(id); it != unsettled.cend() && it->serial == serial)
            unsettled.erase(it);
        puts.append({kStampPrefix + id, a.stamp});
        if (a.eventTime)
            puts.append({kEventPrefix + id, *a.eventTime});
        if (a.keepDirty) {
            dirtyKeys[a.box].insert(a.key);
            continue; // the merged list is still ours to send: mark and hash stay
        }
        drops.append(kLocalMarkPrefix + id);
        if (a.value.isUndefined())
            drops.append(kHashPrefix + id);
        else
            puts.append({kHashPrefix + id, a.hash});
    }
    if (!m)
        return;
    if (!drops.isEmpty())
        startDetached(m->deleteAll(drops), u"CloudSync: "_s);
    startDetached(m->putAll(puts), u"CloudSync: "_s);
}

QCoro::Task<SyncOutcome> CloudSyncService::Private::pullLocked(bool full)
{
    const std::optional<QString> user = userId();
    if (!user)
        co_return SyncOutcome::notSignedIn;
    const std::shared_ptr<Box> m = meta();
    if (!m)
        co_return SyncOutcome::failed;
    const qint64 lastPull = wholeNumber(m->get(kLastPullKey)).value_or(0);
    const qint64 since = full ? 0 : std::max<qint64>(0, lastPull - kPullOverlapMs);
    qint64 highest = lastPull;
    int rowCount = 0;
    int appliedCount = 0;
    QList<QString> changed;
    QCborValue afterStamp, afterBox, afterKey; // keyset continuation
    const qint64 deadline = monotonic() + kPullLimitMs;
    co_await learnPlaylistsFolder();
    // Pages are put in memory as they come and settled once at the end: one disk sync per box
    // for the whole pull. A failed page still settles what came before it.
    std::exception_ptr failure;
    try {
        for (;;) {
            QCborMap params;
            params.insert(u"p_since"_s, since);
            params.insert(u"p_after_updated_at"_s, afterStamp.isUndefined() ? QCborValue(QCborValue::Null) : afterStamp);
            params.insert(u"p_after_box"_s, afterBox.isUndefined() ? QCborValue(QCborValue::Null) : afterBox);
            params.insert(u"p_after_key"_s, afterKey.isUndefined() ? QCborValue(QCborValue::Null) : afterKey);
            params.insert(u"p_limit"_s, kPullPageRows);
            auto result = std::make_shared<BackendResult>(); // shared with a request that outlives the limit
            const qint64 left = std::max<qint64>(1, deadline - monotonic());
            const TimeLimitOutcome outcome = co_await runWithin(
                scheduler(), left,
                [](BackendClient *b, QString name, QCborMap p, std::shared_ptr<BackendResult> out) -> QCoro::Task<void> {
                    *out = co_await b->rpc(name, p);
                }(deps.backend, kPullProcedure, params, result));
            if (!outcome.finished())
                throw std::runtime_error(outcome.error.toStdString());
            if (!result->ok)
                throw std::runtime_error(result->error.toStdString());
            const QCborArray page = result->data.toArray();
            QList<QCborMap> rows;
            rows.reserve(page.size());
            for (const QCborValue &v : page)
                rows.append(v.toMap());
            rowCount += int(rows.size());
            // A page is staged in turns with the event loop between them: a thousand rows at
            // once would hold the UI thread for longer than a frame. The first turn waits too:
            // the page's answer was read and parsed just now, in the same stretch of the thread.
            for (qsizetype start = 0; start < rows.size(); start += kStageTurnRows) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                for (const QString &b : stageRows(rows.mid(start, kStageTurnRows))) {
                    if (!changed.contains(b))
                        changed.append(b);
                }
                appliedCount += lastApplied;
            }
            for (const QCborMap &row : std::as_const(rows))
                highest = std::max(highest, wholeNumber(row.value(u"updated_at"_s)).value_or(0));
            if (rows.size() < kPullPageRows)
                break;
            const QCborMap last = rows.constLast();
            afterStamp = last.value(u"updated_at"_s);
            afterBox = last.value(u"box"_s);
            afterKey = last.value(u"key"_s);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await settleStaged();
    if (failure)
        std::rethrow_exception(failure);
    // The watermark is the server's own clock: the highest stamp the server gave any row.
    if (highest != lastPull)
        co_await m->put(kLastPullKey, highest);
    for (const QString &b : std::as_const(changed))
        announce(b);
    logLine(u"CloudSync: Pull tamam — "_s + QString::number(rowCount) + u" satır, "_s +
            QString::number(appliedCount) + u" uygulandı."_s);
    co_return SyncOutcome::done;
}

QCoro::Task<void> CloudSyncService::pullForFirstGate()
{
    if (d->firstPull && d->firstPull->isRunning())
        co_return co_await d->firstPull->run(false);
    co_await pullFromCloud(false);
}

QCoro::Task<void> CloudSyncService::syncOnLogin()
{
    if (!d->userId())
        co_return;
    d->setSyncing(true);
    const auto done = qScopeGuard([this] { d->setSyncing(false); });
    try {
        d->firstPull = std::make_unique<SingleFlight<void>>([this] { return ignoreOutcome(pullFromCloud(true)); });
        co_await d->firstPull->run(false);
        co_await pushToCloud();
        startRealtime();
        logLine(u"CloudSync: Giriş senkronu tamam."_s);
    } catch (const std::exception &e) {
        logLine(u"CloudSync syncOnLogin Error: "_s + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> CloudSyncService::syncAutomatically()
{
    if (!d->userId())
        co_return;
    d->setSyncing(true);
    const auto done = qScopeGuard([this] { d->setSyncing(false); });
    logLine(u"CloudSync: Otomatik senkron başlıyor..."_s);
    co_await pushToCloud();
    co_await pullFromCloud(false);
    if (const std::shared_ptr<Box> settings = d->box(Storage::Boxes::settings.name))
        startDetached(settings->put(Storage::Settings::lastCloudSync.name, d->now()), u"CloudSync: "_s);
    logLine(u"CloudSync: Otomatik senkron tamam."_s);
}

// ---- realtime ----

void CloudSyncService::startRealtime()
{
    const std::optional<QString> user = d->userId();
    if (!user || d->realtimeOn)
        return;
    d->realtimeOn = true;
    d->realtimeUser = *user;
    startAutoPush();
    startDetached(d->watchOwnDeviceRevocation(), u"CloudSync _watchOwnDeviceRevocation error: "_s);
    RealtimeClient *realtime = d->deps.realtime;
    if (!realtime)
        return;
    realtime->setAccessToken(d->deps.backend->currentSession()->accessToken);
    QPointer<CloudSyncService> self(this);
    realtime->subscribe(u"sync_data_"_s + *user, kSyncTable, u"user_id=eq."_s + *user, [self](const RealtimeChange &change) {
        if (self)
            startDetached(self->applyRealtimeChange(change), u"CloudSync: "_s);
    });
}

void CloudSyncService::stopRealtime()
{
    if (d->deps.realtime) {
        if (!d->realtimeUser.isEmpty())
            d->deps.realtime->removeChannel(u"sync_data_"_s + d->realtimeUser);
        if (!d->revocationTopic.isEmpty())
            d->deps.realtime->removeChannel(d->revocationTopic);
    }
    d->realtimeUser.clear();
    d->revocationTopic.clear();
    d->realtimeOn = false;
}

QCoro::Task<void> CloudSyncService::Private::watchOwnDeviceRevocation()
{
    if (!userId() || !revocationTopic.isEmpty() || !deps.deviceId)
        co_return;
    const std::optional<QString> id = co_await deps.deviceId();
    if (!id)
        co_return;
    co_await checkSelfRevokedOnce(*id);
    if (!deps.realtime || !realtimeOn || !revocationTopic.isEmpty())
        co_return;
    revocationTopic = u"device_revocation_"_s + *id;
    QPointer<CloudSyncService> self(q);
    deps.realtime->subscribe(revocationTopic, kDevicesTable, u"device_id=eq."_s + *id, [self](const RealtimeChange &change) {
        if (self && change.type == RealtimeChange::Type::update)
            startDetached(self->onOwnDeviceRowChanged(change.record), u"CloudSync: "_s);
    });
}

QCoro::Task<void> CloudSyncService::applyRealtimeChange(RealtimeChange change)
{
    // Events queue in arrival order. The one that gets the sync lock takes turns of staging
    // what is queued (in memory at once, announced once the box's changes pause) and settling
    // it (the disk), so a burst costs one durable write per box per turn, not one per event.
    // Events that arrive while a turn settles are staged and announced without the disk's wait.
    d->realtimeQueue.append(std::move(change));
    if (d->realtimeSettling) {
        // Events of one socket read come one after another without the event loop between
        // them: they are staged together once it has run, one pass for the lot.
        d->postRealtimeStaging();
        co_return;
    }
    try {
        const AsyncMutex::Lock lock = co_await d->syncLock.lock();
        if (d->realtimeQueue.isEmpty())
            co_return; // an earlier turn took it
        if (!d->userId()) {
            d->realtimeQueue.clear();
            co_return;
        }
        co_await d->learnPlaylistsFolder();
        while (!d->realtimeQueue.isEmpty()) {
            d->stageQueuedRealtime();
            {
                d->realtimeSettling = true;
                const auto settled = qScopeGuard([this] { d->realtimeSettling = false; });
                co_await d->settleStaged();
            }
            // Staging stops at a removal: it goes alone, after what came before it is settled.
            if (!d->realtimeQueue.isEmpty() && d->realtimeQueue.first().type == RealtimeChange::Type::remove)
                co_await d->applyRealtimeDelete(d->realtimeQueue.takeFirst().oldRecord);
        }
    } catch (const std::exception &e) {
        logLine(u"CloudSync: Realtime error: "_s + QString::fromUtf8(e.what()));
    }
}

void CloudSyncService::Private::postRealtimeStaging()
{
    if (realtimeStagingPosted)
        return;
    realtimeStagingPosted = true;
    QTimer::singleShot(0, q, [this] {
        realtimeStagingPosted = false;
        if (!realtimeSettling)
            return; // the turn stages what is left itself
        stageQueuedRealtime();
        if (!realtimeQueue.isEmpty() && realtimeQueue.first().type != RealtimeChange::Type::remove)
            postRealtimeStaging();
    });
}

void CloudSyncService::Private::stageQueuedRealtime()
{
    if (!userId()) {
        realtimeQueue.clear();
        return;
    }
    // At most one turn's worth of rows at a time, so the UI thread is not held for long.
    QList<QCborMap> rows;
    while (!realtimeQueue.isEmpty() && realtimeQueue.first().type != RealtimeChange::Type::remove &&
           rows.size() < kStageTurnRows) {
        const RealtimeChange c = realtimeQueue.takeFirst();
        if (!c.record.isEmpty())
            rows.append(c.record);
    }
    if (rows.isEmpty())
        return;
    for (const QString &b : stageRows(rows)) {
        announceWhenQuiet(b);
        logLine(u"CloudSync: Realtime — "_s + b + u" güncellendi."_s);
    }
}

QCoro::Task<void> CloudSyncService::Private::applyRealtimeDelete(QCborMap oldRecord)
{
    const QCborValue boxValue = oldRecord.value(u"box"_s);
    const QCborValue keyValue = oldRecord.value(u"key"_s);
    if (!boxValue.isString() || !keyValue.isString())
        co_return;
    const QString boxName = boxValue.toString();
    const QString key = keyValue.toString();
    if (!isSyncedBox(boxName) || !shouldSync(boxName, key))
        co_return;
    const std::shared_ptr<Box> target = box(boxName);
    const std::shared_ptr<Box> m = meta();
    if (!target || !m)
        co_return;
    const QString id = entryId(boxName, key);
    applying.insert(id);
    const auto release = qScopeGuard([&] { applying.remove(id); });
    co_await target->deleteKey(key);
    const QStringList bookkeeping{kHashPrefix + id, kLocalMarkPrefix + id, kStampPrefix + id, kEventPrefix + id};
    co_await m->deleteAll(bookkeeping);
    announceWhenQuiet(boxName);
    logLine(u"CloudSync: Realtime — "_s + boxName + u"/"_s + key + u" silindi."_s);
}

void CloudSyncService::onRealtimeResumed()
{
    if (d->realtimeOn)
        startDetached(ignoreOutcome(pullFromCloud(false)), u"Cloud Sync Pull Error: "_s);
}

// ---- sign-out, restore ----

bool CloudSyncService::hasUnpushedChanges() const
{
    for (const QSet<QString> &keys : std::as_const(d->dirtyKeys)) {
        if (!keys.isEmpty())
            return true;
    }
    return false;
}

QCoro::Task<void> CloudSyncService::onLogout()
{
    const TimeLimitOutcome outcome = co_await runWithin(d->scheduler(), kLogoutPushLimitMs, ignoreOutcome(pushToCloud()));
    if (!outcome.finished())
        logLine(u"CloudSync: çıkış öncesi push başarısız: "_s + outcome.error);
    stopRealtime();
    stopAutoPush();
    const AsyncMutex::Lock lock = co_await d->syncLock.lock();
    co_await d->onLogoutLocked();
}

QCoro::Task<void> CloudSyncService::Private::onLogoutLocked()
{
    if (const std::shared_ptr<Box> m = meta())
        co_await m->clear();
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
        const std::shared_ptr<Box> store = box(spec->name);
        if (!store)
            continue;
        if (spec->name != Storage::Boxes::settings.name) {
            co_await store->clear();
            continue;
        }
        QStringList gone;
        for (const QString &key : store->keys()) {
            if (!Storage::isDeviceLocalSettingsKey(key))
                gone.append(key);
        }
        if (!gone.isEmpty())
            co_await store->deleteAll(gone);
    }
    if (const std::shared_ptr<Box> profiles = box(Storage::Boxes::profiles.name)) {
        try {
            co_await profiles->clear();
        } catch (const std::exception &) {
        }
    }
    if (const std::shared_ptr<Box> settings = box(Storage::Boxes::settings.name))
        co_await settings->deleteKey(Storage::Settings::deviceRegisteredOk.name);
}

QCoro::Task<void> CloudSyncService::withLocalRestore(std::function<QCoro::Task<void>()> action)
{
    const AsyncMutex::Lock lock = co_await d->syncLock.lock();
    const bool wasWatching = isAutoPushOn();
    d->localRestore = true;
    stopAutoPush();
    // Cleared however the action ends.
    const auto restore = qScopeGuard([this, wasWatching] {
        d->localRestore = false;
        if (wasWatching)
            startAutoPush();
    });
    co_await action();
}

QCoro::Task<void> CloudSyncService::onBackupImported()
{
    d->fullScanDone = false;
    const std::shared_ptr<Box> meta = d->meta();
    if (!meta)
        co_return;
    QStringList forgotten;
    for (const QString &key : meta->keys()) {
        if (key.startsWith(kStampPrefix) || key.startsWith(kEventPrefix) || key.startsWith(kLocalMarkPrefix) ||
            key == kLastPullKey)
            forgotten.append(key);
    }
    if (!forgotten.isEmpty())
        co_await meta->deleteAll(forgotten);
}

// ---- device registry ----

bool CloudSyncService::selfDeviceRegistered() const
{
    const std::shared_ptr<Box> settings = d->box(Storage::Boxes::settings.name);
    return settings && settings->get(Storage::Settings::deviceRegisteredOk.name).isTrue();
}

QCoro::Task<DeviceRegisterResult> CloudSyncService::registerCurrentDevice()
{
    co_return co_await d->registration->run(false);
}

QCoro::Task<DeviceRegisterResult> CloudSyncService::Private::doRegister()
{
    if (!userId() || !deps.deviceId)
        co_return DeviceRegisterResult::failed;
    try {
        const std::optional<QString> id = co_await deps.deviceId();
        if (!id)
            co_return DeviceRegisterResult::failed;
        const QString name = deps.deviceName ? deps.deviceName() : QString();
        QCborMap params;
        params.insert(u"p_device_id"_s, *id);
        params.insert(u"p_name"_s, name.isEmpty() ? u"linux"_s : name);
        params.insert(u"p_platform"_s, u"linux"_s);
        params.insert(u"p_legacy_id"_s, QCborValue(QCborValue::Null));
        const BackendResult result = co_await deps.backend->rpc(u"register_device"_s, params);
        const QCborMap answer = result.ok ? result.data.toMap() : QCborMap();
        if (result.ok && answer.value(u"ok"_s).isTrue()) {
            if (const std::shared_ptr<Box> settings = box(Storage::Boxes::settings.name))
                co_await settings->put(Storage::Settings::deviceRegisteredOk.name, true);
            logLine(u"CloudSync: Device registered: "_s + name + u" ("_s + *id + u")"_s);
            co_return DeviceRegisterResult::ok;
        }
        const QCborValue reason = answer.value(u"reason"_s);
        logLine(u"CloudSync registerCurrentDevice: "_s +
                (reason.isString() ? reason.toString() : (result.ok ? u"unexpected answer"_s : result.error)));
    } catch (const std::exception &e) {
        logLine(u"CloudSync registerCurrentDevice Error: "_s + QString::fromUtf8(e.what()));
    }
    co_return DeviceRegisterResult::failed;
}

QCoro::Task<QList<QCborMap>> CloudSyncService::getActiveDevices()
{
    const std::optional<QString> user = d->userId();
    if (!user)
        co_return {};
    TableQuery query{kDevicesTable};
    query.eq(u"user_id"_s, *user).eq(u"revoked"_s, u"false"_s);
    query.order = u"last_login.desc.nullslast"_s;
    const BackendResult result = co_await d->deps.backend->select(query);
    if (!result.ok) {
        logLine(u"CloudSync getActiveDevices Error: "_s + result.error);
        co_return {};
    }
    QList<QCborMap> rows;
    for (const QCborValue &v : result.data.toArray())
        rows.append(v.toMap());
    co_return rows;
}

QCoro::Task<void> CloudSyncService::removeDevice(QString deviceId)
{
    if (!d->userId())
        co_return;
    QCborMap params;
    params.insert(u"p_device_id"_s, deviceId);
    const BackendResult result = co_await d->deps.backend->rpc(u"revoke_device"_s, params);
    if (result.ok)
        logLine(u"CloudSync: Device revoked (soft): "_s + deviceId);
    else
        logLine(u"CloudSync removeDevice Error: "_s + result.error);
}

QCoro::Task<bool> CloudSyncService::deleteAccount()
{
    BackendClient *backend = d->deps.backend;
    if (!backend || !backend->currentSession())
        co_return false;
    try {
        const BackendResult result = co_await backend->invokeFunction(u"delete-account"_s);
        if (result.ok && result.status == 200)
            co_return true;
        logLine(u"CloudSync: Hesap silme başarısız ("_s + QString::number(result.status) + u"): "_s +
                (result.data.isUndefined() ? result.error : result.data.toDiagnosticNotation()));
    } catch (const std::exception &e) {
        logLine(u"CloudSync deleteAccount Error: "_s + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<void> CloudSyncService::unregisterCurrentDevice()
{
    const std::optional<QString> user = d->userId();
    if (user && d->deps.deviceId) {
        const std::optional<QString> id = co_await d->deps.deviceId();
        if (id) {
            TableQuery match{kDevicesTable};
            match.eq(u"user_id"_s, *user).eq(u"device_id"_s, *id);
            const BackendResult result = co_await d->deps.backend->remove(match);
            if (result.ok)
                logLine(u"CloudSync: Cihaz kaydı silindi (çıkış)."_s);
            else
                logLine(u"CloudSync unregisterCurrentDevice Error: "_s + result.error);
        }
    }
    if (const std::shared_ptr<Box> settings = d->box(Storage::Boxes::settings.name))
        co_await settings->deleteKey(Storage::Settings::deviceRegisteredOk.name);
}

QCoro::Task<void> CloudSyncService::checkSelfRevokedNow()
{
    if (!d->userId() || !d->deps.deviceId)
        co_return;
    const std::optional<QString> id = co_await d->deps.deviceId();
    if (id)
        co_await d->checkSelfRevokedOnce(*id);
}

QCoro::Task<void> CloudSyncService::Private::checkSelfRevokedOnce(QString deviceId)
{
    const std::optional<QString> user = userId();
    if (!user)
        co_return;
    TableQuery query{kDevicesTable, u"revoked"_s};
    query.eq(u"user_id"_s, *user).eq(u"device_id"_s, deviceId);
    query.limit = 1;
    auto result = std::make_shared<BackendResult>(); // shared with a request that outlives the limit
    const TimeLimitOutcome outcome = co_await runWithin(
        scheduler(), kRevocationCheckLimitMs,
        [](BackendClient *b, TableQuery q, std::shared_ptr<BackendResult> out) -> QCoro::Task<void> {
            *out = co_await b->select(q);
        }(deps.backend, query, result));
    if (!outcome.finished() || !result->ok) {
        logLine(u"CloudSync _checkSelfRevokedOnce error: "_s + (outcome.finished() ? result->error : outcome.error));
        co_return;
    }
    const QCborArray rows = result->data.toArray();
    if (!rows.isEmpty()) {
        if (rows.first().toMap().value(u"revoked"_s).isTrue()) {
            revokedDeviceId = deviceId;
            co_await remoteSignOut->run(false);
        }
        co_return;
    }
    if (q->selfDeviceRegistered()) {
        logLine(u"CloudSync: Cihaz kaydı sunucuda yok — zorunlu çıkış."_s);
        revokedDeviceId = deviceId;
        co_await remoteSignOut->run(false);
    }
}

QCoro::Task<void> CloudSyncService::onOwnDeviceRowChanged(QCborMap row)
{
    if (!row.value(u"revoked"_s).isTrue())
        co_return;
    d->revokedDeviceId = row.value(u"device_id"_s).toString();
    co_await d->remoteSignOut->run(false);
}

QCoro::Task<void> CloudSyncService::Private::signOutRevokedDevice(QString deviceId)
{
    logLine(u"CloudSync: Bu cihaz uzaktan kaldırıldı — oturum kapatılıyor."_s);
    if (const std::optional<QString> user = userId()) {
        TableQuery match{kDevicesTable};
        match.eq(u"user_id"_s, *user).eq(u"device_id"_s, deviceId);
        co_await deps.backend->remove(match); // a failure here does not stop the sign-out
    }
    if (remoteSessionEnded) {
        co_await remoteSessionEnded();
        co_return;
    }
    q->stopRealtime();
    if (deps.backend)
        co_await deps.backend->signOut();
}

void CloudSyncService::setOnRemoteSessionEnded(RemoteSessionEndedHook hook) { d->remoteSessionEnded = std::move(hook); }

const CloudSyncService::RemoteSessionEndedHook &CloudSyncService::onRemoteSessionEnded() const
{
    return d->remoteSessionEnded;
}
