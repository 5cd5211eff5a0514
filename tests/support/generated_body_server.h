#pragma once

#include "support/http_test_server.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <functional>

// A file server on 127.0.0.1 whose body is generated from its offset, so a body of gigabytes
// needs no stored file and any range of it is made on the fly. Serves GET and HEAD of
// /file: 206 with the asked part for "Range: bytes=<from>-" when "If-Range" is absent or
// matches the validator, else 200 with the whole body.
class GeneratedBodyServer {
public:
    explicit GeneratedBodyServer(qint64 size, quint32 seed = 1);

    QUrl url() const { return m_server.url(QStringLiteral("/file")); }
    HttpTestServer &server() { return m_server; }
    qint64 size() const { return m_size; }

    // A changed file on the server: a new seed gives other bytes; `etag` its new validator.
    void change(quint32 seed, const QByteArray &etag);
    // The file grows or shrinks to `size`, keeping the bytes it still has.
    void resize(qint64 size) { m_size = size; }
    void setEtag(const QByteArray &etag) { m_etag = etag; }                 // empty: none sent
    void setLastModified(const QByteArray &date) { m_lastModified = date; } // empty: none sent
    void setIgnoreRange(bool ignore) { m_ignoreRange = ignore; } // answer 200 to every request
    // The next answer closes its connection once the file position reaches `offset`.
    void cutNextAt(qint64 offset) { m_cutAt = offset; }
    // Called as body bytes go out, with the file position reached; false holds back the rest
    // of that answer, with its connection left open.
    void setOnPosition(std::function<bool(qint64 position)> onPosition) { m_onPosition = std::move(onPosition); }

    // The "Range" header of every GET, in order ("" when none).
    QList<QByteArray> rangeHeaders() const { return m_ranges; }

    // The bytes of a body of `seed` from `offset`.
    static QByteArray bytesAt(quint32 seed, qint64 offset, qint64 length);
    QByteArray sha256() const; // of the whole current body
    QByteArray body() const { return bytesAt(m_seed, 0, m_size); } // for small sizes

private:
    qint64 m_size;
    quint32 m_seed;
    QByteArray m_etag = "\"v1\"";
    QByteArray m_lastModified;
    bool m_ignoreRange = false;
    qint64 m_cutAt = -1;
    std::function<bool(qint64)> m_onPosition;
    QList<QByteArray> m_ranges;
    HttpTestServer m_server;
};
