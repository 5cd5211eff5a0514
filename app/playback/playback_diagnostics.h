#pragma once

#include <QCborMap>
#include <QString>
#include <qcoro/qcorotask.h>

class Clock;
class HttpClient;

// What a provider account's answer says about why a stream may not play.
enum class AccountHealth { active, expired, limit, unknown };

// The account check behind the "why did playback fail?" page: a verdict from an Xtream Codes
// account answer, and the one request that fetches it.
namespace PlaybackDiagnostics {
// The account request is small; a panel that answers with more is not answering the question.
inline constexpr qint64 kMaxAccountBytes = 1LL << 20;
inline constexpr qint64 kAccountTimeoutMs = 15'000;

// The verdict on the `user_info` map of an account answer at `nowSeconds` (Unix seconds).
// Every member is read through its text form, so numbers and texts count alike; odd values
// never raise.
AccountHealth account(const QCborMap &userInfo, qint64 nowSeconds);

// The account of the playlist's credentials: none when the server or the user name is empty
// (an M3U source has no account to ask about).
struct AccountSource {
    QString server;
    QString username;
    QString password;
    bool hasAccount() const { return !server.trimmed().isEmpty() && !username.trimmed().isEmpty(); }
};

// Asks the panel for the account and judges its answer. Any failure (no answer, a status
// other than 200, a body over 1 MB or not JSON, a redirect from https to http) is `unknown`.
// Never raises. The request's address carries the password: it is never logged or shown.
QCoro::Task<AccountHealth> checkAccount(HttpClient &http, const Clock &clock, AccountSource source);
} // namespace PlaybackDiagnostics
