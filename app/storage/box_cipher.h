#pragma once

#include <QByteArray>
#include <optional>

// The key of an encrypted box. The box store seals every record with AES-256-GCM under
// `key()` and finds records by an HMAC-SHA256 of their key under `indexKey()`, a second key
// derived from the first, so a box file shows neither keys nor values.
class BoxCipher {
public:
    static constexpr qsizetype kKeyLength = 32;

    // Nothing unless `key` is exactly 32 bytes.
    static std::optional<BoxCipher> fromKey(const QByteArray &key);

    const QByteArray &key() const { return m_key; }
    const QByteArray &indexKey() const { return m_indexKey; }
    bool operator==(const BoxCipher &) const = default;

private:
    BoxCipher(QByteArray key, QByteArray indexKey) : m_key(std::move(key)), m_indexKey(std::move(indexKey)) {}

    QByteArray m_key;
    QByteArray m_indexKey;
};
