#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The backup document: one JSON object holding the ten synchronised boxes and the user's
// local playlist files, and its password envelope (PBKDF2-HMAC-SHA256 key, AES-256-GCM).
// Export always writes the envelope; import takes the envelope or the plain document.
// Every rule broken raises FormatError with its English message; the cipher's
// authentication failure raises CryptoError.
class BackupCodec {
public:
    // The decoded local playlist files together.
    static constexpr qint64 kMaxPayloadBytes = 64LL * 1024 * 1024;
    // The plain document's JSON text, and the sealed envelope's ciphertext. Local files
    // travel as base64 (4 bytes for 3), so a document whose files reach their limit needs
    // more than that limit: 90 MiB hold 64 MiB of files and the boxes, and their base64 in
    // the envelope (120 MiB) still fits a backup file.
    static constexpr qint64 kMaxSealedBytes = 90LL * 1024 * 1024;
    static constexpr qint64 kMaxTextBytes = 128LL * 1024 * 1024; // a backup file or text
    static constexpr int kIterations = 210'000;
    static constexpr int kMaxLocalFiles = 1'000;
    static constexpr qsizetype kMinPasswordLength = 12;

    // True when the UTF-8 text is a JSON object whose `format` is the envelope's; raises
    // the parser's FormatError for a text that is not JSON.
    static bool isEncrypted(const QByteArray &utf8);

    // The envelope of `document` as JSON text (UTF-8), members in their fixed order. Checks
    // the password length and the document first. Runs the key derivation: call it from a
    // worker (or use `encrypt`).
    static QByteArray seal(const QCborMap &document, const QString &password);
    // The validated plain document of a plain or sealed text; a sealed one needs the
    // password. Runs the key derivation for a sealed text: call it from a worker.
    static QCborMap open(const QByteArray &utf8, const std::optional<QString> &password);

    // The same in a background worker.
    static QCoro::Task<QByteArray> encrypt(QCborMap document, QString password);
    static QCoro::Task<QCborMap> decode(QByteArray utf8, std::optional<QString> password);

    // Returns normally, or raises FormatError with the first rule the document breaks.
    static void validate(const QCborMap &document);

    // The number of bytes the standard base64 text decodes to (the text assumed valid).
    static qint64 decodedSize(QStringView base64);
};
