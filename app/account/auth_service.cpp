/*
 * Creates accounts, waits for a browser sign-in and takes the device through sign-out. The browser
 * sign-in is one shared wait object, held by the service and by the running coroutine, which an
 * auth event, a newer attempt or the time limit brings to an end. Sign-out runs hooks supplied
 * from outside in a fixed order, since the early steps still need the session that a later one
 * ends. Coroutines here copy what they need or test a guarded pointer, because the service may be
 * destroyed while they are suspended.
 */
#include "account/auth_service.h"

#include "account/cloud_sync_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/one_shot.h"
#include "platform/async/time_limit.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/plugins/url_launcher.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QCborMap>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
// Limits the push made before the user confirms a sign-out; the clean-up hook run by signOut() is
// not covered by it.
constexpr qint64 kSignOutPushLimitMs = 10'000;

QString authErrorText(const std::exception &e) { return QString::fromUtf8(e.what()); }
} // namespace

// The browser sign-in being waited for: its completion and the session it brought.
struct AuthService::BrowserWait {
    // Completed by a sign-in or by a newer attempt. Only a sign-in fills `session`, so a completed
    // wait without one was replaced.
    OneShot arrived;
    std::optional<BackendSession> session;
    QMetaObject::Connection listener;
};

AuthService::AuthService(BackendClient *backend, BoxStore &boxes, QObject *parent)
    : QObject(parent), m_backend(backend), m_boxes(boxes)
{
}

// The coroutine in signInWithGoogle() shares the wait and can keep it alive longer than the
// service, so the connection is cut here explicitly.
AuthService::~AuthService()
{
    if (m_browserWait)
        QObject::disconnect(m_browserWait->listener);
}

// Replaces the whole set, including what setCloudSync() and setResetInMemoryState() put in; call
// those two afterwards.
void AuthService::setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

void AuthService::setCloudSync(CloudSyncService *cloudSync)
{
    // Without a service only the four cloud hooks are emptied, the others stay as they are.
    if (!cloudSync) {
        m_hooks.unregisterCurrentDevice = {};
        m_hooks.cloudLogout = {};
        m_hooks.pushToCloud = {};
        m_hooks.hasUnpushedChanges = {};
        return;
    }
    // The hooks hold the bare pointer: the cloud service must outlive them, or be taken out first
    // with a null call.
    m_hooks.unregisterCurrentDevice = [cloudSync] { return cloudSync->unregisterCurrentDevice(); };
    m_hooks.cloudLogout = [cloudSync] { return cloudSync->onLogout(); };
    m_hooks.pushToCloud = [cloudSync] { return ignoreOutcome(cloudSync->pushToCloud()); };
    m_hooks.hasUnpushedChanges = [cloudSync] { return cloudSync->hasUnpushedChanges(); };
}

bool AuthService::isLoggedIn() const
{
    // A session without a user id does not count as signed in.
    return m_backend && m_backend->currentSession() && !m_backend->currentSession()->userId.isEmpty();
}

QCoro::Task<AuthService::SignUpOutcome> AuthService::signUp(QString email, QString fullName, QString password)
{
    if (!m_backend || !m_backend->isConfigured())
        throw AuthError(u"not available"_s, false);
    QCborMap data;
    data.insert(u"full_name"_s, fullName);
    const BackendResult result = co_await m_backend->signUp(email, password, data);
    // Status 0 means that no HTTP answer stands behind the failure, so the error is not marked as
    // the backend's; a 422, for example, is.
    if (!result.ok)
        throw AuthError(result.error, result.status != 0);
    const QCborMap answer = result.data.toMap();
    // Tested before the identities: an answer that carries a token is a session whatever else it
    // holds.
    if (answer.contains(u"access_token"_s))
        co_return SignUpOutcome::signedIn;
    // A registered address is answered with a user that has no identities (and no mail is
    // sent), so that the answer does not tell who has an account; the user is told anyway,
    // since it is their own address that they typed.
    const QCborValue identities = answer.value(u"identities"_s);
    // The array test matters: a missing field would also convert to an empty array and be taken
    // for a registered address.
    if (identities.isArray() && identities.toArray().isEmpty())
        co_return SignUpOutcome::alreadyRegistered;
    co_return SignUpOutcome::created;
}

QCoro::Task<std::optional<BackendSession>> AuthService::signInWithGoogle()
{
    // The launcher's registry and the scheduler are dereferenced further down, so both must be set
    // before anything is opened.
    if (!m_backend || !m_backend->isConfigured() || !m_hooks.plugins || !m_hooks.scheduler)
        throw AuthError(u"not available"_s, false);
    const QUrl address = m_backend->authorizeUrl(u"google"_s, u"login-callback"_s);
    if (!address.isValid())
        throw AuthError(u"not available"_s, false);
    // A newer attempt replaces one still waiting: the old one ends with no session.
    if (auto previous = m_browserWait) {
        // Disconnected before it is completed, so the sign-in of the new attempt cannot land in
        // the old wait. The older call then wakes and returns its empty session.
        QObject::disconnect(previous->listener);
        previous->arrived.complete();
    }
    auto wait = std::make_shared<BrowserWait>();
    m_browserWait = wait;
    // Connected before the browser opens, so a quick sign-in is not missed. The weak pointer keeps
    // the connection from holding the wait alive. Any signedIn event that carries a session ends
    // the wait, not only one that came through the browser.
    wait->listener = connect(m_backend, &BackendClient::authStateChanged, this,
                             [weak = std::weak_ptr<BrowserWait>(wait)](AuthEvent event,
                                                                        const std::optional<BackendSession> &session) {
                                 const auto waiting = weak.lock();
                                 if (!waiting || event != AuthEvent::signedIn || !session || waiting->arrived.isCompleted())
                                     return;
                                 // Stored before the completion, which wakes the coroutine that
                                 // returns it.
                                 waiting->session = session;
                                 QObject::disconnect(waiting->listener);
                                 waiting->arrived.complete();
                             });
    const QPointer<AuthService> self(this);
    // Every way out below runs this. It works without the service, and it leaves `m_browserWait`
    // alone when a newer attempt has already put its own wait there.
    auto finish = [self, wait] {
        QObject::disconnect(wait->listener);
        if (self && self->m_browserWait == wait)
            self->m_browserWait.reset();
    };
    bool opened = false;
    try {
        opened = co_await UrlLauncher::launch(*m_hooks.plugins, address);
    } catch (const std::exception &e) {
        finish();
        logLine(u"AuthService (browser OAuth) Error: "_s + authErrorText(e));
        throw AuthError(authErrorText(e), false);
    }
    if (!opened) {
        finish();
        logLine(u"AuthService (browser OAuth) Error: "_s + l10n().couldNotOpenBrowser());
        throw AuthError(l10n().couldNotOpenBrowser(), false);
    }
    // The service went away while the browser was being opened; `m_hooks` below would no longer
    // exist.
    if (!self) {
        finish();
        co_return std::nullopt;
    }
    // The wait is passed as a parameter, not captured: parameters are copied into the coroutine's
    // frame, captures stay in the lambda object, which may be gone before a wait that outlives the
    // limit.
    auto waitForArrival = [](std::shared_ptr<BrowserWait> w) -> QCoro::Task<void> { co_await w->arrived.wait(); };
    // The outcome needs no look: after a time-out the session is simply still empty, and the
    // caller gets none.
    co_await runWithin(*m_hooks.scheduler, kBrowserSignInLimitMs, waitForArrival(wait));
    finish();
    co_return wait->session;
}

QCoro::Task<bool> AuthService::finalPushLeavesChangesBehind()
{
    const Hooks hooks = m_hooks;
    // With nothing to push through, or nobody signed in, the answer is false and the caller has no
    // loss to warn about.
    if (!hooks.pushToCloud || !isLoggedIn() || !hooks.scheduler)
        co_return false;
    const TimeLimitOutcome outcome = co_await runWithin(*hooks.scheduler, kSignOutPushLimitMs, hooks.pushToCloud());
    // The push hook set by setCloudSync() drops its result, so a push that failed in time shows
    // only through the changes still pending. One that ran into the limit counts as leaving
    // changes behind without asking.
    co_return !outcome.finished() || (hooks.hasUnpushedChanges && hooks.hasUnpushedChanges());
}

QCoro::Task<void> AuthService::signOut(bool removeDeviceRegistration)
{
    // Copies: the steps run on whatever happens to the caller meanwhile.
    const Hooks hooks = m_hooks;
    // With these two copied as well, no step below reads a member, so the sequence finishes even
    // if the service is destroyed during an await. The backend client and the box store must still
    // outlive it.
    BackendClient *backend = m_backend;
    BoxStore &boxes = m_boxes;
    // 1. While the session still holds: the registry row needs it.
    if (removeDeviceRegistration && hooks.unregisterCurrentDevice) {
        // Each step has a try block of its own, so one that throws does not keep the later ones
        // from running.
        try {
            co_await hooks.unregisterCurrentDevice();
        } catch (const std::exception &e) {
            logLine(u"AuthService: cihaz kaydı silinemedi: "_s + authErrorText(e));
        }
    }
    // 2. Recordings, plans and every download with its files.
    if (hooks.removeDownloadsForSignOut) {
        try {
            co_await hooks.removeDownloadsForSignOut();
        } catch (const std::exception &e) {
            logLine(u"AuthService: indirilenler temizlenemedi: "_s + authErrorText(e));
        }
    }
    // 3. The platform's stored credential (none on this desktop).
    if (hooks.clearRestoreCredential) {
        try {
            co_await hooks.clearRestoreCredential();
        } catch (const std::exception &e) {
            logLine(u"AuthService: kimlik bilgisi silinemedi: "_s + authErrorText(e));
        }
    }
    // 4. Final push (10 s at most), realtime and auto-push stopped, synchronised data cleared.
    if (hooks.cloudLogout) {
        try {
            co_await hooks.cloudLogout();
        } catch (const std::exception &e) {
            logLine(u"AuthService: yerel veri temizliği hatası: "_s + authErrorText(e));
        }
    }
    // 5. The hosted session; its signed-out event returns the app to the auth gate.
    if (backend) {
        // Must come after the cloud clean-up: the final push there needs a signed-in user and
        // would send nothing once the session is gone.
        try {
            co_await backend->signOut();
        } catch (const std::exception &e) {
            logLine(u"AuthService SignOut Error: "_s + authErrorText(e));
        }
    }
    // 6. Whatever happened before: the guest flag goes.
    if (const std::shared_ptr<Box> settings = boxes.openedBox(Storage::Boxes::settings.name)) {
        try {
            co_await settings->deleteKey(Storage::Settings::guestMode.name);
        } catch (const std::exception &) {
        }
    }
}

QCoro::Task<void> AuthService::signOutAndClearLocalData()
{
    const QPointer<AuthService> self(this);
    const Hooks hooks = m_hooks;
    // Comes before the wipe because its final push still reads the local boxes.
    co_await signOut();
    if (hooks.wipeEverything) {
        try {
            co_await hooks.wipeEverything();
        } catch (const std::exception &e) {
            logLine(u"AuthService: yerel veri silinemedi: "_s + authErrorText(e));
        }
    }
    // The reset reads the hooks from the member, unlike the steps above, so it runs only while the
    // service still exists. A failed wipe does not prevent it.
    if (self)
        resetInMemoryState();
}

void AuthService::resetInMemoryState()
{
    if (!m_hooks.resetInMemoryState)
        return;
    try {
        m_hooks.resetInMemoryState();
    } catch (const std::exception &e) {
        logLine(u"AuthService: sağlayıcı sıfırlama: "_s + authErrorText(e));
    }
}
