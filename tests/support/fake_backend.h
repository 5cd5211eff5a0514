#pragma once

#include "support/http_test_server.h"

#include <QCborMap>
#include <QHash>
#include <QSet>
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
    // The one-time code a browser sign-in returns with (code flow with PKCE): exchanged once,
    // and only with the verifier whose S256 challenge it was issued for.
    QString issueAuthCode(const QString &email, const QString &codeChallenge);
    // A one-time token hash (as a magic link carries it) that /auth/v1/verify takes once.
    QString issueTokenHash(const QString &email);
    // Sign-ups answer with a session (no e-mail confirmation) instead of the user alone.
    void setSignUpGivesSession(bool session) { m_signUpSession = session; }
    QCborMap userMetadata(const QString &email) const { return m_metadata.value(email); }
    void setUserMetadata(const QString &email, const QCborMap &metadata) { m_metadata.insert(email, metadata); }
    // The providers of a user's sign-in identities as sessions report them; "email" unless set.
    void setIdentities(const QString &email, const QStringList &providers) { m_identities.insert(email, providers); }
    // Holds back the answers to refresh requests for this long.
    void setRefreshDelay(int ms) { m_refreshDelayMs = ms; }

    void setTable(const QString &table, const QList<QCborMap> &rows)
    {
        m_tables.insert(table, rows);
        m_indexes.remove(table);
    }
    using Procedure = std::function<std::pair<int, QCborValue>(const QCborMap &params, const QString &userId)>;
    void setRpc(const QString &name, Procedure procedure) { m_rpcs.insert(name, std::move(procedure)); }
    void setFunction(const QString &name, Procedure procedure) { m_functions.insert(name, std::move(procedure)); }
    // Inserts and upserts into a table answered by `write` instead of the rows kept here (a
    // real database behind the same routes): it gets the posted rows, the conflict columns
    // of an upsert (empty for a plain insert) and the caller, and answers status and body.
    using TableWrite = std::function<std::pair<int, QCborValue>(const QList<QCborMap> &rows,
                                                                const QStringList &conflictColumns,
                                                                const QString &userId)>;
    void setTableWrite(const QString &table, TableWrite write) { m_tableWrites.insert(table, std::move(write)); }

    // Tables whose rows belong to one user (a `user_id` column): as under row-level security,
    // a caller reads, writes and deletes only its own rows.
    void setOwnRowsOnly(const QString &table) { m_ownRows.insert(table); }
    // Tables anyone may insert into, signed in or with the anonymous key alone, but nobody
    // may read, as under an insert-only policy: reads find nothing, a write that asks for
    // its rows back is refused, and a row may name no user or the caller only.
    void setInsertOnly(const QString &table) { m_insertOnly.insert(table); }
    // The database clock: `sync_data` rows get `updated_at` from it on every write, as the
    // schema's trigger does. By default it starts at 1,800,000,000,000 and moves on by one
    // per write request.
    void setServerClock(std::function<qint64()> clock) { m_serverClock = std::move(clock); }
    // Called for each written or deleted row ("INSERT", "UPDATE", "DELETE"), the new row and
    // the old one, as the realtime publication would report them.
    using ChangeListener = std::function<void(const QString &table, const QString &type, const QCborMap &record,
                                              const QCborMap &oldRecord)>;
    void setChangeListener(ChangeListener listener) { m_changeListener = std::move(listener); }
    // Answers the n-th write request (0-based) to a table with a server error when it says so.
    void setWriteFailure(std::function<bool(int writeIndex)> fails) { m_writeFails = std::move(fails); }
    // Holds back the answers to table writes until released (an upload still in flight).
    void holdWrites(bool hold);
    int writeCount() const { return m_writeCount; }
    QList<int> writeSizes() const { return m_writeSizes; } // rows per write request
    const QList<QCborMap> &table(const QString &name) const;
    // Stores a row as a write would (the server's stamp, merged on the conflict columns).
    QCborMap upsertRow(const QString &table, QCborMap row, const QStringList &conflictColumns);

    // The user an access token was issued to; empty when it is unknown.
    QString userIdForAccessToken(const QString &token) const;

    HttpTestServer &server() { return m_server; }
    int refreshCount() const { return m_refreshCount; }

private:
    QHash<QString, QStringList> m_identities;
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
    QHash<QString, std::pair<QString, QString>> m_authCodes; // code -> e-mail, challenge
    QHash<QString, QString> m_tokenHashes;     // hash -> e-mail
    QHash<QString, QCborMap> m_metadata;       // by e-mail
    bool m_signUpSession = false;
    void handleSignUp(const QCborMap &body, HttpTestReply &reply);
    QHash<QString, QList<QCborMap>> m_tables;
    QHash<QString, Procedure> m_rpcs;
    QHash<QString, Procedure> m_functions;
    QHash<QString, TableWrite> m_tableWrites;
    QSet<QString> m_ownRows;
    QSet<QString> m_insertOnly;
    struct Index {
        QStringList columns;
        qsizetype size = 0;
        QHash<QString, qsizetype> positions;
    };
    QHash<QString, Index> m_indexes;
    std::function<qint64()> m_serverClock;
    qint64 m_serverMs = 1'800'000'000'000;
    ChangeListener m_changeListener;
    std::function<bool(int)> m_writeFails;
    bool m_holdWrites = false;
    QList<std::function<void()>> m_heldWrites;
    int m_writeCount = 0;
    QList<int> m_writeSizes;
    void handleWrite(const HttpTestRequest &request, HttpTestReply &reply, const QString &caller);
    std::pair<int, QCborValue> pullPage(const QCborMap &params, const QString &caller) const;
    int m_lifetime = 3600;
    int m_serial = 0;
    int m_refreshCount = 0;
    int m_refreshDelayMs = 0;
};
