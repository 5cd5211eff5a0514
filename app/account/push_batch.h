#pragma once

#include <QCborArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>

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

    // Every synchronised box compared entry by entry (`pending` null), or only the keys
    // `pending` names per box. Device-local keys are never read: some hold whole catalogues.
    static PushBatch build(const BoxStore &boxes, const QString &userId, qint64 stamp,
                           const QHash<QString, QSet<QString>> *pending);
};
