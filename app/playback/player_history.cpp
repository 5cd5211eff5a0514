/*
 * Turns watching into stored records: time stamp, item description, resume position and duration,
 * all under one profile-scoped key per item. `writeAtOpen` stamps an item when it opens; `save`
 * later writes its position, lets `pruneIfNeeded` trim the profile, then either refreshes the
 * watch-next entry or, once the item is finished, removes it and prepares the following episode.
 * Writes are started and not awaited, so reads later in the same call rely on the boxes changing
 * in memory at once. Exceptions are logged or swallowed here, so playback goes on without its
 * history.
 */
#include "playback/player_history.h"

#include "catalogue/channel.h"
#include "catalogue/history_key.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "playback/watch_next_service.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {
// A double loses its fraction (12.9 gives 12). A value that is no number gives 0, which pruning
// sorts as the oldest stamp.
qint64 integerOf(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return qint64(value.toDouble());
    return 0;
}

// Box writes change memory at once; their disk writes finish in the background.
void write(QCoro::Task<void> task)
{
    startDetached(std::move(task), u"Player: _saveProgress hatası: "_s);
}

// The callable, item and entry are taken by value because the coroutine may suspend in the poster
// lookup after the caller's references are gone. `watchNext` is a plain pointer and has to outlive
// the task.
QCoro::Task<void> upsertWatchNext(WatchNextService *watchNext,
                                  std::function<QCoro::Task<QString>(const M3UChannel &)> posterOf,
                                  M3UChannel item, WatchNextService::Entry entry)
{
    if (!watchNext)
        co_return;
    if (posterOf)
        entry.posterUrl = co_await posterOf(item);
    co_await watchNext->upsert(std::move(entry));
}

// `push` is held by value so that the callable and its captures stay alive while the push is
// suspended.
QCoro::Task<void> pushIgnoringFailure(std::function<QCoro::Task<void>()> push)
{
    try {
        co_await push();
    } catch (const std::exception &) {
        // A failed push is retried by the next save.
    }
}
} // namespace

struct PlayerHistory::Private {
    Services services;
    // Key of the last `writeAtOpen`. The profile is part of it, so the same item opened under
    // another profile is written again.
    QString lastHistoryKey;

    qint64 now() const { return services.clock ? services.clock->epochMs() : Clock::system().epochMs(); }
};

bool PlayerHistory::isFinished(bool seriesEpisode, qint64 positionMs, qint64 durationMs)
{
    // A duration of 0 means unknown, and an item of unknown length cannot be finished.
    if (durationMs < 1)
        return false;
    // An episode of 1,800,000 ms is finished from 1,740,000 on, where exactly 60,000 remain; a
    // position beyond the duration counts too.
    if (seriesEpisode)
        return durationMs - positionMs <= kEpisodeFinishedLeftMs;
    // Whole-number arithmetic: 95 % of the duration exactly counts as finished.
    return positionMs * 100 >= durationMs * qint64(kFinishedShare * 100);
}

PlayerHistory::PlayerHistory(Services services)
    : d(std::make_unique<Private>())
{
    d->services = std::move(services);
}

PlayerHistory::~PlayerHistory() = default;

void PlayerHistory::writeAtOpen(const M3UChannel &item, const QString &profileId)
{
    try {
        const QString key = HistoryKey::of(profileId, item.url());
        if (key == d->lastHistoryKey)
            return;
        d->lastHistoryKey = key;
        const Boxes &boxes = d->services.boxes;
        if (!boxes.historyTs || !boxes.historyMeta)
            return;
        const QCborMap stored = HistoryKey::storedItem(item);
        write(boxes.historyTs->put(key, d->now()));
        write(boxes.historyMeta->put(key, stored));
        if (item.type() == StreamType::live && boxes.settings)
            write(boxes.settings->put(Storage::Settings::lastLiveChannel.name,
                                      QString::fromUtf8(QJsonDocument(stored.toJsonObject()).toJson(QJsonDocument::Compact))));
    } catch (const std::exception &) {
        // History at open never stops playback.
    }
}

void PlayerHistory::save(const QList<M3UChannel> &items, qsizetype index, const QString &profileId, qint64 positionMs,
                         qint64 durationMs, bool firstFrameShown)
{
    // An empty list or a stale index ends here, before `items[index]` would read out of range.
    if (index < 0 || index >= items.size())
        return;
    const M3UChannel &item = items[index];
    if (item.type() == StreamType::live)
        return;
    if (!firstFrameShown || positionMs < 1)
        return;
    try {
        const Boxes &boxes = d->services.boxes;
        if (!boxes.history || !boxes.historyMeta || !boxes.historyTs || !boxes.durations)
            return;
        const QString key = HistoryKey::of(profileId, item.url());
        // One reading serves both stamps below, so the next episode lands exactly 100 ms after
        // this one.
        const qint64 now = d->now();
        write(boxes.history->put(key, positionMs));
        write(boxes.historyMeta->put(key, HistoryKey::storedItem(item)));
        write(boxes.historyTs->put(key, now));
        // An unknown duration leaves the one stored earlier in place.
        if (durationMs >= 1)
            write(boxes.durations->put(key, durationMs));
        // Runs after the puts, so the scan already counts this item and sees its fresh stamp.
        pruneIfNeeded(profileId);

        const bool episode = item.type() == StreamType::series;
        if (!isFinished(episode, positionMs, durationMs)) {
            startDetached(upsertWatchNext(d->services.watchNext, d->services.posterOf, item, {key, item.name(), {}, positionMs, durationMs}),
                          u"Player: _saveProgress hatası: "_s);
        } else {
            if (d->services.watchNext)
                startDetached(d->services.watchNext->remove(key), u"Player: _saveProgress hatası: "_s);
            if (episode && index + 1 < items.size()) {
                const M3UChannel &next = items[index + 1];
                const QString nextKey = HistoryKey::of(profileId, next.url());
                // The next episode becomes the newest entry; a record it already has keeps
                // its resume position and duration.
                if (!boxes.historyMeta->contains(nextKey) && !boxes.history->contains(nextKey)) {
                    write(boxes.historyMeta->put(nextKey, HistoryKey::storedItem(next)));
                    write(boxes.historyTs->put(nextKey, now + kNextEpisodeStampAheadMs));
                    write(boxes.history->put(nextKey, 0));
                    // The finished episode's length stands in for the next one until a save of
                    // that episode stores its own.
                    if (durationMs >= 1)
                        write(boxes.durations->put(nextKey, durationMs));
                } else {
                    write(boxes.historyTs->put(nextKey, now + kNextEpisodeStampAheadMs));
                }
                // Reads back either the value just put or the duration the existing record had.
                const qint64 nextDuration = integerOf(boxes.durations->get(nextKey));
                startDetached(upsertWatchNext(d->services.watchNext, d->services.posterOf, next, {nextKey, next.name(), {}, 0, nextDuration}),
                              u"Player: _saveProgress hatası: "_s);
            }
        }
        if (d->services.pushToCloud)
            startDetached(pushIgnoringFailure(d->services.pushToCloud), u"Player: _saveProgress hatası: "_s);
    } catch (const std::exception &error) {
        logLine(u"Player: _saveProgress hatası: "_s + QString::fromUtf8(error.what()));
    }
}

void PlayerHistory::pruneIfNeeded(const QString &profileId)
{
    const qint64 now = d->now();
    PruneClock *pruneClock = d->services.pruneClock;
    // The time is taken before the scan, so a scan that fails or finds too little also waits out
    // the minute. Without a shared clock each call scans.
    if (pruneClock) {
        if (now - pruneClock->lastPruneMs < kPruneIntervalMs)
            return;
        pruneClock->lastPruneMs = now;
    }
    try {
        const Boxes &boxes = d->services.boxes;
        // The underscore keeps profile `a` from matching the keys of profile `ab`.
        const QString prefix = profileId + u'_';
        QList<std::pair<qint64, QString>> entries;
        for (const QString &key : boxes.historyMeta->keys()) {
            if (key.startsWith(prefix))
                entries.append({integerOf(boxes.historyTs->get(key)), key});
        }
        if (entries.size() <= kPruneAbove)
            return;
        // Oldest first; entries without a time count as the oldest.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList doomed;
        // With 301 entries the oldest 51 go and 250 stay; the gap up to 300 saves a deletion on
        // each new item.
        const qsizetype count = entries.size() - kPruneKeep;
        for (qsizetype i = 0; i < count; ++i)
            doomed.append(entries[i].second);
        // The same keys leave all four boxes, so no position or duration remains without its
        // description.
        for (const std::shared_ptr<Box> &box : {boxes.historyMeta, boxes.history, boxes.historyTs, boxes.durations})
            startDetached(box->deleteAll(doomed), u"Player: geçmiş budama hatası: "_s);
        logLine(u"Player: izleme geçmişi budandı (%1 eski kayıt)"_s.arg(count));
    } catch (const std::exception &error) {
        logLine(u"Player: geçmiş budama hatası: "_s + QString::fromUtf8(error.what()));
    }
}
