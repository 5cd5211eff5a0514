#pragma once

#include "storage/cloud_sync_trigger.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

// The texts and choices both settings screens compute from plain values: the playlist
// refresh intervals, the cloud-sync status and the account label rules, and which entries
// the account area shows in each account state.
namespace SettingsRules {

// The automatic playlist refresh intervals offered, in hours, in the order shown.
const QList<int> &updateIntervalChoices();
// The label of an interval: the choice's own for a listed value, else "Refresh Every <n> Hours".
QString updateIntervalLabel(qint64 hours);

// The last cloud sync at `nowMs`: "Not synced yet" for no stamp (below 1), else how long ago
// ("d.M.yyyy HH:mm" in `zone` from one day on).
QString cloudSyncStatusText(qint64 lastSyncMs, qint64 nowMs,
                            const QTimeZone &zone = QTimeZone::systemTimeZone());

// What a sync now tells the user, from what its push and its pull achieved: synced only when
// both went through; asked to sign in when nobody is signed in; else failed.
enum class SyncNowResult { synced, signInNeeded, failed };
SyncNowResult syncNowResult(SyncOutcome push, SyncOutcome pull);

// Who the desktop account card names: the e-mail, else "User"; nobody while signed out.
QString accountLabel(bool signedIn, const QString &email);
// Who the TV account pane names: the full name, else the e-mail, else "User".
QString displayName(bool signedIn, const QString &fullName, const QString &email);

// The account area's state that decides its entries.
struct AccountState {
    bool tvMode = false;
    bool backendConfigured = true;
    bool signedIn = false;
    bool hasPassword = true;
    bool operator==(const AccountState &) const = default;
};

// The entries the account area shows, in screen order, by name: "signInForm",
// "signedInCard", "accountsNotSetUp", "changePassword", "setPassword", "forgotPassword",
// "manageProfiles", "managePlaylists", "deviceCode", "playlistAnalyzer", "sendFeedback",
// "deviceManagement", "linkedAccounts", "signOut", "deleteAccount", "clearLocalData",
// "cloudSync", "playlistUpdates".
QStringList accountEntries(const AccountState &state);

} // namespace SettingsRules
