#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Box;
class Clock;
class M3UChannel;
class WatchNextService;

// What the player writes about watching: when an item was last watched and what it was
// (`history_ts`, `history_meta`), where to resume it (`history`), how long it is
// (`durations`), the last live channel, whether it is finished, the pre-written next
// episode, and the cap on history entries per profile. One per player session; every
// record is keyed by the profile-scoped item key of the item's playlist URL.
class PlayerHistory {
public:
    static constexpr qint64 kLiveHistoryDelayMs = 1'500;
    static constexpr double kFinishedShare = 0.95;          // items other than episodes
    static constexpr qint64 kEpisodeFinishedLeftMs = 60'000; // series episodes
    static constexpr int kPruneAbove = 300;
    static constexpr int kPruneKeep = 250;
    static constexpr qint64 kPruneIntervalMs = 60'000;
    static constexpr qint64 kNextEpisodeStampAheadMs = 100;

    // The time of the last prune scan, for the whole process: the application context
    // keeps one and hands it to every session.
    struct PruneClock {
        qint64 lastPruneMs = 0;
    };

    struct Boxes {
        std::shared_ptr<Box> history;
        std::shared_ptr<Box> historyMeta;
        std::shared_ptr<Box> historyTs;
        std::shared_ptr<Box> durations;
        std::shared_ptr<Box> settings; // `last_live_channel`; may be null
    };

    struct Services {
        Boxes boxes;
        const Clock *clock = nullptr;
        PruneClock *pruneClock = nullptr;
        // The cloud push after a save; its failure is ignored.
        std::function<QCoro::Task<void>()> pushToCloud;
        // The poster lookup that warms the artwork cache for a watch-next entry; none: none.
        std::function<QCoro::Task<QString>(const M3UChannel &item)> posterOf;
        // The platform's watch-next row; none: nothing is published.
        WatchNextService *watchNext = nullptr;
    };

    // Finished: the duration is known and, for a series episode, at most 60,000 ms remain,
    // for anything else at least 95 % was watched.
    static bool isFinished(bool seriesEpisode, qint64 positionMs, qint64 durationMs);

    explicit PlayerHistory(Services services);
    ~PlayerHistory();

    // History at open: stamps the item and stores it, a live one also as the last live
    // channel. Reopens of the item written last (reconnects, retries) write nothing.
    void writeAtOpen(const M3UChannel &item, const QString &profileId);

    // The save of a playing item at `positionMs` of `durationMs`. Writes nothing for a live
    // item, before the first frame or at position 0. A finished episode that is not the last
    // of `items` pre-writes the next one as the newest entry.
    void save(const QList<M3UChannel> &items, qsizetype index, const QString &profileId, qint64 positionMs,
              qint64 durationMs, bool firstFrameShown);

    // Deletes the oldest entries of `profileId` beyond the newest 250 once it has more than
    // 300; scans at most once a minute in the whole process.
    void pruneIfNeeded(const QString &profileId);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
