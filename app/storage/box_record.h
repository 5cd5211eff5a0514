#pragma once

#include <QByteArrayView>
#include <QCborValue>
#include <QString>
#include <optional>

// The stored forms of a box entry, read back from bytes on disk (which may be damaged).
namespace BoxRecord {

// One value from its CBOR bytes, exactly as it was written: texts keep a leading U+FEFF,
// which QCborValue::fromCbor drops. Nothing when the bytes do not begin with a whole CBOR
// value (what follows it is ignored, as Qt's reader ignores it).
std::optional<QCborValue> decodeValue(QByteArrayView cbor);

// A sealed record once opened: the key's length (4 bytes, big endian), the key in UTF-8
// and the value's CBOR bytes (a view into `record`). Nothing when the lengths disagree.
struct Parts {
    QString key;
    QByteArrayView cbor;
};
std::optional<Parts> split(QByteArrayView record);

} // namespace BoxRecord
