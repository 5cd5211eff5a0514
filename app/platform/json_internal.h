#pragma once

// Shared by the JSON codec's readers (json.cpp, json_stream.cpp) and the readers that take their
// values straight from simdjson by the codec's rules (the Xtream lists in xtream_catalog.cpp, the
// TMDB records in tmdb_models.cpp); not for other callers.

#include <QByteArrayView>
#include <QCborMap>
#include <QCborValue>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace simdjson::dom {
class element;
}

namespace Json::Internal {

// QCborValue::fromCbor refuses deeper documents than this; the codec keeps to it as well.
constexpr int kDepthCeiling = 1000;

// The value of a JSON number token (already checked against the grammar): an integer when it
// has no fraction or exponent and fits 64 bits, otherwise a double ("-0" too); a double
// beyond range becomes an infinity, one too small a zero of the same sign.
QCborValue numberValue(std::string_view token);

// A number token as the grammar allows it, and whether it is integral.
bool isNumberToken(std::string_view token);

// A text value from JSON's unescaped UTF-8, which simdjson has already validated.
QCborValue textValue(std::string_view utf8);
QString textString(std::string_view utf8);
bool isAscii(std::string_view text) noexcept;
// Whether UTF-8 text begins with U+FEFF, which Qt drops when it reads the text from CBOR.
bool startsWithByteOrderMark(std::string_view text) noexcept;

// Appends the head of a CBOR item: major type and argument, in the shortest form.
void putCborHead(std::string &out, unsigned major, quint64 argument);

// What the grammar check found that simdjson reads otherwise than this codec does.
struct Findings {
    // Offsets of "\u" escapes of lone surrogates (the backslash): the codec reads them as U+FFFD.
    std::vector<qsizetype> loneSurrogates;
    // Numbers simdjson refuses or reads as another kind ("-0", integers beyond 64 bits,
    // doubles beyond range), by their place among the document's numbers.
    struct Number {
        qsizetype offset;
        qsizetype length;
        quint64 ordinal;
        double value;
    };
    std::vector<Number> numbers;
};

// Checks `text` against the JSON grammar as this codec reads it (RFC 8259, UTF-8, no
// byte-order mark, nesting up to `maxDepth`) and raises FormatError with the reason and the
// byte offset of the first fault. Fills `findings` when given.
void checkText(QByteArrayView text, int maxDepth, Findings *findings);

// Rewrites "\u" escapes of lone surrogates as "\ufffd" (same length), as parse() reads them;
// simdjson refuses them. Backslashes appear only in strings of valid JSON.
void repairLoneSurrogates(char *text, size_t size) noexcept;

// Rewrites `text` (same length) so that simdjson reads it as this codec does: lone surrogate
// escapes become "\ufffd" and the listed numbers "0" followed by blanks (the caller puts their
// values back by ordinal).
void applyFindings(char *text, const Findings &findings);

// Whether `text` may hold the number "-0", which simdjson reads as the integer 0.
bool mayHoldNegativeZero(std::string_view text) noexcept;

// Reads `text` into simdjson's document as parse() reads it, under parse()'s default limits,
// and hands the root to `read`, for readers that take only what they keep instead of building
// every value (the document is valid during the call only). Raises parse()'s FormatError for
// text that is no JSON. Returns false without calling `read` when the text holds a number
// simdjson reads otherwise than parse() ("-0", integers beyond 64 bits, doubles beyond range):
// the caller then reads parse()'s value.
bool readDocument(QByteArrayView text, const std::function<void(const simdjson::dom::element &root)> &read);

// Builds a map from members in document order: a repeated key keeps its first place and
// takes its last value. Large objects are built in linear time.
class MapBuilder {
public:
    void add(std::string_view key, QCborValue &&value);
    QCborMap take();

private:
    static constexpr size_t kSmall = 32;
    QCborMap m_map;                                  // small objects: built as members come
    std::vector<std::string_view> m_keys;            // their keys, in the map's order
    struct Entry {
        std::string_view key;
        QCborValue value;
    };
    std::vector<Entry> m_entries;                    // large objects: collected, built at the end
    std::unordered_map<std::string_view, size_t> m_index;
};

} // namespace Json::Internal
