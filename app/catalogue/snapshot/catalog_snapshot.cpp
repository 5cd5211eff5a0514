#include "catalogue/snapshot/catalog_snapshot.h"

#include "platform/format_error.h"
#include "platform/huge_page_arena.h"
#include "platform/unicode_text.h"
#include "storage/protected_file.h"

#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <simdjson.h>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;
namespace od = simdjson::ondemand;

namespace {

// ---- Writing ----

class Writer {
public:
    explicit Writer(size_t expectedBytes) { m_out.reserve(qsizetype(expectedBytes)); }

    void raw(const char *text, qsizetype length) { m_out.append(text, length); }
    void raw(char c) { m_out.append(c); }

    // A JSON string: '"', '\\' and control characters escaped, everything else as UTF-8; a
    // lone surrogate, which UTF-8 cannot hold, becomes U+FFFD.
    void string(const QString &text)
    {
        m_out.append('"');
        const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            // A run of plain ASCII goes out in one append.
            qsizetype run = i;
            while (run < n && s[run] >= 0x20 && s[run] < 0x80 && s[run] != u'"' && s[run] != u'\\')
                ++run;
            if (run > i) {
                const qsizetype start = m_out.size();
                m_out.resize(start + (run - i));
                char *out = m_out.data() + start;
                for (qsizetype k = i; k < run; ++k)
                    *out++ = char(s[k]);
                i = run;
                continue;
            }
            char32_t c = s[i++];
            if (c == u'"' || c == u'\\') {
                m_out.append('\\').append(char(c));
            } else if (c < 0x20) {
                escapeControl(c);
            } else if (c < 0x80) {
                m_out.append(char(c));
            } else if (c < 0x800) {
                m_out.append(char(0xC0 | (c >> 6))).append(char(0x80 | (c & 0x3F)));
            } else {
                if (QChar::isSurrogate(c)) {
                    if (QChar::isHighSurrogate(c) && i < n && QChar::isLowSurrogate(s[i]))
                        c = QChar::surrogateToUcs4(char16_t(c), s[i++]);
                    else
                        c = 0xFFFD;
                }
                if (c < 0x10000) {
                    m_out.append(char(0xE0 | (c >> 12))).append(char(0x80 | ((c >> 6) & 0x3F))).append(char(0x80 | (c & 0x3F)));
                } else {
                    m_out.append(char(0xF0 | (c >> 18)))
                        .append(char(0x80 | ((c >> 12) & 0x3F)))
                        .append(char(0x80 | ((c >> 6) & 0x3F)))
                        .append(char(0x80 | (c & 0x3F)));
                }
            }
        }
        m_out.append('"');
    }

    void field(const char *keyWithColon, const QString &text)
    {
        m_out.append(keyWithColon);
        string(text);
    }

    void field(const char *keyWithColon, const std::optional<QString> &text)
    {
        m_out.append(keyWithColon);
        if (text)
            string(*text);
        else
            m_out.append("null");
    }

    void field(const char *keyWithColon, const std::optional<qint64> &number)
    {
        m_out.append(keyWithColon);
        if (number)
            m_out.append(QByteArray::number(*number));
        else
            m_out.append("null");
    }

    QByteArray take() { return std::move(m_out); }

private:
    void escapeControl(char32_t c)
    {
        switch (c) {
        case u'\b': m_out.append("\\b"); return;
        case u'\f': m_out.append("\\f"); return;
        case u'\n': m_out.append("\\n"); return;
        case u'\r': m_out.append("\\r"); return;
        case u'\t': m_out.append("\\t"); return;
        default: break;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
        m_out.append(escape, sizeof escape);
    }

    QByteArray m_out;
};

// The JSON array of `items`, each written by `writeOne`. Large lists are written in slices
// on several threads, each into its own buffer, and the slices joined once.
template <typename T, typename WriteOne>
QByteArray encodeList(const std::vector<T> &items, size_t bytesPerItem, WriteOne writeOne)
{
    constexpr size_t kMinSlice = 8192;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t slices = std::clamp<size_t>(items.size() / kMinSlice, 1, std::min<size_t>(cores, 8));
    auto writeSlice = [&](size_t slice) {
        const size_t begin = items.size() * slice / slices;
        const size_t end = items.size() * (slice + 1) / slices;
        Writer out((end - begin) * bytesPerItem + 2);
        for (size_t i = begin; i < end; ++i) {
            if (i != begin)
                out.raw(',');
            writeOne(out, items[i]);
        }
        return out.take();
    };
    if (slices == 1) {
        QByteArray body = writeSlice(0);
        body.prepend('[');
        body.append(']');
        return body;
    }
    std::vector<QByteArray> parts(slices);
    std::vector<std::thread> helpers;
    for (size_t slice = 1; slice < slices; ++slice)
        helpers.emplace_back([&, slice] { parts[slice] = writeSlice(slice); });
    parts[0] = writeSlice(0);
    for (std::thread &helper : helpers)
        helper.join();
    qsizetype total = 2 + qsizetype(slices) - 1;
    for (const QByteArray &part : parts)
        total += part.size();
    QByteArray out;
    out.reserve(total);
    out.append('[');
    for (size_t slice = 0; slice < slices; ++slice) {
        if (slice != 0)
            out.append(',');
        out.append(parts[slice]);
        parts[slice] = {};
    }
    out.append(']');
    return out;
}

// ---- Reading ----
//
// simdjson's On Demand API walks the text; each element's fields are recorded as views into
// the parser's string buffer and turned into an item at once, converting each text from
// UTF-8 straight into the item's own storage.

[[noreturn]] void fail(const QString &message) { throw FormatError(u"Catalogue snapshot: "_s + message); }

[[noreturn]] void fail(simdjson::error_code error)
{
    fail(QString::fromUtf8(simdjson::error_message(error)));
}

template <typename T>
T check(simdjson::simdjson_result<T> result)
{
    T value;
    if (const auto error = std::move(result).get(value))
        fail(error);
    return value;
}

// A text field as the walk saw it: a view into the JSON text or the parser's string buffer,
// or absent (null).
struct RawText {
    const char *data = nullptr;
    uint32_t size = 0;

    bool present() const { return data != nullptr; }
    QByteArrayView bytes() const { return {data, qsizetype(size)}; }
};

// UTF-8 to UTF-16 for one builder thread. A leading U+FEFF is kept (Qt's default decoding
// drops it, which would change the text).
class TextConverter {
public:
    // The text in `buffer` (grown as needed); the view lives until the next call.
    QStringView view(RawText text, std::vector<char16_t> &buffer)
    {
        if (!text.present() || text.size == 0)
            return u"";
        buffer.resize(std::max<size_t>(buffer.size(), size_t(m_decoder.requiredSpace(text.size))));
        QChar *begin = reinterpret_cast<QChar *>(buffer.data());
        return QStringView(begin, convert(text, begin) - begin);
    }

    std::optional<QString> text(RawText text)
    {
        if (!text.present())
            return std::nullopt;
        if (text.size == 0)
            return u""_s;
        QString result(m_decoder.requiredSpace(text.size), Qt::Uninitialized);
        result.truncate(convert(text, result.data()) - result.constData());
        return result;
    }

    QString required(RawText text) { return text.present() ? *this->text(text) : u""_s; }

private:
    // Writes the UTF-16 of `text` at `out` and returns the end. Most texts of a catalogue
    // (addresses, and most names) are ASCII: their leading ASCII part is widened here, eight
    // bytes at a time, and only the rest goes through the decoder.
    QChar *convert(RawText text, QChar *out)
    {
        const auto *in = reinterpret_cast<const unsigned char *>(text.data);
        char16_t *o = reinterpret_cast<char16_t *>(out);
        size_t i = 0;
        for (; i + 8 <= text.size; i += 8) {
            uint64_t word;
            std::memcpy(&word, in + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            for (size_t k = 0; k < 8; ++k)
                o[i + k] = in[i + k];
        }
        for (; i < text.size && in[i] < 0x80; ++i)
            o[i] = in[i];
        if (i == text.size)
            return out + i;
        // A non-ASCII byte starts a character here, so the rest decodes on its own.
        return m_decoder.appendToBuffer(out + i, QByteArrayView(text.data + i, qsizetype(text.size - i)));
    }

    QStringDecoder m_decoder{QStringDecoder::Utf8,
                             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

// Reads one field value with the models' rules: texts may be null (absent), and a value of
// another kind is an error.
class FieldReader {
public:
    explicit FieldReader(std::string_view key) : m_key(key) {}

    RawText text(od::value value)
    {
        const od::json_type type = check(value.type());
        if (type == od::json_type::null)
            return {};
        if (type != od::json_type::string)
            fail(u"type error: \""_s + UnicodeText::fromUtf8(QByteArrayView(m_key.data(), qsizetype(m_key.size())))
                 + u"\" is not text"_s);
        // A text without escapes is taken as it stands in the JSON (its raw token is the
        // quoted text, perhaps followed by blanks); only one with escapes is unescaped into
        // the parser's string buffer.
        const std::string_view token = value.raw_json_token();
        size_t end = token.size();
        while (end > 1 && token[end - 1] != '"')
            --end;
        if (end >= 2 && !std::memchr(token.data() + 1, '\\', end - 2))
            return {token.data() + 1, uint32_t(end - 2)};
        const std::string_view text = check(value.get_string());
        // The parser's string buffer never holds an empty text at a null address.
        return {text.data() ? text.data() : "", uint32_t(text.size())};
    }

    // An integer, or a number written as text; anything else reads as absent.
    std::optional<qint64> lenientInteger(od::value value)
    {
        const od::json_type type = check(value.type());
        if (type == od::json_type::string) {
            const std::string_view text = check(value.get_string());
            return UnicodeText::parseInteger(
                UnicodeText::fromUtf8(QByteArrayView(text.data(), qsizetype(text.size()))));
        }
        if (type == od::json_type::number) {
            od::number_type kind;
            if (!value.get_number_type().get(kind) && kind == od::number_type::signed_integer)
                return check(value.get_int64());
        }
        return std::nullopt;
    }

    StreamType streamType(od::value value)
    {
        const od::json_type type = check(value.type());
        if (type == od::json_type::null)
            return StreamType::live;
        od::number_type kind{};
        if (type != od::json_type::number || value.get_number_type().get(kind) || kind != od::number_type::signed_integer)
            fail(u"type error: \"type\" is not an integer"_s);
        const int64_t index = check(value.get_int64());
        if (index < 0 || index > 2)
            fail(u"range error: \"type\" "_s + QString::number(index) + u" is not 0, 1 or 2"_s);
        return static_cast<StreamType>(index);
    }

private:
    std::string_view m_key;
};

// Group names repeat across thousands of items; each distinct name is decoded and kept once
// for the whole text, whichever thread meets it first.
class SharedGroupNames {
public:
    using Entry = std::pair<const std::string, QString>;

    const Entry &intern(std::string_view name)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_names.find(std::string(name));
        if (it == m_names.end())
            it = m_names
                     .emplace(std::string(name),
                              name.empty() ? u""_s : UnicodeText::fromUtf8(QByteArrayView(name.data(), qsizetype(name.size()))))
                     .first;
        return *it;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, QString> m_names; // nodes stay put: entries are referenced
};

// One thread's view of the shared names, looked up without a lock.
class GroupNames {
public:
    explicit GroupNames(SharedGroupNames &shared) : m_shared(shared) {}

    const QString *intern(RawText name)
    {
        const std::string_view key = name.present() ? std::string_view(name.data, name.size) : std::string_view();
        auto it = m_known.find(key);
        if (it == m_known.end()) {
            const SharedGroupNames::Entry &entry = m_shared.intern(key);
            it = m_known.emplace(std::string_view(entry.first), &entry.second).first;
        }
        return it->second;
    }

private:
    SharedGroupNames &m_shared;
    std::unordered_map<std::string_view, const QString *> m_known;
};

struct RawChannel {
    RawText name, url, logo, tvgId;
    RawText streamId, categoryId, plot, cast, director, rating, year, duration;
    const QString *group = nullptr;
    std::optional<qint64> dateAdded;
    std::optional<qint64> chno;
    StreamType type = StreamType::live;
};

struct RawSeries {
    RawText name, logo;
    RawText seriesId, categoryId, plot, cast, director, rating, year, genre, releaseDate;
    const QString *group = nullptr;
    std::optional<qint64> dateAdded;
};

// Whether `key` is `name`: a comparison of known length, which the compiler inlines.
template <size_t N>
bool same(std::string_view key, const char (&name)[N])
{
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// A key as written between its quotes when it holds no escape (nearly always: the walk then
// copies nothing), else the unescaped key.
std::string_view keyOf(od::field &entry)
{
    const char *raw = entry.key().raw();
    const char *end = raw;
    while (*end != '"' && *end != '\\')
        ++end;
    if (*end == '"')
        return {raw, size_t(end - raw)};
    return check(entry.unescaped_key());
}

// The field a snapshot key names. Keys are matched by length first: the walk meets sixteen
// keys per item, and a chain of string comparisons was a tenth of the decoding time.
enum class ChannelKey { unknown, name, url, logo, group, type, streamId, categoryId, plot, cast, director, rating,
                        year, duration, tvgId, dateAdded, chno };

ChannelKey channelKey(std::string_view key)
{
    switch (key.size()) {
    case 3:
        return same(key, "url") ? ChannelKey::url : ChannelKey::unknown;
    case 4:
        if (same(key, "name")) return ChannelKey::name;
        if (same(key, "logo")) return ChannelKey::logo;
        if (same(key, "type")) return ChannelKey::type;
        if (same(key, "cast")) return ChannelKey::cast;
        if (same(key, "plot")) return ChannelKey::plot;
        if (same(key, "year")) return ChannelKey::year;
        if (same(key, "chno")) return ChannelKey::chno;
        return ChannelKey::unknown;
    case 5:
        if (same(key, "group")) return ChannelKey::group;
        if (same(key, "tvgId")) return ChannelKey::tvgId;
        return ChannelKey::unknown;
    case 6:
        return same(key, "rating") ? ChannelKey::rating : ChannelKey::unknown;
    case 8:
        if (same(key, "streamId")) return ChannelKey::streamId;
        if (same(key, "director")) return ChannelKey::director;
        if (same(key, "duration")) return ChannelKey::duration;
        return ChannelKey::unknown;
    case 9:
        return same(key, "dateAdded") ? ChannelKey::dateAdded : ChannelKey::unknown;
    case 10:
        return same(key, "categoryId") ? ChannelKey::categoryId : ChannelKey::unknown;
    default:
        return ChannelKey::unknown;
    }
}

RawChannel readChannel(od::object &object, GroupNames &groups)
{
    RawChannel raw;
    RawText group;
    for (auto member : object) {
        if (member.error())
            fail(member.error());
        od::field &entry = member.value_unsafe(); // no copy of the field
        const std::string_view key = keyOf(entry);
        od::value value = entry.value();
        FieldReader read(key);
        switch (channelKey(key)) {
        case ChannelKey::name: raw.name = read.text(value); break;
        case ChannelKey::url: raw.url = read.text(value); break;
        case ChannelKey::logo: raw.logo = read.text(value); break;
        case ChannelKey::group: group = read.text(value); break;
        case ChannelKey::type: raw.type = read.streamType(value); break;
        case ChannelKey::streamId: raw.streamId = read.text(value); break;
        case ChannelKey::categoryId: raw.categoryId = read.text(value); break;
        case ChannelKey::plot: raw.plot = read.text(value); break;
        case ChannelKey::cast: raw.cast = read.text(value); break;
        case ChannelKey::director: raw.director = read.text(value); break;
        case ChannelKey::rating: raw.rating = read.text(value); break;
        case ChannelKey::year: raw.year = read.text(value); break;
        case ChannelKey::duration: raw.duration = read.text(value); break;
        case ChannelKey::tvgId: raw.tvgId = read.text(value); break;
        case ChannelKey::dateAdded: raw.dateAdded = read.lenientInteger(value); break;
        case ChannelKey::chno: raw.chno = read.lenientInteger(value); break;
        case ChannelKey::unknown: break;
        }
    }
    raw.group = groups.intern(group);
    return raw;
}

RawSeries readSeries(od::object &object, GroupNames &groups)
{
    RawSeries raw;
    RawText group;
    for (auto member : object) {
        if (member.error())
            fail(member.error());
        od::field &entry = member.value_unsafe(); // no copy of the field
        const std::string_view key = keyOf(entry);
        od::value value = entry.value();
        FieldReader read(key);
        if (same(key, "name"))
            raw.name = read.text(value);
        else if (same(key, "logo"))
            raw.logo = read.text(value);
        else if (same(key, "group"))
            group = read.text(value);
        else if (same(key, "seriesId"))
            raw.seriesId = read.text(value);
        else if (same(key, "categoryId"))
            raw.categoryId = read.text(value);
        else if (same(key, "plot"))
            raw.plot = read.text(value);
        else if (same(key, "cast"))
            raw.cast = read.text(value);
        else if (same(key, "director"))
            raw.director = read.text(value);
        else if (same(key, "rating"))
            raw.rating = read.text(value);
        else if (same(key, "year"))
            raw.year = read.text(value);
        else if (same(key, "genre"))
            raw.genre = read.text(value);
        else if (same(key, "releaseDate"))
            raw.releaseDate = read.text(value);
        else if (same(key, "dateAdded"))
            raw.dateAdded = read.lenientInteger(value);
    }
    raw.group = groups.intern(group);
    return raw;
}

// Per reading thread: the converter, buffers for the texts an item copies into its block
// (reused from item to item, so no text is built only to be copied), and the room the items'
// blocks are taken from.
struct BuildScratch {
    BuildScratch() = default;
    // `blockLength` > 0: the items' texts go into shared blocks of that many UTF-16 units
    // (see M3UChannel::TextRoom), one after another; 0: each item allocates its own.
    explicit BuildScratch(qsizetype blockLength) : blockLength(blockLength) {}
    BuildScratch(const BuildScratch &) = delete;
    BuildScratch &operator=(const BuildScratch &) = delete;
    // The untouched end of the last block goes back to the system: a huge page filled in part
    // would otherwise stay resident whole while the catalogue lives.
    ~BuildScratch() { room.releaseRest(); }

    TextConverter convert;
    std::vector<char16_t> name, url, logo, tvgId;
    std::vector<char16_t> streamId, categoryId, plot, cast, director, rating, year, duration;
    qsizetype blockLength = 0;
    M3UChannel::TextRoom room;
};

std::optional<QStringView> optionalView(TextConverter &convert, RawText text, std::vector<char16_t> &buffer)
{
    if (!text.present())
        return std::nullopt;
    return convert.view(text, buffer);
}

M3UChannel buildChannel(const RawChannel &raw, BuildScratch &scratch)
{
    TextConverter &c = scratch.convert;
    M3UChannel::EntryTexts texts{c.view(raw.name, scratch.name), c.view(raw.url, scratch.url),
                                 c.view(raw.logo, scratch.logo), std::nullopt};
    if (raw.tvgId.present())
        texts.tvgId = c.view(raw.tvgId, scratch.tvgId);
    const M3UChannel::DetailTexts details{optionalView(c, raw.streamId, scratch.streamId),
                                          optionalView(c, raw.categoryId, scratch.categoryId),
                                          optionalView(c, raw.plot, scratch.plot),
                                          optionalView(c, raw.cast, scratch.cast),
                                          optionalView(c, raw.director, scratch.director),
                                          optionalView(c, raw.rating, scratch.rating),
                                          optionalView(c, raw.year, scratch.year),
                                          optionalView(c, raw.duration, scratch.duration),
                                          raw.dateAdded};
    if (scratch.blockLength <= 0)
        return M3UChannel(texts, *raw.group, raw.type, raw.chno, details);
    const qsizetype length = M3UChannel::textLength(texts, details);
    if (scratch.room.left() < length) {
        scratch.room.releaseRest();
        scratch.room = M3UChannel::TextRoom(HugePageArena::textBlock(std::max(length, scratch.blockLength)));
    }
    return M3UChannel(texts, *raw.group, raw.type, raw.chno, details, scratch.room);
}

TVSeries buildSeries(const RawSeries &raw, BuildScratch &scratch)
{
    TextConverter &c = scratch.convert;
    return TVSeries({c.required(raw.name), c.required(raw.logo), *raw.group, c.text(raw.seriesId),
                     c.text(raw.categoryId), c.text(raw.plot), c.text(raw.cast), c.text(raw.director),
                     c.text(raw.rating), c.text(raw.year), c.text(raw.genre), c.text(raw.releaseDate),
                     raw.dateAdded});
}

// What reading a list needs to know of its kind of item.
template <typename Raw, typename Item>
struct ItemKind {
    Raw (*read)(od::object &, GroupNames &);
    Item (*build)(const Raw &, BuildScratch &);
};

// Walks one JSON array of objects and appends its items. The raw records point into the
// text and the parser's string buffer, so each is built before the walk moves on.
template <typename Raw, typename Item, typename Items>
void walkArray(od::parser &parser, simdjson::padded_string_view json, ItemKind<Raw, Item> kind, GroupNames &groups,
               BuildScratch &scratch, Items &items)
{
    od::document document = check(parser.iterate(json));
    od::array array;
    if (document.get_array().get(array))
        fail(u"the text is not a JSON array"_s);
    for (auto element : array) {
        od::object object;
        if (std::move(element).get_object().get(object))
            fail(u"an element is not a JSON object"_s);
        items.push_back(kind.build(kind.read(object, groups), scratch));
    }
    // Past the array's end the document has no location left; anything else is more text.
    const char *rest = nullptr;
    if (!document.current_location().get(rest))
        fail(u"text after the array"_s);
}

// The whole text in one walk, on the calling thread: small texts, and the authority on any
// text that the piece reader below could not read.
template <typename Raw, typename Item>
std::vector<Item> decodeWhole(simdjson::padded_string_view json, ItemKind<Raw, Item> kind)
{
    if (json.length() == 0)
        return {};
    od::parser parser;
    SharedGroupNames shared;
    GroupNames groups(shared);
    BuildScratch scratch;
    std::vector<Item> items;
    walkArray(parser, json, kind, groups, scratch, items);
    return items;
}

// ---- Reading large texts in pieces ----
//
// A snapshot of a large catalogue is read by several threads at once, each taking pieces of
// about a megabyte: it reads its piece (for a protected file: hashes, decrypts), finds the
// element boundaries at the piece's ends and walks the elements between them with a parser
// of its own, building the items as it goes. Everything stays in the cache and nothing is
// copied twice.
//
// An element boundary is the comma of `},{"`. Outside a string that is always one (an
// object's end, then the next object's start); inside a string a `"` is escaped, so the
// sequence can only appear when `},{` ends a string value. Each piece is read as a JSON array
// of its own (its boundary commas become '[' and ']'). When every piece reads as an array of
// objects, the text is one array of all those objects, in order: joining valid element lists
// with commas keeps them valid. When any piece fails (a boundary inside a string, a nested
// list of objects, a damaged text), the whole text is read again in one walk, which gives
// the answer and the error message the text deserves. A protected file is authenticated as a
// whole before any item is handed out.

// Where the pieces' bytes come from.
class PieceSource {
public:
    virtual ~PieceSource() = default;
    virtual qint64 size() const = 0;
    // Copies [offset, offset + length) to `out`; `offset` is a multiple of 16. A piece's own
    // range (`own`) is read exactly once; the bytes around it may be read by several pieces.
    virtual void read(qint64 offset, char *out, qsizetype length, bool own) = 0;
    // Raises unless the bytes read are the text the source was given.
    virtual void verify() const {}
};

class MemorySource final : public PieceSource {
public:
    explicit MemorySource(QByteArrayView text) : m_text(text) {}
    qint64 size() const override { return m_text.size(); }
    void read(qint64 offset, char *out, qsizetype length, bool) override
    {
        std::memcpy(out, m_text.data() + offset, size_t(length));
    }

private:
    QByteArrayView m_text;
};

class FileSource final : public PieceSource {
public:
    explicit FileSource(ProtectedFile::Reader &reader) : m_reader(reader) {}
    qint64 size() const override { return m_reader.size(); }
    void read(qint64 offset, char *out, qsizetype length, bool own) override
    {
        if (own)
            m_reader.readAuthenticated(offset, out, length);
        else
            m_reader.read(offset, out, length);
    }
    void verify() const override { m_reader.verify(); }

private:
    ProtectedFile::Reader &m_reader;
};

constexpr qsizetype kAlignment = ProtectedFile::Reader::kAlignment;

// The UTF-16 units of a reading thread's block of item texts: four huge pages, the texts of
// several pieces.
constexpr qsizetype kTextBlockLength = qsizetype(4 * HugePageArena::kHugePageBytes / sizeof(char16_t));

// The items one piece read: a run in its reader's chunk, which lives while any piece's run
// in it waits to be moved into the result.
template <typename Item>
struct PieceItems {
    std::shared_ptr<QList<Item>> chunk;
    Item *items = nullptr;
    qsizetype count = 0;
};

// One thread's reader of pieces: its buffer and parser are reused from piece to piece.
template <typename Raw, typename Item>
class PieceReader {
public:
    PieceReader(PieceSource &source, qsizetype pieceBytes, ItemKind<Raw, Item> kind, SharedGroupNames &shared)
        : m_source(source), m_size(source.size()), m_pieceBytes(pieceBytes), m_kind(kind), m_groups(shared),
          m_scratch(kTextBlockLength)
    {
    }

    // The items of `piece`, built at the end of this reader's current chunk of items.
    PieceItems<Item> decode(qsizetype piece)
    {
        const qint64 begin = qint64(piece) * m_pieceBytes;
        const qint64 end = std::min(begin + m_pieceBytes, m_size);
        // The block before the piece shows whether a boundary sits right at its start.
        m_base = piece > 0 ? begin - kAlignment : 0;
        m_loaded = m_base;
        reserve(end + kExtension);
        if (piece > 0) {
            m_source.read(m_base, at(m_base), kAlignment, false);
            m_loaded = begin;
        }
        m_source.read(begin, at(begin), end - begin, true);
        m_loaded = end;

        const qint64 start = piece > 0 ? findBoundary(begin, end) : 0;
        if (start < 0)
            return {}; // no boundary in this piece: the elements it holds belong to the one before
        const qint64 stop = end < m_size ? findBoundary(end, m_size) : -1;
        const qint64 length = stop < 0 ? m_size - start : stop + 1 - start;
        reserve(start + length);
        if (piece > 0)
            *at(start) = '[';
        if (stop >= 0)
            *at(stop) = ']';
        // Every element is an object, so the piece holds at most as many items as opening
        // braces: with room for that many the chunk never moves while it is filled, and the
        // items of earlier pieces stay where their results point.
        const auto bound = qsizetype(std::count(at(start), at(start) + length, '{'));
        if (!m_chunk || m_chunkLeft < bound) {
            m_chunkLeft = std::max(bound, kChunkItems);
            m_chunk = std::make_shared<QList<Item>>(HugePageArena::list<Item>(m_chunkLeft));
        }
        const qsizetype first = m_chunk->size();
        walkArray(m_parser, simdjson::padded_string_view(at(start), size_t(length), size_t(length) + simdjson::SIMDJSON_PADDING),
                  m_kind, m_groups, m_scratch, *m_chunk);
        const qsizetype count = m_chunk->size() - first;
        m_chunkLeft -= count;
        return {m_chunk, m_chunk->data() + first, count};
    }

private:
    // Read past a piece's end in steps of this size while looking for its last boundary.
    static constexpr qsizetype kExtension = 4096;
    // Items of one huge page: a chunk serves a few pieces and is freed once their items
    // moved into the result, so few items are held twice at any time.
    static constexpr qsizetype kChunkItems = qsizetype(HugePageArena::kHugePageBytes / sizeof(Item));

    char *at(qint64 position) { return m_data + (position - m_base); }

    // Room in the buffer for the text up to `until`, with simdjson's padding behind it.
    void reserve(qint64 until)
    {
        const qsizetype needed = qsizetype(until - m_base) + simdjson::SIMDJSON_PADDING;
        if (needed <= m_capacity)
            return;
        const qsizetype capacity = std::max(needed, m_capacity * 2);
        // A piece's buffer (a megabyte and more) on huge pages: one fault, not hundreds,
        // for each reading thread.
        QByteArray grown = HugePageArena::byteBlock(capacity);
        if (m_loaded > m_base)
            std::memcpy(grown.data(), m_data, size_t(m_loaded - m_base));
        m_buffer = std::move(grown);
        m_data = m_buffer.data();
        m_capacity = capacity;
    }

    // Reads on past what is loaded, at least up to `until` (the text's end at the latest).
    void loadUntil(qint64 until)
    {
        until = std::min(until, m_size);
        if (until <= m_loaded)
            return;
        const qint64 target = std::min((until + kAlignment - 1) / kAlignment * kAlignment, m_size);
        reserve(target);
        m_source.read(m_loaded, at(m_loaded), qsizetype(target - m_loaded), false);
        m_loaded = target;
    }

    // The first boundary (the comma of `},{"`) at or after `from` and before `limit`, or -1.
    qint64 findBoundary(qint64 from, qint64 limit)
    {
        for (qint64 p = from; p < limit;) {
            if (p + 3 > m_loaded) {
                if (m_loaded >= m_size)
                    return -1;
                loadUntil(p + kExtension);
                continue;
            }
            const qint64 scanEnd = std::min(limit, m_loaded - 2);
            for (; p < scanEnd; ++p) {
                const char *c = at(p);
                if (c[0] == ',' && c[-1] == '}' && c[1] == '{' && c[2] == '"')
                    return p;
            }
        }
        return -1;
    }

    PieceSource &m_source;
    const qint64 m_size;
    const qsizetype m_pieceBytes;
    ItemKind<Raw, Item> m_kind;
    GroupNames m_groups;
    BuildScratch m_scratch;
    od::parser m_parser;
    std::shared_ptr<QList<Item>> m_chunk;
    qsizetype m_chunkLeft = 0;
    QByteArray m_buffer;
    char *m_data = nullptr; // m_buffer's bytes
    qsizetype m_capacity = 0;
    qint64 m_base = 0;   // the text position of the buffer's first byte
    qint64 m_loaded = 0; // the text position past the last byte read
};

// Reads the text of `source` in pieces on up to `threads` threads; raises if any piece fails
// to read (the caller then reads the text whole) or the source does not verify. Finished
// pieces are moved into the result in order by whichever thread is free, while the others
// go on reading.
template <typename Raw, typename Item>
std::vector<Item> decodePieces(PieceSource &source, qsizetype pieceBytes, int threads, ItemKind<Raw, Item> kind)
{
    const qsizetype pieces = qsizetype((source.size() + pieceBytes - 1) / pieceBytes);
    threads = int(std::min<qsizetype>(threads, pieces));
    SharedGroupNames groups;
    std::vector<PieceItems<Item>> results(static_cast<size_t>(pieces));
    const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[size_t(pieces)]());
    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;

    std::mutex collecting;
    qsizetype collected = 0;
    std::vector<Item> items;
    auto collect = [&](std::unique_lock<std::mutex> &lock) {
        for (; collected < pieces && done[size_t(collected)].load(std::memory_order_acquire); ++collected) {
            PieceItems<Item> &part = results[size_t(collected)];
            if (items.capacity() == 0 && part.count > 0) {
                // Pieces hold about as many items each: room for that many and a little more.
                HugePageArena::reserve(items, size_t(part.count) * size_t(pieces - collected) * 33 / 32 + 64);
            }
            std::move(part.items, part.items + part.count, std::back_inserter(items));
            part = {};
        }
        lock.unlock();
    };
    auto work = [&] {
        try {
            PieceReader<Raw, Item> reader(source, pieceBytes, kind, groups);
            for (;;) {
                const qsizetype piece = next.fetch_add(1);
                if (piece >= pieces || failed.load(std::memory_order_relaxed))
                    break;
                results[size_t(piece)] = reader.decode(piece);
                done[size_t(piece)].store(true, std::memory_order_release);
                std::unique_lock lock(collecting, std::try_to_lock);
                if (lock.owns_lock())
                    collect(lock);
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error)
                error = std::current_exception();
            failed = true;
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(size_t(threads));
        for (int i = 1; i < threads; ++i)
            helpers.emplace_back(work);
        work();
    }
    if (error)
        std::rethrow_exception(error);
    std::unique_lock lock(collecting);
    collect(lock);
    source.verify();
    return items;
}

qsizetype pieceBytesOf(const CatalogSnapshot::ReadOptions &options)
{
    return std::max<qsizetype>(options.pieceBytes, kAlignment) / kAlignment * kAlignment;
}

int threadsOf(const CatalogSnapshot::ReadOptions &options)
{
    if (options.threads > 0)
        return options.threads;
    return std::clamp(QThread::idealThreadCount(), 1, 8); // the cores this process may use
}

// A text in memory: in pieces when it is large, else (or when the pieces fail) whole, copied
// once into a padded buffer.
template <typename Raw, typename Item>
std::vector<Item> decodeText(QByteArrayView utf8, const CatalogSnapshot::ReadOptions &options, ItemKind<Raw, Item> kind)
{
    if (utf8.isEmpty())
        return {};
    const qsizetype pieceBytes = pieceBytesOf(options);
    if (utf8.size() >= 2 * pieceBytes) {
        MemorySource source(utf8);
        try {
            return decodePieces(source, pieceBytes, threadsOf(options), kind);
        } catch (...) {
            // read whole below
        }
    }
    const simdjson::padded_string padded(utf8.data(), size_t(utf8.size()));
    return decodeWhole(simdjson::padded_string_view(padded), kind);
}

// The snapshot text of a protected file, read whole with simdjson's padding behind it.
QByteArray readText(const ProtectedFile &file)
{
    QByteArray bytes = file.readPadded(simdjson::SIMDJSON_PADDING);
    if (!simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        fail(u"the text is not valid UTF-8"_s);
    return bytes;
}

// A protected file: in pieces when it is large; else, or when the pieces or the file's
// authentication fail, read whole, which raises what the file deserves.
template <typename Raw, typename Item>
std::vector<Item> decodeFile(const ProtectedFile &file, const CatalogSnapshot::ReadOptions &options,
                             ItemKind<Raw, Item> kind)
{
    const qsizetype pieceBytes = pieceBytesOf(options);
    try {
        ProtectedFile::Reader reader(file);
        if (reader.size() >= 2 * pieceBytes) {
            FileSource source(reader);
            return decodePieces(source, pieceBytes, threadsOf(options), kind);
        }
    } catch (...) {
        // read whole below
    }
    const QByteArray text = readText(file);
    return decodeWhole(simdjson::padded_string_view(text.constData(), size_t(text.size()),
                                                    size_t(text.size()) + simdjson::SIMDJSON_PADDING),
                       kind);
}

constexpr ItemKind<RawChannel, M3UChannel> kChannels{readChannel, buildChannel};
constexpr ItemKind<RawSeries, TVSeries> kSeries{readSeries, buildSeries};

} // namespace

namespace CatalogSnapshot {

QByteArray encodeChannels(const std::vector<M3UChannel> &items)
{
    return encodeList(items, 400, [](Writer &out, const M3UChannel &item) {
        out.field("{\"name\":", item.name());
        out.field(",\"url\":", item.url());
        out.field(",\"logo\":", item.logo());
        out.field(",\"group\":", item.group());
        const char type[] = {',', '"', 't', 'y', 'p', 'e', '"', ':', char('0' + int(item.type()))};
        out.raw(type, sizeof type);
        out.field(",\"streamId\":", item.streamId());
        out.field(",\"categoryId\":", item.categoryId());
        out.field(",\"plot\":", item.plot());
        out.field(",\"cast\":", item.cast());
        out.field(",\"director\":", item.director());
        out.field(",\"rating\":", item.rating());
        out.field(",\"year\":", item.year());
        out.field(",\"duration\":", item.duration());
        out.field(",\"tvgId\":", item.tvgId());
        out.field(",\"dateAdded\":", item.dateAdded());
        out.field(",\"chno\":", item.chno());
        out.raw('}');
    });
}

QByteArray encodeSeries(const std::vector<TVSeries> &series)
{
    return encodeList(series, 300, [](Writer &out, const TVSeries &entry) {
        out.field("{\"name\":", entry.name());
        out.field(",\"logo\":", entry.logo());
        out.field(",\"group\":", entry.group());
        out.field(",\"seriesId\":", entry.seriesId());
        out.field(",\"categoryId\":", entry.categoryId());
        out.field(",\"plot\":", entry.plot());
        out.field(",\"cast\":", entry.cast());
        out.field(",\"director\":", entry.director());
        out.field(",\"rating\":", entry.rating());
        out.field(",\"year\":", entry.year());
        out.field(",\"genre\":", entry.genre());
        out.field(",\"releaseDate\":", entry.releaseDate());
        out.field(",\"dateAdded\":", entry.dateAdded());
        out.raw('}');
    });
}

std::vector<M3UChannel> decodeChannels(QByteArrayView utf8, const ReadOptions &options)
{
    return decodeText(utf8, options, kChannels);
}

std::vector<TVSeries> decodeSeries(QByteArrayView utf8, const ReadOptions &options)
{
    return decodeText(utf8, options, kSeries);
}

std::vector<M3UChannel> decodeChannelsFromFile(const ProtectedFile &file, const ReadOptions &options)
{
    return decodeFile(file, options, kChannels);
}

std::vector<TVSeries> decodeSeriesFromFile(const ProtectedFile &file, const ReadOptions &options)
{
    return decodeFile(file, options, kSeries);
}

} // namespace CatalogSnapshot
