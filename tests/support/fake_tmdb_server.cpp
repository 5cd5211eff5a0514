/*
 * Serves the TMDB API under "/3" and its images under "/t/p/" on a loopback server. The
 * constructor fills `m_answers` with recorded replies and the setters add or replace entries;
 * `handle` receives the requests and looks them up there. Keys are API paths without "/3",
 * optionally followed by one of "?page=", "?language=" or "?query=" with its value, and the
 * setters and `handle` must build them alike. Refusals and the key check come before the lookup,
 * and images are answered ahead of both.
 */
#include "support/fake_tmdb_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

const HttpTestHeaders kJson{{"Content-Type", "application/json;charset=utf-8"}};

// Milliseconds since the first call, from one timer shared by all instances. Only differences
// between two readings mean anything, which is all the rate limit needs.
qint64 serverClockMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

FakeTmdbServer::FakeTmdbServer()
{
    const QString movie = u"/movie/"_s + QString::number(kMovieId);
    const QString series = u"/tv/"_s + QString::number(kSeriesId);
    // The image addresses of the configuration point here, not at TMDB.
    QByteArray configuration = fixture(u"ceg_configuration_details.json"_s);
    // Both the https and the http base are replaced, or a client picking the other one would leave
    // the loopback. The new base ends in a slash like the old, so size and file name can be
    // appended unchanged.
    configuration.replace("https://image.tmdb.org/t/p/", imageBase().toUtf8());
    configuration.replace("http://image.tmdb.org/t/p/", imageBase().toUtf8());
    m_answers.insert(u"/configuration"_s, {200, configuration, kJson});
    m_answers.insert(movie, {200, fixture(u"ceg_movies_details_with_append_to_response.json"_s), kJson});
    m_answers.insert(series, {200, fixture(u"ceg_tv_series_details_with_append_to_response.json"_s), kJson});
    m_answers.insert(movie + u"/images"_s, {200, fixture(u"ceg_movies_images.json"_s), kJson});
    m_answers.insert(series + u"/images"_s, {200, fixture(u"ceg_tv_series_images.json"_s), kJson});
    m_answers.insert(series + u"/season/1"_s, {200, fixture(u"ceg_tv_seasons_details.json"_s), kJson});
    m_answers.insert(u"/search/movie"_s, {200, fixture(u"ceg_search_movie.json"_s), kJson});
    m_answers.insert(u"/discover/movie"_s, {200, fixture(u"ceg_discover_movies.json"_s), kJson});
    m_answers.insert(u"/discover/tv"_s, {200, fixture(u"ceg_discover_tv.json"_s), kJson});
    m_server.route({}, u"/*"_s, [this](const HttpTestRequest &request, HttpTestReply &reply) { handle(request, reply); });
}

QString FakeTmdbServer::apiBase() const
{
    return m_server.url(u"/3"_s).toString();
}

QString FakeTmdbServer::imageBase() const
{
    return m_server.url(u"/t/p/"_s).toString();
}

QList<HttpTestRequest> FakeTmdbServer::apiRequests() const
{
    QList<HttpTestRequest> api;
    for (const HttpTestRequest &request : m_server.requests()) {
        // Image downloads share the server but are left out here, so they do not disturb a test's
        // count of API calls.
        if (request.path.startsWith(u"/3/"_s))
            api.append(request);
    }
    return api;
}

QList<HttpTestRequest> FakeTmdbServer::requestsFor(const QString &apiPath) const
{
    QList<HttpTestRequest> matching;
    for (const HttpTestRequest &request : apiRequests()) {
        // Compares the path alone, so requests for different pages or languages of one path come
        // back together.
        if (request.path == u"/3"_s + apiPath)
            matching.append(request);
    }
    return matching;
}

void FakeTmdbServer::setAnswer(const QString &apiPath, int status, const QByteArray &body,
                               const HttpTestHeaders &headers)
{
    // Given headers replace the JSON content type instead of adding to it, so a caller that passes
    // some must include the type if it matters.
    m_answers.insert(apiPath, {status, body, headers.isEmpty() ? kJson : headers});
}

void FakeTmdbServer::setPageAnswer(const QString &apiPath, int page, int status, const QByteArray &body)
{
    // For example, page 2 of "/discover/movie" is kept under "/discover/movie?page=2". It wins
    // over the plain path, which goes on answering the other pages.
    m_answers.insert(apiPath + u"?page="_s + QString::number(page), {status, body, kJson});
}

void FakeTmdbServer::setLanguageAnswer(const QString &apiPath, const QString &language, int status,
                                       const QByteArray &body)
{
    m_answers.insert(apiPath + u"?language="_s + language, {status, body, kJson});
}

void FakeTmdbServer::setQueryAnswer(const QString &apiPath, const QString &query, int status, const QByteArray &body)
{
    // Case-folded here and again in `handle`, so an answer set for "Dune" is also found for
    // "DUNE".
    m_answers.insert(apiPath + u"?query="_s + query.toCaseFolded(), {status, body, kJson});
}

void FakeTmdbServer::refuseNext(int count, const QByteArray &retryAfter)
{
    // Sets the number still to refuse rather than adding to it, so 0 ends a running series. An
    // empty `retryAfter` leaves the header out of the replies.
    m_refuseNext = count;
    m_refuseRetryAfter = retryAfter;
}

QByteArray FakeTmdbServer::fixture(const QString &name)
{
    QFile file(QStringLiteral(TIVALO_FIXTURES_DIR "/tmdb/") + name);
    // A missing recording ends the whole test program, since `qFatal` does not return.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing TMDB fixture %s", qPrintable(name));
    return file.readAll();
}

QByteArray FakeTmdbServer::png()
{
    // A 1x1 transparent PNG.
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
}

QByteArray FakeTmdbServer::svg()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"10\"><rect width=\"40\" height=\"10\"/></svg>";
}

// Switching the catalogue off again does not bring back the recorded search page removed here.
void FakeTmdbServer::setEchoCatalogue(bool on)
{
    m_echo = on;
    if (on)
        m_answers.remove(u"/search/movie"_s); // the recorded page would answer every search
}

// Makes up a reply from the request alone: a search finds one title named like the query, and a
// details request gets a record built from its id. Other paths, such as "/movie/42/images", give
// no value, and `handle` goes on to its 404.
std::optional<QByteArray> FakeTmdbServer::echo(const QString &path, const HttpTestRequest &request) const
{
    static const QRegularExpression search(u"^/search/(movie|tv)$"_s);
    static const QRegularExpression details(u"^/(movie|tv)/(\\d+)$"_s);
    if (const QRegularExpressionMatch found = search.match(path); found.hasMatch()) {
        const QString query = request.query.queryItemValue(u"query"_s, QUrl::FullyDecoded);
        const bool movie = found.captured(1) == u"movie";
        QByteArray results = "[]";
        // A query starting with "nowhere", in any case, is the way to get a search without
        // results.
        if (!query.startsWith(u"nowhere"_s, Qt::CaseInsensitive)) {
            // The same query gets the same id within a run. The remainder plus 1 keeps ids between
            // 1 and 1,000,000,000, so never 0: a hash of 2,500,000,007 becomes 500,000,008.
            const qint64 id = qint64(qHash(query) % 1'000'000'000) + 1;
            QJsonObject hit{{u"id"_s, id}, {movie ? u"title"_s : u"name"_s, query}};
            results = QJsonDocument(QJsonArray{hit}).toJson(QJsonDocument::Compact);
        }
        return QByteArray("{\"page\":1,\"results\":") + results + QByteArray("}");
    }
    if (const QRegularExpressionMatch found = details.match(path); found.hasMatch()) {
        const QString id = found.captured(2);
        const bool movie = found.captured(1) == u"movie";
        // Depends on nothing but the id: 42 gives "Title 42", "/p42.jpg", "/b42.jpg" and
        // "/l42.png". The title is therefore not the query that led to the id.
        QJsonObject record{{u"id"_s, id.toLongLong()},
                           {movie ? u"title"_s : u"name"_s, QString(u"Title "_s + id)},
                           {u"poster_path"_s, QString(u"/p"_s + id + u".jpg"_s)},
                           {u"backdrop_path"_s, QString(u"/b"_s + id + u".jpg"_s)},
                           {u"genres"_s, QJsonArray{QJsonObject{{u"id"_s, 18}, {u"name"_s, u"Drama"_s}}}},
                           {u"images"_s, QJsonObject{{u"logos"_s, QJsonArray{QJsonObject{
                                             {u"file_path"_s, QString(u"/l"_s + id + u".png"_s)}, {u"iso_639_1"_s, u"en"_s}}}}}}};
        return QJsonDocument(record).toJson(QJsonDocument::Compact);
    }
    return std::nullopt;
}

void FakeTmdbServer::handle(const HttpTestRequest &request, HttpTestReply &reply)
{
    // Images come before the refusals and the key check, so they need no key and use up neither
    // the refusal count nor the rate limit.
    if (request.path.startsWith(u"/t/p/"_s)) {
        if (request.path.endsWith(u".svg"_s))
            reply.send(200, svg(), {{"Content-Type", "image/svg+xml"}});
        else
            reply.send(200, png(), {{"Content-Type", "image/png"}});
        return;
    }
    if (!request.path.startsWith(u"/3/"_s)) {
        reply.send(404, fixture(u"jd_resource-not-found.json"_s), kJson);
        return;
    }
    // Refused on request, before the rate limit and the key are looked at: such a request takes no
    // place in the window, and one with a wrong key still uses up a refusal.
    if (m_refuseNext > 0) {
        --m_refuseNext;
        ++m_refused;
        HttpTestHeaders headers = kJson;
        if (!m_refuseRetryAfter.isEmpty())
            headers.append(qMakePair(QByteArray("Retry-After"), m_refuseRetryAfter));
        reply.send(429, R"({"status_code":25,"status_message":"Your request count is over the allowed limit."})", headers);
        return;
    }
    if (m_rateLimit > 0) {
        const qint64 now = serverClockMs();
        // A sliding window of one second. With a limit of 2 and requests at 0 and 400 ms, one at
        // 900 ms is refused; at 1,000 ms the first has dropped out and a request passes.
        while (!m_recent.isEmpty() && m_recent.first() <= now - 1'000)
            m_recent.removeFirst();
        if (m_recent.size() >= m_rateLimit) {
            ++m_refused;
            HttpTestHeaders headers = kJson;
            headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
            reply.send(429, R"({"status_code":25,"status_message":"Your request count is over the allowed limit."})", headers);
            return;
        }
        // Only requests let through are noted, so a client that keeps retrying does not prolong
        // its own refusal. The key is checked afterwards, so a request with a wrong key counts
        // too.
        m_recent.append(now);
    }
    if (request.query.queryItemValue(u"api_key"_s) != QLatin1StringView(kApiKey)) {
        reply.send(401, fixture(u"jd_invalid-api-key.json"_s), kJson);
        return;
    }
    const QString path = request.path.mid(2); // without "/3"
    // From here the most specific answer wins: page, language, query, then the plain path. A
    // request without a page looks for a key ending in "?page=", which `setPageAnswer` never
    // makes, and so falls through.
    auto answer = m_answers.constFind(path + u"?page="_s + request.query.queryItemValue(u"page"_s));
    if (answer == m_answers.constEnd())
        answer = m_answers.constFind(path + u"?language="_s + request.query.queryItemValue(u"language"_s));
    // Asked only if the request has a query at all, so an answer set for an empty query is not
    // given to requests that are no search.
    if (answer == m_answers.constEnd() && request.query.hasQueryItem(u"query"_s)) {
        const QString query = request.query.queryItemValue(u"query"_s, QUrl::FullyDecoded);
        answer = m_answers.constFind(path + u"?query="_s + query.toCaseFolded());
    }
    if (answer == m_answers.constEnd())
        answer = m_answers.constFind(path);
    // Made-up replies come last, so any answer a test has set for the path still takes precedence.
    if (answer == m_answers.constEnd() && m_echo) {
        if (const std::optional<QByteArray> echoed = echo(path, request)) {
            reply.send(200, *echoed, kJson);
            return;
        }
    }
    if (answer == m_answers.constEnd()) {
        reply.send(404, fixture(u"jd_resource-not-found.json"_s), kJson);
        return;
    }
    reply.send(answer->status, answer->body, answer->headers);
}
