#pragma once

#include <QString>

// Synchronisation of the local boxes with the signed-in user's cloud rows.
class CloudSyncService {
public:
    // True for the settings keys that belong to this device alone: they never synchronise,
    // never go into a backup and a restored backup never overwrites them.
    static bool isDeviceLocalSettingsKey(const QString &key);
};
