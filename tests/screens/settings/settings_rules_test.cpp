/*
 * Checks the settings rules through tables of inputs and expected results: sync status text,
 * update intervals, account names, visible account entries and the outcome of a manual sync. The
 * rules are plain functions that take their state as arguments, the clock and time zone included,
 * so no case needs a screen or an account. Some expectations come from l10n() and others are
 * English literals, so English must be the language in force.
 */
#include "screens/settings/settings_rules.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QTimeZone kIstanbul(QByteArrayLiteral("Europe/Istanbul")); // UTC+3 all year

// Turns a wall-clock time in Istanbul into milliseconds since the epoch: 09:07 on 6 March 2025 is
// 06:07 UTC.
qint64 at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), kIstanbul).toMSecsSinceEpoch();
}
} // namespace

TEST(SettingsRulesTest, CloudSyncStatusOnAFixedClockAndZone)
{
    // Without this zone in the system's time zone data every stamp below would be meaningless, so
    // the test stops here.
    ASSERT_TRUE(kIstanbul.isValid());
    const qint64 now = at(2025, 3, 6, 9, 7);
    constexpr qint64 kMinute = 60'000;
    struct Case {
        qint64 stamp;
        QString expected;
    };
    // Zero and negative stamps mean never synced. Age is rounded down, so 23 hours 59 minutes
    // reads as 23 hours. From 24 hours on the text is a date in the given zone, with day and month
    // unpadded: one day before 6 March 09:07 gives "5.3.2025 09:07".
    const Case cases[] = {
        {0, l10n().notSyncedYet()},
        {-5, l10n().notSyncedYet()},
        {now - 30'000, l10n().syncedJustNow()},
        {now + 10 * kMinute, l10n().syncedJustNow()}, // a stamp from a clock ahead of ours
        {now - 59 * kMinute, l10n().minutesAgo(59)},
        {now - (23 * 60 + 59) * kMinute, l10n().hoursAgo(23)},
        {now - 24 * 60 * kMinute, u"5.3.2025 09:07"_s},
        {at(2024, 12, 25, 18, 30), u"25.12.2024 18:30"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsRules::cloudSyncStatusText(c.stamp, now, kIstanbul), c.expected) << c.stamp;
    EXPECT_EQ(l10n().last(SettingsRules::cloudSyncStatusText(now - 30'000, now, kIstanbul)), u"Last: Synced just now"_s);
}

TEST(SettingsRulesTest, IntervalChoicesAndLabels)
{
    EXPECT_EQ(SettingsRules::updateIntervalChoices(), (QList<int>{0, 6, 24, 72, 144, 168, 360, 720}));
    struct Case {
        qint64 hours;
        QString expected;
    };
    // Zero hours means every launch. The last two values, 12 and 1000, are not among the choices
    // but may still be stored, and they get the general wording in hours.
    const Case cases[] = {
        {0, u"Refresh on Every Launch"_s},  {6, u"Refresh Every 6 Hours"_s},
        {24, u"Refresh Daily"_s},           {72, u"Refresh Every 3 Days (72h)"_s},
        {144, u"Refresh Every 6 Days"_s},   {168, u"Refresh Every 7 Days"_s},
        {360, u"Refresh Every 15 Days"_s},  {720, u"Refresh Once a Month"_s},
        {12, u"Refresh Every 12 Hours"_s},  {1000, u"Refresh Every 1000 Hours"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsRules::updateIntervalLabel(c.hours), c.expected) << c.hours;
}

TEST(SettingsRulesTest, AccountLabelRules)
{
    struct Case {
        bool signedIn;
        QString fullName;
        QString email;
        QString desktop;
        QString tv;
    };
    const QString user = l10n().user();
    // The desktop label uses the e-mail, then the general word for a user; the full name plays no
    // part. The TV name prefers the full name, then the e-mail, then that same word. Signed out,
    // both are empty even when a name and an e-mail are given.
    const Case cases[] = {
        {false, u"Ada Lovelace"_s, u"ada@example.com"_s, {}, {}},
        {true, u"Ada Lovelace"_s, u"ada@example.com"_s, u"ada@example.com"_s, u"Ada Lovelace"_s},
        {true, {}, u"ada@example.com"_s, u"ada@example.com"_s, u"ada@example.com"_s},
        {true, u"Ada Lovelace"_s, {}, user, u"Ada Lovelace"_s},
        {true, {}, {}, user, user},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SettingsRules::accountLabel(c.signedIn, c.email), c.desktop);
        EXPECT_EQ(SettingsRules::displayName(c.signedIn, c.fullName, c.email), c.tv);
    }
}

TEST(SettingsRulesTest, VisibleEntriesPerScreenAndAccountState)
{
    using SettingsRules::AccountState;
    // These entries stand together in every desktop list. The lists are compared in order, so
    // moving one entry fails the test as surely as dropping it.
    const QStringList shared{u"manageProfiles"_s, u"managePlaylists"_s, u"deviceCode"_s, u"playlistAnalyzer"_s,
                             u"sendFeedback"_s};
    struct Case {
        AccountState state;
        QStringList expected;
    };
    // The flags are, in order, TV mode, backend configured, signed in and has a password. So
    // {false, true, true, false} is a signed-in desktop account without a password: "setPassword"
    // takes the place of "changePassword", and "forgotPassword" disappears.
    const Case cases[] = {
        // Desktop: signed out shows the sign-in form, feedback and device management, and
        // the local wipe; signed in four device-and-account rows and the password panel.
        {{false, true, false, true},
         QStringList{u"signInForm"_s} + shared + QStringList{u"deviceManagement"_s, u"clearLocalData"_s}},
        {{false, true, true, true},
         QStringList{u"signedInCard"_s, u"signOut"_s, u"changePassword"_s, u"forgotPassword"_s, u"cloudSync"_s,
                     u"playlistUpdates"_s} +
             shared + QStringList{u"deviceManagement"_s, u"linkedAccounts"_s, u"deleteAccount"_s}},
        {{false, true, true, false},
         QStringList{u"signedInCard"_s, u"signOut"_s, u"setPassword"_s, u"cloudSync"_s, u"playlistUpdates"_s} +
             shared + QStringList{u"deviceManagement"_s, u"linkedAccounts"_s, u"deleteAccount"_s}},
        // No backend: nothing account-only, whatever the state claims.
        {{false, false, false, true}, QStringList{u"accountsNotSetUp"_s} + shared + QStringList{u"clearLocalData"_s}},
        {{false, false, true, true}, QStringList{u"accountsNotSetUp"_s} + shared + QStringList{u"clearLocalData"_s}},
        // TV: signed out only the sign-in cards and the shared card; signed in the change
        // password row whether or not the account has a password.
        {{true, true, false, true}, {u"signInForm"_s, u"manageProfiles"_s, u"clearLocalData"_s}},
        {{true, true, true, true},
         {u"signedInCard"_s, u"changePassword"_s, u"linkedAccounts"_s, u"sendFeedback"_s, u"deviceManagement"_s,
          u"manageProfiles"_s, u"signOut"_s, u"deleteAccount"_s}},
        {{true, true, true, false},
         {u"signedInCard"_s, u"changePassword"_s, u"linkedAccounts"_s, u"sendFeedback"_s, u"deviceManagement"_s,
          u"manageProfiles"_s, u"signOut"_s, u"deleteAccount"_s}},
        {{true, false, false, true}, {u"accountsNotSetUp"_s, u"manageProfiles"_s, u"clearLocalData"_s}},
    };
    for (const Case &c : cases) {
        // The cases have no names, so a failure prints the four flags to identify the row.
        EXPECT_EQ(SettingsRules::accountEntries(c.state), c.expected)
            << "tv " << c.state.tvMode << " backend " << c.state.backendConfigured << " signed in "
            << c.state.signedIn << " password " << c.state.hasPassword;
    }
}

TEST(SettingsRulesTest, SyncNowTellsSuccessOnlyWhenPushAndPullWentThrough)
{
    using R = SettingsRules::SyncNowResult;
    using O = SyncOutcome;
    struct Case {
        O push;
        O pull;
        R expected;
    };
    // A failure on either side outweighs a missing sign-in, which in turn outweighs success:
    // failed with notSignedIn gives failed, done with notSignedIn gives signInNeeded. Only two
    // done outcomes count as synced.
    const Case cases[] = {
        {O::done, O::done, R::synced},
        {O::notSignedIn, O::notSignedIn, R::signInNeeded},
        {O::done, O::notSignedIn, R::signInNeeded}, // signed out between the two
        {O::failed, O::done, R::failed},
        {O::done, O::failed, R::failed},
        {O::failed, O::notSignedIn, R::failed},
        {O::notSignedIn, O::failed, R::failed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsRules::syncNowResult(c.push, c.pull), c.expected) << int(c.push) << " " << int(c.pull);
}
