/*
 * Builds requests to one account's player API, sends them through the shared HTTP client and
 * decodes the answers. Small answers go through get() and lists through getBytes(), each with its
 * own time and size limits. Title details pass from sharedMapCached(), which merges simultaneous
 * asks, to getMapCached(), which tries the kept answer before the network. The object itself holds
 * just the account's data; the cache, the running fetches and the archive days sit in the shared
 * state. Its coroutines use `this`, so a client must outlive the calls awaited on it.
 */
#include "catalogue/xtream/xtream_codes_service.h"

#include "catalogue/xtream/xtream_catalog.h"
#include "catalogue/xtream/xtream_client_state.h"
#include "platform/async/worker.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/net/http_client.h"
#include "platform/net/url_encoding.h"
#include "platform/unicode_text.h"
#include "storage/box_store.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

QString withScheme(const QString &server)
{
    const QString trimmed = UnicodeText::trimmed(server);
    if (trimmed.startsWith(u"http://", Qt::CaseInsensitive) || trimmed.startsWith(u"https://", Qt::CaseInsensitive))
        return trimmed;
    return u"http://"_s + trimmed;
}

// Kept answers are text while the decoder takes bytes, so this converts back to UTF-8. It is a
// plain function so that decodeBody() can be handed it.
QCborMap decodeText(QString text) { return XtreamCatalog::decodeMap(text.toUtf8()); }

// Decodes a kept or fetched answer where the worker rule says (by its length in characters).
QCoro::Task<QCborMap> decodeAnswer(QString text) { co_return co_await decodeBody(std::move(text), decodeText); }

XtreamQuery action(const QString &name, const QString &key = {}, const QString &value = {})
{
    XtreamQuery query;
    query.append({u"action"_s, name});
    // Without a key only the action is sent. With a key, the pair is sent even when its value is
    // empty.
    if (!key.isEmpty())
        query.append({key, value});
    return query;
}

// Names a request in error messages. It reads only `params`, which do not hold the user name or
// password, so neither gets into the message from here. The account request has no action and is
// called "account".
QString actionOf(const XtreamQuery &params)
{
    for (const auto &[key, value] : params) {
        if (key == u"action")
            return value;
    }
    return u"account"_s;
}

} // namespace

// Keeps a reference to `state`, which must outlive this client and its copies, including the copy
// a shared fetch holds.
XtreamCodesService::XtreamCodesService(XtreamClientState &state, QString server, QString username, QString password)
    : m_state(state), m_server(std::move(server)), m_username(std::move(username)), m_password(std::move(password))
{
}

QUrl XtreamCodesService::buildUri(const QString &server, const QString &username, const QString &password,
                                  const XtreamQuery &params)
{
    // Only scheme, authority and path are taken from the parsed server, so a query or fragment
    // typed after it is dropped.
    const QUrl base(withScheme(server));
    QString path = base.path(QUrl::FullyEncoded);
    // Removes all trailing slashes, not just one: the path "/panel//" gives
    // "/panel/player_api.php".
    while (path.endsWith(u'/'))
        path.chop(1);
    QString text = base.scheme() + u"://"_s + base.authority(QUrl::FullyEncoded) + path + u"/player_api.php?username="_s
        + urlEncode(username, UrlEncoding::QueryComponent) + u"&password="_s
        + urlEncode(password, UrlEncoding::QueryComponent);
    // Key and value are encoded separately, so a "&" or "=" inside a value cannot start another
    // parameter: "a&b" is sent as "a%26b".
    for (const auto &[key, value] : params)
        text += u'&' + urlEncode(key, UrlEncoding::QueryComponent) + u'=' + urlEncode(value, UrlEncoding::QueryComponent);
    // The text is already percent-encoded; parsing it as encoded keeps those escapes from being
    // encoded a second time.
    return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
}

QUrl XtreamCodesService::buildUri(const XtreamQuery &params) const
{
    return buildUri(m_server, m_username, m_password, params);
}

// Three outcomes to tell apart: XtreamError when the transfer failed, no value for a status other
// than 200, and otherwise the body, which may be empty.
QCoro::Task<std::optional<QByteArray>> XtreamCodesService::get(XtreamQuery params) const
{
    HttpRequest request;
    request.url = buildUri(params);
    request.timeoutMs = kPlainTimeoutMs;
    request.maxBodyBytes = kMaxInfoBytes;
    request.refuseDowngrade = true;
    const HttpResponse response = co_await m_state.http().send(std::move(request));
    if (response.error != HttpError::None)
        throw XtreamError(QString(actionOf(params) + u": "_s + response.errorMessage).toStdString());
    if (response.status != 200)
        co_return std::nullopt;
    co_return response.body;
}

// Unlike get(), hands the status on, so the caller can treat a 404 and a 503 differently. The size
// limit is 1 GiB here against 64 MiB there.
QCoro::Task<XtreamBody> XtreamCodesService::getBytes(XtreamQuery params) const
{
    HttpRequest request;
    request.url = buildUri(params);
    request.timeoutMs = kListTimeoutMs;
    request.inactivityTimeoutMs = kListTimeoutMs;
    request.maxBodyBytes = kMaxListBytes;
    request.refuseDowngrade = true;
    HttpResponse response = co_await m_state.http().send(std::move(request));
    if (response.error != HttpError::None)
        throw XtreamError(QString(actionOf(params) + u": "_s + response.errorMessage).toStdString());
    XtreamBody body;
    body.status = response.status;
    if (response.status == 200)
        body.bytes = std::move(response.body);
    co_return body;
}

// A status other than 200 looks like an empty list to the caller, while a failed transfer still
// raises XtreamError.
QCoro::Task<QCborArray> XtreamCodesService::getList(XtreamQuery params) const
{
    XtreamBody body = co_await getBytes(std::move(params));
    if (!body.ok())
        co_return QCborArray();
    co_return co_await decodeBody(std::move(body.bytes), XtreamCatalog::decodeList);
}

// Returns a fresh kept answer without a request; otherwise fetches, stores and decodes. A null box
// turns the caching off but not the fetching.
QCoro::Task<QCborMap> XtreamCodesService::getMapCached(XtreamQuery params, QString cacheKey) const
{
    std::shared_ptr<Box> box = co_await m_state.infoBox();
    QCborMap cached;
    if (box) {
        try {
            const QCborValue stored = co_await box->read(cacheKey);
            if (stored.isMap())
                cached = stored.toMap();
        } catch (...) {
            // An unreadable entry is no entry.
        }
    }
    // Read before the request, and also stored as the new entry's time, so an entry's age includes
    // the time its fetch took.
    const qint64 now = m_state.clock().epochMs();
    // An entry without a readable time counts as fetched at 0, which makes it stale, but its body
    // can still serve as the fallback.
    const qint64 fetchedAt = Json::lenientInt(cached.value(u"t"_s)).value_or(0);
    const QCborValue keptBody = cached.value(u"b"_s);
    const bool kept = keptBody.isString();
    QString keptText = keptBody.toString();
    // The limit is 43,200,000 ms. An answer fetched 11 hours ago (39,600,000 ms) is returned at
    // once; one exactly 12 hours old is fetched again.
    if (kept && now - fetchedAt < kInfoFreshMs)
        co_return co_await decodeAnswer(std::move(keptText));

    std::optional<QByteArray> body;
    try {
        body = co_await get(std::move(params));
    } catch (const XtreamError &) {
        // No answer: the kept one, however old, is better than none.
    }
    // Reached both after a failed transfer and after a status other than 200, as each leaves
    // `body` without a value.
    if (!body) {
        if (kept)
            co_return co_await decodeAnswer(std::move(keptText));
        co_return QCborMap();
    }
    QString text = UnicodeText::fromUtf8(*body);
    if (box) {
        QCborMap entry;
        entry.insert(u"t"_s, now);
        entry.insert(u"b"_s, text);
        try {
            co_await box->put(cacheKey, entry);
        } catch (...) {
            // Only the caching of this answer is lost.
        }
    }
    co_return co_await decodeAnswer(std::move(text));
}

QCoro::Task<QCborMap> XtreamCodesService::sharedMapCached(XtreamQuery params, QString cacheKey) const
{
    // A detail page asks for a title's details and its picture size at the same time: the
    // second ask joins the first. The fetch keeps its own copy of this client, which the
    // first caller may outlive.
    auto fetch = [client = *this, params, cacheKey]() { return client.getMapCached(params, cacheKey); };
    // `cacheKey` names both the running fetch and the stored entry. The lambda took its own copy
    // above, so moving it here does not empty the one getMapCached() will use.
    co_return co_await m_state.sharedAnswer(std::move(cacheKey), std::move(fetch));
}

QCoro::Task<QCborMap> XtreamCodesService::getSeriesInfo(QString seriesId) const
{
    XtreamQuery query = action(u"get_series_info"_s, u"series_id"_s, seriesId);
    // Server and user name keep accounts apart, and the prefix keeps series 42 from film 42. The
    // password is left out, so entries survive a password change. The server is used as entered,
    // so the same address with and without a trailing slash has separate entries.
    QString key = u"series|"_s + m_server + u'|' + m_username + u'|' + seriesId;
    co_return co_await sharedMapCached(std::move(query), std::move(key));
}

QCoro::Task<QCborMap> XtreamCodesService::getVodInfo(QString vodId) const
{
    XtreamQuery query = action(u"get_vod_info"_s, u"vod_id"_s, vodId);
    QString key = u"vod|"_s + m_server + u'|' + m_username + u'|' + vodId;
    co_return co_await sharedMapCached(std::move(query), std::move(key));
}

QCoro::Task<QCborMap> XtreamCodesService::authenticate() const
{
    // With no parameters the request carries only the user name and password.
    XtreamQuery none;
    std::optional<QByteArray> body = co_await get(std::move(none));
    // A plain runtime_error, not an XtreamError: the server did answer. A handler for XtreamError
    // alone will not catch it.
    if (!body)
        throw std::runtime_error("Failed to authenticate");
    co_return co_await decodeBody(std::move(*body), XtreamCatalog::decodeMap);
}

QCoro::Task<QCborMap> XtreamCodesService::getUserInfo() const
{
    const QCborMap account = co_await authenticate();
    const QCborValue info = account.value(u"user_info"_s);
    if (!info.isMap())
        co_return QCborMap();
    // Rebuilt with text keys so that callers can look fields up by name. Keys without a text form
    // all become the empty string, where the last one wins.
    QCborMap byText;
    const QCborMap map = info.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        byText.insert(Json::textOf(it.key()).value_or(QString()), it.value());
    co_return byText;
}

QCoro::Task<QCborArray> XtreamCodesService::getLiveCategories() const
{
    XtreamQuery query = action(u"get_live_categories"_s);
    co_return co_await getList(std::move(query));
}

QCoro::Task<QCborArray> XtreamCodesService::getVodCategories() const
{
    XtreamQuery query = action(u"get_vod_categories"_s);
    co_return co_await getList(std::move(query));
}

QCoro::Task<QCborArray> XtreamCodesService::getSeriesCategories() const
{
    XtreamQuery query = action(u"get_series_categories"_s);
    co_return co_await getList(std::move(query));
}

QCoro::Task<QCborArray> XtreamCodesService::getLiveStreams() const
{
    XtreamQuery query = action(u"get_live_streams"_s);
    QCborArray list = co_await getList(std::move(query));
    // Awaited before returning, so archiveDaysFor() already knows this list when the caller gets
    // it. The empty list of a failed status changes nothing in the archive.
    co_await m_state.captureArchiveInfo(list);
    co_return list;
}

// Leaves the shared archive untouched, unlike getLiveStreams(); whoever parses these bytes must
// pass the archive days on.
QCoro::Task<XtreamBody> XtreamCodesService::getLiveStreamsBytes() const
{
    XtreamQuery query = action(u"get_live_streams"_s);
    co_return co_await getBytes(std::move(query));
}

QCoro::Task<XtreamBody> XtreamCodesService::getVodStreamsBytes() const
{
    XtreamQuery query = action(u"get_vod_streams"_s);
    co_return co_await getBytes(std::move(query));
}

QCoro::Task<XtreamBody> XtreamCodesService::getSeriesBytes() const
{
    XtreamQuery query = action(u"get_series"_s);
    co_return co_await getBytes(std::move(query));
}

// The result contains the user name and password in readable form, so it must not be logged as it
// is.
QString XtreamCodesService::buildTimeshiftUrl(int durationMinutes, const QDateTime &start, const QString &streamId) const
{
    QString server = withScheme(m_server);
    // The server text is used whole here, not taken apart as in buildUri(), so only the slashes at
    // its very end are removed.
    while (server.endsWith(u'/'))
        server.chop(1);
    // The date and time fields are used as `start` holds them, without a time zone conversion; the
    // caller must pass the zone the server expects.
    const QDate date = start.date();
    const QTime time = start.time();
    // Month, day, hour and minute are padded to two digits: 5 March at 7:09 ends in "03-05:07-09".
    const QString formatted = QString::number(date.year()) + u'-' + QString::number(date.month()).rightJustified(2, u'0')
        + u'-' + QString::number(date.day()).rightJustified(2, u'0') + u':'
        + QString::number(time.hour()).rightJustified(2, u'0') + u'-'
        + QString::number(time.minute()).rightJustified(2, u'0');
    // The stream id is digits when it comes from a stream address; encoding keeps anything
    // else from adding query parameters.
    return server + u"/streaming/timeshift.php?username="_s + urlEncode(m_username, UrlEncoding::Form)
        + u"&password="_s + urlEncode(m_password, UrlEncoding::Form) + u"&stream="_s
        + urlEncode(streamId, UrlEncoding::QueryComponent) + u"&start="_s + formatted + u"&duration="_s
        + QString::number(durationMinutes);
}

// Returns the digits as text, so leading zeros stay. A path ending in "/1234.ts?x=1" gives "1234",
// while "/1234abc" and "/1234/" give none.
std::optional<QString> XtreamCodesService::extractLiveStreamId(const QString &url)
{
    // Compiled once; a constant, not state.
    static const QRegularExpression pattern(u"/([0-9]+)(?:\\.[A-Za-z0-9]+)?(?:[?#].*)?$"_s);
    const QString text = UnicodeText::trimmed(url);
    const QRegularExpressionMatch match = pattern.match(text);
    // In a regular expression "$" also matches just before a final line feed, so the end of the
    // match is compared with the end of the text.
    if (!match.hasMatch() || match.capturedEnd(0) != text.size())
        return std::nullopt;
    return match.captured(1);
}
