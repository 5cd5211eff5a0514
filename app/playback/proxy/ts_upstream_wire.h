#pragma once

#include <QByteArray>
#include <QByteArrayView>

// What a stream provider answers the local proxy, as bytes on the wire: the head of an
// HTTP/1.1 answer and the chunked framing of a body. Pure readers, bounded, never trusting
// a length they were sent.
struct TsUpstreamHead {
    // The status line and headers together may take at most this many bytes.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    enum class Read {
        Incomplete, // the head has not ended yet: wait for more bytes
        Complete,   // the head was read
        Malformed,  // not an HTTP/1.x answer head, or longer than kMaxHeadBytes
    };
    // How the body is delimited.
    enum class Body {
        None,       // no body (1xx, 204, 304)
        Length,     // exactly `contentLength` bytes
        Chunked,    // chunked transfer coding (ChunkedBodyDecoder)
        UntilClose, // up to the end of the connection
    };

    int status = 0;
    QByteArray contentType; // the value as sent; empty when absent
    QByteArray location;    // the "Location" value; empty when absent
    Body body = Body::UntilClose;
    qint64 contentLength = 0; // with Body::Length
    qsizetype size = 0;       // bytes the head took, blank line included: the body starts after them

    // Reads the head at the start of the bytes received so far. Lines may end in CRLF or a
    // bare LF, as some head-ends send them.
    static Read read(QByteArrayView received, TsUpstreamHead &head);
};

// The body of a chunked answer, decoded in place as it arrives: chunk sizes, extensions,
// line ends and trailers are taken out, the data stays where it can. One per answer.
class ChunkedBodyDecoder
{
  public:
    static constexpr qsizetype kMaxLineBytes = 4096;         // a size line with its extensions, a trailer line
    static constexpr qsizetype kMaxTrailerBytes = 16 * 1024; // all trailer lines together

    // Takes the next `size` received bytes at `data`, moves the body bytes among them to the
    // front and returns how many there are. Bytes after the last chunk and its trailers are
    // dropped.
    qsizetype decode(char *data, qsizetype size);

    bool finished() const { return m_state == State::Done; } // the last chunk and its trailers came
    bool failed() const { return m_state == State::Failed; } // not chunked framing: stop reading

  private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };
    void takeLine(QByteArrayView line);

    State m_state = State::SizeLine;
    qint64 m_remaining = 0; // data bytes left in the current chunk
    QByteArray m_line;      // the part of a line received so far
    qsizetype m_trailerBytes = 0;
};
