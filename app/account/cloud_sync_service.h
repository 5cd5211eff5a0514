#pragma once

#include "platform/net/realtime_frames.h"
#include "storage/cloud_sync_trigger.h"

#include <QCborMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class BackendClient;
class BoxStore;
class RealtimeClient;
class Clock;
class Scheduler;


enum class DeviceRegisterResult { ok, failed };

// Synchronisation of the ten synchronised boxes with the signed-in user's rows of
// `sync_data`: push of local changes, pull of other devices' changes, their realtime
// apply, and the registry of the account's devices. Every operation catches its own
// errors and reports through the log. Pushes, pulls, realtime applies, the sign-out
// clean-up and local restores run one at a time under one lock.
//
// Crash order: bookkeeping in `sync_meta` never reaches the disk before the data it
// describes. A push makes the boxes it read durable before it sends; an apply makes the
// value durable before its stamp and hash; a local value whose hash differs from the one
// last sent or applied counts as a pending change, so a lost local mark cannot let a pull
// overwrite it.
class CloudSyncService : public QObject, public CloudSyncTrigger {
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
public:
    struct Dependencies {
        BackendClient *backend = nullptr;
        const Clock *clock = nullptr;
        Scheduler *scheduler = nullptr;
        // This install's device id (none when it cannot be had) and the computer's name.
        std::function<QCoro::Task<std::optional<QString>>()> deviceId{};
        std::function<QString()> deviceName{};
        // The folder of imported playlist files: a pulled entry may name a file only there.
        std::function<QCoro::Task<QString>()> playlistsFolder{};
        // The realtime channels; none: changes of other devices arrive with pulls only.
        RealtimeClient *realtime = nullptr;
    };

    // Without a backend nobody is ever signed in: pushes and pulls complete at once.
    explicit CloudSyncService(BoxStore &boxes, QObject *parent = nullptr);
    CloudSyncService(BoxStore &boxes, Dependencies dependencies, QObject *parent = nullptr);
    ~CloudSyncService() override;

    // True for the settings keys that belong to this device alone: they never synchronise,
    // never go into a backup and a restored backup never overwrites them.
    static bool isDeviceLocalSettingsKey(const QString &key);

    // Sends the synchronised entries changed since the last push. A call while a push runs
    // joins it and asks for one more push afterwards, and tells what the push it joined
    // achieved. Never throws.
    QCoro::Task<SyncOutcome> pushToCloud() override;
    // Applies the signed-in user's rows changed since the last pull (all rows when `full`).
    QCoro::Task<SyncOutcome> pullFromCloud(bool full = false) override;
    // The pull the first-sync gate waits for: the running full pull of a fresh sign-in when
    // there is one, else an incremental pull.
    QCoro::Task<void> pullForFirstGate();
    // Sign-in: full pull, push, realtime.
    QCoro::Task<void> syncOnLogin();
    // Push, then an incremental pull (the network came back, or the user asked).
    QCoro::Task<void> syncAutomatically();
    // Final push (at most 10 s) and the local clean-up at sign-out.
    QCoro::Task<void> onLogout();

    bool isSyncing() const;
    // True while local changes of synchronised entries wait for a push (a push failed, or
    // none ran since they were made).
    bool hasUnpushedChanges() const;

    // Box watchers that push 2 s after the last change of a synchronised entry.
    void startAutoPush();
    void stopAutoPush();
    bool isAutoPushOn() const;

    // Starts automatic push, the revocation watch and the realtime channel of the signed-in
    // user when none runs; `stopRealtime` ends them.
    void startRealtime();
    void stopRealtime();
    // One change event of the user's `sync_data` channel, applied under the sync lock.
    QCoro::Task<void> applyRealtimeChange(RealtimeChange change);
    // The realtime channel came back after a loss, or a join was refused: events sent
    // meanwhile are gone, so an incremental pull fetches them.
    void onRealtimeResumed();

    // Runs `action` under the sync lock that also serialises pulls, pushes and realtime
    // applies, with pushes held back while it runs; raises what the action raises. Backups
    // take their snapshot and replace boxes inside it.
    QCoro::Task<void> withLocalRestore(std::function<QCoro::Task<void>()> action);
    bool isLocalRestoreRunning() const;
    // After a restore: forgets the per-key sync bookkeeping of `sync_meta` (keys beginning
    // with "ts::", "et::" or "local::" and the last pull time; "h::" keys stay) and the
    // full-scan note, so that the next push compares every synchronised box anew.
    QCoro::Task<void> onBackupImported();
    bool fullScanDone() const;

    // Deletes the signed-in user's hosted account through the `delete-account` function:
    // true only when the backend confirmed it (status 200). Without a session, false.
    QCoro::Task<bool> deleteAccount();

    // Device registry.
    QCoro::Task<DeviceRegisterResult> registerCurrentDevice();
    // True exactly when the settings key `device_registered_ok` holds true.
    bool selfDeviceRegistered() const;
    QCoro::Task<QList<QCborMap>> getActiveDevices();
    QCoro::Task<void> removeDevice(QString deviceId);
    QCoro::Task<void> unregisterCurrentDevice();
    // Asks the backend whether this device was signed out from elsewhere and ends the
    // session when it was. Only with a session; never throws.
    QCoro::Task<void> checkSelfRevokedNow();
    // An update event of this device's registry row.
    QCoro::Task<void> onOwnDeviceRowChanged(QCborMap row);

    // Called once this device was found signed out from elsewhere and its device row is
    // gone; start-up points it at the handler that signs out and returns to the auth gate.
    using RemoteSessionEndedHook = std::function<QCoro::Task<void>()>;
    void setOnRemoteSessionEnded(RemoteSessionEndedHook hook);
    const RemoteSessionEndedHook &onRemoteSessionEnded() const;

    // The users whose first-sync gate pull ran in this run: their later gates open at once.
    QSet<QString> &firstPullDoneUsers();

Q_SIGNALS:
    void isSyncingChanged();
    // The name of a synchronised box that a pull or a realtime event changed. A pull announces
    // each box it changed when it is through. Realtime changes of a box are announced once no
    // further one has come for 3 ms (while events wait to be staged, none counts as quiet),
    // so a burst is announced once; a stream that never pauses, every 250 ms.
    void remoteChanges(const QString &box);

public:
    struct Private;

private:
    std::unique_ptr<Private> d;
};
