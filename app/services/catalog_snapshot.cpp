/*
 * Writes channel and series lists as JSON arrays and reads them back, spreading large lists over
 * several threads while keeping their order. Encoding cuts the list into slices, gives each its
 * own `Writer` and joins the buffers. Decoding walks the JSON on the calling thread, which hands
 * raw records to a `BatchBuilder` whose threads make the items. Those records are only views and
 * pointers, so the text, the parser and the group names must outlive the builder. Bad input ends
 * in a FormatError.
 */
#include "services/catalog_snapshot.h"

#include "platform/format_error.h"
#include "platform/unicode_text.h"
#include "services/protected_file.h"

#include <QStringDecoder>
#include <algorithm>
#include <condition_variable>
#include <deque>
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
    // The size is only a reservation; a longer text makes the buffer grow.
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
                // The buffer grows once for the whole run and is then filled in place, which
                // avoids an append per character.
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
                // Two bytes: U+00E9 becomes C3 A9.
                m_out.append(char(0xC0 | (c >> 6))).append(char(0x80 | (c & 0x3F)));
            } else {
                if (QChar::isSurrogate(c)) {
                    // The pair D83D DE00 joins to U+1F600 and is written as F0 9F 98 80. The `i <
                    // n` test covers a high surrogate at the very end. The following unit is
                    // consumed only when it completes the pair; otherwise it is encoded on its own
                    // in the next round.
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

    // `keyWithColon` is written as it stands, so it must already be escaped JSON, including the
    // comma or brace in front of the key.
    void field(const char *keyWithColon, const QString &text)
    {
        m_out.append(keyWithColon);
        string(text);
    }

    // An absent text is written as null and an empty one as "", so the two stay different when
    // read back.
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
    // One slice per 8192 items, at least one and at most one per core or eight: 50,000 items ask
    // for 6 slices but get 4 on four cores, and 5,000 items stay in one.
    const size_t slices = std::clamp<size_t>(items.size() / kMinSlice, 1, std::min<size_t>(cores, 8));
    auto writeSlice = [&](size_t slice) {
        // The end of a slice is computed like the start of the next, so no item is lost or written
        // twice. 25,000 items in 3 slices split at 8333 and 16666.
        const size_t begin = items.size() * slice / slices;
        const size_t end = items.size() * (slice + 1) / slices;
        Writer out((end - begin) * bytesPerItem + 2);
        for (size_t i = begin; i < end; ++i) {
            // A slice has no comma at its edges; the join below puts one between slices.
            if (i != begin)
                out.raw(',');
            writeOne(out, items[i]);
        }
        return out.take();
    };
    // An empty list also comes this way and gives "[]".
    if (slices == 1) {
        QByteArray body = writeSlice(0);
        body.prepend('[');
        body.append(']');
        return body;
    }
    // Sized before the threads start, so each thread assigns only its own element, no lock is
    // needed and no element moves.
    std::vector<QByteArray> parts(slices);
    std::vector<std::thread> helpers;
    for (size_t slice = 1; slice < slices; ++slice)
        helpers.emplace_back([&, slice] { parts[slice] = writeSlice(slice); });
    // The calling thread writes the first slice itself, so one helper fewer is started than there
    // are slices.
    parts[0] = writeSlice(0);
    // The helpers hold references to this function's locals, and their parts may be read only
    // after the join.
    for (std::thread &helper : helpers)
        helper.join();
    // Two brackets and a comma between neighbouring slices: 4 extra bytes for 3 slices.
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
        // Each part is released as soon as it is copied, so the parts do not all stay in memory
        // beside the finished text.
        parts[slice] = {};
    }
    out.append(']');
    return out;
}

// ---- Reading ----
//
// Decoding runs in two stages. One thread walks the JSON with simdjson's On Demand API and
// records each element's fields as views into the parser's string buffer, which stays valid
// until the parser goes. Builder threads turn batches of those records into items,
// converting each text from UTF-8 once, straight into the item's own storage. Building
// (allocation and conversion) is most of the work, so that is what runs in parallel; the
// batches in flight are bounded, so the records never pile up.

[[noreturn]] void fail(const QString &message) { throw FormatError(u"Catalogue snapshot: "_s + message); }

[[noreturn]] void fail(simdjson::error_code error)
{
    fail(QString::fromUtf8(simdjson::error_message(error)));
}

// Turns simdjson's error codes into exceptions, so the reading code below can use each value
// directly.
template <typename T>
T check(simdjson::simdjson_result<T> result)
{
    T value;
    if (const auto error = std::move(result).get(value))
        fail(error);
    return value;
}

// A text field as the walk saw it: a view into the parser's string buffer, or absent (null).
struct RawText {
    // Null means the field was absent or null; an empty text has a valid address and size 0.
    const char *data = nullptr;
    // simdjson refuses documents of 4 GiB or more, so 32 bits hold the length of any text.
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
        // `requiredSpace` is an upper bound and the buffer only ever grows, so after a few items
        // it is seldom reallocated. The view covers just the characters really written.
        buffer.resize(std::max<size_t>(buffer.size(), size_t(m_decoder.requiredSpace(text.size))));
        QChar *begin = reinterpret_cast<QChar *>(buffer.data());
        const QChar *end = m_decoder.appendToBuffer(begin, text.bytes());
        return QStringView(begin, end - begin);
    }

    // Keeps absent and empty apart: no value for the first, an empty string for the second.
    std::optional<QString> text(RawText text)
    {
        if (!text.present())
            return std::nullopt;
        if (text.size == 0)
            return u""_s;
        QString result(m_decoder.requiredSpace(text.size), Qt::Uninitialized);
        const QChar *end = m_decoder.appendToBuffer(result.data(), text.bytes());
        result.truncate(end - result.constData());
        return result;
    }

    // For fields that have no absent state: a missing text becomes an empty one.
    QString required(RawText text) { return text.present() ? *this->text(text) : u""_s; }

private:
    // Stateless, so an incomplete sequence at the end of one text cannot leak into the next text
    // this converter handles.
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
        const std::string_view text = check(value.get_string());
        // The parser's string buffer never holds an empty text at a null address.
        return {text.data() ? text.data() : "", uint32_t(text.size())};
    }

    // An integer, or a number written as text; anything else reads as absent.
    std::optional<qint64> lenientInteger(od::value value)
    {
        // 12 is read as an integer, while 12.5, true, null and a number too large for a signed
        // 64-bit integer come back as absent. Unlike the other readers here, a value of the wrong
        // kind raises no error.
        const od::json_type type = check(value.type());
        if (type == od::json_type::string) {
            const std::string_view text = check(value.get_string());
            return UnicodeText::parseInteger(
                UnicodeText::fromUtf8(QByteArrayView(text.data(), qsizetype(text.size()))));
        }
        if (type == od::json_type::number) {
            od::number_type kind;
            // `get` returns an error code, so the negation means that the number's type could be
            // determined.
            if (!value.get_number_type().get(kind) && kind == od::number_type::signed_integer)
                return check(value.get_int64());
        }
        return std::nullopt;
    }

    // Stricter than `lenientInteger`: text, fractions and numbers outside 0 to 2 stop the whole
    // decoding. Null means live, the same value a record keeps when the key is missing.
    StreamType streamType(od::value value)
    {
        const od::json_type type = check(value.type());
        if (type == od::json_type::null)
            return StreamType::live;
        od::number_type kind{};
        // A true result from `get` is a failure, so `kind` is compared only after it has been set.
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

// Group names repeat across thousands of items; each distinct name is decoded and kept once.
class GroupNames {
public:
    // The returned pointer stays valid as the map grows, because `unordered_map` never moves its
    // elements when it rehashes; records can therefore carry it to other threads. Only the walking
    // thread may call this. An absent name and an empty one share the entry for "".
    const QString *intern(RawText name)
    {
        const std::string_view key = name.present() ? std::string_view(name.data, name.size) : std::string_view();
        auto it = m_names.find(key);
        if (it == m_names.end())
            it = m_names.emplace(key, name.present() ? UnicodeText::fromUtf8(name.bytes()) : u""_s).first;
        return &it->second;
    }

private:
    // The keys are views into the parser's string buffer, so the map must not be used after the
    // parser is gone.
    std::unordered_map<std::string_view, QString> m_names;
};

// A key missing from the JSON leaves the default standing: an absent text, no number, or the live
// type.
struct RawChannel {
    RawText name, url, logo, tvgId;
    RawText streamId, categoryId, plot, cast, director, rating, year, duration;
    // Points into `GroupNames` and is set once all members have been read.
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

// The field a snapshot key names. Keys are matched by length first: the walk meets sixteen
// keys per item, and a chain of string comparisons was a tenth of the decoding time.
enum class ChannelKey { unknown, name, url, logo, group, type, streamId, categoryId, plot, cast, director, rating,
                        year, duration, tvgId, dateAdded, chno };

// A new key belongs under the case of its own length, as "streamId" does under 8; under another
// length it could never match.
ChannelKey channelKey(std::string_view key)
{
    switch (key.size()) {
    case 3:
        return key == "url" ? ChannelKey::url : ChannelKey::unknown;
    case 4:
        if (key == "name") return ChannelKey::name;
        if (key == "logo") return ChannelKey::logo;
        if (key == "type") return ChannelKey::type;
        if (key == "cast") return ChannelKey::cast;
        if (key == "plot") return ChannelKey::plot;
        if (key == "year") return ChannelKey::year;
        if (key == "chno") return ChannelKey::chno;
        return ChannelKey::unknown;
    case 5:
        if (key == "group") return ChannelKey::group;
        if (key == "tvgId") return ChannelKey::tvgId;
        return ChannelKey::unknown;
    case 6:
        return key == "rating" ? ChannelKey::rating : ChannelKey::unknown;
    case 8:
        if (key == "streamId") return ChannelKey::streamId;
        if (key == "director") return ChannelKey::director;
        if (key == "duration") return ChannelKey::duration;
        return ChannelKey::unknown;
    case 9:
        return key == "dateAdded" ? ChannelKey::dateAdded : ChannelKey::unknown;
    case 10:
        return key == "categoryId" ? ChannelKey::categoryId : ChannelKey::unknown;
    default:
        return ChannelKey::unknown;
    }
}

// Members may come in any order, and when a key is repeated the last value wins.
RawChannel readChannel(od::object &object, GroupNames &groups)
{
    RawChannel raw;
    RawText group;
    for (auto member : object) {
        od::field entry = check(std::move(member));
        const std::string_view key = check(entry.unescaped_key());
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
        // The value is left unread and simdjson steps over it, so a text with additional keys
        // still decodes.
        case ChannelKey::unknown: break;
        }
    }
    // Runs even when the object has no group, so the pointer is never null and the builders can
    // dereference it unchecked.
    raw.group = groups.intern(group);
    return raw;
}

// Works like `readChannel`, with plain comparisons for the keys; "type" and "chno" are not known
// here and are skipped like other unknown keys.
RawSeries readSeries(od::object &object, GroupNames &groups)
{
    RawSeries raw;
    RawText group;
    for (auto member : object) {
        od::field entry = check(std::move(member));
        const std::string_view key = check(entry.unescaped_key());
        od::value value = entry.value();
        FieldReader read(key);
        if (key == "name")
            raw.name = read.text(value);
        else if (key == "logo")
            raw.logo = read.text(value);
        else if (key == "group")
            group = read.text(value);
        else if (key == "seriesId")
            raw.seriesId = read.text(value);
        else if (key == "categoryId")
            raw.categoryId = read.text(value);
        else if (key == "plot")
            raw.plot = read.text(value);
        else if (key == "cast")
            raw.cast = read.text(value);
        else if (key == "director")
            raw.director = read.text(value);
        else if (key == "rating")
            raw.rating = read.text(value);
        else if (key == "year")
            raw.year = read.text(value);
        else if (key == "genre")
            raw.genre = read.text(value);
        else if (key == "releaseDate")
            raw.releaseDate = read.text(value);
        else if (key == "dateAdded")
            raw.dateAdded = read.lenientInteger(value);
    }
    raw.group = groups.intern(group);
    return raw;
}

// Per builder thread: the converter and a buffer for the texts an item copies into its own
// block (name, URL, logo, guide id).
struct BuildScratch {
    // The buffers and the converter are written to during building, so two threads must not share
    // one scratch.
    TextConverter convert;
    std::vector<char16_t> name, url, logo, tvgId;
};

M3UChannel buildChannel(const RawChannel &raw, BuildScratch &scratch)
{
    TextConverter &c = scratch.convert;
    // The four views are in use together until the channel is constructed. Each needs a buffer of
    // its own, as a shared one would be overwritten by the next conversion.
    M3UChannel::EntryTexts texts{c.view(raw.name, scratch.name), c.view(raw.url, scratch.url),
                                 c.view(raw.logo, scratch.logo), std::nullopt};
    // An absent guide id stays absent, whereas an absent name, URL or logo becomes an empty text.
    if (raw.tvgId.present())
        texts.tvgId = c.view(raw.tvgId, scratch.tvgId);
    return M3UChannel(texts, *raw.group, raw.type, raw.chno,
                      {c.text(raw.streamId), c.text(raw.categoryId), c.text(raw.plot), c.text(raw.cast),
                       c.text(raw.director), c.text(raw.rating), c.text(raw.year), c.text(raw.duration),
                       raw.dateAdded});
}

// Name and logo fall back to an empty text; the other optional texts keep the difference between
// absent and empty.
TVSeries buildSeries(const RawSeries &raw, BuildScratch &scratch)
{
    TextConverter &c = scratch.convert;
    return TVSeries({c.required(raw.name), c.required(raw.logo), *raw.group, c.text(raw.seriesId),
                     c.text(raw.categoryId), c.text(raw.plot), c.text(raw.cast), c.text(raw.director),
                     c.text(raw.rating), c.text(raw.year), c.text(raw.genre), c.text(raw.releaseDate),
                     raw.dateAdded});
}

// Builds items from raw records on worker threads, batch by batch, and hands back the items
// in the order the records came.
template <typename Raw, typename Item>
class BatchBuilder {
public:
    using Build = Item (*)(const Raw &, BuildScratch &);

    explicit BatchBuilder(Build build) : m_build(build)
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // Four cores give 3 builders and sixteen give 7. A single core gives none, and `submit`
        // then builds on the walking thread.
        const unsigned workers = std::min(cores, 8u) - 1; // the walking thread is the last core
        // The threads start in the constructor's body, when the mutex and conditions declared
        // after `m_workers` already exist.
        for (unsigned i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
        startBatch();
    }

    // Needed when the walk throws before `finish`: destroying a thread that is still joinable
    // would end the program. After `finish` there is nothing left to join.
    ~BatchBuilder() { stop(); }

    // Called by the walking thread only. Once a batch is submitted it belongs to a builder, so a
    // new one is started and the old one is not touched until `finish`.
    void add(Raw raw)
    {
        m_current->raw.push_back(std::move(raw));
        if (m_current->raw.size() == kBatchItems) {
            submit();
            startBatch();
        }
    }

    // To be called once, after the last `add`. The last batch is usually partly filled and may be
    // empty, which adds no items.
    std::vector<Item> finish()
    {
        submit();
        stop();
        // All threads have been joined, so the error can be read without the lock. It is thrown
        // before collecting, because a failed batch lacks items.
        if (m_error)
            std::rethrow_exception(m_error);
        size_t total = 0;
        for (const auto &batch : m_batches)
            total += batch->items.size();
        std::vector<Item> items;
        items.reserve(total);
        // The batches are listed in the order of the walk, so it does not matter which builder
        // finished first.
        for (const auto &batch : m_batches) {
            std::move(batch->items.begin(), batch->items.end(), std::back_inserter(items));
            batch->items = {};
        }
        return items;
    }

private:
    static constexpr size_t kBatchItems = 2048;

    struct Batch {
        std::vector<Raw> raw;
        std::vector<Item> items;
    };

    void startBatch()
    {
        // Each batch is allocated separately, because the queue keeps plain pointers that must
        // survive the growth of this vector.
        m_batches.push_back(std::make_unique<Batch>());
        m_current = m_batches.back().get();
        m_current->raw.reserve(kBatchItems);
    }

    void buildBatch(Batch &batch, BuildScratch &scratch)
    {
        batch.items.reserve(batch.raw.size());
        for (const Raw &raw : batch.raw)
            batch.items.push_back(m_build(raw, scratch));
        // The raw records are freed as soon as their items exist, not at the end of the decoding.
        batch.raw = {};
    }

    void submit()
    {
        if (m_workers.empty()) {
            try {
                buildBatch(*m_current, m_inlineScratch);
            } catch (...) {
                // Kept for `finish` to throw, so an error surfaces at the same place with or
                // without builder threads.
                m_error = std::current_exception();
            }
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
        BuildScratch scratch;
        for (;;) {
            Batch *batch = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
                // After the wait, an empty queue can only mean stopping. Batches still queued are
                // taken first, so none is dropped when `finish` stops the builders.
                if (m_queue.empty())
                    return;
                batch = m_queue.front();
                m_queue.pop_front();
                m_roomFor.notify_one();
            }
            // Building happens outside the lock, so the other builders can fetch batches
            // meanwhile. An exception must not leave the thread function, since that would end the
            // program; the first one is kept and the thread goes on with the next batch.
            try {
                buildBatch(*batch, scratch);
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
            // Set under the lock, so a builder that has just found the queue empty cannot fall
            // asleep after the wake-up has passed.
            m_stopping = true;
        }
        m_ready.notify_all();
        m_roomFor.notify_all();
        for (std::thread &worker : m_workers)
            worker.join();
        // Makes a second call harmless: `finish` stops the builders and the destructor calls this
        // again.
        m_workers.clear();
    }

    Build m_build;
    // Owns all batches in walk order. Only the walking thread uses this list and `m_current`;
    // builders reach a batch through `m_queue`.
    std::vector<std::unique_ptr<Batch>> m_batches;
    Batch *m_current = nullptr;
    BuildScratch m_inlineScratch;
    std::vector<std::thread> m_workers;
    // Guarded by `m_mutex`, as are `m_stopping` and, while builders run, `m_error`.
    std::deque<Batch *> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_roomFor;
    bool m_stopping = false;
    std::exception_ptr m_error;
};

// `read` runs on the calling thread and `build` on the builders. `json` must have simdjson's
// padding behind it and stay alive for the whole call.
template <typename Raw, typename Item>
std::vector<Item> decodeArray(const simdjson::padded_string_view json, Raw (*read)(od::object &, GroupNames &),
                              Item (*build)(const Raw &, BuildScratch &))
{
    // An empty text gives an empty list, although it is not valid JSON.
    if (json.empty())
        return {};
    od::parser parser;
    od::document document = check(parser.iterate(json));
    od::array array;
    if (document.get_array().get(array))
        fail(u"the text is not a JSON array"_s);
    // The order of declaration matters: locals are destroyed in reverse, so when an error is
    // thrown the builder joins its threads before the group names and the parser, which its
    // records point into, go away.
    GroupNames groups;
    BatchBuilder<Raw, Item> builder(build);
    for (auto element : array) {
        od::object object;
        if (std::move(element).get_object().get(object))
            fail(u"an element is not a JSON object"_s);
        // The object must be read completely before the loop moves on, because On Demand parses
        // forward only and does not keep earlier elements.
        builder.add(read(object, groups));
    }
    // Past the array's end the document has no location left; anything else is more text.
    const char *rest = nullptr;
    if (!document.current_location().get(rest))
        fail(u"text after the array"_s);
    return builder.finish();
}

// A text without simdjson's padding behind it is copied once into a padded buffer.
template <typename Raw, typename Item>
std::vector<Item> decodeCopy(QByteArrayView utf8, Raw (*read)(od::object &, GroupNames &),
                             Item (*build)(const Raw &, BuildScratch &))
{
    if (utf8.isEmpty())
        return {};
    // The copy may go when this function returns, since the finished items hold their own texts.
    const simdjson::padded_string padded(utf8.data(), size_t(utf8.size()));
    return decodeArray(simdjson::padded_string_view(padded), read, build);
}

// The snapshot text of a protected file, read with simdjson's padding behind it.
QByteArray readText(const ProtectedFile &file)
{
    // `size()` has to be the length of the text alone, with the padding after it; `paddedView`
    // relies on that.
    QByteArray bytes = file.readPadded(simdjson::SIMDJSON_PADDING);
    if (!simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        fail(u"the text is not valid UTF-8"_s);
    return bytes;
}

// The third argument is the allocated size, through which simdjson learns how far it may read past
// the text. The view owns nothing, so `bytes` must stay alive and unchanged while it is used.
simdjson::padded_string_view paddedView(const QByteArray &bytes)
{
    return simdjson::padded_string_view(bytes.constData(), size_t(bytes.size()),
                                        size_t(bytes.size()) + simdjson::SIMDJSON_PADDING);
}

} // namespace

namespace CatalogSnapshot {

// Every key is written for every item, with null for absent values. The opening brace is part of
// the first key's literal, so `name` has to stay first. 400 is only the buffer estimate per item.
QByteArray encodeChannels(const std::vector<M3UChannel> &items)
{
    return encodeList(items, 400, [](Writer &out, const M3UChannel &item) {
        out.field("{\"name\":", item.name());
        out.field(",\"url\":", item.url());
        out.field(",\"logo\":", item.logo());
        out.field(",\"group\":", item.group());
        // The type goes out as a single digit, so a type of 2 gives ,"type":2 and the form holds
        // only for values up to 9; `streamType` accepts 0 to 2.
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

// The same layout as for channels, without the type and the channel number. A key renamed here
// must be renamed in `readSeries` too, which would otherwise skip it silently.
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

std::vector<M3UChannel> decodeChannels(QByteArrayView utf8)
{
    return decodeCopy(utf8, readChannel, buildChannel);
}

std::vector<TVSeries> decodeSeries(QByteArrayView utf8)
{
    return decodeCopy(utf8, readSeries, buildSeries);
}

std::vector<M3UChannel> decodeChannelsFromFile(const ProtectedFile &file)
{
    // Held in a local so the bytes outlive the decoding; the padding is already there, so no
    // second copy of the text is made.
    const QByteArray text = readText(file);
    return decodeArray(paddedView(text), readChannel, buildChannel);
}

std::vector<TVSeries> decodeSeriesFromFile(const ProtectedFile &file)
{
    const QByteArray text = readText(file);
    return decodeArray(paddedView(text), readSeries, buildSeries);
}

} // namespace CatalogSnapshot
