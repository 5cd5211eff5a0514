#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class BackendClient;
class Navigation;
class Scheduler;
struct BackendSession;
enum class AuthEvent;

// What start-up installs around sign-in: the auth-state listener, the handler of incoming
// sign-in and password-reset links, and the handler cloud sync calls when this device was
// signed out from elsewhere. They can run before the first frame, so whatever needs the
// navigator waits for it.
class AuthHandlers : public QObject {
    Q_OBJECT

public:
    using ToastCall = std::function<void(QObject *context, const QString &title, const QString &message)>;
    // The services the handlers reach.
    struct Services {
        std::function<QCoro::Task<void>()> ensureRestoreCredential;
        std::function<QCoro::Task<void>()> pingOpenForced;
        std::function<QCoro::Task<void>()> registerRemotePlaylists;
        std::function<QCoro::Task<void>()> signOutKeepingDeviceRow;
        ToastCall showError;
        ToastCall showInfo;
    };

    // `backend` may be null (no client yet): links are then ignored.
    AuthHandlers(Navigation &navigator, BackendClient *backend, Scheduler &scheduler, Services services,
                 QObject *parent = nullptr);
    ~AuthHandlers() override;

    // Attaches the auth-state listener and its error handler to the backend client.
    void listen();

    void onAuthStateChanged(AuthEvent event, const std::optional<BackendSession> &session);
    void onAuthStateError(const QString &error);

    // Completes a sign-in, a password reset or an identity linking from a
    // "tivalo://login-callback", "tivalo://reset-password" or "tivalo://link-identity" link,
    // but only for a flow this install started and still waits for. Only a failed reset
    // link is told to the user (the expired-link toast). Every other link is ignored with a log line; no link or token is logged.
    QCoro::Task<void> handleIncomingAuthLink(QUrl link);

    // This device was signed out from elsewhere: sign out (the device row is already gone),
    // return to the auth gate and tell the user.
    QCoro::Task<void> onRemoteSessionEnded();

    // Wait for the navigator, 30 retries of 200 ms at most after the first attempt.
    void pushResetPasswordWhenReady();
    void showResetLinkErrorWhenReady();

    static constexpr int kReadyRetries = 30;
    static constexpr qint64 kReadyRetryMs = 200;

private:
    Navigation &m_navigator;
    BackendClient *m_backend;
    Scheduler &m_scheduler;
    Services m_services;
    QString m_userId; // the signed-in user as the last auth event told it; empty: nobody
    int m_resetPasswordRetries = 0;
    int m_linkErrorRetries = 0;
};
