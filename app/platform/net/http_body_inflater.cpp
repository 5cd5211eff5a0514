/*
 * Turns compressed body bytes into plain ones with one zlib stream kept across calls. feed() only
 * queues input; next() inflates it and moves m_inputAt past what zlib consumed. Call next() until
 * it returns empty before finish(), since only next() notices the stream's end. The first failure
 * sticks and silences later calls.
 */
#include "platform/net/http_body_inflater.h"

#include <zlib.h>

using namespace Qt::StringLiterals;

struct HttpBodyInflater::Stream {
    z_stream zs{};
    bool open = false;
};

bool HttpBodyInflater::reads(QByteArrayView contentEncoding)
{
    const QByteArray coding = contentEncoding.trimmed().toByteArray().toLower();
    return coding == "gzip" || coding == "x-gzip" || coding == "deflate";
}

HttpBodyInflater::HttpBodyInflater() : m_stream(std::make_unique<Stream>())
{
    // Both codings with zlib's header detection: "deflate" is sent zlib-wrapped, and some
    // servers label a gzip stream as "deflate".
    m_stream->open = inflateInit2(&m_stream->zs, MAX_WBITS + 32) == Z_OK;
    if (!m_stream->open)
        m_failure = u"cannot start inflating the body"_s;
}

HttpBodyInflater::~HttpBodyInflater()
{
    if (m_stream->open)
        inflateEnd(&m_stream->zs);
}

void HttpBodyInflater::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty() || failed())
        return;
    m_fed = true;
    // Read input is dropped only once none is left unread, so no tail has to be moved.
    if (m_inputAt > 0 && m_inputAt == m_input.size()) {
        m_input.resize(0);
        m_inputAt = 0;
    }
    m_input.append(bytes);
}

QByteArray HttpBodyInflater::next(qsizetype maxBytes)
{
    QByteArray out;
    if (failed() || maxBytes <= 0)
        return out;
    z_stream &zs = m_stream->zs;
    while (out.size() < maxBytes) {
        if (m_ended) {
            if (m_inputAt == m_input.size())
                break;
            // Concatenated gzip members are one body; anything else after the end is not.
            if (m_input.at(m_inputAt) != '\x1f') {
                m_failure = u"bytes after the end of the compressed body"_s;
                return {};
            }
            // Clearing m_ended makes finish() demand the new member's end too.
            inflateReset(&zs);
            m_ended = false;
        }
        const qsizetype had = out.size();
        // Grows by at most 1 MiB a round: a maxBytes of 2.5 MiB takes rounds of 1, 1 and 0.5 when
        // the data fills them.
        const qsizetype room = std::min<qsizetype>(maxBytes - had, 1 << 20);
        out.resize(had + room);
        char *in = m_input.data() + m_inputAt;
        zs.next_in = reinterpret_cast<Bytef *>(in);
        zs.avail_in = uInt(std::min<qsizetype>(m_input.size() - m_inputAt, 1 << 30));
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + had);
        zs.avail_out = uInt(room);
        const int result = inflate(&zs, Z_NO_FLUSH);
        m_inputAt += reinterpret_cast<char *>(zs.next_in) - in;
        // Cuts the unfilled room off before any exit below, so the result holds only inflated
        // bytes.
        out.resize(had + (room - qsizetype(zs.avail_out)));
        if (result == Z_STREAM_END) {
            m_ended = true;
            continue;
        }
        if (result == Z_BUF_ERROR)
            break; // no progress without more input
        if (result != Z_OK) {
            m_failure = u"the compressed body is corrupt"_s;
            return {};
        }
        // A full output buffer proves nothing: zlib may still hold output with all input consumed,
        // so the loop or the next call asks again.
        if (zs.avail_out > 0 && m_inputAt == m_input.size())
            break; // everything fed is out
    }
    if (m_inputAt == m_input.size()) {
        m_input.resize(0);
        m_inputAt = 0;
    }
    return out;
}

bool HttpBodyInflater::finish()
{
    // An empty body is empty whatever its coding says.
    if (!failed() && m_fed && (!m_ended || m_inputAt < m_input.size()))
        m_failure = u"the compressed body ends early"_s;
    return !failed();
}
