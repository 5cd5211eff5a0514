#pragma once

#include "support/http_test_server.h"

#include <QCborMap>
#include <QHash>
#include <functional>

// The hosted backend as the app sees it on the wire: auth (password, refresh, user, logout,
// sign-up, recovery), table reads, remote procedures and edge functions, on a loopback
// server. Every request must carry the anonymous key; authenticated calls a valid token.
class FakeBackend {
public:
    static constexpr auto kAnonKey = "anon-test-key";

    FakeBackend();
    QString url() const;

    void addUser(const QString &email, const QString &password, const QString &id);
    // Tokens issued from now on expire after this many seconds.
    void setTokenLifetime(int seconds) { m_lifetime = seconds; }
    // Issues a session for a user as a sign-in link would carry it.
    QCborMap issueSession(const QString &email);
    void revokeRefreshTokens() { m_refreshTokens.clear(); }
    // Holds back the answers to refresh requests for this long.
    void setRefreshDelay(int ms) { m_refreshDelayMs = ms; }

    void setTable(const QString &table, const QList<QCborMap> &rows) { m_tables.insert(table, rows); }
    using Procedure = std::function<std::pair<int, QCborValue>(const QCborMap &params, const QString &userId)>;
    void setRpc(const QString &name, Procedure procedure) { m_rpcs.insert(name, std::move(procedure)); }
    void setFunction(const QString &name, Procedure procedure) { m_functions.insert(name, std::move(procedure)); }

    HttpTestServer &server() { return m_server; }
    int refreshCount() const { return m_refreshCount; }

private:
    struct User {
        QString password;
        QString id;
    };
    QString userForToken(const HttpTestRequest &request) const;
    void handle(const HttpTestRequest &request, HttpTestReply &reply);

    HttpTestServer m_server;
    QHash<QString, User> m_users;              // by e-mail
    QHash<QString, QString> m_accessTokens;    // token -> e-mail
    QHash<QString, QString> m_refreshTokens;   // token -> e-mail
    QHash<QString, QList<QCborMap>> m_tables;
    QHash<QString, Procedure> m_rpcs;
    QHash<QString, Procedure> m_functions;
    int m_lifetime = 3600;
    int m_serial = 0;
    int m_refreshCount = 0;
    int m_refreshDelayMs = 0;
};
