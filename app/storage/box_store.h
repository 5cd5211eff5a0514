#pragma once

#include "storage/box_cipher.h"

#include <QCborValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

using BoxEntries = QList<std::pair<QString, QCborValue>>;

// One box: string keys with CBOR values, kept in one SQLite file in the folder it was opened
// from. All of a box's entries live in memory and are read synchronously (a lazy box keeps
// only its keys and reads values through `read`).
//
// Writes change memory at once, so the next read sees them, and go to the box's writer thread
// in call order; each write's task completes when the change is on disk, or raises BoxError
// when it could not be written. A caller may await it or drop it (the write still happens).
// A cache box's write completes once it is in the file, before the disk has it: it survives
// the process being killed, and a power cut may take the writes since the last flush.
//
// Key order: the order in which keys were first put. Putting an existing key keeps its place;
// a deleted key that is put again goes to the end. `keys` and `entries` follow this order, on
// every open too.
class Box : public QObject {
    Q_OBJECT
public:
    ~Box() override; // finishes queued writes; close() first to learn how they went

    const QString &name() const;
    const QString &path() const; // the box file
    bool isLazy() const;
    bool isEncrypted() const;
    bool isCache() const; // writes do not wait for the disk; flushes do
    bool isOpen() const; // false once close() was called

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    bool contains(const QString &key) const;
    QStringList keys() const;
    // A walk over the keys in box order, a few at a time, for a caller that yields between
    // steps instead of copying every key at once. Keys put after the walk began are met at
    // the end; a key deleted before the walk reached it is not met; a key is met once,
    // unless it is deleted and put again (it then goes to the end, as in `keys`).
    struct KeyWalk {
        quint64 next = 0;
    };
    // Up to `count` keys from where `walk` stopped; empty once the walk is over.
    QStringList nextKeys(KeyWalk &walk, qsizetype count) const;
    // The value of `key`, or `defaultValue` when the key is absent (or its stored bytes are
    // damaged, which is logged). Not for lazy boxes (they answer `defaultValue`); use `read`.
    QCborValue get(const QString &key, const QCborValue &defaultValue = {}) const;
    BoxEntries entries() const; // not for lazy boxes
    // The value of `key` for any box; a lazy box reads it from its file after the writes
    // queued before this call.
    QCoro::Task<QCborValue> read(const QString &key, const QCborValue &defaultValue = {});

    QCoro::Task<void> put(const QString &key, const QCborValue &value);
    QCoro::Task<void> putAll(const BoxEntries &entries); // one write, in the given order
    QCoro::Task<void> deleteKey(const QString &key);
    QCoro::Task<void> deleteAll(const QStringList &keys);
    QCoro::Task<void> clear();
    // Completes when every write made before it is on disk (a cache box's too); raises the
    // first write error since the previous flush.
    QCoro::Task<void> flush();
    // Writes what is queued, closes the file and takes the box out of its store's list of
    // open boxes. Later writes raise BoxError; reads find nothing. Raises like `flush`.
    QCoro::Task<void> close();

    // Calls `callback` on each change of `key` for as long as `context` lives.
    QMetaObject::Connection watchKey(const QString &key, const QObject *context,
                                     std::function<void(const QCborValue &value, bool deleted)> callback);

signals:
    // One emission per changed key, in call order, as soon as memory holds the change (the
    // disk write follows). `value` is undefined for a deletion.
    void entryChanged(const QString &key, const QCborValue &value, bool deleted);

public:
    struct Private;

private:
    friend class BoxStore;
    explicit Box(std::shared_ptr<Private> d);
    std::shared_ptr<Private> d;
};

struct BoxOptions {
    QString folder;                  // empty: the store's home folder
    std::optional<BoxCipher> cipher; // encrypted box when given
    bool lazy = false;
    // Entries that are fetched again when missing (TMDB records): writes do not wait for the
    // disk, only flushes do. A box the schema names a cache is one whatever the options say.
    bool cache = false;
};

// Opens boxes and keeps the list of open boxes by name: at most one open box per name.
// Names are fixed by the program; a name that could leave its folder (a path separator,
// "." or "..") is refused.
class BoxStore {
public:
    BoxStore();
    ~BoxStore(); // closes every box still open
    BoxStore(const BoxStore &) = delete;
    BoxStore &operator=(const BoxStore &) = delete;

    void setHome(const QString &folder);
    QString home() const;

    // The open box of that name as it is (whatever the options), or the box opened now.
    // Raises BoxError when the box cannot be opened. A box being closed is closed first.
    QCoro::Task<std::shared_ptr<Box>> openBox(const QString &name, BoxOptions options = {});
    bool isBoxOpen(const QString &name) const;
    std::shared_ptr<Box> openedBox(const QString &name) const; // null when not open

    // The file that holds box `name` in `folder` (empty: home); empty for a refused name.
    QString boxFilePath(const QString &name, const QString &folder = {}) const;
    bool boxFileExists(const QString &name, const QString &folder = {}) const;
    // Deletes a closed box's file with its write-ahead log. Empty on success, else the reason.
    QString deleteBoxFile(const QString &name, const QString &folder = {});

    QCoro::Task<void> closeAll();
    // Finishes every queued write and closes every box at once, without the event loop:
    // the application is quitting. Boxes still held elsewhere refuse later writes.
    void closeAllNow();

    static bool isValidName(const QString &name);

    struct Private;

private:
    static QCoro::Task<std::shared_ptr<Box>> openIn(std::shared_ptr<Private> store, QString name, BoxOptions options);
    std::shared_ptr<Private> d;
};
