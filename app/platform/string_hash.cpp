/*
 * Mixes text into a nonzero 30-bit number.
 */
#include "platform/string_hash.h"

namespace StringHash {
quint32 hash30(QStringView text)
{
    quint32 h = 0;
    for (const QChar unit : text) {
        h += unit.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3fffffffu;
    // Empty text leaves h at 0 and so gives 1.
    return h == 0 ? 1 : h;
}
} // namespace StringHash
