// The protected file envelope decoder against arbitrary file bytes. `ProtectedFile::open`
// either hands back a file without the magic unchanged, or raises a format or crypto error,
// or returns the plaintext behind the envelope's 33 bytes. Sealing the input and opening it
// again gives the input back, and any changed byte of a sealed file is refused.
#include "platform/errors.h"
#include "platform/format_error.h"
#include "services/protected_file.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {
const QByteArray kKey(32, 'k');

// Opens `bytes`; nothing when the envelope is refused.
std::optional<QByteArray> tryOpen(const QByteArray &bytes)
{
    try {
        return ProtectedFile::open(bytes, kKey);
    } catch (const FormatError &) {
    } catch (const CryptoError &) {
    }
    return std::nullopt;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    const std::optional<QByteArray> opened = tryOpen(input);
    if (!input.startsWith("QORF")) {
        // No magic: a legacy plain file, read as it is.
        if (opened != input)
            std::abort();
    } else if (opened && (input.size() < 33 || opened->size() != input.size() - 33)) {
        // The plaintext of an envelope is what follows its 33 bytes of header, nonce and tag.
        std::abort();
    }

    const QByteArray sealed = ProtectedFile::seal(input, kKey);
    if (tryOpen(sealed) != input)
        std::abort();
    if (size > 0) {
        // Change one byte chosen by the input: the envelope must refuse it.
        QByteArray damaged = sealed;
        const qsizetype at = qsizetype(data[0]) * 131 % damaged.size();
        damaged[at] = char(damaged.at(at) ^ (data[size - 1] | 1));
        const std::optional<QByteArray> forged = tryOpen(damaged);
        // Breaking the magic turns the file into a "legacy" one handed back as it is.
        if (forged && !(at < 4 && *forged == damaged))
            std::abort();
    }
    return 0;
}
