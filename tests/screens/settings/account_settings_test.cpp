/*
 * Runs the account area, account action and playlist sync models of the settings screens on a test
 * context that talks to a loopback backend. A scene registers a user, starts the context on the
 * backend's address and hands out models whose toasts land in its list. A test signs in through
 * the client, runs a model's coroutine to its end with syncWait, then checks the outcome in the
 * toasts, the session, the settings box or the count of auth gate resets. Tests without a scene
 * get a context with no backend address. Backend answers have to be set before the call that reads
 * them.
 */
#include "screens/settings/account_actions_model.h"
#include "screens/settings/account_area_model.h"
#include "screens/settings/playlist_sync_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "platform/net/backend_client.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"
#include "widgets/choice_list_model.h"

#include <QCborArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString kEmail = u"ada@example.com"_s;
const QString kPassword = u" correct horse "_s; // blanks are part of it

// The defaulted comparison lets a test check kind, title and message in one EXPECT_EQ.
struct ShownToast {
    QString kind;
    QString title;
    QString message;
    bool operator==(const ShownToast &) const = default;
};

// The program's context against the loopback backend, one user registered.
struct AccountScene {
    // Members go in reverse order, so the backend, declared first, outlives the context whose
    // client is connected to it.
    FakeBackend backend;
    // Held by pointer because it can be built only once the backend has its user and its address
    // is known.
    std::unique_ptr<TestAppContext> app;
    QList<ShownToast> toasts;
    // Raised by the replaced resetToAuthGate service of the models that actions() makes.
    int authGateResets = 0;

    AccountScene()
    {
        backend.addUser(kEmail, kPassword, u"user-1"_s);
        backend.setOwnRowsOnly(u"sync_data"_s);
        app = std::make_unique<TestAppContext>(QStringList{}, backend.url());
    }
    AppContext &context() const { return app->context(); }
    BackendClient &client() const { return *context().core().backend(); }
    // ASSERT_TRUE leaves just this function. A failed sign-in is recorded as a failure, but the
    // calling test goes on without a session.
    void signIn() { ASSERT_TRUE(syncWait(client().signInWithPassword(kEmail, kPassword)).ok); }
    // The model is also the context object of the connection, so the connection ends with the
    // model. The lambda holds the scene's address: a model must not emit after its scene is gone,
    // which the tests ensure by declaring the scene first.
    template <typename Model> void collectToasts(Model *model)
    {
        QObject::connect(model, &Model::toastRequested, model,
                         [this](const QString &kind, const QString &title, const QString &message) {
                             toasts.append({kind, title, message});
                         });
    }
    // Takes the services the program itself would use and swaps one of them for a counter. The
    // swap must come before the move, since the model owns its services from then on.
    std::unique_ptr<AccountActionsModel> actions()
    {
        AccountActionsModel::Services services = AccountActionsModel::servicesFor(context());
        services.resetToAuthGate = [this] { ++authGateResets; };
        auto model = std::make_unique<AccountActionsModel>(std::move(services));
        collectToasts(model.get());
        return model;
    }
    std::unique_ptr<PlaylistSyncModel> playlistSync()
    {
        auto model = std::make_unique<PlaylistSyncModel>(PlaylistSyncModel::servicesFor(context()));
        collectToasts(model.get());
        return model;
    }
};
} // namespace

// Two models listen to one client and differ in the last constructor argument, false for the
// desktop and true for the TV. Neither is rebuilt or refreshed by hand, so each change seen below
// has come from an auth event.
TEST(AccountAreaModelTest, FollowsTheAuthEventsWithTheLabelRulesAndEntries)
{
    AccountScene scene;
    // Set before the sign-in so that the session's user already carries the name the TV model
    // shows.
    scene.backend.setUserMetadata(kEmail, QCborMap{{u"full_name"_s, u"Ada Lovelace"_s}});
    AccountAreaModel desktop(&scene.client(), &scene.context().core().scheduler(), false);
    AccountAreaModel tv(&scene.client(), &scene.context().core().scheduler(), true);
    EXPECT_TRUE(desktop.backendConfigured());
    EXPECT_FALSE(desktop.signedIn());
    EXPECT_TRUE(desktop.accountLabel().isEmpty());
    EXPECT_TRUE(desktop.shows(u"signInForm"_s));
    EXPECT_TRUE(desktop.shows(u"clearLocalData"_s));
    EXPECT_FALSE(tv.shows(u"deviceManagement"_s));

    // Created while still signed out, so it counts just the signals that the sign-in causes. The
    // check below asks for one or more, as the exact number is not part of the rule.
    QSignalSpy entries(&desktop, &AccountAreaModel::entriesChanged);
    scene.signIn(); // switches both in place
    EXPECT_TRUE(desktop.signedIn());
    // The desktop label is the address although the metadata has a full name; the TV's display
    // name is where that name appears.
    EXPECT_EQ(desktop.accountLabel(), kEmail);
    EXPECT_EQ(tv.displayName(), u"Ada Lovelace"_s);
    EXPECT_GE(entries.size(), 1);
    EXPECT_TRUE(desktop.shows(u"linkedAccounts"_s));
    EXPECT_FALSE(desktop.shows(u"clearLocalData"_s)); // signed in, it is the sign-out's third choice

    syncWait(scene.client().signOut());
    EXPECT_FALSE(desktop.signedIn());
    EXPECT_TRUE(desktop.accountLabel().isEmpty());
    EXPECT_TRUE(tv.displayName().isEmpty());
    EXPECT_TRUE(tv.shows(u"signInForm"_s));
}

// Without a backend address there is nothing to sign in to: the sign-in form gives way to the
// accountsNotSetUp entry, while clearing local data stays on offer.
TEST(AccountAreaModelTest, NoBackendHidesTheAccountOnlyEntries)
{
    TestAppContext app;
    AccountAreaModel area(app.context().core().backend(), &app.context().core().scheduler(), false);
    EXPECT_FALSE(area.backendConfigured());
    EXPECT_FALSE(area.signedIn());
    EXPECT_TRUE(area.shows(u"accountsNotSetUp"_s));
    EXPECT_TRUE(area.shows(u"clearLocalData"_s));
    EXPECT_FALSE(area.shows(u"signInForm"_s));
    EXPECT_FALSE(area.shows(u"deviceManagement"_s));
}

// The user's own row in user_security_status wins over the identities, in both directions. A
// has_password that is the text "true" and not a boolean counts as no. With no row for this user,
// an e-mail identity among the others is enough for a yes.
TEST(AccountAreaModelTest, HasPasswordFromTheRowElseFromTheIdentities)
{
    struct Case {
        const char *what;
        QList<QCborMap> rows; // of user_security_status
        QStringList identities;
        bool expected;
    };
    const Case cases[] = {
        {"row says no", {QCborMap{{u"user_id"_s, u"user-1"_s}, {u"has_password"_s, false}}}, {u"email"_s}, false},
        {"row says yes", {QCborMap{{u"user_id"_s, u"user-1"_s}, {u"has_password"_s, true}}}, {u"google"_s}, true},
        {"row of text", {QCborMap{{u"user_id"_s, u"user-1"_s}, {u"has_password"_s, u"true"_s}}}, {u"email"_s}, false},
        {"another user's row only", {QCborMap{{u"user_id"_s, u"user-2"_s}, {u"has_password"_s, false}}},
         {u"google"_s, u"email"_s}, true},
        {"no row, Google only", {}, {u"google"_s}, false},
        {"no row, e-mail identity", {}, {u"email"_s}, true},
    };
    for (const Case &c : cases) {
        // A new scene per case keeps the session and the table of one case out of the next.
        AccountScene scene;
        scene.backend.setTable(u"user_security_status"_s, c.rows);
        scene.backend.setIdentities(kEmail, c.identities);
        AccountAreaModel area(&scene.client(), &scene.context().core().scheduler(), false);
        scene.signIn();
        // The answer comes from the backend, so the checks have to wait for the refresh to end.
        syncWait(area.refreshHasPassword());
        EXPECT_EQ(area.hasPassword(), c.expected) << c.what;
        // The two entries exclude each other: a user with a password may change it, one without
        // may set a first one.
        EXPECT_EQ(area.shows(u"changePassword"_s), c.expected) << c.what;
        EXPECT_EQ(area.shows(u"setPassword"_s), !c.expected) << c.what;
    }
}

// One model and one account go through all the cases in order. The accepted change has to stay
// last, because after it kPassword is no longer the right current password. An empty current
// password and a blank new one are turned down with a message of their own, while a wrong current
// one gets the backend's refusal.
TEST(AccountActionsModelTest, ChangePasswordKeepsTheDialogUntilTheResult)
{
    AccountScene scene;
    scene.signIn();
    const auto actions = scene.actions();
    QSignalSpy finished(actions.get(), &AccountActionsModel::passwordChangeFinished);
    // Counted from here on, after the scene's own sign-in, so that 0 at the end means the password
    // check raised no signedIn event.
    int signedInEvents = 0;
    QObject::connect(&scene.client(), &BackendClient::authStateChanged, actions.get(),
                     [&signedInEvents](AuthEvent event) { signedInEvents += event == AuthEvent::signedIn; });
    struct Case {
        const char *what;
        QString current;
        QString next;
        bool changed;
        QString message;
    };
    const Case cases[] = {
        {"empty current", {}, u"new secret"_s, false, l10n().pleaseEnterBothYourCurrentAnd()},
        {"blank new", kPassword, u"   "_s, false, l10n().pleaseEnterBothYourCurrentAnd()},
        // Blanks only are a password as typed: refused by the backend, not by us.
        {"blank current", u"   "_s, u"new secret"_s, false, l10n().currentPasswordIsIncorrect()},
        {"trimmed current", kPassword.trimmed(), u"new secret"_s, false, l10n().currentPasswordIsIncorrect()},
        {"right current", kPassword, u" new secret "_s, true, l10n().yourPasswordHasBeenUpdatedSuccessfully()},
    };
    for (const Case &c : cases) {
        scene.toasts.clear();
        EXPECT_EQ(syncWait(actions->runChangePassword(c.current, c.next)), c.changed) << c.what;
        ASSERT_EQ(scene.toasts.size(), 1) << c.what;
        EXPECT_EQ(scene.toasts.constLast().message, c.message) << c.what;
        EXPECT_FALSE(actions->changingPassword()) << c.what;
        ASSERT_FALSE(finished.isEmpty());
        // Taking the signal out leaves the spy empty again, so the check for the next case can
        // pass only with a new signal. Argument 0 tells whether the password was changed.
        EXPECT_EQ(finished.takeLast().at(0).toBool(), c.changed) << c.what;
    }
    // Checking the current password started no new sign-in (the auth gate stays away), and
    // the new one works as typed, blanks included.
    EXPECT_EQ(signedInEvents, 0);
    syncWait(scene.client().signOut());
    EXPECT_TRUE(syncWait(scene.client().signInWithPassword(kEmail, u" new secret "_s)).ok);
}

// The same model is asked twice, first signed out and then signed in, which shows that it looks up
// the address at the time of the call. The toasts pile up in that order, the error at 0 and the
// success at 1.
TEST(AccountActionsModelTest, PasswordEmailNeedsAnAddress)
{
    AccountScene scene;
    const auto actions = scene.actions();
    syncWait(actions->runSendPasswordEmail()); // nobody signed in: no address
    scene.signIn();
    syncWait(actions->runSendPasswordEmail());
    ASSERT_EQ(scene.toasts.size(), 2);
    EXPECT_EQ(scene.toasts.at(0), (ShownToast{u"error"_s, l10n().error(), l10n().couldNotFindYourEmailAddress()}));
    EXPECT_EQ(scene.toasts.at(1), (ShownToast{u"success"_s, l10n().emailSent(), l10n().aPasswordResetLinkWasSent()}));
}

// Closing the screen destroys the model while its deletion is still running. The sign-out must
// follow all the same, or the program would keep a session for an account that is gone.
TEST(AccountActionsModelTest, DeletionConfirmedSignsOutEvenAfterTheScreenClosed)
{
    for (const bool closeScreen : {false, true}) {
        AccountScene scene;
        // The handler returns the HTTP status and the body; 200 with an empty map is the
        // confirmation.
        scene.backend.setFunction(u"delete-account"_s, [](const QCborMap &, const QString &) {
            return std::pair<int, QCborValue>{200, QCborMap()};
        });
        scene.signIn();
        auto actions = scene.actions();
        // The task starts running at the call and not at the wait, so deleting() is already true
        // on the next line and the model can be destroyed halfway.
        QCoro::Task<void> deletion = actions->runDeleteAccount();
        EXPECT_TRUE(actions->deleting());
        if (closeScreen)
            actions.reset();
        syncWait(std::move(deletion));
        EXPECT_FALSE(scene.client().currentSession().has_value()) << closeScreen;
        if (closeScreen) {
            // The toast belongs to the model, so with the model gone there is nobody left to show
            // it.
            EXPECT_TRUE(scene.toasts.isEmpty());
        } else {
            EXPECT_FALSE(actions->deleting());
            ASSERT_EQ(scene.toasts.size(), 1);
            EXPECT_EQ(scene.toasts.at(0).title, l10n().accountDeleted());
        }
    }
}

// Status 500 stands for a deletion that did not happen. The session must survive it, and the
// deleting flag must drop so that the user can try again.
TEST(AccountActionsModelTest, DeletionRefusedKeepsTheUserSignedIn)
{
    AccountScene scene;
    scene.backend.setFunction(u"delete-account"_s, [](const QCborMap &, const QString &) {
        return std::pair<int, QCborValue>{500, QCborMap()};
    });
    scene.signIn();
    const auto actions = scene.actions();
    syncWait(actions->runDeleteAccount());
    EXPECT_TRUE(scene.client().currentSession().has_value());
    EXPECT_FALSE(actions->deleting());
    ASSERT_EQ(scene.toasts.size(), 1);
    EXPECT_EQ(scene.toasts.at(0), (ShownToast{u"error"_s, l10n().error(), l10n().couldnTDeleteYourAccountPlease()}));
}

// Cancel changes nothing. Both other choices end the session and reset to the auth gate once, but
// just the third also empties the settings box.
TEST(AccountActionsModelTest, SignOutChoicesEndOnTheAuthGate)
{
    struct Case {
        int choice;
        bool signedOut;
        bool wiped;
        int resets;
    };
    const Case cases[] = {
        {AccountActionsModel::cancel, false, false, 0},
        {AccountActionsModel::signOutOnly, true, false, 1},
        {AccountActionsModel::signOutAndClearData, true, true, 1},
    };
    for (const Case &c : cases) {
        // A sign-out uses up the session, so each choice starts from a scene of its own.
        AccountScene scene;
        scene.signIn();
        // A device-local setting: a sign-out keeps it, only the wipe removes it.
        syncWait(scene.context().settingsBox()->put(Storage::Settings::lastCloudSync.name, 1));
        const auto actions = scene.actions();
        syncWait(actions->runSignOut(c.choice));
        EXPECT_EQ(!scene.client().currentSession().has_value(), c.signedOut) << c.choice;
        EXPECT_EQ(!scene.context().settingsBox()->contains(Storage::Settings::lastCloudSync.name), c.wiped) << c.choice;
        EXPECT_EQ(scene.authGateResets, c.resets) << c.choice;
    }
}

// The wipe takes both the guest flag and an ordinary setting such as the locale, then goes to the
// auth gate once, with no session involved.
TEST(AccountActionsModelTest, AGuestClearsLocalDataWithoutAnAccount)
{
    TestAppContext app;
    syncWait(app.settings()->put(Storage::Settings::guestMode.name, true));
    syncWait(app.settings()->put(u"app_locale"_s, u"ar"_s));
    AccountActionsModel::Services services = AccountActionsModel::servicesFor(app.context());
    // Declared ahead of the model because the model's service keeps a reference to it.
    int resets = 0;
    services.resetToAuthGate = [&resets] { ++resets; };
    AccountActionsModel actions(std::move(services));
    syncWait(actions.runClearLocalData());
    EXPECT_FALSE(app.settings()->contains(Storage::Settings::guestMode.name));
    EXPECT_FALSE(app.settings()->contains(u"app_locale"_s));
    EXPECT_EQ(resets, 1);
}

// Walks one account through a sync that is signed out, one whose pull fails, one that succeeds and
// one whose screen closes. Each run shows a start toast first, so the result is the toast at index
// 1.
TEST(PlaylistSyncModelTest, SyncNowStampsAndTellsSuccessOnlyWhenBothWentThrough)
{
    AccountScene scene;
    // The boxes cloud sync reads and keeps its bookkeeping in, as start-up opens them.
    BoxStore &boxes = scene.context().core().boxStore();
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes())
        syncWait(boxes.openBox(spec->name));
    syncWait(boxes.openBox(Storage::Boxes::syncMeta.name));
    // Time moves only when the test advances it, which is why a stamp can be compared for equality
    // with the clock.
    ManualClock &clock = scene.app->clock();
    const auto model = scene.playlistSync();
    const std::shared_ptr<Box> &settings = scene.context().settingsBox();

    // Signed out: the row asks to sign in, nothing is stamped.
    EXPECT_EQ(model->syncStatus(), l10n().signInToSyncYourWatch());
    syncWait(model->runSyncNow());
    EXPECT_FALSE(settings->contains(Storage::Settings::lastCloudSync.name));
    ASSERT_EQ(scene.toasts.size(), 2);
    EXPECT_EQ(scene.toasts.at(0), (ShownToast{u"info"_s, l10n().synchronization(), l10n().cloudSyncStarted()}));
    EXPECT_EQ(scene.toasts.at(1).message, l10n().signInToSyncYourWatch());

    scene.signIn();
    EXPECT_EQ(model->syncStatus(), l10n().last(l10n().notSyncedYet()));
    scene.toasts.clear();
    scene.backend.setRpc(u"sync_pull_page"_s, [](const QCborMap &, const QString &) {
        return std::pair<int, QCborValue>{500, QCborValue(u"down"_s)};
    });
    syncWait(model->runSyncNow());
    EXPECT_FALSE(settings->contains(Storage::Settings::lastCloudSync.name)); // the pull failed
    ASSERT_EQ(scene.toasts.size(), 2);
    EXPECT_EQ(scene.toasts.at(1).kind, u"error"_s);

    scene.backend.setRpc(u"sync_pull_page"_s, [](const QCborMap &, const QString &) {
        // An empty page is a valid answer: there is nothing to pull, and the sync counts as a
        // success.
        return std::pair<int, QCborValue>{200, QCborArray()};
    });
    scene.toasts.clear();
    // Moves the clock by 5 × 60,000 ms, five minutes. It then stands still, so the status read
    // after the sync says that it was just now.
    clock.advance(5 * 60'000);
    syncWait(model->runSyncNow());
    EXPECT_EQ(settings->get(Storage::Settings::lastCloudSync.name).toInteger(), clock.epochMs());
    ASSERT_EQ(scene.toasts.size(), 2);
    EXPECT_EQ(scene.toasts.at(1), (ShownToast{u"success"_s, l10n().success(), l10n().allDataSyncedSuccessfully()}));
    EXPECT_EQ(model->syncStatus(), l10n().last(l10n().syncedJustNow()));

    // Closing the screen during a sync still stamps its time, without a toast.
    scene.toasts.clear();
    auto closing = scene.playlistSync();
    // Without this step the old stamp would equal the clock, and the check below would pass even
    // if the closed screen's sync had stamped nothing.
    clock.advance(60'000);
    // The call runs up to its first suspension before it returns, so the start toast is out before
    // the model is destroyed on the next line.
    QCoro::Task<void> sync = closing->runSyncNow();
    closing.reset();
    syncWait(std::move(sync));
    EXPECT_EQ(settings->get(Storage::Settings::lastCloudSync.name).toInteger(), clock.epochMs());
    EXPECT_EQ(scene.toasts.size(), 1); // the start only
}

// The model keeps no interval of its own choosing: it follows the settings state, whether the
// change comes from its choice list or from elsewhere. The default of 72 hours is the choice at
// index 3.
TEST(PlaylistSyncModelTest, IntervalFollowsTheSettingsState)
{
    TestAppContext app;
    PlaylistSyncModel model(PlaylistSyncModel::servicesFor(app.context()));
    EXPECT_EQ(model.updateIntervalHours(), 72);
    EXPECT_EQ(model.intervalChoices()->currentIndex(), 3);
    QSignalSpy interval(&model, &PlaylistSyncModel::intervalChanged);

    app.context().settings().set(Storage::Settings::userAgent, u"Other/1.0"_s);
    EXPECT_TRUE(interval.isEmpty()); // another setting redraws nothing here

    model.intervalChoices()->choose(0);
    // Choice 0 stores 0 hours, which the label words as a refresh on every launch and not as a
    // number.
    EXPECT_EQ(app.context().settings().state().updateIntervalHours, 0);
    EXPECT_EQ(model.updateIntervalLabel(), l10n().refreshOnEveryLaunch());
    EXPECT_EQ(interval.size(), 1);

    app.context().settings().set(Storage::Settings::updateInterval, qint64(12));
    EXPECT_EQ(model.updateIntervalLabel(), u"Refresh Every 12 Hours"_s);
    // 12 hours is a legal value but not one of the choices, so the label still names it while no
    // row is marked as current.
    EXPECT_EQ(model.intervalChoices()->currentIndex(), -1);
}
