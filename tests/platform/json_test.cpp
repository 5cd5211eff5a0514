/*
 * Checks a JSON codec that parses text into QCborValue trees and writes them back, together with
 * the typed readers, variant conversion and streaming readers built around it. Most tests walk a
 * table of inputs and compare results or exact messages; small helpers turn a thrown FormatError
 * into its message, so that success and failure compare as plain strings. The streaming tests
 * mostly take parse() as their reference: the same text must give the same values, or the same
 * message with the same byte offset. Changing a message, an offset or a number format in the codec
 * therefore shows up here as a string mismatch.
 */
#include "platform/json.h"
#include "platform/json_stream.h"
#include "platform/unicode_text.h"

#include "platform/format_error.h"

#include <QFile>
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace Qt::StringLiterals;

namespace {
// On success it returns a marker that no real message equals, so a case that wrongly parses fails
// with a readable mismatch instead of passing unnoticed.
QString parseError(QByteArrayView text, const Json::Limits &limits = {})
{
    try {
        Json::parse(text, limits);
    } catch (const FormatError &e) {
        return e.message();
    }
    return u"<parsed>"_s;
}

// Runs a reader call handed over as a closure and returns its message. Only FormatError is caught;
// another exception type escapes and fails the test that called it.
QString readerError(const std::function<void()> &read)
{
    try {
        read();
    } catch (const FormatError &e) {
        return e.message();
    }
    return u"<read>"_s;
}

// Wraps inner in depth levels of lists or objects. A list level adds one byte in front, an object
// level the five bytes {"k": so level n (from zero) of an object chain opens at offset 5n. For
// example, depth 2 with braces gives {"k":{"k":0}}.
QByteArray nested(int depth, char open, char close, const QByteArray &inner = "0")
{
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += open == '{' ? QByteArray("{\"k\":") : QByteArray(1, open);
    text += inner;
    text += QByteArray(depth, close);
    return text;
}
} // namespace

// The written form is meant to be a fixed point: writing changes spelling such as 1E2 to 100.0,
// but parsing and writing that output again must give identical bytes.
TEST(Json, ParsesAndWritesBackInCanonicalForm)
{
    struct Case {
        QByteArray input;
        QByteArray written;
    };
    // Number cases sit on the edges of qint64 and double. 9223372036854775807 still fits an
    // integer; one more becomes a double and is written with its shortest digits,
    // 9223372036854776000.0. A whole double keeps .0 so that it reads back as a double. Exponents
    // start at 1e21 on the large side, while 0.000001 is still written out. 1e400 overflows to
    // infinity, which JSON cannot express, hence null; 1e-400 underflows to 0.0.
    const Case cases[] = {
        // Key order is the document's, not sorted.
        {R"({"zeta":1,"alpha":2,"mid":{"b":true,"a":false}})", R"({"zeta":1,"alpha":2,"mid":{"b":true,"a":false}})"},
        // Integers stay integers and doubles stay doubles.
        {"[1,1.0,-0,0,1e2,1E2,0.5,-3,2.50]", "[1,1.0,-0.0,0,100.0,100.0,0.5,-3,2.5]"},
        {"[9223372036854775807,-9223372036854775808]", "[9223372036854775807,-9223372036854775808]"},
        {"[9223372036854775808,18446744073709551616]", "[9223372036854776000.0,18446744073709552000.0]"},
        {"[1e21,1e20,1.5e-7,0.000001,0.1,123456789.125,5e-324]",
         "[1e+21,100000000000000000000.0,1.5e-7,0.000001,0.1,123456789.125,5e-324]"},
        {"[1e400,-1e400,1e-400]", "[null,null,0.0]"},
        // Escapes, including surrogate pairs; lone surrogates become U+FFFD.
        {R"(["\u00e9\ud83d\ude00","\ud800","\ud800\u0041","\udc00x","\uD83D\uDE00"])",
         "[\"\xC3\xA9\xF0\x9F\x98\x80\",\"\xEF\xBF\xBD\",\"\xEF\xBF\xBD" "A\",\"\xEF\xBF\xBDx\",\"\xF0\x9F\x98\x80\"]"},
        {R"("a\"b\\c\/d\b\f\n\r\t\u0001\u001f\u0000")", R"("a\"b\\c/d\b\f\n\r\t\u0001\u001f\u0000")"},
        {"\"\xC5\x9F\xE2\x80\xA8\"", "\"\xC5\x9F\xE2\x80\xA8\""}, // raw UTF-8 (and U+2028) kept
        {" \t\r\n{ \"a\" : [ ] , \"b\" : { } } \n", R"({"a":[],"b":{}})"},
        {"null", "null"},
        {"true", "true"},
        {"\"\"", "\"\""},
        // A repeated key keeps its first place and its last value, at every depth.
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"x":{"k":1,"k":{"z":1,"z":2}},"y":0,"x":[1]})", R"({"x":[1],"y":0})"},
        {R"([{"k":1,"k":{"z":1,"z":2}}])", R"([{"k":{"z":2}}])"},
    };
    for (const Case &c : cases) {
        QByteArray written;
        try {
            written = Json::write(Json::parse(c.input));
        } catch (const FormatError &e) {
            ADD_FAILURE() << c.input.toStdString() << ": " << e.what();
            // With nothing written there is nothing to round-trip, so the loop moves on and the
            // remaining cases still run.
            continue;
        }
        EXPECT_EQ(written, c.written) << c.input.toStdString();
        // Parses the output, not the input. For [1e400] the output is [null], which must stay
        // [null] although the first parse held an infinity.
        EXPECT_EQ(Json::write(Json::parse(written)), written) << "round trip of " << c.input.toStdString();
    }
}

// The kind depends on spelling and range, not on the mathematical value: a fraction, an exponent,
// a minus zero or a number outside qint64 gives a double, so 1 and 1.0 differ in type while
// comparing equal as numbers.
TEST(Json, TellsIntegersFromDoubles)
{
    struct Case {
        QByteArray input;
        QCborValue::Type type;
        double value;
    };
    // The expected literal -9223372036854775809.0 has no exact double and rounds to -2^63, just as
    // the parsed text does. Numbers too large for a double become infinities here and are not
    // errors.
    const Case cases[] = {
        {"1", QCborValue::Integer, 1},
        {"-42", QCborValue::Integer, -42},
        {"1.0", QCborValue::Double, 1},
        {"1e2", QCborValue::Double, 100},
        {"-0", QCborValue::Double, -0.0},
        {"9223372036854775808", QCborValue::Double, 9223372036854775808.0},
        {"-9223372036854775809", QCborValue::Double, -9223372036854775809.0},
        {"1e400", QCborValue::Double, INFINITY},
        {"-1e400", QCborValue::Double, -INFINITY},
        {"0.0000001e-400", QCborValue::Double, 0},
    };
    for (const Case &c : cases) {
        const QCborValue v = Json::parse(c.input);
        EXPECT_EQ(v.type(), c.type) << c.input.toStdString();
        EXPECT_EQ(v.toDouble(), c.value) << c.input.toStdString();
    }
    // Since -0.0 == 0.0 in floating point, the table above cannot see a lost sign; signbit can.
    EXPECT_TRUE(std::signbit(Json::parse("-0").toDouble()));
    // Read as an integer because a double is too coarse here: -9223372036854775807 would round to
    // the same double and pass by mistake.
    EXPECT_EQ(Json::parse("-9223372036854775808").toInteger(), std::numeric_limits<qint64>::min());
}

// Offsets count bytes from zero. A text that ends too early reports its length, while a misplaced
// character reports its own position.
TEST(Json, RejectsInvalidTextWithReasonAndOffset)
{
    struct Case {
        QByteArray input;
        QString message;
    };
    const Case cases[] = {
        {"", u"Unexpected end of JSON text at offset 0"_s},
        {"   ", u"Unexpected end of JSON text at offset 3"_s},
        {"{", u"Unexpected end of JSON text at offset 1"_s},
        {"[1,", u"Unexpected end of JSON text at offset 3"_s},
        {"[1,]", u"Unexpected character at offset 3"_s},
        {R"({"a":1,})", u"Unexpected character at offset 7"_s},
        {"{'a':1}", u"Unexpected character at offset 1"_s},
        {R"({"a" 1})", u"Unexpected character at offset 5"_s},
        {R"({"a":1 "b":2})", u"Unexpected character at offset 7"_s},
        {"[1 2]", u"Unexpected character at offset 3"_s},
        {"1 2", u"Unexpected character at offset 2"_s},
        {"01", u"Unexpected character at offset 1"_s},
        {"1.", u"Invalid number at offset 2"_s},
        {"1.e5", u"Invalid number at offset 2"_s},
        {"1e", u"Invalid number at offset 2"_s},
        {"-", u"Invalid number at offset 1"_s},
        {"-x", u"Invalid number at offset 1"_s},
        {"+1", u"Unexpected character at offset 0"_s},
        {".5", u"Unexpected character at offset 0"_s},
        {"NaN", u"Unexpected character at offset 0"_s},
        {"Infinity", u"Unexpected character at offset 0"_s},
        {"tru", u"Unexpected end of JSON text at offset 3"_s},
        {"nul!", u"Unexpected character at offset 3"_s},
        {"\"abc", u"Unexpected end of JSON text at offset 4"_s},
        {"\"a\nb\"", u"Control character in string at offset 2"_s},
        {QByteArray("\"a\0b\"", 5), u"Control character in string at offset 2"_s},
        {R"("\x")", u"Invalid escape at offset 1"_s},
        {R"("\u12G4")", u"Invalid escape at offset 2"_s},
        {R"("\u12")", u"Invalid escape at offset 2"_s},
        {"\xEF\xBB\xBF{}", u"Unexpected character at offset 0"_s}, // a byte-order mark is not JSON
        {"\"\xC3\x28\"", u"Invalid UTF-8 at offset 1"_s},
        {"\"\xC0\xAF\"", u"Invalid UTF-8 at offset 1"_s},          // overlong
        {"\"\xE0\x80\xAF\"", u"Invalid UTF-8 at offset 1"_s},      // overlong
        {"\"\xED\xA0\x80\"", u"Invalid UTF-8 at offset 1"_s},      // an encoded surrogate
        {"\"\xF4\x90\x80\x80\"", u"Invalid UTF-8 at offset 1"_s},  // beyond U+10FFFF
        {"\"ab\xE2\x82\"", u"Invalid UTF-8 at offset 3"_s},        // cut short
        {"\"\\n\xFF\"", u"Invalid UTF-8 at offset 3"_s},           // after an escape too
        {"\xC3\xA9", u"Unexpected character at offset 0"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseError(c.input), c.message) << c.input.toStdString();
}

// The default depth limit is 512 levels, and the fault is reported at the opening bracket that
// exceeds it.
TEST(Json, BoundsNestingAndSize)
{
    EXPECT_EQ(Json::parse(nested(512, '[', ']')).type(), QCborValue::Array);
    // The 513th bracket has index 512.
    EXPECT_EQ(parseError(nested(513, '[', ']')), u"JSON nesting is too deep at offset 512"_s);
    EXPECT_EQ(Json::parse(nested(512, '{', '}')).type(), QCborValue::Map);
    // Each object level takes five bytes before the next one opens, so the 513th brace is at 512 *
    // 5 = 2560.
    EXPECT_EQ(parseError(nested(513, '{', '}')), u"JSON nesting is too deep at offset 2560"_s);
    // None of these brackets is closed, yet the message is about depth and not about the end of
    // the text: the limit is applied while opening, which keeps the depth bounded however long the
    // input is.
    EXPECT_EQ(parseError(QByteArray(100'000, '[')), u"JSON nesting is too deep at offset 512"_s);

    Json::Limits small;
    small.maxDepth = 2;
    small.maxBytes = 16;
    EXPECT_EQ(Json::parse("[[1]]", small).toArray().at(0).toArray().at(0).toInteger(), 1);
    EXPECT_EQ(parseError("[[[1]]]", small), u"JSON nesting is too deep at offset 2"_s);
    // The text is 18 bytes against a limit of 16. The size message carries no offset, because it
    // concerns the text as a whole.
    EXPECT_EQ(parseError(R"(["0123456789abcd"])", small), u"JSON text is too large"_s);
    try {
        // The same limit through the overload that takes a QString: 16 characters and two quotes
        // make 18. parseError() takes bytes, so the exception is caught by hand.
        Json::parse(u"\"0123456789abcdef\""_s, small);
        ADD_FAILURE() << "too large text parsed";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), u"JSON text is too large"_s);
    }

    Json::Limits deep;
    // The limit can also be raised above the default, which nested(1000) would exceed.
    deep.maxDepth = 1000;
    EXPECT_EQ(Json::parse(nested(1000, '[', ']'), deep).type(), QCborValue::Array);
}

// No time is measured. The sizes are chosen so that work growing with the square of the member
// count would make the test noticeably slow.
TEST(Json, BigObjectsAndManyRepeatedKeysStayLinear)
{
    QByteArray text = "{";
    for (int i = 0; i < 100'000; ++i)
        text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    // Repeats the 50,000 even keys with -1, so that half of the members must be replaced long
    // after their first appearance.
    for (int i = 0; i < 100'000; i += 2)
        text += "\"k" + QByteArray::number(i) + "\":-1,";
    text += "\"last\":true}";
    const QCborMap map = Json::parse(text).toMap();
    // 100,000 distinct numbered keys plus "last"; the repeats add no entries.
    ASSERT_EQ(map.size(), 100'001);
    EXPECT_EQ(map.value("k0"_L1).toInteger(), -1);
    EXPECT_EQ(map.value("k1"_L1).toInteger(), 1);
    EXPECT_EQ(map.value("k99998"_L1).toInteger(), -1);
    // k1 is still second, so replacing the value of k0 did not move k0 to the end.
    EXPECT_EQ((map.cbegin() + 1).key().toString(), u"k1"_s);

    // Repeats at every level of a deep chain do not multiply the work: each value is read once.
    QByteArray chain;
    // Every level names "a" twice: first with 0, then with the next level as its value. Reading
    // the kept value twice per level would double the work 500 times over. 500 levels stay below
    // the default depth of 512.
    for (int i = 0; i < 500; ++i)
        chain += "{\"a\":0,\"a\":";
    chain += "\"" + QByteArray(20'000, 'x') + "\"" + QByteArray(500, '}');
    QCborValue inner = Json::parse(chain);
    for (int i = 0; i < 500; ++i) {
        // One entry per level shows that the pair was merged; the walk then follows the last value
        // inwards to the long string.
        ASSERT_EQ(inner.toMap().size(), 1);
        inner = inner.toMap().value("a"_L1);
    }
    EXPECT_EQ(inner.toString().size(), 20'000);
}

// Qt's QString::fromUtf8 and QCborValue::fromCbor drop a leading U+FEFF; the codec keeps it,
// whether the text holds it raw or escaped, in values and in keys of small and large objects.
TEST(Json, KeepsALeadingByteOrderMarkInTextsAndKeys)
{
    // Built from a QChar, so the expected text cannot lose its own mark in a UTF-8 conversion.
    const QString bom(QChar(0xFEFF));
    EXPECT_EQ(Json::parse(R"("\ufeffx")").toString(), QString(bom + u"x"_s));
    EXPECT_EQ(Json::parse("\"\xEF\xBB\xBFx\"").toString(), QString(bom + u"x"_s));
    // Both marks must survive, not just the second, and hex digits are accepted in either case.
    EXPECT_EQ(Json::parse(R"("\uFEFF\ufeff")").toString(), QString(bom + bom));
    EXPECT_EQ(Json::parse(u"[\"\uFEFF\u00e7\"]"_s).toArray().at(0).toString(), QString(bom + u"\u00e7"_s));

    // Covers objects with few, some and many members, because the mark has to survive at each
    // size. 4000 stays under the member bound that is checked at the end of this test.
    for (const int filler : {0, 40, 4000}) {
        SCOPED_TRACE(filler);
        QByteArray text = "{";
        for (int i = 0; i < filler; ++i)
            text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        // Four members with three distinct keys, as the marked key comes twice; hence filler + 3
        // entries below.
        text += R"("a":1,"\ufeffa":2,"\ufeffa":3,"b":"\ufeff"})";
        const QCborMap map = Json::parse(text).toMap();
        ASSERT_EQ(map.size(), filler + 3);
        // "a" and the mark followed by "a" are different keys. Dropping the mark would merge them
        // and give 3 here.
        EXPECT_EQ(map.value("a"_L1).toInteger(), 1);
        EXPECT_EQ(map.value(QString(bom + u"a"_s)).toInteger(), 3); // the last value, in its first place
        // The fillers take positions 0 to filler - 1 and "a" takes filler, so the marked key
        // belongs at filler + 1.
        EXPECT_EQ((map.cbegin() + filler + 1).key().toString(), QString(bom + u"a"_s));
        EXPECT_EQ(map.value("b"_L1).toString(), bom);
        EXPECT_EQ(Json::parse(Json::write(map)), QCborValue(map));
    }
    // Qt builds such maps key by key only, which would take quadratic time without a bound.
    QByteArray huge = "{";
    for (int i = 0; i < 5000; ++i)
        huge += "\"k" + QByteArray::number(i) + "\":0,";
    // One marked key is enough to bring the bound into force. It lies somewhere above the 4003
    // distinct keys accepted earlier and below the 5001 used here.
    EXPECT_EQ(parseError(QByteArray(huge + R"("\ufeff":0})")), u"JSON object has too many members"_s);
    // The same 5001 members with a plain key are accepted, so the bound does not apply to ordinary
    // objects of this size.
    EXPECT_EQ(Json::parse(QByteArray(huge + R"("x":0})")).toMap().size(), 5001);
}

// Damages a valid text at random and allows two outcomes: a FormatError, or a value that survives
// writing and parsing. Another kind of exception fails the test.
TEST(Json, ArbitraryBytesNeverCrash)
{
    const QByteArray seed =
        R"({"user_info":{"username":"u","auth":1,"exp_date":"1735689600","allowed_output_formats":["m3u8","ts"]},)"
        R"("list":[{"num":1,"name":"Kanal \u00c7","stream_id":12,"rating":4.5,"added":null,"tv_archive":0}],)"
        R"("esc":"\ud83d\ude00\n\"","deep":[[[[{"a":[1e5,-0.0,true,false]}]]]]})";
    // The undamaged text must parse first, or the edits below would start from something already
    // broken.
    ASSERT_NO_THROW(Json::parse(seed));
    // A fixed seed with mt19937, whose sequence the C++ standard defines, repeats the same edits
    // on every run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    int parsed = 0;
    for (int round = 0; round < 20'000; ++round) {
        QByteArray text = seed;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Below the current size, so the index is valid for overwriting, and taken anew for
            // each edit because the size changes. An empty text would mean a modulo by zero, which
            // the refill at the end of the loop body prevents.
            const int at = int(random() % text.size());
            switch (random() % 3) {
            case 0:
                text[at] = char(random() % 256);
                break;
            case 1:
                // Removes one to eight bytes; near the end QByteArray cuts the count down to what
                // is left.
                text.remove(at, 1 + int(random() % 8));
                break;
            default:
                text.insert(at, char(random() % 256));
                break;
            }
            if (text.isEmpty())
                text = "x";
        }
        try {
            const QCborValue value = Json::parse(text);
            ++parsed;
            EXPECT_EQ(Json::parse(Json::write(value)), value) << text.toStdString();
        } catch (const FormatError &) {
        }
    }
    // If no damaged text parsed, the round-trip check above would never have run and the test
    // would pass without proving it.
    EXPECT_GT(parsed, 0);
}

// Writes values built by hand that parse() does not produce, such as NaN, byte arrays and integer
// keys. Those without a JSON form become null instead of raising an error.
TEST(Json, WritesTextsItCannotReadBackLiterally)
{
    QCborMap map;
    map.insert(u"lone"_s, QString(QChar(0xD800)));
    map.insert(u"nan"_s, std::nan(""));
    map.insert(u"bytes"_s, QByteArray("x"));
    // JSON keys are strings, so the integer 7 comes out as "7".
    map.insert(7, u"int key"_s);
    map.insert(u"undefined"_s, QCborValue());
    EXPECT_EQ(Json::write(map), R"({"lone":"\ud800","nan":null,"bytes":null,"7":"int key","undefined":null})");
    // The QString form leaves letters and emoji unescaped, including those that need a surrogate
    // pair.
    EXPECT_EQ(Json::writeText(QCborValue(u"ş😀"_s)), u"\"ş😀\""_s);
    EXPECT_EQ(Json::parse(u"{\"ş\":\"😀\"}"_s).toMap().value(u"ş"_s).toString(), u"😀"_s);
}

// A strict reader raises the same message for a wrong type and for a missing key. The optional
// readers return nothing for a missing key or a null, but still raise on a wrong type.
TEST(Json, StrictReadersRaiseExactMessages)
{
    const QCborMap map =
        Json::parse(R"({"i":1,"d":1.5,"s":"x","b":true,"l":[1],"m":{"k":2},"n":null})").toMap();
    EXPECT_EQ(Json::readInt(map, "i"_L1), 1);
    // Widening is allowed one way: readNumber() takes an integer, while readInt() refuses 1.5 in
    // the table below.
    EXPECT_EQ(Json::readNumber(map, "i"_L1), 1.0);
    EXPECT_EQ(Json::readNumber(map, "d"_L1), 1.5);
    EXPECT_EQ(Json::readString(map, "s"_L1), u"x"_s);
    EXPECT_TRUE(Json::readBool(map, "b"_L1));
    EXPECT_EQ(Json::readList(map, "l"_L1).size(), 1);
    EXPECT_EQ(Json::readMap(map, "m"_L1).value("k"_L1).toInteger(), 2);

    struct Case {
        std::function<void()> read;
        QString message;
    };
    // The closures hold the map by reference and run only inside this test, while it is alive.
    const Case cases[] = {
        {[&] { Json::readInt(map, "d"_L1); }, u"Expected an integer for key \"d\""_s},
        {[&] { Json::readInt(map, "s"_L1); }, u"Expected an integer for key \"s\""_s},
        {[&] { Json::readInt(map, "missing"_L1); }, u"Expected an integer for key \"missing\""_s},
        {[&] { Json::readNumber(map, "s"_L1); }, u"Expected a number for key \"s\""_s},
        {[&] { Json::readString(map, "i"_L1); }, u"Expected a string for key \"i\""_s},
        {[&] { Json::readString(map, "n"_L1); }, u"Expected a string for key \"n\""_s},
        {[&] { Json::readBool(map, "i"_L1); }, u"Expected a boolean for key \"i\""_s},
        {[&] { Json::readList(map, "m"_L1); }, u"Expected a list for key \"m\""_s},
        {[&] { Json::readMap(map, "l"_L1); }, u"Expected a map for key \"l\""_s},
        {[&] { Json::optionalInt(map, "s"_L1); }, u"Expected an integer for key \"s\""_s},
        {[&] { Json::optionalMap(map, "s"_L1); }, u"Expected a map for key \"s\""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readerError(c.read), c.message);

    // The key exists with a null value, and that counts as absent.
    EXPECT_EQ(Json::optionalInt(map, "n"_L1), std::nullopt);
    EXPECT_EQ(Json::optionalString(map, "missing"_L1), std::nullopt);
    EXPECT_EQ(Json::optionalBool(map, "b"_L1), true);
    EXPECT_EQ(Json::optionalNumber(map, "d"_L1), 1.5);
    EXPECT_EQ(Json::optionalList(map, "l"_L1)->size(), 1);
}

// The lenient readers never raise here: what they cannot use comes back as nullopt, so callers
// have to handle the empty result.
TEST(Json, LenientReadersTakeNumbersWrittenAsText)
{
    struct IntCase {
        QCborValue value;
        std::optional<qint64> expected;
    };
    // Surrounding spaces, a plus sign and a leading byte-order mark are accepted in text. 12.0 is
    // refused although it is whole, because a double is not converted, and a number beyond qint64
    // gives nothing instead of a clamped value. Booleans do not count as 0 or 1.
    const IntCase ints[] = {
        {12, 12},
        {u"12"_s, 12},
        {u" -7 "_s, -7},
        {u"+3"_s, 3},
        {u"\uFEFF42"_s, 42},
        {u"12.5"_s, std::nullopt},
        {12.0, std::nullopt},
        {u""_s, std::nullopt},
        {u"abc"_s, std::nullopt},
        {u"99999999999999999999"_s, std::nullopt},
        {true, std::nullopt},
        {QCborValue(QCborValue::Null), std::nullopt},
        {QCborValue(), std::nullopt},
    };
    for (const IntCase &c : ints)
        EXPECT_EQ(Json::lenientInt(c.value), c.expected) << c.value.toDiagnosticNotation().toStdString();

    struct DoubleCase {
        QCborValue value;
        std::optional<double> expected;
    };
    // Integers are widened and .5 is accepted although JSON itself forbids it. A result must be
    // finite: inf and nan are refused by name, and 1e999 because it overflows. A decimal comma is
    // not understood.
    const DoubleCase doubles[] = {
        {1.5, 1.5},      {2, 2.0},         {u"1.5"_s, 1.5},          {u" 1e3 "_s, 1000.0},
        {u"+.5"_s, 0.5}, {u"-2"_s, -2.0},  {u"inf"_s, std::nullopt}, {u"nan"_s, std::nullopt},
        {u"1e999"_s, std::nullopt},       {u"1,5"_s, std::nullopt}, {u""_s, std::nullopt},
        {false, std::nullopt},
    };
    for (const DoubleCase &c : doubles)
        EXPECT_EQ(Json::lenientDouble(c.value), c.expected) << c.value.toDiagnosticNotation().toStdString();

    struct TextCase {
        QCborValue value;
        std::optional<QString> expected;
    };
    // Strings come back without quotes, while numbers, booleans and lists come back as their JSON
    // text, so 12.0 keeps its .0. Null and undefined give nothing, not the word null.
    const TextCase texts[] = {
        {u"x"_s, u"x"_s},
        {12, u"12"_s},
        {12.0, u"12.0"_s},
        {4.5, u"4.5"_s},
        {true, u"true"_s},
        {false, u"false"_s},
        {Json::parse(R"([1,"a"])"), uR"([1,"a"])"_s},
        {QCborValue(QCborValue::Null), std::nullopt},
        {QCborValue(), std::nullopt},
    };
    for (const TextCase &c : texts)
        EXPECT_EQ(Json::textOf(c.value), c.expected) << c.value.toDiagnosticNotation().toStdString();

    // A provider's text: whole numbers that came as doubles read as the integer the panel
    // meant (an expiry of 1893456000.0, an id of 5102.0); lists and maps are no text.
    const TextCase providerTexts[] = {
        {u"x"_s, u"x"_s},
        {u""_s, u""_s},
        {12, u"12"_s},
        {-7, u"-7"_s},
        {12.0, u"12"_s},
        {1893456000.0, u"1893456000"_s},
        {-0.0, u"0"_s},
        {4.5, u"4.5"_s},
        {9007199254740992.0, u"9007199254740992.0"_s},
        {1e300, u"1e+300"_s},
        {true, u"true"_s},
        {false, u"false"_s},
        {Json::parse(R"([1,"a"])"), std::nullopt},
        {Json::parse(R"({"a":1})"), std::nullopt},
        {QCborValue(QCborValue::Null), std::nullopt},
        {QCborValue(), std::nullopt},
    };
    // The whole-number rule stops at 2^53: 9007199254740992.0 keeps its .0, since from there on a
    // double can no longer tell neighbouring integers apart. Below it -0.0 becomes 0 without a
    // sign. An empty string stays an empty string and is not treated as absent.
    for (const TextCase &c : providerTexts)
        EXPECT_EQ(Json::providerText(c.value), c.expected) << c.value.toDiagnosticNotation().toStdString();
}

// Going through QVariantMap loses the document's key order, because that container sorts its keys;
// kinds and values must survive.
TEST(Json, ConvertsToAndFromVariantsOfJsonKinds)
{
    const QCborValue doc = Json::parse(R"({"b":[1,2.5,"x",null,true],"a":{"n":-1}})");
    const QVariant variant = Json::toVariant(doc);
    ASSERT_EQ(variant.metaType(), QMetaType::fromType<QVariantMap>());
    const QVariantMap map = variant.toMap();
    const QVariantList list = map.value(u"b"_s).toList();
    ASSERT_EQ(list.size(), 5);
    // The type is checked besides the value, as QVariant converts freely between numbers and an
    // integer turned into a double could go unseen.
    EXPECT_EQ(list[0].metaType(), QMetaType::fromType<qlonglong>());
    EXPECT_EQ(list[1].metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(list[2].metaType(), QMetaType::fromType<QString>());
    // A JSON null is a variant holding nullptr, which is distinct from an invalid QVariant.
    EXPECT_EQ(list[3].metaType(), QMetaType::fromType<std::nullptr_t>());
    EXPECT_EQ(list[4].metaType(), QMetaType::fromType<bool>());
    EXPECT_EQ(map.value(u"a"_s).toMap().value(u"n"_s).toLongLong(), -1);

    // Back again: QVariantMap orders keys by name.
    EXPECT_EQ(Json::write(Json::fromVariant(variant)), R"({"a":{"n":-1},"b":[1,2.5,"x",null,true]})");

    struct Case {
        QVariant value;
        QByteArray json;
    };
    // Filled as z, then a, while the table wants a first. A QVariantHash has no dependable order,
    // so the conversion must sort the keys for the output to be stable.
    QVariantHash hash;
    hash.insert(u"z"_s, 1);
    hash.insert(u"a"_s, u"t"_s);
    // The largest unsigned 64-bit number does not fit qint64 and becomes a double, rounded to 2^64
    // and written as 18446744073709552000.0. A wrapped QCborValue passes through with its own
    // order, y before x. Byte arrays and dates have no JSON kind and become null.
    const Case cases[] = {
        {QVariant(), "null"},
        {QVariant::fromValue(nullptr), "null"},
        {QVariant(uint(7)), "7"},
        {QVariant(qulonglong(18446744073709551615ULL)), "18446744073709552000.0"},
        {QVariant(float(0.5)), "0.5"},
        {QVariant(3.0), "3.0"},
        {QVariant(QStringList{u"a"_s, u"b"_s}), R"(["a","b"])"},
        {QVariant(hash), R"({"a":"t","z":1})"},
        {QVariant::fromValue(Json::parse(R"({"y":1,"x":2})")), R"({"y":1,"x":2})"},
        {QVariant(QByteArray("raw")), "null"},
        {QVariant(QDate(2024, 1, 1)), "null"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Json::write(Json::fromVariant(c.value)), c.json) << c.json.toStdString();
}

TEST(Json, RealAnswerKeepsOrderKindsAndContent)
{
    // Adjacent string literals are joined at compile time, so the directory macro must expand to a
    // string literal.
    QFile file(QStringLiteral(TIVALO_FIXTURES_DIR "/json/tmdb_movie_details_appended.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QCborMap movie = Json::parse(text).toMap();

    QStringList keys;
    // Iterates instead of looking keys up, since the order of the entries is what the comparison
    // is about.
    for (auto it = movie.cbegin(); it != movie.cend(); ++it)
        keys << it.key().toString();
    const QStringList expectedKeys = {
        u"adult"_s, u"backdrop_path"_s, u"belongs_to_collection"_s, u"budget"_s, u"genres"_s, u"homepage"_s,
        u"id"_s, u"imdb_id"_s, u"original_language"_s, u"origin_country"_s, u"original_title"_s, u"overview"_s,
        u"popularity"_s, u"poster_path"_s, u"production_companies"_s, u"production_countries"_s,
        u"release_date"_s, u"revenue"_s, u"runtime"_s, u"spoken_languages"_s, u"status"_s, u"tagline"_s,
        u"title"_s, u"video"_s, u"vote_average"_s, u"vote_count"_s, u"account_states"_s,
        u"alternative_titles"_s, u"credits"_s, u"changes"_s, u"external_ids"_s, u"images"_s, u"keywords"_s,
        u"recommendations"_s, u"release_dates"_s, u"lists"_s, u"reviews"_s, u"similar"_s, u"translations"_s,
        u"videos"_s, u"watch/providers"_s};
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_EQ(Json::readInt(movie, "budget"_L1), 0);
    EXPECT_EQ(Json::readNumber(movie, "vote_average"_L1), 6.4);
    // readNumber() would also accept an integer, so the kind needs its own check.
    EXPECT_EQ(movie.value("vote_average"_L1).type(), QCborValue::Double);

    // Same content as Qt's own reader sees, and unchanged by a round trip.
    EXPECT_EQ(Json::toVariant(movie), QJsonDocument::fromJson(text).toVariant());
    // Compared as values, not bytes: write() gives its canonical form, not the spacing of the
    // file.
    EXPECT_EQ(Json::parse(Json::write(movie)), QCborValue(movie));
}

namespace {
// Streams `text` and gives back each object as parse() reads a member, in document order.
QCborArray streamed(const QByteArray &text, const Json::Limits &limits = {})
{
    QCborArray objects;
    // Gathers the members of the object being read. Inserting an existing key replaces its value
    // in place, which matches how parse() treats repeats.
    QCborMap current;
    // The first callback runs per member and the second when an object ends; exchanging the map
    // there hands it over and leaves an empty one, without which members would leak into the next
    // object. Keys go through UnicodeText because QString::fromUtf8 would drop a leading U+FEFF.
    const qsizetype count = Json::readObjectList(
        text,
        [&](QByteArrayView key, Json::StreamValue &value) { current.insert(UnicodeText::fromUtf8(key), value.value()); },
        [&] { objects.append(std::exchange(current, QCborMap())); }, limits);
    // Empty objects count too: [{},{"a":1}] gives 2.
    EXPECT_EQ(count, objects.size());
    return objects;
}

// Its success marker differs from the one of parseError() on purpose of the comparisons below: if
// both readers accept a text that should be faulty, the two markers do not match and the test
// fails.
QString streamError(const QByteArray &text, const Json::Limits &limits = {})
{
    try {
        streamed(text, limits);
    } catch (const FormatError &e) {
        return e.message();
    }
    return u"<read>"_s;
}
} // namespace

TEST(JsonStream, ReadsListsAsParseDoes)
{
    const QByteArray lists[] = {
        "[]",
        R"( [ {} , {"a":1} ] )",
        R"([{"num":1,"name":"Kanal \u00c7","rating":4.5,"ids":[1,2.0,-0],"sub":{"z":1,"z":2},"n":null,"t":true}])",
        R"([{"big":18446744073709551616,"neg":-0,"inf":1e400,"lone":"\ud800x\udc00","mark":"\ufeffy"}])",
        R"([{"k":1,"k":2}])",
    };
    for (const QByteArray &text : lists) {
        SCOPED_TRACE(text.toStdString());
        const QCborArray objects = streamed(text);
        // The written form shows order and spelling, but it turns the infinity from 1e400 into
        // null. The comparison of values that follows still tells the two apart.
        EXPECT_EQ(Json::write(objects), Json::write(Json::parse(text)));
        EXPECT_EQ(QCborValue(objects), Json::parse(text));
    }
}

TEST(JsonStream, HandsOverMembersInOrderWithTypedReads)
{
    const QByteArray text =
        R"([{"num":7,"name":"A\u00e7","rating":4.5,"adult":false,"num":8},{"num":9,"name":"B","rating":3,"adult":true}])";
    struct Item {
        qint64 num = 0;
        QString name;
        double rating = 0;
        bool adult = false;
    };
    QList<Item> items;
    // Shared by both callbacks: the first fills it member by member, the second moves it into the
    // list and resets it, so a field missing from a later object would hold its default and not
    // the previous value.
    Item item;
    QStringList keys;
    // A repeated key is handed over each time it occurs. The stream does not merge, so the last
    // value wins simply because the later assignment overwrites the earlier one.
    Json::readObjectList(
        text,
        [&](QByteArrayView key, Json::StreamValue &value) {
            keys << UnicodeText::fromUtf8(key);
            if (key == "num")
                item.num = value.readInt();
            else if (key == "name")
                item.name = value.readString();
            else if (key == "rating")
                item.rating = value.readNumber();
            else if (key == "adult")
                item.adult = value.readBool();
        },
        [&] { items.append(std::exchange(item, Item())); });
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].num, 8); // the last value wins
    EXPECT_EQ(items[0].name, u"A\u00e7"_s);
    // The text has 3 without a fraction, and readNumber() widens it.
    EXPECT_EQ(items[1].rating, 3.0);
    EXPECT_TRUE(items[1].adult);
    // Five members in the first object, with num counted twice, and four in the second.
    EXPECT_EQ(keys.size(), 9);

    // Applies one typed read to each value. The reads take no key, yet the messages name it, so
    // the value itself must know which member it belongs to.
    const auto readError = [](const QByteArray &list, const std::function<void(Json::StreamValue &)> &read) {
        try {
            Json::readObjectList(list, [&](QByteArrayView, Json::StreamValue &value) { read(value); }, [] {});
        } catch (const FormatError &e) {
            return e.message();
        }
        return u"<read>"_s;
    };
    EXPECT_EQ(readError(R"([{"num":1.0}])", [](Json::StreamValue &v) { v.readInt(); }),
              u"Expected an integer for key \"num\""_s);
    EXPECT_EQ(readError(R"([{"name":1}])", [](Json::StreamValue &v) { v.readString(); }),
              u"Expected a string for key \"name\""_s);
    EXPECT_EQ(readError(R"([{"r":"4"}])", [](Json::StreamValue &v) { v.readNumber(); }),
              u"Expected a number for key \"r\""_s);
    EXPECT_EQ(readError(R"([{"b":null}])", [](Json::StreamValue &v) { v.readBool(); }),
              u"Expected a boolean for key \"b\""_s);
}

TEST(JsonStream, RejectsFaultsAsParseDoes)
{
    const QByteArray faults[] = {
        "", "[", "[{}", "[{},]", R"([{"a":1,}])", R"([{"a" 1}])", "[{}] x", R"([{"a":01}])", R"([{"a":"\x"}])",
        "[{\"a\":\"\xC3\x28\"}]", "\xEF\xBB\xBF[]", R"([{"a":[1,]}])", R"([{"a":tru}])",
    };
    // The message and the offset must agree with parse(), including faults inside nested values
    // and after the closing bracket.
    for (const QByteArray &text : faults) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(streamError(text), parseError(text));
    }
    // Valid JSON of the wrong shape. parse() accepts it, so there is no message to compare with
    // and the text is spelled out, without an offset.
    EXPECT_EQ(streamError("{}"), u"Expected a list of maps"_s);
    EXPECT_EQ(streamError("[1]"), u"Expected a list of maps"_s);

    Json::Limits small;
    // The outer list and the object each take a level, so a value may add one more: [{"a":[1]}] is
    // exactly 3 deep, and a further list inside exceeds it.
    small.maxDepth = 3;
    EXPECT_EQ(streamed(R"([{"a":[1]}])", small).size(), 1);
    EXPECT_EQ(streamError(R"([{"a":[[1]]}])", small), parseError(R"([{"a":[[1]]}])", small));
    small.maxBytes = 4;
    EXPECT_EQ(streamError("[{}, {}]", small), u"JSON text is too large"_s);
}

TEST(JsonStream, ReadsOneObjectCheckingEveryValue)
{
    // Passes a member callback that reads nothing and an empty end callback, so each value takes
    // the path on which the reader itself has to read through it.
    const auto objectError = [](const QByteArray &text, const Json::Limits &limits = {}) {
        try {
            Json::readObject(text, [](QByteArrayView, Json::StreamValue &) {}, {}, limits);
        } catch (const FormatError &e) {
            return e.message();
        }
        return u"<read>"_s;
    };
    // Values left unread are still read through and faults found as parse() finds them.
    const QByteArray faults[] = {
        "", "{", R"({"a":1,})", R"({"a":[1,]})", R"({"a":tru})", R"({"a":"\x"})", R"({"a":{"b":01}})", "{} x",
        "{\"a\":\"\xC3\x28\"}", R"({"a":[{"b":[1 2]}]})",
    };
    for (const QByteArray &text : faults) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(objectError(text), parseError(text));
    }
    // Texts read in place are held to the same grammar.
    const QByteArray textFaults[] = {"{\"a\":\"x\ty\"}", "{\"a\":\"abc", "{\"a\":\"\xC3\x28\"}", R"({"a":"x" "y"})"};
    for (const QByteArray &text : textFaults) {
        SCOPED_TRACE(text.toStdString());
        QString message = u"<read>"_s;
        try {
            // Takes the texts through readUtf8() instead of leaving them unread, so the in-place
            // path is tested separately. The kind is asked first, as a typed read of another kind
            // would raise its own message.
            Json::readObject(text, [](QByteArrayView, Json::StreamValue &v) {
                if (v.kind() == Json::StreamValue::Kind::String)
                    (void)v.readUtf8();
            });
        } catch (const FormatError &e) {
            message = e.message();
        }
        EXPECT_EQ(message, parseError(text));
    }
    Json::Limits shallow;
    // The object is the first level and its list the second.
    shallow.maxDepth = 2;
    EXPECT_EQ(objectError(R"({"a":[1]})", shallow), u"<read>"_s);
    EXPECT_EQ(objectError(R"({"a":[[1]]})", shallow), parseError(R"({"a":[[1]]})", shallow));
    // A top-level value that is not an object is reported by returning false instead of raising,
    // and the member callback must not have run.
    EXPECT_FALSE(Json::readObject("[1]", [](QByteArrayView, Json::StreamValue &) { ADD_FAILURE(); }));

    // Nested lists and maps are handed out value by value; texts as unescaped UTF-8 that
    // stays valid until `done` has run.
    QStringList seen;
    // A view, not a copy: it is set deep inside the nested callbacks and looked at again in the
    // end callback, which tests that its bytes are still valid by then.
    QByteArrayView kept;
    bool done = false;
    const bool isObject = Json::readObject(
        R"({"files":[{"path":"a\/b","n":1},2],"name":"x","plain":"p q" })",
        [&](QByteArrayView key, Json::StreamValue &value) {
            if (key == "plain") {
                EXPECT_EQ(value.readUtf8(), "p q");
            }
            if (key != "files")
                return; // read through by the reader
            // Returns how many elements the list had, including those the callback left unread;
            // here the object and the number 2.
            const qsizetype count = value.readElements([&](Json::StreamValue &element) {
                // Returning without reading is allowed: the element 2 is read through by the
                // reader, as is the member n further in.
                if (element.kind() != Json::StreamValue::Kind::Map)
                    return;
                element.readMembers([&](QByteArrayView member, Json::StreamValue &inner) {
                    seen.append(QString::fromUtf8(member));
                    if (member == "path")
                        kept = inner.readUtf8();
                });
            });
            seen.append(QString::number(count));
        },
        [&] {
            // The check of the kept view belongs inside this callback, since its validity is
            // promised no longer than that. The flag proves that the callback ran at all.
            done = true;
            EXPECT_EQ(kept, "a/b");
        });
    EXPECT_TRUE(isObject);
    EXPECT_TRUE(done);
    // The count comes last because it is added after the elements, and with them the inner
    // members, have been handed out.
    EXPECT_EQ(seen, (QStringList{u"path"_s, u"n"_s, u"2"_s}));
    EXPECT_EQ(objectError(R"({"files":[{"path":1}]})"), u"<read>"_s);
    // An empty map is still not a list: the kind is checked before any element is handed out, and
    // the message names the key.
    try {
        Json::readObject(R"({"files":{}})", [](QByteArrayView, Json::StreamValue &v) { v.readElements([](auto &) {}); });
        ADD_FAILURE();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), u"Expected a list for key \"files\""_s);
    }
}
