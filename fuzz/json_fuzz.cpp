// The JSON codec on arbitrary bytes: parse() either raises FormatError or gives a value that
// writes and reads back to the same value; the streaming reader agrees with parse().
#include "finite_values.h"

#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/json_stream.h"
#include "platform/unicode_text.h"

#include <QCborArray>
#include <QCborMap>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "json_fuzz: %s\n", what);
        std::abort();
    }
}

// An empty array passes, since the loop finds nothing to reject, so for "[]" the streaming reader
// has to succeed and deliver no objects.
bool isListOfMaps(const QCborValue &value)
{
    if (!value.isArray())
        return false;
    for (const QCborValue &v : value.toArray()) {
        if (!v.isMap())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    QCborValue value;
    // Stays empty when parse() succeeds; the checks below use that emptiness as the success flag,
    // so a refusal has to carry a message.
    QString parseError;
    try {
        value = Json::parse(text);
    } catch (const FormatError &e) {
        parseError = e.message();
        // Only a disagreement between the grammar check and simdjson gives this message.
        check(e.message() != u"Invalid JSON text"_s, "simdjson refused what the grammar check accepts");
    }
    if (parseError.isEmpty()) {
        const QByteArray written = Json::write(value);
        // Runs outside any try block, so a FormatError on the codec's own output escapes and ends
        // the run as a failure.
        const QCborValue again = Json::parse(written);
        // Compares texts because this holds even for an infinity: it is written as null, read back
        // as null and written as null again.
        check(Json::write(again) == written, "writing is not stable");
        if (allFinite(value))
            check(again == value, "the value does not read back the same");
    }

    QCborArray objects;
    QCborMap current;
    QString streamError;
    try {
        // Members gather in current until the object ends; the exchange then leaves an empty map,
        // without which one object's keys would carry over into the next.
        Json::readObjectList(
            text, [&](QByteArrayView key, Json::StreamValue &v) { current.insert(UnicodeText::fromUtf8(key), v.value()); },
            [&] { objects.append(std::exchange(current, QCborMap())); });
    } catch (const FormatError &e) {
        streamError = e.message();
        check(e.message() != u"Invalid JSON text"_s, "simdjson refused a streamed text the grammar check accepts");
    }
    // A valid text of another shape, such as {"a":1} or [1], enters neither branch: the stream may
    // accept or refuse it.
    if (parseError.isEmpty() && isListOfMaps(value)) {
        check(streamError.isEmpty(), "the stream refused a list parse() reads");
        check(Json::write(objects) == Json::write(value), "the stream read another list");
    } else if (!parseError.isEmpty()) {
        check(!streamError.isEmpty(), "the stream read a text parse() refuses");
        check(streamError == parseError, "the stream gave another reason");
    }
    return 0;
}
