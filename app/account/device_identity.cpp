#include "account/device_identity.h"

#include "platform/log.h"

#include <openssl/rand.h>

#include <array>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// A lower-case version 4 UUID from secure random bytes; none when the generator fails.
std::optional<QString> createUuidV4()
{
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return std::nullopt;
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bytes.data()), bytes.size()).toHex();
    return QString::fromLatin1(QByteArray(
        hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' + hex.mid(20, 12)));
}
} // namespace

void DeviceIdentity::install(std::shared_ptr<Storage> storage)
{
    m_storage = std::move(storage);
    m_id.clear();
    m_stored = false;
}

QCoro::Task<std::optional<QString>> DeviceIdentity::currentId()
{
    // Returned as copies: QCoro's promise moves from a returned lvalue of another type, which
    // would empty the kept id after the first call.
    if (m_stored)
        co_return std::optional<QString>(m_id);
    // Held across the await, so that a storage swapped meanwhile does not vanish under us.
    const std::shared_ptr<Storage> storage = m_storage;
    if (!storage) {
        logLine(u"DeviceIdentity: no settings storage"_s);
        co_return std::nullopt;
    }
    if (m_id.isEmpty()) {
        if (const auto stored = storage->read(); stored && !stored->isEmpty()) {
            m_id = *stored;
            m_stored = true;
            co_return std::optional<QString>(m_id);
        }
        const auto created = createUuidV4();
        if (!created) {
            logLine(u"DeviceIdentity: no secure random bytes"_s);
            co_return std::nullopt;
        }
        // Kept before the write is awaited: a caller that arrives meanwhile gets the same
        // id instead of making a second one that would overwrite the first.
        m_id = *created;
    }
    const QString id = m_id;
    try {
        co_await storage->write(id);
    } catch (const std::exception &e) {
        logLine(u"DeviceIdentity: cannot store the device id: "_s + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    if (m_id == id)
        m_stored = true;
    co_return id;
}
