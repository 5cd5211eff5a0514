#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>
#include <utility>

class ProtectedStore;

// A file sealed whole with AES-256-GCM under the protected store's file key: the "QORF"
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

private:
    QString m_path;
    QByteArray m_key;
};
