/*
 * Checks what saving and deleting in the profile editor do to the profile list, the current
 * profile and the settings, and when the parental PIN is asked for. An Editor stores a profile,
 * opens the model on it and answers PIN requests from a flag, so a test fills in the form and then
 * waits for saveTask() or deleteTask() without a dialog. Success shows as closeRequested and a
 * failed write as failed, while the stored data is read back from the notifiers.
 */
#include "screens/profiles/profile_edit_model.h"

#include "profiles/parental_pin.h"
#include "support/profile_fixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The fixture is a base class, so its box, clock and notifiers exist before the PIN service is
// built on them, and they outlive the model.
struct Editor : ProfileFixture {
    std::shared_ptr<ParentalPin> parental = std::make_shared<ParentalPin>(settingsBox, running, clock);
    std::unique_ptr<ProfileEditModel> model;
    int parentalAsks = 0;
    bool parentalAnswer = true;

    void open(const UserProfile &p)
    {
        // The profile is stored first because the model later gets nothing but its id and has to
        // find the rest in the list.
        addProfile(p);
        model = std::make_unique<ProfileEditModel>(
            ProfileEditModel::Services{profiles.get(), profile.get(), settings.get(), parental});
        // The answer is given while the signal is still being emitted, so the model must be ready
        // to take it before it emits. The connection has to be in place before a task starts, or
        // the question would stay unanswered.
        QObject::connect(model.get(), &ProfileEditModel::parentalPinRequested, model.get(), [this] {
            ++parentalAsks;
            model->answerParentalPin(parentalAnswer);
        });
        model->setProfileId(p.id);
    }
    // Returns a copy of the first profile in the list, which is the opened one only if no other
    // was added before it. The list must not be empty.
    UserProfile stored() const { return profiles->state().first(); }
};

UserProfile withLocks(bool profileLock, bool parentalLock, std::optional<QString> pin)
{
    UserProfile p = ProfileFixture::makeProfile(u"1"_s, u"p"_s);
    p.isProfileLocked = profileLock;
    p.isParentalLocked = parentalLock;
    p.pin = std::move(pin);
    return p;
}
} // namespace

// locks × typed PIN × stored PIN: whether SAVE stores, and which PIN the profile keeps.
TEST(ProfileEditModel, SaveFollowsTheLocksTheTypedAndTheStoredPin)
{
    enum class Pin { none, stored, typed };
    struct Case {
        bool profileLock, parentalLock;
        QString typed;
        bool hasStored;
        bool saves;
        // Has no meaning when saves is false, since the loop stops before looking at it.
        Pin kept;
    };
    // Without a lock the PIN is dropped, even if one was typed: "12" over a stored PIN leaves
    // none. With either lock a typed PIN wins, then the stored one, and with neither the save is
    // refused. The typed text is trimmed first, so "  " counts as nothing typed while " 7 " is
    // enough.
    const Case cases[] = {
        {false, false, u""_s, false, true, Pin::none},    {false, false, u"12"_s, true, true, Pin::none},
        {true, false, u""_s, false, false, Pin::none},    {true, false, u""_s, true, true, Pin::stored},
        {true, false, u" 7 "_s, false, true, Pin::typed}, {false, true, u"9876"_s, true, true, Pin::typed},
        {false, true, u"  "_s, false, false, Pin::none},  {true, true, u""_s, true, true, Pin::stored},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.profileLock << c.parentalLock << " typed '" << c.typed.toStdString()
                                        << "' stored " << c.hasStored);
        Editor e;
        // The stored profile starts without locks even when it has a PIN, so the locks in the
        // result can come from the form alone.
        e.open(withLocks(false, false, c.hasStored ? std::optional<QString>(u"5555"_s) : std::nullopt));
        // The PIN is read back from the list instead of being compared with 5555, so the check
        // holds in whatever form it is kept.
        const QString storedHash = e.stored().pin.value_or(QString());
        e.model->setProfileLocked(c.profileLock);
        e.model->setParentalLocked(c.parentalLock);
        e.model->setPin(c.typed);
        QSignalSpy closed(e.model.get(), &ProfileEditModel::closeRequested);
        syncWait(e.model->saveTask());
        EXPECT_EQ(closed.size(), c.saves ? 1 : 0);
        if (!c.saves)
            continue;
        const UserProfile after = e.stored();
        EXPECT_EQ(after.isProfileLocked, c.profileLock);
        EXPECT_EQ(after.isParentalLocked, c.parentalLock);
        switch (c.kept) {
        case Pin::none:
            EXPECT_FALSE(after.hasPin());
            break;
        case Pin::stored:
            EXPECT_EQ(after.pin, storedHash);
            break;
        case Pin::typed:
            // Asserted because the next line reads through the optional. The prefix shows that the
            // typed PIN is kept as a hash and not as text.
            ASSERT_TRUE(after.hasPin());
            EXPECT_TRUE(after.pin->startsWith(u"pbkdf2-sha256:"_s));
            EXPECT_NE(after.pin, storedHash);
            break;
        }
    }
}

TEST(ProfileEditModel, AnEmptyNameIsNotSaved)
{
    Editor e;
    e.open(ProfileFixture::makeProfile(u"1"_s));
    e.model->setName(u"   "_s);
    QSignalSpy closed(e.model.get(), &ProfileEditModel::closeRequested);
    syncWait(e.model->saveTask());
    EXPECT_TRUE(closed.isEmpty());
    // "Profile 1" is the name the fixture gave the profile, so the blank name has not replaced it.
    EXPECT_EQ(e.stored().name, u"Profile 1"_s);
}

TEST(ProfileEditModel, SavingTheCurrentProfileSwitchesTheActivePlaylist)
{
    Editor e;
    e.putEntry(u"a"_s, ProfileFixture::m3uEntry(u"a"_s, u"http://a"_s));
    e.putEntry(u"b"_s, ProfileFixture::m3uEntry(u"b"_s, u"http://b"_s));
    e.open(ProfileFixture::makeProfile(u"1"_s, u"a"_s));
    // Makes the profile the current one on playlist a; saving then has to update the list, the
    // current profile's own copy and the active playlist's address.
    syncWait(e.profile->selectProfile(e.stored()));
    e.model->setPlaylistId(u"b"_s);
    e.model->setName(u" Deniz "_s);
    syncWait(e.model->saveTask());
    EXPECT_EQ(e.settings->state().m3uUrl, u"http://b"_s);
    EXPECT_EQ(e.profile->state()->name, u"Deniz"_s);
    EXPECT_EQ(e.stored().playlistId, u"b"_s);
}

// Lifting a restriction, or deleting a restricted profile, needs the parental PIN when one
// is set; nothing else asks for it.
TEST(ProfileEditModel, LiftingARestrictionNeedsTheParentalPin)
{
    struct Case {
        const char *what;
        bool kid, parentalLock;        // the stored profile
        bool kidAfter, parentalAfter; // the form
        bool asks;
    };
    const Case cases[] = {
        {"turning the parental lock off", false, true, false, false, true},
        {"turning the kid profile into an adult", true, false, false, false, true},
        {"turning the parental lock on", false, false, false, true, false},
        {"renaming a kid profile", true, true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both answers are tried even where nobody is asked. Turning the lock on is stored with
        // granted false too, because the answer is never requested.
        for (const bool granted : {false, true}) {
            Editor e;
            syncWait(e.parental->savePin(u"2468"_s));
            e.parentalAnswer = granted;
            // The profile has a PIN of its own because a save with a lock but no PIN would be
            // refused for that reason, which would hide the rule under test.
            UserProfile p = withLocks(false, c.parentalLock, u"1111"_s);
            p.type = c.kid ? ProfileType::kid : ProfileType::adult;
            e.open(p);
            e.model->setKid(c.kidAfter);
            e.model->setParentalLocked(c.parentalAfter);
            // The new name shows whether the save went through: after a refusal the old one must
            // still be stored.
            e.model->setName(u"Changed"_s);
            syncWait(e.model->saveTask());
            EXPECT_EQ(e.parentalAsks, c.asks ? 1 : 0);
            const bool stored = !c.asks || granted;
            EXPECT_EQ(e.stored().name == u"Changed"_s, stored) << "granted " << granted;
        }
    }
    // Without a parental PIN nobody is asked.
    Editor e;
    e.open(withLocks(false, true, u"1111"_s));
    e.model->setParentalLocked(false);
    syncWait(e.model->saveTask());
    EXPECT_EQ(e.parentalAsks, 0);
    EXPECT_FALSE(e.stored().isParentalLocked);
}

TEST(ProfileEditModel, DeletingARestrictedProfileNeedsTheParentalPin)
{
    Editor e;
    syncWait(e.parental->savePin(u"2468"_s));
    e.parentalAnswer = false;
    UserProfile kid = ProfileFixture::makeProfile(u"1"_s);
    kid.type = ProfileType::kid;
    e.open(kid);
    syncWait(e.model->deleteTask());
    EXPECT_EQ(e.profiles->state().size(), 1);
    // The same editor is used again, so a refused deletion must leave it ready for another
    // attempt.
    e.parentalAnswer = true;
    syncWait(e.model->deleteTask());
    EXPECT_TRUE(e.profiles->state().isEmpty());
}

TEST(ProfileEditModel, DeletingTheCurrentProfileClearsItAndTheAutomaticProfile)
{
    Editor e;
    // Profile 2 is added before the edited one, so profile 1 sits at index 1 and stored() would
    // return the wrong profile here.
    e.addProfile(ProfileFixture::makeProfile(u"2"_s));
    e.open(ProfileFixture::makeProfile(u"1"_s));
    syncWait(e.profile->selectProfile(e.profiles->state().at(1)));
    e.settings->set(Storage::Settings::autoProfileId, u"1"_s);
    QSignalSpy closed(e.model.get(), &ProfileEditModel::closeRequested);
    syncWait(e.model->deleteTask());
    ASSERT_EQ(closed.size(), 1);
    EXPECT_TRUE(closed.first().first().toBool()); // back to the picker
    EXPECT_FALSE(e.profile->state());
    // The box is flushed first, so that the removal of the key has gone through before it is
    // looked for.
    syncWait(e.settingsBox->flush());
    EXPECT_FALSE(e.settingsBox->contains(u"current_profile"_s));
    EXPECT_TRUE(e.settings->state().autoProfileId.isEmpty());
    ASSERT_EQ(e.profiles->state().size(), 1);
    EXPECT_EQ(e.profiles->state().first().id, u"2"_s);

    // Deleting another profile touches neither.
    Editor other;
    other.addProfile(ProfileFixture::makeProfile(u"2"_s));
    other.open(ProfileFixture::makeProfile(u"1"_s));
    syncWait(other.profile->selectProfile(other.profiles->state().first()));
    other.settings->set(Storage::Settings::autoProfileId, u"2"_s);
    QSignalSpy otherClosed(other.model.get(), &ProfileEditModel::closeRequested);
    syncWait(other.model->deleteTask());
    // The deleted profile was not the current one, so the editor closes without sending the user
    // back to the picker.
    EXPECT_FALSE(otherClosed.first().first().toBool());
    EXPECT_EQ(other.profile->state()->id, u"2"_s);
    EXPECT_EQ(other.settings->state().autoProfileId, u"2"_s);
}

// A profile store that cannot be written: each Save and Delete says so and leaves the editor
// open and ready for the next attempt, instead of ignoring every later press.
TEST(ProfileEditModel, AFailedWriteIsShownAndTheEditorStaysUsable)
{
    Editor e;
    e.open(ProfileFixture::makeProfile(u"1"_s));
    syncWait(e.settingsBox->close()); // later writes of the profile list raise
    QSignalSpy failed(e.model.get(), &ProfileEditModel::failed);
    QSignalSpy closed(e.model.get(), &ProfileEditModel::closeRequested);
    e.model->setName(u"Deniz"_s);
    // Kept as functions because a QCoro task starts running as soon as it is created; this way an
    // attempt begins after the one before it has ended.
    const std::function<QCoro::Task<void>()> attempts[] = {
        [&] { return e.model->saveTask(); },
        [&] { return e.model->saveTask(); },
        [&] { return e.model->deleteTask(); },
    };
    int expected = 0;
    for (const auto &attempt : attempts) {
        EXPECT_NO_THROW(syncWait(attempt()));
        // One more failure per attempt: a second save that was ignored because the first had left
        // the editor busy would keep the count at 1.
        ASSERT_EQ(failed.size(), ++expected);
        EXPECT_FALSE(failed.last().at(1).toString().isEmpty());
    }
    EXPECT_TRUE(closed.isEmpty());
    // The typed name stays in the form, so the user can try again without entering it anew.
    EXPECT_EQ(e.model->name(), u"Deniz"_s);
}
