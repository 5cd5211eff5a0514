#pragma once

#include "platform/errors.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class BackendClient;
class BoxStore;
class CloudSyncService;
class PluginRegistry;
class Scheduler;
struct BackendSession;

// A sign-up or browser sign-in that failed. `fromBackend` is true when the hosted backend
// refused it (its message is meant for the user), false for anything else (no network, no
// browser).
class AuthError : public AppError {
public:
    AuthError(const QString &message, bool fromBackend) : AppError(message), m_fromBackend(fromBackend) {}
    bool fromBackend() const { return m_fromBackend; }

private:
    bool m_fromBackend;
};

// Sign-up, Google sign-in in the browser and sign-out. The session lives in the backend
// client; this service keeps only the browser sign-in it waits for.
class AuthService : public QObject {
    Q_OBJECT
public:
    // What sign-out reaches beyond the backend and the boxes; each may be left empty.
    struct Hooks {
        // Cloud sync's part (`setCloudSync` fills these from the service).
        std::function<QCoro::Task<void>()> unregisterCurrentDevice;
        std::function<QCoro::Task<void>()> cloudLogout; // final push and local clean-up
        std::function<QCoro::Task<void>()> pushToCloud;
        std::function<bool()> hasUnpushedChanges;
        const PluginRegistry *plugins = nullptr; // the URL launcher's channel
        Scheduler *scheduler = nullptr;
        std::function<QCoro::Task<void>()> removeDownloadsForSignOut;
        std::function<QCoro::Task<void>()> clearRestoreCredential;
        std::function<QCoro::Task<void>()> wipeEverything;
        std::function<void()> resetInMemoryState;
    };

    enum class SignUpOutcome {
        created,           // the account exists; a confirmation e-mail may be needed
        signedIn,          // the backend answered with a session
        alreadyRegistered, // the address belongs to an account already (no identity came back)
    };

    static constexpr qint64 kBrowserSignInLimitMs = 300'000;

    // `backend` may be null (no hosted backend): only the local part of a sign-out runs.
    AuthService(BackendClient *backend, BoxStore &boxes, QObject *parent = nullptr);
    ~AuthService() override;

    void setHooks(Hooks hooks);
    // Points the cloud steps of `Hooks` at the service.
    void setCloudSync(CloudSyncService *cloudSync);
    // The views' side: drops the catalogue, settings and profile state held in memory.
    void setResetInMemoryState(std::function<void()> reset) { m_hooks.resetInMemoryState = std::move(reset); }

    bool isLoggedIn() const;

    // Creates the account with {"full_name": fullName} as its metadata. Raises AuthError.
    QCoro::Task<SignUpOutcome> signUp(QString email, QString fullName, QString password);
    // Opens the provider's page in the browser (code flow with PKCE) and waits at most 300 s
    // for the sign-in it brings back; none when it did not come. Raises AuthError with
    // "Could not open the browser." when no browser took the address.
    QCoro::Task<std::optional<BackendSession>> signInWithGoogle();
    bool isWaitingForBrowser() const { return m_browserWait != nullptr; }

    // Before a sign-out the user chose: pushes what is pending (at most 10 s) and answers
    // true when local changes would be lost by signing out now (offline, a failed push).
    QCoro::Task<bool> finalPushLeavesChangesBehind();

    // The sign-out sequence, every step awaited, every failure logged and skipped: this
    // device's registry row (unless `removeDeviceRegistration` is false: it is already
    // gone), the downloads, the restore credential, the cloud clean-up (final push, local
    // synchronised data), the hosted session, then the guest flag. Never fails.
    QCoro::Task<void> signOut(bool removeDeviceRegistration = true);
    // Sign-out, then every local store wiped and the in-memory state rebuilt.
    QCoro::Task<void> signOutAndClearLocalData();
    void resetInMemoryState();

private:
    struct BrowserWait;
    BackendClient *m_backend;
    BoxStore &m_boxes;
    Hooks m_hooks;
    std::shared_ptr<BrowserWait> m_browserWait;
};
