#pragma once

#include "storage/box_cipher.h"

#include <QByteArrayView>
#include <QCborValue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The SQLite file of one box: one table whose row order is the box's key order, written in
// WAL mode with full syncs (a cache box's commits are not synced, its `sync` is), held with an
// exclusive lock while open. A sealed file keeps, per
// row, an HMAC of the key (to find the row), the key sealed on its own (so a lazy box can list
// its keys without reading values) and the whole record, key and value, sealed together.
// Used by one thread at a time (the box's writer thread). Every failure raises BoxError.
class BoxFile {
public:
    // Opens the file at `path`, creating it when missing; sealed when `cipher` is given.
    // Refuses a file that another process holds, a sealed file without the cipher or with
    // another key, a plain file with entries when a cipher is given, and a file that is not a box.
    BoxFile(const QString &path, const std::optional<BoxCipher> &cipher, bool cache = false);
    ~BoxFile();
    BoxFile(const BoxFile &) = delete;
    BoxFile &operator=(const BoxFile &) = delete;

    // Hands every entry to `sink` in the box's order with its value as CBOR bytes, valid for
    // the call (decoding is left to the first reader); with `keysOnly` the values are not read
    // and stay empty.
    using Sink = std::function<void(QString &&key, QByteArrayView cbor)>;
    void load(bool keysOnly, const Sink &sink);
    // At least the number of entries (for reserving memory before `load`).
    qsizetype sizeHint();

    void begin();
    void commit();
    void rollback();
    // Puts every commit on disk; for a cache box, whose commits do not wait for the disk.
    void sync();

    // Replaces the value of an existing key in its place, or appends a new key at the end.
    void put(const QString &key, const QCborValue &value);
    void remove(const QString &key);
    void clear();
    std::optional<QCborValue> read(const QString &key);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
