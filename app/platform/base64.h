#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Standard base64 (RFC 4648 alphabet, padded) for large payloads, written straight into a
// caller's buffer and read without intermediate copies. Results are those of Qt's
// QByteArray::toBase64 and fromBase64Encoding(AbortOnBase64DecodingErrors).
namespace Base64 {

// The length of the padded encoding of `bytes` bytes.
constexpr qsizetype encodedSize(qsizetype bytes) { return (bytes + 2) / 3 * 4; }

// Appends the encoding of `bytes` to `out`.
void append(QByteArray &out, QByteArrayView bytes);

// The bytes `text` encodes; nothing when Qt's strict decoder refuses it (a character outside
// the alphabet, misplaced padding). `reserveAfter` bytes of spare capacity are left after the
// result, for a reader that pads it in place.
std::optional<QByteArray> decode(QByteArrayView text, qsizetype reserveAfter = 0);

} // namespace Base64
