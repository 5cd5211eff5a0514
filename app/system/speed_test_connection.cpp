/*
 * Fetches and posts over one kept-alive HTTP/1.1 socket as coroutines, handing callers body
 * lengths instead of body bytes. Each request goes through ensureConnected, then writeAll,
 * readHead and readBody; bytes read past the part being parsed wait in m_input for the next step.
 * Socket signals, the connect timer and abort all funnel into wake, which releases the single
 * waiter parked in waitForActivity, and that waiter then checks the socket state again. m_reusable
 * decides whether the socket survives an answer. Because the wait slot and input buffer are
 * shared, requests must run one after another, and a POST must go startPost, writeBody,
 * finishPost.
 */
#include "system/speed_test_connection.h"

#include "platform/async/one_shot.h"
#include "platform/clock.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace SpeedTestHttp {
namespace {

constexpr qsizetype kMaxLineBytes = 1024;

// Strips spaces and tabs without copying, so the result points into the caller's bytes and is
// valid only as long as they are.
QByteArrayView trimmedView(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// Takes plain digits only: a sign, a space or an empty text gives none.
std::optional<qint64> decimal(QByteArrayView digits)
{
    // Eighteen digits reach at most 999999999999999999, which fits in qint64, so the loop below
    // cannot overflow.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The last coding of a Transfer-Encoding list, lower case.
bool endsWithChunked(QByteArrayView value)
{
    // The lower-case copy needs a name of its own because the trimmed view compared below points
    // into it. "gzip, Chunked" passes; "chunked, gzip" does not.
    const QByteArray lower = value.toByteArray().toLower();
    const qsizetype comma = lower.lastIndexOf(',');
    return trimmedView(comma < 0 ? QByteArrayView(lower) : QByteArrayView(lower).sliced(comma + 1)) == "chunked";
}

// Compares whole list items, so "Keep-Alive, Upgrade" holds "keep-alive" but "close-later" does
// not hold "close". The token must be given in lower case, since only the value is lowered.
bool hasToken(QByteArrayView value, QByteArrayView token)
{
    const QList<QByteArray> parts = value.toByteArray().toLower().split(',');
    return std::any_of(parts.begin(), parts.end(), [&](const QByteArray &part) { return trimmedView(part) == token; });
}

} // namespace

std::optional<SpeedTestResponseHead> parseResponseHead(QByteArrayView head)
{
    if (head.size() > kMaxHeadBytes)
        return std::nullopt;
    // No line break at all means a head made of the status line alone, which is accepted with no
    // headers.
    qsizetype lineEnd = head.indexOf(QByteArrayView("\r\n"));
    const QByteArrayView statusLine = lineEnd < 0 ? head : head.first(lineEnd);
    // "HTTP/1.1 200 OK": the version, one space, three digits, then a space or the end.
    if (statusLine.size() < 12 || !statusLine.startsWith("HTTP/1.") || statusLine.at(8) != ' '
        || (statusLine.size() > 12 && statusLine.at(12) != ' '))
        return std::nullopt;
    // The length check above guarantees twelve characters, so index 7 (the minor version) and the
    // three status digits at 9 to 11 can be read without further checks.
    const char minor = statusLine.at(7);
    if (minor != '0' && minor != '1')
        return std::nullopt;
    const std::optional<qint64> status = decimal(statusLine.sliced(9, 3));
    if (!status || *status < 100 || *status > 599)
        return std::nullopt;

    SpeedTestResponseHead result;
    result.status = int(*status);
    bool sawKeepAlive = false;
    bool sawClose = false;
    QByteArrayView rest = lineEnd < 0 ? QByteArrayView() : head.sliced(lineEnd + 2);
    while (!rest.isEmpty()) {
        lineEnd = rest.indexOf(QByteArrayView("\r\n"));
        const QByteArrayView line = lineEnd < 0 ? rest : rest.first(lineEnd);
        rest = lineEnd < 0 ? QByteArrayView() : rest.sliced(lineEnd + 2);
        const qsizetype colon = line.indexOf(':');
        // Refuses a line with no colon or with an empty name. A blank line inside the head and a
        // continuation line without a colon fail here too.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArrayView value = trimmedView(line.sliced(colon + 1));
        if (name == "content-length") {
            // A repeated Content-Length is tolerated when the values agree. Two different values
            // would leave the end of the body undecided, so the whole head is refused.
            const std::optional<qint64> length = decimal(value);
            if (!length || (result.contentLength && *result.contentLength != *length))
                return std::nullopt;
            result.contentLength = length;
        } else if (name == "transfer-encoding") {
            result.chunked = endsWithChunked(value);
            if (!result.chunked) // an encoding we cannot undo
                return std::nullopt;
        } else if (name == "connection") {
            sawClose = sawClose || hasToken(value, "close");
            sawKeepAlive = sawKeepAlive || hasToken(value, "keep-alive");
        }
    }
    // HTTP/1.1 keeps the connection unless told to close it, HTTP/1.0 only when asked to.
    result.keepAlive = !sawClose && (minor == '1' || sawKeepAlive);
    // Chunk framing wins over a stated length, wherever the two headers stood in the head.
    // readBody looks at contentLength first, so leaving it set would make it count the chunk size
    // lines as body.
    if (result.chunked)
        result.contentLength.reset();
    // A zero length lets readBody finish at once. Without it, a 204 that names no length would be
    // read until the server closes, stalling a kept-alive connection.
    if (result.status == 204 || result.status == 304) { // no body, whatever the head says
        result.chunked = false;
        result.contentLength = 0;
    }
    return result;
}

// "1a;name=x" is cut at the semicolon and gives 1 * 16 + 10 = 26. An empty size or a character
// that is not a hex digit gives none, which readBody treats as a broken body.
std::optional<qint64> parseChunkSize(QByteArrayView line)
{
    const qsizetype semicolon = line.indexOf(';');
    const QByteArrayView digits = trimmedView(semicolon < 0 ? line : line.first(semicolon));
    // Fifteen hex digits stay below 2^60, so the value fits in qint64.
    if (digits.isEmpty() || digits.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace SpeedTestHttp

using SpeedTestHttp::kMaxLineBytes;

// Nothing is connected here; the first request does that. The scheduler is held by reference and
// must outlive this object.
SpeedTestConnection::SpeedTestConnection(QUrl base, Scheduler &scheduler) : m_base(std::move(base)), m_scheduler(scheduler) {}

SpeedTestConnection::~SpeedTestConnection()
{
    drop();
    // Waiters still suspended on this connection are released with a failure.
    wake();
}

void SpeedTestConnection::wake()
{
    // The slot is emptied before completing, because the resumed waiter may park again and store a
    // new one-shot in m_wake. Clearing it afterwards would lose that one. With nobody waiting this
    // does nothing, so signals may arrive at any time.
    if (m_wake) {
        const std::shared_ptr<OneShot> wake = std::move(m_wake);
        wake->complete();
    }
}

void SpeedTestConnection::drop()
{
    m_input.clear();
    m_reusable = false;
    if (!m_socket)
        return;
    // Ownership is given up and the signals are cut before abort(), which can itself emit
    // disconnected or an error. Otherwise wake would run in the middle of the teardown.
    QAbstractSocket *socket = m_socket.release();
    socket->disconnect(this);
    socket->abort();
    // The socket may be inside one of its own signals here.
    socket->deleteLater();
}

// The flag is set before wake so that the released waiter sees it and gives up. Nothing clears it
// again: an aborted connection refuses every later request, and callers have to make a new one.
void SpeedTestConnection::abort()
{
    m_aborted = true;
    drop();
    wake();
}

// True means that something happened, not that data arrived or a write finished, so callers loop
// and test their own condition again. There is one slot: a second waiter would replace the first,
// which wake could then no longer reach.
QCoro::Task<bool> SpeedTestConnection::waitForActivity()
{
    const std::shared_ptr<OneShot> wake = std::make_shared<OneShot>();
    m_wake = wake;
    QCoro::Task<bool> waiting = wake->wait();
    co_await std::move(waiting);
    co_return !m_aborted;
}

QCoro::Task<bool> SpeedTestConnection::ensureConnected()
{
    if (m_aborted)
        co_return false;
    // Unread bytes on an idle connection belong to no request and would be parsed as the start of
    // the next answer, so such a socket is replaced rather than reused.
    if (m_socket && m_reusable && m_socket->state() == QAbstractSocket::ConnectedState && m_input.isEmpty()
        && m_socket->bytesAvailable() == 0)
        co_return true;
    drop();
    const bool tls = m_base.scheme() == u"https"_s;
    const quint16 port = quint16(m_base.port(tls ? 443 : 80));
    if (tls) {
        auto *socket = new QSslSocket;
        m_socket.reset(socket);
        connect(socket, &QSslSocket::encrypted, this, &SpeedTestConnection::wake);
        // writeAll also waits for the encrypted bytes to leave, and this signal is what wakes it
        // when they do.
        connect(socket, &QSslSocket::encryptedBytesWritten, this, &SpeedTestConnection::wake);
    } else {
        m_socket = std::make_unique<QTcpSocket>();
    }
    QAbstractSocket *socket = m_socket.get();
    connect(socket, &QAbstractSocket::connected, this, &SpeedTestConnection::wake);
    connect(socket, &QAbstractSocket::readyRead, this, &SpeedTestConnection::wake);
    connect(socket, &QAbstractSocket::bytesWritten, this, &SpeedTestConnection::wake);
    connect(socket, &QAbstractSocket::disconnected, this, &SpeedTestConnection::wake);
    connect(socket, &QAbstractSocket::errorOccurred, this, &SpeedTestConnection::wake);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(m_base.host(), port);
    else
        socket->connectToHost(m_base.host(), port);

    bool timedOut = false;
    const Scheduler::TimerId timer = m_scheduler.singleShot(kConnectTimeoutMs, this, [this, &timedOut] {
        timedOut = true;
        wake();
    });
    // Reads m_socket afresh each time, since an abort during a wait removes the socket. For TLS
    // the connected state comes before the handshake is done, so encryption is checked as well.
    auto ready = [&] {
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
            return false;
        return !tls || static_cast<QSslSocket *>(m_socket.get())->isEncrypted();
    };
    while (!ready()) {
        if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState || timedOut || m_aborted)
            break;
        QCoro::Task<bool> waiting = waitForActivity();
        if (!co_await std::move(waiting))
            break;
    }
    // The timer's callback writes to timedOut in this coroutine's frame, so it must be cancelled
    // before the frame goes away.
    m_scheduler.cancel(timer);
    if (!ready()) {
        drop();
        co_return false;
    }
    m_reusable = true;
    co_return true;
}

QCoro::Task<bool> SpeedTestConnection::writeAll(QByteArray bytes)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_socket->write(bytes) != bytes.size())
        co_return false;
    // write() only queues the bytes. On TLS they move from the plain queue to the encrypted one,
    // so both must be empty before the piece counts as sent. A vanished socket reports nothing
    // pending, and the final return turns that into a failure.
    auto pending = [this] {
        if (!m_socket)
            return false;
        qint64 left = m_socket->bytesToWrite();
        if (auto *tls = qobject_cast<QSslSocket *>(m_socket.get()))
            left += tls->encryptedBytesToWrite();
        return left > 0;
    };
    while (pending()) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            co_return false;
        QCoro::Task<bool> waiting = waitForActivity();
        if (!co_await std::move(waiting))
            co_return false;
    }
    co_return m_socket != nullptr && !m_aborted;
}

QCoro::Task<bool> SpeedTestConnection::fill()
{
    while (true) {
        if (!m_socket || m_aborted)
            co_return false;
        // Buffered data is taken before the state is looked at, so the last bytes of a server that
        // has already closed are still delivered.
        if (m_socket->bytesAvailable() > 0) {
            m_input.append(m_socket->readAll());
            co_return true;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            co_return false;
        QCoro::Task<bool> waiting = waitForActivity();
        if (!co_await std::move(waiting))
            co_return false;
    }
}

QCoro::Task<std::optional<QByteArray>> SpeedTestConnection::readLine()
{
    while (true) {
        const qsizetype end = m_input.indexOf("\r\n");
        if (end >= 0) {
            QByteArray line = m_input.first(end);
            m_input.remove(0, end + 2);
            co_return line;
        }
        // Bounds how much is gathered while waiting for a line end, so a peer that never sends one
        // cannot grow m_input without limit.
        if (m_input.size() > kMaxLineBytes)
            co_return std::nullopt;
        QCoro::Task<bool> filling = fill();
        if (!co_await std::move(filling))
            co_return std::nullopt;
    }
}

QCoro::Task<std::optional<SpeedTestResponseHead>> SpeedTestConnection::readHead()
{
    while (true) {
        const qsizetype end = m_input.indexOf("\r\n\r\n");
        if (end >= 0) {
            // The view points into m_input, so the head is parsed into plain values before those
            // bytes are removed.
            const std::optional<SpeedTestResponseHead> head = SpeedTestHttp::parseResponseHead(QByteArrayView(m_input).first(end));
            m_input.remove(0, end + 4);
            if (head && head->status < 200)
                continue; // an interim answer: the real one follows
            // Set before the body is read, because a sink may ask status() for each piece to
            // decide whether it counts. A malformed head sets it to 0.
            m_status = head ? head->status : 0;
            co_return head;
        }
        if (m_input.size() > SpeedTestHttp::kMaxHeadBytes)
            co_return std::nullopt;
        QCoro::Task<bool> filling = fill();
        if (!co_await std::move(filling))
            co_return std::nullopt;
    }
}

// Tries a stated length, then chunks, then reading until the close. True also covers a body the
// sink stopped early; m_reusable is then false, because the unread rest is still on its way.
QCoro::Task<bool> SpeedTestConnection::readBody(const SpeedTestResponseHead &head, BodySink sink)
{
    // Reads `length` bytes of body, telling the sink piece by piece; bytes still in the
    // socket are skipped there without being copied.
    auto readExactly = [this, &sink](qint64 length) -> QCoro::Task<int> { // 1 read, 0 stopped, -1 failed
        qint64 remaining = length;
        while (remaining > 0) {
            qint64 taken = 0;
            if (!m_input.isEmpty()) {
                // Takes no more than this part needs: with 500 bytes buffered and 300 remaining,
                // 300 are dropped and 200 stay for the next chunk line or answer.
                taken = std::min<qint64>(m_input.size(), remaining);
                if (taken == m_input.size())
                    m_input.clear();
                else
                    m_input.remove(0, taken);
            } else if (m_socket && m_socket->bytesAvailable() > 0) {
                // Capped at the remaining length so that the line break after a chunk, or whatever
                // follows the body, stays in the socket.
                taken = m_socket->skip(std::min(m_socket->bytesAvailable(), remaining));
                if (taken <= 0)
                    co_return -1;
            } else {
                if (!m_socket || m_aborted || m_socket->state() != QAbstractSocket::ConnectedState)
                    co_return -1;
                QCoro::Task<bool> waiting = waitForActivity();
                if (!co_await std::move(waiting))
                    co_return -1;
                continue;
            }
            remaining -= taken;
            if (!sink(taken) || m_aborted)
                co_return 0;
        }
        co_return 1;
    };

    if (head.contentLength) {
        QCoro::Task<int> reading = readExactly(*head.contentLength);
        const int read = co_await std::move(reading);
        if (read <= 0)
            m_reusable = false;
        co_return read >= 0;
    }
    // For "5", five bytes, an empty line, "0" and a blank line, the sink is told of 5 bytes in one
    // or more pieces, the empty line confirms the chunk's end, and the zero size leads to the
    // trailer.
    if (head.chunked) {
        while (true) {
            QCoro::Task<std::optional<QByteArray>> sizeReading = readLine();
            const std::optional<QByteArray> sizeLine = co_await std::move(sizeReading);
            const std::optional<qint64> size = sizeLine ? SpeedTestHttp::parseChunkSize(*sizeLine) : std::nullopt;
            if (!size) {
                m_reusable = false;
                co_return false;
            }
            if (*size == 0)
                break;
            QCoro::Task<int> reading = readExactly(*size);
            const int read = co_await std::move(reading);
            if (read <= 0) {
                m_reusable = false;
                co_return read == 0;
            }
            QCoro::Task<std::optional<QByteArray>> endReading = readLine();
            const std::optional<QByteArray> end = co_await std::move(endReading);
            // Anything between the chunk's data and its line break means the sizes no longer match
            // the stream, so nothing after it can be trusted to be a size line.
            if (!end || !end->isEmpty()) {
                m_reusable = false;
                co_return false;
            }
        }
        // Trailer lines up to the blank one.
        while (true) {
            QCoro::Task<std::optional<QByteArray>> lineReading = readLine();
            const std::optional<QByteArray> line = co_await std::move(lineReading);
            if (!line) {
                m_reusable = false;
                co_return false;
            }
            if (line->isEmpty())
                co_return true;
        }
    }
    // No length: the body ends when the server closes the connection.
    m_reusable = false;
    while (true) {
        if (!m_input.isEmpty()) {
            const qint64 taken = m_input.size();
            m_input.clear();
            if (!sink(taken))
                co_return true;
        }
        QCoro::Task<bool> filling = fill();
        // Here a failed fill is the normal end, the server having closed with everything read.
        // Only an abort makes it a failure.
        if (!co_await std::move(filling))
            co_return !m_aborted;
    }
}

// Ends after the Connection line without the closing blank line, so callers can add headers of
// their own and must finish the head themselves.
QByteArray SpeedTestConnection::requestHead(QByteArrayView method, QByteArrayView target) const
{
    QByteArray path = m_base.path(QUrl::FullyEncoded).toUtf8();
    // Targets begin with a slash, so a base path of "/speed/" and "/__down" join as
    // "/speed/__down", and a base of "/" adds nothing.
    while (path.endsWith('/'))
        path.chop(1);
    QByteArray head;
    head.reserve(256);
    head += method;
    head += ' ';
    head += path;
    head += target;
    head += " HTTP/1.1\r\nHost: ";
    head += m_base.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toUtf8();
    head += "\r\nUser-Agent: Tivalo/1.0\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n";
    return head;
}

QCoro::Task<std::optional<int>> SpeedTestConnection::get(QByteArray pathAndQuery, BodySink sink)
{
    QCoro::Task<bool> connecting = ensureConnected();
    if (!co_await std::move(connecting))
        co_return std::nullopt;
    m_reusable = false; // until this answer has been read to its end
    QByteArray head = requestHead("GET", pathAndQuery);
    head += "\r\n";
    QCoro::Task<bool> writing = writeAll(head);
    if (!co_await std::move(writing)) {
        drop();
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<SpeedTestResponseHead>> heading = readHead();
    const std::optional<SpeedTestResponseHead> response = co_await std::move(heading);
    if (!response) {
        drop();
        co_return std::nullopt;
    }
    // From here readBody can only lower this to false, when the body fails, is stopped early or
    // ends with the connection.
    m_reusable = response->keepAlive;
    QCoro::Task<bool> reading = readBody(*response, std::move(sink));
    if (!co_await std::move(reading)) {
        drop();
        co_return std::nullopt;
    }
    // The status is still returned when the socket cannot be kept; the next request then connects
    // anew.
    if (!m_reusable)
        drop();
    co_return response->status;
}

// Sends only the head. The caller must follow with exactly `length` bytes through writeBody and
// then finishPost, or abort the connection, since the server waits for the promised length.
// m_reusable stays false until finishPost has the answer's head.
QCoro::Task<bool> SpeedTestConnection::startPost(QByteArray path, QByteArray contentType, qint64 length)
{
    QCoro::Task<bool> connecting = ensureConnected();
    if (!co_await std::move(connecting))
        co_return false;
    m_reusable = false;
    QByteArray head = requestHead("POST", path);
    head += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    QCoro::Task<bool> writing = writeAll(head);
    if (!co_await std::move(writing)) {
        drop();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SpeedTestConnection::writeBody(QByteArray bytes)
{
    QCoro::Task<bool> writing = writeAll(std::move(bytes));
    if (co_await std::move(writing))
        co_return true;
    // With the socket gone, a finishPost called after a failed write gives none instead of
    // waiting.
    drop();
    co_return false;
}

QCoro::Task<std::optional<int>> SpeedTestConnection::finishPost()
{
    QCoro::Task<std::optional<SpeedTestResponseHead>> heading = readHead();
    const std::optional<SpeedTestResponseHead> response = co_await std::move(heading);
    if (!response) {
        drop();
        co_return std::nullopt;
    }
    m_reusable = response->keepAlive;
    // The answer's body is read through even though nobody wants it, because its bytes would
    // otherwise stand before the next answer on this connection.
    const BodySink discard = [](qint64) { return true; };
    QCoro::Task<bool> reading = readBody(*response, discard);
    if (!co_await std::move(reading)) {
        drop();
        co_return std::nullopt;
    }
    if (!m_reusable)
        drop();
    co_return response->status;
}
