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

// Client of the hosted backend's wire protocols: password and link sign-in with the
// implicit flow, token refresh, table reads and writes over its REST interface, remote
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
    QCoro::Task<BackendResult> signUp(QString email, QString password, QString redirectTo = {});
    QCoro::Task<BackendResult> resetPasswordForEmail(QString email, QString redirectTo);
    QCoro::Task<BackendResult> updateUser(QCborMap attributes);
    QCoro::Task<BackendResult> refreshSession();
    QCoro::Task<void> signOut();

    // Starts a link flow (sign-in callback or password reset) and returns the address the
    // backend must send the user back to: "tivalo://<host>" with a one-time state value.
    // Only a link that carries the state of a flow still waited for is ever accepted.
    QString beginLinkFlow(const QString &host);
    bool isExpectedLink(const QUrl &link) const;
    // Takes the session carried by an incoming link (implicit flow: tokens in the fragment),
    // checks it with the backend and announces `signedIn` or `passwordRecovery`.
    QCoro::Task<BackendResult> getSessionFromUrl(QUrl link);

    QCoro::Task<BackendResult> select(TableQuery query);
    QCoro::Task<BackendResult> insert(QString table, QCborValue rows, bool upsert = false, QString onConflict = {});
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
