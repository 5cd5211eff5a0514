/*
 * Turns form input into backend and auth calls, and their outcomes into toasts and signals. An
 * operation runs as a coroutine that its invokable starts without waiting for the end: it checks
 * the fields, takes a guard, awaits a function from m_services, and looks at the guard before it
 * touches the model again, because the screen may have closed meanwhile. The functions come from
 * the constructor or, for a model made by the engine, from componentComplete().
 */
#include "screens/account/sign_in_model.h"

#include "app_context.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/log.h"
#include "screens/account/backend_calls.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "ui/navigator.h"

using namespace Qt::StringLiterals;

namespace {
const QString kErrorToast = u"error"_s;
const QString kSuccessToast = u"success"_s;

// Trims a copy for the test only: "   " is blank, while " ab " is not and keeps its spaces.
bool isBlankPassword(const QString &text) { return text.trimmed().isEmpty(); }
} // namespace

// The lambdas hold raw pointers to the backend and the auth service, so both must outlive any
// model using the result. The backend may be null: password sign-in then answers with
// notAttempted() and hasSession reports false.
SignInModel::Services SignInModel::servicesFor(BackendClient *backend, AuthService &auth,
                                               std::shared_ptr<Box> settingsBox,
                                               std::function<void()> resetToAuthGate)
{
    Services services;
    AuthService *authService = &auth;
    services.signInWithPassword = [backend](QString email, QString password) -> QCoro::Task<BackendResult> {
        if (!backend)
            co_return BackendCalls::notAttempted();
        co_return co_await backend->signInWithPassword(email, password);
    };
    services.signInWithGoogle = [authService] { return authService->signInWithGoogle(); };
    services.sendPasswordReset = [backend](QString email) {
        return BackendCalls::sendPasswordReset(backend, std::move(email));
    };
    services.signUp = [authService](QString email, QString fullName, QString password) {
        return authService->signUp(std::move(email), std::move(fullName), std::move(password));
    };
    services.updatePassword = [backend](QString password) {
        return BackendCalls::updatePassword(backend, std::move(password));
    };
    services.hasSession = [backend] { return backend && backend->currentSession().has_value(); };
    services.settingsBox = std::move(settingsBox);
    services.resetToAuthGate = std::move(resetToAuthGate);
    return services;
}

SignInModel::SignInModel(QObject *parent) : QObject(parent), m_fromContext(true)
{
    connect(AppLocale::notifier(), &AppLocale::effectiveChanged, this, &SignInModel::languageChanged);
}

SignInModel::SignInModel(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    connect(AppLocale::notifier(), &AppLocale::effectiveChanged, this, &SignInModel::languageChanged);
}

QString SignInModel::chosenLanguage() const { return AppLocale::currentCode(); }

void SignInModel::chooseLanguage(const QString &code)
{
    AppLocale::set(code);
    // Sent here too, so that the view reads chosenLanguage again even if set() leaves the
    // effective language as it was. Listeners may hear the signal twice for one choice.
    emit languageChanged();
}

SignInModel::~SignInModel() = default;

// Binds the services only for a model built without them; injected ones would otherwise be
// overwritten. With no context they stay empty, which is why the operations test a function before
// calling it.
void SignInModel::componentComplete()
{
    if (!m_fromContext)
        return;
    AppContext *context = AppContext::of(this);
    if (!context)
        return;
    Navigator *navigator = context->navigator();
    // Without user state there is no settings box; runGuest() then skips storing the flag and
    // still goes to the auth gate.
    m_services = servicesFor(context->backend(), context->core().auth(),
                             context->hasUserState() ? context->settingsBox() : nullptr,
                             [navigator] { navigator->resetToAuthGate(); });
}

void SignInModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SignInModel::toast(const QString &kind, const QString &title, const QString &message)
{
    emit toastRequested(kind, title, message);
}

QString SignInModel::signInErrorMessage(const QString &backendMessage)
{
    // The search is case-sensitive and matches inside a longer text: "Error: Invalid login
    // credentials" gets the localized text, "invalid login credentials" is shown as it came.
    if (backendMessage.contains(u"Invalid login credentials"_s))
        return l10n().incorrectEmailOrPasswordPleaseCheck();
    return backendMessage;
}

void SignInModel::signIn(const QString &email, const QString &password)
{
    // The coroutine takes its arguments by value, so the strings behind these references may go as
    // soon as this returns.
    startDetached(runSignIn(email, password), u"Auth hatası: "_s);
}
void SignInModel::signInWithGoogle() { startDetached(runGoogle(), u"Auth hatası: "_s); }
void SignInModel::forgotPassword(const QString &email) { startDetached(runForgotPassword(email), u"Auth hatası: "_s); }
void SignInModel::continueAsGuest() { startDetached(runGuest(), u"Auth hatası: "_s); }
void SignInModel::registerAccount(const QString &fullName, const QString &email, const QString &password)
{
    startDetached(runRegister(fullName, email, password), u"Auth hatası: "_s);
}
void SignInModel::updatePassword(const QString &newPassword, const QString &confirmation)
{
    startDetached(runUpdatePassword(newPassword, confirmation), u"Auth hatası: "_s);
}

QCoro::Task<void> SignInModel::runSignIn(QString email, QString password)
{
    email = email.trimmed();
    if (email.isEmpty() || isBlankPassword(password)) {
        toast(kErrorToast, l10n().error(), l10n().pleaseFillInAllFields());
        co_return;
    }
    if (!m_services.signInWithPassword)
        co_return;
    // Taken before the first await and kept in the coroutine's frame, it can still be asked after
    // the model is destroyed. The member calls after the await are valid only once it has been
    // checked.
    const Guard guard = m_guards.guard();
    setBusy(true);
    const auto call = [&] { return m_services.signInWithPassword(email, password); };
    const BackendResult result = co_await BackendCalls::settled(call);
    if (!guard)
        co_return;
    if (!result.ok) {
        // A refusal carries the backend's answer, which is shown; any other failure shows a
        // general text and leaves its detail to the log.
        if (BackendCalls::isRefusal(result)) {
            toast(kErrorToast, l10n().signInError(), signInErrorMessage(result.error));
        } else {
            logLine(u"Auth hatası: "_s + result.error);
            toast(kErrorToast, l10n().error(), l10n().anErrorOccurred2());
        }
    }
    setBusy(false);
}

QCoro::Task<void> SignInModel::runGoogle()
{
    if (!m_services.signInWithGoogle)
        co_return;
    const Guard guard = m_guards.guard();
    setBusy(true);
    // The handlers only record the error. Everything that touches the model waits until the guard
    // has been checked once, below.
    std::optional<AuthError> failure;
    QString otherError;
    try {
        co_await m_services.signInWithGoogle(); // a sign-in arrives as the signed-in event
    } catch (const AuthError &e) {
        failure = e;
    } catch (const std::exception &e) {
        otherError = QString::fromUtf8(e.what());
    }
    if (!guard)
        co_return;
    // An AuthError from the backend shows its own message; another AuthError, or an exception with
    // a text, is logged and shows the general one. Success passes both branches without a toast.
    if (failure && failure->fromBackend()) {
        toast(kErrorToast, l10n().signInError(), failure->message());
    } else if (failure || !otherError.isEmpty()) {
        logLine(u"Auth hatası: "_s + (failure ? failure->message() : otherError));
        toast(kErrorToast, l10n().error(), l10n().anErrorOccurred2());
    }
    setBusy(false);
}

QCoro::Task<void> SignInModel::runForgotPassword(QString email)
{
    email = email.trimmed();
    if (email.isEmpty()) {
        toast(kErrorToast, l10n().error(), l10n().enterYourEmailAddressToReset());
        emit focusEmailRequested();
        co_return;
    }
    if (!m_services.sendPasswordReset)
        co_return;
    const Guard guard = m_guards.guard();
    setBusy(true);
    const auto call = [&] { return m_services.sendPasswordReset(email); };
    const BackendResult result = co_await BackendCalls::settled(call);
    if (!guard)
        co_return;
    if (result.ok)
        toast(kSuccessToast, l10n().emailSent(), l10n().passwordResetLinkSentToYour());
    else if (BackendCalls::isRefusal(result))
        toast(kErrorToast, l10n().error(), result.error);
    else
        toast(kErrorToast, l10n().error(), l10n().anErrorOccurred2());
    setBusy(false);
}

QCoro::Task<void> SignInModel::runGuest()
{
    const Guard guard = m_guards.guard();
    // The local copy keeps the box alive across the await, even if the model and its services go
    // meanwhile.
    if (const std::shared_ptr<Box> box = m_services.settingsBox) {
        try {
            co_await box->put(Storage::Settings::guestMode.name, true);
        } catch (const std::exception &e) {
            // A failed write is only logged: the user still gets to the gate, though the flag may
            // not be stored.
            logLine(u"Auth hatası: "_s + QString::fromUtf8(e.what()));
        }
    }
    // The reset waits for the write, so a gate that reads the flag can find the new value. The
    // guard comes first in the test, since m_services belongs to the model.
    if (guard && m_services.resetToAuthGate)
        m_services.resetToAuthGate();
}

QCoro::Task<void> SignInModel::runRegister(QString fullName, QString email, QString password)
{
    fullName = fullName.trimmed();
    email = email.trimmed();
    if (fullName.isEmpty() || email.isEmpty() || isBlankPassword(password)) {
        toast(kErrorToast, l10n().error(), l10n().pleaseFillInAllFields());
        co_return;
    }
    // Counts the password as typed, in UTF-16 units: five letters are refused, six pass, and
    // blanks at either end count too.
    if (password.size() < kMinPasswordLength) {
        toast(kErrorToast, l10n().error(), l10n().passwordMustBeAtLeast62());
        co_return;
    }
    if (!m_services.signUp)
        co_return;
    const Guard guard = m_guards.guard();
    setBusy(true);
    std::optional<AuthService::SignUpOutcome> outcome;
    std::optional<AuthError> failure;
    QString otherError;
    try {
        outcome = co_await m_services.signUp(email, fullName, password);
    } catch (const AuthError &e) {
        failure = e;
    } catch (const std::exception &e) {
        otherError = QString::fromUtf8(e.what());
    }
    if (!guard)
        co_return;
    // Cleared before the signals: a handler of registered() may close the screen, and nothing
    // touches the model after that signal.
    setBusy(false);
    // An empty optional equals no enumerator, so a call that raised falls through this test and
    // the next one to the error branches.
    if (outcome == AuthService::SignUpOutcome::alreadyRegistered) {
        toast(kErrorToast, l10n().registrationError(), l10n().emailAlreadyRegistered());
    } else if (outcome) {
        toast(kSuccessToast, l10n().registrationSuccessful(), l10n().yourAccountHasBeenCreatedCheck());
        emit registered();
    } else if (failure && failure->fromBackend()) {
        toast(kErrorToast, l10n().registrationError(), failure->message());
    } else {
        toast(kErrorToast, l10n().error(), failure ? failure->message() : otherError);
    }
}

QCoro::Task<void> SignInModel::runUpdatePassword(QString newPassword, QString confirmation)
{
    if (isBlankPassword(newPassword) || isBlankPassword(confirmation)) {
        toast(kErrorToast, l10n().error(), l10n().pleaseFillInAllFields());
        co_return;
    }
    // The length is told before a mismatch: it is what the user must fix first.
    if (newPassword.size() < kMinPasswordLength) {
        toast(kErrorToast, l10n().error(), l10n().passwordMustBeAtLeast62());
        co_return;
    }
    if (newPassword != confirmation) {
        toast(kErrorToast, l10n().error(), l10n().passwordsDoNotMatch());
        co_return;
    }
    // Asked only once the fields are in order. An unset hasSession counts as no session, and
    // without one the update is not tried.
    if (!m_services.hasSession || !m_services.hasSession()) {
        toast(kErrorToast, l10n().error(), l10n().sessionExpiredRequestTheLinkAgain());
        co_return;
    }
    if (!m_services.updatePassword)
        co_return;
    const Guard guard = m_guards.guard();
    setBusy(true);
    const auto call = [&] { return m_services.updatePassword(newPassword); };
    const BackendResult result = co_await BackendCalls::settled(call);
    if (!guard)
        co_return;
    setBusy(false);
    if (result.ok) {
        toast(kSuccessToast, l10n().passwordUpdated(), l10n().yourPasswordHasBeenUpdatedSuccessfully());
        emit passwordUpdated();
    } else if (BackendCalls::isRefusal(result)) {
        toast(kErrorToast, l10n().error(), result.error);
    } else {
        toast(kErrorToast, l10n().error(), l10n().anErrorOccurred2());
    }
}
