#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>
#include <QString>
#include <functional>

// Reading large JSON lists straight into value types, without building a document: a list of
// 200,000 objects as QCborValues costs about a second, most of it in building the values.
namespace Json {

class StreamReader;

// The value of one member of a streamed object. It is read at most once, and only during the
// call that hands it over; a value left unread is skipped.
class StreamValue {
public:
    enum class Kind { Null, Bool, Integer, Double, String, List, Map };
    Kind kind();
    bool isNull();

    // Strict reads, raising FormatError "Expected <kind> for key \"<key>\"" as the strict
    // readers of json.h do: an integer only integers, a number integers and doubles.
    qint64 readInt();
    double readNumber();
    QString readString();
    bool readBool();
    // The value as parse() reads it; lists and maps are built in full.
    QCborValue value();

private:
    friend class StreamReader;
    StreamValue(void *value, QByteArrayView key, StreamReader *reader) : m_value(value), m_key(key), m_reader(reader)
    {
    }
    void *m_value; // the simdjson value
    QByteArrayView m_key;
    StreamReader *m_reader;
};

using MemberHandler = std::function<void(QByteArrayView key, StreamValue &value)>;

// Reads `text`, a JSON list of objects, one object at a time: `member` receives each member
// of an object in document order, with its key as unescaped UTF-8 (a repeated key comes
// again, so a handler that assigns keeps the last value), and `objectDone` follows each
// object. Returns the number of objects.
//
// Numbers, texts and nesting read as parse() reads them, under the same limits. Faults raise
// FormatError with parse()'s reasons and offsets, "Expected a list of maps" when the text is
// not such a list; objects before the fault have been handed over by then, so callers keep
// nothing of a list that failed. A member whose value is not read is only checked for balance.
//
// `text` is taken by value so a caller can move a large text in: it is then padded in place
// for the parser instead of being copied.
//
// With `skippedElements`, elements of the list that are not objects (numbers, texts, null,
// lists) are passed over and counted there instead of failing the list.
qsizetype readObjectList(QByteArray text, const MemberHandler &member, const std::function<void()> &objectDone,
                         const Limits &limits = {}, qsizetype *skippedElements = nullptr);

} // namespace Json
