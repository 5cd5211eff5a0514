#pragma once

#include "platform/async/async_mutex.h"
#include "storage/cloud_sync_trigger.h"

#include <QSet>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class BoxStore;

// Synchronisation of the local boxes with the signed-in user's cloud rows.
class CloudSyncService : public CloudSyncTrigger {
public:
    // True for the settings keys that belong to this device alone: they never synchronise,
    // never go into a backup and a restored backup never overwrites them.
    static bool isDeviceLocalSettingsKey(const QString &key);

    // Sends the synchronised entries changed since the last push. Writers of synchronised
    // data start it after a change and ignore its failure. There is no account service
    // yet, so no user is ever signed in and it completes at once.
    QCoro::Task<void> pushToCloud() override;
    // Applies the signed-in user's rows changed since the last pull (all rows when `full`);
    // without a signed-in user it does nothing.
    QCoro::Task<void> pullFromCloud(bool full = false) override;
    // The pull the first-sync gate waits for: the running full pull of a fresh sign-in when
    // there is one, else a regular pull. Fails when the pull fails.
    QCoro::Task<void> pullForFirstGate();
    // Asks the backend whether this device was signed out from elsewhere and ends the
    // session when it was. Only with a session; never throws.
    QCoro::Task<void> checkSelfRevokedNow();
    // Starts automatic push, the revocation watch and the realtime channel of the signed-in
    // user when none runs.
    void startRealtime();

    // Runs `action` under the sync lock that also serialises pulls, pushes and realtime
    // applies, with pushes held back while it runs; raises what the action raises. Backups
    // take their snapshot and replace boxes inside it.
    QCoro::Task<void> withLocalRestore(std::function<QCoro::Task<void>()> action);
    bool isLocalRestoreRunning() const { return m_localRestore; }
    // After a restore: forgets the per-key sync bookkeeping of `sync_meta` (keys beginning
    // with "ts::", "et::" or "local::" and the last pull time; "h::" keys stay) and the
    // full-scan note, so that the next push compares every synchronised box anew.
    QCoro::Task<void> onBackupImported();
    bool fullScanDone() const { return m_fullScanDone; }

    // True exactly when the settings key `device_registered_ok` holds true: this device was
    // registered for an account before.
    bool selfDeviceRegistered() const;

    // Called once this device was found signed out from elsewhere and its device row is
    // gone; start-up points it at the handler that signs out and returns to the auth gate.
    using RemoteSessionEndedHook = std::function<QCoro::Task<void>()>;
    void setOnRemoteSessionEnded(RemoteSessionEndedHook hook);
    const RemoteSessionEndedHook &onRemoteSessionEnded() const;

    // The users whose first-sync gate pull ran in this run: their later gates open at once.
    QSet<QString> &firstPullDoneUsers() { return m_firstPullDoneUsers; }

    // Reads the settings from the `settings` box of `boxes` while it is open.
    explicit CloudSyncService(BoxStore &boxes) : m_boxes(boxes) {}

private:
    BoxStore &m_boxes;
    RemoteSessionEndedHook m_remoteSessionEnded;
    QSet<QString> m_firstPullDoneUsers;
    AsyncMutex m_syncLock;
    bool m_localRestore = false;
    bool m_fullScanDone = false;
};
