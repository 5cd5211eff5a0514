#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

// Inflates an answer's body sent with the "gzip" or "deflate" content coding, as the bytes
// arrive. The bytes come from a server: corrupt data and a stream that stops before its end
// are failures, never a shorter body. Output is handed out in pieces of a bounded size, so
// that a small body that inflates to gigabytes is stopped by the receiver's body limit after
// one piece, not held in memory whole first.
class HttpBodyInflater {
public:
    // Whether a "Content-Encoding" value names a coding this inflater reads.
    static bool reads(QByteArrayView contentEncoding);

    HttpBodyInflater();
    ~HttpBodyInflater();
    HttpBodyInflater(const HttpBodyInflater &) = delete;
    HttpBodyInflater &operator=(const HttpBodyInflater &) = delete;

    // Takes the next compressed bytes of the body.
    void feed(QByteArrayView bytes);
    // Up to `maxBytes` of inflated body from what was fed; empty once the bytes fed so far
    // give no more (or after a failure).
    QByteArray next(qsizetype maxBytes);
    // The body ended: true when its compressed stream ended whole, with nothing unread, or
    // when the body was empty.
    bool finish();

    bool failed() const { return !m_failure.isEmpty(); }
    const QString &failure() const { return m_failure; }

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    QByteArray m_input;
    qsizetype m_inputAt = 0;
    bool m_fed = false;
    bool m_ended = false; // the compressed stream's end was read
    QString m_failure;
};
