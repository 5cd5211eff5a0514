/*
 * Exercises the form behind signing in, registering, resetting a password and entering as a guest,
 * by running the model's coroutines to their end against a loopback backend. Each test reads the
 * result from what the form leaves behind: the toasts in order, the busy changes, the signals and
 * the request bodies the backend received. Real services are used by default; where a failure is
 * hard to provoke, a test swaps one callback in the services and rebuilds the model before running
 * it. The expected texts come from the localizations, so the tests follow the active language.
 */
#include "screens/account/sign_in_model.h"

#include "account/auth_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
struct ShownToast {
    QString kind;
    QString title;
    QString message;
    // Lets whole lists be compared, so an extra, missing or misplaced toast fails a test as surely
    // as a wrong text.
    bool operator==(const ShownToast &) const = default;
};

// A sign-in form against the loopback backend, with the program's own services.
struct SignInForm {
    QTemporaryDir dir;
    TestPlugins plugins;
    FakeBackend backend;
    // The order of these members matters: the scheduler needs the clock, the HTTP client needs the
    // scheduler, and the backend client needs both of the latter. They are destroyed in the
    // opposite order.
    ManualClock clock;
    ManualScheduler scheduler{clock};
    HttpClient http{scheduler};
    std::unique_ptr<BackendClient> client;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<SignInModel> model;
    QList<ShownToast> toasts;
    int authGateResets = 0;
    // Holds the busy value at each change, so a normal run reads true, then false.
    QList<bool> busyChanges;

    // The user exists before the client starts, and the client is initialized and the settings box
    // open before the services are made from them.
    SignInForm()
    {
        backend.addUser(u"ada@example.com"_s, u"correct horse"_s, u"user-1"_s);
        client = std::make_unique<BackendClient>(
            BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
            plugins.registry);
        syncWait(client->initialize());
        boxes.setHome(dir.path());
        settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
        auth = std::make_unique<AuthService>(client.get(), boxes);
        // Goes through rebuild even the first time, so that a model with swapped services is
        // observed in the same way as this one.
        rebuild(SignInModel::servicesFor(client.get(), *auth, settings, [this] { ++authGateResets; }));
    }
    ~SignInForm()
    {
        // The model goes first because its services use the settings box. The boxes are then
        // closed while the temporary directory still exists, since members are destroyed only
        // after this body.
        model.reset();
        syncWait(boxes.closeAll());
    }
    void rebuild(SignInModel::Services services)
    {
        // The old model is destroyed here along with its connections, so a signal spy has to be
        // created after the last rebuild. The toasts and busy changes already collected are kept.
        model = std::make_unique<SignInModel>(std::move(services));
        QObject::connect(model.get(), &SignInModel::toastRequested, model.get(),
                         [this](const QString &kind, const QString &title, const QString &message) {
                             toasts.append({kind, title, message});
                         });
        QObject::connect(model.get(), &SignInModel::busyChanged, model.get(),
                         [this] { busyChanges.append(model->busy()); });
    }
    // The requests the backend saw for one path.
    QList<QCborMap> bodiesTo(const QString &path)
    {
        // The JSON bodies are turned into CBOR maps so that fields can be read by name. A body
        // that is not a JSON object still counts, as an empty map.
        QList<QCborMap> bodies;
        for (const HttpTestRequest &request : backend.server().requests()) {
            if (request.path == path)
                bodies.append(QCborValue::fromJsonValue(QJsonDocument::fromJson(request.body).object()).toMap());
        }
        return bodies;
    }
};
} // namespace

TEST(SignInModel, SignInChecksTheFieldsAndMapsTheBackendsAnswers)
{
    struct Case {
        const char *what;
        QString email;
        QString password;
        QList<ShownToast> toasts;
        // False means the form refused the input itself, before any request went out.
        bool sent;
        bool signedIn;
    };
    const ShownToast fill{u"error"_s, l10n().error(), l10n().pleaseFillInAllFields()};
    const ShownToast wrong{u"error"_s, l10n().signInError(), l10n().incorrectEmailOrPasswordPleaseCheck()};
    const Case cases[] = {
        {"no e-mail", u"  "_s, u"correct horse"_s, {fill}, false, false},
        {"a password of blanks", u"ada@example.com"_s, u"   "_s, {fill}, false, false},
        {"wrong password", u"ada@example.com"_s, u"nope"_s, {wrong}, true, false},
        // Passwords are taken as typed: surrounding blanks are part of them.
        {"password with blanks", u"ada@example.com"_s, u" correct horse "_s, {wrong}, true, false},
        {"e-mail with blanks is trimmed", u"  ada@example.com \t"_s, u"correct horse"_s, {}, true, true},
    };
    for (const Case &c : cases) {
        // A new form for each case, so requests, toasts and sessions cannot carry over.
        SignInForm form;
        syncWait(form.model->runSignIn(c.email, c.password));
        EXPECT_EQ(form.toasts, c.toasts) << c.what;
        const QList<QCborMap> sent = form.bodiesTo(u"/auth/v1/token"_s);
        ASSERT_EQ(sent.size(), c.sent ? 1 : 0) << c.what;
        if (c.sent) {
            // The address arrives trimmed while the password arrives exactly as typed, which is
            // why the right password with blanks around it is answered as wrong.
            EXPECT_EQ(sent[0].value(u"email"_s).toString(), u"ada@example.com"_s) << c.what;
            EXPECT_EQ(sent[0].value(u"password"_s).toString(), c.password) << c.what;
            EXPECT_EQ(form.busyChanges, (QList<bool>{true, false})) << c.what;
        }
        EXPECT_FALSE(form.model->busy()) << c.what;
        EXPECT_EQ(form.client->currentSession().has_value(), c.signedIn) << c.what;
        EXPECT_EQ(form.authGateResets, 0) << c.what; // the form never navigates after a sign-in
    }
}

TEST(SignInModel, CredentialMessagesAreRecognisedAnywhere)
{
    struct Case {
        QString backend;
        QString shown;
    };
    // The phrase is found inside a longer message, but its case has to match: the all-lowercase
    // variant is shown unchanged, like a message the form does not know.
    const Case cases[] = {
        {u"Invalid login credentials"_s, l10n().incorrectEmailOrPasswordPleaseCheck()},
        {u"AuthApiError: Invalid login credentials (400)"_s, l10n().incorrectEmailOrPasswordPleaseCheck()},
        {u"Email not confirmed"_s, u"Email not confirmed"_s},
        {u"invalid login credentials"_s, u"invalid login credentials"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SignInModel::signInErrorMessage(c.backend), c.shown) << c.backend.toStdString();
}

// Failure takes three forms here: a result that carries only an error text, an AuthError and a
// plain exception. All three must end in the same general toast.
TEST(SignInModel, FailuresWithoutAnAnswerShowTheGeneralErrorAndAlwaysClearBusy)
{
    SignInForm form;
    // The last callback, which returns to the auth gate, is left empty because no step of this
    // test takes the guest road.
    SignInModel::Services services = SignInModel::servicesFor(form.client.get(), *form.auth, form.settings, {});
    services.signInWithPassword = [](QString, QString) -> QCoro::Task<BackendResult> {
        BackendResult offline;
        offline.error = u"Connection refused"_s;
        co_return offline;
    };
    services.signInWithGoogle = []() -> QCoro::Task<std::optional<BackendSession>> {
        throw AuthError(u"Could not open the browser."_s, false);
        // Never reached, but the co_return is what makes this lambda a coroutine. The exception is
        // therefore raised when the model awaits the task, as with a real service, and not at the
        // call itself.
        co_return std::nullopt;
    };
    services.sendPasswordReset = [](QString) -> QCoro::Task<BackendResult> {
        throw std::runtime_error("socket closed");
        co_return BackendResult{};
    };
    form.rebuild(services);
    const ShownToast general{u"error"_s, l10n().error(), l10n().anErrorOccurred2()};
    LogCapture log;
    syncWait(form.model->runSignIn(u"ada@example.com"_s, u"pw-123"_s));
    syncWait(form.model->runGoogle());
    syncWait(form.model->runForgotPassword(u"ada@example.com"_s));
    EXPECT_EQ(form.toasts, (QList<ShownToast>{general, general, general}));
    EXPECT_TRUE(log.contains(u"Auth hatası: Connection refused"_s));
    EXPECT_TRUE(log.contains(u"Auth hatası: Could not open the browser."_s));
    // The log may carry the reason for a failure but never the password that was typed.
    EXPECT_FALSE(log.contains(u"pw-123"_s));
    // One pair for each of the three calls; a missing false would mean a failure had left the form
    // blocked.
    EXPECT_EQ(form.busyChanges, (QList<bool>{true, false, true, false, true, false}));
}

TEST(SignInModel, GoogleSignInThatNeverArrivesShowsNothing)
{
    SignInForm form;
    SignInModel::Services services = SignInModel::servicesFor(form.client.get(), *form.auth, form.settings, {});
    // An empty session means the sign-in was not completed, which is no error, so the form must
    // fall quiet without a toast.
    services.signInWithGoogle = []() -> QCoro::Task<std::optional<BackendSession>> { co_return std::nullopt; };
    form.rebuild(services);
    syncWait(form.model->runGoogle());
    EXPECT_TRUE(form.toasts.isEmpty());
    EXPECT_FALSE(form.model->busy());
}

TEST(SignInModel, ForgotPasswordNeedsAnAddressAndSendsTheResetMail)
{
    SignInForm form;
    // Attached to the model from the constructor, which stays in place because this test does not
    // rebuild it.
    QSignalSpy focus(form.model.get(), &SignInModel::focusEmailRequested);
    // An address of blanks counts as none: the form says so, asks for the focus to go to the
    // e-mail field and sends nothing.
    syncWait(form.model->runForgotPassword(u"  "_s));
    EXPECT_EQ(form.toasts, (QList<ShownToast>{{u"error"_s, l10n().error(), l10n().enterYourEmailAddressToReset()}}));
    EXPECT_EQ(focus.size(), 1);
    EXPECT_TRUE(form.bodiesTo(u"/auth/v1/recover"_s).isEmpty());

    form.toasts.clear();
    syncWait(form.model->runForgotPassword(u" ada@example.com "_s));
    EXPECT_EQ(form.toasts, (QList<ShownToast>{{u"success"_s, l10n().emailSent(), l10n().passwordResetLinkSentToYour()}}));
    ASSERT_EQ(form.bodiesTo(u"/auth/v1/recover"_s).size(), 1);
    // The blanks typed around the address are gone by the time it is sent.
    EXPECT_EQ(form.bodiesTo(u"/auth/v1/recover"_s)[0].value(u"email"_s).toString(), u"ada@example.com"_s);
}

TEST(SignInModel, TheGuestRoadStoresTheFlagThenReturnsToTheAuthGate)
{
    SignInForm form;
    syncWait(form.model->runGuest());
    // Passes only for a stored boolean true, so a flag that was never written fails the check.
    EXPECT_TRUE(form.settings->get(Storage::Settings::guestMode.name).isTrue());
    EXPECT_EQ(form.authGateResets, 1);
    EXPECT_TRUE(form.toasts.isEmpty());
}

TEST(SignInModel, RegistrationChecksInOrderAndTellsAnExistingAccount)
{
    struct Case {
        const char *what;
        QString name;
        QString email;
        QString password;
        ShownToast toast;
        bool registered;
    };
    // The order of the checks shows in the second case: six blanks would be long enough, yet the
    // toast asks for the fields to be filled in. Five characters are then refused and six
    // accepted. The address that is already registered passes the form's own checks and is turned
    // down only by the backend's answer.
    const Case cases[] = {
        {"no name", u" "_s, u"new@example.com"_s, u"secret1"_s, {u"error"_s, l10n().error(), l10n().pleaseFillInAllFields()}, false},
        {"blank password", u"Grace"_s, u"new@example.com"_s, u"      "_s, {u"error"_s, l10n().error(), l10n().pleaseFillInAllFields()}, false},
        {"five characters", u"Grace"_s, u"new@example.com"_s, u"abcde"_s, {u"error"_s, l10n().error(), l10n().passwordMustBeAtLeast62()}, false},
        {"registered address", u"Ada"_s, u"ada@example.com"_s, u"secret1"_s, {u"error"_s, l10n().registrationError(), l10n().emailAlreadyRegistered()}, false},
        {"six characters", u"Grace"_s, u"new@example.com"_s, u"abcdef"_s, {u"success"_s, l10n().registrationSuccessful(), l10n().yourAccountHasBeenCreatedCheck()}, true},
    };
    for (const Case &c : cases) {
        SignInForm form;
        QSignalSpy registered(form.model.get(), &SignInModel::registered);
        syncWait(form.model->runRegister(c.name, c.email, c.password));
        EXPECT_EQ(form.toasts, QList<ShownToast>{c.toast}) << c.what;
        // The signal marks a created account only, so an address that already exists must not
        // raise it.
        EXPECT_EQ(registered.size(), c.registered ? 1 : 0) << c.what;
        EXPECT_FALSE(form.model->busy()) << c.what;
    }
    // The backend's refusal is shown as it says it.
    SignInForm form;
    SignInModel::Services services = SignInModel::servicesFor(form.client.get(), *form.auth, form.settings, {});
    services.signUp = [](QString, QString, QString) -> QCoro::Task<AuthService::SignUpOutcome> {
        // The message of this error is shown word for word under the registration title, unlike
        // the failed browser start above, whose error carries false and ends in the general text.
        throw AuthError(u"Signups not allowed for this instance"_s, true);
        co_return AuthService::SignUpOutcome::created;
    };
    form.rebuild(services);
    syncWait(form.model->runRegister(u"Grace"_s, u"g@example.com"_s, u"secret1"_s));
    EXPECT_EQ(form.toasts, (QList<ShownToast>{{u"error"_s, l10n().registrationError(), u"Signups not allowed for this instance"_s}}));
}

TEST(SignInModel, NewPasswordChecksLengthBeforeMismatchAndNeedsTheRecoverySession)
{
    struct Case {
        const char *what;
        QString password;
        QString confirmation;
        bool signedIn;
        ShownToast toast;
        bool updated;
    };
    // One fault is told at a time, in a fixed order. With abc and xyz both the length and the
    // match are wrong, and the length is named; the missing session is reported only once the two
    // entries agree.
    const Case cases[] = {
        {"empty", u""_s, u"secret1"_s, true, {u"error"_s, l10n().error(), l10n().pleaseFillInAllFields()}, false},
        {"short and different", u"abc"_s, u"xyz"_s, true, {u"error"_s, l10n().error(), l10n().passwordMustBeAtLeast62()}, false},
        {"different", u"secret1"_s, u"secret2"_s, true, {u"error"_s, l10n().error(), l10n().passwordsDoNotMatch()}, false},
        {"no session", u"secret1"_s, u"secret1"_s, false, {u"error"_s, l10n().error(), l10n().sessionExpiredRequestTheLinkAgain()}, false},
        {"updated", u"secret1"_s, u"secret1"_s, true, {u"success"_s, l10n().passwordUpdated(), l10n().yourPasswordHasBeenUpdatedSuccessfully()}, true},
    };
    for (const Case &c : cases) {
        SignInForm form;
        if (c.signedIn) {
            // An ordinary sign-in supplies the session that a recovery link would otherwise bring.
            ASSERT_TRUE(syncWait(form.client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);
        }
        QSignalSpy updated(form.model.get(), &SignInModel::passwordUpdated);
        syncWait(form.model->runUpdatePassword(c.password, c.confirmation));
        EXPECT_EQ(form.toasts, QList<ShownToast>{c.toast}) << c.what;
        EXPECT_EQ(updated.size(), c.updated ? 1 : 0) << c.what;
        // Exactly one request goes out for the accepted password and none for a refused one, the
        // missing session included.
        EXPECT_EQ(form.bodiesTo(u"/auth/v1/user"_s).size(), c.updated ? 1 : 0) << c.what;
    }
}
