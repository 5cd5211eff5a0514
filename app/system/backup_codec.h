#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// A local playlist file a backup carries: its path character for character as the settings
// or a playlist entry store it, and its plain content (base64 only in the JSON text).
struct BackupLocalFile {
    QString path;
    QByteArray content;
    friend bool operator==(const BackupLocalFile &, const BackupLocalFile &) = default;
};

// A plain backup document. The files are kept apart from the JSON tree, which would hold
// tens of megabytes of base64 text: `members` holds every other member in document order,
// and the JSON text carries `local_files` after them, as the export writes it. Absent files
// (or a null member) are nothing; an export always carries the list, empty or not.
struct BackupDocument {
    QCborMap members;
    std::optional<QList<BackupLocalFile>> localFiles;
};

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
    // the parser's FormatError for a text that is not JSON. Builds no tree of the text.
    static bool isEncrypted(const QByteArray &utf8);

    // The plain document's JSON text (UTF-8): the members, then `local_files` with each
    // file's content written as base64 straight into the text. `reserveAfter` bytes of
    // spare capacity are left at the end (the sealing pads the text in place).
    static QByteArray write(const BackupDocument &document, qsizetype reserveAfter = 0);

    // The envelope of `document` as JSON text (UTF-8), members in their fixed order. Checks
    // the password length and the document first. Runs the key derivation: call it from a
    // worker (or use `encrypt`).
    static QByteArray seal(const BackupDocument &document, const QString &password);
    // The validated plain document of a plain or sealed text; a sealed one needs the
    // password. Runs the key derivation for a sealed text: call it from a worker. The text
    // is taken by value: a moved-in text is read in place. Files' base64 that does not
    // decode raises "Invalid base64 data" once the document has passed validation.
    static BackupDocument open(QByteArray utf8, const std::optional<QString> &password);

    // The same in a background worker.
    static QCoro::Task<QByteArray> encrypt(BackupDocument document, QString password);
    static QCoro::Task<BackupDocument> decode(QByteArray utf8, std::optional<QString> password);

    // Returns normally, or raises FormatError with the first rule the document breaks:
    // a document as one JSON tree (files' `data` as base64 texts), or as it is held here.
    static void validate(const QCborMap &document);
    static void validate(const BackupDocument &document);
    // The document as one JSON tree, files' contents as base64 texts.
    static QCborMap toMap(const BackupDocument &document);

    // The number of bytes the standard base64 text decodes to (the text assumed valid).
    static qint64 decodedSize(QStringView base64);
};
