/*
 * Shows which sign-in methods the current account has, and lets the user add a password or link a
 * Google identity. start() subscribes to auth events, takes a first snapshot of the account and
 * asks separately whether a password exists, since that answer needs a wait. Later auth events go
 * through refreshAccount(), which signals only real differences. Saving and linking each have a
 * busy flag that rejects a second run of the same action, and both report failure as a toast. The
 * model may be destroyed during a wait, so its coroutines test a guard before touching members
 * again.
 */
#include "screens/account/linked_accounts_model.h"

#include "account/account_password.h"
#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "system/core_context.h"

#include <QCborArray>
#include <QDesktopServices>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// The host the browser returns to after linking: a flow of its own, so that a failed link
// is never taken for an expired password-reset link.
constexpr auto kLinkIdentityHost = "link-identity";

BackendResult linkedAccountsBackendMissing()
{
    BackendResult result;
    result.notAvailable = true;
    result.error = u"not available"_s;
    return result;
}
} // namespace

// The backend pointer may be null, and each closure copes with that itself: the account reads as
// signed out, the watch does nothing and the calls return a failed result. Passing openBrowser
// replaces the desktop's own way of opening a page.
LinkedAccountsModel::Services LinkedAccountsModel::servicesFor(AppContext &context,
                                                              std::function<bool(const QUrl &)> openBrowser)
{
    if (!openBrowser)
        openBrowser = [](const QUrl &page) { return QDesktopServices::openUrl(page); };
    Services services;
    BackendClient *backend = context.core().backend();
    Scheduler *scheduler = &context.core().scheduler();
    services.account = [backend] {
        Account account;
        if (!backend || !backend->currentSession())
            return account;
        const BackendSession &session = *backend->currentSession();
        account.signedIn = true;
        account.email = session.email;
        // A user record without identities yields an empty array, hence no providers; an identity
        // without a provider name adds an empty string.
        for (const QCborValue &identity : session.user.value(u"identities"_s).toArray())
            account.providers.append(identity.toMap().value(u"provider"_s).toString());
        return account;
    };
    services.watchAccount = [backend](QObject *receiver, std::function<void()> changed) {
        if (backend)
            QObject::connect(backend, &BackendClient::authStateChanged, receiver, [changed] { changed(); });
    };
    services.readHasPassword = [backend, scheduler] { return AccountPassword::readHasPassword(backend, *scheduler); };
    services.updatePassword = [backend](QString password) -> QCoro::Task<BackendResult> {
        if (!backend)
            co_return linkedAccountsBackendMissing();
        QCborMap attributes;
        attributes.insert(u"password"_s, password);
        co_return co_await backend->updateUser(attributes);
    };
    services.linkGoogle = [backend, openBrowser]() -> QCoro::Task<BackendResult> {
        if (!backend)
            co_return linkedAccountsBackendMissing();
        const QString provider = u"google"_s;
        const QString host = QString::fromLatin1(kLinkIdentityHost);
        BackendResult result = co_await backend->linkIdentityUrl(provider, host);
        if (!result.ok)
            co_return result;
        const QUrl page(result.data.toMap().value(u"url"_s).toString());
        // Only web addresses go to the browser. A missing or empty url has an empty scheme and so
        // fails here too, instead of being handed to the desktop.
        if (page.scheme() != u"https" && page.scheme() != u"http") {
            result.ok = false;
            result.error = u"the linking page is no web address"_s;
        } else if (!openBrowser(page)) {
            result.ok = false;
            result.error = u"the browser could not be opened"_s;
        }
        // A good result means only that the browser was opened. The user finishes linking there,
        // and the new provider shows up through a later auth event and refreshAccount().
        co_return result;
    };
    services.pause = [scheduler](qint64 ms) { return scheduler->sleep(ms); };
    return services;
}

LinkedAccountsModel::LinkedAccountsModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

LinkedAccountsModel::LinkedAccountsModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    start();
}

LinkedAccountsModel::~LinkedAccountsModel() = default;

void LinkedAccountsModel::componentComplete()
{
    // Injected services were already started by the constructor; starting again would double the
    // subscription.
    if (!m_fromContext)
        return;
    if (AppContext *context = AppContext::of(this))
        m_services = servicesFor(*context);
    start();
}

void LinkedAccountsModel::start()
{
    // Subscribed before the first snapshot is taken, so no later auth event can slip by between
    // the reading and the watching.
    if (m_services.watchAccount)
        m_services.watchAccount(this, [this] { refreshAccount(); });
    if (m_services.account)
        m_account = m_services.account();
    emit accountChanged(); // bindings made before the context was known read the empty state
    startDetached(runRefreshPasswordStatus(), u"LinkedAccounts: "_s);
}

void LinkedAccountsModel::refreshAccount()
{
    if (!m_services.account)
        return;
    const Account account = m_services.account();
    // Auth events can arrive with the same account data, and comparing the fields keeps bindings
    // from being re-evaluated for nothing. The provider lists are compared in order, so a
    // reordering counts as a change.
    if (account.signedIn == m_account.signedIn && account.email == m_account.email &&
        account.providers == m_account.providers)
        return;
    m_account = account;
    emit accountChanged();
}

void LinkedAccountsModel::setPassword(const QString &password)
{
    startDetached(runSetPassword(password), u"LinkedAccounts: "_s);
}

void LinkedAccountsModel::linkGoogle() { startDetached(runLinkGoogle(), u"LinkedAccounts: "_s); }

QCoro::Task<void> LinkedAccountsModel::runRefreshPasswordStatus()
{
    // Asks the service afresh rather than m_account, so the decision rests on the session as it is
    // now.
    if (!m_services.account || !m_services.account().signedIn || !m_services.readHasPassword)
        co_return; // nobody signed in: the flag stays as it was
    const Guard guard = m_guards.guard();
    const std::optional<bool> read = co_await m_services.readHasPassword();
    if (!guard)
        co_return;
    m_hasPassword = read.value_or(false); // a failed read shows the add-password section
    emit accountChanged();
}

// Runs from check to save, a pause and a re-read of the password status, and stays busy until the
// end. The password is a by-value parameter, so the coroutine keeps its own copy across the waits.
QCoro::Task<void> LinkedAccountsModel::runSetPassword(QString password)
{
    // The password is used as typed; one of blanks only counts as empty.
    if (password.trimmed().isEmpty() || password.size() < kMinPasswordLength) {
        emit toastRequested(u"error"_s, l10n().error(), l10n().passwordMustBeAtLeast6());
        co_return;
    }
    // A repeated request during a save is dropped without a toast; the first run reports the
    // outcome.
    if (m_saving || !m_services.updatePassword)
        co_return;
    const Guard guard = m_guards.guard();
    m_saving = true;
    emit busyChanged();
    const BackendResult result = co_await m_services.updatePassword(password);
    if (!guard)
        co_return;
    if (result.ok) {
        // Sent before the pause and the re-read, so listeners learn of the saved password without
        // waiting for them.
        emit passwordSaved();
        if (m_services.pause)
            co_await m_services.pause(kRereadDelayMs);
        if (!guard)
            co_return;
        // Awaited rather than detached, so the password flag is updated before the success toast
        // appears. A failed re-read does not withdraw that toast, because the save itself
        // succeeded.
        co_await runRefreshPasswordStatus();
        if (!guard)
            co_return;
        emit toastRequested(u"success"_s, l10n().success(), l10n().youCanNowAlsoSignIn());
    } else {
        emit toastRequested(u"error"_s, l10n().error(), result.error);
    }
    // Reached after success and failure alike, so a refused password can be corrected and sent
    // again.
    m_saving = false;
    emit busyChanged();
}

QCoro::Task<void> LinkedAccountsModel::runLinkGoogle()
{
    if (m_linking || !m_services.linkGoogle)
        co_return;
    const Guard guard = m_guards.guard();
    m_linking = true;
    emit busyChanged();
    const BackendResult result = co_await m_services.linkGoogle();
    if (!guard)
        co_return;
    // Only failure is announced: success here means the browser is open, and the linking itself is
    // still to be completed.
    if (!result.ok)
        emit toastRequested(u"error"_s, l10n().linkingFailed(), l10n().couldNotLinkGoogleAccountMake(result.error));
    m_linking = false;
    emit busyChanged();
}
