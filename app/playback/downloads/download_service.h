#pragma once

#include "guide/recording_plan.h"
#include "playback/downloads/download_item.h"
#include "playback/downloads/download_manager.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class HttpClient;
class Scheduler;

// Downloads of movies and episodes for offline viewing and live recordings, one instance per
// running application. Mirrors the states of our DownloadManager into box `downloads`,
// publishes them as `items`, and runs recordings on the manager's worker. It is the only
// writer of box `downloads`.
class DownloadService : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<Box> downloads; // box `downloads`, open
        std::shared_ptr<Box> plans;     // box `recording_plans`, open; none: no plans
        Scheduler *scheduler = nullptr; // progress throttles and recording time limits
        HttpClient *http = nullptr;     // HEAD requests of `getContentLength`
        QString downloadsFolder;        // downloaded files, directly inside
        QString recordingsFolder;       // recorded files, directly inside
        QString taskDatabasePath;       // the manager's task table
        QByteArray taskUrlKey;          // seals the URLs in it; none: kept plain
        // The manager's free-space probe; none: the file system's.
        std::function<qint64(const QString &folder)> freeBytes;
        // Rebuilds a stored Xtream Codes URL with the current account (its password changes);
        // none: URLs are fetched as stored.
        std::function<QString(const QString &url)> freshenUrl;
        // Shows the completion notice of the record `key` named `name`; none: no notice.
        std::function<void(const QString &key, const QString &name)> notifyCompleted;
    };

    // Why a download or recording could not start or stopped early, for the user.
    struct Notice {
        QString id;
        DownloadStopReason reason = DownloadStopReason::none;
        qint64 freeBytes = -1;
        bool operator==(const Notice &) const = default;
    };

    static constexpr qint64 kDefaultRecordingMaxBytes = 4'294'967'296LL;
    static constexpr qint64 kDefaultRecordingMaxDurationMs = 4LL * 3600 * 1000;
    static constexpr qint64 kRecordingMaxDurationMs = 12LL * 3600 * 1000;
    static constexpr qint64 kDownloadProgressEveryMs = 500;
    static constexpr qint64 kRecordingProgressEveryMs = 1000;
    static constexpr qint64 kPlanCheckEveryMs = 10'000;

    explicit DownloadService(Dependencies dependencies, QObject *parent = nullptr);
    ~DownloadService() override;

    // Once per process: reads the records, settles what the last run left (recordings,
    // transfers the manager no longer knows), starts the manager. Later calls return at once.
    QCoro::Task<void> init();

    QCoro::Task<void> startDownload(QString id, QString name, QString url, QString logo);
    QCoro::Task<void> pauseDownload(QString id);
    // Removes a download or a recording: stops it, deletes its file (only a file directly
    // inside our folders, never through a link) and its record.
    QCoro::Task<void> removeDownload(QString key);
    // The length a HEAD request announces: one plain Content-Length, else none.
    QCoro::Task<std::optional<qint64>> getContentLength(QString url);
    QCoro::Task<void> removeAllForSignOut();

    bool isRecording(const QString &id) const;
    // True when the recording began; false while another one runs or starts, for limits out
    // of range, or when the disk has less than the start reserve free.
    QCoro::Task<bool> startRecording(QString id, QString name, QString logo, QString url,
                                     qint64 maxBytes = kDefaultRecordingMaxBytes,
                                     qint64 maxDurationMs = kDefaultRecordingMaxDurationMs);
    // Asks the recording of `id` to stop; it ends through the manager.
    QCoro::Task<void> stopRecording(QString id);

    // Stores a valid plan that overlaps no "scheduled" or "recording" one and whose id is new,
    // then checks the plans at once.
    QCoro::Task<bool> scheduleRecording(RecordingPlan plan);
    // Stops the plan's recording (its record stays) and forgets the plan.
    QCoro::Task<void> cancelPlan(QString id);
    // Starts due plans, marks missed ones and settles those whose recording ended. Runs every
    // 10 s once started; awaitable for tests.
    QCoro::Task<void> checkPlans();

    const QList<DownloadItem> &items() const { return m_items; }
    const QList<RecordingPlan> &plans() const { return m_plans; }
    DownloadManager &manager() const;

signals:
    void itemsChanged();
    void plansChanged();
    // A download or recording could not start, or stopped, for want of space or a write.
    void noticed(const DownloadService::Notice &notice);

private:
    struct ActiveRecording {
        QString key;
        QString filePath;
        qint64 bytesWritten = 0;
        quint64 durationTimer = 0;
        qint64 lastProgressMs = -1;
        bool removed = false; // its record went: nothing is written back, the file goes
    };

    void loadDownloads();
    void loadPlans();
    void startPlanTimer();
    QCoro::Task<void> storePlan(const RecordingPlan &plan, const QString &status);
    std::optional<QCborMap> storedMap(const QString &key) const;
    QCoro::Task<void> store(const QString &key, const QCborMap &map);
    QCoro::Task<void> updateStatus(const QString &key, const QString &status, double progress,
                                   std::optional<QString> name = {}, std::optional<QString> url = {},
                                   std::optional<QString> logo = {}, std::optional<QString> path = {});
    double currentProgress(const QString &key) const;
    QCoro::Task<void> reconcile();
    QCoro::Task<void> settleLeftRecordings();
    void onStatus(const QString &id, DownloadManager::Status status);
    void onProgress(const QString &id, double progress, qint64 expectedSize);
    void onRecordingProgress(const QString &key, qint64 bytes);
    void onRecordingEnded(const QString &key, qint64 bytes, DownloadManager::RecordingEnd end,
                          DownloadStopReason reason, qint64 freeBytes);
    QString downloadPathFor(const QString &id, const QString &url) const;
    bool deleteOwnFile(const QString &path) const;
    QString fetchUrl(const QString &url) const;

    Dependencies m_deps;
    std::unique_ptr<DownloadManager> m_manager;
    QList<DownloadItem> m_items;
    QList<RecordingPlan> m_plans;
    quint64 m_planTimer = 0;
    bool m_planCheckRunning = false;
    QHash<QString, ActiveRecording> m_recordings;
    QHash<QString, qint64> m_lastProgressWriteMs;
    bool m_initialised = false;
    bool m_recordingStarting = false;
    bool m_signedOut = false;
};

Q_DECLARE_METATYPE(DownloadService::Notice)
