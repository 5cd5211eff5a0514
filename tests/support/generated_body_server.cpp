/*
 * Serves a file of a chosen size without storing it: each byte is computed from the seed and its
 * offset, so a resumed download and sha256() agree with a full one. The route's handler settles
 * the range, sends the head, and then a pump writes one piece each time the last has drained.
 */
#include "support/generated_body_server.h"

#include <QCryptographicHash>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kPieceBytes = 256 * 1024;

// The splitmix64 mixing steps, which turn neighbouring word numbers into unrelated values.
quint64 mixWord(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

} // namespace

GeneratedBodyServer::GeneratedBodyServer(qint64 size, quint32 seed) : m_size(size), m_seed(seed)
{
    m_server.route(QByteArray(), u"/file"_s, [this](const HttpTestRequest &request, HttpTestReply &reply) {
        const QByteArray range = request.header("Range");
        // A GET without a range adds an empty entry; HEAD requests leave no trace.
        if (request.method == "GET")
            m_ranges.append(range);
        const QByteArray ifRange = request.header("If-Range");
        // The ETag wins when both are set. An If-Range that no longer matches it gets the whole
        // new body with 200.
        const QByteArray validator = m_etag.isEmpty() ? m_lastModified : m_etag;
        qint64 from = 0;
        bool partial = false;
        if (!m_ignoreRange && range.startsWith("bytes=") && range.endsWith('-')
            && (ifRange.isEmpty() || ifRange == validator)) {
            bool ok = false;
            from = range.mid(6, range.size() - 7).toLongLong(&ok);
            // A start at or past the end also falls back to the whole body: with a size of 1000,
            // "bytes=1000-" gets 200 from byte 0.
            partial = ok && from >= 0 && from < m_size;
            if (!partial)
                from = 0;
        }
        HttpTestHeaders headers{{"Content-Type", "video/x-matroska"}, {"Accept-Ranges", "bytes"}};
        if (!m_etag.isEmpty())
            headers.append({"ETag", m_etag});
        if (!m_lastModified.isEmpty())
            headers.append({"Last-Modified", m_lastModified});
        if (partial)
            headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(m_size - 1)
                                                 + '/' + QByteArray::number(m_size)});
        reply.writeHead(partial ? 206 : 200, headers, m_size - from);
        if (request.method == "HEAD") {
            reply.end();
            return;
        }
        // A cut serves one GET and is then cleared, so a retry can finish. Taken after the HEAD
        // branch, so a HEAD does not use it up.
        const qint64 cutAt = std::exchange(m_cutAt, -1);
        // The connection keeps its own copy of the pump, so position and hold are shared through
        // pointers.
        auto position = std::make_shared<qint64>(from);
        QPointer<HttpTestReply> guard(&reply);
        // Fixed for this reply, so change() cannot mix two bodies in one transfer.
        const quint32 seed = m_seed;
        auto held = std::make_shared<bool>(false);
        auto pump = [this, guard, position, held, cutAt, seed] {
            if (!guard || !guard->isOpen() || *held)
                return;
            // The cut is an offset in the file, not a count of bytes sent: a resume starting
            // beyond it is cut off before any body.
            const qint64 end = cutAt >= 0 ? std::min(cutAt, m_size) : m_size;
            if (*position >= end) {
                if (cutAt >= 0 && cutAt < m_size)
                    guard->cutOff();
                else
                    guard->end();
                return;
            }
            const qint64 length = std::min(kPieceBytes, end - *position);
            guard->write(bytesAt(seed, *position, length));
            *position += length;
            // Once the callback returns false, this reply sends nothing more but stays open.
            if (m_onPosition && !m_onPosition(*position))
                *held = true;
        };
        QObject::connect(&reply, &HttpTestReply::drained, &reply, pump);
        pump();
    });
}

void GeneratedBodyServer::change(quint32 seed, const QByteArray &etag)
{
    m_seed = seed;
    m_etag = etag;
}

// Offset 13 starts in word 1 at byte 5, lowest byte first, so any split of a range gives the same
// bytes.
QByteArray GeneratedBodyServer::bytesAt(quint32 seed, qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 i = 0;
    const quint64 salt = quint64(seed) << 40;
    while (i < length) {
        const qint64 position = offset + i;
        const quint64 word = mixWord(salt ^ quint64(position / 8));
        const int from = int(position % 8);
        for (int b = from; b < 8 && i < length; ++b, ++i)
            bytes[i] = char((word >> (8 * b)) & 0xff);
    }
    return bytes;
}

// Hashes in blocks of 4 MiB to keep memory small, using the current seed.
QByteArray GeneratedBodyServer::sha256() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    constexpr qint64 kBlock = 4 * 1024 * 1024;
    for (qint64 offset = 0; offset < m_size; offset += kBlock)
        hash.addData(bytesAt(m_seed, offset, std::min(kBlock, m_size - offset)));
    return hash.result().toHex();
}
