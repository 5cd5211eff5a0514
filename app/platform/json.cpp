#include "platform/json.h"

#include "platform/format_error.h"
#include "platform/json_internal.h"
#include "platform/unicode_text.h"

#include <QCborParserError>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <pthread.h>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <simdjson.h>

using namespace Qt::StringLiterals;

namespace {

using Json::Internal::Findings;

// Nesting beyond the limit, found while building; the grammar check then names the offset.
struct TooDeep {};

// Builds the codec's values from simdjson's document, in document order.
class Builder {
public:
    Builder(int maxDepth, const std::vector<Findings::Number> &numbers) : m_maxDepth(maxDepth), m_numbers(numbers) {}

    QCborValue build(simdjson::dom::element element, int depth)
    {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::ARRAY: {
            if (depth >= m_maxDepth)
                throw TooDeep();
            QCborArray array;
            for (simdjson::dom::element child : simdjson::dom::array(element))
                array.append(build(child, depth + 1));
            return array;
        }
        case Type::OBJECT: {
            if (depth >= m_maxDepth)
                throw TooDeep();
            Json::Internal::MapBuilder map;
            for (const simdjson::dom::key_value_pair member : simdjson::dom::object(element))
                map.add(member.key, build(member.value, depth + 1));
            return map.take();
        }
        case Type::INT64:
            return number(QCborValue(qint64(element.get_int64().value_unsafe())));
        case Type::UINT64:
            return number(QCborValue(double(element.get_uint64().value_unsafe())));
        case Type::DOUBLE:
            return number(QCborValue(element.get_double().value_unsafe()));
        case Type::STRING:
            return Json::Internal::textValue(element.get_string().value_unsafe());
        case Type::BOOL:
            return QCborValue(element.get_bool().value_unsafe());
        case Type::NULL_VALUE:
            break;
        }
        return QCborValue(QCborValue::Null);
    }

private:
    // The number in place, or the value the grammar check found for it.
    QCborValue number(QCborValue &&value)
    {
        const quint64 ordinal = m_ordinal++;
        if (m_next < m_numbers.size() && m_numbers[m_next].ordinal == ordinal)
            return QCborValue(m_numbers[m_next++].value);
        return std::move(value);
    }

    int m_maxDepth;
    const std::vector<Findings::Number> &m_numbers;
    size_t m_next = 0;
    quint64 m_ordinal = 0;
};

// Writes simdjson's document as CBOR for QCborValue::fromCbor, which builds the values in one
// pass without a temporary value per text. Qt drops a leading U+FEFF when it reads a text
// from CBOR, so a document with such a text is left to the Builder.
class CborWriter {
public:
    struct TextWithMark {};

    CborWriter(int maxDepth, size_t textSize) : m_maxDepth(maxDepth), m_frames(size_t(maxDepth) + 1)
    {
        m_out.reserve(textSize + 16);
    }

    QCborValue write(simdjson::dom::element root)
    {
        value(root, 0);
        QCborParserError error;
        QCborValue result =
            QCborValue::fromCbor(QByteArray::fromRawData(m_out.data(), qsizetype(m_out.size())), &error);
        if (error.error != QCborError::NoError)
            throw FormatError(u"Invalid JSON text"_s);
        return result;
    }

private:
    using Member = std::pair<std::string_view, simdjson::dom::element>;

    void put(unsigned char byte) { m_out.push_back(char(byte)); }

    void text(std::string_view utf8)
    {
        if (Json::Internal::startsWithByteOrderMark(utf8))
            throw TextWithMark();
        Json::Internal::putCborHead(m_out, 3, utf8.size());
        m_out.append(utf8);
    }

    void putDouble(double value)
    {
        put(0xfb);
        const quint64 bits = std::bit_cast<quint64>(value);
        for (int i = 7; i >= 0; --i)
            put((unsigned char)(bits >> (8 * i)));
    }

    // The members of an object with each key once, in its first place with its last value.
    void collect(simdjson::dom::object object, std::vector<Member> &members)
    {
        members.clear();
        std::unordered_map<std::string_view, size_t> index;
        for (const simdjson::dom::key_value_pair member : object) {
            if (members.size() < kLinearKeyScan) {
                auto same = std::find_if(members.begin(), members.end(),
                                         [&](const Member &m) { return m.first == member.key; });
                if (same != members.end())
                    same->second = member.value;
                else
                    members.emplace_back(member.key, member.value);
                continue;
            }
            if (index.empty()) {
                for (size_t i = 0; i < members.size(); ++i)
                    index.emplace(members[i].first, i);
            }
            const auto [it, inserted] = index.try_emplace(member.key, members.size());
            if (inserted)
                members.emplace_back(member.key, member.value);
            else
                members[it->second].second = member.value;
        }
    }

    void value(simdjson::dom::element element, int depth)
    {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::ARRAY:
            if (depth >= m_maxDepth)
                throw TooDeep();
            put(0x9f);
            for (simdjson::dom::element child : simdjson::dom::array(element))
                value(child, depth + 1);
            put(0xff);
            return;
        case Type::OBJECT: {
            if (depth >= m_maxDepth)
                throw TooDeep();
            // Deeper objects use deeper frames, so this one stays as it is while its values are written.
            collect(simdjson::dom::object(element), m_frames[size_t(depth)]);
            const size_t count = m_frames[size_t(depth)].size();
            Json::Internal::putCborHead(m_out, 5, count);
            for (size_t i = 0; i < count; ++i) {
                const Member member = m_frames[size_t(depth)][i];
                text(member.first);
                value(member.second, depth + 1);
            }
            return;
        }
        case Type::INT64: {
            const qint64 v = element.get_int64().value_unsafe();
            if (v >= 0)
                Json::Internal::putCborHead(m_out, 0, quint64(v));
            else
                Json::Internal::putCborHead(m_out, 1, quint64(-(v + 1)));
            return;
        }
        case Type::UINT64:
            putDouble(double(element.get_uint64().value_unsafe()));
            return;
        case Type::DOUBLE:
            putDouble(element.get_double().value_unsafe());
            return;
        case Type::STRING:
            text(element.get_string().value_unsafe());
            return;
        case Type::BOOL:
            put(element.get_bool().value_unsafe() ? 0xf5 : 0xf4);
            return;
        case Type::NULL_VALUE:
            put(0xf6);
            return;
        }
    }

    // Objects with more members than this find repeated keys through a hash instead of a scan.
    static constexpr size_t kLinearKeyScan = 32;

    int m_maxDepth;
    std::string m_out;
    std::vector<std::vector<Member>> m_frames; // per depth, reused
};

// simdjson's document of `text`, read from `padded`: a copy of `text` that simdjson may read
// past its end, rewritten first where simdjson would read otherwise than this codec, in which
// case `findings` names the numbers that keep a value of their own. Raises FormatError with the
// first fault and its offset for text that is no JSON or nests deeper than `maxDepth`.
[[gnu::hot]] simdjson::dom::element parseDocument(QByteArrayView text, char *padded, simdjson::dom::parser &parser, int maxDepth,
                                     Findings &findings)
{
    const size_t size = size_t(text.size());
    bool checked = false;
    auto check = [&] {
        Json::Internal::checkText(text, maxDepth, &findings);
        Json::Internal::applyFindings(padded, findings);
        checked = true;
    };
    if (Json::Internal::mayHoldNegativeZero(std::string_view(text.data(), size)))
        check();

    simdjson::dom::element root;
    auto error = parser.parse(padded, size, false).get(root);
    if (error && !checked) {
        // simdjson names no place: the grammar check finds the first fault and its offset, or
        // what simdjson refuses that this codec reads (lone surrogates, numbers out of range).
        check();
        error = parser.parse(padded, size, false).get(root);
    }
    if (error)
        throw FormatError(u"Invalid JSON text"_s);
    return root;
}

// Parses `text`, whose copy `padded` simdjson may read (and which is rewritten where simdjson
// would read otherwise than this codec).
QCborValue parsePadded(QByteArrayView text, simdjson::padded_string &padded, int maxDepth)
{
    const size_t size = size_t(text.size());
    Findings findings;
    simdjson::dom::parser parser;
    if (parser.allocate(std::max<size_t>(size, 64), size_t(maxDepth) + 1) != simdjson::SUCCESS)
        throw FormatError(u"JSON text is too large"_s);
    const simdjson::dom::element root = parseDocument(text, padded.data(), parser, maxDepth, findings);
    try {
        // Numbers the grammar check replaced go back by their place, which only the Builder counts.
        if (findings.numbers.empty()) {
            try {
                return CborWriter(maxDepth, size).write(root);
            } catch (const CborWriter::TextWithMark &) {
            }
        }
        return Builder(maxDepth, findings.numbers).build(root, 0);
    } catch (const TooDeep &) {
        Json::Internal::checkText(text, maxDepth, nullptr);
        throw FormatError(u"JSON nesting is too deep"_s);
    }
}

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
    simdjson::padded_string padded(utf8.data(), size_t(utf8.size()));
    return parsePadded(utf8, padded, std::clamp(limits.maxDepth, 0, Internal::kDepthCeiling));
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

std::optional<QString> providerText(const QCborValue &value)
{
    if (value.isArray() || value.isMap())
        return std::nullopt;
    if (value.isDouble()) {
        const double d = value.toDouble();
        constexpr double kWholeLimit = 9007199254740992.0; // 2^53: every integer below is exact
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < kWholeLimit)
            return QString::number(qint64(d));
    }
    return textOf(value);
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

namespace {

// The parser readDocument keeps on a thread for the next text.
struct KeptParser {
    simdjson::dom::parser parser;
    bool busy = false;
};

// This thread's KeptParser, made on its first use and deleted when the thread ends; null
// where the system has no thread key left. Held through a thread key rather than a
// thread_local object with a destructor: the first such object of a process registers with
// the C library's list of thread-exit calls, which a fresh process first binds by searching
// every loaded library's symbols, some twenty page faults on a virtual machine, more than
// the read of a whole TMDB answer costs after them.
[[gnu::hot]] KeptParser *threadKeptParser()
{
    thread_local KeptParser *kept = nullptr; // a plain pointer: nothing to register at thread exit
    static pthread_key_t key;
    // Forgotten as it goes: a later exit call of the same thread that reads a text makes another.
    static const bool keyed = pthread_key_create(&key, [](void *ending) {
                                  delete static_cast<KeptParser *>(ending);
                                  kept = nullptr;
                              }) == 0;
    if (!kept && keyed) {
        auto made = std::make_unique<KeptParser>();
        if (pthread_setspecific(key, made.get()) == 0)
            kept = made.release();
    }
    return kept;
}

} // namespace

namespace Json::Internal {

[[gnu::hot]] bool readDocument(QByteArrayView text, const std::function<void(const simdjson::dom::element &root)> &read)
{
    const Limits limits;
    if (text.size() > limits.maxBytes)
        throw FormatError(u"JSON text is too large"_s);
    const size_t size = size_t(text.size());
    const int maxDepth = std::clamp(limits.maxDepth, 0, kDepthCeiling);

    // The same readers run again and again on the same worker threads: each thread keeps its
    // parser for the next text, up to a size worth keeping. A reader that reads another
    // document from its handler gets a parser of its own.
    static constexpr size_t kKeptBytes = 4 * 1024 * 1024;
    KeptParser *const kept = size <= kKeptBytes ? threadKeptParser() : nullptr;
    KeptParser own;
    KeptParser &use = kept && !kept->busy ? *kept : own;
    // Not zeroed: every byte simdjson reads is written below.
    std::unique_ptr<char[]> copy(new char[size + simdjson::SIMDJSON_PADDING]);
    std::memcpy(copy.get(), text.data(), size);
    std::memset(copy.get() + size, 0, simdjson::SIMDJSON_PADDING);
    // simdjson's own depth limit is the codec's here: nothing below walks the whole document.
    if (use.parser.capacity() < size || use.parser.max_depth() != size_t(maxDepth)) {
        if (use.parser.allocate(std::max<size_t>(size, 64), size_t(maxDepth)) != simdjson::SUCCESS)
            throw FormatError(u"JSON text is too large"_s);
    }

    struct Busy {
        bool &flag;
        explicit Busy(bool &f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(use.busy);
    Findings findings;
    const simdjson::dom::element root = parseDocument(text, copy.get(), use.parser, maxDepth, findings);
    // The document keeps its texts in the parser's own buffer and never reads the copy again.
    // Given back before the reader builds its values, so that they reuse the memory the copy
    // has just touched: a record of a TMDB answer needs some 70 KB, which in a fresh thread
    // would otherwise each be a first touch of a new page.
    copy.reset();
    if (!findings.numbers.empty())
        return false;
    read(root);
    return true;
}

} // namespace Json::Internal
