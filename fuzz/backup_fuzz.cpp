// The backup reader on arbitrary text: a plain document that opens is one that validates and
// whose relocation keeps it valid; everything else is refused with a FormatError (or, for a
// sealed text, the cipher's CryptoError), never a crash or another kind of error. Sealed
// texts are opened without a password: the envelope checks run, the key derivation (210,000
// rounds) does not.
#include "platform/errors.h"
#include "platform/format_error.h"
#include "services/backup_codec.h"
#include "services/backup_service.h"

#include <QCborArray>
#include <QHash>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        (void)BackupCodec::isEncrypted(text);
    } catch (const FormatError &) {
    }
    try {
        const QCborMap document = BackupCodec::open(text, std::nullopt);
        BackupCodec::validate(document); // must not throw: open validated it
        QHash<QString, QString> moves;
        for (const QCborValue &file : document.value(QStringLiteral("local_files")).toArray())
            moves.insert(file.toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/restored_0.m3u"));
        const QCborValue moved = BackupService::relocate(document, moves);
        if (!moved.isMap()) {
            std::fprintf(stderr, "backup_fuzz: relocation lost the document\n");
            std::abort();
        }
    } catch (const FormatError &) {
    } catch (const CryptoError &) {
    } catch (const std::exception &e) {
        std::fprintf(stderr, "backup_fuzz: unexpected error: %s\n", e.what());
        std::abort();
    }
    return 0;
}
