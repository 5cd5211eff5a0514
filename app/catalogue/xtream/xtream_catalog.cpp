#include "catalogue/xtream/xtream_catalog.h"

#include "catalogue/categories/category_names.h"
#include "platform/format_error.h"
#include "platform/huge_page_arena.h"
#include "platform/json.h"
#include "platform/json_internal.h"
#include "platform/net/url_encoding.h"
#include "platform/unicode_text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <sched.h>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

namespace od = simdjson::ondemand;

constexpr qsizetype kMaxListBytes = 1LL << 30;
constexpr int kMaxDepth = 512;
// Long lists are walked in windows of about this size (see walkWindows).
constexpr qsizetype kWindowBytes = 1024 * 1024;
// Below this many bytes of lists, starting threads and handing batches between them costs
// more than it saves (xtream_bench's decode_small figures): everything runs on the calling
// thread.
constexpr qsizetype kThreadsFromBytes = 256 * 1024;

// Reading runs in two stages, as the snapshot reader does. One thread walks a list with
// simdjson's On Demand API, a window of about a megabyte at a time, and records each
// element's members as views of the body: texts as they stand between their quotes, escapes
// and all, numbers as their tokens. Builder threads turn batches of those records into
// items, decoding each text once, escapes and UTF-8 together, straight into the item's own
// storage. Building is most of the work.

// One member value as the walk saw it.
struct RawValue {
    enum Kind : uint8_t { absent, text, number };
    const char *data = nullptr;
    uint32_t size = 0;
    Kind kind = absent;
    bool escaped = false; // a text that holds a backslash escape (already checked)

    bool present() const { return kind != absent; }
    std::string_view view() const { return {data, size}; }
};

// The members of one list element that any of the three lists uses.
struct RawElement {
    RawValue name, id, icon, categoryId, epgChannelId, extension, rating, plot, cast, director, genre, releaseDate,
        added, num, tvArchive, tvArchiveDuration;
    bool isObject = true; // false: an element that was no object (skipped and counted)
};

enum class ListKind { live, movie, series };

// A list that failed to walk: FormatError with the codec's reason and offset.
[[noreturn]] void fail(QByteArrayView text)
{
    Json::Internal::checkText(text, kMaxDepth, nullptr);
    throw FormatError(u"Invalid JSON text"_s);
}

// simdjson refuses "\u" escapes of lone surrogates, which the codec reads as U+FFFD: a list
// with one in a key simdjson unescapes is repaired and walked again. Values are decoded here.
struct LoneSurrogates {};

// A list walked in windows met something a window cannot read: the list is walked again
// whole, which reads it or reports the error as it stands.
struct WindowFailed {};

bool isJsonBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The code unit of a "\u" escape's four hex digits at `p` (within `end`), or -1.
int hexUnit(const char *p, const char *end)
{
    if (end - p < 4)
        return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = UnicodeText::hexDigitValue(p[i]);
        if (d < 0)
            return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

// Eight bytes at `p` as one word: texts are checked a word at a time.
uint64_t wordAt(const char *p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The bytes of `word` that are `c`, as their high bits; exact up to the first one.
uint64_t bytesEqual(uint64_t word, uint64_t c)
{
    const uint64_t x = word ^ (c * 0x0101010101010101ULL);
    return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

// Whether the escapes of a string's text, from its first backslash on, are ones simdjson
// unescapes or refuses only as lone surrogates: a backslash before one of "\"\\/bfnrt" or
// before "u" and four hex digits. (Texts are short: a plain loop, not a call per escape.)
bool validEscapes(const char *p, const char *end)
{
    while (p < end) {
        if (end - p >= 8 && bytesEqual(wordAt(p), '\\') == 0) {
            p += 8;
            continue;
        }
        if (*p != '\\') {
            ++p;
            continue;
        }
        if (end - p < 2)
            return false;
        switch (p[1]) {
        case 'u':
            if (hexUnit(p + 2, end) < 0)
                return false;
            p += 6;
            break;
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            p += 2;
            break;
        default:
            return false;
        }
    }
    return true;
}

char16_t escapedCharacter(char c)
{
    switch (c) {
    case 'b':
        return u'\b';
    case 'f':
        return u'\f';
    case 'n':
        return u'\n';
    case 'r':
        return u'\r';
    case 't':
        return u'\t';
    default:
        return char16_t(c); // '"', '\\' and '/'
    }
}

// The run of ASCII characters other than "\\" that `p` starts with, widened to UTF-16 at
// `out`, which has room for one unit per byte up to `end`; returns its length. Sixteen
// characters at a time where SSE2 is there: most texts are plain ASCII (addresses, ids).
size_t copyPlainRun(const char *p, const char *end, char16_t *out)
{
    size_t n = 0;
#ifdef __SSE2__
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i zero = _mm_setzero_si128();
    while (end - (p + n) >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n));
        // The top bit marks bytes of multi-byte sequences; a backslash starts an escape.
        const int stops = _mm_movemask_epi8(_mm_or_si128(chunk, _mm_cmpeq_epi8(chunk, backslash)));
        // All sixteen are widened (the room is there); only those before a stop count.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + n), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + n + 8), _mm_unpackhi_epi8(chunk, zero));
        if (stops != 0)
            return n + size_t(__builtin_ctz(unsigned(stops)));
        n += 16;
    }
#endif
    while (p + n < end && static_cast<unsigned char>(p[n]) < 0x80 && p[n] != '\\') {
        out[n] = char16_t(p[n]);
        ++n;
    }
    return n;
}

// A string's text as it stands in the body (UTF-8 with JSON escapes) decoded into UTF-16 at
// `out`, which has room for one unit per byte; returns the end of what was written. Read as
// the codec reads it: "\u" escapes of surrogates that form no pair become U+FFFD. The body
// is valid UTF-8 and the escapes were checked by the walk; anything else (not met) becomes
// U+FFFD rather than reading past the text.
char16_t *decodeJsonText(const char *p, const char *end, char16_t *out)
{
    while (p < end) {
        const size_t plain = copyPlainRun(p, end, out);
        p += plain;
        out += plain;
        if (p == end)
            break;
        // copyPlainRun stops only before a byte of a multi-byte sequence or a backslash.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length == 1 || end - p < length) {
                *out++ = 0xFFFD;
                ++p;
                continue;
            }
            char32_t code = c & (0x3F >> (length - 1));
            for (int i = 1; i < length; ++i)
                code = (code << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
            p += length;
            if (code >= 0x10000) {
                *out++ = char16_t(0xD7C0 + (code >> 10));
                *out++ = char16_t(0xDC00 | (code & 0x3FF));
            } else {
                *out++ = char16_t(code);
            }
            continue;
        }
        if (end - p < 2) {
            *out++ = 0xFFFD;
            break;
        }
        if (p[1] != 'u') {
            *out++ = escapedCharacter(p[1]);
            p += 2;
            continue;
        }
        const int unit = hexUnit(p + 2, end);
        if (unit < 0) {
            *out++ = 0xFFFD;
            p += 2;
            continue;
        }
        p += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate pairs only with a low one escaped right after it.
            const int low = end - p >= 6 && p[0] == '\\' && p[1] == 'u' ? hexUnit(p + 2, end) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                *out++ = char16_t(unit);
                *out++ = char16_t(low);
                p += 6;
            } else {
                *out++ = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            *out++ = 0xFFFD;
        } else {
            *out++ = char16_t(unit);
        }
    }
    return out;
}

// The same text decoded into UTF-8 (for lookups by UTF-8), appended to `out`.
void appendJsonTextUtf8(std::string_view raw, std::string &out)
{
    std::u16string units(raw.size(), u'\0');
    units.resize(size_t(decodeJsonText(raw.data(), raw.data() + raw.size(), units.data()) - units.data()));
    const QByteArray utf8 = QStringView(units.data(), qsizetype(units.size())).toUtf8();
    out.append(utf8.constData(), size_t(utf8.size()));
}

class Walker {
public:
    // `windowed`: the walk reads windows of `text`, and anything it cannot read throws
    // WindowFailed.
    Walker(QByteArrayView text, ListKind kind, bool windowed = false)
        : m_text(text), m_kind(kind), m_windowed(windowed)
    {
    }

    // A result's value in place; fails as get() does.
    template <typename Result>
    auto &at(Result &result)
    {
        check(result.error());
        return result.value_unsafe();
    }

    template <typename T>
    T get(simdjson::simdjson_result<T> &&result)
    {
        T out{};
        check(std::move(result).get(out));
        return out;
    }

    void check(simdjson::error_code error)
    {
        if (error) {
            if (error == simdjson::STRING_ERROR && !m_windowed)
                throw LoneSurrogates{};
            failed();
        }
    }

    [[noreturn]] void failed()
    {
        if (m_windowed)
            throw WindowFailed{};
        fail(m_text);
    }

    // A value as text or number; null reads as absent; booleans, lists and maps are counted
    // as mistyped and read as absent.
    RawValue value(od::value &v)
    {
        switch (get(v.type())) {
        case od::json_type::string: {
            // The token runs from the opening quote to the next structural character: the
            // text, its closing quote and any blanks.
            std::string_view token = v.raw_json_token();
            // Taken as a string, as get_string() would, without unescaping it: the walk
            // then checks what follows the value.
            get(v.get_raw_json_string());
            while (!token.empty() && isJsonBlank(token.back()))
                token.remove_suffix(1);
            if (token.size() < 2 || token.back() != '"')
                failed();
            const char *const begin = token.data() + 1;
            const char *const end = token.data() + token.size() - 1;
            const void *escape = std::memchr(begin, '\\', size_t(end - begin));
            // A malformed escape fails the list, as simdjson's unescaping does.
            if (escape && !validEscapes(static_cast<const char *>(escape), end))
                failed();
            return {begin, uint32_t(end - begin), RawValue::text, escape != nullptr};
        }
        case od::json_type::number: {
            std::string_view token = v.raw_json_token();
            while (!token.empty() && isJsonBlank(token.back()))
                token.remove_suffix(1);
            if (!Json::Internal::isNumberToken(token))
                failed();
            return {token.data(), uint32_t(token.size()), RawValue::number, false};
        }
        case od::json_type::null:
            if (!get(v.is_null()))
                failed();
            return {};
        default:
            ++mistyped;
            return {};
        }
    }

    // A key against a member name: a comparison of known length the compiler does inline.
    template <size_t N>
    static bool is(std::string_view key, const char (&name)[N])
    {
        return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
    }

    void member(std::string_view key, od::value &v, RawElement &e)
    {
        const ListKind kind = m_kind;
        // Keys by length first: each element has a dozen or more members and lists run to
        // six figures.
        switch (key.size()) {
        case 3:
            if (is(key, "num") && kind == ListKind::live)
                e.num = value(v);
            return;
        case 4:
            if (is(key, "name"))
                e.name = value(v);
            else if (is(key, "plot") && kind == ListKind::series)
                e.plot = value(v);
            else if (is(key, "cast") && kind == ListKind::series)
                e.cast = value(v);
            return;
        case 5:
            if (is(key, "added"))
                e.added = value(v);
            else if (is(key, "cover") && kind == ListKind::series)
                e.icon = value(v);
            else if (is(key, "genre") && kind == ListKind::series)
                e.genre = value(v);
            return;
        case 6:
            if (is(key, "rating") && kind != ListKind::live)
                e.rating = value(v);
            return;
        case 8:
            if (is(key, "director") && kind == ListKind::series)
                e.director = value(v);
            return;
        case 9:
            if (kind == ListKind::series ? is(key, "series_id") : is(key, "stream_id"))
                e.id = value(v);
            return;
        case 10:
            if (is(key, "tv_archive") && kind == ListKind::live)
                e.tvArchive = value(v);
            return;
        case 11:
            if (is(key, "stream_icon") && kind != ListKind::series)
                e.icon = value(v);
            else if (is(key, "category_id"))
                e.categoryId = value(v);
            else if (is(key, "releaseDate") && kind == ListKind::series)
                e.releaseDate = value(v);
            return;
        case 14:
            if (is(key, "epg_channel_id") && kind == ListKind::live)
                e.epgChannelId = value(v);
            return;
        case 19:
            if (is(key, "container_extension") && kind == ListKind::movie)
                e.extension = value(v);
            else if (is(key, "tv_archive_duration") && kind == ListKind::live)
                e.tvArchiveDuration = value(v);
            return;
        default:
            return;
        }
    }

    qsizetype mistyped = 0;

private:
    QByteArrayView m_text;
    ListKind m_kind;
    bool m_windowed;
};

// ---- Building ----

// ASCII text appended as UTF-16 (a widening copy: std::u16string's append of a char range
// builds a temporary string first).
void appendAscii(std::string_view text, std::u16string &out)
{
    const size_t at = out.size();
    out.resize(at + text.size());
    char16_t *const to = out.data() + at;
    for (size_t i = 0; i < text.size(); ++i)
        to[i] = static_cast<unsigned char>(text[i]);
}

bool isAsciiAlnum(std::string_view text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// A number token in its canonical decimal form: its text is the token itself.
bool isPlainInteger(std::string_view token)
{
    const size_t sign = !token.empty() && token.front() == '-' ? 1 : 0;
    if (token.size() <= sign || token.size() - sign > 18)
        return false;
    for (size_t i = sign; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9')
            return false;
    }
    return !(sign && token == "-0");
}

// The text of a number as the JSON codec writes it back: integers in decimal, doubles in the
// codec's shortest form.
QString numberText(std::string_view token)
{
    const QCborValue n = Json::Internal::numberValue(token);
    return n.isInteger() ? QString::number(n.toInteger()) : Json::textOf(n).value_or(QString());
}

std::optional<qint64> parseIntegerText(const QString &text)
{
    bool ok = false;
    const qint64 value = UnicodeText::trimmed(text).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

struct CategoryEntry {
    QString id;
    QString group;
};

// A category map looked up by the UTF-8 of its ids, with each id and trimmed name kept once.
// Every item looks its category up, so the table is open-addressed.
class CategoryTable {
public:
    explicit CategoryTable(const XtreamCategoryMap &map)
    {
        m_entries.reserve(size_t(map.size()));
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            m_entries.push_back({it.key().toUtf8(), {it.key(), UnicodeText::trimmed(it.value())}});
        size_t capacity = 16;
        while (capacity < m_entries.size() * 2)
            capacity *= 2;
        m_slots.assign(capacity, nullptr);
        m_mask = capacity - 1;
        for (const auto &entry : m_entries) {
            size_t at = hash(keyOf(entry)) & m_mask;
            while (m_slots[at])
                at = (at + 1) & m_mask;
            m_slots[at] = &entry;
        }
    }

    const CategoryEntry *find(std::string_view utf8) const
    {
        for (size_t at = hash(utf8) & m_mask;; at = (at + 1) & m_mask) {
            const Entry *entry = m_slots[at];
            if (!entry)
                return nullptr;
            if (keyOf(*entry) == utf8)
                return &entry->second;
        }
    }

private:
    using Entry = std::pair<QByteArray, CategoryEntry>;

    static std::string_view keyOf(const Entry &entry)
    {
        return std::string_view(entry.first.constData(), size_t(entry.first.size()));
    }

    static size_t hash(std::string_view text) { return qHash(QByteArrayView(text.data(), qsizetype(text.size()))); }

    std::vector<Entry> m_entries; // never reallocated once the slots point into it
    std::vector<const Entry *> m_slots;
    size_t m_mask = 0;
};

// What the builders of one list share (read only).
struct ListContext {
    ListKind kind;
    const CategoryTable *categories;
    QString fallbackGroup;
    QString fallbackName;
    std::u16string urlBase; // baseUrl + "/live/" or "/movie/" + user + "/" + password + "/"
    qsizetype windowBytes;  // lists longer than this are walked in windows of about this size
};

// The output of one batch.
struct BatchOut {
    std::vector<M3UChannel> channels;
    std::vector<TVSeries> series;
    std::vector<XtreamArchiveEntry> archive;
    qsizetype skipped = 0;
};

// Per builder thread: buffers for the texts an item copies into its own block and the short
// texts that repeat across a list (ratings, genres) kept once.
class Scratch {
public:
    // The UTF-16 of a text value in `buffer`; valid until the next use of that buffer.
    QStringView view(const RawValue &v, std::u16string &buffer)
    {
        buffer.clear();
        append(v, buffer);
        return QStringView(buffer.data(), qsizetype(buffer.size()));
    }

    void append(const RawValue &v, std::u16string &buffer)
    {
        if (!v.present() || v.size == 0)
            return;
        const std::string_view text = v.view();
        if (v.kind == RawValue::number) {
            if (isPlainInteger(text)) {
                appendAscii(text, buffer);
            } else {
                const QString n = numberText(text);
                buffer.append(reinterpret_cast<const char16_t *>(n.utf16()), size_t(n.size()));
            }
            return;
        }
        // Decoded into the spare units and appended: growing the string would first fill
        // the room with zeros.
        char16_t *const begin = units(text.size());
        const char16_t *const end = decodeJsonText(text.data(), text.data() + text.size(), begin);
        buffer.append(begin, size_t(end - begin));
    }

    std::optional<QString> text(const RawValue &v)
    {
        if (!v.present())
            return std::nullopt;
        return view(v, m_text).toString();
    }

    // The UTF-8 of a value as simdjson would hand it: an escaped text decoded into `m_utf8`
    // (valid until the next call), anything else as it stands.
    std::string_view utf8(const RawValue &v)
    {
        if (!v.escaped)
            return v.view();
        m_utf8.clear();
        appendJsonTextUtf8(v.view(), m_utf8);
        return m_utf8;
    }

    // A text that repeats across a list, shared by the items that hold it.
    std::optional<QString> common(const RawValue &v)
    {
        if (!v.present())
            return std::nullopt;
        // Kinds are kept apart: the number 7.50 reads "7.5", the text "7.50" stays. Texts are
        // keyed as they stand in the body: one with escapes never equals one without.
        CommonTexts &common = v.kind == RawValue::number ? m_commonNumbers : m_commonTexts;
        const auto found = common.find(v.view());
        if (found != common.end())
            return found->second;
        std::optional<QString> t = text(v);
        if (common.size() < kMaxCommon)
            common.emplace(std::string(v.view()), *t);
        return t;
    }

    // An integer taken as it is, else its text parsed as an integer.
    std::optional<qint64> integer(const RawValue &v)
    {
        if (!v.present())
            return std::nullopt;
        const std::string_view t = utf8(v);
        if (isPlainInteger(t)) {
            qint64 value = 0;
            for (const char c : t.substr(t.front() == '-' ? 1 : 0))
                value = value * 10 + (c - '0');
            return t.front() == '-' ? -value : value;
        }
        if (v.kind == RawValue::number) {
            const QCborValue n = Json::Internal::numberValue(t);
            if (n.isInteger())
                return n.toInteger();
        }
        return parseIntegerText(*text(v));
    }

    std::u16string name, url, logo, tvgId, id, streamId, categoryId, rating, plot, cast, director;

private:
    // Room for `count` units, valid until the next call.
    char16_t *units(size_t count)
    {
        if (count > m_unitCapacity) {
            m_unitCapacity = std::max(count, 2 * m_unitCapacity);
            m_units.reset(new char16_t[m_unitCapacity]);
        }
        return m_units.get();
    }

    std::unique_ptr<char16_t[]> m_units;
    size_t m_unitCapacity = 0;
    std::u16string m_text; // text()'s
    static constexpr size_t kMaxCommon = 4096;
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    using CommonTexts = std::unordered_map<std::string, QString, TextHash, std::equal_to<>>;
    CommonTexts m_commonTexts;
    CommonTexts m_commonNumbers;
    std::string m_utf8;
};

// The path segment of a stream address: stream ids and extensions may hold blanks, "/" or
// "#" (plain ids and extensions need no encoding).
void appendSegment(const RawValue &v, Scratch &scratch, std::u16string &out)
{
    if (v.kind == RawValue::text) {
        const std::string_view text = scratch.utf8(v);
        if (isAsciiAlnum(text)) {
            appendAscii(text, out);
            return;
        }
    }
    if (v.kind == RawValue::number && isPlainInteger(v.view()) && v.view().front() != '-') {
        appendAscii(v.view(), out);
        return;
    }
    const QString encoded = urlEncode(scratch.text(v).value_or(QString()), UrlEncoding::PathSegment);
    out.append(reinterpret_cast<const char16_t *>(encoded.utf16()), size_t(encoded.size()));
}

const CategoryEntry *categoryOf(const ListContext &context, const RawValue &categoryId, Scratch &scratch)
{
    if (!categoryId.present())
        return nullptr;
    if (categoryId.kind == RawValue::text || isPlainInteger(categoryId.view()))
        return context.categories->find(scratch.utf8(categoryId));
    const QByteArray utf8 = scratch.text(categoryId)->toUtf8();
    return context.categories->find(std::string_view(utf8.constData(), size_t(utf8.size())));
}

bool isBlank(const RawValue &v, Scratch &scratch)
{
    if (v.kind == RawValue::number)
        return false;
    // A printable ASCII character first (not an escape): certainly not blank.
    if (v.size > 0 && static_cast<unsigned char>(v.data[0]) > 0x20 && static_cast<unsigned char>(v.data[0]) < 0x7F
        && v.data[0] != '\\')
        return false;
    return UnicodeText::trimmedView(*scratch.text(v)).isEmpty();
}

int archiveDays(const RawElement &e, Scratch &scratch)
{
    bool on = false;
    if (e.tvArchive.kind == RawValue::number) {
        const QCborValue n = Json::Internal::numberValue(e.tvArchive.view());
        on = n.isInteger() ? n.toInteger() == 1 : scratch.text(e.tvArchive) == u"1"_s;
    } else if (e.tvArchive.kind == RawValue::text) {
        on = scratch.utf8(e.tvArchive) == "1";
    }
    if (!on)
        return 0;
    const qint64 days = scratch.integer(e.tvArchiveDuration).value_or(0);
    return days <= 0 ? 1 : int(std::min<qint64>(days, 3650));
}

void buildStream(const ListContext &context, const RawElement &e, Scratch &scratch, BatchOut &out)
{
    // A stream without an id has no address to play.
    if (!e.id.present() || isBlank(e.id, scratch)) {
        ++out.skipped;
        return;
    }
    const bool live = context.kind == ListKind::live;
    std::u16string &url = scratch.url;
    url.assign(context.urlBase);
    appendSegment(e.id, scratch, url);
    if (live) {
        url.append(u".ts");
    } else {
        url.push_back(u'.');
        if (e.extension.present() && !(e.extension.kind == RawValue::text && e.extension.size == 0))
            appendSegment(e.extension, scratch, url);
        else
            url.append(u"mp4");
    }
    M3UChannel::EntryTexts texts{e.name.present() ? scratch.view(e.name, scratch.name) : QStringView(context.fallbackName),
                                 QStringView(url.data(), qsizetype(url.size())), scratch.view(e.icon, scratch.logo),
                                 std::nullopt};
    if (live && e.epgChannelId.present()) {
        const QStringView tvg = UnicodeText::trimmedView(scratch.view(e.epgChannelId, scratch.tvgId));
        if (!tvg.isEmpty() && tvg != u"null")
            texts.tvgId = tvg;
    }
    const CategoryEntry *category = categoryOf(context, e.categoryId, scratch);
    M3UChannel::DetailTexts details;
    details.streamId = scratch.view(e.id, scratch.streamId);
    if (category)
        details.categoryId = QStringView(category->id);
    else if (e.categoryId.present())
        details.categoryId = scratch.view(e.categoryId, scratch.categoryId);
    if (!live && e.rating.present())
        details.rating = scratch.view(e.rating, scratch.rating);
    details.dateAdded = scratch.integer(e.added);
    const M3UChannel &channel = out.channels.emplace_back(
        texts, category ? category->group : context.fallbackGroup, live ? StreamType::live : StreamType::movie,
        live ? scratch.integer(e.num) : std::nullopt, details);
    if (live)
        out.archive.push_back({*channel.streamId(), archiveDays(e, scratch)});
}

void buildSeries(const ListContext &context, const RawElement &e, Scratch &scratch, BatchOut &out)
{
    const CategoryEntry *category = categoryOf(context, e.categoryId, scratch);
    // The series' own texts share one allocation, as an item's do.
    struct Text {
        const RawValue &raw;
        std::u16string &buffer;
        std::optional<QString> value = std::nullopt;
        QStringView view = {};
    };
    const RawValue absent;
    Text texts[] = {{e.name, scratch.name},   {e.icon, scratch.logo},
                    {e.id, scratch.id},       {category ? absent : e.categoryId, scratch.categoryId},
                    {e.plot, scratch.plot},   {e.cast, scratch.cast},
                    {e.director, scratch.director}};
    qsizetype total = 0;
    for (Text &text : texts) {
        if (text.raw.present()) {
            text.view = scratch.view(text.raw, text.buffer);
            total += text.view.size() + 1;
        }
    }
    if (total > 0) {
        QString block(total, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(block.data());
        for (Text &text : texts) {
            if (!text.raw.present())
                continue;
            out = std::copy(text.view.utf16(), text.view.utf16() + text.view.size(), out);
            *out = 0;
            text.value = UnicodeText::sharedSlice(block, out - text.view.size(), text.view.size());
            ++out;
        }
    }
    TVSeries::Fields f;
    f.name = texts[0].value ? *texts[0].value : context.fallbackName;
    f.logo = texts[1].value.value_or(QString());
    f.group = category ? category->group : context.fallbackGroup;
    f.seriesId = texts[2].value;
    f.categoryId = category ? std::optional<QString>(category->id) : texts[3].value;
    f.plot = texts[4].value;
    f.cast = texts[5].value;
    f.director = texts[6].value;
    f.rating = scratch.common(e.rating);
    f.genre = scratch.common(e.genre);
    f.releaseDate = scratch.common(e.releaseDate);
    f.dateAdded = scratch.integer(e.added);
    out.series.emplace_back(std::move(f));
}

void buildBatch(const ListContext &context, const std::vector<RawElement> &raw, Scratch &scratch, BatchOut &out)
{

    if (context.kind == ListKind::series)
        out.series.reserve(raw.size());
    else
        out.channels.reserve(raw.size());
    for (const RawElement &e : raw) {
        if (!e.isObject)
            ++out.skipped;
        else if (context.kind == ListKind::series)
            buildSeries(context, e, scratch, out);
        else
            buildStream(context, e, scratch, out);
    }
}

// The cores this process may run on (its affinity), at least one.
unsigned usableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// Builds batches of records on worker threads and hands back their outputs in the order the
// records came. With no workers, each batch is built as it fills.
class BatchBuilder {
public:
    // Without workers, every batch is built into `sink` as it fills. The first batch makes
    // room for `listBytes` worth of records at most: a short list (a small panel, a
    // fuzzer's input) does not pay for a whole batch of records it never fills.
    BatchBuilder(const ListContext &context, unsigned workers, BatchOut *sink, qsizetype listBytes)
        : m_context(context), m_sink(sink)
    {
        for (unsigned i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
        startBatch(std::clamp<size_t>(size_t(std::max<qsizetype>(listBytes, 0)) / kLeastRecordBytes, 16, kBatchItems));
    }

    ~BatchBuilder() { stop(); }

    RawElement &next()
    {
        if (m_current->raw.size() == kBatchItems) {
            submit();
            if (!m_workers.empty() || !m_sink)
                startBatch();
        }
        return m_current->raw.emplace_back();
    }

    std::vector<BatchOut> finish()
    {
        submit();
        stop();
        if (m_error)
            std::rethrow_exception(m_error);
        std::vector<BatchOut> outs;
        outs.reserve(m_batches.size());
        for (const auto &batch : m_batches)
            outs.push_back(std::move(batch->out));
        return outs;
    }

private:
    static constexpr size_t kBatchItems = 2048;
    // Fewer bytes than a record of a real list takes ({"stream_id":1,"name":"A"}, about 30):
    // the first batch's room is rarely too small.
    static constexpr size_t kLeastRecordBytes = 24;

    struct Batch {
        std::vector<RawElement> raw;
        BatchOut out;
    };

    void startBatch(size_t items = kBatchItems)
    {
        m_batches.push_back(std::make_unique<Batch>());
        m_current = m_batches.back().get();
        m_current->raw.reserve(items);
    }

    void build(Batch &batch, Scratch &scratch, BatchOut &out)
    {
        buildBatch(m_context, batch.raw, scratch, out);
        if (&out == &batch.out)
            batch.raw = {};
    }

    void submit()
    {
        if (m_workers.empty()) {
            build(*m_current, m_inlineScratch, m_sink ? *m_sink : m_current->out);
            if (m_sink)
                m_current->raw.clear(); // the same records buffer serves the next batch
            return;
        }
        std::unique_lock lock(m_mutex);
        // Bound the records in flight: the walk waits while the builders catch up.
        m_roomFor.wait(lock, [this] { return m_queue.size() < 4 * m_workers.size() || m_stopping; });
        m_queue.push_back(m_current);
        m_ready.notify_one();
    }

    void work()
    {
        Scratch scratch;
        for (;;) {
            Batch *batch = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
                if (m_queue.empty())
                    return;
                batch = m_queue.front();
                m_queue.pop_front();
                m_roomFor.notify_one();
            }
            try {
                build(*batch, scratch, batch->out);
            } catch (...) {
                std::lock_guard lock(m_mutex);
                if (!m_error)
                    m_error = std::current_exception();
            }
        }
    }

    // Lets the builders finish what is queued, then joins them.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        m_roomFor.notify_all();
        for (std::thread &worker : m_workers)
            worker.join();
        m_workers.clear();
    }

    const ListContext &m_context;
    BatchOut *m_sink;
    std::vector<std::unique_ptr<Batch>> m_batches;
    Batch *m_current = nullptr;
    Scratch m_inlineScratch;
    std::vector<std::thread> m_workers;
    std::deque<Batch *> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_roomFor;
    bool m_stopping = false;
    std::exception_ptr m_error;
};

struct ListResult {
    std::vector<BatchOut> batches;
    qsizetype mistyped = 0;
};

// Records the elements of one list document (a whole body or a window's copy).
void walkElements(od::array &list, Walker &walker, BatchBuilder &builder)
{
    for (auto element : list) {
        od::value &item = walker.at(element);
        RawElement &e = builder.next();
        if (walker.get(item.type()) != od::json_type::object) {
            // Left unread, the element is skipped (and checked for balance) by the next step.
            e.isObject = false;
            continue;
        }
        auto objectResult = item.get_object();
        od::object &object = walker.at(objectResult);
        for (auto field : object) {
            od::field &f = walker.at(field);
            // Keys are read where they stand; only a key with an escape is unescaped.
            const char *const keyStart = f.key().raw();
            const char *keyEnd = keyStart;
            for (;;) { // a word at a time (the body is padded): to the closing quote or a backslash
                const uint64_t word = wordAt(keyEnd);
                const uint64_t found = bytesEqual(word, '"') | bytesEqual(word, '\\');
                if (found) {
                    keyEnd += std::countr_zero(found) / 8;
                    break;
                }
                keyEnd += 8;
            }
            const std::string_view key = *keyEnd == '"' ? std::string_view(keyStart, size_t(keyEnd - keyStart))
                                                         : walker.get(f.unescaped_key());
            walker.member(key, f.value(), e);
        }
    }
}

// Room in `parser` for `capacity` bytes; false when it cannot be had. A parser kept from a
// larger list is used as it is: its buffers are already in memory.
bool reserveParser(od::parser &parser, size_t capacity)
{
    if (parser.capacity() >= capacity && parser.max_depth() == size_t(kMaxDepth) + 1)
        return true;
    return parser.allocate(capacity, size_t(kMaxDepth) + 1) == simdjson::SUCCESS;
}

// The whole body as one document.
void walkWhole(QByteArray &text, qsizetype size, Walker &walker, BatchBuilder &builder, od::parser &parser)
{
    const QByteArrayView view(text.constData(), size);
    if (!reserveParser(parser, std::max<size_t>(size_t(size), 64)))
        throw FormatError(u"JSON text is too large"_s);
    od::document doc = walker.get(parser.iterate(text.constData(), size_t(size), size_t(text.size())));
    od::array list;
    if (doc.get_array().get(list) != simdjson::SUCCESS) {
        Json::Internal::checkText(view, kMaxDepth, nullptr);
        throw FormatError(u"Expected a list of maps"_s);
    }
    walkElements(list, walker, builder);
    // Anything after the list is trailing text.
    const char *rest = nullptr;
    if (doc.current_location().get(rest) == simdjson::SUCCESS)
        fail(view);
}

// The body in windows of about `windowBytes`, each parsed where it stands. A window ends
// after an element: at the comma of the next "},{" past its size. While it is parsed, the
// comma before it reads "[" and the comma after it "]", so the parser, which one window
// after another reuses, keeps its index in cache and no buffer the size of the body is
// touched; the commas are put back after each window. Where "},{" stands inside a text or a
// nested list, the windows on both sides of that cut fail to read as lists of elements (a
// text cut open fails the parser's first pass, before anything of its window is recorded);
// any window that fails throws WindowFailed and the body is walked whole instead. So a walk
// in windows that succeeds reads exactly the elements the whole walk reads.
void walkWindows(char *body, qsizetype size, qsizetype capacity, qsizetype windowBytes, Walker &walker,
                 BatchBuilder &builder, od::parser &parser)
{
    qsizetype first = 0;
    qsizetype last = size - 1;
    while (first < last && isJsonBlank(body[first]))
        ++first;
    while (last > first && isJsonBlank(body[last]))
        --last;
    if (first >= last || body[first] != '[' || body[last] != ']')
        throw WindowFailed{};
    if (!reserveParser(parser, size_t(windowBytes) * 2 + 64))
        throw WindowFailed{};
    // A character replaced while a window is parsed, and put back however the window ends.
    struct Replaced {
        char *at;
        char was;
        Replaced(char *where, char now) : at(where), was(*where) { *at = now; }
        ~Replaced() { *at = was; }
        Replaced(const Replaced &) = delete;
        Replaced &operator=(const Replaced &) = delete;
    };
    qsizetype open = first; // the "[" or comma before the window
    while (open < last) {
        qsizetype close = last; // the comma or "]" after it
        if (last - open > windowBytes) {
            const qsizetype from = open + windowBytes;
            if (const void *cut = memmem(body + from, size_t(last - from), "},{", 3))
                close = static_cast<const char *>(cut) - body + 1;
        }
        const Replaced opening(body + open, '[');
        const Replaced closing(body + close, ']');
        const size_t length = size_t(close - open) + 1;
        od::document doc = walker.get(parser.iterate(body + open, length, size_t(capacity - open)));
        od::array list;
        if (doc.get_array().get(list) != simdjson::SUCCESS)
            throw WindowFailed{};
        walkElements(list, walker, builder);
        const char *rest = nullptr;
        if (doc.current_location().get(rest) == simdjson::SUCCESS)
            throw WindowFailed{};
        open = close;
    }
}

// Walks one list body (valid UTF-8, padded) and builds its items; in windows when
// `windowed`.
ListResult walkList(QByteArray &text, qsizetype size, const ListContext &context, unsigned workers, BatchOut *sink,
                    od::parser &parser, bool windowed)
{
    Walker walker(QByteArrayView(text.constData(), size), context.kind, windowed);
    BatchBuilder builder(context, workers, sink, size);
    if (windowed)
        walkWindows(text.data(), size, text.size(), context.windowBytes, walker, builder, parser);
    else
        walkWhole(text, size, walker, builder, parser);
    ListResult result;
    result.batches = builder.finish();
    result.mistyped = walker.mistyped;
    return result;
}

// One list body to its batches of items: cleaned to valid UTF-8, padded in place for the
// parser, and walked. The records point into the body, which lives until the items are
// built. A long body is walked in windows first. Lone surrogate escapes in keys are repaired
// only when simdjson meets one, so the usual body is not scanned twice.
ListResult readBody(QByteArray bytes, const ListContext &context, unsigned workers, BatchOut *sink, od::parser &parser)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    qsizetype size = bytes.size();
    const auto pad = [&bytes, &size] {
        if (size > kMaxListBytes)
            throw FormatError(u"JSON text is too large"_s);
        bytes.resize(size + qsizetype(simdjson::SIMDJSON_PADDING));
        std::memset(bytes.data() + size, 0, simdjson::SIMDJSON_PADDING);
    };
    pad();
    const size_t marks[3] = {sink ? sink->channels.size() : 0, sink ? sink->series.size() : 0,
                             sink ? sink->archive.size() : 0};
    const qsizetype skipped = sink ? sink->skipped : 0;
    // What a walk that did not finish built goes.
    const auto rollBack = [&] {
        if (sink) {
            sink->channels.erase(sink->channels.begin() + qsizetype(marks[0]), sink->channels.end());
            sink->series.erase(sink->series.begin() + qsizetype(marks[1]), sink->series.end());
            sink->archive.erase(sink->archive.begin() + qsizetype(marks[2]), sink->archive.end());
            sink->skipped = skipped;
        }
    };
    // The windows' first pass checks the UTF-8 of every byte it parses, so a body is checked
    // on its own only when the windows did not read it.
    if (size > context.windowBytes) {
        try {
            return walkList(bytes, size, context, workers, sink, parser, true);
        } catch (const WindowFailed &) {
            rollBack();
        }
    }
    if (!simdjson::validate_utf8(bytes.constData(), size_t(size))) {
        bytes = XtreamCatalog::cleanUtf8(bytes.left(size));
        size = bytes.size();
        pad();
    }
    try {
        return walkList(bytes, size, context, workers, sink, parser, false);
    } catch (const LoneSurrogates &) {
        rollBack();
    }
    // Rare: rewritten as the codec reads them, and walked again from the start.
    Json::Internal::repairLoneSurrogates(bytes.data(), size_t(size));
    try {
        return walkList(bytes, size, context, workers, sink, parser, false);
    } catch (const LoneSurrogates &) {
        fail(QByteArrayView(bytes.constData(), size));
    }
}

XtreamList listOf(ListKind kind)
{
    switch (kind) {
    case ListKind::live:
        return XtreamList::live;
    case ListKind::movie:
        return XtreamList::movies;
    case ListKind::series:
        break;
    }
    return XtreamList::series;
}

// A list that cannot be read names itself, so the user learns which answer of the panel was
// at fault. A body that opens as a list but breaks its syntax also tells where reading
// stopped, counted in the body as the panel sent it, byte-order mark included; anything else
// (a web page, an error object) was never a list.
ListResult readList(QByteArray bytes, const ListContext &context, unsigned workers, BatchOut *sink, od::parser &parser)
{
    const qsizetype bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype first = bom;
    while (first < bytes.size() && isJsonBlank(bytes[first]))
        ++first;
    const bool opensList = first < bytes.size() && bytes[first] == '[';
    try {
        return readBody(std::move(bytes), context, workers, sink, parser);
    } catch (const FormatError &error) {
        const std::optional<qsizetype> offset = error.offset();
        throw XtreamListError(listOf(context.kind), FormatError(error.message(), offset && opensList
                                                                                      ? std::optional<qsizetype>(*offset + bom)
                                                                                      : std::nullopt));
    }
}

std::u16string utf16(const QString &text) { return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())); }

// The path segment of a stream address: account texts may hold blanks, "/" or "#".
QString segment(const QString &text) { return urlEncode(text, UrlEncoding::PathSegment); }

} // namespace

XtreamListError::XtreamListError(XtreamList list, const FormatError &cause)
    : FormatError(cause.message(), cause.offset()), m_list(list)
{
}

QString XtreamListError::action() const
{
    switch (m_list) {
    case XtreamList::live:
        return u"get_live_streams"_s;
    case XtreamList::movies:
        return u"get_vod_streams"_s;
    case XtreamList::series:
        break;
    }
    return u"get_series"_s;
}

namespace XtreamCatalog {

QByteArray cleanUtf8(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        return bytes;
    // Rare: a panel that mixes in Latin-1 bytes. Each malformed sequence becomes U+FFFD.
    return UnicodeText::fromUtf8(bytes).toUtf8();
}

XtreamParseOutput parse(XtreamParseInput input)
{
    // Usernames and passwords are path segments of every stream address.
    const QString userPass = segment(input.username) + u'/' + segment(input.password) + u'/';
    const CategoryTable liveCategories(input.liveCategories);
    const CategoryTable vodCategories(input.vodCategories);
    const CategoryTable seriesCategories(input.seriesCategories);
    const qsizetype windowBytes = input.windowBytes > 0 ? input.windowBytes : kWindowBytes;
    const ListContext live{ListKind::live, &liveCategories, CategoryNames::kLiveFallback, u"Bilinmeyen"_s,
                           utf16(input.baseUrl + u"/live/"_s + userPass), windowBytes};
    const ListContext movies{ListKind::movie, &vodCategories, CategoryNames::kMovieFallback, u"Bilinmeyen Filmler"_s,
                             utf16(input.baseUrl + u"/movie/"_s + userPass), windowBytes};
    const ListContext series{ListKind::series, &seriesCategories, CategoryNames::kSeriesFallback, u"Bilinmeyen Dizi"_s, {}, windowBytes};

    // On one core, and for short lists, everything runs on this thread, each item built as
    // it is walked. On two, the live list is read on one and the movies and series on the
    // other. With more, the three lists are walked at once, each by its own thread, and their
    // items built by the cores left over.
    const qsizetype totalBytes = input.liveBytes.size() + input.vodBytes.size() + input.seriesBytes.size();
    const qsizetype threadsFrom = input.threadsFromBytes >= 0 ? input.threadsFromBytes : kThreadsFromBytes;
    const unsigned cores = totalBytes < threadsFrom ? 1u : std::min(usableCores(), 8u);
    const auto estimate = [](const QByteArray &b) { return size_t(b.size() / 250); };
    ListResult results[3];
    if (cores == 1) {
        // Items go straight into the output, live channels then movies.
        BatchOut sink;
        HugePageArena::reserve(sink.channels, estimate(input.liveBytes) + estimate(input.vodBytes));
        sink.archive.reserve(estimate(input.liveBytes));
        sink.series.reserve(estimate(input.seriesBytes));
        // One parser for the three lists, sized for the largest: the later lists reuse the
        // memory the first one touched instead of faulting in fresh pages. Should that size
        // not be had, each list asks for its own as it comes (and fails in its turn).
        od::parser parser;
        const qsizetype largest = std::max({input.liveBytes.size(), input.vodBytes.size(), input.seriesBytes.size()});
        if (largest <= kMaxListBytes) {
            [[maybe_unused]] const auto reserved = parser.allocate(std::max<size_t>(size_t(largest), 64),
                                                                   size_t(kMaxDepth) + 1);
        }
        XtreamParseOutput out;
        out.mistypedValues += readList(std::exchange(input.liveBytes, {}), live, 0, &sink, parser).mistyped;
        out.mistypedValues += readList(std::exchange(input.vodBytes, {}), movies, 0, &sink, parser).mistyped;
        out.mistypedValues += readList(std::exchange(input.seriesBytes, {}), series, 0, &sink, parser).mistyped;
        out.channels = std::move(sink.channels);
        out.series = std::move(sink.series);
        out.archive = std::move(sink.archive);
        out.skippedElements = sink.skipped;
        return out;
    } else if (cores == 2) {
        BatchOut liveSink;
        BatchOut restSink;
        HugePageArena::reserve(liveSink.channels, estimate(input.liveBytes));
        liveSink.archive.reserve(estimate(input.liveBytes));
        HugePageArena::reserve(restSink.channels, estimate(input.vodBytes));
        restSink.series.reserve(estimate(input.seriesBytes));
        qsizetype restMistyped = 0;
        std::exception_ptr restError;
        std::thread rest([&, vodBytes = std::exchange(input.vodBytes, {}),
                          seriesBytes = std::exchange(input.seriesBytes, {})]() mutable {
            try {
                od::parser parser;
                restMistyped += readList(std::move(vodBytes), movies, 0, &restSink, parser).mistyped;
                restMistyped += readList(std::move(seriesBytes), series, 0, &restSink, parser).mistyped;
            } catch (...) {
                restError = std::current_exception();
            }
        });
        XtreamParseOutput out;
        std::exception_ptr liveError;
        try {
            od::parser parser;
            out.mistypedValues = readList(std::exchange(input.liveBytes, {}), live, 0, &liveSink, parser).mistyped;
        } catch (...) {
            liveError = std::current_exception();
        }
        rest.join();
        // The first list that failed, in list order, is the one reported.
        if (liveError)
            std::rethrow_exception(liveError);
        if (restError)
            std::rethrow_exception(restError);
        out.mistypedValues += restMistyped;
        out.channels = std::move(liveSink.channels);
        out.channels.insert(out.channels.end(), std::make_move_iterator(restSink.channels.begin()),
                            std::make_move_iterator(restSink.channels.end()));
        out.series = std::move(restSink.series);
        out.archive = std::move(liveSink.archive);
        out.skippedElements = liveSink.skipped + restSink.skipped;
        return out;
    } else {
        // Builders in proportion to the lists' sizes, which the walk times follow.
        const qsizetype sizes[3] = {input.liveBytes.size(), input.vodBytes.size(), input.seriesBytes.size()};
        const qsizetype total = std::max<qsizetype>(1, sizes[0] + sizes[1] + sizes[2]);
        const unsigned spare = cores > 3 ? cores - 3 : 0;
        unsigned workers[3];
        for (int i = 0; i < 3; ++i)
            workers[i] = unsigned(qsizetype(spare) * sizes[i] / total);
        workers[0] = std::max(workers[0], cores >= 3 ? 1u : 0u);
        std::exception_ptr errors[3];
        QByteArray bodies[3] = {std::exchange(input.liveBytes, {}), std::exchange(input.vodBytes, {}),
                                std::exchange(input.seriesBytes, {})};
        const ListContext *contexts[3] = {&live, &movies, &series};
        auto run = [&](int i) {
            try {
                od::parser parser;
                results[i] = readList(std::move(bodies[i]), *contexts[i], workers[i], nullptr, parser);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        };
        std::thread second([&] { run(1); });
        std::thread third([&] { run(2); });
        run(0);
        second.join();
        third.join();
        for (const std::exception_ptr &error : errors) {
            if (error)
                std::rethrow_exception(error);
        }
    }

    XtreamParseOutput out;
    size_t channels = 0;
    size_t seriesCount = 0;
    size_t archive = 0;
    for (const ListResult &result : results) {
        for (const BatchOut &batch : result.batches) {
            channels += batch.channels.size();
            seriesCount += batch.series.size();
            archive += batch.archive.size();
        }
    }
    HugePageArena::reserve(out.channels, channels);
    out.series.reserve(seriesCount);
    out.archive.reserve(archive);
    for (ListResult &result : results) {
        out.mistypedValues += result.mistyped;
        for (BatchOut &batch : result.batches) {
            std::move(batch.channels.begin(), batch.channels.end(), std::back_inserter(out.channels));
            std::move(batch.series.begin(), batch.series.end(), std::back_inserter(out.series));
            std::move(batch.archive.begin(), batch.archive.end(), std::back_inserter(out.archive));
            out.skippedElements += batch.skipped;
            batch = {};
        }
    }
    return out;
}

XtreamCategoryMap categoryMap(const QCborArray &list)
{
    XtreamCategoryMap map;
    for (const QCborValue &element : list) {
        if (!element.isMap())
            continue;
        const QCborMap m = element.toMap();
        const std::optional<QString> id = Json::textOf(m.value(u"category_id"_s));
        if (!id)
            continue;
        const QCborValue name = m.value(u"category_name"_s);
        const std::optional<QString> text = name.isString() || name.isInteger() || name.isDouble()
            ? Json::textOf(name)
            : std::nullopt;
        map.insert(*id, UnicodeText::trimmed(text.value_or(u"Bilinmeyen"_s)));
    }
    return map;
}

QCborArray decodeList(QByteArray bytes)
{
    if (bytes.isEmpty())
        return {};
    const QCborValue value = Json::parse(QByteArrayView(cleanUtf8(std::move(bytes))), Json::Limits{kMaxListBytes, 512});
    return value.isArray() ? value.toArray() : QCborArray();
}

QCborMap decodeMap(QByteArray bytes)
{
    const QCborValue value = Json::parse(QByteArrayView(cleanUtf8(std::move(bytes))), Json::Limits{kMaxListBytes, 512});
    return value.isMap() ? value.toMap() : QCborMap();
}

std::optional<XtreamArchiveEntry> archiveEntryOf(const QCborMap &element)
{
    const std::optional<QString> id = Json::textOf(element.value(u"stream_id"_s));
    if (!id || id->isEmpty())
        return std::nullopt;
    const QCborValue archive = element.value(u"tv_archive"_s);
    const bool on = archive.isInteger() ? archive.toInteger() == 1 : Json::textOf(archive) == u"1"_s;
    if (!on)
        return XtreamArchiveEntry{*id, 0};
    const QCborValue duration = element.value(u"tv_archive_duration"_s);
    qint64 days = duration.isInteger() ? duration.toInteger()
                                       : parseIntegerText(Json::textOf(duration).value_or(QString())).value_or(0);
    return XtreamArchiveEntry{*id, days <= 0 ? 1 : int(std::min<qint64>(days, 3650))};
}

} // namespace XtreamCatalog
