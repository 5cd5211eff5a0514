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

    // A text as its unescaped UTF-8 bytes, without building a QString: valid until readObject's
    // `done` has returned. FormatError "Expected a string ..." otherwise. A
    // large text costs one copy into the parser's string buffer.
    QByteArrayView readUtf8();
    // Hands the elements of a list to `element` one by one, each as a value of its own (with
    // this value's key for messages); returns their number. FormatError "Expected a list for
    // key ..." when the value is not a list.
    qsizetype readElements(const std::function<void(StreamValue &element)> &element);
    // Hands the members of a map to `member` one by one. FormatError "Expected a map for
    // key ..." when the value is not a map.
    void readMembers(const std::function<void(QByteArrayView key, StreamValue &value)> &member);

private:
    friend class StreamReader;
    StreamValue(void *value, QByteArrayView key, StreamReader *reader, int depth = 2)
        : m_value(value), m_key(key), m_reader(reader), m_depth(depth)
    {
    }
    void *m_value; // the simdjson value
    QByteArrayView m_key;
    StreamReader *m_reader;
    int m_depth;           // the number of lists and maps around the value
    bool m_consumed = false; // read through by one of the readers above
};

using MemberHandler = std::function<void(QByteArrayView key, StreamValue &value)>;

// Reads `text`, one JSON object, member by member: `member` receives each member in document
// order with its key as unescaped UTF-8 (a repeated key comes again). Unlike readObjectList,
// every value is checked in full as parse() checks it: one the handler leaves unread (or
// reads only in part through kind()) is read through afterwards, and values handed out by
// readElements/readMembers likewise, without being built. Faults raise parse()'s FormatError;
// a text that is JSON but not an object returns false with nothing handed over. `done` runs
// once the whole text has been read and checked, while the views readUtf8 gave are still
// valid. `text` is taken by value so that a moved-in text is padded in place (give it
// 64 bytes of spare capacity to spare a copy).
bool readObject(QByteArray text, const MemberHandler &member, const std::function<void()> &done = {},
                const Limits &limits = {});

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
