/*
 * Runs the account operations of the settings screens as coroutines and reports their outcome
 * through signals. The model works on a Services bundle of functions, either handed in or built by
 * servicesFor from the app context once QML has completed the object. The invokables start the run
 * methods detached. Each run method checks its input, awaits the service functions and then emits
 * toasts, flags and finished signals. A guard tells after a wait whether the model still exists,
 * while a local copy of the bundle lets a sign-out, deletion or wipe go on without it.
 */
#include "screens/settings/account_actions_model.h"

#include "account/auth_service.h"
#include "account/cloud_sync_service.h"
#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/log.h"
#include "screens/account/backend_calls.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "system/core_context.h"
#include "system/local_wipe_service.h"
#include "ui/navigator.h"

using namespace Qt::StringLiterals;

namespace {
const QString kErrorToast = u"error"_s;
const QString kSuccessToast = u"success"_s;

bool isBlank(const QString &text) { return text.trimmed().isEmpty(); }

// The stored data goes first and the in-memory state is rebuilt after it, so the reset does not
// run over stores that still hold the old data. If the wipe throws, the reset is not reached. Both
// pointers are parameters, so they are copied into the coroutine frame and do not depend on the
// lambda that made the call.
QCoro::Task<void> wipeAndReset(LocalWipeService *wipe, AuthService *auth)
{
    co_await wipe->wipeEverything();
    auth->resetInMemoryState();
}
} // namespace

// The functions capture plain pointers, not the context or the model, so a copy of the bundle
// works after the model is gone. The services pointed to must outlive such copies.
AccountActionsModel::Services AccountActionsModel::servicesFor(AppContext &context)
{
    Services services;
    CoreContext &core = context.core();
    BackendClient *backend = core.backend();
    AuthService *auth = &core.auth();
    CloudSyncService *cloud = &core.cloudSync();
    LocalWipeService *wipe = &core.localWipe();
    Navigator *navigator = context.navigator();
    // No backend and no session give the same answer, nullopt, which the callers treat like an
    // empty address.
    services.email = [backend]() -> std::optional<QString> {
        if (!backend || !backend->currentSession())
            return std::nullopt;
        return backend->currentSession()->email;
    };
    services.sendPasswordReset = [backend](QString email) {
        return BackendCalls::sendPasswordReset(backend, std::move(email));
    };
    // This calls a member of the backend directly, so the null case needs its own result here.
    // Being a BackendResult, it takes the same failure path in runChangePassword as a call that
    // went wrong.
    services.verifyPassword = [backend](QString password) -> QCoro::Task<BackendResult> {
        if (!backend)
            co_return BackendCalls::notAttempted();
        co_return co_await backend->verifyPassword(password);
    };
    services.updatePassword = [backend](QString password) {
        return BackendCalls::updatePassword(backend, std::move(password));
    };
    services.signOut = [auth] { return auth->signOut(); };
    services.signOutAndClearLocalData = [auth] { return auth->signOutAndClearLocalData(); };
    services.deleteAccount = [cloud] { return cloud->deleteAccount(); };
    services.clearLocalData = [wipe, auth] { return wipeAndReset(wipe, auth); };
    services.resetToAuthGate = [navigator] {
        if (navigator)
            navigator->resetToAuthGate();
    };
    services.openScreen = [navigator](const QString &name, const QVariantMap &properties) {
        if (!navigator)
            return;
        const QString url = MainDashboardModel::pageUrl(name);
        // When pageUrl answers with the not-ready page, the caller's properties are dropped and
        // the page gets just the requested name as screenName, since those properties were meant
        // for another page.
        navigator->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, name}} : properties);
    };
    return services;
}

AccountActionsModel::AccountActionsModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

AccountActionsModel::AccountActionsModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

AccountActionsModel::~AccountActionsModel() = default;

// Without a context the bundle stays empty. That is a valid state: the methods test a function
// before calling it.
void AccountActionsModel::componentComplete()
{
    if (!m_fromContext)
        return;
    if (AppContext *context = AppContext::of(this))
        m_services = servicesFor(*context);
}

// Notifies on a real change only, so setting the same value twice causes one signal.
void AccountActionsModel::setChangingPassword(bool value)
{
    if (m_changingPassword == value)
        return;
    m_changingPassword = value;
    emit changingPasswordChanged();
}

void AccountActionsModel::setDeleting(bool value)
{
    if (m_deleting == value)
        return;
    m_deleting = value;
    emit deletingChanged();
}

void AccountActionsModel::sendPasswordEmail() { startDetached(runSendPasswordEmail(), u"AuthService: "_s); }

void AccountActionsModel::changePassword(const QString &currentPassword, const QString &newPassword)
{
    if (m_changingPassword)
        return;
    // The lambda captures nothing and takes its values as parameters, because a coroutine keeps
    // its parameters in its frame while captures would die with the temporary lambda. It also
    // turns the task with a bool result into one without, as the outcome already travels by
    // signal.
    startDetached(
        [](AccountActionsModel *self, QString current, QString next) -> QCoro::Task<void> {
            co_await self->runChangePassword(std::move(current), std::move(next));
        }(this, currentPassword, newPassword),
        u"AuthService: "_s);
}

void AccountActionsModel::openScreen(const QString &name, const QVariantMap &properties)
{
    if (m_services.openScreen)
        m_services.openScreen(name, properties);
}

void AccountActionsModel::signOut(int choice) { startDetached(runSignOut(choice), u"AuthService: "_s); }
void AccountActionsModel::deleteAccount() { startDetached(runDeleteAccount(), u"CloudSync deleteAccount Error: "_s); }
void AccountActionsModel::clearLocalData() { startDetached(runClearLocalData(), u"LocalWipe: "_s); }

QCoro::Task<void> AccountActionsModel::runSendPasswordEmail()
{
    const std::optional<QString> email = m_services.email ? m_services.email() : std::nullopt;
    if (!email || email->isEmpty()) {
        emit toastRequested(kErrorToast, l10n().error(), l10n().couldNotFindYourEmailAddress());
        co_return;
    }
    if (!m_services.sendPasswordReset)
        co_return;
    // Taken before the wait: if the screen closes while the backend answers, the method ends
    // without touching the model or emitting.
    const Guard guard = m_guards.guard();
    const auto call = [&] { return m_services.sendPasswordReset(*email); };
    const BackendResult result = co_await BackendCalls::settled(call);
    if (!guard)
        co_return;
    // The backend's own error text is preferred. A failure that is no refusal and carries no text
    // gets the general message instead.
    if (result.ok)
        emit toastRequested(kSuccessToast, l10n().emailSent(), l10n().aPasswordResetLinkWasSent());
    else
        emit toastRequested(kErrorToast, l10n().error(),
                            BackendCalls::isRefusal(result) || !result.error.isEmpty() ? result.error : l10n().anErrorOccurred2());
}

// Changes the password in two steps: the current password is verified first, and the new one is
// sent only after that succeeded. The result is true only when the update itself was accepted.
QCoro::Task<bool> AccountActionsModel::runChangePassword(QString currentPassword, QString newPassword)
{
    // Both passwords are used as typed; one of blanks only counts as empty.
    if (currentPassword.isEmpty() || isBlank(newPassword)) {
        emit toastRequested(kErrorToast, l10n().error(), l10n().pleaseEnterBothYourCurrentAnd());
        emit passwordChangeFinished(false);
        co_return false;
    }
    const std::optional<QString> email = m_services.email ? m_services.email() : std::nullopt;
    if (!email || email->isEmpty()) {
        emit toastRequested(kErrorToast, l10n().error(), l10n().couldNotFindYourEmailAddress());
        emit passwordChangeFinished(false);
        co_return false;
    }
    if (!m_services.verifyPassword || !m_services.updatePassword)
        co_return false;
    const Guard guard = m_guards.guard();
    // The lambdas below refer to this copy and to the parameters, which live in the coroutine
    // frame and so stay valid across both waits.
    const Services services = m_services;
    setChangingPassword(true);
    const auto verify = [&] { return services.verifyPassword(currentPassword); };
    const BackendResult verified = co_await BackendCalls::settled(verify);
    // Closing the screen during the verification stops here, before the update is sent, so the
    // password stays as it was.
    if (!guard)
        co_return false;
    if (!verified.ok) {
        setChangingPassword(false);
        // A refusal means the backend turned the password down. Other failures, such as a call
        // that was not attempted, say nothing about the password, so they are shown with their
        // error text.
        if (BackendCalls::isRefusal(verified))
            emit toastRequested(kErrorToast, l10n().error(), l10n().currentPasswordIsIncorrect());
        else
            emit toastRequested(kErrorToast, l10n().error(), l10n().passwordCouldNotBeUpdatedPlease(verified.error));
        emit passwordChangeFinished(false);
        co_return false;
    }
    const auto update = [&] { return services.updatePassword(newPassword); };
    const BackendResult updated = co_await BackendCalls::settled(update);
    // The update has been answered by now, so the true outcome is returned even though there is no
    // model left to signal it.
    if (!guard)
        co_return updated.ok;
    // The flag falls before the toast and the finished signal, so their receivers already see the
    // model idle and may start another attempt.
    setChangingPassword(false);
    if (updated.ok)
        emit toastRequested(kSuccessToast, l10n().passwordUpdated(), l10n().yourPasswordHasBeenUpdatedSuccessfully());
    else
        emit toastRequested(kErrorToast, l10n().error(), l10n().passwordCouldNotBeUpdatedPlease(updated.error));
    emit passwordChangeFinished(updated.ok);
    co_return updated.ok;
}

QCoro::Task<void> AccountActionsModel::runSignOut(int choice)
{
    // The choice arrives from QML as a plain int. Cancel (0) and unknown values such as 3 end here
    // without signing out.
    if (choice != signOutOnly && choice != signOutAndClearData)
        co_return;
    const Guard guard = m_guards.guard();
    // A sign-out once chosen ends on the auth gate, screen or no screen.
    const Services services = m_services;
    // A reference into the local copy, not into m_services, so the function stays alive while its
    // task is awaited even if the model is destroyed.
    const auto &step = choice == signOutOnly ? services.signOut : services.signOutAndClearLocalData;
    // An exception is logged and goes no further, so the steps below still run and the user
    // reaches the auth gate.
    try {
        if (step)
            co_await step();
    } catch (const std::exception &e) {
        logLine(u"AuthService: "_s + QString::fromUtf8(e.what()));
    }
    if (guard)
        emit signInFieldsCleared();
    if (services.resetToAuthGate)
        services.resetToAuthGate();
}

QCoro::Task<void> AccountActionsModel::runDeleteAccount()
{
    // The flag is set before the first wait, so a second call during a running deletion returns
    // here.
    if (m_deleting || !m_services.deleteAccount)
        co_return;
    const Guard guard = m_guards.guard();
    const Services services = m_services;
    setDeleting(true);
    // Starts as false so that an exception counts as a failed deletion and the session is kept.
    bool deleted = false;
    try {
        deleted = co_await services.deleteAccount();
    } catch (const std::exception &e) {
        logLine(u"CloudSync deleteAccount Error: "_s + QString::fromUtf8(e.what()));
    }
    // Cleared before the outcome is looked at, so success and failure both release the flag.
    if (guard)
        setDeleting(false);
    if (!deleted) {
        if (guard)
            emit toastRequested(kErrorToast, l10n().error(), l10n().couldnTDeleteYourAccountPlease());
        co_return;
    }
    // The account is gone on the backend: the session must end with it, even when the
    // screen closed while the backend answered. Its signed-out event returns to the auth gate.
    try {
        if (services.signOut)
            co_await services.signOut();
    } catch (const std::exception &e) {
        logLine(u"AuthService: "_s + QString::fromUtf8(e.what()));
    }
    // The signals below need the model; the sign-out above did not.
    if (!guard)
        co_return;
    emit signInFieldsCleared();
    emit toastRequested(kSuccessToast, l10n().accountDeleted(), l10n().yourAccountAndDataHaveBeen());
}

QCoro::Task<void> AccountActionsModel::runClearLocalData()
{
    // No guard is needed: after this copy the method uses nothing of the model, so the wipe and
    // the return to the auth gate finish without it.
    const Services services = m_services;
    try {
        if (services.clearLocalData)
            co_await services.clearLocalData();
    } catch (const std::exception &e) {
        logLine(u"LocalWipe: "_s + QString::fromUtf8(e.what()));
    }
    if (services.resetToAuthGate)
        services.resetToAuthGate();
}
