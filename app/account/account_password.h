#pragma once

#include "platform/async/time_limit.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"

#include <QCborArray>
#include <QCborMap>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Scheduler;

// Whether the signed-in account has a password, as every screen that offers password
// actions reads it: the account's row of `user_security_status` when there is one, else
// whether the user's sign-in identities include an e-mail one.
namespace AccountPassword {

inline constexpr qint64 kLookupLimitMs = 8'000;

// From the row (none when the account has none) and the user record the backend sent.
inline bool hasPassword(const std::optional<QCborMap> &row, const QCborMap &user)
{
    if (row)
        return row->value(QStringLiteral("has_password")).isTrue();
    for (const QCborValue &identity : user.value(QStringLiteral("identities")).toArray()) {
        if (identity.toMap().value(QStringLiteral("provider")).toString() == QStringLiteral("email"))
            return true;
    }
    return false;
}

// Reads the row of the signed-in user and answers by the rule above; none when the read
// failed or took longer than 8 s (the caller keeps what it knew), logged as
// "user_security_status kontrol hatası: " and the error.
inline QCoro::Task<std::optional<bool>> readHasPassword(BackendClient *backend, Scheduler &scheduler)
{
    if (!backend || !backend->currentSession())
        co_return std::nullopt;
    const BackendSession session = *backend->currentSession();
    TableQuery query;
    query.table = QStringLiteral("user_security_status");
    query.select = QStringLiteral("has_password");
    query.eq(QStringLiteral("user_id"), session.userId);
    query.limit = 1;
    // Shared: a read still running at the limit goes on and writes its answer here.
    const auto answer = std::make_shared<BackendResult>();
    const TimeLimitOutcome outcome = co_await runWithin(
        scheduler, kLookupLimitMs,
        [](BackendClient *b, TableQuery q, std::shared_ptr<BackendResult> out) -> QCoro::Task<void> {
            *out = co_await b->select(q);
        }(backend, query, answer));
    const BackendResult &result = *answer;
    if (!outcome.finished()) {
        logLine(QStringLiteral("user_security_status kontrol hatası: ") + outcome.error);
        co_return std::nullopt;
    }
    if (!result.ok) {
        logLine(QStringLiteral("user_security_status kontrol hatası: ") + result.error);
        co_return std::nullopt;
    }
    const QCborArray rows = result.data.toArray();
    std::optional<QCborMap> row;
    if (!rows.isEmpty())
        row = rows.first().toMap();
    co_return hasPassword(row, session.user);
}

} // namespace AccountPassword
