#include "platform/json.h"

#include "platform/format_error.h"
#include "platform/unicode_text.h"

#include <QCborParserError>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// QCborValue::fromCbor refuses deeper documents than this.
constexpr int kCborDepthCeiling = 1000;
// Objects with more members than this find repeated keys through a hash instead of a scan.
constexpr size_t kLinearKeyScan = 32;

[[noreturn]] void fail(const char *reason, qsizetype offset)
{
    throw FormatError(QString(QLatin1StringView(reason) + u" at offset "_s + QString::number(offset)));
}

// Parses JSON text straight into CBOR bytes, which QCborValue::fromCbor turns into values
// in one linear pass. Building QCborMaps by insertion would look every key up again, which
// is quadratic in the size of an object.
class Parser {
public:
    Parser(QByteArrayView text, int maxDepth)
        : m_begin(reinterpret_cast<const unsigned char *>(text.data())), m_p(m_begin), m_end(m_begin + text.size()),
          m_maxDepth(maxDepth), m_rewriteBudget(4 * text.size() + 65'536)
    {
        m_out.reserve(size_t(text.size()) + 16);
    }

    QCborValue parseDocument()
    {
        skipSpace();
        if (m_p == m_end)
            fail("Unexpected end of JSON text", offset());
        parseValue(0);
        skipSpace();
        if (m_p != m_end)
            fail("Unexpected character", offset());
        QCborParserError error;
        QCborValue value = QCborValue::fromCbor(m_out.data(), qsizetype(m_out.size()), &error);
        if (error.error != QCborError::NoError)
            throw FormatError(u"Invalid JSON text"_s);
        return value;
    }

private:
    struct Member {
        size_t keyStart;
        size_t keyEnd;
        size_t valueStart;
        size_t valueEnd;
    };
    struct ObjectFrame {
        std::vector<Member> members;
        std::unordered_multimap<size_t, size_t> byHash; // key hash -> member index
        bool repeated = false;
    };

    qsizetype offset() const { return qsizetype(m_p - m_begin); }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    void put(unsigned char byte) { m_out.push_back(char(byte)); }

    void putHead(unsigned major, quint64 argument)
    {
        const unsigned char type = (unsigned char)(major << 5);
        if (argument < 24) {
            put(type | (unsigned char)argument);
            return;
        }
        int bytes;
        if (argument <= 0xff) {
            put(type | 24);
            bytes = 1;
        } else if (argument <= 0xffff) {
            put(type | 25);
            bytes = 2;
        } else if (argument <= 0xffffffffULL) {
            put(type | 26);
            bytes = 4;
        } else {
            put(type | 27);
            bytes = 8;
        }
        for (int i = bytes - 1; i >= 0; --i)
            put((unsigned char)(argument >> (8 * i)));
    }

    void putInteger(qint64 value)
    {
        if (value >= 0)
            putHead(0, quint64(value));
        else
            putHead(1, quint64(-(value + 1)));
    }

    void putDouble(double value)
    {
        put(0xfb);
        const quint64 bits = std::bit_cast<quint64>(value);
        for (int i = 7; i >= 0; --i)
            put((unsigned char)(bits >> (8 * i)));
    }

    void parseValue(int depth)
    {
        switch (*m_p) {
        case '{':
            parseObject(depth + 1);
            return;
        case '[':
            parseArray(depth + 1);
            return;
        case '"':
            parseString();
            return;
        case 't':
            expectWord("true");
            put(0xf5);
            return;
        case 'f':
            expectWord("false");
            put(0xf4);
            return;
        case 'n':
            expectWord("null");
            put(0xf6);
            return;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) {
                parseNumber();
                return;
            }
            fail("Unexpected character", offset());
        }
    }

    void expectWord(const char *word)
    {
        for (const char *w = word; *w; ++w, ++m_p) {
            if (m_p == m_end)
                fail("Unexpected end of JSON text", offset());
            if (*m_p != (unsigned char)*w)
                fail("Unexpected character", offset());
        }
    }

    void enter(int depth)
    {
        if (depth > m_maxDepth)
            fail("JSON nesting is too deep", offset());
    }

    // Skips white space and gives the next byte; the end of the text is an error here.
    unsigned char peekAfterSpace()
    {
        skipSpace();
        if (m_p == m_end)
            fail("Unexpected end of JSON text", offset());
        return *m_p;
    }

    void parseArray(int depth)
    {
        enter(depth);
        ++m_p;
        put(0x9f);
        if (peekAfterSpace() == ']') {
            ++m_p;
            put(0xff);
            return;
        }
        for (;;) {
            peekAfterSpace();
            parseValue(depth);
            const unsigned char next = peekAfterSpace();
            ++m_p;
            if (next == ']')
                break;
            if (next != ',') {
                --m_p;
                fail("Unexpected character", offset());
            }
        }
        put(0xff);
    }

    std::string_view outView(size_t start, size_t end) const { return std::string_view(m_out).substr(start, end - start); }

    // The member that already holds the key just written at [keyStart, keyEnd), if any.
    std::optional<size_t> findKey(ObjectFrame &frame, size_t keyStart, size_t keyEnd)
    {
        const std::string_view key = outView(keyStart, keyEnd);
        if (frame.members.size() < kLinearKeyScan) {
            for (size_t i = 0; i < frame.members.size(); ++i) {
                const Member &m = frame.members[i];
                if (outView(m.keyStart, m.keyEnd) == key)
                    return i;
            }
            return std::nullopt;
        }
        if (frame.byHash.empty()) {
            for (size_t i = 0; i < frame.members.size(); ++i) {
                const Member &m = frame.members[i];
                frame.byHash.emplace(std::hash<std::string_view>()(outView(m.keyStart, m.keyEnd)), i);
            }
        }
        const auto [first, last] = frame.byHash.equal_range(std::hash<std::string_view>()(key));
        for (auto it = first; it != last; ++it) {
            const Member &m = frame.members[it->second];
            if (outView(m.keyStart, m.keyEnd) == key)
                return it->second;
        }
        return std::nullopt;
    }

    void parseObject(int depth)
    {
        enter(depth);
        ++m_p;
        put(0xbf);
        const size_t objectStart = m_out.size();
        if (m_frames.size() <= size_t(depth))
            m_frames.resize(size_t(depth) + 1);
        {
            ObjectFrame &frame = m_frames[size_t(depth)];
            frame.members.clear();
            frame.byHash.clear();
            frame.repeated = false;
        }
        if (peekAfterSpace() == '}') {
            ++m_p;
            put(0xff);
            return;
        }
        for (;;) {
            if (peekAfterSpace() != '"')
                fail("Unexpected character", offset());
            const size_t keyStart = m_out.size();
            parseString();
            const size_t keyEnd = m_out.size();
            if (peekAfterSpace() != ':')
                fail("Unexpected character", offset());
            ++m_p;
            peekAfterSpace();
            parseValue(depth);
            const size_t valueEnd = m_out.size();

            // Nested objects use deeper frames, so this one is intact; the deque keeps it in place.
            ObjectFrame &frame = m_frames[size_t(depth)];
            const std::optional<size_t> earlier = findKey(frame, keyStart, keyEnd);
            if (earlier) {
                frame.members[*earlier].valueStart = keyEnd;
                frame.members[*earlier].valueEnd = valueEnd;
                frame.repeated = true;
            } else {
                frame.members.push_back({keyStart, keyEnd, keyEnd, valueEnd});
                if (!frame.byHash.empty())
                    frame.byHash.emplace(std::hash<std::string_view>()(outView(keyStart, keyEnd)),
                                         frame.members.size() - 1);
            }

            const unsigned char next = peekAfterSpace();
            ++m_p;
            if (next == '}')
                break;
            if (next != ',') {
                --m_p;
                fail("Unexpected character", offset());
            }
        }
        ObjectFrame &frame = m_frames[size_t(depth)];
        if (frame.repeated)
            dropRepeatedKeys(frame, objectStart);
        put(0xff);
    }

    // Rewrites the object's members so that each key appears once, in its first place, with
    // its last value. Only objects with repeated keys pay for this; the budget stops nested
    // repeats from multiplying the work.
    void dropRepeatedKeys(const ObjectFrame &frame, size_t objectStart)
    {
        std::string rewritten;
        rewritten.reserve(m_out.size() - objectStart);
        for (const Member &m : frame.members) {
            rewritten.append(m_out, m.keyStart, m.keyEnd - m.keyStart);
            rewritten.append(m_out, m.valueStart, m.valueEnd - m.valueStart);
        }
        m_rewriteBudget -= qsizetype(m_out.size() - objectStart);
        if (m_rewriteBudget < 0)
            fail("Too many repeated keys", offset());
        m_out.resize(objectStart);
        m_out += rewritten;
    }

    static int hexValue(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads the four hex digits after "\u" (m_p at the 'u').
    char32_t readHex4()
    {
        if (m_end - m_p < 5)
            fail("Invalid escape", offset());
        char32_t value = 0;
        for (int i = 1; i <= 4; ++i) {
            const int digit = hexValue(m_p[i]);
            if (digit < 0)
                fail("Invalid escape", offset());
            value = value * 16 + char32_t(digit);
        }
        m_p += 5;
        return value;
    }

    static void appendUtf8(std::string &out, char32_t c)
    {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }

    // Length of the valid UTF-8 sequence that starts at m_p (a byte >= 0x80), else an error.
    int utf8SequenceLength() const
    {
        const unsigned char lead = *m_p;
        int length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing beyond U+10FFFF
        } else {
            fail("Invalid UTF-8", offset());
        }
        if (m_end - m_p < length)
            fail("Invalid UTF-8", offset());
        if (m_p[1] < low || m_p[1] > high)
            fail("Invalid UTF-8", offset());
        for (int i = 2; i < length; ++i) {
            if ((m_p[i] & 0xC0) != 0x80)
                fail("Invalid UTF-8", offset());
        }
        return length;
    }

    // Writes the string at m_p (its opening quote) as a CBOR text string.
    void parseString()
    {
        ++m_p;
        const unsigned char *start = m_p;
        // Fast path: no escapes, so the UTF-8 bytes are copied as they are once checked.
        for (;;) {
            if (m_p == m_end)
                fail("Unexpected end of JSON text", offset());
            const unsigned char c = *m_p;
            if (c == '"') {
                putHead(3, quint64(m_p - start));
                m_out.append(reinterpret_cast<const char *>(start), size_t(m_p - start));
                ++m_p;
                return;
            }
            if (c == '\\')
                break;
            if (c < 0x20)
                fail("Control character in string", offset());
            m_p += c < 0x80 ? 1 : utf8SequenceLength();
        }
        m_text.assign(reinterpret_cast<const char *>(start), size_t(m_p - start));
        for (;;) {
            if (m_p == m_end)
                fail("Unexpected end of JSON text", offset());
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                break;
            }
            if (c < 0x20)
                fail("Control character in string", offset());
            if (c >= 0x80) {
                const int length = utf8SequenceLength();
                m_text.append(reinterpret_cast<const char *>(m_p), size_t(length));
                m_p += length;
                continue;
            }
            if (c != '\\') {
                m_text.push_back(char(c));
                ++m_p;
                continue;
            }
            if (m_end - m_p < 2)
                fail("Unexpected end of JSON text", offset());
            const unsigned char e = m_p[1];
            char simple = 0;
            switch (e) {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case '/': simple = '/'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': break;
            default: fail("Invalid escape", offset());
            }
            if (simple) {
                m_text.push_back(simple);
                m_p += 2;
                continue;
            }
            ++m_p; // at the 'u'
            char32_t code = readHex4();
            if (code >= 0xD800 && code <= 0xDBFF) {
                // A high surrogate counts only with a low one right after it.
                if (m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                    const unsigned char *before = m_p;
                    ++m_p;
                    const char32_t low = readHex4();
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else {
                        code = 0xFFFD;
                        m_p = before; // the second escape stands on its own
                    }
                } else {
                    code = 0xFFFD;
                }
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                code = 0xFFFD;
            }
            appendUtf8(m_text, code);
        }
        putHead(3, quint64(m_text.size()));
        m_out += m_text;
    }

    void parseNumber()
    {
        const unsigned char *start = m_p;
        bool negative = false;
        if (*m_p == '-') {
            negative = true;
            ++m_p;
        }
        auto digits = [this] {
            const unsigned char *from = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p - from;
        };
        if (m_p == m_end || *m_p < '0' || *m_p > '9')
            fail("Invalid number", offset());
        if (*m_p == '0')
            ++m_p; // a leading zero stands alone: "01" ends after the "0"
        else
            digits();
        bool integral = true;
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (digits() == 0)
                fail("Invalid number", offset());
            integral = false;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (digits() == 0)
                fail("Invalid number", offset());
            integral = false;
        }
        const char *first = reinterpret_cast<const char *>(start);
        const char *last = reinterpret_cast<const char *>(m_p);
        if (integral) {
            qint64 value = 0;
            const auto [end, ec] = std::from_chars(first, last, value);
            if (ec == std::errc() && end == last && !(value == 0 && negative)) {
                putInteger(value);
                return;
            }
            // Beyond 64 bits, or "-0" which only a double can hold: read as a double below.
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec == std::errc::result_out_of_range)
            value = outOfRange(start, negative);
        else if (ec != std::errc() || end != last)
            fail("Invalid number", qsizetype(start - m_begin));
        putDouble(value);
    }

    // A number from_chars cannot hold: an infinity when its magnitude is too large, a zero
    // when it is too small. The bytes from `start` to m_p are a valid JSON number.
    double outOfRange(const unsigned char *start, bool negative) const
    {
        const unsigned char *p = start + (negative ? 1 : 0);
        qint64 integerDigits = 0;
        qint64 index = 0;
        qint64 firstNonZero = -1;
        bool afterPoint = false;
        for (; p != m_p && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                afterPoint = true;
                continue;
            }
            if (!afterPoint)
                ++integerDigits;
            if (firstNonZero < 0 && *p != '0')
                firstNonZero = index;
            ++index;
        }
        qint64 exponent = 0;
        if (p != m_p) {
            ++p;
            bool minus = false;
            if (*p == '+' || *p == '-')
                minus = *p++ == '-';
            for (; p != m_p; ++p)
                exponent = std::min<qint64>(exponent * 10 + (*p - '0'), 1'000'000'000);
            if (minus)
                exponent = -exponent;
        }
        // Decimal exponent of the first significant digit.
        const bool tooLarge = firstNonZero >= 0 && integerDigits - 1 - firstNonZero + exponent > 0;
        const double magnitude = tooLarge ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -magnitude : magnitude;
    }

    const unsigned char *m_begin;
    const unsigned char *m_p;
    const unsigned char *m_end;
    int m_maxDepth;
    qsizetype m_rewriteBudget;
    std::string m_out;
    std::string m_text;
    std::deque<ObjectFrame> m_frames;
};

// ---- writing ----

void appendNumberText(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits, laid out as ECMAScript numbers are.
    char buffer[40];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    Q_UNUSED(ec);
    std::string_view text(buffer, size_t(end - buffer));
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            digits.push_back(c);
    }
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    const int k = int(digits.size());
    const int n = exponent + 1; // value = 0.digits * 10^n
    if (k <= n && n <= 21) {
        out += digits;
        out.append(size_t(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, size_t(n));
        out.push_back('.');
        out.append(digits, size_t(n), std::string::npos);
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        out.push_back(n - 1 >= 0 ? '+' : '-');
        out += std::to_string(std::abs(n - 1));
    }
}

void appendString(std::string &out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            default: break;
            }
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(char(c));
            }
            continue;
        }
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            code = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form; the escape keeps it for readers that accept it.
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(hex[(c >> shift) & 0xF]);
            continue;
        }
        if (code < 0x800) {
            out.push_back(char(0xC0 | (code >> 6)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(char(0xE0 | (code >> 12)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (code >> 18)));
            out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        }
    }
    out.push_back('"');
}

QString keyText(const QCborValue &key)
{
    if (key.isString())
        return key.toString();
    if (key.isInteger())
        return QString::number(key.toInteger());
    if (key.isDouble()) {
        std::string text;
        appendNumberText(text, key.toDouble());
        return QString::fromStdString(text);
    }
    return key.toDiagnosticNotation();
}

void writeValue(std::string &out, const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::Integer: {
        char buffer[24];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.toInteger());
        Q_UNUSED(ec);
        out.append(buffer, size_t(end - buffer));
        return;
    }
    case QCborValue::Double:
        appendNumberText(out, value.toDouble());
        return;
    case QCborValue::String:
        appendString(out, value.toString());
        return;
    case QCborValue::True:
        out += "true";
        return;
    case QCborValue::False:
        out += "false";
        return;
    case QCborValue::Array: {
        const QCborArray array = value.toArray();
        out.push_back('[');
        bool first = true;
        for (auto it = array.cbegin(); it != array.cend(); ++it) {
            if (!first)
                out.push_back(',');
            first = false;
            writeValue(out, *it);
        }
        out.push_back(']');
        return;
    }
    case QCborValue::Map: {
        const QCborMap map = value.toMap();
        out.push_back('{');
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first)
                out.push_back(',');
            first = false;
            appendString(out, keyText(it.key()));
            out.push_back(':');
            writeValue(out, it.value());
        }
        out.push_back('}');
        return;
    }
    default:
        out += "null";
        return;
    }
}

// ---- readers ----

[[noreturn]] void expected(QLatin1StringView kind, QLatin1StringView key)
{
    throw FormatError(QString(u"Expected "_s + kind + u" for key \""_s + key + u"\""_s));
}

bool isAbsent(const QCborValue &value) { return value.isUndefined() || value.isNull(); }

} // namespace

namespace Json {

QCborValue parse(QByteArrayView utf8, const Limits &limits)
{
    if (utf8.size() > limits.maxBytes)
        throw FormatError(u"JSON text is too large"_s);
    Parser parser(utf8, std::clamp(limits.maxDepth, 0, kCborDepthCeiling));
    return parser.parseDocument();
}

QCborValue parse(QStringView text, const Limits &limits)
{
    // Every UTF-16 unit takes at least one byte in UTF-8: refuse before converting.
    if (text.size() > limits.maxBytes)
        throw FormatError(u"JSON text is too large"_s);
    return parse(QByteArrayView(text.toUtf8()), limits);
}

QByteArray write(const QCborValue &value)
{
    std::string out;
    writeValue(out, value);
    return QByteArray(out.data(), qsizetype(out.size()));
}

QString writeText(const QCborValue &value)
{
    std::string out;
    writeValue(out, value);
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

qint64 readInt(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (!value.isInteger())
        expected("an integer"_L1, key);
    return value.toInteger();
}

double readNumber(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (!value.isInteger() && !value.isDouble())
        expected("a number"_L1, key);
    return value.toDouble();
}

QString readString(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (!value.isString())
        expected("a string"_L1, key);
    return value.toString();
}

bool readBool(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (!value.isBool())
        expected("a boolean"_L1, key);
    return value.toBool();
}

QCborArray readList(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (!value.isArray())
        expected("a list"_L1, key);
    return value.toArray();
}

QCborMap readMap(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (!value.isMap())
        expected("a map"_L1, key);
    return value.toMap();
}

std::optional<qint64> optionalInt(const QCborMap &map, QLatin1StringView key)
{
    if (isAbsent(map.value(key)))
        return std::nullopt;
    return readInt(map, key);
}

std::optional<double> optionalNumber(const QCborMap &map, QLatin1StringView key)
{
    if (isAbsent(map.value(key)))
        return std::nullopt;
    return readNumber(map, key);
}

std::optional<QString> optionalString(const QCborMap &map, QLatin1StringView key)
{
    if (isAbsent(map.value(key)))
        return std::nullopt;
    return readString(map, key);
}

std::optional<bool> optionalBool(const QCborMap &map, QLatin1StringView key)
{
    if (isAbsent(map.value(key)))
        return std::nullopt;
    return readBool(map, key);
}

std::optional<QCborArray> optionalList(const QCborMap &map, QLatin1StringView key)
{
    if (isAbsent(map.value(key)))
        return std::nullopt;
    return readList(map, key);
}

std::optional<QCborMap> optionalMap(const QCborMap &map, QLatin1StringView key)
{
    if (isAbsent(map.value(key)))
        return std::nullopt;
    return readMap(map, key);
}

std::optional<qint64> lenientInt(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isString())
        return UnicodeText::parseInteger(value.toString());
    return std::nullopt;
}

std::optional<double> lenientDouble(const QCborValue &value)
{
    if (value.isInteger() || value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    const QByteArray text = UnicodeText::trimmedView(value.toString()).toLatin1();
    const char *first = text.constData();
    const char *last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last || !(std::isdigit((unsigned char)*first) || *first == '.' || *first == '-'))
        return std::nullopt; // from_chars would also take "inf" and "nan"
    double result = 0;
    const auto [end, ec] = std::from_chars(first, last, result);
    if (ec != std::errc() || end != last || !std::isfinite(result))
        return std::nullopt;
    return result;
}

std::optional<QString> textOf(const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::String:
        return value.toString();
    case QCborValue::Integer:
        return QString::number(value.toInteger());
    case QCborValue::True:
        return u"true"_s;
    case QCborValue::False:
        return u"false"_s;
    case QCborValue::Double:
    case QCborValue::Array:
    case QCborValue::Map:
        return writeText(value);
    default:
        return std::nullopt;
    }
}

QVariant toVariant(const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::Integer:
        return QVariant(qint64(value.toInteger()));
    case QCborValue::Double:
        return QVariant(value.toDouble());
    case QCborValue::String:
        return QVariant(value.toString());
    case QCborValue::True:
        return QVariant(true);
    case QCborValue::False:
        return QVariant(false);
    case QCborValue::Array: {
        const QCborArray array = value.toArray();
        QVariantList list;
        list.reserve(array.size());
        for (auto it = array.cbegin(); it != array.cend(); ++it)
            list.append(toVariant(*it));
        return list;
    }
    case QCborValue::Map: {
        const QCborMap map = value.toMap();
        QVariantMap result;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            result.insert(keyText(it.key()), toVariant(it.value()));
        return result;
    }
    default:
        return QVariant::fromValue(nullptr);
    }
}

QCborValue fromVariant(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QCborValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        if (v <= qulonglong(std::numeric_limits<qint64>::max()))
            return QCborValue(qint64(v));
        return QCborValue(double(v));
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return QCborValue(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QChar:
        return QCborValue(value.toString());
    case QMetaType::QStringList: {
        QCborArray array;
        for (const QString &s : value.toStringList())
            array.append(s);
        return array;
    }
    case QMetaType::QVariantList: {
        QCborArray array;
        for (const QVariant &v : value.toList())
            array.append(fromVariant(v));
        return array;
    }
    case QMetaType::QVariantMap: {
        QCborMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map.insert(it.key(), fromVariant(it.value()));
        return map;
    }
    case QMetaType::QVariantHash: {
        // A hash has no order of its own; keys are sorted so the result is the same every time.
        const QVariantHash source = value.toHash();
        QStringList keys = source.keys();
        keys.sort();
        QCborMap map;
        for (const QString &key : keys)
            map.insert(key, fromVariant(source.value(key)));
        return map;
    }
    case QMetaType::QCborValue:
        return value.value<QCborValue>();
    case QMetaType::QCborArray:
        return value.value<QCborArray>();
    case QMetaType::QCborMap:
        return value.value<QCborMap>();
    case QMetaType::QJsonValue:
        return QCborValue::fromJsonValue(value.toJsonValue());
    case QMetaType::QJsonArray:
        return QCborArray::fromJsonArray(value.toJsonArray());
    case QMetaType::QJsonObject:
        return QCborMap::fromJsonObject(value.toJsonObject());
    default:
        return QCborValue(QCborValue::Null);
    }
}

} // namespace Json
