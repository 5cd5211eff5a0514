/*
 * Swaps the contents of several boxes and puts the old ones back when a step fails. The journal's
 * rollback key is the only state kept between runs: while it exists, the boxes count as half
 * replaced and `recover` writes the saved copies back. `restore` goes through `recover` both
 * before its own work and after a failure, so there is one way of undoing. `mapOf` turns entries
 * into the saved form and `entriesOf` turns them back.
 */
#include "system/backup_transaction.h"

#include "platform/errors.h"
#include "platform/log.h"
#include "storage/storage_schema.h"

#include <QCborMap>
#include <QCborStreamWriter>
#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kRollbackKey = "rollback"_L1;

std::shared_ptr<Box> boxNamed(const BackupTransaction::NamedBoxes &boxes, const QString &name)
{
    for (const auto &[boxName, box] : boxes) {
        if (boxName == name && box)
            return box;
    }
    throw StateError(u"Missing recovery box "_s + name);
}

QCborMap copyOf(const Box &box) { return BackupTransaction::mapOf(box.entries()); }

BoxEntries entriesOf(const QCborMap &saved)
{
    BoxEntries entries;
    entries.reserve(saved.size());
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        entries.append({it.key().toString(), it.value()});
    return entries;
}

QCoro::Task<void> replace(Box &box, const BoxEntries &entries)
{
    // Both writes are queued at once and land in one flush; memory holds the new content
    // as soon as they are queued.
    auto cleared = box.clear();
    auto filled = box.putAll(entries);
    co_await std::move(cleared);
    co_await std::move(filled);
    co_await box.flush();
}
} // namespace

QCoro::Task<void> BackupTransaction::recover(NamedBoxes boxes, std::shared_ptr<Box> journal)
{
    if (!journal)
        throw StateError(u"Missing recovery box "_s + QString(Storage::Boxes::backupJournal.name));
    const QCborValue rollback = journal->get(kRollbackKey);
    if (rollback.isUndefined())
        co_return;
    const QCborMap saved = rollback.toMap();
    logLine(u"Backup: an interrupted restore is rolled back ("_s + QString::number(saved.size()) + u" boxes)"_s);
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        const QString name = it.key().toString();
        std::shared_ptr<Box> box = boxNamed(boxes, name);
        co_await replace(*box, entriesOf(it.value().toMap()));
    }
    // The key goes only after every saved box is back. A missing box or a failed write leaves it
    // in place, and running again does no harm, since each box is cleared and refilled from the
    // same copy.
    co_await journal->deleteKey(kRollbackKey);
    co_await journal->flush();
}

QCoro::Task<void> BackupTransaction::restore(NamedBoxes boxes, std::shared_ptr<Box> journal,
                                             Replacements replacements, CommitAction commit)
{
    // An older copy still in the journal has to be used up first: the put below would overwrite it
    // with a copy of half-replaced boxes.
    co_await recover(boxes, journal);

    QList<std::pair<std::shared_ptr<Box>, const BoxEntries *>> targets;
    QCborMap rollback;
    // All names are resolved and all copies taken before the first replacement, so an unknown name
    // throws while the boxes are still whole.
    for (const auto &[name, entries] : replacements) {
        std::shared_ptr<Box> box = boxNamed(boxes, name);
        rollback.insert(name, copyOf(*box));
        targets.append({box, &entries});
    }
    co_await journal->put(kRollbackKey, rollback);
    co_await journal->flush();

    std::exception_ptr failure;
    try {
        for (const auto &[box, entries] : targets)
            co_await replace(*box, *entries);
        if (commit)
            co_await commit();
        // `commit` may have written to these boxes as well; that must be on disk before the copy
        // is given up.
        for (const auto &[box, entries] : targets)
            co_await box->flush();
        co_await journal->deleteKey(kRollbackKey);
        co_await journal->flush();
    } catch (...) {
        // A handler cannot contain co_await, so the error is kept and the undoing happens after
        // the block.
        failure = std::current_exception();
    }
    if (failure) {
        co_await recover(boxes, journal);
        std::rethrow_exception(failure);
    }
}

QCborMap BackupTransaction::mapOf(const BoxEntries &entries)
{
    QCborMap map;
    const bool keyWithMark =
        std::any_of(entries.cbegin(), entries.cend(), [](const auto &entry) { return entry.first.startsWith(QChar(0xFEFF)); });
    // Each insert compares against the keys before it: 31 entries cost at most 465 comparisons,
    // 20,000 about 200 million.
    if (keyWithMark || entries.size() < 32) {
        for (const auto &[key, value] : entries)
            map.insert(key, value);
        return map;
    }
    QByteArray cbor;
    {
        QCborStreamWriter writer(&cbor);
        writer.startMap(quint64(entries.size()));
        for (const auto &entry : entries) {
            writer.append(entry.first);
            // The null only holds the place of the value, which is filled in by position below.
            writer.appendNull();
        }
        writer.endMap();
    }
    map = QCborValue::fromCbor(cbor).toMap();
    if (map.size() != entries.size()) { // keys that were not unique after all
        map = QCborMap();
        for (const auto &[key, value] : entries)
            map.insert(key, value);
        return map;
    }
    auto it = map.begin();
    for (const auto &entry : entries) {
        it.value() = entry.second;
        ++it;
    }
    return map;
}
