#include "services/protected_file.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/format_error.h"
#include "platform/worker.h"
#include "services/protected_store.h"

#include <QFile>
#include <QStringDecoder>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr char kMagic[] = "QORF";
constexpr qsizetype kMagicLength = 4;
constexpr char kVersion = 0x01;
constexpr qsizetype kHeaderLength = 5;
constexpr qsizetype kNonceLength = 12;
constexpr qsizetype kTagLength = 16;
constexpr qsizetype kEnvelopeLength = kHeaderLength + kNonceLength + kTagLength; // 33
constexpr qsizetype kKeyLength = 32;
// The cipher calls take int lengths: a whole protected file, envelope included, stays below
// 2 GB. Larger files are refused by their size, before a byte is read.
constexpr qint64 kMaxFileBytes = std::numeric_limits<int>::max();

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes(const char *data) { return reinterpret_cast<const unsigned char *>(data); }

QByteArray header() { return QByteArray(kMagic, kMagicLength) + kVersion; }

void checkKey(const QByteArray &key)
{
    if (key.size() != kKeyLength)
        throw StateError(u"Protected file key must be 32 bytes"_s);
}

// The whole file, with `padding` spare bytes allocated past its end.
QByteArray readWhole(const QString &path, qsizetype padding = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(u"cannot open "_s + path + u": "_s + file.errorString());
    const qint64 size = file.size();
    if (size > kMaxFileBytes)
        throw FileError(u"Protected file too large: "_s + path);
    // Read straight into a buffer of the file's size: readAll would read in steps and copy.
    QByteArray content(qsizetype(size) + padding, Qt::Uninitialized);
    qint64 total = 0;
    while (total < size) {
        const qint64 got = file.read(content.data() + total, size - total);
        if (got < 0)
            throw FileError(u"cannot read "_s + path + u": "_s + file.errorString());
        if (got == 0)
            break; // the file shrank while it was read: what was there is what it holds
        total += got;
    }
    // A file that grew while it was read: the rest is read too, as readAll would.
    if (!file.atEnd()) {
        content.resize(total);
        content += file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw FileError(u"cannot read "_s + path + u": "_s + file.errorString());
        if (content.size() > kMaxFileBytes)
            throw FileError(u"Protected file too large: "_s + path);
        total = content.size();
        content.reserve(total + padding);
    }
    content.resize(qsizetype(total)); // keeps the allocation, so the padding stays
    return content;
}

// Checks the envelope of `in` (size bytes starting with the magic) and decrypts its
// ciphertext to `out`, which may be the ciphertext itself (GCM decrypts in place).
void openEnvelope(const unsigned char *in, qsizetype size, unsigned char *out, const QByteArray &key)
{
    if (size < kHeaderLength)
        throw FormatError(u"Truncated protected file"_s);
    if (in[kMagicLength] != kVersion)
        throw FormatError(u"Unsupported protected file version"_s);
    if (size < kEnvelopeLength)
        throw FormatError(u"Truncated protected file"_s);
    if (size > kMaxFileBytes)
        throw FormatError(u"Protected file too large"_s);
    checkKey(key);
    const unsigned char *nonce = in + kHeaderLength;
    unsigned char tag[kTagLength];
    std::memcpy(tag, nonce + kNonceLength, kTagLength);
    const unsigned char *cipherText = in + kEnvelopeLength;
    const int cipherLength = int(size - kEnvelopeLength);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int total = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key.constData()), nonce) == 1
                    && EVP_DecryptUpdate(ctx.get(), nullptr, &length, in, int(kHeaderLength)) == 1
                    && EVP_DecryptUpdate(ctx.get(), out, &total, cipherText, cipherLength) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagLength), tag) == 1
                    && EVP_DecryptFinal_ex(ctx.get(), out + total, &length) == 1;
    if (!ok)
        throw CryptoError(u"Protected file failed authentication"_s);
}
} // namespace

ProtectedFile::ProtectedFile(QString path, QByteArray key) : m_path(std::move(path)), m_key(std::move(key)) {}

ProtectedFile ProtectedFile::at(const ProtectedStore *store, const QString &path)
{
    if (!store)
        throw StateError(u"Device storage is not ready"_s);
    return ProtectedFile(path, store->fileKey());
}

QByteArray ProtectedFile::seal(const QByteArray &plaintext, const QByteArray &key)
{
    checkKey(key);
    if (plaintext.size() > kMaxFileBytes - kEnvelopeLength)
        throw FormatError(u"Protected file too large"_s);
    QByteArray out(kEnvelopeLength + plaintext.size(), Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const QByteArray head = header();
    std::memcpy(o, head.constData(), kHeaderLength);
    unsigned char *nonce = o + kHeaderLength;
    unsigned char *tag = nonce + kNonceLength;
    unsigned char *cipherText = tag + kTagLength;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    if (!ctx || RAND_bytes(nonce, int(kNonceLength)) != 1
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key.constData()), nonce) != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(head.constData()), int(kHeaderLength)) != 1
        || EVP_EncryptUpdate(ctx.get(), cipherText, &length, bytes(plaintext.constData()), int(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &length) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagLength), tag) != 1)
        throw CryptoError(u"Protected file could not be sealed"_s);
    return out;
}

QByteArray ProtectedFile::open(const QByteArray &bytesIn, const QByteArray &key)
{
    // Only a file without the magic is a legacy plain file: one with the magic and a damaged
    // or unknown version byte is an error, never ciphertext handed on as plain text.
    if (!bytesIn.startsWith(QByteArrayView(kMagic, kMagicLength)))
        return bytesIn;
    const qsizetype plainLength = std::max<qsizetype>(bytesIn.size() - kEnvelopeLength, 0);
    QByteArray plaintext(plainLength, Qt::Uninitialized);
    openEnvelope(bytes(bytesIn.constData()), bytesIn.size(), reinterpret_cast<unsigned char *>(plaintext.data()), key);
    return plaintext;
}

QByteArray ProtectedFile::read() const { return open(readWhole(m_path), m_key); }

QByteArray ProtectedFile::readPadded(qsizetype padding) const
{
    QByteArray content = readWhole(m_path, padding);
    if (!content.startsWith(QByteArrayView(kMagic, kMagicLength)))
        return content;
    auto *data = reinterpret_cast<unsigned char *>(content.data());
    openEnvelope(data, content.size(), data + kEnvelopeLength, m_key);
    // The plaintext is the tail of the buffer: a text that starts inside the same block, which
    // keeps the padding past its end.
    QByteArray::DataPointer tail = content.data_ptr();
    tail.ptr += kEnvelopeLength;
    tail.size -= kEnvelopeLength;
    return QByteArray(std::move(tail));
}

void ProtectedFile::write(const QByteArray &plaintext) const
{
    const QString failure = Files::writeAtomic(m_path, seal(plaintext, m_key));
    if (!failure.isEmpty())
        throw FileError(failure);
}

void ProtectedFile::protectLegacy() const
{
    QByteArray head;
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileError(u"cannot open "_s + m_path + u": "_s + file.errorString());
        head = file.read(kHeaderLength);
    }
    if (head == header())
        return;
    if (head.startsWith(QByteArrayView(kMagic, kMagicLength)))
        throw FormatError(head.size() < kHeaderLength ? u"Truncated protected file"_s
                                                      : u"Unsupported protected file version"_s);
    write(readWhole(m_path));
}

QString ProtectedFile::readString(const ProtectedFile &file)
{
    const QByteArray bytes = file.read();
    // Strict UTF-8, and a leading byte-order mark stays part of the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(u"Invalid UTF-8 in "_s + file.path());
    return text;
}

void ProtectedFile::writeString(const std::pair<ProtectedFile, QString> &job) { job.first.write(job.second.toUtf8()); }

QCoro::Task<QString> ProtectedFile::text() const
{
    return runInWorker([](ProtectedFile file) { return readString(file); }, *this);
}

QCoro::Task<void> ProtectedFile::saveText(const QString &text) const
{
    return runInWorker([](std::pair<ProtectedFile, QString> job) { writeString(job); }, std::make_pair(*this, text));
}
