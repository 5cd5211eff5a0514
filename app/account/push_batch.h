#pragma once

#include <QCborArray>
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

// The rows one push sends, built from the synchronised boxes and the bookkeeping of
// `sync_meta`: each live entry whose hash differs from the one last sent or applied, in its
// envelope, and a tombstone for each entry sent before and gone since.
struct PushBatch {
    struct Live {
        std::optional<qint64> eventTime;
        QString hash;
        QString box;
        QString key;
    };
    QCborArray rows;                              // live entries first, then tombstones
    QList<Live> live;                             // one per live row, in row order
    QList<std::pair<QString, QString>> deletions; // box, key; one per tombstone
    QSet<QString> readBoxes;                      // boxes a live row was read from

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
    void addLive(const Stores &stores, const QString &box, const QString &key);
    void appendTombstones(qsizetype from);

    QString m_userId;
    qint64 m_stamp = 0;
    QSet<QString> m_seen; // entries the full scan found
};
