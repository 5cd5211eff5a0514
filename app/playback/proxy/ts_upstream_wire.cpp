/*
 * Reads the head of an HTTP answer and takes the chunk framing out of a body, working only on
 * bytes it is handed. The head reader keeps nothing between calls and starts again at the first
 * byte, so its caller passes everything received until the result is no longer Incomplete. The
 * chunk decoder does keep its state, so it must see each body byte once and in order, beginning
 * right after the head's `size` bytes. The body kind found in the head says whether that decoder
 * is needed.
 */
#include "playback/proxy/ts_upstream_wire.h"

#include "platform/unicode_text.h"

#include <algorithm>
#include <cstring>

namespace
{

// Lengths above this are refused: no stream is that long, and sums stay far from overflow.
constexpr qint64 kMaxLength = qint64(1) << 60;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isTokenCharacter(char c)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed; as uchar they
    // fall to the upper bound.
    const auto u = static_cast<uchar>(c);
    if (u <= 0x20 || u >= 0x7F)
        return false;
    return !std::strchr("\"(),/:;<=>?@[\\]{}", c);
}

QByteArrayView withoutCarriageReturn(QByteArrayView line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

// A Content-Length value: digits, or a list of equal ones ("42, 42"); -1 when not valid.
qint64 parseLength(QByteArrayView value)
{
    qint64 result = -1;
    while (true) {
        const qsizetype comma = value.indexOf(',');
        const QByteArrayView item = (comma < 0 ? value : value.first(comma)).trimmed();
        // Covers an empty value as well as a stray comma: "42," leaves an empty second item and is
        // refused.
        if (item.isEmpty())
            return -1;
        qint64 number = 0;
        for (const char c : item) {
            // Tested before the multiplication, so the product stays near 2^60 and cannot overflow
            // qint64.
            if (!isDigit(c) || number > kMaxLength / 10)
                return -1;
            number = number * 10 + (c - '0');
        }
        if (result >= 0 && number != result)
            return -1;
        result = number;
        if (comma < 0)
            return result;
        value = value.sliced(comma + 1);
    }
}

// The size test comes first because the fixed positions up to 11 are read next: "HTTP/1.1 200" is
// exactly 12 characters, the shortest line accepted.
bool parseStatusLine(QByteArrayView line, int &status)
{
    // HTTP/<digit>.<digit> SP <3 digits> [SP reason]
    if (line.size() < 12 || !line.startsWith("HTTP/") || !isDigit(line[5]) || line[6] != '.' || !isDigit(line[7]) ||
        line[8] != ' ' || !isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11]))
        return false;
    // A fourth digit is refused here: "HTTP/1.1 2000" is not read as 200.
    if (line.size() > 12 && line[12] != ' ')
        return false;
    status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    return status >= 100;
}

} // namespace

TsUpstreamHead::Read TsUpstreamHead::read(QByteArrayView received, TsUpstreamHead &head)
{
    const QByteArrayView window = received.first(std::min(received.size(), kMaxHeadBytes));
    // The head ends at the first empty line.
    qsizetype end = -1;
    for (qsizetype from = 0; from < window.size();) {
        const qsizetype newline = window.indexOf('\n', from);
        if (newline < 0)
            break;
        if (withoutCarriageReturn(window.sliced(from, newline - from)).isEmpty()) {
            end = newline + 1;
            break;
        }
        from = newline + 1;
    }
    // Once the window is full, more bytes cannot help, since it never grows past kMaxHeadBytes.
    if (end < 0)
        return received.size() >= kMaxHeadBytes ? Read::Malformed : Read::Incomplete;

    // Filled apart from `head`, which is therefore untouched unless the result is Complete.
    TsUpstreamHead result;
    result.size = end;
    QByteArrayView rest = window.first(end);
    // Always found: `rest` ends with the newline of the empty line. If that empty line is the very
    // first one, the status line is empty and the head is malformed.
    qsizetype newline = rest.indexOf('\n');
    if (!parseStatusLine(withoutCarriageReturn(rest.first(newline)), result.status))
        return Read::Malformed;
    rest = rest.sliced(newline + 1);

    QByteArray transferEncoding;
    qint64 length = -1;
    bool lengthSeen = false;
    QByteArray *previous = nullptr; // the value a folded line continues
    // Takes the folded lines of headers that are not kept, so that they are accepted like the
    // others.
    QByteArray ignored;
    while ((newline = rest.indexOf('\n')) >= 0) {
        const QByteArrayView line = withoutCarriageReturn(rest.first(newline));
        rest = rest.sliced(newline + 1);
        if (line.isEmpty())
            break;
        if (isBlank(line.front())) {
            // An obsolete folded line continues the previous header's value.
            if (!previous)
                return Read::Malformed;
            previous->append(' ').append(line.trimmed());
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Refuses both a line without a colon (-1) and an empty name (0).
        if (colon <= 0)
            return Read::Malformed;
        const QByteArrayView name = line.first(colon);
        // A blank between name and colon fails here too, as a space is no token character.
        if (!std::all_of(name.begin(), name.end(), isTokenCharacter))
            return Read::Malformed;
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const qint64 parsed = parseLength(value);
            // Repeated lengths are accepted only when they agree; two different ones would leave
            // the body's end ambiguous.
            if (parsed < 0 || (lengthSeen && parsed != length))
                return Read::Malformed;
            length = parsed;
            lengthSeen = true;
            // A length has already been parsed, so a folded line after it is refused rather than
            // ignored.
            previous = nullptr;
            continue;
        }
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            if (!transferEncoding.isEmpty())
                transferEncoding.append(',');
            // Several headers are joined in order: "gzip" and then "chunked" become
            // "gzip,chunked", whose last coding is chunked.
            transferEncoding.append(value);
            previous = &transferEncoding;
        } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            result.contentType = value.toByteArray();
            previous = &result.contentType;
        } else if (name.compare("Location", Qt::CaseInsensitive) == 0) {
            result.location = value.toByteArray();
            previous = &result.location;
        } else {
            previous = &ignored;
        }
    }

    const int status = result.status;
    // Decided by the status before any header is considered: a 204 with "Content-Length: 5" still
    // has no body.
    if (status < 200 || status == 204 || status == 304) {
        result.body = Body::None;
    } else if (!transferEncoding.isEmpty()) {
        // Chunked when it is the last coding; any other coding runs to the end of the
        // connection, whatever length was also sent.
        const qsizetype lastComma = transferEncoding.lastIndexOf(',');
        // Without a comma lastIndexOf gives -1, so the slice starts at 0 and takes the whole
        // value.
        const QByteArrayView last = QByteArrayView(transferEncoding).sliced(lastComma + 1).trimmed();
        result.body = last.compare("chunked", Qt::CaseInsensitive) == 0 ? Body::Chunked : Body::UntilClose;
    } else if (lengthSeen) {
        result.body = Body::Length;
        result.contentLength = length;
    } else {
        result.body = Body::UntilClose;
    }
    head = std::move(result);
    return Read::Complete;
}

// Two cursors run over the same buffer: `in` reads and `out` writes, and `out` never passes `in`.
// For "4\r\nabcd\r\n" the data starts at 3, is moved to 0, and 4 is returned. Framing cut off at
// the end of the buffer is carried over to the next call.
qsizetype ChunkedBodyDecoder::decode(char *data, qsizetype size)
{
    qsizetype in = 0;
    qsizetype out = 0;
    while (in < size && m_state != State::Done && m_state != State::Failed) {
        if (m_state == State::Data) {
            // m_remaining is above 0 in this state, because a zero size leads to Trailer; each
            // pass therefore takes at least one byte.
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, size - in));
            // Source and target may overlap, hence memmove. When a chunk simply continues at the
            // buffer's start, nothing needs to move.
            if (out != in)
                std::memmove(data + out, data + in, size_t(take));
            out += take;
            in += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = State::DataEnd;
            continue;
        }
        const auto *newline = static_cast<const char *>(std::memchr(data + in, '\n', size_t(size - in)));
        const qsizetype lineEnd = newline ? newline - data : size;
        // Counts the stored part with the new one before appending, so m_line cannot grow past
        // kMaxLineBytes however the line is split over calls.
        if (m_line.size() + (lineEnd - in) > kMaxLineBytes) {
            m_state = State::Failed;
            break;
        }
        if (!newline) {
            m_line.append(data + in, lineEnd - in);
            break;
        }
        // A line that lies whole in this buffer is read in place, without a copy.
        if (m_line.isEmpty()) {
            takeLine(QByteArrayView(data + in, lineEnd - in));
        } else {
            m_line.append(data + in, lineEnd - in);
            // The view points into m_line, so it may be cleared only afterwards.
            takeLine(m_line);
            m_line.clear();
        }
        in = lineEnd + 1;
    }
    // After a failure this still counts the body bytes decoded before it.
    return out;
}

// Moves the state on by one complete line: a size leads to Data or, when 0, to Trailer; the line
// end after the data leads back to SizeLine; an empty trailer line leads to Done.
void ChunkedBodyDecoder::takeLine(QByteArrayView line)
{
    line = withoutCarriageReturn(line);
    switch (m_state) {
    case State::SizeLine: {
        qint64 chunkSize = 0;
        qsizetype i = 0;
        for (; i < line.size() && UnicodeText::hexDigitValue(line[i]) >= 0; ++i) {
            // Checked before multiplying, which keeps the sum far from overflow. "1A" gives 1,
            // then 1 * 16 + 10 = 26.
            if (chunkSize > kMaxLength / 16) {
                m_state = State::Failed;
                return;
            }
            chunkSize = chunkSize * 16 + UnicodeText::hexDigitValue(line[i]);
        }
        // At least one digit, then only blanks before the extensions (";name=value").
        qsizetype j = i;
        while (j < line.size() && isBlank(line[j]))
            ++j;
        // "1A ;x=y" passes, while "1A x" and ";x=y" fail.
        if (i == 0 || (j < line.size() && line[j] != ';')) {
            m_state = State::Failed;
            return;
        }
        m_remaining = chunkSize;
        m_state = chunkSize == 0 ? State::Trailer : State::Data;
        return;
    }
    case State::DataEnd:
        // Anything between the data and its line end means that the size did not match the data.
        m_state = line.isEmpty() ? State::SizeLine : State::Failed;
        return;
    case State::Trailer:
        if (line.isEmpty()) {
            m_state = State::Done;
            return;
        }
        m_trailerBytes += line.size();
        if (m_trailerBytes > kMaxTrailerBytes)
            m_state = State::Failed;
        return;
    // Not reached from decode, which handles Data itself and stops at Done and Failed.
    case State::Data:
    case State::Done:
    case State::Failed:
        return;
    }
}
