#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Synchronisation of the local boxes with the signed-in user's cloud rows.
class CloudSyncService {
public:
    // True for the settings keys that belong to this device alone: they never synchronise,
    // never go into a backup and a restored backup never overwrites them.
    static bool isDeviceLocalSettingsKey(const QString &key);

    // Sends the synchronised entries changed since the last push. Writers of synchronised
    // data start it after a change and ignore its failure. There is no account service
    // yet, so no user is ever signed in and it completes at once.
    static QCoro::Task<void> pushToCloud();
    // Applies the signed-in user's rows changed since the last pull (all rows when `full`);
    // without a signed-in user it does nothing.
    static QCoro::Task<void> pullFromCloud(bool full = false);
};
