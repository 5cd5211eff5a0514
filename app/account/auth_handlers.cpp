/*
 * Turns auth events, incoming links and a remote sign-out into navigation, toasts and detached
 * service calls. A link is only handed to the backend client; its success comes back as an auth
 * event, so a link moves the app only after listen() has connected the signals. The remembered
 * user id tells a new sign-in from a repeated one. The two methods that need the interface call
 * themselves again through the scheduler until it is there or their retries run out.
 */
#include "account/auth_handlers.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/net/auth_callback_link.h"
#include "platform/net/backend_client.h"


using namespace Qt::StringLiterals;

namespace {
// Calling an empty std::function would throw, so a service that was left unset is skipped. The
// caller does not wait for the one that is started.
void startIfSet(const std::function<QCoro::Task<void>()> &call, const QString &failurePrefix)
{
    if (call)
        startDetached(call(), failurePrefix);
}
} // namespace

AuthHandlers::AuthHandlers(Navigation &navigator, BackendClient *backend, Scheduler &scheduler, Services services,
                           QObject *parent)
    : QObject(parent), m_navigator(navigator), m_backend(backend), m_scheduler(scheduler),
      m_services(std::move(services))
{
}

AuthHandlers::~AuthHandlers() = default;

void AuthHandlers::listen()
{
    if (!m_backend)
        return;
    connect(m_backend, &BackendClient::authStateChanged, this, &AuthHandlers::onAuthStateChanged);
    connect(m_backend, &BackendClient::authStateError, this, &AuthHandlers::onAuthStateError);
}

// Only a sign-out or a sign-in of another user resets the gate. With "u1" remembered from the
// initial session, a signedIn for "u1" changes nothing on screen, while one for "u2" sends the
// forced ping, resets to the gate and registers the remote playlists.
void AuthHandlers::onAuthStateChanged(AuthEvent event, const std::optional<BackendSession> &session)
{
    if (event == AuthEvent::passwordRecovery)
        pushResetPasswordWhenReady();
    if ((event == AuthEvent::signedIn || event == AuthEvent::initialSession) && session)
        startIfSet(m_services.ensureRestoreCredential, u"RestoreCredential: "_s);
    if (event == AuthEvent::initialSession)
        m_userId = session ? session->userId : QString();
    // A sign-in of the user who is already signed in (a password check, a re-authentication)
    // is no new session: the screen that asked for it stays.
    bool userChanged = event == AuthEvent::signedOut;
    if (event == AuthEvent::signedIn) {
        const QString userId = session ? session->userId : QString();
        // A sign-in without a user id cannot be compared, so it counts as a change even when
        // nobody was remembered.
        userChanged = userId.isEmpty() || userId != m_userId;
        m_userId = userId;
    }
    // Forgotten here so that the same user signing in again counts as new.
    if (event == AuthEvent::signedOut)
        m_userId.clear();
    if (event == AuthEvent::signedIn && userChanged)
        startIfSet(m_services.pingOpenForced, u"Activity: "_s);
    if (userChanged) {
        m_navigator.resetToAuthGate();
        startIfSet(m_services.registerRemotePlaylists, u"RemotePlaylist: "_s);
    }
}

void AuthHandlers::onAuthStateError(const QString &error)
{
    logLine(u"Auth state change error: "_s + error);
    showResetLinkErrorWhenReady();
}

QCoro::Task<void> AuthHandlers::handleIncomingAuthLink(QUrl link)
{
    // Read as every callback link is read: our scheme, a callback host, a bounded length.
    const std::optional<AuthCallbackLink> callback = AuthCallbackLink::read(link);
    if (!callback) {
        logLine(u"Deep link ignored: not a sign-in or recovery link"_s);
        co_return;
    }
    if (!m_backend || !m_backend->isExpectedLink(link)) {
        logLine(u"Deep link ignored: no sign-in flow of this app waits for it"_s);
        co_return;
    }
    const bool resetLink = callback->host == u"reset-password";
    // Empty means success further down, which is why a refusal without a text of its own is given
    // the word "rejected".
    QString error;
    try {
        const BackendResult result = co_await m_backend->getSessionFromUrl(link);
        if (!result.ok)
            error = result.error.isEmpty() ? u"rejected"_s : result.error;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (error.isEmpty())
        co_return; // the backend announces the sign-in or the recovery; the listener acts on it
    logLine(u"Deep link auth error: "_s + error);
    if (resetLink)
        showResetLinkErrorWhenReady();
}

QCoro::Task<void> AuthHandlers::onRemoteSessionEnded()
{
    // The sign-out is awaited and this object may be destroyed meanwhile; no member may be touched
    // after it until the pointer has been tested.
    const QPointer<AuthHandlers> self(this);
    if (m_services.signOutKeepingDeviceRow)
        co_await m_services.signOutKeepingDeviceRow();
    if (!self)
        co_return;
    // Done here and not left to the signed-out event alone: when no sign-out service is set,
    // nothing else returns the app to the gate.
    m_navigator.resetToAuthGate();
    QObject *element = m_navigator.toastContext();
    if (element && m_services.showInfo) {
        try {
            m_services.showInfo(element, l10n().deviceManagement(), l10n().sessionEndedRemotely());
        } catch (...) {
            // The notice is a courtesy; the sign-out has happened either way.
        }
    }
}

void AuthHandlers::pushResetPasswordWhenReady()
{
    if (m_navigator.exists()) {
        // A later recovery starts with its full number of retries again.
        m_resetPasswordRetries = 0;
        m_navigator.push(QString::fromLatin1(Navigation::kResetPasswordPage));
        return;
    }
    // The counter values 0 to 29 each schedule another attempt, so the wait ends after 30 x 200 ms
    // = 6 s.
    if (m_resetPasswordRetries++ < kReadyRetries) {
        m_scheduler.singleShot(kReadyRetryMs, this, [this] { pushResetPasswordWhenReady(); });
        return;
    }
    logLine(u"Reset-password push abandoned: Navigator never became ready."_s);
}

void AuthHandlers::showResetLinkErrorWhenReady()
{
    // Waits for a toast context, not just for the navigator, and counts in its own field so that a
    // reset-password push waiting at the same time does not use up these retries.
    if (QObject *element = m_navigator.toastContext()) {
        m_linkErrorRetries = 0;
        if (m_services.showError) {
            try {
                m_services.showError(element, l10n().error(), l10n().resetLinkExpiredOrUsed());
            } catch (...) {
                // Nothing to do about a toast that cannot be shown.
            }
        }
        return;
    }
    // Gives up without a log line; the callers have logged the link error itself already.
    if (m_linkErrorRetries++ < kReadyRetries)
        m_scheduler.singleShot(kReadyRetryMs, this, [this] { showResetLinkErrorWhenReady(); });
}
