/*
 * Works out what has to be uploaded by comparing entries of the synced boxes with the hashes kept
 * in sync_meta, and turns the result into rows. build either scans whole boxes or looks at the
 * pending keys alone; both ways addLive collects new and changed entries, while hashes whose entry
 * is gone become deletions. A full scan depends on its order, since addVanished reads the m_seen
 * sets that scanKeys fills. rows then makes the upload rows for one slice at a time, and nothing
 * here writes to a box.
 */
#include "account/push_batch.h"

#include "account/sync_records.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>
#include <charconv>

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

// The "h::box::key" texts of one box's entries, written over one buffer.
class HashKey {
public:
    explicit HashKey(QStringView box) : m_text(kHashPrefix + box + u"::"_s), m_prefix(m_text.size())
    {
        m_text.reserve(m_prefix + 64);
    }
    // The returned text is overwritten by the next call, so it must be used before then. For box b
    // and key k7 the buffer is cut back to the 6 characters of h::b:: and becomes h::b::k7.
    const QString &of(QStringView key)
    {
        m_text.truncate(m_prefix);
        m_text.append(key);
        return m_text;
    }

private:
    // Declared before m_prefix, whose initialiser reads its size.
    QString m_text;
    qsizetype m_prefix;
};

// Whether the hash kept in `sync_meta` is `h`'s decimal text, the form `hashOf` writes.
bool sameHash(const QCborValue &kept, quint32 h)
{
    if (!kept.isString())
        return false;
    // A 32-bit number has at most 10 digits, so to_chars cannot run out of room.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, h).ptr;
    return kept.toString() == QLatin1StringView(digits, end - digits);
}
} // namespace

PushBatch PushBatch::build(const BoxStore &boxes, const QString &userId, qint64 stamp,
                           const QHash<QString, QSet<QString>> *pending)
{
    PushBatch batch(userId, stamp);
    // An empty pending set gives an empty batch; a null pointer asks for the full scan.
    if (pending) {
        batch.addPending(boxes, *pending);
        return batch;
    }
    // Room for a row per entry at once: growing the lists row by row reallocates them and
    // touches fresh memory many times over.
    qsizetype entries = 0;
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
        if (const std::shared_ptr<Box> store = boxes.openedBox(spec->name))
            entries += store->size();
    }
    batch.live.reserve(entries);
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes()) {
        if (const std::shared_ptr<Box> store = boxes.openedBox(spec->name))
            batch.scanKeys(boxes, spec->name, store->keys());
    }
    // Has to follow the scans: before them m_seen is empty, and entries still present would be
    // listed as deletions.
    batch.addVanished(boxes);
    return batch;
}

void PushBatch::addLive(const Stores &stores, const QString &box, const QString &key, const QString &hashKey)
{
    // The device-local test comes before the value is read or hashed.
    if (!shouldSync(box, key))
        return;
    const QCborValue value = stores.box->get(key);
    const quint32 h = structuralHash(value);
    // With no hashes kept nothing can match, so the lookup is skipped.
    if (!stores.meta->isEmpty() && sameHash(stores.meta->get(hashKey), h))
        return;
    // Passed as a callback, so the history time is looked up when eventTimestampFor asks for it
    // and not for each entry in advance.
    const auto et = eventTimestampFor(box, value, [&] {
        return stores.historyTs ? stores.historyTs->get(key) : QCborValue();
    });
    live.append({et, h, box, key, value});
    readBoxes.insert(box);
}

QCborArray PushBatch::rows(qsizetype from, qsizetype count) const
{
    QCborArray out;
    // Live rows come first, then deletions: with 5 live and 3 deleted, from 4 and count 3 give
    // live row 4 and deletions 0 and 1. A start past the end gives an empty array.
    const qsizetype end = std::min(rowCount(), from + count);
    for (qsizetype i = std::max<qsizetype>(from, 0); i < end; ++i) {
        if (i < live.size()) {
            const Live &r = live[i];
            out.append(row(m_userId, r.box, r.key, liveEnvelope(r.value, r.eventTime), m_stamp));
        } else {
            const auto &[box, key] = deletions[i - live.size()];
            out.append(row(m_userId, box, key, tombstone(box, m_stamp), m_stamp));
        }
    }
    return out;
}

void PushBatch::scanKeys(const BoxStore &boxes, const QString &box, const QStringList &keys)
{
    const Stores stores{boxes.openedBox(Storage::Boxes::syncMeta.name), boxes.openedBox(box),
                        boxes.openedBox(Storage::Boxes::historyTs.name)};
    if (!stores.meta || !stores.box || !isSyncedBox(box))
        return;
    QSet<QString> &seen = m_seen[box];
    seen.reserve(seen.size() + keys.size());
    // One "h::box::" text for the box, each key put after it in turn: no new string per entry.
    HashKey hashKey(box);
    for (const QString &key : keys) {
        if (!shouldSync(box, key) || !stores.box->contains(key))
            continue;
        // Marked as seen even when addLive finds the entry unchanged; otherwise its kept hash
        // would count as a vanished entry.
        seen.insert(key);
        addLive(stores, box, key, hashKey.of(key));
    }
}

void PushBatch::addVanished(const BoxStore &boxes)
{
    const std::shared_ptr<Box> m = boxes.openedBox(Storage::Boxes::syncMeta.name);
    if (!m)
        return;
    for (const QString &metaKey : m->keys()) {
        if (!metaKey.startsWith(kHashPrefix))
            continue;
        const QString rest = metaKey.mid(kHashPrefix.size());
        // Split at the first ::, so a key may contain it: h::b::x::y is key x::y of box b.
        const qsizetype split = rest.indexOf(u"::"_s);
        if (split < 0)
            continue;
        const QString box = rest.left(split);
        const QString key = rest.mid(split + 2);
        if (isSyncedBox(box) && !m_seen.value(box).contains(key) && shouldSync(box, key))
            deletions.append({box, key});
    }
}

void PushBatch::addPending(const BoxStore &boxes, const QHash<QString, QSet<QString>> &pending)
{
    const std::shared_ptr<Box> m = boxes.openedBox(Storage::Boxes::syncMeta.name);
    if (!m)
        return;
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
        if (!isSyncedBox(it.key()))
            continue;
        const Stores stores{m, boxes.openedBox(it.key()), boxes.openedBox(Storage::Boxes::historyTs.name)};
        HashKey hashKey(it.key());
        for (const QString &key : it.value()) {
            if (!shouldSync(it.key(), key))
                continue;
            if (!stores.box || !stores.box->contains(key)) {
                // An entry added and removed again before its hash was kept leaves nothing to
                // delete.
                if (m->contains(hashKey.of(key)))
                    deletions.append({it.key(), key});
            } else {
                addLive(stores, it.key(), key, hashKey.of(key));
            }
        }
    }
}
