#pragma once

#include "support/http_test_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// TMDB's API version 3 and its image service on a loopback server, answering with real
// recorded answers (tests/fixtures/tmdb): configuration, details of a movie (603) and a
// series (1399), the images of a title, one season, search and discover pages. A request
// without the right key gets TMDB's own 401 body, an unknown path or id its 404 body.
// Every request is kept in `server().requests()`.
class FakeTmdbServer {
public:
    // A dummy in TMDB's form (32 lower-case hexadecimal characters); never a real key.
    static constexpr auto kApiKey = "0123456789abcdef0123456789abcdef";
    static constexpr qint64 kMovieId = 603;
    static constexpr qint64 kSeriesId = 1399;

    FakeTmdbServer();

    QString apiBase() const;   // ".../3"
    QString imageBase() const; // ".../t/p/"
    HttpTestServer &server() { return m_server; }

    // The API requests received (pictures not counted), in order, and those of one path.
    QList<HttpTestRequest> apiRequests() const;
    QList<HttpTestRequest> requestsFor(const QString &apiPath) const;

    // Answers `apiPath` ("/movie/603") with this instead, whatever the query.
    void setAnswer(const QString &apiPath, int status, const QByteArray &body, const HttpTestHeaders &headers = {});
    // Answers `apiPath` with this only when the query asks for page `page`; takes precedence
    // over the path's answer.
    void setPageAnswer(const QString &apiPath, int page, int status, const QByteArray &body);
    // The same for one value of the `language` parameter.
    void setLanguageAnswer(const QString &apiPath, const QString &language, int status, const QByteArray &body);
    // The same for one search text (the `query` parameter, compared without regard to case).
    void setQueryAnswer(const QString &apiPath, const QString &query, int status, const QByteArray &body);
    // A catalogue of every title: "/search/<type>" finds one title named as the query (none
    // for a query that starts with "nowhere"), and "/<type>/<id>" of any id without its own
    // answer gives a record with a poster, a backdrop, an English logo and a genre.
    void setEchoCatalogue(bool on);
    // Drops `apiPath`'s own answer: it is then unknown (404).
    void forget(const QString &apiPath) { m_answers.remove(apiPath); }
    // The next `count` API requests get 429 with this Retry-After header (none: no header).
    void refuseNext(int count, const QByteArray &retryAfter = "1");
    // Above this many API requests in any one second of the server's own clock, answers 429
    // with "Retry-After: 1" (0: no limit). For the limiter's benchmark.
    void setRateLimit(int perSecond) { m_rateLimit = perSecond; }
    int refusedCount() const { return m_refused; }

    static QByteArray fixture(const QString &name); // a file of tests/fixtures/tmdb

    // A tiny PNG and SVG, as the image service sends them.
    static QByteArray png();
    static QByteArray svg();

private:
    struct Answer {
        int status;
        QByteArray body;
        HttpTestHeaders headers;
    };
    void handle(const HttpTestRequest &request, HttpTestReply &reply);
    std::optional<QByteArray> echo(const QString &path, const HttpTestRequest &request) const;

    HttpTestServer m_server;
    QHash<QString, Answer> m_answers;
    int m_refuseNext = 0;
    QByteArray m_refuseRetryAfter;
    int m_rateLimit = 0;
    QList<qint64> m_recent;
    int m_refused = 0;
    bool m_echo = false;
};
