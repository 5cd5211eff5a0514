/*
 * Checks links with hand-written HTTP/1.x requests on one kept connection. A check starts in
 * probe, goes out through sendHop and open, comes back through read, parseHead and answered, and
 * ends in finish; redirects and the GET after a refused HEAD loop back to sendHop. The timer,
 * queued results and the coroutine compare the check counter to drop late events, while a socket
 * is cut off from its handlers before it is given up. A connection that failed is closed before
 * finish is called, because the callback may start the next check at once.
 */
#include "catalogue/m3u/link_prober.h"

#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/net/cancel_token.h"
#include "platform/net/http_client.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <optional>
#include <sys/socket.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// A response head larger than this is not one worth reading.
constexpr qsizetype kMaxProbeHeadBytes = 64 * 1024;
// How long a connection we closed waits for the server to close its end.
constexpr qint64 kCloseWaitMs = 1000;

bool proberIsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int proberDefaultPort(const QUrl &url) { return url.scheme() == u"https" ? 443 : 80; }

bool proberSameOrigin(const QUrl &a, const QUrl &b)
{
    // A port left out counts as the scheme's default, so an http link without a port matches one
    // with :80 and can share its connection.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(proberDefaultPort(a)) == b.port(proberDefaultPort(b));
}

} // namespace

std::optional<LinkProber::Head> LinkProber::parseHead(QByteArrayView head)
{
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QByteArrayView statusLine = lineEnd < 0 ? head : head.first(lineEnd);
    // "HTTP/1.x NNN reason"
    if (statusLine.size() < 12 || !statusLine.startsWith("HTTP/1.") || statusLine.at(8) != ' ')
        return std::nullopt;
    int status = 0;
    // In "HTTP/1.1 200 OK" the minor version is at offset 7, a space at 8 and the status digits at
    // 9 to 11; a bare "HTTP/1.1 200" is 12 bytes and passes.
    for (int i = 9; i < 12; ++i) {
        const char c = statusLine.at(i);
        if (c < '0' || c > '9')
            return std::nullopt;
        status = status * 10 + (c - '0');
    }
    if (status < 100 || (statusLine.size() > 12 && statusLine.at(12) != ' '))
        return std::nullopt;
    Head out;
    out.status = status;
    const bool http11 = statusLine.at(7) == '1';
    bool closeAsked = false;
    bool keepAliveAsked = false;
    qsizetype pos = lineEnd < 0 ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        qsizetype end = head.indexOf("\r\n", pos);
        if (end < 0)
            end = head.size();
        const QByteArrayView line = head.sliced(pos, end - pos);
        pos = end + 2;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArrayView name = line.first(colon).trimmed();
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            const QByteArray lower = value.toByteArray().toLower();
            closeAsked = closeAsked || lower.contains("close");
            keepAliveAsked = keepAliveAsked || lower.contains("keep-alive");
        } else if (name.compare("Location", Qt::CaseInsensitive) == 0) {
            out.location = value.toByteArray();
        }
    }
    // A close wins over all else. Without one, HTTP/1.1 keeps the connection by default, while
    // HTTP/1.0 keeps it only when the server said keep-alive.
    out.keepAlive = !closeAsked && (http11 || keepAliveAsked);
    return out;
}

namespace {

QByteArray probeRequest(const QUrl &url, bool ranged, const QByteArray &userAgent)
{
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(proberDefaultPort(url));
    if (port != proberDefaultPort(url))
        host += ':' + QByteArray::number(port);
    QByteArray request;
    request.reserve(160 + target.size() + userAgent.size());
    request += ranged ? "GET " : "HEAD ";
    request += target;
    request += " HTTP/1.1\r\nHost: ";
    request += host;
    if (!userAgent.isEmpty()) {
        request += "\r\nUser-Agent: ";
        request += userAgent;
    }
    request += "\r\nAccept: */*\r\nAccept-Encoding: identity\r\n";
    if (ranged)
        request += "Range: bytes=0-0\r\n";
    request += "Connection: keep-alive\r\n\r\n";
    return request;
}
} // namespace

// The state of one check and its connection. socket and closing are not both set once a step is
// done: open runs only while closing is null, and closeGracefully moves the pointer from one to
// the other.
struct LinkProber::Private {
    LinkProber *q;
    Scheduler &scheduler;
    HttpClient &http;
    QByteArray userAgent;
    qint64 timeoutMs;

    // The one connection.
    QTcpSocket *socket = nullptr;
    QTcpSocket *closing = nullptr; // the previous connection, until the server closed it
    Scheduler::TimerId closingTimer = 0;
    bool openWhenClosed = false;
    QByteArray unsentWhileClosing;
    QUrl socketOrigin;
    bool socketReady = false; // connected (and encrypted for https)
    QByteArray unsent;        // the request waiting for the connection to be ready

    // The check in progress.
    Done done;
    quint64 check = 0; // bumped when a check ends, so late events of an old one are dropped
    QUrl original;
    QUrl current;
    bool ranged = false; // the GET of the first byte instead of HEAD
    int redirects = 0;
    bool reused = false;  // sent on a connection that had carried a request before
    bool retried = false; // sent again once on a fresh connection
    bool answerStarted = false;
    bool starting = false; // inside `probe`
    QByteArray buffer;
    Scheduler::TimerId timer = 0;
    std::shared_ptr<CancelToken> elsewhere; // a redirect followed through the HTTP client
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    Private(LinkProber *owner, Scheduler &s, HttpClient &h, QByteArray agent, qint64 timeout)
        : q(owner), scheduler(s), http(h), userAgent(std::move(agent)), timeoutMs(timeout)
    {
    }

    // Starts the time limit anew, dropping a running timer. On a time-out the connection is closed
    // before finish, since the late answer could still arrive on it and be read as the answer to
    // the next link.
    void armTimer()
    {
        if (timer)
            scheduler.cancel(timer);
        const quint64 id = check;
        timer = scheduler.singleShot(timeoutMs, q, [this, id] {
            timer = 0;
            if (id != check)
                return;
            closeGracefully();
            finish(0);
        });
    }

    // Closes the connection at once: the server has closed its end already, or the prober
    // is done with the host.
    void closeSocket()
    {
        if (!socket)
            return;
        // Disconnected before abort, which can emit disconnected and would call closed again in
        // the middle of this.
        QObject::disconnect(socket, nullptr, q, nullptr);
        socket->abort();
        socket->deleteLater();
        socket = nullptr;
        socketReady = false;
        unsent.clear();
    }

    // Ends our side of the connection and keeps the socket until the server has closed its
    // end too (or a second has passed): only then may the next connection to the host be
    // opened, so the server never counts two of ours at once.
    void closeGracefully()
    {
        if (!socket)
            return;
        if (!socketReady || socket->socketDescriptor() < 0) {
            closeSocket();
            return;
        }
        finishClosing();
        QObject::disconnect(socket, nullptr, q, nullptr);
        closing = socket;
        socket = nullptr;
        socketReady = false;
        unsent.clear();
        ::shutdown(int(closing->socketDescriptor()), SHUT_WR);
        // Only the sending side was shut, so the server sees our end while its remaining bytes and
        // its own close still arrive here.
        QObject::connect(closing, &QTcpSocket::readyRead, q, [this] {
            if (closing)
                closing->readAll(); // the rest of an answer nobody reads
        });
        QObject::connect(closing, &QTcpSocket::disconnected, q, [this] { finishClosing(); });
        QObject::connect(closing, &QTcpSocket::errorOccurred, q, [this] { finishClosing(); });
        closingTimer = scheduler.singleShot(kCloseWaitMs, q, [this] {
            closingTimer = 0;
            finishClosing();
        });
    }

    // Drops the closing connection, then opens the next one if sendHop was waiting for that. If
    // the check timed out during the wait, done is empty and the parked request is not sent.
    void finishClosing()
    {
        if (!closing)
            return;
        if (closingTimer) {
            scheduler.cancel(closingTimer);
            closingTimer = 0;
        }
        QObject::disconnect(closing, nullptr, q, nullptr);
        closing->abort();
        closing->deleteLater();
        closing = nullptr;
        if (std::exchange(openWhenClosed, false) && done && !socket) {
            const QByteArray request = std::exchange(unsentWhileClosing, {});
            open(current);
            unsent = request;
        }
    }

    // Ends the check once: done is moved out and the counter raised before the callback runs, so a
    // second call or a queued result finds nothing to do, and the callback may call probe again.
    void finish(int status)
    {
        if (!done)
            return;
        if (starting) {
            finishLater(status); // the caller of `probe` hears of it after returning
            return;
        }
        Done callback = std::move(done);
        done = nullptr;
        ++check;
        if (timer) {
            scheduler.cancel(timer);
            timer = 0;
        }
        if (const std::shared_ptr<CancelToken> token = std::exchange(elsewhere, nullptr))
            token->cancel();
        buffer.clear();
        callback(status);
    }

    // Reports from the event loop. The counter is taken now, so if the check ends another way
    // before that, by a time-out for instance, this result is dropped and not given to the next
    // check.
    void finishLater(int status)
    {
        const quint64 id = check;
        QMetaObject::invokeMethod(
            q, [this, id, status] {
                if (id == check)
                    finish(status);
            },
            Qt::QueuedConnection);
    }

    // Sends the request for current, on the open connection when the origin matches and otherwise
    // on a new one. While an old connection is still closing, the request is parked for
    // finishClosing to send.
    void sendHop()
    {
        if (!HttpClient::isFetchable(current)) {
            finishLater(0);
            return;
        }
        buffer.clear();
        answerStarted = false;
        const QByteArray request = probeRequest(current, ranged, userAgent);
        if (socket && proberSameOrigin(socketOrigin, current)) {
            // A connection still being set up is not a reused one: its request waits in unsent
            // until ready writes it.
            reused = socketReady;
            if (socketReady)
                socket->write(request);
            else
                unsent = request;
            return;
        }
        closeGracefully();
        reused = false;
        if (closing) {
            openWhenClosed = true;
            unsentWhileClosing = request;
            return;
        }
        open(current);
        unsent = request;
    }

    void open(const QUrl &url)
    {
        const bool tls = url.scheme() == u"https";
        if (tls && !QSslSocket::supportsSsl()) {
            finishLater(0);
            return;
        }
        socket = tls ? new QSslSocket(q) : new QTcpSocket(q);
        socketOrigin = url;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // For https this hangs on encrypted, not connected, so the request is not written before
        // the TLS handshake is done.
        const auto ready = [this] {
            socketReady = true;
            if (!unsent.isEmpty()) {
                socket->write(unsent);
                unsent.clear();
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, q, [this] { read(); });
        QObject::connect(socket, &QTcpSocket::disconnected, q, [this] { closed(); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, q, [this] { closed(); });
        const QString host = url.host();
        const quint16 port = quint16(url.port(proberDefaultPort(url)));
        if (tls) {
            auto *ssl = static_cast<QSslSocket *>(socket);
            QObject::connect(ssl, &QSslSocket::encrypted, q, ready);
            ssl->connectToHostEncrypted(host, port);
        } else {
            QObject::connect(socket, &QTcpSocket::connected, q, ready);
            socket->connectToHost(host, port);
        }
    }

    // Handles the server's close and socket errors alike. While the HTTP client follows a
    // redirect, losing the kept connection does not end the check.
    void closed()
    {
        const bool checking = bool(done) && !elsewhere;
        // The request is resent just when the connection had carried an earlier one and no byte of
        // the answer came; a fresh connection that fails gives 0.
        const bool resend = checking && reused && !answerStarted && !retried;
        closeSocket();
        if (!checking)
            return;
        if (resend) {
            // The server closed the kept connection before our request reached it.
            retried = true;
            sendHop();
            return;
        }
        finish(0);
    }

    void read()
    {
        if (!socket)
            return;
        buffer += socket->readAll();
        if (!done || elsewhere) {
            // Bytes nobody asked for: the connection can no longer be trusted.
            closeGracefully();
            return;
        }
        answerStarted = true;
        // A loop because the buffer can hold an interim head such as 103 with the final one behind
        // it.
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                if (buffer.size() > kMaxProbeHeadBytes) {
                    closeGracefully();
                    finish(0);
                }
                return;
            }
            const std::optional<Head> head = parseHead(QByteArrayView(buffer).first(headEnd));
            if (!head) {
                closeGracefully();
                finish(0);
                return;
            }
            if (head->status >= 100 && head->status < 200) {
                buffer.remove(0, headEnd + 4); // an interim answer: the real one follows
                continue;
            }
            // A HEAD answer has no body: more bytes behind it mean the next answer would be
            // read wrong. A GET's body is not wanted, so its connection ends after the head.
            const bool reusable = head->keepAlive && !ranged && buffer.size() == headEnd + 4;
            // Emptied, and the connection closed if need be, before answered runs, since that may
            // send the next request straight away.
            buffer.clear();
            if (!reusable)
                closeGracefully();
            answered(*head);
            return;
        }
    }

    void answered(const Head &head)
    {
        if (proberIsRedirect(head.status) && !head.location.isEmpty()) {
            const QUrl target = current.resolved(QUrl::fromEncoded(head.location));
            // Counts this hop first: with a limit of 5, the sixth redirect gives 0.
            if (++redirects > kMaxRedirects || !HttpClient::isFetchable(target)) {
                finish(0);
                return;
            }
            if (!proberSameOrigin(current, target)) {
                startDetached(followElsewhere(target), u"Analyzer: "_s);
                return;
            }
            current = target;
            retried = false;
            sendHop();
            return;
        }
        headAnswered(head.status);
    }

    // Takes the status from the prober's own answers and from followElsewhere. With ranged already
    // set, a 405 or 501 is final, so the switch to GET happens at most once a check; the GET gets
    // the full time again.
    void headAnswered(int status)
    {
        if (!ranged && (status == 405 || status == 501)) {
            // The server does not do HEAD: ask for the first byte of the original link.
            ranged = true;
            current = original;
            redirects = 0;
            retried = false;
            armTimer();
            sendHop();
            return;
        }
        finish(status);
    }

    // Hands the rest of the redirects to the HTTP client. Setting elsewhere tells read and closed
    // that the check no longer depends on the kept connection, and gives finish and shutDown the
    // token to cancel.
    QCoro::Task<void> followElsewhere(QUrl target)
    {
        const std::weak_ptr<int> guard = alive;
        const quint64 id = check;
        auto cancel = std::make_shared<CancelToken>();
        elsewhere = cancel;
        HttpRequest request;
        request.method = ranged ? "GET" : "HEAD";
        request.url = target;
        request.timeoutMs = timeoutMs;
        request.inactivityTimeoutMs = timeoutMs;
        // redirects already counts the hop that led here: when the first redirect leaves the
        // origin, 5 - 1 = 4 remain.
        request.maxRedirects = kMaxRedirects - redirects;
        request.maxBodyBytes = kMaxProbeHeadBytes;
        if (!userAgent.isEmpty())
            request.setHeader("User-Agent", userAgent);
        if (ranged) {
            request.setHeader("Range", "bytes=0-0");
            request.onHead = [](int, const HttpHeaders &) { return false; };
            request.onBodyChunk = [](const QByteArray &) { return false; };
        }
        const HttpResponse response = co_await http.send(std::move(request), cancel.get());
        // The guard comes first: once it has expired, check itself no longer exists to be read.
        if (guard.expired() || id != check)
            co_return;
        // Cleared before headAnswered, which may go back to the prober's own connection, where
        // read and closed need elsewhere to be empty.
        elsewhere.reset();
        // With a status in hand, a body cut short does not matter, so Cancelled and BodyTooLarge
        // count as answers too.
        const bool counts = response.status > 0 &&
                            (response.error == HttpError::None || response.error == HttpError::Cancelled ||
                             response.error == HttpError::BodyTooLarge);
        if (!counts) {
            finish(0);
            co_return;
        }
        headAnswered(response.status);
    }
};

LinkProber::LinkProber(Scheduler &scheduler, HttpClient &http, QByteArray userAgent, qint64 timeoutMs, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, scheduler, http, std::move(userAgent), timeoutMs))
{
}

// The sockets are children of this object and would outlive d, so they are detached here while
// their handlers can still reach it.
LinkProber::~LinkProber() { shutDown(); }

void LinkProber::probe(const QUrl &url, Done done)
{
    d->done = std::move(done);
    d->original = url;
    d->current = url;
    d->ranged = false;
    d->redirects = 0;
    d->retried = false;
    d->starting = true;
    // The timer starts before the first hop, so time spent waiting for an old connection to close
    // counts too. A finish during sendHop is queued, because starting is set.
    d->armTimer();
    d->sendHop();
    d->starting = false;
}

void LinkProber::shutDown()
{
    // Emptied and counted up first, so that nothing below can report a status or open a
    // connection.
    d->done = nullptr;
    ++d->check;
    if (d->timer) {
        d->scheduler.cancel(d->timer);
        d->timer = 0;
    }
    if (const std::shared_ptr<CancelToken> token = std::exchange(d->elsewhere, nullptr))
        token->cancel();
    d->closeSocket();
    d->openWhenClosed = false;
    d->finishClosing();
}
