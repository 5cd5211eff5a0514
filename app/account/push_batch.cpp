#include "account/push_batch.h"

#include "account/sync_records.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>

using namespace Qt::StringLiterals;
using namespace SyncRecords;

PushBatch PushBatch::build(const BoxStore &boxes, const QString &userId, qint64 stamp,
                           const QHash<QString, QSet<QString>> *pending)
{
    PushBatch batch;
    const std::shared_ptr<Box> m = boxes.openedBox(Storage::Boxes::syncMeta.name);
    if (!m)
        return batch;
    const std::shared_ptr<Box> historyTs = boxes.openedBox(Storage::Boxes::historyTs.name);

    const auto row = [&](const QString &boxName, const QString &key, const QCborMap &value) {
        QCborMap r;
        r.insert(u"user_id"_s, userId);
        r.insert(u"box"_s, boxName);
        r.insert(u"key"_s, key);
        r.insert(u"value"_s, value);
        r.insert(u"updated_at"_s, stamp);
        return r;
    };
    const auto liveKey = [&](const QString &boxName, const std::shared_ptr<Box> &store, const QString &key) {
        // The device-local test comes before the value is read or hashed.
        if (!shouldSync(boxName, key))
            return;
        const QCborValue value = store->get(key);
        const QString h = hashOf(value);
        if (m->get(kHashPrefix + entryId(boxName, key)).toString() == h)
            return;
        const auto et = eventTimestampFor(boxName, value, [&] {
            return historyTs ? historyTs->get(key) : QCborValue();
        });
        batch.rows.append(row(boxName, key, liveEnvelope(value, et)));
        batch.live.append({et, h, boxName, key});
        batch.readBoxes.insert(boxName);
    };

    if (!pending) {
        QSet<QString> seen;
        for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
            const std::shared_ptr<Box> store = boxes.openedBox(spec->name);
            if (!store)
                continue;
            const QString name = spec->name;
            for (const QString &key : store->keys()) {
                if (!shouldSync(name, key))
                    continue;
                seen.insert(entryId(name, key));
                liveKey(name, store, key);
            }
        }
        for (const QString &metaKey : m->keys()) {
            if (!metaKey.startsWith(kHashPrefix))
                continue;
            const QString rest = metaKey.mid(kHashPrefix.size());
            const qsizetype split = rest.indexOf(u"::"_s);
            if (split < 0)
                continue;
            const QString boxName = rest.left(split);
            const QString key = rest.mid(split + 2);
            if (isSyncedBox(boxName) && !seen.contains(rest) && shouldSync(boxName, key))
                batch.deletions.append({boxName, key});
        }
    } else {
        for (auto it = pending->constBegin(); it != pending->constEnd(); ++it) {
            if (!isSyncedBox(it.key()))
                continue;
            const std::shared_ptr<Box> store = boxes.openedBox(it.key());
            for (const QString &key : it.value()) {
                if (!shouldSync(it.key(), key))
                    continue;
                if (!store || !store->contains(key)) {
                    if (m->contains(kHashPrefix + entryId(it.key(), key)))
                        batch.deletions.append({it.key(), key});
                } else {
                    liveKey(it.key(), store, key);
                }
            }
        }
    }
    for (const auto &[boxName, key] : std::as_const(batch.deletions))
        batch.rows.append(row(boxName, key, tombstone(boxName, stamp)));
    return batch;
}
