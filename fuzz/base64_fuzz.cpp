// The base64 codec of large payloads against Qt's: the same bytes for every text Qt's strict
// decoder accepts, a refusal for every text it refuses, and encodings that read back.
#include "platform/base64.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto qt = QByteArray::fromBase64Encoding(input, QByteArray::AbortOnBase64DecodingErrors);
    const std::optional<QByteArray> ours = Base64::decode(input);
    if (ours.has_value() != bool(qt) || (ours && *ours != *qt)) {
        std::fprintf(stderr, "base64_fuzz: decoding differs from Qt's\n");
        std::abort();
    }
    QByteArray text;
    Base64::append(text, input);
    if (text != input.toBase64() || Base64::decode(text) != std::optional<QByteArray>(input)) {
        std::fprintf(stderr, "base64_fuzz: encoding does not read back\n");
        std::abort();
    }
    return 0;
}
