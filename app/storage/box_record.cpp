/*
 * Turns the bytes of a stored entry back into a key and a value, treating damaged input as an
 * ordinary outcome that yields nothing instead of throwing. A record is first cut by its length
 * prefix, and the value part can then be decoded on its own. Decoding scans for the bytes EF BB BF
 * and goes either to Qt's parser or to a recursive reader that moves one cursor forward through
 * the buffer. In that reader a failure at any depth passes straight up, so no partly built value
 * gets out.
 */
#include "storage/box_record.h"

#include "platform/unicode_text.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborParserError>
#include <QStringDecoder>
#include <cmath>
#include <cstring>
#include <limits>

namespace BoxRecord {

namespace {

// Deeper values than QCborValue::fromCbor reads are damage.
constexpr int kMaxDepth = 1024;

// Reads CBOR as QCborValue::fromCbor does, except that texts are decoded exactly. Used only
// for values holding the bytes of U+FEFF, so the rest can take Qt's own reader.
class Reader {
public:
    explicit Reader(QByteArrayView bytes)
        : m_begin(reinterpret_cast<const unsigned char *>(bytes.data())), m_p(m_begin), m_end(m_begin + bytes.size())
    {
    }

    std::optional<QCborValue> readAll()
    {
        return item(0);
    }

private:
    // Doubles as the "no length given" mark, so callers compare with it before using an argument
    // as a length or count.
    static constexpr quint64 kIndefinite = std::numeric_limits<quint64>::max();

    // The head of the next item: its major type and argument (kIndefinite for info 31).
    bool head(unsigned &major, unsigned &info, quint64 &argument)
    {
        if (m_p == m_end)
            return false;
        major = *m_p >> 5;
        info = *m_p & 31;
        ++m_p;
        if (info < 24) {
            argument = info;
            return true;
        }
        if (info == 31) {
            argument = kIndefinite;
            return true;
        }
        // Infos 28 to 30 are reserved in CBOR and have no argument size.
        if (info > 27)
            return false;
        // Infos 24 to 27 mean 1, 2, 4 or 8 argument bytes, most significant first. For 19 01 00
        // the info is 25, so two bytes are read and the argument is 256.
        const int bytes = 1 << (info - 24);
        if (m_end - m_p < bytes)
            return false;
        argument = 0;
        for (int i = 0; i < bytes; ++i)
            argument = (argument << 8) | *m_p++;
        return true;
    }

    // False at the end of the input too, so a loop running until the break must notice the end by
    // itself.
    bool atBreak() const { return m_p != m_end && *m_p == 0xff; }

    // The bytes of a byte or text string of `major` type, chunks joined.
    std::optional<QByteArray> stringBytes(unsigned major, quint64 argument)
    {
        if (argument != kIndefinite) {
            // Compared with what is left before anything is allocated, so a damaged length cannot
            // ask for a huge buffer.
            if (argument > quint64(m_end - m_p))
                return std::nullopt;
            QByteArray out(reinterpret_cast<const char *>(m_p), qsizetype(argument));
            m_p += argument;
            return out;
        }
        QByteArray out;
        while (!atBreak()) {
            unsigned chunkMajor, info;
            quint64 length;
            // Chunks must have the outer string's type and a length of their own. The remaining
            // size is measured last, because head() has by then moved the cursor past the chunk's
            // head.
            if (!head(chunkMajor, info, length) || chunkMajor != major || length == kIndefinite
                || length > quint64(m_end - m_p))
                return std::nullopt;
            out.append(reinterpret_cast<const char *>(m_p), qsizetype(length));
            m_p += length;
        }
        if (m_p == m_end)
            return std::nullopt;
        ++m_p; // the break
        return out;
    }

    // Layout is 1 sign bit, 5 exponent bits and 10 mantissa bits. 0x3C00 has exponent 15 and
    // mantissa 0, giving 1024 * 2^-10 = 1.0; exponent 0 has no implied leading bit, so 0x0001 is
    // 2^-24.
    static double halfToDouble(quint16 half)
    {
        const int exponent = (half >> 10) & 0x1f;
        const int mantissa = half & 0x3ff;
        double value;
        if (exponent == 0)
            value = std::ldexp(mantissa, -24);
        else if (exponent != 31)
            value = std::ldexp(mantissa + 1024, exponent - 25);
        else
            value = mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
        return (half & 0x8000) ? -value : value;
    }

    std::optional<QCborValue> item(int depth)
    {
        // Bounds the recursion, and so the stack, on damaged input; tags count as levels like
        // arrays and maps.
        if (depth > kMaxDepth)
            return std::nullopt;
        const unsigned char *start = m_p;
        unsigned major, info;
        quint64 argument;
        if (!head(major, info, argument))
            return std::nullopt;
        switch (major) {
        case 0:
        case 1:
            if (argument == kIndefinite)
                return std::nullopt;
            if (argument > quint64(std::numeric_limits<qint64>::max()))
                return qtReads(start); // beyond 64-bit signed: as Qt reads it
            // Major type 1 stores n for the value -1 - n: byte 20 is -1, and the largest n let
            // through, 2^63 - 1, gives the smallest qint64 without overflow.
            return QCborValue(major == 0 ? qint64(argument) : -1 - qint64(argument));
        case 2: {
            std::optional<QByteArray> bytes = stringBytes(2, argument);
            if (!bytes)
                return std::nullopt;
            return QCborValue(*bytes);
        }
        case 3: {
            std::optional<QByteArray> bytes = stringBytes(3, argument);
            if (!bytes)
                return std::nullopt;
            // ConvertInitialBom keeps a leading U+FEFF as text. Stateless makes a sequence cut off
            // at the end an error instead of holding it for a next call.
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
            // The conversion runs when the result becomes a QString, so the type must be spelled
            // out: with auto, hasError() would be asked before any decoding.
            QString text = decoder.decode(*bytes);
            if (decoder.hasError())
                return std::nullopt;
            return QCborValue(text);
        }
        case 4: {
            QCborArray array;
            // The count is not used to reserve memory. A false one ends at the end of the input,
            // since each element takes at least one byte.
            for (quint64 i = 0; argument == kIndefinite ? !atBreak() : i < argument; ++i) {
                if (m_p == m_end)
                    return std::nullopt;
                std::optional<QCborValue> element = item(depth + 1);
                if (!element)
                    return std::nullopt;
                array.append(std::move(*element));
            }
            if (argument == kIndefinite)
                ++m_p;
            return array;
        }
        case 5: {
            QCborMap map;
            // The argument counts pairs. A break in place of a value is refused by item(), and a
            // repeated key keeps the last value.
            for (quint64 i = 0; argument == kIndefinite ? !atBreak() : i < argument; ++i) {
                if (m_p == m_end)
                    return std::nullopt;
                std::optional<QCborValue> key = item(depth + 1);
                if (!key)
                    return std::nullopt;
                std::optional<QCborValue> value = item(depth + 1);
                if (!value)
                    return std::nullopt;
                map.insert(std::move(*key), std::move(*value));
            }
            if (argument == kIndefinite)
                ++m_p;
            return map;
        }
        // The tagged item is read here only to move the cursor past it, which gives qtReads() the
        // end of its range.
        case 6: {
            // Tags carry Qt's extended types (dates, URLs, ...): Qt's reader builds those.
            if (argument == kIndefinite || !item(depth + 1))
                return std::nullopt;
            return qtReads(start);
        }
        default: // 7: simple values and floating point
            switch (info) {
            case 20:
                return QCborValue(false);
            case 21:
                return QCborValue(true);
            case 22:
                return QCborValue(QCborValue::Null);
            case 23:
                return QCborValue(QCborValue::Undefined);
            case 25:
                return QCborValue(halfToDouble(quint16(argument)));
            case 26: {
                float f;
                // head() has already put the bytes in host order, so the bits can be copied as
                // they are.
                const quint32 bits = quint32(argument);
                std::memcpy(&f, &bits, sizeof f);
                return QCborValue(double(f));
            }
            case 27: {
                double d;
                std::memcpy(&d, &argument, sizeof d);
                return QCborValue(d);
            }
            case 31:
                return std::nullopt; // a break outside an indefinite container
            default:
                return qtReads(start);
            }
        }
    }

    // The item from `start` to the current place, read by Qt.
    std::optional<QCborValue> qtReads(const unsigned char *start) const
    {
        QCborParserError error;
        // Wraps the bytes without copying; the cursor must already stand behind the whole item.
        QCborValue value = QCborValue::fromCbor(
            QByteArray::fromRawData(reinterpret_cast<const char *>(start), qsizetype(m_p - start)), &error);
        if (error.error != QCborError::NoError)
            return std::nullopt;
        return value;
    }

    // Declared first because the other two are initialised from it.
    const unsigned char *m_begin;
    const unsigned char *m_p;
    const unsigned char *m_end;
};

} // namespace

// The search ignores structure, so these bytes inside a byte string or in mid-text choose Reader
// as well.
std::optional<QCborValue> decodeValue(QByteArrayView cbor)
{
    // Qt's reader is exact for values without the bytes of U+FEFF, and the faster one.
    if (!cbor.contains(QByteArrayView("\xEF\xBB\xBF"))) {
        QCborParserError error;
        QCborValue value = QCborValue::fromCbor(cbor.toByteArray(), &error);
        if (error.error != QCborError::NoError)
            return std::nullopt;
        return value;
    }
    return Reader(cbor).readAll();
}

std::optional<Parts> split(QByteArrayView record)
{
    constexpr qsizetype kKeyLengthBytes = 4;
    if (record.size() < kKeyLengthBytes)
        return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(record.data());
    // Each byte is widened before shifting, so a first byte of 0x80 or more cannot turn the size
    // negative. 00 00 00 02 69 64 F5 gives size 2, key "id" and the value byte F5.
    const qsizetype keySize = (qsizetype(p[0]) << 24) | (qsizetype(p[1]) << 16) | (qsizetype(p[2]) << 8) | p[3];
    // Subtracting from the record size, known to be at least 4 here, avoids adding to an unchecked
    // length.
    if (keySize > record.size() - kKeyLengthBytes)
        return std::nullopt;
    Parts parts;
    parts.key = UnicodeText::fromUtf8(record.sliced(kKeyLengthBytes, keySize));
    // May be empty when the key fills the record; decodeValue() then returns nothing. The record's
    // buffer must outlive this view.
    parts.cbor = record.sliced(kKeyLengthBytes + keySize);
    return parts;
}

} // namespace BoxRecord
