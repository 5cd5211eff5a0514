#pragma once

#include <QCborArray>
#include <QCborValue>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

class Box;
class BoxStore;

// The rows one push sends, found from the synchronised boxes and the bookkeeping of
// `sync_meta`: each live entry whose hash differs from the one last sent or applied, in its
// envelope, and a tombstone for each entry sent before and gone since. The entries are kept
// as found (the value shared with its box); each upload slice's row maps are made from them
// when the slice is sent, so a push holds one slice's maps at a time, not thousands.
struct PushBatch {
    struct Live {
        std::optional<qint64> eventTime;
        quint32 hash = 0; // structural hash of `value`, kept in `sync_meta` as its decimal text
        QString box;
        QString key;
        QCborValue value;
    };
    QList<Live> live;                             // one per live row, in row order
    QList<std::pair<QString, QString>> deletions; // box, key; one per tombstone
    QSet<QString> readBoxes;                      // boxes a live row was read from

    // Live rows first, then tombstones.
    qsizetype rowCount() const { return live.size() + deletions.size(); }
    // Rows [from, from + count) as uploaded: {user_id, box, key, value: envelope, updated_at}.
    QCborArray rows(qsizetype from, qsizetype count) const;

    PushBatch(QString userId, qint64 stamp) : m_userId(std::move(userId)), m_stamp(stamp) {}

    // Every synchronised box compared entry by entry (`pending` null), or only the keys
    // `pending` names per box. Device-local keys are never read: some hold whole catalogues.
    static PushBatch build(const BoxStore &boxes, const QString &userId, qint64 stamp,
                           const QHash<QString, QSet<QString>> *pending);

    // The same in steps, for a caller that lets the event loop run between them: the full
    // comparison of each synchronised box's keys, in slices of them (a key gone meanwhile
    // is left out), then the tombstones of entries no box holds any more; or the pending keys.
    void scanKeys(const BoxStore &boxes, const QString &box, const QStringList &keys);
    void addVanished(const BoxStore &boxes);
    void addPending(const BoxStore &boxes, const QHash<QString, QSet<QString>> &pending);

private:
    struct Stores {
        std::shared_ptr<Box> meta;
        std::shared_ptr<Box> box;
        std::shared_ptr<Box> historyTs;
    };
    // `hashKey`: the entry's "h::" key in `sync_meta`.
    void addLive(const Stores &stores, const QString &box, const QString &key, const QString &hashKey);

    QString m_userId;
    qint64 m_stamp = 0;
    QHash<QString, QSet<QString>> m_seen; // per box, the keys the full scan found
};
