/*
 * Runs the parental PIN dialog and the profile PIN dialog over one fixture and checks what they
 * accept, report and store. Both work on the same settings and manual clock, which is how misses
 * in one can lock the other. Each submission is a coroutine run to its end with syncWait, after
 * which the tests read the error text, the spied signals and the stored profile. A profile PIN
 * reset goes through the account sign-in when an email is known and through the parental PIN
 * otherwise.
 */
#include "widgets/dialogs/pin_dialog_model.h"
#include "widgets/dialogs/profile_pin_dialog_model.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "profiles/parental_pin.h"
#include "support/profile_fixture.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The services capture this object and point at its members, so each test declares it before its
// dialogs and it outlives them.
struct Dialogs : ProfileFixture {
    std::shared_ptr<ParentalPin> parental = std::make_shared<ParentalPin>(settingsBox, running, clock);
    QStringList signIns;
    // Empty by default, which stands for a guest. It is read on each call, so a test may set it at
    // any time before the reset opens.
    std::optional<QString> email;
    QString accountPassword = u"correct horse"_s;

    ProfilePinDialogModel::Services services()
    {
        ProfilePinDialogModel::Services s;
        s.settings = settingsBox;
        s.running = &running;
        s.clock = &clock;
        s.profiles = profiles.get();
        s.accountEmail = [this] { return email; };
        s.signIn = [this](QString address, QString password) -> QCoro::Task<bool> {
            // Logged before the answer, so refused attempts are recorded as well.
            signIns << address + u':' + password;
            co_return password == accountPassword;
        };
        return s;
    }

    // Returns the profile as stored, with its PIN hashed, not the one built here. It takes the
    // first entry, so it suits tests that add a single profile.
    UserProfile lockedProfile(const QString &pin)
    {
        UserProfile p = makeProfile(u"100"_s);
        p.isProfileLocked = true;
        p.isParentalLocked = true;
        p.pin = pin;
        addProfile(p);
        return profiles->state().first();
    }
};
} // namespace

TEST(PinDialogModel, RefusesAnythingButFourDigitsBeforeChecking)
{
    Dialogs d;
    syncWait(d.parental->savePin(u"1234"_s));
    PinDialogModel dialog(d.parental, PinDialogModel::Mode::verify);
    QSignalSpy accepted(&dialog, &PinDialogModel::accepted);
    // "+123" and "-123" have four characters and would pass as numbers, so every character has to
    // be a digit.
    for (const QString &typed : {u"123"_s, u"12a4"_s, u"+123"_s, u"-123"_s}) {
        syncWait(dialog.submitTask(typed));
        EXPECT_EQ(dialog.error(), l10n().enterA4DigitPin()) << qPrintable(typed);
    }
    // None of them counted as a miss.
    EXPECT_FALSE(d.settingsBox->contains(u"pin_attempts_parental_count"_s));
    // Outer spaces are removed before the length is judged: six characters typed, four checked.
    syncWait(dialog.submitTask(u" 1234 "_s));
    EXPECT_EQ(accepted.size(), 1);
}

TEST(PinDialogModel, CreationNeedsTheSamePinTwice)
{
    Dialogs d;
    PinDialogModel dialog(d.parental, PinDialogModel::Mode::create);
    QSignalSpy accepted(&dialog, &PinDialogModel::accepted);
    QSignalSpy cleared(&dialog, &PinDialogModel::clearField);
    EXPECT_EQ(dialog.title(), l10n().createNewPin());
    syncWait(dialog.submitTask(u"1357"_s));
    EXPECT_EQ(dialog.title(), l10n().confirmPin());
    // A mismatch keeps the dialog at the confirm step and saves nothing.
    syncWait(dialog.submitTask(u"1358"_s));
    EXPECT_EQ(dialog.error(), l10n().pinsDoNotMatch());
    EXPECT_EQ(dialog.step(), PinDialogModel::Step::confirm);
    EXPECT_FALSE(d.parental->hasPin());
    // Matches the first entry, which shows that the mistyped 1358 did not replace it.
    syncWait(dialog.submitTask(u"1357"_s));
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_EQ(cleared.size(), 2);
    EXPECT_TRUE(d.parental->stored().startsWith(u"pbkdf2-sha256:"_s));
    EXPECT_EQ(syncWait(d.parental->check(u"1357"_s)), ParentalPin::Result::match);
}

// Five misses in the parental dialog lock the guest's forgot path of the profile dialog too,
// for 60 s of the shared clock.
TEST(PinDialogModel, TheLockOutIsSharedWithTheProfileDialogsForgotPath)
{
    Dialogs d;
    syncWait(d.parental->savePin(u"2468"_s));
    const UserProfile locked = d.lockedProfile(u"9999"_s);
    PinDialogModel parentalDialog(d.parental, PinDialogModel::Mode::verify);
    // Misses 1 to 4 report a wrong PIN; the fifth already reports the lock-out, not the attempt
    // after it.
    for (int miss = 1; miss <= 5; ++miss) {
        syncWait(parentalDialog.submitTask(u"0000"_s));
        EXPECT_EQ(parentalDialog.error(), miss < 5 ? l10n().wrongPinTryAgain() : l10n().securityTryLater()) << miss;
    }
    ProfilePinDialogModel profileDialog(d.services());
    profileDialog.setProfile(locked);
    QSignalSpy granted(&profileDialog, &ProfilePinDialogModel::granted);
    profileDialog.openReset();
    EXPECT_EQ(profileDialog.resetLine(), l10n().enterAccountPasswordToResetGeneric());
    // This is the correct parental PIN, refused only because of the lock-out. The message is the
    // same as for a wrong password.
    syncWait(profileDialog.submitResetTask(u"2468"_s));
    EXPECT_EQ(profileDialog.resetError(), l10n().incorrectAccountPassword());
    EXPECT_TRUE(granted.isEmpty());

    // One millisecond past the 60 s, after which the same PIN is accepted.
    d.clock.advance(60'001);
    syncWait(profileDialog.submitResetTask(u"2468"_s));
    EXPECT_EQ(granted.size(), 1);
    // Read again from the store, because the earlier copy still shows the profile as it was before
    // the reset.
    const UserProfile stored = d.profiles->state().first();
    EXPECT_FALSE(stored.hasPin());
    EXPECT_FALSE(stored.isProfileLocked);
    EXPECT_TRUE(stored.isParentalLocked); // the parental lock is left as it was
}

TEST(ProfilePinDialogModel, AskedOnlyForAPinThatIsNotBlank)
{
    UserProfile p = ProfileFixture::makeProfile(u"1"_s);
    p.isProfileLocked = true;
    EXPECT_FALSE(ProfilePinDialogModel::needsPin(p));
    p.pin = u"   "_s;
    EXPECT_FALSE(ProfilePinDialogModel::needsPin(p));
    // Any text that is not blank counts; the value need not be a usable hash.
    p.pin = u"pbkdf2-sha256:a:b"_s;
    EXPECT_TRUE(ProfilePinDialogModel::needsPin(p));
}

TEST(ProfilePinDialogModel, ChecksTheProfilesPinAndCountsMisses)
{
    Dialogs d;
    const UserProfile locked = d.lockedProfile(u"5555"_s); // hashed when stored
    ProfilePinDialogModel dialog(d.services());
    dialog.setProfile(locked);
    QSignalSpy granted(&dialog, &ProfilePinDialogModel::granted);
    // Blank input asks for an entry, while a wrong PIN gets a different message.
    syncWait(dialog.submitTask(u"   "_s));
    EXPECT_EQ(dialog.error(), l10n().pleaseEnterPassword());
    syncWait(dialog.submitTask(u"1234"_s));
    EXPECT_EQ(dialog.error(), l10n().incorrectPassword());
    syncWait(dialog.submitTask(u" 5555 "_s));
    EXPECT_EQ(granted.size(), 1);
}

TEST(ProfilePinDialogModel, AnOlderPlainPinIsStillAccepted)
{
    Dialogs d;
    UserProfile p = ProfileFixture::makeProfile(u"7"_s);
    p.isProfileLocked = true;
    p.pin = u"4242"_s; // as an older version stored it, never hashed
    ProfilePinDialogModel dialog(d.services());
    // Passed straight to the dialog, because adding it to the store would hash the PIN and miss
    // the plain text comparison.
    dialog.setProfile(p);
    QSignalSpy granted(&dialog, &ProfilePinDialogModel::granted);
    syncWait(dialog.submitTask(u"4242"_s));
    EXPECT_EQ(granted.size(), 1);
}

TEST(ProfilePinDialogModel, TheAccountPasswordRemovesThePin)
{
    Dialogs d;
    d.email = u"ada@example.com"_s;
    const UserProfile locked = d.lockedProfile(u"5555"_s);
    ProfilePinDialogModel dialog(d.services());
    dialog.setProfile(locked);
    QSignalSpy granted(&dialog, &ProfilePinDialogModel::granted);
    QSignalSpy toasts(&dialog, &ProfilePinDialogModel::toastRequested);
    dialog.openReset();
    EXPECT_EQ(dialog.resetLine(), l10n().enterAccountPasswordToReset(u"ada@example.com"_s));
    syncWait(dialog.submitResetTask(u"wrong"_s));
    EXPECT_EQ(dialog.resetError(), l10n().incorrectAccountPassword());
    // The busy state must end after a refusal, or the second attempt could not be made.
    EXPECT_FALSE(dialog.resetBusy());
    syncWait(dialog.submitResetTask(u" correct horse "_s));
    // Outer spaces are trimmed from the password, but the one inside "correct horse" is kept.
    EXPECT_EQ(d.signIns, (QStringList{u"ada@example.com:wrong"_s, u"ada@example.com:correct horse"_s}));
    EXPECT_EQ(granted.size(), 1);
    ASSERT_EQ(toasts.size(), 1);
    // The third argument of the signal carries the message text.
    EXPECT_EQ(toasts.first().at(2).toString(), l10n().profilePinResetSuccess());
    EXPECT_FALSE(d.profiles->state().first().hasPin());
}

TEST(ProfilePinDialogModel, WithoutAccountOrParentalPinTheResetNeverSucceeds)
{
    Dialogs d;
    const UserProfile locked = d.lockedProfile(u"5555"_s);
    ProfilePinDialogModel dialog(d.services());
    dialog.setProfile(locked);
    dialog.openReset();
    // The profile's own PIN is no way to reset it: with no email and no parental PIN saved,
    // nothing can match and the PIN stays.
    syncWait(dialog.submitResetTask(u"5555"_s));
    EXPECT_EQ(dialog.resetError(), l10n().incorrectAccountPassword());
    EXPECT_TRUE(d.profiles->state().first().hasPin());
}
