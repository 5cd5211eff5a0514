/*
 * Turns a backup document into a password-sealed JSON envelope and back. Sealing validates the
 * document, derives a key from the password and a new salt, then encrypts; opening parses the
 * text, decrypts it when its `format` member names the envelope, and validates the result. Both
 * directions therefore end at the same rules, and a document that breaks one is neither written
 * nor returned. The functions share no mutable state, so `encrypt` and `decode` simply hand the
 * slow work to a worker.
 */
#include "services/backup_codec.h"

#include "models/storage_schema.h"
#include "platform/errors.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/worker.h"

#include <QCborArray>
#include <QSet>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kFormat = "tivalo-encrypted"_L1;
constexpr int kEnvelopeVersion = 2;
constexpr int kSaltBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr int kKeyBytes = 32;
// Bound to every envelope as associated data: the same 16 ASCII characters in every
// exporter and importer.
constexpr char kAssociatedData[] = "tivalo-backup-v2";
// `sizeof` also counts the terminating zero, 17 in all, so the cipher calls below subtract one as
// well.
static_assert(sizeof(kAssociatedData) - 1 == 16);

namespace Key {
constexpr auto version = "version"_L1;
constexpr auto format = "format"_L1;
constexpr auto iterations = "iterations"_L1;
constexpr auto salt = "salt"_L1;
constexpr auto nonce = "nonce"_L1;
constexpr auto mac = "mac"_L1;
constexpr auto data = "data"_L1;
constexpr auto localFiles = "local_files"_L1;
constexpr auto path = "path"_L1;
constexpr auto id = "id"_L1;
constexpr auto name = "name"_L1;
constexpr auto pin = "pin"_L1;
constexpr auto type = "type"_L1;
} // namespace Key

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// `data()` detaches a shared array first, so OpenSSL writes only into the caller's own bytes.
unsigned char *ubytes(QByteArray &bytes) { return reinterpret_cast<unsigned char *>(bytes.data()); }
const unsigned char *ubytes(const QByteArray &bytes) { return reinterpret_cast<const unsigned char *>(bytes.constData()); }

[[noreturn]] void fail(const QString &message) { throw FormatError(message); }

// Sealing and opening must arrive at the same key, so the iteration count is the constant and not
// a value taken from the file. The password is used exactly as typed: two Unicode spellings of the
// same visible text give different keys.
QByteArray deriveKey(const QString &password, const QByteArray &salt)
{
    const QByteArray secret = password.toUtf8();
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), ubytes(salt), int(salt.size()),
                          BackupCodec::kIterations, EVP_sha256(), kKeyBytes, ubytes(key)) != 1)
        throw CryptoError(u"Key derivation failed"_s);
    return key;
}

// A missing member reads as undefined, which is not a string, and fails here too. The strict
// option makes a stray character an error; the default decoding would skip it and return other
// bytes.
QByteArray fromBase64(const QCborValue &value)
{
    if (!value.isString())
        fail(u"Invalid encrypted backup"_s);
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        fail(u"Invalid base64 data"_s);
    return std::move(*decoded);
}

QString toBase64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// The cheap checks come first, so an envelope that cannot be opened is refused before the costly
// key derivation.
QByteArray openEnvelope(const QCborMap &envelope, const std::optional<QString> &password)
{
    const QCborValue version = envelope.value(Key::version);
    if (!version.isInteger() || version.toInteger() != kEnvelopeVersion)
        fail(u"Unsupported encryption or missing password"_s);
    const QCborValue iterations = envelope.value(Key::iterations);
    if (!iterations.isInteger() || iterations.toInteger() != BackupCodec::kIterations || !password)
        fail(u"Unsupported encryption or missing password"_s);
    const QByteArray salt = fromBase64(envelope.value(Key::salt));
    const QByteArray nonce = fromBase64(envelope.value(Key::nonce));
    // Not const, because the OpenSSL call that sets the tag takes a non-const pointer.
    QByteArray tag = fromBase64(envelope.value(Key::mac));
    const QByteArray data = fromBase64(envelope.value(Key::data));
    // OpenSSL reads fixed lengths through bare pointers, so a 10-byte nonce would be read past its
    // end without this check.
    if (salt.size() != kSaltBytes || nonce.size() != kNonceBytes)
        fail(u"Invalid encrypted backup"_s);
    // The size limit also keeps the later cast to `int` in range: 90 MiB is 94,371,840 bytes.
    if (tag.size() != kTagBytes || data.size() > BackupCodec::kMaxSealedBytes)
        fail(u"Invalid encrypted backup"_s);

    const QByteArray key = deriveKey(*password, salt);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray plain(data.size(), Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    // The order matters: cipher, nonce length, then key and nonce, then the associated data (a
    // null output marks it as such), the ciphertext, the expected tag and last the final call,
    // which compares the tags. `length` is 16 after the associated data and is overwritten by the
    // ciphertext's call, so it ends as the plain text's length.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, ubytes(key), ubytes(nonce)) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(kAssociatedData),
                             int(sizeof(kAssociatedData) - 1)) == 1
        && EVP_DecryptUpdate(ctx.get(), ubytes(plain), &length, ubytes(data), int(data.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, ubytes(tag)) == 1
        && EVP_DecryptFinal_ex(ctx.get(), ubytes(plain) + length, &finalLength) == 1;
    // A wrong password, a changed ciphertext and different associated data all end here and cannot
    // be told apart. The bytes already decrypted are dropped with the exception, since they count
    // for nothing until the tag matches.
    if (!ok)
        throw CryptoError(u"Backup authentication failed"_s);
    plain.truncate(length + finalLength);
    return plain;
}

// Reads the outer text and, for an envelope, the decrypted text as well; the latter is at most 90
// MiB and so stays below the limit set here.
QCborMap parseObject(QByteArrayView utf8)
{
    Json::Limits limits;
    limits.maxBytes = BackupCodec::kMaxTextBytes;
    const QCborValue parsed = Json::parse(utf8, limits);
    if (!parsed.isMap())
        fail(u"Invalid backup"_s);
    return parsed.toMap();
}

// A missing member counts the same as an explicit null.
bool isTextOrNull(const QCborValue &value) { return value.isUndefined() || value.isNull() || value.isString(); }

// `id` and `name` are required; `pin` and `type` may be missing or null. A profile with only an id
// and a name passes, one with the type "teen" does not.
bool isValidProfile(const QCborValue &value)
{
    if (!value.isMap())
        return false;
    const QCborMap profile = value.toMap();
    if (!profile.value(Key::id).isString() || !profile.value(Key::name).isString())
        return false;
    if (!isTextOrNull(profile.value(Key::pin)))
        return false;
    const QCborValue type = profile.value(Key::type);
    if (type.isUndefined() || type.isNull())
        return true;
    return type.isString() && (type.toString() == "adult"_L1 || type.toString() == "kid"_L1);
}

enum class ValueRule { any, position, record, customName };

// A box that is not listed falls to `any`, where only the map and its text keys are checked. A box
// whose values need a shape has to be added here to have it enforced.
ValueRule ruleOf(QLatin1StringView box)
{
    namespace B = Storage::Boxes;
    if (box == B::history.name || box == B::historyTs.name || box == B::durations.name)
        return ValueRule::position;
    if (box == B::playlists.name || box == B::favorites.name || box == B::historyMeta.name || box == B::customGroups.name)
        return ValueRule::record;
    if (box == B::customNames.name)
        return ValueRule::customName;
    return ValueRule::any;
}
} // namespace

// Works from the length alone, without decoding. "QUJDRA==" has 8 characters and 2 of padding: 2 *
// 3 + 0 - 2 = 4 bytes. Unpadded, "QUJDRA" gives 1 * 3 + (2 * 3) / 4 = 4 as well.
qint64 BackupCodec::decodedSize(QStringView base64)
{
    qint64 padding = 0;
    for (qsizetype i = base64.size() - 1; i >= 0 && padding < 2 && base64[i] == u'='; --i)
        ++padding;
    return (qint64(base64.size()) / 4) * 3 + ((base64.size() % 4) * 3) / 4 - padding;
}

void BackupCodec::validate(const QCborMap &document)
{
    // This is the document's own version, where 1 and 2 are accepted; the envelope's `version` is
    // a separate number that must be 2.
    const QCborValue version = document.value(Key::version);
    if (!version.isInteger() || (version.toInteger() != 1 && version.toInteger() != 2))
        fail(u"Unsupported backup version"_s);

    bool anyBox = false;
    // A box may be left out, but a null box is not the same as a missing one: it is no map and
    // fails.
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
        const QCborValue member = document.value(spec->name);
        if (member.isUndefined())
            continue;
        // An empty map counts as a box, so a backup with nothing but empty settings is accepted.
        anyBox = true;
        const QString name = spec->name;
        if (!member.isMap())
            fail(u"Invalid "_s + name);
        const ValueRule rule = ruleOf(spec->name);
        const QCborMap map = member.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!it.key().isString())
                fail(u"Invalid "_s + name);
            const QCborValue value = it.value();
            switch (rule) {
            case ValueRule::position:
                if (!value.isInteger() || value.toInteger() < 0)
                    fail(u"Invalid "_s + name + u" position"_s);
                break;
            case ValueRule::record:
                if (!value.isMap())
                    fail(u"Invalid "_s + name + u" record"_s);
                break;
            case ValueRule::customName:
                if (!value.isString())
                    fail(u"Invalid custom name"_s);
                break;
            case ValueRule::any:
                break;
            }
        }
    }
    // Local files do not count as a box, so a document holding only those is refused.
    if (!anyBox)
        fail(u"Empty backup"_s);

    const QCborValue settingsValue = document.value(Storage::Boxes::settings.name);
    if (settingsValue.isMap()) {
        const QCborMap settings = settingsValue.toMap();
        const QCborValue profiles = settings.value(Storage::Settings::profiles.name);
        // Null profiles are treated as none; an empty array passes too.
        if (!profiles.isUndefined() && !profiles.isNull()) {
            if (!profiles.isArray())
                fail(u"Invalid profiles"_s);
            for (const QCborValue &profile : profiles.toArray()) {
                if (!isValidProfile(profile))
                    fail(u"Invalid profile"_s);
            }
        }
        for (QLatin1StringView key : {Storage::Settings::xtreamServer.name, Storage::Settings::xtreamUsername.name,
                                      Storage::Settings::xtreamPassword.name, Storage::Settings::m3uUrl.name}) {
            if (!isTextOrNull(settings.value(key)))
                fail(u"Invalid "_s + key);
        }
    }

    const QCborValue localFiles = document.value(Key::localFiles);
    if (localFiles.isUndefined() || localFiles.isNull())
        return;
    // The count is checked before any entry is looked at.
    if (!localFiles.isArray() || localFiles.toArray().size() > kMaxLocalFiles)
        fail(u"Invalid local files"_s);
    QSet<QString> paths;
    qint64 total = 0;
    for (const QCborValue &entry : localFiles.toArray()) {
        if (!entry.isMap())
            fail(u"Invalid local file"_s);
        const QCborMap file = entry.toMap();
        const QCborValue path = file.value(Key::path);
        const QCborValue data = file.value(Key::data);
        // Paths must be unique within the document. They are compared exactly, so "a.m3u" and
        // "A.m3u" are two paths.
        if (!path.isString() || !data.isString() || paths.contains(path.toString()))
            fail(u"Invalid local file"_s);
        paths.insert(path.toString());
        // The sum is tested after every entry, so the first file that crosses the limit ends the
        // loop: two files of 40 MiB fail at the second.
        total += decodedSize(data.toString());
        if (total > kMaxPayloadBytes)
            fail(u"Local files are too large"_s);
    }
}

bool BackupCodec::isEncrypted(const QByteArray &utf8)
{
    Json::Limits limits;
    limits.maxBytes = kMaxTextBytes;
    const QCborValue parsed = Json::parse(utf8, limits);
    return parsed.isMap() && parsed.toMap().value(Key::format) == QCborValue(QString(kFormat));
}

// The minimum length applies to new envelopes only; opening takes whatever password it is given.
// `size()` counts UTF-16 units, so a character outside the basic plane counts as two.
QByteArray BackupCodec::seal(const QCborMap &document, const QString &password)
{
    if (password.size() < kMinPasswordLength)
        fail(u"Password must be at least 12 characters"_s);
    validate(document);
    const QByteArray plain = Json::write(document);
    // GCM ciphertext is exactly as long as its plain text, so what passes here also passes the
    // size check in `openEnvelope`.
    if (plain.size() > kMaxSealedBytes)
        fail(u"Backup is too large"_s);

    // Both are drawn anew for each envelope, so sealing the same document twice gives different
    // bytes. GCM loses its protection when one key meets the same nonce twice.
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(ubytes(salt), kSaltBytes) != 1 || RAND_bytes(ubytes(nonce), kNonceBytes) != 1)
        throw CryptoError(u"Secure random bytes are not available"_s);
    const QByteArray key = deriveKey(password, salt);

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray cipherText(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    // Mirrors the calls in `openEnvelope` except for the tag: it exists only after the final call,
    // so it is fetched last here, while decryption must supply it before that call.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, ubytes(key), ubytes(nonce)) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(kAssociatedData),
                             int(sizeof(kAssociatedData) - 1)) == 1
        && EVP_EncryptUpdate(ctx.get(), ubytes(cipherText), &length, ubytes(plain), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), ubytes(cipherText) + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, ubytes(tag)) == 1;
    if (!ok)
        throw CryptoError(u"Backup encryption failed"_s);
    cipherText.truncate(length + finalLength);

    // The salt and nonce travel in the clear because the reader needs them to derive the key and
    // start the cipher. `QCborMap` keeps the order of insertion, which fixes the order of the
    // members.
    QCborMap envelope;
    envelope.insert(Key::format, QString(kFormat));
    envelope.insert(Key::version, kEnvelopeVersion);
    envelope.insert(Key::iterations, kIterations);
    envelope.insert(Key::salt, toBase64(salt));
    envelope.insert(Key::nonce, toBase64(nonce));
    envelope.insert(Key::mac, toBase64(tag));
    envelope.insert(Key::data, toBase64(cipherText));
    return Json::write(envelope);
}

QCborMap BackupCodec::open(const QByteArray &utf8, const std::optional<QString> &password)
{
    // Characters never outnumber bytes, so only a text over the limit in bytes is counted.
    if (utf8.size() > kMaxTextBytes && QString::fromUtf8(utf8).size() > kMaxTextBytes)
        fail(u"Backup is too large"_s);
    QCborMap document = parseObject(utf8);
    // A plain document skips the decryption and its password is ignored. Only one layer is opened:
    // an envelope found inside another is not unsealed again.
    if (document.value(Key::format) == QCborValue(QString(kFormat)))
        document = parseObject(openEnvelope(document, password));
    validate(document);
    return document;
}

// The arguments are taken by value and moved into the job, so the worker never depends on objects
// of a caller that went on after the suspension.
QCoro::Task<QByteArray> BackupCodec::encrypt(QCborMap document, QString password)
{
    co_return co_await runInWorker(
        [](std::pair<QCborMap, QString> job) { return seal(job.first, job.second); },
        std::pair{std::move(document), std::move(password)});
}

QCoro::Task<QCborMap> BackupCodec::decode(QByteArray utf8, std::optional<QString> password)
{
    co_return co_await runInWorker(
        [](std::pair<QByteArray, std::optional<QString>> job) { return open(job.first, job.second); },
        std::pair{std::move(utf8), std::move(password)});
}
