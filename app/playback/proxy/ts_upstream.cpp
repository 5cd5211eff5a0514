/*
 * Fetches one http or https address with a GET, follows redirects, and gives out the body without
 * its transfer framing. Each hop runs connectTo, sendRequest and readHead; the first final answer
 * raises headReady, and from then on the caller pulls bytes with readBody whenever readable is
 * raised. Phase decides which socket signals still count, and dropSocket ends a hop. Failures
 * before the body go through fail and the failed signal, while the end of a body, good or bad,
 * goes through endBody and shows only in bodyState, so the caller has to look there after reading.
 */
#include "playback/proxy/ts_upstream.h"

#include "playback/proxy/ts_upstream_wire.h"

#include <QMetaEnum>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{

// Read from a TLS socket's buffer at a time while the head is awaited, and the most its
// decrypted buffer holds: beyond that the socket stops reading and the provider is held back.
constexpr qsizetype kHeadReadBytes = 16 * 1024;
constexpr qint64 kTlsReadBufferBytes = 1024 * 1024;
constexpr auto kDefaultUserAgent = "Mozilla/5.0";

// Other 3xx answers, such as 304, are passed on as they are.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Applied to the first URL and again to every redirect target, so a later hop cannot reach a
// scheme the first could not.
bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Gives the enumerator's name, such as "ConnectionRefusedError". The proxy service compares these
// exact words to choose its failure line, so they work as keys, not just log text.
QString socketErrorName(QAbstractSocket::SocketError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error));
}

QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']'; // an IPv6 address
    // port() is -1 when the URL names none, and the header then carries the host alone; an
    // explicit 8080 gives "host:8080".
    if (url.port() >= 0)
        host += ':' + QByteArray::number(url.port());
    return host;
}

} // namespace

struct TsUpstream::Private {
    // Runs from left to right, except that a redirect goes from Head back to Connecting. Done is
    // final: fail and readBody both do nothing there.
    enum class Phase { Idle, Connecting, Head, Body, Done };

    explicit Private(TsUpstream *owner) : q(owner)
    {
        connectTimer.setSingleShot(true);
        headTimer.setSingleShot(true);
        // The wording matters: the proxy service looks for "time-out" in the reason to report a
        // timed out connection.
        QObject::connect(&connectTimer, &QTimer::timeout, q, [this] { fail(u"connect time-out"_s); });
        QObject::connect(&headTimer, &QTimer::timeout, q, [this] { fail(u"time-out"_s); });
    }

    void connectTo(const QUrl &url);
    void connectReading();
    void sendRequest();
    void readHead();
    void connectionEnded();
    void fail(const QString &reason);
    void endBody(BodyState state, const QString &reason = {});
    void dropSocket();
    qint64 readRaw(char *into, qint64 maxBytes);
    void frame(QByteArray &buffer, qsizetype from);

    TsUpstream *q;
    Request request;
    QUrl current;
    int redirects = 0;
    Phase phase = Phase::Idle;
    QTcpSocket *socket = nullptr; // a QSslSocket for https
    bool socketOver = false;      // the connection closed or broke
    QTimer connectTimer;
    QTimer headTimer;
    QByteArray headBytes;
    TsUpstreamHead head;
    // Still framed as it was on the wire, and read before the socket so that the order of the
    // bytes holds.
    QByteArray leftover;  // body bytes that came with the head
    qint64 remaining = 0; // of a body with a length
    ChunkedBodyDecoder chunked;
    BodyState bodyState = BodyState::Open;
    QString failure;
};

TsUpstream::TsUpstream(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

TsUpstream::~TsUpstream()
{
    // The socket's handlers use the Private object, which is destroyed before QObject deletes its
    // children. Disconnecting here keeps a closing socket from calling into it.
    d->dropSocket();
}

void TsUpstream::start(const Request &request)
{
    if (d->phase != Private::Phase::Idle)
        return;
    d->request = request;
    // Started once for the whole request and stopped only by a final head or a failure, so
    // redirects and interim answers share one time limit. The connect timer, by contrast, starts
    // afresh at each hop.
    d->headTimer.start(kHeadTimeoutMs);
    if (!isFetchable(request.url)) {
        // Queued, so that failed is never raised from inside start, while the caller may still be
        // setting up.
        QMetaObject::invokeMethod(
            this, [this] { d->fail(u"refused scheme"_s); }, Qt::QueuedConnection);
        return;
    }
    d->connectTo(request.url);
}

int TsUpstream::status() const
{
    return d->head.status;
}

QByteArray TsUpstream::contentType() const
{
    return d->head.contentType;
}

TsUpstream::BodyState TsUpstream::bodyState() const
{
    return d->bodyState;
}

QString TsUpstream::failure() const
{
    return d->failure;
}

void TsUpstream::Private::connectTo(const QUrl &url)
{
    current = url;
    phase = Phase::Connecting;
    socketOver = false;
    headBytes.clear();
    const bool tls = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    connectTimer.start(kConnectTimeoutMs);
    if (tls) {
        auto *ssl = new QSslSocket(q);
        socket = ssl;
        // The decrypted bytes wait here; a full buffer stops the reading.
        ssl->setReadBufferSize(kTlsReadBufferBytes);
        // Waits for encrypted rather than connected, so the request is not written before the
        // handshake is over. The connect time limit therefore covers the handshake too.
        QObject::connect(ssl, &QSslSocket::encrypted, q, [this] { sendRequest(); });
        connectReading();
        ssl->connectToHostEncrypted(url.host(), port);
        return;
    }
    socket = new QTcpSocket(q);
    QObject::connect(socket, &QAbstractSocket::connected, q, [this] { sendRequest(); });
    connectReading();
    // Unbuffered: a body read goes from the kernel straight into the caller's buffer, and
    // nothing is read from the kernel while the caller does not ask.
    socket->connectToHost(url.host(), port, QIODevice::ReadWrite | QIODevice::Unbuffered);
}

// The new socket's reading and its end, alike for plain and TLS connections.
void TsUpstream::Private::connectReading()
{
    QObject::connect(socket, &QAbstractSocket::readyRead, q, [this] {
        if (phase == Phase::Head)
            readHead();
        else if (phase == Phase::Body)
            emit q->readable();
    });
    // An error and a disconnect can both report the same end. The first one sets socketOver and
    // the second is ignored; readRaw sets it as well when a read finds the end first.
    const auto ended = [this] {
        if (socketOver)
            return;
        socketOver = true;
        connectionEnded();
    };
    QObject::connect(socket, &QAbstractSocket::errorOccurred, q, ended);
    QObject::connect(socket, &QAbstractSocket::disconnected, q, ended);
}

void TsUpstream::Private::sendRequest()
{
    if (phase != Phase::Connecting)
        return;
    connectTimer.stop();
    phase = Phase::Head;
    // Leaves only path and query. An address with no path but a query "?a=1" gives "?a=1", which
    // becomes "/?a=1" below.
    QByteArray target = current.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    // Asks for an unencoded body because nothing here decompresses one.
    QByteArray out = "GET " + target + " HTTP/1.1\r\nHost: " + hostHeader(current) + "\r\nUser-Agent: " +
                     (request.userAgent.isEmpty() ? QByteArray(kDefaultUserAgent) : request.userAgent) +
                     "\r\nAccept: */*\r\nAccept-Encoding: identity\r\n";
    if (!request.range.isEmpty())
        out += "Range: " + request.range + "\r\n";
    // Credentials written into the stream's URL go to that server only, never to a host a
    // redirect names.
    if (!request.url.userName().isEmpty() && current.host() == request.url.host() &&
        current.port() == request.url.port()) {
        const QByteArray credentials =
            request.url.userName(QUrl::FullyDecoded).toUtf8() + ':' + request.url.password(QUrl::FullyDecoded).toUtf8();
        out += "Authorization: Basic " + credentials.toBase64() + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    socket->write(out);
}

// Returns the bytes read, 0 when nothing is there yet, or -1 when the connection is over. Data
// comes before the end: a closed socket that still holds bytes gives those first.
qint64 TsUpstream::Private::readRaw(char *into, qint64 maxBytes)
{
    if (!socket)
        return -1;
    const qint64 got = socket->read(into, maxBytes);
    if (got > 0)
        return got;
    if (got < 0 || socket->state() == QAbstractSocket::UnconnectedState) {
        socketOver = true;
        return -1;
    }
    return 0;
}

void TsUpstream::Private::readHead()
{
    // Each turn parses all the bytes so far, then either reads more, skips an interim answer or
    // settles the outcome.
    while (phase == Phase::Head) {
        TsUpstreamHead parsed;
        const TsUpstreamHead::Read read = TsUpstreamHead::read(headBytes, parsed);
        if (read == TsUpstreamHead::Read::Malformed) {
            fail(u"malformed answer"_s);
            return;
        }
        if (read == TsUpstreamHead::Read::Incomplete) {
            const qsizetype old = headBytes.size();
            // Grows the array to read straight into it, then cuts it to what came: 300 bytes held
            // and 500 read leave 800.
            headBytes.resize(old + kHeadReadBytes);
            const qint64 got = readRaw(headBytes.data() + old, kHeadReadBytes);
            headBytes.resize(old + std::max<qint64>(got, 0));
            if (got < 0) {
                fail(socket ? socketErrorName(socket->error()) : u"closed"_s);
                return;
            }
            if (got == 0)
                return; // the rest comes with the next readyRead
            continue;
        }
        if (parsed.status < 200) {
            if (parsed.status == 101) {
                fail(u"malformed answer"_s);
                return;
            }
            headBytes.remove(0, parsed.size); // an interim answer: the real one follows
            continue;
        }
        if (isRedirect(parsed.status) && !parsed.location.isEmpty()) {
            // A relative Location is resolved against the hop that sent it, not the first URL.
            const QUrl next = current.resolved(QUrl::fromEncoded(parsed.location));
            // Counted before the test, so exactly kMaxRedirects hops are followed and the next one
            // fails.
            if (++redirects > kMaxRedirects) {
                fail(u"too many redirects"_s);
            } else if (!isFetchable(next)) {
                // A redirect must not turn the proxy into a reader of local data either.
                fail(u"redirect to a refused scheme"_s);
            } else {
                // The old socket must go first, since connectTo overwrites the pointer.
                dropSocket();
                connectTo(next);
            }
            return;
        }
        head = std::move(parsed);
        headTimer.stop();
        phase = Phase::Body;
        // With 5000 bytes received and a head of 400, the other 4600 already belong to the body.
        leftover = headBytes.mid(head.size);
        headBytes.clear();
        remaining = head.contentLength;
        // An empty body is ended before headReady, so the handler already finds it Ended; no
        // readable would follow to tell it.
        if (head.body == TsUpstreamHead::Body::None || (head.body == TsUpstreamHead::Body::Length && remaining == 0))
            endBody(BodyState::Ended);
        emit q->headReady();
        return;
    }
}

void TsUpstream::Private::connectionEnded()
{
    if (phase == Phase::Connecting) {
        fail(socket ? socketErrorName(socket->error()) : u"closed"_s);
    } else if (phase == Phase::Head) {
        // What came before the end may still complete the head.
        readHead();
        if (phase == Phase::Head)
            fail(u"closed before the answer"_s);
    } else if (phase == Phase::Body) {
        // The end is not recorded here, as unread bytes may remain. The caller's next readBody
        // calls take those and then meet the end.
        emit q->readable();
    }
}

// Appends to the buffer and returns how many body bytes were added. A result of 0 means either
// wait for readable or the body is over; bodyState tells which.
qsizetype TsUpstream::readBody(QByteArray &buffer, qsizetype maxBytes)
{
    if (d->phase != Private::Phase::Body || d->bodyState != BodyState::Open || maxBytes <= 0)
        return 0;
    const qsizetype start = buffer.size();
    // Framing alone (a chunk's size line) gives no body bytes: read on until some came or
    // nothing more is there now.
    while (buffer.size() == start && d->bodyState == BodyState::Open) {
        qsizetype want = maxBytes;
        // Never asks beyond the declared length: with 300 bytes remaining and a limit of 1000, it
        // reads 300. This keeps remaining from going below zero in frame.
        if (d->head.body == TsUpstreamHead::Body::Length)
            want = qsizetype(std::min<qint64>(want, d->remaining));
        const qsizetype from = buffer.size();
        if (!d->leftover.isEmpty()) {
            const qsizetype take = std::min(want, d->leftover.size());
            buffer.append(d->leftover.constData(), take);
            d->leftover.remove(0, take);
        } else {
            buffer.resize(from + want);
            const qint64 got = d->readRaw(buffer.data() + from, want);
            buffer.resize(from + std::max<qint64>(got, 0));
            if (got < 0) {
                // The end of the connection ends a body without framing; any other body
                // was cut off.
                const QAbstractSocket::SocketError error =
                    d->socket ? d->socket->error() : QAbstractSocket::RemoteHostClosedError;
                if (d->head.body != TsUpstreamHead::Body::UntilClose)
                    d->endBody(BodyState::Failed, u"cut off"_s);
                else if (error == QAbstractSocket::RemoteHostClosedError)
                    d->endBody(BodyState::Ended);
                else
                    d->endBody(BodyState::Failed, socketErrorName(error));
                break;
            }
            if (got == 0)
                break;
        }
        d->frame(buffer, from);
    }
    return buffer.size() - start;
}

// Takes the framing out of the raw bytes appended from `from` on.
void TsUpstream::Private::frame(QByteArray &buffer, qsizetype from)
{
    switch (head.body) {
    case TsUpstreamHead::Body::Length:
        remaining -= buffer.size() - from;
        if (remaining == 0)
            endBody(BodyState::Ended);
        break;
    case TsUpstreamHead::Body::Chunked:
        // Decodes in place and keeps only the payload: the 10 raw bytes "5\r\nhello\r\n" shrink to
        // the 5 of "hello". Bytes before from are the caller's and stay untouched.
        buffer.resize(from + chunked.decode(buffer.data() + from, buffer.size() - from));
        if (chunked.failed())
            endBody(BodyState::Failed, u"malformed chunked body"_s);
        else if (chunked.finished())
            endBody(BodyState::Ended);
        break;
    case TsUpstreamHead::Body::UntilClose:
    case TsUpstreamHead::Body::None:
        break;
    }
}

void TsUpstream::Private::endBody(BodyState state, const QString &reason)
{
    // The first outcome stands; a later one cannot replace it or its reason.
    if (bodyState != BodyState::Open)
        return;
    bodyState = state;
    failure = reason;
    phase = Phase::Done;
    leftover.clear();
    dropSocket();
}

void TsUpstream::Private::fail(const QString &reason)
{
    if (phase == Phase::Done)
        return;
    phase = Phase::Done;
    failure = reason;
    bodyState = BodyState::Failed;
    connectTimer.stop();
    headTimer.stop();
    dropSocket();
    // Raised last, when the state is final and the socket gone, because the handler may read the
    // state or let go of this object.
    emit q->failed(reason);
}

void TsUpstream::Private::dropSocket()
{
    if (!socket)
        return;
    // The pointer is cleared and the signals cut before abort, which would otherwise report a
    // disconnect as the end of the connection. Deletion is deferred because this often runs inside
    // one of the socket's own signals.
    QTcpSocket *gone = std::exchange(socket, nullptr);
    gone->disconnect(q);
    gone->abort();
    gone->deleteLater();
}
