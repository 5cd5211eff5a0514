// The protected file envelope decoder against arbitrary file bytes. `ProtectedFile::open`
// either hands back a file without the magic unchanged, or raises a format or crypto error,
// or returns the plaintext behind the envelope's 33 bytes. Sealing the input and opening it
// again gives the input back, and any changed byte of a sealed file is refused. Reading by
// ranges (each range hashed on its own, the hashes joined into the tag) agrees with `open`
// on every input.
#include "platform/errors.h"
#include "platform/format_error.h"
#include "storage/protected_file.h"

#include <QByteArray>
#include <algorithm>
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

// The text of `bytes` read by a range reader in authenticated steps of `step` bytes.
std::optional<QByteArray> tryReadByRanges(const QByteArray &bytes, qsizetype step)
{
    try {
        ProtectedFile::Reader reader(bytes, kKey);
        QByteArray text(qsizetype(reader.size()), Qt::Uninitialized);
        for (qsizetype at = 0; at < text.size(); at += step)
            reader.readAuthenticated(at, text.data() + at, std::min(step, text.size() - at));
        reader.verify();
        return text;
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
    if (!input.startsWith("TVLF")) {
        // No magic: a legacy plain file, read as it is.
        if (opened != input)
            std::abort();
    } else if (opened && (input.size() < 33 || opened->size() != input.size() - 33)) {
        // The plaintext of an envelope is what follows its 33 bytes of header, nonce and tag.
        std::abort();
    }

    const qsizetype step = size > 0 ? 16 * (1 + data[0] % 4) : 16;
    if (tryReadByRanges(input, step) != opened)
        std::abort();

    const QByteArray sealed = ProtectedFile::seal(input, kKey);
    if (tryOpen(sealed) != input || tryReadByRanges(sealed, step) != input)
        std::abort();
    if (size > 0) {
        // Change one byte chosen by the input: the envelope must refuse it.
        QByteArray damaged = sealed;
        const qsizetype at = qsizetype(data[0]) * 131 % damaged.size();
        damaged[at] = char(damaged.at(at) ^ (data[size - 1] | 1));
        // Breaking the magic turns the file into a "legacy" one handed back as it is.
        for (const std::optional<QByteArray> &forged : {tryOpen(damaged), tryReadByRanges(damaged, step)}) {
            if (forged && !(at < 4 && *forged == damaged))
                std::abort();
        }
    }
    return 0;
}
