// The backup reader on arbitrary text: it accepts the JSON the parser accepts; a plain document that opens is one that validates (as
// it is held and as one JSON tree), that writes back to a text opening to the same document,
// and whose relocation keeps it valid; everything else is refused with a FormatError (or, for
// a sealed text, the cipher's CryptoError), never a crash or another kind of error. Sealed
// texts are opened without a password: the envelope checks run, the key derivation (210,000
// rounds) does not.
#include "platform/errors.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "system/backup_codec.h"
#include "system/backup_service.h"

#include <QCborArray>
#include <QHash>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "backup_fuzz: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    // The reader streams the text; the JSON grammar it holds it to is parse()'s.
    bool parses = true;
    try {
        (void)Json::parse(text);
    } catch (const FormatError &) {
        parses = false;
    }
    bool sealed = false;
    bool recognised = false;
    try {
        sealed = BackupCodec::isEncrypted(text);
        recognised = true;
    } catch (const FormatError &) {
    }
    if (recognised != parses)
        broken("the envelope check and the parser disagree on the grammar");
    try {
        const BackupDocument document = BackupCodec::open(text, std::nullopt);
        if (!recognised || sealed)
            broken("a text that opens was not recognised as a plain document");
        BackupCodec::validate(document); // must not throw: open validated it
        BackupCodec::validate(BackupCodec::toMap(document));
        const BackupDocument again = BackupCodec::open(BackupCodec::write(document), std::nullopt);
        if (Json::write(again.members) != Json::write(document.members) || again.localFiles != document.localFiles)
            broken("the written document reads back otherwise");
        QHash<QString, QString> moves;
        for (const BackupLocalFile &file : document.localFiles.value_or(QList<BackupLocalFile>()))
            moves.insert(file.path, QStringLiteral("/restored_0.m3u"));
        if (!BackupService::relocate(document.members, moves).isMap())
            broken("relocation lost the document");
    } catch (const FormatError &) {
    } catch (const CryptoError &) {
    } catch (const std::exception &e) {
        std::fprintf(stderr, "backup_fuzz: unexpected error: %s\n", e.what());
        std::abort();
    }
    return 0;
}
