#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>

class QDateTime;
class XtreamClientState;

// Query parameters of a player API request, in their order.
using XtreamQuery = QList<std::pair<QString, QString>>;

// A request to the panel that got no answer: no connection, a time-out, a refused redirect.
class XtreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A list body as the panel answered it.
struct XtreamBody {
    int status = 0;
    QByteArray bytes; // empty unless status is 200
    bool ok() const { return status == 200; }
};

// Client of one Xtream Codes account's player API. Made per use from the server address, user
// name and password as the user entered them; what all clients share (the HTTP client, the
// per-title cache, the catch-up archive) lives in XtreamClientState.
//
// Request addresses carry the user name and password, so they are never logged in the clear
// (the log redactor masks them), an "https" address stays https, and a redirect from https
// to http is refused.
class XtreamCodesService {
public:
    static constexpr qint64 kPlainTimeoutMs = 15'000;
    static constexpr qint64 kListTimeoutMs = 120'000;
    static constexpr qint64 kInfoFreshMs = 12LL * 3600 * 1000;
    static constexpr qint64 kMaxInfoBytes = 64LL << 20;
    static constexpr qint64 kMaxListBytes = 1LL << 30;

    XtreamCodesService(XtreamClientState &state, QString server, QString username, QString password);

    // The player API address: the server (with "http://" when it names no scheme), its path
    // without trailing "/" plus "/player_api.php", and the query "username", "password",
    // then `params`, each encoded as a query component.
    static QUrl buildUri(const QString &server, const QString &username, const QString &password,
                         const XtreamQuery &params);
    QUrl buildUri(const XtreamQuery &params) const;

    // GET with a 15 s limit: the body of a 200 answer, none for any other status. Raises
    // XtreamError when no answer came.
    QCoro::Task<std::optional<QByteArray>> get(XtreamQuery params) const;
    // The answer for `params`, kept 12 hours in the per-title cache under `cacheKey`; a failed
    // request falls back to a stale kept answer, else an empty map. Raises FormatError when
    // the answer is not JSON.
    QCoro::Task<QCborMap> getMapCached(XtreamQuery params, QString cacheKey) const;
    // `getMapCached`, with concurrent asks for the same key sharing one fetch.
    QCoro::Task<QCborMap> sharedMapCached(XtreamQuery params, QString cacheKey) const;

    QCoro::Task<QCborMap> getSeriesInfo(QString seriesId) const;
    QCoro::Task<QCborMap> getVodInfo(QString vodId) const;
    // The account answer; raises "Failed to authenticate" for a status other than 200.
    QCoro::Task<QCborMap> authenticate() const;
    // The account answer's "user_info" map; empty when it is missing or no map.
    QCoro::Task<QCborMap> getUserInfo() const;

    // Decoded lists (empty for a status other than 200 or a body that is no list).
    QCoro::Task<QCborArray> getLiveCategories() const;
    QCoro::Task<QCborArray> getVodCategories() const;
    QCoro::Task<QCborArray> getSeriesCategories() const;
    // The live list decoded; its catch-up days go to the shared archive first.
    QCoro::Task<QCborArray> getLiveStreams() const;
    // Raw list bodies (120 s), for the catalogue worker to read.
    QCoro::Task<XtreamBody> getLiveStreamsBytes() const;
    QCoro::Task<XtreamBody> getVodStreamsBytes() const;
    QCoro::Task<XtreamBody> getSeriesBytes() const;

    // The catch-up address of a live stream: "<server>/streaming/timeshift.php?username=..
    // &password=..&stream=<id>&start=<Y-MM-DD:HH-MM>&duration=<minutes>".
    QString buildTimeshiftUrl(int durationMinutes, const QDateTime &start, const QString &streamId) const;
    // The numeric id that forms the last path segment of a stream address (an extension,
    // query or fragment may follow); none otherwise.
    static std::optional<QString> extractLiveStreamId(const QString &url);

    const QString &server() const { return m_server; }
    const QString &username() const { return m_username; }

private:
    QCoro::Task<XtreamBody> getBytes(XtreamQuery params) const;
    QCoro::Task<QCborArray> getList(XtreamQuery params) const;

    XtreamClientState &m_state;
    QString m_server;
    QString m_username;
    QString m_password;
};
