#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class QTcpSocket;
class Scheduler;

// Asks the links of one host, one after another, whether they answer: a HEAD request each,
// written by hand on one kept-alive connection, so that a check costs a few writes and reads
// instead of a full client exchange.
//
// The host never sees two connections from a prober: a connection is closed (its socket
// gone) before the next one is opened, which happens when the server closed the previous
// one, said "Connection: close", or a link goes to another port or scheme of the host.
// A request on a reused connection that the server had closed meanwhile is sent again once
// on a fresh one.
//
// Redirects on the same origin are followed on the same connection (five at most); a
// redirect to another origin is followed by the HTTP client. A 405 or 501 to HEAD is asked
// again as a GET of the first byte, whose connection is closed after the head. The whole
// check, redirects included, has `timeoutMs`.
class LinkProber : public QObject {
public:
    // The final status, or 0 when no usable answer came (no connection, a time-out, a
    // broken answer, too many redirects, a redirect to a scheme that is not http or https).
    using Done = std::function<void(int status)>;

    LinkProber(Scheduler &scheduler, HttpClient &http, QByteArray userAgent, qint64 timeoutMs,
               QObject *parent = nullptr);
    ~LinkProber() override;

    // One check at a time: `done` is called once, later, never from inside this call.
    void probe(const QUrl &url, Done done);
    // Drops the check in progress (its `done` is not called) and closes the connection.
    void shutDown();

    static constexpr int kMaxRedirects = 5;

    // What a check needs of a response head (the bytes before its blank line): the status,
    // where a redirect points, and whether the connection may carry the next request. None
    // for anything that is not an HTTP/1.x head with a status of 100 to 999.
    struct Head {
        int status = 0;
        QByteArray location;
        bool keepAlive = false;
    };
    static std::optional<Head> parseHead(QByteArrayView head);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
