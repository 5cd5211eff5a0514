#include "storage/protected_file.h"

#include "platform/async/worker.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/format_error.h"
#include "platform/huge_page_arena.h"
#include "storage/protected_store.h"

#include <QFile>
#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr char kMagic[] = "TVLF";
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
    // A large file's buffer asks for huge pages, so filling it takes a few faults, not one
    // per 4 KiB.
    QByteArray content = HugePageArena::byteBlock(qsizetype(size), padding);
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

// Checks the head of an envelope that starts with the magic, of which `available` bytes are
// there: long enough for the header, a version this reader knows, long enough for the nonce
// and tag.
void checkEnvelopeHead(const unsigned char *head, qsizetype available)
{
    if (available < kHeaderLength)
        throw FormatError(u"Truncated protected file"_s);
    if (head[kMagicLength] != kVersion)
        throw FormatError(u"Unsupported protected file version"_s);
    if (available < kEnvelopeLength)
        throw FormatError(u"Truncated protected file"_s);
}

// Checks the envelope of `in` (size bytes starting with the magic) and decrypts its
// ciphertext to `out`, which may be the ciphertext itself (GCM decrypts in place).
void openEnvelope(const unsigned char *in, qsizetype size, unsigned char *out, const QByteArray &key)
{
    checkEnvelopeHead(in, size);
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
    Writer writer(*this);
    writer.append(plaintext);
    writer.commit();
}

struct ProtectedFile::Writer::Private {
    explicit Private(const QString &path) : file(path), ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free) {}
    Files::AtomicFile file;
    CipherContext ctx;
    std::vector<unsigned char> sealed;
    qint64 length = 0;

    void check(const QString &failure)
    {
        if (!failure.isEmpty())
            throw FileError(failure);
    }
};

ProtectedFile::Writer::Writer(const ProtectedFile &file) : d(std::make_unique<Private>(file.path()))
{
    checkKey(file.key());
    d->check(d->file.error());
    // The tag precedes the ciphertext: room is left for it and filled in by `commit`.
    unsigned char head[kEnvelopeLength];
    const QByteArray magic = header();
    std::memcpy(head, magic.constData(), kHeaderLength);
    unsigned char *nonce = head + kHeaderLength;
    std::memset(nonce + kNonceLength, 0, kTagLength);
    int length = 0;
    if (!d->ctx || RAND_bytes(nonce, int(kNonceLength)) != 1
        || EVP_EncryptInit_ex(d->ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(file.key().constData()), nonce) != 1
        || EVP_EncryptUpdate(d->ctx.get(), nullptr, &length, head, int(kHeaderLength)) != 1)
        throw CryptoError(u"Protected file could not be sealed"_s);
    d->check(d->file.write(reinterpret_cast<const char *>(head), kEnvelopeLength));
}

ProtectedFile::Writer::~Writer() = default;

void ProtectedFile::Writer::append(QByteArrayView plaintext)
{
    constexpr qsizetype kPiece = 1 << 20;
    if (plaintext.size() > kMaxFileBytes - kEnvelopeLength - d->length)
        throw FormatError(u"Protected file too large"_s);
    d->sealed.resize(size_t(std::min(kPiece, plaintext.size()) + 16));
    for (qsizetype at = 0; at < plaintext.size(); at += kPiece) {
        const int piece = int(std::min(kPiece, plaintext.size() - at));
        int length = 0;
        if (EVP_EncryptUpdate(d->ctx.get(), d->sealed.data(), &length, bytes(plaintext.data() + at), piece) != 1)
            throw CryptoError(u"Protected file could not be sealed"_s);
        d->check(d->file.write(reinterpret_cast<const char *>(d->sealed.data()), length));
    }
    d->length += plaintext.size();
}

void ProtectedFile::Writer::commit()
{
    unsigned char rest[16];
    unsigned char tag[kTagLength];
    int length = 0;
    if (EVP_EncryptFinal_ex(d->ctx.get(), rest, &length) != 1
        || EVP_CIPHER_CTX_ctrl(d->ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagLength), tag) != 1)
        throw CryptoError(u"Protected file could not be sealed"_s);
    if (length > 0)
        d->check(d->file.write(reinterpret_cast<const char *>(rest), length));
    d->check(d->file.writeAt(kHeaderLength + kNonceLength, reinterpret_cast<const char *>(tag), kTagLength));
    d->check(d->file.commit());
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

// ---- Reading by ranges ----

namespace {

// A GCM block as two big-endian halves: bit 0 of the field element is the top bit of `hi`.
struct Block {
    uint64_t hi = 0;
    uint64_t lo = 0;
};

Block loadBlock(const unsigned char *in)
{
    Block b;
    for (int i = 0; i < 8; ++i) {
        b.hi = (b.hi << 8) | in[i];
        b.lo = (b.lo << 8) | in[8 + i];
    }
    return b;
}

void storeBlock(Block b, unsigned char *out)
{
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(b.hi);
        out[8 + i] = static_cast<unsigned char>(b.lo);
        b.hi >>= 8;
        b.lo >>= 8;
    }
}

Block operator^(Block a, Block b) { return {a.hi ^ b.hi, a.lo ^ b.lo}; }

// Multiplication in GCM's field GF(2^128) (the bit-serial algorithm of NIST SP 800-38D),
// without branches on the operands, which include the hash key. Used a few times per file to
// join the hashes of its ranges; the bulk hashing is OpenSSL's.
Block multiply(Block x, Block y)
{
    Block z;
    Block v = y;
    for (int i = 0; i < 128; ++i) {
        const uint64_t bit = i < 64 ? (x.hi >> (63 - i)) & 1 : (x.lo >> (127 - i)) & 1;
        const uint64_t take = 0 - bit;
        z.hi ^= v.hi & take;
        z.lo ^= v.lo & take;
        const uint64_t carry = 0 - (v.lo & 1);
        v.lo = (v.lo >> 1) | (v.hi << 63);
        v.hi = (v.hi >> 1) ^ (0xE100000000000000ULL & carry);
    }
    return z;
}

// h^n, n >= 0 (n is a public block count).
Block power(Block h, uint64_t n)
{
    Block result{0x8000000000000000ULL, 0}; // the field's one
    while (n) {
        if (n & 1)
            result = multiply(result, h);
        h = multiply(h, h);
        n >>= 1;
    }
    return result;
}

// The length block of GHASH: the bit lengths of the associated data and of the ciphertext.
Block lengthBlock(uint64_t aadBytes, uint64_t cipherBytes) { return {aadBytes * 8, cipherBytes * 8}; }

// One block encrypted with AES-256 (no mode): the hash key and the tag mask.
Block encryptBlock(const QByteArray &key, const unsigned char *in)
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    unsigned char out[32];
    int length = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, bytes(key.constData()), nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_EncryptUpdate(ctx.get(), out, &length, in, int(kTagLength)) != 1 || length != int(kTagLength))
        throw CryptoError(u"Protected file failed authentication"_s);
    return loadBlock(out);
}

// A range's share of the tag. For a range of m blocks X1..Xm hashed on its own, `q` is
// X1*H^(m+1) + ... + Xm*H^2: the range's part of the file's hash up to the factor H^k, where k
// is the number of blocks that follow the range in the file.
struct RangeHash {
    qint64 length = 0;
    Block q;
};

} // namespace

struct ProtectedFile::Reader::Private {
    QString path;
    QFile file;         // the opened file, or
    QByteArray inMemory; // a whole file in memory
    int descriptor = -1;
    QByteArray key;
    qint64 plainSize = 0;
    bool legacy = false;
    unsigned char head[kEnvelopeLength] = {};
    Block hashKey;  // H = E(K, 0)
    Block tagMask;  // E(K, J0)
    std::mutex mutex;
    std::map<qint64, RangeHash> hashed; // by offset

    qint64 dataStart() const { return legacy ? 0 : kEnvelopeLength; }

    // Reads `length` bytes of the file at `at` into `out`.
    void fetch(qint64 at, char *out, qsizetype length) const
    {
        if (descriptor < 0) {
            if (at < 0 || at + length > inMemory.size())
                throw FormatError(u"Truncated protected file"_s);
            std::memcpy(out, inMemory.constData() + at, size_t(length));
            return;
        }
        while (length > 0) {
            const ssize_t got = ::pread(descriptor, out, size_t(length), off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw FileError(u"cannot read "_s + path + u": "_s + QString::fromLocal8Bit(std::strerror(errno)));
            if (got == 0)
                throw FormatError(u"Truncated protected file"_s);
            out += got;
            at += got;
            length -= got;
        }
    }

    // Decrypts in place `length` bytes that start `offset` bytes into the ciphertext.
    void decrypt(qint64 offset, char *data, qsizetype length) const
    {
        unsigned char counter[16];
        counterAt(offset, counter);
        CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        int produced = 0;
        auto *io = reinterpret_cast<unsigned char *>(data);
        if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, bytes(key.constData()), counter) != 1
            || EVP_DecryptUpdate(ctx.get(), io, &produced, io, int(length)) != 1)
            throw CryptoError(u"Protected file failed authentication"_s);
    }

    // Reads the envelope header of a file of `size` bytes, with the checks `open` makes.
    void readHeader(qint64 size)
    {
        const qsizetype headLength = qsizetype(std::min<qint64>(size, kEnvelopeLength));
        fetch(0, reinterpret_cast<char *>(head), headLength);
        legacy = headLength < kMagicLength || std::memcmp(head, kMagic, kMagicLength) != 0;
        plainSize = size;
        if (legacy)
            return;
        checkEnvelopeHead(head, headLength);
        checkKey(key);
        plainSize = size - kEnvelopeLength;
        const unsigned char zero[16] = {};
        unsigned char j0[16] = {};
        std::memcpy(j0, head + kHeaderLength, kNonceLength);
        j0[15] = 1;
        hashKey = encryptBlock(key, zero);
        tagMask = encryptBlock(key, j0);
    }

    // The counter block of GCM's counter mode for the text's block at `offset`: the first
    // block of the text takes counter 2. Files stay below 2 GB, so the 32-bit counter never
    // wraps.
    void counterAt(qint64 offset, unsigned char *counter) const
    {
        std::memcpy(counter, head + kHeaderLength, kNonceLength);
        const uint32_t block = uint32_t(2 + offset / kAlignment);
        counter[12] = static_cast<unsigned char>(block >> 24);
        counter[13] = static_cast<unsigned char>(block >> 16);
        counter[14] = static_cast<unsigned char>(block >> 8);
        counter[15] = static_cast<unsigned char>(block);
    }

    void checkRange(qint64 offset, qsizetype length) const
    {
        if (offset < 0 || length < 0 || offset % kAlignment != 0 || offset + length > plainSize)
            throw StateError(u"Protected file range outside the text"_s);
    }
};

ProtectedFile::Reader::Reader(const ProtectedFile &source) : d(std::make_unique<Private>())
{
    d->path = source.path();
    d->key = source.key();
    d->file.setFileName(d->path);
    if (!d->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileError(u"cannot open "_s + d->path + u": "_s + d->file.errorString());
    d->descriptor = d->file.handle();
    const qint64 size = d->file.size();
    if (size > kMaxFileBytes)
        throw FileError(u"Protected file too large: "_s + d->path);
    d->readHeader(size);
}

ProtectedFile::Reader::Reader(QByteArray fileBytes, const QByteArray &key) : d(std::make_unique<Private>())
{
    d->inMemory = std::move(fileBytes);
    d->key = key;
    const qint64 size = d->inMemory.size();
    d->readHeader(size);
}

ProtectedFile::Reader::~Reader() = default;

qint64 ProtectedFile::Reader::size() const { return d->plainSize; }

void ProtectedFile::Reader::read(qint64 offset, char *out, qsizetype length) const
{
    d->checkRange(offset, length);
    d->fetch(d->dataStart() + offset, out, length);
    if (!d->legacy && length > 0)
        d->decrypt(offset, out, length);
}

void ProtectedFile::Reader::readAuthenticated(qint64 offset, char *out, qsizetype length)
{
    d->checkRange(offset, length);
    if (d->legacy) {
        d->fetch(offset, out, length);
        return;
    }
    // The range's hash: GCM over the ciphertext as associated data (no plaintext), whose tag
    // is E(K, J0) + GHASH(range, length block). Read, hashed and decrypted in steps that stay
    // in the cache.
    CipherContext hash(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    CipherContext cipher(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    unsigned char counter[16];
    d->counterAt(offset, counter);
    const unsigned char *nonce = d->head + kHeaderLength;
    if (!hash || !cipher
        || EVP_EncryptInit_ex(hash.get(), EVP_aes_256_gcm(), nullptr, bytes(d->key.constData()), nonce) != 1
        || EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_ctr(), nullptr, bytes(d->key.constData()), counter) != 1)
        throw CryptoError(u"Protected file failed authentication"_s);
    constexpr qsizetype kStep = 64 * 1024;
    for (qsizetype done = 0; done < length;) {
        const qsizetype step = std::min(kStep, length - done);
        auto *io = reinterpret_cast<unsigned char *>(out + done);
        d->fetch(kEnvelopeLength + offset + done, out + done, step);
        int produced = 0;
        if (EVP_EncryptUpdate(hash.get(), nullptr, &produced, io, int(step)) != 1
            || EVP_DecryptUpdate(cipher.get(), io, &produced, io, int(step)) != 1)
            throw CryptoError(u"Protected file failed authentication"_s);
        done += step;
    }
    unsigned char tag[kTagLength];
    int produced = 0;
    if (EVP_EncryptFinal_ex(hash.get(), tag, &produced) != 1
        || EVP_CIPHER_CTX_ctrl(hash.get(), EVP_CTRL_GCM_GET_TAG, int(kTagLength), tag) != 1)
        throw CryptoError(u"Protected file failed authentication"_s);
    const Block q = loadBlock(tag) ^ d->tagMask ^ multiply(lengthBlock(uint64_t(length), 0), d->hashKey);
    std::lock_guard lock(d->mutex);
    if (!d->hashed.emplace(offset, RangeHash{length, q}).second)
        throw StateError(u"Protected file range read twice"_s);
}

void ProtectedFile::Reader::verify() const
{
    if (d->legacy)
        return;
    std::lock_guard lock(d->mutex);
    const Block h = d->hashKey;
    // The header, the associated data, is the first block: its share is A*H^2.
    unsigned char first[16] = {};
    std::memcpy(first, d->head, kHeaderLength);
    Block sum = multiply(multiply(loadBlock(first), h), h);
    qint64 covered = 0;
    qint64 powerBlocks = -1;
    Block stepPower;
    for (const auto &[offset, range] : d->hashed) {
        // Ranges in file order, each starting where the last one ended; only the last may end
        // inside a block.
        if (offset != covered || (covered % kAlignment) != 0)
            throw CryptoError(u"Protected file failed authentication"_s);
        const qint64 blocks = (range.length + kAlignment - 1) / kAlignment;
        if (blocks != powerBlocks) {
            stepPower = power(h, uint64_t(blocks));
            powerBlocks = blocks;
        }
        sum = multiply(sum, stepPower) ^ range.q;
        covered += range.length;
    }
    if (covered != d->plainSize)
        throw CryptoError(u"Protected file failed authentication"_s);
    const Block expected = sum ^ multiply(lengthBlock(kHeaderLength, uint64_t(d->plainSize)), h) ^ d->tagMask;
    unsigned char tag[kTagLength];
    storeBlock(expected, tag);
    if (CRYPTO_memcmp(tag, d->head + kHeaderLength + kNonceLength, kTagLength) != 0)
        throw CryptoError(u"Protected file failed authentication"_s);
}
