#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CancelToken;
class Scheduler;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A floor under the pace of a body too large for a deadline: fewer than `bytes` body bytes in
// one of the back-to-back windows of `windowMs`, counted from the start of each request sent,
// fail the exchange with Timeout. A slow transfer that keeps moving goes on; a trickle that
// only keeps the inactivity time-out from running out ends.
struct HttpMinRate {
    qint64 bytes = 0;
    qint64 windowMs = 0; // 0: no floor
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;

    // The whole exchange, redirects included; 0: no limit. Unset: the client's (HttpClientLimits).
    std::optional<qint64> timeoutMs;
    qint64 inactivityTimeoutMs = 30'000; // longest wait for the response head or the next bytes; 0: no limit
    std::optional<HttpMinRate> minRate;  // unset: the client's
    int maxRedirects = 5;                // a redirect beyond this many fails with TooManyRedirects
    // A redirect from https to http fails with RefusedScheme: for requests that carry
    // credentials, which must not travel in the clear because a server said so.
    bool refuseDowngrade = false;
    // A longer body fails with BodyTooLarge. Unset, a body kept in memory (no `bodyFile` or
    // `onBodyChunk`, or an answer that is not 2xx) is held to kDefaultMaxMemoryBodyBytes; a
    // body streamed to a file or a callback is then not limited.
    std::optional<qint64> maxBodyBytes;
    static constexpr qint64 kDefaultMaxMemoryBodyBytes = 64 * 1024 * 1024;
    // How far Qt's network thread may read ahead of the receiver (for an address that names a
    // user), and the largest piece an inflated body is handed on in. Small keeps a fast sender
    // or a small compressed body from outrunning a body limit; a long download to a file reads
    // in larger pieces.
    qint64 readAheadBytes = 256 * 1024;

    // Where the body of a successful (2xx) answer goes instead of `HttpResponse::body`; set at
    // most one. Other answers (404, 500...) always land in `HttpResponse::body`.
    // The file is written through a temporary file beside it and put in place only when the
    // whole body arrived; on any failure the temporary file is removed and an old file stays.
    QString bodyFile;
    // Gets the body piece by piece as it arrives; returning false stops the exchange, which
    // then ends with Cancelled.
    std::function<bool(const QByteArray &chunk)> onBodyChunk;
    // Sees a successful (2xx) answer's status and headers before any byte of its body goes to
    // `bodyFile` or `onBodyChunk`; returning false stops the exchange there, which then ends
    // with Cancelled (the status stays in the response). For a body worth reading from one
    // status only, such as a download that a 206 must not stand in for.
    std::function<bool(int status, const HttpHeaders &headers)> onHead;

    // Header lookup and replacement, names compared without regard to case.
    QByteArray header(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);
    void removeHeader(const QByteArray &name);
};

enum class HttpError {
    None,
    Timeout,   // the whole-exchange or the inactivity time-out ran out, or the body fell below its rate
    Cancelled, // a CancelToken, the body callback or the client's end stopped it
    Network,   // no connection, a refused or broken connection, a body cut off
    TooManyRedirects,
    RefusedScheme, // not http/https (also as a redirect target): nothing was fetched
    BodyTooLarge,
    WriteFailed, // the body file could not be written
};

// The bounds a client puts on every request that names none of its own. A request always has
// an end: a whole-exchange deadline for an answer of bounded size, a floor under the pace for
// a long transfer (a guide, a download), whose length no deadline fits.
struct HttpClientLimits {
    static constexpr qint64 kDefaultTimeoutMs = 30'000;
    qint64 timeoutMs = kDefaultTimeoutMs; // the whole exchange; 0: none
    HttpMinRate minRate{};                // none
};

struct HttpResponse {
    int status = 0; // 0 when no answer head arrived
    HttpHeaders headers;
    QByteArray body;      // empty when the body went to a file or a callback
    QUrl finalUrl;        // the URL of the last request sent (after redirects)
    qint64 bodyBytes = 0; // body bytes received, wherever they went
    HttpError error = HttpError::None;
    QString errorMessage;

    // An answer with a 2xx status that arrived whole.
    bool ok() const { return error == HttpError::None && status >= 200 && status < 300; }
    QByteArray header(const QByteArray &name) const;
};

// HTTP and HTTPS for one thread, over HTTP/1.1 connections the client keeps itself
// (HttpConnectionReply: up to six at a time per origin, kept open between requests, TLS
// verified as Qt verifies it); a request whose address names a user goes over
// QNetworkAccessManager, which answers the server's challenge with it. A body sent with a
// gzip or deflate coding is inflated unless the request names its own "Accept-Encoding".
// Only http and https URLs are ever fetched: any other scheme (file:, qrc:, data:...) is
// refused before a network attempt, also when a redirect points to it. Redirects are followed here, hop by hop, so the limit
// and the scheme rule hold for every hop. Time-outs run on the injected Scheduler; a request
// that names no deadline or rate gets the client's (HttpClientLimits).
class HttpClient {
public:
    // May change the request before it is sent: add headers or query parameters (an API key,
    // a user agent). Hooks run in the order added, for every request sent, redirect hops
    // included, and see that hop's URL; a hook adding a credential should check the host.
    using RequestHook = std::function<void(HttpRequest &request)>;

    explicit HttpClient(Scheduler &scheduler, HttpClientLimits limits = {});
    explicit HttpClient(HttpClientLimits limits = {});
    ~HttpClient(); // requests still running end with Cancelled
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void addRequestHook(RequestHook hook);

    // Never throws: every failure comes back in the response's `error`.
    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken *cancel = nullptr);

    // True for a valid http or https URL with a host.
    static bool isFetchable(const QUrl &url);

    struct Private;

private:
    std::shared_ptr<Private> d;
};
