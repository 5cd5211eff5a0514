#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>
#include <memory>
#include <utility>

class ProtectedStore;

// A file sealed whole with AES-256-GCM under the protected store's file key: the "TVLF"
// envelope (the magic, version 0x01, a 12-byte nonce, the 16-byte tag, then the ciphertext,
// with the first five bytes as associated data). Files of earlier versions that lack the
// magic are read as they are and can be converted in place. Writes replace the file in one
// rename, so a reader sees the old file or the whole new one.
//
// The value holds its own copy of the key, so it can go to a background worker. `read`,
// `write` and `protectLegacy` run on the calling thread (a worker's, or the UI thread for
// small files); `text` and `saveText` do all their work in a worker.
//
// Errors raise: FormatError "Truncated protected file" / "Unsupported protected file version"
// or invalid UTF-8, CryptoError when authentication fails (wrong key, changed byte),
// FileError for the file system, StateError "Device storage is not ready" from `at`.
class ProtectedFile {
public:
    ProtectedFile(QString path, QByteArray key);

    // A protected file at `path` with the file key of `store` (null while start-up has not
    // built it: StateError).
    static ProtectedFile at(const ProtectedStore *store, const QString &path);

    const QString &path() const { return m_path; }
    const QByteArray &key() const { return m_key; }

    QByteArray read() const;
    // The plaintext like `read`, with at least `padding` bytes of the allocation free past
    // its end (readers such as simdjson read a little beyond the text). The file is read
    // into one buffer and opened in place: no second copy of a large file is made.
    QByteArray readPadded(qsizetype padding) const;
    void write(const QByteArray &bytes) const;
    void protectLegacy() const;

    // Single-argument forms, so each can be a worker's entry point.
    static QString readString(const ProtectedFile &file);
    static void writeString(const std::pair<ProtectedFile, QString> &job);

    QCoro::Task<QString> text() const;
    QCoro::Task<void> saveText(const QString &text) const;

    // The envelope on its own: `seal` makes the bytes of a protected file, `open` returns the
    // plaintext of such bytes, or the bytes themselves when they are a legacy plain file.
    static QByteArray seal(const QByteArray &plaintext, const QByteArray &key);
    static QByteArray open(const QByteArray &bytes, const QByteArray &key);

    class Reader;
    class Writer;

private:
    QString m_path;
    QByteArray m_key;
};

// Writes a protected file piece by piece, sealing each piece as it comes, so that a large
// text (a downloaded playlist) is never held in memory whole, neither plain nor sealed. The
// file appears at its path, complete, on `commit`; a writer dropped before that leaves the
// old file as it was. Raises FileError, CryptoError or FormatError as `write` does.
class ProtectedFile::Writer {
public:
    explicit Writer(const ProtectedFile &file);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void append(QByteArrayView plaintext);
    void commit();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Reads the plaintext of a protected file by ranges, from several threads at once, so that a
// large file is read, authenticated and decrypted in parallel, each range while it is in the
// cache (GCM is counter mode plus a polynomial hash: the hash of each range is computed on
// its own and the parts are combined into the file's tag). The file is opened once; a file
// replaced while it is read is read as it was.
//
// Nothing read through a Reader may be trusted, or shown, before `verify` has returned: until
// then the bytes may be anyone's.
class ProtectedFile::Reader {
public:
    // Ranges start at multiples of this many bytes.
    static constexpr qsizetype kAlignment = 16;

    // Opens the file and reads its envelope header; raises as `read` does for a file that
    // cannot be read or a damaged header.
    explicit Reader(const ProtectedFile &file);
    // The same over the bytes of a whole file in memory.
    Reader(QByteArray fileBytes, const QByteArray &key);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The length of the plaintext.
    qint64 size() const;

    // Copies the plaintext [offset, offset + length) to `out`: `offset` is a multiple of
    // kAlignment and the range lies inside the text. Raises FileError when the file can no
    // longer be read, FormatError when it got shorter. Safe to call from several threads.
    void read(qint64 offset, char *out, qsizetype length) const;

    // The same, and takes the range into the authentication. These ranges must not overlap,
    // and only the one that ends the text may have a length that is not a multiple of
    // kAlignment. Safe to call from several threads.
    void readAuthenticated(qint64 offset, char *out, qsizetype length);

    // Raises CryptoError unless the authenticated ranges cover the whole text and match the
    // file's tag. A legacy plain file (no envelope) has nothing to check.
    void verify() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
