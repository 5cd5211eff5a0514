#include "storage/box_cipher.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {
// Separates the index key from the sealing key: an HMAC of this fixed label under the box key.
constexpr char kIndexKeyLabel[] = "tivalo box index key v1";
} // namespace

std::optional<BoxCipher> BoxCipher::fromKey(const QByteArray &key)
{
    if (key.size() != kKeyLength)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(kIndexKeyLabel),
         sizeof(kIndexKeyLabel) - 1, digest, &length);
    return BoxCipher(key, QByteArray(reinterpret_cast<const char *>(digest), int(length)));
}
