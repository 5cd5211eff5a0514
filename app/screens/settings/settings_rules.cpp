/*
 * Turns plain values into the labels, outcomes and entry names the settings screens show. The
 * functions keep no state and do not call one another: times, zone and account flags come in as
 * arguments, and texts are looked up through l10n() during the call.
 */
#include "screens/settings/settings_rules.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/relative_time.h"

using namespace Qt::StringLiterals;

namespace SettingsRules {

const QList<int> &updateIntervalChoices()
{
    // Built at the first call and shared after that, so the returned reference stays valid while
    // the program runs.
    static const QList<int> choices{0, 6, 24, 72, 144, 168, 360, 720};
    return choices;
}

QString updateIntervalLabel(qint64 hours)
{
    const AppLocalizations &t = l10n();
    switch (hours) {
    case 0: return t.refreshOnEveryLaunch();
    case 6: return t.refreshEvery6Hours();
    case 24: return t.refreshDaily();
    case 72: return t.refreshEvery3Days72h();
    case 144: return t.refreshEvery6Days();
    case 168: return t.refreshEvery7Days();
    case 360: return t.refreshEvery15Days();
    case 720: return t.refreshOnceAMonth();
    // A stored interval outside the list still gets a label: 48 gives the every-N-hours text with
    // 48 in it.
    default: return t.refreshEveryNHours(int(hours));
    }
}

QString cloudSyncStatusText(qint64 lastSyncMs, qint64 nowMs, const QTimeZone &zone)
{
    // Zero and negative stamps both count as no sync; 1 is the smallest value treated as a time.
    if (lastSyncMs < 1)
        return l10n().notSyncedYet();
    return RelativeTime::ageText(lastSyncMs, nowMs, RelativeTime::OlderForm::dottedDate, zone);
}

SyncNowResult syncNowResult(SyncOutcome push, SyncOutcome pull)
{
    if (push == SyncOutcome::done && pull == SyncOutcome::done)
        return SyncNowResult::synced;
    // Tested before the sign-in answer, so a failure on one side wins over a missing sign-in on
    // the other.
    if (push == SyncOutcome::failed || pull == SyncOutcome::failed)
        return SyncNowResult::failed;
    // Reached when neither side failed but at least one was not done, such as a done push with a
    // signed-out pull.
    return SyncNowResult::signInNeeded;
}

QString accountLabel(bool signedIn, const QString &email)
{
    if (!signedIn)
        return {};
    return email.isEmpty() ? l10n().user() : email;
}

QString displayName(bool signedIn, const QString &fullName, const QString &email)
{
    if (!signedIn)
        return {};
    if (!fullName.isEmpty())
        return fullName;
    return email.isEmpty() ? l10n().user() : email;
}

QStringList accountEntries(const AccountState &state)
{
    // Nobody can be signed in where no backend is set up.
    const bool signedIn = state.signedIn && state.backendConfigured;
    QStringList entries;
    if (state.tvMode) {
        if (signedIn) {
            entries << u"signedInCard"_s << u"changePassword"_s << u"linkedAccounts"_s << u"sendFeedback"_s
                    << u"deviceManagement"_s << u"manageProfiles"_s << u"signOut"_s << u"deleteAccount"_s;
        } else {
            entries << (state.backendConfigured ? u"signInForm"_s : u"accountsNotSetUp"_s) << u"manageProfiles"_s
                    << u"clearLocalData"_s;
        }
        // The TV list is complete here, and hasPassword plays no part in it.
        return entries;
    }
    if (signedIn) {
        entries << u"signedInCard"_s << u"signOut"_s;
        // An account without a password can set one, but has nothing to change or recover.
        if (state.hasPassword)
            entries << u"changePassword"_s << u"forgotPassword"_s;
        else
            entries << u"setPassword"_s;
        entries << u"cloudSync"_s << u"playlistUpdates"_s;
    } else {
        entries << (state.backendConfigured ? u"signInForm"_s : u"accountsNotSetUp"_s);
    }
    entries << u"manageProfiles"_s << u"managePlaylists"_s << u"deviceCode"_s << u"playlistAnalyzer"_s
            << u"sendFeedback"_s;
    // The device registry lives on the backend.
    if (state.backendConfigured)
        entries << u"deviceManagement"_s;
    if (signedIn)
        entries << u"linkedAccounts"_s << u"deleteAccount"_s;
    else
        entries << u"clearLocalData"_s;
    return entries;
}

} // namespace SettingsRules
