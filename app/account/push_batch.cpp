#include "account/push_batch.h"

#include "account/sync_records.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>

using namespace Qt::StringLiterals;
using namespace SyncRecords;

namespace {
QCborMap row(const QString &userId, const QString &box, const QString &key, const QCborMap &value, qint64 stamp)
{
    QCborMap r;
    r.insert(u"user_id"_s, userId);
    r.insert(u"box"_s, box);
    r.insert(u"key"_s, key);
    r.insert(u"value"_s, value);
    r.insert(u"updated_at"_s, stamp);
    return r;
}
} // namespace

PushBatch PushBatch::build(const BoxStore &boxes, const QString &userId, qint64 stamp,
                           const QHash<QString, QSet<QString>> *pending)
{
    PushBatch batch(userId, stamp);
    if (pending) {
        batch.addPending(boxes, *pending);
        return batch;
    }
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
        if (const std::shared_ptr<Box> store = boxes.openedBox(spec->name))
            batch.scanKeys(boxes, spec->name, store->keys());
    }
    batch.addVanished(boxes);
    return batch;
}

void PushBatch::addLive(const Stores &stores, const QString &box, const QString &key)
{
    // The device-local test comes before the value is read or hashed.
    if (!shouldSync(box, key))
        return;
    const QCborValue value = stores.box->get(key);
    const QString h = hashOf(value);
    if (stores.meta->get(kHashPrefix + entryId(box, key)).toString() == h)
        return;
    const auto et = eventTimestampFor(box, value, [&] {
        return stores.historyTs ? stores.historyTs->get(key) : QCborValue();
    });
    rows.append(row(m_userId, box, key, liveEnvelope(value, et), m_stamp));
    live.append({et, h, box, key});
    readBoxes.insert(box);
}

void PushBatch::appendTombstones(qsizetype from)
{
    for (qsizetype i = from; i < deletions.size(); ++i)
        rows.append(row(m_userId, deletions[i].first, deletions[i].second, tombstone(deletions[i].first, m_stamp),
                        m_stamp));
}

void PushBatch::scanKeys(const BoxStore &boxes, const QString &box, const QStringList &keys)
{
    const Stores stores{boxes.openedBox(Storage::Boxes::syncMeta.name), boxes.openedBox(box),
                        boxes.openedBox(Storage::Boxes::historyTs.name)};
    if (!stores.meta || !stores.box || !isSyncedBox(box))
        return;
    for (const QString &key : keys) {
        if (!shouldSync(box, key) || !stores.box->contains(key))
            continue;
        m_seen.insert(entryId(box, key));
        addLive(stores, box, key);
    }
}

void PushBatch::addVanished(const BoxStore &boxes)
{
    const std::shared_ptr<Box> m = boxes.openedBox(Storage::Boxes::syncMeta.name);
    if (!m)
        return;
    const qsizetype from = deletions.size();
    for (const QString &metaKey : m->keys()) {
        if (!metaKey.startsWith(kHashPrefix))
            continue;
        const QString rest = metaKey.mid(kHashPrefix.size());
        const qsizetype split = rest.indexOf(u"::"_s);
        if (split < 0)
            continue;
        const QString box = rest.left(split);
        const QString key = rest.mid(split + 2);
        if (isSyncedBox(box) && !m_seen.contains(rest) && shouldSync(box, key))
            deletions.append({box, key});
    }
    appendTombstones(from);
}

void PushBatch::addPending(const BoxStore &boxes, const QHash<QString, QSet<QString>> &pending)
{
    const std::shared_ptr<Box> m = boxes.openedBox(Storage::Boxes::syncMeta.name);
    if (!m)
        return;
    const qsizetype from = deletions.size();
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
        if (!isSyncedBox(it.key()))
            continue;
        const Stores stores{m, boxes.openedBox(it.key()), boxes.openedBox(Storage::Boxes::historyTs.name)};
        for (const QString &key : it.value()) {
            if (!shouldSync(it.key(), key))
                continue;
            if (!stores.box || !stores.box->contains(key)) {
                if (m->contains(kHashPrefix + entryId(it.key(), key)))
                    deletions.append({it.key(), key});
            } else {
                addLive(stores, it.key(), key);
            }
        }
    }
    appendTombstones(from);
}
