// A box record read from damaged bytes: the decoder either refuses it or gives a value whose
// encoding reads back to the same encoding (Qt writes every NaN alike, so values are compared
// by their bytes); the record split never reads past its bytes.
#include "storage/box_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<QCborValue> value = BoxRecord::decodeValue(bytes)) {
        const QByteArray encoded = value->toCbor();
        const std::optional<QCborValue> again = BoxRecord::decodeValue(encoded);
        if (!again || again->toCbor() != encoded) {
            std::fprintf(stderr, "box_record_fuzz: the value does not read back the same\n");
            std::abort();
        }
    }
    if (const std::optional<BoxRecord::Parts> parts = BoxRecord::split(bytes))
        (void)BoxRecord::decodeValue(parts->cbor);
    return 0;
}
