/*
 * Converts a backup document to JSON text and back, optionally sealed in an AES-256-GCM envelope
 * under a key derived from a password. Sealing validates the document, writes it as text, encrypts
 * that text in place and wraps it in base64 inside a small JSON object. Opening streams the text
 * through a reader, decides from `format` whether it is an envelope, and if so decrypts it and
 * streams the plain text through a second reader. Both kinds then pass the same member checks
 * before a document is returned. The worker tasks at the end run these synchronous steps on their
 * own copies of the input.
 */
#include "system/backup_codec.h"

#include "platform/async/worker.h"
#include "platform/base64.h"
#include "platform/errors.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/json_stream.h"
#include "platform/unicode_text.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QSet>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kFormat = "tivalo-encrypted"_L1;
// The version of the envelope, apart from the document's own `version`, which validateMembers
// accepts as 1 or 2.
constexpr int kEnvelopeVersion = 2;
constexpr int kSaltBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr int kKeyBytes = 32;
// Bound to every envelope as associated data: the same 16 ASCII characters in every
// exporter and importer.
constexpr char kAssociatedData[] = "tivalo-backup-v2";
// sizeof counts the terminating zero, so the 16 bytes that reach the cipher are sizeof minus one.
static_assert(sizeof(kAssociatedData) - 1 == 16);

namespace Key {
constexpr auto version = "version"_L1;
constexpr auto format = "format"_L1;
constexpr auto iterations = "iterations"_L1;
constexpr auto salt = "salt"_L1;
constexpr auto nonce = "nonce"_L1;
constexpr auto mac = "mac"_L1;
// Used at two levels: the ciphertext of an envelope, and the content of one entry in
// `local_files`.
constexpr auto data = "data"_L1;
constexpr auto localFiles = "local_files"_L1;
constexpr auto path = "path"_L1;
constexpr auto id = "id"_L1;
constexpr auto name = "name"_L1;
constexpr auto pin = "pin"_L1;
constexpr auto type = "type"_L1;
} // namespace Key

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// data() detaches a shared array first, so writes through this pointer do not reach other copies
// of the bytes. The pointer lasts until the array is resized or reassigned.
unsigned char *ubytes(QByteArray &bytes) { return reinterpret_cast<unsigned char *>(bytes.data()); }
const unsigned char *ubytes(const QByteArray &bytes) { return reinterpret_cast<const unsigned char *>(bytes.constData()); }

[[noreturn]] void fail(const QString &message) { throw FormatError(message); }

// The bytes a base64 text of `length` characters, `padding` of them "=", decodes to.
qint64 decodedSizeOf(qint64 length, int padding) { return (length / 4) * 3 + ((length % 4) * 3) / 4 - padding; }

// PBKDF2 with HMAC-SHA256 over the password's UTF-8 bytes. The iteration count is the compiled-in
// constant, not an argument, which is why openEnvelope must refuse an envelope that states another
// count.
QByteArray deriveKey(const QString &password, const QByteArray &salt)
{
    const QByteArray secret = password.toUtf8();
    // May stay uninitialized because a successful derivation fills all 32 bytes and a failed one
    // throws before the key is returned.
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), ubytes(salt), int(salt.size()),
                          BackupCodec::kIterations, EVP_sha256(), kKeyBytes, ubytes(key)) != 1)
        throw CryptoError(u"Key derivation failed"_s);
    return key;
}

// A member missing from the envelope arrives here as an undefined value and fails the string test,
// so callers need no separate check for presence.
QByteArray fromBase64(const QCborValue &value)
{
    if (!value.isString())
        fail(u"Invalid encrypted backup"_s);
    auto decoded = Base64::decode(value.toString().toLatin1());
    if (!decoded)
        fail(u"Invalid base64 data"_s);
    return std::move(*decoded);
}

QByteArray toBase64(const QByteArray &bytes)
{
    QByteArray text;
    Base64::append(text, bytes);
    return text;
}

// AES-256-GCM over `text` in place, bound to the associated data; `tag` is written (sealing)
// or checked (opening).
bool runCipher(bool sealing, const QByteArray &key, const QByteArray &nonce, QByteArray &text, QByteArray &tag)
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // The order matters: the cipher is chosen first, then the nonce length is set, and the key and
    // nonce are loaded last, when the context knows how many nonce bytes to read.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, sealing ? 1 : 0) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
        || EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, ubytes(key), ubytes(nonce), sealing ? 1 : 0) != 1)
        return false;
    int length = 0;
    // A null output pointer tells OpenSSL that these bytes are associated data: they count towards
    // the tag but produce no output. They must go in before any of the text.
    if (EVP_CipherUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(kAssociatedData),
                         int(sizeof(kAssociatedData) - 1)) != 1)
        return false;
    // In place: OpenSSL's GCM reads and writes the same buffer when both pointers are equal.
    unsigned char *data = ubytes(text);
    // GCM keeps the length, so the output fits exactly over the input. `length` held the
    // associated data's size and now becomes the count of text bytes written.
    if (EVP_CipherUpdate(ctx.get(), data, &length, data, int(text.size())) != 1)
        return false;
    // When opening, the expected tag has to be in place before the final call, because that call
    // does the comparison.
    if (!sealing && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, ubytes(tag)) != 1)
        return false;
    int finalLength = 0;
    // When opening, a tag mismatch shows up here, after `text` has already been overwritten with
    // unauthenticated bytes. A caller that gets false must therefore discard `text`.
    if (EVP_CipherFinal_ex(ctx.get(), data + length, &finalLength) != 1 || length + finalLength != text.size())
        return false;
    // When sealing, the tag exists only after the final call. It is written through a raw pointer,
    // so `tag` must already hold kTagBytes bytes.
    return !sealing || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, ubytes(tag)) == 1;
}

// The plain text inside an envelope, whose `data` text is given apart (it is not in the map).
QByteArray openEnvelope(const QCborMap &envelope, std::optional<QByteArrayView> dataText,
                        const std::optional<QString> &password)
{
    // All checks on the envelope's shape come before the key derivation, so a malformed envelope
    // fails without paying for the PBKDF2 run.
    const QCborValue version = envelope.value(Key::version);
    if (!version.isInteger() || version.toInteger() != kEnvelopeVersion)
        fail(u"Unsupported encryption or missing password"_s);
    // Another count would make deriveKey produce a different key, and the failure would then look
    // like a wrong password. A missing password gives the same message as an unsupported count.
    const QCborValue iterations = envelope.value(Key::iterations);
    if (!iterations.isInteger() || iterations.toInteger() != BackupCodec::kIterations || !password)
        fail(u"Unsupported encryption or missing password"_s);
    const QByteArray salt = fromBase64(envelope.value(Key::salt));
    const QByteArray nonce = fromBase64(envelope.value(Key::nonce));
    QByteArray tag = fromBase64(envelope.value(Key::mac));
    // Empty when the envelope has no `data` or when its `data` is not a string.
    if (!dataText)
        fail(u"Invalid encrypted backup"_s);
    // Spare room after the plain text lets the JSON reader pad it without a copy.
    std::optional<QByteArray> data = Base64::decode(*dataText, 64);
    if (!data)
        fail(u"Invalid base64 data"_s);
    // runCipher hands OpenSSL a raw nonce pointer with a fixed length, so a shorter nonce would be
    // read past its end. The tag is checked below for the same reason.
    if (salt.size() != kSaltBytes || nonce.size() != kNonceBytes)
        fail(u"Invalid encrypted backup"_s);
    if (tag.size() != kTagBytes || data->size() > BackupCodec::kMaxSealedBytes)
        fail(u"Invalid encrypted backup"_s);

    const QByteArray key = deriveKey(*password, salt);
    // A wrong password and altered ciphertext cannot be told apart here: both give a tag that does
    // not match.
    if (!runCipher(false, key, nonce, *data, tag))
        throw CryptoError(u"Backup authentication failed"_s);
    // Moved out so that the spare room reserved by the decode stays with the buffer.
    return std::move(*data);
}

// Reads a backup's JSON object: every member but `local_files` into `members`, the files
// straight into their contents. The files' rules are checked as they come, and the first one
// broken is kept until the members' rules have been checked: validation names the first
// rule broken in its own order, whatever the order of the members in the text.
class DocumentReader {
public:
    QCborMap members;
    // Unset when `local_files` is missing or null; an empty array gives an empty list instead.
    // After a broken rule it may hold just the entries read before it.
    std::optional<QList<BackupLocalFile>> files;
    QString filesError;   // the first rule the files break
    bool badBase64 = false; // a file's data does not decode
    // The envelope's `data` text (read only at the top level, where it may be large).
    std::optional<QByteArrayView> dataText;

    // Reads `text`; `done` runs while `dataText` is valid.
    void read(QByteArray text, bool topLevel, const std::function<void()> &done)
    {
        Json::Limits limits;
        limits.maxBytes = BackupCodec::kMaxTextBytes;
        const bool isObject = Json::readObject(
            std::move(text),
            [this, topLevel](QByteArrayView key, Json::StreamValue &value) {
                if (key == QByteArrayView(Key::localFiles.data(), Key::localFiles.size())) {
                    readFiles(value);
                } else if (topLevel && key == QByteArrayView(Key::data.data(), Key::data.size())
                           && value.kind() == Json::StreamValue::Kind::String) {
                    // A view, not a copy, so it must be used before `done` returns. A `data` that
                    // is not a string goes to the general branch below.
                    dataText = value.readUtf8();
                    members.insert(Key::data, QCborValue()); // its place; the text follows in `done`
                } else {
                    // A later `data` that is not text replaces an earlier one, so the old view is
                    // dropped. Otherwise restoreDataText would put the earlier text back over it.
                    if (key == QByteArrayView(Key::data.data(), Key::data.size()))
                        dataText.reset();
                    members.insert(UnicodeText::fromUtf8(key), value.value());
                }
            },
            done, limits);
        if (!isObject)
            fail(u"Invalid backup"_s);
    }

    // The `data` member of a plain document, put back as the text it is.
    void restoreDataText()
    {
        // Has to run inside `done`, while the view is still valid. Without it a plain document
        // would keep the undefined placeholder as its `data`.
        if (dataText)
            members.insert(Key::data, UnicodeText::fromUtf8(*dataText));
    }

private:
    void readFiles(Json::StreamValue &value)
    {
        // A repeated member replaces the earlier one, as in a parsed object.
        files.reset();
        filesError.clear();
        badBase64 = false;
        // Null counts as no files at all, as in BackupCodec::validate, so `files` stays unset.
        if (value.isNull())
            return;
        files.emplace();
        if (value.kind() != Json::StreamValue::Kind::List) {
            filesError = u"Invalid local files"_s;
            return;
        }
        QSet<QString> paths;
        qint64 total = 0;
        qsizetype count = 0;
        value.readElements([&](Json::StreamValue &element) {
            // Stands before the test on `filesError` so that an entry past the limit replaces an
            // error kept from an earlier entry, just as validate checks the array's size before
            // looking at entries.
            if (++count > BackupCodec::kMaxLocalFiles) {
                filesError = u"Invalid local files"_s; // the count rule comes before the entries'
                return;
            }
            if (!filesError.isEmpty())
                return;
            if (element.kind() != Json::StreamValue::Kind::Map) {
                filesError = u"Invalid local file"_s;
                return;
            }
            // The members of an entry can come in any order, so they are collected first and
            // judged together once the entry has been read.
            std::optional<QString> path;
            std::optional<qint64> size;
            std::optional<QByteArray> content;
            element.readMembers([&](QByteArrayView key, Json::StreamValue &member) {
                if (key == QByteArrayView(Key::path.data(), Key::path.size())) {
                    // Cleared first so that a repeated `path` that is not a string leaves the
                    // entry without a path, rather than with the earlier one.
                    path.reset();
                    if (member.kind() == Json::StreamValue::Kind::String)
                        path = member.readString();
                } else if (key == QByteArrayView(Key::data.data(), Key::data.size())) {
                    size.reset();
                    content.reset();
                    if (member.kind() == Json::StreamValue::Kind::String) {
                        const QByteArrayView text = member.readUtf8();
                        // Measured from the text, not from the decoded bytes, so the total stays
                        // defined even for text that does not decode.
                        size = decodedSize(text);
                        content = Base64::decode(text);
                    }
                }
            });
            // `size` is unset when `data` is missing or not a string. A path already seen in the
            // list is refused, not merged.
            if (!path || !size || paths.contains(*path)) {
                filesError = u"Invalid local file"_s;
                return;
            }
            paths.insert(*path);
            total += *size;
            if (total > BackupCodec::kMaxPayloadBytes) {
                filesError = u"Local files are too large"_s;
                return;
            }
            // Only flagged, and the entry is left out of `files`. Reading goes on because a rule
            // broken by a later entry takes precedence in open().
            if (!content)
                badBase64 = true;
            else
                files->append({*path, std::move(*content)});
        });
    }

    // As BackupCodec::decodedSize counts it, on the text's UTF-16 length.
    static qint64 decodedSize(QByteArrayView utf8)
    {
        // In ASCII text one byte is one UTF-16 unit, so the bytes can be counted directly. Beyond
        // ASCII the byte count is larger, and the text is converted to get the same result as
        // validate.
        for (char c : utf8) {
            if (uchar(c) >= 0x80)
                return BackupCodec::decodedSize(UnicodeText::fromUtf8(utf8));
        }
        int padding = 0;
        for (qsizetype i = utf8.size() - 1; i >= 0 && padding < 2 && utf8[i] == '='; --i)
            ++padding;
        return decodedSizeOf(utf8.size(), padding);
    }
};

// A lookup of a missing member gives an undefined value, so optional members pass whether they are
// left out or null.
bool isTextOrNull(const QCborValue &value) { return value.isUndefined() || value.isNull() || value.isString(); }

// `id` and `name` are required strings, while `pin` and `type` may be missing or null. Other
// members of the profile are not looked at.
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

// What the values in a box must be: `position` a non-negative integer, `record` a map,
// `customName` a string. With `any`, just the keys are checked.
enum class ValueRule { any, position, record, customName };

// A box not named here falls back to `any`, so a new synced box with a stricter value shape needs
// its own entry.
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

// Computes the size without decoding or checking the alphabet. For "QUI=" that is 4 / 4 * 3 - 1 =
// 2 bytes; the unpadded "QUI" gives 0 + 9 / 4 = 2 as well. At most two trailing "=" count as
// padding.
qint64 BackupCodec::decodedSize(QStringView base64)
{
    int padding = 0;
    for (qsizetype i = base64.size() - 1; i >= 0 && padding < 2 && base64[i] == u'='; --i)
        ++padding;
    return decodedSizeOf(base64.size(), padding);
}

namespace {
// Rules 1 to 4: the version, the boxes, the settings.
void validateMembers(const QCborMap &document)
{
    const QCborValue version = document.value(Key::version);
    if (!version.isInteger() || (version.toInteger() != 1 && version.toInteger() != 2))
        fail(u"Unsupported backup version"_s);

    bool anyBox = false;
    // Walks the known boxes, not the document's members, so unknown members pass unnoticed and the
    // first error follows the order of syncedBoxes().
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
        const QCborValue member = document.value(spec->name);
        // Only a missing box is skipped. One that is present but null goes on to fail the map test
        // below.
        if (member.isUndefined())
            continue;
        // A box that is an empty map also counts, so a backup with nothing but empty boxes is not
        // reported as empty.
        anyBox = true;
        const QString name = spec->name;
        if (!member.isMap())
            fail(u"Invalid "_s + name);
        const ValueRule rule = ruleOf(spec->name);
        const QCborMap map = member.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // A QCborMap can also hold keys that are not strings, and this function accepts maps
            // built by a caller as well as those read from JSON.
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
    if (!anyBox)
        fail(u"Empty backup"_s);

    const QCborValue settingsValue = document.value(Storage::Boxes::settings.name);
    if (settingsValue.isMap()) {
        const QCborMap settings = settingsValue.toMap();
        const QCborValue profiles = settings.value(Storage::Settings::profiles.name);
        if (!profiles.isUndefined() && !profiles.isNull()) {
            if (!profiles.isArray())
                fail(u"Invalid profiles"_s);
            for (const QCborValue &profile : profiles.toArray()) {
                if (!isValidProfile(profile))
                    fail(u"Invalid profile"_s);
            }
        }
        // These may be missing, null or any string; their content is not judged here.
        for (QLatin1StringView key : {Storage::Settings::xtreamServer.name, Storage::Settings::xtreamUsername.name,
                                      Storage::Settings::xtreamPassword.name, Storage::Settings::m3uUrl.name}) {
            if (!isTextOrNull(settings.value(key)))
                fail(u"Invalid "_s + key);
        }
    }
}
} // namespace

// Applies to a map the rules that DocumentReader applies while streaming, so a change to one needs
// the same change in the other. File data is measured by its text length and never decoded, so bad
// base64 is not detected here.
void BackupCodec::validate(const QCborMap &document)
{
    validateMembers(document);
    const QCborValue localFiles = document.value(Key::localFiles);
    if (localFiles.isUndefined() || localFiles.isNull())
        return;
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
        if (!path.isString() || !data.isString() || paths.contains(path.toString()))
            fail(u"Invalid local file"_s);
        paths.insert(path.toString());
        total += decodedSize(data.toString());
        if (total > kMaxPayloadBytes)
            fail(u"Local files are too large"_s);
    }
}

// The struct already fixes the types of path and content, which leaves the count, repeated paths
// and the total. Sizes here are the exact byte counts.
void BackupCodec::validate(const BackupDocument &document)
{
    validateMembers(document.members);
    if (!document.localFiles)
        return;
    if (document.localFiles->size() > kMaxLocalFiles)
        fail(u"Invalid local files"_s);
    QSet<QString> paths;
    qint64 total = 0;
    for (const BackupLocalFile &file : *document.localFiles) {
        if (paths.contains(file.path))
            fail(u"Invalid local file"_s);
        paths.insert(file.path);
        total += file.content.size();
        if (total > kMaxPayloadBytes)
            fail(u"Local files are too large"_s);
    }
}

// An unset file list adds no `local_files`, while an empty one adds an empty array. The result
// replaces any member of that name in the copy, and the document itself is unchanged.
QCborMap BackupCodec::toMap(const BackupDocument &document)
{
    QCborMap map = document.members;
    if (document.localFiles) {
        QCborArray files;
        for (const BackupLocalFile &file : *document.localFiles)
            files.append(QCborMap{{Key::path, file.path}, {Key::data, QString::fromLatin1(toBase64(file.content))}});
        map.insert(Key::localFiles, files);
    }
    return map;
}

bool BackupCodec::isEncrypted(const QByteArray &utf8)
{
    Json::Limits limits;
    limits.maxBytes = kMaxTextBytes;
    QCborValue format;
    // Only `format` is taken; the rest is read through for its grammar, not built.
    const bool isObject = Json::readObject(
        utf8,
        [&format](QByteArrayView key, Json::StreamValue &value) {
            // The last `format` wins, and one that is not a string clears an earlier match.
            if (key == QByteArrayView(Key::format.data(), Key::format.size()))
                format = value.kind() == Json::StreamValue::Kind::String ? QCborValue(value.readString()) : QCborValue();
        },
        {}, limits);
    return isObject && format == QCborValue(QString(kFormat));
}

// Does no validation; seal calls validate first. `reserveAfter` adds capacity behind the text, not
// bytes to it.
QByteArray BackupCodec::write(const BackupDocument &document, qsizetype reserveAfter)
{
    const QByteArray members = Json::write(document.members);
    if (!document.localFiles) {
        QByteArray text;
        text.reserve(members.size() + reserveAfter);
        text.append(members);
        return text;
    }
    // The files are written straight into the text: members, then `local_files` last.
    QList<QByteArray> paths;
    // Sized so the text is allocated once. The 32 covers the 16 bytes that open the list and the 2
    // that close it; the 24 per entry below covers up to 20 bytes of braces, names and quotes.
    qsizetype size = members.size() + 32 + reserveAfter;
    for (const BackupLocalFile &file : *document.localFiles) {
        // Written as a JSON value so that quotes, backslashes and control characters in a path are
        // escaped. The base64 data needs no escaping and is appended raw.
        paths.append(Json::write(QCborValue(file.path)));
        size += paths.last().size() + Base64::encodedSize(file.content.size()) + 24;
    }
    QByteArray text;
    text.reserve(size);
    text.append(members.constData(), members.size() - 1); // without the closing brace
    // With no members the text so far is just the opening brace, and a comma after it would be
    // invalid JSON.
    if (!document.members.isEmpty())
        text.append(',');
    text.append("\"local_files\":[");
    for (qsizetype i = 0; i < paths.size(); ++i) {
        text.append(i == 0 ? "{\"path\":" : ",{\"path\":");
        text.append(paths.at(i));
        text.append(",\"data\":\"");
        Base64::append(text, document.localFiles->at(i).content);
        text.append("\"}");
    }
    text.append("]}");
    return text;
}

QByteArray BackupCodec::seal(const BackupDocument &document, const QString &password)
{
    // Counts UTF-16 units, so a character outside the basic plane counts as two.
    if (password.size() < kMinPasswordLength)
        fail(u"Password must be at least 12 characters"_s);
    validate(document);
    QByteArray text = write(document);
    // openEnvelope applies the same limit to the decoded ciphertext. GCM does not change the
    // length, so a text that passes here also passes there.
    if (text.size() > kMaxSealedBytes)
        fail(u"Backup is too large"_s);

    // Fresh for each call, so sealing the same document twice gives different envelopes. GCM loses
    // its protection if a key and nonce pair is ever used for two texts.
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(ubytes(salt), kSaltBytes) != 1 || RAND_bytes(ubytes(nonce), kNonceBytes) != 1)
        throw CryptoError(u"Secure random bytes are not available"_s);
    const QByteArray key = deriveKey(password, salt);
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    if (!runCipher(true, key, nonce, text, tag)) // the plain text becomes the ciphertext
        throw CryptoError(u"Backup encryption failed"_s);

    // The envelope's members in their fixed order, as Json::write spells them; the
    // ciphertext's base64 goes straight into it.
    QByteArray envelope;
    // The 256 covers everything besides the ciphertext: salt, nonce and tag take at most 44, 16
    // and 24 base64 characters, and the names and numbers fit in the rest.
    envelope.reserve(Base64::encodedSize(text.size()) + 256);
    envelope.append("{\"format\":\"");
    envelope.append(kFormat.data(), kFormat.size());
    // Version and iterations are written as bare numbers because openEnvelope refuses them as
    // strings.
    envelope.append("\",\"version\":" + QByteArray::number(kEnvelopeVersion));
    envelope.append(",\"iterations\":" + QByteArray::number(kIterations));
    envelope.append(",\"salt\":\"" + toBase64(salt));
    envelope.append("\",\"nonce\":\"" + toBase64(nonce));
    envelope.append("\",\"mac\":\"" + toBase64(tag));
    envelope.append("\",\"data\":\"");
    Base64::append(envelope, text);
    envelope.append("\"}");
    return envelope;
}

BackupDocument BackupCodec::open(QByteArray utf8, const std::optional<QString> &password)
{
    // Characters never outnumber bytes, so only a text over the limit in bytes is counted.
    if (utf8.size() > kMaxTextBytes && QString::fromUtf8(utf8).size() > kMaxTextBytes)
        fail(u"Backup is too large"_s);
    DocumentReader outer;
    QByteArray inner; // the plain text of an envelope
    bool sealed = false;
    // The decision waits for `done` because `format` may come after `data` in the text. By then
    // all members are known and the view of `data` is still valid.
    outer.read(std::move(utf8), true, [&] {
        sealed = outer.members.value(Key::format) == QCborValue(QString(kFormat));
        if (sealed)
            inner = openEnvelope(outer.members, outer.dataText, password);
        else
            outer.restoreDataText();
    });
    DocumentReader plain;
    // Read with `topLevel` false, so a `data` member is stored like any other. The plain text is
    // taken as a document whatever its `format` says, so envelopes are not opened recursively.
    if (sealed)
        plain.read(std::move(inner), false, {});
    DocumentReader &document = sealed ? plain : outer;

    // The order sets which error is reported: members first, then the first file rule broken, then
    // undecodable file data.
    validateMembers(document.members);
    if (!document.filesError.isEmpty())
        fail(document.filesError);
    if (document.badBase64)
        fail(u"Invalid base64 data"_s);
    return BackupDocument{std::move(document.members), std::move(document.files)};
}

// Takes its arguments by value because the work outlives the call. They are moved into one pair
// for the worker, and the lambda captures nothing.
QCoro::Task<QByteArray> BackupCodec::encrypt(BackupDocument document, QString password)
{
    co_return co_await runInWorker(
        [](std::pair<BackupDocument, QString> job) { return seal(job.first, job.second); },
        std::pair{std::move(document), std::move(password)});
}

QCoro::Task<BackupDocument> BackupCodec::decode(QByteArray utf8, std::optional<QString> password)
{
    // The text is moved all the way into open(), which lets the reader take over the buffer
    // instead of copying a large backup.
    co_return co_await runInWorker(
        [](std::pair<QByteArray, std::optional<QString>> job) { return open(std::move(job.first), job.second); },
        std::pair{std::move(utf8), std::move(password)});
}
