/*
 * Reads JSON text front to back with simdjson's on-demand parser and hands members to callbacks
 * instead of building a document. The two entry points pad and repair the text, step through the
 * root list or object, and wrap each value in a StreamValue. Its read methods go back through
 * StreamReader, which applies the codec's rules for numbers and nesting and turns a simdjson error
 * into FormatError by checking the text again. The values share one parser and one position in the
 * text, so each must be read inside its callback, before the loop steps on.
 */
#include "platform/json_stream.h"

#include "platform/format_error.h"
#include "platform/json_internal.h"
#include "platform/unicode_text.h"

#include <QCborArray>
#include <algorithm>
#include <cstring>
#include <type_traits>

#include <simdjson.h>

using namespace Qt::StringLiterals;
namespace ondemand = simdjson::ondemand;

namespace Json {

// Holds the text and turns simdjson's errors into the codec's messages.
class StreamReader {
public:
    // `text` must be the text without its padding, and its buffer must stay in place while the
    // reader lives, since only a view is kept.
    StreamReader(QByteArrayView text, int maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

    // The first fault of the text with its offset, as parse() reports it.
    [[noreturn]] void fail() const
    {
        // Throws at the first fault it finds. Lone surrogates were repaired at equal length, so
        // the offsets still fit the caller's text. The general message below is left for a text
        // this check accepts although reading it failed.
        Internal::checkText(m_text, m_maxDepth, nullptr);
        throw FormatError(u"Invalid JSON text"_s);
    }

    // Unwraps a simdjson result. As fail() never returns, the value handed back always comes from
    // a successful read.
    template<typename T>
    T get(simdjson::simdjson_result<T> &&result) const
    {
        T out{};
        if (std::move(result).get(out) != simdjson::SUCCESS)
            fail();
        return out;
    }

    // Works from the raw token, not simdjson's own number, so that "-0" and integers beyond 64
    // bits come out by the codec's rules.
    QCborValue number(ondemand::value &value) const
    {
        std::string_view token = value.raw_json_token();
        // The raw token runs on to the next structural character: for `12 ,` it is "12 ", which
        // the grammar check would refuse with its blank.
        while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
            token.remove_suffix(1);
        if (!Internal::isNumberToken(token))
            fail();
        return Internal::numberValue(token);
    }

    // `depth` is the number of lists and maps around the value. With a limit of 2, a member of an
    // object in a list has depth 2: a number there is fine, but a list would be the third level
    // and fails.
    QCborValue build(ondemand::value &value, int depth)
    {
        switch (get(value.type())) {
        case ondemand::json_type::array: {
            if (depth >= m_maxDepth)
                fail();
            QCborArray array;
            for (auto child : get(value.get_array())) {
                ondemand::value v = get(std::move(child));
                array.append(build(v, depth + 1));
            }
            return array;
        }
        case ondemand::json_type::object: {
            if (depth >= m_maxDepth)
                fail();
            Internal::MapBuilder map;
            for (auto field : get(value.get_object())) {
                ondemand::field f = get(std::move(field));
                // The key has to be taken before the value, because simdjson only moves forward.
                // The view lies in the parser's string buffer, so it still holds when the builder
                // uses it after the nested values are built.
                const std::string_view key = get(f.unescaped_key());
                map.add(key, build(f.value(), depth + 1));
            }
            return map.take();
        }
        case ondemand::json_type::number:
            return number(value);
        case ondemand::json_type::string:
            return Internal::textValue(get(value.get_string()));
        case ondemand::json_type::boolean:
            return QCborValue(get(value.get_bool()));
        case ondemand::json_type::null:
            // type() goes by the first character, so a word such as `nope` also gets here;
            // is_null() checks the literal itself.
            if (!get(value.is_null()))
                fail();
            return QCborValue(QCborValue::Null);
        }
        fail();
    }

    // Hands one member to the caller's handler.
    void hand(const MemberHandler &handler, std::string_view key, ondemand::value &value)
    {
        // Takes the default depth of 2, for the list and the object around the member. Nothing is
        // read through afterwards: simdjson skips an unread value when the loop steps on.
        StreamValue v(&value, QByteArrayView(key.data(), qsizetype(key.size())), this);
        handler(v.m_key, v);
    }

    // Hands one value to a handler of readObject or of a nested reader, then reads through
    // what it left unread, so that every value is checked as parse() checks it.
    template<typename Handler>
    void handChecked(const Handler &handler, QByteArrayView key, ondemand::value &value, int depth)
    {
        StreamValue v(&value, key, this, depth);
        // readObject and readMembers pass handlers that take a key; the one from readElements
        // takes only the value.
        if constexpr (std::is_invocable_v<Handler, QByteArrayView, StreamValue &>) {
            handler(key, v);
        } else {
            handler(v);
        }
        // Still false when the handler read nothing, only asked for kind(), or got false from
        // isNull(). Without the walk, a bad number or escape in such a value would go unnoticed.
        if (!v.m_consumed)
            walk(value, depth);
    }

    // Reads a value through, checking it as build() does, without building it.
    void walk(ondemand::value &value, int depth)
    {
        // Must refuse what build() refuses, with the same depth checks, or a fault would depend on
        // whether the handler read the value.
        switch (get(value.type())) {
        case ondemand::json_type::array:
            if (depth >= m_maxDepth)
                fail();
            for (auto child : get(value.get_array())) {
                ondemand::value v = get(std::move(child));
                walk(v, depth + 1);
            }
            return;
        case ondemand::json_type::object:
            if (depth >= m_maxDepth)
                fail();
            for (auto field : get(value.get_object())) {
                // The key is unescaped although nobody uses it, since that is what brings a faulty
                // escape in it to light.
                ondemand::field f = get(std::move(field));
                (void)get(f.unescaped_key());
                ondemand::value v = f.value();
                walk(v, depth + 1);
            }
            return;
        case ondemand::json_type::number:
            (void)number(value);
            return;
        case ondemand::json_type::string:
            (void)get(value.get_string());
            return;
        case ondemand::json_type::boolean:
            (void)get(value.get_bool());
            return;
        case ondemand::json_type::null:
            if (!get(value.is_null()))
                fail();
            return;
        }
        fail();
    }

    int maxDepth() const { return m_maxDepth; }

private:
    // Views the buffer owned by the running readObject or readObjectList call.
    QByteArrayView m_text;
    int m_maxDepth;
};

namespace {

// Reports a well-formed value of the wrong kind, so it names the key and gives no offset. For a
// list's element the key is the list's own.
[[noreturn]] void expected(QLatin1StringView kind, QByteArrayView key)
{
    throw FormatError(QString(u"Expected "_s + kind + u" for key \""_s + UnicodeText::fromUtf8(key) + u"\""_s));
}

} // namespace

StreamValue::Kind StreamValue::kind()
{
    auto &v = *static_cast<ondemand::value *>(m_value);
    switch (m_reader->get(v.type())) {
    case ondemand::json_type::array:
        return Kind::List;
    case ondemand::json_type::object:
        return Kind::Map;
    case ondemand::json_type::number:
        // The codec's reading decides the kind, so 1.0 and -0 are both Double. The value is not
        // marked as consumed and can still be read.
        return m_reader->number(v).isInteger() ? Kind::Integer : Kind::Double;
    case ondemand::json_type::string:
        return Kind::String;
    case ondemand::json_type::boolean:
        return Kind::Bool;
    case ondemand::json_type::null:
        break;
    }
    if (!m_reader->get(v.is_null()))
        m_reader->fail();
    return Kind::Null;
}

// A false answer leaves the value unconsumed, so a handler can test for null first and then call
// the reader it needs.
bool StreamValue::isNull()
{
    auto &v = *static_cast<ondemand::value *>(m_value);
    if (m_reader->get(v.type()) != ondemand::json_type::null)
        return false;
    if (!m_reader->get(v.is_null()))
        m_reader->fail();
    m_consumed = true;
    return true;
}

qint64 StreamValue::readInt()
{
    auto &v = *static_cast<ondemand::value *>(m_value);
    if (m_reader->get(v.type()) == ondemand::json_type::number) {
        const QCborValue n = m_reader->number(v);
        if (n.isInteger()) {
            m_consumed = true;
            return n.toInteger();
        }
    }
    // Reached for other kinds and for numbers that are not integers: both "2" in quotes and 2.0
    // end here, as nothing is converted.
    expected("an integer"_L1, m_key);
}

double StreamValue::readNumber()
{
    auto &v = *static_cast<ondemand::value *>(m_value);
    if (m_reader->get(v.type()) != ondemand::json_type::number)
        expected("a number"_L1, m_key);
    m_consumed = true;
    // An integer token is converted, so 3 gives 3.0; integers beyond 2^53 may be rounded.
    return m_reader->number(v).toDouble();
}

QString StreamValue::readString()
{
    auto &v = *static_cast<ondemand::value *>(m_value);
    if (m_reader->get(v.type()) != ondemand::json_type::string)
        expected("a string"_L1, m_key);
    m_consumed = true;
    return Internal::textString(m_reader->get(v.get_string()));
}

bool StreamValue::readBool()
{
    auto &v = *static_cast<ondemand::value *>(m_value);
    if (m_reader->get(v.type()) != ondemand::json_type::boolean)
        expected("a boolean"_L1, m_key);
    m_consumed = true;
    return m_reader->get(v.get_bool());
}

QCborValue StreamValue::value()
{
    m_consumed = true;
    // Passing m_depth on makes the nesting limit count from the root of the text, not from this
    // value.
    return m_reader->build(*static_cast<ondemand::value *>(m_value), m_depth);
}

QByteArrayView StreamValue::readUtf8()
{
    auto &v = *static_cast<ondemand::value *>(m_value);
    if (m_reader->get(v.type()) != ondemand::json_type::string)
        expected("a string"_L1, m_key);
    m_consumed = true;
    // A text without escapes is handed out where it stands in the input: a large one (a
    // file's base64) is then neither copied nor given fresh pages. The token runs from its
    // opening quote to the next structural character, blanks included.
    std::string_view token = v.raw_json_token();
    // Cuts the blanks after the closing quote: `"ab" ` becomes `"ab"`, 4 bytes, of which the 2
    // between the quotes are returned.
    while (!token.empty() && token.back() != '"')
        token.remove_suffix(1);
    if (token.size() >= 2 && !std::memchr(token.data() + 1, '\\', token.size() - 2)) {
        (void)m_reader->get(v.get_raw_json_string()); // moves past the text
        return QByteArrayView(token.data() + 1, qsizetype(token.size() - 2));
    }
    // With escapes the text is unescaped into the parser's string buffer. Either way the view
    // points into something the running read call owns, so a caller that keeps the text must copy
    // it.
    const std::string_view text = m_reader->get(v.get_string());
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

qsizetype StreamValue::readElements(const std::function<void(StreamValue &element)> &element)
{
    auto &v = *static_cast<ondemand::value *>(m_value);
    if (m_reader->get(v.type()) != ondemand::json_type::array)
        expected("a list"_L1, m_key);
    if (m_depth >= m_reader->maxDepth())
        m_reader->fail();
    // Set before the loop, so that handChecked() does not walk the list again after its elements
    // have passed; each element gets its own check below.
    m_consumed = true;
    qsizetype count = 0;
    for (auto child : m_reader->get(v.get_array())) {
        ondemand::value item = m_reader->get(std::move(child));
        m_reader->handChecked(element, m_key, item, m_depth + 1);
        ++count;
    }
    return count;
}

void StreamValue::readMembers(const std::function<void(QByteArrayView key, StreamValue &value)> &member)
{
    auto &v = *static_cast<ondemand::value *>(m_value);
    if (m_reader->get(v.type()) != ondemand::json_type::object)
        expected("a map"_L1, m_key);
    if (m_depth >= m_reader->maxDepth())
        m_reader->fail();
    m_consumed = true;
    for (auto field : m_reader->get(v.get_object())) {
        ondemand::field f = m_reader->get(std::move(field));
        const std::string_view key = m_reader->get(f.unescaped_key());
        ondemand::value item = f.value();
        // The item lies one level deeper than this map, which keeps the limit right when handlers
        // nest readMembers and readElements.
        m_reader->handChecked(member, QByteArrayView(key.data(), qsizetype(key.size())), item, m_depth + 1);
    }
}

namespace {
// Checks the size limit, pads the text for simdjson (which reads up to SIMDJSON_PADDING
// bytes past the end; a moved-in text grows in place) and repairs lone surrogate escapes.
// Returns the depth limit to read with.
int prepareText(QByteArray &text, const Limits &limits)
{
    // Taken before the padding is added; a text of exactly maxBytes still passes.
    const qsizetype size = text.size();
    if (size > limits.maxBytes)
        throw FormatError(u"JSON text is too large"_s);
    // May move the buffer, so callers make their views only after this function. The new bytes are
    // uninitialised until the memset below.
    text.resize(size + qsizetype(simdjson::SIMDJSON_PADDING));
    std::memset(text.data() + size, 0, simdjson::SIMDJSON_PADDING);
    Internal::repairLoneSurrogates(text.data(), size_t(size));
    // A limit of 5000 becomes 1000 and a negative one 0.
    return std::clamp(limits.maxDepth, 0, Internal::kDepthCeiling);
}

} // namespace

qsizetype readObjectList(QByteArray text, const MemberHandler &member, const std::function<void()> &objectDone,
                         const Limits &limits, qsizetype *skippedElements)
{
    const qsizetype size = text.size();
    const int maxDepth = prepareText(text, limits);
    const QByteArrayView view(text.constData(), size);
    StreamReader reader(view, maxDepth);
    // A list of objects needs two levels, so a lower limit fails before anything is read.
    if (maxDepth < 2)
        reader.fail();

    // Owns the buffer that unescaped keys and texts point into, so it has to outlive the document
    // and every callback.
    ondemand::parser parser;
    if (parser.allocate(std::max<size_t>(size_t(size), 64), size_t(maxDepth) + 1) != simdjson::SUCCESS)
        throw FormatError(u"JSON text is too large"_s);
    // The second argument is the length of the JSON, the third the buffer with its padding, which
    // simdjson requires to be larger by SIMDJSON_PADDING.
    ondemand::document doc = reader.get(parser.iterate(text.constData(), size_t(size), size_t(text.size())));
    ondemand::array list;
    if (doc.get_array().get(list) != simdjson::SUCCESS) {
        // Broken JSON raises its own reason here; only a well-formed text of another kind gets the
        // message below.
        Internal::checkText(view, maxDepth, nullptr);
        throw FormatError(u"Expected a list of maps"_s);
    }
    qsizetype count = 0;
    for (auto element : list) {
        ondemand::value item = reader.get(std::move(element));
        if (skippedElements && reader.get(item.type()) != ondemand::json_type::object) {
            // Left unread, the element is skipped (and checked for balance) by the next step.
            ++*skippedElements;
            continue;
        }
        ondemand::object object;
        if (item.get_object().get(object) != simdjson::SUCCESS) {
            Internal::checkText(view, maxDepth, nullptr);
            throw FormatError(u"Expected a list of maps"_s);
        }
        for (auto field : object) {
            ondemand::field f = reader.get(std::move(field));
            const std::string_view key = reader.get(f.unescaped_key());
            ondemand::value v = f.value();
            reader.hand(member, key, v);
        }
        // Follows an empty object too, with no member call before it.
        objectDone();
        ++count;
    }
    // Anything after the list is trailing text.
    const char *rest = nullptr;
    // Success means a token is left after the list, as in `[] 1`; at the end of the text simdjson
    // returns an error instead.
    if (doc.current_location().get(rest) == simdjson::SUCCESS)
        reader.fail();
    return count;
}

bool readObject(QByteArray text, const MemberHandler &member, const std::function<void()> &done, const Limits &limits)
{
    const qsizetype size = text.size();
    const int maxDepth = prepareText(text, limits);
    const QByteArrayView view(text.constData(), size);
    StreamReader reader(view, maxDepth);
    if (maxDepth < 1)
        reader.fail();

    ondemand::parser parser;
    if (parser.allocate(std::max<size_t>(size_t(size), 64), size_t(maxDepth) + 1) != simdjson::SUCCESS)
        throw FormatError(u"JSON text is too large"_s);
    ondemand::document doc = reader.get(parser.iterate(text.constData(), size_t(size), size_t(text.size())));
    ondemand::object object;
    if (doc.get_object().get(object) != simdjson::SUCCESS) {
        // Throws for broken JSON, so false is returned only for well-formed text whose root is not
        // an object.
        Internal::checkText(view, maxDepth, nullptr);
        return false;
    }
    for (auto field : object) {
        ondemand::field f = reader.get(std::move(field));
        const std::string_view key = reader.get(f.unescaped_key());
        ondemand::value v = f.value();
        // Depth 1, as only the root object surrounds these members; in readObjectList it is 2.
        reader.handChecked(member, QByteArrayView(key.data(), qsizetype(key.size())), v, 1);
    }
    const char *rest = nullptr;
    if (doc.current_location().get(rest) == simdjson::SUCCESS)
        reader.fail();
    // Runs after the check for trailing text and while `text` and `parser` are still alive, which
    // keeps the views from readUtf8 valid. The test is needed because calling an empty
    // std::function throws.
    if (done)
        done();
    return true;
}

} // namespace Json
