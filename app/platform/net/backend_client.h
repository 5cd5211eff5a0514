#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class HttpClient;
class PluginRegistry;
class Scheduler;
struct ServiceSettings;

// A signed-in session of the hosted backend.
struct BackendSession {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAtMs = 0; // epoch ms when the access token stops being accepted
    QString userId;
    QString email;
    QCborMap user; // the user record as the backend sent it

    bool operator==(const BackendSession &) const = default;
};

enum class AuthEvent { initialSession, signedIn, signedOut, tokenRefreshed, userUpdated, passwordRecovery };

// The answer of one backend call. `notAvailable` is set when no backend is configured: the
// call was not attempted at all.
struct BackendResult {
    bool ok = false;
    int status = 0;
    QCborValue data;
    QString error;
    bool notAvailable = false;
};

// A read of one table: filters are PostgREST operators ("eq", "gt", "in"...) with their
// operands as text; `order` is "column.asc" or "column.desc".
struct TableQuery {
    QString table;
    QString select = QStringLiteral("*");
    QList<std::tuple<QString, QString, QString>> filters{}; // column, operator, operand
    QString order{};
    int limit = 0;

    TableQuery &eq(const QString &column, const QString &value);
};

// Client of the hosted backend's wire protocols: password sign-in, browser sign-in and
// identity linking with the code flow and PKCE, one-time tokens, token refresh, table reads and writes over its REST interface, remote
// procedures and edge functions. The session persists across runs in the secure credential
// store. With no project URL and key configured (the default build) the app runs as a guest
// and every call answers "not available" at once, without a network attempt.
class BackendClient : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString url;     // project URL, e.g. https://<project>.<host>
        QString anonKey; // public anonymous key
        // Tokens and the synchronised rows (playlist credentials among them) travel to it:
        // only over https, or plain http to this machine's loopback interface.
        bool isConfigured() const { return !url.isEmpty() && !anonKey.isEmpty() && isSafeUrl(url); }
        static bool isSafeUrl(const QString &url);
    };
    // The account service of the start-up settings (the build's, or the environment's).
    static Config configFrom(const ServiceSettings &settings);

    // `plugins` reaches the credential store that keeps the session.
    BackendClient(Config config, HttpClient &http, Scheduler &scheduler, const PluginRegistry &plugins,
                  QObject *parent = nullptr);
    ~BackendClient() override;

    bool isConfigured() const;

    // Restores the stored session (refreshing it when it has expired) and announces
    // `initialSession`. Never throws: an unreadable store or a failed refresh starts signed out.
    QCoro::Task<void> initialize();
    const std::optional<BackendSession> &currentSession() const;

    QCoro::Task<BackendResult> signInWithPassword(QString email, QString password);
    // `data` becomes the new user's metadata ({"full_name": ...}).
    QCoro::Task<BackendResult> signUp(QString email, QString password, QCborMap data = {}, QString redirectTo = {});
    // Confirms the signed-in user's password by a repeated password sign-in. Only the same
    // user counts: the session's tokens are renewed (a `tokenRefreshed` event, never a new
    // sign-in), and a password of any other account fails without touching the session.
    QCoro::Task<BackendResult> verifyPassword(QString password);
    // Verifies a one-time token hash (type "magiclink", "recovery"...) and adopts the session
    // it stands for (a `signedIn` event).
    QCoro::Task<BackendResult> verifyOtp(QString tokenHash, QString type);
    QCoro::Task<BackendResult> resetPasswordForEmail(QString email, QString redirectTo);
    QCoro::Task<BackendResult> updateUser(QCborMap attributes);
    QCoro::Task<BackendResult> refreshSession();
    QCoro::Task<void> signOut();

    // What a link flow ends in: a sign-in, a password recovery, or an identity linked to the
    // signed-in user.
    enum class LinkPurpose { signIn, recovery, linkIdentity };
    struct LinkFlow {
        QString redirectTo;    // "tivalo://<host>?state=<one-time state>"
        QString codeChallenge; // base64url SHA-256 of the flow's verifier (PKCE, S256)
    };
    // Starts a link flow: a one-time state and a PKCE verifier kept in memory only. Only a
    // link that carries the state of a flow still waited for is ever accepted, and it
    // carries a one-time code that only this verifier can exchange.
    LinkFlow beginLinkFlow(const QString &host, LinkPurpose purpose = LinkPurpose::signIn);
    bool isExpectedLink(const QUrl &link) const;
    // The provider's sign-in page for the browser, returning to "tivalo://<host>".
    QUrl authorizeUrl(const QString &provider, const QString &host);
    // Asks the backend for the provider's page that links another identity to the signed-in
    // user, returning to "tivalo://<host>"; empty on failure (the error in `result`).
    QCoro::Task<BackendResult> linkIdentityUrl(QString provider, QString host);
    // Exchanges the one-time code of an incoming link for a session with the flow's
    // verifier and announces `signedIn`, `passwordRecovery` or `userUpdated` by the flow's
    // purpose. A link carrying tokens instead of a code is refused.
    QCoro::Task<BackendResult> getSessionFromUrl(QUrl link);

    QCoro::Task<BackendResult> select(TableQuery query);
    QCoro::Task<BackendResult> insert(QString table, QCborValue rows, bool upsert = false, QString onConflict = {});
    // Inserts without asking for the rows back: for tables a client may write but not read.
    QCoro::Task<BackendResult> append(QString table, QCborValue rows);
    QCoro::Task<BackendResult> update(TableQuery match, QCborMap values);
    QCoro::Task<BackendResult> remove(TableQuery match);
    QCoro::Task<BackendResult> rpc(QString name, QCborMap params = {});
    QCoro::Task<BackendResult> invokeFunction(QString name, QCborMap body = {});

Q_SIGNALS:
    void authStateChanged(AuthEvent event, const std::optional<BackendSession> &session);
    void authStateError(const QString &error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
