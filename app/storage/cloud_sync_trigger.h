#pragma once

#include <qcoro/qcorotask.h>

// What one push or pull achieved: everything went through, nobody is signed in (nothing to
// do), or it failed (no network, a refusal, a restore holding pushes back).
enum class SyncOutcome { done, notSignedIn, failed };

// For callers that only need the step to have run.
inline QCoro::Task<void> ignoreOutcome(QCoro::Task<SyncOutcome> task)
{
    co_await std::move(task);
}

// What the writers of synchronised data below the account (profiles and their lists) need
// from cloud sync: to send their change and to fetch the other devices'. The account's
// CloudSyncService is the one implementation; these writers hold this side of it so that
// they never depend on the account.
class CloudSyncTrigger {
public:
    // Sends the synchronised entries changed since the last push.
    virtual QCoro::Task<SyncOutcome> pushToCloud() = 0;
    // Applies the signed-in user's rows changed since the last pull (all rows when `full`).
    virtual QCoro::Task<SyncOutcome> pullFromCloud(bool full = false) = 0;

protected:
    ~CloudSyncTrigger() = default;
};
