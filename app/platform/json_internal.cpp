/*
 * Provides the steps of JSON reading: a strict syntax check, in-place edits of the text,
 * conversion of tokens to values and the assembly of maps. checkText() walks the text once and
 * throws at the first error; given a Findings, it also records lone surrogate escapes and the
 * numbers that simdjson would read differently. applyFindings() then overwrites those spots
 * without changing the text's length, so recorded offsets stay valid. MapBuilder collects members
 * through add() and hands over the map from take(); it keeps views of the keys, so their bytes
 * must live until then.
 */
#include "platform/json_internal.h"

#include "platform/format_error.h"
#include "platform/unicode_text.h"

#include <QCborArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace Json::Internal {

namespace {

// A large object whose keys Qt cannot take through CBOR (a leading U+FEFF) is built by
// insertion, which costs a scan per key; beyond this size that would take seconds.
constexpr size_t kMaxInsertedMembers = 4096;

// Puts the offset both into the message, as in "Invalid escape at offset 12", and into the
// exception on its own. Being noreturn, it needs no return after it, even in functions that yield
// a value.
[[noreturn]] void fail(const char *reason, qsizetype offset)
{
    throw FormatError(QString(QLatin1StringView(reason) + u" at offset "_s + QString::number(offset)), offset);
}

// A number from_chars cannot hold: an infinity when its magnitude is too large, a zero when
// it is too small. `token` is a valid JSON number.
double outOfRange(std::string_view token)
{
    const bool negative = token.front() == '-';
    const char *p = token.data() + (negative ? 1 : 0);
    const char *end = token.data() + token.size();
    // Digits are numbered from 0 across the point, leading zeros included, so the first non-zero
    // digit's index and the count of integer digits together give its decimal place.
    qint64 integerDigits = 0;
    qint64 index = 0;
    qint64 firstNonZero = -1;
    bool afterPoint = false;
    for (; p != end && *p != 'e' && *p != 'E'; ++p) {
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
    if (p != end) {
        ++p;
        bool minus = false;
        if (*p == '+' || *p == '-')
            minus = *p++ == '-';
        // The cap keeps an exponent with very many digits from overflowing the integer; once
        // reached, it holds.
        for (; p != end; ++p)
            exponent = std::min<qint64>(exponent * 10 + (*p - '0'), 1'000'000'000);
        if (minus)
            exponent = -exponent;
    }
    // Decimal exponent of the first significant digit.
    const bool tooLarge = firstNonZero >= 0 && integerDigits - 1 - firstNonZero + exponent > 0;
    // The sign of the exponent is enough, because the token is already known not to fit. "1e400"
    // gives 1 - 1 - 0 + 400 = 400, hence an infinity; "0.001e-400" gives 1 - 1 - 3 - 400 = -403,
    // hence a zero.
    const double magnitude = tooLarge ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

bool isIntegralToken(std::string_view token)
{
    return token.find_first_of(".eE") == std::string_view::npos;
}

// Whether simdjson reads the number token as this codec does.
bool readsAlike(std::string_view token, const QCborValue &value)
{
    if (value.isInteger())
        return true;
    const double d = value.toDouble();
    // Negative zero counts as a difference in any spelling: "-0.0" and the underflowing "-1e-400"
    // end here just like the infinity from "1e400".
    if (!std::isfinite(d) || (d == 0 && std::signbit(d)))
        return false;
    if (isIntegralToken(token))
        return false; // "-0", or beyond 64 bits
    return true;
}

// A recursive-descent pass that builds no tree. Each parsing method starts with m_p on the first
// byte of its construct and leaves it just past the last one. The recursion depth is bounded by
// maxDepth. The checker only points into the text, which must outlive it.
class Checker {
public:
    Checker(QByteArrayView text, int maxDepth, Findings *findings)
        : m_begin(reinterpret_cast<const unsigned char *>(text.data())), m_p(m_begin), m_end(m_begin + text.size()),
          m_maxDepth(maxDepth), m_findings(findings)
    {
    }

    // Allows white space around the one value. Blank text fails at its end, and "1 2" fails at
    // offset 2.
    void run()
    {
        skipSpace();
        if (m_p == m_end)
            fail("Unexpected end of JSON text", offset());
        value(0);
        skipSpace();
        if (m_p != m_end)
            fail("Unexpected character", offset());
    }

private:
    qsizetype offset() const { return qsizetype(m_p - m_begin); }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Looks at the next byte without consuming it. As it throws at the end of the text, callers
    // may read *m_p right afterwards.
    unsigned char peekAfterSpace()
    {
        skipSpace();
        if (m_p == m_end)
            fail("Unexpected end of JSON text", offset());
        return *m_p;
    }

    // The first byte decides the kind, so m_p must not be at the end. `depth` counts the
    // containers around the value: the outermost value gets 0, and its own bracket opens level 1.
    void value(int depth)
    {
        switch (*m_p) {
        case '{':
            object(depth + 1);
            return;
        case '[':
            array(depth + 1);
            return;
        case '"':
            string();
            return;
        case 't':
            word("true");
            return;
        case 'f':
            word("false");
            return;
        case 'n':
            word("null");
            return;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) {
                number();
                return;
            }
            fail("Unexpected character", offset());
        }
    }

    // Does not look beyond the word: "truex" passes here, and the caller then rejects the "x".
    void word(const char *w)
    {
        for (; *w; ++w, ++m_p) {
            if (m_p == m_end)
                fail("Unexpected end of JSON text", offset());
            if (*m_p != (unsigned char)*w)
                fail("Unexpected character", offset());
        }
    }

    // Called before the bracket is consumed, so the offset is that of the bracket. With a limit of
    // 2, "[[1]]" passes and "[[[1]]]" fails at offset 2.
    void enter(int depth)
    {
        if (depth > m_maxDepth)
            fail("JSON nesting is too deep", offset());
    }

    void array(int depth)
    {
        enter(depth);
        ++m_p;
        if (peekAfterSpace() == ']') {
            ++m_p;
            return;
        }
        // A value has to follow each comma: "[1,]" reaches value() at the "]" and fails there.
        for (;;) {
            peekAfterSpace();
            value(depth);
            const unsigned char next = peekAfterSpace();
            if (next == ']') {
                ++m_p;
                return;
            }
            if (next != ',')
                fail("Unexpected character", offset());
            ++m_p;
        }
    }

    void object(int depth)
    {
        enter(depth);
        ++m_p;
        if (peekAfterSpace() == '}') {
            ++m_p;
            return;
        }
        // Each round needs a key, so a comma before the closing brace is an error. Repeated keys
        // are not noticed here; MapBuilder::add() settles them.
        for (;;) {
            if (peekAfterSpace() != '"')
                fail("Unexpected character", offset());
            string();
            if (peekAfterSpace() != ':')
                fail("Unexpected character", offset());
            ++m_p;
            peekAfterSpace();
            value(depth);
            const unsigned char next = peekAfterSpace();
            if (next == '}') {
                ++m_p;
                return;
            }
            if (next != ',')
                fail("Unexpected character", offset());
            ++m_p;
        }
    }

    // The four hex digits after "\u" (m_p at the 'u').
    char32_t hex4()
    {
        // The "u" and its four digits make five bytes; testing that first keeps the loop inside
        // the text. m_p moves only on success, so an error is reported at the "u".
        if (m_end - m_p < 5)
            fail("Invalid escape", offset());
        char32_t v = 0;
        for (int i = 1; i <= 4; ++i) {
            const int digit = UnicodeText::hexDigitValue(m_p[i]);
            if (digit < 0)
                fail("Invalid escape", offset());
            v = v * 16 + char32_t(digit);
        }
        m_p += 5;
        return v;
    }

    // Length of the valid UTF-8 sequence at m_p (a byte >= 0x80), else an error.
    int utf8SequenceLength() const
    {
        const unsigned char lead = *m_p;
        int length;
        // Only the second byte has a range that depends on the lead byte; later ones are 0x80 to
        // 0xBF. E0 80 80 therefore fails because 0x80 is below 0xA0.
        unsigned char low = 0x80, high = 0xBF;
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
            // Reached by stray continuation bytes, by 0xC0 and 0xC1, which could begin only
            // overlong forms, and by 0xF5 and above.
            fail("Invalid UTF-8", offset());
        }
        // The length test has to come first: it keeps m_p[1] and the loop below from reading past
        // the end.
        if (m_end - m_p < length || m_p[1] < low || m_p[1] > high)
            fail("Invalid UTF-8", offset());
        for (int i = 2; i < length; ++i) {
            if ((m_p[i] & 0xC0) != 0x80)
                fail("Invalid UTF-8", offset());
        }
        return length;
    }

    // A lone surrogate is not an error. The offset of its backslash is noted so that
    // applyFindings() can overwrite the whole escape.
    void loneSurrogate(const unsigned char *backslash)
    {
        if (m_findings)
            m_findings->loneSurrogates.push_back(qsizetype(backslash - m_begin));
    }

    // Checks a value or an object key from its opening quote to its closing one; nothing is
    // decoded or stored except the places of lone surrogates.
    void string()
    {
        ++m_p;
        for (;;) {
            if (m_p == m_end)
                fail("Unexpected end of JSON text", offset());
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                return;
            }
            if (c < 0x20)
                fail("Control character in string", offset());
            if (c >= 0x80) {
                m_p += utf8SequenceLength();
                continue;
            }
            if (c != '\\') {
                ++m_p;
                continue;
            }
            // A backslash as the last byte would leave nothing for m_p[1] to read.
            if (m_end - m_p < 2)
                fail("Unexpected end of JSON text", offset());
            switch (m_p[1]) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                m_p += 2;
                continue;
            case 'u':
                break;
            default:
                fail("Invalid escape", offset());
            }
            const unsigned char *escape = m_p;
            ++m_p; // at the 'u'
            const char32_t code = hex4();
            if (code >= 0xD800 && code <= 0xDBFF) {
                // A high surrogate counts only with a low one right after it.
                if (m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                    // For the escapes D83D, D83D, DE00 in a row, the first is lone. Going back to
                    // this point lets the second be read again as a high surrogate and pair with
                    // the third.
                    const unsigned char *before = m_p;
                    ++m_p;
                    const char32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) {
                        loneSurrogate(escape);
                        m_p = before; // the second escape stands on its own
                    }
                } else {
                    loneSurrogate(escape);
                }
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                loneSurrogate(escape);
            }
        }
    }

    // Consumes as much as fits the number grammar and leaves the rest to the caller, which rejects
    // the "x" of "1x". The token is converted only when findings are wanted.
    void number()
    {
        const unsigned char *start = m_p;
        if (*m_p == '-')
            ++m_p;
        auto digits = [this] {
            const unsigned char *from = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p - from;
        };
        // A digit must come first, so "-" and "-.5" fail here.
        if (m_p == m_end || *m_p < '0' || *m_p > '9')
            fail("Invalid number", offset());
        if (*m_p == '0')
            ++m_p; // a leading zero stands alone: "01" ends after the "0"
        else
            digits();
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (digits() == 0)
                fail("Invalid number", offset());
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (digits() == 0)
                fail("Invalid number", offset());
        }
        // Every number is counted, recorded or not, so the ordinal is its zero-based place among
        // all numbers of the text: in "[7,-0]" the "-0" has ordinal 1.
        const quint64 ordinal = m_numbers++;
        if (!m_findings)
            return;
        const std::string_view token(reinterpret_cast<const char *>(start), size_t(m_p - start));
        const QCborValue v = numberValue(token);
        if (!readsAlike(token, v))
            m_findings->numbers.push_back({qsizetype(start - m_begin), qsizetype(token.size()), ordinal, v.toDouble()});
    }

    const unsigned char *m_begin;
    // Stays between m_begin and m_end; m_end is one past the last byte and must not be read, since
    // the text need not end in a zero byte.
    const unsigned char *m_p;
    const unsigned char *m_end;
    int m_maxDepth;
    // Null when only validity matters; not owned.
    Findings *m_findings;
    quint64 m_numbers = 0;
};

} // namespace

bool startsWithByteOrderMark(std::string_view text) noexcept
{
    return text.size() >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF';
}

// Writes the head of a CBOR item in its shortest form: the major type in the top three bits, then
// the argument, either in the low five bits or in 1, 2, 4 or 8 following bytes, highest first. A
// map (5) of 500 members becomes B9 01 F4.
void putCborHead(std::string &out, unsigned major, quint64 argument)
{
    const unsigned char type = (unsigned char)(major << 5);
    if (argument < 24) {
        out.push_back(char(type | (unsigned char)argument));
        return;
    }
    int bytes;
    if (argument <= 0xff) {
        out.push_back(char(type | 24));
        bytes = 1;
    } else if (argument <= 0xffff) {
        out.push_back(char(type | 25));
        bytes = 2;
    } else if (argument <= 0xffffffffULL) {
        out.push_back(char(type | 26));
        bytes = 4;
    } else {
        out.push_back(char(type | 27));
        bytes = 8;
    }
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(char(argument >> (8 * i)));
}


// Applies the same grammar as Checker::number(), but to a whole token and without throwing.
// "-0.5e+3" passes; "", "01", "1." and "+1" do not.
bool isNumberToken(std::string_view token)
{
    size_t i = 0;
    const size_t n = token.size();
    auto digits = [&] {
        const size_t from = i;
        while (i < n && token[i] >= '0' && token[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < n && token[i] == '-')
        ++i;
    if (i == n || token[i] < '0' || token[i] > '9')
        return false;
    if (token[i] == '0')
        ++i;
    else
        digits();
    if (i < n && token[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == n;
}

// Tries qint64 first and falls back to double: "12" is an integer, "12.0" a double, and
// "9223372036854775808", one above the qint64 maximum, a double too. The token should satisfy
// isNumberToken(), as the double branch does not test whether all of it was read.
QCborValue numberValue(std::string_view token)
{
    const char *first = token.data();
    const char *last = first + token.size();
    if (isIntegralToken(token)) {
        qint64 value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec == std::errc() && end == last && !(value == 0 && token.front() == '-'))
            return QCborValue(value);
        // Beyond 64 bits, or "-0" which only a double can hold: read as a double below.
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // from_chars leaves `value` unchanged in this case, so without this step "1e400" would come
    // out as 0.
    if (ec == std::errc::result_out_of_range)
        value = outOfRange(token);
    return QCborValue(value);
}

bool isAscii(std::string_view text) noexcept
{
    const char *p = text.data();
    size_t n = text.size();
    // Eight bytes are tested at once: the mask selects the top bit of each, which is clear in
    // ASCII. memcpy is used because p may not be aligned for a quint64.
    while (n >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            return false;
        p += 8;
        n -= 8;
    }
    while (n--) {
        if (static_cast<unsigned char>(*p++) >= 0x80)
            return false;
    }
    return true;
}

// ASCII bytes have the same meaning in Latin-1, so such text needs no UTF-8 decoding.
QString textString(std::string_view utf8)
{
    if (isAscii(utf8))
        return QString::fromLatin1(utf8.data(), qsizetype(utf8.size()));
    return UnicodeText::fromUtf8(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

QCborValue textValue(std::string_view utf8)
{
    if (isAscii(utf8))
        return QCborValue(QLatin1StringView(utf8.data(), qsizetype(utf8.size())));
    return QCborValue(UnicodeText::fromUtf8(QByteArrayView(utf8.data(), qsizetype(utf8.size()))));
}

// Works on raw JSON text without a prior check. Six bytes replace six, so nothing moves; malformed
// escapes are stepped over, not reported.
void repairLoneSurrogates(char *text, size_t size) noexcept
{
    auto hex4 = [&](size_t at, char32_t &out) {
        if (at + 6 > size || text[at] != '\\' || text[at + 1] != 'u')
            return false;
        char32_t v = 0;
        for (size_t i = at + 2; i < at + 6; ++i) {
            const char c = text[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            v = v * 16 + char32_t(d);
        }
        out = v;
        return true;
    };
    size_t i = 0;
    while (i < size) {
        const void *found = std::memchr(text + i, '\\', size - i);
        if (!found)
            return;
        i = size_t(static_cast<const char *>(found) - text);
        char32_t code;
        if (!hex4(i, code)) {
            // Both bytes must be skipped. In an escaped backslash followed by "ud800", stepping by
            // one would take the second backslash for the start of a surrogate escape.
            i += 2; // another escape: skip the escaped character
            continue;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            char32_t low;
            if (hex4(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
                i += 12;
                continue;
            }
        } else if (code < 0xDC00 || code > 0xDFFF) {
            i += 6;
            continue;
        }
        // Reached by a high surrogate without its partner and by a low one on its own. Only this
        // escape is replaced; the next one is judged separately.
        std::memcpy(text + i, "\\ufffd", 6);
        i += 6;
    }
}

// Throws FormatError at the first error. Findings are appended, not cleared first, and may be
// null.
void checkText(QByteArrayView text, int maxDepth, Findings *findings)
{
    Checker(text, maxDepth, findings).run();
}

// `text` must be the same bytes checkText() examined, since the offsets refer to them.
void applyFindings(char *text, const Findings &findings)
{
    for (const qsizetype at : findings.loneSurrogates)
        std::memcpy(text + at, "\\ufffd", 6);
    for (const Findings::Number &n : findings.numbers) {
        // "1e400" becomes "0" and four spaces: still one number of the same width, so the offsets
        // and ordinals of the others hold.
        text[n.offset] = '0';
        std::memset(text + n.offset + 1, ' ', size_t(n.length - 1));
    }
}

// A quick scan that may say yes too often, as it also looks inside strings. "-0" before a comma or
// at the end of the text counts; "-0.5" and the "-01" of a date do not.
[[gnu::hot]] bool mayHoldNegativeZero(std::string_view text) noexcept
{
    const char *p = text.data();
    const char *end = p + text.size();
    while (p != end) {
        p = static_cast<const char *>(std::memchr(p, '-', size_t(end - p)));
        if (!p)
            return false;
        ++p;
        if (p != end && *p == '0') {
            const char next = p + 1 != end ? p[1] : ' ';
            if (!(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E')
                return true;
        }
    }
    return false;
}

// Has two modes, told apart by whether m_entries is empty. A small object goes straight into
// m_map, with m_keys[i] naming its i-th member; a larger one is gathered in m_entries, with
// m_index giving each key's position. In both, a repeated key keeps its first place and takes the
// last value.
void MapBuilder::add(std::string_view key, QCborValue &&value)
{
    if (m_entries.empty()) {
        for (size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] == key) {
                (m_map.begin() + qsizetype(i)).value() = std::move(value);
                return;
            }
        }
        if (m_keys.size() < kSmall) {
            m_keys.push_back(key);
            if (isAscii(key))
                m_map.insert(QLatin1StringView(key.data(), qsizetype(key.size())), value);
            else
                m_map.insert(textString(key), value);
            return;
        }
        // Too many members to scan for each key: collect them and build the map at the end.
        m_entries.reserve(kSmall * 4);
        m_index.reserve(kSmall * 4);
        // Copies the members over in order, so positions carry on unchanged; this must come before
        // m_map is reset.
        for (size_t i = 0; i < m_keys.size(); ++i) {
            m_entries.push_back({m_keys[i], (m_map.cbegin() + qsizetype(i)).value()});
            m_index.emplace(m_keys[i], i);
        }
        m_map = QCborMap();
        m_keys.clear();
    }
    // For a new key the stored position is that of the entry appended next; for a known one it
    // finds the entry to overwrite.
    const auto [it, inserted] = m_index.try_emplace(key, m_entries.size());
    if (inserted)
        m_entries.push_back({key, std::move(value)});
    else
        m_entries[it->second].value = std::move(value);
}

// Small objects are already complete in m_map; larger ones are built here from m_entries. Call it
// after the last add(), while the key bytes still exist.
QCborMap MapBuilder::take()
{
    if (m_entries.empty())
        return std::exchange(m_map, QCborMap());
    const bool keyWithMark = std::any_of(m_entries.begin(), m_entries.end(),
                                         [](const Entry &e) { return startsWithByteOrderMark(e.key); });
    QCborMap map;
    if (keyWithMark) {
        // Qt reads a text from CBOR without its leading U+FEFF, so such keys go in one by one.
        if (m_entries.size() > kMaxInsertedMembers)
            throw FormatError(u"JSON object has too many members"_s);
        for (Entry &e : m_entries)
            map.insert(textString(e.key), std::move(e.value));
    } else {
        // QCborMap::insert looks every key up; a map read from CBOR is built in one pass. The
        // keys go in that way (with null values), and the values are then put in place.
        std::string cbor;
        // An upper bound: a head takes at most 9 bytes and the null placeholder 1, so each entry
        // needs no more than its key and 10 bytes.
        size_t bytes = 16;
        for (const Entry &e : m_entries)
            bytes += e.key.size() + 10;
        cbor.reserve(bytes);
        putCborHead(cbor, 5, m_entries.size());
        for (const Entry &e : m_entries) {
            putCborHead(cbor, 3, e.key.size());
            cbor.append(e.key);
            cbor.push_back(char(0xf6));
        }
        // fromRawData() does not copy, so `cbor` has to stay alive and unchanged while it is read.
        map = QCborValue::fromCbor(QByteArray::fromRawData(cbor.data(), qsizetype(cbor.size()))).toMap();
        // Text that Qt cannot read yields an empty or shorter map. Without this test, the loop
        // below would run past the end of the map.
        if (size_t(map.size()) != m_entries.size())
            throw FormatError(u"Invalid JSON text"_s);
        // Values are matched to keys by position alone, which works because the map keeps the
        // order in which the keys were written.
        auto it = map.begin();
        for (Entry &e : m_entries) {
            it.value() = std::move(e.value);
            ++it;
        }
    }
    m_entries.clear();
    m_index.clear();
    return map;
}

} // namespace Json::Internal
