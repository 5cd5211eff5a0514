#include "platform/net/http_client.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/net/cancel_token.h"
#include "platform/net/http_connection.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray findHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Qt turns 4xx and 5xx answers into reply errors too; those are answers all the same.
// Errors of the connection itself (refused, closed, broken framing) are not.
bool isConnectionError(QNetworkReply::NetworkError error)
{
    return error < QNetworkReply::ProxyConnectionRefusedError || error == QNetworkReply::ProtocolFailure;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const int defaultPort = a.scheme() == u"https"_s ? 443 : 80;
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(defaultPort) == b.port(defaultPort);
}

QNetworkReply *dispatch(QNetworkAccessManager &nam, const QNetworkRequest &request, const QByteArray &method,
                        const QByteArray &body)
{
    if (method == "GET" && body.isEmpty())
        return nam.get(request);
    if (method == "HEAD")
        return nam.head(request);
    if (method == "POST")
        return nam.post(request, body);
    if (method == "PUT")
        return nam.put(request, body);
    if (method == "DELETE" && body.isEmpty())
        return nam.deleteResource(request);
    return nam.sendCustomRequest(request, method, body);
}

// The request for the next hop of a redirect from `from` (the URL as sent) to `target`.
HttpRequest redirected(HttpRequest request, const QUrl &from, int status, const QUrl &target)
{
    // 303, and 301/302 after a POST, continue as a GET without the body, as browsers do.
    if (request.method != "HEAD" && (status == 303 || ((status == 301 || status == 302) && request.method == "POST"))) {
        request.method = "GET";
        request.body.clear();
        request.removeHeader("Content-Type");
        request.removeHeader("Content-Length");
    }
    // Credentials meant for one site are not handed to another one it redirects to.
    if (!sameOrigin(from, target)) {
        request.removeHeader("Authorization");
        request.removeHeader("Cookie");
    }
    request.url = target;
    return request;
}

// Qt's error texts may quote the whole URL, which can carry credentials; keep only its origin.
QString connectionErrorMessage(const QString &text, const QUrl &url)
{
    const QString origin =
        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    QString message = text;
    for (const QString &form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        message.replace(form, origin);
    return message;
}

QString wholeTimeoutMessage(qint64 ms)
{
    return u"no complete answer within %1 ms"_s.arg(ms);
}

// Whether a request goes over Qt's HTTP client: one whose address carries a user name, for
// Qt answers the server's challenge with it. Every other request goes over a connection of
// the client's own (HttpConnectionReply).
bool travelsOverQt(const HttpRequest &request)
{
    return !request.url.userInfo().isEmpty();
}

// One request and its answer, without following redirects. Reports a redirect as its target.
class Exchange : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        int status = 0;
        HttpHeaders headers;
        QByteArray body;
        QUrl redirectTo;
        qint64 bodyBytes = 0;
        HttpError error = HttpError::None;
        QString errorMessage;
    };

    // `timeoutMs` is the whole send's deadline, of which `timeLeftMs` is left for this hop.
    Exchange(const std::function<QNetworkAccessManager &()> &nam, HttpConnectionPool &connections, HttpRequest request,
             Scheduler &scheduler, qint64 timeoutMs, qint64 timeLeftMs, HttpMinRate minRate,
             const QList<CancelToken *> &tokens);
    ~Exchange() override;

    Outcome takeOutcome() { return std::move(m_outcome); }

signals:
    // Always emitted from the event loop, never from inside a reply's own signal, so the
    // awaiting coroutine may destroy this object as soon as it resumes.
    void done();

private:
    enum class Sink { Undecided, Memory, File, Callback };

    void startWithQt(QNetworkAccessManager &nam);
    void onHead();
    void onReadyRead();
    void onFinished();
    bool take(const QByteArray &bytes);
    void armInactivity();
    void waitForInactivity(qint64 ms);
    void watchRate();
    void fail(HttpError error, const QString &message);
    void finish();
    QByteArray replyHeader(const QByteArray &name) const;
    QByteArray readReply();

    HttpRequest m_request;
    Scheduler &m_scheduler;
    QPointer<QNetworkReply> m_reply;
    QPointer<HttpConnectionReply> m_own;
    std::unique_ptr<Files::AtomicFile> m_file;
    Sink m_sink = Sink::Undecided;
    std::optional<qint64> m_expectedLength;
    std::optional<qint64> m_limit; // the body limit in force once the head arrived
    Outcome m_outcome;
    Scheduler::TimerId m_deadlineTimer = 0;
    Scheduler::TimerId m_inactivityTimer = 0;
    qint64 m_lastActivityMs = 0;
    HttpMinRate m_minRate;
    Scheduler::TimerId m_rateTimer = 0;
    qint64 m_bytesAtWindowStart = 0;
    bool m_done = false;
};

Exchange::Exchange(const std::function<QNetworkAccessManager &()> &nam, HttpConnectionPool &connections,
                   HttpRequest request, Scheduler &scheduler, qint64 timeoutMs, qint64 timeLeftMs, HttpMinRate minRate,
                   const QList<CancelToken *> &tokens)
    : m_request(std::move(request)), m_scheduler(scheduler), m_minRate(minRate)
{
    if (!travelsOverQt(m_request)) {
        // A child, so it goes with this exchange, which its signals never destroy.
        m_own = new HttpConnectionReply(connections, m_request, this);
        connect(m_own, &HttpConnectionReply::headReceived, this, &Exchange::onHead);
        connect(m_own, &HttpConnectionReply::readyRead, this, &Exchange::onReadyRead);
        connect(m_own, &HttpConnectionReply::finished, this, &Exchange::onFinished);
        connect(m_own, &HttpConnectionReply::uploadProgress, this, [this] { armInactivity(); });
    } else {
        startWithQt(nam());
    }

    for (CancelToken *token : tokens) {
        if (token)
            connect(token, &CancelToken::cancelled, this, [this] { fail(HttpError::Cancelled, u"cancelled"_s); });
    }
    if (m_own)
        m_own->start();
    if (timeLeftMs > 0 && !m_done) {
        m_deadlineTimer = m_scheduler.singleShot(timeLeftMs, this, [this, timeoutMs] {
            m_deadlineTimer = 0;
            fail(HttpError::Timeout, wholeTimeoutMessage(timeoutMs));
        });
    }
    armInactivity();
    if (m_minRate.windowMs > 0 && !m_done)
        watchRate();
}

void Exchange::startWithQt(QNetworkAccessManager &nam)
{
    QNetworkRequest networkRequest(m_request.url);
    for (const auto &[name, value] : std::as_const(m_request.headers))
        networkRequest.setRawHeader(name, value);
    // Redirects are followed by the client, hop by hop, so the scheme rule holds for each.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = dispatch(nam, networkRequest, m_request.method, m_request.body);
    // Without a bound Qt's network thread reads whatever the sender pushes into the reply's
    // buffer before a byte reaches take(), so a fast sender outruns any body limit. With it,
    // reading pauses until this side has taken the bytes and counted them, once the thread
    // comes back to its queue: while the socket keeps having bytes it reads on (a chunked body
    // chunk after chunk), which only a sender that never pauses on a busy machine can use. What
    // reaches take() is counted against the limit either way.
    m_reply->setReadBufferSize(m_request.readAheadBytes);
    // Qt starts a request it does not start at once from the event loop, and hands the size
    // on only to a request already started: the call above would reach nothing and the answer
    // would be read unbounded. (Only a request whose address names a user comes here.) So for
    // the methods other than GET the
    // size is set again right after the start, before any answer can have come in. A GET is
    // started at once and has it already: a second setting would only wake Qt's network
    // thread once more for each request.
    if (m_request.method != "GET") {
        QMetaObject::invokeMethod(
            this,
            [reply = m_reply, readAhead = m_request.readAheadBytes] {
                if (reply)
                    reply->setReadBufferSize(readAhead);
            },
            Qt::QueuedConnection);
    }
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Exchange::onHead);
    connect(m_reply, &QNetworkReply::readyRead, this, &Exchange::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &Exchange::onFinished);
    // A long upload is activity too, though no answer byte arrives meanwhile.
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this] { armInactivity(); });
}

Exchange::~Exchange()
{
    if (!m_done)
        finish();
}

// Activity only notes its time: a body arrives in many pieces, and a timer made anew for
// each cost more than the piece. The one timer, when it fires, waits out what is left.
void Exchange::armInactivity()
{
    const qint64 ms = m_request.inactivityTimeoutMs;
    if (ms <= 0 || m_done)
        return;
    m_lastActivityMs = m_scheduler.clock().monotonicMs();
    if (!m_inactivityTimer)
        waitForInactivity(ms);
}

void Exchange::waitForInactivity(qint64 ms)
{
    m_inactivityTimer = m_scheduler.singleShot(ms, this, [this] {
        m_inactivityTimer = 0;
        const qint64 limit = m_request.inactivityTimeoutMs;
        const qint64 quiet = m_scheduler.clock().monotonicMs() - m_lastActivityMs;
        if (quiet < limit)
            waitForInactivity(limit - quiet);
        else
            fail(HttpError::Timeout, u"no data for %1 ms"_s.arg(limit));
    });
}

// One window of the rate floor: the body bytes that came in it are counted when it closes.
void Exchange::watchRate()
{
    m_rateTimer = m_scheduler.singleShot(m_minRate.windowMs, this, [this] {
        m_rateTimer = 0;
        const qint64 moved = m_outcome.bodyBytes - m_bytesAtWindowStart;
        if (moved < m_minRate.bytes) {
            fail(HttpError::Timeout,
                 u"%1 bytes in %2 ms, below the least of %3"_s.arg(moved).arg(m_minRate.windowMs).arg(m_minRate.bytes));
            return;
        }
        m_bytesAtWindowStart = m_outcome.bodyBytes;
        watchRate();
    });
}

void Exchange::onHead()
{
    if (m_done || m_sink != Sink::Undecided)
        return;
    if (m_own) {
        if (!m_own->hasHead())
            return;
        m_outcome.status = m_own->status();
        m_outcome.headers = m_own->headers();
    } else {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        m_outcome.status = status.toInt();
        m_outcome.headers = m_reply->rawHeaderPairs();
    }
    armInactivity();

    if (isRedirectStatus(m_outcome.status)) {
        const QByteArray location = replyHeader("Location");
        if (!location.isEmpty()) {
            // The body of a redirect is of no use: drop the reply right away.
            m_outcome.redirectTo = m_request.url.resolved(QUrl::fromEncoded(location));
            finish();
            return;
        }
    }

    const bool success = m_outcome.status >= 200 && m_outcome.status < 300;
    if (success && m_request.onHead && !m_request.onHead(m_outcome.status, m_outcome.headers)) {
        fail(HttpError::Cancelled, u"stopped by the head receiver"_s);
        return;
    }

    // With a content coding the body may have been inflated, so the declared length may not
    // be the body's (each path leaves out the length of a body it inflated; Qt's not always).
    bool known = false;
    const qint64 length = replyHeader("Content-Length").trimmed().toLongLong(&known);
    if (known && replyHeader("Content-Encoding").isEmpty())
        m_expectedLength = length;
    const bool toMemory = !success || (m_request.bodyFile.isEmpty() && !m_request.onBodyChunk);
    m_limit = m_request.maxBodyBytes;
    if (!m_limit && toMemory)
        m_limit = HttpRequest::kDefaultMaxMemoryBodyBytes;
    if (m_limit && m_expectedLength && *m_expectedLength > *m_limit) {
        fail(HttpError::BodyTooLarge,
             u"body of %1 bytes exceeds the limit of %2"_s.arg(*m_expectedLength).arg(*m_limit));
        return;
    }

    if (success && !m_request.bodyFile.isEmpty()) {
        // Downloads (playlists with their accounts' URLs) are readable by their owner only.
        m_file = std::make_unique<Files::AtomicFile>(m_request.bodyFile);
        if (const QString failure = m_file->error(); !failure.isEmpty()) {
            fail(HttpError::WriteFailed, u"cannot write the body file: %1"_s.arg(failure));
            return;
        }
        m_sink = Sink::File;
    } else if (success && m_request.onBodyChunk) {
        m_sink = Sink::Callback;
    } else {
        m_sink = Sink::Memory;
    }
}

void Exchange::onReadyRead()
{
    onHead(); // in case the head came without its own signal
    if (m_done)
        return;
    armInactivity();
    take(readReply());
}

// Qt's reply joins repeated headers; the own connection's reader refuses differing lengths.
QByteArray Exchange::replyHeader(const QByteArray &name) const
{
    return m_own ? findHeader(m_own->headers(), name) : m_reply->rawHeader(name);
}

QByteArray Exchange::readReply()
{
    return m_own ? m_own->readAll() : m_reply->readAll();
}

// Hands body bytes to their sink; false once the exchange has ended.
bool Exchange::take(const QByteArray &bytes)
{
    if (m_done)
        return false;
    if (bytes.isEmpty())
        return true;
    m_outcome.bodyBytes += bytes.size();
    // Before the head decided where the body goes, the memory cap holds.
    const std::optional<qint64> limit =
        m_sink == Sink::Undecided && !m_limit ? std::optional(HttpRequest::kDefaultMaxMemoryBodyBytes) : m_limit;
    if (limit && m_outcome.bodyBytes > *limit) {
        fail(HttpError::BodyTooLarge, u"body exceeds the limit of %1 bytes"_s.arg(*limit));
        return false;
    }
    switch (m_sink) {
    case Sink::Undecided:
    case Sink::Memory:
        m_outcome.body += bytes;
        break;
    case Sink::File:
        if (const QString failure = m_file->write(bytes.constData(), bytes.size()); !failure.isEmpty()) {
            fail(HttpError::WriteFailed, u"cannot write the body file: %1"_s.arg(failure));
            return false;
        }
        break;
    case Sink::Callback:
        if (!m_request.onBodyChunk(bytes))
            fail(HttpError::Cancelled, u"stopped by the body receiver"_s);
        break;
    }
    return !m_done; // the callback may also have cancelled through a token
}

void Exchange::onFinished()
{
    onHead();
    if (m_done || !take(readReply()))
        return;
    const int status = m_outcome.status;
    if (m_own) {
        if (status == 0 || !m_own->failure().isEmpty()) {
            fail(HttpError::Network, connectionErrorMessage(m_own->failure(), m_request.url));
            return;
        }
    } else {
        const QNetworkReply::NetworkError error = m_reply->error();
        if (status == 0 || (error != QNetworkReply::NoError && (status < 400 || isConnectionError(error)))) {
            fail(HttpError::Network, connectionErrorMessage(m_reply->errorString(), m_request.url));
            return;
        }
    }
    // A connection closed before the declared length is a cut-off body, never a success: Qt
    // may take an early close for the end of the body. (A chunked body declares no length and
    // QNetworkReply hides its framing, so there Qt's own verdict has to stand; the own
    // connection's reader checks every framing itself.)
    const bool hasBody = m_request.method != "HEAD" && status != 204 && status != 304;
    if (hasBody && m_expectedLength && m_outcome.bodyBytes < *m_expectedLength) {
        fail(HttpError::Network,
             u"body cut off after %1 of %2 bytes"_s.arg(m_outcome.bodyBytes).arg(*m_expectedLength));
        return;
    }
    if (m_file) {
        if (const QString failure = m_file->commit(); !failure.isEmpty()) {
            fail(HttpError::WriteFailed, u"cannot write the body file: %1"_s.arg(failure));
            return;
        }
        m_file.reset();
    }
    finish();
}

void Exchange::fail(HttpError error, const QString &message)
{
    if (m_done)
        return;
    m_outcome.error = error;
    m_outcome.errorMessage = message;
    if (m_file) {
        m_file.reset(); // the temporary file goes with it
    }
    finish();
}

void Exchange::finish()
{
    m_done = true;
    if (m_deadlineTimer)
        m_scheduler.cancel(m_deadlineTimer);
    if (m_inactivityTimer)
        m_scheduler.cancel(m_inactivityTimer);
    if (m_rateTimer)
        m_scheduler.cancel(m_rateTimer);
    m_deadlineTimer = m_inactivityTimer = m_rateTimer = 0;
    if (m_reply) {
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_own) {
        // Ended and silent, but kept until this exchange goes: it may be in its own signal.
        m_own->disconnect(this);
        m_own->abort();
    }
    m_file.reset();
    QMetaObject::invokeMethod(
        this, [this] { emit done(); }, Qt::QueuedConnection);
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    removeHeader(name);
    headers.append({name, value});
}

void HttpRequest::removeHeader(const QByteArray &name)
{
    headers.removeIf([&](const QPair<QByteArray, QByteArray> &header) { return sameName(header.first, name); });
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

struct HttpClient::Private {
    Private(Scheduler &scheduler, HttpClientLimits limits) : scheduler(scheduler), limits(limits) {}

    // Made on the first request that needs it: most clients never do.
    QNetworkAccessManager &nam()
    {
        if (!qtClient)
            qtClient = std::make_unique<QNetworkAccessManager>();
        return *qtClient;
    }

    Scheduler &scheduler;
    HttpClientLimits limits;
    HttpConnectionPool connections;
    std::unique_ptr<QNetworkAccessManager> qtClient;
    CancelToken closing; // cancelled when the client goes, ending what still runs
    QList<RequestHook> hooks;
};

HttpClient::HttpClient(Scheduler &scheduler, HttpClientLimits limits) : d(std::make_shared<Private>(scheduler, limits)) {}

HttpClient::HttpClient(HttpClientLimits limits) : HttpClient(Scheduler::system(), limits) {}

HttpClient::~HttpClient()
{
    d->closing.cancel();
}

void HttpClient::addRequestHook(RequestHook hook)
{
    d->hooks.append(std::move(hook));
}

bool HttpClient::isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, CancelToken *cancel)
{
    // Running requests keep the network manager alive even if the client is destroyed.
    const std::shared_ptr<Private> self = d;
    const QPointer<CancelToken> token(cancel);
    const Clock &clock = self->scheduler.clock();
    const qint64 startedMs = clock.monotonicMs();

    HttpResponse response;
    response.finalUrl = request.url;
    auto failed = [&response](HttpError error, const QString &message) {
        response.error = error;
        response.errorMessage = message;
        return response;
    };

    HttpRequest next = std::move(request);
    for (int redirects = 0;; ++redirects) {
        if ((token && token->isCancelled()) || self->closing.isCancelled())
            co_return failed(HttpError::Cancelled, u"cancelled"_s);

        HttpRequest hop = next;
        for (const RequestHook &hook : std::as_const(self->hooks))
            hook(hop);
        response.finalUrl = hop.url;
        // The URL may carry credentials, so the message names only the scheme.
        if (!isFetchable(hop.url))
            co_return failed(HttpError::RefusedScheme, u"refused to fetch a \"%1\" URL"_s.arg(hop.url.scheme()));

        const qint64 timeoutMs = hop.timeoutMs.value_or(self->limits.timeoutMs);
        qint64 timeLeftMs = 0;
        if (timeoutMs > 0) {
            timeLeftMs = timeoutMs - (clock.monotonicMs() - startedMs);
            if (timeLeftMs <= 0)
                co_return failed(HttpError::Timeout, wholeTimeoutMessage(timeoutMs));
        }

        Exchange exchange([&self]() -> QNetworkAccessManager & { return self->nam(); }, self->connections, hop,
                          self->scheduler, timeoutMs, timeLeftMs, hop.minRate.value_or(self->limits.minRate),
                          {token.data(), &self->closing});
        co_await qCoro(&exchange, &Exchange::done);
        Exchange::Outcome outcome = exchange.takeOutcome();
        response.status = outcome.status;
        response.headers = std::move(outcome.headers);
        response.body = std::move(outcome.body);
        response.bodyBytes = outcome.bodyBytes;
        response.error = outcome.error;
        response.errorMessage = std::move(outcome.errorMessage);
        if (response.error != HttpError::None || !outcome.redirectTo.isValid())
            co_return response;

        if (redirects >= hop.maxRedirects)
            co_return failed(HttpError::TooManyRedirects, u"more than %1 redirects"_s.arg(hop.maxRedirects));
        if (!isFetchable(outcome.redirectTo)) {
            co_return failed(HttpError::RefusedScheme,
                             u"refused to follow a redirect to a \"%1\" URL"_s.arg(outcome.redirectTo.scheme()));
        }
        if (hop.refuseDowngrade && hop.url.scheme() == u"https" && outcome.redirectTo.scheme() != u"https")
            co_return failed(HttpError::RefusedScheme, u"refused to follow a redirect from https to \"%1\""_s.arg(outcome.redirectTo.scheme()));
        next = redirected(std::move(next), hop.url, outcome.status, outcome.redirectTo);
    }
}

#include "http_client.moc"
