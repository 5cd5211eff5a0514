/*
 * Turns the bytes of one HTTP answer into a status, headers and a body, whatever the pieces they
 * arrive in. feed() loops over the input and lets m_phase decide what the next bytes mean: lines
 * are gathered by takeLine(), body bytes go straight to the caller's array. When the head's empty
 * line comes, startBody() picks the framing and with it the phases that follow. Once the state is
 * Done or Failed it stays so, and nothing resets the reader, so each answer needs its own. The
 * owner calls endOfInput() when the connection ends, because a body without a stated length has no
 * other end.
 */
#include "platform/net/http_response_reader.h"

#include "platform/unicode_text.h"

using namespace Qt::StringLiterals;

namespace {

// The comma-separated tokens of a header value, trimmed and lower-cased.
QList<QByteArray> headerTokens(const QByteArray &value)
{
    // split() gives one empty item even for an empty value, so the list has at least one token and
    // startBody() may take its last.
    QList<QByteArray> tokens;
    for (const QByteArray &token : value.split(','))
        tokens.append(token.trimmed().toLower());
    return tokens;
}

bool allDigits(QByteArrayView text)
{
    // Without this an empty text would pass the loop and count as a number.
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

// Failed is final: feed() and endOfInput() leave early in any state but Reading, so the first
// message stands. The state is returned so that a caller can fail and return in one statement.
HttpResponseReader::State HttpResponseReader::fail(const QString &message)
{
    m_state = State::Failed;
    m_failure = message;
    m_keepAlive = false;
    return m_state;
}

// Takes one line (without its CR LF or bare LF) once it is whole; the head's size is counted
// as it comes, so an endless line is refused before it fills the memory.
bool HttpResponseReader::takeLine(QByteArrayView bytes, qsizetype &pos, QByteArray &line)
{
    const qsizetype end = bytes.indexOf('\n', pos);
    const qsizetype taken = (end < 0 ? bytes.size() : end + 1) - pos;
    // The count is never set back, so interim heads, header lines, chunk size lines, chunk ends
    // and trailers all draw on the same kMaxHeadBytes. Body bytes do not pass through here and are
    // not counted.
    m_headBytes += taken;
    if (m_headBytes > kMaxHeadBytes) {
        fail(u"answer head larger than %1 bytes"_s.arg(kMaxHeadBytes));
        return false;
    }
    // No line end yet: the piece is kept for the next call, and moving pos to the end stops the
    // loop in feed().
    if (end < 0) {
        m_partialLine.append(bytes.sliced(pos));
        pos = bytes.size();
        return false;
    }
    line = m_partialLine + bytes.sliced(pos, end - pos).toByteArray();
    m_partialLine.clear();
    pos = end + 1;
    // The CR is cut after the pieces are joined, since it may have come in an earlier call: "ab\r"
    // and then "\n" still give "ab".
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

// Checks by fixed offsets: the minor version is at 7, a space at 8, the status at 9 to 11.
// "HTTP/1.1 200" is exactly 12 bytes, so the size is tested first to keep the later accesses in
// range.
bool HttpResponseReader::readStatusLine(const QByteArray &line)
{
    // "HTTP/1.1 200 OK": the version, a three-digit status, an optional reason.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line.at(8) != ' ' || !allDigits(QByteArrayView(line).sliced(9, 3))
        || (line.size() > 12 && line.at(12) != ' ')) {
        fail(u"malformed status line in the answer"_s);
        return false;
    }
    // Any minor version but 1 is handled like HTTP/1.0, where the connection closes unless the
    // server says otherwise.
    m_http11 = line.at(7) == '1';
    m_status = QByteArrayView(line).sliced(9, 3).toInt();
    m_headers.clear();
    return true;
}

bool HttpResponseReader::readHeaderLine(const QByteArray &line)
{
    // The first colon divides the line, so a value may hold more of them: "Location: a:b" gives
    // "a:b". A result of -1 (no colon) and of 0 (no name) are both refused below.
    const qsizetype colon = line.indexOf(':');
    // A line that begins with white space continues the one before: obsolete, and a way to
    // smuggle a header past a reader that takes it otherwise.
    if (colon <= 0 || line.front() == ' ' || line.front() == '\t') {
        fail(u"malformed header line in the answer"_s);
        return false;
    }
    const QByteArray name = line.first(colon);
    // White space inside the name or before the colon, as in "Content-Length : 5", is refused
    // rather than trimmed.
    if (name.contains(' ') || name.contains('\t')) {
        fail(u"malformed header line in the answer"_s);
        return false;
    }
    // Names keep their case and repeated headers their order, so a lookup has to compare without
    // regard to case.
    m_headers.append({name, line.sliced(colon + 1).trimmed()});
    return true;
}

// The head is whole: decides how the body is framed.
bool HttpResponseReader::startBody()
{
    // m_hasHead is still false here, so hasHead() speaks only of the final head, although status()
    // shows the interim one until the next status line is read.
    if (m_status >= 100 && m_status < 200) {
        if (m_status == 101) {
            fail(u"the server switched protocols"_s);
            return false;
        }
        m_phase = Phase::StatusLine; // an interim answer; the real one follows
        m_headers.clear();
        return true;
    }
    m_hasHead = true;
    QByteArray transferEncoding;
    // Unset differs from 0: a stated 0 means an empty body, no length at all means a body that
    // runs to the connection's end.
    std::optional<QByteArray> length;
    // HTTP/1.1 keeps the connection unless told "close"; an older version closes it unless told
    // "keep-alive".
    bool close = !m_http11;
    for (const auto &[name, value] : std::as_const(m_headers)) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            transferEncoding = value;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Two different lengths leave the body's end to guesswork.
            if (!allDigits(value) || value.size() > 15 || (length && *length != value)) {
                fail(u"malformed body length in the answer"_s);
                return false;
            }
            length = value;
        } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            const QList<QByteArray> tokens = headerTokens(value);
            if (tokens.contains("close"))
                close = true;
            else if (!m_http11 && tokens.contains("keep-alive"))
                close = false;
        }
    }
    m_keepAlive = !close;

    // Must come before the framing headers: a HEAD or 304 answer may state the length of a body
    // that is not sent, and waiting for it would never end.
    if (m_headRequest || m_status == 204 || m_status == 304) {
        m_phase = Phase::End;
        return true;
    }
    // Looked at before the length, so a Content-Length beside a Transfer-Encoding does not frame
    // the body.
    if (!transferEncoding.isEmpty()) {
        // The chunked coding, last, frames the body; any other runs to the connection's end.
        if (headerTokens(transferEncoding).constLast() == "chunked") {
            m_phase = Phase::ChunkSize;
        } else {
            m_phase = Phase::UntilClose;
            m_keepAlive = false;
        }
        return true;
    }
    if (length) {
        // At most 15 digits were let through above, so the number fits a qint64.
        m_declaredLength = length->toLongLong();
        m_remaining = *m_declaredLength;
        // A length of 0 ends here, as the Length phase moves on only when another byte arrives.
        m_phase = m_remaining > 0 ? Phase::Length : Phase::End;
        return true;
    }
    // With neither header, only the end of the connection marks the end of the body, so it cannot
    // carry another request.
    m_phase = Phase::UntilClose;
    m_keepAlive = false;
    return true;
}

// The size is hexadecimal and may be followed by an extension, which is ignored: "1a;x=y" leaves
// "1a", that is 1 * 16 + 10 = 26.
bool HttpResponseReader::readChunkSize(const QByteArray &line)
{
    QByteArrayView digits(line);
    const qsizetype extension = digits.indexOf(';');
    if (extension >= 0)
        digits = digits.first(extension);
    digits = digits.trimmed();
    // 15 hexadecimal digits are 60 bits, so the sum below cannot overflow a qint64. Leading zeros
    // count towards the limit.
    if (digits.isEmpty() || digits.size() > 15) {
        fail(u"malformed chunk size in the answer"_s);
        return false;
    }
    qint64 size = 0;
    for (const char c : digits) {
        const int value = UnicodeText::hexDigitValue(c);
        if (value < 0) {
            fail(u"malformed chunk size in the answer"_s);
            return false;
        }
        size = size * 16 + value;
    }
    m_remaining = size;
    // A chunk of size 0 is the last one; only trailer lines and an empty line follow.
    m_phase = size > 0 ? Phase::ChunkData : Phase::Trailer;
    return true;
}

HttpResponseReader::State HttpResponseReader::feed(QByteArrayView bytes, QByteArray &body)
{
    // Bytes after a complete answer belong to no request this side sent.
    if (m_state == State::Done && !bytes.isEmpty())
        m_keepAlive = false;
    if (m_state != State::Reading)
        return m_state;
    if (!bytes.isEmpty())
        m_receivedAnything = true;
    qsizetype pos = 0;
    QByteArray line;
    while (pos < bytes.size() && m_state == State::Reading) {
        switch (m_phase) {
        case Phase::StatusLine:
            // False means that the line is not whole yet or that the head grew too large. Leaving
            // the switch serves both, because the loop's condition then ends it.
            if (!takeLine(bytes, pos, line))
                break;
            if (!readStatusLine(line))
                return m_state;
            m_phase = Phase::HeaderLine;
            break;
        case Phase::HeaderLine:
            if (!takeLine(bytes, pos, line))
                break;
            if (line.isEmpty()) {
                if (!startBody())
                    return m_state;
            } else if (!readHeaderLine(line)) {
                return m_state;
            }
            break;
        case Phase::Length:
        case Phase::ChunkData: {
            // Takes what is there, up to the end of the body or chunk: with 10 bytes due and 4 at
            // hand, 4 are copied and 6 remain for the next call.
            const qint64 take = std::min<qint64>(m_remaining, bytes.size() - pos);
            body.append(bytes.sliced(pos, take));
            m_bodyBytes += take;
            m_remaining -= take;
            pos += take;
            // A body framed by length is finished here, while chunk data is still followed by a
            // line end of its own.
            if (m_remaining == 0)
                m_phase = m_phase == Phase::Length ? Phase::End : Phase::ChunkEnd;
            break;
        }
        case Phase::ChunkEnd:
            if (!takeLine(bytes, pos, line))
                break;
            if (!line.isEmpty())
                return fail(u"malformed chunk in the answer"_s);
            m_phase = Phase::ChunkSize;
            break;
        case Phase::ChunkSize:
            if (takeLine(bytes, pos, line) && !readChunkSize(line))
                return m_state;
            break;
        case Phase::Trailer:
            // Trailer fields are read past and not added to m_headers; the empty line ends the
            // answer.
            if (takeLine(bytes, pos, line) && line.isEmpty())
                m_phase = Phase::End;
            break;
        case Phase::UntilClose:
            body.append(bytes.sliced(pos));
            m_bodyBytes += bytes.size() - pos;
            pos = bytes.size();
            break;
        case Phase::End:
            break;
        }
        // Ends the loop at the answer's last byte, so that what follows stays unread and can be
        // noticed below.
        if (m_phase == Phase::End)
            m_state = State::Done;
    }
    if (m_phase == Phase::End)
        m_state = State::Done;
    // Bytes after a complete answer belong to no request this side sent.
    if (m_state == State::Done && pos < bytes.size())
        m_keepAlive = false;
    return m_state;
}

HttpResponseReader::State HttpResponseReader::endOfInput()
{
    if (m_state != State::Reading)
        return m_state;
    switch (m_phase) {
    case Phase::UntilClose:
    case Phase::End:
        m_state = State::Done;
        m_keepAlive = false;
        return m_state;
    case Phase::Length:
        // The Length phase is entered only after m_declaredLength was set, so it has a value here.
        return fail(u"body cut off after %1 of %2 bytes"_s.arg(m_bodyBytes).arg(*m_declaredLength));
    case Phase::ChunkSize:
    case Phase::ChunkData:
    case Phase::ChunkEnd:
    case Phase::Trailer:
        return fail(u"body cut off after %1 bytes"_s.arg(m_bodyBytes));
    case Phase::StatusLine:
    case Phase::HeaderLine:
        break;
    }
    return fail(m_receivedAnything ? u"connection closed inside the answer's head"_s
                                   : u"connection closed before an answer"_s);
}
