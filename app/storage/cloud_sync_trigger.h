#pragma once

#include <qcoro/qcorotask.h>

// What the writers of synchronised data below the account (profiles and their lists) need
// from cloud sync: to send their change and to fetch the other devices'. The account's
// CloudSyncService is the one implementation; these writers hold this side of it so that
// they never depend on the account.
class CloudSyncTrigger {
public:
    // Sends the synchronised entries changed since the last push.
    virtual QCoro::Task<void> pushToCloud() = 0;
    // Applies the signed-in user's rows changed since the last pull (all rows when `full`).
    virtual QCoro::Task<void> pullFromCloud(bool full = false) = 0;

protected:
    ~CloudSyncTrigger() = default;
};
