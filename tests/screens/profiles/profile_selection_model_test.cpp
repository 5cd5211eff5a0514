/*
 * Drives the profile picker's model without a view: adding profiles, opening one by a tap or by
 * itself at the start, and leaving through the back arrow. Picker hands the model its services and
 * writes the model's requests into one list, so a test can check what was asked, and in which
 * order, before it answers. An opening goes through the profile's PIN if it is locked, the choice
 * animation, setup if no usable playlist is found, the catalogue refresh and the dashboard
 * request. The animation runs on the manual scheduler and the rest needs the event loop, so tests
 * advance the one and then spin the other.
 */
#include "screens/profiles/profile_selection_model.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "profiles/avatar_catalog.h"
#include "profiles/parental_pin.h"
#include "profiles/profile.h"
#include "support/profile_fixture.h"

#include <QAbstractItemModelTester>
#include <QCborArray>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// Spins the event loop until detached work (box writes) has run; timers stay manual.
void waitUntil(const std::function<bool()> &done)
{
    // Gives up after five seconds of real time and returns without failing, so the checks after a
    // call have to show whether the condition came true.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The services read refreshFails and syncing when they are called, so a test can change these at
// any time. signOut and signOutLosesChanges are copied in open(), so setting them takes effect
// only after another open().
struct Picker : ProfileFixture {
    // Lives outside the model, so a second open() finds what the first one left; this is how a
    // test plays a picker shown twice in one process.
    bool autoHandled = false;
    int refreshes = 0;
    bool refreshFails = false;
    bool syncing = false;
    std::shared_ptr<ParentalPin> parental = std::make_shared<ParentalPin>(settingsBox, running, clock);
    std::unique_ptr<ProfileSelectionModel> model;
    // Kept when open() makes a new model, so it can span two pickers unless a test clears it.
    QStringList requests; // what the model asked of its view, in order
    // The account's sign-out and its check for changes a sign-out would lose; none: guest only.
    std::function<QCoro::Task<void>()> signOut;
    std::function<QCoro::Task<bool>()> signOutLosesChanges;

    explicit Picker(bool editMode = false) { open(editMode); }

    // Replaces the model with a new one on the same stores, as when the page is shown again. The
    // services have to be complete before the model is built, because they are moved into it.
    void open(bool editMode)
    {
        ProfileSelectionModel::Services s;
        s.profiles = profiles.get();
        s.profile = profile.get();
        s.settings = settings.get();
        s.settingsBox = settingsBox;
        s.playlists = playlists;
        s.parentalPin = parental;
        s.clock = &clock;
        s.scheduler = &scheduler;
        s.playlistsFolder = playlistsFolder;
        s.autoProfileHandled = &autoHandled;
        s.refreshCatalogue = [this]() -> QCoro::Task<void> {
            // Counted before the failure, so a test can tell that a refresh was tried even when it
            // throws.
            ++refreshes;
            if (refreshFails)
                throw std::runtime_error("catalogue down");
            // Makes the lambda a coroutine, so the exception above is kept in the task and comes
            // out where the task is awaited, not at the call.
            co_return;
        };
        s.isSyncing = [this] { return syncing; };
        s.signOut = signOut;
        s.signOutLosesChanges = signOutLosesChanges;
        model = std::make_unique<ProfileSelectionModel>(std::move(s), editMode);
        ProfileSelectionModel *m = model.get();
        // These connections are direct, so a request is in the list as soon as the model emits it
        // and can be checked without running the event loop. The model is also the context object,
        // so they end with it.
        QObject::connect(m, &ProfileSelectionModel::profilePinRequested, m,
                         [this](const QString &id) { requests << u"pin:"_s + id; });
        QObject::connect(m, &ProfileSelectionModel::parentalPinRequested, m, [this] { requests << u"parental"_s; });
        QObject::connect(m, &ProfileSelectionModel::setupRequested, m, [this] { requests << u"setup"_s; });
        QObject::connect(m, &ProfileSelectionModel::editRequested, m,
                         [this](const QString &id) { requests << u"edit:"_s + id; });
        QObject::connect(m, &ProfileSelectionModel::dashboardRequested, m, [this] { requests << u"dashboard"_s; });
        QObject::connect(m, &ProfileSelectionModel::addAccepted, m, [this] { requests << u"added"_s; });
        QObject::connect(m, &ProfileSelectionModel::signOutQuestionRequested, m,
                         [this] { requests << u"signOutQuestion"_s; });
    }

    // Starts a tap and lets the 180 ms choice animation run.
    void tap(const QString &id)
    {
        model->tap(id);
        scheduler.advance(ProfileSelectionModel::kChoiceAnimationMs);
        // Ends at the first request of any kind, so the list should be empty before the tap, or an
        // older entry could end the wait too early.
        waitUntil([&] { return !model->isLoading() && (requests.size() > 0); });
    }

    // Sets both the flag and a PIN, because the model asks only if the two are there together.
    UserProfile locked(const QString &id, const QString &playlist)
    {
        UserProfile p = makeProfile(id, playlist);
        p.isProfileLocked = true;
        p.pin = u"1234"_s;
        return p;
    }
};
} // namespace

TEST(ProfileSelectionModel, AddsAdultProfilesWithoutLocksWhileFewerThanFiveExist)
{
    Picker picker;
    picker.putEntry(u"p"_s, ProfileFixture::m3uEntry(u"p"_s, u"http://a"_s));
    const QStringList names{u"Deniz"_s, u"  Ece "_s, u"Can"_s, u"Ada"_s, u"Ilgın"_s};
    for (const QString &name : names) {
        EXPECT_TRUE(picker.model->canAdd());
        syncWait(picker.model->addTask(name, u"p"_s, u"man_4"_s));
        // Ids come from the clock's milliseconds, so it has to move before the next profile is
        // added.
        picker.clock.advance(5);
    }
    waitUntil([&] { return picker.profiles->state().size() == 5; });
    EXPECT_FALSE(picker.model->canAdd());
    syncWait(picker.model->addTask(u"Sixth"_s, u"p"_s, u"man_4"_s));
    // The sixth attempt must end without addAccepted, which would otherwise make this 6.
    EXPECT_EQ(picker.requests.count(u"added"_s), 5);

    const QList<UserProfile> &stored = picker.profiles->state();
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored[0].id, u"1700000000000"_s);
    EXPECT_EQ(stored[1].id, u"1700000000005"_s);
    EXPECT_EQ(stored[1].name, u"Ece"_s);
    for (const UserProfile &profile : stored) {
        EXPECT_EQ(profile.type, ProfileType::adult);
        EXPECT_FALSE(profile.isParentalLocked);
        EXPECT_FALSE(profile.isProfileLocked);
        EXPECT_FALSE(profile.hasPin());
        EXPECT_EQ(profile.playlistId, u"p"_s);
    }
    // The list's state is ahead of the box, so pending writes are finished before the stored array
    // is counted.
    syncWait(picker.settingsBox->flush());
    EXPECT_EQ(picker.settingsBox->get(u"profiles"_s).toArray().size(), 5);

    QAbstractListModel &shown = *picker.model->profiles();
    // Checks the model against Qt's rules for item models and aborts at the first breach.
    QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(shown.rowCount(), 5);
    const QHash<int, QByteArray> roles = shown.roleNames();
    const auto value = [&](int row, const QByteArray &role) { return shown.data(shown.index(row), roles.key(role)); };
    EXPECT_EQ(value(4, "name").toString(), u"Ilgın"_s);
    // Preset man_4 is drawn as the "face" glyph of the avatar face.
    EXPECT_EQ(value(4, "glyph").toString(), QString(QChar(0xE87C)));
    EXPECT_EQ(value(0, "id").toString(), u"1700000000000"_s);
    EXPECT_TRUE(value(0, "avatarColor").canConvert<QColor>());
    // A view can read every field but the PIN hash.
    EXPECT_FALSE(roles.values().contains("pin"));
    EXPECT_EQ(picker.model->profiles()->roleOf("pin"), -1);
}

TEST(ProfileSelectionModel, TheAddDialogReportsTheMissingPlaylistFirstThenTheName)
{
    Picker picker;
    QSignalSpy toasts(picker.model.get(), &ProfileSelectionModel::toastRequested);
    // Playlist and name are both missing here, yet only the playlist is reported. The next call
    // names a playlist, so its blank name comes up: two attempts, two messages.
    syncWait(picker.model->addTask(u""_s, u""_s, u"man_0"_s));
    syncWait(picker.model->addTask(u"   "_s, u"p"_s, u"man_0"_s));
    ASSERT_EQ(toasts.size(), 2);
    // The text is the third argument of the signal.
    EXPECT_EQ(toasts.at(0).at(2).toString(), l10n().selectPlaylistFirst());
    EXPECT_EQ(toasts.at(1).at(2).toString(), l10n().enterProfileNameFirst());
    EXPECT_TRUE(picker.profiles->state().isEmpty());
    EXPECT_FALSE(picker.requests.contains(u"added"_s));
}

TEST(ProfileSelectionModel, CreatingAProfileNeedsTheParentalPinWhenOneIsSet)
{
    Picker picker;
    syncWait(picker.parental->savePin(u"2468"_s));
    // add() returns while the work waits for the PIN, so the request can be checked before it is
    // answered.
    picker.model->add(u"Kid"_s, u"p"_s, u"child_0"_s);
    ASSERT_EQ(picker.requests, QStringList{u"parental"_s});
    picker.model->answerParentalPin(false);
    EXPECT_TRUE(picker.profiles->state().isEmpty());

    // The refusal has dropped the first attempt, so the dialog's values are passed again and the
    // PIN is asked for anew.
    picker.model->add(u"Kid"_s, u"p"_s, u"child_0"_s);
    picker.model->answerParentalPin(true);
    waitUntil([&] { return picker.profiles->state().size() == 1; });
    EXPECT_EQ(picker.profiles->state().first().name, u"Kid"_s);
    EXPECT_EQ(picker.profiles->state().first().iconAsset, u"child_0"_s);
}

TEST(ProfileSelectionModel, TheAddDialogsAvatarComesFromTheTimeOfOpening)
{
    Picker picker;
    // The index is the clock's milliseconds modulo 24: 1700000000000 gives 8, and 7 ms later it is
    // 15. The id is worked out at each call and not kept from the first one.
    EXPECT_EQ(picker.model->newAvatarId(), AvatarCatalog::all().at(1'700'000'000'000 % 24).id);
    picker.clock.advance(7);
    EXPECT_EQ(picker.model->newAvatarId(), AvatarCatalog::all().at(1'700'000'000'007 % 24).id);
}

TEST(ProfileSelectionModel, OpensAProfileAndAsksForTheDashboard)
{
    Picker picker;
    picker.putEntry(u"p"_s, ProfileFixture::m3uEntry(u"p"_s, u"http://a/list.m3u"_s));
    picker.addProfile(ProfileFixture::makeProfile(u"1"_s, u"p"_s));
    picker.model->tap(u"1"_s);
    // The card is marked at once, before the animation, so the user sees the choice while nothing
    // has been loaded yet.
    EXPECT_EQ(picker.model->selectedProfileId(), u"1"_s);
    EXPECT_FALSE(picker.model->isLoading()); // the choice animation plays first
    EXPECT_EQ(picker.refreshes, 0);
    picker.scheduler.advance(ProfileSelectionModel::kChoiceAnimationMs);
    waitUntil([&] { return picker.requests.contains(u"dashboard"_s); });
    // Comparing the whole list also shows that neither a PIN nor setup was asked for on the way.
    EXPECT_EQ(picker.requests, QStringList{u"dashboard"_s});
    EXPECT_EQ(picker.refreshes, 1);
    // When the dashboard is requested, the profile is already the current one and its playlist's
    // address is in the settings.
    EXPECT_EQ(picker.profile->state()->id, u"1"_s);
    EXPECT_EQ(picker.settings->state().m3uUrl, u"http://a/list.m3u"_s);
}

TEST(ProfileSelectionModel, AFailedOpeningReturnsTheGridWithTheSelectionCleared)
{
    Picker picker;
    picker.refreshFails = true;
    picker.putEntry(u"p"_s, ProfileFixture::m3uEntry(u"p"_s, u"http://a"_s));
    picker.addProfile(ProfileFixture::makeProfile(u"1"_s, u"p"_s));
    picker.model->tap(u"1"_s);
    picker.scheduler.advance(ProfileSelectionModel::kChoiceAnimationMs);
    // isLoading is false before the opening begins as well, so the refresh count is needed to tell
    // its end from its start.
    waitUntil([&] { return picker.refreshes == 1 && !picker.model->isLoading(); });
    EXPECT_FALSE(picker.model->isLoading());
    EXPECT_TRUE(picker.model->selectedProfileId().isEmpty());
    EXPECT_FALSE(picker.requests.contains(u"dashboard"_s));
}

TEST(ProfileSelectionModel, ALockedProfileAsksItsPinFirstInBothModes)
{
    for (const bool editMode : {false, true}) {
        SCOPED_TRACE(editMode ? "edit mode" : "normal mode");
        Picker picker(editMode);
        // Without this entry the normal mode would go to setup instead of the dashboard.
        picker.putEntry(u"p"_s, ProfileFixture::m3uEntry(u"p"_s, u"http://a"_s));
        picker.addProfile(picker.locked(u"1"_s, u"p"_s));
        picker.model->tap(u"1"_s);
        EXPECT_EQ(picker.requests, QStringList{u"pin:1"_s});
        picker.model->answerProfilePin(false);
        // Far longer than the 180 ms animation, so an opening that had started in spite of the
        // refusal would show up in the checks below.
        picker.scheduler.advance(1000);
        EXPECT_TRUE(picker.model->selectedProfileId().isEmpty());
        EXPECT_EQ(picker.requests, QStringList{u"pin:1"_s});

        picker.model->tap(u"1"_s);
        picker.model->answerProfilePin(true);
        picker.scheduler.advance(ProfileSelectionModel::kChoiceAnimationMs);
        // Three entries: the refused PIN question, the same question after the second tap, and the
        // outcome. The refusal is not remembered, and neither tap skips the question.
        waitUntil([&] { return picker.requests.size() == 3; });
        EXPECT_EQ(picker.requests.last(), editMode ? u"edit:1"_s : u"dashboard"_s);
    }
}

TEST(ProfileSelectionModel, ALockWithoutPinOpensWithoutAskingAndShowsNoBadge)
{
    Picker picker;
    picker.putEntry(u"p"_s, ProfileFixture::m3uEntry(u"p"_s, u"http://a"_s));
    UserProfile p = ProfileFixture::makeProfile(u"1"_s, u"p"_s);
    p.isProfileLocked = true;
    // A PIN of blanks counts as none, so the lock flag alone neither asks nor shows the badge.
    // Profile 2 has a real PIN and serves as the contrast.
    p.pin = u"  "_s;
    picker.addProfile(p);
    picker.addProfile(picker.locked(u"2"_s, u"p"_s));
    QAbstractListModel &shown = *picker.model->profiles();
    const int lock = picker.model->profiles()->roleOf("showsLock");
    EXPECT_FALSE(shown.data(shown.index(0), lock).toBool());
    EXPECT_TRUE(shown.data(shown.index(1), lock).toBool());
    picker.tap(u"1"_s);
    EXPECT_EQ(picker.requests, QStringList{u"dashboard"_s});
}

TEST(ProfileSelectionModel, AProfileWithoutAPlaylistOnThisDeviceGoesThroughSetup)
{
    struct Case {
        const char *what;
        std::optional<QString> playlistId;
        std::optional<QCborMap> entry; // stored under "p"
        bool notOnDeviceToast;
    };
    // All three cases lead to setup, but the toast belongs to the last one, where the entry exists
    // and names a file that is not on this machine.
    const Case cases[] = {
        {"no playlist id", std::nullopt, std::nullopt, false},
        {"the entry was deleted", u"p"_s, std::nullopt, false},
        {"a synced entry naming another device's file", u"p"_s,
         ProfileFixture::m3uEntry(u"p"_s, u"/sdcard/Download/list.m3u"_s), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Picker picker;
        if (c.entry)
            picker.putEntry(u"p"_s, *c.entry);
        picker.addProfile(ProfileFixture::makeProfile(u"1"_s, c.playlistId));
        QSignalSpy toasts(picker.model.get(), &ProfileSelectionModel::toastRequested);
        picker.model->tap(u"1"_s);
        picker.scheduler.advance(ProfileSelectionModel::kChoiceAnimationMs);
        // Setup is requested while the scheduler runs the end of the animation, so no event loop
        // is needed before this check.
        ASSERT_EQ(picker.requests, QStringList{u"setup"_s});
        EXPECT_EQ(toasts.size(), c.notOnDeviceToast ? 1 : 0);
        // Leaving setup returns to the grid with no card chosen.
        picker.model->answerSetup(QString());
        // The empty id given above means that setup was left without a playlist.
        waitUntil([&] { return picker.model->selectedProfileId().isEmpty(); });
        EXPECT_TRUE(picker.model->selectedProfileId().isEmpty());
        EXPECT_FALSE(picker.model->isLoading());

        // Completing it stores the new playlist in the profile and goes on.
        picker.putEntry(u"new"_s, ProfileFixture::m3uEntry(u"new"_s, u"http://new"_s));
        // The earlier setup request is still in the list, so from here on the test waits for the
        // dashboard by name and not by count.
        picker.model->tap(u"1"_s);
        picker.scheduler.advance(ProfileSelectionModel::kChoiceAnimationMs);
        picker.model->answerSetup(u"new"_s);
        waitUntil([&] { return picker.requests.contains(u"dashboard"_s); });
        // The new id replaces the old one in the stored profile, also where the profile still
        // named "p", so the next opening does not need setup.
        EXPECT_EQ(picker.profiles->state().first().playlistId, u"new"_s);
        EXPECT_EQ(picker.settings->state().m3uUrl, u"http://new"_s);
    }
}

TEST(ProfileSelectionModel, TheAutomaticProfileOpensOncePerProcess)
{
    Picker picker;
    picker.putEntry(u"p"_s, ProfileFixture::m3uEntry(u"p"_s, u"http://a"_s));
    picker.addProfile(ProfileFixture::makeProfile(u"1"_s, u"p"_s));
    picker.settings->set(Storage::Settings::autoProfileId, u"1"_s);
    picker.model->start();
    picker.scheduler.advance(ProfileSelectionModel::kChoiceAnimationMs);
    waitUntil([&] { return picker.requests.contains(u"dashboard"_s); });
    EXPECT_TRUE(picker.autoHandled);

    // Cleared so that whatever the list holds at the end comes from the second picker.
    picker.requests.clear();
    picker.open(false); // the picker shown again later in the same process
    picker.model->start();
    // Well past the animation, so an opening begun by the second start() would have been seen.
    picker.scheduler.advance(1000);
    EXPECT_TRUE(picker.requests.isEmpty());
}

TEST(ProfileSelectionModel, ALockedAutomaticProfileAsksOnceAndIsNotRetried)
{
    Picker picker;
    picker.addProfile(picker.locked(u"1"_s, u"p"_s));
    picker.settings->set(Storage::Settings::autoProfileId, u"1"_s);
    picker.model->start();
    EXPECT_EQ(picker.requests, QStringList{u"pin:1"_s});
    picker.model->answerProfilePin(false);
    // The list is not cleared here: a single PIN entry at the end proves that the second picker
    // asked nothing, although the first question was refused.
    picker.open(false);
    picker.model->start();
    EXPECT_EQ(picker.requests, QStringList{u"pin:1"_s});
}

TEST(ProfileSelectionModel, NothingOpensByItselfForAMissingProfileOrInEditMode)
{
    {
        Picker picker;
        picker.settings->set(Storage::Settings::autoProfileId, u"gone"_s);
        picker.model->start();
        // The flag is set only when there is a profile to open, so an id that matches none does
        // not use up the one automatic opening.
        EXPECT_FALSE(picker.autoHandled); // a later picker may try again
        EXPECT_TRUE(picker.requests.isEmpty());
    }
    {
        // The profile exists this time, so edit mode alone is what holds the opening back, and it
        // leaves the flag unset as well.
        Picker picker(true);
        picker.addProfile(ProfileFixture::makeProfile(u"1"_s, u"p"_s));
        picker.settings->set(Storage::Settings::autoProfileId, u"1"_s);
        picker.model->start();
        EXPECT_FALSE(picker.autoHandled);
        EXPECT_TRUE(picker.requests.isEmpty());
    }
}

TEST(ProfileSelectionModel, TheSyncingPageShowsOnlyWhileNoProfileExists)
{
    Picker picker;
    EXPECT_FALSE(picker.model->showSyncing());
    picker.syncing = true;
    EXPECT_TRUE(picker.model->showSyncing());
    // syncing is still true here, so it is the first profile that ends the page, not the end of
    // the sync.
    picker.addProfile(ProfileFixture::makeProfile(u"1"_s));
    EXPECT_FALSE(picker.model->showSyncing());
}

TEST(ProfileSelectionModel, SigningOutOfflineWithUnsyncedChangesAsksFirst)
{
    struct Case {
        const char *what;
        bool losesChanges;
        std::optional<bool> answer; // the user's answer to the question
        bool signedOut;
    };
    const Case cases[] = {
        {"everything pushed", false, std::nullopt, true},
        {"changes left, cancel", true, false, false},
        {"changes left, sign out anyway", true, true, true},
    };
    for (const Case &c : cases) {
        Picker picker;
        int signOuts = 0;
        picker.signOut = [&signOuts]() -> QCoro::Task<void> {
            ++signOuts;
            co_return;
        };
        picker.signOutLosesChanges = [loses = c.losesChanges]() -> QCoro::Task<bool> { co_return loses; };
        // The constructor built a model without these two services, so it is opened again to pass
        // them on.
        picker.open(false);
        QSignalSpy gate(picker.model.get(), &ProfileSelectionModel::authGateRequested);
        // Queued, so the answer arrives from the event loop once the signal has returned, as it
        // would from a dialog, while syncWait() keeps the loop running.
        QObject::connect(picker.model.get(), &ProfileSelectionModel::signOutQuestionRequested, picker.model.get(),
                         [&] { picker.model->answerSignOutQuestion(*c.answer); }, Qt::QueuedConnection);
        syncWait(picker.model->backTask());
        // The question must come up in just those cases that hold an answer; when all is pushed,
        // signing out goes ahead without it.
        EXPECT_EQ(picker.requests.contains(u"signOutQuestion"_s), c.answer.has_value()) << c.what;
        EXPECT_EQ(signOuts, c.signedOut ? 1 : 0) << c.what;
        // Cancelling must leave the user where they were, so the sign-in page is requested only
        // together with a sign-out.
        EXPECT_EQ(gate.size(), c.signedOut ? 1 : 0) << c.what;
    }
}

TEST(ProfileSelectionModel, TheBackArrowLeavesGuestModeOrSignsOut)
{
    Picker picker;
    // No signOut service is set in this test, so the back arrow can only end guest mode.
    syncWait(picker.settingsBox->put(u"guest_mode"_s, true));
    QSignalSpy gate(picker.model.get(), &ProfileSelectionModel::authGateRequested);
    syncWait(picker.model->backTask());
    // The key is set to false and not removed, so a reader finds a definite answer in the box.
    EXPECT_EQ(picker.settingsBox->get(u"guest_mode"_s), QCborValue(false));
    EXPECT_EQ(gate.size(), 1);
}
