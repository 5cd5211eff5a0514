/*
 * Turns sign-in, session upkeep and table calls into HTTP requests against the configured backend,
 * and reports every outcome as a BackendResult. The calls build a Call and hand it to exchange(),
 * which adds the keys, sends it and sorts the answer into data or an error text. A new session
 * passes through Private::adopt(), which keeps it in memory, arms the refresh timer, stores it and
 * announces it; Private::forget() undoes this. Table, procedure and function calls take their
 * token from Private::bearer(), which refreshes one that is about to expire. Because each co_await
 * lets other calls run, sessionGeneration tells a resumed coroutine whether a sign-in or sign-out
 * happened meanwhile. Browser flows start in beginLinkFlow() and end in getSessionFromUrl(),
 * joined by the one-time state in linkFlows.
 */
#include "platform/net/backend_client.h"

#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/net/auth_callback_link.h"
#include "platform/net/http_client.h"
#include "platform/plugins/plugin_registry.h"
#include "platform/plugins/secure_storage.h"
#include "platform/service_settings.h"

#include <QCborArray>
#include <QCryptographicHash>
#include <QHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrlQuery>
#include <openssl/rand.h>
#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kSessionEntry = "tivalo_backend_session";
// This is the timer's margin; bearer() has a narrower one of its own, so a call triggers a refresh
// itself only when the timer's refresh has not renewed the token in time.
constexpr qint64 kRefreshMarginMs = 60'000;     // refresh this long before the token expires
constexpr qint64 kRefreshRetryMs = 30'000;      // after a refresh that could not reach the backend
constexpr qint64 kLinkFlowLifetimeMs = 3'600'000; // a sign-in or reset mail link is waited for this long
constexpr qint64 kRequestTimeoutMs = 20'000;
// The longest answer the backend sends is a page of sync rows; anything far beyond is not
// the backend speaking, and is refused before it fills the memory.
constexpr qint64 kMaxResponseBytes = 32 * 1024 * 1024;


// Answers are JSON; a body that is not is kept as text (the start of it) for the error.
QCborValue parseJson(const QByteArray &body)
{
    // An empty body gives an undefined value instead of a parse error, so an answer without
    // content, or an empty stored entry, simply reads as holding nothing.
    if (body.trimmed().isEmpty())
        return QCborValue();
    try {
        return Json::parse(body);
    } catch (const FormatError &) {
        // The cut is made in bytes, so a multi-byte character at the edge may decode to a
        // replacement character. As the result is a string and not a map, toMap() on it gives an
        // empty map and lookups find nothing.
        return QCborValue(QString::fromUtf8(body.left(300)));
    }
}

// The backend's error texts come under several names depending on the service.
QString errorText(const QCborValue &data, int status)
{
    const QCborMap map = data.toMap();
    // The order is the priority: the first name with non-empty text wins. For example {"msg": "",
    // "error": "denied"} passes over msg and gives "denied".
    for (const QString &key : {u"error_description"_s, u"msg"_s, u"message"_s, u"error"_s}) {
        const QCborValue v = map.value(key);
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
    }
    // A plain string here is mostly the text parseJson() kept from a body that was not JSON, such
    // as a proxy's error page.
    if (data.isString())
        return data.toString();
    return u"HTTP "_s + QString::number(status);
}

// Table, procedure and function names become URL path segments: letters, digits, "_" and "-" only.
bool isSafeName(const QString &name)
{
    // The pattern is built once and shared by later calls. It asks for at least one character, so
    // an empty name is refused too.
    static const QRegularExpression pattern(u"^[A-Za-z0-9_-]+$"_s);
    return pattern.match(name).hasMatch();
}

// Gives 16 random bytes as 32 hex digits, which need no escaping inside a link. An empty result
// means the random source failed, and beginLinkFlow() then starts no flow.
QString randomState()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}

// Encodes the separators as well, so a value cannot split the query: "a&b=c" becomes "a%26b%3Dc".
QByteArray encodeQueryValue(const QString &value) { return QUrl::toPercentEncoding(value); }

// A PKCE verifier: 32 random bytes as 43 base64url characters.
QString randomPkceVerifier()
{
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The hash runs over the verifier's text, not over the 32 bytes behind it, because the text is
// what getSessionFromUrl() later sends for comparison. A 32-byte digest again gives 43 characters.
QString pkceChallengeOf(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
} // namespace

// Returns the query itself so that conditions can be chained. Calling it again adds a further
// filter, even for the same column, and replaces none.
TableQuery &TableQuery::eq(const QString &column, const QString &value)
{
    filters.append({column, u"eq"_s, value});
    return *this;
}

// The state shared by the client's coroutines. The HTTP client, the scheduler and the plugin
// registry are borrowed, so they must outlive the BackendClient; its destructor still uses the
// scheduler to cancel the timer.
struct BackendClient::Private {
    BackendClient *q;
    Config config;
    HttpClient &http;
    Scheduler &scheduler;
    const PluginRegistry *plugins = nullptr; // the credential store's channel
    std::optional<BackendSession> session;
    // Zero means that no timer is pending; scheduleRefresh(), forget() and the destructor rely on
    // this to decide whether there is something to cancel.
    Scheduler::TimerId refreshTimer = 0;
    std::shared_ptr<OneShot> refreshing; // set while a refresh runs; later callers wait on it
    quint64 sessionGeneration = 0;       // moves on at every sign-in and sign-out
    struct PendingFlow {
        QString host;
        qint64 startedAtMs;
        QString verifier; // PKCE: never leaves this process
        LinkPurpose purpose;
    };
    // An entry leaves the map when its link comes back, whatever the outcome, or when a later
    // beginLinkFlow() finds it too old.
    QHash<QString, PendingFlow> linkFlows; // state -> flow

    Private(BackendClient *owner, Config c, HttpClient &h, Scheduler &s)
        : q(owner), config(std::move(c)), http(h), scheduler(s) {}
    qint64 now() const { return scheduler.clock().epochMs(); }
    void scheduleRefresh(qint64 delayMs);
    QCoro::Task<void> adopt(BackendSession session, AuthEvent event);
    QCoro::Task<void> forget();
    QCoro::Task<QString> bearer();
};

namespace {
BackendResult notAvailable()
{
    BackendResult result;
    result.notAvailable = true;
    result.error = u"not available"_s;
    return result;
}

// Missing fields become empty strings or an empty map, with no error, so a caller that depends on
// a token or a user id has to check for it.
BackendSession sessionFrom(const QCborMap &answer, qint64 nowMs)
{
    BackendSession session;
    session.accessToken = answer.value(u"access_token"_s).toString();
    session.refreshToken = answer.value(u"refresh_token"_s).toString();
    const qint64 expiresAt = answer.value(u"expires_at"_s).toInteger();
    const qint64 expiresIn = answer.value(u"expires_in"_s).toInteger();
    // The absolute time in seconds wins over the relative one. An expires_at of 1,700,000,000
    // gives 1,700,000,000,000 ms; without it, an expires_in of 3600 at nowMs 1,000,000 gives
    // 4,600,000. With neither, the token counts as expiring now.
    session.expiresAtMs = expiresAt > 0 ? expiresAt * 1000 : nowMs + std::max<qint64>(expiresIn, 0) * 1000;
    session.user = answer.value(u"user"_s).toMap();
    session.userId = session.user.value(u"id"_s).toString();
    session.email = session.user.value(u"email"_s).toString();
    return session;
}

// The stored form of a session and back; an unreadable entry gives a session without tokens.
BackendSession sessionFromStored(const QCborMap &map)
{
    BackendSession session;
    session.accessToken = map.value(u"access_token"_s).toString();
    session.refreshToken = map.value(u"refresh_token"_s).toString();
    session.expiresAtMs = map.value(u"expires_at_ms"_s).toInteger();
    session.user = map.value(u"user"_s).toMap();
    session.userId = session.user.value(u"id"_s).toString();
    session.email = session.user.value(u"email"_s).toString();
    return session;
}

// The keys must match those sessionFromStored() reads. The user id and e-mail are not written
// separately, because reading derives them from the user record again.
QCborMap storedForm(const BackendSession &s)
{
    QCborMap map;
    map.insert(u"access_token"_s, s.accessToken);
    map.insert(u"refresh_token"_s, s.refreshToken);
    map.insert(u"expires_at_ms"_s, s.expiresAtMs);
    map.insert(u"user"_s, s.user);
    return map;
}
} // namespace

BackendClient::Config BackendClient::configFrom(const ServiceSettings &settings)
{
    return {settings.backendUrl, settings.backendAnonKey};
}

BackendClient::BackendClient(Config config, HttpClient &http, Scheduler &scheduler, const PluginRegistry &plugins,
                             QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, std::move(config), http, scheduler))
{
    d->plugins = &plugins;
    while (d->config.url.endsWith(u'/'))
        d->config.url.chop(1);
}

// The timer's callback holds a pointer to the Private that is about to be freed, so it must not
// fire after this.
BackendClient::~BackendClient()
{
    if (d->refreshTimer)
        d->scheduler.cancel(d->refreshTimer);
}


bool BackendClient::isConfigured() const { return d->config.isConfigured(); }

bool BackendClient::Config::isSafeUrl(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    if (parsed.scheme() == u"https")
        return true;
    // A host name that is not an IP literal gives a null address, which is why "localhost" is
    // compared by name; nothing is resolved here.
    const QHostAddress host(parsed.host());
    return parsed.scheme() == u"http" && (parsed.host() == u"localhost" || (!host.isNull() && host.isLoopback()));
}

const std::optional<BackendSession> &BackendClient::currentSession() const { return d->session; }

namespace {
// One request before the shared parts are added. The query is a list and not a map, so the order
// stays and a column can appear twice, as a range with "gt" and "lt" needs.
struct Call {
    QByteArray method;
    QString path;
    QList<std::pair<QString, QString>> query;
    QCborValue body;
    // Decides on its own whether a body is sent; the value in `body` is ignored when this is
    // false.
    bool hasBody = false;
    QList<std::pair<QByteArray, QByteArray>> extraHeaders;
};
} // namespace

// One exchange with the backend. `bearer` is the access token, or empty for the anonymous key.
static QCoro::Task<BackendResult> exchange(HttpClient &http, const BackendClient::Config &config, Call call,
                                           QString bearer)
{
    // The path goes in as it is, without encoding, which is why names from callers pass
    // isSafeName() before they become part of it.
    QByteArray target = config.url.toUtf8() + call.path.toUtf8();
    for (int i = 0; i < call.query.size(); ++i) {
        target += (i == 0 ? '?' : '&');
        target += encodeQueryValue(call.query[i].first) + '=' + encodeQueryValue(call.query[i].second);
    }
    HttpRequest request;
    request.method = call.method;
    request.url = QUrl::fromEncoded(target);
    request.timeoutMs = kRequestTimeoutMs;
    request.maxBodyBytes = kMaxResponseBytes;
    request.setHeader("apikey", config.anonKey.toUtf8());
    // The apikey header carries the anonymous key in both cases; this one names the user when
    // there is a token. A signed-out table call therefore goes out as an anonymous request instead
    // of failing here.
    request.setHeader("Authorization", "Bearer " + (bearer.isEmpty() ? config.anonKey : bearer).toUtf8());
    request.setHeader("Accept", "application/json");
    for (const auto &[name, value] : call.extraHeaders)
        request.setHeader(name, value);
    if (call.hasBody) {
        request.setHeader("Content-Type", "application/json");
        request.body = Json::write(call.body);
    }
    const HttpResponse response = co_await http.send(std::move(request));
    BackendResult result;
    // Copied before the error check, because refreshSession() uses the status to tell a refusal by
    // the backend from a failure to reach it.
    result.status = response.status;
    if (response.error != HttpError::None) {
        result.error = response.errorMessage.isEmpty() ? u"network error"_s : response.errorMessage;
        co_return result;
    }
    // The data is kept for a failed answer as well, so a caller can look at the backend's error
    // record and not just at its text.
    result.data = parseJson(response.body);
    result.ok = response.status >= 200 && response.status < 300;
    if (!result.ok)
        result.error = errorText(result.data, response.status);
    co_return result;
}

// Events can precede `initialSession`: a refresh that succeeds here announces tokenRefreshed
// first, and one the backend refuses announces signedOut and then `initialSession` without a
// session.
QCoro::Task<void> BackendClient::initialize()
{
    if (!isConfigured()) {
        Q_EMIT authStateChanged(AuthEvent::initialSession, std::nullopt);
        co_return;
    }
    try {
        const auto stored = co_await SecureStorage::read(*d->plugins, QString::fromLatin1(kSessionEntry));
        if (stored) {
            const BackendSession session = sessionFromStored(parseJson(stored->toUtf8()).toMap());
            // The refresh token decides, not the access token: without it the session could not be
            // renewed. An empty or unreadable entry has none and so counts as signed out.
            if (!session.refreshToken.isEmpty())
                d->session = session;
        }
    } catch (const std::exception &e) {
        logLine(u"Backend: stored session unreadable: "_s + QString::fromUtf8(e.what()));
    }
    // With 50 s left, 50 - 60 is below zero and the token is refreshed before the start is
    // announced; with 300 s left, the timer is set to 240 s instead.
    if (d->session && d->session->expiresAtMs - kRefreshMarginMs <= d->now())
        co_await refreshSession(); // a backend out of reach keeps the session and retries on a timer
    else if (d->session)
        d->scheduleRefresh(d->session->expiresAtMs - kRefreshMarginMs - d->now());
    Q_EMIT authStateChanged(AuthEvent::initialSession, d->session);
}

// Keeps at most one refresh pending: a new delay replaces the old timer. A negative delay, for a
// token already inside the margin, is raised to zero.
void BackendClient::Private::scheduleRefresh(qint64 delayMs)
{
    if (refreshTimer)
        scheduler.cancel(refreshTimer);
    refreshTimer = scheduler.singleShot(std::max<qint64>(delayMs, 0), q, [this] {
        // Cleared first because this timer is spent; the refresh below usually sets a new one, and
        // must not try to cancel the old id.
        refreshTimer = 0;
        // The returned task is dropped on purpose: a QCoro task starts running at once and goes on
        // without anyone awaiting it.
        q->refreshSession();
    });
}

// The one way a session enters the client after the start. A failure to store it is logged and no
// more: the session works for this run but may be missing at the next start.
QCoro::Task<void> BackendClient::Private::adopt(BackendSession newSession, AuthEvent event)
{
    // A renewal or changed user data continues the same sign-in, so work in flight for it stays
    // valid. Any other event starts a new one, and a refresh still running for the old session
    // then finds the number changed and drops its answer.
    if (event != AuthEvent::tokenRefreshed && event != AuthEvent::userUpdated)
        ++sessionGeneration;
    // Set before the first co_await, so calls that run while the store is being written already
    // use the new token. A token good for 3600 s gets its refresh after 3540 s.
    session = std::move(newSession);
    scheduleRefresh(session->expiresAtMs - kRefreshMarginMs - now());
    try {
        co_await SecureStorage::write(*plugins, QString::fromLatin1(kSessionEntry),
                                      QString::fromUtf8(Json::write(storedForm(*session))));
    } catch (const std::exception &e) {
        logLine(u"Backend: session could not be stored: "_s + QString::fromUtf8(e.what()));
    }
    Q_EMIT q->authStateChanged(event, session);
}

// Memory and timer are cleared before the first co_await, so calls made while the stored entry is
// being removed already see no session. Failures of the store are caught, and the sign-out
// completes regardless.
QCoro::Task<void> BackendClient::Private::forget()
{
    // Moves on even when there is no session, which makes a refresh in flight drop its answer.
    ++sessionGeneration;
    const bool hadSession = session.has_value();
    session.reset();
    if (refreshTimer) {
        scheduler.cancel(refreshTimer);
        refreshTimer = 0;
    }
    bool removed = true;
    try {
        co_await SecureStorage::remove(*plugins, QString::fromLatin1(kSessionEntry));
    } catch (const std::exception &e) {
        logLine(u"Backend: stored session could not be removed: "_s + QString::fromUtf8(e.what()));
        removed = false;
    }
    if (!removed) {
        // An empty entry reads as signed out, so the session does not return at the next start.
        try {
            co_await SecureStorage::write(*plugins, QString::fromLatin1(kSessionEntry), QString());
        } catch (const std::exception &) {
        }
    }
    // Signing out twice announces it once, though the stored entry is removed again each time.
    if (hadSession)
        Q_EMIT q->authStateChanged(AuthEvent::signedOut, std::nullopt);
}

// The token for an authenticated call, refreshed first when it is about to expire.
QCoro::Task<QString> BackendClient::Private::bearer()
{
    // Covers a timer that came late or a refresh that failed: with 10 s or less left, the call
    // waits for a new token. If the backend is out of reach the session stays, and the old token
    // is returned.
    if (session && session->expiresAtMs - 10'000 <= now())
        co_await q->refreshSession();
    co_return session ? session->accessToken : QString();
}

// Runs one refresh at a time. Its end decides the session's fate: success adopts the new tokens, a
// 4xx answer signs out, and anything else keeps the session and tries again in 30 s.
QCoro::Task<BackendResult> BackendClient::refreshSession()
{
    if (!isConfigured())
        co_return notAvailable();
    if (d->refreshing) {
        // The local copy keeps the object alive while waiting, since the running refresh lets go
        // of the shared pointer before it completes. A caller that joins gets no status or data,
        // just whether a session is left, which is also the case after a network failure.
        auto pending = d->refreshing;
        co_await pending->wait();
        BackendResult joined;
        joined.ok = d->session.has_value();
        if (!joined.ok)
            joined.error = u"signed out"_s;
        co_return joined;
    }
    if (!d->session) {
        BackendResult none;
        none.error = u"no session"_s;
        co_return none;
    }
    auto done = std::make_shared<OneShot>();
    // Set with no co_await since the check above, so a second caller cannot slip in between and
    // send the same refresh token twice.
    d->refreshing = done;
    Call call{"POST", u"/auth/v1/token"_s, {{u"grant_type"_s, u"refresh_token"_s}}, {}, true, {}};
    QCborMap body;
    body.insert(u"refresh_token"_s, d->session->refreshToken);
    call.body = body;
    // Remembered before the wait and compared after it. If a sign-out moves the number from 3 to 4
    // meanwhile, the answer for 3 is dropped.
    const quint64 generation = d->sessionGeneration;
    BackendResult result = co_await exchange(d->http, d->config, std::move(call), QString());
    if (generation != d->sessionGeneration) {
        // Signed out or in again meanwhile: this answer belongs to a session that is over and
        // must not bring it back.
        result.ok = false;
        result.error = u"the session changed during the refresh"_s;
    } else if (result.ok) {
        co_await d->adopt(sessionFrom(result.data.toMap(), d->now()), AuthEvent::tokenRefreshed);
    } else if (result.status >= 400 && result.status < 500) {
        // The refresh token was refused: the session is over.
        logLine(u"Backend: session refresh refused: "_s + result.error);
        co_await d->forget();
    } else {
        logLine(u"Backend: session refresh failed, retrying later: "_s + result.error);
        d->scheduleRefresh(kRefreshRetryMs);
    }
    // Cleared before the waiters are woken, so one that asks for another refresh starts a new one
    // instead of waiting on this finished one. The new session is in place by then, and bearer()
    // reads the new token from it.
    d->refreshing.reset();
    done->complete();
    co_return result;
}

// A failed attempt leaves a session that is already there untouched; a successful one replaces it.
QCoro::Task<BackendResult> BackendClient::signInWithPassword(QString email, QString password)
{
    if (!isConfigured())
        co_return notAvailable();
    QCborMap body;
    body.insert(u"email"_s, email);
    body.insert(u"password"_s, password);
    Call call{"POST", u"/auth/v1/token"_s, {{u"grant_type"_s, u"password"_s}}, body, true, {}};
    BackendResult result = co_await exchange(d->http, d->config, std::move(call), QString());
    if (result.ok)
        co_await d->adopt(sessionFrom(result.data.toMap(), d->now()), AuthEvent::signedIn);
    co_return result;
}

QCoro::Task<BackendResult> BackendClient::signUp(QString email, QString password, QCborMap data, QString redirectTo)
{
    if (!isConfigured())
        co_return notAvailable();
    QCborMap body;
    body.insert(u"email"_s, email);
    body.insert(u"password"_s, password);
    if (!data.isEmpty())
        body.insert(u"data"_s, data);
    Call call{"POST", u"/auth/v1/signup"_s, {}, body, true, {}};
    if (!redirectTo.isEmpty())
        call.query.append({u"redirect_to"_s, redirectTo});
    BackendResult result = co_await exchange(d->http, d->config, std::move(call), QString());
    // Without e-mail confirmation the answer is a session; with it, only the user.
    if (result.ok && result.data.toMap().contains(u"access_token"_s))
        co_await d->adopt(sessionFrom(result.data.toMap(), d->now()), AuthEvent::signedIn);
    co_return result;
}

QCoro::Task<BackendResult> BackendClient::verifyPassword(QString password)
{
    if (!isConfigured())
        co_return notAvailable();
    BackendResult result;
    // The password is tested against the e-mail of the running session, so an account without one
    // cannot be confirmed this way.
    if (!d->session || d->session->email.isEmpty()) {
        result.error = u"no session"_s;
        co_return result;
    }
    // Both are taken before the request, because the session may be gone or replaced when the
    // answer arrives.
    const QString userId = d->session->userId;
    const quint64 generation = d->sessionGeneration;
    QCborMap body;
    body.insert(u"email"_s, d->session->email);
    body.insert(u"password"_s, password);
    Call call{"POST", u"/auth/v1/token"_s, {{u"grant_type"_s, u"password"_s}}, body, true, {}};
    result = co_await exchange(d->http, d->config, std::move(call), QString());
    if (!result.ok)
        co_return result;
    BackendSession renewed = sessionFrom(result.data.toMap(), d->now());
    if (generation != d->sessionGeneration || renewed.userId != userId) {
        // Signed out meanwhile, or the address now belongs to another account: no proof of
        // this user, and the session stays as it is.
        result.ok = false;
        result.error = u"the password belongs to another session"_s;
        co_return result;
    }
    co_await d->adopt(std::move(renewed), AuthEvent::tokenRefreshed);
    co_return result;
}

// Success needs an access token in the answer: a 2xx without one is turned into a failure, so `ok`
// means that a session was adopted.
QCoro::Task<BackendResult> BackendClient::verifyOtp(QString tokenHash, QString type)
{
    if (!isConfigured())
        co_return notAvailable();
    QCborMap body;
    body.insert(u"token_hash"_s, tokenHash);
    body.insert(u"type"_s, type);
    Call call{"POST", u"/auth/v1/verify"_s, {}, body, true, {}};
    BackendResult result = co_await exchange(d->http, d->config, std::move(call), QString());
    if (result.ok && !result.data.toMap().value(u"access_token"_s).toString().isEmpty()) {
        // A recovery token signs the user in as well, but is announced as passwordRecovery so that
        // listeners can tell it from an ordinary sign-in.
        const AuthEvent event = type == u"recovery" ? AuthEvent::passwordRecovery : AuthEvent::signedIn;
        co_await d->adopt(sessionFrom(result.data.toMap(), d->now()), event);
    } else if (result.ok) {
        result.ok = false;
        result.error = u"the token gave no session"_s;
    }
    co_return result;
}

// Asks for the mail and nothing else: the session stays as it is and no event follows.
QCoro::Task<BackendResult> BackendClient::resetPasswordForEmail(QString email, QString redirectTo)
{
    if (!isConfigured())
        co_return notAvailable();
    QCborMap body;
    body.insert(u"email"_s, email);
    Call call{"POST", u"/auth/v1/recover"_s, {{u"redirect_to"_s, redirectTo}}, body, true, {}};
    co_return co_await exchange(d->http, d->config, std::move(call), QString());
}

QCoro::Task<BackendResult> BackendClient::updateUser(QCborMap attributes)
{
    if (!isConfigured())
        co_return notAvailable();
    const QString token = co_await d->bearer();
    // Unlike the table calls, this one does not fall back to the anonymous key, since there would
    // be no user to change.
    if (token.isEmpty()) {
        BackendResult none;
        none.error = u"no session"_s;
        co_return none;
    }
    Call call{"PUT", u"/auth/v1/user"_s, {}, attributes, true, {}};
    BackendResult result = co_await exchange(d->http, d->config, std::move(call), token);
    if (result.ok && d->session) {
        // Copied after the request, so tokens refreshed during it are kept. The answer is a user
        // record without tokens; just the record and the e-mail are replaced.
        BackendSession updated = *d->session;
        updated.user = result.data.toMap();
        updated.email = updated.user.value(u"email"_s).toString();
        co_await d->adopt(updated, AuthEvent::userUpdated);
    }
    co_return result;
}

// The server call needs the access token, so it comes before forget() drops it. Without a session
// forget() still runs and clears what may be left in the store.
QCoro::Task<void> BackendClient::signOut()
{
    if (!isConfigured())
        co_return;
    if (d->session) {
        // Ends the session on the server too; a failure there still signs out here.
        Call call{"POST", u"/auth/v1/logout"_s, {}, {}, false, {}};
        const BackendResult result = co_await exchange(d->http, d->config, std::move(call), d->session->accessToken);
        if (!result.ok)
            logLine(u"Backend: sign-out on the server failed: "_s + result.error);
    }
    co_await d->forget();
}

// Returns an empty LinkFlow when no random bytes could be had, and then nothing is waited for. The
// verifier stays in linkFlows; the caller gets just the address with the state and the challenge
// made from the verifier.
BackendClient::LinkFlow BackendClient::beginLinkFlow(const QString &host, LinkPurpose purpose)
{
    // Drop flows nobody came back to.
    const qint64 now = d->now();
    for (auto it = d->linkFlows.begin(); it != d->linkFlows.end();) {
        // Old flows are cleared out when a new one starts, not on a timer, so isExpectedLink()
        // checks the age again. Both agree at the limit: a flow of exactly 3,600,000 ms is still
        // good, one millisecond more is not.
        if (now - it->startedAtMs > kLinkFlowLifetimeMs)
            it = d->linkFlows.erase(it);
        else
            ++it;
    }
    const QString state = randomState();
    const QString verifier = randomPkceVerifier();
    if (state.isEmpty() || verifier.isEmpty())
        return {};
    d->linkFlows.insert(state, {host, now, verifier, purpose});
    return {u"tivalo://"_s + host + u"?state="_s + state, pkceChallengeOf(verifier)};
}

// Builds the address without any request, but each successful call leaves a new flow waiting in
// linkFlows. An empty URL means no configuration, an unusable provider name or no random bytes.
QUrl BackendClient::authorizeUrl(const QString &provider, const QString &host)
{
    if (!isConfigured() || !isSafeName(provider))
        return {};
    const LinkFlow flow = beginLinkFlow(host, LinkPurpose::signIn);
    if (flow.redirectTo.isEmpty())
        return {};
    // The address is assembled by hand from encoded parts because the return address has its own
    // "?state=", which must arrive as part of one value.
    QByteArray target = d->config.url.toUtf8() + "/auth/v1/authorize";
    target += "?provider=" + encodeQueryValue(provider);
    target += "&redirect_to=" + encodeQueryValue(flow.redirectTo);
    target += "&code_challenge=" + encodeQueryValue(flow.codeChallenge);
    target += "&code_challenge_method=s256";
    return QUrl::fromEncoded(target);
}

QCoro::Task<BackendResult> BackendClient::linkIdentityUrl(QString provider, QString host)
{
    if (!isConfigured())
        co_return notAvailable();
    if (!isSafeName(provider)) {
        BackendResult invalid;
        invalid.error = u"invalid provider"_s;
        co_return invalid;
    }
    // The token comes first, so a user who is signed out leaves no waiting flow behind.
    const QString token = co_await d->bearer();
    if (token.isEmpty()) {
        BackendResult none;
        none.error = u"no session"_s;
        co_return none;
    }
    const LinkFlow flow = beginLinkFlow(host, LinkPurpose::linkIdentity);
    // This request needs the user's token in a header, which a browser opening the page would not
    // send. So the client makes it and asks for the address as data in "url" instead of a
    // redirect.
    Call call{"GET",
              u"/auth/v1/user/identities/authorize"_s,
              {{u"provider"_s, provider},
               {u"redirect_to"_s, flow.redirectTo},
               {u"code_challenge"_s, flow.codeChallenge},
               {u"code_challenge_method"_s, u"s256"_s},
               {u"skip_http_redirect"_s, u"true"_s}},
              {},
              false,
              {}};
    BackendResult result = co_await exchange(d->http, d->config, std::move(call), token);
    const QString address = result.data.toMap().value(u"url"_s).toString();
    if (result.ok && address.isEmpty()) {
        result.ok = false;
        result.error = u"no address in the answer"_s;
    }
    co_return result;
}

// Looks without consuming, so it can be asked more than once for the same link. The state must be
// known, belong to the same host the flow was started for, and be no older than the lifetime.
bool BackendClient::isExpectedLink(const QUrl &link) const
{
    const std::optional<AuthCallbackLink> callback = AuthCallbackLink::read(link);
    if (!callback || callback->state.isEmpty())
        return false;
    const auto it = d->linkFlows.constFind(callback->state);
    return it != d->linkFlows.cend() && it->host == callback->host
           && d->now() - it->startedAtMs <= kLinkFlowLifetimeMs;
}

QCoro::Task<BackendResult> BackendClient::getSessionFromUrl(QUrl link)
{
    if (!isConfigured())
        co_return notAvailable();
    BackendResult result;
    if (!isExpectedLink(link)) {
        result.error = u"unexpected link"_s;
        co_return result;
    }
    const AuthCallbackLink callback = *AuthCallbackLink::read(link); // an expected link reads
    // Taking the flow out makes the state good for one use. A link with an error or a failed
    // exchange uses it up as well, and the user has to start again.
    const Private::PendingFlow flow = d->linkFlows.take(callback.state);
    if (!callback.error.isEmpty()) {
        result.error = callback.error;
        co_return result;
    }
    // The code flow only: tokens riding in a link could have been put there by anyone who
    // can open a link on this machine.
    if (callback.carriesTokens || callback.code.isEmpty()) {
        result.error = u"the link carries no code"_s;
        co_return result;
    }
    const QString code = callback.code;
    QCborMap body;
    body.insert(u"auth_code"_s, code);
    body.insert(u"code_verifier"_s, flow.verifier);
    Call call{"POST", u"/auth/v1/token"_s, {{u"grant_type"_s, u"pkce"_s}}, body, true, {}};
    result = co_await exchange(d->http, d->config, std::move(call), QString());
    if (!result.ok)
        co_return result;
    const BackendSession session = sessionFrom(result.data.toMap(), d->now());
    // The user id matters as much as the token, because the linking check below compares by it.
    if (session.accessToken.isEmpty() || session.userId.isEmpty()) {
        result.ok = false;
        result.error = u"the exchange gave no session"_s;
        co_return result;
    }
    if (flow.purpose == LinkPurpose::linkIdentity && (!d->session || d->session->userId != session.userId)) {
        // A linked identity belongs to the signed-in user; another account's session is not
        // taken over by a linking flow.
        result.ok = false;
        result.error = u"the linked identity belongs to another account"_s;
        co_return result;
    }
    // Linking keeps the same user signed in, so it counts as userUpdated and leaves
    // sessionGeneration as it is; the other two purposes begin a new session.
    const AuthEvent event = flow.purpose == LinkPurpose::recovery       ? AuthEvent::passwordRecovery
                            : flow.purpose == LinkPurpose::linkIdentity ? AuthEvent::userUpdated
                                                                        : AuthEvent::signedIn;
    co_await d->adopt(session, event);
    co_return result;
}

namespace {
// Writes filters in PostgREST's form: {"age", "gt", "5"} becomes age=gt.5. A limit of 0 or less
// means none and is left out.
void addFilters(Call &call, const TableQuery &query)
{
    for (const auto &[column, op, operand] : query.filters)
        call.query.append({column, op + u'.' + operand});
    if (!query.order.isEmpty())
        call.query.append({u"order"_s, query.order});
    if (query.limit > 0)
        call.query.append({u"limit"_s, QString::number(query.limit)});
}

BackendResult refused(const QString &what)
{
    BackendResult result;
    result.error = u"invalid name: "_s + what;
    return result;
}
} // namespace

// Reads as the signed-in user, or with the anonymous key when there is no session; what comes back
// then is up to the backend's rules.
QCoro::Task<BackendResult> BackendClient::select(TableQuery query)
{
    if (!isConfigured())
        co_return notAvailable();
    if (!isSafeName(query.table))
        co_return refused(query.table);
    Call call{"GET", u"/rest/v1/"_s + query.table, {{u"select"_s, query.select}}, {}, false, {}};
    addFilters(call, query);
    co_return co_await exchange(d->http, d->config, std::move(call), co_await d->bearer());
}

QCoro::Task<BackendResult> BackendClient::insert(QString table, QCborValue rows, bool upsert, QString onConflict)
{
    if (!isConfigured())
        co_return notAvailable();
    if (!isSafeName(table))
        co_return refused(table);
    Call call{"POST", u"/rest/v1/"_s + table, {}, rows, true, {}};
    // Asks for the written rows in the answer, so `data` holds them as stored. With upsert the
    // header becomes "return=representation,resolution=merge-duplicates", and rows that already
    // exist are merged instead of refused.
    QByteArray prefer = "return=representation";
    if (upsert)
        prefer += ",resolution=merge-duplicates";
    call.extraHeaders.append({"Prefer", prefer});
    // Names the columns that decide whether a row already exists; left empty, PostgREST goes by
    // the primary key.
    if (!onConflict.isEmpty())
        call.query.append({u"on_conflict"_s, onConflict});
    co_return co_await exchange(d->http, d->config, std::move(call), co_await d->bearer());
}

QCoro::Task<BackendResult> BackendClient::append(QString table, QCborValue rows)
{
    if (!isConfigured())
        co_return notAvailable();
    if (!isSafeName(table))
        co_return refused(table);
    Call call{"POST", u"/rest/v1/"_s + table, {}, rows, true, {{"Prefer", "return=minimal"}}};
    co_return co_await exchange(d->http, d->config, std::move(call), co_await d->bearer());
}

QCoro::Task<BackendResult> BackendClient::update(TableQuery match, QCborMap values)
{
    if (!isConfigured())
        co_return notAvailable();
    // A change without a filter would reach the whole table, so it is refused before a request is
    // made, with the same answer as a bad table name.
    if (!isSafeName(match.table) || match.filters.isEmpty())
        co_return refused(match.table);
    Call call{"PATCH", u"/rest/v1/"_s + match.table, {}, values, true, {{"Prefer", "return=representation"}}};
    addFilters(call, match);
    co_return co_await exchange(d->http, d->config, std::move(call), co_await d->bearer());
}

QCoro::Task<BackendResult> BackendClient::remove(TableQuery match)
{
    if (!isConfigured())
        co_return notAvailable();
    // A delete without a filter would empty the table.
    if (!isSafeName(match.table) || match.filters.isEmpty())
        co_return refused(match.table);
    Call call{"DELETE", u"/rest/v1/"_s + match.table, {}, {}, false, {}};
    addFilters(call, match);
    co_return co_await exchange(d->http, d->config, std::move(call), co_await d->bearer());
}

// Calls a database procedure with its arguments by name in the JSON body; an empty map is still
// sent as a body.
QCoro::Task<BackendResult> BackendClient::rpc(QString name, QCborMap params)
{
    if (!isConfigured())
        co_return notAvailable();
    if (!isSafeName(name))
        co_return refused(name);
    Call call{"POST", u"/rest/v1/rpc/"_s + name, {}, params, true, {}};
    co_return co_await exchange(d->http, d->config, std::move(call), co_await d->bearer());
}

// Differs from rpc() in the path alone: the request goes to the edge functions instead of the
// database, with the same name check and token.
QCoro::Task<BackendResult> BackendClient::invokeFunction(QString name, QCborMap body)
{
    if (!isConfigured())
        co_return notAvailable();
    if (!isSafeName(name))
        co_return refused(name);
    Call call{"POST", u"/functions/v1/"_s + name, {}, body, true, {}};
    co_return co_await exchange(d->http, d->config, std::move(call), co_await d->bearer());
}
