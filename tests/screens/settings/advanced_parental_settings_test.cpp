/*
 * Checks the advanced and parental settings through their models, on a test context with its own
 * settings box and profiles. A pane struct builds the context, gives the model its services and
 * collects its toasts; a test then calls the model as the view would. Results are compared in more
 * than one place, such as the model, the settings state and the box, because these can drift
 * apart. Parental tests select a profile first unless they are about having none. Saves that go on
 * after the call returns are awaited through a signal or syncWait.
 */
#include "screens/settings/advanced_settings_model.h"
#include "screens/settings/parental_settings_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "profiles/parental_pin.h"
#include "profiles/pin_security.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"
#include "widgets/choice_list_model.h"

#include <QCborArray>
#include <QCborValue>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
namespace S = Storage::Settings;

// Comparable as a whole, so a table of cases can hold the expected toast as one value.
struct PaneToast {
    QString kind;
    QString title;
    QString message;
    bool operator==(const PaneToast &) const = default;
};

// The list is captured by reference and must outlive the model's last signal. Using the model as
// context object ends the connection when it is destroyed.
template <typename Model> void collectPaneToasts(Model *model, QList<PaneToast> &toasts)
{
    QObject::connect(model, &Model::toastRequested, model,
                     [&toasts](const QString &kind, const QString &title, const QString &message) {
                         toasts.append({kind, title, message});
                     });
}

struct AdvancedPane {
    TestAppContext app;
    QList<PaneToast> toasts;
    int catalogueRefreshes = 0;
    // Declared last and so destroyed first, while the settings and the toast list it refers to
    // still exist.
    std::unique_ptr<AdvancedSettingsModel> model;

    // The argument is what the fake restore will report: true for restored, false for failed,
    // nullopt for cancelled. Tests that never restore leave it out.
    explicit AdvancedPane(std::optional<bool> restoreResult = std::nullopt)
    {
        AdvancedSettingsModel::Services services;
        services.settings = &app.context().settings();
        services.restore = [restoreResult]() -> QCoro::Task<std::optional<bool>> { co_return restoreResult; };
        // Keeps the pane's address for the counter, so a pane has to stay where it was built for
        // as long as its model lives.
        services.refreshCatalogue = [this]() -> QCoro::Task<void> {
            ++catalogueRefreshes;
            co_return;
        };
        model = std::make_unique<AdvancedSettingsModel>(std::move(services));
        collectPaneToasts(model.get(), toasts);
    }
    const SettingsState &state() const { return app.context().settings().state(); }
};

// A profile list with one current profile, its PIN fields as given.
struct ParentalPane {
    // Two profiles exist from the start, but none is selected until selectFirst runs.
    TestAppContext app{{u"Ada"_s, u"Kid"_s}};
    QList<PaneToast> toasts;
    std::shared_ptr<ParentalPin> parentalPin;
    std::unique_ptr<ParentalSettingsModel> model;

    ParentalPane()
    {
        ParentalSettingsModel::Services services = ParentalSettingsModel::servicesFor(app.context());
        // Taken before the services are moved away. The model shares this object, so a test can
        // create or check the very PIN the model sees.
        parentalPin = services.parentalPin;
        model = std::make_unique<ParentalSettingsModel>(std::move(services));
        collectPaneToasts(model.get(), toasts);
    }
    // Puts the first profile into the wanted state and makes it the current one. A missing PIN is
    // written as an empty string, which the tests treat as no PIN.
    void selectFirst(bool parentalLocked, bool profileLocked, std::optional<QString> pin)
    {
        UserProfile::Changes changes;
        changes.isParentalLocked = parentalLocked;
        changes.isProfileLocked = profileLocked;
        changes.pin = pin.value_or(QString());
        const UserProfile profile = app.context().profilesList().state().first().copyWith(changes);
        syncWait(app.context().profilesList().updateProfile(profile));
        // Read back from the list because storing may change the profile, for one by hashing its
        // PIN. Selecting the copy made above would leave the current profile different from the
        // listed one.
        const UserProfile stored = app.context().profilesList().state().first();
        syncWait(app.context().profile().selectProfile(stored));
    }
    // Dereferences the selection, so a profile must have been selected before.
    UserProfile current() const { return *app.context().profile().state(); }
    UserProfile listed() const { return app.context().profilesList().state().first(); }
};
} // namespace

// Blanks at the ends are cut, and a text with nothing left falls back to the default agent. A line
// break inside is dropped and the parts joined, so the value stays on one line. Longer texts are
// cut at 256 characters: 300 typed, 256 stored.
TEST(AdvancedSettingsModelTest, UserAgentIsStoredInItsSafeForm)
{
    struct Case {
        QString typed;
        QString stored;
    };
    const Case cases[] = {
        {u"  VLC/3.0  "_s, u"VLC/3.0"_s},
        {u""_s, u"Tivalo/1.0"_s},
        {u"   "_s, u"Tivalo/1.0"_s},
        {u"Agent\r\nX-Evil: 1"_s, u"AgentX-Evil: 1"_s},
        {QString(300, u'a'), QString(256, u'a')},
    };
    for (const Case &c : cases) {
        AdvancedPane pane;
        pane.model->saveUserAgent(c.typed);
        // The safe form has to reach the state, the box and the model alike; the raw text must not
        // survive in one of them.
        EXPECT_EQ(pane.state().userAgent, c.stored) << c.typed.toStdString();
        EXPECT_EQ(pane.app.settings()->get(S::userAgent.name).toString(), c.stored);
        EXPECT_EQ(pane.model->userAgent(), c.stored);
        ASSERT_EQ(pane.toasts.size(), 1);
        EXPECT_EQ(pane.toasts.first(), (PaneToast{u"success"_s, u"User-Agent"_s, u"User-Agent saved"_s}));
    }
}

// The steps share one pane, so the list grows from step to step and their order matters. Both http
// and https addresses are accepted, other schemes are refused, and an address already listed is
// not added twice.
TEST(AdvancedSettingsModelTest, GuideAddressesAddOnlyNewHttpAddresses)
{
    AdvancedPane pane;
    QSignalSpy changed(pane.model.get(), &AdvancedSettingsModel::guideAddressesChanged);
    struct Step {
        QString typed;
        // The expected return value, which tells the view whether to empty its input. It is true
        // for an added address and for a duplicate, but false for a refused one, so that the user
        // can correct it.
        bool clearsField;
        QStringList listed;
        std::optional<PaneToast> toast;
    };
    const QString first = u"https://guide.example/epg.xml.gz"_s;
    const QString second = u"http://10.0.0.2:8080/xmltv.php"_s;
    const Step steps[] = {
        {u"   "_s, false, {}, std::nullopt},
        {u"  "_s + first + u" "_s, true, {first}, PaneToast{u"success"_s, u"EPG"_s, u"EPG source added"_s}},
        {u"file:///etc/passwd"_s, false, {first}, PaneToast{u"error"_s, u"EPG"_s, l10n().epgAddressMustBeHttp()}},
        {u"ftp://guide.example/x.xml"_s, false, {first}, PaneToast{u"error"_s, u"EPG"_s, l10n().epgAddressMustBeHttp()}},
        {first, true, {first}, PaneToast{u"info"_s, u"EPG"_s, l10n().epgSourceAlreadyListed()}},
        {second, true, {first, second}, PaneToast{u"success"_s, u"EPG"_s, u"EPG source added"_s}},
    };
    for (const Step &step : steps) {
        // Toasts are not cleared between steps, so each step is measured by how many it adds: one,
        // or none for blank input.
        const qsizetype before = pane.toasts.size();
        EXPECT_EQ(pane.model->addGuideAddress(step.typed), step.clearsField) << step.typed.toStdString();
        EXPECT_EQ(pane.model->guideAddresses(), step.listed) << step.typed.toStdString();
        if (step.toast) {
            ASSERT_EQ(pane.toasts.size(), before + 1) << step.typed.toStdString();
            EXPECT_EQ(pane.toasts.last(), *step.toast);
        } else {
            EXPECT_EQ(pane.toasts.size(), before);
        }
    }
    // Of the six steps only the two that add an address may signal a change; refusals and the
    // duplicate stay silent. Counted before the removal below.
    EXPECT_EQ(changed.size(), 2);
    pane.model->removeGuideAddress(first);
    EXPECT_EQ(pane.model->guideAddresses(), QStringList{second});
    EXPECT_EQ(pane.app.settings()->get(S::epgUrls.name).toArray().size(), 1);
    EXPECT_EQ(pane.toasts.last(), (PaneToast{u"success"_s, u"EPG"_s, u"EPG source removed"_s}));
}

// A restore writes to the box behind the settings state, so the model must have the state read
// again and the catalogue refreshed, but just when it succeeded. A cancelled one ends without a
// toast.
TEST(AdvancedSettingsModelTest, RestoreOutcomes)
{
    struct Case {
        const char *what;
        std::optional<bool> result;
        std::optional<PaneToast> toast;
        int refreshes;
    };
    const Case cases[] = {
        {"restored", true,
         PaneToast{u"success"_s, u"Backup Restored"_s, l10n().backupRestoredSuccessfullyPleaseRestartThe()}, 1},
        {"failed", false, PaneToast{u"error"_s, u"Error"_s, u"Restore failed."_s}, 0},
        {"cancelled", std::nullopt, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        AdvancedPane pane(c.result);
        // What the restore wrote into the settings box under the notifier.
        syncWait(pane.app.settings()->put(S::bufferSizeMb.name, QCborValue(qint64(128))));
        syncWait(pane.model->runRestore());
        EXPECT_FALSE(pane.model->restoring()) << c.what;
        if (c.toast) {
            ASSERT_EQ(pane.toasts.size(), 1) << c.what;
            EXPECT_EQ(pane.toasts.first(), *c.toast) << c.what;
        } else {
            EXPECT_TRUE(pane.toasts.isEmpty()) << c.what;
        }
        EXPECT_EQ(pane.catalogueRefreshes, c.refreshes) << c.what;
        // Only a restore reads the settings again.
        EXPECT_EQ(pane.state().bufferSizeMB, c.result == true ? 128 : 32) << c.what;
    }
}

// Turning the lock on needs four ASCII digits in the field, or an empty field when the profile
// already has a PIN. Turning it off ignores the field, as the typed "9" shows, and drops the
// profile's PIN unless the profile lock still needs it.
TEST(ParentalSettingsModelTest, DesktopSheetOverSwitchFieldAndStoredPin)
{
    struct Case {
        const char *what;
        bool profileLocked;
        std::optional<QString> profilePin; // plain, hashed when stored
        bool lockOn;
        QString typed;
        bool saved;
        bool parentalPinSet;        // the device's parental PIN afterwards
        std::optional<QString> pinChecks; // a PIN the profile's stored PIN must match afterwards
        bool profilePinEmpty;
    };
    const Case cases[] = {
        {"on, empty field, no PIN", false, std::nullopt, true, u""_s, false, false, std::nullopt, true},
        {"on, empty field, PIN kept", false, u"4321"_s, true, u""_s, true, false, u"4321"_s, false},
        {"on, three digits", false, std::nullopt, true, u"123"_s, false, false, std::nullopt, true},
        {"on, a letter among digits", false, std::nullopt, true, u"12a4"_s, false, false, std::nullopt, true},
        {"on, non-ASCII digits", false, std::nullopt, true, u"١٢٣٤"_s, false, false, std::nullopt, true},
        {"on, four digits", false, std::nullopt, true, u"2580"_s, true, true, u"2580"_s, false},
        {"off with profile lock keeps the PIN", true, u"4321"_s, false, u""_s, true, false, u"4321"_s, false},
        {"off without profile lock clears it", false, u"4321"_s, false, u"9"_s, true, false, std::nullopt, true},
    };
    for (const Case &c : cases) {
        ParentalPane pane;
        // Starts from the opposite of the wanted lock, so a save is visible as a flip and a
        // refusal as no change.
        pane.selectFirst(!c.lockOn, c.profileLocked, c.profilePin);
        QSignalSpy saved(pane.model.get(), &ParentalSettingsModel::parentalSheetSaved);
        // The return value says only that the input was accepted. The save itself goes on and
        // reports its end through parentalSheetSaved.
        const bool accepted = pane.model->saveParentalSheet(c.lockOn, c.typed);
        EXPECT_EQ(accepted, c.saved) << c.what;
        if (accepted) {
            // The signal may have come before this line, and wait() looks only for a further one,
            // so the count is checked first. The limit is 10 seconds.
            ASSERT_TRUE(saved.size() == 1 || saved.wait(10'000)) << c.what;
            EXPECT_EQ(pane.current().isParentalLocked, c.lockOn) << c.what;
            // A save has to update the list and the selection together, or the lock would differ
            // when the profile is next picked from the list.
            EXPECT_EQ(pane.listed(), pane.current()) << c.what;
            EXPECT_TRUE(pane.toasts.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(pane.toasts.size(), 1) << c.what;
            EXPECT_EQ(pane.toasts.first(), (PaneToast{u"error"_s, u"Error"_s, u"Please enter a 4-digit PIN."_s}));
            EXPECT_EQ(pane.current().isParentalLocked, !c.lockOn) << c.what; // nothing saved
        }
        EXPECT_EQ(pane.parentalPin->hasPin(), c.parentalPinSet) << c.what;
        if (c.parentalPinSet) {
            EXPECT_EQ(syncWait(pane.parentalPin->check(c.typed)), ParentalPin::Result::match) << c.what;
        }
        const std::optional<QString> pin = pane.current().pin;
        // A missing PIN and an empty one both count as none.
        EXPECT_EQ(!pin || pin->isEmpty(), c.profilePinEmpty) << c.what;
        if (c.pinChecks) {
            ASSERT_TRUE(pin && !pin->isEmpty()) << c.what;
            EXPECT_TRUE(pin->startsWith(u"pbkdf2-sha256:"_s)) << c.what; // never stored in the clear
            // The stored text is a hash and cannot be compared with the typed PIN directly, so the
            // check goes through the matcher.
            EXPECT_TRUE(PinSecurity::matchesBlocking(*c.pinChecks, *pin, false)) << c.what;
        }
    }
}

// On the TV, choice 0 turns the lock on and choice 1 turns it off. Turning it on without a
// parental PIN merely asks for one to be created, and the profile stays as it was until the view
// applies the lock.
TEST(ParentalSettingsModelTest, TvLockAsksForAPinFirstAndACancelLeavesTheProfile)
{
    ParentalPane pane;
    pane.selectFirst(false, false, std::nullopt);
    QSignalSpy needed(pane.model.get(), &ParentalSettingsModel::pinCreationNeeded);
    EXPECT_EQ(pane.model->lockChoices()->currentLabel(), u"Off"_s);

    pane.model->lockChoices()->choose(0); // on, with no parental PIN yet
    ASSERT_EQ(needed.size(), 1);
    // The creation was cancelled: the view never applies the choice.
    EXPECT_FALSE(pane.current().isParentalLocked);
    EXPECT_FALSE(pane.listed().isParentalLocked);

    syncWait(pane.parentalPin->savePin(u"1357"_s)); // created this time
    // The PIN was saved past the model, so it has to be told before it is asked about it.
    pane.model->pinUpdated();
    EXPECT_TRUE(pane.model->hasParentalPin());
    // Plays the view's part after a successful creation: it applies the choice that was held back.
    syncWait(pane.model->runApplyParentalLock(true));
    EXPECT_TRUE(pane.current().isParentalLocked);
    EXPECT_TRUE(pane.listed().isParentalLocked);
    EXPECT_FALSE(pane.current().hasPin()); // the TV lock leaves the profile's own PIN alone
    EXPECT_EQ(pane.model->lockChoices()->currentLabel(), u"On (PIN Required)"_s);

    // Created after the lock went on, so the one signal it waits for belongs to the unlock.
    QSignalSpy applied(pane.model.get(), &ParentalSettingsModel::pinChanged);
    pane.model->lockChoices()->choose(1); // off needs no PIN
    // Still the single request from the first choice: unlocking has asked for nothing.
    EXPECT_EQ(needed.size(), 1);
    ASSERT_TRUE(applied.size() == 1 || applied.wait(10'000));
    EXPECT_FALSE(pane.current().isParentalLocked);
}

// With no profile selected the getters must give plain defaults instead of reading a missing
// profile. The automatic profile is a setting of its own and can be chosen all the same.
TEST(ParentalSettingsModelTest, AutomaticProfileAndRowsWithoutAProfile)
{
    ParentalPane pane;
    EXPECT_FALSE(pane.model->hasProfile());
    EXPECT_FALSE(pane.model->parentalLocked());
    EXPECT_FALSE(pane.model->profileLocked());
    EXPECT_EQ(pane.model->currentProfileText(), u"Current profile: Not selected"_s);
    EXPECT_FALSE(pane.model->saveParentalSheet(true, u"1234"_s)); // no profile: nothing happens

    ChoiceListModel *choices = pane.model->autoProfileChoices();
    // Off comes first, then the two profiles, so a profile's row is its place in the list plus
    // one: row 2 is the profile at index 1.
    ASSERT_EQ(choices->rowCount(), 3);
    EXPECT_EQ(choices->labelAt(0), u"Off"_s);
    choices->choose(2);
    const QString kidId = pane.app.context().profilesList().state().at(1).id;
    EXPECT_EQ(pane.app.context().settings().state().autoProfileId, kidId);
    EXPECT_EQ(pane.model->autoProfileLabel(), u"Kid"_s);

    // The deleted profile is the automatic one. The label and the marked row must fall back to
    // off, and the list shrinks to off and the one profile left.
    syncWait(pane.app.context().profilesList().deleteProfile(kidId));
    EXPECT_EQ(pane.model->autoProfileLabel(), u"Off"_s); // a deleted automatic profile shows off
    EXPECT_EQ(choices->currentIndex(), 0);
    EXPECT_EQ(choices->rowCount(), 2);
}
