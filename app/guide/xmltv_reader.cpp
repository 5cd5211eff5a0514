#include "guide/xmltv_reader.h"

#include "guide/epg_guide_store.h"
#include "guide/xmltv_date.h"
#include "platform/log.h"
#include "platform/unicode_text.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cstring>
#include <expat.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr std::string_view kUnknownTitle = "Bilinmeyen Program";
constexpr qsizetype kReadPieceBytes = 64 * 1024;
constexpr size_t kInflatePieceBytes = 64 * 1024;
constexpr size_t kMaxEntityName = 32;
constexpr qsizetype kMaxPrologBytes = 512; // where an XML declaration must have ended

enum class DocumentEncoding { Utf8, Latin1, Windows1252, Utf16LE, Utf16BE };

// Windows-1252 at 0x80..0x9F; the five unassigned bytes become U+FFFD.
constexpr std::array<int, 32> kWindows1252High{
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

bool sameAsciiName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool isWindows1252Name(std::string_view name)
{
    return sameAsciiName(name, "windows-1252") || sameAsciiName(name, "cp1252") || sameAsciiName(name, "x-cp1252");
}

bool isLatin1Name(std::string_view name)
{
    for (std::string_view alias : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1", "iso-ir-100", "cp819"}) {
        if (sameAsciiName(name, alias))
            return true;
    }
    return false;
}

// The encoding named by a byte order mark or by the XML declaration at the head of the
// document; UTF-8 when neither names one the reader knows.
DocumentEncoding sniffEncoding(std::string_view head)
{
    auto startsWith = [&](std::string_view prefix) { return head.substr(0, prefix.size()) == prefix; };
    if (startsWith("\xEF\xBB\xBF"))
        return DocumentEncoding::Utf8;
    if (startsWith("\xFE\xFF") || startsWith(std::string_view("\0<\0?", 4)))
        return DocumentEncoding::Utf16BE;
    if (startsWith("\xFF\xFE") || startsWith(std::string_view("<\0?\0", 4)))
        return DocumentEncoding::Utf16LE;
    if (!startsWith("<?xml"))
        return DocumentEncoding::Utf8;
    std::string_view declaration = head.substr(0, head.find("?>"));
    const size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return DocumentEncoding::Utf8;
    size_t i = at + 8;
    while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '=' || declaration[i] == '\t'
                                      || declaration[i] == '\r' || declaration[i] == '\n'))
        ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return DocumentEncoding::Utf8;
    const char quote = declaration[i];
    const size_t end = declaration.find(quote, i + 1);
    if (end == std::string_view::npos)
        return DocumentEncoding::Utf8;
    const std::string_view name = declaration.substr(i + 1, end - i - 1);
    if (isLatin1Name(name))
        return DocumentEncoding::Latin1;
    if (isWindows1252Name(name))
        return DocumentEncoding::Windows1252;
    return DocumentEncoding::Utf8;
}

// True when enough of the head is there to decide its encoding.
bool headIsDecided(std::string_view head)
{
    if (head.size() < 5)
        return false;
    if (head.substr(0, 5) != "<?xml")
        return true;
    return head.find("?>") != std::string_view::npos || qsizetype(head.size()) >= kMaxPrologBytes;
}

// HTML's named characters that guides carry without declaring them.
const std::unordered_map<std::string_view, char32_t> &htmlEntities()
{
    static const std::unordered_map<std::string_view, char32_t> table = [] {
        std::unordered_map<std::string_view, char32_t> entities;
        // U+00A0..U+00FF in order.
        static constexpr std::string_view latin1[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
            "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
            "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
            "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
            "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
            "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
            "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
            "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        char32_t code = 0xA0;
        for (std::string_view name : latin1)
            entities.emplace(name, code++);
        static constexpr std::pair<std::string_view, char32_t> others[] = {
            {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},
            {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},
            {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},
            {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},
            {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021},
            {"bull", 0x2022},   {"hellip", 0x2026}, {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033},
            {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"oline", 0x203E},  {"frasl", 0x2044},  {"euro", 0x20AC},
            {"trade", 0x2122},  {"larr", 0x2190},   {"uarr", 0x2191},   {"rarr", 0x2192},   {"darr", 0x2193},
            {"harr", 0x2194},   {"minus", 0x2212},  {"infin", 0x221E},  {"ne", 0x2260},     {"le", 0x2264},
            {"ge", 0x2265},     {"loz", 0x25CA},    {"spades", 0x2660}, {"clubs", 0x2663},  {"hearts", 0x2665},
            {"diams", 0x2666}};
        for (const auto &[name, value] : others)
            entities.emplace(name, value);
        return entities;
    }();
    return table;
}

bool isXmlChar(quint64 code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
        || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

void appendUtf8(std::string &out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Where a UTF-8 sequence starting at a byte of 0x80 or more stands.
struct Utf8Step {
    enum Kind { Valid, Malformed, Cut } kind;
    size_t length; // bytes of the valid sequence, of the malformed part, or of the cut tail
};

// The longest malformed part is replaced by one U+FFFD, as the Unicode standard recommends.
Utf8Step utf8Step(const unsigned char *p, size_t n)
{
    const unsigned char lead = p[0];
    if (lead < 0xC2 || lead > 0xF4)
        return {Utf8Step::Malformed, 1};
    const size_t need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    for (size_t k = 1; k < need; ++k) {
        if (k >= n)
            return {Utf8Step::Cut, k};
        const unsigned char byte = p[k];
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF))
            return {Utf8Step::Malformed, k};
    }
    return {Utf8Step::Valid, need};
}

// Puts the document's text into the form expat reads without stopping on the faults real
// guides have: UTF-16, ISO-8859-1 and Windows-1252 become UTF-8, malformed UTF-8 becomes
// U+FFFD, and outside CDATA
// sections and comments an undeclared HTML entity becomes its character reference and a
// bare "&" becomes "&amp;". Bytes may come in pieces cut anywhere.
class XmlTextMender {
public:
    void setEncoding(DocumentEncoding encoding)
    {
        m_encoding = encoding;
        m_singleByte = encoding == DocumentEncoding::Latin1 || encoding == DocumentEncoding::Windows1252;
        for (int c = 0; c < 256; ++c)
            m_special[size_t(c)] = c == '&' || c == '!' || c >= 0x80;
    }

    // Mends the next piece. The result is the piece itself when nothing in it needed mending
    // (most pieces: no copy), else `out`; a UTF-8 sequence cut at the piece's end waits for
    // the next piece.
    QByteArrayView mend(const char *data, size_t size, std::string &out)
    {
        if (m_encoding == DocumentEncoding::Utf16LE || m_encoding == DocumentEncoding::Utf16BE) {
            m_utf16Text.clear();
            transcodeUtf16(reinterpret_cast<const unsigned char *>(data), size, m_utf16Text);
            return mendText(reinterpret_cast<const unsigned char *>(m_utf16Text.data()), m_utf16Text.size(), out);
        }
        if (!m_carry.empty()) {
            // A UTF-8 sequence cut between two pieces: read it whole with the new piece.
            m_joined.assign(m_carry);
            m_carry.clear();
            m_joined.append(data, size);
            return mendText(reinterpret_cast<const unsigned char *>(m_joined.data()), m_joined.size(), out);
        }
        return mendText(reinterpret_cast<const unsigned char *>(data), size, out);
    }

    void finish(std::string &out)
    {
        if (m_singleByte) {
            for (char byte : m_carry)
                appendSingleByte(out, uchar(byte));
        } else if (!m_carry.empty() || m_utf16Odd || m_highSurrogate) {
            out += kReplacement;
        }
        m_carry.clear();
        m_utf16Odd = false;
        m_highSurrogate = 0;
        if (m_state == State::Entity)
            flushBareAmpersand(out);
        m_state = State::Text;
    }

private:
    enum class State { Text, Entity, Bang, Comment, Cdata };

    void transcodeUtf16(const unsigned char *p, size_t n, std::string &out)
    {
        const bool bigEndian = m_encoding == DocumentEncoding::Utf16BE;
        size_t i = 0;
        while (i < n) {
            unsigned char pair[2];
            if (m_utf16Odd) {
                pair[0] = m_utf16Byte;
                pair[1] = p[i++];
                m_utf16Odd = false;
            } else if (i + 1 < n) {
                pair[0] = p[i];
                pair[1] = p[i + 1];
                i += 2;
            } else {
                m_utf16Byte = p[i++];
                m_utf16Odd = true;
                break;
            }
            const char16_t unit = bigEndian ? char16_t(pair[0] << 8 | pair[1]) : char16_t(pair[1] << 8 | pair[0]);
            if (m_firstUnit) {
                m_firstUnit = false;
                if (unit == 0xFEFF)
                    continue;
            }
            if (m_highSurrogate) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    appendUtf8(out, 0x10000 + ((char32_t(m_highSurrogate) - 0xD800) << 10) + (unit - 0xDC00));
                    m_highSurrogate = 0;
                    continue;
                }
                out += kReplacement;
                m_highSurrogate = 0;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF)
                m_highSurrogate = unit;
            else if (unit >= 0xDC00 && unit <= 0xDFFF)
                out += kReplacement;
            else
                appendUtf8(out, unit);
        }
    }

    void appendSingleByte(std::string &out, unsigned char byte)
    {
        if (m_encoding == DocumentEncoding::Windows1252 && byte >= 0x80 && byte < 0xA0)
            appendUtf8(out, char32_t(kWindows1252High[size_t(byte - 0x80)]));
        else
            appendUtf8(out, byte);
    }

    void flushBareAmpersand(std::string &out)
    {
        out += "&amp;";
        if (m_numeric)
            out += '#';
        out += m_entity;
    }

    void resolveEntity(std::string &out)
    {
        if (m_numeric) {
            quint64 code = 0;
            bool ok = !m_entity.empty();
            size_t i = 0;
            const bool hex = ok && (m_entity[0] == 'x' || m_entity[0] == 'X');
            if (hex)
                i = 1;
            ok = ok && i < m_entity.size();
            for (; ok && i < m_entity.size(); ++i) {
                const char c = m_entity[i];
                int digit = -1;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                ok = digit >= 0;
                code = code * (hex ? 16 : 10) + quint64(digit);
                if (code > 0x10FFFF)
                    code = 0x110000; // stays invalid without overflowing
            }
            if (!ok) {
                flushBareAmpersand(out);
                out += ';';
            } else if (!isXmlChar(code)) {
                out += "&#65533;"; // a reference to a character XML forbids would end the guide
            } else {
                out += "&#";
                out += m_entity;
                out += ';';
            }
            return;
        }
        if (m_entity == "amp" || m_entity == "lt" || m_entity == "gt" || m_entity == "quot" || m_entity == "apos") {
            out += '&';
            out += m_entity;
            out += ';';
            return;
        }
        const auto &entities = htmlEntities();
        const auto found = entities.find(m_entity);
        if (found != entities.end()) {
            out += "&#";
            out += std::to_string(unsigned(found->second));
            out += ';';
        } else if (m_sawDoctype && !m_entity.empty()) {
            // The document's own DTD may declare it: expat knows.
            out += '&';
            out += m_entity;
            out += ';';
        } else {
            flushBareAmpersand(out);
            out += ';';
        }
    }

    // The length of a reference at p[i] ("&") that expat reads as it stands: one of XML's
    // five names or a character number XML allows, ending in this piece. 0 for anything else,
    // which the entity state then reads byte by byte.
    static size_t standardReferenceLength(const unsigned char *p, size_t i, size_t n)
    {
        const size_t limit = std::min(n, i + 2 + kMaxEntityName);
        size_t k = i + 1;
        while (k < limit && p[k] != ';')
            ++k;
        if (k >= limit)
            return 0;
        const std::string_view name(reinterpret_cast<const char *>(p + i + 1), k - i - 1);
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
            return k - i + 1;
        if (name.size() < 2 || name[0] != '#')
            return 0;
        const bool hex = name[1] == 'x';
        if (hex && name.size() < 3)
            return 0;
        quint64 code = 0;
        for (size_t d = hex ? 2 : 1; d < name.size(); ++d) {
            const char c = name[d];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return 0;
            code = std::min<quint64>(code * (hex ? 16 : 10) + quint64(digit), 0x110000);
        }
        return isXmlChar(code) ? k - i + 1 : 0;
    }

    // The first byte from `i` on that is `a`, `b` or 0x80 and above; `n` when there is none.
    static size_t skipPlain(const unsigned char *p, size_t i, size_t n, char a, char b)
    {
#if defined(__SSE2__)
        const __m128i va = _mm_set1_epi8(a);
        const __m128i vb = _mm_set1_epi8(b);
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const int mask =
                _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), v));
            if (mask)
                return i + size_t(__builtin_ctz(unsigned(mask)));
            i += 16;
        }
#endif
        while (i < n && p[i] != uchar(a) && p[i] != uchar(b) && p[i] < 0x80)
            ++i;
        return i;
    }

    // The first byte from `i` on that is `a` or `b`; `n` when there is none. For text already
    // known to be well-formed UTF-8, whose high bytes need no look.
    static size_t skipTo(const unsigned char *p, size_t i, size_t n, char a, char b)
    {
#if defined(__SSE2__)
        const __m128i va = _mm_set1_epi8(a);
        const __m128i vb = _mm_set1_epi8(b);
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
            if (mask)
                return i + size_t(__builtin_ctz(unsigned(mask)));
            i += 16;
        }
#endif
        while (i < n && p[i] != uchar(a) && p[i] != uchar(b))
            ++i;
        return i;
    }

    // How much of p[0, n) is known to be well-formed UTF-8, checked at once: all of it but a
    // sequence cut by the piece's end, or 0 when it holds a malformed sequence (which the
    // byte-by-byte path then mends). Nearly every piece of a guide is whole UTF-8, and one
    // pass over it is much cheaper than stopping at each letter beyond ASCII.
    static size_t wellFormedPrefix(const unsigned char *p, size_t n)
    {
        size_t cut = n;
        for (size_t k = 1; k <= 3 && k <= n; ++k) {
            const unsigned char c = p[n - k];
            if ((c & 0xC0) == 0x80)
                continue; // a continuation byte: its lead is further back
            if (c >= 0xC0) {
                const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                if (n - k + length > n)
                    cut = n - k;
            }
            break;
        }
        return UnicodeText::isValidUtf8(QByteArrayView(reinterpret_cast<const char *>(p), qsizetype(cut))) ? cut : 0;
    }

    // Mends p[0, n). Bytes that need no mending are not copied: `out` is only written from
    // the first change on (`splice`), and the piece itself is returned when there was none.
    QByteArrayView mendText(const unsigned char *p, size_t n, std::string &out)
    {
        out.clear();
        bool modified = false;
        size_t flushed = 0; // once modified: out holds the mended form of p[0, flushed)
        size_t end = n;     // where this piece's text ends (before a cut UTF-8 sequence)
        auto splice = [&](size_t at) {
            if (!modified)
                out.reserve(n + 64);
            out.append(reinterpret_cast<const char *>(p + flushed), at - flushed);
            flushed = at;
            modified = true;
        };
        // A byte of 0x80 or more at p[i]: a well-formed UTF-8 sequence stays; a malformed one
        // becomes U+FFFD (in a document of a single-byte encoding: that encoding's letter); a
        // sequence cut by the piece's end waits for the next piece. Returns the bytes taken.
        auto highByte = [&](size_t i) -> size_t {
            const Utf8Step step = utf8Step(p + i, n - i);
            if (step.kind == Utf8Step::Valid)
                return step.length;
            if (step.kind == Utf8Step::Cut) {
                m_carry.assign(reinterpret_cast<const char *>(p + i), n - i);
                end = i;
                return n - i;
            }
            splice(i);
            const size_t taken = m_singleByte ? 1 : step.length;
            if (m_singleByte)
                appendSingleByte(out, p[i]);
            else
                out += kReplacement;
            flushed = i + taken;
            return taken;
        };

        // Below `wellFormed` high bytes are letters that stay as they are: only "&" and "!"
        // (and the closers of comments and CDATA) need a look there.
        const size_t wellFormed = wellFormedPrefix(p, n);
        size_t i = 0;
        while (i < n) {
            switch (m_state) {
            case State::Text: {
                if (i < wellFormed) {
                    i = skipTo(p, i, wellFormed, '&', '!');
                    if (i == wellFormed)
                        break;
                } else {
                    i = skipPlain(p, i, n, '&', '!');
                }
                if (i == n)
                    break;
                const unsigned char c = p[i];
                if (c >= 0x80) {
                    i += highByte(i);
                } else if (c == '!') {
                    const unsigned char before = i > 0 ? p[i - 1] : m_lastByte;
                    ++i;
                    if (before == '<') {
                        m_state = State::Bang;
                        m_bangMatched = 0;
                        m_bangCdata = false;
                    }
                } else if (const size_t length = standardReferenceLength(p, i, n)) {
                    i += length;
                } else {
                    splice(i);
                    m_state = State::Entity;
                    m_entity.clear();
                    m_numeric = false;
                    flushed = ++i;
                }
                break;
            }
            case State::Entity: {
                splice(i); // the name is held in m_entity, not in the text
                const char c = char(p[i]);
                const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                if (c == ';') {
                    resolveEntity(out);
                    m_state = State::Text;
                    flushed = ++i;
                } else if (c == '#' && !m_numeric && m_entity.empty()) {
                    m_numeric = true;
                    flushed = ++i;
                } else if (alnum && m_entity.size() < kMaxEntityName) {
                    m_entity += c;
                    flushed = ++i;
                } else {
                    // No reference after all: the "&" stands for itself, and this byte is
                    // read again as text.
                    flushBareAmpersand(out);
                    m_state = State::Text;
                }
                break;
            }
            case State::Bang: {
                const char c = char(p[i]);
                static constexpr std::string_view cdata = "[CDATA[";
                if (m_bangMatched == 0 && c == 'D')
                    m_sawDoctype = true;
                if (m_bangMatched == 0 && c == '-') {
                    m_bangMatched = 1;
                    ++i;
                } else if (m_bangMatched == 1 && !m_bangCdata && c == '-') {
                    ++i;
                    m_state = State::Comment;
                    m_run = 0;
                } else if ((m_bangMatched == 0 || m_bangCdata) && m_bangMatched < cdata.size() && c == cdata[m_bangMatched]) {
                    m_bangCdata = true;
                    ++m_bangMatched;
                    ++i;
                    if (m_bangMatched == cdata.size()) {
                        m_state = State::Cdata;
                        m_run = 0;
                    }
                } else {
                    m_state = State::Text; // a declaration: read on as text
                }
                break;
            }
            case State::Comment:
            case State::Cdata: {
                const char closer = m_state == State::Comment ? '-' : ']';
                if (m_run == 0) {
                    if (i < wellFormed) {
                        i = skipTo(p, i, wellFormed, closer, closer);
                        if (i == wellFormed)
                            break;
                    } else {
                        i = skipPlain(p, i, n, closer, closer);
                        if (i == n)
                            break;
                    }
                }
                const unsigned char c = p[i];
                if (c >= 0x80) {
                    m_run = 0;
                    i += highByte(i);
                    break;
                }
                ++i;
                if (c == uchar(closer)) {
                    ++m_run;
                } else {
                    if (c == '>' && m_run >= 2)
                        m_state = State::Text;
                    m_run = 0;
                }
                break;
            }
            }
        }
        if (end > 0)
            m_lastByte = p[end - 1];
        if (!modified)
            return QByteArrayView(reinterpret_cast<const char *>(p), qsizetype(end));
        if (end > flushed)
            out.append(reinterpret_cast<const char *>(p + flushed), end - flushed);
        return QByteArrayView(out.data(), qsizetype(out.size()));
    }

    DocumentEncoding m_encoding = DocumentEncoding::Utf8;
    bool m_singleByte = false;
    std::array<bool, 256> m_special{};
    State m_state = State::Text;
    unsigned char m_lastByte = 0;
    std::string m_entity;
    bool m_numeric = false;
    size_t m_bangMatched = 0;
    bool m_bangCdata = false;
    bool m_sawDoctype = false;
    int m_run = 0;
    std::string m_carry;
    std::string m_joined;
    // UTF-16 state between pieces.
    std::string m_utf16Text;
    bool m_utf16Odd = false;
    unsigned char m_utf16Byte = 0;
    char16_t m_highSurrogate = 0;
    bool m_firstUnit = true;
};

const char *attribute(const XML_Char **attributes, const char *name)
{
    for (const XML_Char **a = attributes; *a; a += 2) {
        if (std::strcmp(a[0], name) == 0)
            return a[1];
    }
    return nullptr;
}

// Appends UTF-8 text to a buffer held to `cap` bytes, cutting only between characters.
void appendCapped(std::string &buffer, const char *text, size_t length, size_t cap, bool &full)
{
    if (full)
        return;
    const size_t room = cap > buffer.size() ? cap - buffer.size() : 0;
    if (length <= room) {
        buffer.append(text, length);
        return;
    }
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    buffer.append(text, cut);
    full = true;
}

// The first `maxChars` characters of a text (code points, not UTF-16 units).
QString leftChars(const QString &text, int maxChars)
{
    qsizetype units = 0;
    int chars = 0;
    while (units < text.size() && chars < maxChars) {
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
        ++chars;
    }
    return text.left(units);
}

} // namespace

struct XmltvReader::Private {
    Private(qint64 nowMs, XmltvLimits limits)
        : limits(limits), windowStartMs(nowMs - kWindowBeforeMs), windowEndMs(nowMs + kWindowAfterMs),
          builder(limits.maxChannels)
    {
    }
    ~Private()
    {
        if (parser)
            XML_ParserFree(parser);
        if (inflating)
            inflateEnd(&zs);
    }

    // Reading state.
    XmltvLimits limits;
    qint64 windowStartMs;
    qint64 windowEndMs;
    EpgGuideStoreBuilder builder;
    bool stopped = false;
    bool finished = false;
    QString error;
    qint64 inputBytes = 0;
    qint64 documentBytes = 0;

    // Framing: plain or gzip.
    enum class Framing { Unknown, Plain, Gzip } framing = Framing::Unknown;
    std::string head; // the first bytes while the framing is not known
    z_stream zs{};
    bool inflating = false;
    bool memberOpen = false; // a gzip member started whose trailer has not come
    int membersEnded = 0;
    bool trailingIgnored = false;
    std::string inflated;

    // Text.
    bool encodingDecided = false;
    std::string prolog;
    XmlTextMender mender;
    std::string xml;
    XML_Parser parser = nullptr;
    qint64 parsedBytes = 0; // handed to the parser
    bool documentEnded = false;

    // Guide state.
    bool inChannel = false;
    std::string channelId;
    bool nameOpen = false;
    bool nameFull = false;
    std::string name;
    bool inProgramme = false;
    std::string programmeChannel;
    bool programmeChannelTooLong = false;
    bool programmeKept = false;
    bool programmeOpenEnded = false; // it has no stop: its end is the next one's start
    std::optional<qint64> startMs;
    std::optional<qint64> stopMs;
    // Per channel, its last programme without a stop, waiting for the start of the channel's
    // next programme to end it; at most one per channel and `maxChannels` in all. Those still
    // waiting when the document ends are dropped.
    struct OpenEnded {
        qint64 startMs = 0;
        std::string title;
        std::string description;
    };
    std::unordered_map<std::string, OpenEnded> openEnded;
    bool listening = false; // the text handler is set
    bool titleOpen = false;
    bool titleFull = false;
    std::string title;
    bool descriptionOpen = false;
    bool descriptionFull = false;
    std::string description;

    void stop(const QString &reason, bool log = true)
    {
        if (stopped)
            return;
        stopped = true;
        error = reason;
        if (log)
            logLine(reason);
    }

    void feedRaw(const char *data, size_t size)
    {
        if (stopped || size == 0)
            return;
        if (inputBytes + qint64(size) > limits.maxDownloadBytes) {
            stop(u"XMLTV: rehber %1 bayttan büyük, okunmadı"_s.arg(limits.maxDownloadBytes));
            return;
        }
        inputBytes += qint64(size);
        if (framing == Framing::Unknown) {
            head.append(data, size);
            if (head.size() < 2)
                return;
            framing = (uchar(head[0]) == 0x1F && uchar(head[1]) == 0x8B) ? Framing::Gzip : Framing::Plain;
            std::string first;
            first.swap(head);
            route(first.data(), first.size());
            return;
        }
        route(data, size);
    }

    void route(const char *data, size_t size)
    {
        if (framing == Framing::Plain)
            toDocument(data, size);
        else
            inflateBytes(data, size);
    }

    void inflateBytes(const char *data, size_t size)
    {
        if (!inflating) {
            // 16 + window bits: a gzip wrapper, checked and read by zlib.
            if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
                stop(u"XML Parse Error: gzip could not start"_s);
                return;
            }
            inflating = true;
        }
        if (trailingIgnored)
            return;
        inflated.resize(kInflatePieceBytes);
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        zs.avail_in = uInt(size);
        while (zs.avail_in > 0 && !stopped) {
            memberOpen = true;
            zs.next_out = reinterpret_cast<Bytef *>(inflated.data());
            zs.avail_out = uInt(inflated.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            const size_t produced = inflated.size() - zs.avail_out;
            if (produced > 0)
                toDocument(inflated.data(), produced);
            if (rc == Z_STREAM_END) {
                memberOpen = false;
                ++membersEnded;
                // Several members in a row are one document (concatenated gzip files).
                inflateReset(&zs);
                continue;
            }
            if (rc == Z_DATA_ERROR && membersEnded > 0 && zs.total_out == 0) {
                // Not another member after a whole one: padding or junk that gzip itself
                // would ignore.
                memberOpen = false;
                trailingIgnored = true;
                return;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                stop(u"XML Parse Error: gzip: %1"_s.arg(QString::fromLatin1(zs.msg ? zs.msg : "bad data")));
                return;
            }
            if (rc == Z_BUF_ERROR && produced == 0)
                break;
        }
    }

    void toDocument(const char *data, size_t size)
    {
        if (stopped)
            return;
        if (documentBytes + qint64(size) > limits.maxDocumentBytes) {
            stop(u"XMLTV: açılan rehber %1 bayttan büyük, okuma durdu"_s.arg(limits.maxDocumentBytes));
            return;
        }
        documentBytes += qint64(size);
        if (!encodingDecided) {
            prolog.append(data, size);
            if (!headIsDecided(prolog))
                return;
            startDocument();
            std::string first;
            first.swap(prolog);
            mendAndParse(first.data(), first.size(), false);
            return;
        }
        mendAndParse(data, size, false);
    }

    void startDocument()
    {
        encodingDecided = true;
        const DocumentEncoding encoding = sniffEncoding(prolog);
        mender.setEncoding(encoding);
        parser = XML_ParserCreate(nullptr);
        // No external entity handler is set, so no external entity or DTD is ever loaded;
        // parameter entities are never parsed; expat's guard against entity amplification
        // stays at its default.
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        // Every document reaches expat as UTF-8 (the mender transcodes), whatever its
        // declaration says; a document naming an encoding we do not know is read as UTF-8.
        XML_SetEncoding(parser, "UTF-8");
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, onStart, onEnd);
    }

    // Texts are asked of expat only inside the elements whose text is kept: reporting every
    // other run of text (the line breaks and indents between elements, categories, credits)
    // is much of expat's work on a guide.
    void listenForText()
    {
        const bool wanted = titleOpen || descriptionOpen || nameOpen;
        if (wanted == listening)
            return;
        listening = wanted;
        XML_SetCharacterDataHandler(parser, wanted ? onText : nullptr);
    }

    void mendAndParse(const char *data, size_t size, bool last)
    {
        parse(mender.mend(data, size, xml), false);
        if (last && !stopped) {
            xml.clear();
            mender.finish(xml);
            parse(QByteArrayView(xml.data(), qsizetype(xml.size())), true);
        }
    }

    void parse(QByteArrayView text, bool last)
    {
        if (stopped)
            return;
        if (XML_Parse(parser, text.data(), int(text.size()), last ? 1 : 0) == XML_STATUS_ERROR) {
            stop(u"XML Parse Error: %1 (line %2, column %3)"_s.arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))))
                     .arg(XML_GetCurrentLineNumber(parser))
                     .arg(XML_GetCurrentColumnNumber(parser)));
            return;
        }
        if (last) {
            documentEnded = true;
            return;
        }
        // Between calls the parser's position is the start of the piece of markup it could not
        // finish; everything after it waits for more input and is scanned again with it.
        parsedBytes += text.size();
        const XML_Index position = XML_GetCurrentByteIndex(parser);
        if (position >= 0 && parsedBytes - qint64(position) > limits.maxTokenBytes) {
            stop(u"XMLTV: rehberde %1 bayttan uzun bir XML öğesi var, okuma durdu (satır %2)"_s.arg(limits.maxTokenBytes)
                     .arg(XML_GetCurrentLineNumber(parser)));
        }
    }

    void end()
    {
        if (stopped)
            return;
        if (framing == Framing::Unknown) {
            framing = Framing::Plain;
            std::string first;
            first.swap(head);
            toDocument(first.data(), first.size());
        }
        if (framing == Framing::Gzip && memberOpen)
            stop(u"XML Parse Error: gzip ends before its trailer"_s);
        if (stopped)
            return;
        if (!encodingDecided)
            startDocument();
        std::string rest;
        rest.swap(prolog);
        mendAndParse(rest.data(), rest.size(), true);
    }

    // expat's handlers.
    static void XMLCALL onStart(void *user, const XML_Char *element, const XML_Char **attributes)
    {
        auto *self = static_cast<Private *>(user);
        switch (element[0]) {
        case 'c':
            if (std::strcmp(element, "channel") == 0) {
                self->inChannel = true;
                const char *id = attribute(attributes, "id");
                const size_t length = id ? std::strlen(id) : 0;
                self->channelId.assign(id && length <= size_t(self->limits.maxIdBytes) ? id : "");
            }
            break;
        case 'd':
            if (std::strcmp(element, "display-name") == 0) {
                if (self->inChannel) {
                    self->nameOpen = true;
                    self->nameFull = false;
                    self->name.clear();
                }
            } else if (std::strcmp(element, "desc") == 0 && self->inProgramme && self->programmeKept) {
                self->descriptionOpen = true;
                self->descriptionFull = false;
                self->description.clear();
            }
            break;
        case 'p':
            if (std::strcmp(element, "programme") == 0)
                self->startProgramme(attributes);
            break;
        case 't':
            if (std::strcmp(element, "title") == 0 && self->inProgramme && self->programmeKept) {
                self->titleOpen = true;
                self->titleFull = false;
                self->title.clear();
            }
            break;
        default:
            break;
        }
        self->listenForText();
    }

    static void XMLCALL onEnd(void *user, const XML_Char *element)
    {
        auto *self = static_cast<Private *>(user);
        switch (element[0]) {
        case 'c':
            if (std::strcmp(element, "channel") == 0) {
                self->inChannel = false;
                self->channelId.clear();
            }
            break;
        case 'd':
            if (std::strcmp(element, "display-name") == 0)
                self->endDisplayName();
            else if (std::strcmp(element, "desc") == 0)
                self->descriptionOpen = false;
            break;
        case 'p':
            if (std::strcmp(element, "programme") == 0)
                self->endProgramme();
            break;
        case 't':
            if (std::strcmp(element, "title") == 0)
                self->titleOpen = false;
            break;
        default:
            break;
        }
        self->listenForText();
    }

    static void XMLCALL onText(void *user, const XML_Char *text, int length)
    {
        auto *self = static_cast<Private *>(user);
        if (self->titleOpen)
            appendCapped(self->title, text, size_t(length), size_t(self->limits.maxTitleBytes), self->titleFull);
        if (self->descriptionOpen)
            appendCapped(self->description, text, size_t(length), size_t(self->limits.maxDescriptionBytes),
                         self->descriptionFull);
        if (self->nameOpen) {
            // Room for the longest name in the widest characters, and for the spaces the
            // trimming takes off again.
            const size_t cap = size_t(self->limits.maxDisplayNameChars) * 4 + 256;
            appendCapped(self->name, text, size_t(length), cap, self->nameFull);
        }
    }

    void startProgramme(const XML_Char **attributes)
    {
        inProgramme = true;
        // One pass over the attributes for the three that matter (the first of each name).
        const char *channel = nullptr;
        const char *start = nullptr;
        const char *stop = nullptr;
        for (const XML_Char **a = attributes; *a; a += 2) {
            const char *name = a[0];
            if (!channel && name[0] == 'c' && std::strcmp(name, "channel") == 0)
                channel = a[1];
            else if (!start && name[0] == 's' && std::strcmp(name, "start") == 0)
                start = a[1];
            else if (!stop && name[0] == 's' && std::strcmp(name, "stop") == 0)
                stop = a[1];
        }
        const size_t length = channel ? std::strlen(channel) : 0;
        programmeChannelTooLong = length > size_t(limits.maxIdBytes);
        programmeChannel.assign(channel && !programmeChannelTooLong ? std::string_view(channel, length) : std::string_view());
        startMs = XmltvDate::parse(start ? std::string_view(start) : std::string_view());
        // The format makes the stop optional (an empty one says as little).
        programmeOpenEnded = !stop || !*stop;
        stopMs = programmeOpenEnded ? std::nullopt : XmltvDate::parse(stop);
        if (startMs && !programmeChannel.empty() && !openEnded.empty())
            endOpenEnded(*startMs);
        // Whether it will be kept is known from its attributes: the texts of a programme
        // outside the window (about half of a week's guide) are not even collected. One
        // without a stop is kept waiting for its end, unless it starts after the window.
        const bool inWindow = startMs && !programmeChannel.empty() && *startMs <= windowEndMs;
        if (programmeOpenEnded)
            programmeKept =
                inWindow && (openEnded.size() < size_t(limits.maxChannels) || openEnded.contains(programmeChannel));
        else
            programmeKept = inWindow && stopMs && *stopMs >= windowStartMs;
        titleOpen = descriptionOpen = false;
        title.clear();
        description.clear();
    }

    void endProgramme()
    {
        if (!inProgramme)
            return;
        if (programmeKept && programmeOpenEnded) {
            OpenEnded &waiting = openEnded[programmeChannel];
            waiting.startMs = *startMs;
            waiting.title.swap(title);
            waiting.description.swap(description);
        } else if (programmeKept) {
            builder.addProgramme(programmeChannel, *startMs, *stopMs,
                                 title.empty() ? kUnknownTitle : std::string_view(title), description);
        }
        inProgramme = false;
        programmeKept = false;
        programmeOpenEnded = false;
        titleOpen = descriptionOpen = false;
        title.clear();
        description.clear();
        programmeChannel.clear();
        startMs.reset();
        stopMs.reset();
    }

    // A programme of the current programme's channel starts at `nextStartMs`: the channel's
    // programme without a stop ends there. When the next one starts no later, the waiting
    // one's end cannot be told and it is dropped.
    void endOpenEnded(qint64 nextStartMs)
    {
        const auto waiting = openEnded.find(programmeChannel);
        if (waiting == openEnded.end())
            return;
        const OpenEnded &programme = waiting->second;
        if (nextStartMs > programme.startMs && nextStartMs >= windowStartMs) {
            builder.addProgramme(programmeChannel, programme.startMs, nextStartMs,
                                 programme.title.empty() ? kUnknownTitle : std::string_view(programme.title),
                                 programme.description);
        }
        openEnded.erase(waiting);
    }

    void endDisplayName()
    {
        if (!nameOpen)
            return;
        nameOpen = false;
        if (channelId.empty())
            return;
        const QString trimmed = UnicodeText::fromUtf8(name).trimmed();
        const QString text = leftChars(trimmed, limits.maxDisplayNameChars).trimmed();
        if (!text.isEmpty())
            builder.addDisplayName(channelId, text, limits.maxNamesPerChannel, limits.maxNamedChannels);
    }
};

XmltvReader::XmltvReader(qint64 nowMs, XmltvLimits limits) : d(std::make_unique<Private>(nowMs, limits)) {}

XmltvReader::~XmltvReader() = default;

bool XmltvReader::feed(QByteArrayView bytes)
{
    if (d->finished)
        return false;
    d->feedRaw(bytes.data(), size_t(bytes.size()));
    return !d->stopped;
}

bool XmltvReader::stopped() const
{
    return d->stopped;
}

void XmltvReader::abort(const QString &reason)
{
    d->stop(reason, false); // the caller has said why in its own words
}

EpgParseResult XmltvReader::finish()
{
    EpgParseResult result;
    if (d->finished)
        return result;
    d->end();
    d->finished = true;
    result.guide = d->builder.build();
    result.complete = !d->stopped && d->documentEnded;
    result.error = d->error;
    result.inputBytes = d->inputBytes;
    result.documentBytes = d->documentBytes;
    result.refusedProgrammes = d->builder.refusedProgrammes();
    return result;
}

EpgParseResult XmltvReader::readFile(const QString &path, qint64 nowMs, XmltvLimits limits)
{
    XmltvReader reader(nowMs, limits);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(u"XMLTV: dosya açılamadı: "_s + file.errorString());
        reader.abort(file.errorString());
        return reader.finish();
    }
    QByteArray piece(kReadPieceBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0) {
            logLine(u"XMLTV: dosya okunamadı: "_s + file.errorString());
            reader.abort(file.errorString());
            break;
        }
        if (got == 0 || !reader.feed(QByteArrayView(piece.constData(), got)))
            break;
    }
    return reader.finish();
}

EpgParseResult XmltvReader::readBytes(QByteArrayView bytes, qint64 nowMs, XmltvLimits limits)
{
    XmltvReader reader(nowMs, limits);
    for (qsizetype at = 0; at < bytes.size() && !reader.stopped(); at += kReadPieceBytes)
        reader.feed(bytes.sliced(at, std::min(kReadPieceBytes, bytes.size() - at)));
    return reader.finish();
}
