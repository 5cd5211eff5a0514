/*
 * Turns an Xtream Codes account answer into a verdict on why a stream may not play. checkAccount
 * sends one request, decodes the body and hands its user_info map with the current time to
 * account, which judges it without any I/O. The order of the tests there decides the verdict when
 * several would match: refused login, status, expiry date, connection limit, then signs of a
 * working account.
 */
#include "playback/playback_diagnostics.h"

#include "catalogue/xtream/xtream_catalog.h"
#include "catalogue/xtream/xtream_codes_service.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/net/http_client.h"

using namespace Qt::StringLiterals;

namespace {
std::optional<QString> accountMemberText(const QCborMap &map, const QString &key)
{
    return Json::textOf(map.value(key));
}

// An integer written as a number or as text; a fraction, a word or nothing is none.
std::optional<qint64> accountMemberInt(const QCborMap &map, const QString &key)
{
    const std::optional<QString> text = accountMemberText(map, key);
    if (!text)
        return std::nullopt;
    return Json::lenientInt(QCborValue(*text));
}
} // namespace

namespace PlaybackDiagnostics {

AccountHealth account(const QCborMap &userInfo, qint64 nowSeconds)
{
    std::optional<QString> status = accountMemberText(userInfo, u"status"_s);
    if (status)
        status = status->toLower();
    const std::optional<QString> auth = accountMemberText(userInfo, u"auth"_s);
    const std::optional<qint64> expiry = accountMemberInt(userInfo, u"exp_date"_s);

    // A refused login outranks whatever status the panel writes beside it.
    if (auth == u"0"_s)
        return AccountHealth::expired;
    // A status the panel sends must read "active" in any case: "Active" passes, while "Banned" or
    // an empty text counts as expired. A missing status decides nothing and leaves the later tests
    // to judge.
    if (status && *status != u"active"_s)
        return AccountHealth::expired;
    // 0 (and no date) is how panels write "never expires".
    if (expiry && *expiry > 0 && *expiry <= nowSeconds)
        return AccountHealth::expired;
    const std::optional<qint64> max = accountMemberInt(userInfo, u"max_connections"_s);
    const std::optional<qint64> active = accountMemberInt(userInfo, u"active_cons"_s);
    // With a maximum of 2, two active connections give limit and one does not. A maximum of 0, or
    // either number missing, is never taken as a limit reached.
    if (max && *max > 0 && active && *active >= *max)
        return AccountHealth::limit;
    if (status == u"active"_s || auth == u"1"_s)
        return AccountHealth::active;
    return AccountHealth::unknown;
}

QCoro::Task<AccountHealth> checkAccount(HttpClient &http, const Clock &clock, AccountSource source)
{
    if (!source.hasAccount())
        co_return AccountHealth::unknown;
    HttpRequest request;
    request.url = XtreamCodesService::buildUri(source.server, source.username, source.password, {});
    request.timeoutMs = kAccountTimeoutMs;
    request.maxBodyBytes = kMaxAccountBytes;
    request.refuseDowngrade = true;
    const HttpResponse response = co_await http.send(std::move(request));
    if (response.error != HttpError::None || response.status != 200)
        co_return AccountHealth::unknown;
    QCborMap answer;
    try {
        answer = XtreamCatalog::decodeMap(response.body);
    } catch (...) {
        co_return AccountHealth::unknown; // not JSON: a login page, a proxy's error page
    }
    const QCborValue info = answer.value(u"user_info"_s);
    if (!info.isMap())
        co_return AccountHealth::unknown;
    // The clock gives milliseconds, exp_date is compared in seconds.
    co_return account(info.toMap(), clock.epochMs() / 1000);
}

} // namespace PlaybackDiagnostics
