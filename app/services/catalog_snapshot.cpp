#include "services/catalog_snapshot.h"

#include "platform/format_error.h"
#include "platform/unicode_text.h"
#include "services/protected_file.h"

#include <QHash>
#include <simdjson.h>
#include <string_view>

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

// ---- Reading ----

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

// Qt 6.4's UTF-8 decoder drops a leading byte-order mark; a text that begins with U+FEFF
// must come back as it was written.
QString toQString(std::string_view text)
{
    QString result = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (text.substr(0, 3) == "\xEF\xBB\xBF" && !result.startsWith(QChar(0xFEFF)))
        result.prepend(QChar(0xFEFF));
    return result;
}

// Reads one field value with the models' rules: texts may be null (absent), and a value of
// another kind is an error.
class FieldReader {
public:
    explicit FieldReader(std::string_view key) : m_key(key) {}

    std::optional<QString> text(od::value value)
    {
        const od::json_type type = check(value.type());
        if (type == od::json_type::null)
            return std::nullopt;
        if (type != od::json_type::string)
            fail(u"type error: \""_s + toQString(m_key) + u"\" is not text"_s);
        return toQString(check(value.get_string()));
    }

    // An integer, or a number written as text; anything else reads as absent.
    std::optional<qint64> lenientInteger(od::value value)
    {
        const od::json_type type = check(value.type());
        if (type == od::json_type::string)
            return UnicodeText::parseInteger(toQString(check(value.get_string())));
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

// Group names repeat across thousands of items; each distinct name is kept once.
class GroupNames {
public:
    QString intern(QString name)
    {
        auto it = m_names.constFind(name);
        if (it != m_names.constEnd())
            return *it;
        m_names.insert(name, name);
        return name;
    }

private:
    QHash<QString, QString> m_names;
};

template <typename Item, typename ReadObject>
std::vector<Item> decodeArray(QByteArrayView utf8, ReadObject readObject)
{
    std::vector<Item> items;
    if (utf8.isEmpty())
        return items;
    const simdjson::padded_string padded(utf8.data(), size_t(utf8.size()));
    od::parser parser;
    od::document document = check(parser.iterate(padded));
    od::array array;
    if (document.get_array().get(array))
        fail(u"the text is not a JSON array"_s);
    GroupNames groups;
    for (auto element : array) {
        od::object object;
        if (std::move(element).get_object().get(object))
            fail(u"an element is not a JSON object"_s);
        items.push_back(readObject(object, groups));
    }
    // Past the array's end the document has no location left; anything else is more text.
    const char *rest = nullptr;
    if (!document.current_location().get(rest))
        fail(u"text after the array"_s);
    return items;
}

M3UChannel readChannel(od::object &object, GroupNames &groups)
{
    M3UChannel::Fields fields;
    for (auto member : object) {
        od::field entry = check(std::move(member));
        const std::string_view key = check(entry.unescaped_key());
        od::value value = entry.value();
        FieldReader read(key);
        if (key == "name")
            fields.name = read.text(value).value_or(u""_s);
        else if (key == "url")
            fields.url = read.text(value).value_or(u""_s);
        else if (key == "logo")
            fields.logo = read.text(value).value_or(u""_s);
        else if (key == "group")
            fields.group = groups.intern(read.text(value).value_or(u""_s));
        else if (key == "type")
            fields.type = read.streamType(value);
        else if (key == "streamId")
            fields.streamId = read.text(value);
        else if (key == "categoryId")
            fields.categoryId = read.text(value);
        else if (key == "plot")
            fields.plot = read.text(value);
        else if (key == "cast")
            fields.cast = read.text(value);
        else if (key == "director")
            fields.director = read.text(value);
        else if (key == "rating")
            fields.rating = read.text(value);
        else if (key == "year")
            fields.year = read.text(value);
        else if (key == "duration")
            fields.duration = read.text(value);
        else if (key == "tvgId")
            fields.tvgId = read.text(value);
        else if (key == "dateAdded")
            fields.dateAdded = read.lenientInteger(value);
        else if (key == "chno")
            fields.chno = read.lenientInteger(value);
    }
    return M3UChannel(fields);
}

TVSeries readSeries(od::object &object, GroupNames &groups)
{
    TVSeries::Fields fields;
    for (auto member : object) {
        od::field entry = check(std::move(member));
        const std::string_view key = check(entry.unescaped_key());
        od::value value = entry.value();
        FieldReader read(key);
        if (key == "name")
            fields.name = read.text(value).value_or(u""_s);
        else if (key == "logo")
            fields.logo = read.text(value).value_or(u""_s);
        else if (key == "group")
            fields.group = groups.intern(read.text(value).value_or(u""_s));
        else if (key == "seriesId")
            fields.seriesId = read.text(value);
        else if (key == "categoryId")
            fields.categoryId = read.text(value);
        else if (key == "plot")
            fields.plot = read.text(value);
        else if (key == "cast")
            fields.cast = read.text(value);
        else if (key == "director")
            fields.director = read.text(value);
        else if (key == "rating")
            fields.rating = read.text(value);
        else if (key == "year")
            fields.year = read.text(value);
        else if (key == "genre")
            fields.genre = read.text(value);
        else if (key == "releaseDate")
            fields.releaseDate = read.text(value);
        else if (key == "dateAdded")
            fields.dateAdded = read.lenientInteger(value);
    }
    return TVSeries(std::move(fields));
}

QByteArray readText(const ProtectedFile &file)
{
    QByteArray bytes = file.read();
    if (!simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        fail(u"the text is not valid UTF-8"_s);
    return bytes;
}

} // namespace

namespace CatalogSnapshot {

QByteArray encodeChannels(const std::vector<M3UChannel> &items)
{
    Writer out(items.size() * 400 + 2);
    out.raw('[');
    bool first = true;
    for (const M3UChannel &item : items) {
        if (!first)
            out.raw(',');
        first = false;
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
    }
    out.raw(']');
    return out.take();
}

QByteArray encodeSeries(const std::vector<TVSeries> &series)
{
    Writer out(series.size() * 300 + 2);
    out.raw('[');
    bool first = true;
    for (const TVSeries &entry : series) {
        if (!first)
            out.raw(',');
        first = false;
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
    }
    out.raw(']');
    return out.take();
}

std::vector<M3UChannel> decodeChannels(QByteArrayView utf8)
{
    return decodeArray<M3UChannel>(utf8, readChannel);
}

std::vector<TVSeries> decodeSeries(QByteArrayView utf8)
{
    return decodeArray<TVSeries>(utf8, readSeries);
}

std::vector<M3UChannel> decodeChannelsFromFile(const ProtectedFile &file)
{
    return decodeChannels(readText(file));
}

std::vector<TVSeries> decodeSeriesFromFile(const ProtectedFile &file)
{
    return decodeSeries(readText(file));
}

} // namespace CatalogSnapshot
