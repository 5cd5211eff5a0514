#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QVariant>
#include <optional>

// The program's one JSON text codec. JSON values are held as QCborValue: maps keep their
// key order, integers stay apart from doubles and null is a value of its own.
namespace Json {

// Bounds for reading outside text. Every answer, file and backup is read with limits;
// raise them only for a document whose own rules allow more.
struct Limits {
    qsizetype maxBytes = 256LL * 1024 * 1024;
    int maxDepth = 512; // nested arrays and objects
};

// Parses exactly one JSON value (RFC 8259) from UTF-8 text:
// - objects become maps in document order; a repeated key keeps its first place and takes
//   its last value;
// - a number without fraction or exponent is an integer ("1"), any other a double ("1.0",
//   "1e2"); integers beyond 64 bits and "-0" become doubles, and a double beyond range
//   becomes an infinity;
// - escapes are decoded, surrogate pairs joined, and a lone surrogate escape becomes U+FFFD.
// Anything else raises FormatError with the reason and the byte offset: invalid UTF-8, a
// byte-order mark or trailing text, control characters in strings, bad escapes or numbers,
// nesting deeper than the limit, or a text larger than it. No input makes it crash.
// Texts keep a leading U+FEFF ("\ufeffx" is two characters); an object of more than 4,096
// members with a key that begins with one raises "JSON object has too many members" (Qt
// builds such maps only key by key, in quadratic time). Large lists are cheaper read
// straight into value types with readObjectList (platform/json_stream.h).
QCborValue parse(QByteArrayView utf8, const Limits &limits = {});
// The same for text already decoded (e.g. with malformed UTF-8 replaced by U+FFFD).
QCborValue parse(QStringView text, const Limits &limits = {});

// Writes compact JSON text in UTF-8: maps in their order, integers as integers, doubles in
// the shortest form that reads back the same, with ".0" when integral (so they stay doubles)
// and exponent notation below 1e-6 and from 1e21 on. Infinities and NaN, which JSON cannot
// hold, and values of kinds JSON does not have (bytes, tags, undefined) are written as null.
// Map keys that are not texts are written as their text form.
QByteArray write(const QCborValue &value);
QString writeText(const QCborValue &value);

// Strict readers: the value under `key`, or FormatError "Expected <kind> for key \"<key>\""
// when the key is missing or holds another kind (kinds: an integer, a number, a string, a
// boolean, a list, a map). A number accepts integers and doubles; an integer only integers.
qint64 readInt(const QCborMap &map, QLatin1StringView key);
double readNumber(const QCborMap &map, QLatin1StringView key);
QString readString(const QCborMap &map, QLatin1StringView key);
bool readBool(const QCborMap &map, QLatin1StringView key);
QCborArray readList(const QCborMap &map, QLatin1StringView key);
QCborMap readMap(const QCborMap &map, QLatin1StringView key);

// The same where the key may be missing or null: nothing then, and FormatError for a
// value of another kind.
std::optional<qint64> optionalInt(const QCborMap &map, QLatin1StringView key);
std::optional<double> optionalNumber(const QCborMap &map, QLatin1StringView key);
std::optional<QString> optionalString(const QCborMap &map, QLatin1StringView key);
std::optional<bool> optionalBool(const QCborMap &map, QLatin1StringView key);
std::optional<QCborArray> optionalList(const QCborMap &map, QLatin1StringView key);
std::optional<QCborMap> optionalMap(const QCborMap &map, QLatin1StringView key);

// Lenient readers for answers that write numbers as text.
// An integer as it is, or a text holding an optional sign and decimal digits (white space
// around allowed); nothing for anything else, fractions ("12.5", 12.0) included.
std::optional<qint64> lenientInt(const QCborValue &value);
// A number as it is, or a text holding a finite decimal number; nothing otherwise.
std::optional<double> lenientDouble(const QCborValue &value);
// A value as a provider's text: a text as it is, an integer as its digits, a whole finite
// number below 2^53 as an integer (1700000000.0 -> "1700000000"), another number as write()
// spells it, "true"/"false"; nothing for null, a missing value, a list or a map.
std::optional<QString> providerText(const QCborValue &value);
// The value's text form: a text as it is, numbers as write() spells them ("12", "12.0"),
// "true"/"false", lists and maps as JSON; nothing for null or a missing value.
std::optional<QString> textOf(const QCborValue &value);

// QVariant holds only JSON kinds here: null (a std::nullptr_t variant), bool, qint64,
// double, QString, QVariantList and QVariantMap (which orders keys by name, so map order is
// lost). Values of other kinds become null.
QVariant toVariant(const QCborValue &value);
// The reverse, also taking an invalid QVariant as null, any integer type (unsigned values
// beyond 64-bit signed become doubles), float, QStringList, QVariantHash and values that
// already are CBOR or Qt JSON types.
QCborValue fromVariant(const QVariant &value);

} // namespace Json
