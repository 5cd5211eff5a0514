/*
 * Turns a PIN into a salted PBKDF2-HMAC-SHA256 text and checks an entered PIN against a stored
 * text. The stored text decides the check: with the prefix, its salt is used to derive the key
 * again; without it, the PIN's SHA-256 hex or the PIN itself is compared directly. All of this
 * runs on the calling thread.
 */
#include "services/pin_security.h"

#include <QCryptographicHash>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// The check derives with this same count, so another value makes every hash already stored under
// the prefix stop matching.
constexpr int kIterations = 100'000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

QByteArray deriveKey(const QByteArray &pin, const QByteArray &salt)
{
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pin.constData(), int(pin.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), kIterations, EVP_sha256(), kKeyBytes,
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

// Lengths may differ at once; equal lengths are compared without an early exit.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

std::optional<QByteArray> strictBase64(QStringView text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool matchesHashForm(const QString &pin, const QString &stored)
{
    const QStringView rest = QStringView(stored).mid(qsizetype(qstrlen(PinSecurity::kHashPrefix)));
    const auto parts = rest.split(u':');
    if (parts.size() != 2)
        return false;
    for (QStringView part : parts)
        for (QChar c : part)
            if (c.unicode() > 0x7f)
                return false;
    const auto salt = strictBase64(parts[0]);
    const auto key = strictBase64(parts[1]);
    // The exact sizes matter: sameBytes finds two empty arrays equal, and a salt of another length
    // is refused before the costly derivation.
    if (!salt || !key || salt->size() != kSaltBytes || key->size() != kKeyBytes)
        return false;
    return sameBytes(deriveKey(pin.toUtf8(), *salt), *key);
}
} // namespace

namespace PinSecurity {

QString hashBlocking(const QString &pin)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no secure random bytes");
    const QByteArray key = deriveKey(pin.toUtf8(), salt);
    return QString(QLatin1StringView(kHashPrefix) + QLatin1StringView(salt.toBase64()) + u':' +
                   QLatin1StringView(key.toBase64()));
}

bool matchesBlocking(const QString &pin, const QString &stored, bool legacyHash)
{
    if (stored.startsWith(QLatin1StringView(kHashPrefix))) {
        try {
            return matchesHashForm(pin, stored);
        } catch (const std::exception &) {
            // A failed derivation counts as a wrong PIN here, while hashBlocking lets the same
            // failure reach its caller.
            return false;
        }
    }
    // toHex writes lower-case digits, so a legacy hash stored in upper case does not match.
    const QByteArray entered =
        legacyHash ? QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex() : pin.toUtf8();
    return sameBytes(entered, stored.toUtf8());
}

} // namespace PinSecurity
