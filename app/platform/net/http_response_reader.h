#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// Reads one HTTP/1.1 answer from the bytes of a connection as they arrive: interim (1xx)
// heads are passed over, the body is framed by its length, by chunks or by the end of the
// connection. The answer comes from outside: a head larger than kMaxHeadBytes, a malformed
// status line, header, length or chunk size, and a body cut off all end in Failed.
class HttpResponseReader {
public:
    enum class State { Reading, Done, Failed };
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    // An answer to a HEAD request has no body, whatever its head says.
    explicit HttpResponseReader(bool headRequest = false) : m_headRequest(headRequest) {}

    // Takes the next bytes of the connection; the body's bytes are appended to `body`.
    State feed(QByteArrayView bytes, QByteArray &body);
    // The connection ended: a body that runs to the end is complete there, any other cut off.
    State endOfInput();

    State state() const { return m_state; }
    bool hasHead() const { return m_hasHead; }
    int status() const { return m_status; }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    // True once the whole answer was read and the connection may carry the next request.
    bool keepsConnection() const { return m_state == State::Done && m_keepAlive; }
    bool receivedAnything() const { return m_receivedAnything; }
    const QString &failure() const { return m_failure; }

private:
    enum class Phase { StatusLine, HeaderLine, Length, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, End };

    bool takeLine(QByteArrayView bytes, qsizetype &pos, QByteArray &line);
    bool readStatusLine(const QByteArray &line);
    bool readHeaderLine(const QByteArray &line);
    bool startBody();
    bool readChunkSize(const QByteArray &line);
    State fail(const QString &message);

    bool m_headRequest = false;
    State m_state = State::Reading;
    Phase m_phase = Phase::StatusLine;
    QByteArray m_partialLine;
    qsizetype m_headBytes = 0;
    int m_status = 0;
    bool m_http11 = false;
    bool m_hasHead = false;
    bool m_keepAlive = false;
    bool m_receivedAnything = false;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_remaining = 0; // body or chunk bytes still to come
    qint64 m_bodyBytes = 0;
    std::optional<qint64> m_declaredLength;
    QString m_failure;
};
