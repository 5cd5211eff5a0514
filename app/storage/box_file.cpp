#include "storage/box_file.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/unicode_text.h"
#include "storage/box_record.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kFormatVersion = 1;
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
constexpr int kSealOverhead = kNonceLength + kTagLength;
constexpr int kKeyLengthBytes = 4;
// Associated-data prefixes: a sealed key can never be passed off as a sealed record or back.
constexpr unsigned char kKeyDomain = 'K';
constexpr unsigned char kRecordDomain = 'R';
// The HMAC of this label under the index key tells whether a sealed file belongs to a cipher.
constexpr char kKeyCheckLabel[] = "tivalo box key check";

const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt **out() { return &m_stmt; }
    sqlite3_stmt *get() const { return m_stmt; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// Resets a cached statement when the scope ends, whatever happened in it.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt *stmt) : m_stmt(stmt) {}
    ~ResetOnExit()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt *m_stmt;
};
} // namespace

struct BoxFile::Private {
    QString name;
    std::optional<BoxCipher> cipher;
    bool cache = false;
    bool unsynced = false; // a cache box committed since its last sync
    sqlite3 *db = nullptr;
    Statement putStmt;
    Statement deleteStmt;
    Statement readStmt;
    EVP_CIPHER_CTX *encrypt = nullptr;
    EVP_CIPHER_CTX *decrypt = nullptr;
    EVP_MAC_CTX *mac = nullptr;
    QByteArray plain; // reused buffer for opened records; only `plainSize` bytes are valid
    qsizetype plainSize = 0;

    ~Private()
    {
        sqlite3_finalize(*putStmt.out());
        *putStmt.out() = nullptr;
        sqlite3_finalize(*deleteStmt.out());
        *deleteStmt.out() = nullptr;
        sqlite3_finalize(*readStmt.out());
        *readStmt.out() = nullptr;
        // Closing the last connection checkpoints the WAL into the file and removes it.
        if (db)
            sqlite3_close_v2(db);
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
        EVP_MAC_CTX_free(mac);
    }

    [[noreturn]] void fail(const QString &what) const { throw BoxError(u"Box file "_s + name + u": "_s + what); }
    [[noreturn]] void failSql(const QString &what) const
    {
        fail(what + u": "_s + QString::fromUtf8(db ? sqlite3_errmsg(db) : "cannot open"));
    }

    void exec(const char *sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            failSql(QString::fromLatin1(sql));
    }

    void prepare(Statement &stmt, const char *sql)
    {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt.out(), nullptr) != SQLITE_OK)
            failSql(u"prepare"_s);
    }

    void setUpCrypto()
    {
        encrypt = EVP_CIPHER_CTX_new();
        decrypt = EVP_CIPHER_CTX_new();
        EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        mac = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
        EVP_MAC_free(hmac);
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
        if (!encrypt || !decrypt || !mac
            || EVP_EncryptInit_ex(encrypt, EVP_aes_256_gcm(), nullptr, bytes(cipher->key()), nullptr) != 1
            || EVP_DecryptInit_ex(decrypt, EVP_aes_256_gcm(), nullptr, bytes(cipher->key()), nullptr) != 1
            || EVP_MAC_init(mac, bytes(cipher->indexKey()), size_t(cipher->indexKey().size()), params) != 1)
            fail(u"the cipher could not be set up"_s);
    }

    // The row's lookup value: the key's UTF-8 bytes in a plain box, their HMAC in a sealed one.
    QByteArray rowHash(const QByteArray &keyUtf8)
    {
        if (!cipher)
            return keyUtf8;
        unsigned char out[EVP_MAX_MD_SIZE];
        size_t length = 0;
        // A null key re-initialises the context with the key it already holds.
        if (EVP_MAC_init(mac, nullptr, 0, nullptr) != 1 || EVP_MAC_update(mac, bytes(keyUtf8), size_t(keyUtf8.size())) != 1
            || EVP_MAC_final(mac, out, &length, sizeof(out)) != 1)
            fail(u"the key hash failed"_s);
        return QByteArray(reinterpret_cast<const char *>(out), qsizetype(length));
    }

    // nonce | tag | ciphertext, with the domain byte and the row hash as associated data.
    QByteArray seal(unsigned char domain, const QByteArray &hash, const char *data, int size)
    {
        QByteArray out(kSealOverhead + size, Qt::Uninitialized);
        auto *o = reinterpret_cast<unsigned char *>(out.data());
        const QByteArray aad = char(domain) + hash;
        int length = 0;
        if (RAND_bytes(o, kNonceLength) != 1 || EVP_EncryptInit_ex(encrypt, nullptr, nullptr, nullptr, o) != 1
            || EVP_EncryptUpdate(encrypt, nullptr, &length, bytes(aad), int(aad.size())) != 1
            || EVP_EncryptUpdate(encrypt, o + kSealOverhead, &length, reinterpret_cast<const unsigned char *>(data), size) != 1
            || EVP_EncryptFinal_ex(encrypt, o + kSealOverhead + length, &length) != 1
            || EVP_CIPHER_CTX_ctrl(encrypt, EVP_CTRL_GCM_GET_TAG, kTagLength, o + kNonceLength) != 1)
            fail(u"sealing failed"_s);
        return out;
    }

    // Opens a sealed blob into `plain`; false when it fails authentication. Opening a box runs
    // this once per entry, so it takes the shortest road through EVP: the tag goes in with the
    // nonce and the associated data in one update.
    bool open(unsigned char domain, const void *hash, int hashSize, const void *blob, int size)
    {
        if (size < kSealOverhead || hashSize > 64)
            return false;
        const auto *b = static_cast<const unsigned char *>(blob);
        unsigned char aad[65];
        aad[0] = domain;
        std::memcpy(aad + 1, hash, size_t(hashSize));
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, const_cast<unsigned char *>(b + kNonceLength),
                                              kTagLength),
            OSSL_PARAM_construct_end()};
        if (plain.size() < size - kSealOverhead)
            plain.resize(size - kSealOverhead);
        auto *p = reinterpret_cast<unsigned char *>(plain.data());
        int length = 0;
        int total = 0;
        const bool ok = EVP_DecryptInit_ex2(decrypt, nullptr, nullptr, b, params) == 1
                        && EVP_DecryptUpdate(decrypt, nullptr, &length, aad, hashSize + 1) == 1
                        && EVP_DecryptUpdate(decrypt, p, &total, b + kSealOverhead, size - kSealOverhead) == 1
                        && EVP_DecryptFinal_ex(decrypt, p + total, &length) == 1;
        plainSize = total + length;
        return ok;
    }

    QCborValue decodeValue(const char *data, qsizetype size) const
    {
        std::optional<QCborValue> value = BoxRecord::decodeValue(QByteArrayView(data, size));
        if (!value)
            fail(u"a stored value is damaged"_s);
        return *std::move(value);
    }

    // A sealed record holds the key's length (4 bytes, big endian), the key and the CBOR value.
    // The value's bytes point into `plain` until the next record is opened.
    BoxRecord::Parts openRecord(const void *hash, int hashSize, const void *blob, int size)
    {
        if (!open(kRecordDomain, hash, hashSize, blob, size))
            fail(u"a record failed authentication"_s);
        std::optional<BoxRecord::Parts> record = BoxRecord::split(QByteArrayView(plain.constData(), plainSize));
        if (!record)
            fail(u"a record is damaged"_s);
        return *std::move(record);
    }

    QByteArray sealRecord(const QByteArray &hash, const QByteArray &keyUtf8, const QByteArray &cbor)
    {
        QByteArray record;
        record.reserve(kKeyLengthBytes + keyUtf8.size() + cbor.size());
        const quint32 size = quint32(keyUtf8.size());
        record.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
        record.append(keyUtf8).append(cbor);
        return seal(kRecordDomain, hash, record.constData(), int(record.size()));
    }

    QByteArray keyCheck() { return rowHash(QByteArray(kKeyCheckLabel)); }

    void checkFormat()
    {
        exec("BEGIN IMMEDIATE");
        try {
            exec("CREATE TABLE IF NOT EXISTS box_meta(name TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID;"
                 "CREATE TABLE IF NOT EXISTS entries(id INTEGER PRIMARY KEY, h BLOB NOT NULL UNIQUE, k BLOB, v BLOB NOT NULL)");
            Statement meta;
            prepare(meta, "SELECT name, value FROM box_meta");
            std::optional<qint64> format;
            std::optional<QByteArray> storedCheck;
            while (sqlite3_step(meta.get()) == SQLITE_ROW) {
                const QByteArray metaName(reinterpret_cast<const char *>(sqlite3_column_text(meta.get(), 0)));
                if (metaName == "format")
                    format = sqlite3_column_int64(meta.get(), 1);
                else if (metaName == "key_check")
                    storedCheck = QByteArray(static_cast<const char *>(sqlite3_column_blob(meta.get(), 1)),
                                             sqlite3_column_bytes(meta.get(), 1));
            }
            if (format && *format != kFormatVersion)
                fail(u"unsupported box format "_s + QString::number(*format));
            if (!format)
                exec("INSERT INTO box_meta(name, value) VALUES('format', 1)");
            if (cipher) {
                const QByteArray expected = keyCheck();
                if (storedCheck && *storedCheck != expected)
                    fail(u"sealed with another key"_s);
                if (!storedCheck) {
                    Statement count;
                    prepare(count, "SELECT EXISTS(SELECT 1 FROM entries)");
                    if (sqlite3_step(count.get()) == SQLITE_ROW && sqlite3_column_int(count.get(), 0) != 0)
                        fail(u"the box is not encrypted"_s);
                    Statement insert;
                    prepare(insert, "INSERT INTO box_meta(name, value) VALUES('key_check', ?)");
                    sqlite3_bind_blob(insert.get(), 1, expected.constData(), int(expected.size()), SQLITE_TRANSIENT);
                    if (sqlite3_step(insert.get()) != SQLITE_DONE)
                        failSql(u"write"_s);
                }
            } else if (storedCheck) {
                fail(u"the box is encrypted"_s);
            }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
};

BoxFile::BoxFile(const QString &path, const std::optional<BoxCipher> &cipher, bool cache)
    : d(std::make_unique<Private>())
{
    d->name = QFileInfo(path).fileName();
    d->cipher = cipher;
    d->cache = cache;
    // NOFOLLOW: a box file is never a link, so a link planted in its place is refused.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    // SQLite creates a new file readable by everyone (0644 less the umask) and gives its log
    // and journal the mode of the box file. Made owner-only here first, all of them stay so.
    // A link in the box file's place is left for SQLite to refuse.
    const QByteArray encoded = QFile::encodeName(path);
    Files::preparePrivateFile(path);
    if (sqlite3_open_v2(encoded.constData(), &d->db, flags, nullptr) != SQLITE_OK)
        d->failSql(u"open"_s);
    sqlite3_extended_result_codes(d->db, 1);
    if (d->cipher)
        d->setUpCrypto();
    // Exclusive locking before WAL: no shared-memory index file, and no second process can
    // open the box while this one holds it (it gets "database is locked" at once).
    d->exec("PRAGMA locking_mode=EXCLUSIVE");
    {
        Statement mode;
        d->prepare(mode, "PRAGMA journal_mode=WAL");
        if (sqlite3_step(mode.get()) != SQLITE_ROW)
            d->failSql(u"open"_s);
        const QByteArray result(reinterpret_cast<const char *>(sqlite3_column_text(mode.get(), 0)));
        if (result != "wal")
            d->fail(u"write-ahead log unavailable"_s);
    }
    // FULL: a commit is on disk when it returns, so a completed write survives a power cut.
    // A cache box's commit is in the log file when it returns (the process may be killed, the
    // file stays whole and keeps it) and reaches the disk at a sync or a checkpoint: a commit
    // that waits for the disk costs milliseconds, and a matcher writes one per title.
    d->exec(d->cache ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
    d->checkFormat();
    d->prepare(d->putStmt, "INSERT INTO entries(h, k, v) VALUES(?1, ?2, ?3) "
                           "ON CONFLICT(h) DO UPDATE SET k = excluded.k, v = excluded.v");
    d->prepare(d->deleteStmt, "DELETE FROM entries WHERE h = ?1");
    d->prepare(d->readStmt, "SELECT v FROM entries WHERE h = ?1");
}

BoxFile::~BoxFile() = default;

void BoxFile::load(bool keysOnly, const Sink &sink)
{
    const char *sql = !keysOnly ? "SELECT h, v FROM entries ORDER BY id"
                      : d->cipher ? "SELECT h, k FROM entries ORDER BY id"
                                  : "SELECT h FROM entries ORDER BY id";
    Statement stmt;
    d->prepare(stmt, sql);
    sqlite3_stmt *s = stmt.get();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const void *hash = sqlite3_column_blob(s, 0);
        const int hashSize = sqlite3_column_bytes(s, 0);
        if (!d->cipher) {
            QString key = UnicodeText::fromUtf8(QByteArrayView(static_cast<const char *>(hash), hashSize));
            QByteArrayView cbor;
            if (!keysOnly)
                cbor = QByteArrayView(static_cast<const char *>(sqlite3_column_blob(s, 1)), sqlite3_column_bytes(s, 1));
            sink(std::move(key), cbor);
        } else if (keysOnly) {
            if (!d->open(kKeyDomain, hash, hashSize, sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1)))
                d->fail(u"a key failed authentication"_s);
            sink(UnicodeText::fromUtf8(QByteArrayView(d->plain.constData(), d->plainSize)), QByteArrayView());
        } else {
            auto record = d->openRecord(hash, hashSize, sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1));
            sink(std::move(record.key), record.cbor);
        }
    }
    if (rc != SQLITE_DONE)
        d->failSql(u"read"_s);
}

qsizetype BoxFile::sizeHint()
{
    Statement stmt;
    d->prepare(stmt, "SELECT max(id) FROM entries");
    return sqlite3_step(stmt.get()) == SQLITE_ROW ? qsizetype(sqlite3_column_int64(stmt.get(), 0)) : 0;
}

void BoxFile::begin() { d->exec("BEGIN IMMEDIATE"); }
void BoxFile::commit()
{
    d->exec("COMMIT");
    d->unsynced = d->cache;
}

void BoxFile::sync()
{
    if (!d->unsynced)
        return;
    // A checkpoint syncs the log, copies it into the file and syncs that.
    d->exec("PRAGMA wal_checkpoint(FULL)");
    d->unsynced = false;
}
void BoxFile::rollback()
{
    if (!sqlite3_get_autocommit(d->db))
        sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void BoxFile::put(const QString &key, const QCborValue &value)
{
    const QByteArray keyUtf8 = key.toUtf8();
    const QByteArray cbor = value.toCbor();
    const QByteArray hash = d->rowHash(keyUtf8);
    QByteArray sealedKey;
    QByteArray stored;
    if (d->cipher) {
        sealedKey = d->seal(kKeyDomain, hash, keyUtf8.constData(), int(keyUtf8.size()));
        stored = d->sealRecord(hash, keyUtf8, cbor);
    }
    const QByteArray &v = d->cipher ? stored : cbor;
    sqlite3_stmt *s = d->putStmt.get();
    ResetOnExit reset(s);
    sqlite3_bind_blob(s, 1, hash.constData(), int(hash.size()), SQLITE_STATIC);
    if (d->cipher)
        sqlite3_bind_blob(s, 2, sealedKey.constData(), int(sealedKey.size()), SQLITE_STATIC);
    else
        sqlite3_bind_null(s, 2);
    sqlite3_bind_blob(s, 3, v.constData(), int(v.size()), SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_DONE)
        d->failSql(u"write"_s);
}

void BoxFile::remove(const QString &key)
{
    const QByteArray hash = d->rowHash(key.toUtf8());
    sqlite3_stmt *s = d->deleteStmt.get();
    ResetOnExit reset(s);
    sqlite3_bind_blob(s, 1, hash.constData(), int(hash.size()), SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_DONE)
        d->failSql(u"delete"_s);
}

void BoxFile::clear() { d->exec("DELETE FROM entries"); }

std::optional<QCborValue> BoxFile::read(const QString &key)
{
    const QByteArray keyUtf8 = key.toUtf8();
    const QByteArray hash = d->rowHash(keyUtf8);
    sqlite3_stmt *s = d->readStmt.get();
    ResetOnExit reset(s);
    sqlite3_bind_blob(s, 1, hash.constData(), int(hash.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        d->failSql(u"read"_s);
    const auto *blob = static_cast<const char *>(sqlite3_column_blob(s, 0));
    const int size = sqlite3_column_bytes(s, 0);
    if (!d->cipher)
        return d->decodeValue(blob, size);
    auto record = d->openRecord(hash.constData(), int(hash.size()), blob, size);
    if (record.key != key)
        d->fail(u"a record does not belong to its key"_s);
    return d->decodeValue(record.cbor.constData(), record.cbor.size());
}
