#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class OneShot;
class QAbstractSocket;
class Scheduler;

// The head of an HTTP/1.1 response as the speed test needs it.
struct SpeedTestResponseHead {
    int status = 0;
    std::optional<qint64> contentLength; // none: chunked or until the connection closes
    bool chunked = false;
    bool keepAlive = true;

    bool operator==(const SpeedTestResponseHead &) const = default;
};

namespace SpeedTestHttp {
inline constexpr qsizetype kMaxHeadBytes = 16 * 1024;
// Parses the status line and header lines of a response (the bytes before the blank line,
// without it). None for anything that is not a well-formed HTTP/1.x head.
std::optional<SpeedTestResponseHead> parseResponseHead(QByteArrayView head);
// Parses the size line of a body chunk (hexadecimal, extensions after ';' ignored).
std::optional<qint64> parseChunkSize(QByteArrayView line);
} // namespace SpeedTestHttp

// One keep-alive HTTP/1.1 connection to the measuring host, on a plain or TLS socket. It
// asks for bodies as they are (`Accept-Encoding: identity`), hands the body's length to the
// caller piece by piece as it arrives, and writes request bodies piece by piece, finishing
// each write only when the socket has handed it to the system. `abort` ends every wait at
// once with a failure. Used on the thread that made it only.
class SpeedTestConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kConnectTimeoutMs = 10'000;

    SpeedTestConnection(QUrl base, Scheduler &scheduler);
    ~SpeedTestConnection() override;

    // Told the length of every piece of body that arrived; false stops reading (the
    // connection is then closed, its body unfinished).
    using BodySink = std::function<bool(qint64 bytes)>;

    // GET of `pathAndQuery`; gives the status, or none when the request failed. The body is
    // read to its end unless the sink stops it.
    QCoro::Task<std::optional<int>> get(QByteArray pathAndQuery, BodySink sink);

    // Starts a POST of `length` body bytes with the given content type; false when the
    // connection could not be made or written to.
    QCoro::Task<bool> startPost(QByteArray path, QByteArray contentType, qint64 length);
    // Writes a piece of the body and finishes when the socket has passed it on to the system.
    QCoro::Task<bool> writeBody(QByteArray bytes);
    // Reads the answer to the POST and its body away; the status, or none on failure.
    QCoro::Task<std::optional<int>> finishPost();

    void abort();
    bool isAborted() const { return m_aborted; }
    // The status of the answer being read (or last read); 0 before the first answer.
    int status() const { return m_status; }

private:
    QCoro::Task<bool> ensureConnected();
    QCoro::Task<bool> writeAll(QByteArray bytes);
    QCoro::Task<bool> waitForActivity();
    QCoro::Task<std::optional<SpeedTestResponseHead>> readHead();
    QCoro::Task<bool> readBody(const SpeedTestResponseHead &head, BodySink sink);
    QCoro::Task<std::optional<QByteArray>> readLine();
    QCoro::Task<bool> fill();
    void wake();
    void drop();
    QByteArray requestHead(QByteArrayView method, QByteArrayView target) const;

    QUrl m_base;
    Scheduler &m_scheduler;
    std::unique_ptr<QAbstractSocket> m_socket;
    std::shared_ptr<OneShot> m_wake;
    QByteArray m_input; // bytes read from the socket and not yet consumed
    bool m_aborted = false;
    bool m_reusable = false;
    int m_status = 0;
};
