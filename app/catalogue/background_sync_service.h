#pragma once

#include "metadata/tmdb_models.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class Scheduler;
class SmartNameMatcher;

// Makes sure the titles a user downloaded or marked as favourite have a TMDB record in
// `tmdb_cache` (under the item key) and their poster, backdrop and logo in the image cache,
// so the offline screens show artwork. One pass after every catalogue boot; a pass already
// running makes `start` do nothing. The pass shares the UI thread: it checks cached entries
// in slices of a couple of milliseconds and yields between them, and it paces new matches.
// A pass after a restart matches only what is neither stored nor remembered as a miss.
class BackgroundSyncService {
public:
    static constexpr qint64 kPaceMs = 300;
    static constexpr qint64 kSliceBudgetUs = 2'000; // well inside the 4 ms a frame can spare

    struct Dependencies {
        // Opens a box by name (the protected store's when there is one).
        std::function<QCoro::Task<std::shared_ptr<Box>>(QString name)> openBox;
        SmartNameMatcher *matcher = nullptr;
        // Keeps the picture of `url` in the image cache unless it is there; not awaited.
        std::function<void(const QString &url)> keepPicture;
        Scheduler *scheduler = nullptr;
        QString imageBase; // the default image address, ".../t/p/"
        qint64 paceMs = kPaceMs;
        // Microseconds of real time, for the slices; a monotonic timer's when unset.
        std::function<qint64()> elapsedUs;
    };
    explicit BackgroundSyncService(Dependencies dependencies);
    ~BackgroundSyncService();

    // Starts a pass right after the caller's current work, unless one is running.
    void start();
    bool isRunning() const { return m_running; }

    // "tv" for a name with a season or episode marker or the word "bölüm" or "episode";
    // else "movie".
    static QString kindOfDownload(const QString &name);

    // Called at the end of every pass (tests and the benchmark wait for it).
    std::function<void()> onPassEnd;
    int passCount() const { return m_passes; }
    int matchCount() const { return m_matches; }         // matches asked for, all passes
    qint64 longestSliceUs() const { return m_longestSliceUs; } // the longest run without yielding

private:
    QCoro::Task<void> pass();
    QCoro::Task<void> yieldWhenDue();
    void restartSlice();

    Dependencies m_deps;
    bool m_running = false;
    int m_passes = 0;
    int m_matches = 0;
    qint64 m_sliceStartUs = 0;
    qint64 m_longestSliceUs = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
